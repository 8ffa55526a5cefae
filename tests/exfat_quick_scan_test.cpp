// The exFAT quick scan on camera cards made by mkfs.exfat and filled and
// emptied through exfat-fuse (tools/fixtures/make_18_exfat.sh), and on
// copies patched where no tool makes the case: a damaged main boot sector,
// a FAT chain that deletion left in place, broken entry sets, cycles and
// cluster numbers past the heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engines/engine_factory.h"
#include "engines/exfat/exfat_format.h"
#include "engines/exfat/exfat_quick_scan.h"
#include "engines/file_condition.h"
#include "engines/volume_conditions.h"
#include "platform/platform.h"
#include "scanlog/scan_history.h"
#include "tests/fixture_support.h"
#include "tests/ntfs_deep_driver.h"
#include "tests/test_support.h"

namespace {

using test_support::Manifest;
using test_support::ManifestEntry;

template <class T>
T Field(T value) {
  return value;
}

void FreshLogs() {
  test_support::UseFreshDataFolder();
  ReloadScanHistory();
}

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}
void PutLe32(std::vector<uint8_t>* bytes, size_t offset, uint32_t value) {
  std::memcpy(bytes->data() + offset, &value, 4);
}

// A copy of a fixture in a temporary folder, patched by `patch`.
std::u16string PatchedCopy(const std::string& fixture,
                           const std::function<void(std::vector<uint8_t>*)>& patch) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(test_support::ReadWholeFile(test_support::FixturePath(fixture), &bytes));
  patch(&bytes);
  const std::u16string path =
      platform::JoinPath(test_support::MakeTempFolder("exfat"), platform::Utf8ToUtf16(fixture));
  EXPECT_TRUE(test_support::WriteWholeFile(path, bytes));
  return path;
}

std::string RestoreToHash(IFileRecoveryParse& engine, const FoundEntry& entry, WinError* result) {
  const std::u16string path =
      platform::JoinPath(test_support::MakeTempFolder("exfat-restore"), u"out.bin");
  *result = engine.Restore(&entry, path.c_str(), 0);
  return test_support::Sha256OfFile(path);
}

// The layout fields of an image's boot sector.
struct Layout {
  uint32_t clusterBytes = 0;
  uint64_t fatByte = 0;
  uint64_t heapByte = 0;
  uint64_t ClusterByte(uint32_t cluster) const { return heapByte + uint64_t(cluster - 2) * clusterBytes; }
};
Layout LayoutOf(const std::vector<uint8_t>& image) {
  Layout layout;
  const uint32_t sectorBytes = 1u << image[108];
  layout.clusterBytes = sectorBytes << image[109];
  layout.fatByte = uint64_t(Le32(image, 80)) * sectorBytes;
  layout.heapByte = uint64_t(Le32(image, 88)) * sectorBytes;
  return layout;
}

// The byte offset of the file entry whose set names `name` (UTF-8, ASCII
// only) in the directory bytes of the image; 0 when none.
uint64_t FindEntrySet(const std::vector<uint8_t>& image, const std::string& name) {
  std::u16string wide(name.begin(), name.end());
  for (size_t offset = LayoutOf(image).heapByte; offset + 96 <= image.size(); offset += 32) {
    ExfatEntrySet set;
    if (IsExfatFileEntry(&image[offset]) &&
        ParseExfatEntrySet(&image[offset], image.size() - offset, &set) && set.name == wide)
      return offset;
  }
  return 0;
}

// Writes the set checksum of the entry set at `offset` again after a patch.
void SealEntrySet(std::vector<uint8_t>* image, uint64_t offset) {
  const uint32_t count = (*image)[offset + 1] + 1u;
  const uint16_t sum = ExfatEntrySetChecksum(&(*image)[offset], count);
  std::memcpy(&(*image)[offset + 2], &sum, 2);
}

struct ScanResult {
  std::unique_ptr<IFileRecoveryParse> engine;
  std::map<std::string, FoundEntry> tree;
};

ScanResult QuickScan(const std::u16string& image) {
  FreshLogs();
  ScanResult result;
  result.engine = CreateImageEngine(image, u'X', false);
  if (!result.engine) return result;
  EXPECT_EQ(kErrorSuccess, result.engine->Scan(nullptr));
  result.tree = test_support::CollectFoundTree(*result.engine);
  return result;
}

