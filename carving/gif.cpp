// GIF: the exact end of a GIF file, found by walking its blocks (image
// descriptors with their colour tables and data sub-blocks, extensions)
// to the trailer byte.
#include <cstdint>
#include <cstring>

#include "carving/format_walks.h"
#include "carving/window_reader.h"
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

constexpr uint8_t kImageDescriptor = 0x2C;
constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint64_t kHeaderBytes = 13;  // signature, version, screen descriptor
constexpr uint64_t kImageDescriptorBytes = 10;

// Bytes of the colour table that a packed flags byte announces.
uint64_t ColourTableBytes(uint8_t flags) {
  return (flags & 0x80) ? 3ull << ((flags & 0x07) + 1) : 0;
}

// Steps over a chain of data sub-blocks (size byte, data) ending with a
// zero-size block; false when the window ends first.
bool SkipSubBlocks(WindowReader& reader, uint64_t* at) {
  for (;;) {
    uint8_t size = 0;
    if (!reader.Byte(*at, &size)) return false;
    *at += 1 + size;
    if (size == 0) return true;
  }
}

}  // namespace

uint64_t WalkGif(ByteWindow& window) {
  WindowReader reader(window);
  const uint8_t* header = reader.Bytes(0, kHeaderBytes);
  if (header == nullptr) return 0;
  if (std::memcmp(header, "GIF87a", 6) != 0 && std::memcmp(header, "GIF89a", 6) != 0) return 0;
  uint64_t at = kHeaderBytes + ColourTableBytes(header[10]);
  bool imageSeen = false;
  for (;;) {
    uint8_t block = 0;
    if (!reader.Byte(at, &block)) return 0;
    if (block == kTrailer) return imageSeen ? at + 1 : 0;
    if (block == kExtension) {
      at += 2;  // introducer and label
    } else if (block == kImageDescriptor) {
      uint8_t flags = 0;
      if (!reader.Byte(at + kImageDescriptorBytes - 1, &flags)) return 0;
      at += kImageDescriptorBytes + ColourTableBytes(flags);
      uint8_t codeSize = 0;
      if (!reader.Byte(at, &codeSize) || codeSize < 1 || codeSize > 12) return 0;
      ++at;
      imageSeen = true;
    } else {
      return 0;
    }
    if (!SkipSubBlocks(reader, &at)) return 0;
  }
}

namespace {

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

uint32_t ProbeGif(const uint8_t* b, size_t n, CarveContext&) {
  return Answer(n >= 8 && HasText(b, n, 0, "GIF") && IsDigit(b[3]) && IsDigit(b[4]) &&
                    b[5] >= 'a' && b[5] <= 'z',
                kTypeGif);
}

}  // namespace

extern const FormatDescriptor kGifFormat = DescribeFormat(
    "GIF", ProbeGif, {At0('G', 'I')},
    {{kTypeGif, FileKind::Photo, {"gif"}, SizeRule::GifTrailer, WalkGif}});
