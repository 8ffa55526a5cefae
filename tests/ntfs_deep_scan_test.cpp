// The deep NTFS engine driven as the composite deep scan drives it (tests/
// ntfs_deep_driver.h): on a volume formatted again over its files
// (tools/fixtures/make_25_ntfs_reformatted.sh), on the intact volume, on a
// whole-disk image with an NTFS partition, and on copies patched where no
// tool makes the case (folders naming each other, impossible cluster sizes,
// sizes no run holds, an unreadable folder record).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engines/found_tree.h"
#include "engines/ntfs/ntfs_deep_scan.h"
#include "engines/ntfs/ntfs_quick_scan.h"
#include "engines/ntfs/ntfs_record.h"
#include "platform/platform.h"
#include "scanlog/scan_history.h"
#include "tests/fixture_support.h"
#include "tests/ntfs_deep_driver.h"
#include "tests/sha256.h"
#include "tests/test_support.h"

namespace {

using test_support::Manifest;
using test_support::ManifestEntry;

constexpr uint64_t kMftSector = 32;  // ntfs-4k.img: $MFT at cluster 4

template <class T>
T Field(T value) {
  return value;
}

void FreshLogs() {
  test_support::UseFreshDataFolder();
  ReloadScanHistory();
}

bool LoadManifest(const std::string& image, Manifest* manifest) {
  std::string error;
  const bool loaded = test_support::LoadFixtureManifest(image, manifest, &error);
  EXPECT_TRUE(loaded) << error;
  return loaded;
}

std::string RestoreToHash(IFileRecoveryParse& engine, const FoundEntry& entry, WinError* result) {
  const std::u16string path =
      platform::JoinPath(test_support::MakeTempFolder("ntfs-deep-restore"), u"out.bin");
  *result = engine.Restore(&entry, path.c_str(), 0);
  return test_support::Sha256OfFile(path);
}

// Where the deep scan shows a file of the manifest: below the lost folder
// of its reused parent, or where it was.
std::string ExpectedPath(const ManifestEntry& file, const Manifest& manifest,
                         const std::string& prefix = "") {
  std::string path = file.path.substr(prefix.size());
  if (!file.HasFlag("reused-folder")) return path;
  const std::string parent = path.substr(0, path.find('/'));
  return "LostFolder" + manifest.Find(prefix + parent)->FlagValue("record") + "/" + file.Name();
}

uint64_t RecordSector(uint32_t record) { return kMftSector + 2ull * record; }

// The bytes of a fixture; `image` gets the path of a temp copy to write.
std::vector<uint8_t> FixtureBytes(const std::string& fixture, std::u16string* image) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(test_support::ReadWholeFile(test_support::FixturePath(fixture), &bytes));
  *image = platform::JoinPath(test_support::MakeTempFolder("ntfs-deep-patch"),
                              platform::Utf8ToUtf16(fixture));
  return bytes;
}

// Writes record `record` of `bytes` into the image file at its place.
void WriteRecord(const std::u16string& image, const std::vector<uint8_t>& bytes, uint32_t record) {
  platform::FileHandle file = platform::kInvalidHandle;
  ASSERT_EQ(kErrorSuccess, platform::OpenFile(image, platform::Access::ReadWrite,
                                              platform::Disposition::OpenExisting, &file));
  uint32_t written = 0;
  EXPECT_EQ(kErrorSuccess, platform::Seek(file, RecordSector(record) * 512));
  EXPECT_EQ(kErrorSuccess,
            platform::WriteSome(file, bytes.data() + RecordSector(record) * 512, 1024, &written));
  EXPECT_EQ(1024u, written);
  platform::CloseFile(file);
}

// A whole-image deep scan with a fresh log; the tree it lists.
std::map<std::string, FoundEntry> ScanImage(CProfessionalNtfsRecovery& engine,
                                            const std::u16string& image) {
  FreshLogs();
  EXPECT_EQ(kErrorSuccess, engine.OpenImage(image.c_str(), 1));
  EXPECT_EQ(kErrorSuccess, test_support::DriveNtfsDeepScan(engine, image));
  return test_support::CollectFoundTree(engine);
}

// Changes a record of `size` bytes as NTFS would: the fix-ups are undone,
// `change` edits the record, and the update sequence is put back so the
// record still reads as whole.
void PatchRecordBytes(uint8_t* bytes, uint32_t size, const std::function<void(uint8_t*)>& change) {
  const uint16_t usn = ntfs::Le16(bytes + 0x30);
  ASSERT_EQ(ntfs::FixupResult::Applied, ntfs::ApplyFixups(bytes, size));
  change(bytes);
  for (uint32_t stride = 0; stride < size / 512; ++stride) {
    uint8_t* end = bytes + 512 * (stride + 1) - 2;
    std::memcpy(bytes + 0x32 + 2 * stride, end, 2);
    end[0] = static_cast<uint8_t>(usn);
    end[1] = static_cast<uint8_t>(usn >> 8);
  }
}

// The same for a 1,024-byte record of ntfs-4k.img at its place.
void PatchRecord(std::vector<uint8_t>& image, uint32_t record,
                 const std::function<void(uint8_t*)>& change) {
  PatchRecordBytes(image.data() + RecordSector(record) * 512, 1024, change);
}

