// The FAT deep scan: layouts learned from folder starts, the directory-data
// test, and whole scans of real images made by mkfs.fat and mtools (volumes
// formatted again after use, a whole disk with a FAT partition) and of
// copies patched into shapes no tool makes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>

#include "engines/fat/fat_deep_layouts.h"
#include "engines/fat/fat_deep_scan.h"
#include "engines/fat/fat_dir_data.h"
#include "engines/fat/fat_volume.h"
#include "engines/found_tree.h"
#include "engines/recovery_layout.h"
#include "tests/fat_deep_driver.h"
#include "tests/fat_image_helpers.h"
#include "tests/fixture_support.h"
#include "tests/sha256.h"
#include "tests/test_support.h"

using fat_deep_test::RunDeepScan;
using fat_test::Image;

namespace {

constexpr uint64_t k2Pow32 = uint64_t(1) << 32;

int32_t AlwaysIntact(const uint8_t*, uint32_t, const char*, const SectorSource*, uint32_t,
                     uint64_t) {
  return 1;
}

std::map<std::string, FoundEntry> FoundTree(CProfessionalFatRecovery& engine) {
  std::map<std::string, FoundEntry> tree;
  fat_test::CollectTree(engine, nullptr, 0, "", &tree);
  return tree;
}

// Where the deep scan lists a file of a formatted volume: the top folder's
// entry lay in the root that the format rewrote, so it is known by its
// cluster only; the names below it come from the surviving directories.
// Empty for a file of the root (its entry is gone).
std::string ExpectedPathAfterFormat(const test_support::Manifest& manifest,
                                    const std::string& path) {
  const size_t slash = path.find('/');
  if (slash == std::string::npos) return "";
  const test_support::ManifestEntry* top = manifest.Find(path.substr(0, slash));
  if (top == nullptr) return "?";
  const std::string scanPath = fat_test::ExpectedScanPath(manifest, path);
  return "LostFolder" + top->FlagValue("cluster") + scanPath.substr(scanPath.find('/'));
}

}  // namespace

// ---------------------------------------------------------------- layouts ----

// Two folder starts give a layout when the sector distance is a power-of-two
// multiple of the cluster distance and both agree on where cluster 2 lies;
// positions beyond 2^32 sectors keep all their bits.
TEST(FatDeepLayouts, LearnedFromPairsOfFolderStarts) {
  struct Case {
    uint32_t cluster1, cluster2;
    uint64_t sector1, sector2;
    uint32_t sectorsPerCluster;  // 0: no layout
    uint64_t dataStart;
  };
  const Case kCases[] = {
      {10, 14, 5000, 5032, 8, 4936},
      {14, 10, 5032, 5000, 8, 4936},                      // either order
      {10, 13, 5000, 5030, 0, 0},                         // 10 sectors per cluster
      {10, 14, k2Pow32 + 5000, k2Pow32 + 5032, 8, k2Pow32 + 4936},
      {10, 10, 5000, 5000, 0, 0},                         // one folder seen twice
      {100, 101, 10, 11, 0, 0},                           // cluster 2 below sector 0
  };
  for (const Case& c : kCases) {
    CFatLayoutTable table;
    table.ObserveFolderStart(c.cluster1, c.sector1, 0);
    table.ObserveFolderStart(c.cluster2, c.sector2, 0);
    if (c.sectorsPerCluster == 0) {
      EXPECT_TRUE(table.Empty()) << c.sector1;
      continue;
    }
    ASSERT_EQ(table.Layouts().size(), 1u) << c.sector1;
    const FatLayout layout = table.Layouts()[0];
    EXPECT_EQ(layout.sectorsPerCluster, c.sectorsPerCluster);
    EXPECT_EQ(layout.DataStart(), c.dataStart);
    EXPECT_EQ(table.Find(c.sector2, c.cluster2).DataStart(), c.dataStart);
    EXPECT_EQ(SectorOfCluster(layout, 20), c.dataStart + 18 * 8);
  }
}

