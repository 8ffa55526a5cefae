// Which check a type gets, the PNG check with chunk CRCs, and the answer of
// a structure walk read as a validation.
#include "carving/content_validation.h"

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
  auto fail = [&result](uint64_t chunk, uint64_t from, uint64_t to) {
    result.reach = chunk;
    result.breakFrom = from;
    result.breakTo = to;
    return result;
  };
  const uint8_t* signature = reader.Bytes(0, 8);
  if (signature == nullptr || std::memcmp(signature, kSignature, 8) != 0) return fail(0, 0, 0);
  uint64_t at = 8;
  for (bool first = true;; first = false) {
    uint32_t length = 0, stored = 0, computed = 0;
    const uint8_t* type = reader.Bytes(at + 4, 4);
    if (!reader.Be32(at, &length) || length > 0x7FFFFFFF || type == nullptr) {
      return fail(at, at, at + 8);
    }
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
  return FromWalk(walk, window,
                  WalkCoversContent(type) ? ValidationDepth::Content : ValidationDepth::Structure);
}
