// Monkey's Audio: "MAC " at the start; an APE tag ends the file.
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

uint32_t ProbeMonkeysAudio(const uint8_t* b, size_t n, CarveContext&) {
  return Answer(n >= 4 && HasText(b, n, 0, "MAC "), kTypeMonkeysAudio);
}

}  // namespace

extern const FormatDescriptor kMonkeysAudioFormat = DescribeFormat(
    "Monkey's Audio", ProbeMonkeysAudio, {At0('M', 'A')},
    {{kTypeMonkeysAudio, FileKind::Audio, {"ape"}, SizeRule::ApeTag, nullptr,
      u"Monkey's Audio (.ape)"}});
