// MPEG audio (MP3): an optional ID3v2 tag, a run of MPEG audio frames whose
// headers give their lengths, and optional APE and ID3v1 tags at the end.
// The probe recognises a file without an ID3v2 tag by several consecutive
// frames of one stream (layer III: an MP3; layers II and I: MP2 and MP1
// files); the walk measures any such file.
#include <algorithm>
#include <vector>

#include "carving/format_walks.h"
#include "carving/probe_bytes.h"
#include "carving/format_registry.h"
#include "carving/probes.h"
#include "carving/window_reader.h"

using namespace probe_bytes;

namespace {

constexpr size_t kFrameHeaderBytes = 4;
constexpr uint32_t kProbeFrames = 4;  // consecutive frames the probe wants to see
constexpr uint32_t kLargestFrame = 2881;  // layer II/III at 384 kbit/s, 8 kHz (+ padding)

enum MpegVersion : uint8_t { kMpeg25 = 0, kMpeg2 = 2, kMpeg1 = 3 };
enum MpegLayer : uint8_t { kLayer3 = 1, kLayer2 = 2, kLayer1 = 3 };

struct FrameHeader {
  uint8_t version = 0;
  uint8_t layer = 0;
  uint32_t sampleRate = 0;
  uint8_t channelMode = 0;
  bool crc = false;
  uint32_t length = 0;  // the whole frame in bytes

  bool SameStream(const FrameHeader& other) const {
    return version == other.version && layer == other.layer && sampleRate == other.sampleRate;
  }
};

// Kilobits per second by [MPEG-1?][layer 1..3][index].
constexpr uint16_t kBitrates[2][3][16] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
};
constexpr uint32_t kSampleRates[3] = {44100, 48000, 32000};  // MPEG-1; halved, quartered

// A frame header with a defined version, layer, bit rate (not "free") and
// sample rate, and no reserved emphasis.
bool ParseFrameHeader(const uint8_t* h, FrameHeader* out) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
  const uint8_t version = (h[1] >> 3) & 3, layer = (h[1] >> 1) & 3;
  const uint8_t bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3;
  if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 ||
      (h[3] & 3) == 2)
    return false;
  const bool mpeg1 = version == kMpeg1;
  const uint32_t bitrate = kBitrates[mpeg1 ? 1 : 0][3 - layer][bitrateIndex] * 1000u;
  const uint32_t sampleRate = kSampleRates[rateIndex] >> (mpeg1 ? 0 : version == kMpeg2 ? 1 : 2);
  const uint32_t padding = (h[2] >> 1) & 1;
  uint32_t length = 0;
  if (layer == kLayer1) {
    length = (12 * bitrate / sampleRate + padding) * 4;
  } else if (layer == kLayer3 && !mpeg1) {
    length = 72 * bitrate / sampleRate + padding;
  } else {
    length = 144 * bitrate / sampleRate + padding;
  }
  out->version = version;
  out->layer = layer;
  out->sampleRate = sampleRate;
  out->channelMode = h[3] >> 6;
  out->crc = (h[1] & 1) == 0;
  out->length = length;
  return length > kFrameHeaderBytes;
}

// A layer III frame that carries an encoder's "Xing", "Info" or "VBRI"
// header: the first frame of a file.
bool IsEncoderInfoFrame(const FrameHeader& header, const uint8_t* frame, size_t n) {
  if (header.layer != kLayer3) return false;
  const bool mono = header.channelMode == 3;
  const size_t sideInfo = header.version == kMpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  const size_t at = kFrameHeaderBytes + (header.crc ? 2 : 0) + sideInfo;
  return HasText(frame, n, at, "Xing") || HasText(frame, n, at, "Info") ||
         HasText(frame, n, kFrameHeaderBytes + 32, "VBRI");
}

// Whether `count` consecutive frames of one stream begin at the start of
// `bytes`.
bool HasFrames(const uint8_t* bytes, size_t n, uint32_t count) {
  FrameHeader first;
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    FrameHeader header;
    if (!Fits(n, at, kFrameHeaderBytes) || !ParseFrameHeader(bytes + at, &header)) return false;
    if (i == 0) {
      first = header;
    } else if (!header.SameStream(first)) {
      return false;
    }
    at += header.length;
  }
  return true;
}

// The type of a stream by its layer: an MP3 (layer III), layer II or I.
uint32_t TypeOfLayer(uint8_t layer) {
  if (layer == kLayer3) return kTypeMp3Frames;
  return layer == kLayer2 ? kTypeMpegAudioLayer2 : kTypeMpegAudioLayer1;
}

// The length of the ID3v2 tag at `at` (header, body, footer), or 0.
uint64_t Id3v2TagLength(WindowReader& reader, uint64_t at) {
  const uint8_t* h = reader.Bytes(at, 10);
  if (h == nullptr || h[0] != 'I' || h[1] != 'D' || h[2] != '3' || h[3] == 0xFF || h[4] == 0xFF)
    return 0;
  uint64_t size = 0;
  for (int i = 6; i < 10; ++i) {
    if (h[i] >= 0x80) return 0;
    size = (size << 7) | h[i];
  }
  return 10 + size + ((h[5] & 0x10) ? 10 : 0);
}

// The length of an APE tag (version 1 or 2) that starts at `at` with its
// header or, without one, with its footer; 0 when there is none.
uint64_t ApeTagLength(WindowReader& reader, uint64_t at) {
  constexpr uint32_t kIsHeader = 1u << 29;
  const uint8_t* p = reader.Bytes(at, 32);
  if (p == nullptr || !HasText(p, 32, 0, "APETAGEX")) return 0;
  const uint64_t size = Le32(p + 12);  // items and footer
  if (size < 32) return 0;
  return (Le32(p + 20) & kIsHeader) ? size + 32 : size;
}

