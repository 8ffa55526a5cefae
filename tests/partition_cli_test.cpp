// Whole-disk images with MBR and GPT tables through the command line: "info"
// lists partitions and gaps, "scan" and "recover" scan every recognised
// partition (or the one chosen with SOURCE@N) and bring the deleted media
// back byte for byte.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "carving/type_lists.h"
#include "cli/commands.h"
#include "cli/listing.h"
#include "cli/partition_listing.h"
#include "cli/progress_bar.h"
#include "engines/deep_scan.h"
#include "engines/scan_job.h"
#include "platform/platform.h"
#include "scanlog/scan_history.h"
#include "tests/cli_run.h"
#include "tests/fixture_support.h"
#include "tests/loop_device.h"
#include "tests/test_support.h"

namespace {

std::vector<std::string> HashesIn(const std::u16string& folder) {
  std::vector<platform::FolderItem> items;
  platform::ListFolder(folder, &items);
  std::vector<std::string> hashes;
  for (const platform::FolderItem& item : items) {
    if (!item.isFolder) {
      hashes.push_back(test_support::Sha256OfFile(platform::JoinPath(folder, item.name)));
    }
  }
  return hashes;
}

bool Contains(const std::string& text, const std::string& words) {
  return text.find(words) != std::string::npos;
}

std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

class CliOnPartitionedDisk : public testing::TestWithParam<const char*> {};

// Every partition with a file system is scanned, and every deleted photo,
// audio and video file of every partition comes back byte-identical.
TEST_P(CliOnPartitionedDisk, RecoverScansEveryPartitionAndRestoresByteIdentical) {
  const std::u16string image = test_support::FixturePath(GetParam());
  REQUIRE_FIXTURE(image);
  test_support::UseFreshDataFolder();
  test_support::Manifest manifest;
  std::string error;
  ASSERT_TRUE(test_support::LoadFixtureManifest(GetParam(), &manifest, &error)) << error;
  const std::u16string dest = platform::JoinPath(test_support::MakeTempFolder("partrec"), u"out");

  const CliRun run = RunCli({"recover", Utf8(image), Utf8(dest)});
  ASSERT_EQ(run.status, kExitOk) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, " 0 failed")) << run.out;
  for (const std::string& partition : manifest.Properties("partition")) {
    const std::string number = partition.substr(0, partition.find(' '));
    EXPECT_TRUE(Contains(run.err, "scanning " + Utf8(image) + "@" + number + ", partition " + number))
        << run.err;
  }
  size_t checked = 0;
  for (const test_support::ManifestEntry& entry : manifest.entries) {
    if (!entry.deleted || entry.IsFolder()) continue;
    const std::string kind = ClassifyFileCategory(entry.Name());
    if (kind != "photo" && kind != "audio" && kind != "video") continue;
    const std::vector<std::string> hashes = HashesIn(platform::JoinPath(dest, platform::Utf8ToUtf16(kind)));
    EXPECT_NE(std::find(hashes.begin(), hashes.end(), entry.sha256), hashes.end()) << entry.path;
    ++checked;
  }
  EXPECT_GE(checked, 3u);
}

INSTANTIATE_TEST_SUITE_P(Disks, CliOnPartitionedDisk,
                         testing::Values("mbr-disk.img", "mbr-logical-disk.img", "gpt-disk.img"));