// The first attribute of `type` in a fixed-up record.
uint8_t* FindAttribute(uint8_t* record, uint32_t type) {
  const uint32_t size = ntfs::Le32(record + 0x1C);
  for (uint32_t at = ntfs::Le16(record + 0x14); at + 8 < size;) {
    if (ntfs::Le32(record + at) == type) return record + at;
    const uint32_t length = ntfs::Le32(record + at + 4);
    if (length == 0 || ntfs::Le32(record + at) == ntfs::kAttrEnd) break;
    at += length;
  }
  ADD_FAILURE() << "no attribute " << type;
  static uint8_t none[0x80] = {};
  return none;
}

void SetParent(std::vector<uint8_t>& image, uint32_t record, uint32_t parent) {
  PatchRecord(image, record, [parent](uint8_t* bytes) {
    uint8_t* name = FindAttribute(bytes, ntfs::kAttrFileName);
    std::memcpy(name + ntfs::Le16(name + 0x14), &parent, 4);
  });
}

// --------------------------------------------------- reformatted volume ----

// The measurement: every file that was on the volume before `mkntfs -Q`
// formatted it again (live or already deleted then), looked for where the
// deep scan puts it and restored. The pass covers the new volume's free
// space, as the composite does on a recognised volume.
TEST(NtfsDeepScan, FindsTheFilesOfAVolumeFormattedAgainAndRestoresThemByteForByte) {
  const std::u16string image = test_support::FixturePath("ntfs-4k-reformatted.img");
  REQUIRE_FIXTURE(image);
  Manifest manifest;
  ASSERT_TRUE(LoadManifest("ntfs-4k-reformatted.img", &manifest));
  FreshLogs();
  CProfessionalNtfsRecovery engine;
  ASSERT_EQ(kErrorSuccess, engine.OpenImage(image.c_str(), u'R'));
  const std::vector<test_support::SectorRange> free = test_support::NtfsFreeExtents(image);
  ASSERT_FALSE(free.empty());
  ASSERT_EQ(kErrorSuccess, test_support::DriveNtfsDeepScan(engine, image, free));
  const std::map<std::string, FoundEntry> tree = test_support::CollectFoundTree(engine);

  uint32_t files = 0;
  uint32_t identical = 0;
  std::vector<std::string> missing;
  for (const ManifestEntry& item : manifest.entries) {
    if (item.IsFolder()) continue;
    ++files;
    const auto found = tree.find(ExpectedPath(item, manifest));
    if (found == tree.end()) {
      missing.push_back(item.path + ": not found");
      continue;
    }
    const FoundEntry& entry = found->second;
    EXPECT_EQ(u'R', Field(entry.volumeTag));
    EXPECT_EQ(2u, Field(entry.engineKind));
    EXPECT_EQ(std::stoul(item.FlagValue("record")), Field(entry.id)) << item.path;
    EXPECT_EQ(item.size, Field(entry.size)) << item.path;
    EXPECT_EQ(0u, Field(entry.volumeStart));
    if (!item.HasFlag("resident")) {
      EXPECT_EQ(4096, Field(entry.clusterBytes)) << item.path;
    }
    WinError result = 1;
    const std::string hash = RestoreToHash(engine, entry, &result);
    if (hash == item.sha256 && result == kErrorSuccess) {
      ++identical;
    } else {
      missing.push_back(item.path + ": restore " + std::to_string(result) + ", data differs");
    }
  }
  std::string report;
  for (const std::string& line : missing) report += "  " + line + "\n";
  std::printf("reformatted ntfs-4k: %u of %u files byte-identical\n%s", identical, files,
              report.c_str());
  EXPECT_EQ(files, identical) << report;

  // Old folders come back with their names; the one whose record a later
  // file took is lost, and its files are kept below a lost folder.
  for (const char* folder : {"DCIM", "DCIM/100CANON", "Music", "Videos", "Old Album",
                             "Old Album/Sub Folder"}) {
    ASSERT_EQ(1u, tree.count(folder)) << folder;
    EXPECT_EQ(1u, Field(tree.at(folder).isFolder));
  }
  char16_t path[260];
  ASSERT_EQ(kErrorSuccess,
            engine.GetEntryPath(&tree.at("Old Album/Sub Folder/Clip Movie.mp4"), path, 260));
  EXPECT_EQ(u"Old Album\\Sub Folder\\", std::u16string(path));

  // A whole folder tree restores below one folder; a resident file previews
  // into memory exactly.
  const std::u16string destination =
      platform::JoinPath(test_support::MakeTempFolder("ntfs-deep-folder"), u"Old Album");
  ASSERT_EQ(kErrorSuccess, engine.Restore(&tree.at("Old Album"), destination.c_str(), 0));
  EXPECT_EQ(manifest.Find("Old Album/Sub Folder/Clip Movie.mp4")->sha256,
            test_support::Sha256OfFile(
                platform::JoinPath(destination, u"Sub Folder/Clip Movie.mp4")));
  std::vector<uint8_t> memory(4096);
  uint32_t bytes = static_cast<uint32_t>(memory.size());
  const FoundEntry& tiny = tree.at("TINY.PNG");
  char16_t previewPath[260] = {};
  ASSERT_EQ(kErrorSuccess, engine.ExtractForPreview(&tiny, previewPath, memory.data(), &bytes,
                                                    nullptr, nullptr));
  const std::u16string preview = previewPath[0] ? std::u16string(previewPath) : std::u16string();
  if (preview.empty()) {
    memory.resize(bytes);
    EXPECT_EQ(manifest.Find("TINY.PNG")->sha256, test_support::Sha256Hex(memory));
  } else {
    EXPECT_EQ(manifest.Find("TINY.PNG")->sha256, test_support::Sha256OfFile(preview));
  }
}

