// The checks on an image file's destination: the size rules by exact file-
// system name, the same-volume rule, free space, and the facts gathered from
// the system (a loop device with a mounted file system stands for a disk).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include "platform/platform.h"
#include "storage/image_destination.h"
#include "tests/loop_device.h"
#include "tests/test_support.h"

namespace {

// 2^30 bytes. The size cases below sit exactly on or next to the FAT limits.
constexpr uint64_t kGiB = 1ull << 30;
using Verdict = ImageDestinationVerdict;

// A rule applies only on an exact name match, in either case ("fat32" is refused like "FAT32").
// FAT32 allows up to 4 GiB - 1. FAT, FAT12 and FAT16 allow up to 2 GiB. exFAT, NTFS and an empty
// name have no limit.
TEST(ImageDestination, SizeRulesFollowTheExactFileSystemName) {
  const struct {
    const char16_t* fileSystem;
    uint64_t bytes;
    Verdict verdict;
  } cases[] = {
      {u"exFAT", 3 * kGiB, Verdict::Ok},  // "EXFAT" contains "FAT" but has no FAT rule
      {u"EXFAT", 300 * kGiB, Verdict::Ok},
      {u"FAT32", 3 * kGiB, Verdict::Ok},
      {u"FAT32", 4 * kGiB - 1, Verdict::Ok},  // FAT32's largest file
      {u"FAT32", 4 * kGiB, Verdict::TooLargeForFat32},
      {u"fat32", 4 * kGiB, Verdict::TooLargeForFat32},
      {u"FAT16", 2 * kGiB, Verdict::Ok},
      {u"FAT16", 2 * kGiB + 1, Verdict::TooLargeForFat},
      {u"FAT", 2 * kGiB + 1, Verdict::TooLargeForFat},
      {u"FAT12", 2 * kGiB + 1, Verdict::TooLargeForFat},
      {u"NTFS", 5000 * kGiB, Verdict::Ok},
      {u"", 5000 * kGiB, Verdict::Ok},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileSystemSizeRule(c.fileSystem, c.bytes), c.verdict)
        << platform::Utf16ToUtf8(c.fileSystem) << " " << c.bytes;
  }
  // A partition's image is its sector count times the sector size: a
  // partition of exactly 4 GiB does not fit on FAT32.
  EXPECT_EQ(ImageBytes(8388608, 512), 4 * kGiB);
  // 1048576 sectors of 4096 bytes is 2^20 * 2^12 = 2^32 bytes, exactly 4 GiB, one byte over
  // FAT32's largest file.
  EXPECT_EQ(FileSystemSizeRule(u"FAT32", ImageBytes(1048576, 4096)), Verdict::TooLargeForFat32);
  // The true product (UINT64_MAX / 2 * 4096) overflows 64 bits; ImageBytes then gives UINT64_MAX
  // rather than a wrapped small value.
  EXPECT_EQ(ImageBytes(UINT64_MAX / 2, 4096), UINT64_MAX);
}

TEST(ImageDestination, SameDriveLetterInEitherCaseAndTheOrderOfTheChecks) {
  // The letter matches whatever its case or the path's case, and a zero letter matches no path.
  EXPECT_TRUE(IsOnDriveLetter(u'E', u"e:\\a.img"));
  EXPECT_TRUE(IsOnDriveLetter(u'e', u"E:\\images\\a.img"));
  EXPECT_FALSE(IsOnDriveLetter(u'E', u"F:\\a.img"));
  EXPECT_FALSE(IsOnDriveLetter(0, u"E:\\a.img"));

  ImageDestinationFacts facts;
  facts.fileSystem = u"FAT32";
  facts.freeBytesKnown = true;
  facts.freeBytes = 10 * kGiB;
  EXPECT_EQ(JudgeImageDestination(facts, 3 * kGiB), Verdict::Ok);
  EXPECT_EQ(JudgeImageDestination(facts, 4 * kGiB), Verdict::TooLargeForFat32);
  facts.fileSystem = u"NTFS";
  // Free space equal to the image's size is refused; the image must be strictly smaller, as the
  // next case with one byte less shows.
  EXPECT_EQ(JudgeImageDestination(facts, 10 * kGiB), Verdict::NotEnoughSpace);  // not more
  EXPECT_EQ(JudgeImageDestination(facts, 10 * kGiB - 1), Verdict::Ok);
  facts.freeBytesKnown = false;
  // With the free space unknown, no amount is refused for space.
  EXPECT_EQ(JudgeImageDestination(facts, 100 * kGiB), Verdict::Ok);
  facts.onSourceVolume = true;
  // The same-volume rule outranks the space and size checks. Each later flag also wins over the
  // one before it: NotAFile over IsSource over OnSourceVolume.
  EXPECT_EQ(JudgeImageDestination(facts, 1), Verdict::OnSourceVolume);
  facts.isSource = true;
  EXPECT_EQ(JudgeImageDestination(facts, 1), Verdict::IsSource);
  facts.notAFile = true;
  EXPECT_EQ(JudgeImageDestination(facts, 1), Verdict::NotAFile);
}

