// Drives the real program under a display as a user would, through window
// messages: starts it, starts it again (the second copy ends and the first
// window comes back), chooses recovery mode, loads an image through the
// system's open dialog, scans, and waits for the recover page; then sorts,
// ticks and unticks, switches the language, and closes it. With a large
// image it also cancels a scan half-way and checks that the next scan offers
// to continue it. Reads the main window's state through its state query and
// writes the recover page's listing for the comparison with the command line.
//
//   program_driver.exe --program=EXE --image=IMG --shots=DIR --listing=FILE
//                      [--name=PREFIX] [--cancel-image=IMG] [--languages]
//   program_driver.exe --starts=EXE --shots=DIR
//                                 starts an installed program, waits for its
//                                 main window, takes its picture and closes it
//   program_driver.exe --idle     waits a minute (a stand-in for another
//                                 program's "Player.exe")
// Exit code: the number of failed checks.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "uiframework/win32/ui_probe.h"
#include "uiframework/win32/win32_text.h"

namespace {

constexpr ULONG_PTR kStateQueryId = 0x56535451;

struct Options {
  std::wstring program, image, shots, listing, name = L"program", cancelImage, starts;
  bool languages = false;
};

DuiLib::CUiProbe* probe = nullptr;

bool Check(bool ok, const std::string& what) { return probe->Check(ok, what); }

std::wstring TempFile(const wchar_t* stem) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  return std::wstring(folder) + stem + std::to_wstring(GetCurrentProcessId()) + L".txt";
}

// Asks the main window; its answer as text ("" when it did not answer).
std::string Query(HWND main, const std::string& command) {
  const std::wstring reply = TempFile(L"varnelle_state_");
  DeleteFileW(reply.c_str());
  const std::wstring text = reply + L"\n" + DuiLib::Utf8ToWide(command);
  COPYDATASTRUCT data{kStateQueryId, static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)),
                      const_cast<wchar_t*>(text.c_str())};
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 20000, &result))
    return "";
  std::ifstream in(reply.c_str(), std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  in.close();
  DeleteFileW(reply.c_str());
  return all.str();
}

std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
  return out;
}

std::string Value(const std::string& state, const std::string& key) {
  const std::vector<std::string> found = Lines(state, key + " ");
  return found.empty() ? "" : found.front();
}

// Fields of a "a|b|c" line.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '|')) out.push_back(field);
  return out;
}

std::string Control(const std::string& state, const std::string& name, size_t field) {
  for (const std::string& line : Lines(state, "control " + name + "|")) {
    std::vector<std::string> f = Fields(line);
    return field < f.size() ? f[field] : "";
  }
  return "";
}

bool RectOf(HWND main, const std::string& command, RECT* rc) {
  std::istringstream in(Query(main, command));
  return static_cast<bool>(in >> rc->left >> rc->top >> rc->right >> rc->bottom);
}

POINT Centre(const RECT& rc) { return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2}; }

bool Click(HWND main, const std::string& command) {
  RECT rc;
  if (!Check(RectOf(main, command, &rc), "\"" + command + "\" is there to click")) return false;
  DuiLib::CUiProbe::ClickAt(main, Centre(rc));
  return true;
}

// Waits until `test` holds, checking every 100 ms for at most `seconds`.
template <typename Test>
bool WaitUntil(double seconds, Test test) {
  for (int i = 0; i < static_cast<int>(seconds * 10); ++i) {
    if (test()) return true;
    Sleep(100);
  }
  return test();
}

HWND FindVisible(const wchar_t* cls, DWORD process) {
  for (HWND w = FindWindowW(cls, nullptr); w; w = FindWindowExW(nullptr, w, cls, nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == process && IsWindowVisible(w)) return w;
  }
  return nullptr;
}

