// File-system names as Windows reports them, for Linux volumes.
#include "platform/platform.h"

namespace platform {

namespace {

// statfs f_type values (linux/magic.h), spelled out so that every platform
// compiles this table.
constexpr uint64_t kMsdosMagic = 0x4d44;
constexpr uint64_t kExfatMagic = 0x2011BAB0;
constexpr uint64_t kNtfsMagic = 0x5346544e;    // the old ntfs driver
constexpr uint64_t kNtfs3Magic = 0x7366746e;   // ntfs3
constexpr uint64_t kExtMagic = 0xEF53;
constexpr uint64_t kBtrfsMagic = 0x9123683E;
constexpr uint64_t kXfsMagic = 0x58465342;
constexpr uint64_t kTmpfsMagic = 0x01021994;

// The FAT type follows from the count of clusters alone.
constexpr uint64_t kFat12MaxClusters = 4084;
constexpr uint64_t kFat16MaxClusters = 65524;

}  // namespace

std::u16string LinuxFileSystemName(uint64_t statfsType, uint64_t blocks) {
  switch (statfsType) {
    case kMsdosMagic:
      if (blocks <= kFat12MaxClusters) return u"FAT12";
      return blocks <= kFat16MaxClusters ? u"FAT16" : u"FAT32";
    case kExfatMagic: return u"exFAT";
    case kNtfsMagic:
    case kNtfs3Magic: return u"NTFS";
    case kExtMagic: return u"ext4";
    case kBtrfsMagic: return u"btrfs";
    case kXfsMagic: return u"xfs";
    case kTmpfsMagic: return u"tmpfs";
    default: return std::u16string();
  }
}

}  // namespace platform
