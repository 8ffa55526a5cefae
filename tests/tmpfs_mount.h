// A small tmpfs mounted over a folder (Linux, root), for a destination or a
// scan-log folder that is full ("size=12k") or read-only ("ro"); unmounted
// again on destruction. Mounted() is false where mounting is not possible.
#pragma once

#ifndef _WIN32

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"

class MountedTmpfs {
 public:
  MountedTmpfs(const std::u16string& folder, const std::string& options)
      : folder_(platform::Utf16ToUtf8(folder)) {
    mounted_ = geteuid() == 0 && std::system(("mount -t tmpfs -o " + options + " tmpfs '" +
                                              folder_ + "' 2>/dev/null")
                                                 .c_str()) == 0;
  }
  ~MountedTmpfs() {
    if (mounted_) (void)std::system(("umount '" + folder_ + "'").c_str());
  }
  MountedTmpfs(const MountedTmpfs&) = delete;
  MountedTmpfs& operator=(const MountedTmpfs&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

#endif