// ------------------------------------------------------- intact volume ----

// On the volume itself every file record is reported, in use or deleted,
// each once; the table of known $MFTs holds the volume's own (from the boot
// sector, met again as record 0) and the copy of record 0 in $MFTMirr.
TEST(NtfsDeepScan, ReportsEveryFileOfAnIntactVolumeOnceAndKnowsItsMftAndMirror) {
  const std::u16string image = test_support::FixturePath("ntfs-4k.img");
  REQUIRE_FIXTURE(image);
  Manifest manifest;
  ASSERT_TRUE(LoadManifest("ntfs-4k.img", &manifest));
  FreshLogs();
  CProfessionalNtfsRecovery engine;
  ASSERT_EQ(kErrorSuccess, engine.OpenImage(image.c_str(), 9));
  // Before a log exists: nothing to list, count or search; no paths.
  std::vector<FoundEntry> none;
  uint32_t count = 7;
  EXPECT_EQ(kErrorSuccess, engine.ListFolder(nullptr, 0, &none));
  EXPECT_EQ(kErrorSuccess, engine.CountFiles(nullptr, 0, &count));
  EXPECT_TRUE(none.empty());
  char16_t path[260];
  EXPECT_EQ(kErrorInvalidParameter, engine.GetEntryPath(&none.emplace_back(), path, 260));
  std::vector<SearchHit> hits;
  EXPECT_EQ(0, engine.Search(u"jpg", &hits));
  ASSERT_EQ(1u, engine.KnownMfts().count(kMftSector));

  ASSERT_EQ(kErrorSuccess, test_support::DriveNtfsDeepScan(engine, image));
  std::vector<platform::FolderItem> logs;
  ASSERT_EQ(kErrorSuccess, platform::ListFolder(GetScanHistory().GetScanFolder(), &logs));
  ASSERT_FALSE(logs.empty());
  for (const platform::FolderItem& log : logs) {
    EXPECT_EQ(0u, log.name.rfind(u"Pro_Ntfs_0_", 0)) << platform::Utf16ToUtf8(log.name);
  }
  std::vector<uint8_t> boot;
  ASSERT_TRUE(test_support::ReadWholeFile(image, &boot));
  const uint64_t mirrorSector = ntfs::Le64(boot.data() + 0x38) * 8;
  EXPECT_EQ(2u, engine.KnownMfts().size());
  EXPECT_EQ(1u, engine.KnownMfts().count(mirrorSector));
  EXPECT_EQ(8u, engine.ClusterGuess());

  const std::map<std::string, FoundEntry> tree = test_support::CollectFoundTree(engine);
  std::map<uint32_t, int> reported;
  for (const auto& [name, entry] : tree) {
    if (!entry.isFolder) ++reported[Field(entry.id)];
  }
  for (const ManifestEntry& item : manifest.entries) {
    if (item.IsFolder()) continue;
    const auto found = tree.find(ExpectedPath(item, manifest));
    ASSERT_NE(tree.end(), found) << item.path;
    EXPECT_EQ(1, reported[Field(found->second.id)]) << item.path;
    EXPECT_EQ(kMftSector + 2 * std::stoull(item.FlagValue("record")),
              Field(found->second.entrySector));
  }
  WinError result = 1;
  const ManifestEntry* deleted = manifest.Find("Videos/Long Video Recording.mp4");
  EXPECT_EQ(deleted->sha256, RestoreToHash(engine, tree.at(deleted->path), &result));
  EXPECT_EQ(kErrorSuccess, result);
}

// ----------------------------------------------------------- whole disk ----

