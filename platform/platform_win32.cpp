// Windows side of the OS layer: kernel32 files and devices, the shell's
// folders, the ANSI code page. HANDLEs travel as FileHandle (intptr_t);
// char16_t and wchar_t are both UTF-16 code units here.
#ifdef _WIN32

#include <windows.h>
#include <winioctl.h>
#include <shlobj.h>

// windows.h maps these names to their W functions; the OS layer defines its
// own functions of the same names.
#undef DeleteFile
#undef ReplaceFile

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cwchar>
#include <cwctype>

#include "platform/platform.h"

namespace platform {

namespace {

// The casts in Wide, FromWide and the text conversions treat char16_t and wchar_t buffers as the
// same memory, so the build fails here rather than misreading text if wchar_t were not 16 bits.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t expected");

// Must run right after the failing call, before any other API call can overwrite the thread's
// last-error value.
WinError LastError() { return static_cast<WinError>(::GetLastError()); }

// The pointer aims into `text`, so it stays valid only while that string lives unchanged. Calls
// such as Wide(VolumeRoot(letter)) are fine because the temporary lasts to the end of the full
// expression.
const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

// Copies up to the first NUL, so `text` must be NUL-terminated.
std::u16string FromWide(const wchar_t* text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text));
}

// FileHandle is intptr_t, so a HANDLE survives the round trip through FromHandle unchanged.
HANDLE ToHandle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }
FileHandle FromHandle(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

// Every value other than ReadWrite opens read-only.
DWORD DesiredAccess(Access access) {
  return access == Access::ReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
}

DWORD CreationDisposition(Disposition disposition) {
  switch (disposition) {
    case Disposition::OpenExisting: return OPEN_EXISTING;
    case Disposition::OpenAlways: return OPEN_ALWAYS;
    case Disposition::CreateAlways: return CREATE_ALWAYS;
    case Disposition::CreateNew: return CREATE_NEW;
  }
  // Reached only for a value outside the enum, such as a cast integer.
  return OPEN_EXISTING;
}

// Opens a file or device shared for reading and writing.
WinError OpenShared(const std::u16string& path, DWORD access, DWORD disposition, DWORD attributes,
                    FileHandle* out) {
  // FILE_SHARE_DELETE is not given, so while this handle is open, other opens that ask for delete
  // access fail.
  const HANDLE handle = ::CreateFileW(Wide(path), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, disposition, attributes, nullptr);
  // On failure the out value becomes kInvalidHandle, which CloseFile skips, so callers may close
  // it unconditionally; ListPhysicalDisks relies on this.
  if (handle == INVALID_HANDLE_VALUE) {
    *out = kInvalidHandle;
    return LastError();
  }
  *out = FromHandle(handle);
  return kErrorSuccess;
}

// A DeviceIoControl that only returns data.
WinError QueryDevice(FileHandle device, DWORD code, void* out, DWORD outBytes) {
  DWORD returned = 0;
  if (!::DeviceIoControl(ToHandle(device), code, nullptr, 0, out, outBytes, &returned, nullptr)) {
    return LastError();
  }
  return kErrorSuccess;
}

// Only these two codes mean "not there"; an error such as access denied means the object exists.
bool IsMissing(WinError error) {
  return error == kErrorFileNotFound || error == kErrorPathNotFound;
}

// "X:\" for the volume-root queries.
std::u16string VolumeRoot(char16_t driveLetter) { return std::u16string{driveLetter, u':', u'\\'}; }

// Process-wide hook that ReadSome consults before each read. It is atomic so one thread can set it
// while others read.
std::atomic<ReadFilter> g_readFilter {nullptr};

// When `text` is shorter than `prefix`, compare sees the whole text against the prefix, and the
// result is unequal, so this is false.
bool StartsWith(const std::u16string& text, const std::u16string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The root of the volume that holds `path` ("E:\", or a mount point).
WinError VolumeRootOf(const std::u16string& path, std::u16string* root) {
  // Paths whose volume root needs more than MAX_PATH units make the call fail, and its error is
  // returned.
  wchar_t buffer[MAX_PATH + 1];
  if (!::GetVolumePathNameW(Wide(path), buffer, MAX_PATH + 1)) return LastError();
  *root = FromWide(buffer);
  return kErrorSuccess;
}

// Where a volume's bytes lie on the physical disks (length 0: to the end).
struct DiskExtent {
  // Physical disk number, as in "\\.\PhysicalDriveN".
  uint32_t disk = 0;
  // Byte offset on that disk where the stretch starts.
  uint64_t offset = 0;
  uint64_t length = 0;
};

// Appends to `out` without clearing it.
WinError VolumeExtents(const std::u16string& volumeDevice, std::vector<DiskExtent>* out) {
  FileHandle volume = kInvalidHandle;
  WinError error = OpenShared(volumeDevice, 0, OPEN_EXISTING, 0, &volume);
  if (error != kErrorSuccess) return error;
  // VOLUME_DISK_EXTENTS already holds one DISK_EXTENT, so the buffer has room for 33. A volume
  // spread over more makes the query fail, and that error is returned.
  constexpr DWORD kMaxExtents = 32;
  std::vector<uint8_t> buffer(sizeof(VOLUME_DISK_EXTENTS) + kMaxExtents * sizeof(DISK_EXTENT));
  error = QueryDevice(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, buffer.data(),
                      static_cast<DWORD>(buffer.size()));
  // Closed before the error check so the handle is released on both paths.
  CloseFile(volume);
  if (error != kErrorSuccess) return error;
  const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(buffer.data());
  // Clamped so the loop can never read past the buffer, whatever count the driver reports.
  const DWORD count = std::min<DWORD>(extents->NumberOfDiskExtents, kMaxExtents);
  for (DWORD i = 0; i < count; ++i) {
    const DISK_EXTENT& extent = extents->Extents[i];
    out->push_back({extent.DiskNumber, static_cast<uint64_t>(extent.StartingOffset.QuadPart),
                    static_cast<uint64_t>(extent.ExtentLength.QuadPart)});
  }
  return kErrorSuccess;
}

// The volume device ("\\?\Volume{...}") of a volume root, without the
// trailing separator that would name its root folder instead.
WinError VolumeDeviceOf(const std::u16string& root, std::u16string* device) {
  // Big enough for a volume GUID name and its terminator; a longer answer fails the call.
  wchar_t name[64];
  if (!::GetVolumeNameForVolumeMountPointW(Wide(root), name, 64)) return LastError();
  *device = FromWide(name);
  // Opening "\\?\Volume{...}\" would open the root folder, but without the backslash CreateFileW
  // opens the volume itself, which the extent query needs.
  if (!device->empty() && device->back() == u'\\') device->pop_back();
  return kErrorSuccess;
}

uint64_t ExtentEnd(const DiskExtent& extent) {
  // Length 0 means "to the end of the disk", and a sum that would overflow saturates. Example:
  // offset UINT64_MAX - 5 with length 10 gives UINT64_MAX.
  if (extent.length == 0 || extent.offset > UINT64_MAX - extent.length) return UINT64_MAX;
  return extent.offset + extent.length;
}

// Half-open ranges on the same disk. Example: [100, 200) and [200, 300) do not overlap, because
// 200 < 200 is false.
bool ExtentsOverlap(const DiskExtent& a, const DiskExtent& b) {
  return a.disk == b.disk && a.offset < ExtentEnd(b) && b.offset < ExtentEnd(a);
}

// The disk extents of the range [offset, offset + length) of a source device:
// a physical disk, or a volume device.
WinError SourceExtents(const std::u16string& devicePath, uint64_t offset, uint64_t length,
                       std::vector<DiskExtent>* out) {
  // swscanf returns 1 only when the literal prefix matches and digits follow it. The requested
  // range is then taken as disk bytes directly.
  unsigned disk = 0;
  if (std::swscanf(Wide(devicePath), L"\\\\.\\PhysicalDrive%u", &disk) == 1) {
    out->push_back({disk, offset, length});
    return kErrorSuccess;
  }
  const WinError error = VolumeExtents(devicePath, out);
  // A single-extent volume maps its volume-relative range onto the disk. Example: extent offset
  // 1048576, length 1000000, with offset 500 and length 0, becomes offset 1049076, length 999500.
  // Volumes with several extents keep them whole, so the whole volume is compared.
  if (error == kErrorSuccess && out->size() == 1) {
    DiskExtent& extent = out->front();
    extent.offset += std::min(offset, extent.length);
    extent.length = length != 0 ? length : extent.length - std::min(offset, extent.length);
  }
  return error;
}

// "\\.\E:" and a volume root "e:\": the same drive letter, in any case.
bool SameDriveLetter(const std::u16string& devicePath, const std::u16string& root) {
  if (devicePath.size() != 6 || !StartsWith(devicePath, u"\\\\.\\") || devicePath[5] != u':' ||
      root.size() < 2 || root[1] != u':') {
    return false;
  }
  return ::towupper(static_cast<wint_t>(devicePath[4])) == ::towupper(static_cast<wint_t>(root[0]));
}

}  // namespace

// ---------------------------------------------------------------- files ----

WinError OpenFile(const std::u16string& path, Access access, Disposition disposition,
                  FileHandle* out, bool hidden) {
  // Creating or truncating a file needs write access, as on the Linux side.
  if (disposition != Disposition::OpenExisting) access = Access::ReadWrite;
  // The attribute matters only where CreateFileW creates or overwrites the file.
  const DWORD attributes = hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL;
  const WinError error = OpenShared(path, DesiredAccess(access), CreationDisposition(disposition),
                                    attributes, out);
  if (error != kErrorSuccess) return error;
  // A pipe or a console is never a disk or a file of ours.
  if (::GetFileType(ToHandle(*out)) != FILE_TYPE_DISK) {
    // The handle is closed and the out value reset, so a caller never holds a handle that failed
    // this check.
    CloseFile(*out);
    *out = kInvalidHandle;
    return kErrorBadFileType;
  }
  return kErrorSuccess;
}

WinError GetPathKind(const std::u16string& path, PathKind* kind) {
  // A "\\.\" path is called a device without asking the system, so this succeeds even for a device
  // that does not exist.
  if (StartsWith(path, u"\\\\.\\")) {
    *kind = PathKind::Device;
    return kErrorSuccess;
  }
  const DWORD attributes = ::GetFileAttributesW(Wide(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  *kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::File;
  return kErrorSuccess;
}

// The volume serial number plus the 64-bit file index identify the file. Two handles to the same
// file give equal identities whatever path opened them.
WinError GetFileIdentity(FileHandle handle, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(ToHandle(handle), &info)) return LastError();
  identity->volume = info.dwVolumeSerialNumber;
  // The index is split into two DWORDs, joined here as high << 32 | low.
  identity->file = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return kErrorSuccess;
}

void SetReadFilter(ReadFilter filter) { g_readFilter.store(filter); }

bool ReadsFiltered() { return g_readFilter.load() != nullptr; }

// Image files are read with ReadFile on Windows.
WinError MapFileView(FileHandle /*handle*/, uint64_t /*length*/, const uint8_t** view) {
  *view = nullptr;
  return kErrorNotSupported;
}

void UnmapFileView(const uint8_t* /*view*/, uint64_t /*length*/) {}

void ReleaseFileView(const uint8_t* /*view*/, uint64_t /*offset*/, uint64_t /*bytes*/) {}

// Never ready, since no view is ever made.
bool FileViewReady(const uint8_t* /*view*/, uint64_t /*offset*/, uint64_t /*bytes*/) {
  return false;
}

// Defaults to [offset, UINT64_MAX), which means "everything from offset may hold data". It is
// narrowed only for a sparse file whose size reaches offset.
void FileDataStretch(FileHandle handle, uint64_t offset, uint64_t* dataStart, uint64_t* dataEnd) {
  *dataStart = offset;
  *dataEnd = UINT64_MAX;
  const HANDLE file = ToHandle(handle);
  LARGE_INTEGER size;
  BY_HANDLE_FILE_INFORMATION info;
  // Only a sparse file has holes (a device fails both questions).
  if (offset > static_cast<uint64_t>(LLONG_MAX) || !::GetFileSizeEx(file, &size) ||
      static_cast<uint64_t>(size.QuadPart) < offset || !::GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) == 0)
    return;
  FILE_ALLOCATED_RANGE_BUFFER query;
  query.FileOffset.QuadPart = static_cast<LONGLONG>(offset);
  // Never negative, because the check above made size >= offset.
  query.Length.QuadPart = size.QuadPart - static_cast<LONGLONG>(offset);
  FILE_ALLOCATED_RANGE_BUFFER first;
  DWORD returned = 0;
  // Only the first stretch is wanted: more of them answer ERROR_MORE_DATA.
  if (!::DeviceIoControl(file, FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query, &first,
                         sizeof first, &returned, nullptr) &&
      ::GetLastError() != ERROR_MORE_DATA)
    return;
  // No allocated range lies in [offset, size), so the rest is a hole. Both bounds become the file
  // size.
  if (returned < sizeof first) {  // nothing stored from `offset` on
    *dataStart = static_cast<uint64_t>(size.QuadPart);
    *dataEnd = *dataStart;
    return;
  }
  // Example: a sparse file of 10 MiB with data only in [4 MiB, 6 MiB), asked from offset 1 MiB,
  // gives dataStart 4 MiB and dataEnd 6 MiB. max() keeps dataStart at offset when the returned
  // range starts before it.
  const uint64_t stretchStart = static_cast<uint64_t>(first.FileOffset.QuadPart);
  *dataStart = std::max(offset, stretchStart);
  *dataEnd = stretchStart + static_cast<uint64_t>(first.Length.QuadPart);
}

void CloseFile(FileHandle handle) {
  if (handle != kInvalidHandle) ::CloseHandle(ToHandle(handle));
}

WinError Seek(FileHandle handle, uint64_t offset) {
  // LARGE_INTEGER is signed; a larger offset would turn negative in the cast.
  if (offset > static_cast<uint64_t>(LLONG_MAX)) return kErrorInvalidParameter;
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(ToHandle(handle), distance, nullptr, FILE_BEGIN)) return LastError();
  return kErrorSuccess;
}

WinError ReadSome(FileHandle handle, void* buffer, uint32_t bytes, uint32_t* done) {
  // The filter gets the current position and may lower `bytes` or refuse the read. If the position
  // cannot be read, the filter is skipped and the read goes ahead unfiltered.
  if (const ReadFilter filter = g_readFilter.load()) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    LARGE_INTEGER position;
    if (::SetFilePointerEx(ToHandle(handle), zero, &position, FILE_CURRENT)) {
      const WinError error = filter(handle, static_cast<uint64_t>(position.QuadPart), &bytes);
      if (error != kErrorSuccess) {
        *done = 0;
        return error;
      }
    }
  }
  DWORD moved = 0;
  // May read fewer bytes than asked, and 0 at end of file, so callers must loop on `done`.
  const BOOL ok = ::ReadFile(ToHandle(handle), buffer, bytes, &moved, nullptr);
  *done = ok ? moved : 0;
  return ok ? kErrorSuccess : LastError();
}

