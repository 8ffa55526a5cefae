// How a carved file's length is found when its structure cannot be walked.
#pragma once

#include <cstdint>

// None: the type is recognised (it ends a carved file and serves the content
// check) but never carved.
enum class SizeRule : uint8_t {
  None,
  MpegEndCode,
  IsoMediaText,
  RealMediaIndex,
  AsfFileSize,
  SwfLength,
  RiffLength,
  ForwardScan4GiB,
  ForwardScan64GiB,
  PacketGrid,
  Id3v1Tag,
  MidiTracks,
  ApeTag,
  ForwardScan64MiB,
  GifTrailer,
  BmpLength,
  JpegEndMarker,
  PngEndChunk,
  ForwardScan128MiB,
  IconDirectory,
};
