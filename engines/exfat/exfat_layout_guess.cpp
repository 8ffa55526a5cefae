#include "engines/exfat/exfat_layout_guess.h"

#include <algorithm>

namespace {

// Sorted, without repeats, the lowest `keep` values.
template <class T>
void SortUniqueLowest(std::vector<T>* values, size_t keep) {
  std::sort(values->begin(), values->end());
  values->erase(std::unique(values->begin(), values->end()), values->end());
  if (values->size() > keep) values->resize(keep);
}

// Among equal votes the larger cluster first: chance lines folders up on
// nearby sectors (small clusters) far more often than on distant ones.
bool RanksBefore(const ExfatLayoutGuess& a, const ExfatLayoutGuess& b) {
  if (a.folderVotes != b.folderVotes) return a.folderVotes > b.folderVotes;
  if (a.sectorsPerCluster != b.sectorsPerCluster) return a.sectorsPerCluster > b.sectorsPerCluster;
  return a.heapSector < b.heapSector;
}

// The heaps at least two folders vote for under one cluster size: each
// folder votes once per start it can reach (distinct starts give distinct
// heaps), so the count of a heap is the count of its folders.
void VoteForClusterSize(const std::vector<uint32_t>& folders, const std::vector<uint64_t>& starts,
                        uint32_t sectorsPerCluster, uint64_t lowestHeap,
                        std::vector<ExfatLayoutGuess>* out) {
  std::vector<uint64_t> heaps;
  for (const uint32_t cluster : folders) {
    const uint64_t before = uint64_t(cluster - 2) * sectorsPerCluster;
    for (const uint64_t start : starts) {
      if (start < before || start - before < lowestHeap) continue;
      heaps.push_back(start - before);
    }
  }
  std::sort(heaps.begin(), heaps.end());
  for (size_t i = 0; i < heaps.size();) {
    size_t j = i;
    while (j < heaps.size() && heaps[j] == heaps[i]) ++j;
    if (j - i >= 2) {
      ExfatLayoutGuess guess;
      guess.sectorsPerCluster = sectorsPerCluster;
      guess.heapSector = heaps[i];
      guess.folderVotes = static_cast<uint32_t>(j - i);
      out->push_back(guess);
    }
    i = j;
  }
}

bool PutsAFolderInsideItself(const ExfatLayoutGuess& guess,
                             const std::vector<std::pair<uint64_t, uint32_t>>& folderSets) {
  for (const auto& folder : folderSets)
    if (guess.ClusterHolding(folder.first) == folder.second) return true;
  return false;
}

}  // namespace

uint32_t ExfatLayoutGuess::ClusterHolding(uint64_t sector) const {
  if (sectorsPerCluster == 0 || sector < heapSector) return 0;
  const uint64_t cluster = (sector - heapSector) / sectorsPerCluster + 2;
  return cluster <= UINT32_MAX ? static_cast<uint32_t>(cluster) : 0;
}

std::vector<ExfatLayoutGuess> RankExfatLayouts(ExfatGuessEvidence evidence,
                                               uint32_t maxSectorsPerCluster, uint64_t lowestHeap,
                                               size_t maxGuesses) {
  std::vector<uint32_t>& folders = evidence.folderClusters;
  folders.erase(std::remove_if(folders.begin(), folders.end(),
                               [](uint32_t cluster) { return cluster < 2; }),
                folders.end());
  SortUniqueLowest(&folders, kMaxGuessFolders);
  SortUniqueLowest(&evidence.setStarts, kMaxGuessStarts);
  std::vector<ExfatLayoutGuess> guesses;
  if (folders.size() < 2) return guesses;
  for (uint64_t spc = 1; spc <= maxSectorsPerCluster; spc *= 2)
    VoteForClusterSize(folders, evidence.setStarts, static_cast<uint32_t>(spc), lowestHeap,
                       &guesses);
  std::sort(guesses.begin(), guesses.end(), RanksBefore);
  if (evidence.folderSets.size() > kMaxGuessStarts) evidence.folderSets.resize(kMaxGuessStarts);
  std::vector<ExfatLayoutGuess> kept;
  const size_t looked = std::min(guesses.size(), 4 * maxGuesses);
  for (size_t i = 0; i < looked && kept.size() < maxGuesses; ++i)
    if (!PutsAFolderInsideItself(guesses[i], evidence.folderSets)) kept.push_back(guesses[i]);
  return kept;
}
