// The probes that decide from the first sector alone, and the descriptor
// table of every probe.
#include "carving/probes.h"

#include <cstring>

#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

// Every probe below returns this value when the bytes are not its format, so callers can tell a
// miss from any recognised type.
constexpr uint32_t kNo = kTypeNotRecognized;

uint32_t Answer(bool recognised, uint32_t type) { return recognised ? type : kNo; }

// Needs one of two start-code pairs: a pack code at 0 with a system code after it, or a sequence
// code at 0 with a group code after it. Only the leading code is pinned to offset 0; the second
// may start anywhere from 1 up to 28.
uint32_t ProbeMpeg(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kPack[4] = {0, 0, 1, 0xBA}, kSystem[4] = {0, 0, 1, 0xBB};
  static constexpr uint8_t kSequence[4] = {0, 0, 1, 0xB3}, kGroup[4] = {0, 0, 1, 0xB8};
  // Sixteen bytes are demanded even though the second code may sit as late as offset 28. With n =
  // 16, Find4 stops at offset 12, because Fits refuses any later 4-byte read.
  if (n < 16) return kNo;
  // The second code must lie wholly inside the first 32 bytes.
  constexpr size_t kLastStart = 32 - 4 + 1;
  if (HasAt(b, n, 0, kPack, 4)) return Answer(Find4(b, n, 1, kLastStart, kSystem), kTypeMpegStream);
  if (HasAt(b, n, 0, kSequence, 4))
    return Answer(Find4(b, n, 1, kLastStart, kGroup), kTypeMpegStream);
  return kNo;
}

// Four bytes are enough here, since the tag is the whole test.
uint32_t ProbeRealMedia(const uint8_t* b, size_t n, CarveContext&) {
  return Answer(n >= 4 && HasText(b, n, 0, ".RMF"), kTypeRealMedia);
}

uint32_t ProbeAsf(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  return Answer(n >= 24 && HasAt(b, n, 0, kHeaderGuid, 16), kTypeAsf);
}

// Byte 3 is the version. A compressed "CWS" start must carry 6 to 15, and an uncompressed "FWS"
// start at most 5. Any other start is a miss even if the anchor matched.
uint32_t ProbeSwf(const uint8_t* b, size_t n, CarveContext&) {
  if (n < 8) return kNo;
  const uint8_t version = b[3];
  if (HasText(b, n, 0, "CWS")) return Answer(version >= 6 && version <= 15, kTypeSwf);
  if (HasText(b, n, 0, "FWS")) return Answer(version <= 5, kTypeSwf);
  return kNo;
}

// Needs "RIFF" at 0, "AVI " at 8 and "LIST" at 12, so bytes 4 to 7, the RIFF size, are not
// checked. The same anchor is shared with the WAV and WebP probes; this probe tells them apart by
// bytes 8 to 15.
uint32_t ProbeAvi(const uint8_t* b, size_t n, CarveContext&) {
  return Answer(n >= 16 && HasText(b, n, 0, "RIFF") && HasText(b, n, 8, "AVI ") &&
                    HasText(b, n, 12, "LIST"),
                kTypeAvi);
}

uint32_t ProbeFlv(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kHeaderSize[4] = {0, 0, 0, 9};
  // After "FLV" and version 1, byte 4 is skipped, and bytes 5 to 8 must hold the big-endian value
  // 9.
  return Answer(n >= 16 && HasText(b, n, 0, "FLV\x01") && HasAt(b, n, 5, kHeaderSize, 4),
                kTypeFlv);
}

uint32_t ProbeMatroska(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kEbml[4] = {0x1A, 0x45, 0xDF, 0xA3};
  return Answer(n >= 16 && HasAt(b, n, 0, kEbml, 4), kTypeMatroska);
}

// The fixed pattern is matched at offset 8, after a four-byte prefix and four more bytes that are
// not checked.
uint32_t ProbeAvchd(const uint8_t* b, size_t n, CarveContext& context) {
  // The program association section of the stream's first packet.
  static constexpr uint8_t kPat[8] = {0x00, 0x00, 0xB0, 0x11, 0x00, 0x00, 0xC1, 0x00};
  if (n < 16 || !HasAt(b, n, 8, kPat, 8)) return kNo;
  const bool zeroTimestamp = b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0;
  // A nonzero four-byte prefix is accepted only while context.avchdCarved is 0. Once one AVCHD
  // file has been carved in this context, later candidates must start with four zero bytes.
  return Answer(zeroTimestamp || context.avchdCarved == 0, kTypeAvchd);
}

