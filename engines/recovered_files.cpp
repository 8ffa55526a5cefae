/*
 * Remembers, in a record file under the output root, which found entries were recovered already
 * and where, so a later run can reuse a file instead of writing it again. Each record line holds
 * four tab-separated fields: a key (the SHA-256 of the entry's identity), the file's size, its
 * SHA-256 and its path relative to the root. Load reads the record into a map. FindWhole accepts
 * an entry only while its file still has the recorded size and digest. Add appends a line to the
 * file alone.
 */
#include "engines/recovered_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "engines/scoped_file.h"
#include "engines/sha256.h"
#include "scanlog/log_io.h"

namespace {

constexpr uint32_t kHashChunkBytes = 1 << 20;
// Records larger than this are ignored as if missing.
constexpr uint64_t kMaxRecordBytes = 64ull << 20;

// The path below the root, "/" between names; empty when `path` does not
// lie below it.
std::string RelativePath(const std::u16string& root, const std::u16string& path) {
  std::u16string prefix = root;
  // The trailing separator keeps a sibling path such as "outer\x" from matching the root "out".
  if (prefix.empty() || prefix.back() != platform::kPathSeparator) prefix += platform::kPathSeparator;
  if (path.compare(0, prefix.size(), prefix) != 0) return std::string();
  std::string relative = platform::Utf16ToUtf8(path.substr(prefix.size()));
  for (char& c : relative)
    if (c == '\\') c = '/';
  return relative;
}

std::u16string BelowRoot(const std::u16string& root, const std::string& relative) {
  std::u16string path = root;
  size_t start = 0;
  // `<=` lets the part after the last '/' be joined too: "a/b" joins "a", then "b".
  while (start <= relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    path = platform::JoinPath(path, platform::Utf8ToUtf16(relative.substr(start, slash - start)));
    start = slash + 1;
  }
  return path;
}

// A path read from the record must stay below the root.
bool IsSafeRelativePath(const std::string& relative) {
  if (relative.empty() || relative[0] == '/' || relative.find('\\') != std::string::npos ||
      relative.find(':') != std::string::npos)
    return false;
  std::istringstream parts(relative);
  // getline splits on '/', so "a//b" yields an empty part and "a/../b" a "..", and both are
  // refused.
  for (std::string part; std::getline(parts, part, '/');)
    if (part.empty() || part == "." || part == "..") return false;
  return true;
}

bool ReadWholeText(const std::u16string& path, std::string* text) {
  ScopedFile file;
  uint64_t size = 0;
  if (platform::OpenFile(path, platform::Access::Read, platform::Disposition::OpenExisting,
                         file.Receive()) != kErrorSuccess ||
      platform::GetFileSize(file.get(), &size) != kErrorSuccess || size > kMaxRecordBytes)
    return false;
  text->resize(static_cast<size_t>(size));
  uint64_t done = 0;
  while (done < size) {
    uint32_t got = 0;
    // A zero-byte read before the reported size counts as failure, so a file that shrank while
    // being read is not taken half.
    if (platform::ReadSome(file.get(), text->data() + done, static_cast<uint32_t>(size - done),
                           &got) != kErrorSuccess ||
        got == 0)
      return false;
    done += got;
  }
  return true;
}

}  // namespace

std::string RecoveredEntryKey(const std::u16string& source, const FoundEntry& entry) {
  FoundEntry copy = entry;
  const uint64_t entrySector = copy.entrySector;
  const uint64_t volumeStart = copy.volumeStart;
  const uint64_t size = copy.size;
  const uint32_t id = copy.id;
  const uint32_t kind = copy.engineKind;
  char place[128];
  // Example: kind 2, id 7, sector 100, volume start 2048 and size 5 give "|2|7|100|2048|5|".
  // strnlen keeps a name that fills its array without a terminator.
  std::snprintf(place, sizeof place, "|%u|%u|%llu|%llu|%llu|", kind, id,
                static_cast<unsigned long long>(entrySector),
                static_cast<unsigned long long>(volumeStart), static_cast<unsigned long long>(size));
  const std::string identity = platform::Utf16ToUtf8(source) + place +
                               std::string(copy.name, strnlen(copy.name, sizeof copy.name));
  // 64 hex characters, the length Load requires of a key.
  return Sha256Hex(reinterpret_cast<const uint8_t*>(identity.data()), identity.size());
}

