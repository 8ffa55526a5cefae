// AIFF and AIFF-C: an IFF "FORM" container of big-endian chunks.
#include "carving/format_walks.h"
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"
#include "carving/probes.h"
#include "carving/window_reader.h"

using namespace probe_bytes;

uint32_t ProbeAiff(const uint8_t* b, size_t n, CarveContext&) {
  if (n < 20 || !HasText(b, n, 0, "FORM")) return kTypeNotRecognized;
  if (!HasText(b, n, 8, "AIFF") && !HasText(b, n, 8, "AIFC")) return kTypeNotRecognized;
  // Room for the form type and one chunk header; the first chunk's name is
  // printable text.
  if (Be32(b + 4) < 12) return kTypeNotRecognized;
  for (size_t i = 12; i < 16; ++i) {
    if (b[i] < 0x20 || b[i] > 0x7E) return kTypeNotRecognized;
  }
  return kTypeAiff;
}

uint64_t WalkAiff(ByteWindow& window) {
  WindowReader reader(window, 16);
  if (!reader.HasText(0, "FORM") || !(reader.HasText(8, "AIFF") || reader.HasText(8, "AIFC")))
    return 0;
  return WalkChunkContainer(window, true);
}

extern const FormatDescriptor kAiffFormat = DescribeFormat(
    "AIFF", ProbeAiff, {At0('F', 'O')},
    {{kTypeAiff, FileKind::Audio, {"aiff", "aif"}, SizeRule::ForwardScan4GiB, WalkAiff}});
