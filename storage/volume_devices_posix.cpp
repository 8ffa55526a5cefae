// The enumeration's device layer on Linux: the disks are the whole-disk block
// devices of /sys/block (numbered as platform::PhysicalDiskPath numbers
// them), their volumes the partitions their own tables list, read with the
// partition-table reader. A disk that cannot be opened (no permission) still
// answers its geometry from /sys/block/<name>/size, so it shows as a disk.
#include <algorithm>

#include "storage/partition_table.h"
#include "storage/sector_source.h"
#include "storage/volume_enumerator.h"

namespace {

constexpr size_t kHeadBytes = 16384;
constexpr uint32_t kSysfsSectorBytes = 512;  // /sys/block/*/size counts these

std::u16string DiskName(const std::u16string& devicePath) {
  const size_t slash = devicePath.rfind(u'/');
  return slash == std::u16string::npos ? devicePath : devicePath.substr(slash + 1);
}

// The first line of a small sysfs file as a number; false when unreadable.
bool ReadSysfsNumber(const std::u16string& path, uint64_t* value) {
  platform::FileHandle file = platform::kInvalidHandle;
  if (platform::OpenFile(path, platform::Access::Read, platform::Disposition::OpenExisting,
                         &file) != kErrorSuccess) {
    return false;
  }
  char text[32] = {};
  uint32_t got = 0;
  const WinError result = platform::ReadSome(file, text, sizeof text - 1, &got);
  platform::CloseFile(file);
  if (result != kErrorSuccess || got == 0 || text[0] < '0' || text[0] > '9') return false;
  uint64_t number = 0;
  for (uint32_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i) {
    number = number * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  *value = number;
  return true;
}

// The device of partition `number` of disk `name` ("sdb1", "nvme0n1p1"),
// or empty when the system shows none.
std::u16string PartitionDevice(const std::u16string& name, uint32_t number) {
  const std::u16string digits = platform::Utf8ToUtf16(std::to_string(number));
  for (const std::u16string& candidate : {name + digits, name + u"p" + digits}) {
    if (platform::PathExists(u"/sys/block/" + name + u"/" + candidate)) return u"/dev/" + candidate;
  }
  return std::u16string();
}

class CLinuxVolumeDevices : public IVolumeDevices {
 public:
  explicit CLinuxVolumeDevices(FileSystemNamer namer) : namer_(namer) {}

  bool ListVolumes(std::vector<VolumeDetails>* out) override {
    out->clear();
    const std::vector<std::u16string> disks = platform::ListPhysicalDisks();
    for (size_t number = 0; number < disks.size() && number <= kMaxDiskNumber; ++number) {
      AddDiskVolumes(disks[number], static_cast<int32_t>(number), out);
    }
    return true;
  }

  bool GetDiskGeometry(uint32_t diskNumber, platform::DiskGeometry* out) override {
    const std::u16string path = platform::PhysicalDiskPath(diskNumber);
    if (path.empty()) return false;
    platform::FileHandle disk = platform::kInvalidHandle;
    if (platform::OpenFile(path, platform::Access::Read, platform::Disposition::OpenExisting,
                           &disk) == kErrorSuccess) {
      const WinError result = platform::GetDiskGeometry(disk, out);
      platform::CloseFile(disk);
      // A device without media (a loop device with nothing attached, an
      // empty card reader) is no disk, as Windows answers for one.
      if (result == kErrorSuccess) return out->cylinders > 0;
    }
    // Without permission to open the device, /sys still tells its size.
    uint64_t sectors = 0;
    if (!ReadSysfsNumber(u"/sys/block/" + DiskName(path) + u"/size", &sectors) ||
        sectors < 255 * 63) {
      return false;
    }
    platform::DiskGeometry geometry;
    geometry.bytesPerSector = kSysfsSectorBytes;
    geometry.tracksPerCylinder = 255;
    geometry.sectorsPerTrack = 63;
    geometry.cylinders = static_cast<int64_t>(sectors / (255 * 63));
    geometry.mediaType = platform::kMediaFixed;
    *out = geometry;
    return true;
  }

 private:
  void AddDiskVolumes(const std::u16string& path, int32_t diskNumber,
                      std::vector<VolumeDetails>* out) {
    platform::FileHandle disk = platform::kInvalidHandle;
    if (platform::OpenFile(path, platform::Access::Read, platform::Disposition::OpenExisting,
                           &disk) != kErrorSuccess) {
      return;
    }
    uint64_t bytes = 0;
    platform::DiskGeometry geometry;
    uint32_t sectorBytes = 512;
    if (platform::GetDiskGeometry(disk, &geometry) == kErrorSuccess && geometry.bytesPerSector >= 512) {
      sectorBytes = geometry.bytesPerSector;
    }
    if (platform::GetFileSize(disk, &bytes) == kErrorSuccess) {
      const PartitionTable table = ReadPartitionTableOf(disk, bytes, sectorBytes);
      for (const PartitionSlot& slot : table.slots) {
        if (!slot.isGap) out->push_back(Describe(disk, path, diskNumber, table, slot));
      }
    }
    platform::CloseFile(disk);
  }

  VolumeDetails Describe(platform::FileHandle disk, const std::u16string& path, int32_t diskNumber,
                         const PartitionTable& table, const PartitionSlot& slot) {
    VolumeDetails volume;
    volume.rootPath = PartitionDevice(DiskName(path), slot.number);
    volume.partitionType = slot.mbrType;
    volume.diskNumber = diskNumber;
    volume.partitionNumber = static_cast<int32_t>(slot.number);
    volume.startingOffset = slot.firstSector * table.sectorBytes;
    volume.length = slot.sectorCount * table.sectorBytes;
    volume.totalBytes = volume.length;  // no free-space query for an unmounted volume
    volume.freeBytes = 0;
    std::vector<uint8_t> head(kHeadBytes);
    uint32_t got = 0;
    if (namer_ != nullptr && volume.length >= kHeadBytes &&
        platform::Seek(disk, volume.startingOffset) == kErrorSuccess &&
        ReadFully(disk, head.data(), kHeadBytes, &got) == kErrorSuccess && got == kHeadBytes) {
      const VolumeByteReader readVolume = [&](uint64_t offset, uint8_t* buffer, size_t bytes) {
        return offset <= volume.length && bytes <= volume.length - offset &&
               ReadBytesAt(disk, volume.startingOffset + offset, buffer, bytes);
      };
      namer_(head.data(), head.size(), readVolume, &volume.fileSystemName, &volume.label);
    }
    return volume;
  }

  FileSystemNamer namer_;
};

}  // namespace

std::unique_ptr<IVolumeDevices> CreateSystemVolumeDevices(FileSystemNamer nameFileSystem) {
  return std::make_unique<CLinuxVolumeDevices>(nameFileSystem);
}