// Writes may be partial; `done` tells how far the write got, and it is 0 on failure.
WinError WriteSome(FileHandle handle, const void* buffer, uint32_t bytes, uint32_t* done) {
  DWORD moved = 0;
  const BOOL ok = ::WriteFile(ToHandle(handle), buffer, bytes, &moved, nullptr);
  *done = ok ? moved : 0;
  return ok ? kErrorSuccess : LastError();
}

// Example: an empty regular file gives 0 from GetFileSizeEx, then the length query fails, so the
// result is success with 0. A volume gives 0 or an error, then the length query supplies its size.
// If both calls fail, `size` is left untouched and the first error is returned.
WinError GetFileSize(FileHandle handle, uint64_t* size) {
  // A disk or volume handle answers 0 (or fails) here; its length comes from
  // the length query instead.
  LARGE_INTEGER fileSize;
  fileSize.QuadPart = 0;
  const WinError fileError = ::GetFileSizeEx(ToHandle(handle), &fileSize) ? kErrorSuccess
                                                                          : LastError();
  if (fileError == kErrorSuccess && fileSize.QuadPart > 0) {
    *size = static_cast<uint64_t>(fileSize.QuadPart);
    return kErrorSuccess;
  }
  uint64_t deviceBytes = 0;
  if (GetDiskLengthInfo(handle, &deviceBytes) == kErrorSuccess) {
    *size = deviceBytes;
    return kErrorSuccess;
  }
  if (fileError == kErrorSuccess) *size = 0;
  return fileError;
}

