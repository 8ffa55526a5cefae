/*
 * Delivers a found NTFS file's data to a writer in pieces, checks a found file's first bytes
 * against its extension, reads and fixes up single records, and wraps an NTFS engine as a restore
 * source. CopyNtfsFileData writes a resident value in one piece; for data in runs it first caps
 * the copy at what the runs and the source can hold, then DeliverNtfsExtents walks the extents,
 * reading at most 64 KiB at a time and zero-filling sparse extents. NtfsRestoreSource turns the
 * sink's Write into the piece callback of the engine's copy function and takes folder key levels
 * from the scan log's ancestor chain.
 */
#include "engines/ntfs/ntfs_data_copy.h"

#include <algorithm>
#include <cstring>

#include "carving/signature_table.h"
#include "carving/type_lists.h"
#include "engines/engine_contract.h"
#include "platform/platform.h"
#include "scanlog/scan_log.h"

using namespace ntfs;

namespace {

// With 512-byte sectors a piece is 128 sectors; with 4,096-byte sectors it is 16.
constexpr uint32_t kPieceBytes = 65536;

// The absolute first sector of an extent; false for a cluster no volume has.
bool ExtentStart(const ClusterExtent& extent, uint64_t volumeStart, uint64_t clusterSectors,
                 uint64_t* sector) {
  // A sparse extent is never read, so its start is left at 0 and accepted.
  if (extent.sparse) {
    *sector = 0;
    return true;
  }
  // A cluster below 2^48, times at most 4,096 sectors per cluster, keeps the product below 2^60.
  if (extent.firstCluster < 0 || extent.firstCluster >= kMaxCluster) return false;
  *sector = volumeStart + static_cast<uint64_t>(extent.firstCluster) * clusterSectors;
  return true;
}

// The bytes the extents' clusters hold, capped at `cap` (no sum can wrap).
uint64_t ExtentBytes(const std::vector<ClusterExtent>& extents, uint64_t clusterBytes,
                     uint64_t cap) {
  uint64_t total = 0;
  for (const ClusterExtent& extent : extents) {
    const uint64_t clusters = std::min<uint64_t>(extent.clusterCount, kMaxCluster);
    // The room left is divided by the cluster size instead of multiplying, so nothing wraps. With
    // cap 10,000, total 0 and 4,096-byte clusters, an extent of 3 clusters exceeds the 2 that fit,
    // and the cap is returned.
    if (clusters > (cap - total) / clusterBytes) return cap;
    total += clusters * clusterBytes;
  }
  return total;
}

}  // namespace

uint64_t SourceBytes(const SectorSource& source, uint32_t sectorBytes) {
  const uint64_t sectors = source.totalSectors;
  // A length of 0 is taken as unknown and means no bound, as does a product that would not fit.
  if (sectors == 0 || sectors > UINT64_MAX / sectorBytes) return UINT64_MAX;
  return sectors * sectorBytes;
}

WinError DeliverNtfsExtents(const NtfsSectorReader& reader,
                            const std::vector<ClusterExtent>& extents, uint64_t volumeStart,
                            uint64_t clusterSectors, uint64_t bytes, const NtfsPieceFn& piece,
                            uint64_t* delivered) {
  *delivered = 0;
  const uint32_t sectorBytes = reader.sectorBytes;
  std::vector<uint8_t> buffer;
  for (const ClusterExtent& extent : extents) {
    // Extents after the requested bytes are never read.
    if (*delivered >= bytes) break;
    uint64_t firstSector = 0;
    if (!ExtentStart(extent, volumeStart, clusterSectors, &firstSector)) {
      return kErrorInvalidParameter;
    }
    const uint64_t extentSectors =
        std::min<uint64_t>(extent.clusterCount, kMaxCluster) * clusterSectors;
    for (uint64_t done = 0; done < extentSectors && *delivered < bytes;) {
      const uint64_t wantedBytes = bytes - *delivered;
      // The piece is the smallest of 64 KiB, what remains of the extent, and the sectors the
      // remaining bytes need, so no read runs past the extent or far past the wanted bytes.
      const uint32_t sectors = static_cast<uint32_t>(std::min<uint64_t>(
          {kPieceBytes / sectorBytes, extentSectors - done, SectorsHolding(wantedBytes, sectorBytes)}));
      // Zeroing each piece is what makes sparse extents deliver zeros.
      buffer.assign(uint64_t{sectors} * sectorBytes, 0);
      if (!extent.sparse) {
        uint32_t got = 0;
        const WinError result = reader.read(buffer.data(), firstSector + done, sectors, &got);
        if (result != kErrorSuccess) return result;
        // A read that returns no sector at all ends the copy with a read fault.
        if (got == 0) return kErrorReadFault;
      }
      // Only the wanted bytes of the last piece are handed on, not the rest of its last sector.
      const uint32_t useful =
          static_cast<uint32_t>(std::min<uint64_t>(buffer.size(), wantedBytes));
      const WinError written = piece(buffer.data(), useful);
      if (written != kErrorSuccess) return written;
      *delivered += useful;
      done += sectors;
    }
  }
  // When the extents run out before `bytes`, what was delivered stays delivered and the answer is
  // 38.
  return *delivered < bytes ? kErrorHandleEof : kErrorSuccess;
}

