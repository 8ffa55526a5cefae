// Photoshop documents (PSD, and PSB for large documents): a 26-byte header,
// then the colour mode data, the image resources and the layer and mask
// information, each behind its own length, then the merged image data,
// raw or run-length encoded with a table of the rows' byte counts.
#include "carving/format_walks.h"
#include "carving/window_reader.h"
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

constexpr uint64_t kHeaderBytes = 26;
constexpr uint32_t kMaxChannels = 56;
constexpr uint32_t kMaxRowsPsd = 30000, kMaxRowsPsb = 300000;

struct PsdHeader {
  bool large = false;  // PSB: 64-bit layer section length, 32-bit row counts
  uint32_t channels = 0;
  uint32_t height = 0;
  uint32_t width = 0;
  uint32_t depth = 0;
};

bool ReadHeader(WindowReader& reader, PsdHeader* header) {
  uint32_t version = 0, channels = 0, height = 0, width = 0, depth = 0;
  if (!reader.HasText(0, "8BPS") || !reader.Be16(4, &version) || !reader.Be16(12, &channels) ||
      !reader.Be32(14, &height) || !reader.Be32(18, &width) || !reader.Be16(22, &depth))
    return false;
  if (version != 1 && version != 2) return false;
  header->large = version == 2;
  const uint32_t maxRows = header->large ? kMaxRowsPsb : kMaxRowsPsd;
  if (channels == 0 || channels > kMaxChannels || height == 0 || height > maxRows ||
      width == 0 || width > maxRows)
    return false;
  if (depth != 1 && depth != 8 && depth != 16 && depth != 32) return false;
  header->channels = channels;
  header->height = height;
  header->width = width;
  header->depth = depth;
  return true;
}

// Skips a section behind its 32-bit (or 64-bit) length; false when it does
// not fit the window.
bool SkipSection(WindowReader& reader, uint64_t* at, bool wide) {
  uint64_t length = 0;
  if (wide) {
    if (!reader.Be64(*at, &length)) return false;
    *at += 8;
  } else {
    uint32_t narrow = 0;
    if (!reader.Be32(*at, &narrow)) return false;
    length = narrow;
    *at += 4;
  }
  if (length > reader.Limit() - *at) return false;
  *at += length;
  return true;
}

// The merged image data from `at`: its length, or 0 when unknown.
uint64_t ImageDataLength(WindowReader& reader, uint64_t at, const PsdHeader& header) {
  uint32_t compression = 0;
  if (!reader.Be16(at, &compression)) return 0;
  const uint64_t rows = static_cast<uint64_t>(header.channels) * header.height;
  if (compression == 0) {
    const uint64_t rowBytes = (static_cast<uint64_t>(header.width) * header.depth + 7) / 8;
    return 2 + rows * rowBytes;
  }
  if (compression != 1) return 0;  // zip-compressed data has no length of its own
  const uint32_t countBytes = header.large ? 4 : 2;
  uint64_t data = 0;
  for (uint64_t row = 0; row < rows; ++row) {
    uint32_t count = 0;
    if (!reader.Uint(at + 2 + row * countBytes, countBytes, true, &count)) return 0;
    data += count;
  }
  return 2 + rows * countBytes + data;
}

}  // namespace

uint64_t WalkPhotoshop(ByteWindow& window) {
  WindowReader reader(window);
  PsdHeader header;
  if (!ReadHeader(reader, &header)) return 0;
  uint64_t at = kHeaderBytes;
  if (!SkipSection(reader, &at, false) ||  // colour mode data
      !SkipSection(reader, &at, false) ||  // image resources
      !SkipSection(reader, &at, header.large))  // layer and mask information
    return 0;
  const uint64_t image = ImageDataLength(reader, at, header);
  if (image == 0 || image > reader.Limit() - at) return 0;
  return at + image;
}

namespace {

uint32_t ProbePhotoshop(const uint8_t* b, size_t n, CarveContext&) {
  return Answer(n >= 40 && HasText(b, n, 0, "8BPS"), kTypePhotoshop);
}

}  // namespace

extern const FormatDescriptor kPhotoshopFormat = DescribeFormat(
    "Photoshop", ProbePhotoshop, {At0('8', 'B')},
    {{kTypePhotoshop, FileKind::Photo, {"psd"}, SizeRule::ForwardScan128MiB, WalkPhotoshop}});
