// Delivering a found NTFS file's data (resident, or in runs of clusters),
// the content check made when a file is found, and what both NTFS engines
// offer the common restoration. The engines differ only in how they find a
// file's record and its runs; everything here is shared.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engines/engine_contract.h"
#include "engines/found_entry.h"
#include "engines/ntfs/ntfs_record.h"
#include "engines/ntfs/ntfs_runs.h"
#include "engines/restore.h"
#include "platform/win32_errors.h"
#include "storage/sector_source.h"

class CScanLog;
struct IFileRecoveryParse;

namespace ntfs {

// Clusters beyond 2^48 cannot exist on any volume; refusing them keeps every
// cluster-to-sector product inside 64 bits.
constexpr int64_t kMaxCluster = int64_t{1} << 48;
// NTFS clusters are at most 2 MiB; a larger size from a record or a log is
// refused.
constexpr int32_t kMaxClusterBytes = 2 * 1024 * 1024;
constexpr uint32_t kRootRecord = 5;

}  // namespace ntfs

// The data of one attribute: its value when resident, its extents otherwise.
struct NtfsAttributeData {
  bool resident = false;
  std::vector<uint8_t> value;
  std::vector<ClusterExtent> extents;
  uint64_t realSize = 0;
};

// How an engine reads its source: `count` sectors of `sectorBytes` from
// absolute sector `start`.
struct NtfsSectorReader {
  std::function<WinError(void* buffer, uint64_t start, uint32_t count, uint32_t* sectorsRead)> read;
  uint32_t sectorBytes = 512;
  // The bytes the source holds: no file's data is taken to be longer.
  uint64_t sourceBytes = UINT64_MAX;
};

// The bytes an open source holds in sectors of `sectorBytes` (no bound
// when its length is unknown).
uint64_t SourceBytes(const SectorSource& source, uint32_t sectorBytes);


// Reads the `recordSize`-byte record (`sectors` sectors) at absolute
// `sector` and applies its fix-ups. -1 without "FILE", 30 when not all of
// it arrives; `damaged` (may be null) tells whether a stride had lost its
// sequence number.
WinError ReadNtfsRecord(const NtfsSectorReader& reader, uint64_t sector, uint32_t sectors,
                        uint32_t recordSize, std::vector<uint8_t>* record, bool* damaged);

// The sector size of an opened disk: its geometry's, when that is a power
// of two from 512 to 4,096; 512 otherwise.
uint32_t NtfsDiskSectorBytes(const SectorSource& disk);

// Receives the pieces of a file's data; a non-zero answer ends the copy.
using NtfsPieceFn = std::function<WinError(const uint8_t* data, uint32_t bytes)>;
// Told the bytes done after each piece; a non-zero answer ends the copy.
using NtfsStepFn = std::function<int32_t(uint64_t bytesDone)>;

// Hands `piece` the first `bytes` bytes of the extents' clusters in pieces
// of at most 64 KiB; cluster c lies at volumeStart + c x clusterSectors.
// Sparse extents read as zeros. 38 when the extents end before `bytes`.
WinError DeliverNtfsExtents(const NtfsSectorReader& reader,
                            const std::vector<ClusterExtent>& extents, uint64_t volumeStart,
                            uint64_t clusterSectors, uint64_t bytes, const NtfsPieceFn& piece,
                            uint64_t* delivered);

// Copies a found file's data, at most `byteLimit` bytes and never more than
// its size, placing clusters by the entry's clusterBytes and volumeStart.
// `write` gets each piece, `step` the bytes done after it; a non-zero
// answer of either ends the copy with that value. 38 when the data ends
// before the size: the runs, or the source, hold less than the record
// claims (what they hold is copied); 87 for a cluster size no volume has.
WinError CopyNtfsFileData(const NtfsSectorReader& reader, const NtfsAttributeData& data,
                          const FoundEntry& file, uint64_t byteLimit, const NtfsPieceFn& write,
                          const NtfsStepFn& step);

// Whether a found file's first bytes agree with its extension: the resident
// value, or the first sector of its first run (cluster c at volumeStart +
// c x clusterSectors). Empty resident data is not intact; no extension, no
// runs or an unreadable sector leave 1. `runSectorBytes` is the NTFS sector
// size the run decoder is given.
uint32_t CheckNtfsContent(const NtfsSectorReader& reader, const SectorSource* source,
                          const FoundEntry& entry, const ntfs::Attribute* data,
                          uint32_t runSectorBytes, uint64_t volumeStart, uint64_t clusterSectors);

// What an NTFS engine offers the common restoration: its copy of one file,
// its folder listing and the key levels its scan log knows.
class NtfsRestoreSource : public IRestoreSource {
 public:
  using CopyFn = std::function<WinError(const FoundEntry& file, uint64_t byteLimit,
                                        const NtfsPieceFn& write, const NtfsStepFn& step)>;
  NtfsRestoreSource(IFileRecoveryParse& engine, CScanLog* log, CopyFn copy)
      : engine_(engine), log_(log), copy_(std::move(copy)) {}

  WinError CopyFileData(const FoundEntry& file, uint64_t byteLimit, IDataSink& sink,
                        const CopyStepFn& step) override;
  WinError ListFolderChildren(const FoundEntry& folder, uint32_t level,
                              std::vector<FoundEntry>* out) override;
  bool FolderKeyLevel(const FoundEntry& folder, uint32_t* level) override;

  // The engine operations Restore and ExtractForPreview through the common
  // restoration, with the engine's progress callbacks.
  WinError Restore(const FoundEntry* entry, const char16_t* destination, uint32_t level,
                   FileProgressFn progress, void* userData);
  WinError Preview(const FoundEntry* entry, char16_t* outPath, uint8_t* memory,
                   uint32_t* byteCount, PreviewProgressFn progress, void* userData);

 private:
  IFileRecoveryParse& engine_;
  CScanLog* log_;
  CopyFn copy_;
};
