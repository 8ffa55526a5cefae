/*
 * Builds the disk list from the device queries and hands it out row by row. EnumerateVolumes
 * clears all state, files each readable volume under its disk in disks_ with byte offsets, sorts
 * each disk, turns offsets into sectors and adds gap and bare-disk rows, sorts again, then numbers
 * rows without a drive letter. NextVolume walks disks_ with the nextDisk_/nextIndex_ cursor that
 * EnumerateVolumes resets. FindRemovedVolumes re-enumerates and compares first sectors. Two free
 * functions pick volume links and drive letters out of mount-point names.
 */
#include "storage/volume_enumerator.h"

#include <algorithm>

#include "storage/partition_table.h"

namespace {

// 255 × 63 = 16,065 sectors; the cylinder size the gap pass starts with.
constexpr uint64_t kDefaultSectorsPerCylinder = 255 * 63;
constexpr uint64_t kDefaultFirstSector = 63;

// Only a–z in `text` is upper-cased, so `ascii` must be upper case; the length check after the
// loop keeps "FAT" from matching "FAT32".
bool EqualsIgnoringCase(const std::u16string& text, const char* ascii) {
  size_t i = 0;
  for (; ascii[i] != 0; ++i) {
    if (i >= text.size()) return false;
    char16_t c = text[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c != static_cast<char16_t>(ascii[i])) return false;
  }
  return i == text.size();
}

// The partition type a known file system stands for, else `type` as it is.
uint8_t TypeByFileSystem(const std::u16string& fileSystem, uint8_t type) {
  if (EqualsIgnoringCase(fileSystem, "NTFS")) return 7;
  if (EqualsIgnoringCase(fileSystem, "EXFAT")) return 7;
  if (EqualsIgnoringCase(fileSystem, "FAT32")) return 11;
  if (EqualsIgnoringCase(fileSystem, "FAT")) return 6;
  return type;
}

// A non-positive cylinder count gives 0, so the gap pass then takes the disk's end from its
// volumes alone.
uint64_t GeometrySectors(const platform::DiskGeometry& geometry) {
  if (geometry.cylinders <= 0) return 0;
  return static_cast<uint64_t>(geometry.cylinders) * geometry.tracksPerCylinder *
         geometry.sectorsPerTrack;
}

// A gap or bare-disk row: unnumbered, no type, no texts, all of it free.
VolumeRecord SpaceRecord(int32_t disk, uint64_t first, uint64_t count, uint32_t sectorSize) {
  VolumeRecord record;
  record.volumeTag = kUnnumberedTag;
  record.partitionType = 0;
  record.diskNumber = disk;
  record.partitionNumber = 0;
  record.firstSector = first;
  record.sectorCount = count;
  // For example, 2,048 sectors of 512 bytes give 1,048,576 bytes, all counted free.
  record.totalBytes = count * sectorSize;
  record.freeBytes = record.totalBytes;
  record.usedBytes = 0;
  return record;
}

// Stable, so rows with equal first sectors keep the order they were pushed in: volumes ahead of
// the gaps appended after them.
void SortByFirstSector(std::vector<VolumeRecord>& records) {
  std::stable_sort(records.begin(), records.end(),
                   [](const VolumeRecord& a, const VolumeRecord& b) {
                     return a.firstSector < b.firstSector;
                   });
}

}  // namespace

std::vector<VolumeMountPoint> SelectVolumeMountPoints(const std::vector<MountPointNames>& points) {
  std::vector<VolumeMountPoint> volumes;
  const std::u16string* lastDevice = nullptr;
  for (const MountPointNames& point : points) {
    const std::u16string& link = point.link;
    // The NT name space's volume links ("\??\Volume{...}"); drive-letter
    // links ("\DosDevices\C:") are not volumes here.
    const bool volumeLink = (link.size() > 1 && link[1] == u'?') ||
                            (link.size() > 2 && (link[2] == u'?' || link[2] == u'\\'));
    // A device is taken only when its name contains "Harddisk".
    if (!volumeLink || point.device.find(u"Harddisk") == std::u16string::npos) continue;
    // Only a repeat of the device just taken is skipped; the same device met again after another
    // one is listed twice.
    if (lastDevice != nullptr && *lastDevice == point.device) continue;
    lastDevice = &point.device;
    VolumeMountPoint volume;
    volume.rootPath = link;
    volume.rootPath[1] = u'\\';
    volume.rootPath += u'\\';
    volume.device = point.device;
    volumes.push_back(volume);
  }
  return volumes;
}