TEST(FatDeepLayouts, NearestLeavesTheBootLayoutOutWhenOthersExist) {
  CFatLayoutTable table;
  FatLayout boot;
  boot.sectorsPerCluster = 4;
  boot.dataAreaStart = 100;
  table.AddBootLayout(boot);
  table.ObserveFolderStart(10, 5000, 0);
  table.ObserveFolderStart(14, 5032, 0);  // data start 4936
  table.ObserveFolderStart(3, 9001, 0);
  table.ObserveFolderStart(5, 9003, 0);  // 1 sector per cluster, data start 9000
  ASSERT_EQ(table.Layouts().size(), 3u);
  EXPECT_EQ(table.Nearest(6000).DataStart(), 4936u);
  EXPECT_EQ(table.Nearest(9500).DataStart(), 9000u);
  EXPECT_EQ(table.Nearest(50).DataStart(), 100u);  // none below: the first layout
  EXPECT_EQ(table.Containing(4936 + 8 * 5 + 7, 7).DataStart(), 4936u);
}

// ------------------------------------------------------- directory data ----

TEST(FatDeepDirectoryData, AcceptsEntriesAndRejectsWhatIsNot) {
  using fat_test::ShortEntry;
  auto sector = [](const std::vector<std::vector<uint8_t>>& entries) {
    std::vector<uint8_t> bytes(512, 0);
    size_t at = 0;
    for (const auto& e : entries) {
      std::copy(e.begin(), e.end(), bytes.begin() + at);
      at += 32;
    }
    return bytes;
  };
  const auto file = ShortEntry("PHOTO   JPG", 0x20, 5, 100);
  auto lfn = fat_test::LongNameEntries("Holiday photo.jpg");
  for (auto& e : lfn) e[13] = LfnChecksum(file.data());
  auto withName = lfn;
  withName.push_back(file);
  auto wrongChecksum = withName;
  wrongChecksum[0][13] ^= 1;
  auto lowerCase = file;
  lowerCase[1] = 'h';
  auto badTime = file;
  badTime[0x10] = 0;  // creation date 0 (day 0) does not convert
  badTime[0x11] = 0;
  std::vector<uint8_t> trailingGarbage = sector({file});
  trailingGarbage[100] = 1;
  std::vector<uint8_t> repeated(32, 0x41);
  repeated[11] = repeated[27] = 0x20;  // bytes 1-14 equal bytes 17-30

  EXPECT_TRUE(IsDirectoryData(sector({file}).data(), 512));  // 0x00 end, then zeros
  EXPECT_TRUE(IsDirectoryData(sector(withName).data(), 512));
  EXPECT_TRUE(IsDirectoryData(file.data(), 16));  // shorter than one entry
  EXPECT_FALSE(IsDirectoryData(sector({}).data(), 512));  // 0x00 first
  EXPECT_FALSE(IsDirectoryData(trailingGarbage.data(), 512));
  EXPECT_FALSE(IsDirectoryData(sector(wrongChecksum).data(), 512));
  EXPECT_FALSE(IsDirectoryData(sector({lowerCase}).data(), 512));
  EXPECT_FALSE(IsDirectoryData(sector({badTime}).data(), 512));
  EXPECT_FALSE(IsDirectoryData(sector({repeated}).data(), 512));
}

// ------------------------------------------------- formatted real volumes ----

class FatDeepReformatTest : public testing::TestWithParam<const char*> {};

