// Drives the real program under a display as a user would, through window
// messages: starts it, starts it again (the second copy ends and the first
// window comes back), chooses recovery mode, loads an image through the
// system's open dialog, scans, and waits for the recover page; then sorts,
// ticks and unticks, switches the language, and closes it. With a large
// image it also cancels a scan half-way and checks that the next scan offers
// to continue it. Reads the main window's state through its state query and
// writes the recover page's listing for the comparison with the command line.
// With --media it previews a JPEG (the pane's pixels against the original
// drawn at the shown scale) and an MP3 (the stand-in "Player1.exe" beside
// the program must be started with the preview file), cancels a preview and
// a recovery half-way, and recovers every deleted file it can tick (the
// folder comes through the folder chooser's seam); with --recover-intact it
// recovers the intact files alone. With --image-copy it
// makes an image of the loaded image, and with --image-cancel it stops one
// half-way.
//
//   program_driver.exe --program=EXE --image=IMG --shots=DIR --listing=FILE
//                      [--name=PREFIX] [--cancel-image=IMG] [--languages]
//                      [--media=DIR | --recover-intact] [--image-copy=IMG] [--image-cancel=IMG]
//   program_driver.exe --starts=EXE --shots=DIR
//                                 starts an installed program, waits for its
//                                 main window, takes its picture and closes it
//   program_driver.exe --idle     waits a minute (a stand-in for another
//                                 program's "Player.exe")
//   Player1.exe ...               (this driver, copied beside the program)
//                                 writes its process id and command line to
//                                 "player1-started.txt" beside itself, then
//                                 waits a minute
// Exit code: the number of failed checks.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "uiframework/win32/gdi_render.h"
#include "uiframework/win32/ui_probe.h"
#include "uiframework/win32/win32_text.h"

namespace {

constexpr ULONG_PTR kStateQueryId = 0x56535451;

struct Options {
  std::wstring program, image, shots, listing, name = L"program", cancelImage, starts;
  std::wstring media, imageCopy, imageCancel;
  bool languages = false, recoverIntact = false;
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

// ------------------------------------------------------ preview, recovery

// A control of an open pop-up window: its window, visibility and place.
struct PopUpControl {
  HWND window = nullptr;
  bool visible = false;
  RECT rect{};
  std::string text;
};

bool FindPopUpControl(HWND main, const std::string& windowClass, const std::string& name, PopUpControl* out) {
  std::istringstream in(Query(main, "popup " + windowClass + " " + name));
  uintptr_t handle = 0;
  int visible = 0;
  if (!(in >> handle >> visible >> out->rect.left >> out->rect.top >> out->rect.right >> out->rect.bottom)) return false;
  std::getline(in, out->text);
  if (!out->text.empty() && out->text[0] == ' ') out->text.erase(0, 1);
  out->window = reinterpret_cast<HWND>(handle);
  out->visible = visible != 0;
  return true;
}

// Shows the files of a type in the file list; the row of the first file
// whose name ends in `suffix` and whose data is intact, or -1.
int ListTypeAndFind(HWND main, const std::string& key, const std::string& suffix) {
  if (!Click(main, "rect " + key)) return -1;
  Sleep(300);
  std::string state = Query(main, "state");
  for (const std::string& line : Lines(state, "row ")) {
    std::vector<std::string> f = Fields(line);
    if (f.size() < 4 || f[3] != "Intact" || f[1].size() < suffix.size()) continue;
    if (_stricmp(f[1].c_str() + f[1].size() - suffix.size(), suffix.c_str()) == 0) return std::stoi(f[0]);
  }
  return -1;
}

std::string RowName(HWND main, int row) {
  for (const std::string& line : Lines(Query(main, "state"), "row " + std::to_string(row) + "|")) {
    std::vector<std::string> f = Fields(line);
    return f.empty() ? "" : f[0];
  }
  return "";
}

// Clicks a row of the file list on its name (a row is as wide as all its
// columns, so its centre may lie beyond the list's right edge).
bool ClickFileRow(HWND main, int row) {
  RECT rc;
  if (!Check(RectOf(main, "rowrect FileList " + std::to_string(row), &rc), "row " + std::to_string(row) + " is listed"))
    return false;
  DuiLib::CUiProbe::ClickAt(main, POINT{rc.left + 90, (rc.top + rc.bottom) / 2});
  return true;
}

// Selects a row of the file list and waits until its preview window has come and gone.
bool PreviewRow(HWND main, DWORD process, int row, const Options& o, const wchar_t* shot) {
  if (!ClickFileRow(main, row)) return false;
  // A small file is ready in a moment: its window may come and go unseen.
  bool shown = false;
  WaitUntil(3, [&] {
    if (HWND w = FindVisible(L"UIPreviewProcessWnd", process)) {
      if (!shown) Shot(w, o, shot);
      shown = true;
    }
    return shown;
  });
  return Check(WaitUntil(60, [&] { return !FindVisible(L"UIPreviewProcessWnd", process); }),
               "the preview window closes by itself");
}

// The screen's pixels of a rectangle of a window's client area, 32 bits each.
std::vector<uint32_t> ScreenPixels(HWND window, const RECT& client) {
  POINT origin{client.left, client.top};
  ClientToScreen(window, &origin);
  const int width = client.right - client.left, height = client.bottom - client.top;
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
  GdiFlush();
  if (bits) memcpy(pixels.data(), bits, pixels.size() * 4);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

// The original picture drawn at `width` x `height` as the pane draws it.
std::vector<uint32_t> DrawnAt(const std::wstring& file, int width, int height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0xFFFFFFFF);
  std::shared_ptr<DuiLib::PictureBitmap> picture = DuiLib::LoadPictureFile(file);
  if (!picture) return {};
  Gdiplus::Bitmap source(picture->width, picture->height, picture->width * 4, PixelFormat32bppPARGB,
                         reinterpret_cast<BYTE*>(picture->pixels.data()));
  Gdiplus::Bitmap target(width, height, width * 4, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(pixels.data()));
  Gdiplus::Graphics g(&target);
  g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  g.DrawImage(&source, Gdiplus::Rect(0, 0, width, height));
  return pixels;
}

// Mean difference per colour channel (0-255) of two pictures of one size.
double MeanDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.empty() || a.size() != b.size()) return 255;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int shift = 0; shift < 24; shift += 8)
      sum += std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF));
  return sum / (a.size() * 3.0);
}

