// Found files kept between the passes of a recovery in a few dozen bytes
// each instead of a SearchHit's 866: each record's fields as variable-length
// numbers, its name as far as its NUL, and its folder path once per folder.
// Records live in fixed blocks, so a list of millions grows without the
// doubling copies of one large array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "scanlog/search_hit.h"

class CCompactHits {
 public:
  void Add(const SearchHit& hit);
  size_t Size() const { return starts_.size(); }
  // The hit as it was added (the path field zero-filled after its text).
  SearchHit At(size_t index) const;
  // Files before folders, then by name ignoring case; hits that compare
  // equal keep the order they were added in.
  void SortForListing();

 private:
  const uint8_t* RecordAt(uint64_t start) const;

  std::vector<std::vector<uint8_t>> blocks_;
  std::deque<uint64_t> starts_;  // block index << 32 | offset in the block
  std::vector<std::u16string> paths_;
  std::unordered_map<std::u16string, uint32_t> pathIndex_;
};
