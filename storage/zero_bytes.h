// Whether a stretch of bytes is all zeros. The deep scan's pass asks this of
// every sector before anything else looks at it, so it reads a word at a
// time and stops at the first word that is not zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline bool AllZeroBytes(const uint8_t* bytes, size_t length) {
  size_t i = 0;
  for (; i + sizeof(uint64_t) <= length; i += sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    if (word != 0) return false;
  }
  for (; i < length; ++i)
    if (bytes[i] != 0) return false;
  return true;
}
