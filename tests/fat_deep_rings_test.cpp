// Folders found in free space whose ".." entries lead nowhere: a folder that
// names itself as its parent, four folders whose ".." entries form a ring,
// and four whose ".." is 0 (the root). Each is listed at the top as
// "LostFolder<cluster>" with its file.
//
// The image is the real FAT16 fixture (mkfs.fat and mtools) with a patch no
// tool makes: the first sector of four free clusters near the end of the
// volume is written as a folder start (".", "..", one long-named file) whose
// ".." is the cluster itself, the next cluster of the ring, or 0.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engines/deep_scan.h"
#include "engines/found_tree.h"
#include "tests/fat_image_helpers.h"

namespace {

enum class DotDot { Itself, Ring, Root };

// The last `count` free clusters of the first FAT, in ascending order.
std::vector<uint32_t> LastFreeClusters(const fat_test::Image& image, size_t count) {
  std::vector<uint32_t> free;
  for (uint32_t cluster = image.geometry.clusterCount + 1; cluster >= 2 && free.size() < count;
       --cluster) {
    const uint8_t* entry = image.bytes.data() + image.FatOffset() + cluster * 2;
    if (entry[0] == 0 && entry[1] == 0) free.insert(free.begin(), cluster);
  }
  return free;
}

void WriteFolderStart(fat_test::Image& image, uint32_t cluster, uint32_t parent,
                      const std::string& fileName) {
  const uint64_t offset = image.ClusterOffset(cluster);
  std::fill(image.bytes.begin() + static_cast<std::ptrdiff_t>(offset),
            image.bytes.begin() + static_cast<std::ptrdiff_t>(offset + image.geometry.bytesPerSector),
            0);
  std::vector<std::vector<uint8_t>> entries = {fat_test::ShortEntry(".          ", 0x10, cluster, 0),
                                               fat_test::ShortEntry("..         ", 0x10, parent, 0)};
  const char shortName[] = "RINGFI~1TXT";
  std::vector<std::vector<uint8_t>> longName = fat_test::LongNameEntries(fileName);
  uint8_t checksum = 0;
  for (int i = 0; i < 11; ++i)
    checksum = static_cast<uint8_t>(((checksum & 1) << 7) + (checksum >> 1) + uint8_t(shortName[i]));
  for (auto& e : longName) e[13] = checksum;
  entries.insert(entries.end(), longName.begin(), longName.end());
  entries.push_back(fat_test::ShortEntry(shortName, 0x20, 0, 0));
  fat_test::PutEntries(image, offset, entries);
}

std::set<std::string> ListedPaths(IFileRecoveryParse& engine) {
  std::set<std::string> paths;
  WalkFoundTree(engine, [&](const FoundTreeItem& item) {
    paths.insert(platform::Utf16ToUtf8(*item.folderPath) +
                 test_support::AnsiNameToUtf8(item.entry->name, sizeof item.entry->name));
    return true;
  });
  return paths;
}

class FatDeepRings : public testing::TestWithParam<DotDot> {};

TEST_P(FatDeepRings, FoldersWithoutAParentAreListedAtTheTopWithTheirFiles) {
  fat_test::Image image;
  if (!image.Load("fat16.img")) GTEST_SKIP() << "fixture not built: fat16.img";
  const std::vector<uint32_t> clusters = LastFreeClusters(image, 4);
  ASSERT_EQ(clusters.size(), 4u);
  for (size_t i = 0; i < clusters.size(); ++i) {
    uint32_t parent = 0;
    if (GetParam() == DotDot::Itself) parent = clusters[i];
    if (GetParam() == DotDot::Ring) parent = clusters[(i + 1) % clusters.size()];
    WriteFolderStart(image, clusters[i], parent, "ring file " + std::to_string(i) + ".txt");
  }
  ASSERT_TRUE(image.Save());

  test_support::UseFreshDataFolder();
  ReloadScanHistory();
  CProfessionalRecovery deep;
  ASSERT_EQ(deep.OpenImage(image.path.c_str(), 1000), kErrorSuccess);
  ASSERT_EQ(deep.Scan(nullptr), kErrorSuccess);
  const std::set<std::string> paths = ListedPaths(deep);
  for (size_t i = 0; i < clusters.size(); ++i) {
    const std::string path = "LostFolder" + std::to_string(clusters[i]) + "\\ring file " +
                             std::to_string(i) + ".txt";
    EXPECT_EQ(paths.count(path), 1u) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(DotDotEntries, FatDeepRings,
                         testing::Values(DotDot::Itself, DotDot::Ring, DotDot::Root),
                         [](const testing::TestParamInfo<DotDot>& dotDot) {
                           switch (dotDot.param) {
                             case DotDot::Itself: return std::string("Itself");
                             case DotDot::Ring: return std::string("Ring");
                             case DotDot::Root: break;
                           }
                           return std::string("Root");
                         });

}  // namespace
