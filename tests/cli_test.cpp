// The command line in-process: argument errors, hostile names in the
// listings, and "recover" / "scan" end to end on the real FAT fixtures.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <csignal>
#include <fstream>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "carving/type_lists.h"
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/listing.h"
#include "cli/progress_bar.h"
#include "cli/terminal.h"
#include "engines/recovered_files.h"
#include "platform/platform.h"
#include "scanlog/scan_history.h"
#include "storage/sector_source.h"
#include "tests/failing_reads.h"
#include "tests/cli_run.h"
#include "tests/fixture_support.h"
#include "tests/loop_device.h"
#include "tests/test_support.h"

namespace {

// SHA-256 of every file directly inside `folder`, by name.
std::vector<std::pair<std::string, std::string>> FilesIn(const std::u16string& folder) {
  // Only plain files at the top of the folder are hashed and subfolders are skipped, so callers
  // list each kind folder separately.
  std::vector<platform::FolderItem> items;
  platform::ListFolder(folder, &items);
  std::vector<std::pair<std::string, std::string>> files;
  for (const platform::FolderItem& item : items) {
    if (item.isFolder) continue;
    files.emplace_back(platform::Utf16ToUtf8(item.name),
                       test_support::Sha256OfFile(platform::JoinPath(folder, item.name)));
  }
  return files;
}

// Matches on content alone, so a recovered file counts whatever name it came back under.
bool HasHash(const std::vector<std::pair<std::string, std::string>>& files, const std::string& sha) {
  for (const auto& file : files) {
    if (file.second == sha) return true;
  }
  return false;
}

// Compares UTF-8 names byte for byte; it is used only where the name is expected to survive
// unchanged.
bool HasName(const std::vector<std::pair<std::string, std::string>>& files, const std::string& name) {
  for (const auto& file : files) {
    if (file.first == name) return true;
  }
  return false;
}

// A long name keeps its exact form; an 8.3 name comes back with its first
// character replaced and lower-cased, so only names with a lower-case
// letter or a space are compared by name.
bool IsLongName(const std::string& name) {
  // For example, "Summer Song.mp3" is checked by name, while an all-capital "PHOTO.JPG" is checked
  // only by hash.
  return name.find_first_of("abcdefghijklmnopqrstuvwxyz ") != std::string::npos;
}

// Each bad command line must exit with kExitUsage, name its specific problem on the error stream
// and point to --help there.
TEST(CliArguments, ErrorsExitWithUsageStatusAndSayWhatIsWrong) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no command"},
      {{"rescue", "a"}, "unknown command 'rescue'"},
      {{"recover", "--bogus", "a", "b"}, "unknown option '--bogus'"},
      {{"scan", "--types", "jpg", "a"}, "unknown option '--types' for 'scan'"},
      {{"recover", "--json", "a", "b"}, "unknown option '--json' for 'recover'"},
      {{"recover", "a"}, "missing operand"},
      {{"info", "a", "b"}, "unexpected operand 'b'"},
      {{"recover", "--types", "jpg,pdq", "a", "b"}, "unknown type key 'pdq'"},
      {{"recover", "--types", "jpg,,png", "a", "b"}, "--types needs type keys"},
      {{"recover", "--types", "all,jpg", "a", "b"}, "cannot be combined"},
      {{"recover", "a", "b", "--types"}, "--types needs a value"},
      {{"scan", "--quick", "--deep", "a"}, "exclude each other"},
      {{"scan", "--json=1", "a"}, "takes no value"},
  };
  for (const auto& c : cases) {
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.status, kExitUsage) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--help"), std::string::npos);
  }
}

