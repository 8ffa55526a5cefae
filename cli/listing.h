// What "varnelle scan" prints: the found tree as an indented listing or a
// flat list, or the same as JSON. Names come from the disk and are hostile:
// control characters never reach the terminal or the JSON text raw.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engines/engine_contract.h"
#include "engines/file_condition.h"

class CVolumeConditions;

// One found entry with its place in the tree.
struct ListedEntry {
  FoundEntry entry;
  uint32_t depth = 0;
  std::u16string folderPath;  // below the volume root, each name followed by '\'
  FileCondition condition = FileCondition::Unknown;  // of a file's data
  // Where a file's data lies, as its engine reads it (with its condition).
  bool runsKnown = false;
  std::vector<SectorRun> runs;
};

// Hands every entry below the root to `take` as it is read from the scan
// logs, each folder followed by its contents, with the condition of each
// file when `conditions` is given (else Unknown); carved copies of files
// found by name are left out. `take` returns false to stop. Nothing is
// collected, so a listing of millions of entries costs no more memory than
// one of a few.
using ListedEntryFn = std::function<bool(const ListedEntry& item)>;
WinError WalkListing(IFileRecoveryParse& engine, const CVolumeConditions* conditions,
                     const ListedEntryFn& take);

// The JSON members (each after a comma) that say what a found file is and
// how it was found: "deleted" (every file a scan lists is one the file
// system no longer holds), its "kind" folder, "typeKey", "foundBy", its
// "address" on the volume and, where known, its data "runs": a carved
// file's one run, or `runs` (a FAT or NTFS file's runs from its engine;
// null: not known), each [firstSector, sectors] cut to the file's size.
std::string JsonFoundFileMembers(const FoundEntry& entry,
                                 const std::vector<SectorRun>* runs = nullptr);

// The entry's name as valid UTF-8 (bytes the code page cannot convert become U+FFFD).
std::string EntryNameUtf8(const FoundEntry& entry);
// The path of an entry below the volume root with '/' between names.
std::string EntryPathUtf8(const ListedEntry& item);
// "2021-06-15 10:01:02" (local time as stored); "-" for no time.
std::string FormatFileTime(uint64_t fileTime);

// UTF-8 text safe for a terminal: C0 and C1 control characters and DEL are
// shown as \xNN, the marks that reorder text as \uNNNN; the rest is kept
// (Windows paths keep their single backslashes).
std::string PrintableText(const std::string& utf8);
// A JSON string literal (quotes included): ", \ and control characters
// escaped, U+2028 and U+2029 too; invalid UTF-8 becomes U+FFFD.
std::string JsonQuote(const std::string& utf8);

// The version of the JSON listing's shape; it grows when a member changes
// its meaning or goes away (new members do not change it).
constexpr int kJsonSchemaVersion = 2;
// Sectors of the listing's addresses: 512 bytes, as the sources are addressed.
constexpr uint64_t kListingSectorBytes = 512;

// One scanned volume of a listing.
struct ListingSummary {
  std::string volume;       // the SOURCE as given, or a volume of it ("card.img@2")
  std::string description;  // "partition 2 (FAT16)", "gap 1 (unallocated)"; empty for a whole source
  std::string fileSystem;
  std::string scanLogFolder;
  uint64_t firstSector = 0;  // the volume in the source, in 512-byte sectors
  uint64_t sectorCount = 0;
};

// The text listing, written entry by entry: the header line at once, one
// line per Add, the count of files and folders at End.
class CTextListingWriter {
 public:
  CTextListingWriter(std::ostream& out, bool flat);
  void Add(const ListedEntry& item);
  void End();

 private:
  std::ostream& out_;
  bool flat_;
  uint64_t files_ = 0;
  uint64_t folders_ = 0;
};

void WriteTextListing(std::ostream& out, const std::vector<ListedEntry>& items, bool flat);

// The JSON form of a scan, one shape for one volume and for many:
//   {"source":SOURCE,"volumes":[VOLUME,...]}
// where each VOLUME is written by WriteJsonVolume. Begin, then one
// WriteJsonVolume per volume, then End.
void WriteJsonListingBegin(std::ostream& out, const std::string& source);
//   {"volume":NAME,"description":TEXT,"fileSystem":TEXT,"firstSector":N,
//    "sectorCount":N,"scanLogFolder":TEXT,"files":N,"folders":N,"entries":[...]}
// `first` is false for every volume after the first.
void WriteJsonVolume(std::ostream& out, const std::vector<ListedEntry>& items, bool flat,
                     const ListingSummary& summary, bool first);
// The same entry by entry: the volume's members (with the counts of files
// and folders its entries will hold) at once, each entry at Add, the
// closing brackets at End.
class CJsonVolumeWriter {
 public:
  CJsonVolumeWriter(std::ostream& out, bool flat, const ListingSummary& summary, bool first,
                    uint64_t files, uint64_t folders);
  void Add(const ListedEntry& item);
  void End();

 private:
  std::ostream& out_;
  bool flat_;
  // In the tree form a folder's object stays open while its contents
  // follow: the depths of the folders still open.
  std::vector<uint32_t> open_;
  bool first_ = true;
};
void WriteJsonListingEnd(std::ostream& out);
