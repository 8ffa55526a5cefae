// Where recovered files go: one folder per kind of file below the recovery
// root, the entry's name made safe, and a numbered name when it is taken.
// Portable; the GUI's recovery window and the command line both use it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "engines/found_entry.h"
#include "platform/win32_errors.h"

// The number of separators among all characters of `path` but the last.
uint32_t CountSeparators(const std::u16string& path);

// Numbered names for one recovery run: it remembers, per folder and name
// that was found taken, the next number to try, so thousands of files with
// one name cost one look each instead of a look at every number taken
// before. A name handed out as it was is not remembered: its file is made
// at once, so the disk tells that it is taken (a run of millions of files
// stays small); one whose file could not be made is remembered through
// KeepUnused.
class CNameNumbering {
 public:
  // `path` itself when nothing exists there and it was not kept before;
  // otherwise "base(n).ext" in the same folder for the first free n from
  // the remembered one on (the stem shortened when the number would not
  // fit). Empty when no free name fits.
  std::u16string Unique(const std::u16string& path);
  // A path handed out whose file was not made (its recovery failed): it is
  // not handed out again in this run.
  void KeepUnused(const std::u16string& path);

 private:
  std::unordered_map<std::u16string, uint32_t> next_;  // taken path -> next n to try
};

// The same without memory: numbers tried from 1.
std::u16string UniquePath(const std::u16string& path);

// The destination of a found file or folder below `root`:
// root / ClassifyFileCategory(name) / safe name (shortened to fit), numbered
// when taken, through `numbering` when given. 87 when the path would leave
// the root, 206 when the root leaves no room for a name.
WinError RecoveryDestination(const std::u16string& root, const FoundEntry& entry,
                             std::u16string* out, CNameNumbering* numbering = nullptr);

// A child's destination inside a restored folder: folder / safe name,
// numbered when taken (the same errors).
WinError ChildDestination(const std::u16string& folder, const FoundEntry& child,
                          std::u16string* out, CNameNumbering* numbering = nullptr);
