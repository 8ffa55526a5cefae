// Small pieces the throughput benchmarks share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace bench {

// The rate every per-sector step of a deep scan must reach on one core.
constexpr double kTargetBytesPerSecond = 1e9;

// Fills `length` bytes (whole 8-byte words) with xorshift noise.
inline void FillRandom(uint8_t* bytes, size_t length, uint64_t& state) {
  for (size_t i = 0; i + 8 <= length; i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(bytes + i, &state, 8);
  }
}

// The suffix of a reported rate: whether it meets the target, or nothing
// when the case is not judged.
inline const char* TargetVerdict(double bytesPerSecond, bool judged) {
  if (!judged) return "";
  return bytesPerSecond >= kTargetBytesPerSecond ? "  target met" : "  TARGET MISSED";
}

// The folder for scratch files: TMPDIR, else /tmp.
inline std::u16string ScratchFolder() {
  const std::u16string tmp = platform::GetEnvironment("TMPDIR");
  return tmp.empty() ? u"/tmp" : tmp;
}

}  // namespace bench