WinError CopyNtfsFileData(const NtfsSectorReader& reader, const NtfsAttributeData& data,
                          const FoundEntry& file, uint64_t byteLimit, const NtfsPieceFn& write,
                          const NtfsStepFn& step) {
  const uint64_t size = file.size;  // packed field: copied, never bound to a reference
  // A zero size or a zero limit writes nothing and succeeds.
  const uint64_t wanted = std::min(size, byteLimit);
  if (wanted == 0) return kErrorSuccess;
  if (data.resident) {
    const uint32_t bytes = static_cast<uint32_t>(std::min<uint64_t>(wanted, data.value.size()));
    const WinError result = write(data.value.data(), bytes);
    if (result != kErrorSuccess) return result;
    const int32_t answer = step ? step(bytes) : 0;
    if (answer != 0) return answer;
    // A resident value shorter than the wanted bytes is written in full and still answers 38.
    return bytes < wanted ? kErrorHandleEof : kErrorSuccess;
  }
  const int32_t clusterBytes = file.clusterBytes;
  // A positive whole number of sectors per cluster is required, so the sectors-per-cluster
  // quotient below is at least 1.
  if (clusterBytes <= 0 || clusterBytes > kMaxClusterBytes ||
      static_cast<uint32_t>(clusterBytes) % reader.sectorBytes != 0) {
    return kErrorInvalidParameter;
  }
  // A record may claim any size: no more is copied than its runs hold and
  // the source could hold, and a claim beyond that is a file not had in full.
  const uint64_t held = ExtentBytes(data.extents, static_cast<uint32_t>(clusterBytes),
                                    reader.sourceBytes);
  const uint64_t copied = std::min(wanted, held);
  // Runs that hold nothing give 38 before anything is written.
  if (copied == 0) return kErrorHandleEof;
  uint64_t delivered = 0;
  int32_t stopped = 0;
  const WinError result = DeliverNtfsExtents(
      reader, data.extents, file.volumeStart,
      static_cast<uint32_t>(clusterBytes) / reader.sectorBytes, copied,
      [&](const uint8_t* bytes, uint32_t count) {
        const WinError written = write(bytes, count);
        if (written != kErrorSuccess) return written;
        // `delivered` is updated only after the piece returns, so adding `count` gives the running
        // total: after pieces of 65,536 and 1,000 bytes, step sees 65,536 and then 66,536.
        const int32_t answer = step ? step(delivered + count) : 0;
        if (answer != 0) stopped = answer;
        return answer;
      },
      &delivered);
  if (stopped != 0) return stopped;
  // Even when every held byte was delivered, a record that claims more than its runs or the source
  // hold ends in 38.
  return result == kErrorSuccess && copied < wanted ? kErrorHandleEof : result;
}