// A partitioned disk handed in as one unrecognised source: the NTFS
// partition's $MFT is learned from its record 0, its files are placed in it
// and restore from the partition's own sectors.
TEST(NtfsDeepScan, FindsThePartitionOfAWholeDiskThroughItsRecords) {
  const std::u16string image = test_support::FixturePath("mbr-disk.img");
  REQUIRE_FIXTURE(image);
  Manifest manifest;
  ASSERT_TRUE(LoadManifest("mbr-disk.img", &manifest));
  uint64_t partitionStart = 0;
  for (const std::string& partition : manifest.Properties("partition")) {
    if (partition.find("ntfs") != std::string::npos) {
      partitionStart = std::stoull(partition.substr(partition.find("start ") + 6));
    }
  }
  ASSERT_NE(0u, partitionStart);
  FreshLogs();
  CProfessionalNtfsRecovery engine;
  ASSERT_EQ(kErrorSuccess, engine.OpenImage(image.c_str(), 4));
  EXPECT_TRUE(engine.KnownMfts().empty());
  ASSERT_EQ(kErrorSuccess, test_support::DriveNtfsDeepScan(engine, image));
  ASSERT_FALSE(engine.KnownMfts().empty());
  EXPECT_EQ(partitionStart + kMftSector, engine.KnownMfts().begin()->first);

  const std::map<std::string, FoundEntry> tree = test_support::CollectFoundTree(engine);
  uint32_t files = 0;
  for (const ManifestEntry& item : manifest.entries) {
    if (item.IsFolder() || item.path.rfind("part2/", 0) != 0) continue;
    ++files;
    const auto found = tree.find(ExpectedPath(item, manifest, "part2/"));
    ASSERT_NE(tree.end(), found) << item.path;
    EXPECT_EQ(partitionStart, Field(found->second.volumeStart)) << item.path;
    WinError result = 1;
    EXPECT_EQ(item.sha256, RestoreToHash(engine, found->second, &result)) << item.path;
    EXPECT_EQ(kErrorSuccess, result) << item.path;
  }
  EXPECT_EQ(3u, files);
  uint64_t dataSector = 0;
  EXPECT_TRUE(engine.FirstDataSector(tree.at("Music/Summer Song.mp3"), &dataSector));
  EXPECT_GT(dataSector, partitionStart);
  EXPECT_FALSE(engine.FirstDataSector(tree.at("TINY.PNG"), &dataSector));  // resident
}

// ------------------------------------------------------ 4 KiB records ----

// ntfs-64k.img has 4,096-byte sectors and so 4 KiB records; as an image it
// is read in 512-byte sectors, and its records are found by their own size.
TEST(NtfsDeepScan, FindsTheFourKibRecordsOfAnImage) {
  const std::u16string image = test_support::FixturePath("ntfs-64k.img");
  REQUIRE_FIXTURE(image);
  Manifest manifest;
  ASSERT_TRUE(LoadManifest("ntfs-64k.img", &manifest));
  std::vector<uint8_t> boot;
  ASSERT_TRUE(test_support::ReadWholeFile(image, &boot));
  const uint64_t mftSector = ntfs::Le64(boot.data() + 0x30) * 65536 / 512;
  CProfessionalNtfsRecovery engine;
  const std::map<std::string, FoundEntry> tree = ScanImage(engine, image);
  EXPECT_EQ(1u, engine.KnownMfts().count(mftSector));
  EXPECT_EQ(128u, engine.ClusterGuess());
  uint32_t files = 0;
  for (const ManifestEntry& item : manifest.entries) {
    if (item.IsFolder()) continue;
    ++files;
    const auto found = tree.find(ExpectedPath(item, manifest));
    ASSERT_NE(tree.end(), found) << item.path;
    EXPECT_EQ(mftSector + 8 * std::stoull(item.FlagValue("record")),
              Field(found->second.entrySector)) << item.path;
    WinError result = 1;
    EXPECT_EQ(item.sha256, RestoreToHash(engine, found->second, &result)) << item.path;
    EXPECT_EQ(kErrorSuccess, result) << item.path;
  }
  EXPECT_GT(files, 20u);
}

// A 1 KiB record and a 4 KiB one on the same source, neither in a table
// the engine knows of: both are found and give their data.
TEST(NtfsDeepScan, FindsRecordsOfBothSizesSideBySide) {
  const std::u16string small = test_support::FixturePath("ntfs-4k.img");
  const std::u16string large = test_support::FixturePath("ntfs-64k.img");
  REQUIRE_FIXTURE(small);
  REQUIRE_FIXTURE(large);
  Manifest smallManifest, largeManifest;
  ASSERT_TRUE(LoadManifest("ntfs-4k.img", &smallManifest));
  ASSERT_TRUE(LoadManifest("ntfs-64k.img", &largeManifest));
  const ManifestEntry* tiny = smallManifest.Find("TINY.PNG");
  const ManifestEntry* click = largeManifest.Find("CLICK.WAV");
  std::vector<uint8_t> smallVolume, largeVolume;
  ASSERT_TRUE(test_support::ReadWholeFile(small, &smallVolume));
  ASSERT_TRUE(test_support::ReadWholeFile(large, &largeVolume));
  const uint64_t smallAt = RecordSector(std::stoul(tiny->FlagValue("record"))) * 512;
  const uint64_t largeAt = ntfs::Le64(largeVolume.data() + 0x30) * 65536 +
                           4096 * std::stoull(click->FlagValue("record"));
  std::vector<uint8_t> bytes(1 << 20, 0);
  std::copy_n(smallVolume.begin() + smallAt, 1024, bytes.begin() + 65536);
  std::copy_n(largeVolume.begin() + largeAt, 4096, bytes.begin() + 131072);
  const std::u16string image =
      platform::JoinPath(test_support::MakeTempFolder("ntfs-both-sizes"), u"both.img");
  ASSERT_TRUE(test_support::WriteWholeFile(image, bytes));
  CProfessionalNtfsRecovery engine;
  const std::map<std::string, FoundEntry> tree = ScanImage(engine, image);
  for (const ManifestEntry* file : {tiny, click}) {
    ASSERT_EQ(1u, tree.count(file->path)) << file->path;
    WinError result = 1;
    EXPECT_EQ(file->sha256, RestoreToHash(engine, tree.at(file->path), &result)) << file->path;
    EXPECT_EQ(kErrorSuccess, result);
  }
  EXPECT_EQ(128u, Field(tree.at("TINY.PNG").entrySector));
  EXPECT_EQ(256u, Field(tree.at("CLICK.WAV").entrySector));
}