class ExfatCard : public testing::TestWithParam<const char*> {};

TEST_P(ExfatCard, FindsEveryDeletedFileInItsFolderAndRestoresItByteForByte) {
  const std::u16string image = test_support::FixturePath(GetParam());
  REQUIRE_FIXTURE(image);
  Manifest manifest;
  std::string error;
  ASSERT_TRUE(test_support::LoadFixtureManifest(GetParam(), &manifest, &error)) << error;
  SourceReport report;
  ASSERT_EQ(kErrorSuccess, ClassifyImage(image, &report));
  EXPECT_EQ(VolumeClass::Exfat, report.volumeClass);
  EXPECT_STREQ("exFAT", VolumeClassName(report.volumeClass));

  ScanResult scan = QuickScan(image);
  ASSERT_NE(nullptr, scan.engine);
  const CVolumeConditions conditions(scan.engine.get());
  uint32_t deletedFiles = 0;
  for (const ManifestEntry& item : manifest.entries) {
    const auto found = scan.tree.find(item.path);
    if (item.IsFolder()) {
      if (!item.deleted) continue;
      ASSERT_NE(scan.tree.end(), found) << item.path;
      EXPECT_EQ(1u, Field(found->second.isFolder));
      EXPECT_EQ(1u, Field(found->second.isDeleted));
      continue;
    }
    if (!item.deleted) {
      EXPECT_EQ(scan.tree.end(), found) << "live file reported: " << item.path;
      continue;
    }
    ++deletedFiles;
    ASSERT_NE(scan.tree.end(), found) << item.path;
    const FoundEntry& entry = found->second;
    EXPECT_EQ(uint32_t{kEngineExfatQuick}, Field(entry.engineKind));
    EXPECT_EQ(u'X', Field(entry.volumeTag));
    EXPECT_EQ(item.size, Field(entry.size)) << item.path;
    EXPECT_EQ(std::stoi(manifest.Property("cluster_bytes")), Field(entry.clusterBytes));
    EXPECT_EQ(1u, Field(entry.dataIntact)) << item.path;
    EXPECT_NE(0u, Field(entry.modified)) << item.path;
    const FileCondition condition = conditions.ConditionOf(entry);
    if (item.HasFlag("fragmented") && condition != FileCondition::Intact) {
      // The chain is zeroed: the free clusters from the first one on are
      // taken, and where the type's check cannot find the fragments, shown
      // for what they are.
      EXPECT_EQ(FileCondition::PartlyOverwritten, condition) << item.path;
      continue;
    }
    EXPECT_EQ(FileCondition::Intact, condition) << item.path;
    WinError result = 1;
    EXPECT_EQ(item.sha256, RestoreToHash(*scan.engine, entry, &result)) << item.path;
    EXPECT_EQ(kErrorSuccess, result) << item.path;
  }
  EXPECT_EQ(8u, deletedFiles);
  uint32_t counted = 0;
  ASSERT_EQ(kErrorSuccess, scan.engine->CountFiles(nullptr, 0, &counted));
  EXPECT_EQ(deletedFiles, counted);
  // Only folders on the way to a recorded file are listed.
  EXPECT_EQ(scan.tree.end(), scan.tree.find("DCIM/100CANON/IMG_0001.JPG"));
  EXPECT_NE(scan.tree.end(), scan.tree.find("DCIM/101CANON"));
}

INSTANTIATE_TEST_SUITE_P(Cards, ExfatCard, testing::Values("exfat-32k.img", "exfat-128k.img"));