char16_t DriveLetterOfLinks(const std::vector<MountPointNames>& points) {
  static const std::u16string kDosDevices = u"\\DosDevices\\";
  for (const MountPointNames& point : points) {
    const size_t at = point.link.find(kDosDevices);
    // At least one character must follow the prefix; the first matching link wins, so
    // "\DosDevices\E:" gives 'E'.
    if (at != std::u16string::npos && at + kDosDevices.size() < point.link.size()) {
      return point.link[at + kDosDevices.size()];
    }
  }
  return 0;
}

int CVolumeEnumerator::EnumerateVolumes() {
  nextDisk_ = 0;
  nextIndex_ = 0;
  disks_.clear();
  diskSectorSizes_.clear();
  std::vector<VolumeDetails> volumes;
  if (!devices_.ListVolumes(&volumes)) return 0;
  CollectVolumes(volumes);
  for (auto& disk : disks_) SortByFirstSector(disk.second);  // byte offsets still
  AddGapsAndBareDisks();
  // Gap rows were appended after the volumes, so this sort puts them in place by first sector.
  for (auto& disk : disks_) SortByFirstSector(disk.second);
  NumberUnletteredRows();
  return 1;
}

void CVolumeEnumerator::CollectVolumes(const std::vector<VolumeDetails>& volumes) {
  for (const VolumeDetails& volume : volumes) {
    VolumeRecord record;
    // kUnnumberedTag marks the row for NumberUnletteredRows.
    record.volumeTag = volume.driveLetter != 0 ? volume.driveLetter : kUnnumberedTag;
    record.partitionType = TypeByFileSystem(volume.fileSystemName, volume.partitionType);
    record.diskNumber = volume.diskNumber;
    record.partitionNumber = volume.partitionNumber;
    record.totalBytes = volume.totalBytes;
    record.freeBytes = volume.freeBytes;
    // Clamped so that free space above the total gives 0 used bytes, not a wrapped value.
    record.usedBytes = volume.totalBytes > volume.freeBytes ? volume.totalBytes - volume.freeBytes : 0;
    record.firstSector = volume.startingOffset;
    record.sectorCount = volume.length;
    SetRecordText(record.fileSystemName, volume.fileSystemName);
    SetRecordText(record.rootPath, volume.rootPath);
    SetRecordText(record.label, volume.label);
    // An unknown file system without MBR type (a GPT disk's volume of a
    // file system Varnelle does not read) or a volume whose disk is unknown
    // is left out.
    if (record.partitionType == 0 || record.diskNumber < 0) continue;
    disks_[record.diskNumber].push_back(record);
  }
}