// ----------------------------------------------------- deep folder chain ----

// A chain of 4,500 folders, each inside the one before, with a file every
// few levels: folder and file records of ntfs-4k.img (DCIM, DOT.PNG) copied
// into one table of a blank image and renumbered, each folder naming the
// one before as its parent. Every file is listed at its own depth and its
// data comes back.
TEST(NtfsDeepScan, ListsEveryFileOfAFolderChainDeeperThanFourThousandLevels) {
  REQUIRE_FIXTURE(test_support::FixturePath("ntfs-4k.img"));
  Manifest manifest;
  ASSERT_TRUE(LoadManifest("ntfs-4k.img", &manifest));
  const ManifestEntry* dot = manifest.Find("DOT.PNG");
  std::u16string unused;
  const std::vector<uint8_t> original = FixtureBytes("ntfs-4k.img", &unused);
  constexpr uint32_t kFolders = 4500;
  constexpr uint32_t kFiles = 127;
  constexpr uint32_t kFirstFolder = 16;
  constexpr uint32_t kFirstFile = kFirstFolder + kFolders;
  std::vector<uint8_t> bytes(uint64_t{kFirstFile + kFiles} * 1024, 0);
  // Record r of the table lies at byte r x 1,024 of the image.
  auto place = [&](const ManifestEntry* from, uint32_t number, uint32_t parent) {
    uint8_t* record = bytes.data() + uint64_t{number} * 1024;
    std::copy_n(original.begin() + RecordSector(std::stoul(from->FlagValue("record"))) * 512, 1024,
                record);
    PatchRecordBytes(record, 1024, [&](uint8_t* fixed) {
      std::memcpy(fixed + 0x2C, &number, 4);
      uint8_t* name = FindAttribute(fixed, ntfs::kAttrFileName);
      std::memcpy(name + ntfs::Le16(name + 0x14), &parent, 4);
    });
  };
  for (uint32_t i = 0; i < kFolders; ++i) {
    place(manifest.Find("DCIM"), kFirstFolder + i, i == 0 ? 5 : kFirstFolder + i - 1);
  }
  std::map<uint32_t, uint32_t> filesAtDepth;  // folder depth (1 = below the root) -> files
  for (uint32_t i = 0; i < kFiles; ++i) {
    const uint32_t folder = i * kFolders / kFiles + (i % 2 == 0 ? 0 : kFolders / kFiles / 2);
    place(dot, kFirstFile + i, kFirstFolder + folder);
    ++filesAtDepth[folder + 1];
  }
  const std::u16string image =
      platform::JoinPath(test_support::MakeTempFolder("ntfs-deep-chain"), u"chain.img");
  ASSERT_TRUE(test_support::WriteWholeFile(image, bytes));
  FreshLogs();
  CProfessionalNtfsRecovery engine;
  ASSERT_EQ(kErrorSuccess, engine.OpenImage(image.c_str(), 1));
  ASSERT_EQ(kErrorSuccess, test_support::DriveNtfsDeepScan(engine, image));

  std::map<uint32_t, uint32_t> listedAtDepth;
  uint32_t folders = 0;
  FoundEntry deepest = MakeEmptyEntry();
  ASSERT_EQ(kErrorSuccess, WalkFoundTree(engine, [&](const FoundTreeItem& item) {
              if (item.entry->isFolder != 0) {
                ++folders;
              } else {
                ++listedAtDepth[item.depth];
                deepest = *item.entry;
              }
              return true;
            }));
  // Every folder from the root down to the deepest one holding a file.
  EXPECT_EQ(filesAtDepth.rbegin()->first, folders);
  EXPECT_GT(folders, 4096u);
  EXPECT_EQ(filesAtDepth, listedAtDepth);
  WinError result = 1;
  EXPECT_EQ(dot->sha256, RestoreToHash(engine, deepest, &result));
  EXPECT_EQ(kErrorSuccess, result);
}

// ------------------------------------------------------ patched copies ----

