/*
 * Turns a scan engine's found tree into listings for the terminal and for JSON. WalkListing visits
 * the entries in tree order, skips carved duplicates and attaches a file's condition and data runs
 * from CVolumeConditions. CTextListingWriter prints an aligned table, indented by depth or with
 * full paths, and ends with a count line. CJsonVolumeWriter streams one volume object and nests
 * children by depth. A JSON listing is WriteJsonListingBegin, then one CJsonVolumeWriter per
 * volume (firstVolume true only for the first) fed entries in tree order and ended with End, then
 * WriteJsonListingEnd. PrintableText and JsonQuote escape names for these outputs.
 */
#include "cli/listing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "carving/type_lists.h"
#include "engines/deep_scan.h"
#include "engines/search_job.h"
#include "engines/found_tree.h"
#include "engines/safe_name.h"
#include "engines/volume_conditions.h"
#include "platform/platform.h"

namespace {

// The widest condition, "partly overwritten".
constexpr size_t kConditionWidth = 18;

// C0 controls, DEL and the C1 controls U+0080 to U+009F.
bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
void AppendAscii(std::u16string& out, const char* text) {
  while (*text != 0) out += static_cast<char16_t>(*text++);
}

// "\xNN" for a code unit up to 0xFF, "\uNNNN" (upper or lower case digits) above.
void AppendHexEscape(std::u16string& out, char kind, unsigned value, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  const int count = kind == 'x' ? 2 : 4;
  out += u'\\';
  out += static_cast<char16_t>(kind);
  for (int shift = (count - 1) * 4; shift >= 0; shift -= 4) {
    out += static_cast<char16_t>(digits[(value >> shift) & 0xF]);
  }
}

// A text that is already wider than the width is returned as it is, never cut, so a long value
// shifts the columns after it.
std::string PadLeft(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string PadRight(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// JSON null for a time of 0 or one that cannot be converted; otherwise a quoted
// "YYYY-MM-DDTHH:MM:SS" with no time-zone suffix.
std::string JsonTime(uint64_t fileTime) {
  platform::LocalTime t;
  if (fileTime == 0 || !platform::FileTimeToSystemTime(fileTime, &t)) return "null";
  char text[64];
  std::snprintf(text, sizeof text, "\"%04u-%02u-%02uT%02u:%02u:%02u\"", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return text;
}

// How a file was found, as the JSON names it.
const char* FoundByName(uint32_t engineKind) {
  // All three quick engines report as "quick", while each deep engine and the carver has a name of
  // its own.
  switch (engineKind) {
    case kEngineNtfsQuick:
    case kEngineFatQuick:
    case kEngineExfatQuick: return "quick";
    case kEngineNtfsDeep: return "deep-ntfs-record";
    case kEngineFatDeep: return "deep-fat-folder";
    case kEngineExfatDeep: return "deep-exfat-entry-set";
    case kEngineCarving: return "carved";
    default: return "unknown";
  }
}

// The data runs of a file of `size` bytes, in order, cut to its size.
// Stretches that hold no sectors (NTFS sparse ones) are not runs; resident
// data has none.
std::string JsonRuns(const std::vector<SectorRun>& runs, uint64_t size) {
  // File size rounded up to whole sectors: 2.5 sectors of data give 3, and size 0 gives an empty
  // array. Runs are then taken in order until that count is used up, so runs of 4 and 4 sectors
  // for a 6-sector file list 4 and then 2.
  uint64_t left = size / kListingSectorBytes + (size % kListingSectorBytes != 0 ? 1 : 0);
  std::string text = ",\"runs\":[";
  for (const SectorRun& run : runs) {
    if (left == 0) break;
    const uint64_t take = std::min(run.count, left);
    left -= take;
    // The comma is left out only before the first object, which follows the "[" directly.
    text += std::string(text.back() == '[' ? "" : ",") + "{\"firstSector\":" +
            std::to_string(run.first) + ",\"sectors\":" + std::to_string(take) + "}";
  }
  return text + "]";
}

// Where a file lies on its volume: the FAT first cluster, the NTFS record
// number, or a carved file's first sector and byte offset. A carved file is
// one piece from its first sector.
std::string JsonAddress(const FoundEntry& e) {
  const uint64_t entrySector = e.entrySector;
  const uint64_t size = e.size;
  switch (e.engineKind) {
    case kEngineFatQuick:
    case kEngineFatDeep:
    case kEngineExfatQuick:
    case kEngineExfatDeep:
      // The file systems found through FAT or exFAT are addressed by the entry's id as the first
      // cluster; NTFS uses the same id as the MFT record number.
      return ",\"address\":{\"firstCluster\":" + std::to_string(e.id) + "}";
    case kEngineNtfsQuick:
    case kEngineNtfsDeep:
      return ",\"address\":{\"mftRecord\":" + std::to_string(e.id) +
             ",\"recordSector\":" + std::to_string(entrySector) + "}";
    case kEngineCarving:
      return ",\"address\":{\"firstSector\":" + std::to_string(entrySector) +
             ",\"byteOffset\":" + std::to_string(entrySector * kListingSectorBytes) + "}" +
             JsonRuns({{entrySector, UINT64_MAX}}, size);
    // An unknown engine kind gets no address member.
    default: return std::string();
  }
}

}  // namespace

std::string JsonFoundFileMembers(const FoundEntry& e, const std::vector<SectorRun>* runs) {
  // The name buffer may be unterminated, so strnlen bounds the read to the buffer's size.
  const std::string name(e.name, strnlen(e.name, sizeof e.name));
  std::string text = ",\"deleted\":true";
  text += std::string(",\"kind\":\"") + ClassifyFileCategory(name) + "\"";
  text += ",\"typeKey\":" + JsonQuote(platform::Utf16ToUtf8(TypeKeyOfName(e.name)));
  text += std::string(",\"foundBy\":\"") + FoundByName(e.engineKind) + "\"";
  text += JsonAddress(e);
  // Carved files have already had their runs written by JsonAddress, so the runs passed in are
  // skipped to avoid a second "runs" member.
  if (runs != nullptr && e.engineKind != kEngineCarving) text += JsonRuns(*runs, e.size);
  return text;
}

namespace {

// The members of one entry's JSON object, without braces and children.
std::string JsonMembers(const ListedEntry& item) {
  // Folders get a deleted flag and no size. Files get size, intact, condition and the found-file
  // members, with runs only when the conditions lookup filled them.
  const FoundEntry& e = item.entry;
  const bool folder = e.isFolder != 0;
  std::string text = "\"name\":" + JsonQuote(EntryNameUtf8(e));
  text += ",\"path\":" + JsonQuote(EntryPathUtf8(item));
  text += std::string(",\"type\":\"") + (folder ? "folder" : "file") + "\"";
  if (!folder) text += ",\"size\":" + std::to_string(e.size);
  text += ",\"created\":" + JsonTime(e.created);
  text += ",\"modified\":" + JsonTime(e.modified);
  text += ",\"accessed\":" + JsonTime(e.accessed);
  if (folder) {
    text += std::string(",\"deleted\":") + (e.isDeleted != 0 ? "true" : "false");
  } else {
    text += std::string(",\"intact\":") + (e.dataIntact != 0 ? "true" : "false");
    text += std::string(",\"condition\":\"") + FileConditionName(item.condition) + "\"";
    text += JsonFoundFileMembers(e, item.runsKnown ? &item.runs : nullptr);
  }
  return text;
}

// Counted in advance because the volume object states its files and folders before its entries.
void CountEntries(const std::vector<ListedEntry>& items, uint64_t* files, uint64_t* folders) {
  *files = 0;
  *folders = 0;
  for (const ListedEntry& item : items) ++(item.entry.isFolder != 0 ? *folders : *files);
}

}  // namespace

// Converts each found-tree item into a ListedEntry and passes it to take, returning the walk's
// result.
WinError WalkListing(IFileRecoveryParse& engine, const CVolumeConditions* conditions,
                     const ListedEntryFn& take) {
  // A single ListedEntry is reused for every item, which is why each field, runs included, is
  // reset before every call.
  ListedEntry listed;
  return WalkFoundTree(engine, [&](const FoundTreeItem& item) {
    if (IsCarvedDuplicateIn(engine, *item.entry)) return true;
    listed.entry = *item.entry;
    TerminateEntryName(listed.entry);
    listed.depth = item.depth;
    listed.folderPath = *item.folderPath;
    listed.condition = FileCondition::Unknown;
    listed.runsKnown = false;
    listed.runs.clear();
    // A condition is computed only for files and only when a conditions object is given; otherwise
    // it stays Unknown with no runs.
    if (conditions != nullptr && listed.entry.isFolder == 0) {
      listed.condition = conditions->ConditionOf(listed.entry, &listed.runs, &listed.runsKnown);
    }
    return take(listed);
  });
}

// The name is stored as narrow ANSI text, bounded by the buffer like in JsonFoundFileMembers, and
// is widened before the conversion to UTF-8.
std::string EntryNameUtf8(const FoundEntry& entry) {
  const std::string name(entry.name, strnlen(entry.name, sizeof entry.name));
  return platform::Utf16ToUtf8(platform::AnsiToWide(name));
}

std::string EntryPathUtf8(const ListedEntry& item) {
  std::u16string path = item.folderPath;
  // Backslash separators become slashes, so paths read the same on every platform and in JSON.
  for (char16_t& c : path) {
    if (c == u'\\') c = u'/';
  }
  return platform::Utf16ToUtf8(path) + EntryNameUtf8(item.entry);
}

std::string FormatFileTime(uint64_t fileTime) {
  platform::LocalTime t;
  if (fileTime == 0 || !platform::FileTimeToSystemTime(fileTime, &t)) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return text;
}

std::string PrintableText(const std::string& utf8) {
  std::u16string out;
  for (char16_t c : platform::Utf8ToUtf16(utf8)) {
    if (IsControl(c)) {
      AppendHexEscape(out, 'x', c, true);
    } else if (IsBidiControl(c)) {
      AppendHexEscape(out, 'u', c, true);
    } else {
      out += c;
    }
  }
  return platform::Utf16ToUtf8(out);
}

std::string JsonQuote(const std::string& utf8) {
  std::u16string out = u"\"";
  for (char16_t c : platform::Utf8ToUtf16(utf8)) {
    switch (c) {
      case u'"': AppendAscii(out, "\\\""); break;
      case u'\\': AppendAscii(out, "\\\\"); break;
      case u'\n': AppendAscii(out, "\\n"); break;
      case u'\r': AppendAscii(out, "\\r"); break;
      case u'\t': AppendAscii(out, "\\t"); break;
      default:
        // U+2028 and U+2029 are escaped as well, since JavaScript source treats them as line ends.
        if (IsControl(c) || c == 0x2028 || c == 0x2029) {
          AppendHexEscape(out, 'u', c, false);
        } else {
          out += c;
        }
    }
  }
  out += u'"';
  return platform::Utf16ToUtf8(out);
}

// The header is printed as soon as the writer is made, so an empty scan still shows it. The time
// columns are 19 wide, the length of "YYYY-MM-DD HH:MM:SS".
CTextListingWriter::CTextListingWriter(std::ostream& out, bool flat) : out_(out), flat_(flat) {
  out_ << PadLeft("SIZE", 12) << "  " << PadRight("MODIFIED", 19) << "  "
       << PadRight("CREATED", 19) << "  " << PadRight("CONDITION", kConditionWidth) << "  "
       << (flat_ ? "PATH" : "NAME") << "\n";
}

void CTextListingWriter::Add(const ListedEntry& item) {
  const FoundEntry& e = item.entry;
  const bool folder = e.isFolder != 0;
  // Counts as it goes, for the summary line that End prints.
  ++(folder ? folders_ : files_);
  std::string name = flat_ ? EntryPathUtf8(item) : EntryNameUtf8(e);
  name = PrintableText(name);
  if (folder) name += "/";
  if (folder && e.isDeleted != 0) name += "  (deleted)";
  // In the tree view each depth level indents the name by two spaces; the flat view shows full
  // paths without indent.
  if (!flat_) name = std::string(2 * static_cast<size_t>(item.depth), ' ') + name;
  out_ << PadLeft(folder ? "-" : std::to_string(e.size), 12) << "  "
       << PadRight(FormatFileTime(e.modified), 19) << "  " << PadRight(FormatFileTime(e.created), 19)
       << "  " << PadRight(folder ? "-" : FileConditionName(item.condition), kConditionWidth)
       << "  " << name << "\n";
}

// Prints singular or plural: "1 file, 3 folders".
void CTextListingWriter::End() {
  out_ << files_ << (files_ == 1 ? " file, " : " files, ") << folders_
       << (folders_ == 1 ? " folder\n" : " folders\n");
}

void WriteTextListing(std::ostream& out, const std::vector<ListedEntry>& items, bool flat) {
  CTextListingWriter writer(out, flat);
  for (const ListedEntry& item : items) writer.Add(item);
  writer.End();
}

void WriteJsonListingBegin(std::ostream& out, const std::string& source) {
  out << "{\"schemaVersion\":" << kJsonSchemaVersion << ",\"source\":" << JsonQuote(source)
      << ",\"volumes\":[";
}

void WriteJsonListingEnd(std::ostream& out) { out << "]}\n"; }

// Opens the volume object and its entries array and writes the counts first, which is why callers
// must count the entries before making the writer.
CJsonVolumeWriter::CJsonVolumeWriter(std::ostream& out, bool flat, const ListingSummary& summary,
                                     bool firstVolume, uint64_t files, uint64_t folders)
    : out_(out), flat_(flat) {
  if (!firstVolume) out_ << ",";
  out_ << "\n{\"volume\":" << JsonQuote(summary.volume)
       << ",\"description\":" << JsonQuote(summary.description)
       << ",\"fileSystem\":" << JsonQuote(summary.fileSystem)
       << ",\"firstSector\":" << summary.firstSector << ",\"sectorCount\":" << summary.sectorCount
       << ",\"scanLogFolder\":" << JsonQuote(summary.scanLogFolder) << ",\"files\":" << files
       << ",\"folders\":" << folders << ",\"entries\":[";
}

void CJsonVolumeWriter::Add(const ListedEntry& item) {
  // open_ holds the depths of folders whose children array is still open. Before an entry at depth
  // d, each open folder at depth d or deeper is closed. For example, folder A at depth 0 opens,
  // its file at depth 1 goes inside, and B at depth 0 first closes A with "]}".
  while (!flat_ && !open_.empty() && open_.back() >= item.depth) {
    out_ << "]}";
    open_.pop_back();
    // A closed folder is the preceding sibling, so the next entry needs a comma.
    first_ = false;
  }
  if (!first_) out_ << ",";
  first_ = false;
  out_ << "\n{" << JsonMembers(item);
  // In the tree view a folder stays open for its children, and the next Add starts without a
  // comma; in the flat view every entry closes at once.
  if (!flat_ && item.entry.isFolder != 0) {
    out_ << ",\"children\":[";
    open_.push_back(item.depth);
    first_ = true;
  } else {
    out_ << "}";
  }
}

void CJsonVolumeWriter::End() {
  while (!open_.empty()) {
    out_ << "]}";
    open_.pop_back();
  }
  // Closes the entries array and the volume object that the constructor opened.
  out_ << "\n]}";
}

// Counts first, since the header written by the constructor states the totals.
void WriteJsonVolume(std::ostream& out, const std::vector<ListedEntry>& items, bool flat,
                     const ListingSummary& summary, bool firstVolume) {
  uint64_t files = 0;
  uint64_t folders = 0;
  CountEntries(items, &files, &folders);
  CJsonVolumeWriter writer(out, flat, summary, firstVolume, files, folders);
  for (const ListedEntry& item : items) writer.Add(item);
  writer.End();
}