TEST(CliArguments, OptionsAndOperandsAreTakenInAnyOrder) {
  // Options may sit between operands. The type list is trimmed of spaces, the alias JPEG comes
  // back as the key jpg, and --quick leaves deep off.
  ParsedCommandLine parsed =
      ParseCommandLine({"recover", "src.img", "--types", " JPEG, png ", "--quick", "dest"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.options.command, CliCommand::Recover);
  EXPECT_EQ(parsed.options.typeKeys, (std::set<std::u16string> {u"jpg", u"png"}));
  EXPECT_EQ(parsed.options.source, "src.img");
  EXPECT_EQ(parsed.options.destination, "dest");
  EXPECT_FALSE(parsed.options.deep);

  // After "--" everything is an operand, so "-odd name" becomes the source instead of an unknown
  // option; the joined form --types=all sets allTypes.
  parsed = ParseCommandLine({"recover", "--types=all", "--", "-odd name", "d"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_TRUE(parsed.options.allTypes);
  EXPECT_EQ(parsed.options.source, "-odd name");

  parsed = ParseCommandLine({"scan", "--flat", "--json", "x"});
  ASSERT_TRUE(parsed.ok);
  EXPECT_TRUE(parsed.options.json && parsed.options.flat);

  // Every key a scan gives a file, and kinds standing for all their keys.
  parsed = ParseCommandLine({"recover", "--types", "flac,webp,heic,mpg,pdf,zip,video", "a", "b"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  // The kind word video stands for all its keys, checked here through mp4 and ts alongside the
  // single keys named.
  for (const char16_t* key : {u"flac", u"webp", u"heic", u"mpg", u"pdf", u"zip", u"mp4", u"ts"})
    EXPECT_EQ(parsed.options.typeKeys.count(key), 1u);
  // jpg stays out because the list selects only what it names.
  EXPECT_EQ(parsed.options.typeKeys.count(u"jpg"), 0u);

  // Help for a command goes to the output stream with status OK and lists the type keys.
  const CliRun help = RunCli({"recover", "--help"});
  EXPECT_EQ(help.status, kExitOk);
  EXPECT_NE(help.out.find("usage: varnelle recover"), std::string::npos);
  EXPECT_NE(help.out.find(" mp4"), std::string::npos) << "the type keys are listed";
  // find returning 0 means the usage line is the very first text of the output.
  EXPECT_EQ(RunCli({"help", "scan"}).out.find("usage: varnelle scan"), 0u);
  EXPECT_NE(RunCli({"--help"}).out.find("commands:"), std::string::npos);
}

// A deep scan stopped by Ctrl-C is kept; the same command continues it and
// says from where, a third run reopens the finished results, --fresh starts
// over. Every carved file comes back once.
TEST(CliDeepScan, StopsContinuesReopensAndStartsAfresh) {
  const std::u16string image = test_support::FixturePath("carving.img");
  REQUIRE_FIXTURE(image);
  // A fresh data folder and a reloaded history stop saved scans of earlier tests from changing the
  // continue and reopen messages checked below.
  test_support::UseFreshDataFolder();
  ReloadScanHistory();
  const std::string source = platform::Utf16ToUtf8(image);

  ResetInterrupt();
  // The handler must be in place before the signal is raised; otherwise SIGINT's default action
  // would end the test process.
  InstallInterruptHandler();
  std::raise(SIGINT);  // stops the pass at its first report
  const CliRun stopped = RunCli({"scan", "--deep", source});
  // The flag is cleared and the default action restored so that later runs are not cancelled too.
  ResetInterrupt();
  std::signal(SIGINT, SIG_DFL);
  EXPECT_EQ(stopped.status, kExitCancelled);
  EXPECT_NE(stopped.err.find("run the same command again to continue"), std::string::npos)
      << stopped.err;

  const std::u16string dest = platform::JoinPath(test_support::MakeTempFolder("clideep"), u"out");
  // recover with --deep on the same source picks up the stopped scan instead of starting anew.
  const CliRun resumed = RunCli({"recover", "--deep", "--types", "all", source,
                                 platform::Utf16ToUtf8(dest)});
  ASSERT_EQ(resumed.status, kExitOk) << resumed.err;
  EXPECT_NE(resumed.err.find("continued the stopped deep scan"), std::string::npos) << resumed.err;
  // carving.img has no recognised file system, so the deep pass covers the entire source.
  EXPECT_NE(resumed.err.find("no file system known, so the whole source"), std::string::npos);

  // A third deep scan finds the results already finished and reopens them.
  const CliRun reopened = RunCli({"scan", "--deep", "--flat", source});
  ASSERT_EQ(reopened.status, kExitOk);
  EXPECT_NE(reopened.err.find("had finished before"), std::string::npos) << reopened.err;
  const CliRun fresh = RunCli({"scan", "--deep", "--fresh", "--flat", source});
  ASSERT_EQ(fresh.status, kExitOk);
  EXPECT_NE(fresh.err.find("scanning afresh"), std::string::npos) << fresh.err;
  EXPECT_EQ(fresh.err.find("had finished before"), std::string::npos);
  // Only the listing before the "Scan logs:" line is compared: a fresh scan must list the same
  // files as the reopened one.
  EXPECT_EQ(fresh.out.substr(0, fresh.out.find("Scan logs:")),
            reopened.out.substr(0, reopened.out.find("Scan logs:")));

  // The manifest beside the image gives each placed file as tab-separated offset, length and
  // SHA-256. Blank lines and lines starting with # or % are skipped, and only the hash is kept.
  std::ifstream manifest(platform::Utf16ToUtf8(image) + ".manifest");
  // Multisets keep duplicates, so a file placed twice must come back twice, and any extra copy
  // makes the two sets differ.
  std::multiset<std::string> placed;
  for (std::string line; std::getline(manifest, line);) {
    if (line.empty() || line[0] == '#' || line[0] == '%') continue;
    std::istringstream fields(line);
    std::string offset, length, sha;
    std::getline(fields, offset, '\t');
    std::getline(fields, length, '\t');
    std::getline(fields, sha, '\t');
    placed.insert(sha);
  }
  std::multiset<std::string> recovered;
  // Recovered files are gathered from all four kind folders, since each carved file lands in the
  // folder of its kind.
  for (const char* kind : {"photo", "audio", "video", "others"}) {
    for (const auto& file : FilesIn(platform::JoinPath(dest, platform::Utf8ToUtf16(kind))))
      recovered.insert(file.second);
  }
  // Equality of the two multisets is the check that every carved file comes back exactly once.
  EXPECT_EQ(recovered, placed);
}

// The deep scan of a reformatted volume brings back its old files by name;
// "info" says which parts scan a volume.
TEST(CliDeepScan, ReformattedVolumeComesBackByNameAndInfoNamesTheParts) {
  const std::u16string image = test_support::FixturePath("fat32-reformatted.img");
  REQUIRE_FIXTURE(image);
  test_support::UseFreshDataFolder();
  ReloadScanHistory();
  const std::u16string dest = platform::JoinPath(test_support::MakeTempFolder("clideepfat"), u"out");
  const CliRun run = RunCli({"recover", "--deep", platform::Utf16ToUtf8(image),
                             platform::Utf16ToUtf8(dest)});
  ASSERT_EQ(run.status, kExitOk) << run.err;
  // With a recognised file system the deep scan reports running the quick scan and then the free
  // space.
  EXPECT_NE(run.err.find("the quick scan, then the free space"), std::string::npos) << run.err;
  // The reformatted volume's old long name survives into the audio folder.
  EXPECT_TRUE(HasName(FilesIn(platform::JoinPath(dest, u"audio")), "Summer Song.mp3"));
  const CliRun info = RunCli({"info", platform::Utf16ToUtf8(image)});
  EXPECT_NE(info.out.find("deep:     the quick scan, then the free space"), std::string::npos)
      << info.out;
}

TEST(CliListing, HostileNamesAreEscapedForTerminalAndJson) {
  // The name mixes a quote, a backslash, a newline, control bytes, a terminal escape sequence and
  // two multi-byte characters, which the two escapers treat differently.
  const std::string hostile = "a\"b\\c\n\x01\x1b[31m\xe2\x80\xae" "gpj.exe\xe2\x80\xa8";
  EXPECT_EQ(JsonQuote(hostile), "\"a\\\"b\\\\c\\n\\u0001\\u001b[31m\xe2\x80\xaegpj.exe\\u2028\"");
  EXPECT_EQ(PrintableText(hostile), "a\"b\\c\\x0A\\x01\\x1B[31m\\u202Egpj.exe\xe2\x80\xa8");
  // An invalid UTF-8 byte is replaced by U+FFFD (EF BF BD) instead of being passed into the JSON.
  EXPECT_EQ(JsonQuote("bad \xff byte"), "\"bad \xef\xbf\xbd byte\"");

  ListedEntry item;
  item.entry = MakeEmptyEntry();
  // A terminal title escape ended by a bell, which must reach neither output raw.
  SetEntryNameAnsi(item.entry, "x\x1b]0;owned\x07.jpg");
  item.entry.size = 3;
  item.entry.dataIntact = 1;
  std::ostringstream json;
  ListingSummary summary;
  summary.volume = "s";
  summary.fileSystem = "FAT";
  summary.scanLogFolder = "/logs";
  WriteJsonVolume(json, {item}, true, summary, true);
  const std::string text = json.str();
  // Every byte of the JSON must be printable or a newline, so no control character gets past the
  // quoting.
  for (char c : text) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n');
  EXPECT_NE(text.find("\"name\":\"x\\u001b]0;owned\\u0007.jpg\""), std::string::npos) << text;
  std::ostringstream listing;
  WriteTextListing(listing, {item}, false);
  // The text listing must not contain the escape byte at all.
  EXPECT_EQ(listing.str().find('\x1b'), std::string::npos);
}

TEST(CliListing, JsonTreeNestsFoldersAndStaysWellFormed) {
  // Builds an entry that has only a name, a folder flag and a depth; the depth is its nesting
  // level in the listing.
  auto make = [](const char* name, bool folder, uint32_t depth) {
    ListedEntry item;
    item.entry = MakeEmptyEntry();
    SetEntryNameAnsi(item.entry, name);
    item.entry.isFolder = folder ? 1 : 0;
    item.depth = depth;
    return item;
  };
  // The order carries the tree: A at depth 0, then f and B inside it at depth 1, then g back at
  // the top, so B is an empty folder and g closes A's children.
  std::vector<ListedEntry> items = {make("A", true, 0), make("f", false, 1), make("B", true, 1),
                                    make("g", false, 0)};
  // folderPath uses backslashes; the JSON paths below come out as A/f and A/B.
  items[1].folderPath = u"A\\";
  items[2].folderPath = u"A\\";
  std::ostringstream out;
  ListingSummary summary;
  summary.volume = "s@1";
  summary.description = "partition 1 (FAT16)";
  summary.fileSystem = "FAT";
  summary.scanLogFolder = "l";
  summary.firstSector = 2048;
  summary.sectorCount = 4096;
  // The first volume is written with the last argument true and the second with false, and the
  // second begins after a comma and newline. It has no entries, so its counts are 0.
  WriteJsonListingBegin(out, "s");
  WriteJsonVolume(out, items, false, summary, true);
  WriteJsonVolume(out, {}, false, summary, false);
  WriteJsonListingEnd(out);
  // These are the fields an empty entry gets. No entry has dates; a folder is not deleted. A file
  // has size 0 and is not intact, and it is deleted, of kind photo and found by the quick scan.
  const std::string folder = "\"created\":null,\"modified\":null,\"accessed\":null,\"deleted\":false";
  const std::string file = "\"size\":0,\"created\":null,\"modified\":null,\"accessed\":null,\"intact\":false,\"condition\":\"unknown\","
                           "\"deleted\":true,\"kind\":\"photo\",\"typeKey\":\"\",\"foundBy\":\"quick\","
                           "\"address\":{\"mftRecord\":0,\"recordSector\":0}";
  // files and folders count every level: f and g are the two files, A and B the two folders.
  EXPECT_EQ(out.str(),
            "{\"schemaVersion\":2,\"source\":\"s\",\"volumes\":[\n"
            "{\"volume\":\"s@1\",\"description\":\"partition 1 (FAT16)\",\"fileSystem\":\"FAT\","
            "\"firstSector\":2048,\"sectorCount\":4096,\"scanLogFolder\":\"l\",\"files\":2,"
            "\"folders\":2,\"entries\":[\n"
            "{\"name\":\"A\",\"path\":\"A\",\"type\":\"folder\"," + folder + ",\"children\":[\n"
            "{\"name\":\"f\",\"path\":\"A/f\",\"type\":\"file\"," + file + "},\n"
            "{\"name\":\"B\",\"path\":\"A/B\",\"type\":\"folder\"," + folder + ",\"children\":[]}]},\n"
            "{\"name\":\"g\",\"path\":\"g\",\"type\":\"file\"," + file + "}\n]},\n"
            "{\"volume\":\"s@1\",\"description\":\"partition 1 (FAT16)\",\"fileSystem\":\"FAT\","
            "\"firstSector\":2048,\"sectorCount\":4096,\"scanLogFolder\":\"l\",\"files\":0,"
            "\"folders\":0,\"entries\":[\n]}]}\n");
}

TEST(CliProgress, LineFitsTheTerminalAndShowsPercentFilesAndTimeLeft) {
  ProgressView view;
  view.label = "scanning a-very-long-image-name-that-goes-on-and-on-and-on.img";
  view.percent = 140;  // long walks may pass 100
  view.counts = "12 files found";
  view.secondsLeft = 3725;
  for (int columns : {40, 80, 200}) {
    const std::string line = FormatProgressLine(view, columns);
    // At every width tried the line must be strictly shorter than the terminal width, so the last
    // column stays unused.
    EXPECT_LT(static_cast<int>(line.size()), columns);
    // A percent above 100 is shown as 100%.
    EXPECT_NE(line.find("100%"), std::string::npos) << line;
  }
  const std::string wide = FormatProgressLine(view, 200);
  // 3725 seconds is 1 hour, 2 minutes and 5 seconds, shown as 1:02:05. Without hours the form is
  // minutes:seconds: 750 becomes 12:30 and 7 becomes 0:07.
  EXPECT_NE(wide.find("12 files found  1:02:05 left"), std::string::npos) << wide;
  EXPECT_EQ(FormatDuration(7), "0:07");
  EXPECT_EQ(FormatDuration(750), "12:30");
}

// Parameterised by the name of the FAT fixture image that each instance works on.
class CliOnFatImage : public testing::TestWithParam<const char*> {};

// Every deleted photo, audio and video file of the image whose clusters were
// not reused comes back into its kind folder byte for byte, long names intact.
TEST_P(CliOnFatImage, RecoverBringsBackTheDeletedMediaByteIdentical) {
  const std::u16string image = test_support::FixturePath(GetParam());
  REQUIRE_FIXTURE(image);
  test_support::Manifest manifest;
  std::string error;
  ASSERT_TRUE(test_support::LoadFixtureManifest(GetParam(), &manifest, &error)) << error;
  const std::u16string dest = platform::JoinPath(test_support::MakeTempFolder("clirec"), u"out");

  // No --types is given, so the run uses the default selection; the check at the end shows that it
  // fills only the photo, audio and video folders.
  const CliRun run = RunCli({"recover", platform::Utf16ToUtf8(image), platform::Utf16ToUtf8(dest)});
  ASSERT_EQ(run.status, kExitOk) << run.out << run.err;
  EXPECT_NE(run.out.find("Recovered "), std::string::npos);
  EXPECT_NE(run.out.find(" 0 failed"), std::string::npos) << run.out;
  size_t checked = 0;
  for (const test_support::ManifestEntry& entry : manifest.entries) {
    // Only deleted files whose clusters were not reused can come back byte for byte; live files,
    // folders and overwritten entries are skipped.
    if (!entry.deleted || entry.IsFolder() || entry.HasFlag("overwritten")) continue;
    const std::string kind = ClassifyFileCategory(entry.Name());
    if (kind != "photo" && kind != "audio" && kind != "video") continue;
    const auto files = FilesIn(platform::JoinPath(dest, platform::Utf8ToUtf16(kind)));
    EXPECT_TRUE(HasHash(files, entry.sha256)) << entry.path;
    // 8.3 names come back altered, so only long names are compared by name, while every checked
    // file is compared by hash.
    if (IsLongName(entry.Name())) {
      EXPECT_TRUE(HasName(files, entry.Name())) << entry.path;
    }
    ++checked;
  }
  // The lower bound keeps a manifest that matches too few entries from passing with almost nothing
  // checked.
  EXPECT_GE(checked, 8u);
  std::vector<platform::FolderItem> kinds;
  platform::ListFolder(dest, &kinds);
  for (const platform::FolderItem& item : kinds) {
    // Besides the three kind folders, only the record of the files that came back whole may appear
    // in the destination.
    if (item.name == kRecoveredRecordName) continue;  // the record of what came back whole
    EXPECT_TRUE(item.name == u"photo" || item.name == u"audio" || item.name == u"video")
        << platform::Utf16ToUtf8(item.name) << " holds no selected type";
  }
}

INSTANTIATE_TEST_SUITE_P(Images, CliOnFatImage,
                         testing::Values("fat12.img", "fat16.img", "fat32.img"));

TEST(CliRecover, TypesSelectExactlyTheirKeysWithTheirAliases) {
  const std::u16string image = test_support::FixturePath("fat16.img");
  REQUIRE_FIXTURE(image);
  const std::u16string base = test_support::MakeTempFolder("clitypes");
  const std::u16string jpgOnly = platform::JoinPath(base, u"jpg");
  ASSERT_EQ(RunCli({"recover", "--types", "jpg", platform::Utf16ToUtf8(image),
                    platform::Utf16ToUtf8(jpgOnly)}).status,
            kExitOk);
  for (const auto& file : FilesIn(platform::JoinPath(jpgOnly, u"photo"))) {
    const std::string& name = file.first;
    // Both cases of the extension are accepted because 8.3 names are stored in upper case.
    EXPECT_TRUE(name.size() > 4 && (name.substr(name.size() - 4) == ".jpg" ||
                                    name.substr(name.size() - 4) == ".JPG"))
        << name;
  }
  // The accented long name comes back unchanged.
  EXPECT_TRUE(HasName(FilesIn(platform::JoinPath(jpgOnly, u"photo")), "Café Crème.jpg"));
  // No audio folder is made when no audio type is selected.
  EXPECT_FALSE(platform::PathExists(platform::JoinPath(jpgOnly, u"audio")));

  // "Scan Page.tiff" is grouped under the key tif.
  const std::u16string tif = platform::JoinPath(base, u"tif");
  ASSERT_EQ(RunCli({"recover", "--types", "tif", platform::Utf16ToUtf8(image),
                    platform::Utf16ToUtf8(tif)}).status,
            kExitOk);
  // The key tif selects exactly one file. It keeps its longer .tiff extension and has the exact
  // content given by its hash.
  EXPECT_EQ(FilesIn(platform::JoinPath(tif, u"photo")),
            (std::vector<std::pair<std::string, std::string>> {
                {"Scan Page.tiff", "b5658a117168c941112998b77ceab78de8b01e9a39d9b20c92a9f3e1ad32da33"}}));
}

TEST(CliRecover, CtrlCCancelsAndKeepsTheScanLogs) {
  const std::u16string image = test_support::FixturePath("fat16.img");
  REQUIRE_FIXTURE(image);
  const std::u16string dest = test_support::MakeTempFolder("clicancel");
  ResetInterrupt();
  InstallInterruptHandler();
  std::raise(SIGINT);  // as the user's Ctrl-C does: only the cancel flag is set
  const CliRun run = RunCli({"recover", platform::Utf16ToUtf8(image), platform::Utf16ToUtf8(dest)});
  ResetInterrupt();
  std::signal(SIGINT, SIG_DFL);
  // Cancelling gives kExitCancelled, and the message says the scan logs are kept.
  EXPECT_EQ(run.status, kExitCancelled);
  EXPECT_NE(run.err.find("cancelled; the scan logs"), std::string::npos) << run.err;
}

TEST(CliScan, FlatJsonListsDeletedFilesWithPathsAndIntactFlag) {
  const std::u16string image = test_support::FixturePath("fat16.img");
  REQUIRE_FIXTURE(image);
  const CliRun run = RunCli({"scan", "--json", "--flat", platform::Utf16ToUtf8(image)});
  ASSERT_EQ(run.status, kExitOk) << run.err;
  // The JSON document starts at the very first byte of the output stream.
  EXPECT_EQ(run.out.find("{\"schemaVersion\":2,\"source\":"), 0u);
  EXPECT_NE(run.out.find("\"fileSystem\":\"FAT\""), std::string::npos);
  EXPECT_NE(run.out.find("\"name\":\"big picture.bmp\",\"path\":\"Old Album/Sub Folder/big "
                         "picture.bmp\",\"type\":\"file\",\"size\":230454"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\"path\":\"Old Album/Sub Folder\",\"type\":\"folder\""), std::string::npos);

  const CliRun tree = RunCli({"scan", platform::Utf16ToUtf8(image)});
  ASSERT_EQ(tree.status, kExitOk);
  // In the tree listing, a file two folders deep is indented by six spaces.
  EXPECT_NE(tree.out.find("      big picture.bmp\n"), std::string::npos) << tree.out;
  EXPECT_NE(tree.out.find("Scan logs: "), std::string::npos);
}

// On fat12-reused.img a live file took every cluster of one deleted file and
// some of another's: the listing says so, and recover leaves out the first
// unless asked to take it as well.
TEST(CliRecover, OverwrittenFilesAreShownAndSkippedUnlessIncluded) {
  const std::u16string image = test_support::FixturePath("fat12-reused.img");
  REQUIRE_FIXTURE(image);
  const std::string source = platform::Utf16ToUtf8(image);
  const CliRun listed = RunCli({"scan", source});
  ASSERT_EQ(listed.status, kExitOk) << listed.err;
  // The condition column is padded, so both condition words line up before the names.
  EXPECT_NE(listed.out.find("  overwritten         Summer Song.mp3\n"), std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("  partly overwritten  Tone Stereo.wav\n"), std::string::npos);
  const CliRun json = RunCli({"scan", "--json", "--flat", source});
  EXPECT_NE(json.out.find("\"condition\":\"overwritten\""), std::string::npos) << json.out;

  const std::u16string base = test_support::MakeTempFolder("clireused");
  const std::u16string skipped = platform::JoinPath(base, u"skipped");
  const CliRun recovered = RunCli({"recover", source, platform::Utf16ToUtf8(skipped)});
  // The partly overwritten file's chain is now the live file's: it ends early.
  ASSERT_EQ(recovered.status, kExitSomeFailed) << recovered.out << recovered.err;
  // The summary counts the one wholly overwritten file as skipped.
  EXPECT_NE(recovered.out.find(", 1 overwritten (skipped"), std::string::npos) << recovered.out;
  EXPECT_NE(recovered.out.find("1 skipped as overwritten"), std::string::npos);
  const auto audio = FilesIn(platform::JoinPath(skipped, u"audio"));
  EXPECT_FALSE(HasName(audio, "Summer Song.mp3"));
  // The partly overwritten file is still written; only the wholly overwritten one is left out.
  EXPECT_TRUE(HasName(audio, "Tone Stereo.wav"));

  const std::u16string all = platform::JoinPath(base, u"all");
  const CliRun included =
      RunCli({"recover", "--include-overwritten", source, platform::Utf16ToUtf8(all)});
  // Including the overwritten file does not cure the early end of the other chain, so the status
  // stays kExitSomeFailed, but nothing is reported as skipped.
  ASSERT_EQ(included.status, kExitSomeFailed) << included.out << included.err;
  EXPECT_EQ(included.out.find("skipped"), std::string::npos) << included.out;
  EXPECT_TRUE(HasName(FilesIn(platform::JoinPath(all, u"audio")), "Summer Song.mp3"));
}

TEST(CliInfo, ReportsWhatTheSourceHolds) {
  const std::u16string image = test_support::FixturePath("fat32.img");
  REQUIRE_FIXTURE(image);
  const CliRun run = RunCli({"info", platform::Utf16ToUtf8(image)});
  EXPECT_EQ(run.status, kExitOk);
  EXPECT_NE(run.out.find("holds:    FAT\n"), std::string::npos) << run.out;
  // 131072 sectors of 512 bytes is the fixture's 64 MiB.
  EXPECT_NE(run.out.find("sectors:  131072 of 512 bytes"), std::string::npos) << run.out;
  const CliRun missing = RunCli({"info", "/nonexistent/x.img"});
  // A missing source is a runtime error, not a usage error.
  EXPECT_EQ(missing.status, kExitError);
  EXPECT_NE(missing.err.find("no such file"), std::string::npos);
}

TEST(CliArguments, VersionAndHelpOnEveryCommand) {
  const CliRun version = RunCli({"--version"});
  EXPECT_EQ(version.status, kExitOk);
  EXPECT_EQ(version.out.find("varnelle "), 0u) << version.out;
  // Both help spellings on every command print a usage line with status OK.
  for (const char* command : {"recover", "scan", "info", "disks", "image", "help"}) {
    for (const char* word : {"-h", "--help"}) {
      const CliRun run = RunCli({command, word});
      EXPECT_EQ(run.status, kExitOk) << command << " " << word;
      EXPECT_NE(run.out.find("usage: varnelle"), std::string::npos) << command << " " << word;
    }
  }
  EXPECT_EQ(RunCli({"image", "--help"}).out.find("usage: varnelle image SOURCE OUT.img"), 0u);
  // image needs both SOURCE and OUT.img, so a single operand is a usage error.
  EXPECT_EQ(RunCli({"image", "a.img"}).status, kExitUsage);
}

// Every command that takes a SOURCE says at once why it cannot use it; none
// waits in an open.
TEST(CliSources, UnusableSourcesAreRefusedAtOnceWithTheReason) {
  const std::u16string base = test_support::MakeTempFolder("clisrc");
  const std::string folder = platform::Utf16ToUtf8(base);
  const std::string out = folder + "/out";
  struct Case {
    std::string source;
    const char* message;
  };
  // Missing files, folders and paths under missing folders are refused on every platform.
  std::vector<Case> cases = {
      {folder + "/missing.img", "no such file or device"},
      {folder, "is a folder"},
      {folder + "/missing/x.img", "no such file or device"},
  };
#ifndef _WIN32
  const std::string fifo = folder + "/fifo";
  // A FIFO opened for reading blocks until a writer appears, so this case shows that the refusal
  // comes without an open that waits.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = folder + "/sock";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address {};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  // Binding creates the socket file at the path; the socket is closed after the loop.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string loopA = folder + "/loopA";
  // loopA points to loopB before loopB exists, then loopB points back to loopA, which closes the
  // loop.
  ASSERT_EQ(::symlink((folder + "/loopB").c_str(), loopA.c_str()), 0);
  ASSERT_EQ(::symlink(loopA.c_str(), (folder + "/loopB").c_str()), 0);
  cases.push_back({fifo, "not a disk or an image file"});
  cases.push_back({socketPath, "not a disk or an image file"});
  // /dev/null is a character device, neither a disk nor an image file.
  cases.push_back({"/dev/null", "not a disk or an image file"});
  cases.push_back({loopA, "symbolic link loop"});
#endif
  for (const Case& c : cases) {
    // Each bad source is tried with all four commands that take a SOURCE.
    const std::vector<std::vector<std::string>> runs = {{"info", c.source},
                                                        {"scan", c.source},
                                                        {"recover", c.source, out},
                                                        {"image", c.source, out + ".img"}};
    for (const auto& args : runs) {
      const CliRun run = RunCli(args);
      EXPECT_EQ(run.status, kExitError) << args[0] << " " << c.source;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << args[0] << ": " << run.err;
    }
  }
#ifndef _WIN32
  ::close(sock);
#endif
  platform::DeleteTree(base);
}

TEST(CliImage, CopiesTheSourceByteForByteAndRefusesBadDestinations) {
  const std::u16string image = test_support::FixturePath("fat16.img");
  REQUIRE_FIXTURE(image);
  const std::u16string folder = test_support::MakeTempFolder("cliimage");
  const std::string copy = platform::Utf16ToUtf8(platform::JoinPath(folder, u"copy.img"));
  const std::string source = platform::Utf16ToUtf8(image);
  const CliRun run = RunCli({"image", source, copy});
  ASSERT_EQ(run.status, kExitOk) << run.err;
  EXPECT_NE(run.out.find("Copied "), std::string::npos);
  // The copy must have the same hash as the source.
  EXPECT_EQ(test_support::Sha256OfFile(platform::Utf8ToUtf16(copy)),
            test_support::Sha256OfFile(image));
  const CliRun scanned = RunCli({"scan", "--flat", copy});
  EXPECT_EQ(scanned.status, kExitOk);
  EXPECT_NE(scanned.out.find("big picture.bmp"), std::string::npos);

  // An existing destination is refused without --force.
  const CliRun existing = RunCli({"image", source, copy});
  EXPECT_EQ(existing.status, kExitError);
  EXPECT_NE(existing.err.find("exists; --force writes the image over it"), std::string::npos)
      << existing.err;
  // Even with --force, the copy may not be its own source.
  const CliRun onItself = RunCli({"image", "--force", copy, copy});
  EXPECT_EQ(onItself.status, kExitError);
  EXPECT_NE(onItself.err.find("is the source itself"), std::string::npos) << onItself.err;
  // An empty source file does not hold one whole sector.
  const std::u16string empty = platform::JoinPath(folder, u"empty.img");
  ASSERT_TRUE(test_support::WriteWholeFile(empty, {}));
  const CliRun fromEmpty = RunCli({"image", "--force", platform::Utf16ToUtf8(empty), copy});
  EXPECT_EQ(fromEmpty.status, kExitError);
  EXPECT_NE(fromEmpty.err.find("not even one sector"), std::string::npos) << fromEmpty.err;
  // A folder given as OUT is refused, since the image needs a file name.
  const CliRun intoFolder = RunCli({"image", source, platform::Utf16ToUtf8(folder)});
  EXPECT_EQ(intoFolder.status, kExitError);
  EXPECT_NE(intoFolder.err.find("give the image file's name"), std::string::npos);

  // Ctrl-C stops the copy after the chunk just written.
  ResetInterrupt();
  InstallInterruptHandler();
  // Raised before the run, the signal stops the copy after its first chunk.
  std::raise(SIGINT);
  const CliRun cancelled = RunCli({"image", "--force", source, copy});
  ResetInterrupt();
  std::signal(SIGINT, SIG_DFL);
  EXPECT_EQ(cancelled.status, kExitCancelled);
  // 128 sectors of 512 bytes are 65,536 bytes, the file length checked below, out of the source's
  // 65,536 sectors.
  EXPECT_NE(cancelled.err.find("holds 128 of 65536 sectors; run the same command again to "
                               "continue where it stopped"),
            std::string::npos)
      << cancelled.err;
  uint64_t kept = 0;
  EXPECT_EQ(GetFileLength(platform::Utf8ToUtf16(copy), &kept), 0);
  EXPECT_EQ(kept, 65536u);
  // Run again, the copy goes on from there (no --force needed) and the map,
  // no longer of use, goes.
  const CliRun continued = RunCli({"image", source, copy});
  // A second run without --force continues from the map beside the copy and removes that map once
  // the image is whole.
  EXPECT_EQ(continued.status, kExitOk) << continued.err;
  EXPECT_NE(continued.err.find("continuing the unfinished image '" + copy +
                               "' where it stopped: 128 of 65536 sectors were done before"),
            std::string::npos)
      << continued.err;
  EXPECT_EQ(test_support::Sha256OfFile(platform::Utf8ToUtf16(copy)),
            test_support::Sha256OfFile(image));
  EXPECT_FALSE(platform::PathExists(platform::Utf8ToUtf16(copy + ".map")));
  platform::DeleteTree(folder);
}

#ifndef _WIN32
TEST(CliDisks, EveryDiskIsListedWithItsSize) {
  const CliRun run = RunCli({"disks"});
  EXPECT_EQ(run.status, kExitOk);
  // The exit status is checked for every user, the sizes only when running as root.
  if (geteuid() != 0) GTEST_SKIP() << "sizes need root";
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    // Only lines starting with PhysicalDrive describe disks; none may lack a size or give only an
    // approximate one.
    if (line.rfind("PhysicalDrive", 0) == 0) {
      EXPECT_EQ(line.find("size unknown"), std::string::npos) << line;
      EXPECT_EQ(line.find("about"), std::string::npos) << line;
    }
  }
}
#endif

TEST(CliImage, UnreadableSectorsBecomeZerosAreListedAndExitWith3) {
  const std::u16string image = test_support::FixturePath("fat16.img");
  REQUIRE_FIXTURE(image);
  const std::u16string folder = test_support::MakeTempFolder("cliimgbad");
  const std::u16string copy = platform::JoinPath(folder, u"copy.img");
  CliRun run;
  {
    // FailingReads is scoped to this block, so only the image run meets the failing sectors.
    FailingReads failing(image, {1000, 1001, 5000});
    ASSERT_TRUE(failing.Installed());
    run = RunCli({"image", platform::Utf16ToUtf8(image), platform::Utf16ToUtf8(copy)});
  }
  EXPECT_EQ(run.status, kExitSomeFailed);
  EXPECT_NE(run.err.find("3 sectors could not be read"), std::string::npos) << run.err;
  // Adjacent bad sectors are listed as one range with its count, and a lone one on its own.
  EXPECT_NE(run.err.find("sectors 1000-1001 (2)\n  sector 5000\n"), std::string::npos) << run.err;
  std::vector<uint8_t> original;
  std::vector<uint8_t> copied;
  ASSERT_TRUE(test_support::ReadWholeFile(image, &original));
  ASSERT_TRUE(test_support::ReadWholeFile(copy, &copied));
  ASSERT_EQ(copied.size(), original.size());
  // The expected copy is the original with those sectors zeroed; sector 1000, for example, starts
  // at byte 512,000.
  for (uint64_t sector : {1000u, 1001u, 5000u}) {
    std::fill_n(original.begin() + static_cast<std::ptrdiff_t>(sector * 512), 512, uint8_t {0});
  }
  EXPECT_TRUE(copied == original);
  platform::DeleteTree(folder);
}

// The map beside an image with unreadable sectors: --retry-bad reads only
// those again, and a map that cannot be trusted is refused with the way out.
TEST(CliImage, RetryBadReadsTheUnreadableSectorsAgainAndAnUntrustedMapIsRefused) {
  const std::u16string image = test_support::FixturePath("fat16.img");
  REQUIRE_FIXTURE(image);
  const std::u16string folder = test_support::MakeTempFolder("cliimgmap");
  const std::u16string copy = platform::JoinPath(folder, u"copy.img");
  // The map is the image's path with .map appended.
  const std::u16string mapPath = platform::JoinPath(folder, u"copy.img.map");
  const std::string source = platform::Utf16ToUtf8(image);
  const std::string out = platform::Utf16ToUtf8(copy);
  CliRun first;
  {
    FailingReads failing(image, {1000, 1001, 5000});
    ASSERT_TRUE(failing.Installed());
    first = RunCli({"image", source, out});
  }
  EXPECT_EQ(first.status, kExitSomeFailed);
  EXPECT_NE(first.err.find("copy.img.map' lists them; --retry-bad reads only those again"),
            std::string::npos)
      << first.err;
  std::vector<uint8_t> mapBytes;
  ASSERT_TRUE(test_support::ReadWholeFile(mapPath, &mapBytes));
  const std::string mapText(mapBytes.begin(), mapBytes.end());
  // The map records the range as bad with start sector 1000 and count 2.
  EXPECT_NE(mapText.find("\nbad 1000 2\n"), std::string::npos) << mapText;

  // Without --retry-bad there is nothing left to copy.
  const CliRun again = RunCli({"image", source, out});
  // Every sector has been tried already, so a plain run has nothing to copy but still reports the
  // unreadable sectors with kExitSomeFailed.
  EXPECT_EQ(again.status, kExitSomeFailed) << again.err;
  EXPECT_NE(again.err.find("is already complete; nothing is left to copy"), std::string::npos)
      << again.err;
  // Sector 5000 still fails; 1000 and 1001 read now.
  CliRun retried;
  {
    FailingReads failing(image, {5000});
    retried = RunCli({"image", "--retry-bad", source, out});
    EXPECT_EQ(failing.FailedReads(), 2u) << "only the unreadable sectors are read again";
  }
  EXPECT_EQ(retried.status, kExitSomeFailed) << retried.err;
  // The retry announces all 3 sectors the map lists, though only 1 still fails.
  EXPECT_NE(retried.err.find("reading again the 3 sectors of '" + out +
                             "' that could not be read before"),
            std::string::npos)
      << retried.err;
  EXPECT_NE(retried.err.find("1 sector could not be read"), std::string::npos) << retried.err;
  // Once no read fails the image is whole, the status is OK and the map is removed.
  const CliRun whole = RunCli({"image", "--retry-bad", source, out});
  EXPECT_EQ(whole.status, kExitOk) << whole.err;
  EXPECT_EQ(test_support::Sha256OfFile(copy), test_support::Sha256OfFile(image));
  EXPECT_FALSE(platform::PathExists(mapPath)) << "a whole image needs no map";

  // Maps that cannot be continued: each refused, status 1, nothing written.
  struct Case {
    const char* name;
    std::string map;
    std::vector<std::string> args;
    std::string message;
  };
  // The header of a map that matches this source: its name and a range of 65536 sectors of 512
  // bytes from sector 0.
  const std::string head = "source " + source + "\nrange 0 65536 512\n";
  // In the shorter-image case the map's header matches the source while the copy written below
  // holds only 4096 bytes. The last case writes no map at all, since its map text is empty.
  const Case cases[] = {
      {"garbage", "not a map\n", {"image", source, out},
       "copy.img.map' is not a readable image map, so '" + out + "' cannot be continued; --force"},
      {"other range", "source x\nrange 0 100 512\nuntried 0 100\n", {"image", source, out},
       "is the map of another copy (100 sectors of 512 bytes from sector 0 of 'x'), not of this "
       "source's 65536 sectors"},
      {"image shorter", head + "done 0 65535\nbad 65535 1\n", {"image", source + "@0+65536", out},
       "is shorter than its map"},
      {"retry without map", "", {"image", "--retry-bad", source, out},
       "--retry-bad reads again the unreadable sectors that the map of an image lists, but there "
       "is no map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same 4096-byte copy and no map, and the copy must still hold those
    // bytes afterwards.
    ASSERT_TRUE(test_support::WriteWholeFile(copy, std::vector<uint8_t>(4096, 0xAB)));
    platform::DeleteFile(mapPath);
    if (!c.map.empty()) {
      ASSERT_TRUE(test_support::WriteWholeFile(mapPath, std::vector<uint8_t>(c.map.begin(), c.map.end())));
    }
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.status, kExitError);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    std::vector<uint8_t> left;
    ASSERT_TRUE(test_support::ReadWholeFile(copy, &left));
    EXPECT_TRUE(left == std::vector<uint8_t>(4096, 0xAB)) << "the image is left as it was";
  }
  // --force and --retry-bad together are refused as a usage error.
  EXPECT_EQ(RunCli({"image", "--force", "--retry-bad", source, out}).status, kExitUsage);
  platform::DeleteTree(folder);
}

#ifndef _WIN32

// A write-protected card: the block device itself refuses writing.
TEST(CliReadOnlySource, ReadOnlyLoopDeviceScansRecoversAndImages) {
  const std::u16string image = test_support::FixturePath("fat16.img");
  REQUIRE_FIXTURE(image);
  // The device is attached read-only, so every command below must work without write access to the
  // source.
  LoopDevice loop(platform::Utf16ToUtf8(image), true);
  if (loop.Device().empty()) GTEST_SKIP() << "no loop device (needs root and loop support)";
  const std::u16string folder = test_support::MakeTempFolder("cliro");
  const std::string device = loop.Device();
  const CliRun info = RunCli({"info", device});
  EXPECT_EQ(info.status, kExitOk) << info.err;
  EXPECT_NE(info.out.find("holds:    FAT"), std::string::npos);
  const CliRun scan = RunCli({"scan", "--flat", device});
  EXPECT_EQ(scan.status, kExitOk) << scan.err;
  EXPECT_NE(scan.out.find("big picture.bmp"), std::string::npos);
  const std::u16string dest = platform::JoinPath(folder, u"out");
  const CliRun recover = RunCli({"recover", device, platform::Utf16ToUtf8(dest)});
  EXPECT_EQ(recover.status, kExitOk) << recover.out << recover.err;
  EXPECT_NE(recover.out.find(" 0 failed"), std::string::npos);
  const std::u16string copy = platform::JoinPath(folder, u"copy.img");
  const CliRun imaged = RunCli({"image", device, platform::Utf16ToUtf8(copy)});
  EXPECT_EQ(imaged.status, kExitOk) << imaged.err;
  // The image taken from the device matches the fixture byte for byte.
  EXPECT_EQ(test_support::Sha256OfFile(copy), test_support::Sha256OfFile(image));
  platform::DeleteTree(folder);
}

// Recovering into the very volume being recovered would write over the
// deleted files: refused before anything is scanned or written, unless asked.
TEST(CliRecover, DestinationOnTheSourceIsRefusedUnlessAllowed) {
  const std::u16string folder = test_support::MakeTempFolder("cliself");
  const std::string base = platform::Utf16ToUtf8(folder);
  const std::string image = base + "/disk.img";
  const std::string mountPoint = base + "/mnt";
  // Shell commands make a 16 MiB ext4 image and a mount point; if any of them fails, the test is
  // skipped.
  if (std::system(("truncate -s 16M '" + image + "' && mkfs.ext4 -q '" + image + "' && mkdir '" +
                   mountPoint + "'").c_str()) != 0) {
    platform::DeleteTree(folder);
    GTEST_SKIP() << "mkfs.ext4 not available";
  }
  LoopDevice loop(image);
  if (loop.Device().empty() ||
      std::system(("mount '" + loop.Device() + "' '" + mountPoint + "' 2>/dev/null").c_str()) != 0) {
    platform::DeleteTree(folder);
    GTEST_SKIP() << "no loop device or no mount (needs root)";
  }
  // Unmounted and removed before the device is detached, also when a check fails.
  struct Cleanup {
    std::string point;
    std::u16string folder;
    // Locals are destroyed in reverse order of declaration, and that is what runs this before the
    // LoopDevice destructor.
    ~Cleanup() {
      (void)std::system(("umount '" + point + "'").c_str());
      platform::DeleteTree(folder);
    }
  } cleanup{mountPoint, folder};
  const std::string refusal = "lies on '" + loop.Device() + "', the source being recovered";
  const std::string onIt = mountPoint + "/recovered";
  // Quick and deep recovery must both refuse.
  for (bool deep : {false, true}) {
    std::vector<std::string> args = {"recover", loop.Device(), onIt};
    if (deep) args.insert(args.begin() + 1, "--deep");
    const CliRun refused = RunCli(args);
    EXPECT_EQ(refused.status, kExitError);
    EXPECT_NE(refused.err.find(refusal), std::string::npos) << refused.err;
  }
  // Not even the folder was made, and the mounted volume holds what mkfs left.
  EXPECT_FALSE(platform::PathExists(platform::Utf8ToUtf16(mountPoint + "/recovered")));
  const CliRun elsewhere = RunCli({"recover", loop.Device(), base + "/out"});
  // Elsewhere there is no refusal; only the message is checked, not the outcome.
  EXPECT_EQ(elsewhere.err.find(refusal), std::string::npos) << elsewhere.err;
  const CliRun allowed = RunCli({"recover", "--allow-destination-on-source", loop.Device(), onIt});
  EXPECT_EQ(allowed.err.find(refusal), std::string::npos) << allowed.err;
  // With the override, the destination folder is made on the source volume.
  EXPECT_TRUE(platform::IsFolder(platform::Utf8ToUtf16(onIt)));
}

#endif  // !_WIN32

}  // namespace
