// Folder and file helpers built on the OS layer's single calls, the same on
// every platform.
#include "platform/platform.h"

namespace platform {

// Missing parents are built first by recursion on ParentFolder, stopping at an empty parent or one
// that already exists. A parent reported as kErrorAlreadyExists is not a failure, since it only
// has to be there. The parent != path test keeps the recursion from calling itself on the same
// string.
WinError CreateFolderTree(const std::u16string& path) {
  if (path.empty()) return kErrorInvalidParameter;
  if (IsFolder(path)) return kErrorAlreadyExists;
  const std::u16string parent = ParentFolder(path);
  if (!parent.empty() && parent != path && !IsFolder(parent)) {
    const WinError error = CreateFolderTree(parent);
    if (error != kErrorSuccess && error != kErrorAlreadyExists) return error;
  }
  return CreateFolder(path);
}

WinError ReplaceWholeFile(const std::u16string& path, const void* bytes, uint32_t count) {
  const std::u16string temp = path + u".tmp";
  FileHandle file = kInvalidHandle;
  WinError error = OpenFile(temp, Access::ReadWrite, Disposition::CreateAlways, &file);
  if (error != kErrorSuccess) return error;
  const auto* next = static_cast<const uint8_t*>(bytes);
  uint32_t left = count;
  // WriteSome may store fewer bytes than asked, so the loop advances by `done` until every byte is
  // written or a call fails.
  while (error == kErrorSuccess && left > 0) {
    uint32_t done = 0;
    error = WriteSome(file, next, left, &done);
    // A write that moves no bytes would make the loop spin for ever, so it counts as a write
    // fault.
    if (error == kErrorSuccess && done == 0) error = kErrorWriteFault;
    next += done;
    left -= done;
  }
  if (error == kErrorSuccess) error = FlushFile(file);
  // The handle is closed on every path, before the rename and before the temporary file is
  // deleted.
  CloseFile(file);
  if (error == kErrorSuccess) error = ReplaceFile(temp, path);
  if (error != kErrorSuccess) DeleteFile(temp);
  return error;
}

}  // namespace platform
