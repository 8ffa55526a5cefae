// The enumeration's device layer on Windows: the mount manager lists the
// volumes of the hard disks, each volume's GUID path answers its partition
// information, disk number, file system, label and free space, and the
// physical disks answer their geometry. Every answer of the system is
// bounds-checked before it is read. Volumes and disks are opened for reading
// only: the enumeration never writes, and a write-protected card must list.
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <vector>

#include "storage/volume_enumerator.h"

namespace {

constexpr DWORD kQueryPoints = 0x006D0008;            // IOCTL_MOUNTMGR_QUERY_POINTS
constexpr DWORD kCheckUnprocessedVolumes = 0x006D4028;  // IOCTL_MOUNTMGR_CHECK_UNPROCESSED_VOLUMES
constexpr DWORD kFirstPointsBuffer = 24608;
constexpr DWORD kPointsBufferStep = 24576;
constexpr DWORD kMaxPointsBuffer = 16u << 20;
constexpr DWORD kLetterQueryOutput = 8192;
constexpr DWORD kLayoutBuffer = 8192;
constexpr DWORD kExtentsBuffer = 800;

// MOUNTMGR_MOUNT_POINT: offsets are from the start of the buffer it is in.
#pragma pack(push, 1)
struct MountPoint {
  uint32_t symbolicLinkNameOffset;
  uint16_t symbolicLinkNameLength;
  uint16_t reserved1;
  uint32_t uniqueIdOffset;
  uint16_t uniqueIdLength;
  uint16_t reserved2;
  uint32_t deviceNameOffset;
  uint16_t deviceNameLength;
  uint16_t reserved3;
};
#pragma pack(pop)
static_assert(sizeof(MountPoint) == 24, "MOUNTMGR_MOUNT_POINT is 24 bytes");
constexpr size_t kPointsHeader = 8;  // MOUNTMGR_MOUNT_POINTS: Size, NumberOfMountPoints

// Closes a handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (IsOpen()) ::CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

HANDLE OpenDevice(const std::wstring& path, DWORD access) {
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The mount manager; asked with read/write access first and, for a user
// without administrator rights, with no access (its queries need none).
HANDLE OpenMountManager(DWORD access) {
  HANDLE manager = OpenDevice(L"\\\\.\\MountPointManager", access);
  if (manager == INVALID_HANDLE_VALUE) manager = OpenDevice(L"\\\\.\\MountPointManager", 0);
  return manager;
}

std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }
std::u16string FromWide(const wchar_t* text, size_t length) {
  std::u16string result;
  result.reserve(length);
  for (size_t i = 0; i < length; ++i) result += static_cast<char16_t>(text[i]);
  return result;
}

// A name inside a query answer; empty when it does not lie inside.
std::u16string NameAt(const std::vector<uint8_t>& buffer, size_t valid, uint32_t offset,
                      uint16_t bytes) {
  if (offset > valid || bytes > valid - offset || bytes % 2 != 0) return std::u16string();
  std::u16string name(bytes / 2, u'\0');
  std::memcpy(&name[0], buffer.data() + offset, bytes);
  return name;
}

// Asks QUERY_POINTS with `input` into a buffer that grows while the answer
// does not fit. False on any other failure.
bool QueryPoints(HANDLE manager, const std::vector<uint8_t>& input, DWORD firstSize,
                 std::vector<uint8_t>* output, DWORD* returned) {
  DWORD size = firstSize;
  for (;;) {
    output->assign(size, 0);
    if (::DeviceIoControl(manager, kQueryPoints, const_cast<uint8_t*>(input.data()),
                          static_cast<DWORD>(input.size()), output->data(), size, returned,
                          nullptr)) {
      return true;
    }
    const DWORD error = ::GetLastError();
    if ((error != ERROR_INSUFFICIENT_BUFFER && error != ERROR_MORE_DATA) ||
        size > kMaxPointsBuffer - kPointsBufferStep) {
      return false;
    }
    size += kPointsBufferStep;
  }
}

// The names of every mount point of an answer.
std::vector<MountPointNames> PointNames(const std::vector<uint8_t>& buffer, DWORD returned) {
  std::vector<MountPointNames> names;
  const size_t valid = std::min<size_t>(returned, buffer.size());
  if (valid < kPointsHeader) return names;
  uint32_t count = 0;
  std::memcpy(&count, buffer.data() + 4, 4);
  const size_t fits = (valid - kPointsHeader) / sizeof(MountPoint);
  for (size_t i = 0; i < count && i < fits; ++i) {
    MountPoint point;
    std::memcpy(&point, buffer.data() + kPointsHeader + i * sizeof(MountPoint), sizeof point);
    names.push_back({NameAt(buffer, valid, point.symbolicLinkNameOffset, point.symbolicLinkNameLength),
                     NameAt(buffer, valid, point.deviceNameOffset, point.deviceNameLength)});
  }
  return names;
}

// The drive letter the mount manager gives the device, or 0.
char16_t FindDriveLetter(const std::u16string& deviceName) {
  Handle manager(OpenMountManager(GENERIC_ALL));
  if (!manager.IsOpen()) return 0;
  DWORD returned = 0;
  ::DeviceIoControl(manager.get(), kCheckUnprocessedVolumes, nullptr, 0, nullptr, 0, &returned,
                    nullptr);
  const size_t nameBytes = deviceName.size() * sizeof(char16_t);
  if (nameBytes > 0xFFFF) return 0;
  std::vector<uint8_t> input(sizeof(MountPoint) + nameBytes, 0);
  MountPoint query {};
  query.deviceNameOffset = sizeof(MountPoint);
  query.deviceNameLength = static_cast<uint16_t>(nameBytes);
  std::memcpy(input.data(), &query, sizeof query);
  std::memcpy(input.data() + sizeof query, deviceName.data(), nameBytes);
  std::vector<uint8_t> output;
  if (!QueryPoints(manager.get(), input, kLetterQueryOutput, &output, &returned)) return 0;
  return DriveLetterOfLinks(PointNames(output, returned));
}

// Starting offset and length of the partition a volume lives on: its
// partition information, else its first disk extent.
void ReadPlace(HANDLE volume, VolumeDetails* details) {
  PARTITION_INFORMATION partition {};
  DWORD returned = 0;
  if (::DeviceIoControl(volume, IOCTL_DISK_GET_PARTITION_INFO, nullptr, 0, &partition,
                        sizeof partition, &returned, nullptr)) {
    details->startingOffset = static_cast<uint64_t>(partition.StartingOffset.QuadPart);
    details->length = static_cast<uint64_t>(partition.PartitionLength.QuadPart);
    details->partitionType = partition.PartitionType;
    return;
  }
  std::vector<uint8_t> buffer(kExtentsBuffer, 0);
  if (::DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer.data(),
                        kExtentsBuffer, &returned, nullptr) &&
      returned >= sizeof(VOLUME_DISK_EXTENTS)) {
    const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(buffer.data());
    if (extents->NumberOfDiskExtents > 0) {
      details->startingOffset = static_cast<uint64_t>(extents->Extents[0].StartingOffset.QuadPart);
      details->length = static_cast<uint64_t>(extents->Extents[0].ExtentLength.QuadPart);
    }
  }
}

