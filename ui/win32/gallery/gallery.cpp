// The gallery of the program's windows with sample content and no scan, for
// developers and the tests under wine:
//   ui_gallery.exe --languages=DIR               opens the main window; DIR holds
//                                                config.ini and Languages\ (app/package)
//   ui_gallery.exe --languages=DIR --shot=OUT    acts as a user through real window
//                                                messages: the main window's pages and
//                                                assist menu, every message box kind
//                                                and every progress window; saves a
//                                                screen grab of each into OUT; the
//                                                exit code is the number of failed checks.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <string>
#include <thread>

#include "app/language_table.h"
#include "ui/text_format.h"
#include "ui/ui_texts.h"
#include "ui/win32/gallery/gallery_main.h"
#include "ui/win32/message_box.h"
#include "ui/win32/popup_wnd.h"
#include "uiframework/win32/gdi_render.h"
#include "uiframework/win32/ui_app.h"
#include "uiframework/win32/ui_probe.h"
#include "uiframework/win32/win32_text.h"

using namespace varnelle;

namespace {

// A progress window whose job only counts, reporting as the real jobs do.
class DummyJobWnd : public CPopUpWnd {
 public:
  DummyJobWnd(const wchar_t* layout, const char* section, const char* question)
      : CPopUpWnd(std::wstring(L"xml\\") + layout, section, question, 350, 150) {}
  std::atomic<bool> sawCancel{false};

 protected:
  void StartJob() override {
    StartWorker([this] {
      for (int i = 0; i < 100000; ++i) {
        WinError r = Job().Report([this, i] { ShowProgress(i / 20 % 101); });
        if (r == ScanCancelled) {
          sawCancel = true;
          break;
        }
        Sleep(2);
      }
      Job().MarkFinished();
      Close(2);
    });
  }

 private:
  // The sample job's texts, worded as the language file words them; the
  // recovery count is of one file, so it reads in the singular.
  void ShowProgress(int percent) {
    if (auto* bar = pm_.FindControl<DuiLib::CProgressUI>("progress")) bar->SetValue(percent);
    auto message = [](const char* key) { return UiText("Messages", key); };
    SetControlText(pm_, "percent", std::to_string(percent) + "%");
    SetControlText(pm_, "stage", FormatText(message("MSG0701"), {FormatArg::Chr('E')}));
    SetControlText(pm_, "FileName", "IMG_0412.JPG");
    SetControlText(pm_, "current", "\\DCIM\\100CANON\\IMG_0412.JPG");
    const int done = percent / 100;
    SetControlText(pm_, "recovered", FormatText(CountText("MSG1102", 1), {FormatArg::Int(done), FormatArg::Int(1),
                                                                        FormatArg::Int(done), FormatArg::Int(0)}));
    SetControlText(pm_, "sectors", message("MSG0706") + " " + std::to_string(percent * 622592) + " / 62259200");
    SetControlText(pm_, "totalfile", message("MSG0707") + " " + std::to_string(percent * 3));
    SetControlText(pm_, "time", message("MSG0708") + " 00:01:12");
  }
};

struct ProgressWindow {
  const wchar_t* layout;
  const char* section;
  const char* question;
  int width, height;
};

const ProgressWindow kProgressWindows[] = {
    {L"ScanProcessWnd.xml", "ScanWnd", "MSG0709", 350, 250},
    {L"SearchProcessWnd.xml", "SearchProcessWnd", "MSG1205", 370, 200},
    {L"PreviewProcessWnd.xml", "PreviewProcessWnd", "MSG0903", 370, 200},
    {L"RecoverProcessWnd.xml", "RecoverProcessWnd", "MSG1103", 500, 220},
    {L"CreateImageProcessWnd.xml", "CreateImageWnd", "MSG0306", 350, 250},
};

// The first window of a process can take seconds to appear under wine
// (fonts and GDI+ start up): wait up to a minute.
HWND WaitFor(const wchar_t* cls) {
  for (int i = 0; i < 1200; ++i) {
    HWND w = FindWindowW(cls, nullptr);
    if (w && IsWindowVisible(w)) {
      Sleep(300);  // let it paint
      return w;
    }
    Sleep(50);
  }
  return nullptr;
}

void PressEscape(HWND w) { PostMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0); }

// A screen grab of a window that another thread runs, and a check that it
// shows more than a blank face (its texts, images and buttons drawn).
void ShotDrawn(DuiLib::CUiProbe& probe, HWND w, const std::wstring& name) {
  RECT rc;
  GetWindowRect(w, &rc);
  int colours = DuiLib::CountScreenColours(rc, 12);
  for (int attempt = 0; attempt < 20 && colours < 12; ++attempt) {
    Sleep(50);  // still reaching the screen
    colours = DuiLib::CountScreenColours(rc, 12);
  }
  probe.Check(colours >= 12, DuiLib::WideToUtf8(name) + " is drawn (" + std::to_string(colours) + " colours)");
  probe.Shot(w, name);
}

