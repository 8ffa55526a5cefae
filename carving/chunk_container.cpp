// The chunk walk shared by the IFF-style containers (AIFF, WebP).
#include "carving/window_reader.h"

namespace {

bool IsChunkIdByte(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace

uint64_t WalkChunkContainer(ByteWindow& window, bool bigEndian) {
  constexpr uint64_t kHeaderBytes = 8;
  WindowReader reader(window, 4096);
  uint32_t containerSize = 0;
  if (!reader.Uint(4, 4, bigEndian, &containerSize) || containerSize < 4) return 0;
  const uint64_t end = kHeaderBytes + containerSize;
  if (end > reader.Limit()) return 0;
  uint64_t at = 12;
  while (at < end) {
    const uint8_t* id = reader.Bytes(at, 4);
    uint32_t chunkSize = 0;
    if (id == nullptr || !reader.Uint(at + 4, 4, bigEndian, &chunkSize)) return 0;
    for (int i = 0; i < 4; ++i) {
      if (!IsChunkIdByte(id[i])) return 0;
    }
    at += kHeaderBytes + chunkSize + (chunkSize & 1);
  }
  // A last odd chunk may end the container without its pad byte.
  return at == end || at == end + 1 ? end : 0;
}
