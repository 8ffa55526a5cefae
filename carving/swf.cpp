// Shockwave Flash: "FWS" (uncompressed) or "CWS" (zlib) and a version byte.
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

constexpr uint32_t kNo = kTypeNotRecognized;

// Byte 3 is the version: "CWS" is accepted for versions 6 to 15, "FWS" only for 0 to 5, and any
// other start is not recognised.
uint32_t ProbeSwf(const uint8_t* b, size_t n, CarveContext&) {
  if (n < 8) return kNo;
  const uint8_t version = b[3];
  if (HasText(b, n, 0, "CWS")) return Answer(version >= 6 && version <= 15, kTypeSwf);
  if (HasText(b, n, 0, "FWS")) return Answer(version <= 5, kTypeSwf);
  return kNo;
}

}  // namespace

// The two prefilters cover both starts, and the length comes from the SWF length rule.
extern const FormatDescriptor kSwfFormat = DescribeFormat(
    "SWF", ProbeSwf, {At0('C', 'W'), At0('F', 'W')},
    {{kTypeSwf, FileKind::Video, {"swf"}, SizeRule::SwfLength, nullptr, u"Shockwave Flash (.swf)"}});
