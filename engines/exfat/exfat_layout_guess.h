// The cluster size and heap of an exFAT volume whose boot regions are gone,
// guessed from the directory entry sets a deep pass found. A folder's entry
// set names the folder's first cluster C, and the folder's first entry set
// lies at the first byte of that cluster, so a sector S where a set begins
// at the first byte is the folder's start when S = heap + (C - 2) * cluster
// sectors. Each folder votes for every (cluster size, heap) that puts its
// first cluster on such a sector. Votes alone can tie: a layout of one
// sector per cluster may line the same folders up on the sectors of one
// long directory. The caller breaks ties by other evidence (the files each
// layout puts in place) or takes none. A layout that puts a folder's set
// inside the folder itself is not the volume's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct ExfatLayoutGuess {
  uint32_t sectorsPerCluster = 0;
  uint64_t heapSector = 0;     // absolute first sector of cluster 2
  uint32_t folderVotes = 0;  // folders whose first cluster starts at a set

  uint64_t ClusterSector(uint32_t cluster) const {
    return heapSector + uint64_t(cluster - 2) * sectorsPerCluster;
  }
  // The cluster holding `sector`; 0 before the heap or past cluster numbers.
  uint32_t ClusterHolding(uint64_t sector) const;
};

// What the pass found, in absolute sectors.
struct ExfatGuessEvidence {
  std::vector<uint32_t> folderClusters;  // first clusters that folder sets name
  std::vector<uint64_t> setStarts;       // sectors whose first byte begins a set
  // The sector of each folder set and the first cluster it names.
  std::vector<std::pair<uint64_t, uint32_t>> folderSets;
};

// At most this many folders and set starts vote (the lowest ones), so the
// vote stays bounded on a flooded source.
constexpr size_t kMaxGuessFolders = 128;
constexpr size_t kMaxGuessStarts = 4096;

// The layouts with at least two folder votes, the most votes first (then
// the larger cluster, the lower heap), at most `maxGuesses` (of the first
// 4 * `maxGuesses`, those that put no folder inside itself). Cluster sizes are the powers of two up to
// `maxSectorsPerCluster`; a heap lies at or after `lowestHeap`.
std::vector<ExfatLayoutGuess> RankExfatLayouts(ExfatGuessEvidence evidence,
                                               uint32_t maxSectorsPerCluster, uint64_t lowestHeap,
                                               size_t maxGuesses);