// The main boot sector damaged: the backup boot region (sectors 12-23, its
// checksum whole) gives the volume; both damaged: no exFAT volume at all.
TEST(ExfatBootRegion, BackupRegionStandsInForADamagedMainOne) {
  const std::u16string fixture = test_support::FixturePath("exfat-32k.img");
  REQUIRE_FIXTURE(fixture);
  const ScanResult sound = QuickScan(fixture);
  ASSERT_NE(nullptr, sound.engine);

  const std::u16string mainDamaged = PatchedCopy("exfat-32k.img", [](std::vector<uint8_t>* image) {
    std::memset(image->data(), 0, 512);
  });
  const ScanResult fromBackup = QuickScan(mainDamaged);
  ASSERT_NE(nullptr, fromBackup.engine);
  EXPECT_TRUE(static_cast<CFastExfatRecovery&>(*fromBackup.engine).UsedBackupBootRegion());
  EXPECT_EQ(sound.tree.size(), fromBackup.tree.size());
  for (const auto& [path, entry] : sound.tree) EXPECT_EQ(1u, fromBackup.tree.count(path)) << path;

  const std::u16string bothDamaged = PatchedCopy("exfat-32k.img", [](std::vector<uint8_t>* image) {
    std::memset(image->data(), 0, 512);
    (*image)[12 * 512 + 100] ^= 0xFF;  // the backup's checksum no longer matches
  });
  SourceReport report;
  ASSERT_EQ(kErrorSuccess, ClassifyImage(bothDamaged, &report));
  EXPECT_EQ(VolumeClass::Unrecognised, report.volumeClass);
  EXPECT_EQ(nullptr, CreateImageEngine(bothDamaged, 1, false));
}

// Windows may leave the FAT chain of a deleted chained file in place
// (exfat-fuse zeroes it): the chain is then followed as it stands.
TEST(ExfatDeletedChain, AChainLeftInPlaceIsFollowed) {
  const std::u16string fixture = test_support::FixturePath("exfat-32k.img");
  REQUIRE_FIXTURE(fixture);
  Manifest manifest;
  std::string error;
  ASSERT_TRUE(test_support::LoadFixtureManifest("exfat-32k.img", &manifest, &error)) << error;
  // The two files were written a cluster at a time in turn, each chunk
  // into the lowest free cluster: their clusters alternate until the
  // shorter one ends.
  const std::string path = "DCIM/101CANON/MVI_0003.MP4";
  const std::string other = "DCIM/101CANON/Scan Page.tiff";
  const ScanResult zeroed = QuickScan(fixture);
  ASSERT_EQ(1u, zeroed.tree.count(path));
  ASSERT_EQ(1u, zeroed.tree.count(other));
  const FoundEntry& video = zeroed.tree.at(path);
  const uint64_t clusterBytes = static_cast<uint32_t>(video.clusterBytes);
  const uint64_t videoClusters = (video.size + clusterBytes - 1) / clusterBytes;
  const uint64_t otherClusters = (zeroed.tree.at(other).size + clusterBytes - 1) / clusterBytes;
  ASSERT_EQ(Field(video.id) + 1, Field(zeroed.tree.at(other).id));
  std::vector<uint32_t> clusters;
  for (uint64_t i = 0; i < videoClusters; ++i) {
    const uint64_t shared = std::min(i, otherClusters);
    clusters.push_back(static_cast<uint32_t>(video.id + i + shared));
  }

  // The chain restored into the FAT: the copy follows it.
  const std::u16string kept = PatchedCopy("exfat-32k.img", [&](std::vector<uint8_t>* image) {
    const Layout layout = LayoutOf(*image);
    for (size_t i = 0; i < clusters.size(); ++i) {
      const uint32_t next = i + 1 < clusters.size() ? clusters[i + 1] : 0xFFFFFFFFu;
      PutLe32(image, layout.fatByte + uint64_t(clusters[i]) * 4, next);
    }
  });
  const ScanResult chained = QuickScan(kept);
  ASSERT_EQ(1u, chained.tree.count(path));
  WinError result = 1;
  EXPECT_EQ(manifest.Find(path)->sha256, RestoreToHash(*chained.engine, chained.tree.at(path), &result));
  EXPECT_EQ(kErrorSuccess, result);
}

