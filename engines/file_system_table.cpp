/*
 * Keeps one row per file system. Each row ties a recogniser of the volume's first bytes to a
 * quick-scan engine factory, a deep-part maker, a log prefix and a text naming what the deep pass
 * finds. ClassifyVolume tries the rows in table order and takes the first match, so NTFS is tried
 * before exFAT, FAT and ext. The other lookups walk the same static vector.
 */
#include "engines/file_system_table.h"

#include "engines/exfat/exfat_format.h"
#include "engines/exfat/exfat_deep_part.h"
#include "engines/exfat/exfat_quick_scan.h"
#include "engines/fast_ext_recovery.h"
#include "engines/fat/fat_deep_part.h"
#include "engines/fat/fat_quick_scan.h"
#include "engines/ntfs/ntfs_deep_part.h"
#include "engines/ntfs/ntfs_quick_scan.h"
#include "scanlog/scan_log.h"

namespace {

template <class Engine>
std::unique_ptr<IFileRecoveryParse> Make() {
  return std::make_unique<Engine>();
}

// The NTFS and FAT recognisers see at most kBootSectorBytes of the buffer.
size_t BootLength(size_t length) { return length < kBootSectorBytes ? length : kBootSectorBytes; }

bool RecognisesNtfs(const uint8_t* volumeStart, size_t length) {
  return IsNtfsBootSector(volumeStart, BootLength(length));
}

bool RecognisesExfat(const uint8_t* volumeStart, size_t length) {
  return IsExfatVolumeStart(volumeStart, length);
}

bool RecognisesFat(const uint8_t* volumeStart, size_t length) {
  return IsFatBootSector(volumeStart, BootLength(length));
}

bool RecognisesExt(const uint8_t* volumeStart, size_t length) {
  // The ext superblock lies at a fixed offset, so a buffer that ends before it is rejected.
  return length > kExtSuperblockOffset &&
         IsExtSuperblock(volumeStart + kExtSuperblockOffset, length - kExtSuperblockOffset);
}

}  // namespace

const std::vector<FileSystemRow>& FileSystemTable() {
  // Built once, on first use, and shared by every lookup. The ext row has no deep part, log prefix
  // or deep-pass text.
  static const std::vector<FileSystemRow> rows = {
      {VolumeClass::Ntfs, "NTFS", &RecognisesNtfs, &Make<CFastNtfsRecovery>, &MakeNtfsDeepPart,
       kLogPrefixProNtfs, "NTFS file records", MetadataFamily::Ntfs},
      {VolumeClass::Exfat, "exFAT", &RecognisesExfat, &Make<CFastExfatRecovery>,
       &MakeExfatDeepPart, kLogPrefixProExfat, "exFAT entry sets", MetadataFamily::Exfat},
      {VolumeClass::Fat, "FAT", &RecognisesFat, &Make<CFastFatRecovery>, &MakeFatDeepPart,
       kLogPrefixProFat, "FAT folders", MetadataFamily::Fat},
      {VolumeClass::Ext, "ext", &RecognisesExt, &Make<CFastExtRecovery>, nullptr, nullptr, nullptr,
       MetadataFamily::None},
  };
  return rows;
}

std::string DeepPassFinds() {
  std::string finds;
  for (const FileSystemRow& row : FileSystemTable()) {
    // Rows without deep-pass text are skipped. With this table the result reads "NTFS file
    // records, exFAT entry sets, FAT folders and files by their contents".
    if (row.deepFinds == nullptr) continue;
    if (!finds.empty()) finds += ", ";
    finds += row.deepFinds;
  }
  return finds + " and files by their contents";
}

const FileSystemRow* FileSystemRowOf(VolumeClass volumeClass) {
  for (const FileSystemRow& row : FileSystemTable())
    if (row.volumeClass == volumeClass) return &row;
  return nullptr;
}

VolumeClass ClassifyVolume(const uint8_t* volumeStart, size_t length) {
  // A null buffer is never handed to a recogniser.
  if (volumeStart == nullptr) return VolumeClass::Unrecognised;
  for (const FileSystemRow& row : FileSystemTable())
    if (row.recognises(volumeStart, length)) return row.volumeClass;
  return VolumeClass::Unrecognised;
}

const char* VolumeClassName(VolumeClass volumeClass) {
  const FileSystemRow* row = FileSystemRowOf(volumeClass);
  // A class with no row in the table gets "unrecognised".
  return row != nullptr ? row->name : "unrecognised";
}
