// The condition of found files: the judgement on its own (a table of cases),
// and on real images where a live file took a deleted file's clusters.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "engines/fat/fat_quick_scan.h"
#include "engines/file_condition.h"
#include "engines/found_tree.h"
#include "engines/ntfs/ntfs_quick_scan.h"
#include "engines/volume_conditions.h"
#include "scanlog/scan_history.h"
#include "tests/fixture_support.h"
#include "tests/test_support.h"

namespace {

using test_support::Manifest;
using test_support::ManifestEntry;

// Clusters 0..15 of 4 sectors from sector 100; `used` lists the clusters in use.
CClusterMapQuery SmallMap(std::vector<bool> used) {
  CClusterMapQuery::Layout layout;
  layout.clusterAreaStart = 100;
  layout.firstCluster = 0;
  layout.clusterCount = used.size();
  layout.sectorsPerCluster = 4;
  return CClusterMapQuery(layout, [used](uint64_t cluster) { return used[cluster]; });
}

FoundEntry FileEntry(uint32_t kind, uint32_t contentOk) {
  FoundEntry entry = MakeEmptyEntry();
  entry.engineKind = kind;
  entry.dataIntact = contentOk;
  entry.size = 4096;
  return entry;
}

TEST(FileCondition, MapCountsSectorsOfClustersInUseAndEverythingOutsideIt) {
  // Clusters 2 and 3 in use: sectors 108..115.
  std::vector<bool> used(16, false);
  used[2] = used[3] = true;
  const CClusterMapQuery map = SmallMap(used);
  struct Case {
    uint64_t first, count, allocated;
  } cases[] = {
      {100, 8, 0},       // clusters 0, 1
      {106, 4, 2},       // half of cluster 1, half of cluster 2
      {108, 8, 8},       // clusters 2, 3 exactly
      {90, 12, 10},      // 10 sectors before the map, then cluster 0 free
      {160, 8, 4},       // the last cluster free, then 4 sectors past the map
      {500, 3, 3},       // wholly past the map
      {UINT64_MAX - 1, 10, 1},  // a run that would wrap ends at the top
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map.AllocatedSectors(c.first, c.count), c.allocated) << c.first << "+" << c.count;
  }
}

TEST(FileCondition, JudgementTable) {
  std::vector<bool> used(16, false);
  used[4] = used[5] = true;
  const CClusterMapQuery map = SmallMap(used);
  const std::vector<SectorRun> freeRuns = {{100, 8}, {124, 4}};
  const std::vector<SectorRun> someInUse = {{112, 8}};  // clusters 3 (free) and 4 (used)
  const std::vector<SectorRun> allInUse = {{116, 8}};   // clusters 4, 5
  const std::vector<SectorRun> none;
  FoundEntry folder = FileEntry(kEngineFatQuick, 1);
  folder.isFolder = 1;
  struct Case {
    const char* what;
    FoundEntry entry;
    const std::vector<SectorRun>* runs;
    const IAllocationQuery* map;
    FileCondition expected;
  } cases[] = {
      {"free, content fits", FileEntry(kEngineFatQuick, 1), &freeRuns, &map, FileCondition::Intact},
      {"free, content does not fit", FileEntry(kEngineNtfsQuick, 0), &freeRuns, &map,
       FileCondition::PartlyOverwritten},
      {"some in use", FileEntry(kEngineNtfsDeep, 1), &someInUse, &map,
       FileCondition::PartlyOverwritten},
      {"all in use", FileEntry(kEngineFatDeep, 1), &allInUse, &map, FileCondition::Overwritten},
      {"all in use, content wrong too", FileEntry(kEngineFatQuick, 0), &allInUse, &map,
       FileCondition::Overwritten},
      {"resident or empty data", FileEntry(kEngineNtfsQuick, 1), &none, &map,
       FileCondition::Intact},
      {"no map", FileEntry(kEngineFatQuick, 1), &freeRuns, nullptr, FileCondition::Unknown},
      {"runs unknown", FileEntry(kEngineNtfsQuick, 1), nullptr, &map, FileCondition::Unknown},
      {"carved, even without a map", FileEntry(kEngineCarving, 1), nullptr, nullptr,
       FileCondition::Intact},
      {"folder", folder, nullptr, nullptr, FileCondition::Intact},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeFileCondition(c.entry, c.runs, c.map), c.expected) << c.what;
  }
  EXPECT_STREQ(FileConditionName(FileCondition::PartlyOverwritten), "partly overwritten");
  EXPECT_STREQ(FileConditionName(FileCondition::Unknown), "unknown");
}

