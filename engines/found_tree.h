// A walk over the whole tree of what an engine found, folder by folder, as
// the engine's ListFolder hands it out. The folder path of every entry is
// built on the way down, so no entry costs a lookup in the scan log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engines/engine_contract.h"
#include "scanlog/search_hit.h"

// One entry met by the walk. `depth` is 0 for entries of the root;
// `folderPath` is the path of the folder holding it below the volume root,
// each name followed by a backslash (empty in the root), in UTF-16.
struct FoundTreeItem {
  const FoundEntry* entry = nullptr;
  uint32_t depth = 0;
  const std::u16string* folderPath = nullptr;
};

// Return false to end the walk.
using FoundTreeVisitor = std::function<bool(const FoundTreeItem& item)>;

// Visits the root's entries in ListFolder's order (files first, then
// folders), each folder followed at once by everything below it, at any
// depth. Each folder key (id and level, within the file system that made
// the folder) is listed once: a corrupt log that files one folder under
// several parents costs no more than the records it holds. Stops at the first failed listing and returns its error (entries
// visited so far stay visited), else 0. A folder whose id is 0 is not
// descended into: the engine would list the root again for it. The folder
// path is kept once for the whole walk, so memory grows with the depth, not
// with its square.
WinError WalkFoundTree(IFileRecoveryParse& engine, const FoundTreeVisitor& visit);
// The same below `folder` (null: the root) listed at `level`, with the
// folders listed by `list` (ListFolder's arguments and result); depths and
// folder paths count from that folder.
using FolderListFn =
    std::function<WinError(const FoundEntry* folder, uint32_t level, std::vector<FoundEntry>* out)>;
WinError WalkFoundSubtree(const FolderListFn& list, const FoundEntry* folder, uint32_t level,
                          const FoundTreeVisitor& visit);

// The prefix the scan log's search puts before a hit's folder path: "\" for
// a tag of 1000 or more (images), "E:\" for a drive letter, "3:\" otherwise.
std::u16string SearchPathPrefix(uint16_t volumeTag);

// A search hit for a file met by a walk: the entry (its name terminated) and
// the search prefix followed by its folder path; a path that does not fit is
// left empty, as the scan log's search leaves it.
SearchHit MakeSearchHit(const FoundEntry& entry, const std::u16string& folderPath);
