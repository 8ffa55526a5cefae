// The window through which a structure walk reads a would-be file on the
// carve context's source.
#pragma once

#include <cstdint>
#include <vector>

#include "carving/carve_context.h"
#include "carving/structure_walk.h"

// Offsets count from the context's start sector; the window holds at most
// `limitBytes` and never passes the source's end. Reads go through a cache
// of one 64 KiB block; every block read from the source is reported as the
// size rule's progress, and a non-zero answer of the callback (remembered in
// the context) ends the window: later reads return nothing.
class SourceByteWindow final : public ByteWindow {
 public:
  SourceByteWindow(CarveContext& context, uint64_t limitBytes);
  size_t Read(uint64_t offset, uint8_t* out, size_t length) override;
  uint64_t Limit() const override { return limit_; }
  bool Stopped() const { return stopped_; }

 private:
  bool LoadBlock(uint64_t block);

  CarveContext& context_;
  uint64_t limit_ = 0;
  uint32_t sectorsPerBlock_ = 0;
  std::vector<uint8_t> cache_;
  uint64_t cachedBlock_ = UINT64_MAX;
  size_t cachedBytes_ = 0;
  uint64_t sectorsRead_ = 0;
  bool stopped_ = false;
};