WinError FlushFile(FileHandle handle) {
  return ::FlushFileBuffers(ToHandle(handle)) ? kErrorSuccess : LastError();
}

WinError SetFileLength(FileHandle handle, uint64_t length) {
  // SetEndOfFile works at the file pointer; put the pointer back afterwards so
  // that this behaves like ftruncate.
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  LARGE_INTEGER position;
  // The saved position is restored afterwards even when truncation fails. A position past the new
  // end stays there, as with ftruncate.
  if (!::SetFilePointerEx(ToHandle(handle), zero, &position, FILE_CURRENT)) return LastError();
  WinError error = Seek(handle, length);
  if (error == kErrorSuccess && !::SetEndOfFile(ToHandle(handle))) error = LastError();
  ::SetFilePointerEx(ToHandle(handle), position, nullptr, FILE_BEGIN);
  return error;
}

// FILETIME counts 100-nanosecond ticks since 1601 (UTC) in two DWORDs, joined high << 32 | low.
WinError GetFileWriteTime(FileHandle handle, uint64_t* fileTime) {
  FILETIME written;
  if (!::GetFileTime(ToHandle(handle), nullptr, nullptr, &written)) return LastError();
  *fileTime = (uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime;
  return kErrorSuccess;
}

WinError SetFileTimes(FileHandle handle, uint64_t created, uint64_t modified) {
  auto asFileTime = [](uint64_t value) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
  };
  const FILETIME creation = asFileTime(created);
  const FILETIME written = asFileTime(modified);
  // A zero time passes null, which leaves that time unchanged. The last-access time is never
  // touched.
  if (!::SetFileTime(ToHandle(handle), created != 0 ? &creation : nullptr, nullptr,
                     modified != 0 ? &written : nullptr))
    return LastError();
  return kErrorSuccess;
}