// Every file of the old sub-folders comes back with its name, size and
// folder path and restores byte-identical; the top folders, whose entries
// were in the rewritten root, appear as "LostFolder<cluster>". Prints the
// measurement: files on the volume before the format that come back.
TEST_P(FatDeepReformatTest, OldSubFoldersComeBackByteIdentical) {
  const std::u16string image = test_support::FixturePath(GetParam());
  REQUIRE_FIXTURE(image);
  test_support::Manifest manifest;
  std::string error;
  ASSERT_TRUE(test_support::LoadFixtureManifest(GetParam(), &manifest, &error)) << error;
  CProfessionalFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(image.c_str(), 'D'), 0);
  RunDeepScan(engine, image);
  ASSERT_EQ(engine.Layouts().size(), 1u);  // the new boot sector's, which is the old one's
  const auto tree = FoundTree(engine);

  size_t before = 0, identical = 0;
  std::ostringstream lost;
  for (const auto& item : manifest.entries) {
    if (item.IsFolder()) continue;
    ++before;
    const std::string path = ExpectedPathAfterFormat(manifest, item.path);
    if (path.empty()) {
      lost << "  " << item.path << ": its entry was in the root the format rewrote\n";
      continue;
    }
    const auto found = tree.find(path);
    ASSERT_NE(found, tree.end()) << "not found: " << path;
    const FoundEntry& entry = found->second;
    EXPECT_EQ(+entry.engineKind, 3u);
    EXPECT_EQ(+entry.volumeTag, int('D'));
    EXPECT_EQ(+entry.size, item.size) << path;
    EXPECT_EQ(+entry.clusterBytes, std::stoi(manifest.Property("cluster_bytes")));
    EXPECT_EQ(+entry.dataIntact, 1u) << path;
    const std::string sha = fat_test::Sha256OfRestored(engine, entry);
    EXPECT_EQ(sha, item.sha256) << path;
    if (sha == item.sha256) ++identical;
  }
  std::cout << "[measure] " << GetParam() << ": " << identical << " of " << before
            << " files byte-identical after the format\n"
            << lost.str();
  uint32_t counted = 0;
  ASSERT_EQ(engine.CountFiles(nullptr, 0, &counted), 0);
  EXPECT_EQ(counted, identical);
}

INSTANTIATE_TEST_SUITE_P(RealImages, FatDeepReformatTest,
                         testing::Values("fat32-reformatted.img", "fat16-reformatted.img"));

// The results serve the common restoration: a preview into memory and a
// lost folder restored with everything below it; and a later deep scan that
// resumes reopens the "Pro_Fat_" log with the same tree.
TEST(FatDeepScan, ResultsServePreviewFolderRestoreAndReopening) {
  const std::u16string image = test_support::FixturePath("fat32-reformatted.img");
  REQUIRE_FIXTURE(image);
  test_support::Manifest manifest;
  std::string error;
  ASSERT_TRUE(test_support::LoadFixtureManifest("fat32-reformatted.img", &manifest, &error));
  CProfessionalFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(image.c_str(), 'D'), 0);
  RunDeepScan(engine, image);
  const auto tree = FoundTree(engine);

  const auto icon = tree.find(ExpectedPathAfterFormat(manifest, "DCIM/ICON.GIF"));
  ASSERT_NE(icon, tree.end());
  std::vector<uint8_t> memory(1000, 0);
  uint32_t bytes = uint32_t(memory.size());
  char16_t outPath[260] = {};
  FoundEntry entry = icon->second;
  std::memcpy(entry.name, "icon", 5);  // no extension: the copy goes to memory
  ASSERT_EQ(engine.ExtractForPreview(&entry, outPath, memory.data(), &bytes, nullptr, nullptr), 0);
  ASSERT_EQ(bytes, 304u);
  EXPECT_EQ(test_support::Sha256Hex(memory.data(), bytes),
            manifest.Find("DCIM/ICON.GIF")->sha256);

  const std::string album = "LostFolder" + manifest.Find("Old Album")->FlagValue("cluster");
  const auto folder = tree.find(album);
  ASSERT_NE(folder, tree.end());
  const std::u16string root = test_support::MakeTempFolder("folder");
  const std::u16string destination = platform::JoinPath(root, u"Old Album");
  ASSERT_EQ(engine.Restore(&folder->second, destination.c_str(), CountSeparators(root)), 0);
  const std::pair<std::u16string, const char*> kRestored[] = {
      {u"Tone Stereo.wav", "Old Album/Tone Stereo.wav"},
      {platform::JoinPath(u"Sub Folder", u"!ot.gif"), "Old Album/Sub Folder/DOT.GIF"},
      {platform::JoinPath(u"Sub Folder", u"big picture.bmp"),
       "Old Album/Sub Folder/big picture.bmp"}};
  for (const auto& [relative, original] : kRestored) {
    EXPECT_EQ(test_support::Sha256OfFile(platform::JoinPath(destination, relative)),
              manifest.Find(original)->sha256)
        << original;
  }

  std::u16string logName;
  ASSERT_EQ(GetScanHistory().FindLogFile(kLogPrefixProFat, &logName,
                                         GetScanHistory().GetScanFolder()),
            0);
  ASSERT_FALSE(logName.empty());
  CProfessionalFatRecovery resumed;
  ASSERT_EQ(resumed.OpenImage(image.c_str(), 'D'), 0);
  ASSERT_EQ(resumed.BeginDeepLog(logName.c_str()), 0);
  const auto reopened = FoundTree(resumed);
  ASSERT_EQ(reopened.size(), tree.size());
  for (const auto& [path, found] : tree) EXPECT_EQ(reopened.count(path), 1u) << path;
}

