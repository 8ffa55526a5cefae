// The workers of the recovery, preview and image windows without the
// windows: the outcome rows and counters a recovery shows (a file whose
// engine is gone fails in its own row), cancelling half-way, the destination
// checks before a recovery, how a preview is classified and named and what
// follows it, and the image flow's names, messages and ends.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <thread>

#include "app/language_table.h"
#include "engines/restore.h"
#include "platform/platform.h"
#include "tests/test_support.h"
#include "ui/image_flow.h"
#include "ui/preview_job.h"
#include "ui/recovery_window_job.h"
#include "ui/ui_texts.h"
#include "ui/tests/english_texts.h"

using namespace varnelle;

namespace {

// Builds a value-initialised entry, so every byte of the name starts as zero. Copying at most
// kFoundEntryNameBytes - 1 characters leaves the last byte zero, which keeps even a cut-off name
// terminated. Every entry gets a size of 10, and seq defaults to 1.
FoundEntry Entry(const char* name, uint16_t tag, uint32_t seq = 1) {
  FoundEntry entry{};
  std::strncpy(entry.name, name, kFoundEntryNameBytes - 1);
  entry.volumeTag = tag;
  entry.seq = seq;
  entry.size = 10;
  return entry;
}

// Records everything a worker sends to both of its window interfaces, so one object is passed in
// both roles. `progress` stays -1 until the first SetProgress, and the preview cancel case waits
// for that change. `closed` stays 0 until Close is called.
class RecordingWindow : public IProgressWindow, public IRecoveryOutcomes {
 public:
  std::map<std::string, std::string> labels;
  std::vector<OutcomeRow> rows;  // in the order the list shows them
  int progress = -1;
  int closed = 0;
  bool finished = false;
  void SetLabel(const std::string& name, const std::string& text) override { labels[name] = text; }
  void ShowLabel(const std::string&, bool) override {}
  void SetProgress(int percent) override { progress = percent; }
  void PostToOwner(unsigned) override {}
  void Close(int code) override { closed = code; }
  void AddOutcome(const OutcomeRow& row) override {
    // A failed row goes to the front and a success to the back, so the latest failure ends up
    // first. For example, fail5.jpg followed later by gone.mp3 leaves gone.mp3 at index 0, with
    // one.jpg and two.jpg after them in their own order.
    if (row.failed) rows.insert(rows.begin(), row);
    else rows.push_back(row);
  }
  void ShowFinished() override { finished = true; }
};

// An engine whose Restore reports halfway and then the end with the error
// its file's name asks for ("fail5.jpg" ends with 5); with `waitForCancel`,
// it keeps reporting until the report answers with a cancel.
class ScriptedEngine : public IFileRecoveryParse {
 public:
  bool waitForCancel = false;
  // Restore sets this on the worker's thread while the test's thread polls it, so it has to be
  // atomic. The polling thread asks for a cancel only once a file is in progress.
  std::atomic<bool> restoring{false};
  WinError OpenImage(const char16_t*, uint16_t) override { return 0; }
  WinError OpenDisk(uint32_t, uint64_t, uint64_t, uint16_t) override { return 0; }
  // Restore reports through the stored callback, user pointer and weight, so SetCallbacks must
  // have run before any Restore.
  WinError SetCallbacks(ScanProgressFn, FileProgressFn file, void* user, int32_t weight) override {
    progress_ = file;
    user_ = user;
    weight_ = weight;
    return 0;
  }
  WinError Scan(const char16_t*) override { return 0; }
  WinError ListFolder(const FoundEntry*, uint32_t, std::vector<FoundEntry>*) override { return 0; }
  WinError CountFiles(const FoundEntry*, uint32_t, uint32_t* count) override { *count = 0; return 0; }
  uint64_t GetEntryCount() override { return 0; }
  WinError GetEntryPath(const FoundEntry*, char16_t*, uint32_t) override { return 87; }
  // Reports 50 first and stops at once if that report answers with a cancel. With waitForCancel it
  // reports 60 every millisecond until a report answers with a cancel. Otherwise the error is read
  // from the digits after "fail": "fail5.jpg" gives atoi("5.jpg") = 5, and a name without "fail"
  // gives 0. That error goes with the final report at 100 and is also the return value.
  WinError Restore(const FoundEntry* entry, const char16_t* path, uint32_t) override {
    restoring = true;
    if (progress_(user_, 50, weight_, 0, path) == ScanCancelled) return ScanCancelled;
    while (waitForCancel) {
      if (progress_(user_, 60, weight_, 0, path) == ScanCancelled) return ScanCancelled;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const char* fail = std::strstr(entry->name, "fail");
    const WinError error = fail ? std::atoi(fail + 4) : 0;
    progress_(user_, 100, weight_, error, path);
    return error;
  }
  int32_t NextFreeExtent(uint64_t*, uint64_t*) override { return 0; }
  WinError SetSearchCallback(SearchProgressFn, void*) override { return 0; }
  int32_t Search(const char16_t*, std::vector<SearchHit>*) override { return 1; }
  WinError LoadAllocationMap() override { return 87; }
  // Writes the same name, "tmp.mp3", whatever the entry is, and reports that nothing is held in
  // memory (*bytes = 0). With waitForCancel it reports 30 until a report answers with a cancel.
  // Otherwise it returns whatever the report at 100 answers.
  WinError ExtractForPreview(const FoundEntry*, char16_t* path, uint8_t*, uint32_t* bytes, PreviewProgressFn report,
                             void* user) override {
    const std::u16string name = u"tmp.mp3";
    std::copy(name.begin(), name.end(), path);
    *bytes = 0;
    while (waitForCancel)
      if (report(user, 30, 0) == ScanCancelled) return ScanCancelled;
    return report(user, 100, 0);
  }

 private:
  FileProgressFn progress_ = nullptr;
  void* user_ = nullptr;
  int32_t weight_ = 100;
};

// Turns a code into text that rows can be matched against, e.g. 5 becomes "error text 5".
std::string ErrorName(WinError code) { return "error text " + std::to_string(code); }

}  // namespace

// ------------------------------------------------------------- recovery

TEST(RecoveryWindow, OutcomeRowsAndCountersOfSuccessesFailuresAndAFileWhoseEngineIsGone) {
  // The worker takes its labels, such as "Recovery finished" and "Success", from the English table
  // this object puts in place for the test's duration.
  EnglishTexts texts;
  const std::u16string root = test_support::MakeTempFolder("recovery_rows");
  ScriptedEngine engine;
  // 'E' has its engine; 'G' was scanned by an engine that is gone.
  const EngineLookup lookup = [&engine](const FoundEntry& entry) -> IFileRecoveryParse* {
    // Only tag 'E' finds an engine, so gone.mp3 (tag 'G') reaches the worker with a null engine.
    return entry.volumeTag == 'E' ? &engine : nullptr;
  };
  const std::vector<FoundEntry> selection = {Entry("one.jpg", 'E', 1), Entry("fail5.jpg", 'E', 2),
                                             Entry("gone.mp3", 'G', 3), Entry("two.jpg", 'E', 4)};
  CPopUpJob job;
  RecordingWindow window;
  // The same window serves as both the progress window and the outcome list.
  const RecoveryJobResult result = RunRecoveryWorker(selection, lookup, root, job, window, window, ErrorName);
  // All four files count as done, and two of them failed: fail5.jpg with error 5 and gone.mp3 with
  // no engine. That gives the label "4 of 4 files, 2 recovered, 2 failed".
  EXPECT_EQ(result.done, 4u);
  EXPECT_EQ(result.failed, 2u);
  EXPECT_TRUE(job.IsFinished());
  EXPECT_TRUE(window.finished);
  EXPECT_EQ(window.closed, 0) << "the user closes a finished recovery";
  EXPECT_EQ(window.labels["recovered"], "4 of 4 files, 2 recovered, 2 failed");
  EXPECT_EQ(window.labels["percent"], "Progress: 100%");
  EXPECT_EQ(window.labels["Title"], "Recovery finished") << "the title no longer says it is recovering";
  ASSERT_EQ(window.rows.size(), 4u);
  struct Expected {
    const char* name;
    const char* result;
    bool failed;
  };
  // Failures on top (the latest first), successes below in their order.
  const Expected expected[] = {{"gone.mp3", "<c #FF0000>error text 87</c>", true},
                               {"fail5.jpg", "<c #FF0000>error text 5</c>", true},
                               {"one.jpg", "Success", false},
                               {"two.jpg", "Success", false}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_NE(window.rows[i].path.find(expected[i].name), std::string::npos) << window.rows[i].path;
    EXPECT_EQ(window.rows[i].result, expected[i].result);
    EXPECT_EQ(window.rows[i].failed, expected[i].failed);
  }
  // Paths below the root, in their kind folders.
  EXPECT_EQ(window.rows[2].path, platform::Utf16ToUtf8(platform::JoinPath(u"photo", u"one.jpg")));
  // Failed rows wrap their path in the same red markup as their result. The "current" label keeps
  // the full path under the root of the last file handled, two.jpg.
  EXPECT_EQ(window.rows[0].path, "<c #FF0000>" + platform::Utf16ToUtf8(platform::JoinPath(u"audio", u"gone.mp3")) + "</c>");
  EXPECT_EQ(window.labels["current"], platform::Utf16ToUtf8(platform::JoinPath(platform::JoinPath(root, u"photo"), u"two.jpg")));
}

TEST(RecoveryWindow, ConfirmedCancelHalfWayEndsTheWorkerWithoutFinish) {
  EnglishTexts texts;
  const std::u16string root = test_support::MakeTempFolder("recovery_cancel");
  ScriptedEngine engine;
  engine.waitForCancel = true;
  const EngineLookup lookup = [&engine](const FoundEntry&) -> IFileRecoveryParse* { return &engine; };
  CPopUpJob job;
  RecordingWindow window;
  RecoveryJobResult result;
  // The worker runs on its own thread because Restore loops until it is cancelled. The main thread
  // waits for `restoring` before asking, so the cancel lands in the middle of long.mp4.
  std::thread worker([&] {
    result = RunRecoveryWorker({Entry("long.mp4", 'E', 1), Entry("next.jpg", 'E', 2)}, lookup, root, job, window,
                               window, ErrorName);
  });
  while (!engine.restoring) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The confirmation callback answers yes.
  EXPECT_TRUE(job.AskToCancel([] { return true; }, std::chrono::milliseconds(1)));
  worker.join();
  EXPECT_TRUE(result.cancelled);
  // next.jpg is not counted either, and no outcome row is added for either file.
  EXPECT_EQ(result.done, 0u) << "the file cut short counts neither done nor failed";
  EXPECT_FALSE(window.finished);
  EXPECT_EQ(window.labels.count("Title"), 0u) << "a stopped recovery is not called finished";
  EXPECT_TRUE(window.rows.empty());
  EXPECT_TRUE(job.IsFinished());
}

TEST(RecoveryWindow, DestinationRootAndTheScannedVolumeCheck) {
  struct Case {
    const char16_t* chosen;
    const char16_t* root;
  };
  const Case roots[] = {{u"D:\\", u"D:"}, {u"D:\\Rescue\\", u"D:\\Rescue"}, {u"D:\\Rescue", u"D:\\Rescue"},
                        {u"/home/u/out/", u"/home/u/out"}, {u"", u""}};
  // A trailing separator is dropped, so "D:\\" becomes "D:" and "/home/u/out/" becomes
  // "/home/u/out". A path without one stays as it is, and an empty choice stays empty.
  for (const Case& c : roots) EXPECT_EQ(RecoveryRootOf(c.chosen), c.root) << platform::Utf16ToUtf8(c.chosen);

  ScanTarget scannedE, unscannedD, scannedNumbered, image;
  scannedE.isVolume = scannedNumbered.isVolume = unscannedD.isVolume = true;
  scannedE.tag = 'E';
  unscannedD.tag = 'D';
  scannedNumbered.tag = 3;
  // The image keeps isVolume false, so its tag 'F' does not match "F:\\Rescue". scannedNumbered's
  // tag is the number 3, not a drive letter. The checks also show that the letter match ignores
  // case ("e:") and that a bare "E:" counts.
  image.tag = 'F';  // an image's tag is a number that may look like a letter
  scannedE.engine.reset(new ScriptedEngine);
  scannedNumbered.engine.reset(new ScriptedEngine);
  image.engine.reset(new ScriptedEngine);
  const std::vector<ScanTarget*> targets = {&unscannedD, &scannedNumbered, &image, &scannedE};
  struct Check {
    const char16_t* root;
    bool asks;
  };
  const Check checks[] = {{u"E:\\Rescue", true}, {u"e:\\Rescue", true}, {u"E:", true},
                          {u"D:\\Rescue", false},  // D was never scanned
                          {u"F:\\Rescue", false},  // F is an image's tag, no drive
                          {u"C:\\Rescue", false}, {u"", false}};
  for (const Check& c : checks) EXPECT_EQ(IsOnScannedVolume(targets, c.root), c.asks) << platform::Utf16ToUtf8(c.root);
}

// --------------------------------------------------------------- preview

TEST(Preview, ClassificationAndThePreviewFileNamedAfterTheFilesOwnExtension) {
  struct Case {
    const char* name;
    bool isMedia, isAudio;
    const char16_t* previewFile;
  };
  const Case cases[] = {
      {"Summer Song.mp3", true, true, u"tmp.mp3"},
      {"Clip Movie.MP4", true, false, u"tmp.mp4"},
      {"Old Clip.avi", true, false, u"tmp.avi"},
      {"voice.rm", true, true, u"tmp.rm"},        // in both lists: audio
      {"Photo.JPG", false, false, u"tmp.jpg"},
      {"notes", false, false, u"tmp.jpg"},        // no extension: neither
      {"odd.", true, true, u"tmp.avi"},           // the empty extension is in every list
      {"x.mp3 .. \\evil", false, false, u"tmp.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // "voice.rm" is audio even though rm is also a video extension. "odd." counts as media and
    // audio because the empty extension is in every list, yet its preview name ends in ".avi".
    const PreviewClass kind = ClassifyPreview(c.name);
    EXPECT_EQ(kind.isMedia, c.isMedia);
    EXPECT_EQ(kind.isAudio, c.isAudio);
    const FoundEntry entry = Entry(c.name, 'E');
    const std::u16string file = PreviewFileName(entry);
    // The name is compared only for media files. For the others, only the separator check below
    // applies.
    if (c.isMedia) {
      EXPECT_EQ(file, c.previewFile);
    }
    // Whatever the entry's name, the preview file name has no '\\', '/' or ':'. For example,
    // "x.mp3 .. \\evil" still gives a bare file name.
    EXPECT_EQ(file.find_first_of(u"\\/:"), std::u16string::npos);
  }
}

TEST(Preview, WhatFollowsTheWindow) {
  PreviewRequest picture, audio, video, memory, gone, failed;
  // picture, audio and video share one preview path. memory has none, which these cases pair with
  // data held in memory.
  picture.previewPath = audio.previewPath = video.previewPath = u"tmp.x";
  audio.isMedia = audio.isAudio = video.isMedia = true;
  gone.noEngine = true;
  failed.previewPath = u"tmp.jpg";
  // A nonzero result with a path present selects Failed.
  failed.result = 30;
  struct Case {
    const char* what;
    int code;
    const PreviewRequest& request;
    bool player, player1;
    PreviewAction action;
  };
  const Case cases[] = {
      {"picture", 1, picture, true, true, PreviewAction::Picture},
      {"cancelled", 2, picture, true, true, PreviewAction::None},
      {"audio with Player1.exe", 1, audio, false, true, PreviewAction::AudioPlayer},
      {"audio without it", 1, audio, true, false, PreviewAction::Associated},
      {"video with Player.exe", 1, video, true, false, PreviewAction::VideoPlayer},
      {"video without it", 1, video, false, true, PreviewAction::Associated},
      {"data in memory", 1, memory, true, true, PreviewAction::None},
      {"no engine", 1, gone, true, true, PreviewAction::NoEngine},
      {"extraction failed", 1, failed, true, true, PreviewAction::Failed},
  };
  // Code 2 gives None even for a picture. Audio depends on the player1 flag and video on the
  // player flag, and each falls back to Associated when its player is missing. noEngine wins over
  // everything.
  for (const Case& c : cases)
    EXPECT_EQ(ChoosePreviewAction(c.code, c.request, c.player, c.player1), c.action) << c.what;
}

TEST(Preview, WorkerEndsPlayersExtractsAndHonoursACancel) {
  EnglishTexts texts;
  {  // No engine: closed with 1, the request says why.
    CPopUpJob job;
    RecordingWindow window;
    PreviewRequest request;
    int ended = 0;
    // With a null engine the end callback runs exactly once. The comma expression counts the call
    // and then returns 0.
    RunPreviewWorker(Entry("a.jpg", 'E'), nullptr, request, job, window, [&] { return ++ended, 0; });
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(request.noEngine);
    EXPECT_TRUE(job.IsFinished());
    EXPECT_EQ(window.closed, 1);
  }
  {  // A song: extracted, the path handed back.
    ScriptedEngine engine;
    CPopUpJob job;
    RecordingWindow window;
    PreviewRequest request;
    // No end callback is passed here, so the worker must manage without one.
    RunPreviewWorker(Entry("Summer Song.mp3", 'E'), &engine, request, job, window, nullptr);
    EXPECT_EQ(window.closed, 1);
    EXPECT_TRUE(request.isAudio);
    // This is the name ScriptedEngine::ExtractForPreview wrote, handed back through the request.
    EXPECT_EQ(request.previewPath, u"tmp.mp3");
    EXPECT_EQ(window.labels["percent"], "Progress: 100%");
    EXPECT_EQ(window.progress, 100);
  }
  {  // Cancelled half-way: closed with 2, no preview file handed back.
    ScriptedEngine engine;
    engine.waitForCancel = true;
    CPopUpJob job;
    RecordingWindow window;
    PreviewRequest request;
    // The main thread waits until the first report (30) has reached the window, so extraction is
    // under way before the cancel.
    std::thread worker([&] { RunPreviewWorker(Entry("long.mp4", 'E'), &engine, request, job, window, nullptr); });
    while (window.progress < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(job.AskToCancel([] { return true; }, std::chrono::milliseconds(1)));
    worker.join();
    EXPECT_EQ(window.closed, 2);
    EXPECT_TRUE(request.previewPath.empty());
  }
}

// ----------------------------------------------------------------- images

TEST(ImageFlow, DefaultNamesAndMessagesOfRefusedDestinations) {
  EnglishTexts texts;
  DiskListRow disk, lettered, numbered, image;
  disk.kind = DiskListRow::DiskHeader;
  disk.diskNumber = 1;
  // volumeTag 'E' is a letter, so its name starts "E". 1536 bytes show as 1.50 KB (1536 / 1024).
  // numbered's label "a/b:c" shows as "abc" with the separators dropped. disk's number 1 is shown
  // as "Physical Disk 2".
  lettered.record.volumeTag = 'E';
  SetRecordText(lettered.record.label, u"CARD");
  lettered.record.totalBytes = 1536;
  numbered.record.volumeTag = 3;
  SetRecordText(numbered.record.label, u"a/b:c");
  image.kind = DiskListRow::Image;
  image.target.imagePath = u"Z:\\cards\\card.img";
  const std::pair<const DiskListRow*, const char*> names[] = {{&disk, "Physical Disk 2"},
                                                             {&lettered, "E (CARD, 1.50 KB)"},
                                                             {&numbered, "3 (abc, 0 Bytes)"},
                                                             {&image, "card copy"}};
  for (const auto& n : names) EXPECT_EQ(DefaultImageName(*n.first), n.second);

  // OnSourceVolume and IsSource share one message key. Each key must also have a non-empty text in
  // the "Messages" section of the English table.
  const std::pair<ImageDestinationVerdict, const char*> keys[] = {
      {ImageDestinationVerdict::OnSourceVolume, "MSG0218"}, {ImageDestinationVerdict::IsSource, "MSG0218"},
      {ImageDestinationVerdict::TooLargeForFat, "MSG0219"}, {ImageDestinationVerdict::TooLargeForFat32, "MSG0220"},
      {ImageDestinationVerdict::NotEnoughSpace, "MSG0221"}, {ImageDestinationVerdict::NotAFile, "MSG0225"}};
  for (const auto& k : keys) {
    ASSERT_NE(ImageVerdictMessageKey(k.first), nullptr);
    EXPECT_STREQ(ImageVerdictMessageKey(k.first), k.second);
    EXPECT_FALSE(UiText("Messages", k.second).empty()) << k.second;
  }
  // A verdict of Ok has no message key at all.
  EXPECT_EQ(ImageVerdictMessageKey(ImageDestinationVerdict::Ok), nullptr);
  // With a count of 1 the text uses the singular "sector".
  EXPECT_EQ(UnreadableSectorsText(1), "The image is complete, but 1 sector could not be read: it is zeros in the image.");
}

TEST(ImageFlow, CopiedWholeCancelledOrRefusedAndNoPartialImageLeft) {
  EnglishTexts texts;
  const std::u16string folder = test_support::MakeTempFolder("image_flow");
  const std::u16string sourcePath = platform::JoinPath(folder, u"source.img");
  // 8 << 20 = 8,388,608 bytes, which at 512 bytes a sector is the 16384 sectors the label expects.
  // The fill pattern adds i / 512, so each sector differs, and a sector written to the wrong place
  // would spoil the byte-for-byte comparison.
  std::vector<uint8_t> bytes(8 << 20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 512);
  ASSERT_TRUE(test_support::WriteWholeFile(sourcePath, bytes));
  DiskListRow row;
  row.kind = DiskListRow::Image;
  row.target.imagePath = sourcePath;
  ScanTarget source;
  ASSERT_TRUE(ImageSourceOfRow(row, &source));

  {  // Whole: 1, byte for byte, the sectors shown.
    const std::u16string copy = platform::JoinPath(folder, u"copy.img");
    CPopUpJob job;
    RecordingWindow window;
    ImageOutcome outcome;
    // Code 1 means the whole source was copied. The "stage" label names the destination file.
    RunImageWorker(source, copy, job, window, &outcome);
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(window.closed, 1);
    EXPECT_TRUE(job.IsFinished());
    std::vector<uint8_t> copied;
    ASSERT_TRUE(test_support::ReadWholeFile(copy, &copied));
    EXPECT_TRUE(copied == bytes);
    EXPECT_EQ(window.labels["sectors"], "Sectors: 16384 / 16384");
    EXPECT_NE(window.labels["stage"].find("copy.img"), std::string::npos);
  }
  {  // Cancelled at its first report: 2, and the file is gone.
    const std::u16string copy = platform::JoinPath(folder, u"cancelled.img");
    CPopUpJob job;
    RecordingWindow window;
    ImageOutcome outcome;
    std::atomic<bool> asked{false};
    // The asker thread calls AskToCancel before the worker starts, and its callback sets `asked`
    // and answers true. The main thread waits for `asked`, so the cancel is already pending when
    // RunImageWorker makes its first report.
    std::thread asker([&] {
      job.AskToCancel([&] { return asked = true; }, std::chrono::milliseconds(1));
    });
    while (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    RunImageWorker(source, copy, job, window, &outcome);
    asker.join();
    EXPECT_EQ(outcome.code, 2);
    EXPECT_EQ(window.closed, 2);
    // After a cancel, no partial image is left at the destination.
    EXPECT_FALSE(platform::PathExists(copy));
  }
  {  // Refused (the source itself): 3, and the source is untouched.
    CPopUpJob job;
    RecordingWindow window;
    ImageOutcome outcome;
    // Using the source as its own destination gives code 3, and the source's bytes must stay
    // unchanged.
    RunImageWorker(source, sourcePath, job, window, &outcome);
    EXPECT_EQ(outcome.code, 3);
    std::vector<uint8_t> kept;
    ASSERT_TRUE(test_support::ReadWholeFile(sourcePath, &kept));
    EXPECT_TRUE(kept == bytes);
  }
  // CheckImageJob returns only a verdict. For a new path it is Ok, and it does not create the
  // file.
  const ImageJobResult checked = CheckImageJob(source, sourcePath);
  EXPECT_EQ(checked.verdict, ImageDestinationVerdict::IsSource);
  EXPECT_EQ(CheckImageJob(source, platform::JoinPath(folder, u"new.img")).verdict, ImageDestinationVerdict::Ok);
  EXPECT_FALSE(platform::PathExists(platform::JoinPath(folder, u"new.img"))) << "a check writes nothing";
}
