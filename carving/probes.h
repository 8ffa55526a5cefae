// Recognisers of file beginnings. A probe looks at the first sector of a
// would-be file (bytes, n) and answers a type code or kTypeNotRecognized. It
// never reads outside those n bytes: a probe that needs more answers "not
// recognised". The compound-file, package, transport-stream and MPEG audio
// frame probes read further sectors through the context's source. Each probe
// lives in its format's file, with the format's descriptor
// (format_descriptor.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "carving/carve_context.h"
#include "carving/file_types.h"

using ProbeFn = uint32_t (*)(const uint8_t* bytes, size_t n, CarveContext& context);

// A necessary condition of a probe: the byte at `offset` is `first` and the
// one after it is `second` (any byte when second is kAnyByte). A probe can
// answer a type only when one of its anchors holds; the fast dispatch relies
// on that.
constexpr int16_t kAnyByte = -1;
struct ProbeAnchor {
  uint8_t offset;
  uint8_t first;
  int16_t second;
};
constexpr size_t kMaxProbeAnchors = 8;

// The probes that other formats' files or tests call directly.
uint32_t ProbeCompoundFile(const uint8_t* bytes, size_t n, CarveContext& context);
uint32_t ProbePackage(const uint8_t* bytes, size_t n, CarveContext& context);
uint32_t ProbeTransportStream(const uint8_t* bytes, size_t n, CarveContext& context);
uint32_t ProbeMpegAudioFrames(const uint8_t* bytes, size_t n, CarveContext& context);
