// The progress-window contract with a dummy worker, and the message box's
// kinds and closing codes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ui/message_box_kind.h"
#include "ui/popup_job.h"

using namespace varnelle;

namespace {

// A worker that reports progress until it is cancelled or done, as a job's
// engine does through its callback.
struct DummyWorker {
  CPopUpJob& job;
  std::atomic<int> reports{0};
  std::atomic<bool> sawCancel{false};
  std::thread thread;

  DummyWorker(CPopUpJob& j, int steps) : job(j) {
    thread = std::thread([this, steps] {
      for (int i = 0; i < steps; ++i) {
        if (job.Report([this] { ++reports; }) == ScanCancelled) {
          sawCancel = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      job.MarkFinished();
    });
  }
  ~DummyWorker() {
    if (thread.joinable()) thread.join();
  }
};

}  // namespace

TEST(PopUpJob, ConfirmedCancelStopsTheWorkerAndWaitsForIt) {
  CPopUpJob job;
  job.Reset();
  DummyWorker worker(job, 1000000);
  while (worker.reports < 3) std::this_thread::yield();
  bool cancelled = job.AskToCancel([&] {
    // While the question is open the worker is held at its next report.
    int before = worker.reports;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(worker.reports, before);
    return true;
  }, std::chrono::milliseconds(1));
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(job.IsFinished());  // the wait ends only once the worker is done
  worker.thread.join();
  EXPECT_TRUE(worker.sawCancel);
}

TEST(PopUpJob, AnswerOtherThanYesLetsTheJobGoOn) {
  CPopUpJob job;
  job.Reset();
  DummyWorker worker(job, 200);
  while (worker.reports < 3) std::this_thread::yield();
  EXPECT_FALSE(job.AskToCancel([] { return false; }));
  worker.thread.join();
  EXPECT_FALSE(worker.sawCancel);
  EXPECT_EQ(worker.reports, 200);
  // Once the job has finished there is nothing to ask.
  bool asked = false;
  EXPECT_FALSE(job.AskToCancel([&] { return asked = true; }));
  EXPECT_FALSE(asked);
}

TEST(MessageBoxKinds, SkinsTitlesAndClosingCodes) {
  struct Case {
    int kind;
    const char* skin;
    const char* title;
    int escape;
  } cases[] = {
      {0, "MessageBox_Error.xml", "MSG0401", 1},
      {1, "MessageBox_Confirm.xml", "MSG0402", 2},  // Escape in a Confirm box is "no"
      {2, "MessageBox_Information.xml", "MSG0403", 1},
      {3, "MessageBox_Warning.xml", "MSG0405", 1},
      {4, "MessageBox_Question.xml", "MSG0404", 1},
      {7, "MessageBox_Error.xml", "MSG0401", 1},
      {-1, "MessageBox_Error.xml", "MSG0401", 1},
  };
  for (const Case& c : cases) {
    const MessageBoxStyle& s = StyleOfKind(c.kind);
    EXPECT_STREQ(s.skinFile, c.skin) << c.kind;
    EXPECT_STREQ(s.titleKey, c.title) << c.kind;
    EXPECT_EQ(CloseCodeOfEscape(s.kind), c.escape) << c.kind;
  }
  EXPECT_EQ(CloseCodeOfClick("okbtn"), 1);
  EXPECT_EQ(CloseCodeOfClick("cancelbtn"), 2);
  EXPECT_EQ(CloseCodeOfClick("closebtn"), 2);
  EXPECT_EQ(CloseCodeOfClick("title"), 0);
}