PROCESS_INFORMATION Start(const std::wstring& program, const std::wstring& arguments = L"") {
  PROCESS_INFORMATION pi = {};
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  std::wstring line = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
  if (!CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    pi.hProcess = nullptr;
  return pi;
}

void Shot(HWND w, const Options& o, const wchar_t* step, DWORD settleMs = 300) {
  Sleep(settleMs);  // painted and on the screen
  probe->Shot(w, o.name + L"_" + step + L".png");
}

// A picture of a window that may close at any moment (the scan window of a
// small image): kept only when the window was shown before and after it was
// taken, so it never shows a window half drawn or half gone.
void ShotWhileShown(HWND w, const Options& o, const wchar_t* step) {
  Sleep(300);
  if (!IsWindowVisible(w)) return;
  const std::wstring name = o.name + L"_" + step + L".png";
  probe->Shot(w, name);
  if (IsWindowVisible(w)) return;
  DeleteFileW(probe->ShotPath(name).c_str());
  std::printf("note: the window closed while its picture was taken; the picture was dropped\n");
}

// Types a path into the system's open dialog and presses its Open button.
bool AnswerOpenDialog(DWORD process, const std::wstring& path, const Options& o) {
  HWND dialog = nullptr;
  WaitUntil(20, [&] { return (dialog = FindVisible(L"#32770", process)) != nullptr; });
  if (!Check(dialog != nullptr, "the open dialog appears")) return false;
  Shot(dialog, o, L"open_dialog", 1000);  // the system dialog fills its list a while after it shows
  HWND name = GetDlgItem(dialog, 0x47C);  // the file name box
  if (!name) name = GetDlgItem(dialog, 0x480);
  if (!Check(name != nullptr, "the open dialog has its file name box")) return false;
  SetWindowTextW(name, path.c_str());
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  return Check(WaitUntil(20, [&] { return !IsWindow(dialog); }), "the open dialog takes the file");
}

int DiskRowOf(const std::string& state, const std::string& text) {
  for (const std::string& line : Lines(state, "disk ")) {
    std::vector<std::string> f = Fields(line);
    if (f.size() > 1 && f[1].find(text) != std::string::npos) return std::stoi(f[0]);
  }
  return -1;
}

std::string FileNamePart(const std::wstring& path) {
  const size_t cut = path.find_last_of(L"\\/");
  return DuiLib::WideToUtf8(cut == std::wstring::npos ? path : path.substr(cut + 1));
}

// Loads an image through the open dialog and selects its row.
bool LoadImage(HWND main, DWORD process, const std::wstring& image, const Options& o) {
  if (!Click(main, "rect BtnLoadImage")) return false;
  if (!AnswerOpenDialog(process, image, o)) return false;
  const std::string name = FileNamePart(image);
  return Check(WaitUntil(10, [&] { return DiskRowOf(Query(main, "state"), name) >= 0; }),
               "the image " + name + " is listed under the image files");
}

bool SelectImageRow(HWND main, const std::wstring& image) {
  const int row = DiskRowOf(Query(main, "state"), FileNamePart(image));
  return row >= 0 && Click(main, "rowrect DiskList " + std::to_string(row));
}

// Presses Scan and waits for the recover page (answering a resume question
// with `resumeAnswer` when one comes: IDOK continues, IDCANCEL starts afresh).
bool ScanToRecoverPage(HWND main, DWORD process, const Options& o, bool* askedToResume) {
  if (!Click(main, "rect BtnScan")) return false;
  bool shotScan = false;
  const bool done = WaitUntil(240, [&] {
    if (HWND question = FindVisible(L"UIMessageBox", process)) {
      if (askedToResume) *askedToResume = true;
      Shot(question, o, L"resume_question");
      PostMessageW(question, WM_KEYDOWN, VK_ESCAPE, 0);  // a Question box takes Escape as yes
    }
    if (!shotScan) {
      if (HWND scan = FindVisible(L"UIScanProcessWnd", process)) {
        ShotWhileShown(scan, o, L"scan_window");
        shotScan = true;
      }
    }
    return Value(Query(main, "state"), "page") == "3" && !FindVisible(L"UISearchProcessWnd", process) &&
           !FindVisible(L"UIScanProcessWnd", process);
  });
  return Check(done, "the scan and the search end on the recover page");
}

void WriteListing(const std::string& state, const Options& o) {
  std::ofstream out(o.listing.c_str(), std::ios::binary);
  for (const std::string& line : Lines(state, "file ")) out << line << "\n";
}

std::vector<std::string> RowNames(const std::string& state, size_t field) {
  std::vector<std::string> names;
  for (const std::string& line : Lines(state, "row ")) {
    std::vector<std::string> f = Fields(line);
    names.push_back(field < f.size() ? f[field] : "");
  }
  return names;
}

void SortTickAndUntick(HWND main, const Options& o) {
  Click(main, "rect FileName");
  Sleep(300);
  std::vector<std::string> names = RowNames(Query(main, "state"), 1);
  bool ascending = true;
  for (size_t i = 1; i < names.size(); ++i)
    if (_stricmp(names[i - 1].c_str(), names[i].c_str()) > 0) ascending = false;
  Check(ascending, "clicking File Name sorts the names ascending (" + std::to_string(names.size()) + " rows)");
  Click(main, "rect FileName");
  Sleep(300);
  names = RowNames(Query(main, "state"), 1);
  bool descending = true;
  for (size_t i = 1; i < names.size(); ++i)
    if (_stricmp(names[i - 1].c_str(), names[i].c_str()) < 0) descending = false;
  Check(descending, "clicking File Name again sorts them descending");
  Click(main, "rect CheckAll");
  Sleep(300);
  std::string state = Query(main, "state");
  size_t recoverable = 0;
  for (const std::string& line : Lines(state, "row ")) {
    std::vector<std::string> f = Fields(line);
    if (f.size() > 3 && f[3] != "Overwritten") ++recoverable;
  }
  Check(Value(state, "ticked") == std::to_string(recoverable),
        "CheckAll ticks the listed files that are not overwritten (" + Value(state, "ticked") + ")");
  Check(Control(state, "BtnRecover", 1) == "1", "ticked files enable Recover");
  Shot(main, o, L"recover_ticked");
  Click(main, "rect CheckAll");
  Sleep(300);
  state = Query(main, "state");
  Check(Value(state, "ticked") == "0", "CheckAll again unticks them");
  Check(Control(state, "BtnRecover", 1) == "0", "with nothing ticked Recover is disabled");
  if (Click(main, "checkrect FileList 0")) {
    Sleep(300);
    Check(Value(Query(main, "state"), "ticked") == "1", "a row's own box ticks that file");
  }
}

void SwitchLanguage(HWND main, const char* language, const Options& o) {
  if (!Click(main, "rect BtnAssist")) return;
  HWND menu = nullptr;
  RECT item{};
  const bool open = WaitUntil(10, [&] {
    std::istringstream in(Query(main, "menurect item_language"));
    uintptr_t handle = 0;
    if (!(in >> handle >> item.left >> item.top >> item.right >> item.bottom)) return false;
    menu = reinterpret_cast<HWND>(handle);
    return true;
  });
  if (!Check(open, "the assist menu opens with its language item")) return;
  DuiLib::CUiProbe::MoveTo(menu, Centre(item));
  HWND sub = nullptr;
  const bool subOpen = WaitUntil(10, [&] {
    std::istringstream in(Query(main, std::string("menurect ") + language));
    uintptr_t handle = 0;
    if (!(in >> handle >> item.left >> item.top >> item.right >> item.bottom)) return false;
    sub = reinterpret_cast<HWND>(handle);
    return true;
  });
  if (!Check(subOpen, std::string("the language submenu offers ") + language)) return;
  DuiLib::CUiProbe::ClickAt(sub, Centre(item));
  Check(WaitUntil(10, [&] { return Value(Query(main, "state"), "language") == language; }),
        std::string("the program speaks ") + language);
  // The picture is taken once the menu has gone and the page is redrawn.
  DWORD process = 0;
  GetWindowThreadProcessId(main, &process);
  Check(WaitUntil(10, [&] { return !FindVisible(L"MenuWindow", process); }), "choosing a language closes the menu");
  Shot(main, o, language[0] == 'D' ? L"recover_deutsch" : L"recover_english");
}

// The file-type page as it reads now (its type names come from the language
// file), then back to the recover page.
void ShotFileTypePage(HWND main, const Options& o, const wchar_t* step) {
  Click(main, "rect TabFileType");
  if (Check(WaitUntil(10, [&] { return Value(Query(main, "state"), "page") == "2"; }), "the file-type page opens"))
    Shot(main, o, step);
  Click(main, "rect TabRecover");
  Check(WaitUntil(10, [&] { return Value(Query(main, "state"), "page") == "3"; }), "back on the recover page");
}

// Starts a scan of the large image, cancels it after a moment, and checks
// that the next scan of it offers to continue.
void CancelAndResume(HWND main, DWORD process, const Options& o) {
  Click(main, "rect TabScan");
  Check(WaitUntil(10, [&] { return Value(Query(main, "state"), "page") == "1"; }), "the Scan step shows the scan page");
  if (!LoadImage(main, process, o.cancelImage, o)) return;
  Click(main, "rect BtnScan");
  HWND scan = nullptr;
  WaitUntil(30, [&] { return (scan = FindVisible(L"UIScanProcessWnd", process)) != nullptr; });
  if (!Check(scan != nullptr, "the scan window opens")) return;
  Sleep(1500);
  Shot(scan, o, L"scan_running");
  PostMessageW(scan, WM_KEYDOWN, VK_ESCAPE, 0);  // asks to stop, as Cancel does
  HWND question = nullptr;
  WaitUntil(10, [&] { return (question = FindVisible(L"UIMessageBox", process)) != nullptr; });
  if (Check(question != nullptr, "stopping the scan asks first")) {
    Shot(question, o, L"cancel_question");
    PostMessageW(question, WM_KEYDOWN, VK_ESCAPE, 0);
  }
  Check(WaitUntil(120, [&] { return Value(Query(main, "state"), "page") == "3" && !FindVisible(L"UIScanProcessWnd", process) &&
                                    !FindVisible(L"UISearchProcessWnd", process); }),
        "a stopped scan still shows what it found");
  Click(main, "rect TabScan");
  Sleep(300);
  SelectImageRow(main, o.cancelImage);
  bool asked = false;
  Click(main, "rect BtnScan");
  WaitUntil(30, [&] {
    if (FindVisible(L"UIMessageBox", process)) asked = true;
    return asked;
  });
  Check(asked, "the next scan offers to continue the stopped one");
  if (HWND box = FindVisible(L"UIMessageBox", process)) {
    Shot(box, o, L"resume_question");
    PostMessageW(box, WM_KEYDOWN, VK_ESCAPE, 0);  // yes: continue
  }
  // The continued scan is stopped again; it ends on the recover page.
  WaitUntil(30, [&] { return (scan = FindVisible(L"UIScanProcessWnd", process)) != nullptr; });
  Sleep(1000);
  if (scan && IsWindow(scan)) {
    Shot(scan, o, L"scan_continued");
    PostMessageW(scan, WM_KEYDOWN, VK_ESCAPE, 0);
    if (WaitUntil(10, [&] { return (question = FindVisible(L"UIMessageBox", process)) != nullptr; }))
      PostMessageW(question, WM_KEYDOWN, VK_ESCAPE, 0);
  }
  Check(WaitUntil(240, [&] { return !FindVisible(L"UIScanProcessWnd", process) && !FindVisible(L"UISearchProcessWnd", process) &&
                                    Value(Query(main, "state"), "page") == "3"; }),
        "the continued scan ends on the recover page");
  Shot(main, o, L"after_resume");
}

Options ParseOptions() {
  Options o;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 1; argv && i < argc; ++i) {
    std::wstring a = argv[i];
    auto take = [&a](const wchar_t* key, std::wstring& into) {
      const std::wstring k(key);
      if (a.rfind(k, 0) != 0) return false;
      into = a.substr(k.size());
      return true;
    };
    if (take(L"--program=", o.program) || take(L"--image=", o.image) || take(L"--shots=", o.shots) ||
        take(L"--listing=", o.listing) || take(L"--name=", o.name) || take(L"--cancel-image=", o.cancelImage) ||
        take(L"--starts=", o.starts))
      continue;
    if (a == L"--languages") o.languages = true;
  }
  LocalFree(argv);
  return o;
}

}  // namespace

