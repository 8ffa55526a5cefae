/*
 * Copies a FAT file's bytes into a sink one cluster at a time through one cluster-sized buffer
 * kept in CopyProgress. CopyFatFileData first asks DeletedChainOf whether the file's first cluster
 * is free; when a chain comes back from the shared CDeletedChainCache it is copied by
 * CopyClusterList, otherwise the FAT chain is followed by NextDataCluster, with a ClusterSet of
 * copied clusters ending loops. Both paths go through CopyCluster, which places each cluster from
 * the entry's own clusterBytes, volumeStart and dataAreaStart rather than from a FAT geometry.
 */
#include "engines/fat/fat_file_copy.h"

#include <algorithm>
#include <vector>

#include "engines/fat/cluster_set.h"

namespace {

// The first free cluster after `cluster`, or 0 when none is left.
uint32_t NextFreeCluster(CFatTable& fat, uint32_t cluster, uint32_t lastCluster,
                         const ClusterSet& seen) {
  // The counter is 64 bits wide so that a lastCluster of UINT32_MAX cannot make it wrap.
  for (uint64_t candidate = uint64_t(cluster) + 1; candidate <= lastCluster; ++candidate) {
    // A cluster already copied is never taken again, even when its entry reads as free.
    if (seen.Contains(static_cast<uint32_t>(candidate))) continue;
    uint32_t value = 0;
    // A FAT read error ends the search instead of skipping the cluster, so the copy stops with
    // what it has written.
    if (fat.GetFatEntry(static_cast<uint32_t>(candidate), &value) != kErrorSuccess) return 0;
    if (value == 0) return static_cast<uint32_t>(candidate);
  }
  return 0;
}

// Where the data goes on after `cluster`; 0 when it ends.
uint32_t NextDataCluster(const FatCopySource& from, uint32_t cluster, const ClusterSet& seen) {
  // With no FAT the data is taken as contiguous: with lastCluster 100, cluster 99 goes on to 100
  // and cluster 100 ends the data.
  if (from.fat == nullptr) return cluster < from.lastCluster ? cluster + 1 : 0;
  uint32_t value = 0;
  if (from.fat->GetFatEntry(cluster, &value) != kErrorSuccess) return 0;
  // A zeroed entry in the middle of a chain is taken as wiped: the data is assumed to go on in the
  // next free cluster not yet copied.
  if (value == 0) return NextFreeCluster(*from.fat, cluster, from.lastCluster, seen);
  const uint32_t next = from.fat->Geometry().ChainSuccessor(value);
  // A successor already copied means the chain loops back, so the data ends there.
  return seen.Contains(next) ? 0 : next;
}

// Whether a cluster holds no live data: its FAT entry is 0, or there is no
// FAT to say otherwise.
bool IsFreeCluster(const FatCopySource& from, uint32_t cluster) {
  // Without a FAT every cluster passes, so such copies take the deleted-file path.
  if (from.fat == nullptr) return true;
  uint32_t value = 0;
  return from.fat->GetFatEntry(cluster, &value) == kErrorSuccess && value == 0;
}

// The size must be positive, no more than kMaxClusterBytes and a whole number of sectors, so the
// division into sectors per cluster is exact and the buffer stays bounded.
bool UsableClusterBytes(const FatCopySource& from, const FoundEntry& file) {
  const int64_t clusterBytes = file.clusterBytes;
  return clusterBytes > 0 && clusterBytes <= kMaxClusterBytes &&
         clusterBytes % from.bytesPerSector == 0;
}

// One copy in progress: the bytes still to write and those written.
struct CopyProgress {
  uint64_t remaining = 0;
  uint64_t done = 0;
  std::vector<uint8_t> buffer;
};

// Copies one cluster (or what is left of the file in it). 0 when the copy
// goes on with the next cluster or is complete; otherwise the result that
// ends it.
WinError CopyCluster(const FatCopySource& from, const FoundEntry& file, uint32_t cluster,
                     IDataSink& sink, const CopyStepFn& step, CopyProgress* progress) {
  // Exact by UsableClusterBytes: 4096-byte clusters of 512-byte sectors give 8.
  const uint32_t sectorsPerCluster = static_cast<uint32_t>(file.clusterBytes / from.bytesPerSector);
  // Cluster 2 is the first data cluster: cluster 5 with 8 sectors per cluster, volumeStart 2048
  // and dataAreaStart 100 starts at sector 3 x 8 + 2148 = 2172.
  const uint64_t sector =
      uint64_t(cluster - 2) * sectorsPerCluster + file.volumeStart + file.dataAreaStart;
  uint32_t got = 0;
  const WinError readError = ReadSectors(*from.source, progress->buffer.data(), sector,
                                         sectorsPerCluster, from.bytesPerSector, &got);
  // Nothing read: the read error is passed on, or a read fault when the reader reported none.
  if (got == 0) return readError != kErrorSuccess ? readError : kErrorReadFault;
  // Only what the file still owes is written: with 1000 bytes remaining and a full 4096-byte
  // cluster read, 1000 are taken.
  const uint32_t take = static_cast<uint32_t>(
      std::min<uint64_t>(uint64_t(got) * from.bytesPerSector, progress->remaining));
  const WinError writeError = sink.Write(progress->buffer.data(), take);
  if (writeError != kErrorSuccess) return writeError;
  progress->remaining -= take;
  progress->done += take;
  // The step sees the running total after each cluster; any non-zero answer becomes the result and
  // ends the copy.
  const int32_t answer = step ? step(progress->done) : 0;
  if (answer != 0) return answer;
  // Tested before the read error, so a short read that still delivered every needed byte counts as
  // success.
  if (progress->remaining == 0) return kErrorSuccess;
  if (readError != kErrorSuccess) return readError;
  // A short read without an error means the source ended inside the cluster.
  return got < sectorsPerCluster ? kErrorHandleEof : kErrorSuccess;
}

}  // namespace

