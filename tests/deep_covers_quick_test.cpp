// The deep scan of a volume lists everything its quick scan lists, under the
// same path and with the same data, on every file-system fixture (whole
// volumes, reformatted volumes and the partitions of whole-disk images); it
// lists each file once, counts what it lists, and its search gives the files
// its listing shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engines/deep_scan.h"
#include "engines/engine_factory.h"
#include "engines/found_tree.h"
#include "engines/merged_listing.h"
#include "engines/recovered_files.h"
#include "platform/platform.h"
#include "scanlog/scan_history.h"
#include "storage/sector_source.h"
#include "tests/cli_run.h"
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
    // One file, one result: a FAT or exFAT file found by the quick phase and
    // again by a deep part (same name, first cluster and size) is listed
    // once, wherever each of them would file it.
    std::map<std::tuple<int, uint32_t, uint64_t, std::string>, std::string> byData;
    for (const ListedFile& file : deepFiles) {
      const MetadataFamily family = FamilyOfKind(file.entry.engineKind);
      if (family == MetadataFamily::None || family == MetadataFamily::Ntfs || file.entry.id < 2) continue;
      const auto key = std::make_tuple(static_cast<int>(family), uint32_t{file.entry.id},
                                       uint64_t{file.entry.size}, std::string(file.entry.name));
      const auto [at, added] = byData.emplace(key, file.path);
      EXPECT_TRUE(added) << file.path << " is listed again, as " << at->second;
    }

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

// The SHA-256 of every recovered file below `folder`, at any depth (the
// destination's record of what came back whole is not one of them).
std::multiset<std::string> HashesBelow(const std::u16string& folder) {
  std::multiset<std::string> hashes;
  std::vector<platform::FolderItem> items;
  platform::ListFolder(folder, &items);
  for (const platform::FolderItem& item : items) {
    const std::u16string path = platform::JoinPath(folder, item.name);
    if (item.isFolder) {
      const std::multiset<std::string> below = HashesBelow(path);
      hashes.insert(below.begin(), below.end());
    } else if (item.name != kRecoveredRecordName) {
      hashes.insert(test_support::Sha256OfFile(path));
    }
  }
  return hashes;
}

// N and M of "Found N files on SOURCE: M to recover, ..." (0 when missing).
void FoundAndChosen(const std::string& out, uint64_t* found, uint64_t* chosen) {
  *found = 0;
  *chosen = 0;
  const size_t at = out.find("Found ");
  if (at == std::string::npos) return;
  *found = std::stoull(out.substr(at + 6));
  const size_t end = out.find(" to recover", at);
  if (end == std::string::npos) return;
  const size_t start = out.rfind(' ', end - 1);
  *chosen = std::stoull(out.substr(start + 1, end - start - 1));
}

// The files a listing counts in its "N files, M folders" lines.
uint64_t ListedFileCount(const std::string& listing) {
  uint64_t files = 0;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(" files, ") != std::string::npos || line.find(" file, ") != std::string::npos)
      files += std::stoull(line);
  }
  return files;
}

// One run recovers each listed file once: "Found N" is what the listing
// shows, every chosen file is written once, and all types recover a
// superset of the default types.
class DeepRecoverCounts : public DeepCoversQuick {};

TEST_P(DeepRecoverCounts, RecoverCountsWhatTheListingShowsAndAllTypesCoverTheDefault) {
  const std::u16string image = test_support::FixturePath(GetParam());
  REQUIRE_FIXTURE(image);
  const std::string source = platform::Utf16ToUtf8(image);
  const CliRun listing = RunCli({"scan", "--deep", source});
  ASSERT_EQ(listing.status, kExitOk) << listing.err;
  const std::u16string base = test_support::MakeTempFolder("deepcount");
  std::multiset<std::string> recovered[2];
  const char* const types[2] = {nullptr, "all"};
  for (int i = 0; i < 2; ++i) {
    const std::u16string destination = platform::JoinPath(base, i == 0 ? u"default" : u"all");
    std::vector<std::string> args = {"recover", "--deep", "--include-overwritten"};
    if (types[i] != nullptr) args.insert(args.end(), {"--types", types[i]});
    args.insert(args.end(), {source, platform::Utf16ToUtf8(destination)});
    const CliRun run = RunCli(args);
    uint64_t found = 0;
    uint64_t chosen = 0;
    FoundAndChosen(run.out, &found, &chosen);
    EXPECT_EQ(found, ListedFileCount(listing.out)) << run.out;
    recovered[i] = HashesBelow(destination);
    EXPECT_EQ(recovered[i].size(), chosen) << run.out;
  }
  for (const std::string& hash : recovered[0])
    EXPECT_GE(recovered[1].count(hash), recovered[0].count(hash)) << hash;
}

std::string FixtureTestName(const testing::TestParamInfo<const char*>& fixture) {
  std::string name = fixture.param;
  for (char& c : name) {
    if (c == '.' || c == '-') c = '_';
  }
  return name;
}

#define FILE_SYSTEM_FIXTURES                                                                    \
  "fat12.img", "fat16.img", "fat32.img", "fat12-nested.img", "fat16-nested.img",                \
      "fat12-reused.img", "fat32-fragmented.img",                                               \
      "fat16-reformatted.img", "fat32-reformatted.img", "ntfs-4k.img", "ntfs-64k.img",          \
      "ntfs-4k-reformatted.img", "mbr-disk.img", "gpt-disk.img", "mbr-logical-disk.img",        \
      "exfat-32k.img", "exfat-128k.img", "exfat-32k-reformatted.img"

INSTANTIATE_TEST_SUITE_P(Fixtures, DeepCoversQuick, testing::Values(FILE_SYSTEM_FIXTURES),
                         FixtureTestName);
// The carving fixture has no file system: only the carver finds its files.
INSTANTIATE_TEST_SUITE_P(Fixtures, DeepRecoverCounts,
                         testing::Values(FILE_SYSTEM_FIXTURES, "carving.img"), FixtureTestName);

}  // namespace
