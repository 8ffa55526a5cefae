#include "engines/fat/fat_file_chain.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "carving/carve_context.h"
#include "carving/content_validation.h"
#include "carving/probe_dispatch.h"

namespace {

// Caps on the work of one file's search.
constexpr uint64_t kMaxBytesChecked = 512ull << 20;  // bytes handed to checks
constexpr uint32_t kMaxChecks = 1500;
constexpr uint64_t kMaxCachedBytes = 64ull << 20;
// Files of more clusters are checked but not searched: every continuation
// tried is a list of the file's clusters.
constexpr uint64_t kMaxSearchClusters = 1u << 18;
// How far from the cluster where a check failed a fragment may end, how
// many free clusters after it a continuation may start, how many
// breaks, and how many continuations that barely pass a break are tried.
constexpr uint32_t kMaxBreakDistance = 72;
constexpr uint32_t kMaxGapClusters = 1024;
// Continuations are tried in rounds of growing gaps (in free clusters).
constexpr std::array<uint32_t, 4> kGapRounds = {0, 8, 64, kMaxGapClusters};
constexpr uint32_t kMaxBreaks = 32;
constexpr size_t kWeakBranches = 3;

// Reads and keeps the clusters the checks ask for.
class ClusterReader {
 public:
  explicit ClusterReader(const FatClusterArea& area)
      : area_(area), clusterBytes_(uint64_t{area.sectorsPerCluster} * area.bytesPerSector) {}

  uint64_t ClusterBytes() const { return clusterBytes_; }

  // The bytes of a cluster (empty when it cannot be read).
  const std::vector<uint8_t>& Bytes(uint32_t cluster) {
    auto found = cache_.find(cluster);
    if (found != cache_.end()) return found->second;
    if (cachedBytes_ + clusterBytes_ > kMaxCachedBytes) {
      cache_.clear();
      cachedBytes_ = 0;
    }
    std::vector<uint8_t>& bytes = cache_[cluster];
    bytes.resize(static_cast<size_t>(clusterBytes_));
    const uint64_t sector =
        area_.clusterTwoSector + uint64_t(cluster - 2) * area_.sectorsPerCluster;
    uint32_t got = 0;
    ReadSectors(*area_.source, bytes.data(), sector, area_.sectorsPerCluster, area_.bytesPerSector,
                &got);
    if (got < area_.sectorsPerCluster) bytes.clear();
    cachedBytes_ += clusterBytes_;
    return bytes;
  }

 private:
  const FatClusterArea& area_;
  uint64_t clusterBytes_;
  std::unordered_map<uint32_t, std::vector<uint8_t>> cache_;
  uint64_t cachedBytes_ = 0;
};

// A would-be file: `size` bytes along a list of clusters. Reads stop once
// the search has used up its budget.
class ChainWindow final : public ByteWindow {
 public:
  ChainWindow(ClusterReader& clusters, const std::vector<uint32_t>& chain, uint64_t size,
              uint64_t* budget)
      : clusters_(clusters), chain_(chain), size_(size), budget_(budget) {}

  size_t Read(uint64_t offset, uint8_t* out, size_t length) override {
    const uint64_t clusterBytes = clusters_.ClusterBytes();
    size_t done = 0;
    while (done < length && offset < size_ && *budget_ > 0) {
      const uint64_t index = offset / clusterBytes;
      if (index >= chain_.size()) break;
      const std::vector<uint8_t>& bytes = clusters_.Bytes(chain_[index]);
      if (bytes.empty()) break;
      const uint64_t inCluster = offset - index * clusterBytes;
      const size_t take = static_cast<size_t>(
          std::min({uint64_t(length - done), clusterBytes - inCluster, size_ - offset, *budget_}));
      std::copy_n(bytes.data() + inCluster, take, out + done);
      done += take;
      offset += take;
      *budget_ -= take;
    }
    return done;
  }
  uint64_t Limit() const override { return size_; }

