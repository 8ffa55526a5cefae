// Exact lengths of carved files, measured by walking the file's own
// structure (marker segments, chunks, boxes, elements, frames, pages, IFDs).
//
// A walk reads the would-be file through a ByteWindow: offsets count from the
// file's first byte, and a read returns fewer bytes than asked only at the
// window's end (the end of the source or the size rule's budget). A walk
// checks every length field before it uses it, never loops without moving
// forward, and answers 0 when the structure cannot be walked (damaged, cut,
// foreign); the carver then falls back to the size rule of the table.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteWindow {
 public:
  virtual ~ByteWindow() = default;
  // Copies up to `length` bytes from `offset` into `out`; answers how many
  // arrived (0 at or past the end).
  virtual size_t Read(uint64_t offset, uint8_t* out, size_t length) = 0;
  // The most bytes the walk may claim: reads past it return nothing.
  virtual uint64_t Limit() const = 0;

  // All `length` bytes at `offset`, or false.
  bool ReadExact(uint64_t offset, uint8_t* out, size_t length) {
    NoteUsed(offset, length);
    return Read(offset, out, length) == length;
  }

  // How far the walk looked: one past the farthest byte it asked for (reads
  // made ahead into a buffer do not count; see WindowReader).
  void NoteUsed(uint64_t offset, uint64_t length) {
    const uint64_t end = offset + length;
    used_ = std::max(used_, end < offset ? UINT64_MAX : end);
  }
  uint64_t BytesUsed() const { return used_; }

 private:
  uint64_t used_ = 0;
};

// A window over bytes held in memory (tests, and a file that fits in the
// buffer at hand).
class MemoryByteWindow final : public ByteWindow {
 public:
  MemoryByteWindow(const uint8_t* bytes, size_t count) : bytes_(bytes), count_(count) {}
  size_t Read(uint64_t offset, uint8_t* out, size_t length) override {
    if (offset >= count_) return 0;
    const size_t available = std::min<uint64_t>(length, count_ - offset);
    std::memcpy(out, bytes_ + offset, available);
    return available;
  }
  uint64_t Limit() const override { return count_; }

 private:
  const uint8_t* bytes_;
  size_t count_;
};

// A structure walk: the file's exact length in bytes, or 0 when the walk
// fails. Never more than window.Limit().
using StructureWalkFn = uint64_t (*)(ByteWindow& window);

// The walk for a type code (FileTypeCode), or nullptr when the type has none.
StructureWalkFn StructureWalkForType(uint32_t type);