// A file whose valid data length is short of its size (space allocated
// ahead, as a camera does while recording) reads as zeros past it.
TEST(ExfatValidLength, BytesPastTheValidLengthComeBackAsZeros) {
  const std::u16string fixture = test_support::FixturePath("exfat-32k.img");
  REQUIRE_FIXTURE(fixture);
  const std::string song = "Summer Song.mp3";
  constexpr uint32_t kValid = 1000;
  std::vector<uint8_t> original;
  const std::u16string patched = PatchedCopy("exfat-32k.img", [&](std::vector<uint8_t>* image) {
    const uint64_t set = FindEntrySet(*image, song);
    ExfatEntrySet parsed;
    ASSERT_TRUE(ParseExfatEntrySet(&(*image)[set], image->size() - set, &parsed));
    const uint64_t data = LayoutOf(*image).ClusterByte(parsed.firstCluster);
    original.assign(image->begin() + static_cast<ptrdiff_t>(data),
                    image->begin() + static_cast<ptrdiff_t>(data + parsed.dataLength));
    PutLe32(image, set + 32 + 8, kValid);
    PutLe32(image, set + 32 + 12, 0);
    SealEntrySet(image, set);
  });
  ASSERT_FALSE(original.empty());
  const ScanResult scan = QuickScan(patched);
  ASSERT_EQ(1u, scan.tree.count(song));
  const std::u16string path =
      platform::JoinPath(test_support::MakeTempFolder("exfat-valid"), u"song.mp3");
  ASSERT_EQ(kErrorSuccess, scan.engine->Restore(&scan.tree.at(song), path.c_str(), 0));
  std::vector<uint8_t> restored;
  ASSERT_TRUE(test_support::ReadWholeFile(path, &restored));
  std::vector<uint8_t> expected(original.begin(), original.begin() + kValid);
  expected.resize(original.size(), 0);
  EXPECT_TRUE(restored == expected);
}

// The up-case table: compressed runs of identity mappings expanded, a
// table whose checksum fails replaced by the default mapping, and the name
// hash of every entry set of a real card computed over its up-cased name,
// under the card's own table and under the default mapping alike.
TEST(ExfatUpcase, TableExpansionAndNameHashes) {
  std::vector<uint8_t> table;
  const auto put = [&](uint16_t value) {
    table.push_back(static_cast<uint8_t>(value & 0xFF));
    table.push_back(static_cast<uint8_t>(value >> 8));
  };
  put(0xFFFF);
  put('a');  // 0 .. 0x60 map to themselves
  for (char16_t c = u'A'; c <= u'Z'; ++c) put(c);
  put(0xFFFF);
  put(0xE9 - '{');  // '{' .. 0xE8 map to themselves
  put(0xC9);        // e acute
  ExfatUpcase upcase;
  ASSERT_TRUE(upcase.Load(table.data(), table.size(), ExfatUpcaseChecksum(table.data(), table.size())));
  EXPECT_TRUE(upcase.FromVolume());
  const std::vector<std::pair<char16_t, char16_t>> expected = {
      {u'0', u'0'}, {u'a', u'A'}, {u'z', u'Z'}, {u'{', u'{'}, {0xE8, 0xE8}, {0xE9, 0xC9},
      {0xEA, 0xEA} /* past the table's end */};
  for (const auto& [c, upper] : expected) EXPECT_EQ(upper, upcase.Upper(c)) << int(c);
  EXPECT_FALSE(upcase.Load(table.data(), table.size(), 1234));
  EXPECT_FALSE(upcase.FromVolume());
  EXPECT_EQ(char16_t{0xCA}, upcase.Upper(0xEA));  // the default mapping again

  const std::u16string image = test_support::FixturePath("exfat-32k.img");
  REQUIRE_FIXTURE(image);
  FreshLogs();
  CFastExfatRecovery engine;
  ASSERT_EQ(kErrorSuccess, engine.OpenImage(image.c_str(), 1));
  ASSERT_EQ(kErrorSuccess, engine.Scan(nullptr));
  ASSERT_TRUE(engine.Upcase().FromVolume());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(test_support::ReadWholeFile(image, &bytes));
  const ExfatUpcase defaultMapping;
  uint32_t sets = 0;
  for (size_t offset = LayoutOf(bytes).heapByte; offset + 96 <= bytes.size(); offset += 32) {
    ExfatEntrySet set;
    if (!IsExfatFileEntry(&bytes[offset]) ||
        !ParseExfatEntrySet(&bytes[offset], bytes.size() - offset, &set))
      continue;
    SCOPED_TRACE(platform::Utf16ToUtf8(set.name));
    EXPECT_EQ(set.nameHash, ExfatNameHash(set.name, engine.Upcase()));
    EXPECT_EQ(set.nameHash, ExfatNameHash(set.name, defaultMapping));
    ++sets;
  }
  EXPECT_EQ(16u, sets);
}

