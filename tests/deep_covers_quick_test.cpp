// The deep scan of a volume lists everything its quick scan lists, under the
// same path and with the same data, on every file-system fixture (whole
// volumes, reformatted volumes and the partitions of whole-disk images); it
// lists each file once, counts what it lists, and its search gives the files
// its listing shows.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engines/deep_scan.h"
#include "engines/engine_factory.h"
#include "engines/found_tree.h"
#include "platform/platform.h"
#include "scanlog/scan_history.h"
#include "storage/sector_source.h"
#include "tests/fixture_support.h"
#include "tests/test_support.h"

namespace {

struct ListedFile {
  std::string path;  // folder path and name, '\' between names
  FoundEntry entry;
};

std::vector<ListedFile> ListFiles(IFileRecoveryParse& engine) {
  std::vector<ListedFile> files;
  WalkFoundTree(engine, [&](const FoundTreeItem& item) {
    if (item.entry->isFolder != 0 || IsCarvedDuplicateIn(engine, *item.entry)) return true;
    ListedFile file;
    file.entry = *item.entry;
    file.path = platform::Utf16ToUtf8(*item.folderPath) +
                std::string(item.entry->name, strnlen(item.entry->name, sizeof item.entry->name));
    files.push_back(file);
    return true;
  });
  return files;
}

std::string RestoredSha(IFileRecoveryParse& engine, const FoundEntry& entry,
                        const std::u16string& folder, int* number) {
  const std::u16string path =
      platform::JoinPath(folder, platform::Utf8ToUtf16(std::to_string((*number)++)));
  if (engine.Restore(&entry, path.c_str(), 0) != kErrorSuccess) return "not restored";
  return test_support::Sha256OfFile(path);
}

// The volumes of a fixture: the image itself, or each partition its manifest
// lists ("partition N start S sectors C ...").
std::vector<std::u16string> FixtureVolumes(const std::string& image) {
  const std::u16string path = test_support::FixturePath(image);
  test_support::Manifest manifest;
  std::string error;
  std::vector<std::u16string> volumes;
  if (test_support::LoadFixtureManifest(image, &manifest, &error)) {
    for (const std::string& partition : manifest.Properties("partition")) {
      char start[32] = {};
      char sectors[32] = {};
      unsigned number = 0;
      if (std::sscanf(partition.c_str(), "%u start %31s sectors %31s", &number, start, sectors) == 3)
        volumes.push_back(ImageRangePath(path, std::stoull(start), std::stoull(sectors)));
    }
  }
  if (volumes.empty()) volumes.push_back(path);
  return volumes;
}

class DeepCoversQuick : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    test_support::UseFreshDataFolder();
    ReloadScanHistory();
  }
};

TEST_P(DeepCoversQuick, EveryQuickFileIsListedOnceWithItsDataAndCounted) {
  const std::u16string image = test_support::FixturePath(GetParam());
  REQUIRE_FIXTURE(image);
  const std::u16string folder = test_support::MakeTempFolder("deepcovers");
  int number = 0;
  for (const std::u16string& volume : FixtureVolumes(GetParam())) {
    SCOPED_TRACE(platform::Utf16ToUtf8(volume));
    std::unique_ptr<IFileRecoveryParse> quick = CreateImageEngine(volume, 1000, false);
    ASSERT_NE(quick, nullptr);
    ASSERT_EQ(quick->Scan(nullptr), kErrorSuccess);
    CProfessionalRecovery deep;
    ASSERT_EQ(deep.OpenImage(volume.c_str(), 1001), kErrorSuccess);
    ASSERT_EQ(deep.Scan(nullptr), kErrorSuccess);

    const std::vector<ListedFile> deepFiles = ListFiles(deep);
    std::multimap<std::string, const ListedFile*> deepByPath;
    for (const ListedFile& file : deepFiles) deepByPath.emplace(file.path, &file);

    const std::vector<ListedFile> quickFiles = ListFiles(*quick);
    // A reformatted volume's quick scan finds nothing; every other one does.
    if (std::string(GetParam()).find("reformatted") == std::string::npos) {
      EXPECT_FALSE(quickFiles.empty());
    }
    for (const ListedFile& file : quickFiles) {
      const std::string want = RestoredSha(*quick, file.entry, folder, &number);
      const auto range = deepByPath.equal_range(file.path);
      std::set<std::string> got;
      for (auto it = range.first; it != range.second; ++it)
        got.insert(RestoredSha(deep, it->second->entry, folder, &number));
      EXPECT_EQ(got.count(want), 1u) << file.path << " is not listed with its data by the deep scan";
      EXPECT_LE(std::distance(range.first, range.second), 1) << file.path << " is listed twice";
    }

    // What the listing shows is what is counted and what the search gives.
    uint32_t counted = 0;
    ASSERT_EQ(deep.CountFiles(nullptr, 0, &counted), kErrorSuccess);
    EXPECT_EQ(counted, deepFiles.size());
    std::vector<SearchHit> hits;
    deep.Search(u"jpg|png|gif|bmp|tif|tiff|mp3|wav|avi|mp4|mov|mkv", &hits);
    std::multiset<std::string> listed;
    for (const ListedFile& file : deepFiles) listed.insert(file.path);
    for (const SearchHit& hit : hits) {
      std::u16string path(hit.path);
      path = path.substr(SearchPathPrefix(hit.entry.volumeTag).size());
      const std::string full = platform::Utf16ToUtf8(path) +
                               std::string(hit.entry.name, strnlen(hit.entry.name, sizeof hit.entry.name));
      EXPECT_EQ(listed.count(full), 1u) << full << " is found by the search but not listed once";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DeepCoversQuick,
                         testing::Values("fat12.img", "fat16.img", "fat32.img", "fat12-reused.img",
                                         "fat32-fragmented.img", "fat16-reformatted.img",
                                         "fat32-reformatted.img", "ntfs-4k.img", "ntfs-64k.img",
                                         "ntfs-4k-reformatted.img", "mbr-disk.img", "gpt-disk.img",
                                         "mbr-logical-disk.img"),
                         [](const testing::TestParamInfo<const char*>& fixture) {
                           std::string name = fixture.param;
                           for (char& c : name) {
                             if (c == '.' || c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
