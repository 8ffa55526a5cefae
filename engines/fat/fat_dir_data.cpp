#include "engines/fat/fat_dir_data.h"

#include <cstring>

#include "engines/fat/fat_bytes.h"
#include "engines/fat/fat_dir_entry.h"
#include "storage/zero_bytes.h"

namespace {

// Long-name runs longer than this are not real (19 entries hold 247
// characters, more than a name may have).
constexpr size_t kMaxLookAhead = 18;

// A space inside a name part may only be followed by spaces.
bool SpacesOnlyAtEnd(const uint8_t* part, size_t count) {
  bool spaceSeen = false;
  for (size_t i = 0; i < count; ++i) {
    if (part[i] == ' ') {
      spaceSeen = true;
    } else if (spaceSeen) {
      return false;
    }
  }
  return true;
}

// A byte of 0x80 or more starts a two-byte character and needs a second
// byte of 0x80 or more (except at the last byte looked at).
bool DoubleBytePairsComplete(const uint8_t* e) {
  for (size_t b = IsDeletedEntry(e) ? 1 : 0; b <= 9; ++b) {
    if (e[b] < 0x80) continue;
    if (b == 9) break;
    if (e[b + 1] < 0x80) return false;
    ++b;
  }
  return true;
}

bool IsWellFormedShortEntry(const uint8_t* e) {
  if (EntryAttributes(e) != kAttrVolumeLabel) {
    uint64_t created = 0;
    if (!DecodeFatDateTime(ReadLe16(e + 0x10), ReadLe16(e + 0x0E), e[0x0D], &created)) {
      return false;
    }
  }
  for (size_t i = 0; i < 11; ++i) {
    if (e[i] < 0x20 || e[i] == '.') return false;
  }
  return SpacesOnlyAtEnd(e, 8) && SpacesOnlyAtEnd(e + 8, 3) && DoubleBytePairsComplete(e);
}

// The long-name entries after entry `index` carry its checksum and end at a
// short entry with that checksum (or a deleted one, whose name lost its
// first byte). A run that reaches the buffer's end or the look-ahead limit
// is given the benefit of the doubt.
bool LongNameRunConsistent(const uint8_t* bytes, size_t entries, size_t index) {
  const uint8_t checksum = bytes[index * kDirEntryBytes + 13];
  size_t passed = 0;
  for (size_t j = index + 1; j < entries && passed < kMaxLookAhead; ++j) {
    const uint8_t* f = bytes + j * kDirEntryBytes;
    const uint8_t* next = j + 1 < entries ? f + kDirEntryBytes : nullptr;
    if (!IsPlausibleDirEntry(f, next)) return false;
    if (EntryAttributes(f) != kAttrLongName) {
      return IsDeletedEntry(f) || LfnChecksum(f) == checksum;
    }
    if (f[13] != checksum) return false;
    ++passed;
  }
  return true;
}

}  // namespace

uint8_t LfnChecksum(const uint8_t* name11) {
  uint8_t sum = 0;
  for (size_t i = 0; i < 11; ++i) {
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
  }
  return sum;
}

bool IsDirectoryData(const uint8_t* bytes, size_t length) {
  const size_t entries = length / kDirEntryBytes;
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* e = bytes + i * kDirEntryBytes;
    if (e[0] == 0x00) return i != 0 && AllZeroBytes(bytes + i * kDirEntryBytes, length - i * kDirEntryBytes);
    const uint8_t* next = i + 1 < entries ? e + kDirEntryBytes : nullptr;
    if (!IsPlausibleDirEntry(e, next)) return false;
    // A 16-byte pattern repeated is filler, not entries.
    if (std::memcmp(e + 1, e + 17, 14) == 0) return false;
    if (EntryAttributes(e) == kAttrLongName) {
      if (!LongNameRunConsistent(bytes, entries, i)) return false;
    } else if (!IsWellFormedShortEntry(e)) {
      return false;
    }
  }
  return true;
}