// The entry's id is its first cluster. Null for every case the deleted-chain search cannot take:
// no cache, an unusable cluster size, a first cluster outside 2..lastCluster, or one in use.
const DeletedFileChain* DeletedChainOf(const FatCopySource& from, const FoundEntry& file) {
  const uint32_t first = file.id;
  if (from.deletedChains == nullptr || !UsableClusterBytes(from, file) || first < 2 ||
      first > from.lastCluster || !IsFreeCluster(from, first)) {
    return nullptr;
  }
  FatClusterArea area;
  area.source = from.source;
  area.bytesPerSector = from.bytesPerSector;
  // Built from the entry's values, so the chain's clusters are placed exactly as CopyCluster reads
  // them.
  area.clusterTwoSector = uint64_t(file.volumeStart) + file.dataAreaStart;
  area.sectorsPerCluster = static_cast<uint32_t>(file.clusterBytes / from.bytesPerSector);
  area.lastCluster = from.lastCluster;
  // The lambda holds a reference to from.
  const ClusterFreeFn isFree = [&from](uint32_t cluster) { return IsFreeCluster(from, cluster); };
  // The returned pointer points into the cache's map and is only good until that entry is
  // forgotten by Clear or by the cache passing its capacity.
  return &from.deletedChains->ChainOf(area, isFree, first, file.size);
}

WinError CopyFatFileData(const FatCopySource& from, const FoundEntry& file, uint64_t byteLimit,
                         IDataSink& sink, const CopyStepFn& step) {
  if (!UsableClusterBytes(from, file)) return kErrorWriteFault;
  const uint64_t size = file.size;  // a packed field: copied before use
  CopyProgress progress;
  // remaining is min(size, byteLimit): a 10000-byte file with limit 4096 copies 4096 bytes.
  progress.remaining = std::min(size, byteLimit);
  uint32_t cluster = file.id;
  // Cluster numbers below 2 name no data (the area before the data area).
  if (cluster < 2 || cluster > from.lastCluster) {
    // An empty file with no valid cluster is still a complete copy; anything else has no data to
    // read.
    return progress.remaining == 0 ? 0 : kErrorHandleEof;
  }
  if (progress.remaining == 0) return kErrorSuccess;
  progress.buffer.resize(static_cast<size_t>(file.clusterBytes));
  if (const DeletedFileChain* chain = DeletedChainOf(from, file)) {
    return CopyClusterList(*from.source, from.bytesPerSector, file, chain->clusters, byteLimit,
                           sink, step);
  }
  // Live path: each cluster is recorded before it is copied so NextDataCluster never returns to
  // it.
  ClusterSet seen;
  for (;;) {
    seen.Insert(cluster);
    const WinError result = CopyCluster(from, file, cluster, sink, step, &progress);
    if (result != kErrorSuccess || progress.remaining == 0) return result;
    cluster = NextDataCluster(from, cluster, seen);
    // The chain ended before the file did: the bytes already in the sink stay there.
    if (cluster == 0) return kErrorHandleEof;
  }
}

WinError CopyClusterList(const SectorSource& source, uint32_t bytesPerSector,
                         const FoundEntry& file, const std::vector<uint32_t>& clusters,
                         uint64_t byteLimit, IDataSink& sink, const CopyStepFn& step) {
  // Only source and bytesPerSector are set: UsableClusterBytes and CopyCluster need nothing else
  // on this path.
  FatCopySource from;
  from.source = &source;
  from.bytesPerSector = bytesPerSector;
  if (!UsableClusterBytes(from, file)) return kErrorWriteFault;
  const uint64_t size = file.size;
  CopyProgress progress;
  progress.remaining = std::min(size, byteLimit);
  if (progress.remaining == 0) return kErrorSuccess;
  progress.buffer.resize(static_cast<size_t>(file.clusterBytes));
  for (const uint32_t cluster : clusters) {
    // A cluster below 2 has no data position; cluster - 2 would wrap.
    if (cluster < 2) return kErrorHandleEof;
    const WinError result = CopyCluster(from, file, cluster, sink, step, &progress);
    if (result != kErrorSuccess || progress.remaining == 0) return result;
  }
  // The list ran out before the file's bytes did.
  return kErrorHandleEof;
}