void PreviewPicture(HWND main, DWORD process, const Options& o) {
  const int row = ListTypeAndFind(main, "jpg", ".jpg");
  if (!Check(row >= 0, "the JPEG list has an intact file to preview")) return;
  const std::string name = RowName(main, row);
  if (!PreviewRow(main, process, row, o, L"preview_window")) return;
  std::string pane;
  Check(WaitUntil(10, [&] { return (pane = Value(Query(main, "state"), "pane")).rfind("1|", 0) == 0; }),
        "the pane shows the picture of " + name + " (" + pane + ")");
  Shot(main, o, L"preview_picture");
  std::vector<std::string> f = Fields(pane);
  RECT shown{}, edit{};
  std::istringstream rect(f.size() > 1 ? f[1] : "");
  if (!(rect >> shown.left >> shown.top >> shown.right >> shown.bottom) || !RectOf(main, "rect PreviewEdit", &edit))
    return;
  const int centreX = (shown.left + shown.right) - (edit.left + edit.right);
  const int centreY = (shown.top + shown.bottom) - (edit.top + edit.bottom);
  Check(std::abs(centreX) <= 10 && std::abs(centreY) <= 10 && shown.right - shown.left <= edit.right - edit.left,
        "the picture is scaled to fit and centred in the pane");
  const double difference =
      MeanDifference(ScreenPixels(main, shown),
                     DrawnAt(o.media + L"\\" + DuiLib::Utf8ToWide(name), shown.right - shown.left, shown.bottom - shown.top));
  char text[160];
  snprintf(text, sizeof text, "the pane's pixels are the original's at the shown scale (mean difference %.2f)",
           difference);
  Check(difference < 6, text);
}

std::wstring ProgramFolderOf(const Options& o) { return o.program.substr(0, o.program.find_last_of(L"\\/")); }

// The stand-in "Player1.exe" writes this when it starts.
std::wstring PlayerRecord(const Options& o) { return ProgramFolderOf(o) + L"\\player1-started.txt"; }

