// MPEG transport streams: 188-byte packets, each opening with the sync byte
// 47; and their AVCHD / Blu-ray form (M2TS), whose 192-byte packets put a
// 4-byte arrival time stamp before each 188-byte packet. A stream is carved
// from its first packet to the last packet whose sync byte is in place.
#include <algorithm>
#include <vector>

#include "carving/format_registry.h"
#include "carving/format_walks.h"
#include "carving/probe_bytes.h"
#include "carving/probes.h"
#include "carving/window_reader.h"

using namespace probe_bytes;

namespace {

constexpr size_t kPacketBytes = 188;
constexpr uint8_t kSyncByte = 0x47;
constexpr size_t kLookAheadBytes = 4096;
constexpr size_t kLookAheadPackets = 22;  // packet starts 0 .. 3,948

bool SyncAtEveryPacketStart(const uint8_t* bytes, size_t size, size_t packets) {
  for (size_t i = 0; i < packets; ++i) {
    const size_t at = i * kPacketBytes;
    if (at >= size || bytes[at] != kSyncByte) return false;
  }
  return true;
}

bool FirstSectorHasGrid(const uint8_t* bytes, size_t n) {
  if (n < kPacketBytes || bytes[0] != kSyncByte) return false;
  if (bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0) return false;
  return SyncAtEveryPacketStart(bytes, n, (n + kPacketBytes - 1) / kPacketBytes);
}

// The grid goes on through the first 4,096 bytes from the running sector (at
// least one sector is read, also with sectors larger than 4,096 bytes).
bool LookAheadHasGrid(const CarveContext& context) {
  const uint32_t sectors = std::max<uint32_t>(
      1, static_cast<uint32_t>((kLookAheadBytes + context.sectorSize - 1) / context.sectorSize));
  std::vector<uint8_t> buffer(static_cast<size_t>(sectors) * context.sectorSize);
  if (!ReadContextSectors(context, context.runningSector, sectors, buffer.data())) return false;
  return SyncAtEveryPacketStart(buffer.data(), buffer.size(), kLookAheadPackets);
}

enum class Continuation { No, Yes, Unreadable };

// Whether the sector before the start holds a sync byte at a packet start
// counted back from its end, i.e. the grid began earlier. The first sector
// of a source has nothing before it.
Continuation ContinuesEarlierGrid(const CarveContext& context) {
  if (context.startSector == 0) return Continuation::No;
  const size_t sectorSize = context.sectorSize;
  std::vector<uint8_t> previous(sectorSize);
  if (!ReadContextSectors(context, context.startSector - 1, 1, previous.data()))
    return Continuation::Unreadable;
  for (size_t k = 1; k <= sectorSize / kPacketBytes; ++k) {
    if (previous[sectorSize - kPacketBytes * k] == kSyncByte) return Continuation::Yes;
  }
  return Continuation::No;
}

bool InsideCarvedStream(const CarveContext& context) {
  for (const TransportStreamExtent& extent : context.transportStreamExtents) {
    if (extent.firstSector <= context.startSector && context.startSector <= extent.lastSector)
      return true;
  }
  return false;
}

}  // namespace

uint32_t ProbeTransportStream(const uint8_t* bytes, size_t n, CarveContext& context) {
  if (context.sectorSize == 0 || !FirstSectorHasGrid(bytes, n)) return kTypeNotRecognized;
  if (!LookAheadHasGrid(context)) return kTypeNotRecognized;
  if (context.streamContinuation == 1) {
    if (ContinuesEarlierGrid(context) != Continuation::No) return kTypeNotRecognized;
    if (InsideCarvedStream(context)) return kTypeNotRecognized;
  }
  return kTypeTransportStream;
}

