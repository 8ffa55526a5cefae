// The progress-window contract with a dummy worker, and the message box's
// kinds and closing codes.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "ui/assist_menu.h"
#include "ui/button_ex.h"
#include "ui/message_box_kind.h"
#include "uiframework/paint_manager.h"
#include "ui/popup_job.h"
#include "ui/text_format.h"
#include "ui/ui_texts.h"

using namespace varnelle;
using DuiLib::CControlUI;

namespace {

// A worker that reports progress until it is cancelled or done, as a job's
// engine does through its callback.
struct DummyWorker {
  // The job the worker reports to. The test owns it, and it must outlive the worker thread, which
  // the destructor joins.
  CPopUpJob& job;
  // Counts the reports whose callback ran. It is atomic because the test thread reads it while the
  // worker thread writes it.
  std::atomic<int> reports{0};
  // Set only when a report came back as ScanCancelled, so a test can tell a cancel stop from the
  // worker running out of steps.
  std::atomic<bool> sawCancel{false};
  std::thread thread;

  // The thread starts here in the constructor, and the lambda captures this. The object must stay
  // in place until the thread ends.
  DummyWorker(CPopUpJob& j, int steps) : job(j) {
    thread = std::thread([this, steps] {
      for (int i = 0; i < steps; ++i) {
        // The callback given to Report is the only thing that raises reports. The tests expect it
        // not to run while a cancel question is open, so a held report leaves the count where it
        // was.
        if (job.Report([this] { ++reports; }) == ScanCancelled) {
          sawCancel = true;
          break;
        }
        // The 1 ms pause between reports keeps the worker running long enough for the test thread
        // to ask its question.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // Reached whether the loop was cancelled or ran out, so the job reads as finished only after
      // the worker's last report.
      job.MarkFinished();
    });
  }
  // Joins only if a test has not already joined the thread. The tests join it themselves before
  // reading the worker's results.
  ~DummyWorker() {
    if (thread.joinable()) thread.join();
  }
};

}  // namespace

// With a million steps the worker cannot end on its own during the test, so only the confirmed
// cancel can stop it.
TEST(PopUpJob, ConfirmedCancelStopsTheWorkerAndWaitsForIt) {
  CPopUpJob job;
  // Each test resets the job before any worker reports to it.
  job.Reset();
  DummyWorker worker(job, 1000000);
  while (worker.reports < 3) std::this_thread::yield();
  // The question is a callable whose return value is the answer; a 1 ms duration goes as the
  // second argument. A true answer makes AskToCancel return true.
  bool cancelled = job.AskToCancel([&] {
    // While the question is open the worker is held at its next report.
    int before = worker.reports;
    // Thirty milliseconds is long against the worker's 1 ms pace, so a worker that was not held
    // would have added reports here.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(worker.reports, before);
    return true;
  }, std::chrono::milliseconds(1));
  EXPECT_TRUE(cancelled);
  // IsFinished is checked right after AskToCancel returns, so the call must not come back before
  // the worker has called MarkFinished.
  EXPECT_TRUE(job.IsFinished());  // the wait ends only once the worker is done
  // Joined before reading sawCancel, so the worker's last write is seen.
  worker.thread.join();
  EXPECT_TRUE(worker.sawCancel);
}

// With 200 steps of about 1 ms each, the worker finishes by itself once the cancel is refused.
TEST(PopUpJob, AnswerOtherThanYesLetsTheJobGoOn) {
  CPopUpJob job;
  job.Reset();
  DummyWorker worker(job, 200);
  while (worker.reports < 3) std::this_thread::yield();
  // A false answer makes AskToCancel return false and lets the held worker go on.
  EXPECT_FALSE(job.AskToCancel([] { return false; }));
  worker.thread.join();
  EXPECT_FALSE(worker.sawCancel);
  // All 200 reports got through, so the refused question cost the worker none.
  EXPECT_EQ(worker.reports, 200);
  // Once the job has finished there is nothing to ask.
  bool asked = false;
  // The callback would set asked if it were called. The job has finished, so AskToCancel must
  // return false without calling it.
  EXPECT_FALSE(job.AskToCancel([&] { return asked = true; }));
  EXPECT_FALSE(asked);
}

// Each case pairs a kind number with the style StyleOfKind must give. Kinds outside 0 to 4, here 7
// and -1, get the error style.
TEST(MessageBoxKinds, SkinsTitlesAndClosingCodes) {
  struct Case {
    int kind;
    const char* skin;
    const char* title;
    // The close code CloseCodeOfEscape gives: 2 for the Confirm kind, 1 for every other kind
    // listed.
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
    // StyleOfKind returns a reference for every input, so unknown kinds still yield a usable
    // style.
    const MessageBoxStyle& s = StyleOfKind(c.kind);
    EXPECT_STREQ(s.skinFile, c.skin) << c.kind;
    EXPECT_STREQ(s.titleKey, c.title) << c.kind;
    // Escape is judged from the style's own kind field, not from the case's raw number.
    EXPECT_EQ(CloseCodeOfEscape(s.kind), c.escape) << c.kind;
  }
  // Clicks map by control name. Only okbtn gives 1, cancelbtn and closebtn give 2, and other names
  // such as title give 0.
  EXPECT_EQ(CloseCodeOfClick("okbtn"), 1);
  EXPECT_EQ(CloseCodeOfClick("cancelbtn"), 2);
  EXPECT_EQ(CloseCodeOfClick("closebtn"), 2);
  EXPECT_EQ(CloseCodeOfClick("title"), 0);
}

namespace {

// Records each notification as type:name, so the whole order of hot changes can be compared at
// once.
struct HotRecorder : DuiLib::INotifyUI {
  std::vector<std::string> seen;
  // Reads msg.sender's name, so every notification this recorder gets must carry a sender.
  void Notify(DuiLib::TNotifyUI& msg) override { seen.push_back(msg.type + ":" + msg.sender->GetName()); }
};

}  // namespace

TEST(ButtonEx, TellsWhenThePointerEntersAndLeavesWhileEnabled) {
  // An in-memory resource source lets the layout be built from a string, with no files on disk.
  auto files = std::make_shared<DuiLib::CMemoryResourceSource>();
  // Laid out across 600 pixels: the enabled button covers 0 to 300, the disabled one 300 to 500,
  // and the plain control fills the rest.
  files->Add("xml/home.xml", R"(<Window size="600,200"><HorizontalLayout>
      <ButtonEx name="BtnRecoverMode" width="300"/>
      <ButtonEx name="BtnCreateImageMode" width="200" enabled="false"/>
      <Control/></HorizontalLayout></Window>)");
  DuiLib::CPaintManagerUI pm;
  pm.SetResourceSource(files);
  CMainControlFactory factory;
  DuiLib::CDialogBuilder builder;
  DuiLib::BuildError error;
  // The resource is looked up with a backslash path although it was added with a slash, and the
  // build must still find it.
  auto root = builder.Create("xml\\home.xml", pm, &factory, error);
  ASSERT_TRUE(root) << error.ToString();
  pm.AttachDialog(std::move(root));
  // A client size is set after attaching so the controls have positions for the mouse hit tests
  // below.
  pm.SetClientSize({600, 200});
  HotRecorder rec;
  pm.AddNotifier(&rec);
  CControlUI* recover = pm.FindControl("BtnRecoverMode");
  // The factory builds ButtonEx tags as ButtonExUI, which answers both its own interface and
  // Label's.
  EXPECT_EQ(recover->GetClass(), "ButtonExUI");
  EXPECT_TRUE(recover->GetInterface("ButtonEx") && recover->GetInterface("Label"));
  pm.OnMouseMove({100, 100});
  EXPECT_TRUE(recover->IsHot());
  // Leaving for 400 sends offhot for BtnRecoverMode. The move to 550 then lands on the plain
  // control, the return to 100 gives the second onhot, and the mouse leave ends it with offhot.
  pm.OnMouseMove({400, 100});  // onto the disabled one: silent
  pm.OnMouseMove({550, 100});
  pm.OnMouseMove({100, 100});
  pm.OnMouseLeave();
  EXPECT_EQ(rec.seen, std::vector<std::string>({"onhot:BtnRecoverMode", "offhot:BtnRecoverMode",
                                                "onhot:BtnRecoverMode", "offhot:BtnRecoverMode"}));
  // The factory returns null for a class it does not make itself.
  EXPECT_EQ(factory.CreateControl("Button"), nullptr);  // the framework's own classes stay its own
  // rec is declared after pm and so is destroyed first. It is removed here so pm holds no pointer
  // to it during its own destruction.
  pm.RemoveNotifier(&rec);
}

// FormatText uses a text as a format only when its conversions match the arguments in number and
// kind. Otherwise it returns the text as it stands with each argument appended after a space, as
// the cases show.
TEST(TextFormat, TranslationsAreCheckedBeforeUseAsFormats) {
  using A = FormatArg;
  struct Case {
    const char* text;
    std::vector<FormatArg> args;
    const char* expected;
  } cases[] = {
      {"Scanning volume %c:", {A::Chr('E')}, "Scanning volume E:"},
      {"Volume %d", {A::Int(3)}, "Volume 3"},
      {"Volume %s", {A::Int(3)}, "Volume %s 3"},             // a string where the program passes a number
      {"Volume %d of %d", {A::Int(3)}, "Volume %d of %d 3"},  // more conversions than arguments
      {"Volume", {A::Int(3)}, "Volume 3"},                    // fewer
      {"%s selected, %d files", {A::Str("1.5 GB"), A::Int(12)}, "1.5 GB selected, 12 files"},
      {"%d files, %s", {A::Str("1.5 GB"), A::Int(12)}, "%d files, %s 1.5 GB 12"},  // swapped kinds
      {"%d/%d done, %d ok, %d failed (100%%)", {A::Int(5), A::Int(9), A::Int(4), A::Int(1)},
       "5/9 done, 4 ok, 1 failed (100%)"},
      {"%n%p", {A::Int(1)}, "%n%p 1"},                         // kinds the program never passes
      {"%5d|%-4s|%I64d", {A::Int(42), A::Str("ab"), A::Int(int64_t{1} << 40)}, "   42|ab  |1099511627776"},
      {"%99999d", {A::Int(1)}, "%99999d 1"},                   // absurd width
      {"Found %d files", {A::Int(7)}, "Found 7 files"},
      {"50%% of %s", {A::Str("100%%")}, "50% of 100%%"},      // arguments are never reinterpreted
  };
  // Each failing case reports its text, so the failing wording is named.
  for (const Case& c : cases) EXPECT_EQ(FormatText(c.text, c.args), c.expected) << c.text;
  // ExpectedConversions gives, for each key, the conversion letters in argument order, and null
  // for a key with no list.
  EXPECT_STREQ(ExpectedConversions("MSG0804"), "sd");
  EXPECT_STREQ(ExpectedConversions("MSG1102"), "dddd");
  EXPECT_EQ(ExpectedConversions("MSG0101"), nullptr);
  // A key with _1 appended shares its base key's list.
  EXPECT_STREQ(ExpectedConversions("MSG0804_1"), "sd");  // a singular wording takes its key's arguments
}

namespace {

// A text source backed by a map. Only the Messages section answers, and any other section or
// missing key gives an empty string.
struct FixedTexts : IUiTexts {
  std::map<std::string, std::string> messages;
  std::string Text(const std::string& section, const std::string& key) override {
    auto it = messages.find(key);
    return section == "Messages" && it != messages.end() ? it->second : std::string();
  }
  // No section listing is needed by these tests, so it always returns an empty list.
  std::vector<std::pair<std::string, std::string>> Section(const std::string&) override { return {}; }
};

}  // namespace

TEST(TextFormat, CountsOfOneReadInTheSingularAndTheFooterShowsTheProgramsVersion) {
  FixedTexts texts;
  texts.messages = {{"MSG0804", "%d files"}, {"MSG0804_1", "%d file"}, {"MSG0802", "%s found"},
                    {"MSG1210", "Version %s"}};
  // SetUiTexts installs the source that CountText and VersionText read. It takes a pointer, so it
  // is cleared at the end before texts goes away.
  SetUiTexts(&texts);
  // For a count of 1, CountText uses the key with _1 appended. Counts of 0 and 2 keep the plural
  // key. The wording comes back with its %d still unfilled.
  EXPECT_EQ(CountText("MSG0804", 1), "%d file");
  EXPECT_EQ(CountText("MSG0804", 0), "%d files");
  EXPECT_EQ(CountText("MSG0804", 2), "%d files");
  EXPECT_EQ(CountText("MSG0802", 1), "%s found");  // no singular wording: the key's own text
  // VersionText fills the Version %s wording with ProgramVersion, which must not be empty.
  EXPECT_EQ(VersionText(), std::string("Version ") + ProgramVersion());
  EXPECT_NE(std::string(ProgramVersion()), "");
  SetUiTexts(nullptr);
}

TEST(AssistMenu, LanguageSubmenuMarksTheCurrentLanguage) {
  DuiLib::CMenuElementUI item;
  std::vector<LanguageEntry> languages = {{"English", "English"}, {"Deutsch", "Deutsch"}};
  BuildLanguageSubmenu(item, languages, "English");
  // Building a second time on the same item must replace the first build's entries, not add to
  // them, so two entries remain.
  BuildLanguageSubmenu(item, languages, "Deutsch");  // rebuilt each time the menu opens
  ASSERT_EQ(item.GetSubItemCount(), 2);
  EXPECT_EQ(item.GetSubItem(0)->GetName(), "English");
  // Only the current language's entry gets point.png as background, drawn at the rectangle
  // 0,4,16,20; the others have no image.
  EXPECT_TRUE(item.GetSubItem(0)->GetBkImage().IsEmpty());
  EXPECT_EQ(item.GetSubItem(1)->GetBkImage().file, "point.png");
  EXPECT_EQ(item.GetSubItem(1)->GetBkImage().dest, DuiLib::UiRect(0, 4, 16, 20));
  // An empty language list leaves the item with no submenu at all.
  BuildLanguageSubmenu(item, {}, "English");
  EXPECT_FALSE(item.HasSubmenu());  // no languages: an empty submenu

  // AssistActionOf maps a menu item's name and a flag to an action, and AssistMessageOf gives that
  // action's message number.
  EXPECT_EQ(AssistMessageOf(AssistActionOf("item_help", false)), 0x0464u);
  EXPECT_EQ(AssistMessageOf(AssistActionOf("item_faq", false)), 0x0465u);
  EXPECT_EQ(AssistMessageOf(AssistActionOf("item_about", false)), 0x0468u);
  EXPECT_EQ(AssistMessageOf(AssistActionOf("item_support", false)), 0x0469u);
  EXPECT_EQ(AssistActionOf("item_exit", false), AssistAction::Exit);
  EXPECT_EQ(AssistActionOf("item_language", false), AssistAction::OpenSubmenu);
  // With the flag set to true, a language name maps to SwitchLanguage.
  EXPECT_EQ(AssistActionOf("Deutsch", true), AssistAction::SwitchLanguage);

  // Help, FAQ and Support open the same page; About a different one.
  const std::string guide = AssistWebPageOf(0x0464);
  EXPECT_FALSE(guide.empty());
  EXPECT_EQ(AssistWebPageOf(0x0465), guide);
  EXPECT_EQ(AssistWebPageOf(0x0469), guide);
  EXPECT_NE(AssistWebPageOf(0x0468), guide);
  // A message number with no page gives an empty string.
  EXPECT_TRUE(AssistWebPageOf(0x0406).empty());
}
