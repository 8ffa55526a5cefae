// Reads over a ByteWindow through a local block, for structure walks that
// look at many small pieces of a file (marker bytes, block headers) or search
// long runs of data for one byte value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "carving/structure_walk.h"

class WindowReader {
 public:
  explicit WindowReader(ByteWindow& window);

  uint64_t Limit() const { return limit_; }
  // The byte at `offset`; false at or past the window's end.
  bool ByteAt(uint64_t offset, uint8_t* out);
  // All `length` bytes at `offset`, or false.
  bool Read(uint64_t offset, uint8_t* out, size_t length);
  // The first offset at or after `from` that holds `value`; false when the
  // window ends first.
  bool FindByte(uint64_t from, uint8_t value, uint64_t* at);

 private:
  // Makes the block hold `offset`; false past the end.
  bool Load(uint64_t offset);

  ByteWindow& window_;
  uint64_t limit_;
  std::vector<uint8_t> block_;
  uint64_t blockStart_ = 0;
  size_t blockLength_ = 0;
};

// Big-endian reads of a few bytes at an offset; false when they are not all
// there.
bool ReadBe16(WindowReader& reader, uint64_t offset, uint16_t* value);
bool ReadBe32(WindowReader& reader, uint64_t offset, uint32_t* value);
bool ReadBe64(WindowReader& reader, uint64_t offset, uint64_t* value);
bool ReadLe32(WindowReader& reader, uint64_t offset, uint32_t* value);