// ---------------------------------------------------------- whole disk ----

// An MBR disk handed in as one unrecognised source: the FAT partition has no
// boot layout for the engine (sector 0 is the partition table); its layout
// is learned from two folder starts, and the files restore from the
// partition's absolute sectors.
TEST(FatDeepScan, WholeDiskFindsThePartitionsFilesThroughTheirDirectories) {
  const std::u16string image = test_support::FixturePath("mbr-disk.img");
  REQUIRE_FIXTURE(image);
  test_support::Manifest disk;
  std::string error;
  ASSERT_TRUE(test_support::LoadFixtureManifest("mbr-disk.img", &disk, &error)) << error;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(test_support::ReadWholeFile(image, &bytes));
  const uint64_t partitionStart = 2048;
  FatGeometry geometry;
  ASSERT_EQ(ParseFatBootSector(bytes.data() + partitionStart * 512, 512, &geometry), 0);
  // The partition's files as a volume of their own.
  test_support::Manifest part1;
  for (auto item : disk.entries) {
    if (item.path.compare(0, 6, "part1/") != 0) continue;
    item.path = item.path.substr(6);
    part1.entries.push_back(item);
  }
  ASSERT_EQ(part1.entries.size(), 6u);

  CProfessionalFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(image.c_str(), 'W'), 0);
  RunDeepScan(engine, image);
  const auto tree = FoundTree(engine);
  // Two folders and four files; nothing of the NTFS partition is taken for
  // FAT entries.
  EXPECT_EQ(tree.size(), 6u);
  EXPECT_EQ(engine.GetEntryCount(), 6u);
  for (const auto& item : part1.entries) {
    if (item.IsFolder()) continue;
    const std::string path = fat_test::ExpectedScanPath(part1, item.path);
    const auto found = tree.find(path);
    ASSERT_NE(found, tree.end()) << "not found: " << path;
    const FoundEntry& entry = found->second;
    EXPECT_EQ(entry.volumeStart + entry.dataAreaStart,
              partitionStart + geometry.dataAreaStart) << path;
    EXPECT_EQ(+entry.clusterBytes, int32_t(geometry.ClusterBytes()));
    EXPECT_EQ(fat_test::Sha256OfRestored(engine, entry), item.sha256) << path;
  }
}

// ------------------------------------------------- beyond 2^32 sectors ----

