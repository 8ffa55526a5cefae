// Which check a type gets, the PNG check with chunk CRCs, and the answer of
// a structure walk read as a validation.
#include "carving/content_validation.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "carving/file_types.h"
#include "carving/window_reader.h"

namespace {

// Types whose structure walk takes in every byte (page and frame CRCs), so
// that a walk that stops early stops where foreign data begins. (An MPEG
// audio walk reads frame headers only: foreign bytes inside a frame pass.)
bool WalkCoversContent(uint32_t type) { return type == kTypeOgg || type == kTypeFlac; }

// How far before and after the end of a walk that stopped early foreign
// data may begin: within the payload of the last unit it accepted (a frame
// of up to a few KiB), or inside the unit that failed (an Ogg page of
// usually a few KiB).
constexpr uint64_t kWalkBreakBefore = 4096;
constexpr uint64_t kWalkBreakAfter = 8192;

// A structure walk's length read as a validation: the file is whole when the
// walk ends exactly at the limit; a walk that ends before it got that far; a
// walk that fails tells nothing.
FileValidation FromWalk(StructureWalkFn walk, ByteWindow& window, ValidationDepth depth) {
  return ValidationFromWalkLength(walk(window), window.Limit(), depth);
}

const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

// The CRC-32 of `length` bytes from `at` (chunk type and data); false when
// the window ends first.
bool ChunkCrc(WindowReader& reader, uint64_t at, uint64_t length, uint32_t* crc) {
  const std::array<uint32_t, 256>& table = CrcTable();
  uint32_t c = 0xFFFFFFFFu;
  constexpr size_t kSpan = 32768;
  while (length > 0) {
    const size_t span = static_cast<size_t>(length < kSpan ? length : kSpan);
    const uint8_t* bytes = reader.Bytes(at, span);
    if (bytes == nullptr) return false;
    for (size_t i = 0; i < span; ++i) c = table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    at += span;
    length -= span;
  }
  *crc = c ^ 0xFFFFFFFFu;
  return true;
}

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// PNG: every chunk's length, type and CRC, from IHDR to IEND (the CRCs of
// chunks that end within the trusted bytes are not computed again).
FileValidation ValidatePng(ByteWindow& window, uint64_t trustedBytes) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  WindowReader reader(window);
  FileValidation result;
  result.depth = ValidationDepth::Content;
  // A chunk that failed from `chunk`: foreign data begins in [from, to].
  auto fail = [&result, &reader](uint64_t chunk, uint64_t from, uint64_t to) {
    result.reach = std::min(chunk, reader.Limit());
    result.breakFrom = from;
    result.breakTo = to;
    return result;
  };
  const uint8_t* signature = reader.Bytes(0, 8);
  if (signature == nullptr || std::memcmp(signature, kSignature, 8) != 0) return fail(0, 0, 0);
  uint64_t at = 8;
  for (bool first = true;; first = false) {
    uint32_t length = 0, stored = 0, computed = 0;
    const uint8_t* header = reader.Bytes(at, 8);
    if (header == nullptr) return fail(at, at, at + 8);
    uint8_t type[4];
    std::memcpy(type, header + 4, 4);
    length = (uint32_t{header[0]} << 24) | (uint32_t{header[1]} << 16) | (uint32_t{header[2]} << 8) |
             header[3];
    if (length > 0x7FFFFFFF) return fail(at, at, at + 8);
    const bool isEnd = std::memcmp(type, "IEND", 4) == 0;
    const bool isHeader = std::memcmp(type, "IHDR", 4) == 0;
    bool named = true;
    for (int i = 0; i < 4; ++i) named = named && IsLetter(type[i]);
    if (!named || first != isHeader) return fail(at, at, at + 8);
    const uint64_t end = at + 12 + uint64_t{length};
    if (end > reader.Limit()) return fail(at, at, at + 8);
    const bool trusted = end <= trustedBytes;
    if (!trusted && (!ChunkCrc(reader, at + 4, uint64_t{length} + 4, &computed) ||
                     !reader.Be32(end - 4, &stored) || computed != stored)) {
      return fail(at, at + 8, end);
    }
    at = end;
    if (isEnd) {
      result.whole = end == reader.Limit();
      return fail(end, 1, 0);
    }
  }
}

