// The scan-log side that both NTFS engines share: the log of one scan, the
// entries appended to it with their folder keys, and the questions the
// result views and the search ask of it. Folder keys follow the NTFS tree:
// the root is record 5 at level 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engines/engine_contract.h"
#include "scanlog/scan_log.h"

class NtfsFoundLog {
 public:
  // Replaces the log by `name` in the current scan folder (reopened when it
  // exists) and forgets an earlier write error.
  WinError Open(const std::u16string& name, uint16_t volumeTag);
  void Close() { log_.reset(); }
  bool IsOpen() const { return log_ != nullptr; }
  CScanLog* Log() { return log_.get(); }

  // Adds an entry filed under `key` (a folder also by name); 0 when the log
  // refused it, with the reason in Error().
  uint32_t Append(const FoundEntry& entry, FolderKey key, bool folder);
  WinError Error() const { return error_; }

  // The key of a folder's children; the root for no folder or id 0.
  static FolderKey KeyOf(const FoundEntry* folder, uint32_t level);

  // The views' questions; the log must be open.
  WinError List(const FoundEntry* folder, uint32_t level, std::vector<FoundEntry>* out);
  WinError Count(const FoundEntry* folder, uint32_t level, uint32_t* count);
  // These answer without a log: 0 entries, 87 for paths and callbacks, 0 for
  // a search.
  uint64_t EntryCount() const;
  WinError Path(const FoundEntry* entry, char16_t* out, uint32_t capacity);
  WinError SetSearchCallback(SearchProgressFn progress, void* userData);
  int32_t Search(const char16_t* text, std::vector<SearchHit>* out);

 private:
  std::unique_ptr<CScanLog> log_;
  WinError error_ = kErrorSuccess;
  SearchProgressFn searchProgress_ = nullptr;
  void* searchUserData_ = nullptr;
};