// A lost volume whose data area lies 2 TiB into a sparse whole-disk image:
// folder starts at clusters 10 and 14 in sectors 2^32 + 5,000 and
// 2^32 + 5,032 give the data start 2^32 + 4,936, and the files restore
// from there.
TEST(FatDeepScan, DataStartBeyondTwoTerabytesKeepsAllItsBits) {
  using fat_test::ShortEntry;
  const uint64_t dataStart = k2Pow32 + 4936;
  const std::u16string path =
      platform::JoinPath(test_support::MakeTempFolder("sparse"), u"disk.img");
  platform::FileHandle handle;
  ASSERT_EQ(platform::OpenFile(path, platform::Access::ReadWrite,
                               platform::Disposition::CreateAlways, &handle),
            0);
  // A file system without sparse files cannot hold the image: nothing to test.
  if (platform::SetFileLength(handle, (k2Pow32 + 6000) * 512) != 0) {
    platform::CloseFile(handle);
    platform::DeleteFile(path);
    GTEST_SKIP() << "no room for a sparse 2 TiB image";
  }
  auto writeAt = [&](uint64_t sector, const std::vector<uint8_t>& data) {
    uint32_t written = 0;
    ASSERT_EQ(platform::Seek(handle, sector * 512), 0);
    ASSERT_EQ(platform::WriteSome(handle, data.data(), uint32_t(data.size()), &written), 0);
    ASSERT_EQ(written, data.size());
  };
  auto folderStart = [](uint32_t self, uint32_t parent,
                        const std::vector<std::vector<uint8_t>>& more) {
    std::vector<uint8_t> sector(512, 0);
    std::vector<std::vector<uint8_t>> entries = {ShortEntry(".          ", 0x10, self, 0),
                                                 ShortEntry("..         ", 0x10, parent, 0)};
    entries.insert(entries.end(), more.begin(), more.end());
    for (size_t i = 0; i < entries.size(); ++i) {
      std::copy(entries[i].begin(), entries[i].end(), sector.begin() + i * 32);
    }
    return sector;
  };
  std::vector<uint8_t> first(1000), second(600);
  for (size_t i = 0; i < first.size(); ++i) first[i] = uint8_t(i * 7 + 1);
  for (size_t i = 0; i < second.size(); ++i) second[i] = uint8_t(i * 13 + 5);
  writeAt(k2Pow32 + 5000, folderStart(10, 0, {ShortEntry("DATA    BIN", 0x20, 20, 1000),
                                              ShortEntry("SUB        ", 0x10, 14, 0)}));
  writeAt(k2Pow32 + 5032, folderStart(14, 10, {ShortEntry("MORE    BIN", 0x20, 30, 600)}));
  writeAt(dataStart + 18 * 8, first);
  writeAt(dataStart + 28 * 8, second);
  platform::CloseFile(handle);

  CProfessionalFatRecovery engine;
  engine.SetContentCheck(AlwaysIntact);
  ASSERT_EQ(engine.OpenImage(path.c_str(), 'S'), 0);
  RunDeepScan(engine, path, {{k2Pow32 + 4900, 400}});
  ASSERT_EQ(engine.Layouts().size(), 1u);
  EXPECT_EQ(engine.Layouts()[0].DataStart(), dataStart);
  const auto tree = FoundTree(engine);
  const std::pair<const char*, const std::vector<uint8_t>*> kFiles[] = {
      {"LostFolder10/data.bin", &first}, {"LostFolder10/sub/more.bin", &second}};
  for (const auto& [name, data] : kFiles) {
    const auto found = tree.find(name);
    ASSERT_NE(found, tree.end()) << name;
    EXPECT_EQ(found->second.volumeStart + found->second.dataAreaStart, dataStart);
    EXPECT_EQ(fat_test::Sha256OfRestored(engine, found->second), test_support::Sha256Hex(*data));
  }
  platform::DeleteFile(path);
}

// ------------------------------------------------------ patched copies ----

namespace {

// The files that a finished deep scan recorded, by name.
std::map<std::string, FoundEntry> FilesByName(CProfessionalFatRecovery& engine) {
  std::vector<SearchHit> hits;
  EXPECT_EQ(engine.Search(u"gif bmp wav mp3 avi jpg tiff mp4 png txt", &hits), 1);
  std::map<std::string, FoundEntry> files;
  for (const SearchHit& hit : hits) {
    files[test_support::AnsiNameToUtf8(hit.entry.name, sizeof hit.entry.name)] = hit.entry;
  }
  return files;
}

// Points the ".." entry of a folder's first sector at `parent`.
void SetParentOf(Image& image, uint32_t folder, uint32_t parent) {
  uint8_t* dotDot = image.bytes.data() + image.ClusterOffset(folder) + 32;
  dotDot[0x14] = uint8_t(parent >> 16);
  dotDot[0x15] = uint8_t(parent >> 24);
  dotDot[0x1A] = uint8_t(parent);
  dotDot[0x1B] = uint8_t(parent >> 8);
}

uint32_t FolderCluster(const test_support::Manifest& manifest, const std::string& path) {
  return uint32_t(std::stoul(manifest.Find(path)->FlagValue("cluster")));
}

}  // namespace