uint32_t CheckNtfsContent(const NtfsSectorReader& reader, const SectorSource* source,
                          const FoundEntry& entry, const Attribute* data,
                          uint32_t runSectorBytes, uint64_t volumeStart, uint64_t clusterSectors) {
  // Resident $DATA with no bytes counts as not intact.
  if (data != nullptr && !data->nonResident && data->valueLength == 0) return 0;
  const std::string name(entry.name, strnlen(entry.name, sizeof entry.name));
  // Without an extension there is nothing to compare, and without $DATA there are no bytes, so
  // both pass as intact.
  if (!NameHasExtensionDot(name) || data == nullptr) return 1;
  const std::string extension = NameExtension(name);
  if (!data->nonResident) {
    return CheckFileContent(data->value, data->valueLength, extension.c_str(), source,
                            reader.sectorBytes, entry.entrySector);
  }
  const std::vector<ClusterExtent> extents =
      ToExtents(DecodeRunList(data->bytes, data->length, runSectorBytes));
  uint64_t sector = 0;
  // A first run that is sparse, missing or impossible leaves no first sector to check.
  if (extents.empty() || extents[0].sparse ||
      !ExtentStart(extents[0], volumeStart, clusterSectors, &sector)) {
    return 1;
  }
  std::vector<uint8_t> bytes(reader.sectorBytes);
  uint32_t got = 0;
  // Only the first sector is compared; a failed or short read passes the file as intact.
  if (reader.read(bytes.data(), sector, 1, &got) != kErrorSuccess || got != 1) return 1;
  return CheckFileContent(bytes.data(), bytes.size(), extension.c_str(), source,
                          reader.sectorBytes, sector);
}

WinError ReadNtfsRecord(const NtfsSectorReader& reader, uint64_t sector, uint32_t sectors,
                        uint32_t recordSize, std::vector<uint8_t>* record, bool* damaged) {
  record->assign(recordSize, 0);
  uint32_t got = 0;
  WinError result = reader.read(record->data(), sector, sectors, &got);
  // Fewer sectors than asked count as a read fault.
  if (result == kErrorSuccess && got != sectors) result = kErrorReadFault;
  if (result != kErrorSuccess) return result;
  // -1 tells a missing signature apart from read errors; no fix-ups are applied then.
  if (!HasFileSignature(record->data(), recordSize)) return -1;
  // A torn stride still returns success; only `damaged` reports it.
  const bool torn = ApplyFixups(record->data(), recordSize) == FixupResult::Damaged;
  if (damaged != nullptr) *damaged = torn;
  return kErrorSuccess;
}

uint32_t NtfsDiskSectorBytes(const SectorSource& disk) {
  platform::DiskGeometry geometry;
  if (platform::GetDiskGeometry(disk.handle, &geometry) != kErrorSuccess) return 512;
  const uint32_t size = geometry.bytesPerSector;
  // `size & (size - 1)` is 0 only for a power of two.
  return size >= 512 && size <= 4096 && (size & (size - 1)) == 0 ? size : 512;
}

WinError NtfsRestoreSource::Restore(const FoundEntry* entry, const char16_t* destination,
                                    uint32_t level, FileProgressFn progress, void* userData) {
  if (entry == nullptr || destination == nullptr) return kErrorInvalidParameter;
  FileProgress report;
  report.fn = progress;
  report.userData = userData;
  // The caller's callback and data travel together into the common restoration.
  return RestoreEntry(*this, entry, destination, level, report);
}

WinError NtfsRestoreSource::Preview(const FoundEntry* entry, char16_t* outPath, uint8_t* memory,
                                    uint32_t* byteCount, PreviewProgressFn progress,
                                    void* userData) {
  if (entry == nullptr) return kErrorInvalidParameter;
  return ExtractEntryForPreview(*this, entry, outPath, memory, byteCount, progress, userData);
}

WinError NtfsRestoreSource::CopyFileData(const FoundEntry& file, uint64_t byteLimit,
                                         IDataSink& sink, const CopyStepFn& step) {
  // The sink's Write answer becomes the piece answer, so a failed write ends the copy.
  return copy_(
      file, byteLimit,
      [&sink](const uint8_t* data, uint32_t bytes) { return sink.Write(data, bytes); }, step);
}

WinError NtfsRestoreSource::ListFolderChildren(const FoundEntry& folder, uint32_t level,
                                               std::vector<FoundEntry>* out) {
  return engine_.ListFolder(&folder, level, out);
}

bool NtfsRestoreSource::FolderKeyLevel(const FoundEntry& folder, uint32_t* level) {
  if (log_ == nullptr) return false;
  // Records 0 and 5 both stand for the root, at level 0.
  if (folder.id == 0 || folder.id == kRootRecord) {
    *level = 0;
    return true;
  }
  std::vector<FoundEntry> ancestors;
  if (log_->GetAncestors(folder, &ancestors) != kErrorSuccess) return false;
  *level = static_cast<uint32_t>(ancestors.size()) + 1;
  return true;
}
