/*
 * Reads a ByteWindow through one cached block of up to 64 KiB. Load makes the block cover a given
 * offset and reads from the window only when the offset falls outside the cached range. ByteAt,
 * Read and FindByte all go through Load. The free functions build big- and little-endian integers
 * from Read, so each fails, as Read does, when any of its bytes lies at or past the window's
 * limit.
 */
#include "carving/window_reader.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kBlockBytes = 65536;

}  // namespace

WindowReader::WindowReader(ByteWindow& window)
    : window_(window), limit_(window.Limit()), block_(kBlockBytes) {}

bool WindowReader::Load(uint64_t offset) {
  if (offset >= limit_) return false;
  // An offset inside the cached block needs no read from the window.
  if (offset >= blockStart_ && offset - blockStart_ < blockLength_) return true;
  blockStart_ = offset;
  // The read stops at the limit: with a limit of 100000 and an offset of 98000, it asks for 2000
  // bytes, not 65536.
  const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlockBytes, limit_ - offset));
  blockLength_ = window_.Read(offset, block_.data(), want);
  // Only a read of zero bytes fails the load; a shorter read leaves a smaller block, and the
  // callers step past its end.
  return blockLength_ > 0;
}

bool WindowReader::ByteAt(uint64_t offset, uint8_t* out) {
  if (!Load(offset)) return false;
  *out = block_[static_cast<size_t>(offset - blockStart_)];
  return true;
}

bool WindowReader::Read(uint64_t offset, uint8_t* out, size_t length) {
  while (length > 0) {
    if (!Load(offset)) return false;
    const size_t at = static_cast<size_t>(offset - blockStart_);
    // A read that spans blocks copies what this block holds, then loops to load the next block
    // from where this one ended.
    const size_t take = std::min(length, blockLength_ - at);
    std::memcpy(out, block_.data() + at, take);
    out += take;
    offset += take;
    length -= take;
  }
  return true;
}

bool WindowReader::FindByte(uint64_t from, uint8_t value, uint64_t* at) {
  for (uint64_t offset = from; Load(offset);) {
    const size_t inBlock = static_cast<size_t>(offset - blockStart_);
    const uint8_t* start = block_.data() + inBlock;
    const void* hit = std::memchr(start, value, blockLength_ - inBlock);
    if (hit != nullptr) {
      *at = offset + static_cast<size_t>(static_cast<const uint8_t*>(hit) - start);
      return true;
    }
    // Without a hit, the scan goes on at the first offset after the block; it ends when that
    // offset reaches the limit or a read gives nothing.
    offset = blockStart_ + blockLength_;
  }
  return false;
}

bool ReadBe16(WindowReader& reader, uint64_t offset, uint16_t* value) {
  uint8_t b[2];
  if (!reader.Read(offset, b, 2)) return false;
  *value = static_cast<uint16_t>((b[0] << 8) | b[1]);
  return true;
}

bool ReadBe32(WindowReader& reader, uint64_t offset, uint32_t* value) {
  uint8_t b[4];
  if (!reader.Read(offset, b, 4)) return false;
  *value = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  return true;
}

bool ReadBe64(WindowReader& reader, uint64_t offset, uint64_t* value) {
  uint32_t high = 0, low = 0;
  // The two 32-bit halves are read big-endian, high word first.
  if (!ReadBe32(reader, offset, &high) || !ReadBe32(reader, offset + 4, &low)) return false;
  *value = (uint64_t{high} << 32) | low;
  return true;
}

bool ReadLe32(WindowReader& reader, uint64_t offset, uint32_t* value) {
  uint8_t b[4];
  if (!reader.Read(offset, b, 4)) return false;
  *value = uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
  return true;
}