TEST(FileCondition, FatRunsOfAnEntryAloneCoverItsClustersInOnePiece) {
  FoundEntry entry = FileEntry(kEngineFatDeep, 1);
  entry.id = 5;
  entry.clusterBytes = 2048;
  entry.size = 4097;  // three clusters
  entry.volumeStart = 1000;
  entry.dataAreaStart = 40;
  std::vector<SectorRun> runs;
  ASSERT_TRUE(FatEntryDataRuns(entry, 512, &runs));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].first, 1000u + 40 + 3 * 4);
  EXPECT_EQ(runs[0].count, 12u);
  entry.size = UINT64_MAX;  // hostile: bounded, no wrap
  ASSERT_TRUE(FatEntryDataRuns(entry, 512, &runs));
  EXPECT_LE(runs[0].count, (uint64_t{1} << 28) * 4);
  entry.clusterBytes = -1;
  EXPECT_FALSE(FatEntryDataRuns(entry, 512, &runs));
  entry.clusterBytes = 2048;
  entry.id = 1;
  EXPECT_FALSE(FatEntryDataRuns(entry, 512, &runs));
}

// Every file of a finished scan by its path.
std::map<std::string, FoundEntry> FilesByPath(IFileRecoveryParse& engine) {
  std::map<std::string, FoundEntry> files;
  WalkFoundTree(engine, [&files](const FoundTreeItem& item) {
    if (item.entry->isFolder == 0) {
      files[platform::Utf16ToUtf8(*item.folderPath) +
            test_support::AnsiNameToUtf8(item.entry->name, sizeof item.entry->name)] = *item.entry;
    }
    return true;
  });
  return files;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A deleted 8.3 name is listed in lower case with "!" for its first letter.
bool SameName(const std::string& manifestName, const std::string& listed) {
  if (manifestName == listed) return true;
  return !listed.empty() && listed[0] == '!' && manifestName.size() == listed.size() &&
         Lower(manifestName.substr(1)) == listed.substr(1);
}

void FreshLogs() {
  test_support::UseFreshDataFolder();
  ReloadScanHistory();
}

// On fat12-reused.img a live file took all clusters of one deleted file and
// the front of another's; a third deleted file was left alone.
TEST(FileCondition, FatImageWithReusedClusters) {
  const std::u16string image = test_support::FixturePath("fat12-reused.img");
  REQUIRE_FIXTURE(image);
  FreshLogs();
  CFastFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(image.c_str(), 'R'), 0);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  const auto files = FilesByPath(engine);
  const CVolumeConditions conditions(&engine);
  ASSERT_TRUE(conditions.HasAllocationMap());
  const std::map<std::string, FileCondition> expected = {
      {"Summer Song.mp3", FileCondition::Overwritten},
      {"Tone Stereo.wav", FileCondition::PartlyOverwritten},
      {"!eep.wav", FileCondition::Intact},
  };
  for (const auto& item : expected) {
    const auto found = files.find(item.first);
    ASSERT_NE(found, files.end()) << item.first;
    EXPECT_EQ(conditions.ConditionOf(found->second), item.second) << item.first;
  }
}

// Where no live file took a deleted file's clusters, every deleted file is
// intact: the FAT images (a fragmented file stored around a live one
// included) and the NTFS images; a file overwritten by a file deleted since
// is caught by its content.
class ConditionOnRealImage : public testing::TestWithParam<const char*> {};

