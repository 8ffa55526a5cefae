// Copying a FAT file's data cluster by cluster. A live chain is followed to
// its end. A deleted file (its first cluster free: a zeroed entry, or any
// cluster when there is no FAT) is copied along the chain that
// fat_file_chain.h finds: the free clusters from its first one on, unless
// its type's check finds the fragments elsewhere. The condition shown for a
// deleted file is judged on the same chain (DeletedChainOf).
#pragma once

#include <cstdint>
#include <vector>

#include "engines/fat/fat_file_chain.h"
#include "engines/fat/fat_table.h"
#include "engines/found_entry.h"
#include "engines/restore.h"
#include "storage/sector_source.h"

// Cluster sizes above this cannot be real (error 29).
constexpr int64_t kMaxClusterBytes = 104857600;

struct FatCopySource {
  const SectorSource* source = nullptr;
  uint32_t bytesPerSector = 512;
  CFatTable* fat = nullptr;       // null: no FAT, every cluster counts as free
  uint32_t lastCluster = 0;       // highest data cluster
  CDeletedChainCache* deletedChains = nullptr;  // the engine's; required
};

// The chain of a deleted file: null when its first cluster is in use (a
// live chain, or data that was overwritten) or cannot hold data.
const DeletedFileChain* DeletedChainOf(const FatCopySource& from, const FoundEntry& file);

// Copies min(size, byteLimit) bytes of `file` into `sink`. 38 when the data
// ends before that (the chain ends, loops, or no free cluster is left), with
// what was found kept; 29 for an impossible cluster size; read and write
// errors as they come; a non-zero step answer stops the copy.
WinError CopyFatFileData(const FatCopySource& from, const FoundEntry& file, uint64_t byteLimit,
                         IDataSink& sink, const CopyStepFn& step);
// Copies min(size, byteLimit) bytes of `file` along `clusters` (in file
// order; placed by the entry's clusterBytes, dataAreaStart and volumeStart).
// 38 when the clusters end first, 29 for an impossible cluster size, read
// and write errors as they come.
WinError CopyClusterList(const SectorSource& source, uint32_t bytesPerSector,
                         const FoundEntry& file, const std::vector<uint32_t>& clusters,
                         uint64_t byteLimit, IDataSink& sink, const CopyStepFn& step);