// DCIM names its own sub-folder as its parent: the walk up from either ends
// where it meets a folder again, and every file is still found.
TEST(NtfsDeepScan, FoldersThatNameEachOtherAsParentsEndTheWalk) {
  REQUIRE_FIXTURE(test_support::FixturePath("ntfs-4k.img"));
  Manifest manifest;
  ASSERT_TRUE(LoadManifest("ntfs-4k.img", &manifest));
  std::u16string image;
  std::vector<uint8_t> bytes = FixtureBytes("ntfs-4k.img", &image);
  const uint32_t dcim = std::stoul(manifest.Find("DCIM")->FlagValue("record"));
  const uint32_t canon = std::stoul(manifest.Find("DCIM/100CANON")->FlagValue("record"));
  SetParent(bytes, dcim, canon);
  ASSERT_TRUE(test_support::WriteWholeFile(image, bytes));
  CProfessionalNtfsRecovery engine;
  const std::map<std::string, FoundEntry> tree = ScanImage(engine, image);
  EXPECT_EQ(1u, tree.count("Music/Old Clip.avi"));
  std::vector<SearchHit> hits;
  EXPECT_EQ(1, engine.Search(u"gif tiff", &hits));
  std::set<std::string> names;
  for (const SearchHit& hit : hits) {
    names.insert(test_support::AnsiNameToUtf8(hit.entry.name, sizeof hit.entry.name));
  }
  EXPECT_EQ(1u, names.count("ICON.GIF"));
  EXPECT_EQ(1u, names.count("Scan Page.tiff"));
}

// A record whose allocated size would teach an impossible cluster size
// (2^32 sectors, which a 32-bit guess keeps as 0; 3 sectors; 0 sectors)
// leaves the guess as it was, and the next record is placed and restored
// with it.
TEST(NtfsDeepScan, AnImpossibleClusterSizeFromARecordIsNotLearned) {
  const std::u16string source = test_support::FixturePath("ntfs-4k.img");
  REQUIRE_FIXTURE(source);
  Manifest manifest;
  ASSERT_TRUE(LoadManifest("ntfs-4k.img", &manifest));
  const uint32_t learner = std::stoul(manifest.Find("Holiday Photo 2021.JPG")->FlagValue("record"));
  const uint32_t patched = std::stoul(manifest.Find("BEEP.WAV")->FlagValue("record"));
  const ManifestEntry* next = manifest.Find("Summer Song.mp3");
  const uint32_t after = std::stoul(next->FlagValue("record"));
  std::u16string image;
  const std::vector<uint8_t> original = FixtureBytes("ntfs-4k.img", &image);
  ASSERT_TRUE(test_support::WriteWholeFile(image, original));
  for (const uint64_t allocated : {uint64_t{1} << 41, uint64_t{1536}, uint64_t{256}}) {
    SCOPED_TRACE(allocated);
    std::vector<uint8_t> bytes = original;
    PatchRecord(bytes, patched, [allocated](uint8_t* record) {
      uint8_t* data = FindAttribute(record, ntfs::kAttrData);
      ASSERT_NE(0, data[8]);  // non-resident, one cluster
      std::memcpy(data + 0x28, &allocated, 8);
    });
    WriteRecord(image, bytes, patched);
    FreshLogs();
    CProfessionalNtfsRecovery engine;
    ASSERT_EQ(kErrorSuccess, engine.OpenImage(image.c_str(), 1));
    ASSERT_EQ(kErrorSuccess, engine.BeginDeepLog(nullptr));
    for (const uint32_t record : {learner, patched, after}) {
      const uint8_t* at = bytes.data() + RecordSector(record) * 512;
      // The last as if the pass's buffer ended inside it: read afresh.
      const size_t available = record == after ? 512 : 1024;
      ASSERT_TRUE(engine.IsCandidateRecord(at, available));
      EXPECT_EQ(kErrorSuccess, engine.ParseCandidateRecord(at, available, RecordSector(record)));
      EXPECT_EQ(8u, engine.ClusterGuess());
    }
    ASSERT_EQ(kErrorSuccess, engine.RunFolderPass());
    const std::map<std::string, FoundEntry> tree = test_support::CollectFoundTree(engine);
    ASSERT_EQ(1u, tree.count(next->path));
    EXPECT_EQ(4096, Field(tree.at(next->path).clusterBytes));
    WinError result = 1;
    EXPECT_EQ(next->sha256, RestoreToHash(engine, tree.at(next->path), &result));
    EXPECT_EQ(kErrorSuccess, result);
  }
}

// A file whose record carries an attribute list before its $DATA keeps its
// data (or part of it) in other records: it is listed, and its restore
// fails with -100 instead of writing what the base record alone shows.
TEST(NtfsDeepScan, AFileWhoseDataNeedsAnAttributeListIsListedButNotRestored) {
  REQUIRE_FIXTURE(test_support::FixturePath("ntfs-4k.img"));
  Manifest manifest;
  ASSERT_TRUE(LoadManifest("ntfs-4k.img", &manifest));
  const ManifestEntry* song = manifest.Find("Summer Song.mp3");
  std::u16string image;
  std::vector<uint8_t> bytes = FixtureBytes("ntfs-4k.img", &image);
  // Its $STANDARD_INFORMATION (the first attribute) is retyped as a list.
  PatchRecord(bytes, std::stoul(song->FlagValue("record")), [](uint8_t* record) {
    uint8_t* first = FindAttribute(record, ntfs::kAttrStandardInformation);
    first[0] = static_cast<uint8_t>(ntfs::kAttrAttributeList);
  });
  ASSERT_TRUE(test_support::WriteWholeFile(image, bytes));
  CProfessionalNtfsRecovery engine;
  const std::map<std::string, FoundEntry> tree = ScanImage(engine, image);
  ASSERT_EQ(1u, tree.count(song->path));
  EXPECT_EQ(song->size, Field(tree.at(song->path).size));
  WinError result = 1;
  RestoreToHash(engine, tree.at(song->path), &result);
  EXPECT_EQ(-100, result);
  uint64_t sector = 0;
  EXPECT_FALSE(engine.FirstDataSector(tree.at(song->path), &sector));
}