// Folders whose ".." entries name each other in a ring (of two or three)
// end the ancestor climb and the level count: the scan finishes and every
// file below them is still recorded and restores.
// Patch: the ".." entries of the old folders' first sectors.
TEST(FatDeepScan, FoldersNamingEachOtherEndEveryClimb) {
  test_support::Manifest manifest;
  std::string error;
  if (!test_support::LoadFixtureManifest("fat32-reformatted.img", &manifest, &error)) {
    GTEST_SKIP() << error;
  }
  const uint32_t music = FolderCluster(manifest, "Música Antigua");
  const uint32_t album = FolderCluster(manifest, "Old Album");
  const uint32_t sub = FolderCluster(manifest, "Old Album/Sub Folder");
  struct Ring {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> parents;  // folder -> new ".."
  };
  const Ring kRings[] = {
      {"two folders", {{album, sub}}},  // Sub Folder's ".." already names Old Album
      {"three folders", {{music, sub}, {album, music}}},
  };
  for (const Ring& ring : kRings) {
    SCOPED_TRACE(ring.what);
    Image image;
    ASSERT_TRUE(image.Load("fat32-reformatted.img"));
    for (const auto& [folder, parent] : ring.parents) SetParentOf(image, folder, parent);
    ASSERT_TRUE(image.Save());
    CProfessionalFatRecovery engine;
    ASSERT_EQ(engine.OpenImage(image.path.c_str(), 'C'), 0);
    RunDeepScan(engine, image.path);
    const auto files = FilesByName(engine);
    for (const auto& item : manifest.entries) {
      if (item.IsFolder() || item.path.find('/') == std::string::npos) continue;
      const std::string scanPath = fat_test::ExpectedScanPath(manifest, item.path);
      const std::string name = scanPath.substr(scanPath.rfind('/') + 1);
      const auto found = files.find(name);
      ASSERT_NE(found, files.end()) << name;
      EXPECT_EQ(fat_test::Sha256OfRestored(engine, found->second), item.sha256) << name;
    }
  }
}

// A chain of 1,500 folders in the free space of the formatted volume, each
// the first sector of a folder whose ".." names the one before (the first
// names the root), with one small file each: every folder and file is
// listed at its own depth, however deep the chain goes.
// Patch: the first sectors of free clusters at the volume's end.
TEST(FatDeepScan, AChainOfFoldersDeeperThanAThousandLevelsIsListedWhole) {
  Image image;
  if (!image.Load("fat32-reformatted.img")) GTEST_SKIP() << "no fat32-reformatted.img";
  constexpr uint32_t kFolders = 1500;
  const uint32_t first = image.geometry.LastCluster() - kFolders - 16;
  for (uint32_t i = 0; i < kFolders; ++i) {
    const uint32_t cluster = first + i;
    const uint32_t parent = i == 0 ? 0 : cluster - 1;
    char fileName[16];
    std::snprintf(fileName, sizeof fileName, "F%07uTXT", i);
    std::vector<uint8_t> sector(image.geometry.bytesPerSector, 0);
    const std::vector<std::vector<uint8_t>> entries = {
        fat_test::ShortEntry(".          ", 0x10, cluster, 0),
        fat_test::ShortEntry("..         ", 0x10, parent, 0),
        fat_test::ShortEntry(fileName, 0x20, first + kFolders + 1, 100)};
    for (size_t e = 0; e < entries.size(); ++e) {
      std::copy(entries[e].begin(), entries[e].end(), sector.begin() + 32 * e);
    }
    std::copy(sector.begin(), sector.end(), image.bytes.begin() + image.ClusterOffset(cluster));
  }
  ASSERT_TRUE(image.Save());
  CProfessionalFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(image.path.c_str(), 'C'), 0);
  RunDeepScan(engine, image.path);
  std::map<std::string, uint32_t> depthOfFile;
  ASSERT_EQ(WalkFoundTree(engine, [&](const FoundTreeItem& item) {
              std::string name =
                  test_support::AnsiNameToUtf8(item.entry->name, sizeof item.entry->name);
              for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
              const bool chained = name.size() == 12 && name[0] == 'F' &&
                                   std::isdigit(static_cast<unsigned char>(name[1])) &&
                                   name.compare(8, 4, ".TXT") == 0;
              if (item.entry->isFolder == 0 && chained) depthOfFile[name] = item.depth;
              return true;
            }),
            0);
  ASSERT_EQ(depthOfFile.size(), kFolders);
  const uint32_t top = depthOfFile.at("F0000000.TXT");
  EXPECT_EQ(depthOfFile.at("F0000749.TXT"), top + 749);
  EXPECT_EQ(depthOfFile.at("F0001499.TXT"), top + 1499);
}

