// The small OS layer the portable core talks through. Everything the scan
// engines, scan logs and jobs need from the system is here; the Win32 side
// lives in *_win32.cpp, the Linux side in *_posix.cpp. Results are Win32
// error codes on every platform (see win32_errors.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32_errors.h"

namespace platform {

// ---------------------------------------------------------------- files ----

// An open file or device. On Windows a HANDLE, on Linux a file descriptor.
using FileHandle = intptr_t;
constexpr FileHandle kInvalidHandle = -1;

enum class Access {
  Read,       // GENERIC_READ
  ReadWrite,  // GENERIC_READ | GENERIC_WRITE
};

enum class Disposition {
  OpenExisting,  // OPEN_EXISTING: fails with 2 when missing
  OpenAlways,    // OPEN_ALWAYS: opens or creates, keeps the content
  CreateAlways,  // CREATE_ALWAYS: creates or truncates to 0 bytes
  CreateNew,     // CREATE_NEW: fails with 80 when the file exists
};

// Files and devices are always opened shared for reading and writing
// (FILE_SHARE_READ | FILE_SHARE_WRITE), buffered. `hidden` asks for
// FILE_ATTRIBUTE_HIDDEN on a file that is created (ignored on Linux).
WinError OpenFile(const std::u16string& path, Access access, Disposition disposition,
                  FileHandle* out, bool hidden = false);
void CloseFile(FileHandle handle);

// Moves the file pointer to an absolute byte offset (FILE_BEGIN).
WinError Seek(FileHandle handle, uint64_t offset);
// One system read / write of at most `bytes` from the current position; the
// count actually moved is stored in *done (0 at end of file).
WinError ReadSome(FileHandle handle, void* buffer, uint32_t bytes, uint32_t* done);
WinError WriteSome(FileHandle handle, const void* buffer, uint32_t bytes, uint32_t* done);
// Size in bytes of a file, or of a block device.
WinError GetFileSize(FileHandle handle, uint64_t* size);
WinError FlushFile(FileHandle handle);
// Sets the end of the file at `length` bytes (SetEndOfFile).
WinError SetFileLength(FileHandle handle, uint64_t length);
// The file's last-write time as a FILETIME (GetFileTime).
WinError GetFileWriteTime(FileHandle handle, uint64_t* fileTime);
// Sets a file's creation and last-write times (FILETIME; 0 leaves a time
// as it is). Linux keeps no creation time: only the last-write time is set.
WinError SetFileTimes(FileHandle handle, uint64_t created, uint64_t modified);

// What a path names, without opening it (symbolic links followed). The
// result is the system's answer when the path cannot be examined: 2 when it
// is missing, 5 when a folder on the way may not be searched,
// kErrorCantResolveFilename for a symbolic-link loop.
enum class PathKind {
  File,         // a regular file
  Folder,
  Device,       // a block device (Linux) or a device path "\\.\..." (Windows)
  SpecialFile,  // a FIFO, socket or character device: never a disk or an image
};
WinError GetPathKind(const std::u16string& path, PathKind* kind);

// Which file an open handle refers to: equal identities are the same file
// (or device), whatever path opened it.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;
  bool operator==(const FileIdentity& other) const {
    return volume == other.volume && file == other.file;
  }
};
WinError GetFileIdentity(FileHandle handle, FileIdentity* identity);

// Tests only: while set, every ReadSome first passes the handle, its current
// offset and the byte count to the filter, which may shorten the read
// (*bytes, never to 0) or fail it with an error of its own, as a failing disk
// does. Null removes it.
using ReadFilter = WinError (*)(FileHandle handle, uint64_t offset, uint32_t* bytes);
void SetReadFilter(ReadFilter filter);
// Whether a read filter is set: then no read may be answered without ReadSome.
bool ReadsFiltered();

// A read-only view of a whole regular file, so that a reader can look at
// the cached data in place instead of copying it. Only regular files are
// mapped (never a device: a failing disk must answer its reads with an
// error); kErrorNotSupported where the system offers no such view (the
// Win32 side, a device, an empty file). The view must be released with
// UnmapFileView before the handle is closed.
WinError MapFileView(FileHandle handle, uint64_t length, const uint8_t** view);
void UnmapFileView(const uint8_t* view, uint64_t length);
// Brings the bytes [offset, offset + bytes) of a view into memory and tells
// whether they are there, so that touching them cannot meet an I/O error:
// false when a page cannot be read (the stretch is then read through
// ReadSome, which reports the error) and while a read filter is set, so
// that the filter sees every read (an empty stretch asks only that).
bool FileViewReady(const uint8_t* view, uint64_t offset, uint64_t bytes);
// Lets go of the memory the view's bytes [offset, offset + bytes) take in
// this process (the system keeps its cache of the file); touching them
// again brings them back.
void ReleaseFileView(const uint8_t* view, uint64_t offset, uint64_t bytes);

