// The disk-list enumeration on a fake device layer: gaps, bare disks, the
// row numbering, the hand-out order, removed volumes, and the gap arithmetic
// at the disk's edges (no wrapped differences). Plus a smoke test of the
// system's own device layer.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "storage/volume_enumerator.h"

namespace {

class FakeDevices : public IVolumeDevices {
 public:
  bool listWorks = true;
  std::vector<VolumeDetails> volumes;
  std::map<uint32_t, platform::DiskGeometry> geometries;
  std::vector<uint32_t> geometryAsked;

  bool ListVolumes(std::vector<VolumeDetails>* out) override {
    if (!listWorks) return false;
    *out = volumes;
    return true;
  }
  bool GetDiskGeometry(uint32_t disk, platform::DiskGeometry* out) override {
    geometryAsked.push_back(disk);
    const auto found = geometries.find(disk);
    if (found == geometries.end()) return false;
    *out = found->second;
    return true;
  }
};

platform::DiskGeometry Geometry(int64_t cylinders, uint32_t bytesPerSector = 512) {
  platform::DiskGeometry geometry;
  geometry.cylinders = cylinders;
  geometry.tracksPerCylinder = 255;
  geometry.sectorsPerTrack = 63;
  geometry.bytesPerSector = bytesPerSector;
  geometry.mediaType = platform::kMediaFixed;
  return geometry;
}

VolumeDetails Volume(int32_t disk, int32_t partition, uint64_t firstSector, uint64_t sectors,
                     const std::u16string& fileSystem = u"NTFS", char16_t letter = 0,
                     uint8_t type = 0, uint32_t sectorBytes = 512) {
  VolumeDetails volume;
  volume.diskNumber = disk;
  volume.partitionNumber = partition;
  volume.startingOffset = firstSector * sectorBytes;
  volume.length = sectors * sectorBytes;
  volume.fileSystemName = fileSystem;
  volume.driveLetter = letter;
  volume.partitionType = type;
  volume.totalBytes = volume.length;
  volume.freeBytes = volume.length / 4;
  volume.rootPath = u"\\\\?\\Volume{" + std::u16string(1, static_cast<char16_t>(u'0' + partition)) + u"}\\";
  return volume;
}

std::vector<VolumeRecord> Enumerate(FakeDevices& devices) {
  CVolumeEnumerator enumerator(devices);
  EXPECT_EQ(enumerator.EnumerateVolumes(), 1);
  std::vector<VolumeRecord> records;
  enumerator.ListVolumes(&records);
  return records;
}

// "disk:first:count" for volumes, "disk:gap:first:count" for gaps and bare disks.
std::vector<std::string> Rows(const std::vector<VolumeRecord>& records) {
  std::vector<std::string> rows;
  for (const VolumeRecord& record : records) {
    rows.push_back(std::to_string(record.diskNumber) + (record.IsGapOrBareDisk() ? ":gap:" : ":") +
                   std::to_string(record.firstSector) + ":" + std::to_string(record.sectorCount));
  }
  return rows;
}

// Gaps on a disk of 255 heads x 63 sectors (16,065 sectors per cylinder).
TEST(VolumeEnumerator, GapsAtTheDisksEdgesAndBetweenVolumes) {
  const uint64_t kDisk1946 = 1946ull * 16065;  // 31,262,490 sectors
  const struct {
    const char* what;
    std::vector<VolumeDetails> volumes;
    bool geometryKnown;
    std::vector<std::string> rows;
  } kCases[] = {
      {"1 MiB alignment leaves no leading gap", {Volume(0, 1, 2048, kDisk1946 - 2048)}, true,
       {"0:2048:31260442"}},
      {"a start at 20,480 leaves a gap from sector 63", {Volume(0, 1, 20480, kDisk1946 - 20480)},
       true, {"0:gap:63:20417", "0:20480:31242010"}},
      {"more than a cylinder free at the end", {Volume(0, 1, 2048, 1000000)}, true,
       {"0:2048:1000000", "0:gap:1002048:30260442"}},
      {"a cylinder or less free at the end", {Volume(0, 1, 2048, kDisk1946 - 2048 - 16065)}, true,
       {"0:2048:31244377"}},
      // The partition runs into the last partial cylinder, past the
      // geometry's end: no wrapped ~16 EiB gap.
      {"partition past the geometry's end", {Volume(0, 1, 2048, 31266816 - 2048)}, true,
       {"0:2048:31264768"}},
      {"partition below the first track", {Volume(0, 1, 32, kDisk1946 - 32)}, true,
       {"0:32:31262458"}},
      {"overlapping volumes make no gap between them",
       {Volume(0, 1, 2048, 20000000), Volume(0, 2, 1000000, 1000000),
        Volume(0, 3, 20002048, kDisk1946 - 20002048)},
       true, {"0:2048:20000000", "0:1000000:1000000", "0:20002048:11260442"}},
      {"between two volumes", {Volume(0, 1, 2048, 1000000), Volume(0, 2, 2000000, kDisk1946 - 2000000)},
       true, {"0:2048:1000000", "0:gap:1002048:997952", "0:2000000:29262490"}},
      {"no geometry: no trailing gap, gaps between volumes still",
       {Volume(0, 1, 2048, 1000), Volume(0, 2, 2000000, 1000)}, false,
       {"0:2048:1000", "0:gap:3048:1996952", "0:2000000:1000"}},
  };
  for (const auto& c : kCases) {
    FakeDevices devices;
    devices.volumes = c.volumes;
    if (c.geometryKnown) devices.geometries[0] = Geometry(1946);
    EXPECT_EQ(Rows(Enumerate(devices)), c.rows) << c.what;
  }
}

// A gap row: no letter (numbered), type 0, partition 0, all of it free, no
// texts; byte offsets are converted with the disk's own sector size.
TEST(VolumeEnumerator, GapRecordsAndFourKiBSectors) {
  FakeDevices devices;
  devices.geometries[0] = Geometry(1000, 4096);
  devices.volumes = {Volume(0, 1, 100000, 200000, u"NTFS", u'E', 7, 4096)};
  const std::vector<VolumeRecord> records = Enumerate(devices);
  ASSERT_EQ(Rows(records), (std::vector<std::string> {"0:gap:63:99937", "0:100000:200000",
                                                      "0:gap:300000:15765000"}));
  const VolumeRecord& gap = records[0];
  EXPECT_EQ(gap.volumeTag, 1);
  EXPECT_EQ(gap.partitionType, 0);
  EXPECT_EQ(gap.partitionNumber, 0);
  EXPECT_EQ(gap.totalBytes, 99937ull * 4096);
  EXPECT_EQ(gap.freeBytes, gap.totalBytes);
  EXPECT_EQ(gap.usedBytes, 0u);
  EXPECT_EQ(gap.fileSystemName[0], 0);
  EXPECT_EQ(gap.rootPath[0], 0);
  const VolumeRecord& volume = records[1];
  EXPECT_EQ(volume.volumeTag, u'E');
  EXPECT_EQ(volume.usedBytes, volume.totalBytes - volume.freeBytes);
  EXPECT_EQ(std::u16string(volume.fileSystemName), u"NTFS");
  EXPECT_EQ(std::u16string(volume.rootPath), u"\\\\?\\Volume{1}\\");
}

TEST(VolumeEnumerator, BareDisksAndTheDisksAsked) {
  FakeDevices devices;
  devices.volumes = {Volume(0, 1, 2048, 1946ull * 16065 - 2048)};
  devices.geometries[0] = Geometry(1946);
  devices.geometries[3] = Geometry(500);
  devices.geometries[200] = Geometry(500);  // beyond the disks asked about
  const std::vector<VolumeRecord> records = Enumerate(devices);
  EXPECT_EQ(Rows(records), (std::vector<std::string> {"0:2048:31260442", "3:gap:0:8032500"}));
  EXPECT_EQ(records[1].totalBytes, 8032500ull * 512);
  EXPECT_EQ(records[1].volumeTag, 2);
  for (uint32_t disk : devices.geometryAsked) EXPECT_LE(disk, kMaxDiskNumber);
}

// Volumes the list leaves out, and the partition type a file system gives.
TEST(VolumeEnumerator, WhichVolumesAreListedAndTheirTypes) {
  const struct {
    const char* what;
    VolumeDetails volume;
    int type;  // -1: left out
  } kCases[] = {
      {"NTFS", Volume(0, 1, 2048, 1000, u"NTFS", 0, 0), 7},
      {"fat32 in any case", Volume(0, 1, 2048, 1000, u"fat32", 0, 0x0C), 11},
      {"FAT", Volume(0, 1, 2048, 1000, u"FAT", 0, 0x0E), 6},
      {"exFAT keeps its MBR type", Volume(0, 1, 2048, 1000, u"exFAT", 0, 7), 7},
      {"exFAT on GPT (type 0) is listed as exFAT's MBR type",
       Volume(0, 1, 2048, 1000, u"exFAT", 0, 0), 7},
      {"an unknown file system on GPT is left out", Volume(0, 1, 2048, 1000, u"ReFS", 0, 0), -1},
      {"unknown disk is left out", Volume(-1, 1, 2048, 1000, u"NTFS", 0, 7), -1},
  };
  for (const auto& c : kCases) {
    FakeDevices devices;
    devices.volumes = {c.volume};
    const std::vector<VolumeRecord> records = Enumerate(devices);
    const VolumeRecord* volume = nullptr;
    for (const VolumeRecord& record : records) {
      if (!record.IsGapOrBareDisk()) volume = &record;
    }
    if (c.type < 0) {
      EXPECT_EQ(volume, nullptr) << c.what;
    } else {
      ASSERT_NE(volume, nullptr) << c.what;
      EXPECT_EQ(volume->partitionType, c.type) << c.what;
    }
  }
}

// Lettered rows keep their letter; the others get their position in the
// whole enumeration. NextVolume hands out disks ascending, each by first
// sector, and EnumerateVolumes rewinds it.
TEST(VolumeEnumerator, NumberingAndHandOutOrder) {
  FakeDevices devices;
  devices.geometries[0] = Geometry(1946);
  devices.geometries[1] = Geometry(1946);
  const uint64_t end = 1946ull * 16065;
  devices.volumes = {
      Volume(1, 2, 10000000, end - 10000000),  // listed out of order on purpose
      Volume(0, 1, 2048, 1000000, u"NTFS", u'C'),
      Volume(1, 1, 2048, 1000000, u"FAT32"),
      Volume(0, 2, 1002048, end - 1002048, u"NTFS", u'D'),
  };
  CVolumeEnumerator enumerator(devices);
  ASSERT_EQ(enumerator.EnumerateVolumes(), 1);
  std::vector<uint16_t> tags;
  std::vector<std::string> order;
  VolumeRecord record;
  while (enumerator.NextVolume(&record) == 1) {
    tags.push_back(record.volumeTag);
    order.push_back(std::to_string(record.diskNumber) + ":" + std::to_string(record.firstSector));
  }
  EXPECT_EQ(tags, (std::vector<uint16_t> {u'C', u'D', 3, 4, 5}));
  EXPECT_EQ(order, (std::vector<std::string> {"0:2048", "0:1002048", "1:2048", "1:1002048",
                                              "1:10000000"}));
  EXPECT_EQ(enumerator.NextVolume(&record), 0);
  std::vector<VolumeRecord> listed;
  enumerator.ListVolumes(&listed);
  EXPECT_EQ(listed.size(), 5u);
  ASSERT_EQ(enumerator.EnumerateVolumes(), 1);
  ASSERT_EQ(enumerator.NextVolume(&record), 1);
  EXPECT_EQ(record.volumeTag, u'C');
}

TEST(VolumeEnumerator, NoVolumeListMeansAnEmptyEnumeration) {
  FakeDevices devices;
  devices.listWorks = false;
  devices.geometries[0] = Geometry(100);
  CVolumeEnumerator enumerator(devices);
  EXPECT_EQ(enumerator.EnumerateVolumes(), 0);
  VolumeRecord record;
  EXPECT_EQ(enumerator.NextVolume(&record), 0);
  std::vector<VolumeRecord> listed(3);
  enumerator.ListVolumes(&listed);
  EXPECT_TRUE(listed.empty());
}

// Removed means: no record on the same disk at the same first sector. A
// volume replaced by another at the same place is not removed.
TEST(VolumeEnumerator, FindRemovedVolumes) {
  FakeDevices devices;
  devices.geometries[0] = Geometry(1946);
  devices.geometries[1] = Geometry(100);
  devices.volumes = {Volume(0, 1, 2048, 1000000, u"NTFS", u'C'),
                     Volume(1, 1, 2048, 1000000, u"FAT32", u'E')};
  CVolumeEnumerator enumerator(devices);
  ASSERT_EQ(enumerator.EnumerateVolumes(), 1);
  std::vector<VolumeRecord> before;
  enumerator.ListVolumes(&before);

  devices.volumes = {Volume(0, 1, 2048, 5000, u"FAT", u'F')};  // disk 1's card pulled
  devices.geometries.erase(1);
  std::vector<VolumeRecord> removed;
  enumerator.FindRemovedVolumes(before, &removed);
  std::vector<std::string> rows = Rows(removed);
  EXPECT_EQ(rows, (std::vector<std::string> {"0:gap:1002048:30260442", "1:2048:1000000",
                                             "1:gap:1002048:604452"}));
}

// Which mount points are volumes: GUID links of hard-disk devices, each
// volume once when its links come in a row; the drive letter of a device.
TEST(VolumeEnumerator, MountPointsThatAreVolumes) {
  const std::vector<MountPointNames> points = {
      {u"\\DosDevices\\C:", u"\\Device\\HarddiskVolume1"},
      {u"\\??\\Volume{a}", u"\\Device\\HarddiskVolume1"},
      {u"\\??\\Volume{a2}", u"\\Device\\HarddiskVolume1"},  // same volume, next link
      {u"\\??\\Volume{b}", u"\\Device\\CdRom0"},
      {u"\\??\\Volume{c}", u"\\Device\\HarddiskVolume2"},
      {u"\\??\\Volume{d}", u"\\Device\\HarddiskVolume1"},  // not in a row: taken again
      {u"?", u"\\Device\\HarddiskVolume9"},                  // too short to be a link
  };
  std::vector<std::u16string> roots;
  for (const VolumeMountPoint& point : SelectVolumeMountPoints(points)) roots.push_back(point.rootPath);
  EXPECT_EQ(roots, (std::vector<std::u16string> {u"\\\\?\\Volume{a}\\",
                                                 u"\\\\?\\Volume{c}\\",
                                                 u"\\\\?\\Volume{d}\\"}));
  EXPECT_EQ(DriveLetterOfLinks({{u"\\??\\Volume{a}", u""}, {u"\\DosDevices\\E:", u""}}), u'E');
  EXPECT_EQ(DriveLetterOfLinks({{u"\\??\\Volume{a}", u""}, {u"\\DosDevices\\", u""}}), 0);
}

// The system's own layer answers (on Linux from /sys/block, under wine as
// far as wine answers) without crashing, and every record it yields is sane.
TEST(VolumeEnumerator, SystemDevicesAnswer) {
  std::unique_ptr<IVolumeDevices> devices = CreateSystemVolumeDevices(nullptr);
  ASSERT_NE(devices, nullptr);
  CVolumeEnumerator enumerator(*devices);
  enumerator.EnumerateVolumes();
  std::vector<VolumeRecord> records;
  enumerator.ListVolumes(&records);
  for (const VolumeRecord& record : records) {
    EXPECT_GE(record.diskNumber, 0);
    EXPECT_LE(record.diskNumber, static_cast<int32_t>(kMaxDiskNumber));
    EXPECT_LT(record.sectorCount, 1ull << 48) << "no wrapped sizes";
  }
}

}  // namespace