void CVolumeEnumerator::AddGapsAndBareDisks() {
  // `size` and `perCylinder` are set once before the loop and change only for a disk whose
  // geometry answers.
  uint32_t size = sectorSize != 0 ? sectorSize : 512;
  uint64_t perCylinder = kDefaultSectorsPerCylinder;
  for (auto& disk : disks_) {
    uint64_t next = kDefaultFirstSector;
    uint64_t diskLength = 0;
    platform::DiskGeometry geometry;
    if (devices_.GetDiskGeometry(static_cast<uint32_t>(disk.first), &geometry)) {
      if (geometry.bytesPerSector != 0) size = geometry.bytesPerSector;
      perCylinder = uint64_t{geometry.tracksPerCylinder} * geometry.sectorsPerTrack;
      // The first expected sector is the start of the second track, for example 63.
      next = geometry.sectorsPerTrack;
      diskLength = GeometrySectors(geometry);
    }
    diskSectorSizes_[disk.first] = size;
    std::vector<SectorRange> used;
    uint64_t end = diskLength;
    for (VolumeRecord& record : disk.second) {
      // Truncating division turns bytes into sectors: offset 1,048,576 with 512-byte sectors gives
      // sector 2,048.
      record.firstSector /= size;
      record.sectorCount /= size;
      used.push_back({record.firstSector, record.sectorCount});
      // The end is the larger of the geometry's length and the last volume's end.
      end = std::max(end, record.firstSector + record.sectorCount);
    }
    // The geometry can be up to a cylinder shorter than the disk, and a
    // partition may start below the first track: only uncovered stretches
    // of more than a cylinder after the next expected sector become gaps,
    // and no difference is ever taken the wrong way round.
    for (const SectorRange& gap : FindUnallocated(used, next, end, perCylinder)) {
      disk.second.push_back(SpaceRecord(disk.first, gap.first, gap.count, size));
    }
  }
  // Disks 0 to kMaxDiskNumber without any volume get one free row spanning their geometry, but
  // only when the geometry answers.
  for (uint32_t number = 0; number <= kMaxDiskNumber; ++number) {
    const auto disk = static_cast<int32_t>(number);
    if (disks_.count(disk) != 0) continue;
    platform::DiskGeometry geometry;
    if (!devices_.GetDiskGeometry(number, &geometry)) continue;
    const uint32_t bareSize = geometry.bytesPerSector != 0 ? geometry.bytesPerSector : 512;
    diskSectorSizes_[disk] = bareSize;
    disks_[disk].push_back(SpaceRecord(disk, 0, GeometrySectors(geometry), bareSize));
  }
}

void CVolumeEnumerator::NumberUnletteredRows() {
  uint16_t count = 0;
  for (auto& disk : disks_) {
    for (VolumeRecord& record : disk.second) {
      // A number that is a letter's code ('A' is 65) would pass for that
      // drive letter, so such numbers are left out.
      do {
        // The counter runs over every row of every disk, lettered rows included, and skips letter
        // codes: 1 to 64, then 91 to 96, then 123 and up.
        ++count;
      } while ((count >= u'A' && count <= u'Z') || (count >= u'a' && count <= u'z'));
      if (record.volumeTag == kUnnumberedTag) record.volumeTag = count;
    }
  }
}

int CVolumeEnumerator::NextVolume(VolumeRecord* out) {
  // lower_bound resumes at the first disk at or after nextDisk_. After a disk runs out, nextDisk_
  // moves past it, and once the end is passed every further call returns 0 until EnumerateVolumes
  // resets the cursor.
  for (auto disk = disks_.lower_bound(nextDisk_); disk != disks_.end(); ++disk) {
    if (disk->first != nextDisk_) {
      nextDisk_ = disk->first;
      nextIndex_ = 0;
    }
    if (nextIndex_ < disk->second.size()) {
      *out = disk->second[nextIndex_++];
      return 1;
    }
    nextIndex_ = 0;
    nextDisk_ = disk->first + 1;
  }
  return 0;
}

void CVolumeEnumerator::ListVolumes(std::vector<VolumeRecord>* out) const {
  out->clear();
  for (const auto& disk : disks_) out->insert(out->end(), disk.second.begin(), disk.second.end());
}

void CVolumeEnumerator::FindRemovedVolumes(const std::vector<VolumeRecord>& previous,
                                           std::vector<VolumeRecord>* out) {
  // When the volume list cannot be had, disks_ is empty and every previous record is appended.
  EnumerateVolumes();
  for (const VolumeRecord& record : previous) {
    const auto disk = disks_.find(record.diskNumber);
    const bool present =
        disk != disks_.end() &&
        std::any_of(disk->second.begin(), disk->second.end(), [&](const VolumeRecord& now) {
          // Rows are matched on first sector alone, so a different row now starting there counts
          // as present.
          return now.firstSector == record.firstSector;
        });
    // `out` is appended to, never cleared.
    if (!present) out->push_back(record);
  }
}

uint32_t CVolumeEnumerator::DiskSectorSize(int32_t diskNumber) const {
  const auto size = diskSectorSizes_.find(diskNumber);
  // Disks this enumeration did not reach fall back to 512.
  return size != diskSectorSizes_.end() ? size->second : 512;
}