TEST(CliPartitions, InfoListsPartitionsAndGapsWithTheirIdentifiers) {
  const std::u16string image = test_support::FixturePath("gpt-disk.img");
  REQUIRE_FIXTURE(image);
  const std::string source = Utf8(image);
  const CliRun run = RunCli({"info", source});
  ASSERT_EQ(run.status, kExitOk) << run.err;
  EXPECT_TRUE(Contains(run.out, "holds:    GPT\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "FAT           PHOTOS        2048          40960")) << run.out;
  EXPECT_TRUE(Contains(run.out, "\"Music\"; " + source + "@2\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "g1    10.0 MiB    -             -             43008         20480")) << run.out;
  EXPECT_TRUE(Contains(run.out, "unallocated; " + source + "@g2\n")) << run.out;

  const CliRun chosen = RunCli({"info", source + "@1"});
  ASSERT_EQ(chosen.status, kExitOk) << chosen.err;
  EXPECT_TRUE(Contains(chosen.out, "holds:    FAT\nlabel:    PHOTOS\n")) << chosen.out;
  EXPECT_TRUE(Contains(chosen.out, "40960 of 512 bytes from sector 2048")) << chosen.out;
}

// An exFAT volume's label lives in its root directory, not its boot sector;
// "info" shows it as it shows a FAT label.
TEST(CliPartitions, InfoShowsTheExfatLabelFromTheRoot) {
  const std::u16string image = test_support::FixturePath("exfat-32k.img");
  REQUIRE_FIXTURE(image);
  const CliRun run = RunCli({"info", Utf8(image) + "@0+131072"});
  ASSERT_EQ(run.status, kExitOk) << run.err;
  EXPECT_TRUE(Contains(run.out, "holds:    exFAT\nlabel:    CAMERA\n")) << run.out;
}

// A chosen partition is scanned alone; a gap or a range can be given as a
// volume too (it holds no file system, which the scan says).
TEST(CliPartitions, ChosenVolumeIsScannedAlone) {
  const std::u16string image = test_support::FixturePath("mbr-logical-disk.img");
  REQUIRE_FIXTURE(image);
  test_support::UseFreshDataFolder();
  const std::string source = Utf8(image);
  const CliRun six = RunCli({"scan", "--flat", source + "@6"});
  ASSERT_EQ(six.status, kExitOk) << six.err;
  EXPECT_TRUE(Contains(six.out, "Tone Stereo.wav")) << six.out;
  EXPECT_FALSE(Contains(six.out, "Clip Movie.mp4")) << six.out;

  const CliRun range = RunCli({"scan", "--flat", source + "@12288+40960"});
  ASSERT_EQ(range.status, kExitOk) << range.err;
  EXPECT_TRUE(Contains(range.out, "Clip Movie.mp4")) << range.out;

  const CliRun all = RunCli({"scan", "--json", source});
  ASSERT_EQ(all.status, kExitOk) << all.err;
  EXPECT_EQ(all.out.find("{\"schemaVersion\":2,\"source\":" + JsonQuote(source) + ",\"volumes\":[\n{\"volume\":"), 0u) << all.out;
  EXPECT_TRUE(Contains(all.out, "@6\",\"description\":\"partition 6")) << all.out;
  EXPECT_TRUE(Contains(all.err, "skipping " + source + "@1, partition 1 (Linux)")) << all.err;
}

// The paths of the files of a flat listing (the text after the columns of
// size, times and condition), folders left out.
std::vector<std::string> ListedPaths(const std::string& flatListing) {
  constexpr size_t kPathColumn = 76;
  std::vector<std::string> paths;
  std::istringstream lines(flatListing);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() <= kPathColumn || line.rfind("        SIZE", 0) == 0) continue;
    const std::string path = line.substr(kPathColumn);
    if (path.back() != '/' && !Contains(path, "/  (deleted)")) paths.push_back(path);
  }
  return paths;
}

// A chosen partition's deep scan runs its quick phase and its free space and
// lists at least what its quick scan lists; without a choice, every partition
// and gap is deep-scanned as a volume of its own, grouped in the listing and
// in the JSON form.
TEST(CliPartitions, DeepScanGoesVolumeByVolume) {
  const std::u16string image = test_support::FixturePath("gpt-disk.img");
  REQUIRE_FIXTURE(image);
  test_support::UseFreshDataFolder();
  const std::string source = Utf8(image);
  for (const char* volume : {"@1", "@2", "@2048+40960"}) {
    const CliRun quick = RunCli({"scan", "--flat", source + volume});
    const CliRun deep = RunCli({"scan", "--deep", "--fresh", "--flat", source + volume});
    ASSERT_EQ(deep.status, kExitOk) << deep.err;
    EXPECT_TRUE(Contains(deep.err, "the quick scan, then the free space")) << deep.err;
    const std::vector<std::string> quickPaths = ListedPaths(quick.out);
    EXPECT_FALSE(quickPaths.empty()) << quick.out;
    for (const std::string& path : quickPaths)
      EXPECT_TRUE(Contains(deep.out, path + "\n")) << volume << ": " << path << "\n" << deep.out;
  }

  const CliRun all = RunCli({"scan", "--deep", "--json", "--flat", source});
  ASSERT_EQ(all.status, kExitOk) << all.err;
  EXPECT_EQ(all.out.find("{\"schemaVersion\":2,\"source\":" + JsonQuote(source) + ",\"volumes\":["), 0u) << all.out;
  for (const char* volume : {"@1\",\"description\":\"partition 1", "@g1\",\"description\":\"gap 1",
                             "@2\",\"description\":\"partition 2", "@g2\",\"description\":\"gap 2"})
    EXPECT_TRUE(Contains(all.out, volume)) << volume << "\n" << all.out;
  // Live files are the file systems' own, never found files.
  EXPECT_FALSE(Contains(all.out, "Holiday Photo 2021.JPG")) << all.out;
  EXPECT_TRUE(Contains(all.out, "\"path\":\"Music/Tone Stereo.wav\"")) << all.out;
}

// Each volume keeps its own deep-scan history: a stop in the second volume
// leaves the first finished, and the next scan reopens the first and
// continues the second where it stopped.
TEST(CliPartitions, DeepScanOfEachVolumeContinuesWhereItStopped) {
  const std::u16string image = test_support::FixturePath("mbr-disk.img");
  REQUIRE_FIXTURE(image);
  test_support::UseFreshDataFolder();
  ReloadScanHistory();
  std::vector<PlannedVolume> plan;
  std::vector<std::string> notes;
  std::string error;
  ASSERT_TRUE(PlanDeepScanVolumes(Utf8(image), &plan, &notes, &error)) << error;
  ASSERT_EQ(plan.size(), 2u);
  std::vector<ScanTarget*> targets;
  for (PlannedVolume& volume : plan) targets.push_back(&volume.target);

  // Stops the pass (weight 90) of the second volume at its second report (a
  // report comes every 2,048 sectors).
  class StopInSecondVolume : public IJobObserver {
   public:
    void OnStage(const JobStage& stage) override { target_ = stage.targetIndex; }
    void OnProgress(const JobProgress& progress) override {
      if (target_ == 1 && progress.weight == 90) ++passReports_;
    }
    bool IsCancelRequested() override { return passReports_ >= 2; }

   private:
    size_t target_ = 0;
    int passReports_ = 0;
  } stopper;
  ASSERT_EQ(RunScanJob(targets, true, stopper).outcome, ScanJobOutcome::Cancelled);
  ASSERT_NE(DeepScanReportOf(*plan[1].target.engine), nullptr);
  const DeepScanReport stopped = *DeepScanReportOf(*plan[1].target.engine);
  ASSERT_TRUE(stopped.stopped);
  ASSERT_LT(stopped.sectorsDone, stopped.passSectors);

  IJobObserver quiet;
  ASSERT_EQ(RunScanJob(targets, true, quiet).outcome, ScanJobOutcome::Finished);
  EXPECT_TRUE(DeepScanReportOf(*plan[0].target.engine)->alreadyComplete);
  const DeepScanReport* resumed = DeepScanReportOf(*plan[1].target.engine);
  EXPECT_TRUE(resumed->resumed);
  EXPECT_EQ(resumed->resumedSectorsDone, stopped.sectorsDone);
  EXPECT_EQ(resumed->sectorsDone, resumed->passSectors);
}

TEST(CliPartitions, SelectorsThatNameNothingAreRefused) {
  const std::u16string image = test_support::FixturePath("mbr-disk.img");
  REQUIRE_FIXTURE(image);
  const std::string source = Utf8(image);
  const struct {
    std::string text;
    const char* message;
  } kCases[] = {
      {source + "@3", "has no partition 3"},
      {source + "@g1", "has no gap 1"},
      {source + "@x", "no such file"},
      {source + "@g2+5", "is no range"},
      {source + "@5+0", "is no range"},
      {Utf8(test_support::FixturePath("fat16.img")) + "@1", "has no partition table"},
  };
  for (const auto& c : kCases) {
    const CliRun run = RunCli({"scan", c.text});
    EXPECT_EQ(run.status, kExitError) << c.text;
    EXPECT_TRUE(Contains(run.err, c.message)) << c.text << ": " << run.err;
  }
  // A range past the end, or one without a file system, says so.
  const CliRun past = RunCli({"scan", source + "@77000+5000"});
  EXPECT_EQ(past.status, kExitError);
  EXPECT_TRUE(Contains(past.err, "runs past the end of the source (77824 sectors)")) << past.err;
  const CliRun empty = RunCli({"scan", source + "@76000+1000"});
  EXPECT_EQ(empty.status, kExitError);
  EXPECT_TRUE(Contains(empty.err, "holds no FAT, NTFS or ext file system")) << empty.err;
}

// A copy of the logical-partition disk whose last extended boot record
// links back to the first: the scan ends, names the loop and still scans
// both logical partitions.
TEST(CliPartitions, CyclicLogicalChainEndsWithAWarning) {
  const std::u16string image = test_support::FixturePath("mbr-logical-disk.img");
  REQUIRE_FIXTURE(image);
  test_support::UseFreshDataFolder();
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(test_support::ReadWholeFile(image, &bytes));
  uint8_t* link = bytes.data() + 53248 * 512 + 0x1CE;  // second EBR, link entry
  link[4] = 0x05;
  link[8] = link[9] = link[10] = link[11] = 0;  // relative start 0: the first EBR
  link[12] = 1;
  const std::u16string copy =
      platform::JoinPath(test_support::MakeTempFolder("cyclic"), u"cyclic.img");
  ASSERT_TRUE(test_support::WriteWholeFile(copy, bytes));
  const CliRun run = RunCli({"scan", Utf8(copy)});
  EXPECT_EQ(run.status, kExitOk) << run.err;
  EXPECT_TRUE(Contains(run.err, "loops back to sector 10240")) << run.err;
  EXPECT_TRUE(Contains(run.err, "scanning " + Utf8(copy) + "@6")) << run.err;
  const CliRun info = RunCli({"info", Utf8(copy)});
  EXPECT_TRUE(Contains(info.out, "problem:  the chain of logical partitions loops back")) << info.out;
}

#ifndef _WIN32
// The GPT disk attached as a loop device: "disks" lists its volumes and gaps
// with the SOURCE that scans each, and that SOURCE scans the volume.
TEST(CliDisks, ListsVolumesAndGapsOfADiskAndEveryRowScans) {
  const std::u16string image = test_support::FixturePath("gpt-disk.img");
  REQUIRE_FIXTURE(image);
  LoopDevice loop(Utf8(image));
  if (loop.Device().empty()) GTEST_SKIP() << "needs root and loop devices";
  loop.HoldOpen();
  test_support::UseFreshDataFolder();
  const std::string drive = "PhysicalDrive" + std::to_string(loop.DiskNumber());
  const CliRun run = RunCli({"disks"});
  ASSERT_EQ(run.status, kExitOk) << run.err;
  const size_t at = run.out.find(drive + "  " + loop.Device() + "  57.0 MiB\n");
  ASSERT_NE(at, std::string::npos) << run.out;
  const std::string rows = run.out.substr(at, run.out.find("\nPhysicalDrive", at) - at);
  EXPECT_TRUE(Contains(rows, "FAT            PHOTOS        2048          40960         " + drive +
                                 "@2048+40960\n"))
      << rows;
  EXPECT_TRUE(Contains(rows, "NTFS           -             63488         32768         " + drive +
                                 "@63488+32768\n"))
      << rows;
  EXPECT_TRUE(Contains(rows, "(unallocated)  -             43008         20480         " + drive +
                                 "@43008+20480\n"))
      << rows;

  const CliRun scan = RunCli({"scan", "--flat", drive + "@63488+32768"});
  ASSERT_EQ(scan.status, kExitOk) << scan.err;
  EXPECT_TRUE(Contains(scan.out, "Tone Stereo.wav")) << scan.out;
  const CliRun whole = RunCli({"scan", "--flat", drive});
  ASSERT_EQ(whole.status, kExitOk) << whole.err;
  EXPECT_TRUE(Contains(whole.out, "Clip Movie.mp4")) << whole.out;
}
#endif

}  // namespace

namespace {

// "image SOURCE@N", "@gN" and "@FIRST+COUNT" copy exactly that range of the
// source; an existing OUT is kept unless --force is given.
TEST(CliPartitions, ImageOfAChosenVolumeIsThatRangeOfTheSource) {
  const std::u16string disk = test_support::FixturePath("mbr-disk.img");
  REQUIRE_FIXTURE(disk);
  std::vector<uint8_t> whole;
  ASSERT_TRUE(test_support::ReadWholeFile(disk, &whole));
  struct Case {
    const char* selector;
    uint64_t first;
    uint64_t count;
  };
  const std::u16string folder = test_support::MakeTempFolder("imagepart");
  const std::string out = platform::Utf16ToUtf8(platform::JoinPath(folder, u"part.img"));
  for (const Case& c : {Case {"@2", 43008, 32768}, Case {"@1", 2048, 40960},
                        Case {"@100+28", 100, 28}}) {
    SCOPED_TRACE(c.selector);
    const CliRun run = RunCli({"image", "--force", platform::Utf16ToUtf8(disk) + c.selector, out});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    std::vector<uint8_t> copied;
    ASSERT_TRUE(test_support::ReadWholeFile(platform::Utf8ToUtf16(out), &copied));
    const auto begin = whole.begin() + static_cast<std::ptrdiff_t>(c.first * 512);
    EXPECT_TRUE(copied == std::vector<uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(c.count * 512)));
  }
  const CliRun kept = RunCli({"image", platform::Utf16ToUtf8(disk) + "@1", out});
  EXPECT_EQ(kept.status, kExitError);
  EXPECT_NE(kept.err.find("--force"), std::string::npos) << kept.err;
  platform::DeleteTree(folder);
}

}  // namespace