// The user's side of the message boxes, on its own thread while they run modally.
void AnswerMessageBoxes(DuiLib::CUiProbe& probe) {
  HWND box = WaitFor(L"UIMessageBox");
  if (probe.Check(box != nullptr, "the Confirm box opens")) {
    ShotDrawn(probe, box, L"msgbox_confirm.png");
    PressEscape(box);
  }
  Sleep(300);
  const wchar_t* shots[] = {L"msgbox_question.png", L"msgbox_error.png", L"msgbox_warning.png"};
  for (const wchar_t* shot : shots) {
    box = WaitFor(L"UIMessageBox");
    if (box) {
      ShotDrawn(probe, box, shot);
      if (std::wstring(shot) == L"msgbox_error.png") PostMessageW(box, WM_KEYDOWN, VK_RETURN, 0);  // OK by Enter
      else PressEscape(box);
    }
    Sleep(300);
  }
  box = WaitFor(L"UIMessageBox");
  if (box) {
    ShotDrawn(probe, box, L"msgbox_information.png");
    RECT rc;
    GetWindowRect(box, &rc);
    DuiLib::CUiProbe::ClickAt(box, POINT{rc.right - rc.left - 20, 10});  // the close button in the title band
  }
}

void ShowMessageBoxes(DuiLib::CUiProbe& probe) {
  std::thread user(AnswerMessageBoxes, std::ref(probe));
  auto message = [](const char* key) { return UiText("Messages", key); };
  int confirm = CMessageBox::Show(1, nullptr, message("MSG0805"), 450, 150);
  probe.Check(confirm == 2, "Escape in a Confirm box answers no (2), got " + std::to_string(confirm));
  int question = CMessageBox::Show(4, nullptr, message("MSG1206"), 350, 150);
  probe.Check(question == 1, "Escape in a Question box answers 1, got " + std::to_string(question));
  int error = CMessageBox::Show(0, nullptr, message("MSG0217"), 350, 130);
  probe.Check(error == 1, "Enter answers a message box's OK button (1), got " + std::to_string(error));
  CMessageBox::Show(3, nullptr, message("MSG0220"), 400, 130);
  int info = CMessageBox::Show(2, nullptr, message("MSG0505"), 400, 130);
  probe.Check(info == 2, "the close button answers 2, got " + std::to_string(info));
  user.join();
}

// Each progress window runs its dummy job; the user looks, asks to cancel
// with Escape and confirms, and the job ends.
void ShowProgressWindows(DuiLib::CUiProbe& probe) {
  for (const ProgressWindow& w : kProgressWindows) {
    std::wstring name(w.layout);
    name = name.substr(0, name.size() - 4);
    std::thread user([&probe, name] {
      HWND popup = WaitFor(L"UIPopUpWnd");
      if (!probe.Check(popup != nullptr, "the progress window opens")) return;
      Sleep(400);
      ShotDrawn(probe, popup, name + L".png");
      PressEscape(popup);  // asks to cancel, as the cancel button does
      HWND question = WaitFor(L"UIMessageBox");
      if (probe.Check(question != nullptr, "cancelling asks first")) {
        if (name == L"ScanProcessWnd") probe.Shot(question, L"progress_cancel_question.png");
        PressEscape(question);  // Escape in a Question box is OK: cancel
      }
    });
    auto* popup = new DummyJobWnd(w.layout, w.section, w.question);
    int code = -1;
    if (popup->CreatePopUp(nullptr, w.width, w.height)) code = static_cast<int>(popup->RunModal());
    probe.Check(code == 2 && popup->sawCancel && popup->Job().IsFinished(),
                "a confirmed cancel ends the job and its window with 2, got " + std::to_string(code));
    popup->Destroy();
    user.join();
  }
}

// A private copy of the settings and language files, so switching the
// language in the gallery writes nowhere else.
std::wstring CopyLanguageFiles(const std::wstring& from, const std::wstring& folder) {
  std::wstring program = folder + L"\\program";
  CreateDirectoryW(program.c_str(), nullptr);
  CreateDirectoryW((program + L"\\Languages").c_str(), nullptr);
  CopyFileW((from + L"\\config.ini").c_str(), (program + L"\\config.ini").c_str(), FALSE);
  for (const wchar_t* language : {L"English.ini", L"Deutsch.ini"})
    CopyFileW((from + L"\\Languages\\" + language).c_str(), (program + L"\\Languages\\" + language).c_str(), FALSE);
  return program + L"/";
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  DuiLib::CGdiplusSession gdiplus;
  DuiLib::CUIApp::SetInstance(instance);
  std::wstring shotDir, languagesDir = L".";
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 1; argv && i < argc; ++i) {
    std::wstring a = argv[i];
    if (a.rfind(L"--shot=", 0) == 0) shotDir = a.substr(7);
    else if (a.rfind(L"--languages=", 0) == 0) languagesDir = a.substr(12);
  }
  LocalFree(argv);
  const bool drive = !shotDir.empty();
  if (!drive) shotDir = L".";
  CreateDirectoryW(shotDir.c_str(), nullptr);

  std::wstring program = CopyLanguageFiles(languagesDir, shotDir);
  CLanguageTable languages(std::u16string(program.begin(), program.end()));
  CLanguageTexts texts(languages);
  SetUiTexts(&texts);
  DuiLib::CUiProbe probe(shotDir);

  RunMainWindowGallery(languages, probe, drive);
  if (drive) {
    ShowMessageBoxes(probe);
    ShowProgressWindows(probe);
  }
  DuiLib::CUIApp::Term();
  return probe.Failures();
}
