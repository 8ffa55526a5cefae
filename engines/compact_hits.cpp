/*
 * Keeps search hits compactly. Each FoundEntry is encoded as a variable-length record and appended
 * to 1 MiB blocks. Folder paths are stored once in paths_ and referenced by index. starts_ holds
 * one locator per hit: the block index in the high 32 bits and the offset in the low 32. At
 * decodes a record back into a SearchHit. SortForListing reorders only starts_, reading the folder
 * flag and name straight from the records.
 */
#include "engines/compact_hits.h"

#include <algorithm>
#include <cstring>

#include "scanlog/scan_log.h"

namespace {

// A record never straddles two blocks: Add opens a new block when the record would not fit.
constexpr size_t kBlockBytes = 1 << 20;

// Seven bits per byte, low bits first, with the high bit marking that more bytes follow. For
// example, 300 is written as 0xAC 0x02.
void PutNumber(std::vector<uint8_t>& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

// Advances `at` past the number. It stops at a byte without the high bit, or at the tenth byte
// (shift 63).
uint64_t TakeNumber(const uint8_t*& at) {
  uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t byte = *at++;
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0 || shift >= 63) return value;
  }
}

// The signed cluster size (-1 for carved files) as a small number.
uint64_t ZigZag(int32_t value) {
  // Maps 0 to 0, -1 to 1 and 4096 to 8192, so small magnitudes of either sign stay short.
  return (static_cast<uint64_t>(static_cast<uint32_t>(value)) << 1) ^
         static_cast<uint64_t>(static_cast<int64_t>(value >> 31));
}
int32_t UnZigZag(uint64_t value) {
  // The inverse of ZigZag: 1 gives back -1 and 8192 gives back 4096.
  return static_cast<int32_t>(static_cast<uint32_t>(value >> 1) ^ (0u - static_cast<uint32_t>(value & 1)));
}

// Record layout: isFolder, the name with its NUL, then the other fields in
// their order and the path's index.
std::vector<uint8_t> Encode(const FoundEntry& e, uint32_t pathIndex) {
  // The flag byte and the name come first so that SortForListing can read them without decoding
  // any numbers.
  std::vector<uint8_t> out;
  out.push_back(e.isFolder != 0 ? 1 : 0);
  // Bounded by the array, so a name that fills it without a NUL still gets one in the record.
  const size_t nameBytes = strnlen(e.name, sizeof e.name);
  out.insert(out.end(), e.name, e.name + nameBytes);
  out.push_back(0);
  PutNumber(out, e.isFolder);  // the flag above only says whether it is 0
  PutNumber(out, e.volumeTag);
  PutNumber(out, e.engineKind);
  PutNumber(out, e.isDeleted);
  PutNumber(out, e.dataIntact);
  PutNumber(out, e.seq);
  PutNumber(out, e.id);
  PutNumber(out, ZigZag(e.clusterBytes));
  PutNumber(out, e.created);
  PutNumber(out, e.accessed);
  PutNumber(out, e.modified);
  PutNumber(out, e.size);
  PutNumber(out, e.dataAreaStart);
  PutNumber(out, e.entrySector);
  PutNumber(out, e.volumeStart);
  PutNumber(out, pathIndex);
  return out;
}

}  // namespace

void CCompactHits::Add(const SearchHit& hit) {
  const std::u16string path(hit.path,
                            std::find(hit.path, hit.path + kSearchHitPathChars, u'\0'));
  auto known = pathIndex_.find(path);
  if (known == pathIndex_.end()) {
    // A new path gets the next index; the map and the vector each hold a copy of it.
    known = pathIndex_.emplace(path, static_cast<uint32_t>(paths_.size())).first;
    paths_.push_back(path);
  }
  const std::vector<uint8_t> record = Encode(hit.entry, known->second);
  // Reserving the full block up front keeps appends from reallocating within that block.
  if (blocks_.empty() || blocks_.back().size() + record.size() > kBlockBytes) {
    blocks_.emplace_back();
    blocks_.back().reserve(kBlockBytes);
  }
  std::vector<uint8_t>& block = blocks_.back();
  // Locator = block index << 32 | offset within the block.
  starts_.push_back((static_cast<uint64_t>(blocks_.size() - 1) << 32) | block.size());
  block.insert(block.end(), record.begin(), record.end());
}

const uint8_t* CCompactHits::RecordAt(uint64_t start) const {
  return blocks_[static_cast<size_t>(start >> 32)].data() + static_cast<uint32_t>(start);
}

SearchHit CCompactHits::At(size_t index) const {
  SearchHit hit;
  // Zeroed so that the name and the path end in NUL when shorter than their arrays.
  std::memset(&hit, 0, sizeof hit);
  FoundEntry& e = hit.entry;
  // The + 1 skips the folder flag byte; the name follows it.
  const uint8_t* at = RecordAt(starts_[index]) + 1;
  const size_t nameBytes = strlen(reinterpret_cast<const char*>(at));
  std::memcpy(e.name, at, nameBytes);
  at += nameBytes + 1;
  // The fields are read in exactly the order Encode wrote them; any change must be made in both
  // places.
  e.isFolder = static_cast<uint32_t>(TakeNumber(at));
  e.volumeTag = static_cast<uint16_t>(TakeNumber(at));
  e.engineKind = static_cast<uint32_t>(TakeNumber(at));
  e.isDeleted = static_cast<uint32_t>(TakeNumber(at));
  e.dataIntact = static_cast<uint32_t>(TakeNumber(at));
  e.seq = static_cast<uint32_t>(TakeNumber(at));
  e.id = static_cast<uint32_t>(TakeNumber(at));
  e.clusterBytes = UnZigZag(TakeNumber(at));
  e.created = TakeNumber(at);
  e.accessed = TakeNumber(at);
  e.modified = TakeNumber(at);
  e.size = TakeNumber(at);
  e.dataAreaStart = TakeNumber(at);
  e.entrySector = TakeNumber(at);
  e.volumeStart = TakeNumber(at);
  const std::u16string& path = paths_[static_cast<size_t>(TakeNumber(at))];
  std::copy(path.begin(), path.end(), hit.path);
  return hit;
}

void CCompactHits::SortForListing() {
  // The stable sort keeps hits with equal keys in the order they were added.
  std::stable_sort(starts_.begin(), starts_.end(), [this](uint64_t a, uint64_t b) {
    const uint8_t* x = RecordAt(a);
    const uint8_t* y = RecordAt(b);
    return NameListsBefore(x[0] != 0, reinterpret_cast<const char*>(x + 1), y[0] != 0,
                       reinterpret_cast<const char*>(y + 1));
  });
}
