// The size rules of the signature table and the forward scan they share
// (internal to the carving rules).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "carving/carve_context.h"
#include "carving/format_descriptor.h"
#include "carving/signature_table.h"

// One chunk of a forward scan as a size rule sees it.
struct ScanChunk {
  const uint8_t* bytes;
  size_t count;           // bytes read (whole sectors)
  uint64_t lengthBefore;  // the length measured before this chunk
};

// A rule's own test of a chunk: true ends the scan with *length as the
// file's length (even when another file begins in the same chunk).
using ChunkTest = std::function<bool(const ScanChunk& chunk, uint64_t* length)>;

// Reads ahead from the sector after the start, in chunks of 64 KiB, at most
// `budgetBytes`, until another file or a file-system structure begins, a read
// fails, the callback stops it, or `test` ends it. Answers the length: one
// sector plus what was read before the next thing began.
uint64_t RunForwardScan(CarveContext& context, uint64_t budgetBytes, bool ignoreMpeg,
                        const ChunkTest& test);

// The length that a size rule gives a file whose first sector is `bytes`.
uint64_t MeasureBySizeRule(CarveContext& context, SizeRule rule, const uint8_t* bytes, size_t n);

// The most bytes a file of this rule may run to (its first sector included):
// the bound of the structure walk that is tried first.
uint64_t WalkLimitForType(const FormatType& type, uint32_t sectorSize);
// The same for a type code; a type without a format gets the rule's bound.
uint64_t WalkLimitForType(uint32_t type, SizeRule rule, uint32_t sectorSize);
