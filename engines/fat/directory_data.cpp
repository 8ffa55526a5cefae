/*
 * Decides whether a buffer reads as consecutive 32-byte FAT directory entries. Each entry must
 * pass IsPlausibleDirEntry. It must also not repeat its bytes 1–14 at bytes 17–30. A long-name
 * entry's run is then followed to its short entry, and a short entry's name bytes and creation
 * time are checked. A 0x00 entry ends the test, which passes only when that entry is not the first
 * and nothing but zeros follows it.
 */
#include "engines/fat/directory_data.h"

#include "engines/fat/fat_bytes.h"
#include "engines/fat/fat_dir_entry.h"

namespace {

// Cap on how many entries past a long-name entry the run check follows before it passes the run
// unchecked.
constexpr size_t kMaxLongNameEntries = 18;

bool RestIsZero(const uint8_t* bytes, size_t from, size_t n) {
  for (size_t at = from; at < n; ++at) {
    if (bytes[at] != 0) return false;
  }
  return true;
}

enum class Verdict { Pass, Reject };

// A long-name entry at `at`: the entries after it continue the run with the
// same checksum and end in a short entry that matches it (or is deleted).
Verdict CheckLongNameRun(const uint8_t* bytes, size_t n, size_t at) {
  // Byte 13 of a long-name entry holds the checksum of the short name it belongs to.
  const uint8_t checksum = bytes[at + 13];
  size_t last = at;
  for (size_t passed = 0;; ++passed) {
    if (passed >= kMaxLongNameEntries || last + kDirEntryBytes + kDirEntryBytes * passed >= n)
      return Verdict::Pass;
    const size_t nextAt = last + kDirEntryBytes;
    if (nextAt + kDirEntryBytes > n) return Verdict::Pass;
    const uint8_t* next = bytes + nextAt;
    const uint8_t* afterNext = nextAt + 2 * kDirEntryBytes <= n ? next + kDirEntryBytes : nullptr;
    if (!IsPlausibleDirEntry(next, afterNext)) return Verdict::Reject;
    if (EntryAttributes(next) != kAttrLongName) {
      // The first entry that is not a long name closes the run. A deleted entry passes because its
      // first name byte is overwritten, so the checksum cannot be compared.
      return next[0] == kDeletedMark || LfnChecksum(next) == checksum ? Verdict::Pass
                                                                         : Verdict::Reject;
    }
    if (next[13] != checksum) return Verdict::Reject;
    last = nextAt;
  }
}

bool NamePartIsClean(const uint8_t* e, size_t from, size_t length) {
  bool spaceSeen = false;
  for (size_t i = from; i < from + length; ++i) {
    const uint8_t c = e[i];
    // The deleted mark in byte 0 stands in for the first name character and is not judged.
    if (i == 0 && c == kDeletedMark) continue;
    if (c < 0x20 || c == '.') return false;
    // Once a space appears, only spaces may follow it, since names are space-padded.
    if (spaceSeen && c != ' ') return false;
    spaceSeen = spaceSeen || c == ' ';
  }
  return true;
}

// Over bytes 0 to 9, a byte of 0x80 or more that does not follow such a lead
// byte must itself be followed by one (double-byte code-page names).
bool DoubleByteNameIsWhole(const uint8_t* e) {
  for (size_t i = e[0] == kDeletedMark ? 1 : 0; i <= 9; ++i) {
    if (e[i] < 0x80) continue;
    // A lead byte in the last name position has its trail byte in the extension, which this loop
    // does not check.
    if (i == 9) break;
    if (e[i + 1] < 0x80) return false;
    ++i;  // the trail byte
  }
  return true;
}

bool ShortEntryIsSound(const uint8_t* e) {
  if (EntryAttributes(e) != kAttrVolumeLabel) {
    uint64_t created = 0;
    // Volume labels skip the time test; any other entry needs a decodable creation date, time and
    // hundredths at 0x10, 0x0E and 0x0D.
    if (!DecodeFatDateTime(ReadLe16(e + 0x10), ReadLe16(e + 0x0E), e[0x0D], &created))
      return false;
  }
  return NamePartIsClean(e, 0, 8) && NamePartIsClean(e, 8, 3) && DoubleByteNameIsWhole(e);
}

}  // namespace

uint8_t LfnChecksum(const uint8_t* shortName) {
  uint8_t sum = 0;
  for (size_t i = 0; i < 11; ++i)
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + shortName[i]);
  return sum;
}

bool IsDirectoryData(const uint8_t* bytes, size_t n) {
  if (n < kDirEntryBytes) return true;
  const size_t entries = n / kDirEntryBytes;
  for (size_t i = 0; i < entries; ++i) {
    const size_t at = i * kDirEntryBytes;
    const uint8_t* e = bytes + at;
    // A 0x00 first entry rejects the buffer; a later one accepts it only when every byte from it
    // to the end is zero.
    if (e[0] == 0x00) return i != 0 && RestIsZero(bytes, at, n);
    const uint8_t* next = i + 1 < entries ? e + kDirEntryBytes : nullptr;
    if (!IsPlausibleDirEntry(e, next)) return false;
    bool repeating = true;
    for (size_t k = 1; k <= 14 && repeating; ++k) repeating = e[k] == e[k + 16];
    if (repeating) return false;
    if (EntryAttributes(e) == kAttrLongName) {
      if (CheckLongNameRun(bytes, n, at) == Verdict::Reject) return false;
    } else if (!ShortEntryIsSound(e)) {
      return false;
    }
  }
  return true;
}
