// FLAC: "fLaC", metadata blocks (STREAMINFO first, a flag marks the last),
// then audio frames. A frame header carries its own CRC-8 and the number of
// its frame (or first sample); the frame ends with a CRC-16 over the whole
// frame. The walk goes from frame header to frame header and finds the last
// frame's end by its CRC-16, bounded by the largest frame STREAMINFO allows.
#include <algorithm>

#include "carving/format_walks.h"
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"
#include "carving/probes.h"
#include "carving/window_reader.h"

using namespace probe_bytes;

namespace {

constexpr uint32_t kStreamInfoBytes = 34;
constexpr uint32_t kMaxMetadataBlocks = 1024;
constexpr uint64_t kLargestFrame = 4u << 20;  // 65,535 samples x 8 channels x 32 bits, and more
constexpr size_t kLongestFrameHeader = 16;

struct StreamInfo {
  uint32_t minBlock = 0;
  uint32_t maxBlock = 0;
  uint32_t minFrame = 0;
  uint32_t maxFrame = 0;
  uint64_t totalSamples = 0;
};

// STREAMINFO's fields from its 34 bytes; false when they cannot describe a
// stream (block sizes below 16 or reversed, no sample rate).
bool ParseStreamInfo(const uint8_t* p, StreamInfo* info) {
  info->minBlock = Be16(p);
  info->maxBlock = Be16(p + 2);
  info->minFrame = (static_cast<uint32_t>(p[4]) << 16) | (p[5] << 8) | p[6];
  info->maxFrame = (static_cast<uint32_t>(p[7]) << 16) | (p[8] << 8) | p[9];
  const uint32_t sampleRate = (static_cast<uint32_t>(p[10]) << 12) | (p[11] << 4) | (p[12] >> 4);
  info->totalSamples = (static_cast<uint64_t>(p[13] & 0x0F) << 32) | Be32(p + 14);
  return info->minBlock >= 16 && info->maxBlock >= info->minBlock && sampleRate != 0 &&
         sampleRate <= 655350 && (info->maxFrame == 0 || info->maxFrame >= info->minFrame);
}

uint8_t Crc8(const uint8_t* bytes, size_t length) {
  uint8_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

uint16_t UpdateCrc16(uint16_t crc, uint8_t byte) {
  crc ^= static_cast<uint16_t>(byte << 8);
  for (int bit = 0; bit < 8; ++bit)
    crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
  return crc;
}

struct FrameHeader {
  bool variableBlocks = false;
  uint64_t number = 0;  // frame number, or first sample with variable block sizes
  uint32_t blockSize = 0;
  size_t length = 0;  // header bytes, CRC-8 included
};

// The frame header at the start of `h` (n bytes, at least the longest
// header's length or the bytes left): sync code, no reserved codes, the
// coded number, the block size and sample rate extensions, and its CRC-8.
bool ParseFrameHeader(const uint8_t* h, size_t n, FrameHeader* out) {
  if (n < 6 || h[0] != 0xFF || (h[1] & 0xFE) != 0xF8) return false;
  const uint8_t blockCode = h[2] >> 4, rateCode = h[2] & 0x0F;
  const uint8_t channels = h[3] >> 4, sampleSize = (h[3] >> 1) & 7;
  if (blockCode == 0 || rateCode == 15 || channels > 10 || sampleSize == 3 || (h[3] & 1) != 0)
    return false;
  // The number, coded like UTF-8 in up to 7 bytes.
  size_t at = 4;
  const uint8_t lead = h[at++];
  size_t extra = 0;
  uint64_t number = 0;
  if (lead < 0x80) {
    number = lead;
  } else {
    while (extra < 7 && (lead & (0x40 >> extra))) ++extra;
    if (extra == 0 || extra > 6) return false;
    number = lead & (0x3F >> extra);
  }
  for (size_t i = 0; i < extra; ++i) {
    if (at >= n || (h[at] & 0xC0) != 0x80) return false;
    number = (number << 6) | (h[at++] & 0x3F);
  }
  uint32_t blockSize = 0;
  if (blockCode == 1) {
    blockSize = 192;
  } else if (blockCode <= 5) {
    blockSize = 576u << (blockCode - 2);
  } else if (blockCode == 6) {
    if (at + 1 > n) return false;
    blockSize = h[at++] + 1u;
  } else if (blockCode == 7) {
    if (at + 2 > n) return false;
    blockSize = Be16(h + at) + 1u;
    at += 2;
  } else {
    blockSize = 256u << (blockCode - 8);
  }
  if (rateCode == 12) at += 1;
  if (rateCode == 13 || rateCode == 14) at += 2;
  if (at + 1 > n || Crc8(h, at) != h[at]) return false;
  out->variableBlocks = (h[1] & 1) != 0;
  out->number = number;
  out->blockSize = blockSize;
  out->length = at + 1;
  return true;
}

bool ReadFrameHeader(WindowReader& reader, uint64_t at, FrameHeader* out) {
  const uint64_t left = reader.Limit() > at ? reader.Limit() - at : 0;
  const size_t length = static_cast<size_t>(std::min<uint64_t>(left, kLongestFrameHeader));
  const uint8_t* h = reader.Bytes(at, length);
  return h != nullptr && ParseFrameHeader(h, length, out);
}

// Where the frame at `at` ends by its CRC-16 (the CRC of a whole frame,
// footer included, is 0), no shorter than `shortest` and no longer than
// `longest` bytes; 0 when no such end lies in the window.
uint64_t FrameEndByCrc(WindowReader& reader, uint64_t at, uint64_t shortest, uint64_t longest) {
  uint16_t crc = 0;
  const uint64_t last = std::min(reader.Limit(), at + longest);
  for (uint64_t p = at; p < last; ++p) {
    uint8_t byte = 0;
    if (!reader.Byte(p, &byte)) return 0;
    crc = UpdateCrc16(crc, byte);
    if (crc == 0 && p + 1 - at >= shortest) return p + 1;
  }
  return 0;
}

class FlacFrameWalk {
 public:
  FlacFrameWalk(WindowReader& reader, const StreamInfo& info) : reader_(reader), info_(info) {
    longest_ = info.maxFrame != 0 ? info.maxFrame : kLargestFrame;
  }

  // The end of the last frame of the run that starts at `at`; 0 on failure.
  uint64_t Run(uint64_t at) {
    FrameHeader frame;
    if (!ReadFrameHeader(reader_, at, &frame)) return 0;
    for (;;) {
      const uint64_t samplesEnd = SamplesEnd(frame);
      const bool lastBySamples = info_.totalSamples != 0 && samplesEnd >= info_.totalSamples;
      FrameHeader next;
      const uint64_t nextAt = lastBySamples ? 0 : FindNextHeader(at, frame, samplesEnd, &next);
      if (nextAt == 0) return FrameEndByCrc(reader_, at, Shortest(frame), longest_);
      at = nextAt;
      frame = next;
    }
  }

 private:
  uint64_t SamplesEnd(const FrameHeader& frame) const {
    if (frame.variableBlocks) return frame.number + frame.blockSize;
    return frame.number * info_.maxBlock + frame.blockSize;
  }

  uint64_t Shortest(const FrameHeader& frame) const {
    return std::max<uint64_t>(frame.length + 2, info_.minFrame);
  }

  // The next frame's header after the one at `at`: same blocking strategy,
  // the expected number, a valid CRC-8; 0 when none lies within the
  // longest frame.
  uint64_t FindNextHeader(uint64_t at, const FrameHeader& frame, uint64_t samplesEnd,
                          FrameHeader* next) {
    const uint64_t expected = frame.variableBlocks ? samplesEnd : frame.number + 1;
    // The next header may start right after a frame of the largest size.
    const uint64_t last = std::min(reader_.Limit(), at + longest_ + 2);
    for (uint64_t p = at + Shortest(frame); p + 1 < last; ++p) {
      const uint8_t* pair = reader_.Bytes(p, 2);
      if (pair == nullptr) return 0;
      if (pair[0] != 0xFF || (pair[1] & 0xFE) != 0xF8) continue;
      FrameHeader candidate;
      if (ReadFrameHeader(reader_, p, &candidate) &&
          candidate.variableBlocks == frame.variableBlocks && candidate.number == expected) {
        *next = candidate;
        return p;
      }
    }
    return 0;
  }

  WindowReader& reader_;
  StreamInfo info_;
  uint64_t longest_ = 0;
};

}  // namespace

uint32_t ProbeFlac(const uint8_t* b, size_t n, CarveContext&) {
  if (n < 8 + kStreamInfoBytes || !HasText(b, n, 0, "fLaC")) return kTypeNotRecognized;
  // STREAMINFO comes first and has its fixed length.
  const uint32_t length = (static_cast<uint32_t>(b[5]) << 16) | (b[6] << 8) | b[7];
  StreamInfo info;
  if ((b[4] & 0x7F) != 0 || length != kStreamInfoBytes || !ParseStreamInfo(b + 8, &info))
    return kTypeNotRecognized;
  return kTypeFlac;
}

uint64_t WalkFlac(ByteWindow& window) {
  WindowReader reader(window);
  if (!reader.HasText(0, "fLaC")) return 0;
  uint64_t at = 4;
  StreamInfo info;
  for (uint32_t block = 0;; ++block) {
    const uint8_t* header = reader.Bytes(at, 4);
    if (header == nullptr || block == kMaxMetadataBlocks) return 0;
    const uint8_t type = header[0] & 0x7F;
    const uint32_t length = (static_cast<uint32_t>(header[1]) << 16) | (header[2] << 8) | header[3];
    const bool last = (header[0] & 0x80) != 0;
    if (type == 127 || (block == 0) != (type == 0)) return 0;
    if (block == 0) {
      const uint8_t* streamInfo = length == kStreamInfoBytes ? reader.Bytes(at + 4, length) : nullptr;
      if (streamInfo == nullptr || !ParseStreamInfo(streamInfo, &info)) return 0;
    }
    if (length > reader.Limit() - at - 4) return 0;
    at += 4 + length;
    if (last) break;
  }
  FlacFrameWalk frames(reader, info);
  return frames.Run(at);
}

extern const FormatDescriptor kFlacFormat = DescribeFormat(
    "FLAC", ProbeFlac, {At0('f', 'L')},
    {{kTypeFlac, FileKind::Audio, {"flac"}, SizeRule::ForwardScan4GiB, WalkFlac,
      u"FLAC Files (.flac)"}});
