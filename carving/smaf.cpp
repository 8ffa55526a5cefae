// SMAF ringtones: "MMMD" at the start.
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

// Recognised only when at least four bytes are at hand and they spell "MMMD" at offset 0.
uint32_t ProbeSmaf(const uint8_t* b, size_t n, CarveContext&) {
  return Answer(n >= 4 && HasText(b, n, 0, "MMMD"), kTypeSmaf);
}

}  // namespace

// The two-byte prefilter at offset 0 matches the probe's text, so only such sectors reach it.
extern const FormatDescriptor kSmafFormat = DescribeFormat(
    "SMAF", ProbeSmaf, {At0('M', 'M')},
    {{kTypeSmaf, FileKind::Audio, {"mmf"}, SizeRule::ForwardScan64MiB, nullptr,
      u"SMAF Ringtones (.mmf)"}});
