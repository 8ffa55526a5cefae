// ZIP archives: a local file header at the start. Recognised, never carved.
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

uint32_t ProbeZip(const uint8_t* b, size_t n, CarveContext&) {
  return Answer(n >= 48 && HasText(b, n, 0, "PK\x03\x04"), kTypeZip);
}

}  // namespace

extern const FormatDescriptor kZipFormat = DescribeFormat(
    "ZIP", ProbeZip, {At0('P', 'K')}, {RecognisedOnly(kTypeZip, FileKind::Archive, {"zip"})});
