// Windows programs, libraries and drivers: one probe, three types by the
// characteristics of the PE header. Recognised, never carved.
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

constexpr uint32_t kNo = kTypeNotRecognized;

uint32_t ProbePeImage(const uint8_t* b, size_t n, CarveContext&) {
  constexpr uint32_t kLastHeaderOffset = 488;  // keeps the characteristics inside 512 bytes
  if (n < 512 || !HasText(b, n, 0, "MZ")) return kNo;
  const uint32_t peOffset = Le32(b + 60);
  if (peOffset > kLastHeaderOffset || !HasAt(b, n, peOffset, "PE\0\0", 4)) return kNo;
  const uint16_t characteristics = Le16(b + peOffset + 22);
  if ((characteristics & 0x0002) == 0) return kNo;  // not executable
  if (characteristics & 0x1000) return kTypeSystemDriver;
  if (characteristics & 0x2000) return kTypeDll;
  return kTypeExecutable;
}

}  // namespace

extern const FormatDescriptor kPeImageFormat = DescribeFormat(
    "PE image", ProbePeImage, {At0('M', 'Z')},
    {RecognisedOnly(kTypeExecutable, FileKind::Others, {"exe"}),
     RecognisedOnly(kTypeDll, FileKind::Others, {"dll"}),
     RecognisedOnly(kTypeSystemDriver, FileKind::Others, {"sys"})});