// ------------------------------------------------------- absurd sizes ----

// One run of a patched $DATA: 16 clusters at cluster 32, 16 sparse
// clusters, or a run of no clusters at all.
struct ClaimedRun {
  const char* name;
  std::vector<uint8_t> bytes;  // the mapping pairs, ending with 0
  uint64_t heldBytes;          // what the run holds with 4 KiB clusters
  bool sparse;
};

const std::vector<ClaimedRun>& ClaimedRuns() {
  static const std::vector<ClaimedRun> runs = {
      {"normal", {0x11, 0x10, 0x20, 0x00}, 16 * 4096, false},
      {"sparse", {0x01, 0x10, 0x00}, 16 * 4096, true},
      {"zero-length", {0x11, 0x00, 0x20, 0x00}, 0, false}};
  return runs;
}

// Gives the $DATA of a fixed-up record the claimed allocated, real and
// initialised size and one run (its mapping pairs replace the old ones).
void ClaimSize(uint8_t* record, uint64_t size, const ClaimedRun& run) {
  uint8_t* data = FindAttribute(record, ntfs::kAttrData);
  ASSERT_NE(0, data[8]) << "the $DATA must be non-resident";
  for (const uint32_t field : {0x28u, 0x30u, 0x38u}) std::memcpy(data + field, &size, 8);
  const uint64_t lastVcn = run.heldBytes == 0 ? 0 : run.heldBytes / 4096 - 1;
  std::memcpy(data + 0x18, &lastVcn, 8);
  const uint32_t pairs = ntfs::Le16(data + 0x20);
  const uint32_t length = ntfs::Le32(data + 4);
  ASSERT_LE(pairs + run.bytes.size(), length);
  std::memset(data + pairs, 0, length - pairs);
  std::memcpy(data + pairs, run.bytes.data(), run.bytes.size());
}

// Restores through `engine` what it lists at `path` and says what came out;
// a copy that never advanced would hang here (the test's time-out).
void ExpectCopiedAsFarAsTheRunGoes(IFileRecoveryParse& engine,
                                   const std::map<std::string, FoundEntry>& tree,
                                   const std::string& path, uint64_t size, const ClaimedRun& run,
                                   const std::vector<uint8_t>& clusters) {
  ASSERT_EQ(1u, tree.count(path));
  EXPECT_EQ(size, Field(tree.at(path).size));
  const std::u16string out =
      platform::JoinPath(test_support::MakeTempFolder("ntfs-absurd-size"), u"out.bin");
  EXPECT_EQ(kErrorHandleEof, engine.Restore(&tree.at(path), out.c_str(), 0));
  std::vector<uint8_t> restored;
  ASSERT_TRUE(test_support::ReadWholeFile(out, &restored));
  ASSERT_EQ(run.heldBytes, restored.size());
  if (run.sparse) {
    EXPECT_EQ(std::vector<uint8_t>(run.heldBytes, 0), restored);
  } else {
    EXPECT_TRUE(std::equal(restored.begin(), restored.end(), clusters.begin()));
  }
}

// A record whose $DATA claims a size near 2^64 with one small run (the
// record of a deleted file of a real volume, patched): the quick and the
// deep restore copy what the run holds and report the file as not
// recovered in full. Quick: in place of the file's record on the volume;
// deep: alone at byte 65,536 of a 1 MiB image of zeros.
TEST(NtfsDeepScan, ARecordClaimingAnAbsurdSizeIsCopiedAsFarAsItsRunGoes) {
  REQUIRE_FIXTURE(test_support::FixturePath("ntfs-4k.img"));
  Manifest manifest;
  ASSERT_TRUE(LoadManifest("ntfs-4k.img", &manifest));
  const uint32_t beep = std::stoul(manifest.Find("BEEP.WAV")->FlagValue("record"));
  std::u16string image;
  const std::vector<uint8_t> original = FixtureBytes("ntfs-4k.img", &image);
  const std::u16string lone =
      platform::JoinPath(test_support::MakeTempFolder("ntfs-absurd-lone"), u"lone.img");
  constexpr uint64_t kLoneRecordByte = 65536;
  for (const uint64_t size : {~uint64_t{0}, ~uint64_t{0} - 510, uint64_t{1} << 63}) {
    for (const ClaimedRun& run : ClaimedRuns()) {
      SCOPED_TRACE(std::to_string(size) + " " + run.name);
      std::vector<uint8_t> bytes = original;
      PatchRecord(bytes, beep, [&](uint8_t* record) { ClaimSize(record, size, run); });
      ASSERT_TRUE(test_support::WriteWholeFile(image, bytes));
      const std::vector<uint8_t> volumeClusters(bytes.begin() + 32 * 4096,
                                                bytes.begin() + 48 * 4096);
      FreshLogs();
      CFastNtfsRecovery quick;
      ASSERT_EQ(kErrorSuccess, quick.OpenImage(image.c_str(), 1));
      ASSERT_EQ(kErrorSuccess, quick.Scan(nullptr));
      ExpectCopiedAsFarAsTheRunGoes(quick, test_support::CollectFoundTree(quick), "BEEP.WAV",
                                    size, run, volumeClusters);

      std::vector<uint8_t> zeros(1 << 20, 0);
      std::copy_n(bytes.begin() + RecordSector(beep) * 512, 1024,
                  zeros.begin() + kLoneRecordByte);
      ASSERT_TRUE(test_support::WriteWholeFile(lone, zeros));
      CProfessionalNtfsRecovery deep;
      const std::map<std::string, FoundEntry> tree = ScanImage(deep, lone);
      ASSERT_EQ(8u, deep.ClusterGuess());
      ExpectCopiedAsFarAsTheRunGoes(deep, tree, "BEEP.WAV", size, run,
                                    std::vector<uint8_t>(16 * 4096, 0));
    }
  }
}