 private:
  ClusterReader& clusters_;
  const std::vector<uint32_t>& chain_;
  uint64_t size_;
  uint64_t* budget_;
};

class ChainSearch {
 public:
  // `searchBudget`, when given, is what the volume has left for searches:
  // the first check of the guess is always made, the search after it
  // spends from it.
  ChainSearch(const FatClusterArea& area, const ClusterFreeFn& isFree, uint64_t size,
              uint64_t* searchBudget)
      : area_(area), isFree_(isFree), size_(size), clusters_(area), searchBudget_(searchBudget) {
    const uint64_t clusterBytes = clusters_.ClusterBytes();
    needed_ = size / clusterBytes + (size % clusterBytes != 0 ? 1 : 0);
  }

  // Appends free clusters from `from` on (itself included when free) until
  // the chain holds as many as the file needs.
  void CompleteFrom(uint32_t from, std::vector<uint32_t>* chain) const {
    for (uint64_t c = from; chain->size() < needed_ && c <= area_.lastCluster; ++c) {
      if (isFree_(static_cast<uint32_t>(c))) chain->push_back(static_cast<uint32_t>(c));
    }
  }

  DeletedFileChain Run(uint32_t first) {
    DeletedFileChain result;
    result.clusters.push_back(first);
    CompleteFrom(first + 1, &result.clusters);
    type_ = IdentifyType(first);
    const FileValidation guess = Check(result.clusters, 0);
    if (guess.depth == ValidationDepth::None) return result;
    result.check = ChainCheck::Validated;
    if (guess.whole) return result;
    const uint64_t before = LimitToSearchBudget();
    std::vector<uint32_t> found;
    const bool searchable = result.clusters.size() == needed_ && needed_ <= kMaxSearchClusters;
    if (searchable && (Extend(result.clusters, guess, 1, 0, &found) ||
                     (guess.breakFrom > guess.breakTo && TwoFragments(result.clusters, &found)))) {
      result.clusters = std::move(found);
    } else {
      result.check = ChainCheck::NotValidated;
    }
    if (searchBudget_ != nullptr) *searchBudget_ -= std::min(*searchBudget_, before - budget_);
    return result;
  }

 private:
  // The check of the would-be file along `chain`; its first `trusted` bytes
  // were validated before and need not be checked again.
  FileValidation Check(const std::vector<uint32_t>& chain, uint64_t trusted) {
    ++checks_;
    ChainWindow window(clusters_, chain, size_, &budget_);
    return ValidateFileBytes(type_, window, trusted);
  }

  // The clusters where foreign data may begin, nearest to the cluster the
  // check reached first, alternating after and before it; at most
  // 2 x kMaxBreakDistance + 1 of them.
  static std::vector<uint64_t> BreakOrder(uint64_t lowest, uint64_t highest, uint64_t reached) {
    std::vector<uint64_t> order;
    if (lowest > highest) return order;
    const uint64_t centre = std::min(std::max(reached, lowest), highest);
    order.push_back(centre);
    for (uint64_t d = 1; d <= kMaxBreakDistance; ++d) {
      if (centre + d <= highest) order.push_back(centre + d);
      if (centre >= lowest + d) order.push_back(centre - d);
    }
    return order;
  }

  struct Continuation {
    uint64_t reach;
    uint64_t fixed;
    std::vector<uint32_t> chain;
    FileValidation validation;
  };

  bool OutOfWork() const { return budget_ == 0 || checks_ >= kMaxChecks; }

  // Caps what the search may still hand to checks by what the volume has
  // left; returns the cap.
  uint64_t LimitToSearchBudget() {
    if (searchBudget_ != nullptr) budget_ = std::min(budget_, *searchBudget_);
    return budget_;
  }

  // Calls `visit` (candidate) for each continuation of `chain` whose
  // foreign data begins at index j: the first j clusters kept, then the free
  // clusters from some later free cluster on, the nearest first, skipping
  // the first `gapFrom` such starts and stopping before `gapTo`. `visit`
  // answers whether to stop.
  template <typename Visit>
  bool ForEachContinuation(const std::vector<uint32_t>& chain, uint64_t j, uint32_t gapFrom,
                           uint32_t gapTo, Visit visit) {
    std::vector<uint32_t> candidate(chain.begin(), chain.begin() + static_cast<ptrdiff_t>(j));
    uint32_t gap = 0;
    for (uint64_t s = uint64_t(chain[j - 1]) + 1;
         s <= area_.lastCluster && gap < gapTo && !OutOfWork(); ++s) {
      const uint32_t start = static_cast<uint32_t>(s);
      if (start == chain[j] || !isFree_(start)) continue;
      if (gap++ < gapFrom) continue;
      candidate.resize(static_cast<size_t>(j));
      CompleteFrom(start, &candidate);
      if (candidate.size() < needed_) return false;
      if (visit(candidate)) return true;
    }
    return false;
  }

