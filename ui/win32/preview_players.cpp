/*
 * Starts the preview players and ends the ones it started. The audio player and other files open
 * through the shell. The video player starts on a detached thread with its output piped back, and
 * that thread posts kPlayerFailedMessage to the given window when the player ends before printing
 * a "%". Each process started through these paths is recorded by id and image path in
 * StartedPlayers, and EndStartedPlayers terminates only those still running under the same image
 * path.
 */
#include "ui/win32/preview_players.h"

#include <shellapi.h>

#include <memory>
#include <thread>
#include <vector>

#include "app/started_players.h"
#include "platform/platform.h"

namespace varnelle {

namespace {

constexpr wchar_t kVideoPlayer[] = L"Player.exe";
constexpr wchar_t kAudioPlayer[] = L"Player1.exe";
// The options are the video player's own.
constexpr wchar_t kVideoPlayerOptions[] =
    L" -aspect 16:9 -vo direct3d -lavdopts threads=4 -geometry 845:260 -x 326 -y 189 ";
constexpr DWORD kPlayerWaitMs = 5;
// After the player has ended, up to 100 more passes drain its remaining output; the 101st such
// pass gives up.
constexpr int kEndedPasses = 100;   // passes after the player ended before giving up
// At most this much (10 MiB) of waiting output is read per pass; the rest is left for the next
// pass.
constexpr size_t kPipeBufferBytes = 10u << 20;
constexpr DWORD kReadPiece = 65536;

const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

std::wstring ProgramFolderPath(const wchar_t* name) {
  const std::u16string folder = platform::ProgramFolder();
  return std::wstring(reinterpret_cast<const wchar_t*>(folder.c_str())) + L"\\" + name;
}

std::u16string ImagePathOf(HANDLE process) {
  wchar_t image[MAX_PATH * 2] = {};
  // The length goes in as the buffer's size in characters and comes back as the path's length
  // without its terminator.
  DWORD length = static_cast<DWORD>(sizeof image / sizeof image[0]);
  if (!QueryFullProcessImageNameW(process, 0, image, &length)) return std::u16string();
  return std::u16string(reinterpret_cast<const char16_t*>(image), length);
}

// Remembers a player that was started, so that it alone is ended later.
void RememberPlayer(HANDLE process) {
  if (!process) return;
  const std::u16string image = ImagePathOf(process);
  if (!image.empty()) StartedPlayers().Remember(GetProcessId(process), image);
}

bool ShellOpen(const std::wstring& file, const std::wstring& parameters) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  // NOCLOSEPROCESS asks for the started process's handle so it can be remembered; NO_UI keeps the
  // shell from showing error dialogs.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return false;
  if (info.hProcess) {
    RememberPlayer(info.hProcess);
    CloseHandle(info.hProcess);
  }
  return true;
}

// The pipes between the program and the video player; every handle made is
// closed when it goes.
struct PlayerPipes {
  HANDLE inputRead = nullptr, inputWrite = nullptr, outputRead = nullptr, outputWrite = nullptr;
  ~PlayerPipes() { CloseChildEnds(); CloseOwnEnds(); }
  void CloseChildEnds() { Close(inputRead); Close(outputWrite); }
  void CloseOwnEnds() { Close(inputWrite); Close(outputRead); }
  static void Close(HANDLE& h) {
    if (h) CloseHandle(h);
    h = nullptr;
  }
  bool Make() {
    // The handles are made inheritable so that the child's ends can be passed as its standard
    // handles.
    SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&inputRead, &inputWrite, &inherit, 0) || !CreatePipe(&outputRead, &outputWrite, &inherit, 0))
      return false;
    // The program's own ends are not inherited.
    return SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0) &&
           SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);
  }
};

// Whether the player's output shows a "%": it plays. False when it ended
// (or its output broke) first.
bool WaitUntilPlaying(HANDLE process, HANDLE output) {
  std::vector<char> buffer(kPipeBufferBytes);
  int passesLeft = kEndedPasses;
  for (;;) {
    // While the player runs, this wait doubles as a 5 ms pause per pass; once it has ended, the
    // wait returns at once and counts down the passes.
    if (WaitForSingleObject(process, kPlayerWaitMs) == WAIT_OBJECT_0 && --passesLeft < 0) return false;
    DWORD waiting = 0;
    if (!PeekNamedPipe(output, nullptr, 0, nullptr, &waiting, nullptr)) return false;
    if (waiting == 0) continue;
    if (waiting > buffer.size()) waiting = static_cast<DWORD>(buffer.size());
    DWORD got = 0;
    while (got < waiting) {
      DWORD piece = 0;
      const DWORD want = waiting - got < kReadPiece ? waiting - got : kReadPiece;
      if (!ReadFile(output, buffer.data() + got, want, &piece, nullptr) || piece == 0) return false;
      got += piece;
    }
    // A zero byte ends the scan of what was read, so a "%" after it is not seen.
    for (DWORD i = 0; i < got && buffer[i] != 0; ++i)
      if (buffer[i] == '%') return true;
  }
}

void WatchVideoPlayer(std::u16string path, HWND notify) {
  PlayerPipes pipes;
  if (!pipes.Make()) return;
  const std::u16string folder = platform::ProgramFolder();
  std::wstring line = L"\"" + std::wstring(Wide(folder)) + L"\\" + kVideoPlayer + L"\"" + kVideoPlayerOptions + L"\"" +
                      Wide(path) + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = pipes.inputRead;
  startup.hStdOutput = pipes.outputWrite;
  startup.hStdError = pipes.outputWrite;
  PROCESS_INFORMATION started = {};
  // CreateProcessW may write to the command line, hence the mutable buffer; inheriting handles
  // passes the pipe ends, and no console window opens.
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr,
                      nullptr, &startup, &started))
    return;
  RememberPlayer(started.hProcess);
  pipes.CloseChildEnds();  // the output breaks once the player ends
  const bool playing = WaitUntilPlaying(started.hProcess, pipes.outputRead);
  if (!playing && notify) PostMessageW(notify, kPlayerFailedMessage, 0, 0);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
}

}  // namespace

bool ProgramFolderHas(const wchar_t* name) {
  const DWORD attributes = GetFileAttributesW(ProgramFolderPath(name).c_str());
  // True only for an existing entry that is not a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

int EndStartedPlayers() {
  int ended = 0;
  for (const StartedPlayer& player : StartedPlayers().Entries()) {
    // Each entry is forgotten whether or not its process can still be ended.
    StartedPlayers().Forget(player.processId);
    HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                 player.processId);
    if (!process) continue;
    // A process id used again by another program is left alone.
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT &&
        lstrcmpiW(Wide(ImagePathOf(process)), Wide(player.imagePath)) == 0 && TerminateProcess(process, 0))
      ++ended;
    CloseHandle(process);
  }
  return ended;
}

void StartAudioPlayer(const std::u16string& path) {
  // The file's path is quoted as one argument; a failure to start is ignored.
  ShellOpen(ProgramFolderPath(kAudioPlayer), L"\"" + std::wstring(Wide(path)) + L"\"");
}

void StartVideoPlayer(const std::u16string& path, HWND notify) {
  // std::thread copies its arguments, so the path outlives the caller's string; the thread is
  // detached and the call returns without waiting.
  std::thread(WatchVideoPlayer, path, notify).detach();
}

bool OpenWithAssociatedProgram(const std::u16string& path) { return ShellOpen(Wide(path), L""); }

}  // namespace varnelle
