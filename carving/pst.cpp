// Outlook personal folders. Recognised, never carved.
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

uint32_t ProbePst(const uint8_t* b, size_t n, CarveContext&) {
  // A sector shorter than 16 bytes is refused, even though the two texts checked end at offset 10.
  return Answer(n >= 16 && HasText(b, n, 0, "!BDN") && HasText(b, n, 8, "SM"), kTypePst);
}

}  // namespace

// The anchor repeats the probe's first two bytes, so the fast dispatch can pass this probe by for
// other sectors.
extern const FormatDescriptor kPstFormat = DescribeFormat(
    "PST", ProbePst, {At0('!', 'B')}, {RecognisedOnly(kTypePst, FileKind::Document, {"pst"})});
