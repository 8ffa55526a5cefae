/*
 * Wraps a CScanLog for the NTFS engine: found entries are appended with their folder relation, and
 * listing, counting, path and search queries flush the log before reading it. A failed append
 * leaves its error in error_, and a search callback set before Open is handed to each log that
 * Open creates.
 */
#include "engines/ntfs/ntfs_found_log.h"

#include "engines/ntfs/ntfs_data_copy.h"

// Drops any earlier log and error first; when opening fails, log_ stays empty.
WinError NtfsFoundLog::Open(const std::u16string& name, uint16_t volumeTag) {
  log_.reset();
  error_ = kErrorSuccess;
  auto log = std::make_unique<CScanLog>();
  const WinError result = log->OpenLog(name, volumeTag);
  if (result != kErrorSuccess) return result;
  log->SetSearchProgress(searchProgress_, searchUserData_);
  log_ = std::move(log);
  return kErrorSuccess;
}

// Returns the positive record number, or 0 with error_ set to the log's pending write error, or
// kErrorWriteFault when none is pending; only folders give their name to the relation.
uint32_t NtfsFoundLog::Append(const FoundEntry& entry, FolderKey key, bool folder) {
  const int32_t number = log_->AppendRecord(entry);
  if (number <= 0) {
    const WinError why = log_->PendingWriteError();
    error_ = why != kErrorSuccess ? why : kErrorWriteFault;
    return 0;
  }
  log_->AddRelation(key, number, entry.id, folder ? entry.name : nullptr);
  return static_cast<uint32_t>(number);
}

FolderKey NtfsFoundLog::KeyOf(const FoundEntry* folder, uint32_t level) {
  // A null folder or id 0 means the root, keyed at level 0 whatever level is given.
  if (folder == nullptr || folder->id == 0) return MakeFolderKey(ntfs::kRootRecord, 0);
  return MakeFolderKey(folder->id, level);
}

WinError NtfsFoundLog::List(const FoundEntry* folder, uint32_t level,
                            std::vector<FoundEntry>* out) {
  log_->FlushLog();
  return log_->ListChildren(KeyOf(folder, level), out);
}

WinError NtfsFoundLog::Count(const FoundEntry* folder, uint32_t level, uint32_t* count) {
  log_->FlushLog();
  return log_->CountFilesUnder(KeyOf(folder, level), count);
}

uint64_t NtfsFoundLog::EntryCount() const {
  return log_ ? static_cast<uint64_t>(log_->RecordCount()) : 0;
}

WinError NtfsFoundLog::Path(const FoundEntry* entry, char16_t* out, uint32_t capacity) {
  if (!log_ || entry == nullptr || out == nullptr) return kErrorInvalidParameter;
  log_->FlushLog();
  return log_->GetFolderPath(*entry, out, capacity);
}

WinError NtfsFoundLog::SetSearchCallback(SearchProgressFn progress, void* userData) {
  searchProgress_ = progress;
  searchUserData_ = userData;
  if (!log_) return kErrorInvalidParameter;
  log_->SetSearchProgress(progress, userData);
  return kErrorSuccess;
}

int32_t NtfsFoundLog::Search(const char16_t* text, std::vector<SearchHit>* out) {
  if (!log_ || text == nullptr || out == nullptr) return 0;
  log_->FlushLog();
  return log_->SearchByExtension(text, out);
}
