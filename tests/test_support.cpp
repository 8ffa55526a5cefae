/*
 * Gives tests their own temporary folders, points the data-folder environment variable at one,
 * finds fixture files, and reads or writes whole files. MakeTempFolder records each folder it
 * creates in a mutex-guarded list. On its first success it also registers RemoveTempFolders to run
 * at exit. RemoveTempFolders deletes every listed folder and empties the list, so a later call at
 * exit finds nothing left to delete.
 */
#include "tests/test_support.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/platform.h"

namespace test_support {

namespace {

// The temp root is TMPDIR, then TEMP on Windows only, then /tmp when both are empty.
std::u16string TempBase() {
  std::u16string base = platform::GetEnvironment("TMPDIR");
#ifdef _WIN32
  if (base.empty()) base = platform::GetEnvironment("TEMP");
#endif
  if (base.empty()) base = u"/tmp";
  return base;
}

// Both branches overwrite an existing value; each converts the UTF-16 value to the narrow encoding
// its platform's call takes.
void SetEnvironment(const char* name, const std::u16string& value) {
#ifdef _WIN32
  _putenv_s(name, platform::WideToAnsi(value).c_str());
#else
  setenv(name, platform::Utf16ToUtf8(value).c_str(), 1);
#endif
}

// Folders made by this process, removed when it ends: a test run makes
// thousands, and a machine that runs the suite often must not fill up.
std::mutex madeFoldersLock;
// A function-local static is built on first use. MakeTempFolder calls it before std::atexit, so
// the vector still exists when the exit handler runs.
std::vector<std::u16string>& MadeFolders() {
  static std::vector<std::u16string> folders;
  return folders;
}

}  // namespace

std::u16string MakeTempFolder(const std::string& tag) {
  static std::atomic<unsigned> counter{0};
  const uint32_t stamp = platform::TickCount();
  // The name joins tag, tick stamp and counter; for example, tag "data", stamp 5000 and counter 0
  // give varnelle-data-5000-0. When creation fails, the loop tries again with the next counter
  // value and the same stamp.
  for (;;) {
    const std::string name = "varnelle-" + tag + "-" + std::to_string(stamp) + "-" +
                             std::to_string(counter++);
    const std::u16string path = platform::JoinPath(TempBase(), platform::Utf8ToUtf16(name));
    if (platform::CreateFolder(path) == 0) {
      std::lock_guard<std::mutex> hold(madeFoldersLock);
      // The list exists before the handler is registered, so the handler
      // runs at exit before the list is destroyed; every test program
      // cleans up, whatever its main.
      static const bool removedAtExit = (MadeFolders(), std::atexit(RemoveTempFolders) == 0);
      (void)removedAtExit;
      MadeFolders().push_back(path);
      return path;
    }
  }
}

void RemoveTempFolders() {
  std::lock_guard<std::mutex> hold(madeFoldersLock);
  // Deletion results are not checked, so the list is emptied whatever DeleteTree returns.
  for (const std::u16string& folder : MadeFolders()) platform::DeleteTree(folder);
  MadeFolders().clear();
}

void UseFreshDataFolder() { SetEnvironment("VARNELLE_DATA_DIR", MakeTempFolder("data")); }

std::u16string FixtureFolder() { return platform::GetEnvironment("VARNELLE_FIXTURES"); }

std::u16string FixturePath(const std::string& name) {
  const std::u16string folder = FixtureFolder();
  // An empty result makes REQUIRE_FIXTURE skip the test.
  if (folder.empty()) return std::u16string();
  return platform::JoinPath(folder, platform::Utf8ToUtf16(name));
}

std::string AnsiNameToUtf8(const char* name, size_t capacity) {
  // Counting stops at the first NUL or after capacity bytes, so a name that fills its whole field
  // without a terminator is still read only within capacity.
  size_t length = 0;
  while (length < capacity && name[length] != 0) ++length;
  return platform::Utf16ToUtf8(platform::AnsiToWide(std::string(name, length)));
}

bool ReadWholeFile(const std::u16string& path, std::vector<uint8_t>* bytes) {
  platform::FileHandle handle;
  if (platform::OpenFile(path, platform::Access::Read, platform::Disposition::OpenExisting,
                         &handle) != 0) {
    return false;
  }
  uint64_t size = 0;
  bool ok = platform::GetFileSize(handle, &size) == 0;
  // The buffer is sized up front. A zero-length file skips the loop and returns whether its size
  // could be read.
  bytes->assign(static_cast<size_t>(size), 0);
  size_t done = 0;
  while (ok && done < bytes->size()) {
    uint32_t got = 0;
    // Each read asks for at most 1 << 20 bytes, which fits the 32-bit count. A read that fails or
    // returns zero bytes before the buffer is full ends the loop with false.
    const uint32_t want = static_cast<uint32_t>(std::min<size_t>(bytes->size() - done, 1 << 20));
    ok = platform::ReadSome(handle, bytes->data() + done, want, &got) == 0 && got > 0;
    done += got;
  }
  platform::CloseFile(handle);
  return ok;
}

bool WriteWholeFile(const std::u16string& path, const std::vector<uint8_t>& bytes) {
  platform::FileHandle handle;
  if (platform::OpenFile(path, platform::Access::ReadWrite, platform::Disposition::CreateAlways,
                         &handle) != 0) {
    return false;
  }
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    uint32_t put = 0;
    // Uses the same 1 << 20 chunking as ReadWholeFile. An empty vector runs no writes and returns
    // true after the open succeeds.
    const uint32_t want = static_cast<uint32_t>(std::min<size_t>(bytes.size() - done, 1 << 20));
    ok = platform::WriteSome(handle, bytes.data() + done, want, &put) == 0 && put > 0;
    done += put;
  }
  platform::CloseFile(handle);
  return ok;
}

}  // namespace test_support
