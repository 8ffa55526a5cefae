// A failing disk for tests: while a FailingReads lives, every read of one
// file or device fails at the chosen sectors, as a disk with bad sectors
// does. A read that starts on a failing sector fails with the chosen error;
// one that runs into a failing sector stops short before it (as Linux
// answers a read across a bad sector). Other files read normally. One
// FailingReads at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>

#include "platform/platform.h"

class FailingReads {
 public:
  FailingReads(const std::u16string& path, std::set<uint64_t> sectors, uint32_t sectorSize = 512,
               WinError error = kErrorReadFault)
      : sectors_(std::move(sectors)), sectorSize_(sectorSize), error_(error) {
    platform::FileHandle file = platform::kInvalidHandle;
    if (platform::OpenFile(path, platform::Access::Read, platform::Disposition::OpenExisting,
                           &file) == kErrorSuccess &&
        platform::GetFileIdentity(file, &identity_) == kErrorSuccess) {
      active_ = this;
      platform::SetReadFilter(&Filter);
    }
    platform::CloseFile(file);
  }
  ~FailingReads() {
    if (active_ == this) {
      platform::SetReadFilter(nullptr);
      active_ = nullptr;
    }
  }
  FailingReads(const FailingReads&) = delete;
  FailingReads& operator=(const FailingReads&) = delete;

  bool Installed() const { return active_ == this; }
  // How many reads failed.
  uint64_t FailedReads() const { return failed_; }

 private:
  static WinError Filter(platform::FileHandle handle, uint64_t offset, uint32_t* bytes) {
    FailingReads* self = active_;
    platform::FileIdentity identity;
    if (self == nullptr || platform::GetFileIdentity(handle, &identity) != kErrorSuccess ||
        !(identity == self->identity_)) {
      return kErrorSuccess;
    }
    const uint64_t first = offset / self->sectorSize_;
    const auto bad = self->sectors_.lower_bound(first);
    if (bad == self->sectors_.end()) return kErrorSuccess;
    const uint64_t badOffset = *bad * self->sectorSize_;
    if (badOffset <= offset) {
      ++self->failed_;
      return self->error_;
    }
    if (badOffset - offset < *bytes) *bytes = static_cast<uint32_t>(badOffset - offset);
    return kErrorSuccess;
  }

  static inline FailingReads* active_ = nullptr;
  std::set<uint64_t> sectors_;
  uint32_t sectorSize_;
  WinError error_;
  platform::FileIdentity identity_;
  std::atomic<uint64_t> failed_ {0};
};