std::string Sha256OfFile(const std::u16string& path, uint64_t* size) {
  *size = 0;
  ScopedFile file;
  if (platform::OpenFile(path, platform::Access::Read, platform::Disposition::OpenExisting,
                         file.Receive()) != kErrorSuccess)
    return std::string();
  CSha256 sha;
  // Sized to the file (up to a chunk): recoveries hash millions of tiny files.
  uint64_t fileSize = 0;
  platform::GetFileSize(file.get(), &fileSize);
  // An empty file, or one whose size could not be read, gets a one-byte buffer; a 5 MiB file gets
  // 1 MiB.
  std::vector<uint8_t> chunk(static_cast<size_t>(std::clamp<uint64_t>(fileSize, 1, kHashChunkBytes)));
  for (;;) {
    uint32_t got = 0;
    if (platform::ReadSome(file.get(), chunk.data(), static_cast<uint32_t>(chunk.size()), &got) !=
        kErrorSuccess)
      return std::string();
    // Reads until a zero-byte read, so `size` counts the bytes hashed, not the size reported
    // before.
    if (got == 0) break;
    sha.Update(chunk.data(), got);
    *size += got;
  }
  return sha.FinishHex();
}

CRecoveredFiles::CRecoveredFiles(std::u16string root) : root_(std::move(root)) {}

std::u16string CRecoveredFiles::RecordPath() const {
  return platform::JoinPath(root_, kRecoveredRecordName);
}

void CRecoveredFiles::Load() {
  // Cleared first, so a missing or unreadable record leaves no entries.
  files_.clear();
  std::string text;
  if (!ReadWholeText(RecordPath(), &text)) return;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string key;
    std::string size;
    Recorded file;
    if (!std::getline(fields, key, '\t') || !std::getline(fields, size, '\t') ||
        !std::getline(fields, file.sha256, '\t') || !std::getline(fields, file.relativePath))
      continue;
    // Lines with a wrong-length key or digest, a non-numeric size or a path that could leave the
    // root are skipped. A later line for the same key replaces an earlier one.
    if (key.size() != 64 || file.sha256.size() != 64 || size.empty() ||
        size.find_first_not_of("0123456789") != std::string::npos ||
        !IsSafeRelativePath(file.relativePath))
      continue;
    file.size = std::strtoull(size.c_str(), nullptr, 10);
    files_[key] = file;
  }
}

bool CRecoveredFiles::FindWhole(const std::string& key, std::u16string* path) const {
  const auto found = files_.find(key);
  if (found == files_.end()) return false;
  const std::u16string candidate = BelowRoot(root_, found->second.relativePath);
  uint64_t size = 0;
  // The file is hashed again on every lookup, so one that was changed or truncated since it was
  // recorded is not reused.
  if (Sha256OfFile(candidate, &size) != found->second.sha256 || size != found->second.size)
    return false;
  *path = candidate;
  return true;
}

WinError CRecoveredFiles::Add(const std::string& key, const std::u16string& path) {
  Recorded file;
  file.relativePath = RelativePath(root_, path);
  file.sha256 = Sha256OfFile(path, &file.size);
  // A path outside the root gives an empty relative path, and an unreadable file an empty digest;
  // neither is recorded.
  if (file.relativePath.empty() || file.sha256.empty()) return kErrorInvalidParameter;
  const std::string line = key + "\t" + std::to_string(file.size) + "\t" + file.sha256 + "\t" +
                           file.relativePath + "\n";
  ScopedFile record;
  // OpenAlways creates the record on the first Add, and writing at its size puts the line after
  // the earlier ones.
  WinError error = platform::OpenFile(RecordPath(), platform::Access::ReadWrite,
                                      platform::Disposition::OpenAlways, record.Receive());
  uint64_t end = 0;
  if (error == kErrorSuccess) error = platform::GetFileSize(record.get(), &end);
  if (error == kErrorSuccess) error = platform::Seek(record.get(), end);
  uint32_t written = 0;
  if (error == kErrorSuccess)
    error = logio::WriteAll(platform::WriteSome, record.get(), line.data(),
                            static_cast<uint32_t>(line.size()), &written);
  // Only the record keeps it: what a run recovers is not looked up again
  // in that run, and millions of files must not stay in memory.
  return error;
}
