// RealMedia: a chain of objects, each a four-character id, a 32-bit length
// (header included) and a version: the file header ".RMF", properties,
// media properties, content description, the data object with the packets,
// index objects and the trailing metadata.
#include <algorithm>

#include "carving/format_walks.h"
#include "carving/window_reader.h"
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

constexpr uint32_t kObjectHeaderBytes = 10;

bool IsRealMediaObject(WindowReader& reader, uint64_t at) {
  static constexpr const char kIds[][5] = {".RMF", "PROP", "MDPR", "CONT",
                                           "DATA", "INDX", "RMMD", "RJMD"};
  for (const char(&id)[5] : kIds) {
    if (reader.HasText(at, id)) return true;
  }
  return false;
}

// The end of a data object: its header, a packet count and the packets
// (version 0 or 1, each with its length). Some writers close the packets
// with an 8-byte record of zeros and count it in the object's length; it is
// kept when the stated length reaches over it. 0 when the packets cannot be
// walked.
uint64_t DataObjectEnd(WindowReader& reader, uint64_t at, uint32_t statedLength) {
  constexpr uint32_t kDataHeaderBytes = 18, kPacketHeaderBytes = 12, kEndRecordBytes = 8;
  uint32_t packets = 0;
  if (!reader.Be32(at + 10, &packets)) return 0;
  uint64_t end = at + kDataHeaderBytes;
  for (uint32_t i = 0; i < packets; ++i) {
    uint32_t version = 0, length = 0;
    if (!reader.Be16(end, &version) || !reader.Be16(end + 2, &length) || version > 1 ||
        length < kPacketHeaderBytes || length > reader.Limit() - end)
      return 0;
    end += length;
  }
  const uint8_t* record = reader.Bytes(end, kEndRecordBytes);
  if (at + statedLength >= end + kEndRecordBytes && record != nullptr &&
      std::all_of(record, record + kEndRecordBytes, [](uint8_t b) { return b == 0; }))
    end += kEndRecordBytes;
  return end;
}

}  // namespace

uint64_t WalkRealMedia(ByteWindow& window) {
  WindowReader reader(window);
  if (!reader.HasText(0, ".RMF")) return 0;
  uint64_t at = 0;
  bool sawData = false;
  while (IsRealMediaObject(reader, at)) {
    uint32_t length = 0, version = 0;
    if (!reader.Be32(at + 4, &length) || !reader.Be16(at + 8, &version)) break;
    if (length < kObjectHeaderBytes) break;
    if (reader.HasText(at, "DATA")) {
      // The packets say where the data ends; the stated length serves when
      // they cannot be walked.
      const uint64_t end = DataObjectEnd(reader, at, length);
      if (end != 0) {
        at = end;
        sawData = true;
        continue;
      }
      sawData = length <= reader.Limit() - at;
    }
    if (length > reader.Limit() - at) break;
    at += length;
  }
  // Without its data object the file is not whole.
  return sawData ? at : 0;
}

namespace {

uint32_t ProbeRealMedia(const uint8_t* b, size_t n, CarveContext&) {
  return Answer(n >= 4 && HasText(b, n, 0, ".RMF"), kTypeRealMedia);
}

}  // namespace

extern const FormatDescriptor kRealMediaFormat = DescribeFormat(
    "RealMedia", ProbeRealMedia, {At0('.', 'R')},
    {{kTypeRealMedia, FileKind::Video, {"rmvb", "rm"}, SizeRule::RealMediaIndex, WalkRealMedia}});
