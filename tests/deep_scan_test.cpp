// The deep scan engine end to end on the real fixtures: reformatted volumes,
// a whole disk, media in free space, a stop and its continuation, a finished
// scan reopened, a damaged history, and a pass with nothing to read.
#include "engines/deep_scan.h"
#include "engines/scan_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engines/found_tree.h"
#include "engines/ntfs/ntfs_record.h"
#include "engines/ntfs/ntfs_runs.h"
#include "platform/platform.h"
#include "scanlog/scan_history.h"
#include "tests/failing_reads.h"
#include "tests/fixture_support.h"
#include "tests/test_support.h"

namespace {

struct Stopper {
  int callsBeforeStop = -1;  // -1: never stop
  int passCalls = 0;
  uint64_t firstPassSector = UINT64_MAX;
};

// Counts the pass's reports (weight 90) and asks to stop after a number.
int32_t VARNELLE_CALLBACK StopAfter(void* userData, int32_t progress, int32_t weight,
                                    int32_t secondsLeft, uint64_t currentSector,
                                    uint64_t totalSectors, uint64_t filesFound, int32_t reserved) {
  (void)progress;
  (void)secondsLeft;
  (void)totalSectors;
  (void)filesFound;
  (void)reserved;
  auto* stopper = static_cast<Stopper*>(userData);
  if (weight != 90) return 0;
  if (stopper->firstPassSector == UINT64_MAX) stopper->firstPassSector = currentSector;
  ++stopper->passCalls;
  if (stopper->callsBeforeStop >= 0 && stopper->passCalls > stopper->callsBeforeStop)
    return ScanCancelled;
  return 0;
}

struct DeepRun {
  std::unique_ptr<CProfessionalRecovery> engine;
  WinError result = -1;
};

DeepRun RunDeepScan(const std::u16string& image, Stopper* stopper, uint16_t tag = 1000) {
  DeepRun run;
  run.engine = std::make_unique<CProfessionalRecovery>();
  EXPECT_EQ(run.engine->OpenImage(image.c_str(), tag), kErrorSuccess);
  run.engine->SetCallbacks(StopAfter, nullptr, stopper, 100);
  run.result = run.engine->Scan(nullptr);
  return run;
}

// "folder/name size kind" of every file the engine lists, carved duplicates
// left out as the front ends leave them out.
std::multiset<std::string> ListedFiles(CProfessionalRecovery& engine) {
  std::multiset<std::string> files;
  WalkFoundTree(engine, [&](const FoundTreeItem& item) {
    const FoundEntry& entry = *item.entry;
    if (entry.isFolder != 0 || engine.IsCarvedDuplicate(entry)) return true;
    files.insert(platform::Utf16ToUtf8(*item.folderPath) +
                 std::string(entry.name, strnlen(entry.name, sizeof entry.name)) + " " +
                 std::to_string(entry.size) + " " + std::to_string(entry.engineKind));
    return true;
  });
  return files;
}

// SHA-256 of every file the engine's search gives for the photo, audio and
// video types, each restored into `folder`, by engine kind.
std::multimap<uint32_t, std::string> RecoveredHashes(CProfessionalRecovery& engine,
                                                     const std::u16string& folder) {
  std::vector<SearchHit> hits;
  engine.Search(u"jpg|png|gif|bmp|tif|tiff|mp3|wav|avi|mp4|mov|mkv|ogg|flac|webp", &hits);
  std::multimap<uint32_t, std::string> hashes;
  int number = 0;
  for (const SearchHit& hit : hits) {
    const std::u16string path =
        platform::JoinPath(folder, platform::Utf8ToUtf16(std::to_string(number++)));
    if (engine.Restore(&hit.entry, path.c_str(), 0) != kErrorSuccess) continue;
    const uint32_t kind = hit.entry.engineKind;  // a packed field: copied before use
    hashes.emplace(kind, test_support::Sha256OfFile(path));
  }
  return hashes;
}

class DeepScanFixture : public testing::Test {
 protected:
  void SetUp() override {
    test_support::UseFreshDataFolder();
    ReloadScanHistory();
  }
};

struct ImageCase {
  const char* image;
  bool deletedOnly;  // only the deleted files are expected (a live volume)
};

class DeepScanOnImage : public testing::TestWithParam<ImageCase> {
 protected:
  void SetUp() override {
    test_support::UseFreshDataFolder();
    ReloadScanHistory();
  }
};

// Every file of the manifest that the metadata or the carver can give back
// comes back byte-identical, and no carved file repeats a file that the
// metadata already gives.
TEST_P(DeepScanOnImage, BringsBackEveryFileOnceAndByteIdentical) {
  const ImageCase& param = GetParam();
  const std::u16string image = test_support::FixturePath(param.image);
  REQUIRE_FIXTURE(image);
  test_support::Manifest manifest;
  std::string error;
  ASSERT_TRUE(test_support::LoadFixtureManifest(param.image, &manifest, &error)) << error;

  Stopper never;
  DeepRun run = RunDeepScan(image, &never);
  ASSERT_EQ(run.result, kErrorSuccess);
  const auto hashes =
      RecoveredHashes(*run.engine, test_support::MakeTempFolder("deeprestore"));
  std::multiset<std::string> all;
  std::set<std::string> metadata;
  for (const auto& [kind, hash] : hashes) {
    all.insert(hash);
    if (kind != kEngineCarving) metadata.insert(hash);
  }
  size_t expected = 0;
  for (const test_support::ManifestEntry& entry : manifest.entries) {
    if (entry.IsFolder() || entry.sha256.empty() || entry.HasFlag("overwritten")) continue;
    if (param.deletedOnly && !entry.deleted) continue;
    const std::string name = entry.Name();
    const std::string extension = name.substr(name.find_last_of('.') + 1);
    if (std::string("jpg JPG png gif bmp tif tiff mp3 wav avi mp4").find(extension) ==
        std::string::npos)
      continue;
    ++expected;
    EXPECT_GE(all.count(entry.sha256), 1u) << param.image << ": " << entry.path;
  }
  EXPECT_GE(expected, 5u);
  for (const auto& [kind, hash] : hashes) {
    if (kind == kEngineCarving) {
      EXPECT_EQ(metadata.count(hash), 0u) << param.image << ": a carved copy of a found file";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DeepScanOnImage,
                         testing::Values(ImageCase {"fat32-reformatted.img", false},
                                         ImageCase {"fat16-reformatted.img", false},
                                         ImageCase {"ntfs-4k-reformatted.img", false},
                                         ImageCase {"mbr-disk.img", false},
                                         ImageCase {"fat32.img", true}));

// A stopped deep scan continues at the extent and offset it reached, counts
// on from the saved progress, and ends with the results of a scan that was
// never stopped; run once more it reopens them without a pass.
TEST_F(DeepScanFixture, StoppedScanContinuesWhereItStoppedAndEndsWithTheSameResults) {
  const std::u16string image = test_support::FixturePath("carving.img");
  REQUIRE_FIXTURE(image);

  Stopper never;
  DeepRun whole = RunDeepScan(image, &never);
  ASSERT_EQ(whole.result, kErrorSuccess);
  const std::multiset<std::string> expected = ListedFiles(*whole.engine);
  ASSERT_GE(expected.size(), 40u);
  whole.engine.reset();

  test_support::UseFreshDataFolder();
  ReloadScanHistory();
  Stopper early;
  early.callsBeforeStop = 60;
  DeepRun first = RunDeepScan(image, &early);
  ASSERT_EQ(first.result, ScanCancelled);
  const DeepScanReport stopped = first.engine->LastScanReport();
  EXPECT_TRUE(stopped.stopped);
  EXPECT_GT(stopped.sectorsDone, 0u);
  EXPECT_LT(stopped.sectorsDone, stopped.passSectors);
  first.engine.reset();

  Stopper rest;
  DeepRun second = RunDeepScan(image, &rest);
  ASSERT_EQ(second.result, kErrorSuccess);
  const DeepScanReport resumed = second.engine->LastScanReport();
  EXPECT_TRUE(resumed.resumed);
  EXPECT_EQ(resumed.resumedSectorsDone, stopped.sectorsDone);
  EXPECT_EQ(resumed.resumedAtSector, stopped.sectorsDone);  // one extent from sector 0
  EXPECT_GE(rest.firstPassSector, stopped.sectorsDone);
  const std::multiset<std::string> afterResume = ListedFiles(*second.engine);
  for (const std::string& file : expected)
    EXPECT_EQ(afterResume.count(file), expected.count(file)) << file;
  for (const std::string& file : afterResume)
    EXPECT_EQ(expected.count(file), afterResume.count(file)) << file;
  second.engine.reset();

  Stopper again;
  DeepRun reopened = RunDeepScan(image, &again);
  ASSERT_EQ(reopened.result, kErrorSuccess);
  EXPECT_TRUE(reopened.engine->LastScanReport().alreadyComplete);
  EXPECT_EQ(ListedFiles(*reopened.engine), expected);
}

// A volume scanned as E: and continued after its letter became F: hands out
// every file as F:'s, with paths that begin with F:, though its logs were
// written as E:'s; only a stopped scan counts as one to continue.
TEST_F(DeepScanFixture, ContinuedScanHandsOutItsFilesUnderTheCurrentTag) {
  const std::u16string image = test_support::FixturePath("fat16.img");
  REQUIRE_FIXTURE(image);
  ScanTarget target;
  target.imagePath = image;
  Stopper early;
  early.callsBeforeStop = 1;
  DeepRun first = RunDeepScan(image, &early, 'E');
  ASSERT_EQ(first.result, ScanCancelled);
  first.engine.reset();
  EXPECT_TRUE(HasStoppedDeepScan(target));

  Stopper rest;
  DeepRun second = RunDeepScan(image, &rest, 'F');
  ASSERT_EQ(second.result, kErrorSuccess);
  EXPECT_TRUE(second.engine->LastScanReport().resumed);
  EXPECT_FALSE(HasStoppedDeepScan(target)) << "a finished scan is not offered to be continued";
  std::vector<SearchHit> hits;
  second.engine->Search(u"jpg|png|gif|bmp|mp3|wav|avi|mp4", &hits);
  ASSERT_FALSE(hits.empty());
  for (const SearchHit& hit : hits) {
    EXPECT_EQ(hit.entry.volumeTag, u'F') << hit.entry.name;
    EXPECT_EQ(hit.path[0], u'F') << hit.entry.name;
  }
  std::vector<FoundEntry> listed;
  ASSERT_EQ(second.engine->ListFolder(nullptr, 0, &listed), kErrorSuccess);
  for (const FoundEntry& entry : listed) EXPECT_EQ(entry.volumeTag, u'F') << entry.name;
}

// A history entry whose offset lies past its extent (damaged) is not
// continued: the scan starts afresh and finds everything.
TEST_F(DeepScanFixture, DamagedResumeStateStartsAFreshScan) {
  const std::u16string image = test_support::FixturePath("carving.img");
  REQUIRE_FIXTURE(image);
  Stopper early;
  early.callsBeforeStop = 5;
  DeepRun first = RunDeepScan(image, &early);
  ASSERT_EQ(first.result, ScanCancelled);
  const uint64_t volumeSectors = first.engine->LastScanReport().passSectors;
  first.engine.reset();

  ScanHistoryEntry entry {};
  CScanHistory& history = GetScanHistory();
  ASSERT_EQ(history.FindImageEntry(image, &entry), 1);
  const std::u16string folder(entry.scanFolder);
  ASSERT_EQ(history.RecordDeepScan(1000, entry.diskNumber, entry.firstSector, entry.sectorCount,
                                   0, 1000, 2000, 5, 1, folder, image),
            kErrorSuccess);
  ReloadScanHistory();

  Stopper never;
  DeepRun fresh = RunDeepScan(image, &never);
  EXPECT_FALSE(fresh.engine->LastScanReport().resumed);
  ASSERT_EQ(fresh.result, kErrorSuccess);
  EXPECT_EQ(fresh.engine->LastScanReport().sectorsDone, volumeSectors);
}

// A copy of an NTFS image whose $Bitmap marks every cluster in use: record 6
// of the $MFT is read, and every cluster of its $DATA runs is filled with
// 0xFF bytes.
std::u16string CopyWithFullBitmap(const std::u16string& image) {
  std::vector<uint8_t> bytes;
  if (!test_support::ReadWholeFile(image, &bytes) || bytes.size() < 512) return {};
  const uint32_t sectorBytes = ntfs::Le16(&bytes[0x0B]);
  const uint32_t clusterBytes = sectorBytes * bytes[0x0D];
  const uint64_t mftOffset = ntfs::Le64(&bytes[0x30]) * clusterBytes;
  const uint32_t recordSize = 1024;
  if (mftOffset + 7 * recordSize > bytes.size()) return {};
  std::vector<uint8_t> record(bytes.begin() + static_cast<std::ptrdiff_t>(mftOffset + 6 * recordSize),
                              bytes.begin() + static_cast<std::ptrdiff_t>(mftOffset + 7 * recordSize));
  ntfs::ApplyFixups(record.data(), recordSize);
  const ntfs::RecordHeader header = ntfs::ReadRecordHeader(record.data());
  ntfs::AttributeWalker walker(record.data(), ntfs::WalkAreaEnd(header, recordSize, true),
                               header.firstAttribute);
  ntfs::Attribute attribute;
  while (walker.Next(&attribute) == ntfs::WalkStep::Attribute) {
    if (attribute.type != ntfs::kAttrData || !attribute.nonResident) continue;
    for (const ClusterExtent& extent :
         ToExtents(DecodeRunList(attribute.bytes, attribute.length, recordSize))) {
      const uint64_t from = static_cast<uint64_t>(extent.firstCluster) * clusterBytes;
      const uint64_t length = extent.clusterCount * clusterBytes;
      if (extent.sparse || from + length > bytes.size()) return {};
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), length, 0xFF);
    }
    const std::u16string copy =
        platform::JoinPath(test_support::MakeTempFolder("fullbitmap"), u"full.img");
    return test_support::WriteWholeFile(copy, bytes) ? copy : std::u16string();
  }
  return {};
}

// With no free cluster the pass reads nothing, never divides by its zero
// total, and the folder passes still run; the history records a finished scan.
TEST_F(DeepScanFixture, VolumeWithoutFreeSpaceHasAnEmptyPassAndAFinishedHistory) {
  const std::u16string image = test_support::FixturePath("ntfs-4k.img");
  REQUIRE_FIXTURE(image);
  const std::u16string full = CopyWithFullBitmap(image);
  ASSERT_FALSE(full.empty());
  Stopper never;
  DeepRun run = RunDeepScan(full, &never);
  ASSERT_EQ(run.result, kErrorSuccess);
  const DeepScanReport& report = run.engine->LastScanReport();
  EXPECT_TRUE(report.quickPhaseRan);
  EXPECT_TRUE(report.freeSpaceOnly);
  EXPECT_EQ(report.passSectors, 0u);
  EXPECT_EQ(never.passCalls, 1);  // the one report of an empty pass
  EXPECT_GT(run.engine->GetEntryCount(), 0u);  // the quick phase's deleted files
  ScanHistoryEntry entry {};
  ASSERT_EQ(GetScanHistory().FindImageEntry(full, &entry), 1);
  EXPECT_EQ(entry.extentLength, 0u);
}

// On a failing disk the quick phase may not finish (here the $MFT cannot be
// read): what it found stays, the pass still runs over the whole volume, the
// media in it are carved, and the history keeps the scan.
TEST_F(DeepScanFixture, FailedQuickPhaseStillRunsThePassAndKeepsTheScan) {
  const std::u16string image = test_support::FixturePath("ntfs-4k.img");
  REQUIRE_FIXTURE(image);
  std::vector<uint8_t> boot;
  ASSERT_TRUE(test_support::ReadWholeFile(image, &boot));
  const uint64_t mftSector = ntfs::Le64(&boot[0x30]) * boot[0x0D];
  std::set<uint64_t> failing;
  for (uint64_t sector = mftSector; sector < mftSector + 64; ++sector) failing.insert(sector);
  FailingReads disk(image, failing);
  ASSERT_TRUE(disk.Installed());

  Stopper never;
  DeepRun run = RunDeepScan(image, &never);
  EXPECT_EQ(run.result, kErrorSuccess);
  const DeepScanReport& report = run.engine->LastScanReport();
  EXPECT_FALSE(report.freeSpaceOnly);
  EXPECT_GT(report.sectorsDone, 0u);
  size_t carvedPhotos = 0;
  WalkFoundTree(*run.engine, [&](const FoundTreeItem& item) {
    const std::string name(item.entry->name);
    carvedPhotos += item.entry->engineKind == kEngineCarving &&
                    name.size() > 4 && name.substr(name.size() - 4) == ".jpg";
    return true;
  });
  EXPECT_GT(carvedPhotos, 0u);
  ScanHistoryEntry entry {};
  EXPECT_EQ(GetScanHistory().FindImageEntry(image, &entry), 1);
}

// A chunk of the pass that cannot be read is skipped whole; the scan goes on
// and finds what lies after it.
TEST_F(DeepScanFixture, UnreadableChunkIsSkippedAndTheScanGoesOn) {
  const std::u16string image = test_support::FixturePath("carving.img");
  REQUIRE_FIXTURE(image);
  Stopper never;
  DeepRun whole = RunDeepScan(image, &never);
  ASSERT_EQ(whole.result, kErrorSuccess);
  const size_t everything = ListedFiles(*whole.engine).size();
  whole.engine.reset();

  test_support::UseFreshDataFolder();
  ReloadScanHistory();
  std::set<uint64_t> failing;
  // A stretch among small files, so that the pass reads chunks there.
  for (uint64_t sector = 29000; sector < 30000; ++sector) failing.insert(sector);
  FailingReads disk(image, failing);
  ASSERT_TRUE(disk.Installed());
  DeepRun damaged = RunDeepScan(image, &never);
  ASSERT_EQ(damaged.result, kErrorSuccess);
  EXPECT_GE(damaged.engine->LastScanReport().unreadableChunks, 1u);
  EXPECT_EQ(damaged.engine->LastScanReport().sectorsDone,
            damaged.engine->LastScanReport().passSectors);
  const size_t found = ListedFiles(*damaged.engine).size();
  EXPECT_LT(found, everything);
  EXPECT_GT(found + 10, everything);  // only what lay in or reached into the bad stretch
}

}  // namespace

