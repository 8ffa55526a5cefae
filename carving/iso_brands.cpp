// The probes of ISO base media files (MP4, 3GPP, QuickTime, M4A, HEIF): the
// file's first box is "ftyp" and its major brand tells the family. QuickTime
// files may also begin with another top-level atom.
#include <cstring>

#include "carving/format_registry.h"
#include "carving/format_walks.h"
#include "carving/probe_bytes.h"
#include "carving/probes.h"

using namespace probe_bytes;

namespace {

constexpr uint32_t kNo = kTypeNotRecognized;

// The major brands of each family, as the four bytes at offset 8.
constexpr const char* kMp4Brands[] = {
    "isom", "iso2", "iso3", "iso4", "iso5", "iso6", "iso7", "iso8", "iso9", "mp41", "mp42",
    "mp71", "avc1", "dash", "msnv", "MSNV", "M4V ", "M4VH", "M4VP", "f4v ", "f4p ", "mmp4",
    "NDAS", "NDSC", "NDSH", "NDSM", "NDSP", "NDSS", "NDXC", "NDXH", "NDXM", "NDXP", "NDXS",
    "XAVC", "piff", "isml", "CAEP", "caqv", "MPPI"};
// 3GPP brands are compared on their first three bytes ("3gp4", "3g2a", ...).
constexpr const char* kThreeGppBrands[] = {"3gp", "3g2", "3ge", "3gg", "3gs"};
constexpr const char* kAudioBrands[] = {"M4A ", "M4B ", "M4P ", "F4A ", "F4B "};
constexpr const char* kHeifBrands[] = {"heic", "heix", "hevc", "hevx", "heim",
                                       "heis", "hevm", "hevs", "mif1", "msf1"};

template <size_t N>
bool BrandIn(const uint8_t* brand, const char* const (&brands)[N], size_t length = 4) {
  for (const char* known : brands) {
    if (std::memcmp(brand, known, length) == 0) return true;
  }
  return false;
}

// An "ftyp" box at offset 0 whose size can hold the major brand, the minor
// version and whole compatible brands, and fits a sane header.
bool HasFileTypeBox(const uint8_t* b, size_t n) {
  if (n < 32 || !HasText(b, n, 4, "ftyp")) return false;
  const uint32_t size = Be32(b);
  return size >= 16 && size <= 1024 && size % 4 == 0;
}

// The brand at offset 8 is known for the family; for the first table's
// conditions ("iso" for MP4, "3gp" for 3GPP) the size is not checked.
uint32_t ProbeBrand(const uint8_t* b, size_t n, uint32_t type) {
  if (!HasFileTypeBox(b, n)) return kNo;
  const uint8_t* major = b + 8;
  switch (type) {
    case kTypeMp4: return BrandIn(major, kMp4Brands) ? type : kNo;
    case kType3gpp: return BrandIn(major, kThreeGppBrands, 3) ? type : kNo;
    case kTypeM4a: return BrandIn(major, kAudioBrands) ? type : kNo;
    case kTypeHeif: return BrandIn(major, kHeifBrands) ? type : kNo;
    default: return kNo;
  }
}

// QuickTime atoms that start a movie file without an "ftyp" atom.
constexpr const char* kLeadingAtoms[] = {"moov", "mdat", "wide", "free", "skip", "pnot"};

bool IsLeadingAtomType(const uint8_t* type) { return BrandIn(type, kLeadingAtoms); }

// A movie file that starts with a top-level atom: its size is sane (0 runs
// to the end of the file, 1 is followed by a 64-bit size), and a small
// leading atom is followed by another top-level atom; "moov" holds its
// movie header first.
bool StartsWithMovieAtom(const uint8_t* b, size_t n) {
  if (n < 16 || !IsLeadingAtomType(b + 4)) return false;
  const uint32_t size = Be32(b);
  if (HasText(b, n, 4, "moov")) return size >= 16 && HasText(b, n, 12, "mvhd");
  if (HasText(b, n, 4, "mdat")) {
    if (size == 0) return true;
    if (size == 1) return Be32(b + 8) == 0 && Be32(b + 12) >= 16;
    return size >= 16;
  }
  if (size < 8 || !Fits(n, size, 8)) return false;
  const uint32_t next = Be32(b + size);
  return IsLeadingAtomType(b + size + 4) && (next == 0 || next == 1 || next >= 8);
}

}  // namespace

uint32_t ProbeMp4(const uint8_t* b, size_t n, CarveContext&) {
  if (n >= 32 && HasText(b, n, 4, "ftyp") && HasText(b, n, 8, "iso")) return kTypeMp4;
  return ProbeBrand(b, n, kTypeMp4);
}

uint32_t ProbeThreeGpp(const uint8_t* b, size_t n, CarveContext&) {
  if (n >= 32 && HasText(b, n, 4, "ftyp") && HasText(b, n, 8, "3gp")) return kType3gpp;
  return ProbeBrand(b, n, kType3gpp);
}

uint32_t ProbeQuickTime(const uint8_t* b, size_t n, CarveContext&) {
  if (n < 16) return kNo;
  if (HasText(b, n, 0, "moov") || (HasText(b, n, 4, "ftyp") && HasText(b, n, 8, "qt  ")))
    return kTypeQuickTime;
  return StartsWithMovieAtom(b, n) ? kTypeQuickTime : kNo;
}

uint32_t ProbeIsoMediaBrand(const uint8_t* b, size_t n, CarveContext&) {
  const uint32_t audio = ProbeBrand(b, n, kTypeM4a);
  return audio != kNo ? audio : ProbeBrand(b, n, kTypeHeif);
}

// Box walks read only headers; camera videos pass 4 GiB.
constexpr uint64_t kIsoMediaWalkLimit = 64ull << 30;

extern const FormatDescriptor kMp4Format = DescribeFormat(
    "MP4", ProbeMp4, {{4, 'f', 't'}},
    {{kTypeMp4, FileKind::Video, {"mp4"}, SizeRule::IsoMediaText, WalkIsoMedia, nullptr,
      kIsoMediaWalkLimit}});

extern const FormatDescriptor kThreeGppFormat = DescribeFormat(
    "3GPP", ProbeThreeGpp, {{4, 'f', 't'}},
    {{kType3gpp, FileKind::Video, {"3gp"}, SizeRule::ForwardScan4GiB, WalkIsoMedia, nullptr,
      kIsoMediaWalkLimit}});

extern const FormatDescriptor kQuickTimeFormat = DescribeFormat(
    "QuickTime", ProbeQuickTime,
    {At0('m', 'o'), {4, 'f', 't'}, {4, 'm', 'o'}, {4, 'm', 'd'}, {4, 'w', 'i'}, {4, 'f', 'r'},
     {4, 's', 'k'}, {4, 'p', 'n'}},
    {{kTypeQuickTime, FileKind::Video, {"mov"}, SizeRule::ForwardScan64MiB, WalkIsoMedia, nullptr,
      kIsoMediaWalkLimit}});

extern const FormatDescriptor kIsoMediaBrandFormat = DescribeFormat(
    "ISO media brand", ProbeIsoMediaBrand, {{4, 'f', 't'}},
    {{kTypeHeif, FileKind::Photo, {"heic", "heif"}, SizeRule::ForwardScan128MiB, WalkIsoMedia,
      u"HEIC / HEIF Photos (.heic)"},
     {kTypeM4a, FileKind::Audio, {"m4a"}, SizeRule::IsoMediaText, WalkIsoMedia}});
