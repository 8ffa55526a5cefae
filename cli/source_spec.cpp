/*
 * Turns the SOURCE operand into a ScanTarget. ResolveSource first tries a physical-drive name,
 * then on Windows a drive letter, and finally treats the text as a path. A disk name and a path
 * are both checked with WhyNotReadable. WhyNotReadable asks for the path's kind before opening it,
 * so folders and special files are refused without an open.
 */
#include "cli/source_spec.h"

#include <cctype>

#include "cli/error_text.h"
#include "cli/listing.h"
#include "engines/scoped_file.h"
#include "platform/platform.h"

namespace {

// Case-insensitive comparison of ASCII letters only.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

#ifdef _WIN32
// "E:" or "E:\" names the volume with that drive letter.
bool ParseDriveLetter(const std::string& text, char* letter) {
  // Accepts "e:", "E:\" and "e:/", and stores the letter as 'E'.
  const bool shape = (text.size() == 2 || (text.size() == 3 && (text[2] == '\\' || text[2] == '/'))) &&
                     text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]));
  if (shape) *letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return shape;
}
#endif

}  // namespace

// The "\\.\" prefix is optional and 4 chars long, and "PhysicalDrive" is 13. Only 1 to 4 digits
// are allowed, so the value stays at or below 9999. "physicaldrive02" gives 2.
bool ParsePhysicalDriveName(const std::string& text, uint32_t* number) {
  std::string rest = text;
  if (StartsWithNoCase(rest, "\\\\.\\")) rest = rest.substr(4);
  if (!StartsWithNoCase(rest, "PhysicalDrive")) return false;
  rest = rest.substr(13);
  if (rest.empty() || rest.size() > 4) return false;
  uint32_t value = 0;
  for (char c : rest) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  *number = value;
  return true;
}

// The target starts as an image with kCliImageTag. A physical disk takes its number as the tag,
// and a drive letter takes the letter's code ('E' is 69).
bool ResolveSource(const std::string& text, ScanTarget* target, std::string* error) {
  target->isVolume = false;
  target->tag = kCliImageTag;
  uint32_t disk = 0;
  if (ParsePhysicalDriveName(text, &disk)) {
    target->imagePath = platform::PhysicalDiskPath(disk);
    target->tag = static_cast<uint16_t>(disk);
    // An empty path means the platform has no disk with that number.
    if (target->imagePath.empty()) {
      *error = "there is no physical disk " + std::to_string(disk) + " (see 'varnelle disks')";
      return false;
    }
    *error = WhyNotReadable(text, target->imagePath);
    return error->empty();
  }
#ifdef _WIN32
  char letter = 0;
  if (ParseDriveLetter(text, &letter)) {
    // Builds "\\.\E:" and returns without a WhyNotReadable check.
    target->imagePath = u"\\\\.\\";
    target->imagePath += static_cast<char16_t>(letter);
    target->imagePath += u':';
    target->tag = static_cast<uint16_t>(letter);
    return true;
  }
#endif
  target->imagePath = platform::Utf8ToUtf16(text);
  *error = WhyNotReadable(text, target->imagePath);
  return error->empty();
}

// The checks run in this order: missing, symbolic-link loop, no access, other error, folder,
// special file, then a real open for reading. A special file such as a FIFO is rejected before
// OpenFile, because opening it could block.
std::string WhyNotReadable(const std::string& text, const std::u16string& path) {
  const std::string cannot = "cannot open '" + PrintableText(text) + "': ";
  platform::PathKind kind = platform::PathKind::File;
  WinError error = platform::GetPathKind(path, &kind);
  if (error == kErrorFileNotFound || error == kErrorPathNotFound) {
    return cannot + "no such file or device";
  }
  if (error == kErrorCantResolveFilename) {
    return cannot + "a symbolic link loop (too many levels of symbolic links)";
  }
  if (error == kErrorAccessDenied) return cannot + "no permission to reach it";
  if (error != kErrorSuccess) return cannot + ErrorText(error);
  if (kind == platform::PathKind::Folder) {
    return "'" + PrintableText(text) + "' is a folder; give an image file or a device";
  }
  if (kind == platform::PathKind::SpecialFile) {
    return cannot + "not a disk or an image file (a FIFO, socket or character device)";
  }
  ScopedFile file;
  error = platform::OpenFile(path, platform::Access::Read, platform::Disposition::OpenExisting,
                             file.Receive());
  // Access denied at this point is reported separately, since reaching a disk needs elevated
  // rights.
  if (error == kErrorAccessDenied) {
    return cannot + "no permission to read it (a disk needs root or administrator rights)";
  }
  // An empty string means readable.
  return error == kErrorSuccess ? std::string() : cannot + ErrorText(error);
}
