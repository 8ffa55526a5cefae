/*
 * Builds destination paths: a kind folder named by ClassifyFileCategory below the root, the
 * entry's name made safe and joined below it, and, when that path is taken, a numbered form
 * base(n).ext found by probing the disk. CNameNumbering keeps, per taken path, the next number to
 * try, so repeated names are not probed from 1 each time; UniquePath runs the same search with an
 * empty map.
 */
#include "engines/recovery_layout.h"

#include "carving/type_lists.h"
#include "engines/safe_name.h"
#include "platform/platform.h"

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Numbered candidates are tried up to this count before giving up.
constexpr uint32_t kMaxNumberedNames = 100000;

// Works on a copy so the name can be terminated before the ANSI conversion without touching the
// caller's entry.
std::u16string EntryName(const FoundEntry& entry) {
  FoundEntry copy = entry;
  TerminateEntryName(copy);
  return platform::AnsiToWide(copy.name);
}

// A name below `folder`, numbered when it is taken.
WinError UniqueBelow(const std::u16string& folder, const std::u16string& name,
                     std::u16string* out, CNameNumbering* numbering) {
  std::u16string path;
  const WinError error = JoinSafeName(folder, name, &path);
  if (error != kErrorSuccess) return error;
  std::u16string unique = numbering != nullptr ? numbering->Unique(path) : UniquePath(path);
  // Every numbered candidate up to kMaxNumberedNames was taken or too long for the folder;
  // reported as 206.
  if (unique.empty()) return kErrorFilenameExcedRange;
  *out = unique;
  return kErrorSuccess;
}

// base(n).ext for the name at the end of `path`, its stem cut when the
// number would not fit; empty when nothing fits.
std::u16string NumberedPath(const std::u16string& path, uint32_t n) {
  // Scans back to just after the last separator of either kind; the folder excludes that separator
  // and is empty when there is none. E.g. C:\out\Photos\a.jpg with n 3 makes "(3)", leaves room
  // for its 3 characters and gives C:\out\Photos\a(3).jpg.
  size_t nameStart = path.size();
  while (nameStart > 0 && !IsSeparator(path[nameStart - 1])) --nameStart;
  const std::u16string folder = path.substr(0, nameStart > 0 ? nameStart - 1 : 0);
  const std::u16string number = u"(" + platform::Utf8ToUtf16(std::to_string(n)) + u")";
  std::u16string name = path.substr(nameStart);
  if (!FitNameToFolder(folder, &name, number.size())) return std::u16string();
  const NameParts parts = SplitExtension(name);
  return path.substr(0, nameStart) + parts.stem + number + parts.extension;
}

}  // namespace

uint32_t CountSeparators(const std::u16string& path) {
  uint32_t count = 0;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    if (path[i] == platform::kPathSeparator) ++count;
  }
  return count;
}

std::u16string CNameNumbering::Unique(const std::u16string& path) {
  auto found = next_.find(path);
  if (found == next_.end()) {
    // A free path is returned without being remembered; its file is made at once, so the disk
    // answers later calls.
    if (!platform::PathExists(path)) return path;
    found = next_.emplace(path, 1).first;
  }
  for (uint32_t n = found->second; n <= kMaxNumberedNames; ++n) {
    const std::u16string candidate = NumberedPath(path, n);
    if (candidate.empty()) break;
    if (!platform::PathExists(candidate)) {
      // The next call for this path starts after the number just handed out, which its file will
      // take.
      found->second = n + 1;
      return candidate;
    }
  }
  return std::u16string();
}

// emplace leaves an existing entry alone, so a path already being numbered keeps its next n;
// either way Unique no longer returns the path itself.
void CNameNumbering::KeepUnused(const std::u16string& path) { next_.emplace(path, 1); }

std::u16string UniquePath(const std::u16string& path) {
  CNameNumbering numbering;
  return numbering.Unique(path);
}

WinError RecoveryDestination(const std::u16string& root, const FoundEntry& entry,
                             std::u16string* out, CNameNumbering* numbering) {
  FoundEntry copy = entry;
  TerminateEntryName(copy);
  const std::u16string kind = platform::AnsiToWide(ClassifyFileCategory(copy.name));
  return UniqueBelow(platform::JoinPath(root, kind), EntryName(copy), out, numbering);
}

WinError ChildDestination(const std::u16string& folder, const FoundEntry& child,
                          std::u16string* out, CNameNumbering* numbering) {
  return UniqueBelow(folder, EntryName(child), out, numbering);
}