// ---------------------------------------------------------------- disks ----

std::u16string PhysicalDiskPath(uint32_t diskNumber) {
  wchar_t path[32];
  // Example: disk 7 gives "\\.\PhysicalDrive7".
  std::swprintf(path, 32, L"\\\\.\\PhysicalDrive%u", diskNumber);
  return FromWide(path);
}

std::vector<std::u16string> ListPhysicalDisks() {
  // Disk numbers may have gaps; probe the usual range without asking for any
  // access (that needs no rights). A disk that exists but refuses the probe
  // is still listed.
  constexpr uint32_t kProbedDisks = 64;
  std::vector<std::u16string> paths;
  for (uint32_t n = 0; n < kProbedDisks; ++n) {
    const std::u16string path = PhysicalDiskPath(n);
    FileHandle probe = kInvalidHandle;
    const WinError error = OpenShared(path, 0, OPEN_EXISTING, 0, &probe);
    CloseFile(probe);
    // Access denied and any other error apart from "not found" count as present.
    if (!IsMissing(error)) paths.push_back(path);
  }
  return paths;
}

WinError OpenPhysicalDisk(uint32_t diskNumber, Access access, FileHandle* out) {
  return OpenShared(PhysicalDiskPath(diskNumber), DesiredAccess(access), OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, out);
}