// The whole 16-byte key must match, not only the 4-byte label prefix that the anchor tests.
uint32_t ProbeMxf(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kHeaderPartition[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05,
                                                   0x01, 0x01, 0x0D, 0x01, 0x02, 0x01,
                                                   0x01, 0x02, 0x04, 0x00};
  return Answer(n >= 16 && HasAt(b, n, 0, kHeaderPartition, 16), kTypeMxf);
}

uint32_t ProbeId3(const uint8_t* b, size_t n, CarveContext&) {
  // The ten bytes of the tag header must be there.
  if (n < 10 || !HasText(b, n, 0, "ID3")) return kNo;
  // Bytes 3 and 4 are the tag's version and revision, and neither may be FF. Byte 5 holds the
  // flags; its low five bits must be clear.
  if (b[3] == 0xFF || b[4] == 0xFF || (b[5] & 0x1F) != 0) return kNo;
  // Bytes 6 to 9 are the tag size in the ID3v2 synchsafe form, seven bits per byte. A byte with
  // its top bit set cannot occur there.
  return Answer(b[6] < 0x80 && b[7] < 0x80 && b[8] < 0x80 && b[9] < 0x80, kTypeMp3Id3);
}

// Be32 at offset 4 is the header chunk's length, which must be exactly 6. That fixed length is why
// the first track chunk is sought at offset 14 (8 + 6).
uint32_t ProbeMidi(const uint8_t* b, size_t n, CarveContext&) {
  // "MTrk" at 14 needs 18 bytes.
  return Answer(n >= 18 && HasText(b, n, 0, "MThd") && Be32(b + 4) == 6 &&
                    HasText(b, n, 14, "MTrk"),
                kTypeMidi);
}

uint32_t ProbeMonkeysAudio(const uint8_t* b, size_t n, CarveContext&) {
  return Answer(n >= 4 && HasText(b, n, 0, "MAC "), kTypeMonkeysAudio);
}

uint32_t ProbeWav(const uint8_t* b, size_t n, CarveContext&) {
  return Answer(n >= 16 && HasText(b, n, 0, "RIFF") && HasText(b, n, 8, "WAVE") &&
                    HasText(b, n, 12, "fmt "),
                kTypeWav);
}

// The full 4-byte frame header is compared, so other MPEG audio headers that also begin FF FD are
// refused here.
uint32_t ProbeMpegAudioLayer2(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kFrameHeader[4] = {0xFF, 0xFD, 0xE4, 0x00};
  return Answer(n >= 4 && HasAt(b, n, 0, kFrameHeader, 4), kTypeMpegAudioLayer2);
}

uint32_t ProbeSmaf(const uint8_t* b, size_t n, CarveContext&) {
  return Answer(n >= 4 && HasText(b, n, 0, "MMMD"), kTypeSmaf);
}

