// The result queries of the engine contract answered from one scan log, for
// the engines that keep a single log: listing, counting, paths and search.
// Without a log every query answers 87 (Search: 0); an engine that answers
// otherwise before its log exists checks that first.
#pragma once

#include <cstdint>
#include <vector>

#include "engines/engine_contract.h"
#include "scanlog/scan_log.h"

namespace log_queries {

// The key of a folder's children: null with level 0 (or a folder with id 0)
// is the root (key 0); null with another level is 87.
WinError FolderKeyOf(const FoundEntry* folder, uint32_t level, FolderKey* key);
WinError ListFolder(CScanLog* log, const FoundEntry* folder, uint32_t level,
                    std::vector<FoundEntry>* out);
WinError CountFiles(CScanLog* log, const FoundEntry* folder, uint32_t level, uint32_t* count);
uint64_t EntryCount(const CScanLog* log);
WinError EntryPath(CScanLog* log, const FoundEntry* entry, char16_t* out, uint32_t capacity);
WinError SetSearchCallback(CScanLog* log, SearchProgressFn progress, void* userData);
int32_t Search(CScanLog* log, const char16_t* text, std::vector<SearchHit>* out);

}  // namespace log_queries