namespace {

constexpr size_t kTimedPacketBytes = 192;  // M2TS: time stamp and packet
constexpr size_t kTimeStampBytes = 4;
constexpr uint32_t kProgramAssociationPid = 0x0000;
constexpr uint32_t kServiceDescriptionPid = 0x0011;

// The spec'd AVCHD form: the program association section of the first
// packet, with a zero time stamp or as the first stream met.
bool HasAvchdProgramAssociation(const uint8_t* b, size_t n, const CarveContext& context) {
  static constexpr uint8_t kPat[8] = {0x00, 0x00, 0xB0, 0x11, 0x00, 0x00, 0xC1, 0x00};
  if (n < 16 || !HasAt(b, n, 8, kPat, 8)) return false;
  const bool zeroTimestamp = b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0;
  return zeroTimestamp || context.avchdCarved == 0;
}

// A 192-byte grid over the whole sector whose first packet opens a table
// section (payload start) of the program association or the service
// description, as muxers write first.
bool StartsTimedPacketGrid(const uint8_t* b, size_t n) {
  if (n < kTimedPacketBytes + kTimeStampBytes + 1) return false;
  for (size_t at = kTimeStampBytes; at < n; at += kTimedPacketBytes) {
    if (b[at] != kSyncByte) return false;
  }
  const uint32_t pid = (static_cast<uint32_t>(b[5] & 0x1F) << 8) | b[6];
  const bool payloadStart = (b[5] & 0x40) != 0;
  return payloadStart && (pid == kProgramAssociationPid || pid == kServiceDescriptionPid);
}

// Whether the 192-byte grid runs on into the sector before the start.
Continuation ContinuesEarlierTimedGrid(const CarveContext& context) {
  if (context.startSector == 0) return Continuation::No;
  const size_t sectorSize = context.sectorSize;
  std::vector<uint8_t> previous(sectorSize);
  if (!ReadContextSectors(context, context.startSector - 1, 1, previous.data()))
    return Continuation::Unreadable;
  const size_t lastPacket = sectorSize - kTimedPacketBytes + kTimeStampBytes;
  return previous[lastPacket] == kSyncByte ? Continuation::Yes : Continuation::No;
}

uint32_t ProbeAvchd(const uint8_t* b, size_t n, CarveContext& context) {
  if (HasAvchdProgramAssociation(b, n, context)) return kTypeAvchd;
  if (context.sectorSize == 0 || !StartsTimedPacketGrid(b, n)) return kTypeNotRecognized;
  return ContinuesEarlierTimedGrid(context) == Continuation::No ? kTypeAvchd : kTypeNotRecognized;
}

// Packets of `packetBytes` whose sync byte sits `syncOffset` bytes in, from
// the file's first byte to the last whole packet in sync; 0 unless at least
// two packets are.
uint64_t WalkPacketGrid(ByteWindow& window, size_t packetBytes, size_t syncOffset) {
  WindowReader reader(window);
  uint64_t packets = 0;
  for (uint64_t at = 0;; at += packetBytes) {
    uint8_t sync = 0;
    if (at > reader.Limit() || packetBytes > reader.Limit() - at) break;  // cut by the window
    if (!reader.Byte(at + syncOffset, &sync) || sync != kSyncByte) break;
    ++packets;
  }
  return packets < 2 ? 0 : packets * packetBytes;
}

}  // namespace

uint64_t WalkTransportStream(ByteWindow& window) { return WalkPacketGrid(window, kPacketBytes, 0); }

uint64_t WalkM2ts(ByteWindow& window) {
  return WalkPacketGrid(window, kTimedPacketBytes, kTimeStampBytes);
}

extern const FormatDescriptor kTransportStreamFormat = DescribeFormat(
    "transport stream", ProbeTransportStream, {At0(0x47, kAnyByte)},
    {{kTypeTransportStream, FileKind::Video, {"ts"}, SizeRule::PacketGrid, WalkTransportStream,
      u"MPEG Transport Stream (.ts)"}});

extern const FormatDescriptor kAvchdFormat = DescribeFormat(
    "AVCHD", ProbeAvchd, {{10, 0xB0, 0x11}, {4, 0x47, kAnyByte}},
    {{kTypeAvchd, FileKind::Video, {"mts", "m2ts"}, SizeRule::ForwardScan4GiB, WalkM2ts}});
