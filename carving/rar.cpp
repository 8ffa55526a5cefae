// RAR archives. Recognised, never carved.
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

uint32_t ProbeRar(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kSignature[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
  // The whole seven-byte signature must sit at offset 0 and inside the n bytes; otherwise the
  // probe answers not recognised.
  return Answer(HasAt(b, n, 0, kSignature, 7), kTypeRar);
}

}  // namespace

// The anchor is the signature's first two bytes.
extern const FormatDescriptor kRarFormat = DescribeFormat(
    "RAR", ProbeRar, {At0('R', 'a')}, {RecognisedOnly(kTypeRar, FileKind::Archive, {"rar"})});
