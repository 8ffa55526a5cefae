// 7-Zip archives. Recognised, never carved.
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

uint32_t ProbeSevenZip(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kSignature[5] = {0x37, 0x7A, 0xBC, 0xAF, 0x27};
  // All five signature bytes must match at offset 0 within the n bytes, or the answer is not
  // recognised.
  return Answer(HasAt(b, n, 0, kSignature, 5), kType7Zip);
}

}  // namespace

// The anchor must agree with the signature's first two bytes, or the fast dispatch would skip a
// real archive.
extern const FormatDescriptor kSevenZipFormat = DescribeFormat(
    "7-Zip", ProbeSevenZip, {At0('7', 'z')},
    {RecognisedOnly(kType7Zip, FileKind::Archive, {"7z"})});
