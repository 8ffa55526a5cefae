// "varnelle disks": the physical disks with their volumes, their stretches of
// unallocated space and, for a disk without volumes, the disk itself, as the
// enumeration makes the rows of the disk list. Every row says the SOURCE
// that scans it.
#include <map>

#include "cli/commands.h"
#include "cli/listing.h"
#include "cli/partition_listing.h"
#include "cli/source_spec.h"
#include "engines/boot_sector.h"
#include "engines/exfat/exfat_format.h"
#include "engines/scoped_file.h"
#include "platform/platform.h"
#include "storage/volume_enumerator.h"

namespace {

// Names a Linux volume's file system the way GetVolumeInformation would.
void NameFileSystem(const uint8_t* head, size_t length, const VolumeByteReader& readVolume,
                    std::u16string* name, std::u16string* label) {
  switch (ClassifyVolume(head, length)) {
    case VolumeClass::Ntfs: *name = u"NTFS"; break;
    case VolumeClass::Exfat:
      *name = u"exFAT";
      *label = ReadExfatVolumeLabel(head, length, readVolume);
      break;
    case VolumeClass::Fat:
      *name = IsFat32Bpb(head, length) ? u"FAT32" : u"FAT";
      *label = platform::Utf8ToUtf16(FatVolumeLabel(head, length));
      break;
    case VolumeClass::Ext: *name = u"ext"; break;
    case VolumeClass::Unrecognised: break;
  }
}

bool HasDriveLetter(const VolumeRecord& record) {
  return !record.IsGapOrBareDisk() && record.volumeTag >= u'A' && record.volumeTag <= u'Z' &&
         record.rootPath[0] != 0;
}

std::string DriveName(uint32_t disk) { return "PhysicalDrive" + std::to_string(disk); }

// The SOURCE that scans the row: the drive letter on Windows, the whole disk
// for a bare disk, else the row's range of the disk in 512-byte sectors.
std::string RowSource(const VolumeRecord& record, uint32_t sectorSize) {
#ifdef _WIN32
  if (HasDriveLetter(record)) return std::string(1, static_cast<char>(record.volumeTag)) + ":";
#endif
  const auto disk = static_cast<uint32_t>(record.diskNumber);
  if (record.IsGapOrBareDisk() && record.firstSector == 0) return DriveName(disk);
  const uint64_t scale = sectorSize >= 512 ? sectorSize / 512 : 1;
  return DriveName(disk) + "@" + std::to_string(record.firstSector * scale) + "+" +
         std::to_string(record.sectorCount * scale);
}

std::string Column(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text + "  ";
}

std::string Text(const char16_t* field) {
  const std::string text = PrintableText(platform::Utf16ToUtf8(field));
  return text.empty() ? "-" : text;
}

void WriteRow(std::ostream& out, const VolumeRecord& record, uint32_t sectorSize) {
  const std::string number = HasDriveLetter(record)
                                 ? std::string(1, static_cast<char>(record.volumeTag)) + ":"
                                 : std::to_string(record.volumeTag);
  std::string fileSystem = Text(record.fileSystemName);
  if (record.IsGapOrBareDisk()) fileSystem = record.firstSector == 0 ? "(whole disk)" : "(unallocated)";
  const uint64_t bytes =
      record.IsGapOrBareDisk() ? record.sectorCount * sectorSize : record.totalBytes;
  out << "  " << Column(number, 4) << Column(ShortSize(bytes), 10)
      << Column(fileSystem, 13) << Column(Text(record.label), 12)
      << Column(std::to_string(record.firstSector), 12)
      << Column(std::to_string(record.sectorCount), 12) << RowSource(record, sectorSize) << "\n";
}

// The disk's size in words: from its length, else from its geometry.
std::string DiskSize(const std::u16string& path, IVolumeDevices& devices, uint32_t disk) {
  ScopedFile file;
  uint64_t bytes = 0;
  if (platform::OpenFile(path, platform::Access::Read, platform::Disposition::OpenExisting,
                         file.Receive()) == kErrorSuccess &&
      platform::GetFileSize(file.get(), &bytes) == kErrorSuccess && bytes != 0) {
    return ShortSize(bytes);
  }
  // Where the disk may not be opened, the system still tells its length.
  if (platform::GetDiskSizeWithoutOpening(path, &bytes) == kErrorSuccess && bytes != 0) {
    return ShortSize(bytes);
  }
  platform::DiskGeometry geometry;
  if (devices.GetDiskGeometry(disk, &geometry) && geometry.cylinders > 0) {
    return "about " + ShortSize(static_cast<uint64_t>(geometry.cylinders) *
                                geometry.tracksPerCylinder * geometry.sectorsPerTrack *
                                geometry.bytesPerSector);
  }
  return "size unknown (the disk cannot be opened)";
}

}  // namespace

int RunDisks(const CliOptions& options, CliContext& context) {
  (void)options;
  std::unique_ptr<IVolumeDevices> devices = CreateSystemVolumeDevices(&NameFileSystem);
  CVolumeEnumerator enumerator(*devices);
  enumerator.sectorSize = 512;
  const bool listed = enumerator.EnumerateVolumes() != 0;
  std::map<uint32_t, std::vector<VolumeRecord>> rows;
  VolumeRecord record;
  while (enumerator.NextVolume(&record) == 1) {
    rows[static_cast<uint32_t>(record.diskNumber)].push_back(record);
  }
  // Every disk the system shows, by its number, also one without rows.
  std::map<uint32_t, std::u16string> disks;
  const std::vector<std::u16string> paths = platform::ListPhysicalDisks();
  for (size_t i = 0; i < paths.size(); ++i) {
    uint32_t number = static_cast<uint32_t>(i);
    ParsePhysicalDriveName(platform::Utf16ToUtf8(paths[i]), &number);
    disks[number] = paths[i];
  }
  for (const auto& disk : rows) {
    if (disks.count(disk.first) == 0) disks[disk.first] = platform::PhysicalDiskPath(disk.first);
  }
  if (disks.empty()) {
    context.out << "no physical disks found\n";
    return kExitOk;
  }
  if (!listed) context.err << "varnelle: the system's volume list cannot be read; disks only\n";
  for (const auto& disk : disks) {
    context.out << DriveName(disk.first) << "  " << PrintableText(platform::Utf16ToUtf8(disk.second))
                << "  " << DiskSize(disk.second, *devices, disk.first) << "\n";
    const auto found = rows.find(disk.first);
    if (found == rows.end()) continue;
    context.out << "  " << Column("#", 4) << Column("size", 10) << Column("file system", 13)
                << Column("label", 12) << Column("first sector", 12) << Column("sectors", 12)
                << "scan it as\n";
    const uint32_t sectorSize = enumerator.DiskSectorSize(static_cast<int32_t>(disk.first));
    for (const VolumeRecord& row : found->second) WriteRow(context.out, row, sectorSize);
  }
  return kExitOk;
}
