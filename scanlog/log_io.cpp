#include "scanlog/log_io.h"

namespace logio {

WinError WriteAll(WriteFn write, platform::FileHandle handle, const void* buffer, uint32_t bytes,
                  uint32_t* written) {
  const auto* bytesLeft = static_cast<const uint8_t*>(buffer);
  *written = 0;
  while (*written < bytes) {
    uint32_t done = 0;
    const WinError error = write(handle, bytesLeft + *written, bytes - *written, &done);
    if (error != kErrorSuccess) return error;
    if (done == 0) return kErrorWriteFault;
    *written += done;
  }
  return kErrorSuccess;
}

WinError ReplaceWhole(const std::u16string& path, const void* bytes, uint32_t count) {
  const std::u16string temp = path + u".tmp";
  platform::FileHandle file = platform::kInvalidHandle;
  WinError error = platform::OpenFile(temp, platform::Access::ReadWrite,
                                      platform::Disposition::CreateAlways, &file);
  if (error != kErrorSuccess) return error;
  uint32_t written = 0;
  error = WriteAll(platform::WriteSome, file, bytes, count, &written);
  if (error == kErrorSuccess) error = platform::FlushFile(file);
  platform::CloseFile(file);
  if (error == kErrorSuccess) error = platform::ReplaceFile(temp, path);
  if (error != kErrorSuccess) platform::DeleteFile(temp);
  return error;
}

}  // namespace logio
