// TrueType fonts: version 1.0 and a table directory. Recognised, never carved.
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

constexpr uint32_t kNo = kTypeNotRecognized;

uint32_t ProbeTrueType(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kVersion[4] = {0x00, 0x01, 0x00, 0x00};
  if (n < 16 || !HasAt(b, n, 0, kVersion, 4)) return kNo;
  // The table count is read big-endian; the three fields after it are only tested for being
  // nonzero. The directory takes 16 bytes of header plus 16 bytes per table.
  const uint32_t tableCount = Be16(b + 4);
  if (tableCount == 0 || Le16(b + 6) == 0 || Le16(b + 8) == 0 || Le16(b + 10) == 0) return kNo;
  // With 10 tables the directory ends at byte 176, so bytes 172 to 175 must repeat the four
  // version bytes.
  const size_t directoryEnd = 16 * static_cast<size_t>(tableCount) + 16;
  if (directoryEnd > n) return kNo;
  return Answer(HasAt(b, n, directoryEnd - 4, kVersion, 4), kTypeTrueType);
}

}  // namespace

extern const FormatDescriptor kTrueTypeFormat = DescribeFormat(
    "TrueType", ProbeTrueType, {At0(0x00, 0x01)},
    {RecognisedOnly(kTypeTrueType, FileKind::Others, {"ttf"})});