// The statfs type kMsdos covers all FAT variants. The cluster count picks the name: below 4085 is
// FAT12, 4085 to 65524 is FAT16, and 65525 and above is FAT32. A type with no known name gives an
// empty name.
TEST(ImageDestination, LinuxFatVolumesAreNamedByTheirClusterCount) {
  constexpr uint64_t kMsdos = 0x4d44;
  EXPECT_EQ(platform::LinuxFileSystemName(kMsdos, 4084), u"FAT12");
  EXPECT_EQ(platform::LinuxFileSystemName(kMsdos, 4085), u"FAT16");
  EXPECT_EQ(platform::LinuxFileSystemName(kMsdos, 65524), u"FAT16");
  EXPECT_EQ(platform::LinuxFileSystemName(kMsdos, 65525), u"FAT32");
  EXPECT_EQ(platform::LinuxFileSystemName(0x2011BAB0, 10), u"exFAT");
  EXPECT_EQ(platform::LinuxFileSystemName(0x7366746e, 10), u"NTFS");
  EXPECT_EQ(platform::LinuxFileSystemName(0x12345678, 10), u"");
}

TEST(ImageDestination, TheSourceFileAndFoldersAreRefused) {
  const std::u16string folder = test_support::MakeTempFolder("imgdest");
  const std::u16string source = platform::JoinPath(folder, u"card.img");
  ASSERT_TRUE(test_support::WriteWholeFile(source, std::vector<uint8_t>(4096, 1)));
  const ImageSourceRange range {source, 0, 4096};
  // The source path itself is refused as IsSource, and an existing folder as NotAFile. A new file
  // beside the source is accepted.
  EXPECT_EQ(CheckImageDestination(range, source, 4096), Verdict::IsSource);
  EXPECT_EQ(CheckImageDestination(range, folder, 4096), Verdict::NotAFile);
  const std::u16string fresh = platform::JoinPath(folder, u"copy.img");
  EXPECT_EQ(CheckImageDestination(range, fresh, 4096), Verdict::Ok);
  const ImageDestinationFacts facts = GatherImageDestinationFacts(range, fresh);
  // A source that is a plain file does not make another file in the same folder count as on the
  // source volume.
  EXPECT_FALSE(facts.onSourceVolume);
  EXPECT_TRUE(facts.freeBytesKnown);
  platform::DeleteTree(folder);
}

#ifndef _WIN32

// A block-device tree like /sys: disk 8:0 (sdb) with partitions 8:1 (from
// sector 2048, 20480 sectors) and 8:2 (from 22528, 40000 sectors), a device
// mapper volume 253:0 on sdb2, and another disk 8:16.
class FakeSysfs {
 public:
  // Builds the tree under a fresh temp folder. The disks and partitions listed above are made by
  // Device, and the dm-0 slaves link records that dm-0 lies on sdb2.
  FakeSysfs() : root_(platform::Utf16ToUtf8(test_support::MakeTempFolder("sysfs"))) {
    Device("block/sdb", "8:0", "", "");
    Device("block/sdb/sdb1", "8:1", "2048", "20480");
    Device("block/sdb/sdb2", "8:2", "22528", "40000");
    Device("block/dm-0", "253:0", "", "");
    Device("block/sdc", "8:16", "", "");
    Link("block/dm-0/slaves/sdb2", "../../sdb/sdb2");
  }
  // The whole temp tree is removed with the object, links included.
  ~FakeSysfs() { platform::DeleteTree(platform::Utf8ToUtf16(root_)); }
  const std::string& Root() const { return root_; }

 private:
  // Writes the device's major:minor number to its dev file. Only partitions (start given) get the
  // partition, start and size files. Each device also gets a dev/block/<number> link back to its
  // folder, as under /sys.
  void Device(const std::string& folder, const std::string& number, const std::string& start,
              const std::string& size) {
    Write(folder + "/dev", number);
    if (!start.empty()) {
      Write(folder + "/partition", "1");
      Write(folder + "/start", start);
      Write(folder + "/size", size);
    }
    // The link is relative to dev/block. For example, dev/block/8:1 points at
    // ../../block/sdb/sdb1, which resolves to the root's block/sdb/sdb1.
    Link("dev/block/" + number, "../../" + folder);
  }
  void Write(const std::string& file, const std::string& line) {
    const std::u16string path = platform::Utf8ToUtf16(root_ + "/" + file);
    // The nested folders do not exist yet, so the parent is created before each write.
    platform::CreateFolderTree(platform::ParentFolder(path));
    test_support::WriteWholeFile(path, std::vector<uint8_t>(line.begin(), line.end()));
  }
  void Link(const std::string& name, const std::string& target) {
    const std::u16string path = platform::Utf8ToUtf16(root_ + "/" + name);
    platform::CreateFolderTree(platform::ParentFolder(path));
    // A failed symlink is reported but does not stop the constructor; the affected cases then fail
    // on their own.
    EXPECT_EQ(::symlink(target.c_str(), platform::Utf16ToUtf8(path).c_str()), 0) << name;
  }
  std::string root_;
};