// Reads of one sector fail, as on a bad sector.
class FailingNtfsDeep : public CProfessionalNtfsRecovery {
 public:
  uint64_t badSector = ~0ull;

 protected:
  WinError ReadSourceSectors(void* buffer, uint64_t start, uint32_t count,
                             uint32_t* sectorsRead) override {
    if (badSector >= start && badSector < start + count) {
      *sectorsRead = 0;
      return kErrorReadFault;
    }
    return CProfessionalNtfsRecovery::ReadSourceSectors(buffer, start, count, sectorsRead);
  }
};

// The first folder of the folder set cannot be read: it is passed over and
// every later folder still gets its entry.
TEST(NtfsDeepScan, AnUnreadableFolderRecordDoesNotEndTheFolderPass) {
  const std::u16string image = test_support::FixturePath("ntfs-4k.img");
  REQUIRE_FIXTURE(image);
  Manifest manifest;
  ASSERT_TRUE(LoadManifest("ntfs-4k.img", &manifest));
  const uint32_t dcim = std::stoul(manifest.Find("DCIM")->FlagValue("record"));
  FailingNtfsDeep engine;
  engine.badSector = RecordSector(dcim);
  const std::map<std::string, FoundEntry> tree = ScanImage(engine, image);
  // DCIM comes into the set before the folders that must still be listed.
  std::vector<uint32_t> order;
  for (const FolderSetEntry& folder : engine.FolderSet()) order.push_back(folder.folderNumber);
  const uint32_t music = std::stoul(manifest.Find("Music")->FlagValue("record"));
  const auto dcimAt = std::find(order.begin(), order.end(), dcim);
  ASSERT_NE(order.end(), dcimAt);
  EXPECT_LT(dcimAt, std::find(order.begin(), order.end(), music));
  EXPECT_EQ(0u, tree.count("DCIM"));
  for (const char* path : {"Music/Tone Stereo.wav", "Videos/big picture.bmp",
                           "Old Album/Sub Folder/DOT.PNG"}) {
    EXPECT_EQ(1u, tree.count(path)) << path;
  }
}

// Records with bytes changed at random (header fields, attribute lengths,
// run lists, names) are parsed without reading outside them; the folder
// pass over whatever they named ends.
TEST(NtfsDeepScan, SurvivesRecordsWithRandomlyChangedBytes) {
  const std::u16string image = test_support::FixturePath("ntfs-4k.img");
  REQUIRE_FIXTURE(image);
  Manifest manifest;
  ASSERT_TRUE(LoadManifest("ntfs-4k.img", &manifest));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(test_support::ReadWholeFile(image, &bytes));
  FreshLogs();
  CProfessionalNtfsRecovery engine;
  ASSERT_EQ(kErrorSuccess, engine.OpenImage(image.c_str(), 1));
  ASSERT_EQ(kErrorSuccess, engine.BeginDeepLog(nullptr));
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (const char* path : {"Summer Song.mp3", "Videos/Long Video Recording.mp4", "DOT.PNG"}) {
    const uint32_t record = std::stoul(manifest.Find(path)->FlagValue("record"));
    for (int round = 0; round < 600; ++round) {
      std::vector<uint8_t> copy(bytes.begin() + RecordSector(record) * 512,
                                bytes.begin() + RecordSector(record) * 512 + 1024);
      const int changes = 1 + static_cast<int>(next() >> 28);
      for (int i = 0; i < changes; ++i) {
        // Mostly the header and the first attributes, where the offsets are.
        const uint32_t at = (next() >> 8) % (round % 2 ? 1024 : 0x180);
        copy[at] = static_cast<uint8_t>(next() >> 16);
      }
      if (engine.IsCandidateRecord(copy.data(), copy.size())) {
        engine.ParseCandidateRecord(copy.data(), copy.size(), RecordSector(record));
      }
    }
  }
  EXPECT_EQ(kErrorSuccess, engine.RunFolderPass());
  EXPECT_GT(engine.GetEntryCount(), 0u);
  const uint32_t guess = engine.ClusterGuess();
  EXPECT_TRUE(guess >= 1 && guess <= 4096 && (guess & (guess - 1)) == 0) << guess;
}

}  // namespace