// When neither partition query answered: the partition of that number in the
// disk's layout.
void ReadPlaceFromLayout(VolumeDetails* details) {
  wchar_t path[32];
  ::swprintf(path, 32, L"\\\\.\\PhysicalDrive%d", details->diskNumber);
  Handle disk(OpenDevice(path, GENERIC_READ));
  if (!disk.IsOpen()) return;
  std::vector<uint8_t> buffer(kLayoutBuffer, 0);
  DWORD returned = 0;
  if (!::DeviceIoControl(disk.get(), IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buffer.data(),
                         kLayoutBuffer, &returned, nullptr) ||
      returned < offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry)) {
    return;
  }
  const auto* layout = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
  const size_t fits = (returned - offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry)) /
                      sizeof(PARTITION_INFORMATION_EX);
  for (size_t i = 0; i < layout->PartitionCount && i < fits; ++i) {
    const PARTITION_INFORMATION_EX& entry = layout->PartitionEntry[i];
    if (entry.StartingOffset.QuadPart != 0 &&
        static_cast<int32_t>(entry.PartitionNumber) == details->partitionNumber) {
      details->startingOffset = static_cast<uint64_t>(entry.StartingOffset.QuadPart);
      details->length = static_cast<uint64_t>(entry.PartitionLength.QuadPart);
      return;
    }
  }
}

