/*
 * Gives the scan log's queries a common front. Each call refuses a null log, with
 * kErrorInvalidParameter or, for Search, 0 hits. Where a folder is involved, its folder and level
 * are turned into the log's folder key. The log is flushed before each listing, count, path or
 * search reads it.
 */
#include "engines/log_queries.h"

#include <algorithm>

namespace log_queries {

WinError FolderKeyOf(const FoundEntry* folder, uint32_t level, FolderKey* key) {
  // The root is asked for with a null folder at level 0, and a null folder at any other level is
  // refused. A folder whose id is 0 gets key 0, the root's. For example, id 5 at level 2 gives (2
  // << 32) | 5.
  if (folder == nullptr && level != 0) return kErrorInvalidParameter;
  *key = (folder == nullptr || folder->id == 0) ? 0 : MakeFolderKey(folder->id, level);
  return kErrorSuccess;
}

WinError ListFolder(CScanLog* log, const FoundEntry* folder, uint32_t level,
                    std::vector<FoundEntry>* out) {
  FolderKey key = 0;
  if (log == nullptr) return kErrorInvalidParameter;
  const WinError error = FolderKeyOf(folder, level, &key);
  if (error != kErrorSuccess) return error;
  log->FlushLog();
  return log->ListChildren(key, out);
}

WinError CountFiles(CScanLog* log, const FoundEntry* folder, uint32_t level, uint32_t* count) {
  FolderKey key = 0;
  if (log == nullptr) return kErrorInvalidParameter;
  const WinError error = FolderKeyOf(folder, level, &key);
  if (error != kErrorSuccess) return error;
  log->FlushLog();
  return log->CountFilesUnder(key, count);
}

uint64_t EntryCount(const CScanLog* log) {
  // A negative record count is shown as 0 instead of wrapping to a huge unsigned number.
  return log != nullptr ? static_cast<uint64_t>(std::max(0, log->RecordCount())) : 0;
}

WinError EntryPath(CScanLog* log, const FoundEntry* entry, char16_t* out, uint32_t capacity) {
  if (log == nullptr || entry == nullptr) return kErrorInvalidParameter;
  log->FlushLog();
  return log->GetFolderPath(*entry, out, capacity);
}

WinError SetSearchCallback(CScanLog* log, SearchProgressFn progress, void* userData) {
  if (log == nullptr) return kErrorInvalidParameter;
  log->SetSearchProgress(progress, userData);
  return kErrorSuccess;
}

int32_t Search(CScanLog* log, const char16_t* text, std::vector<SearchHit>* out) {
  if (log == nullptr) return 0;
  log->FlushLog();
  return log->SearchByExtension(text, out);
}

}  // namespace log_queries