// Another program's "Player.exe": a copy of this driver, idle, started from
// a folder of its own. The program must leave it running when it ends.
PROCESS_INFORMATION StartForeignPlayer() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"varnelle-other-program";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring player = folder + L"\\Player.exe";
  CopyFileW(self, player.c_str(), FALSE);
  return Start(player, L"--idle");
}

// Waits for the main window of a started program; null when none came.
HWND WaitForMainWindow(const PROCESS_INFORMATION& started) {
  HWND main = nullptr;
  WaitUntil(60, [&] { return (main = FindVisible(L"FileRecoveryWnd", started.dwProcessId)) != nullptr; });
  return main;
}

// Waits up to 30 s for a started program to end; checks that it ended with
// 0 (else ends it) and lets its handles go.
void CheckEndsWithZero(PROCESS_INFORMATION& started, const std::string& what) {
  const bool ended = WaitForSingleObject(started.hProcess, 30000) == WAIT_OBJECT_0;
  DWORD code = 1;
  GetExitCodeProcess(started.hProcess, &code);
  Check(ended && code == 0, what);
  if (!ended) TerminateProcess(started.hProcess, 1);
  CloseHandle(started.hProcess);
  CloseHandle(started.hThread);
}

void CheckTitle(HWND main) {
  wchar_t title[64] = {};
  GetWindowTextW(main, title, 64);
  Check(std::wstring(title) == L"Free Varnelle", "the main window is titled \"Free Varnelle\"");
}