  // Depth first: at the break that `v` (the check of `chain`) reports, the
  // continuations in order of likelihood: small gaps before large ones (in
  // rounds), and within a round the break positions nearest the failure
  // first. One whose check gets through a whole cluster past the one where
  // it starts is followed at once; those that only get a little past the
  // break are followed afterwards, the furthest first. The first `fixed`
  // clusters stay as they are.
  bool Extend(const std::vector<uint32_t>& chain, const FileValidation& v, uint64_t fixed,
              uint32_t breaks, std::vector<uint32_t>* out) {
    if (breaks >= kMaxBreaks || OutOfWork() || v.breakFrom > v.breakTo) return false;
    const uint64_t clusterBytes = clusters_.ClusterBytes();
    // j: the index of the first cluster of foreign data.
    const uint64_t highest = std::min<uint64_t>(needed_ - 1, v.breakTo / clusterBytes);
    const uint64_t lowest = std::max<uint64_t>({fixed, v.breakFrom / clusterBytes, 1});
    const std::vector<uint64_t> order = BreakOrder(lowest, highest, v.reach / clusterBytes);
    std::vector<Continuation> weak;
    for (size_t round = 0; round + 1 < kGapRounds.size(); ++round) {
      for (const uint64_t j : order) {
        if (TryBreakAt(chain, v, j, round, breaks, &weak, out)) return true;
        if (OutOfWork()) return false;
      }
    }
    for (const Continuation& next : weak) {
      if (Extend(next.chain, next.validation, next.fixed, breaks + 1, out)) return true;
    }
    return false;
  }

  // Keeps the kWeakBranches continuations that got furthest, furthest
  // first.
  static void KeepWeak(Continuation next, std::vector<Continuation>* weak) {
    const auto at = std::find_if(weak->begin(), weak->end(), [&next](const Continuation& kept) {
      return kept.reach < next.reach;
    });
    if (at == weak->end() && weak->size() >= kWeakBranches) return;
    weak->insert(at, std::move(next));
    if (weak->size() > kWeakBranches) weak->pop_back();
  }

  // The continuations of one gap round with foreign data from index j.
  bool TryBreakAt(const std::vector<uint32_t>& chain, const FileValidation& v, uint64_t j,
                  size_t round, uint32_t breaks, std::vector<Continuation>* weak,
                  std::vector<uint32_t>* out) {
    const uint64_t clusterBytes = clusters_.ClusterBytes();
    const uint64_t trusted = std::min(v.reach, j * clusterBytes);
    const uint64_t strongReach = std::min(size_, (j + 2) * clusterBytes);
    return ForEachContinuation(
        chain, j, kGapRounds[round], kGapRounds[round + 1],
        [&](const std::vector<uint32_t>& candidate) {
          const FileValidation w = Check(candidate, trusted);
          if (w.whole) {
            *out = candidate;
            return true;
          }
          if (w.reach <= v.reach || w.reach <= (j + 1) * clusterBytes) return false;
          if (w.reach < strongReach) {
            KeepWeak({w.reach, j + 1, candidate, w}, weak);
            return false;
          }
          return Extend(candidate, w, j + 1, breaks + 1, out);
        });
  }