TEST_P(ConditionOnRealImage, DeletedFilesNotReusedAreIntact) {
  const std::u16string image = test_support::FixturePath(GetParam());
  REQUIRE_FIXTURE(image);
  Manifest manifest;
  std::string error;
  ASSERT_TRUE(test_support::LoadFixtureManifest(GetParam(), &manifest, &error)) << error;
  FreshLogs();
  const bool ntfs = manifest.Property("filesystem") == "ntfs";
  std::unique_ptr<IFileRecoveryParse> engine;
  if (ntfs) {
    engine = std::make_unique<CFastNtfsRecovery>();
  } else {
    engine = std::make_unique<CFastFatRecovery>();
  }
  ASSERT_EQ(engine->OpenImage(image.c_str(), 'R'), 0);
  ASSERT_EQ(engine->Scan(nullptr), 0);
  const CVolumeConditions conditions(engine.get());
  ASSERT_TRUE(conditions.HasAllocationMap());
  size_t judged = 0;
  for (const auto& file : FilesByPath(*engine)) {
    const std::string name = file.first.substr(file.first.rfind('\\') + 1);
    const ManifestEntry* item = nullptr;
    for (const ManifestEntry& candidate : manifest.entries) {
      if (candidate.deleted && !candidate.IsFolder() && SameName(candidate.Name(), name)) {
        item = &candidate;
      }
    }
    if (item == nullptr) continue;
    const FileCondition condition = conditions.ConditionOf(file.second);
    if (item->HasFlag("overwritten")) {
      EXPECT_EQ(condition, FileCondition::PartlyOverwritten) << file.first;
    } else {
      EXPECT_EQ(condition, FileCondition::Intact) << file.first;
    }
    ++judged;
  }
  EXPECT_GE(judged, 1u);
}

INSTANTIATE_TEST_SUITE_P(Images, ConditionOnRealImage,
                         testing::Values("fat16.img", "fat32-fragmented.img", "ntfs-4k.img",
                                         "ntfs-64k.img"));

// NTFS places a file by the runs of its record: marking those clusters in
// use (as a later file taking them would) turns the file partly overwritten,
// then overwritten.
TEST(FileCondition, NtfsRunsOfADeletedFileAgainstAMapThatTookThem) {
  const std::u16string image = test_support::FixturePath("ntfs-4k.img");
  REQUIRE_FIXTURE(image);
  FreshLogs();
  CFastNtfsRecovery engine;
  ASSERT_EQ(engine.OpenImage(image.c_str(), 'R'), 0);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  const auto files = FilesByPath(engine);
  const auto found = files.find("Summer Song.mp3");
  ASSERT_NE(found, files.end());
  const FoundEntry& song = found->second;
  std::vector<SectorRun> runs;
  ASSERT_TRUE(engine.EntryDataRuns(song, &runs));
  ASSERT_FALSE(runs.empty());
  uint64_t sectors = 0;
  for (const SectorRun& run : runs) sectors += run.count;
  EXPECT_EQ(sectors, (song.size + 511) / 512);

  const uint64_t spc = engine.ClusterBytes() / 512;
  CClusterMapQuery::Layout layout;
  layout.clusterAreaStart = 0;
  layout.clusterCount = 32 * 1024 * 1024 / engine.ClusterBytes();
  layout.sectorsPerCluster = spc;
  const uint64_t firstCluster = runs[0].first / spc;
  const CClusterMapQuery front(layout, [&](uint64_t c) { return c == firstCluster; });
  const CClusterMapQuery every(layout, [&](uint64_t c) {
    for (const SectorRun& run : runs) {
      if (c >= run.first / spc && c < (run.first + run.count + spc - 1) / spc) return true;
    }
    return false;
  });
  EXPECT_EQ(JudgeFileCondition(song, &runs, &front), FileCondition::PartlyOverwritten);
  EXPECT_EQ(JudgeFileCondition(song, &runs, &every), FileCondition::Overwritten);
}

}  // namespace