// The stretch of stored data [*dataStart, *dataEnd) at or after byte
// `offset` of a file: in a sparse file the bytes before *dataStart are a
// hole, which reads as zeros without being stored anywhere. *dataStart is
// `offset` itself when data is stored there, and the file's length when only
// a hole follows. Where the system cannot tell (no such query, a device),
// every byte counts as data: [offset, UINT64_MAX).
void FileDataStretch(FileHandle handle, uint64_t offset, uint64_t* dataStart, uint64_t* dataEnd);

// ---------------------------------------------------------------- disks ----

// DISK_GEOMETRY as IOCTL_DISK_GET_DRIVE_GEOMETRY answers it.
struct DiskGeometry {
  int64_t cylinders = 0;
  uint32_t mediaType = 0;  // kMediaRemovable, kMediaFixed, ...
  uint32_t tracksPerCylinder = 0;
  uint32_t sectorsPerTrack = 0;
  uint32_t bytesPerSector = 0;
};
constexpr uint32_t kMediaRemovable = 11;
constexpr uint32_t kMediaFixed = 12;

// The device path of physical disk N: "\\.\PhysicalDrive%d" on Windows; on
// Linux the N-th whole-disk block device of /sys/block in name order (loop,
// ram and zram devices are left out unless VARNELLE_INCLUDE_LOOP=1). Empty
// when there is no such disk.
std::u16string PhysicalDiskPath(uint32_t diskNumber);
// The device paths of all physical disks, in disk-number order.
std::vector<std::u16string> ListPhysicalDisks();
// Opens physical disk N with the given access (shared read/write).
WinError OpenPhysicalDisk(uint32_t diskNumber, Access access, FileHandle* out);
WinError GetDiskGeometry(FileHandle disk, DiskGeometry* out);
// A disk's size in bytes as the system reports it without opening the disk
// (Linux: /sys/class/block/NAME/size), for a disk this user may not open.
// kErrorNotSupported where the system has no such report (Windows).
WinError GetDiskSizeWithoutOpening(const std::u16string& devicePath, uint64_t* bytes);
// IOCTL_DISK_GET_LENGTH_INFO: the disk's length in bytes.
WinError GetDiskLengthInfo(FileHandle disk, uint64_t* bytes);

// Volumes by drive letter (Windows only; Linux answers kErrorNotSupported).
WinError FlushVolumeByLetter(char16_t driveLetter);
WinError GetVolumeFreeBytes(char16_t driveLetter, uint64_t* bytes);
WinError GetVolumeFileSystem(char16_t driveLetter, std::u16string* name);

// Where an image file written into `folder` would land, compared with the
// byte range [offset, offset + length) of the device at `devicePath` (length
// 0: to the device's end). *overlaps is true when the folder's volume is that
// device, lies inside that range of it (a partition of a disk being copied)
// or holds it (the whole disk of a partition being copied), also through
// layered devices (device mapper, RAID). A device path that is no device
// gives false.
WinError FolderOverlapsDevice(const std::u16string& folder, const std::u16string& devicePath,
                              uint64_t offset, uint64_t length, bool* overlaps);
#ifndef _WIN32
// The comparison of FolderOverlapsDevice on Linux device numbers, with the
// block-device tree read below `sysfsRoot` ("/sys" on a running system; tests
// give a tree of their own): partitions from their "partition", "start" and
// "size" files, layered devices from "slaves".
bool DeviceRangesOverlap(const std::string& sysfsRoot, uint64_t sourceDevice, uint64_t offset,
                         uint64_t length, uint64_t destinationDevice);
#endif
// The file-system name of the volume that holds `folder` as Windows names it
// ("NTFS", "FAT32", "FAT", "exFAT", ...; on Linux FAT volumes are named
// "FAT12", "FAT16" or "FAT32" by their cluster count). Empty when unknown.
WinError GetFolderFileSystem(const std::u16string& folder, std::u16string* name);
// The bytes this user may still write on the volume that holds `folder`.
WinError GetFolderFreeBytes(const std::u16string& folder, uint64_t* bytes);
// The Windows name of a Linux file system by its statfs type and block
// count: FAT is "FAT12", "FAT16" or "FAT32" by its count of clusters (a FAT
// volume's blocks are its clusters). Empty for types without a size rule
// that Windows would name differently. Defined everywhere so tests can check
// it.
std::u16string LinuxFileSystemName(uint64_t statfsType, uint64_t blocks);

