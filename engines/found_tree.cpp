#include "engines/found_tree.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

#include "engines/deep_scan.h"
#include "engines/merged_listing.h"
#include "platform/platform.h"

namespace {

struct FolderFrame {
  std::vector<FoundEntry> children;
  size_t next = 0;
  uint32_t level = 0;      // the listed folder's level: 0 for the root
  size_t pathLength = 0;   // length of the shared path while this folder is listed
};

// A folder as the walk lists it once: its key (id and level) within the
// file system that made it, and for NTFS the sector of its record, since a
// deep scan's NTFS part may name an old $MFT's folder by a number that the
// live $MFT also uses.
using ListedFolderKey = std::tuple<int, FolderKey, uint64_t>;

ListedFolderKey KeyOfListedFolder(const FoundEntry& entry, uint32_t level) {
  const MetadataFamily family = FamilyOfKind(entry.engineKind);
  const uint64_t recordSector = family == MetadataFamily::Ntfs ? uint64_t(entry.entrySector) : 0;
  return {static_cast<int>(family), MakeFolderKey(entry.id, level), recordSector};
}

std::u16string EntryName(const FoundEntry& entry) {
  return platform::AnsiToWide(std::string(entry.name, strnlen(entry.name, sizeof entry.name)));
}

}  // namespace

namespace {

// The walk below one or more listed folders; the folders already listed
// are shared, so that each folder key is listed once in a whole walk.
class CTreeWalk {
 public:
  CTreeWalk(const FolderListFn& list, uint32_t baseLevel, const FoundTreeVisitor& visit)
      : list_(list), baseLevel_(baseLevel), visit_(visit) {}

  // Visits `children` (listed at `level`), each folder followed at once by
  // everything below it. False when the visitor ended the walk.
  bool Walk(std::vector<FoundEntry> children, uint32_t level, WinError* result);

 private:
  const FolderListFn& list_;
  const uint32_t baseLevel_;
  const FoundTreeVisitor& visit_;
  std::set<ListedFolderKey> listed_;
};

bool CTreeWalk::Walk(std::vector<FoundEntry> children, uint32_t level, WinError* result) {
  std::vector<FolderFrame> stack(1);
  stack.back().level = level;
  stack.back().children = std::move(children);
  std::u16string path;  // the folder path of the frame on top
  while (!stack.empty()) {
    FolderFrame& frame = stack.back();
    if (frame.next >= frame.children.size()) {
      stack.pop_back();
      if (!stack.empty()) path.resize(stack.back().pathLength);
      continue;
    }
    const FoundEntry& entry = frame.children[frame.next++];
    FoundTreeItem item;
    item.entry = &entry;
    item.depth = frame.level - baseLevel_;
    item.folderPath = &path;
    if (!visit_(item)) return false;
    if (entry.isFolder == 0 || entry.id == 0 || frame.level == UINT32_MAX) continue;
    FolderFrame child;
    child.level = frame.level + 1;
    if (!listed_.insert(KeyOfListedFolder(entry, child.level)).second) continue;
    *result = list_(&entry, child.level, &child.children);
    if (*result != kErrorSuccess) return false;
    path += EntryName(entry) + u'\\';
    child.pathLength = path.size();
    stack.push_back(std::move(child));  // `frame` and `entry` are not used after this
  }
  return true;
}

}  // namespace

WinError WalkFoundTree(IFileRecoveryParse& engine, const FoundTreeVisitor& visit) {
  const FolderListFn list = [&engine](const FoundEntry* folder, uint32_t level,
                                       std::vector<FoundEntry>* out) {
    return engine.ListFolder(folder, level, out);
  };
  // A deep scan hands its root out in batches: it may hold millions of
  // carved files.
  auto* deep = dynamic_cast<CProfessionalRecovery*>(&engine);
  if (deep == nullptr) return WalkFoundSubtree(list, nullptr, 0, visit);
  CTreeWalk walk(list, 0, visit);
  WinError result = kErrorSuccess;
  const WinError listed = deep->ListRootInBatches([&](const std::vector<FoundEntry>& batch) {
    return walk.Walk(batch, 0, &result);
  });
  return result != kErrorSuccess ? result : listed;
}

WinError WalkFoundSubtree(const FolderListFn& list, const FoundEntry* folder, uint32_t level,
                          const FoundTreeVisitor& visit) {
  std::vector<FoundEntry> children;
  WinError result = list(folder, level, &children);
  if (result != kErrorSuccess) return result;
  CTreeWalk walk(list, level, visit);
  walk.Walk(std::move(children), level, &result);
  return result;
}

std::u16string SearchPathPrefix(uint16_t volumeTag) {
  if (volumeTag >= 1000) return u"\\";
  const bool letter = (volumeTag >= u'A' && volumeTag <= u'Z') || (volumeTag >= u'a' && volumeTag <= u'z');
  std::u16string prefix;
  if (letter) {
    prefix += static_cast<char16_t>(volumeTag);
  } else {
    for (char c : std::to_string(volumeTag)) prefix += static_cast<char16_t>(c);
  }
  return prefix + u":\\";
}

SearchHit MakeSearchHit(const FoundEntry& entry, const std::u16string& folderPath) {
  SearchHit hit {};
  hit.entry = entry;
  TerminateEntryName(hit.entry);
  const std::u16string path = SearchPathPrefix(entry.volumeTag) + folderPath;
  if (path.size() < kSearchHitPathChars) std::copy(path.begin(), path.end(), hit.path);
  return hit;
}
