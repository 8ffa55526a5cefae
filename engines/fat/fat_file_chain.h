// Where the data of a deleted FAT file lies. Deleting a file zeroes its
// cluster chain, so only the first cluster and the size are left. The first
// guess is the free clusters from the first one on, which is right for a
// file stored in one piece or around live files. Where the type has a check
// (carving/content_validation.h) the guess is checked; when it breaks at
// some cluster, the free clusters after the break are searched for the
// continuation that makes the check go on (a later fragment, with other
// deleted data in between), fragment after fragment, and the result is
// taken only when the whole file then validates and ends at its recorded
// size. The work per file is capped, so hostile data cannot hold it up.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "engines/file_condition.h"
#include "storage/sector_source.h"

// The data clusters of one volume as the search reads them.
struct FatClusterArea {
  const SectorSource* source = nullptr;
  uint32_t bytesPerSector = 512;
  uint64_t clusterTwoSector = 0;  // absolute first sector of cluster 2
  uint32_t sectorsPerCluster = 1;
  uint32_t lastCluster = 0;       // highest data cluster the source holds
};

// Whether a cluster may hold a deleted file's data (it is not in use).
using ClusterFreeFn = std::function<bool(uint32_t cluster)>;

enum class ChainCheck : uint8_t {
  None,          // the type has no check: the guess stands unchecked
  Validated,     // the file's bytes along the chain validate to its size
  NotValidated,  // neither the guess nor any continuation found validates
};

struct DeletedFileChain {
  // The clusters in file order, as many as the size needs, or fewer when the
  // free clusters run out.
  std::vector<uint32_t> clusters;
  ChainCheck check = ChainCheck::None;
};

// The chain of a deleted file of `size` bytes whose first cluster is
// `first` (which must be free). `searchBudget`, when given, is the bytes the
// volume's searches may still hand to checks; the search spends from it.
DeletedFileChain FindDeletedFileChain(const FatClusterArea& area, const ClusterFreeFn& isFree,
                                      uint32_t first, uint64_t size,
                                      uint64_t* searchBudget = nullptr);

// The sector runs of a list of clusters in file order (cluster c starts at
// `clusterTwoSector` + (c - 2) x `sectorsPerCluster`), neighbours joined.
std::vector<SectorRun> ClusterListRuns(const std::vector<uint32_t>& clusters,
                                       uint64_t clusterTwoSector, uint64_t sectorsPerCluster);

// The chains already found, by first cluster and size, so that the
// condition shown and the copy made of a file use one search. Bounded: it
// forgets everything when it grows past its capacity. The searches of one
// volume share a budget that grows with the volume's size, so a volume of
// hostile entries cannot make the scan search for long.
class CDeletedChainCache {
 public:
  const DeletedFileChain& ChainOf(const FatClusterArea& area, const ClusterFreeFn& isFree,
                                  uint32_t first, uint64_t size);
  void Clear() { chains_.clear(); }

 private:
  static constexpr size_t kCapacity = 4096;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // Instrumented fuzzing builds check tens of times slower: the same search
  // with a small fixed budget, so every input still finishes within a second.
  static constexpr uint64_t kSearchBudgetBase = 256ull << 10;
  static constexpr uint64_t kSearchBudgetPerVolumeByte = 0;
#else
  static constexpr uint64_t kSearchBudgetBase = 4ull << 20;
  static constexpr uint64_t kSearchBudgetPerVolumeByte = 16;
#endif
  std::map<std::pair<uint32_t, uint64_t>, DeletedFileChain> chains_;
  uint64_t searchBudget_ = 0;
  bool searchBudgetSet_ = false;
};
