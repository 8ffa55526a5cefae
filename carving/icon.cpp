// Windows icons: a directory (reserved 0, type 1, image count) of 16-byte
// entries, each with the size and offset of its image (a PNG or a DIB). The
// file ends where the last image ends.
#include <algorithm>

#include "carving/format_registry.h"
#include "carving/format_walks.h"
#include "carving/probe_bytes.h"
#include "carving/window_reader.h"

using namespace probe_bytes;

namespace {

constexpr size_t kDirectoryHeaderBytes = 6;
constexpr size_t kEntryBytes = 16;
constexpr uint32_t kDibHeaderBytes = 40;

uint32_t ProbeIcon(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kIconHeader[4] = {0x00, 0x00, 0x01, 0x00};
  if (n < 16 || !HasAt(b, n, 0, kIconHeader, 4)) return kTypeNotRecognized;
  const uint32_t count = Le16(b + 4);
  const uint64_t directoryEnd = 16ull * count + 6;
  if (count == 0 || directoryEnd > n) return kTypeNotRecognized;
  uint64_t expectedOffset = directoryEnd;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = b + 6 + 16 * static_cast<size_t>(i);
    if (entry[3] != 0 || Le32(entry + 12) != expectedOffset) return kTypeNotRecognized;
    expectedOffset += Le32(entry + 8);
  }
  return kTypeIcon;
}

// An image of the directory starts like a PNG or with a 40-byte DIB header.
bool IsIconImage(WindowReader& reader, uint64_t offset) {
  static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const uint8_t* p = reader.Bytes(offset, 8);
  if (p == nullptr) return false;
  return HasAt(p, 8, 0, kPng, 8) || Le32(p) == kDibHeaderBytes;
}

}  // namespace

uint64_t WalkIcon(ByteWindow& window) {
  WindowReader reader(window);
  const uint8_t* header = reader.Bytes(0, kDirectoryHeaderBytes);
  if (header == nullptr || Le16(header) != 0 || Le16(header + 2) != 1) return 0;
  const uint32_t count = Le16(header + 4);
  const uint64_t directoryEnd = kDirectoryHeaderBytes + uint64_t{count} * kEntryBytes;
  if (count == 0) return 0;
  uint64_t end = directoryEnd;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t entryAt = kDirectoryHeaderBytes + uint64_t{i} * kEntryBytes;
    const uint8_t* entry = reader.Bytes(entryAt, kEntryBytes);
    if (entry == nullptr || entry[3] != 0) return 0;
    const uint64_t size = Le32(entry + 8), offset = Le32(entry + 12);
    if (size == 0 || offset < directoryEnd || offset > reader.Limit() ||
        size > reader.Limit() - offset || !IsIconImage(reader, offset))
      return 0;
    end = std::max(end, offset + size);
  }
  return end;
}

extern const FormatDescriptor kIconFormat = DescribeFormat(
    "icon", ProbeIcon, {At0(0x00, 0x00)},
    {{kTypeIcon, FileKind::Photo, {"ico"}, SizeRule::IconDirectory, WalkIcon}});