WinError GetDiskGeometry(FileHandle disk, DiskGeometry* out) {
  // Zeroed first because QueryDevice cannot report a short answer.
  DISK_GEOMETRY geometry {};
  const WinError error =
      QueryDevice(disk, IOCTL_DISK_GET_DRIVE_GEOMETRY, &geometry, sizeof geometry);
  if (error != kErrorSuccess) return error;
  out->cylinders = geometry.Cylinders.QuadPart;
  out->mediaType = static_cast<uint32_t>(geometry.MediaType);
  out->tracksPerCylinder = geometry.TracksPerCylinder;
  out->sectorsPerTrack = geometry.SectorsPerTrack;
  out->bytesPerSector = geometry.BytesPerSector;
  return kErrorSuccess;
}

// Always unsupported here; callers must open the disk and use GetDiskLengthInfo.
WinError GetDiskSizeWithoutOpening(const std::u16string&, uint64_t*) { return kErrorNotSupported; }

WinError GetDiskLengthInfo(FileHandle disk, uint64_t* bytes) {
  GET_LENGTH_INFORMATION length {};
  const WinError error = QueryDevice(disk, IOCTL_DISK_GET_LENGTH_INFO, &length, sizeof length);
  if (error != kErrorSuccess) return error;
  *bytes = static_cast<uint64_t>(length.Length.QuadPart);
  return kErrorSuccess;
}

