// The scan, search, recovery and image jobs: their progress handlers, the type-key
// filter of the search and the counting of the recovery, driven through a
// scripted engine; the real FAT engine end to end is in cli_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engines/image_job.h"
#include "engines/recovery_job.h"
#include "engines/scan_job.h"
#include "engines/search_job.h"
#include "platform/platform.h"
#include "tests/loop_device.h"
#include "tests/test_support.h"

namespace {

// An engine whose Search and Restore do what the test says.
class ScriptedEngine : public IFileRecoveryParse {
 public:
  // Search returns one hit per name here, whatever text it is given.
  std::vector<std::string> searchNames;  // names Search returns as hits
  std::u16string searchText;             // the text Search was given
  // Called by Restore with the entry and the destination; each test sets it before restoring.
  std::function<WinError(const FoundEntry&, const std::u16string&)> restore;
  FileProgressFn fileProgress = nullptr;
  void* userData = nullptr;

  // Passes the report to the callback that SetCallbacks stored, with a total of 100, and returns
  // the callback's answer. A nonzero answer is how a restore learns of a cancel. SetCallbacks must
  // have run first.
  WinError Report(int32_t percent, WinError error, const std::u16string& path) {
    return fileProgress(userData, percent, 100, error, path.c_str());
  }

  WinError OpenImage(const char16_t*, uint16_t) override { return 0; }
  WinError OpenDisk(uint32_t, uint64_t, uint64_t, uint16_t) override { return 0; }
  WinError SetCallbacks(ScanProgressFn, FileProgressFn file, void* data, int32_t) override {
    fileProgress = file;
    userData = data;
    return 0;
  }
  WinError Scan(const char16_t*) override { return 0; }
  WinError ListFolder(const FoundEntry*, uint32_t, std::vector<FoundEntry>*) override { return 0; }
  WinError CountFiles(const FoundEntry*, uint32_t, uint32_t* count) override {
    *count = 0;
    return 0;
  }
  uint64_t GetEntryCount() override { return 0; }
  WinError GetEntryPath(const FoundEntry*, char16_t*, uint32_t) override { return 0; }
  // Forwards to the test's restore function, so each test decides the outcome and whether progress
  // is reported.
  WinError Restore(const FoundEntry* entry, const char16_t* destination, uint32_t) override {
    return restore(*entry, destination);
  }
  int32_t NextFreeExtent(uint64_t*, uint64_t*) override { return 0; }
  WinError SetSearchCallback(SearchProgressFn, void*) override { return 0; }
  // Records the text so the test can check the converted filter it was asked for. Returns 1 after
  // appending the scripted hits.
  int32_t Search(const char16_t* text, std::vector<SearchHit>* out) override {
    searchText = text;
    for (const std::string& name : searchNames) {
      SearchHit hit {};
      SetEntryNameAnsi(hit.entry, name);
      out->push_back(hit);
    }
    return 1;
  }
  WinError LoadAllocationMap() override { return 0; }
  WinError ExtractForPreview(const FoundEntry*, char16_t*, uint8_t*, uint32_t*, PreviewProgressFn,
                             void*) override {
    return 0;
  }
};

// Keeps every progress percent and file outcome in arrival order. IsCancelRequested answers with
// cancel, which a test may flip in the middle of a job.
class RecordingObserver : public IJobObserver {
 public:
  std::vector<FileOutcome> outcomes;
  std::vector<int32_t> percents;
  bool cancel = false;
  void OnProgress(const JobProgress& progress) override { percents.push_back(progress.percent); }
  void OnFileOutcome(const FileOutcome& outcome) override { outcomes.push_back(outcome); }
  bool IsCancelRequested() override { return cancel; }
};

FoundEntry FileEntry(const std::string& name, uint16_t tag) {
  FoundEntry entry = MakeEmptyEntry();
  SetEntryNameAnsi(entry, name);
  // The job looks up a target by this tag. A tag with no matching target leaves the entry without
  // an engine.
  entry.volumeTag = tag;
  return entry;
}

// One image-like target owning `engine`.
ScanTarget TargetWith(std::unique_ptr<ScriptedEngine> engine, uint16_t tag) {
  ScanTarget target;
  target.tag = tag;
  target.engine = std::move(engine);
  return target;
}

TEST(ScanJob, ProgressHandlerScalesByWeightAndTurnsCancelIntoScanCancelled) {
  RecordingObserver observer;
  // The reported 50 percent is scaled by the weight of 90 out of 100, giving 45.
  EXPECT_EQ(OnScanProgress(&observer, 50, 90, -1, 1, 2, 3, 0), 0);
  ASSERT_EQ(observer.percents.size(), 1u);
  EXPECT_EQ(observer.percents[0], 45);
  observer.cancel = true;
  // Once a cancel is requested the handler returns ScanCancelled and records no percent.
  EXPECT_EQ(OnScanProgress(&observer, 60, 100, -1, 0, 0, 0, 0), ScanCancelled);
  EXPECT_EQ(observer.percents.size(), 1u) << "a cancelled report shows nothing";
}

TEST(ScanJob, UnreadableSourceGetsNoEngineAndStopsTheJob) {
  ScanTarget missing;
  missing.imagePath = test_support::MakeTempFolder("scanjob") + u"/absent.img";
  missing.tag = 1000;
  ScanTarget second;
  second.imagePath = missing.imagePath;
  RecordingObserver observer;
  // The image file does not exist, so no engine can open it. The job reports NoEngine for the
  // target at index 0 and has no scan results.
  const ScanJobResult result = RunScanJob({&missing, &second}, false, observer);
  EXPECT_EQ(result.outcome, ScanJobOutcome::NoEngine);
  EXPECT_EQ(result.failedTarget, 0u);
  EXPECT_TRUE(result.scanResults.empty());
}

TEST(SearchJob, ConvertsTheFilterTheWayTheEnginesExpect) {
  const struct {
    const char16_t* filter;
    const char16_t* converted;
  } cases[] = {
      {u"*.jpg|*.png", u".\\.jpg|.\\.png"},
      {u"\\*x", u"\\x"},
      {u"a+b^c$d?e{f}g[h]", u"a\\+b\\^c\\$d\\?e\\{f\\}g\\[h\\]"},
  };
  // A star becomes "." and a dot is escaped, so "*.jpg" becomes ".\.jpg". An escaped star "\*x"
  // becomes "\x". The characters + ^ $ ? { } [ ] are escaped, and "|" stays as alternation.
  for (const auto& c : cases) EXPECT_EQ(ConvertSearchText(c.filter), c.converted);
}

TEST(SearchJob, KeepsExactlyTheHitsWhoseTypeKeyIsSelected) {
  auto engine = std::make_unique<ScriptedEngine>();
  ScriptedEngine& scripted = *engine;
  // The log matches by substring: "jp" and "pn" come back for *.jpg|*.png.
  scripted.searchNames = {"a.jp", "b.JPEG", "c.jpg", "d.png", "e.pn", "noext"};
  ScanTarget target = TargetWith(std::move(engine), 1000);
  RecordingObserver observer;
  std::vector<SearchHit> hits;
  // Only the jpg type key is selected. The six raw hits are all counted before filtering, and the
  // filter keeps just "b.JPEG" and "c.jpg". The type is compared without regard to case, and jpeg
  // counts as jpg. "a.jp", "e.pn", "d.png" and "noext" are dropped.
  const SearchJobResult result = RunSearchJob({&target}, {u"jpg"}, observer, &hits);
  EXPECT_EQ(result.hitsBeforeFilter, 6u);
  std::vector<std::string> names;
  for (const SearchHit& hit : hits) names.push_back(hit.entry.name);
  EXPECT_EQ(names, (std::vector<std::string> {"b.JPEG", "c.jpg"}));
  // "jpeg" files are grouped under jpg, so the engines must be asked for them.
  EXPECT_NE(scripted.searchText.find(u"jpeg"), std::u16string::npos);
  // Only the extensions of the selected keys are searched, so png is not asked for.
  EXPECT_EQ(scripted.searchText.find(u"png"), std::u16string::npos);
}

TEST(SearchJob, DefaultSelectionIsEveryMediaTypeKeyWithItsAliases) {
  const std::set<std::u16string> keys = DefaultTypeSelection();
  EXPECT_EQ(keys.count(u"jpg"), 1u);
  EXPECT_EQ(keys.count(u"mp4"), 1u);
  EXPECT_EQ(keys.count(u"mp3"), 1u);
  EXPECT_EQ(keys.count(u"jpeg"), 0u);
  EXPECT_EQ(keys.count(u"pdf"), 0u);
  // Each key is expanded to its aliases: tif brings tiff and mid brings midi.
  const std::set<std::u16string> searched = SearchExtensionsFor({u"tif", u"mid"});
  EXPECT_EQ(searched, (std::set<std::u16string> {u"mid", u"midi", u"tif", u"tiff"}));
}

TEST(RecoveryJob, CountsOutcomesAndGoesOnAfterAnEntryWithoutEngine) {
  const std::u16string root = test_support::MakeTempFolder("recjob");
  auto engine = std::make_unique<ScriptedEngine>();
  ScriptedEngine& scripted = *engine;
  // "short.jpg" reports end of file. "nofolder.mp3" fails without reporting. Any other entry
  // writes 7 bytes and reports success.
  scripted.restore = [&scripted](const FoundEntry& entry, const std::u16string& path) {
    if (std::strcmp(entry.name, "short.jpg") == 0) return scripted.Report(100, kErrorHandleEof, path);
    if (std::strcmp(entry.name, "nofolder.mp3") == 0) return kErrorAccessDenied;  // no report
    platform::CreateFolderTree(platform::ParentFolder(path));
    EXPECT_TRUE(test_support::WriteWholeFile(path, std::vector<uint8_t>(7, 1)));
    return scripted.Report(100, 0, path);
  };
  ScanTarget target = TargetWith(std::move(engine), 1000);
  const std::vector<FoundEntry> selection = {FileEntry("a.jpg", 1000), FileEntry("gone.jpg", 5),
                                             FileEntry("short.jpg", 1000),
                                             FileEntry("nofolder.mp3", 1000)};
  RecordingObserver observer;
  const RecoveryJobResult result = RunRecoveryJob(selection, {&target}, root, observer);
  // All four entries count as done. The three failures are the missing engine for tag 5, the short
  // file and the access error. Only a.jpg's 7 bytes are counted.
  EXPECT_EQ(result.total, 4u);
  EXPECT_EQ(result.done, 4u);
  EXPECT_EQ(result.failed, 3u);
  EXPECT_EQ(result.bytes, 7u);
  EXPECT_FALSE(result.cancelled);
  ASSERT_EQ(observer.outcomes.size(), 4u);
  EXPECT_EQ(observer.outcomes[0].error, 0);
  EXPECT_EQ(observer.outcomes[0].path,
            platform::JoinPath(platform::JoinPath(root, u"photo"), u"a.jpg"));
  EXPECT_EQ(observer.outcomes[1].error, kErrorInvalidParameter) << "no engine for that tag";
  EXPECT_EQ(observer.outcomes[2].error, kErrorHandleEof);
  // The job records an outcome for this entry although the engine sent no report for it.
  EXPECT_EQ(observer.outcomes[3].error, kErrorAccessDenied);
}

TEST(RecoveryJob, CancelStopsTheCopyAndCountsTheCutFileNeitherWay) {
  const std::u16string root = test_support::MakeTempFolder("reccancel");
  RecordingObserver observer;
  auto engine = std::make_unique<ScriptedEngine>();
  ScriptedEngine& scripted = *engine;
  int restores = 0;
  scripted.restore = [&](const FoundEntry&, const std::u16string& path) {
    ++restores;
    // The report at 50 percent goes through before any cancel. Setting cancel makes the report at
    // 60 return nonzero, so the restore returns ScanCancelled.
    if (scripted.Report(50, 0, path) != 0) return static_cast<WinError>(ScanCancelled);
    observer.cancel = true;  // the user presses cancel during the copy
    return scripted.Report(60, 0, path) != 0 ? static_cast<WinError>(ScanCancelled)
                                              : scripted.Report(100, 0, path);
  };
  ScanTarget target = TargetWith(std::move(engine), 1000);
  const RecoveryJobResult result = RunRecoveryJob(
      {FileEntry("a.mp4", 1000), FileEntry("b.mp4", 1000)}, {&target}, root, observer);
  EXPECT_TRUE(result.cancelled);
  // Only the first entry is restored; b.mp4 is never started. The cut a.mp4 counts neither as done
  // nor as failed and produces no outcome.
  EXPECT_EQ(restores, 1);
  EXPECT_EQ(result.done, 0u);
  EXPECT_EQ(result.failed, 0u);
  EXPECT_TRUE(observer.outcomes.empty());
}

#ifndef _WIN32

// A volume of a physical disk (a loop device here) is copied from its first
// sector, through the same job and observer as the other jobs.
TEST(ImageJob, CopiesAVolumeOfADiskAndRefusesAFolderWithoutWriting) {
  const std::u16string folder = test_support::MakeTempFolder("imagejob");
  std::vector<uint8_t> bytes(1 << 20);
  // Each byte mixes in its sector number, so the check below can tell a copy from the wrong
  // sectors from a correct one.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / 512 + i);
  const std::u16string disk = platform::JoinPath(folder, u"disk.img");
  ASSERT_TRUE(test_support::WriteWholeFile(disk, bytes));
  LoopDevice loop(platform::Utf16ToUtf8(disk), true);
  // DiskNumber below 0 means no loop device could be attached.
  if (loop.DiskNumber() < 0) GTEST_SKIP() << "no loop device (needs root and loop support)";
  ScanTarget volume;
  volume.isVolume = true;
  volume.diskNumber = static_cast<uint32_t>(loop.DiskNumber());
  volume.firstSector = 100;
  volume.sectorCount = 300;

  RecordingObserver observer;
  const std::u16string out = platform::JoinPath(folder, u"volume.img");
  const ImageJobResult copied = RunImageJob(volume, out, observer);
  EXPECT_EQ(copied.verdict, ImageDestinationVerdict::Ok);
  EXPECT_EQ(copied.result, 0);
  EXPECT_EQ(copied.sectorSize, 512u);
  EXPECT_EQ(copied.sectorsDone, 300u);
  ASSERT_FALSE(observer.percents.empty());
  EXPECT_EQ(observer.percents.back(), 100);
  std::vector<uint8_t> image;
  ASSERT_TRUE(test_support::ReadWholeFile(out, &image));
  // Sectors 100 to 399 are bytes 51200 to 204799 of the source, exactly what the image holds.
  EXPECT_TRUE(image == std::vector<uint8_t>(bytes.begin() + 100 * 512, bytes.begin() + 400 * 512));

  EXPECT_FALSE(platform::PathExists(ImageMapPath(out))) << "no map unless asked for";

  // The 1 MiB disk holds 2048 sectors of 512 bytes, so from sector 100 to the end is 1948 sectors.
  volume.sectorCount = 0;  // to the end of the disk
  const ImageJobResult refused = RunImageJob(volume, folder, observer);
  EXPECT_EQ(refused.verdict, ImageDestinationVerdict::NotAFile);
  // Refused into a folder, the result still reports the 1948 sectors it would have copied.
  EXPECT_EQ(refused.sectorCount, 2048u - 100u);

  // With a map: stopped after its first chunk, then continued to the end.
  const std::u16string mapped = platform::JoinPath(folder, u"mapped.img");
  ImageJobOptions options;
  options.keepMap = true;
  // The cancel is already requested, so the job stops after its first chunk of 128 sectors. With
  // keepMap it leaves the map for a later run.
  observer.cancel = true;
  const ImageJobResult stopped = RunImageJob(volume, mapped, observer, options);
  EXPECT_EQ(stopped.result, ScanCancelled);
  EXPECT_EQ(stopped.sectorsDone, 128u);
  EXPECT_TRUE(stopped.mapKept);
  observer.cancel = false;
  // Continuing reads the kept map. onStart sees the 128 sectors done before, and the run ends with
  // all 1948 sectors done and the map no longer kept.
  options.continueImage = true;
  uint64_t doneBefore = 0;
  options.onStart = [&doneBefore](const ImageJobResult& soFar) { doneBefore = soFar.doneBefore; };
  const ImageJobResult continued = RunImageJob(volume, mapped, observer, options);
  EXPECT_EQ(continued.result, 0);
  EXPECT_EQ(doneBefore, 128u);
  EXPECT_EQ(continued.mapHeader.source, loop.Device());
  EXPECT_EQ(continued.sectorsDone, 2048u - 100u);
  EXPECT_FALSE(continued.mapKept);
  ASSERT_TRUE(test_support::ReadWholeFile(mapped, &image));
  EXPECT_TRUE(image == std::vector<uint8_t>(bytes.begin() + 100 * 512, bytes.end()));
  platform::DeleteTree(folder);
}

#endif  // !_WIN32

}  // namespace
