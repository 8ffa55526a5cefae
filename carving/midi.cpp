// Standard MIDI files: a six-byte "MThd" header chunk, then "MTrk" chunks.
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

uint32_t ProbeMidi(const uint8_t* b, size_t n, CarveContext&) {
  // "MTrk" at 14 needs 18 bytes.
  return Answer(n >= 18 && HasText(b, n, 0, "MThd") && Be32(b + 4) == 6 &&
                    HasText(b, n, 14, "MTrk"),
                kTypeMidi);
}

}  // namespace

extern const FormatDescriptor kMidiFormat = DescribeFormat(
    "MIDI", ProbeMidi, {At0('M', 'T')},
    {{kTypeMidi, FileKind::Audio, {"mid"}, SizeRule::MidiTracks, nullptr}});
