// PNG: the exact end of a PNG file, found by walking its chunks (length,
// type, data, CRC) from the IHDR chunk to the end of the IEND chunk's CRC.
#include <cstdint>
#include <cstring>

#include "carving/format_walks.h"
#include "carving/window_reader.h"
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;  // the format's own limit
constexpr uint64_t kChunkOverhead = 12;           // length, type, CRC

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

uint64_t WalkPng(ByteWindow& window) {
  WindowReader reader(window);
  const uint8_t* signature = reader.Bytes(0, 8);
  if (signature == nullptr || std::memcmp(signature, kSignature, 8) != 0) return 0;
  uint64_t at = 8;
  for (bool first = true;; first = false) {
    uint32_t length = 0;
    if (!reader.Be32(at, &length) || length > kMaxChunkLength) return 0;
    const uint8_t* name = reader.Bytes(at + 4, 4);
    if (name == nullptr) return 0;
    uint8_t type[4];
    std::memcpy(type, name, 4);
    for (uint8_t c : type) {
      if (!IsLetter(c)) return 0;
    }
    if (first && std::memcmp(type, "IHDR", 4) != 0) return 0;
    const uint64_t end = at + kChunkOverhead + length;
    if (std::memcmp(type, "IEND", 4) == 0) {
      return reader.Bytes(end - 4, 4) != nullptr ? end : 0;
    }
    at = end;
  }
}

namespace {

uint32_t ProbePng(const uint8_t* b, size_t n, CarveContext&) {
  return Answer(n >= 8 && HasAt(b, n, 0, kSignature, 8), kTypePng);
}

}  // namespace

extern const FormatDescriptor kPngFormat = DescribeFormat(
    "PNG", ProbePng, {At0(0x89, 'P')},
    {{kTypePng, FileKind::Photo, {"png"}, SizeRule::PngEndChunk, WalkPng}});
