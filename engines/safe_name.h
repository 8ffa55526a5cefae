// Turning names read from a disk into file and folder names that are safe to
// create below a chosen destination folder.
#pragma once

#include <string>

#include "platform/win32_errors.h"

// Longest destination path a restoration creates, in UTF-16 code units.
constexpr size_t kMaxRestorePathChars = 520;

// The invisible marks that set or change the direction of the text around
// them: U+200E, U+200F, U+061C, U+202A-U+202E, U+2066-U+2069 (with them
// "gpj.exe" can show as "exe.jpg").
bool IsBidiControl(char16_t c);

// One path component made from a name found on disk: control characters, DEL,
// the direction marks (IsBidiControl) and \ / : * ? " < > | become "_", trailing dots and
// spaces become "_", an empty,
// "." or ".." name becomes "_", and a reserved device name (CON, PRN, AUX,
// NUL, COM1-9, LPT1-9, with any extension) gets a leading "_". The result can
// never name a parent folder, a drive, a stream or a device.
std::u16string MakeSafeName(const std::u16string& name);

// True when `path` lies strictly below `folder` (it starts with the folder
// and a separator, and no component of the rest is "." or "..").
bool IsPathBelow(const std::u16string& folder, const std::u16string& path);

// A name split before its extension: the text from its last "." on, when
// that dot is not the first character and the extension is short (at most
// 32 code units); otherwise everything is stem.
struct NameParts {
  std::u16string stem;
  std::u16string extension;
};
NameParts SplitExtension(const std::u16string& name);

// Shortens `name` so that it fits the file system's name limit and, joined
// to `folder`, kMaxRestorePathChars, both with `reserve` code units to spare
// (room for a number): the stem loses characters from its end, never half a
// character, and the extension stays. False when not even one character of
// the stem fits.
bool FitNameToFolder(const std::u16string& folder, std::u16string* name, size_t reserve = 0);

// folder + separator + MakeSafeName(name), shortened to fit as above,
// checked to stay below `folder` (87 otherwise); 206 when the folder leaves
// no room for a name.
WinError JoinSafeName(const std::u16string& folder, const std::u16string& name,
                      std::u16string* out);