// The length of the MPEG audio layer III frame whose header is `h`; 0 when
// the header is not one.
uint32_t LayerThreeFrameLength(const uint8_t* h) {
  static constexpr uint16_t kMpeg1Rates[15] = {0,   32,  40,  48,  56,  64,  80, 96,
                                               112, 128, 160, 192, 224, 256, 320};
  static constexpr uint16_t kMpeg2Rates[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static constexpr uint32_t kSampleRates[3] = {44100, 48000, 32000};
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || ((h[1] >> 1) & 3) != 1) return 0;
  const uint32_t version = (h[1] >> 3) & 3;  // 3: MPEG 1, 2: MPEG 2, 0: MPEG 2.5
  const uint32_t rateIndex = h[2] >> 4, sampleIndex = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
  if (version == 1 || rateIndex == 0 || rateIndex == 15 || sampleIndex == 3) return 0;
  const uint32_t sampleRate = kSampleRates[sampleIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  const uint32_t bitrate = (version == 3 ? kMpeg1Rates : kMpeg2Rates)[rateIndex] * 1000;
  return (version == 3 ? 144 : 72) * bitrate / sampleRate + padding;
}

// The CRC-16 (polynomial 0x8005, reflected) that a LAME tag keeps of the
// music data.
bool MusicCrc(WindowReader& reader, uint64_t at, uint64_t length, uint32_t* crc) {
  uint32_t c = 0;
  constexpr size_t kSpan = 32768;
  while (length > 0) {
    const size_t span = static_cast<size_t>(length < kSpan ? length : kSpan);
    const uint8_t* bytes = reader.Bytes(at, span);
    if (bytes == nullptr) return false;
    for (size_t i = 0; i < span; ++i) {
      c ^= bytes[i];
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
    }
    at += span;
    length -= span;
  }
  *crc = c;
  return true;
}

// MPEG audio whose first frame carries a LAME tag: the tag's CRC of the
// music data, checked once the frame walk measured the file whole. 1: it
// matches; 0: it does not; -1: no tag to check.
int32_t LameMusicCrcMatches(ByteWindow& window) {
  WindowReader reader(window);
  uint64_t first = 0;
  const uint8_t* id3 = reader.Bytes(0, 10);
  if (id3 != nullptr && std::memcmp(id3, "ID3", 3) == 0) {
    first = 10 + ((uint64_t{id3[6]} & 0x7F) << 21 | (uint64_t{id3[7]} & 0x7F) << 14 |
                  (uint64_t{id3[8]} & 0x7F) << 7 | (uint64_t{id3[9]} & 0x7F)) +
            ((id3[5] & 0x10) ? 10 : 0);
  }
  const uint8_t* frame = reader.Bytes(first, 192);
  if (frame == nullptr) return -1;
  const uint32_t frameLength = LayerThreeFrameLength(frame);
  if (frameLength < 192) return -1;
  uint64_t tag = 0;
  for (uint64_t at = 4; at + 8 <= 64 && tag == 0; ++at) {
    if (std::memcmp(frame + at, "Xing", 4) == 0 || std::memcmp(frame + at, "Info", 4) == 0) {
      tag = first + at;
    }
  }
  if (tag == 0) return -1;
  const uint8_t* xing = reader.Bytes(tag, 8);
  if (xing == nullptr) return -1;
  const uint32_t flags = xing[7];
  const uint64_t lame = tag + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) +
                        ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
  const uint8_t* fields = reader.Bytes(lame, 36);
  if (fields == nullptr || lame + 36 > first + frameLength) return -1;
  if (std::memcmp(fields, "LAME", 4) != 0 && std::memcmp(fields, "Lavf", 4) != 0 &&
      std::memcmp(fields, "Lavc", 4) != 0) {
    return -1;
  }
  const uint64_t musicLength = uint64_t{fields[28]} << 24 | uint64_t{fields[29]} << 16 |
                               uint64_t{fields[30]} << 8 | fields[31];
  const uint32_t stored = uint32_t{fields[32]} << 8 | fields[33];
  if (musicLength <= frameLength || first + musicLength > reader.Limit()) return -1;
  uint32_t computed = 0;
  if (!MusicCrc(reader, first + frameLength, musicLength - frameLength, &computed)) return -1;
  return computed == stored ? 1 : 0;
}

bool IsMpegAudio(uint32_t type) {
  return type == kTypeMp3Id3 || type == kTypeMp3Frames || type == kTypeMpegAudioLayer2;
}

}  // namespace

FileValidation ValidationFromWalkLength(uint64_t length, uint64_t limit, ValidationDepth depth) {
  FileValidation result;
  result.depth = depth;
  result.whole = length != 0 && length == limit;
  result.reach = length;
  if (length != 0 && !result.whole) {
    result.breakFrom = length > kWalkBreakBefore ? length - kWalkBreakBefore : 0;
    result.breakTo = length + kWalkBreakAfter;
  }
  return result;
}

FileValidation ValidateFileBytes(uint32_t type, ByteWindow& window, uint64_t trustedBytes) {
  if (type == kTypeJpeg) return ValidateJpegBytes(window);
  if (type == kTypePng) return ValidatePng(window, trustedBytes);
  if (type == kTypeGif) return ValidateGifBytes(window);
  const StructureWalkFn walk = StructureWalkForType(type);
  if (walk == nullptr) return FileValidation{};
  FileValidation result =
      FromWalk(walk, window, WalkCoversContent(type) ? ValidationDepth::Content : ValidationDepth::Structure);
  if (result.whole && IsMpegAudio(type)) {
    const int32_t music = LameMusicCrcMatches(window);
    if (music >= 0) result.depth = ValidationDepth::Content;
    if (music == 0) {
      // Frames that all fit but bytes that are not the music: foreign data
      // inside some frame, most likely near the end.
      result.whole = false;
      result.breakFrom = result.reach > kWalkBreakBefore ? result.reach - kWalkBreakBefore : 0;
      result.breakTo = result.reach;
      result.reach = result.breakFrom;
    }
  }
  return result;
}
