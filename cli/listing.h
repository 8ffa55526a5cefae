// What "varnelle scan" prints: the found tree as an indented listing or a
// flat list, or the same as JSON. Names come from the disk and are hostile:
// control characters never reach the terminal or the JSON text raw.
#pragma once

#include <cstdint>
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

// Every entry below the root, each folder followed by its contents, with the
// condition of each file when `conditions` is given (else Unknown).
WinError CollectFoundTree(IFileRecoveryParse& engine, std::vector<ListedEntry>* out,
                          const CVolumeConditions* conditions = nullptr);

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
void WriteJsonListingEnd(std::ostream& out);