// Packs the major and minor numbers the same way the system does, so they compare equal to the
// numbers in the fake tree.
uint64_t Dev(unsigned majorNumber, unsigned minorNumber) {
  return static_cast<uint64_t>(makedev(majorNumber, minorNumber));
}

// An offset and length of 0 stand for the whole source device. sdb1 covers sectors 2048 to 22527,
// so a range of 20480 sectors from 2048 ends just before sdb2 at 22528, and 20481 sectors reach
// into it.
TEST(ImageDestination, PartitionsWholeDisksAndLayeredVolumesAreComparedByPlace) {
  FakeSysfs sysfs;
  constexpr uint64_t kSector = 512;
  const struct {
    uint64_t source, offset, length, destination;
    bool overlaps;
    const char* what;
  } cases[] = {
      {Dev(8, 0), 0, 0, Dev(8, 1), true, "whole disk copied, destination on its partition"},
      {Dev(8, 1), 0, 0, Dev(8, 0), true, "partition copied, destination on its whole disk"},
      {Dev(8, 1), 0, 0, Dev(8, 1), true, "partition copied onto itself"},
      {Dev(8, 1), 0, 0, Dev(8, 2), false, "the neighbouring partition"},
      {Dev(8, 0), 2048 * kSector, 20480 * kSector, Dev(8, 2), false, "the first partition's range"},
      {Dev(8, 0), 2048 * kSector, 20481 * kSector, Dev(8, 2), true, "one sector into the next"},
      {Dev(8, 0), 0, 0, Dev(253, 0), true, "a volume layered on the disk's partition"},
      {Dev(8, 2), 0, 0, Dev(253, 0), true, "a volume layered on the partition"},
      {Dev(8, 1), 0, 0, Dev(253, 0), false, "a volume layered on the other partition"},
      {Dev(8, 0), 0, 0, Dev(8, 16), false, "another disk"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::DeviceRangesOverlap(sysfs.Root(), c.source, c.offset, c.length,
                                            c.destination),
              c.overlaps)
        << c.what;
  }
}

// Runs a shell command; true when it exits with 0.
bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// Builds a 16 MiB ext4 image, attaches it to a loop device and mounts it. The test is skipped when
// the tools, loop devices or root rights are missing.
TEST(ImageDestination, AFolderOnTheDeviceBeingCopiedIsRefused) {
  const std::u16string folder = test_support::MakeTempFolder("imgvol");
  const std::string base = platform::Utf16ToUtf8(folder);
  const std::string image = base + "/ext.img";
  const std::string mountPoint = base + "/mnt";
  if (!Shell("truncate -s 16M '" + image + "' && mkfs.ext4 -q '" + image + "' && mkdir '" +
             mountPoint + "'")) {
    GTEST_SKIP() << "mkfs.ext4 not available";
  }
  LoopDevice loop(image);
  if (loop.Device().empty() ||
      !Shell("mount '" + loop.Device() + "' '" + mountPoint + "' 2>/dev/null")) {
    GTEST_SKIP() << "no loop device or no mount (needs root)";
  }
  // Unmounted before the device is detached, also when a check fails.
  struct Unmount {
    std::string point;
    // Declared after the loop device, so it is destroyed first and the file system is unmounted
    // before the device is detached.
    ~Unmount() { Shell("umount '" + point + "'"); }
  } unmount {mountPoint};
  const std::u16string device = platform::Utf8ToUtf16(loop.Device());
  const std::u16string onIt = platform::Utf8ToUtf16(mountPoint + "/copy.img");
  const std::u16string elsewhere = platform::JoinPath(folder, u"copy.img");
  EXPECT_EQ(CheckImageDestination({device, 0, 0}, onIt, 1 << 20), Verdict::OnSourceVolume);
  // A part of the device (8192 bytes from offset 4096) is still refused when the destination lies
  // on the mounted file system.
  EXPECT_EQ(CheckImageDestination({device, 4096, 8192}, onIt, 8192), Verdict::OnSourceVolume);
  EXPECT_EQ(CheckImageDestination({device, 0, 0}, elsewhere, 1 << 20), Verdict::Ok);
  const ImageDestinationFacts facts = GatherImageDestinationFacts({device, 0, 0}, onIt);
  EXPECT_EQ(facts.fileSystem, u"ext4");
  EXPECT_TRUE(facts.freeBytesKnown);
  // The free space reported lies below the 16 MiB size of the whole image file.
  EXPECT_LT(facts.freeBytes, 16u << 20);
  // Another source (a file): the mounted volume is fine but too small.
  const std::u16string other = platform::JoinPath(folder, u"other.img");
  ASSERT_TRUE(test_support::WriteWholeFile(other, std::vector<uint8_t>(512)));
  // The source is a 512-byte file, so the same-volume rule does not apply. The 64 MiB image
  // exceeds what the 16 MiB volume has free.
  EXPECT_EQ(CheckImageDestination({other, 0, 0}, onIt, 64u << 20), Verdict::NotEnoughSpace);
}

#endif  // !_WIN32

}  // namespace
