// MPEG program and video streams: a pack header followed by a system header,
// or a sequence header followed by a group of pictures, within 32 bytes.
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

constexpr uint32_t kNo = kTypeNotRecognized;

uint32_t ProbeMpeg(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kPack[4] = {0, 0, 1, 0xBA}, kSystem[4] = {0, 0, 1, 0xBB};
  static constexpr uint8_t kSequence[4] = {0, 0, 1, 0xB3}, kGroup[4] = {0, 0, 1, 0xB8};
  if (n < 16) return kNo;
  // The second code must lie wholly inside the first 32 bytes.
  constexpr size_t kLastStart = 32 - 4 + 1;
  if (HasAt(b, n, 0, kPack, 4)) return Answer(Find4(b, n, 1, kLastStart, kSystem), kTypeMpegStream);
  if (HasAt(b, n, 0, kSequence, 4))
    return Answer(Find4(b, n, 1, kLastStart, kGroup), kTypeMpegStream);
  return kNo;
}

}  // namespace

extern const FormatDescriptor kMpegStreamFormat = DescribeFormat(
    "MPEG", ProbeMpeg, {At0(0x00, 0x00)},
    {{kTypeMpegStream, FileKind::Video, {"mpeg", "mpg", "vob"}, SizeRule::MpegEndCode, nullptr}});
