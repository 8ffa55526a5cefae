// WebP: a RIFF container of form type "WEBP" whose first chunk is the
// lossy ("VP8 "), lossless ("VP8L") or extended ("VP8X") image header.
#include "carving/format_walks.h"
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"
#include "carving/probes.h"
#include "carving/window_reader.h"

using namespace probe_bytes;

namespace {

bool HasWebPHeader(const uint8_t* b, size_t n) {
  return HasText(b, n, 0, "RIFF") && HasText(b, n, 8, "WEBP") &&
         (HasText(b, n, 12, "VP8 ") || HasText(b, n, 12, "VP8L") || HasText(b, n, 12, "VP8X"));
}

}  // namespace

uint32_t ProbeWebP(const uint8_t* b, size_t n, CarveContext&) {
  if (n < 20 || !HasWebPHeader(b, n)) return kTypeNotRecognized;
  // The container holds at least the form type and the first chunk header.
  return Le32(b + 4) >= 12 ? kTypeWebp : kTypeNotRecognized;
}

uint64_t WalkWebP(ByteWindow& window) {
  uint8_t header[16];
  if (!window.ReadExact(0, header, sizeof header) || !HasWebPHeader(header, sizeof header))
    return 0;
  return WalkChunkContainer(window, false);
}

extern const FormatDescriptor kWebPFormat = DescribeFormat(
    "WebP", ProbeWebP, {At0('R', 'I')},
    {{kTypeWebp, FileKind::Photo, {"webp"}, SizeRule::RiffLength, WalkWebP,
      u"WebP Images (.webp)"}});