// A deep scan's root comes out in batches: the carved files, sorted by
// number and name alone and read again a few thousand at a time, merged
// with the metadata parts' root. Patch: fat16.img with a 275-byte PNG
// written into each of its last 5,000 sectors (free space; the fixture's
// files lie at the volume's start). The walk gives the same root as
// ListFolder, in listing order, every carved file once.
TEST_F(DeepScanFixture, RootOfThousandsOfCarvedFilesComesInListingOrder) {
  const std::u16string fixture = test_support::FixturePath("fat16.img");
  REQUIRE_FIXTURE(fixture);
  std::vector<uint8_t> image;
  std::vector<uint8_t> png;
  ASSERT_TRUE(test_support::ReadWholeFile(fixture, &image));
  ASSERT_TRUE(test_support::ReadWholeFile(test_support::FixturePath("media/TINY.PNG"), &png));
  constexpr size_t kCarved = 5000;
  ASSERT_LE(png.size(), 512u);
  const size_t firstSector = image.size() / 512 - kCarved;
  for (size_t s = firstSector; s < image.size() / 512; ++s) {
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(s * 512),
              image.begin() + static_cast<std::ptrdiff_t>((s + 1) * 512), 0);
    std::copy(png.begin(), png.end(), image.begin() + static_cast<std::ptrdiff_t>(s * 512));
  }
  const std::u16string patched =
      platform::JoinPath(test_support::MakeTempFolder("carvedroot"), u"fat16-pngs.img");
  ASSERT_TRUE(test_support::WriteWholeFile(patched, image));

  Stopper never;
  DeepRun run = RunDeepScan(patched, &never);
  ASSERT_EQ(run.result, kErrorSuccess);
  std::vector<FoundEntry> listed;
  ASSERT_EQ(run.engine->ListFolder(nullptr, 0, &listed), kErrorSuccess);
  std::vector<FoundEntry> walked;
  ASSERT_EQ(WalkFoundTree(*run.engine,
                          [&](const FoundTreeItem& item) {
                            if (item.depth == 0) walked.push_back(*item.entry);
                            return true;
                          }),
            kErrorSuccess);
  ASSERT_EQ(walked.size(), listed.size());
  std::set<std::string> carved;
  for (size_t i = 0; i < walked.size(); ++i) {
    EXPECT_EQ(std::memcmp(&walked[i], &listed[i], sizeof walked[i]), 0) << i;
    if (i > 0) {
      EXPECT_FALSE(ListsBefore(walked[i], walked[i - 1])) << walked[i].name;
    }
    const uint64_t sector = walked[i].entrySector;  // a packed field: copied before use
    if (walked[i].engineKind == kEngineCarving && sector >= firstSector)
      carved.insert(walked[i].name);
  }
  EXPECT_EQ(carved.size(), kCarved);
  EXPECT_TRUE(carved.count(std::to_string(firstSector) + ".png"));
  EXPECT_GT(walked.size(), kCarved) << "the metadata's root files and folders are there too";
}
