/*
 * Holds the usage texts of the command-line tool: one general text and one for each command. Each
 * is a fixed string except the recover text, which gets a list of type keys appended at call time.
 * That list is built from SelectableTypes, so it follows the selectable types without being edited
 * by hand. HelpText chooses the text by command, and Help and None get the general text. Option
 * descriptions in every text start at column 17 and lines stay under 80 columns, so added lines
 * should keep that layout.
 */
#include "cli/help.h"

#include <set>

#include "carving/type_lists.h"
#include "platform/platform.h"

namespace {

// Returned by HelpText for 'help' without a command and for no command at all. Its exit statuses
// and SOURCE@ selectors are the ones the per-command texts and the commands rely on.
const char kGeneralHelp[] =
    "usage: varnelle COMMAND [OPTIONS] ...\n"
    "\n"
    "Finds deleted photos, audio and video on FAT, exFAT and NTFS volumes and\n"
    "images and copies them out. The source is only read.\n"
    "\n"
    "commands:\n"
    "  recover [--quick|--deep [--fresh]] [--types KEY,KEY...|all] SOURCE DEST\n"
    "                 scan SOURCE and copy the found files of the chosen types into\n"
    "                 DEST/photo, DEST/audio, DEST/video, DEST/document, ...\n"
    "  scan [--quick|--deep [--fresh]] [--json] [--flat] SOURCE\n"
    "                 list what a scan of SOURCE finds\n"
    "  info SOURCE    what SOURCE holds: file system, size, sectors\n"
    "  image [--force|--retry-bad] SOURCE OUT.img\n"
    "                 copy SOURCE sector by sector into the image file OUT.img\n"
    "  disks          the physical disks with their volumes and gaps\n"
    "  help [COMMAND] this text, or the help of one command\n"
    "\n"
    "SOURCE is an image file, a block device such as /dev/sdb1, PhysicalDriveN\n"
    "(disk N of 'varnelle disks') or, on Windows, a drive letter such as E:.\n"
    "It is only read, never written.\n"
    "A whole disk or disk image with a partition table is scanned partition by\n"
    "partition; SOURCE@N chooses partition N, SOURCE@gN gap N (see 'info') and\n"
    "SOURCE@FIRST+COUNT a range of 512-byte sectors.\n"
    "Ctrl-C stops a scan, recovery or image cleanly; the scan logs are kept.\n"
    "Scan logs are kept in the Varnelle/ScanLog folder of the application-data\n"
    "folder; VARNELLE_DATA_DIR names another base folder.\n"
    "\n"
    "-h or --help after any command shows its help; --version the version.\n"
    "\n"
    "exit status: 0 done, 1 error, 2 wrong usage, 3 some files could not be\n"
    "recovered in full (or some sectors of an image could not be read), 130\n"
    "cancelled.\n";

// Ends in an empty line because HelpText appends TypeKeyList right after it. The --types paragraph
// points to that list with "every photo, audio and video type below".
const char kRecoverHelp[] =
    "usage: varnelle recover [--quick|--deep [--fresh]] [--types KEY,KEY...|all]\n"
    "                        [--include-overwritten] [--allow-destination-on-source]\n"
    "                        [--skip-space-check] [--report FILE] [--only PATH]\n"
    "                        [--keep-folders]\n"
    "                        SOURCE DEST\n"
    "\n"
    "Scans SOURCE, then copies every found file of the selected types into DEST,\n"
    "one folder per kind (photo, audio, video, document, archive, others); a name\n"
    "that is taken gets a number: a.jpg, a(1).jpg. Prints every file's outcome and\n"
    "a summary. DEST is created when missing (its parent must exist). Each file is\n"
    "written as NAME.part and takes its name once it is complete; a full DEST\n"
    "stops the recovery at once (status 1). Run again into the same DEST, files\n"
    "already recovered whole are skipped.\n"
    "\n"
    "  --quick        walk the file system for deleted entries (the default)\n"
    "  --deep         the deep scan: the quick scan, then one pass over the free\n"
    "                 space (the whole source when its file system is unknown)\n"
    "                 for NTFS file records, FAT folders and files by their\n"
    "                 contents; a stopped deep scan continues where it stopped\n"
    "                 when the same command runs again\n"
    "  --fresh        with --deep: forget a stopped or finished deep scan of\n"
    "                 SOURCE and start over\n"
    "  --types KEYS   type keys separated by commas (default: every photo, audio\n"
    "                 and video type below); a key may also be a document or\n"
    "                 archive extension (pdf, zip) or a kind: photo, audio,\n"
    "                 video, document, archive; 'all' takes every file found, of\n"
    "                 any type, files without an extension included\n"
    "  --include-overwritten\n"
    "                 also copy the files whose data clusters are all in use by\n"
    "                 live files now (their data is gone; skipped by default)\n"
    "  --allow-destination-on-source\n"
    "                 write into DEST even when it lies on the disk or partition\n"
    "                 being recovered; without it such a DEST is refused, since\n"
    "                 every file written there can overwrite the deleted files\n"
    "                 still to be recovered\n"
    "  --skip-space-check\n"
    "                 copy even when DEST has less free space than the selected\n"
    "                 files need (without it such a recovery is refused)\n"
    "  --report FILE  write a JSON report: for every file, where it was written,\n"
    "                 its path on the volume, how and where it was found, its\n"
    "                 condition, and the size and SHA-256 of what was written\n"
    "  --only PATH    only the file, or the files in the folder, at PATH in the\n"
    "                 listing of 'varnelle scan' (e.g. DCIM/100CANON)\n"
    "  --keep-folders each file keeps the folders it was found in, below its kind\n"
    "                 folder: photo/DCIM/100CANON/IMG_0001.JPG\n"
    "\n";

// Returned as it is, with no generated part. Its longest condition name, "partly overwritten", is
// 18 characters, the width that kConditionWidth reserves for the CONDITION column of the text
// listing.
const char kScanHelp[] =
    "usage: varnelle scan [--quick|--deep [--fresh]] [--json] [--flat] SOURCE\n"
    "\n"
    "Scans SOURCE and lists what was found: name, size, modification and creation\n"
    "time, and the condition of the file's data, as a folder tree. The condition\n"
    "is 'intact' (its clusters are free and its start fits its type), 'partly\n"
    "overwritten' (some clusters are in use by live files, or its start no longer\n"
    "fits), 'overwritten' (every cluster is in use by live files) or 'unknown'.\n"
    "\n"
    "  --quick        walk the file system for deleted entries (the default)\n"
    "  --deep         the deep scan: the quick scan, then one pass over the free\n"
    "                 space (the whole source when its file system is unknown)\n"
    "                 for NTFS file records, FAT folders and files by their\n"
    "                 contents; a stopped deep scan continues where it stopped\n"
    "                 when the same command runs again\n"
    "  --fresh        with --deep: forget a stopped or finished deep scan of\n"
    "                 SOURCE and start over\n"
    "  --flat         one line per entry with its full path instead of the tree\n"
    "  --json         the listing as JSON (UTF-8) on standard output\n";

// Documents the output of 'info'. The SOURCE@N and SOURCE@gN names it describes are the selectors
// that ResolveImageSource splits off with SplitVolumeSelector.
const char kInfoHelp[] =
    "usage: varnelle info SOURCE\n"
    "\n"
    "Tells what SOURCE holds (NTFS, FAT, ext or unrecognised), its size and its\n"
    "number of 512-byte sectors. For a whole disk with an MBR or GPT partition\n"
    "table: every partition and gap with its number, size, file system, label,\n"
    "first sector, sector count and the SOURCE@... name that scans it.\n";

// Text for 'disks'. It states the rule for numbering Linux disks and the VARNELLE_INCLUDE_LOOP
// switch, so the wording has to follow the code that lists the disks.
const char kDisksHelp[] =
    "usage: varnelle disks\n"
    "\n"
    "Lists the physical disks with the numbers that PhysicalDriveN refers to, and\n"
    "on each its volumes, its stretches of unallocated space (gaps) and, for a\n"
    "disk without volumes, the disk itself: number (or drive letter), size, file\n"
    "system, label, first sector, sector count, and the SOURCE that scans the\n"
    "row (PhysicalDriveN for a whole disk, PhysicalDriveN@FIRST+COUNT for a\n"
    "volume or gap, in 512-byte sectors; on Windows E: for a lettered volume).\n"
    "On Linux disk N is the N-th whole-disk block device of /sys/block in name\n"
    "order (loop, ram and zram devices only with VARNELLE_INCLUDE_LOOP=1).\n";

// The --force and --retry-bad rules described here are the ones ChooseImageStart enforces. --force
// writes over an existing OUT.img. --retry-bad needs both OUT.img and its map. An existing image
// with a map is continued, and one without a map is refused.
const char kImageHelp[] =
    "usage: varnelle image SOURCE OUT.img [--force | --retry-bad]\n"
    "\n"
    "Copies SOURCE (a volume, a whole disk, a block device or an image file)\n"
    "sector by sector into the file OUT.img, which can then be scanned instead of\n"
    "the device. SOURCE is only read. SOURCE@N, SOURCE@gN and SOURCE@FIRST+COUNT\n"
    "copy partition N, gap N or that range of sectors.\n"
    "\n"
    "  --force        write a new image over an existing OUT.img (refused without\n"
    "                 it, unless OUT.img is an unfinished image to continue)\n"
    "  --retry-bad    read again only the sectors of OUT.img that could not be\n"
    "                 read before, and put those that now read into the image\n"
    "\n"
    "The image is refused when it would be written onto the volume being copied,\n"
    "when it is too large for the destination's file system (FAT32 holds files\n"
    "below 4 GiB, older FAT ones of at most 2 GiB) or when the destination has\n"
    "too little free space.\n"
    "\n"
    "A part of the source that cannot be read is read again sector by sector;\n"
    "each sector that still fails is written as zeros, and the copy goes on. The\n"
    "ranges of unreadable sectors are listed at the end, and the exit status is\n"
    "then 3.\n"
    "\n"
    "While the image is unfinished or holds unreadable sectors, the map file\n"
    "OUT.img.map beside it records which sectors are copied and which could not\n"
    "be read; it is saved every second and deleted once every sector is copied.\n"
    "Ctrl-C (or SIGTERM, SIGHUP, a crash or a power cut) leaves OUT.img and its\n"
    "map: the same command run again continues where the copy stopped.\n";

// Label of a type group in the key list. Only the three groups that TypeKeyList walks have a name;
// any other value yields an empty label.
const char* GroupName(TypeGroup group) {
  switch (group) {
    case TypeGroup::Photo: return "photo";
    case TypeGroup::Audio: return "audio";
    case TypeGroup::Video: return "video";
  }
  return "";
}

// "photo: bmp gif jpg ..." lines, wrapped, each key once.
std::string TypeKeyList() {
  // Builds one block per group: "  photo:" and then every key of that group in the order
  // SelectableTypes gives them.
  std::string text = "type keys:\n";
  for (TypeGroup group : {TypeGroup::Photo, TypeGroup::Audio, TypeGroup::Video}) {
    // Duplicates are removed per group, so a key listed in two groups appears in both. Inside a
    // group a repeated key is skipped because insert reports false as its second member.
    std::set<std::u16string> seen;
    std::string line = std::string("  ") + GroupName(group) + ":";
    for (const SelectableType& type : SelectableTypes()) {
      if (type.group != group || !seen.insert(type.key).second) continue;
      const std::string key = platform::Utf16ToUtf8(type.key);
      // Wraps before a line would pass 78 columns. The label "  photo:" is 8 characters, and so is
      // the continuation indent, so keys on every line start at column 9, under the first key. For
      // example, a 70-column line plus " mpeg" would reach 75 and stays on the line, while one
      // more 4-character key would reach 80 and starts a new line.
      if (line.size() + key.size() + 1 > 78) {
        text += line + "\n";
        line = "        ";
      }
      line += " " + key;
    }
    // Flushes the last, possibly short line; a group without any type still prints its label on a
    // line of its own.
    text += line + "\n";
  }
  return text;
}

}  // namespace

std::string HelpText(CliCommand command) {
  switch (command) {
    // Only recover's help carries the key list, since --types is one of its options; the list is
    // rebuilt each time this is called.
    case CliCommand::Recover: return kRecoverHelp + TypeKeyList();
    case CliCommand::Scan: return kScanHelp;
    case CliCommand::Info: return kInfoHelp;
    case CliCommand::Disks: return kDisksHelp;
    case CliCommand::Image: return kImageHelp;
    // Help and None leave the switch and get the general text.
    case CliCommand::Help:
    case CliCommand::None: break;
  }
  return kGeneralHelp;
}