// -------------------------------------------------------------- folders ----

constexpr char16_t kPathSeparator =
#ifdef _WIN32
    u'\\';
#else
    u'/';
#endif

// `folder` + separator + `name`, with exactly one separator between them.
std::u16string JoinPath(const std::u16string& folder, const std::u16string& name);
// The folder part of a path (PathRemoveFileSpecW): everything before the last
// separator; empty when there is none.
std::u16string ParentFolder(const std::u16string& path);

// The longest file or folder name the file system takes, counted as
// FileNameUnits counts it.
constexpr size_t kMaxFileNameUnits = 255;
// A name's length as the file system counts it against that limit: UTF-16
// code units on Windows, UTF-8 bytes elsewhere.
size_t FileNameUnits(const std::u16string& name);

bool PathExists(const std::u16string& path);
bool IsFolder(const std::u16string& path);
// Creates one folder; kErrorAlreadyExists (183) when it is there already.
WinError CreateFolder(const std::u16string& path);
// Creates a folder with every missing parent (SHCreateDirectory): 0 when it
// was made, kErrorAlreadyExists when it existed.
WinError CreateFolderTree(const std::u16string& path);
// Deletes a folder and everything in it; 0 also when it did not exist.
WinError DeleteTree(const std::u16string& path);
WinError DeleteFile(const std::u16string& path);
// Replaces `to` by `from` in one step (rename with replace, write-through),
// so that a crash leaves either the old or the new file.
WinError ReplaceFile(const std::u16string& from, const std::u16string& to);
// Puts `bytes` in place of the file at `path` in one step: they are written
// whole into `path` + ".tmp", forced to the disk, and the temporary file then
// replaces `path`, so a crash leaves either the old or the new file. On
// failure the temporary file is deleted and `path` stays as it was.
WinError ReplaceWholeFile(const std::u16string& path, const void* bytes, uint32_t count);

struct FolderItem {
  std::u16string name;
  bool isFolder = false;
  uint64_t size = 0;
};
// The entries of a folder without "." and "..", sorted by name (code units).
WinError ListFolder(const std::u16string& folder, std::vector<FolderItem>* out);

// The base of the application-data folder: VARNELLE_DATA_DIR when set, else
// CSIDL_APPDATA on Windows, $XDG_DATA_HOME or ~/.local/share on Linux.
std::u16string AppDataBase();
// The folder of the running executable, without a trailing separator.
std::u16string ProgramFolder();
// The value of an environment variable; empty when unset.
std::u16string GetEnvironment(const char* name);

// ----------------------------------------------------------------- time ----

// SYSTEMTIME's layout and meaning.
struct LocalTime {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t dayOfWeek = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;
};
LocalTime GetLocalTime();
// Milliseconds since some fixed moment, wrapping at 2^32 (GetTickCount).
uint32_t TickCount();
void SleepMs(uint32_t milliseconds);

// FILETIME (100 ns units since 1601-01-01) <-> calendar time, pure
// arithmetic without any time-zone conversion. Years 1601..30827.
bool SystemTimeToFileTime(const LocalTime& time, uint64_t* fileTime);
bool FileTimeToSystemTime(uint64_t fileTime, LocalTime* time);

// ----------------------------------------------------------------- text ----

// 8-bit text of the system code page (the ANSI code page on Windows, UTF-8 on
// Linux) <-> UTF-16. Invalid input converts to U+FFFD / '?', never fails.
std::u16string AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::u16string& text);
// Byte length (1..4) of the character that starts at `text`, given that
// `available` bytes remain (DBCS lead bytes on Windows, UTF-8 on Linux);
// never more than `available`.
size_t AnsiCharLength(const char* text, size_t available);
// The same for UTF-8 on every platform: 1 for a malformed or cut sequence.
size_t Utf8CharLength(const char* text, size_t available);

// UTF-8 <-> UTF-16, the same on every platform (command line, JSON output).
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);

// The Win32 code for a POSIX errno value (ENOENT 2, EACCES 5, ENOSPC 112,
// EIO 30, ...). Defined on every platform so tests can check the table.
WinError ErrnoToWin32(int errnoValue);

}  // namespace platform
