// RIFF (WAV, AVI): the exact end of the file from the RIFF chunk's length;
// an AVI larger than one RIFF chunk goes on in "AVIX" RIFF chunks, which
// are added.
#include <cstdint>
#include <cstring>

#include "carving/format_walks.h"
#include "carving/window_reader.h"
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

constexpr uint64_t kChunkHeaderBytes = 8;
constexpr uint32_t kUnknownLength = 0xFFFFFFFF;  // written by streaming recorders

// A RIFF chunk of form `form` at `at`: its whole size (header included).
bool ReadRiffChunk(WindowReader& reader, uint64_t at, const char* form, uint64_t* bytes) {
  const uint8_t* header = reader.Bytes(at, 12);
  if (header == nullptr || std::memcmp(header, "RIFF", 4) != 0) return false;
  if (form != nullptr && std::memcmp(header + 8, form, 4) != 0) return false;
  uint32_t length = 0;
  if (!reader.Le32(at + 4, &length) || length < 4 || length == kUnknownLength) return false;
  *bytes = kChunkHeaderBytes + length;
  return *bytes <= reader.Limit() - at;
}

}  // namespace

uint64_t WalkRiff(ByteWindow& window) {
  WindowReader reader(window);
  uint64_t end = 0;
  if (!ReadRiffChunk(reader, 0, nullptr, &end)) return 0;
  if (!reader.HasText(8, "AVI ")) return end;
  for (uint64_t extension = 0; ReadRiffChunk(reader, end, "AVIX", &extension);) end += extension;
  return end;
}

namespace {

uint32_t ProbeAvi(const uint8_t* b, size_t n, CarveContext&) {
  return Answer(n >= 16 && HasText(b, n, 0, "RIFF") && HasText(b, n, 8, "AVI ") &&
                    HasText(b, n, 12, "LIST"),
                kTypeAvi);
}

uint32_t ProbeWav(const uint8_t* b, size_t n, CarveContext&) {
  return Answer(n >= 16 && HasText(b, n, 0, "RIFF") && HasText(b, n, 8, "WAVE") &&
                    HasText(b, n, 12, "fmt "),
                kTypeWav);
}

}  // namespace

// Box and chunk walks read only headers; camera videos pass 4 GiB.
extern const FormatDescriptor kAviFormat = DescribeFormat(
    "AVI", ProbeAvi, {At0('R', 'I')},
    {{kTypeAvi, FileKind::Video, {"avi"}, SizeRule::RiffLength, WalkRiff, nullptr, 64ull << 30}});

// The largest RIFF chunk.
extern const FormatDescriptor kWavFormat = DescribeFormat(
    "WAV", ProbeWav, {At0('R', 'I')},
    {{kTypeWav, FileKind::Audio, {"wav"}, SizeRule::RiffLength, WalkRiff, nullptr, (4ull << 30) + 8}});