void PreviewSong(HWND main, DWORD process, const Options& o, DWORD* playerId) {
  DeleteFileW(PlayerRecord(o).c_str());
  const int row = ListTypeAndFind(main, "mp3", ".mp3");
  if (!Check(row >= 0, "the MP3 list has an intact file to preview")) return;
  if (!PreviewRow(main, process, row, o, L"preview_song")) return;
  std::string record;
  const bool started = WaitUntil(20, [&] {
    std::ifstream in(PlayerRecord(o).c_str(), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    record = all.str();
    return record.find('\n') != std::string::npos;
  });
  Check(started && record.find("tmp.mp3") != std::string::npos,
        "Player1.exe plays the preview file named after the song's extension: " + record);
  *playerId = static_cast<DWORD>(std::strtoul(record.c_str(), nullptr, 10));
  Shot(main, o, L"preview_song_playing");
}

// Escape in a preview window asks first; yes stops it, without a hang.
void CancelPreview(HWND main, DWORD process, const Options& o) {
  const int row = ListTypeAndFind(main, "jpg", ".jpg");
  // Listing the type again leaves no row selected, so the click selects one.
  if (row < 0 || !ClickFileRow(main, row)) return;
  HWND window = nullptr;
  WaitUntil(20, [&] { return (window = FindVisible(L"UIPreviewProcessWnd", process)) != nullptr; });
  if (window) PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
  if (HWND question = nullptr; WaitUntil(5, [&] { return (question = FindVisible(L"UIMessageBox", process)) != nullptr; })) {
    Shot(question, o, L"preview_cancel_question");
    PostMessageW(question, WM_KEYDOWN, VK_ESCAPE, 0);  // a Question box takes Escape as yes
  }
  Check(WaitUntil(30, [&] { return !FindVisible(L"UIPreviewProcessWnd", process) && !FindVisible(L"UIMessageBox", process); }),
        "a preview stopped (or ended) while it was asked about leaves no window behind");
}

// Ticks every type group, so every file that is not overwritten.
void TickAll(HWND main) {
  for (const char* group : {"NodePhoto", "NodeAudio", "NodeVideo"}) {
    RECT rc;
    if (RectOf(main, std::string("nodecheckrect ") + group, &rc) && rc.right > rc.left) {
      DuiLib::CUiProbe::ClickAt(main, Centre(rc));
      Sleep(300);
    }
  }
}

// Recover with what is ticked: a recovery window, its finish, and back.
// With `cancel`, Escape asks to stop it at once and the answer is yes.
void RecoverTicked(HWND main, DWORD process, const Options& o, bool cancel) {
  if (!Click(main, "rect BtnRecover")) return;
  HWND window = nullptr;
  // Looked for every millisecond: a few small files are recovered in a moment.
  for (int i = 0; i < 30000 && !(window = FindVisible(L"UIRecoverProcessWnd", process)); ++i) Sleep(1);
  if (!Check(window != nullptr, "the recovery window opens")) return;
  if (cancel) {
    PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
    if (HWND question = nullptr; WaitUntil(5, [&] { return (question = FindVisible(L"UIMessageBox", process)) != nullptr; })) {
      std::printf("the recovery was asked to stop while it ran\n");
      Shot(question, o, L"recovery_cancel_question");
      PostMessageW(question, WM_KEYDOWN, VK_ESCAPE, 0);
    }
    Check(WaitUntil(60, [&] { return !FindVisible(L"UIRecoverProcessWnd", process); }),
          "Escape in the recovery window stops it (or closes it once done) without a hang");
    return;
  }
  PopUpControl finish;
  Check(WaitUntil(120, [&] { return FindPopUpControl(main, "UIRecoverProcessWnd", "FinishBtn", &finish) && finish.visible; }),
        "the recovery ends with Finish shown");
  PopUpControl counts, details, title;
  FindPopUpControl(main, "UIRecoverProcessWnd", "recovered", &counts);
  FindPopUpControl(main, "UIRecoverProcessWnd", "Title", &title);
  Check(title.text == "Recovery finished", "the finished recovery's title: " + title.text);
  Check(counts.text.find(" 0 failed") != std::string::npos || counts.text.find("0 failed") != std::string::npos,
        "the counters: " + counts.text);
  Shot(window, o, L"recovery_finished");
  if (FindPopUpControl(main, "UIRecoverProcessWnd", "DetailBtn", &details)) {
    DuiLib::CUiProbe::ClickAt(window, Centre(details.rect));
    Sleep(500);
    Shot(window, o, L"recovery_details");
  }
  if (FindPopUpControl(main, "UIRecoverProcessWnd", "FinishBtn", &finish)) DuiLib::CUiProbe::ClickAt(window, Centre(finish.rect));
  Check(WaitUntil(20, [&] { return !FindVisible(L"UIRecoverProcessWnd", process); }), "Finish closes the recovery window");
}

// Ticks the intact files of every type (each type's list shown in turn) and
// recovers them.
void RecoverIntact(HWND main, DWORD process, const Options& o) {
  for (const std::string& node : Lines(Query(main, "state"), "node ")) {
    if (!Click(main, "rect " + Fields(node).front())) continue;
    Sleep(300);
    for (const std::string& line : Lines(Query(main, "state"), "row ")) {
      std::vector<std::string> f = Fields(line);
      if (f.size() > 4 && f[3] == "Intact" && f[4] == "0") Click(main, "checkrect FileList " + f[0]);
    }
  }
  Sleep(300);
  const std::string ticked = Value(Query(main, "state"), "ticked");
  if (!Check(ticked != "0" && !ticked.empty(), "the intact files are ticked (" + ticked + ")")) return;
  Shot(main, o, L"recover_intact_ticked");
  RecoverTicked(main, process, o, false);
}

void PreviewAndRecover(HWND main, DWORD process, const Options& o, DWORD* playerId) {
  PreviewPicture(main, process, o);
  PreviewSong(main, process, o, playerId);
  CancelPreview(main, process, o);
  TickAll(main);
  const std::string ticked = Value(Query(main, "state"), "ticked");
  Check(ticked != "0" && !ticked.empty(), "ticking the groups ticks the files (" + ticked + ")");
  Shot(main, o, L"recover_all_ticked");
  RecoverTicked(main, process, o, true);
  RecoverTicked(main, process, o, false);
}

// ------------------------------------------------------------ disk images

// Types a path into the save dialog and presses Save.
bool AnswerSaveDialog(DWORD process, const std::wstring& path, const Options& o, const wchar_t* shot) {
  HWND dialog = nullptr;
  WaitUntil(20, [&] { return (dialog = FindVisible(L"#32770", process)) != nullptr; });
  if (!Check(dialog != nullptr, "the save dialog appears")) return false;
  Shot(dialog, o, shot);
  HWND name = GetDlgItem(dialog, 0x47C);
  if (!name) name = GetDlgItem(dialog, 0x480);
  if (!Check(name != nullptr, "the save dialog has its file name box")) return false;
  SetWindowTextW(name, path.c_str());
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  return Check(WaitUntil(20, [&] { return !IsWindow(dialog); }), "the save dialog takes the name");
}

// Image mode, the row of `source` selected, Create Image, and the save dialog answered.
bool StartImage(HWND main, DWORD process, const std::wstring& source, const std::wstring& destination,
                const Options& o, const wchar_t* shot) {
  for (int i = 0; i < 3 && Value(Query(main, "state"), "page") != "0"; ++i) {
    Click(main, "rect BtnPrev");
    Sleep(300);
  }
  if (!Check(Value(Query(main, "state"), "page") == "0", "Back leads to the home page")) return false;
  Click(main, "rect BtnCreateImageMode");
  Sleep(300);
  if (!SelectImageRow(main, source)) return Check(false, "the loaded image is listed in image mode");
  Sleep(300);
  Shot(main, o, L"image_mode");
  if (!Click(main, "rect BtnCreateImage")) return false;
  return AnswerSaveDialog(process, destination, o, shot);
}

void MakeImage(HWND main, DWORD process, const Options& o) {
  if (!StartImage(main, process, o.image, o.imageCopy, o, L"image_save_dialog")) return;
  bool shown = false;
  HWND question = nullptr;
  const bool asked = WaitUntil(120, [&] {
    if (!shown) {
      if (HWND w = FindVisible(L"UIScanProcessWnd", process)) {
        Shot(w, o, L"image_window");
        shown = true;
      }
    }
    return (question = FindVisible(L"UIMessageBox", process)) != nullptr;
  });
  if (!Check(asked, "the image is made and offered for scanning")) return;
  Shot(question, o, L"image_offered");
  PostMessageW(question, WM_KEYDOWN, VK_ESCAPE, 0);  // yes
  const std::string name = FileNamePart(o.imageCopy);
  Check(WaitUntil(10, [&] {
          const std::string state = Query(main, "state");
          const int row = DiskRowOf(state, name);
          return row >= 0 && Lines(state, "disk " + std::to_string(row) + "|").front().back() == '1' &&
                 Value(state, "page") == "2" && Value(state, "mode") == "0";
        }),
        "the new image is listed, selected, and the file-type step shown in recovery mode");
  Shot(main, o, L"image_loaded_for_scanning");
}

void CancelImage(HWND main, DWORD process, const Options& o) {
  if (!StartImage(main, process, o.cancelImage, o.imageCancel, o, L"image_cancel_save_dialog")) return;
  HWND window = nullptr;
  if (!Check(WaitUntil(30, [&] { return (window = FindVisible(L"UIScanProcessWnd", process)) != nullptr; }),
             "the image window opens"))
    return;
  Sleep(1500);
  Shot(window, o, L"image_running");
  PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);  // does nothing here
  Sleep(500);
  Check(IsWindow(window) && !FindVisible(L"UIMessageBox", process), "Escape does not stop the image window");
  PopUpControl cancel;
  if (FindPopUpControl(main, "UIScanProcessWnd", "cancelbtn", &cancel))
    DuiLib::CUiProbe::ClickAt(window, Centre(cancel.rect));
  HWND question = nullptr;
  if (Check(WaitUntil(10, [&] { return (question = FindVisible(L"UIMessageBox", process)) != nullptr; }),
            "Cancel asks before the image is stopped")) {
    Shot(question, o, L"image_cancel_question");
    PostMessageW(question, WM_KEYDOWN, VK_ESCAPE, 0);
  }
  Check(WaitUntil(60, [&] { return !FindVisible(L"UIScanProcessWnd", process); }), "the stopped image window closes");
  Sleep(500);
  Check(!FindVisible(L"UIMessageBox", process), "a stopped image is not offered for scanning");
  Check(GetFileAttributesW(o.imageCancel.c_str()) == INVALID_FILE_ATTRIBUTES,
        "a stopped image leaves no partial file under its name");
  Shot(main, o, L"image_cancelled");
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
        take(L"--starts=", o.starts) || take(L"--media=", o.media) || take(L"--image-copy=", o.imageCopy) ||
        take(L"--image-cancel=", o.imageCancel))
      continue;
    if (a == L"--languages") o.languages = true;
    if (a == L"--recover-intact") o.recoverIntact = true;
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

