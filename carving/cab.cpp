// Cabinet archives. Recognised, never carved.
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

uint32_t ProbeCab(const uint8_t* b, size_t n, CarveContext&) {
  // Requires 36 bytes as well as MSCF at offset 0.
  return Answer(n >= 36 && HasText(b, n, 0, "MSCF"), kTypeCab);
}

}  // namespace

// A RecognisedOnly row: IdentifyFileAtSector returns 87 for sectors it matches, so nothing is
// carved.
extern const FormatDescriptor kCabFormat = DescribeFormat(
    "CAB", ProbeCab, {At0('M', 'S')}, {RecognisedOnly(kTypeCab, FileKind::Archive, {"cab"})});
