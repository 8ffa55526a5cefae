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

// A whole disk whose partition table is gone: the card's volume lies 1 MiB
// in, behind zeros. The pass meets its boot sector, takes the layout from
// it, and every file, live or deleted, comes back under its full path
// (the root's sets name the top folders), contiguous ones exactly.
TEST(ExfatDeepScan, LostPartitionIsReadFromTheBootSectorThePassMeets) {
  const std::u16string fixture = test_support::FixturePath("exfat-32k.img");
  REQUIRE_FIXTURE(fixture);
  Manifest manifest;
  std::string error;
  ASSERT_TRUE(test_support::LoadFixtureManifest("exfat-32k.img", &manifest, &error)) << error;
  std::vector<uint8_t> card;
  ASSERT_TRUE(test_support::ReadWholeFile(fixture, &card));
  constexpr size_t kLead = 1u << 20;
  std::vector<uint8_t> disk(kLead + card.size(), 0);
  std::copy(card.begin(), card.end(), disk.begin() + static_cast<ptrdiff_t>(kLead));
  const std::u16string image =
      platform::JoinPath(test_support::MakeTempFolder("exfat-disk"), u"disk.img");
  ASSERT_TRUE(test_support::WriteWholeFile(image, disk));
  test_support::UseFreshDataFolder();
  ReloadScanHistory();
  std::unique_ptr<IFileRecoveryParse> engine = CreateImageEngine(image, 8, true);
  ASSERT_NE(nullptr, engine);
  ASSERT_EQ(kErrorSuccess, engine->Scan(nullptr));
  std::map<std::string, FoundEntry> byPath;
  for (const Listed& file : ListFiles(*engine)) byPath[file.path] = file.entry;
  uint32_t checked = 0;
  for (const ManifestEntry& item : manifest.entries) {
    if (item.IsFolder() || item.HasFlag("fragmented")) continue;
    std::string path = item.path;
    for (char& c : path)
      if (c == '/') c = '\\';
    const auto found = byPath.find(path);
    ASSERT_NE(byPath.end(), found) << item.path;
    EXPECT_EQ(item.sha256, RestoreToHash(*engine, found->second)) << item.path;
    ++checked;
  }
  EXPECT_EQ(9u, checked);
}

// The sector test takes a whole set with its checksum and nothing else.
TEST(ExfatDeepScan, SectorTestTakesWholeSetsOnly) {
  const std::u16string image = test_support::FixturePath("exfat-32k.img");
  REQUIRE_FIXTURE(image);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(test_support::ReadWholeFile(image, &bytes));
  // The sector that holds the set of "IMG_0001.JPG" (a live file in DCIM/100CANON).
  const std::u16string name = u"IMG_0001.JPG";
  size_t setOffset = 0;
  for (size_t offset = 0; offset + 512 <= bytes.size() && setOffset == 0; offset += 32) {
    ExfatEntrySet set;
    if (IsExfatFileEntry(&bytes[offset]) &&
        ParseExfatEntrySet(&bytes[offset], bytes.size() - offset, &set) && set.name == name)
      setOffset = offset;
  }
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
  size_t setOffset = 0;
  for (size_t offset = 0; offset + 512 <= bytes.size() && setOffset == 0; offset += 32) {
    ExfatEntrySet set;
    if (IsExfatFileEntry(&bytes[offset]) &&
        ParseExfatEntrySet(&bytes[offset], bytes.size() - offset, &set) &&
        set.name == u"IMG_0001.JPG")
      setOffset = offset;
  }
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
