// Found trees deeper than any real volume has (a crafted or corrupt one, a
// deep scan that chains lost folders): every file is listed, collected and
// restored somewhere below the destination, none silently dropped.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engines/fast_ext_recovery.h"
#include "engines/found_tree.h"
#include "engines/restore.h"
#include "engines/safe_name.h"
#include "engines/search_job.h"
#include "platform/platform.h"
#include "tests/test_support.h"

namespace {

constexpr uint32_t kDepth = 400;

FoundEntry Entry(const std::string& name, uint32_t id, bool folder) {
  FoundEntry entry = MakeEmptyEntry();
  SetEntryNameAnsi(entry, name);
  entry.id = id;
  entry.isFolder = folder ? 1 : 0;
  entry.size = folder ? 0 : 3;
  return entry;
}

// Folder k (id k, level k) holds the file "f<k>.jpg" and folder k + 1, down
// to kDepth; the root holds folder 1. With `twice`, every folder is listed
// twice in its parent (one folder filed under the same key twice).
std::vector<FoundEntry> Children(uint32_t id, bool twice) {
  std::vector<FoundEntry> out;
  const uint32_t next = id + 1;
  if (id > 0) out.push_back(Entry("f" + std::to_string(id) + ".jpg", 0, false));
  if (next <= kDepth) {
    out.push_back(Entry("folder " + std::to_string(next), next, true));
    if (twice) out.push_back(out.back());
  }
  return out;
}

class ChainEngine : public CFastExtRecovery {
 public:
  explicit ChainEngine(bool twice) : twice_(twice) {}
  WinError ListFolder(const FoundEntry* folder, uint32_t level,
                      std::vector<FoundEntry>* out) override {
    ++listings;
    const uint32_t id = folder == nullptr ? 0 : folder->id;
    if (id != level) return kErrorInvalidParameter;  // keys are (k, k)
    for (const FoundEntry& child : Children(id, twice_)) out->push_back(child);
    return kErrorSuccess;
  }
  int listings = 0;

 private:
  bool twice_;
};

TEST(DeepTree, EveryLevelIsWalkedAndCollectedAndEachKeyListedOnce) {
  for (bool twice : {false, true}) {
    ChainEngine engine(twice);
    uint32_t files = 0;
    uint32_t deepest = 0;
    std::u16string deepestPath;
    ASSERT_EQ(WalkFoundTree(engine,
                            [&](const FoundTreeItem& item) {
                              if (item.entry->isFolder == 0) {
                                ++files;
                                if (item.depth > deepest) {
                                  deepest = item.depth;
                                  deepestPath = *item.folderPath;
                                }
                              }
                              return true;
                            }),
              0);
    EXPECT_EQ(files, kDepth) << twice;
    EXPECT_EQ(deepest, kDepth);
    EXPECT_EQ(deepestPath.substr(0, 19), u"folder 1\\folder 2\\f");
    EXPECT_EQ(engine.listings, int(kDepth) + 1) << "each key once";
  }

  ScanTarget target;
  target.engine = std::make_unique<ChainEngine>(false);
  IJobObserver observer;
  std::vector<SearchHit> hits;
  CollectAllFiles({&target}, observer, &hits);
  EXPECT_EQ(hits.size(), kDepth);
}

// Restoring the top folder of the chain: folders are made as deep as the
// path limit allows, the deeper ones are merged into the last one that fits,
// and every file arrives.
class ChainSource : public IRestoreSource {
 public:
  WinError CopyFileData(const FoundEntry&, uint64_t, IDataSink& sink, const CopyStepFn&) override {
    const uint8_t bytes[3] = {1, 2, 3};
    return sink.Write(bytes, 3);
  }
  WinError ListFolderChildren(const FoundEntry& folder, uint32_t,
                              std::vector<FoundEntry>* out) override {
    *out = Children(folder.id, false);
    return kErrorSuccess;
  }
  bool FolderKeyLevel(const FoundEntry& folder, uint32_t* level) override {
    *level = folder.id;
    return true;
  }
};

void CountFiles(const std::u16string& folder, uint32_t* files, size_t* longestPath) {
  std::vector<platform::FolderItem> items;
  platform::ListFolder(folder, &items);
  for (const platform::FolderItem& item : items) {
    const std::u16string path = platform::JoinPath(folder, item.name);
    if (path.size() > *longestPath) *longestPath = path.size();
    if (item.isFolder) {
      CountFiles(path, files, longestPath);
    } else {
      ++*files;
    }
  }
}

int32_t VARNELLE_CALLBACK CountFailures(void* userData, int32_t, int32_t, int32_t error,
                                        const char16_t*) {
  if (error != 0) ++*static_cast<int*>(userData);
  return 0;
}

TEST(DeepTree, RestoringADeepFolderKeepsEveryFileWithinThePathLimit) {
  const std::u16string root = test_support::MakeTempFolder("deeptree");
  const std::u16string destination = platform::JoinPath(root, u"folder 1");
  ChainSource source;
  const FoundEntry top = Entry("folder 1", 1, true);
  int failures = 0;
  FileProgress progress;
  progress.userData = &failures;
  progress.fn = CountFailures;
  ASSERT_EQ(RestoreEntry(source, &top, destination, 0, progress), 0);
  EXPECT_EQ(failures, 0);
  uint32_t files = 0;
  size_t longest = 0;
  CountFiles(destination, &files, &longest);
  EXPECT_EQ(files, kDepth);
  EXPECT_LE(longest, kMaxRestorePathChars);
}

}  // namespace
