/*
 * Reads a zip archive held in memory: Open takes the bytes and indexes the central directory once,
 * and Read later extracts members by name through that index. ReadDirectory finds the end record,
 * checks that the directory lies before it, and records each entry's flags, method, checksum,
 * sizes and local-header offset under a key made from its normalized name, leaving out folder
 * entries. Read checks the local header and data bounds against the stored bytes, copies stored
 * members or inflates deflated ones, and verifies the CRC. Each failure returns false with a
 * message naming the package or the member.
 */
#include "uiframework/zip_archive.h"

#include "uiframework/inflate.h"
#include "uiframework/ui_types.h"

namespace DuiLib {

namespace {

// Zip fields are little-endian: bytes 0x34 0x12 give 0x1234; callers must make sure the bytes
// exist.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
// Fixed lengths of the end record, a central entry and a local header, before their variable name,
// extra and comment fields.
constexpr size_t kEndSize = 22, kCentralSize = 46, kLocalSize = 30;

}  // namespace

std::unique_ptr<CZipArchive> CZipArchive::Open(std::vector<uint8_t> bytes, std::string& error) {
  std::unique_ptr<CZipArchive> zip(new CZipArchive());
  zip->bytes_ = std::move(bytes);
  // A directory that cannot be read yields no archive, so any returned archive has its index
  // built.
  if (!zip->ReadDirectory(error)) return nullptr;
  return zip;
}

bool CZipArchive::ReadDirectory(std::string& error) {
  const size_t n = bytes_.size();
  if (n < kEndSize) {
    error = "the skin package is not a zip archive (too short)";
    return false;
  }
  // The end record lies in the last 22 + 65535 bytes (its comment may follow it).
  size_t end = std::string::npos;
  // Only positions from lowest up can start an end record whose comment, at most 65535 bytes,
  // reaches the end; for a 100-byte file lowest is 0.
  size_t lowest = n > kEndSize + 65535 ? n - kEndSize - 65535 : 0;
  // Scans backwards from n - 22 (78 for a 100-byte file), so the record nearest the end is tried
  // first.
  for (size_t pos = n - kEndSize + 1; pos-- > lowest;) {
    // The comment length must also end the record exactly at n, which rejects the signature bytes
    // turning up inside a comment or elsewhere by chance.
    if (Le32(&bytes_[pos]) == kEndSignature && pos + kEndSize + Le16(&bytes_[pos + 20]) == n) {
      end = pos;
      break;
    }
  }
  if (end == std::string::npos) {
    error = "the skin package is damaged: no zip directory";
    return false;
  }
  const uint8_t* e = &bytes_[end];
  uint16_t count = Le16(e + 10);
  uint32_t dirSize = Le32(e + 12), dirOffset = Le32(e + 16);
  // Non-zero disk numbers mean a multi-part archive and are refused; the 64-bit sum keeps a huge
  // offset plus size from wrapping before it is compared with the end record's position.
  if (Le16(e + 4) != 0 || Le16(e + 6) != 0 || static_cast<uint64_t>(dirOffset) + dirSize > end) {
    error = "the skin package is damaged: bad zip directory position";
    return false;
  }
  size_t pos = dirOffset;
  for (uint16_t i = 0; i < count; ++i) {
    // Each entry's fixed part must fit inside the declared directory, which itself ends before the
    // end record, so the field reads below stay within bytes_.
    if (pos + kCentralSize > dirOffset + static_cast<size_t>(dirSize) || Le32(&bytes_[pos]) != kCentralSignature) {
      error = "the skin package is damaged: zip directory entry " + std::to_string(i) + " is broken";
      return false;
    }
    const uint8_t* c = &bytes_[pos];
    Member m;
    m.flags = Le16(c + 8);
    m.method = Le16(c + 10);
    m.crc = Le32(c + 16);
    m.packedSize = Le32(c + 20);
    m.size = Le32(c + 24);
    size_t nameLen = Le16(c + 28), extraLen = Le16(c + 30), commentLen = Le16(c + 32);
    m.localOffset = Le32(c + 42);
    size_t next = pos + kCentralSize + nameLen + extraLen + commentLen;
    // The name, extra and comment must fit too, so the name read below stays inside bytes_.
    if (next > dirOffset + static_cast<size_t>(dirSize)) {
      error = "the skin package is damaged: zip directory entry " + std::to_string(i) + " is broken";
      return false;
    }
    m.name = NormalizeResourceName(std::string(reinterpret_cast<const char*>(c + kCentralSize), nameLen));
    // Empty names and names ending in '/' (folder entries) have nothing to read and are left out
    // of the index.
    if (!m.name.empty() && m.name.back() != '/') members_.emplace(ResourceKey(m.name), m);
    pos = next;
  }
  return true;
}

std::vector<std::string> CZipArchive::Names() const {
  std::vector<std::string> names;
  for (const auto& m : members_) names.push_back(m.second.name);
  return names;
}

bool CZipArchive::Read(const std::string& name, std::vector<uint8_t>& data, std::string& error) {
  // Looked up through the same ResourceKey mapping used when indexing.
  auto it = members_.find(ResourceKey(name));
  if (it == members_.end()) {
    error = "the skin package has no \"" + NormalizeResourceName(name) + "\"";
    return false;
  }
  const Member& m = it->second;
  auto damaged = [&](const std::string& why) {
    error = "\"" + m.name + "\" in the skin package is damaged: " + why;
    return false;
  };
  // Bit 0 of the general-purpose flags marks encryption, which is not handled.
  if (m.flags & 1) return damaged("it is encrypted");
  // Size limits are checked before any output is allocated.
  if (m.size > kMaxZipMember || m.packedSize > kMaxZipMember) return damaged("it is too large");
  const size_t n = bytes_.size();
  // The local header is read again because its name and extra lengths may differ from the central
  // entry's, and the data begins only after them.
  if (static_cast<uint64_t>(m.localOffset) + kLocalSize > n || Le32(&bytes_[m.localOffset]) != kLocalSignature)
    return damaged("no local header");
  const uint8_t* local = &bytes_[m.localOffset];
  // Computed in 64 bits so a large offset plus header lengths cannot wrap before the bounds check.
  uint64_t dataStart = static_cast<uint64_t>(m.localOffset) + kLocalSize + Le16(local + 26) + Le16(local + 28);
  if (dataStart + m.packedSize > n) return damaged("its data runs past the end of the archive");
  const uint8_t* packed = bytes_.data() + dataStart;
  // Method 0 is stored (copied as is) and method 8 is deflate; other methods are refused.
  if (m.method == 0) {
    if (m.packedSize != m.size) return damaged("stored sizes disagree");
    data.assign(packed, packed + m.size);
  } else if (m.method == 8) {
    std::string why;
    if (!Inflate(packed, m.packedSize, m.size, data, why)) return damaged(why);
  } else {
    return damaged("compression method " + std::to_string(m.method) + " is not supported");
  }
  // data is cleared on a mismatch, so the caller is left with none of the bytes that failed the
  // check.
  if (Crc32(data.data(), data.size()) != m.crc) {
    data.clear();
    return damaged("CRC mismatch");
  }
  return true;
}

}  // namespace DuiLib