// The stand-in audio player: tells the test it was started, and with what.
int RunAsAudioPlayer() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring record(self);
  record = record.substr(0, record.find_last_of(L"\\/")) + L"\\player1-started.txt";
  std::ofstream out(record.c_str(), std::ios::binary);
  out << GetCurrentProcessId() << " " << DuiLib::WideToUtf8(GetCommandLineW()) << "\n";
  out.close();
  Sleep(60000);
  return 0;
}

int wmain() {
  if (wcsstr(GetCommandLineW(), L"--idle")) {
    Sleep(60000);
    return 0;
  }
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring selfName(self);
  if (selfName.size() >= 11 && _wcsicmp(selfName.c_str() + selfName.size() - 11, L"Player1.exe") == 0)
    return RunAsAudioPlayer();
  DuiLib::CGdiplusSession gdiplus;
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

  DWORD playerId = 0;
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
      if (!o.media.empty()) PreviewAndRecover(main, first.dwProcessId, o, &playerId);
      else if (o.recoverIntact) RecoverIntact(main, first.dwProcessId, o);
    }
  }
  if (!o.cancelImage.empty()) CancelAndResume(main, first.dwProcessId, o);
  if (!o.imageCopy.empty()) MakeImage(main, first.dwProcessId, o);
  if (!o.imageCancel.empty() && !o.cancelImage.empty()) CancelImage(main, first.dwProcessId, o);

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
  if (playerId != 0) {
    HANDLE started = OpenProcess(SYNCHRONIZE, FALSE, playerId);
    Check(!started || WaitForSingleObject(started, 10000) == WAIT_OBJECT_0,
          "the Player1.exe the program started ends with the program");
    if (started) CloseHandle(started);
  }
  return checks.Failures();
}