// Long-name runs cut by a sector's end are joined with the sector that goes
// on with them: a live run continued by its next part or by its short
// entry, and a deleted run of 19 parts (a 608-byte tail, cut twice) kept
// whole. A run of 20 parts is no name: the file keeps its short name.
// Patch: one folder per case in free clusters of the formatted volume
// (".." naming DCIM), its entries laid so the run starts `inFirst` entries
// before the end of the folder's first sector; the file's data after it.
TEST(FatDeepScan, LongNamesCutBySectorEndsAreJoined) {
  using fat_test::ShortEntry;
  test_support::Manifest manifest;
  std::string error;
  if (!test_support::LoadFixtureManifest("fat32-reformatted.img", &manifest, &error)) {
    GTEST_SKIP() << error;
  }
  const uint32_t dcim = FolderCluster(manifest, "DCIM");
  struct Case {
    size_t parts;    // long-name entries of the name
    size_t inFirst;  // how many of them end the folder's first sector
    bool deleted;
    bool joined;     // the file gets its long name
  };
  const Case kCases[] = {
      {2, 1, false, true},    // cut between two parts
      {2, 2, false, true},    // cut before the short entry
      {19, 3, true, true},    // 3 + 16 parts: cut at two sector ends
      {20, 4, true, false},   // 20 parts in a row end the parse
  };
  Image image;
  ASSERT_TRUE(image.Load("fat32-reformatted.img"));
  ASSERT_EQ(image.geometry.sectorsPerCluster, 1u);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> expected;
  uint32_t folder = 100000;
  for (size_t n = 0; n < sizeof kCases / sizeof kCases[0]; ++n, folder += 100) {
    const Case& c = kCases[n];
    std::string text;
    for (size_t i = 0; i < c.parts * 13 - 5; ++i) text += char('a' + (i * 7 + n) % 26);
    text += ".txt";
    const std::string shortName = "LONGNA~" + std::to_string(n + 1) + "TXT";
    const uint32_t dataCluster = folder + 10;
    auto file = ShortEntry(shortName.c_str(), 0x20, dataCluster, 100);
    auto parts = fat_test::LongNameEntries(text);
    ASSERT_EQ(parts.size(), c.parts);
    for (auto& e : parts) {
      e[13] = LfnChecksum(file.data());
      if (c.deleted) e[0] = 0xE5;
    }
    std::vector<std::vector<uint8_t>> entries = {ShortEntry(".          ", 0x10, folder, 0),
                                                 ShortEntry("..         ", 0x10, dcim, 0)};
    for (size_t i = 0; i + 2 < 16 - c.inFirst; ++i) {
      const std::string filler =
          "\xE5ILLER" + std::to_string(i / 10) + std::to_string(i % 10) + "TXT";
      entries.push_back(ShortEntry(filler.c_str(), 0x20, 0, 0));
    }
    entries.insert(entries.end(), parts.begin(), parts.end());
    if (c.deleted) file[0] = 0xE5;
    entries.push_back(file);
    fat_test::PutEntries(image, image.ClusterOffset(folder), entries);
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i + n);
    std::copy(data.begin(), data.end(), image.bytes.begin() + image.ClusterOffset(dataCluster));
    std::string shortShown = ShortFileName(file.data());
    expected.push_back({c.joined ? text : shortShown, data});
  }
  ASSERT_TRUE(image.Save());
  CProfessionalFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(image.path.c_str(), 'L'), 0);
  RunDeepScan(engine, image.path);
  const auto files = FilesByName(engine);
  for (const auto& [name, data] : expected) {
    const auto found = files.find(name);
    ASSERT_NE(found, files.end()) << name;
    EXPECT_EQ(fat_test::Sha256OfRestored(engine, found->second), test_support::Sha256Hex(data));
  }
}