// Hostile volumes: each patch breaks one structure; the scan ends, reads
// nothing outside the volume and keeps what the rest still gives.
TEST(ExfatHostileVolume, BrokenStructuresAreSkippedOrBounded) {
  const std::u16string fixture = test_support::FixturePath("exfat-32k.img");
  REQUIRE_FIXTURE(fixture);
  const ScanResult sound = QuickScan(fixture);
  const std::string holiday = "Holiday Photo 2021.JPG";
  const std::string song = "Summer Song.mp3";
  ASSERT_EQ(1u, sound.tree.count(holiday));
  ASSERT_EQ(1u, sound.tree.count(song));

  // `file` is the file the patch touches; whether it is still listed.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>*)> patch;
    const std::string& file;
    bool listed;
  };
  const std::vector<Case> cases = {
      {"a set checksum broken",
       [&](std::vector<uint8_t>* image) { (*image)[FindEntrySet(*image, holiday) + 2] ^= 0xFF; },
       holiday, false},
      {"a first cluster past the heap",
       [&](std::vector<uint8_t>* image) {
         const uint64_t set = FindEntrySet(*image, song);
         PutLe32(image, set + 32 + 20, 0xFFFFFF00u);
         SealEntrySet(image, set);
       },
       song, true},
      {"a contiguous file longer than the volume",
       [&](std::vector<uint8_t>* image) {
         const uint64_t set = FindEntrySet(*image, song);
         (*image)[set + 32 + 1] |= kExfatNoFatChain;
         PutLe32(image, set + 32 + 28, 0x7FFFFFFFu);  // data length's high half
         SealEntrySet(image, set);
       },
       song, true},
      {"the root's chain points to itself",
       [](std::vector<uint8_t>* image) {
         const Layout layout = LayoutOf(*image);
         const uint32_t root = Le32(*image, 96);
         PutLe32(image, layout.fatByte + uint64_t(root) * 4, root);
       },
       holiday, true},
      {"a folder's chain runs in a ring",
       [&](std::vector<uint8_t>* image) {
         const Layout layout = LayoutOf(*image);
         ExfatEntrySet set;
         const uint64_t dcim = FindEntrySet(*image, "DCIM");
         ASSERT_TRUE(ParseExfatEntrySet(&(*image)[dcim], image->size() - dcim, &set));
         (*image)[dcim + 32 + 1] &= static_cast<uint8_t>(~kExfatNoFatChain);
         PutLe32(image, layout.fatByte + uint64_t(set.firstCluster) * 4, set.firstCluster);
       },
       holiday, true},
      {"the cluster count far beyond the image",
       [](std::vector<uint8_t>* image) { PutLe32(image, 92, 0x0FFFFF00u); },
       holiday, true},
      {"a name hash that disagrees with the name, the set checksum sealed",
       [&](std::vector<uint8_t>* image) {
         const uint64_t set = FindEntrySet(*image, holiday);
         (*image)[set + 32 + 4] ^= 1;
         SealEntrySet(image, set);
       },
       holiday, false},
      {"the up-case table's checksum broken (the default mapping judges ASCII names)",
       [](std::vector<uint8_t>* image) {
         const uint64_t root = LayoutOf(*image).ClusterByte(Le32(*image, 96));
         for (uint64_t at = root; at < root + 32 * 16; at += 32)
           if ((*image)[at] == kExfatUpcaseEntry) (*image)[at + 4] ^= 1;
       },
       holiday, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScanResult scan = QuickScan(PatchedCopy("exfat-32k.img", c.patch));
    if (!scan.engine) continue;  // refused as no exFAT volume: fine too
    EXPECT_EQ(c.listed, scan.tree.count(c.file) == 1);
    // Every listed file restores or fails cleanly.
    for (const auto& [path, entry] : scan.tree) {
      if (entry.isFolder) continue;
      WinError result = 0;
      RestoreToHash(*scan.engine, entry, &result);
      if (path == c.file && c.listed && &c.file == &song) {
        EXPECT_NE(kErrorSuccess, result) << "a copy of data that is not there";
      }
    }
  }
}

}  // namespace
