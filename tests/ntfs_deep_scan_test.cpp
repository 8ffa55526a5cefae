// The deep NTFS engine driven as the composite deep scan drives it (tests/
// ntfs_deep_driver.h): on a volume formatted again over its files
// (tools/fixtures/make_25_ntfs_reformatted.sh), on the intact volume, on a
// whole-disk image with an NTFS partition, and on copies patched where no
// tool makes the case (folders naming each other, impossible cluster sizes,
// an unreadable folder record).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engines/ntfs/ntfs_deep_scan.h"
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

// Changes a 1,024-byte record of an image as NTFS would: the fix-ups are
// undone, `change` edits the record, and the update sequence is put back
// so the record still reads as whole.
void PatchRecord(std::vector<uint8_t>& image, uint32_t record,
                 const std::function<void(uint8_t*)>& change) {
  uint8_t* bytes = image.data() + RecordSector(record) * 512;
  const uint16_t usn = ntfs::Le16(bytes + 0x30);
  ASSERT_EQ(ntfs::FixupResult::Applied, ntfs::ApplyFixups(bytes, 1024));
  change(bytes);
  for (int stride = 0; stride < 2; ++stride) {
    uint8_t* end = bytes + 512 * (stride + 1) - 2;
    std::memcpy(bytes + 0x32 + 2 * stride, end, 2);
    end[0] = static_cast<uint8_t>(usn);
    end[1] = static_cast<uint8_t>(usn >> 8);
  }
}

// The first attribute of `type` in a fixed-up record.
uint8_t* FindAttribute(uint8_t* record, uint32_t type) {
  for (uint32_t at = ntfs::Le16(record + 0x14); at + 8 < 1024;) {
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
