// The Windows program: one copy per machine, COM, OLE and GDI+ around the
// main window's message loop, and at the end the players this program
// started and the preview's temporary video file go.
#include <windows.h>
#include <objbase.h>
#include <ole2.h>
#undef DeleteFile  // the platform layer's, not the Win32 macro

#include <string>
#include <vector>

#include "app/language_table.h"
#include "platform/platform.h"
#include "storage/volume_enumerator.h"
#include "ui/ui_texts.h"
#include "ui/win32/main_wnd.h"
#include "ui/win32/message_box.h"
#include "ui/win32/preview_players.h"
#include "uiframework/win32/gdi_render.h"
#include "uiframework/win32/ui_app.h"

using namespace varnelle;

namespace {

constexpr wchar_t kMutexName[] = L"Global\\Varnelle_2014_For_Windows";
constexpr int kIconId = 102;

std::u16string ProgramFolderWithSeparator() {
  std::u16string folder = platform::ProgramFolder();
  for (char16_t& c : folder)
    if (c == u'\\') c = u'/';
  return folder + u"/";
}

// The preview's temporary files in the scan-log folder: the picture's and
// the players' ("tmp.mp3", "tmp.mp4", ...).
void DeletePreviewFiles() {
  const std::u16string folder =
      platform::JoinPath(platform::JoinPath(platform::AppDataBase(), u"Varnelle"), u"ScanLog");
  std::vector<platform::FolderItem> items;
  if (platform::ListFolder(folder, &items) != 0) return;
  for (const platform::FolderItem& item : items)
    if (!item.isFolder && item.name.rfind(u"tmp.", 0) == 0) platform::DeleteFile(platform::JoinPath(folder, item.name));
}

// Another copy runs: its window comes back (or, while it has none yet, the
// user is told). True when this copy must end.
bool AnotherCopyRuns(HANDLE mutex, CLanguageTable& languages) {
  if (!mutex || GetLastError() != ERROR_ALREADY_EXISTS) return false;
  if (HWND other = FindWindowW(nullptr, CMainWnd::kTitle)) {
    ShowWindow(other, SW_SHOWNORMAL);
    return true;
  }
  CLanguageTexts texts(languages);
  SetUiTexts(&texts);
  CMessageBox::Show(static_cast<int>(MessageBoxKind::Information), nullptr, "Varnelle is running.", 350, 150);
  SetUiTexts(nullptr);
  return true;
}

int RunProgram(HINSTANCE instance) {
  DuiLib::CUIApp::SetInstance(instance);
  CLanguageTable languages(ProgramFolderWithSeparator());
  // The mutex lives as long as the process.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, kMutexName);
  if (AnotherCopyRuns(mutex, languages)) return 0;
  if (FAILED(CoInitialize(nullptr))) return 0;
  if (FAILED(OleInitialize(nullptr))) return 0;
  {
    DuiLib::CGdiplusSession gdiplus;
    HMODULE richEdit = LoadLibraryW(L"Riched20.dll");
    CLanguageTexts texts(languages);
    SetUiTexts(&texts);
    std::unique_ptr<IVolumeDevices> devices = CreateSystemVolumeDevices(nullptr);
    CSystemDialogs dialogs;
    auto* window = new CMainWnd(languages, *devices, dialogs);  // deletes itself with its window
    if (window->Create(nullptr, CMainWnd::kTitle, WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_STATICEDGE | WS_EX_APPWINDOW,
                       0, 0, 800, 500)) {
      HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(kIconId));
      window->SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
      window->SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
      window->CenterWindow();
      window->ShowWindow(true);
      DuiLib::CUIApp::MessageLoop();
    }  // a window that could not be made has deleted its object already
    DuiLib::CUIApp::Term();
    SetUiTexts(nullptr);
    if (richEdit) FreeLibrary(richEdit);
  }
  OleUninitialize();
  CoUninitialize();
  EndStartedPlayers();
  DeletePreviewFiles();
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) { return RunProgram(instance); }