// An installed program starts, shows its main window and closes with 0.
int CheckInstalledProgramStarts(const Options& o) {
  PROCESS_INFORMATION started = Start(o.starts);
  if (!Check(started.hProcess != nullptr, "the installed program starts")) return probe->Failures();
  HWND main = WaitForMainWindow(started);
  if (Check(main != nullptr, "the installed program shows its main window")) {
    CheckTitle(main);
    Shot(main, o, L"installed");
    PostMessageW(main, WM_CLOSE, 0, 0);
  }
  CheckEndsWithZero(started, "closing it ends it with 0");
  return probe->Failures();
}

int wmain() {
  if (wcsstr(GetCommandLineW(), L"--idle")) {
    Sleep(60000);
    return 0;
  }
  Options o = ParseOptions();
  CreateDirectoryW(o.shots.c_str(), nullptr);
  DuiLib::CUiProbe checks(o.shots);
  probe = &checks;
  if (!o.starts.empty()) return CheckInstalledProgramStarts(o);
  PROCESS_INFORMATION first = Start(o.program);
  if (!Check(first.hProcess != nullptr, "the program starts")) return checks.Failures();
  HWND main = WaitForMainWindow(first);
  if (!Check(main != nullptr, "the main window appears")) {
    TerminateProcess(first.hProcess, 1);
    return checks.Failures();
  }
  CheckTitle(main);
  Check(WaitUntil(10, [&] { return Value(Query(main, "state"), "page") == "0"; }), "it opens on the home page");
  Shot(main, o, L"home");

  // A second start brings the first window back and ends.
  ShowWindow(main, SW_MINIMIZE);
  Sleep(300);
  PROCESS_INFORMATION second = Start(o.program);
  if (Check(second.hProcess != nullptr, "a second copy starts")) {
    const bool ended = WaitForSingleObject(second.hProcess, 30000) == WAIT_OBJECT_0;
    DWORD code = 1;
    GetExitCodeProcess(second.hProcess, &code);
    Check(ended && code == 0, "the second copy ends with 0");
    Check(WaitUntil(5, [&] { return !IsIconic(main); }), "the first window comes back");
    CloseHandle(second.hProcess);
    CloseHandle(second.hThread);
  }

  Click(main, "rect BtnRecoverMode");
  std::string state;
  Check(WaitUntil(10, [&] { return Value(state = Query(main, "state"), "page") == "1"; }),
        "the recovery button shows the scan page");
  Shot(main, o, L"scan_page");
  if (LoadImage(main, first.dwProcessId, o.image, o)) {
    Shot(main, o, L"image_loaded");
    state = Query(main, "state");
    Check(Control(state, "TabFileType", 1) == "1", "choosing a source enables the file-type step");
    if (ScanToRecoverPage(main, first.dwProcessId, o, nullptr)) {
      state = Query(main, "state");
      WriteListing(state, o);
      Check(!Lines(state, "file ").empty(), "the recover page lists files");
      Shot(main, o, L"recover_page");
      SortTickAndUntick(main, o);
      if (o.languages) {
        SwitchLanguage(main, "Deutsch", o);
        ShotFileTypePage(main, o, L"filetypes_deutsch");
        SwitchLanguage(main, "English", o);
      }
    }
  }
  if (!o.cancelImage.empty()) CancelAndResume(main, first.dwProcessId, o);

  PROCESS_INFORMATION player = StartForeignPlayer();
  Click(main, "rect closebtn");
  CheckEndsWithZero(first, "the close button ends the program with 0");
  if (player.hProcess) {
    Check(WaitForSingleObject(player.hProcess, 0) == WAIT_TIMEOUT,
          "another program's Player.exe still runs after the program ended");
    TerminateProcess(player.hProcess, 0);
    CloseHandle(player.hProcess);
    CloseHandle(player.hThread);
  }
  return checks.Failures();
}