// Reads the details of the volume at `rootPath` (with its trailing
// backslash); false when the volume cannot be opened.
bool ReadDetails(const std::u16string& rootPath, VolumeDetails* details) {
  const std::wstring root = Wide(rootPath);
  Handle volume(OpenDevice(root.substr(0, root.size() - 1), GENERIC_READ));
  if (!volume.IsOpen()) return false;
  ReadPlace(volume.get(), details);
  wchar_t label[MAX_PATH + 1] = {};
  wchar_t fileSystem[MAX_PATH + 1] = {};
  if (::GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr,
                              fileSystem, MAX_PATH + 1)) {
    details->label = FromWide(label, ::wcslen(label));
    details->fileSystemName = FromWide(fileSystem, ::wcslen(fileSystem));
  }
  STORAGE_DEVICE_NUMBER number {};
  DWORD returned = 0;
  if (::DeviceIoControl(volume.get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                        sizeof number, &returned, nullptr)) {
    details->diskNumber = static_cast<int32_t>(number.DeviceNumber);
    details->partitionNumber = static_cast<int32_t>(number.PartitionNumber);
  }
  if (details->length == 0 && details->diskNumber >= 0) ReadPlaceFromLayout(details);
  ULARGE_INTEGER available {};
  ULARGE_INTEGER total {};
  if (::GetDiskFreeSpaceExW(root.c_str(), &available, &total, nullptr)) {
    details->totalBytes = total.QuadPart;
    details->freeBytes = available.QuadPart;
  } else {
    details->totalBytes = details->length;
    details->freeBytes = 0;
  }
  return true;
}

class CWin32VolumeDevices : public IVolumeDevices {
 public:
  bool ListVolumes(std::vector<VolumeDetails>* out) override {
    out->clear();
    Handle manager(OpenMountManager(GENERIC_READ | GENERIC_WRITE));
    if (!manager.IsOpen()) return false;
    const std::vector<uint8_t> everyPoint(sizeof(MountPoint), 0);
    std::vector<uint8_t> points;
    DWORD returned = 0;
    if (!QueryPoints(manager.get(), everyPoint, kFirstPointsBuffer, &points, &returned)) {
      return true;  // no volumes, but the list itself was there
    }
    for (const VolumeMountPoint& point : SelectVolumeMountPoints(PointNames(points, returned))) {
      VolumeDetails details;
      details.rootPath = point.rootPath;
      details.driveLetter = FindDriveLetter(point.device);
      if (ReadDetails(details.rootPath, &details)) out->push_back(details);
    }
    return true;
  }

  bool GetDiskGeometry(uint32_t diskNumber, platform::DiskGeometry* out) override {
    platform::FileHandle disk = platform::kInvalidHandle;
    if (platform::OpenPhysicalDisk(diskNumber, platform::Access::Read, &disk) != kErrorSuccess) {
      return false;
    }
    const bool answered = platform::GetDiskGeometry(disk, out) == kErrorSuccess;
    platform::CloseFile(disk);
    return answered;
  }
};

}  // namespace

std::unique_ptr<IVolumeDevices> CreateSystemVolumeDevices(FileSystemNamer) {
  return std::make_unique<CWin32VolumeDevices>();
}