// Matches only the first four bytes of the magic. The anchor 0xD0 0xCF is also the one used by the
// "compound file" row.
uint32_t ProbeCompoundMagic(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kMagic[4] = {0xD0, 0xCF, 0x11, 0xE0};
  return Answer(n >= 16 && HasAt(b, n, 0, kMagic, 4), kTypeFlashAuthoring);
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The version must be two digits and a lowercase letter; for example "GIF89a" passes and "GIF8xa"
// does not.
uint32_t ProbeGif(const uint8_t* b, size_t n, CarveContext&) {
  return Answer(n >= 8 && HasText(b, n, 0, "GIF") && IsDigit(b[3]) && IsDigit(b[4]) &&
                    b[5] >= 'a' && b[5] <= 'z',
                kTypeGif);
}

// The BMP info-header sizes that writers use besides 40: the core header
// (12), the V2/V3 headers (52, 56), the OS/2 2.x header (64), V4 (108) and
// V5 (124).
bool IsOtherBmpHeaderSize(uint32_t size) {
  return size == 12 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

bool IsBmpBitCount(uint16_t bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
         bits == 32;
}

// Both the "BM" and "BA" starts go through the same checks.
uint32_t ProbeBmp(const uint8_t* b, size_t n, CarveContext&) {
  if (n < 40 || !(HasText(b, n, 0, "BM") || HasText(b, n, 0, "BA"))) return kNo;
  // The two 16-bit reserved fields at offsets 6 and 8 must be zero.
  if (Le16(b + 6) != 0 || Le16(b + 8) != 0) return kNo;
  const uint32_t headerSize = Le32(b + 14);
  // A 40-byte info header is accepted at once, without looking at planes or bit count.
  if (headerSize == 40) return kTypeBmp;
  if (!IsOtherBmpHeaderSize(headerSize)) return kNo;
  // Planes (always 1) and bits per pixel follow the 16-bit sizes of the core
  // header or the 32-bit sizes of the others.
  const size_t planes = headerSize == 12 ? 22 : 26;
  // For a 12-byte header, planes are read at 22, because 14 + 4 + 2 + 2 = 22. For the other sizes
  // they are at 26, because 14 + 4 + 4 + 4 = 26. The bit count follows the planes, 2 bytes later.
  return Answer(Le16(b + planes) == 1 && IsBmpBitCount(Le16(b + planes + 2)), kTypeBmp);
}

// Markers of the segments that may follow the start of image: frame
// headers (C0-CF but C8), tables (DHT C4, DQT DB, DAC CC), the restart
// interval (DD), application segments (E0-EF) and comments (FE).
bool IsJpegTableOrMiscMarker(uint8_t marker) {
  return (marker >= 0xC0 && marker <= 0xCF && marker != 0xC8) || marker == 0xDB ||
         marker == 0xDD || (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}

// Identifiers that open the application segments cameras and editors write
// first (after the marker and its length), with the byte that ends them.
bool HasKnownApplicationIdentifier(const uint8_t* b, size_t n) {
  // Each identifier is compared together with its terminating NUL. The Adobe namespace is the one
  // tested as a bare prefix, after the loop.
  static constexpr const char* kIdentifiers[] = {"JFIF",        "JFXX", "Exif",
                                                 "ICC_PROFILE", "MPF",  "Photoshop 3.0"};
  for (const char* identifier : kIdentifiers) {
    // The +1 takes in the NUL. For "JFIF" this compares 5 bytes, offsets 6 to 10, so "JFIFX" at 6
    // fails.
    const size_t length = std::strlen(identifier) + 1;
    if (HasAt(b, n, 6, identifier, length)) return true;
  }
  return HasText(b, n, 6, "http://ns.adobe.com/");
}

// The two common starts, JFIF in APP0 and Exif in APP1, are tested first by marker plus
// identifier. Everything else goes through marker classification and one step of segment length.
uint32_t ProbeJpeg(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kJfifStart[4] = {0xFF, 0xD8, 0xFF, 0xE0};
  static constexpr uint8_t kExifStart[4] = {0xFF, 0xD8, 0xFF, 0xE1};
  static constexpr uint8_t kStart[3] = {0xFF, 0xD8, 0xFF};
  // Sixteen bytes cover the marker, the length and the longest fast-path identifier check.
  if (n < 16) return kNo;
  if ((HasAt(b, n, 0, kJfifStart, 4) && HasText(b, n, 6, "JFIF")) ||
      (HasAt(b, n, 0, kExifStart, 4) && HasText(b, n, 6, "Exif")))
    return kTypeJpeg;
  // Any other first segment: an application segment with a known
  // identifier, or a segment whose length leads to the next marker inside
  // the bytes at hand.
  if (!HasAt(b, n, 0, kStart, 3) || !IsJpegTableOrMiscMarker(b[3])) return kNo;
  // An application segment with a known identifier is accepted without following its length.
  if (b[3] >= 0xE0 && b[3] <= 0xEF && HasKnownApplicationIdentifier(b, n)) return kTypeJpeg;
  // The segment length at offset 4 counts its own two bytes but not the marker. The next marker
  // therefore sits at 4 + length; for example, length 0x0010 puts it at offset 20.
  const uint16_t length = Be16(b + 4);
  const size_t next = 4 + static_cast<size_t>(length);
  // The next marker's two bytes must lie inside n. A segment that runs past the bytes at hand is a
  // miss, not a guess.
  if (length < 2 || !Fits(n, next, 2) || b[next] != 0xFF) return kNo;
  // The following segment may also be start-of-scan (DA), which IsJpegTableOrMiscMarker does not
  // list.
  return Answer(IsJpegTableOrMiscMarker(b[next + 1]) || b[next + 1] == 0xDA, kTypeJpeg);
}

uint32_t ProbePng(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  return Answer(n >= 8 && HasAt(b, n, 0, kSignature, 8), kTypePng);
}

uint32_t ProbePhotoshop(const uint8_t* b, size_t n, CarveContext&) {
  return Answer(n >= 40 && HasText(b, n, 0, "8BPS"), kTypePhotoshop);
}

uint32_t ProbeTiff(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kBig[4] = {0x4D, 0x4D, 0x00, 0x2A}, kLittle[4] = {0x49, 0x49, 0x2A, 0x00};
  return Answer(n >= 4 && (HasAt(b, n, 0, kBig, 4) || HasAt(b, n, 0, kLittle, 4)), kTypeTiff);
}

// Byte order starting 00 00 01 00; the anchor 00 00 is shared with the MPEG probe, which needs 00
// 00 01 BA or B3 instead.
uint32_t ProbeIcon(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kIconHeader[4] = {0x00, 0x00, 0x01, 0x00};
  if (n < 16 || !HasAt(b, n, 0, kIconHeader, 4)) return kNo;
  const uint32_t count = Le16(b + 4);
  // The 6-byte header is followed by one 16-byte entry per image. For example, count 2 gives
  // directoryEnd 38; the count is read as 16 bits, so the product fits a uint64_t.
  const uint64_t directoryEnd = 16ull * count + 6;
  if (count == 0 || directoryEnd > n) return kNo;
  uint64_t expectedOffset = directoryEnd;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = b + 6 + 16 * static_cast<size_t>(i);
    // The image data must be packed with no gaps. The first entry's offset must equal
    // directoryEnd, and each later offset must equal the previous offset plus the previous size.
    // Byte 3 of each entry must be zero.
    if (entry[3] != 0 || Le32(entry + 12) != expectedOffset) return kNo;
    // Because directoryEnd ≤ n, every entry read in this loop lies inside the buffer.
    expectedOffset += Le32(entry + 8);
  }
  return kTypeIcon;
}

uint32_t ProbePdf(const uint8_t* b, size_t n, CarveContext&) {
  return Answer(n >= 5 && HasText(b, n, 0, "%PDF-"), kTypePdf);
}

uint32_t ProbeGzip(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kDeflateMember[3] = {0x1F, 0x8B, 0x08};
  if (n < 16 || !HasAt(b, n, 0, kDeflateMember, 3)) return kNo;
  // These fields follow the gzip header layout. Byte 3 is the flags, byte 8 the extra flags and
  // byte 9 the operating system.
  const uint8_t flags = b[3], extraFlags = b[8], os = b[9];
  // Only no flags or the file-name flag (8) are allowed. Extra flags must be 2 or 4, and the OS
  // byte 0 to 13 or FF.
  return Answer((flags == 0 || flags == 8) && (extraFlags == 2 || extraFlags == 4) &&
                    (os <= 13 || os == 0xFF),
                kTypeGzip);
}

// No length check is needed here: HasAt returns false when the five bytes do not fit.
uint32_t ProbeSevenZip(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kSignature[5] = {0x37, 0x7A, 0xBC, 0xAF, 0x27};
  return Answer(HasAt(b, n, 0, kSignature, 5), kType7Zip);
}

// The 4-byte signature is the only content tested. The 48-byte minimum only rules out short
// buffers.
uint32_t ProbeZip(const uint8_t* b, size_t n, CarveContext&) {
  return Answer(n >= 48 && HasText(b, n, 0, "PK\x03\x04"), kTypeZip);
}

uint32_t ProbeRar(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kSignature[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
  return Answer(HasAt(b, n, 0, kSignature, 7), kTypeRar);
}

uint32_t ProbeCab(const uint8_t* b, size_t n, CarveContext&) {
  return Answer(n >= 36 && HasText(b, n, 0, "MSCF"), kTypeCab);
}

// The offset of the "PE\0\0" header is read from offset 60 of the MZ header.
uint32_t ProbePeImage(const uint8_t* b, size_t n, CarveContext&) {
  constexpr uint32_t kLastHeaderOffset = 488;  // keeps the characteristics inside 512 bytes
  if (n < 512 || !HasText(b, n, 0, "MZ")) return kNo;
  const uint32_t peOffset = Le32(b + 60);
  // With peOffset at most 488, the characteristics at peOffset + 22 end by byte 512, inside the
  // 512 bytes required above.
  if (peOffset > kLastHeaderOffset || !HasAt(b, n, peOffset, "PE\0\0", 4)) return kNo;
  const uint16_t characteristics = Le16(b + peOffset + 22);
  if ((characteristics & 0x0002) == 0) return kNo;  // not executable
  // The system bit is tested before the DLL bit, so an image with both bits set is typed as a
  // driver.
  if (characteristics & 0x1000) return kTypeSystemDriver;
  if (characteristics & 0x2000) return kTypeDll;
  return kTypeExecutable;
}

uint32_t ProbeGhost(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kSignature[4] = {0xFE, 0xEF, 0x00, 0x00};
  return Answer(HasAt(b, n, 0, kSignature, 4), kTypeGhost);
}

// The 16 bytes are the 15-character literal plus its terminating NUL, so the NUL at offset 15 is
// also required.
uint32_t ProbeSqlite(const uint8_t* b, size_t n, CarveContext&) {
  return Answer(n >= 16 && HasAt(b, n, 0, "SQLite format 3", 16), kTypeSqlite);
}

uint32_t ProbeDbx(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kSignature[4] = {0xCF, 0xAD, 0x12, 0xFE};
  return Answer(n >= 16 && HasAt(b, n, 0, kSignature, 4), kTypeDbx);
}

uint32_t ProbePst(const uint8_t* b, size_t n, CarveContext&) {
  return Answer(n >= 16 && HasText(b, n, 0, "!BDN") && HasText(b, n, 8, "SM"), kTypePst);
}

// The version pattern at 0 must recur right after the table directory. The directory starts at 12
// and has 16-byte entries, and the table count at offset 4 must be nonzero.
uint32_t ProbeTrueType(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kVersion[4] = {0x00, 0x01, 0x00, 0x00};
  if (n < 16 || !HasAt(b, n, 0, kVersion, 4)) return kNo;
  const uint32_t tableCount = Be16(b + 4);
  if (tableCount == 0 || Le16(b + 6) == 0 || Le16(b + 8) == 0 || Le16(b + 10) == 0) return kNo;
  // For example, tableCount 1 gives directoryEnd 32. The check below then reads offsets 28 to 31,
  // the first four bytes past the single entry.
  const size_t directoryEnd = 16 * static_cast<size_t>(tableCount) + 16;
  if (directoryEnd > n) return kNo;
  return Answer(HasAt(b, n, directoryEnd - 4, kVersion, 4), kTypeTrueType);
}

// second is wider than a byte so it can also hold kAnyByte, which probe_dispatch treats as
// allowing every value of the second byte.
constexpr ProbeAnchor At0(uint8_t first, int16_t second) { return {0, first, second}; }

// A table row whose anchor count is that of its list: a count written by
// hand once left a QuickTime anchor out of the fast dispatch.
template <size_t N>
constexpr ProbeDescriptor Probe(const char* name, ProbeFn run, const ProbeAnchor (&anchors)[N]) {
  // The anchor count comes from the array's type, so it cannot drift from the list. An empty list,
  // or one longer than kMaxProbeAnchors, fails to compile.
  static_assert(N >= 1 && N <= kMaxProbeAnchors, "a probe has one to kMaxProbeAnchors anchors");
  // The anchors array starts value-initialised; only the first N slots are filled.
  ProbeDescriptor probe{name, run, static_cast<uint8_t>(N), {}};
  for (size_t i = 0; i < N; ++i) probe.anchors[i] = anchors[i];
  return probe;
}

// Several rows share an anchor, for example "RI" for AVI, WAV and WebP, and offset 4 "ft" for four
// rows. The anchor only narrows the candidates; each probe still decides on the full bytes.
const ProbeDescriptor kProbes[kProbeCount] = {
    Probe("MPEG", ProbeMpeg, {At0(0x00, 0x00)}),
    Probe("MP4", ProbeMp4, {{4, 'f', 't'}}),
    Probe("RealMedia", ProbeRealMedia, {At0('.', 'R')}),
    Probe("ASF", ProbeAsf, {At0(0x30, 0x26)}),
    Probe("SWF", ProbeSwf, {At0('C', 'W'), At0('F', 'W')}),
    Probe("AVI", ProbeAvi, {At0('R', 'I')}),
    Probe("FLV", ProbeFlv, {At0('F', 'L')}),
    Probe("3GPP", ProbeThreeGpp, {{4, 'f', 't'}}),
    Probe("Matroska", ProbeMatroska, {At0(0x1A, 0x45)}),
    Probe("transport stream", ProbeTransportStream, {At0(0x47, kAnyByte)}),
    Probe("AVCHD", ProbeAvchd, {{10, 0xB0, 0x11}}),
    Probe("MXF", ProbeMxf, {At0(0x06, 0x0E)}),
    Probe("ID3v2", ProbeId3, {At0('I', 'D')}),
    Probe("MIDI", ProbeMidi, {At0('M', 'T')}),
    Probe("Monkey's Audio", ProbeMonkeysAudio, {At0('M', 'A')}),
    Probe("WAV", ProbeWav, {At0('R', 'I')}),
    Probe("QuickTime", ProbeQuickTime,
          {At0('m', 'o'), {4, 'f', 't'}, {4, 'm', 'o'}, {4, 'm', 'd'}, {4, 'w', 'i'}, {4, 'f', 'r'},
           {4, 's', 'k'}, {4, 'p', 'n'}}),
    Probe("MPEG audio layer II", ProbeMpegAudioLayer2, {At0(0xFF, 0xFD)}),
    Probe("SMAF", ProbeSmaf, {At0('M', 'M')}),
    Probe("compound-file magic", ProbeCompoundMagic, {At0(0xD0, 0xCF)}),
    Probe("GIF", ProbeGif, {At0('G', 'I')}),
    Probe("BMP", ProbeBmp, {At0('B', 'M'), At0('B', 'A')}),
    Probe("JPEG", ProbeJpeg, {At0(0xFF, 0xD8)}),
    Probe("PNG", ProbePng, {At0(0x89, 'P')}),
    Probe("Photoshop", ProbePhotoshop, {At0('8', 'B')}),
    Probe("TIFF", ProbeTiff, {At0('M', 'M'), At0('I', 'I')}),
    Probe("icon", ProbeIcon, {At0(0x00, 0x00)}),
    Probe("compound file", ProbeCompoundFile, {At0(0xD0, 0xCF)}),
    Probe("OOXML package", ProbePackage, {At0('P', 'K'), {31, '[', 'C'}}),
    Probe("PDF", ProbePdf, {At0('%', 'P')}),
    Probe("gzip", ProbeGzip, {At0(0x1F, 0x8B)}),
    Probe("7-Zip", ProbeSevenZip, {At0('7', 'z')}),
    Probe("ZIP", ProbeZip, {At0('P', 'K')}),
    Probe("RAR", ProbeRar, {At0('R', 'a')}),
    Probe("CAB", ProbeCab, {At0('M', 'S')}),
    Probe("PE image", ProbePeImage, {At0('M', 'Z')}),
    Probe("Ghost", ProbeGhost, {At0(0xFE, 0xEF)}),
    Probe("SQLite", ProbeSqlite, {At0('S', 'Q')}),
    Probe("DBX", ProbeDbx, {At0(0xCF, 0xAD)}),
    Probe("PST", ProbePst, {At0('!', 'B')}),
    Probe("TrueType", ProbeTrueType, {At0(0x00, 0x01)}),
    Probe("Ogg", ProbeOgg, {At0('O', 'g')}),
    Probe("FLAC", ProbeFlac, {At0('f', 'L')}),
    Probe("AIFF", ProbeAiff, {At0('F', 'O')}),
    Probe("MPEG audio frames", ProbeMpegAudioFrames, {At0(0xFF, kAnyByte)}),
    Probe("WebP", ProbeWebP, {At0('R', 'I')}),
    Probe("ISO media brand", ProbeIsoMediaBrand, {{4, 'f', 't'}}),
};

}  // namespace

// The kind's numeric value is used directly as the index, so the position of a row in kProbes
// decides which kind maps to which probe.
const ProbeDescriptor& DescribeProbe(ProbeKind kind) { return kProbes[static_cast<size_t>(kind)]; }