WinError FlushVolumeByLetter(char16_t driveLetter) {
  // Builds "\\.\E:", the volume device of that drive letter.
  const std::u16string path{u'\\', u'\\', u'.', u'\\', driveLetter, u':'};
  FileHandle volume = kInvalidHandle;
  // Flushing a volume handle flushes the cached data of the whole volume, which needs write
  // access.
  WinError error = OpenShared(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, 0, &volume);
  if (error != kErrorSuccess) return error;
  error = FlushFile(volume);
  CloseFile(volume);
  return error;
}

WinError GetVolumeFreeBytes(char16_t driveLetter, uint64_t* bytes) {
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
  if (!::GetDiskFreeSpaceW(Wide(VolumeRoot(driveLetter)), &sectorsPerCluster, &bytesPerSector,
                           &freeClusters, &totalClusters)) {
    return LastError();
  }
  *bytes = uint64_t{bytesPerSector} * sectorsPerCluster * freeClusters;
  return kErrorSuccess;
}

WinError GetVolumeFileSystem(char16_t driveLetter, std::u16string* name) {
  wchar_t volumeName[256];
  // File system names such as "NTFS" must fit in 32 units, or the call fails.
  wchar_t fileSystem[32];
  if (!::GetVolumeInformationW(Wide(VolumeRoot(driveLetter)), volumeName, 256, nullptr, nullptr,
                               nullptr, fileSystem, 32)) {
    return LastError();
  }
  *name = FromWide(fileSystem);
  return kErrorSuccess;
}

WinError FolderOverlapsDevice(const std::u16string& folder, const std::u16string& devicePath,
                              uint64_t offset, uint64_t length, bool* overlaps) {
  *overlaps = false;
  std::u16string root;
  WinError error = VolumeRootOf(folder, &root);
  if (error != kErrorSuccess) return error;
  // The drive letters alone already tell for a volume source; the disk
  // extents also catch a disk copied whole and a volume under another name.
  if (SameDriveLetter(devicePath, root)) {
    *overlaps = true;
    return kErrorSuccess;
  }
  std::u16string volume;
  std::vector<DiskExtent> destination;
  error = VolumeDeviceOf(root, &volume);
  // The destination is the physical extents of the volume that holds `folder`.
  if (error == kErrorSuccess) error = VolumeExtents(volume, &destination);
  if (error != kErrorSuccess) return error;
  std::vector<DiskExtent> source;
  error = SourceExtents(devicePath, offset, length, &source);
  if (error != kErrorSuccess) return error;
  // Every pair is compared; one overlapping pair sets the result.
  for (const DiskExtent& a : source) {
    for (const DiskExtent& b : destination) {
      if (ExtentsOverlap(a, b)) *overlaps = true;
    }
  }
  return kErrorSuccess;
}

WinError GetFolderFileSystem(const std::u16string& folder, std::u16string* name) {
  std::u16string root;
  const WinError error = VolumeRootOf(folder, &root);
  if (error != kErrorSuccess) return error;
  wchar_t fileSystem[MAX_PATH + 1];
  if (!::GetVolumeInformationW(Wide(root), nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                               MAX_PATH + 1)) {
    return LastError();
  }
  *name = FromWide(fileSystem);
  return kErrorSuccess;
}