  // Where the check cannot say where it broke: every split into two
  // fragments, the first j clusters and then the free clusters after a gap
  // of g free clusters, small gaps first (as in bifragment gap carving). A
  // check of headers only may accept more than one split; then none is
  // taken.
  bool TwoFragments(const std::vector<uint32_t>& chain, std::vector<uint32_t>* out) {
    // The free clusters after the guess's last one, which later fragments
    // may take.
    std::vector<uint32_t> beyond;
    for (uint64_t c = uint64_t(chain.back()) + 1;
         c <= area_.lastCluster && beyond.size() < kMaxGapClusters; ++c) {
      if (isFree_(static_cast<uint32_t>(c))) beyond.push_back(static_cast<uint32_t>(c));
    }
    // The guess followed by those: a split at j with gap g takes entries
    // j + g onwards.
    std::vector<uint32_t> line(chain);
    line.insert(line.end(), beyond.begin(), beyond.end());
    bool found = false;
    std::vector<uint32_t> candidate;
    for (uint64_t g = 1; g <= beyond.size(); ++g) {
      for (uint64_t j = needed_ - 1; j >= 1; --j) {
        if (OutOfWork()) return false;
        candidate.assign(line.begin(), line.begin() + static_cast<ptrdiff_t>(j));
        candidate.insert(candidate.end(), line.begin() + static_cast<ptrdiff_t>(j + g),
                         line.begin() + static_cast<ptrdiff_t>(needed_ + g));
        const FileValidation w = Check(candidate, 0);
        if (!w.whole) continue;
        if (found) return false;  // two answers: neither can be trusted
        found = true;
        *out = candidate;
        if (w.depth == ValidationDepth::Content) return true;
      }
    }
    return found;
  }

  // The file's type by the probes, from the first sector of its first
  // cluster.
  uint32_t IdentifyType(uint32_t first) {
    const std::vector<uint8_t>& bytes = clusters_.Bytes(first);
    if (bytes.empty()) return kTypeNotRecognized;
    CarveContext context;
    context.BeginQuestion(area_.bytesPerSector, area_.source,
                          area_.clusterTwoSector + uint64_t(first - 2) * area_.sectorsPerCluster);
    return FindFirstMatchingRow(bytes.data(), area_.bytesPerSector, context).type;
  }

  const FatClusterArea& area_;
  const ClusterFreeFn& isFree_;
  uint64_t size_;
  uint64_t needed_ = 0;
  ClusterReader clusters_;
  uint32_t type_ = kTypeNotRecognized;
  uint64_t budget_ = kMaxBytesChecked;
  uint32_t checks_ = 0;
  uint64_t* searchBudget_;
};

}  // namespace

DeletedFileChain FindDeletedFileChain(const FatClusterArea& area, const ClusterFreeFn& isFree,
                                      uint32_t first, uint64_t size, uint64_t* searchBudget) {
  DeletedFileChain result;
  const uint64_t clusterBytes = uint64_t{area.sectorsPerCluster} * area.bytesPerSector;
  if (area.source == nullptr || clusterBytes == 0 || size == 0 || first < 2 ||
      first > area.lastCluster) {
    return result;
  }
  return ChainSearch(area, isFree, size, searchBudget).Run(first);
}

const DeletedFileChain& CDeletedChainCache::ChainOf(const FatClusterArea& area,
                                                    const ClusterFreeFn& isFree, uint32_t first,
                                                    uint64_t size) {
  const auto key = std::make_pair(first, size);
  auto found = chains_.find(key);
  if (found != chains_.end()) return found->second;
  if (chains_.size() >= kCapacity) chains_.clear();
  if (!searchBudgetSet_) {
    const uint64_t clusterBytes = uint64_t{area.sectorsPerCluster} * area.bytesPerSector;
    searchBudget_ = kSearchBudgetBase + kSearchBudgetPerVolumeByte * clusterBytes * area.lastCluster;
    searchBudgetSet_ = true;
  }
  return chains_[key] = FindDeletedFileChain(area, isFree, first, size, &searchBudget_);
}

std::vector<SectorRun> ClusterListRuns(const std::vector<uint32_t>& clusters,
                                       uint64_t clusterTwoSector, uint64_t sectorsPerCluster) {
  std::vector<SectorRun> runs;
  for (const uint32_t cluster : clusters) {
    const uint64_t first = clusterTwoSector + uint64_t(cluster - 2) * sectorsPerCluster;
    if (!runs.empty() && runs.back().first + runs.back().count == first) {
      runs.back().count += sectorsPerCluster;
    } else {
      runs.push_back({first, sectorsPerCluster});
    }
  }
  return runs;
}
