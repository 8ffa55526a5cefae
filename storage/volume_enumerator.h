// The list of disks and volumes the user picks sources from: every volume on
// a hard disk, a row for every stretch of a disk no volume covers (a gap) and
// for every disk without any volume (a bare disk), numbered and handed out
// disk by disk. The algorithm is portable; what it asks of the system goes
// through IVolumeDevices (Win32: the mount manager and the disk IOCTLs;
// Linux: /sys/block and the disks' partition tables; tests: a fake).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

// One row of the disk list: a volume, a gap or a bare disk.
struct VolumeRecord {
  uint16_t volumeTag = 0;      // drive letter, or the row's number in the enumeration
  uint8_t partitionType = 0;   // MBR type; 7 NTFS, 11 FAT32, 6 FAT by file system; 0 gaps
  int32_t diskNumber = -1;
  int32_t partitionNumber = -1;  // 0 for gaps and bare disks
  uint64_t totalBytes = 0;
  uint64_t usedBytes = 0;
  uint64_t freeBytes = 0;
  uint64_t firstSector = 0;    // in the disk's sectors
  uint64_t sectorCount = 0;
  char16_t fileSystemName[32] = {};
  char16_t rootPath[128] = {};  // the volume GUID path, "\\?\Volume{...}\"
  char16_t label[128] = {};

  bool IsGapOrBareDisk() const { return partitionNumber == 0; }
};

// The `volumeTag` of a row without a drive letter before it is numbered.
constexpr uint16_t kUnnumberedTag = u'*';
constexpr uint32_t kMaxDiskNumber = 127;

// What the system says about one volume.
struct VolumeDetails {
  std::u16string rootPath;
  char16_t driveLetter = 0;     // 0: none
  uint8_t partitionType = 0;    // from the partition information; 0 when none
  int32_t diskNumber = -1;
  int32_t partitionNumber = -1;
  uint64_t startingOffset = 0;  // bytes from the disk's start
  uint64_t length = 0;          // bytes
  uint64_t totalBytes = 0;      // free-space query; the partition length when it failed
  uint64_t freeBytes = 0;
  std::u16string fileSystemName;
  std::u16string label;
};

// The device queries the enumeration needs.
class IVolumeDevices {
 public:
  virtual ~IVolumeDevices() = default;
  // Every volume on a hard-disk device whose details could be read, once
  // each. False when the volume list itself cannot be had (no mount
  // manager): the enumeration is then empty.
  virtual bool ListVolumes(std::vector<VolumeDetails>* out) = 0;
  // IOCTL_DISK_GET_DRIVE_GEOMETRY of disk N; false when the disk cannot be
  // opened or does not answer.
  virtual bool GetDiskGeometry(uint32_t diskNumber, platform::DiskGeometry* out) = 0;
};

// The names of one mount point the mount manager lists.
struct MountPointNames {
  std::u16string link;    // symbolic link, "\??\Volume{...}" or "\DosDevices\C:"
  std::u16string device;  // "\Device\HarddiskVolume3"
};
struct VolumeMountPoint {
  std::u16string rootPath;  // "\\?\Volume{...}\"
  std::u16string device;
};
// The volume GUID links of hard-disk devices among the points, as root paths
// in the Win32 form; a volume whose links come in a row is taken once.
std::vector<VolumeMountPoint> SelectVolumeMountPoints(const std::vector<MountPointNames>& points);
// The drive letter among a device's links ("\DosDevices\E:"), or 0.
char16_t DriveLetterOfLinks(const std::vector<MountPointNames>& points);

// The system's device layer: Win32 on Windows, /sys/block and the partition
// tables on Linux. `nameFileSystem` (Linux; may be null) names the file
// system and label of a volume from its first 16 KiB (and, for a label kept
// past them, what `readVolume` reads at a byte offset of the volume), since
// Linux has no GetVolumeInformation for an unmounted partition.
using VolumeByteReader = std::function<bool(uint64_t offset, uint8_t* buffer, size_t bytes)>;
using FileSystemNamer = void (*)(const uint8_t* head, size_t length,
                                 const VolumeByteReader& readVolume, std::u16string* name,
                                 std::u16string* label);
std::unique_ptr<IVolumeDevices> CreateSystemVolumeDevices(FileSystemNamer nameFileSystem);

class CVolumeEnumerator {
 public:
  explicit CVolumeEnumerator(IVolumeDevices& devices) : devices_(devices) {}

  // The sector size to start with (512); each disk's geometry replaces it.
  uint32_t sectorSize = 512;

  // Rebuilds the list; 0 when the volume list cannot be had (then empty).
  int EnumerateVolumes();
  // The records one by one, disks ascending and by first sector within a
  // disk; 1 for a record, 0 when all were handed out.
  int NextVolume(VolumeRecord* out);
  void ListVolumes(std::vector<VolumeRecord>* out) const;
  // Enumerates again and appends every previous record whose disk has no
  // record at the same first sector any more.
  void FindRemovedVolumes(const std::vector<VolumeRecord>& previous,
                          std::vector<VolumeRecord>* out);
  // The sector size the records of disk N are counted in (512 when unknown).
  uint32_t DiskSectorSize(int32_t diskNumber) const;

 private:
  void CollectVolumes(const std::vector<VolumeDetails>& volumes);
  void AddGapsAndBareDisks();
  void NumberUnletteredRows();

  IVolumeDevices& devices_;
  // Each disk's records. Volumes hold their starting offset and length in
  // bytes in firstSector and sectorCount until the gap pass turns them into
  // sectors of the disk's sector size.
  std::map<int32_t, std::vector<VolumeRecord>> disks_;
  std::map<int32_t, uint32_t> diskSectorSizes_;
  int32_t nextDisk_ = 0;
  size_t nextIndex_ = 0;
};

// Copies text into a fixed field, cut to fit with a terminating 0.
template <size_t N>
void SetRecordText(char16_t (&field)[N], const std::u16string& text) {
  const size_t length = text.size() < N - 1 ? text.size() : N - 1;
  for (size_t i = 0; i < length; ++i) field[i] = text[i];
  for (size_t i = length; i < N; ++i) field[i] = 0;
}
