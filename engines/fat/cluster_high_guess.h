// The high word of a FAT32 first cluster that a deleted entry lost (some
// systems clear it on delete): the candidates high:low for high = 0 .. 256
// are tried in turn until one passes a test of its first sector.
#pragma once

#include <cstdint>
#include <functional>

enum class HighWordProbe { kMatch, kNext, kStop };

// Asks `probe` about each candidate cluster; the high word of the first
// match, or 0 when the probe stops or none matches. *matched (when given)
// tells whether a candidate matched.
inline uint16_t GuessClusterHighWord(uint16_t low,
                                     const std::function<HighWordProbe(uint32_t)>& probe,
                                     bool* matched = nullptr) {
  if (matched != nullptr) *matched = false;
  for (uint32_t high = 0; high <= 256; ++high) {
    const HighWordProbe answer = probe((high << 16) | low);
    if (answer == HighWordProbe::kMatch) {
      if (matched != nullptr) *matched = true;
      return static_cast<uint16_t>(high);
    }
    if (answer == HighWordProbe::kStop) break;
  }
  return 0;
}