WinError GetFolderFreeBytes(const std::u16string& folder, uint64_t* bytes) {
  ULARGE_INTEGER available;
  // Counts bytes available to the calling user, so disk quotas apply. Any folder on the volume is
  // accepted.
  if (!::GetDiskFreeSpaceExW(Wide(folder), &available, nullptr, nullptr)) return LastError();
  *bytes = available.QuadPart;
  return kErrorSuccess;
}

// -------------------------------------------------------------- folders ----

bool PathExists(const std::u16string& path) {
  // Any failure counts as missing, including access denied.
  return ::GetFileAttributesW(Wide(path)) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::u16string& path) {
  const DWORD attributes = ::GetFileAttributesW(Wide(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

WinError CreateFolder(const std::u16string& path) {
  // Creates one level only: the parent must exist, and an existing folder is an error.
  return ::CreateDirectoryW(Wide(path), nullptr) ? kErrorSuccess : LastError();
}

WinError DeleteTree(const std::u16string& path) {
  const DWORD attributes = ::GetFileAttributesW(Wide(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const WinError error = LastError();
    // A missing path counts as already deleted, so repeating the call succeeds.
    return IsMissing(error) ? kErrorSuccess : error;
  }
  // Read-only entries cannot be deleted until the attribute is cleared.
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    ::SetFileAttributesW(Wide(path), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return DeleteFile(path);
  // A junction or folder link is removed itself; what it points to stays.
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    std::vector<FolderItem> items;
    WinError error = ListFolder(path, &items);
    if (error != kErrorSuccess) return error;
    for (const auto& item : items) {
      // Stops at the first error and leaves the rest of the tree in place.
      error = DeleteTree(JoinPath(path, item.name));
      if (error != kErrorSuccess) return error;
    }
  }
  return ::RemoveDirectoryW(Wide(path)) ? kErrorSuccess : LastError();
}

WinError DeleteFile(const std::u16string& path) {
  return ::DeleteFileW(Wide(path)) ? kErrorSuccess : LastError();
}

WinError ReplaceFile(const std::u16string& from, const std::u16string& to) {
  // Without MOVEFILE_COPY_ALLOWED, a move to another volume fails. Write-through makes the call
  // return only after the move is flushed.
  if (!::MoveFileExW(Wide(from), Wide(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return LastError();
  }
  return kErrorSuccess;
}

WinError ListFolder(const std::u16string& folder, std::vector<FolderItem>* out) {
  WIN32_FIND_DATAW found;
  // The "*" pattern lists every entry, "." and ".." included, which the loop skips.
  const HANDLE search = ::FindFirstFileW(Wide(JoinPath(folder, u"*")), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const WinError error = LastError();
    // An empty drive root has not even "." and "..".
    return error == kErrorFileNotFound && IsFolder(folder) ? kErrorSuccess : error;
  }
  std::vector<FolderItem> items;
  do {
    const std::u16string name = FromWide(found.cFileName);
    if (name == u"." || name == u"..") continue;
    FolderItem item;
    item.name = name;
    item.isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Folders always report size 0.
    item.size = item.isFolder ? 0 : (uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
    items.push_back(std::move(item));
  } while (::FindNextFileW(search, &found));
  // Read before FindClose, which could overwrite the error. Only ERROR_NO_MORE_FILES means the
  // listing finished.
  const WinError error = LastError();
  ::FindClose(search);
  if (error != ERROR_NO_MORE_FILES) return error;
  // Compares raw UTF-16 code units, so the order is case-sensitive: "B" sorts before "a".
  std::sort(items.begin(), items.end(),
            [](const FolderItem& a, const FolderItem& b) { return a.name < b.name; });
  // Appended without clearing `out`; on any error nothing is appended.
  out->insert(out->end(), items.begin(), items.end());
  return kErrorSuccess;
}

std::u16string GetEnvironment(const char* name) {
  const std::u16string wideName = Utf8ToUtf16(name);
  std::u16string value(64, u'\0');
  for (;;) {
    const DWORD length = ::GetEnvironmentVariableW(
        Wide(wideName), reinterpret_cast<wchar_t*>(&value[0]), static_cast<DWORD>(value.size()));
    // A missing variable and an empty one both give an empty string.
    if (length == 0) return std::u16string();
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    // Example: a value of 100 units with a buffer of 64 returns 101. The retry with 101 returns
    // 100, which is less, so the string is trimmed to 100.
    value.assign(length, u'\0');  // length includes the terminating NUL here
  }
}

std::u16string AppDataBase() {
  // A non-empty environment override wins over the shell folder.
  const std::u16string base = GetEnvironment("VARNELLE_DATA_DIR");
  if (!base.empty()) return base;
  wchar_t folder[MAX_PATH];
  // TRUE creates the roaming application-data folder if it is missing. Failure gives an empty
  // string.
  if (!::SHGetSpecialFolderPathW(nullptr, folder, CSIDL_APPDATA, TRUE)) return std::u16string();
  return FromWide(folder);
}

std::u16string ProgramFolder() {
  std::u16string path(MAX_PATH, u'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(&path[0]),
                                              static_cast<DWORD>(path.size()));
    // With no usable name, the current folder "." stands in.
    if (length == 0) return u".";
    if (length < path.size()) {
      path.resize(length);
      return ParentFolder(path);
    }
    // A cut name returns the buffer size. The buffer grows from 260 to 520, and so on up to 33280;
    // if that is still too small, "." is returned.
    if (path.size() >= 32768) return u".";
    path.assign(path.size() * 2, u'\0');  // the name was cut: try a larger buffer
  }
}

// ----------------------------------------------------------------- time ----

LocalTime GetLocalTime() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  LocalTime t;
  t.year = now.wYear;
  t.month = now.wMonth;
  // As in SYSTEMTIME, 0 means Sunday.
  t.dayOfWeek = now.wDayOfWeek;
  t.day = now.wDay;
  t.hour = now.wHour;
  t.minute = now.wMinute;
  t.second = now.wSecond;
  t.milliseconds = now.wMilliseconds;
  return t;
}

// Milliseconds since the system started; it wraps to 0 after 2^32 ms (about 49.7 days).
uint32_t TickCount() { return ::GetTickCount(); }

void SleepMs(uint32_t milliseconds) { ::Sleep(milliseconds); }

// ----------------------------------------------------------------- text ----

std::u16string AnsiToWide(const std::string& text) {
  // Empty input is answered directly, since the API fails on a length of 0. Input too long for an
  // int also gives an empty string.
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return std::u16string();
  const int inLength = static_cast<int>(text.size());
  // The first pass only measures the output. The explicit length means no NUL is counted or
  // written.
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), inLength, nullptr, 0);
  if (length <= 0) return std::u16string();
  std::u16string out(static_cast<size_t>(length), u'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), inLength, reinterpret_cast<wchar_t*>(&out[0]),
                        length);
  return out;
}

std::string WideToAnsi(const std::u16string& text) {
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return std::string();
  const auto* in = reinterpret_cast<const wchar_t*>(text.data());
  const int inLength = static_cast<int>(text.size());
  // Characters that the ANSI code page cannot hold become its default character.
  const int length =
      ::WideCharToMultiByte(CP_ACP, 0, in, inLength, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string out(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, in, inLength, &out[0], length, nullptr, nullptr);
  return out;
}

// Counts UTF-16 code units, so a character outside the BMP counts as 2.
size_t FileNameUnits(const std::u16string& name) { return name.size(); }

// Returns how many bytes the first character of `text` takes in the ANSI code page, never more
// than `available`.
size_t AnsiCharLength(const char* text, size_t available) {
  if (available == 0) return 0;
  if (::GetACP() == CP_UTF8) return Utf8CharLength(text, available);
  const auto lead = static_cast<BYTE>(text[0]);
  // In a double-byte code page a lead byte starts a two-byte character, but only when both bytes
  // are present. In a single-byte code page there are no lead bytes, so the answer is 1.
  return available >= 2 && ::IsDBCSLeadByteEx(CP_ACP, lead) ? 2 : 1;
}

}  // namespace platform

#endif  // _WIN32
