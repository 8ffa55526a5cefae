// The exFAT part of the deep scan: entry sets found in the pass, filed into
// folders by the cluster they lie in, on a camera card quick-formatted by
// mkfs.exfat after use (tools/fixtures/make_18_exfat.sh), and the part's
// sector test on sets broken one way at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "engines/deep_scan.h"
#include "engines/engine_factory.h"
#include "engines/exfat/exfat_deep_scan.h"
#include "engines/exfat/exfat_format.h"
#include "engines/exfat/exfat_layout_guess.h"
#include "engines/found_tree.h"
#include "platform/platform.h"
#include "scanlog/scan_history.h"
#include "tests/fixture_support.h"
#include "tests/test_support.h"

namespace {

using test_support::Manifest;
using test_support::ManifestEntry;

struct Listed {
  std::string path;  // '\' between names
  FoundEntry entry;
};

std::vector<Listed> ListFiles(IFileRecoveryParse& engine) {
  std::vector<Listed> files;
  WalkFoundTree(engine, [&](const FoundTreeItem& item) {
    if (item.entry->isFolder != 0) return true;
    files.push_back({platform::Utf16ToUtf8(*item.folderPath) +
                         test_support::AnsiNameToUtf8(item.entry->name, sizeof item.entry->name),
                     *item.entry});
    return true;
  });
  return files;
}

std::string RestoreToHash(IFileRecoveryParse& engine, const FoundEntry& entry) {
  const std::u16string path =
      platform::JoinPath(test_support::MakeTempFolder("exfat-deep"), u"out.bin");
  if (engine.Restore(&entry, path.c_str(), 0) != kErrorSuccess) return "not restored";
  return test_support::Sha256OfFile(path);
}

// After a quick format the top-level entry sets are gone with the old root;
// every file below a folder comes back with its name, below a lost folder
// named by the cluster of its top folder and the folders under it by their
// names, and a contiguous file with its exact data.
TEST(ExfatDeepScan, QuickFormattedCardGivesBackNamesFoldersAndContiguousFiles) {
  const std::u16string image = test_support::FixturePath("exfat-32k-reformatted.img");
  REQUIRE_FIXTURE(image);
  Manifest manifest;
  std::string error;
  ASSERT_TRUE(test_support::LoadFixtureManifest("exfat-32k-reformatted.img", &manifest, &error))
      << error;
  test_support::UseFreshDataFolder();
  ReloadScanHistory();
  std::unique_ptr<IFileRecoveryParse> engine = CreateImageEngine(image, 7, true);
  ASSERT_NE(nullptr, engine);
  ASSERT_EQ(kErrorSuccess, engine->Scan(nullptr));
  const std::vector<Listed> files = ListFiles(*engine);

  uint32_t checked = 0;
  for (const ManifestEntry& item : manifest.entries) {
    const size_t slash = item.path.find('/');
    if (item.IsFolder() || slash == std::string::npos) continue;
    std::string below = item.path.substr(slash + 1);
    for (char& c : below)
      if (c == '/') c = '\\';
    const std::regex wanted("LostFolder[0-9]+\\\\" +
                            std::regex_replace(below, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"));
    const Listed* found = nullptr;
    for (const Listed& file : files) {
      if (std::regex_match(file.path, wanted)) found = &file;
    }
    ASSERT_NE(nullptr, found) << item.path;
    EXPECT_EQ(uint32_t{kEngineExfatDeep}, uint32_t{found->entry.engineKind});
    EXPECT_EQ(item.size, uint64_t{found->entry.size}) << item.path;
    if (!item.HasFlag("fragmented")) {
      EXPECT_EQ(item.sha256, RestoreToHash(*engine, found->entry)) << item.path;
    }
    ++checked;
  }
  EXPECT_EQ(8u, checked);
}

// The offset of the first whole entry set named `name` in `bytes`; 0 when
// there is none.
size_t FindSetOffset(const std::vector<uint8_t>& bytes, const std::u16string& name) {
  for (size_t offset = 0; offset + 512 <= bytes.size(); offset += 32) {
    ExfatEntrySet set;
    if (IsExfatFileEntry(&bytes[offset]) &&
        ParseExfatEntrySet(&bytes[offset], bytes.size() - offset, &set) && set.name == name)
      return offset;
  }
  return 0;
}

// Deep-scans `disk` (written to a temporary image) and lists its files.
std::vector<Listed> DeepScanFiles(const std::vector<uint8_t>& disk, uint16_t tag,
                                  std::unique_ptr<IFileRecoveryParse>* engine) {
  const std::u16string image =
      platform::JoinPath(test_support::MakeTempFolder("exfat-disk"), u"disk.img");
  if (!test_support::WriteWholeFile(image, disk)) return {};
  test_support::UseFreshDataFolder();
  ReloadScanHistory();
  *engine = CreateImageEngine(image, tag, true);
  if (*engine == nullptr || (*engine)->Scan(nullptr) != kErrorSuccess) return {};
  return ListFiles(**engine);
}

// Cards whose boot sectors the pass cannot use as the volume's own: a whole
// disk whose partition table is gone (the card 1 MiB in, behind zeros; the
// pass meets its boot sector and takes the layout from it), and cards whose
// main and backup boot regions (sectors 0-23) are zeroed (the cluster size
// and heap are inferred from the entry sets, the root from its bitmap and
// up-case entries). Every file, live or deleted, comes back under its full
// path, contiguous ones exactly.
TEST(ExfatDeepScan, CardWithoutUsableBootSectorGivesBackPathsAndContiguousFiles) {
  struct Case {
    const char* fixture;
    size_t lead;      // zero bytes before the card
    bool zeroBoot;    // both boot regions zeroed
    uint32_t exact;   // files expected back byte for byte
  };
  const Case cases[] = {
      {"exfat-32k.img", 1u << 20, false, 9},
      {"exfat-32k.img", 0, true, 9},
      {"exfat-128k.img", 0, true, 9},
  };
  uint16_t tag = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + (c.zeroBoot ? ", boot regions zeroed" : ", lost partition"));
    const std::u16string fixture = test_support::FixturePath(c.fixture);
    REQUIRE_FIXTURE(fixture);
    Manifest manifest;
    std::string error;
    ASSERT_TRUE(test_support::LoadFixtureManifest(c.fixture, &manifest, &error)) << error;
    std::vector<uint8_t> card;
    ASSERT_TRUE(test_support::ReadWholeFile(fixture, &card));
    if (c.zeroBoot) std::fill(card.begin(), card.begin() + 2 * kExfatBootRegionSectors * 512, 0);
    std::vector<uint8_t> disk(c.lead + card.size(), 0);
    std::copy(card.begin(), card.end(), disk.begin() + static_cast<ptrdiff_t>(c.lead));
    std::unique_ptr<IFileRecoveryParse> engine;
    std::map<std::string, FoundEntry> byPath;
    for (const Listed& file : DeepScanFiles(disk, tag++, &engine)) byPath[file.path] = file.entry;
    uint32_t checked = 0;
    for (const ManifestEntry& item : manifest.entries) {
      if (item.IsFolder() || item.HasFlag("fragmented")) continue;
      std::string path = item.path;
      for (char& ch : path)
        if (ch == '/') ch = '\\';
      const auto found = byPath.find(path);
      ASSERT_NE(byPath.end(), found) << item.path;
      EXPECT_EQ(item.sha256, RestoreToHash(*engine, found->second)) << item.path;
      ++checked;
    }
    EXPECT_EQ(c.exact, checked);
  }
}

// Too little evidence gives no data rather than wrong data: with the boot
// regions, the root and DCIM zeroed, only "Sub Folder" is still named by a
// set, one folder start cannot fix a cluster size and a heap, and the sets
// that remain are listed without data.
TEST(ExfatDeepScan, TooLittleEvidenceListsSetsWithoutData) {
  const std::u16string fixture = test_support::FixturePath("exfat-32k.img");
  REQUIRE_FIXTURE(fixture);
  std::vector<uint8_t> card;
  ASSERT_TRUE(test_support::ReadWholeFile(fixture, &card));
  ExfatGeometry g;
  ASSERT_TRUE(ParseExfatBootSector(card.data(), card.size(), &g));
  const size_t dcim = FindSetOffset(card, u"DCIM");
  ASSERT_NE(0u, dcim);
  ExfatEntrySet dcimSet;
  ASSERT_TRUE(ParseExfatEntrySet(&card[dcim], card.size() - dcim, &dcimSet));
  const auto zeroCluster = [&](uint32_t cluster) {
    const auto at = card.begin() + static_cast<ptrdiff_t>(g.ClusterSector(cluster) * 512);
    std::fill(at, at + g.ClusterBytes(), 0);
  };
  zeroCluster(g.rootCluster);
  zeroCluster(dcimSet.firstCluster);
  std::fill(card.begin(), card.begin() + 2 * kExfatBootRegionSectors * 512, 0);

  std::unique_ptr<IFileRecoveryParse> engine;
  uint32_t listed = 0;
  for (const Listed& file : DeepScanFiles(card, 9, &engine)) {
    if (file.entry.engineKind != kEngineExfatDeep) continue;
    SCOPED_TRACE(file.path);
    EXPECT_EQ(0, int32_t{file.entry.clusterBytes});
    EXPECT_EQ("not restored", RestoreToHash(*engine, file.entry));
    ++listed;
  }
  EXPECT_LE(2u, listed);
}

// Three folders in clusters 5-7 (32 KiB clusters, heap at 4096) and a
// long directory elsewhere whose sectors all begin with a set. Both the
// true layout and layouts of a few sectors per cluster that line the
// folders up on that directory get three votes (the deep part breaks such
// ties by the files each layout puts in place); a layout that puts a
// folder inside itself is none; one folder is no evidence.
TEST(ExfatDeepScan, LayoutGuessVotesByFolderStarts) {
  ExfatGuessEvidence evidence;
  for (uint32_t cluster = 5; cluster <= 7; ++cluster) {
    evidence.folderClusters.push_back(cluster);
    evidence.folderSets.emplace_back(4096 + 10, cluster);  // in the root, cluster 2
    evidence.setStarts.push_back(4096 + uint64_t(cluster - 2) * 64);
  }
  for (uint64_t s = 9000; s < 9010; ++s) evidence.setStarts.push_back(s);
  const std::vector<ExfatLayoutGuess> guesses = RankExfatLayouts(evidence, 65536, 24, 16);
  bool trueLayout = false;
  for (const ExfatLayoutGuess& guess : guesses) {
    EXPECT_EQ(3u, guess.folderVotes);
    trueLayout = trueLayout || (guess.sectorsPerCluster == 64 && guess.heapSector == 4096);
    for (const auto& folder : evidence.folderSets)
      EXPECT_NE(folder.second, guess.ClusterHolding(folder.first));
  }
  EXPECT_TRUE(trueLayout);
  evidence.folderClusters.resize(1);
  EXPECT_TRUE(RankExfatLayouts(evidence, 65536, 24, 16).empty());
}

// The sector test takes a whole set with its checksum and nothing else.
TEST(ExfatDeepScan, SectorTestTakesWholeSetsOnly) {
  const std::u16string image = test_support::FixturePath("exfat-32k.img");
  REQUIRE_FIXTURE(image);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(test_support::ReadWholeFile(image, &bytes));
  // The sector that holds the set of "IMG_0001.JPG" (a live file in DCIM/100CANON).
  const size_t setOffset = FindSetOffset(bytes, u"IMG_0001.JPG");
  ASSERT_NE(0u, setOffset);
  const size_t sectorStart = setOffset / 512 * 512;
  const size_t inSector = setOffset - sectorStart;

  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>*)> patch;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"the set as written", [](std::vector<uint8_t>*) {}, true},
      {"its checksum broken", [&](std::vector<uint8_t>* s) { (*s)[inSector + 2] ^= 1; }, false},
      {"a name character changed", [&](std::vector<uint8_t>* s) { (*s)[inSector + 64 + 2] ^= 1; },
       false},
      {"too many secondary entries", [&](std::vector<uint8_t>* s) { (*s)[inSector + 1] = 19; },
       false},
      {"its name hash changed, the checksum sealed",
       [&](std::vector<uint8_t>* s) {
         (*s)[inSector + 32 + 4] ^= 1;
         const uint16_t sum = ExfatEntrySetChecksum(&(*s)[inSector], 3);
         std::memcpy(&(*s)[inSector + 2], &sum, 2);
       },
       false},
      {"its stream entry deleted alone",
       [&](std::vector<uint8_t>* s) { (*s)[inSector + 32] &= 0x7F; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> sector(bytes.begin() + static_cast<ptrdiff_t>(sectorStart),
                                bytes.begin() + static_cast<ptrdiff_t>(sectorStart + 1024));
    // Only this set: the other entries of the sector are cleared.
    for (size_t i = 0; i < 512; i += 32)
      if (i < inSector || i >= inSector + 96) std::memset(&sector[i], 0, 32);
    c.patch(&sector);
    CProfessionalExfatRecovery part;
    EXPECT_EQ(c.taken, part.OnSector(sector.data(), sector.size(), 100));
  }
}

// A set cut by the end of the pass's buffer is read whole from the source.
TEST(ExfatDeepScan, SetCutByTheBufferEndIsReadFromTheSource) {
  const std::u16string image = test_support::FixturePath("exfat-32k.img");
  REQUIRE_FIXTURE(image);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(test_support::ReadWholeFile(image, &bytes));
  const size_t setOffset = FindSetOffset(bytes, u"IMG_0001.JPG");
  ASSERT_NE(0u, setOffset);
  const uint64_t sector = setOffset / 512;
  const size_t inSector = setOffset % 512;
  CProfessionalExfatRecovery part;
  ASSERT_EQ(kErrorSuccess, part.OpenImage(image.c_str(), 1));
  std::vector<uint8_t> cut(bytes.begin() + static_cast<ptrdiff_t>(sector * 512),
                           bytes.begin() + static_cast<ptrdiff_t>(setOffset + 64));
  cut.resize(512, 0xEE);  // what lies past the buffer's end is not the set
  std::fill(cut.begin(), cut.begin() + static_cast<ptrdiff_t>(inSector), 0);
  EXPECT_TRUE(part.OnSector(cut.data(), inSector + 64, sector));
}

}  // namespace
