// What earlier recoveries wrote into a destination, so that a recovery run
// again into it skips the files already recovered whole instead of copying
// them once more under numbered names. The record is the text file
// ".varnelle-recovered" at the top of the destination, one line per file
// that came back whole:
//
//   KEY <TAB> SIZE <TAB> SHA-256 <TAB> PATH
//
// KEY names the found entry (its source and where on the source it lies),
// SIZE and SHA-256 describe the file as it was written, and PATH is the
// file's path below the destination (UTF-8, "/" between names).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engines/found_entry.h"
#include "platform/platform.h"

constexpr char16_t kRecoveredRecordName[] = u".varnelle-recovered";

// The key of a found entry of `source` (the image path or device the entry
// was found on): everything that says where its data lies and what it is,
// never the scan's own record number.
std::string RecoveredEntryKey(const std::u16string& source, const FoundEntry& entry);

// SHA-256 of a file as lower-case hex, and its size; empty when it cannot be
// read.
std::string Sha256OfFile(const std::u16string& path, uint64_t* size);

class CRecoveredFiles {
 public:
  explicit CRecoveredFiles(std::u16string root);

  // Reads the record; a missing record is empty, and lines that do not parse
  // (a damaged record) are passed over.
  void Load();
  // The file recovered whole earlier for `key` (as the record read by Load
  // holds it), when it is still there with the size and content it was
  // written with.
  bool FindWhole(const std::string& key, std::u16string* path) const;
  // Records a file just recovered whole in the record file (its content is
  // read back and hashed); it is not kept in memory. 0 or the error of
  // writing the record.
  WinError Add(const std::string& key, const std::u16string& path);

 private:
  struct Recorded {
    uint64_t size = 0;
    std::string sha256;
    std::string relativePath;
  };
  std::u16string RecordPath() const;

  std::u16string root_;
  std::map<std::string, Recorded> files_;
};