// After the frames: APE and ID3v1 tags, in any order, each at most once.
uint64_t SkipTrailingTags(WindowReader& reader, uint64_t at) {
  bool ape = false, id3v1 = false;
  for (int i = 0; i < 2; ++i) {
    const uint64_t apeLength = ape ? 0 : ApeTagLength(reader, at);
    if (apeLength != 0 && apeLength <= reader.Limit() - at) {
      at += apeLength;
      ape = true;
      continue;
    }
    const uint8_t* tag = id3v1 ? nullptr : reader.Bytes(at, 128);
    if (tag != nullptr && tag[0] == 'T' && tag[1] == 'A' && tag[2] == 'G') {
      at += 128;
      id3v1 = true;
      continue;
    }
    break;
  }
  return at;
}

}  // namespace

uint32_t ProbeMpegAudioFrames(const uint8_t* bytes, size_t n, CarveContext& context) {
  FrameHeader first;
  if (n < kFrameHeaderBytes || !ParseFrameHeader(bytes, &first)) return kTypeNotRecognized;
  const uint32_t type = TypeOfLayer(first.layer);
  // The second frame, when it starts inside the bytes at hand, must follow.
  if (Fits(n, first.length, kFrameHeaderBytes) && !HasFrames(bytes, n, 2))
    return kTypeNotRecognized;
  if (HasFrames(bytes, n, kProbeFrames)) return type;
  // Read on through the context for the remaining frames.
  const uint32_t sectorSize = context.sectorSize;
  if (sectorSize == 0) return kTypeNotRecognized;
  const uint32_t sectors = (kProbeFrames * kLargestFrame + sectorSize - 1) / sectorSize;
  std::vector<uint8_t> ahead(static_cast<size_t>(sectors) * sectorSize);
  if (!ReadContextSectors(context, context.runningSector, sectors, ahead.data()))
    return kTypeNotRecognized;
  // The sectors read must be the ones handed in.
  if (std::min<size_t>(n, ahead.size()) < kFrameHeaderBytes ||
      !std::equal(bytes, bytes + std::min<size_t>(n, ahead.size()), ahead.begin()))
    return kTypeNotRecognized;
  return HasFrames(ahead.data(), ahead.size(), kProbeFrames) ? type : kTypeNotRecognized;
}

uint64_t WalkMp3(ByteWindow& window) {
  WindowReader reader(window);
  uint64_t at = 0;
  // One ID3v2 tag or more, back to back.
  for (int tags = 0; tags < 4; ++tags) {
    const uint64_t length = Id3v2TagLength(reader, at);
    if (length == 0) break;
    at += length;
  }
  FrameHeader first;
  uint64_t frames = 0;
  for (;;) {
    const uint8_t* h = reader.Bytes(at, kFrameHeaderBytes);
    FrameHeader header;
    if (h == nullptr || !ParseFrameHeader(h, &header)) break;
    if (frames == 0) {
      first = header;
    } else if (!header.SameStream(first)) {
      break;
    }
    if (header.length > reader.Limit() - at) break;  // cut by the window
    const uint8_t* frame = reader.Bytes(at, std::min<size_t>(header.length, 64));
    // Another encoder header starts the next file.
    if (frames > 0 && frame != nullptr &&
        IsEncoderInfoFrame(header, frame, std::min<size_t>(header.length, 64)))
      break;
    at += header.length;
    ++frames;
  }
  if (frames < 2) return 0;
  return SkipTrailingTags(reader, at);
}

namespace {

uint32_t ProbeId3(const uint8_t* b, size_t n, CarveContext&) {
  // The ten bytes of the tag header must be there.
  if (n < 10 || !HasText(b, n, 0, "ID3")) return kTypeNotRecognized;
  if (b[3] == 0xFF || b[4] == 0xFF || (b[5] & 0x1F) != 0) return kTypeNotRecognized;
  return Answer(b[6] < 0x80 && b[7] < 0x80 && b[8] < 0x80 && b[9] < 0x80, kTypeMp3Id3);
}

uint32_t ProbeMpegAudioLayer2(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kFrameHeader[4] = {0xFF, 0xFD, 0xE4, 0x00};
  return Answer(n >= 4 && HasAt(b, n, 0, kFrameHeader, 4), kTypeMpegAudioLayer2);
}

}  // namespace

extern const FormatDescriptor kId3Format = DescribeFormat(
    "ID3v2", ProbeId3, {At0('I', 'D')},
    {{kTypeMp3Id3, FileKind::Audio, {"mp3"}, SizeRule::Id3v1Tag, WalkMp3}});

extern const FormatDescriptor kMpegAudioLayer2Format = DescribeFormat(
    "MPEG audio layer II", ProbeMpegAudioLayer2, {At0(0xFF, 0xFD)},
    {{kTypeMpegAudioLayer2, FileKind::Audio, {"mp2"}, SizeRule::ForwardScan64MiB, WalkMp3,
      u"MPEG Audio Layer II (.mp2)"}});

// Frames without a tag: layer III (an MP3), layer II or layer I.
extern const FormatDescriptor kMpegAudioFramesFormat = DescribeFormat(
    "MPEG audio frames", ProbeMpegAudioFrames, {At0(0xFF, kAnyByte)},
    {{kTypeMp3Frames, FileKind::Audio, {"mp3"}, SizeRule::Id3v1Tag, WalkMp3},
     {kTypeMpegAudioLayer2, FileKind::Audio, {"mp2"}, SizeRule::ForwardScan64MiB, WalkMp3},
     {kTypeMpegAudioLayer1, FileKind::Audio, {"mp1"}, SizeRule::ForwardScan64MiB, WalkMp3,
      u"MPEG Audio Layer I (.mp1)"}});
