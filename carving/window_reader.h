// Buffered reading of a ByteWindow for the structure walks: the fixed-size
// values of a format at any offset, and byte-by-byte scans, without one
// virtual call per value. Every read checks the window's end.
#pragma once

#include <cstdint>
#include <vector>

#include "carving/structure_walk.h"

class WindowReader {
 public:
  explicit WindowReader(ByteWindow& window, size_t bufferBytes = 65536)
      : window_(window), buffer_(bufferBytes) {}

  uint64_t Limit() const { return window_.Limit(); }

  // `length` bytes at `offset` (length <= the buffer's size), or nullptr when
  // they are not all inside the window. The pointer lives until the next call.
  const uint8_t* Bytes(uint64_t offset, size_t length) {
    window_.NoteUsed(offset, length);
    if (length > buffer_.size() || offset > Limit() || length > Limit() - offset) return nullptr;
    if (offset < start_ || offset + length > start_ + filled_) {
      start_ = offset;
      filled_ = window_.Read(offset, buffer_.data(), buffer_.size());
      if (filled_ < length) {
        filled_ = 0;
        return nullptr;
      }
    }
    return buffer_.data() + (offset - start_);
  }

  bool Byte(uint64_t offset, uint8_t* out) {
    const uint8_t* p = Bytes(offset, 1);
    if (p == nullptr) return false;
    *out = *p;
    return true;
  }
  bool Be16(uint64_t offset, uint32_t* out) { return Value(offset, 2, true, out); }
  bool Be24(uint64_t offset, uint32_t* out) { return Value(offset, 3, true, out); }
  bool Be32(uint64_t offset, uint32_t* out) { return Value(offset, 4, true, out); }
  bool Le16(uint64_t offset, uint32_t* out) { return Value(offset, 2, false, out); }
  bool Le32(uint64_t offset, uint32_t* out) { return Value(offset, 4, false, out); }
  bool Be64(uint64_t offset, uint64_t* out) {
    uint32_t high = 0, low = 0;
    if (!Be32(offset, &high) || !Be32(offset + 4, &low)) return false;
    *out = (static_cast<uint64_t>(high) << 32) | low;
    return true;
  }
  // A 16- or 32-bit value in the given byte order.
  bool Uint(uint64_t offset, size_t length, bool bigEndian, uint32_t* out) {
    return Value(offset, length, bigEndian, out);
  }
  // The four bytes at `offset` are `text`.
  bool HasText(uint64_t offset, const char (&text)[5]) {
    const uint8_t* p = Bytes(offset, 4);
    return p != nullptr && p[0] == text[0] && p[1] == text[1] && p[2] == text[2] &&
           p[3] == text[3];
  }

 private:
  bool Value(uint64_t offset, size_t length, bool bigEndian, uint32_t* out) {
    const uint8_t* p = Bytes(offset, length);
    if (p == nullptr) return false;
    uint32_t value = 0;
    for (size_t i = 0; i < length; ++i)
      value |= static_cast<uint32_t>(p[i]) << (8 * (bigEndian ? length - 1 - i : i));
    *out = value;
    return true;
  }

  ByteWindow& window_;
  std::vector<uint8_t> buffer_;
  uint64_t start_ = 0;
  size_t filled_ = 0;
};

// The IFF-style containers (AIFF's big-endian FORM, WebP's little-endian
// RIFF): the container's length field at offset 4 plus the 8-byte header,
// when the chunks from offset 12 tile it exactly (each chunk padded to an
// even length); 0 otherwise.
uint64_t WalkChunkContainer(ByteWindow& window, bool bigEndian);
