// Linux side of the OS layer: file descriptors stand in for handles, block
// devices for physical disks, UTF-8 for the ANSI code page.
#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "platform/platform.h"

namespace platform {

namespace {

// Must run straight after the failing call, before anything else can change errno.
WinError LastError() { return ErrnoToWin32(errno); }

// Paths reach the system as UTF-8 bytes.
std::string Native(const std::u16string& path) { return Utf16ToUtf8(path); }

// Handles are descriptors widened to intptr_t, so kInvalidHandle is -1 here as well.
int Descriptor(FileHandle handle) { return static_cast<int>(handle); }

bool IsBlockDevice(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISBLK(st.st_mode);
}

// Gives the first line of a sysfs file without its newline. It is empty when the file cannot be
// opened or is empty, and callers treat that as absent.
std::string ReadSysfsLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

bool IncludeLoopDevices() {
  const char* value = std::getenv("VARNELLE_INCLUDE_LOOP");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// The prefix tests use rfind(x, 0), which matches only at position 0, so a name like "sdloop"
// stays listed. "zram" needs its own test because "ram" does not match it at position 0.
bool IsListedDisk(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  const bool virtualDisk = name.rfind("loop", 0) == 0 || name.rfind("ram", 0) == 0 ||
                           name.rfind("zram", 0) == 0;
  return !virtualDisk || IncludeLoopDevices();
}

// A FIFO or socket would block an open or a read for ever, and a character
// device is never a disk or an image.
bool IsSpecialFile(mode_t mode) {
  return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode);
}

// Atomic so a test can set or clear the filter while other threads read. ReadSome and
// FileViewReady load it afresh on each call.
std::atomic<ReadFilter> g_readFilter {nullptr};

}  // namespace

// ---------------------------------------------------------------- files ----

WinError OpenFile(const std::u16string& path, Access access, Disposition disposition,
                  FileHandle* out, bool /*hidden*/) {
  *out = kInvalidHandle;
  // Every descriptor is close-on-exec, so child processes never inherit it.
  int flags = (access == Access::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  switch (disposition) {
    case Disposition::OpenExisting: break;
    case Disposition::OpenAlways: flags |= O_CREAT; break;
    case Disposition::CreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case Disposition::CreateNew: flags |= O_CREAT | O_EXCL; break;
  }
  // Creating or truncating needs write access, so any disposition that may create opens read/write
  // even when only reading was asked.
  if (disposition != Disposition::OpenExisting && access == Access::Read) {
    // Creating needs write access to truncate; reading a fresh file is harmless.
    flags = (flags & ~O_RDONLY) | O_RDWR;
  }
  // Not blocking: opening a FIFO would otherwise wait for a writer for ever.
  const int fd = ::open(Native(path).c_str(), flags | O_NONBLOCK, 0644);
  if (fd < 0) {
    // O_EXCL on an existing file gives EEXIST, which is reported as kErrorFileExists (80) as
    // CREATE_NEW does, not through the errno table.
    if (errno == EEXIST) return kErrorFileExists;
    return LastError();
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // errno is captured before close, so the close cannot overwrite it.
    const WinError error = LastError();
    ::close(fd);
    return error;
  }
  // A folder gives access denied, as CreateFile does. FIFOs, sockets and character devices are
  // refused. Only after these checks is O_NONBLOCK cleared, so later reads and writes block
  // normally.
  if (S_ISDIR(st.st_mode) || IsSpecialFile(st.st_mode)) {
    ::close(fd);
    return S_ISDIR(st.st_mode) ? kErrorAccessDenied : kErrorBadFileType;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  *out = fd;
  return kErrorSuccess;
}

// stat follows symbolic links. Anything that is not a folder, block device or regular file is
// SpecialFile.
WinError GetPathKind(const std::u16string& path, PathKind* kind) {
  struct stat st;
  if (::stat(Native(path).c_str(), &st) != 0) return LastError();
  if (S_ISDIR(st.st_mode)) {
    *kind = PathKind::Folder;
  } else if (S_ISBLK(st.st_mode)) {
    *kind = PathKind::Device;
  } else if (S_ISREG(st.st_mode)) {
    *kind = PathKind::File;
  } else {
    *kind = PathKind::SpecialFile;
  }
  return kErrorSuccess;
}

WinError GetFileIdentity(FileHandle handle, FileIdentity* identity) {
  struct stat st;
  if (fstat(Descriptor(handle), &st) != 0) return LastError();
  // A device is the same device whichever node opened it.
  identity->volume = S_ISBLK(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_dev);
  // Block devices compare by device number st_rdev with volume 0, so two device nodes for one
  // device give equal identities. Files compare by file-system device and inode.
  identity->file = S_ISBLK(st.st_mode) ? static_cast<uint64_t>(st.st_rdev)
                                       : static_cast<uint64_t>(st.st_ino);
  return kErrorSuccess;
}

void SetReadFilter(ReadFilter filter) { g_readFilter.store(filter); }

bool ReadsFiltered() { return g_readFilter.load() != nullptr; }

// Maps the first `length` bytes read-only and shared, so the view shows the file's page cache in
// place.
WinError MapFileView(FileHandle handle, uint64_t length, const uint8_t** view) {
  *view = nullptr;
  struct stat st;
  if (fstat(Descriptor(handle), &st) != 0) return LastError();
  // Non-regular files, length 0, a length beyond the file's size and one that size_t cannot hold
  // are all refused as kErrorNotSupported, so callers fall back to reads.
  if (!S_ISREG(st.st_mode) || length == 0 || length > static_cast<uint64_t>(st.st_size) ||
      length > SIZE_MAX)
    return kErrorNotSupported;
  void* mapped = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED,
                        Descriptor(handle), 0);
  if (mapped == MAP_FAILED) return LastError();
  *view = static_cast<const uint8_t*>(mapped);
  return kErrorSuccess;
}

// `length` must be the one given to MapFileView, because munmap needs the same range.
void UnmapFileView(const uint8_t* view, uint64_t length) {
  if (view != nullptr) ::munmap(const_cast<uint8_t*>(view), static_cast<size_t>(length));
}

#ifndef MADV_POPULATE_READ
// Defined here when the system headers lack it; FileViewReady then relies on its EINVAL fallback.
#define MADV_POPULATE_READ 22  // Linux 5.14 on; older kernels answer EINVAL
#endif

namespace {

// Whether every page of [page, end) is in memory (mincore): for kernels
// without MADV_POPULATE_READ.
bool PagesResident(uint64_t page, uint64_t end, uint64_t pageBytes) {
  constexpr uint64_t kPagesPerQuery = 64;
  unsigned char resident[kPagesPerQuery];
  while (page < end) {
    // Rounds the remaining bytes up to whole pages and caps each query at 64 pages, the size of
    // `resident`. Example with 4096-byte pages and 300 pages left: queries of 64, 64, 64, 64 and
    // 44 pages.
    const uint64_t pages = std::min(kPagesPerQuery, (end - page + pageBytes - 1) / pageBytes);
    if (::mincore(reinterpret_cast<void*>(page), static_cast<size_t>(pages * pageBytes),
                  resident) != 0)
      return false;
    for (uint64_t i = 0; i < pages; ++i)
      if ((resident[i] & 1) == 0) return false;
    page += pages * pageBytes;
  }
  return true;
}

}  // namespace

void ReleaseFileView(const uint8_t* view, uint64_t offset, uint64_t bytes) {
  if (view == nullptr || bytes == 0) return;
  static const uint64_t kPage = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  const uint64_t base = reinterpret_cast<uintptr_t>(view);
  // madvise needs a page-aligned start, so the start is rounded down and the length grows to
  // match. Example with 4096-byte pages: base 0x10000, offset 5000 and 100 bytes give page 0x11000
  // and length 1004.
  const uint64_t page = (base + offset) / kPage * kPage;
  ::madvise(reinterpret_cast<void*>(page), static_cast<size_t>(base + offset + bytes - page),
            MADV_DONTNEED);
}

bool FileViewReady(const uint8_t* view, uint64_t offset, uint64_t bytes) {
  // While a filter is set, false sends every read through ReadSome so the filter sees it.
  if (view == nullptr || g_readFilter.load() != nullptr) return false;
  if (bytes == 0) return true;
  static const uint64_t kPage = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  const uint64_t base = reinterpret_cast<uintptr_t>(view);
  const uint64_t page = (base + offset) / kPage * kPage;
  const uint64_t end = base + offset + bytes;
  // The pages are brought in and mapped at once; a page that cannot be read
  // fails the call (where touching it would have raised SIGBUS).
  if (::madvise(reinterpret_cast<void*>(page), static_cast<size_t>(end - page),
                MADV_POPULATE_READ) == 0)
    return true;
  // Only EINVAL, the advice unknown to an older kernel, falls back to checking residency. Any
  // other failure, such as an unreadable page, gives false.
  return errno == EINVAL && PagesResident(page, end, kPage);
}

void FileDataStretch(FileHandle handle, uint64_t offset, uint64_t* dataStart, uint64_t* dataEnd) {
  *dataStart = offset;
  *dataEnd = UINT64_MAX;
  // Offsets beyond off_t's range keep the default answer that every byte is data.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return;
  // SEEK_DATA and SEEK_HOLE move the file position, which every read sets
  // again for itself (Seek, then read).
  const int descriptor = Descriptor(handle);
  // SEEK_DATA finds the first stored byte at or after `offset`.
  const off_t data = ::lseek(descriptor, static_cast<off_t>(offset), SEEK_DATA);
  if (data < 0) {
    // ENXIO: nothing but a hole from `offset` to the end of the file.
    struct stat st;
    // Past the last data, a regular file whose size is at least `offset` reports the empty stretch
    // [size, size). Other errors, such as a file system or device without the query, keep [offset,
    // UINT64_MAX).
    if (errno == ENXIO && fstat(descriptor, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_size) >= offset) {
      *dataStart = static_cast<uint64_t>(st.st_size);
      *dataEnd = *dataStart;
    }
    return;
  }
  // SEEK_HOLE from the data start finds where the data ends; the file's end counts as a hole.
  // Example: data stored at 4096..8191 and offset 10 give [4096, 8192).
  const off_t hole = ::lseek(descriptor, data, SEEK_HOLE);
  if (hole < data) return;
  *dataStart = static_cast<uint64_t>(data);
  *dataEnd = static_cast<uint64_t>(hole);
}

void CloseFile(FileHandle handle) {
  // Closing kInvalidHandle does nothing, so callers may close without checking.
  if (handle != kInvalidHandle) ::close(Descriptor(handle));
}

WinError Seek(FileHandle handle, uint64_t offset) {
  // off_t is signed, so larger offsets cannot be expressed.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return kErrorInvalidParameter;
  if (::lseek(Descriptor(handle), static_cast<off_t>(offset), SEEK_SET) < 0) return LastError();
  return kErrorSuccess;
}

WinError ReadSome(FileHandle handle, void* buffer, uint32_t bytes, uint32_t* done) {
  *done = 0;
  // The filter gets the current position from lseek and may shrink `bytes` before the read. If
  // lseek fails, the read goes ahead unfiltered.
  if (const ReadFilter filter = g_readFilter.load()) {
    const off_t offset = ::lseek(Descriptor(handle), 0, SEEK_CUR);
    if (offset >= 0) {
      const WinError error = filter(handle, static_cast<uint64_t>(offset), &bytes);
      if (error != kErrorSuccess) return error;
    }
  }
  ssize_t n;
  // A read interrupted by a signal before moving data is retried. A short count is returned as it
  // is, and 0 means end of file.
  do {
    n = ::read(Descriptor(handle), buffer, bytes);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return LastError();
  *done = static_cast<uint32_t>(n);
  return kErrorSuccess;
}

// One write call that may store fewer bytes than asked, so callers loop as ReplaceWholeFile does.
WinError WriteSome(FileHandle handle, const void* buffer, uint32_t bytes, uint32_t* done) {
  *done = 0;
  ssize_t n;
  do {
    n = ::write(Descriptor(handle), buffer, bytes);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return LastError();
  *done = static_cast<uint32_t>(n);
  return kErrorSuccess;
}

WinError GetFileSize(FileHandle handle, uint64_t* size) {
  const int fd = Descriptor(handle);
  // A block device's size comes from BLKGETSIZE64 rather than from fstat's st_size.
  if (IsBlockDevice(fd)) {
    uint64_t bytes = 0;
    if (ioctl(fd, BLKGETSIZE64, &bytes) != 0) return LastError();
    *size = bytes;
    return kErrorSuccess;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) return LastError();
  *size = static_cast<uint64_t>(st.st_size);
  return kErrorSuccess;
}

WinError FlushFile(FileHandle handle) {
  // fsync writes the data and metadata to the device before it returns.
  if (::fsync(Descriptor(handle)) != 0) return LastError();
  return kErrorSuccess;
}

// ftruncate either cuts the file or extends it with zeros.
WinError SetFileLength(FileHandle handle, uint64_t length) {
  if (::ftruncate(Descriptor(handle), static_cast<off_t>(length)) != 0) return LastError();
  return kErrorSuccess;
}

WinError GetFileWriteTime(FileHandle handle, uint64_t* fileTime) {
  struct stat st;
  if (fstat(Descriptor(handle), &st) != 0) return LastError();
  // FILETIME counts 100 ns units from 1601-01-01, 11,644,473,600 s before 1970.
  constexpr int64_t kUnixEpochSeconds = 11644473600LL;
  // Example: an mtime 1 s and 500 ns past 1970 gives (1 + 11644473600) × 10^7 + 5 units.
  // Nanoseconds below 100 are dropped.
  const int64_t seconds = static_cast<int64_t>(st.st_mtim.tv_sec) + kUnixEpochSeconds;
  *fileTime = static_cast<uint64_t>(seconds) * 10000000ULL +
              static_cast<uint64_t>(st.st_mtim.tv_nsec / 100);
  return kErrorSuccess;
}

WinError SetFileTimes(FileHandle handle, uint64_t created, uint64_t modified) {
  (void)created;
  // 0 leaves the time untouched. `created` is ignored because the file has no creation time to
  // set.
  if (modified == 0) return kErrorSuccess;
  constexpr uint64_t kUnixEpochUnits = 116444736000000000ULL;  // 1970 in FILETIME units
  timespec times[2] {};
  // UTIME_OMIT keeps the access time, so only times[1], the modification time, is set.
  times[0].tv_nsec = UTIME_OMIT;
  // Times before 1970 are clamped to the Unix epoch, since the subtraction below is unsigned.
  // Example: 116444736015000000 gives 1 s and 500,000,000 ns.
  if (modified < kUnixEpochUnits) {
    times[1].tv_sec = 0;
  } else {
    const uint64_t units = modified - kUnixEpochUnits;
    times[1].tv_sec = static_cast<time_t>(units / 10000000ULL);
    times[1].tv_nsec = static_cast<long>(units % 10000000ULL * 100);
  }
  return futimens(Descriptor(handle), times) == 0 ? kErrorSuccess : LastError();
}

// ---------------------------------------------------------------- disks ----

std::vector<std::u16string> ListPhysicalDisks() {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir("/sys/block")) {
    while (const dirent* entry = ::readdir(dir)) {
      // /sys/block lists whole disks, not partitions, so each kept name is a disk.
      if (IsListedDisk(entry->d_name)) names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
  }
  // The byte-order sort keeps disk numbers stable while the set of disks stays the same. For
  // example, nvme0n1, sda and sdb become disks 0, 1 and 2.
  std::sort(names.begin(), names.end());
  std::vector<std::u16string> paths;
  for (const auto& name : names) paths.push_back(Utf8ToUtf16("/dev/" + name));
  return paths;
}

std::u16string PhysicalDiskPath(uint32_t diskNumber) {
  // The list is built afresh on each call, so a number can name another disk after one is added or
  // removed.
  const auto disks = ListPhysicalDisks();
  return diskNumber < disks.size() ? disks[diskNumber] : std::u16string();
}

WinError OpenPhysicalDisk(uint32_t diskNumber, Access access, FileHandle* out) {
  *out = kInvalidHandle;
  const std::u16string path = PhysicalDiskPath(diskNumber);
  // A number past the last disk gives kErrorFileNotFound.
  if (path.empty()) return kErrorFileNotFound;
  return OpenFile(path, access, Disposition::OpenExisting, out);
}

WinError GetDiskGeometry(FileHandle disk, DiskGeometry* out) {
  const int fd = Descriptor(disk);
  if (!IsBlockDevice(fd)) return kErrorInvalidFunction;
  int logicalSector = 512;
  // A failed query or a non-positive logical sector size falls back to 512.
  if (ioctl(fd, BLKSSZGET, &logicalSector) != 0 || logicalSector <= 0) logicalSector = 512;
  uint64_t bytes = 0;
  if (ioctl(fd, BLKGETSIZE64, &bytes) != 0) return LastError();
  DiskGeometry geometry;
  geometry.bytesPerSector = static_cast<uint32_t>(logicalSector);
  // Block devices have no real CHS; report the conventional 255 heads x 63
  // sectors translation, as Windows does for large disks.
  struct hd_geometry chs {};
  // Zero heads or sectors would divide by zero below, so they take the fallback too.
  if (ioctl(fd, HDIO_GETGEO, &chs) == 0 && chs.heads != 0 && chs.sectors != 0) {
    geometry.tracksPerCylinder = chs.heads;
    geometry.sectorsPerTrack = chs.sectors;
  } else {
    geometry.tracksPerCylinder = 255;
    geometry.sectorsPerTrack = 63;
  }
  const uint64_t perCylinder = uint64_t{geometry.tracksPerCylinder} * geometry.sectorsPerTrack;
  // Example: 1,000,204,886,016 bytes / 512 gives 1,953,525,168 sectors; divided by 255 × 63 =
  // 16065 that is 121,601 cylinders, with the remainder dropped.
  geometry.cylinders = static_cast<int64_t>(bytes / geometry.bytesPerSector / perCylinder);
  // Removable media: /sys/class/block/<name>/removable.
  struct stat st;
  geometry.mediaType = kMediaFixed;
  if (fstat(fd, &st) == 0) {
    char link[64];
    // sysfs names the device by major:minor, so the removable flag is found without knowing the
    // device's name.
    std::snprintf(link, sizeof link, "/sys/dev/block/%u:%u/removable", major(st.st_rdev),
                  minor(st.st_rdev));
    if (ReadSysfsLine(link) == "1") geometry.mediaType = kMediaRemovable;
  }
  *out = geometry;
  return kErrorSuccess;
}

WinError GetDiskSizeWithoutOpening(const std::u16string& devicePath, uint64_t* bytes) {
  const std::string path = Native(devicePath);
  // The name is the part after the last '/': "/dev/sda" gives "sda". With no '/', npos + 1 is 0
  // and the whole path is used.
  const std::string name = path.substr(path.rfind('/') + 1);
  const std::string sectors = ReadSysfsLine("/sys/class/block/" + name + "/size");
  if (name.empty() || sectors.empty()) return kErrorFileNotFound;
  // sysfs counts 512-byte units whatever the disk's sector size.
  *bytes = std::strtoull(sectors.c_str(), nullptr, 10) * 512;
  return kErrorSuccess;
}

WinError GetDiskLengthInfo(FileHandle disk, uint64_t* bytes) {
  const int fd = Descriptor(disk);
  if (!IsBlockDevice(fd)) return kErrorInvalidFunction;
  // Writes straight into *bytes. Unlike GetFileSize, it refuses a regular file with
  // kErrorInvalidFunction.
  if (ioctl(fd, BLKGETSIZE64, bytes) != 0) return LastError();
  return kErrorSuccess;
}

// ------------------------------------------------------- device layout ----

namespace {

// Where a block device's bytes lie on a whole disk: the disk and a byte range
// (length 0: to its end).
struct DiskExtent {
  // The whole disk's device number; for a device that is its own disk, the device itself.
  dev_t disk = 0;
  uint64_t offset = 0;
  // 0 means the extent runs to the disk's end.
  uint64_t length = 0;
};

// realpath resolves the /dev/block/M:m link under sysfsRoot to the device's real folder, where a
// partition sits inside its disk's folder. The result is empty when the link is missing.
std::string SysfsFolder(const std::string& sysfsRoot, dev_t device) {
  char name[32];
  std::snprintf(name, sizeof name, "/dev/block/%u:%u", major(device), minor(device));
  char resolved[PATH_MAX];
  if (::realpath((sysfsRoot + name).c_str(), resolved) == nullptr) return std::string();
  return resolved;
}

bool ReadSysfsDevice(const std::string& folder, dev_t* device) {
  unsigned majorNumber = 0, minorNumber = 0;
  // The dev file holds "major:minor"; anything that does not parse as two numbers fails.
  if (std::sscanf(ReadSysfsLine(folder + "/dev").c_str(), "%u:%u", &majorNumber, &minorNumber) !=
      2) {
    return false;
  }
  *device = makedev(majorNumber, minorNumber);
  return true;
}

uint64_t ReadSysfsNumber(const std::string& path) {
  // A missing or non-numeric file reads as 0.
  return std::strtoull(ReadSysfsLine(path).c_str(), nullptr, 10);
}

constexpr uint64_t kSysfsSectorBytes = 512;
// Caps the descent through "slaves" so that a cycle in a test tree or a deep stack stops. Past the
// cap a device counts as a whole disk.
constexpr int kMaxDeviceLayers = 8;

// The disk extents a device occupies: a partition lies inside its disk; a
// device mapper or RAID device lies on every device under it (its whole
// share, conservatively); anything else is a whole disk of its own.
void CollectExtents(const std::string& sysfsRoot, dev_t device, int depth,
                    std::vector<DiskExtent>* out) {
  const std::string folder = SysfsFolder(sysfsRoot, device);
  // A device without a sysfs folder, or one past the depth cap, counts as a whole disk of its own.
  if (folder.empty() || depth > kMaxDeviceLayers) {
    out->push_back({device, 0, 0});
    return;
  }
  bool layered = false;
  if (DIR* dir = ::opendir((folder + "/slaves").c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      dev_t lower = 0;
      if (entry->d_name[0] == '.' ||
          !ReadSysfsDevice(folder + "/slaves/" + entry->d_name, &lower)) {
        continue;
      }
      layered = true;
      // Each lower device is followed in turn, so a mapper over a partition ends at that
      // partition's range on its disk.
      CollectExtents(sysfsRoot, lower, depth + 1, out);
    }
    ::closedir(dir);
  }
  if (layered) return;
  dev_t disk = 0;
  // A partition's folder sits inside its disk's folder, so the parent's dev file names the disk.
  const std::string parent = folder.substr(0, folder.rfind('/'));
  if (::access((folder + "/partition").c_str(), F_OK) == 0 && ReadSysfsDevice(parent, &disk)) {
    // start and size count 512-byte units. Example: start 2048 and size 204800 give offset
    // 1,048,576 and length 104,857,600.
    out->push_back({disk, ReadSysfsNumber(folder + "/start") * kSysfsSectorBytes,
                    ReadSysfsNumber(folder + "/size") * kSysfsSectorBytes});
    return;
  }
  out->push_back({device, 0, 0});
}

uint64_t ExtentEnd(const DiskExtent& extent) {
  // Length 0, or an end that would pass UINT64_MAX, runs to the end of the disk.
  if (extent.length == 0 || extent.offset > UINT64_MAX - extent.length) return UINT64_MAX;
  return extent.offset + extent.length;
}

bool ExtentsOverlap(const DiskExtent& a, const DiskExtent& b) {
  // Half-open ranges on the same disk overlap when each starts before the other ends, so [0, 100)
  // and [100, 200) do not.
  return a.disk == b.disk && a.offset < ExtentEnd(b) && b.offset < ExtentEnd(a);
}

// The part [offset, offset + length) of a device placed on its disk (length
// 0: to the device's end).
DiskExtent Narrow(const DiskExtent& whole, uint64_t offset, uint64_t length) {
  DiskExtent part = whole;
  // The offset saturates at UINT64_MAX instead of wrapping.
  part.offset = whole.offset > UINT64_MAX - offset ? UINT64_MAX : whole.offset + offset;
  if (length != 0) {
    part.length = length;
  } else if (whole.length != 0) {
    // A range starting past the device's end keeps length 1, because 0 would mean to the disk's
    // end. Example: whole at 1 MiB for 100 MiB, offset 10 MiB, length 0 gives offset 11 MiB for 90
    // MiB.
    part.length = whole.length > offset ? whole.length - offset : 1;
  }
  return part;
}

}  // namespace

bool DeviceRangesOverlap(const std::string& sysfsRoot, uint64_t sourceDevice, uint64_t offset,
                         uint64_t length, uint64_t destinationDevice) {
  std::vector<DiskExtent> source;
  CollectExtents(sysfsRoot, static_cast<dev_t>(sourceDevice), 0, &source);
  // A range of a layered device cannot be placed exactly; all of it counts.
  if (source.size() == 1) source[0] = Narrow(source[0], offset, length);
  std::vector<DiskExtent> destination;
  CollectExtents(sysfsRoot, static_cast<dev_t>(destinationDevice), 0, &destination);
  // One pair of source and destination extents on the same disk that overlap is enough.
  for (const DiskExtent& a : source) {
    for (const DiskExtent& b : destination) {
      if (ExtentsOverlap(a, b)) return true;
    }
  }
  return false;
}

WinError FolderOverlapsDevice(const std::u16string& folder, const std::u16string& devicePath,
                              uint64_t offset, uint64_t length, bool* overlaps) {
  *overlaps = false;
  struct stat folderStat;
  struct stat deviceStat;
  // Both stats follow links. The folder's st_dev is its file system's device, which is compared
  // with the device node's st_rdev.
  if (::stat(Native(folder).c_str(), &folderStat) != 0) return LastError();
  if (::stat(Native(devicePath).c_str(), &deviceStat) != 0) return LastError();
  // A path that is not a block device, such as a regular image file, never overlaps.
  if (!S_ISBLK(deviceStat.st_mode)) return kErrorSuccess;
  *overlaps = DeviceRangesOverlap("/sys", deviceStat.st_rdev, offset, length, folderStat.st_dev);
  return kErrorSuccess;
}

WinError GetFolderFileSystem(const std::u16string& folder, std::u16string* name) {
  struct statfs info;
  // statfs gives the file-system type number and block count, which LinuxFileSystemName turns into
  // a Windows name.
  if (::statfs(Native(folder).c_str(), &info) != 0) return LastError();
  *name = LinuxFileSystemName(static_cast<uint64_t>(info.f_type),
                              static_cast<uint64_t>(info.f_blocks));
  return kErrorSuccess;
}

WinError GetFolderFreeBytes(const std::u16string& folder, uint64_t* bytes) {
  struct statfs info;
  if (::statfs(Native(folder).c_str(), &info) != 0) return LastError();
  *bytes = static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_bsize);
  return kErrorSuccess;
}

// These calls take a drive letter, which has no meaning here.
WinError FlushVolumeByLetter(char16_t) { return kErrorNotSupported; }
WinError GetVolumeFreeBytes(char16_t, uint64_t*) { return kErrorNotSupported; }
WinError GetVolumeFileSystem(char16_t, std::u16string*) { return kErrorNotSupported; }

// -------------------------------------------------------------- folders ----

bool PathExists(const std::u16string& path) {
  struct stat st;
  return ::stat(Native(path).c_str(), &st) == 0;
}

bool IsFolder(const std::u16string& path) {
  struct stat st;
  return ::stat(Native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

WinError CreateFolder(const std::u16string& path) {
  // Mode 0755 is further cut by the process umask. EEXIST is reported as 183 whether the existing
  // path is a folder or not.
  if (::mkdir(Native(path).c_str(), 0755) == 0) return kErrorSuccess;
  if (errno == EEXIST) return kErrorAlreadyExists;
  return LastError();
}

WinError DeleteTree(const std::u16string& path) {
  struct stat st;
  const std::string native = Native(path);
  // lstat does not follow links, so a link to a folder is unlinked rather than emptied. A missing
  // path counts as success.
  if (::lstat(native.c_str(), &st) != 0) return errno == ENOENT ? kErrorSuccess : LastError();
  if (!S_ISDIR(st.st_mode)) return ::unlink(native.c_str()) == 0 ? kErrorSuccess : LastError();
  std::vector<FolderItem> items;
  WinError error = ListFolder(path, &items);
  if (error != kErrorSuccess) return error;
  // Children go first, depth first, and the first failure stops the walk, leaving the rest in
  // place.
  for (const auto& item : items) {
    error = DeleteTree(JoinPath(path, item.name));
    if (error != kErrorSuccess) return error;
  }
  return ::rmdir(native.c_str()) == 0 ? kErrorSuccess : LastError();
}

WinError DeleteFile(const std::u16string& path) {
  return ::unlink(Native(path).c_str()) == 0 ? kErrorSuccess : LastError();
}

WinError ReplaceFile(const std::u16string& from, const std::u16string& to) {
  // rename replaces `to` in one step when both names are on one file system.
  if (::rename(Native(from).c_str(), Native(to).c_str()) != 0) return LastError();
  // Make the rename itself durable: sync the folder that holds both names.
  std::u16string folder = ParentFolder(to);
  if (folder.empty()) folder = u".";
  // A folder that cannot be opened or synced is not reported, since the rename itself has
  // succeeded.
  const int dirFd = ::open(Native(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return kErrorSuccess;
}

WinError ListFolder(const std::u16string& folder, std::vector<FolderItem>* out) {
  const std::string native = Native(folder);
  DIR* dir = ::opendir(native.c_str());
  if (dir == nullptr) return LastError();
  std::vector<FolderItem> items;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    FolderItem item;
    item.name = Utf8ToUtf16(entry->d_name);
    struct stat st;
    const std::string full = native + "/" + entry->d_name;
    // stat follows links; when it fails, the entry is kept as a file of size 0.
    if (::stat(full.c_str(), &st) == 0) {
      item.isFolder = S_ISDIR(st.st_mode);
      item.size = item.isFolder ? 0 : static_cast<uint64_t>(st.st_size);
    }
    items.push_back(std::move(item));
  }
  ::closedir(dir);
  std::sort(items.begin(), items.end(),
            [](const FolderItem& a, const FolderItem& b) { return a.name < b.name; });
  // Entries are appended, so whatever *out held before stays.
  out->insert(out->end(), items.begin(), items.end());
  return kErrorSuccess;
}

std::u16string GetEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value ? Utf8ToUtf16(value) : std::u16string();
}

// Order: VARNELLE_DATA_DIR, then XDG_DATA_HOME, then HOME/.local/share, with /tmp used when HOME
// is unset.
std::u16string AppDataBase() {
  std::u16string base = GetEnvironment("VARNELLE_DATA_DIR");
  if (!base.empty()) return base;
  base = GetEnvironment("XDG_DATA_HOME");
  if (!base.empty()) return base;
  std::u16string home = GetEnvironment("HOME");
  if (home.empty()) home = u"/tmp";
  return JoinPath(JoinPath(home, u".local"), u"share");
}

std::u16string ProgramFolder() {
  char buffer[4096];
  // readlink adds no terminator, so one byte is kept free for it.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // On failure the current folder "." is returned.
  if (n <= 0) return u".";
  buffer[n] = 0;
  return ParentFolder(Utf8ToUtf16(buffer));
}

// ----------------------------------------------------------------- time ----

LocalTime GetLocalTime() {
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts {};
  localtime_r(&now.tv_sec, &parts);
  LocalTime t;
  t.year = static_cast<uint16_t>(parts.tm_year + 1900);
  t.month = static_cast<uint16_t>(parts.tm_mon + 1);
  // tm_wday counts from Sunday = 0, as SYSTEMTIME does.
  t.dayOfWeek = static_cast<uint16_t>(parts.tm_wday);
  t.day = static_cast<uint16_t>(parts.tm_mday);
  t.hour = static_cast<uint16_t>(parts.tm_hour);
  t.minute = static_cast<uint16_t>(parts.tm_min);
  // tm_sec reaches 60 on a leap second, but SYSTEMTIME seconds stop at 59.
  t.second = static_cast<uint16_t>(std::min(parts.tm_sec, 59));
  t.milliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
  return t;
}

uint32_t TickCount() {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The millisecond count is cut to 32 bits, so it wraps about every 49.7 days, as GetTickCount
  // does.
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

void SleepMs(uint32_t milliseconds) {
  // Example: 1500 ms becomes 1 s and 500,000,000 ns.
  timespec pause {static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep writes the time still left into `pause`, so after a signal the sleep resumes for the
  // remainder instead of starting over.
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// ----------------------------------------------------------------- text ----

std::u16string AnsiToWide(const std::string& text) { return Utf8ToUtf16(text); }
std::string WideToAnsi(const std::u16string& text) { return Utf16ToUtf8(text); }

size_t AnsiCharLength(const char* text, size_t available) {
  return Utf8CharLength(text, available);
}

// Counts UTF-8 bytes, so "é" counts 2 against the 255 limit.
size_t FileNameUnits(const std::u16string& name) { return Utf16ToUtf8(name).size(); }

}  // namespace platform

#endif  // !_WIN32
