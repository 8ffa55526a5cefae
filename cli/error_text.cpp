/*
 * Turns the Win32-style codes that the engines and jobs report into short English phrases by a
 * linear search of a fixed table. The first row whose code matches wins, and a code with no row
 * becomes "error N". The cancel code ScanCancelled sits in the same table, so a cancelled job
 * reads "cancelled" like any other outcome.
 */
#include "cli/error_text.h"

namespace {

// One table row: a code and its phrase, kept without the number so that the number can be added
// per platform.
struct ErrorName {
  WinError code;
  const char* text;
};

constexpr ErrorName kErrorNames[] = {
    {kErrorFileNotFound, "file not found"},
    {kErrorPathNotFound, "path not found"},
    {kErrorAccessDenied, "access denied"},
    {kErrorNotEnoughMemory, "not enough memory"},
    {kErrorInvalidData, "invalid data"},
    {kErrorWriteProtect, "the medium is write-protected"},
    {kErrorNotReady, "the device is not ready"},
    {kErrorWriteFault, "cannot write"},
    {kErrorReadFault, "cannot read the source"},
    {kErrorSharingViolation, "the file is in use"},
    {kErrorHandleEof, "reached the end of the data before the file's size"},
    {kErrorNotSupported, "not supported"},
    {kErrorFileExists, "the file exists"},
    {kErrorInvalidParameter, "invalid entry or parameter"},
    {kErrorDiskFull, "the destination is full"},
    {kErrorBadFileType, "not a disk or an image file"},
    {kErrorPartialCopy, "some sectors could not be read"},
    {kErrorCantResolveFilename, "a symbolic link loop"},
    {kErrorInvalidName, "invalid file name"},
    {kErrorAlreadyExists, "already exists"},
    {kErrorFilenameExcedRange, "the path is too long"},
    {kErrorIoDevice, "I/O device error"},
    {ScanCancelled, "cancelled"},
};

}  // namespace

// Windows users know the system's numbers ("(5)"); elsewhere they are
// foreign, so the words stand alone.
std::string ErrorText(WinError code) {
  for (const ErrorName& name : kErrorNames) {
    if (name.code != code) continue;
#ifdef _WIN32
    return std::string(name.text) + " (" + std::to_string(code) + ")";
#else
    return name.text;
#endif
  }
  // Reached only when no row matched, on every platform: code 1234 gives "error 1234".
  return "error " + std::to_string(code);
}
