// The gallery of the program's message boxes and progress-window frame, for
// developers and the tests under wine. A driver thread acts as the user
// through real window messages while the boxes run modally:
//   ui_gallery.exe --shot=DIR   saves a screen grab of each window into DIR;
//                               the exit code is the number of failed checks.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "ui/win32/message_box.h"
#include "ui/win32/popup_wnd.h"
#include "ui/ui_texts.h"
#include "uiframework/win32/gdi_render.h"
#include "uiframework/win32/ui_app.h"
#include "uiframework/win32/win32_text.h"

using namespace varnelle;

namespace {

class GalleryTexts : public IUiTexts {
 public:
  std::string Text(const std::string&, const std::string& key) override {
    static const std::map<std::string, std::string> texts = {
        {"MSG0401", "Error"}, {"MSG0402", "Confirm"}, {"MSG0403", "Information"},
        {"MSG0404", "Question"}, {"MSG0405", "Warning"},
        {"MSG0709", "Do you want to stop the scan?"}};
    auto it = texts.find(key);
    return it == texts.end() ? std::string() : it->second;
  }
  std::vector<std::pair<std::string, std::string>> Section(const std::string& section) override {
    if (section == "ScanWnd") return {{"Title", "Scanning"}, {"cancelbtn", "Cancel"}};
    return {};
  }
};

// A progress window whose job only counts, reporting as a scan does.
class DummyJobWnd : public CPopUpWnd {
 public:
  DummyJobWnd() : CPopUpWnd(L"xml\\ScanProcessWnd.xml", "ScanWnd", "MSG0709", 350, 130) {}
  std::atomic<bool> sawCancel{false};

 protected:
  void StartJob() override {
    StartWorker([this] {
      for (int i = 0; i < 100000; ++i) {
        WinError r = Job().Report([this, i] {
          auto* bar = static_cast<DuiLib::CProgressUI*>(pm_.FindControl("progress")->GetInterface("Progress"));
          bar->SetValue(i / 20 % 101);
          pm_.FindControl("percent")->SetText(std::to_string(i / 20 % 101) + "%");
          pm_.FindControl("stage")->SetText("Scanning volume C: (dummy job)");
        });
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
};

std::wstring g_shotDir;
std::atomic<int> g_failures{0};

void Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  std::fflush(stdout);
  if (!ok) ++g_failures;
}

// The first window of a process can take seconds to appear under wine
// (fonts and GDI+ start up): wait up to a minute.
HWND WaitFor(const wchar_t* cls, HWND not1 = nullptr) {
  for (int i = 0; i < 1200; ++i) {
    HWND w = FindWindowW(cls, nullptr);
    if (w && w != not1 && IsWindowVisible(w)) {
      Sleep(300);  // let it paint
      return w;
    }
    Sleep(50);
  }
  return nullptr;
}

void Shot(HWND w, const wchar_t* name) {
  RECT rc;
  GetWindowRect(w, &rc);
  Check(DuiLib::SaveScreenRectAsPng(rc, g_shotDir + L"\\" + name), DuiLib::WideToUtf8(std::wstring(L"saved ") + name));
}

void PressEscape(HWND w) { PostMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0); }

void ClickAt(HWND w, int x, int y) {
  PostMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
  PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  PostMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

// The user's side, on its own thread while the boxes run modally.
void Driver() {
  HWND box = WaitFor(L"UIMessageBox");
  Check(box != nullptr, "the Confirm box opens");
  if (box) {
    Shot(box, L"msgbox_confirm.png");
    PressEscape(box);
  }
  Sleep(300);
  box = WaitFor(L"UIMessageBox");
  if (box) {
    Shot(box, L"msgbox_question.png");
    PressEscape(box);
  }
  Sleep(300);
  box = WaitFor(L"UIMessageBox");
  if (box) {
    RECT rc;
    GetWindowRect(box, &rc);
    ClickAt(box, rc.right - rc.left - 20, 10);  // the close button in the title band
  }
  HWND popup = WaitFor(L"UIPopUpWnd");
  Check(popup != nullptr, "the progress window opens");
  if (popup) {
    Sleep(400);
    Shot(popup, L"progress_running.png");
    ClickAt(popup, 350 - 15 - 50, 250 - 12 - 15);  // the cancel button, bottom right
    HWND question = WaitFor(L"UIMessageBox");
    Check(question != nullptr, "cancelling asks first");
    if (question) {
      Shot(question, L"progress_cancel_question.png");
      PressEscape(question);  // Escape in a Question box is OK: cancel
    }
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  DuiLib::CGdiplusSession gdiplus;
  DuiLib::CUIApp::SetInstance(instance);
  GalleryTexts texts;
  SetUiTexts(&texts);
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 1; argv && i < argc; ++i) {
    std::wstring a = argv[i];
    if (a.rfind(L"--shot=", 0) == 0) g_shotDir = a.substr(7);
  }
  LocalFree(argv);
  if (g_shotDir.empty()) g_shotDir = L".";
  CreateDirectoryW(g_shotDir.c_str(), nullptr);

  std::thread driver(Driver);
  int confirm = CMessageBox::Show(1, nullptr, "The recovery destination lies on a volume that was scanned. Recover there anyway?", 450, 150);
  Check(confirm == 2, "Escape in a Confirm box answers no (2), got " + std::to_string(confirm));
  int question = CMessageBox::Show(4, nullptr, "A saved deep scan of this volume can be continued. Continue it?", 350, 150);
  Check(question == 1, "Escape in a Question box answers 1, got " + std::to_string(question));
  int info = CMessageBox::Show(2, nullptr, "No volume or image is chosen.", 400, 130);
  Check(info == 2, "the close button answers 2, got " + std::to_string(info));

  auto* popup = new DummyJobWnd();
  int code = -1;
  if (popup->CreatePopUp(nullptr, 350, 250)) code = static_cast<int>(popup->RunModal());
  Check(code == 2, "a confirmed cancel ends the progress window with 2, got " + std::to_string(code));
  Check(popup->sawCancel && popup->Job().IsFinished(), "the worker saw the cancel and finished");
  popup->Destroy();
  driver.join();
  DuiLib::CUIApp::Term();
  return g_failures;
}
