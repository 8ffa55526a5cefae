// The skin package's reader: DEFLATE streams (stored, fixed and dynamic
// blocks), zip members stored and deflated, and damaged archives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uiframework/dialog_builder.h"
#include "uiframework/inflate.h"
#include "uiframework/zip_archive.h"

using namespace DuiLib;

namespace {

// Raw DEFLATE streams made with Python's zlib (wbits -15): the short text with
// Z_FIXED (one fixed-Huffman block), the long one at level 9 (dynamic blocks).
const std::string kShort = "<Label text=\"hello hello hello\"/>";
const std::vector<uint8_t> kFixedStream = {
    0xb3, 0xf1, 0x49, 0x4c, 0x4a, 0xcd, 0x51, 0x28, 0x49, 0xad, 0x28, 0xb1, 0x55, 0xca, 0x48, 0xcd,
    0xc9, 0xc9, 0x57, 0x40, 0x22, 0x95, 0xf4, 0xed, 0x00,
};
const std::vector<uint8_t> kDynamicStream = {
    0x75, 0xd5, 0x3d, 0x6a, 0x03, 0x41, 0x10, 0x44, 0xe1, 0xab, 0x2c, 0x7b, 0x01, 0xa9, 0xab, 0xf4,
    0x0b, 0x92, 0x03, 0xc7, 0x8e, 0x9d, 0xaf, 0xcc, 0x06, 0x06, 0x4b, 0x02, 0x31, 0x0b, 0xf6, 0xed,
    0x0d, 0x06, 0x27, 0x9a, 0x57, 0xe9, 0xf0, 0xa2, 0xfe, 0xe8, 0x9e, 0xd3, 0xfb, 0xfc, 0x68, 0x9f,
    0x1f, 0xd3, 0xd7, 0xdb, 0xf4, 0x73, 0x5f, 0xda, 0xcb, 0xe9, 0x75, 0x69, 0xed, 0x7e, 0x1b, 0x6e,
    0xd3, 0x75, 0x3e, 0x8f, 0x97, 0xf5, 0x38, 0xb4, 0xf9, 0xbb, 0x9d, 0xc7, 0xff, 0xe7, 0xe5, 0x7a,
    0x99, 0x1f, 0xc3, 0x7a, 0x5c, 0x3d, 0x97, 0xc5, 0x65, 0xf5, 0xa5, 0xb8, 0x54, 0x5f, 0x9a, 0x4b,
    0xf7, 0xe5, 0x86, 0xcb, 0x4d, 0x5f, 0x6e, 0xb9, 0xdc, 0xf6, 0xe5, 0x8e, 0xcb, 0x5d, 0x5f, 0xee,
    0xb9, 0xdc, 0xf7, 0xe5, 0x81, 0xcb, 0x43, 0x5f, 0x1e, 0xb9, 0x3c, 0xc2, 0xe4, 0x03, 0x52, 0x91,
    0x52, 0x62, 0x02, 0xa7, 0x0a, 0x50, 0x05, 0x52, 0x15, 0xa8, 0x0a, 0xac, 0x2a, 0x60, 0x15, 0x68,
    0x55, 0xe0, 0x2a, 0xf0, 0xaa, 0x00, 0x56, 0x20, 0x56, 0x81, 0xac, 0xc0, 0xac, 0x02, 0x5a, 0x81,
    0x5a, 0x05, 0xb6, 0x02, 0x37, 0x05, 0x37, 0x81, 0x9b, 0x82, 0x9b, 0x68, 0xbf, 0xd2, 0x82, 0x81,
    0x9b, 0x82, 0x9b, 0xc0, 0x4d, 0xc1, 0x4d, 0xe0, 0xa6, 0xe0, 0x26, 0x70, 0x53, 0x70, 0x13, 0xb8,
    0x29, 0xb8, 0x09, 0xdc, 0x14, 0xdc, 0x04, 0x6e, 0x0a, 0x6e, 0x02, 0x37, 0x07, 0x37, 0x83, 0x9b,
    0x83, 0x9b, 0xc1, 0xcd, 0xc1, 0xcd, 0x74, 0x19, 0xd3, 0x69, 0x04, 0x37, 0x07, 0x37, 0x83, 0x9b,
    0x83, 0x9b, 0xc1, 0xcd, 0xc1, 0xcd, 0xe0, 0xe6, 0xe0, 0x66, 0x70, 0x73, 0x70, 0x33, 0xb8, 0x39,
    0xb8, 0xf9, 0xcf, 0x6d, 0xf5, 0xf4, 0xb9, 0xfd, 0x02,
};

// The plain text behind kDynamicStream: forty Button elements named b0 to b39 inside one
// VerticalLayout; b39 is the last, looked up by the layout test.
std::string LongText() {
  std::string s = "<VerticalLayout>";
  for (int i = 0; i < 40; ++i)
    s += "<Button name=\"b" + std::to_string(i) + "\" text=\"Button number " + std::to_string(i) + "\"/>";
  return s + "</VerticalLayout>";
}

// One stored block holding `text`.
std::vector<uint8_t> StoredStream(const std::string& text) {
  // The first byte sets BFINAL with block type 0 (stored), then LEN and its one's complement NLEN
  // follow, each 16 bits little-endian, then the raw bytes. Example: "abc" gives 01 03 00 FC FF
  // then the three characters.
  std::vector<uint8_t> s = {0x01, static_cast<uint8_t>(text.size()), static_cast<uint8_t>(text.size() >> 8),
                            static_cast<uint8_t>(~text.size()), static_cast<uint8_t>(~text.size() >> 8)};
  for (char c : text) s.push_back(static_cast<uint8_t>(c));
  return s;
}

// method is the zip compression code, 0 for stored or 8 for deflated; for stored members packed is
// ignored and filled from plain.
struct Member {
  std::string name;
  uint16_t method;
  std::vector<uint8_t> packed;
  std::string plain;
};

// Little-endian, low byte first, as every zip field is written.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A zip archive as the zip format lays it out: local headers with data, the
// central directory, the end record.
std::vector<uint8_t> MakeZip(const std::vector<Member>& members) {
  // zip collects local headers and data in member order; dir collects the matching central
  // entries, which are appended after all data so dirOffset marks where they start.
  std::vector<uint8_t> zip, dir;
  // m is a copy, so filling packed for stored members leaves the caller's list untouched.
  for (Member m : members) {
    if (m.method == 0) m.packed.assign(m.plain.begin(), m.plain.end());
    // The CRC covers the uncompressed text, which the reader compares after unpacking.
    uint32_t crc = Crc32(reinterpret_cast<const uint8_t*>(m.plain.data()), m.plain.size());
    // Kept for the central entry, which points back to this local header.
    uint32_t offset = static_cast<uint32_t>(zip.size());
    Put32(zip, 0x04034b50);
    // Version needed 20, no flags, the method, zero time and date; the extra field length written
    // after the sizes is 0.
    Put16(zip, 20); Put16(zip, 0); Put16(zip, m.method); Put16(zip, 0); Put16(zip, 0);
    Put32(zip, crc); Put32(zip, static_cast<uint32_t>(m.packed.size())); Put32(zip, static_cast<uint32_t>(m.plain.size()));
    Put16(zip, static_cast<uint32_t>(m.name.size())); Put16(zip, 0);
    zip.insert(zip.end(), m.name.begin(), m.name.end());
    zip.insert(zip.end(), m.packed.begin(), m.packed.end());
    Put32(dir, 0x02014b50);
    // Version made by and needed, flags, method, time, date, CRC, sizes, name length, then zero
    // extra, comment, disk start and attributes, and the local header offset: 46 fixed bytes
    // before the name, which the damage test relies on.
    Put16(dir, 20); Put16(dir, 20); Put16(dir, 0); Put16(dir, m.method); Put16(dir, 0); Put16(dir, 0);
    Put32(dir, crc); Put32(dir, static_cast<uint32_t>(m.packed.size())); Put32(dir, static_cast<uint32_t>(m.plain.size()));
    Put16(dir, static_cast<uint32_t>(m.name.size())); Put16(dir, 0); Put16(dir, 0); Put16(dir, 0); Put16(dir, 0);
    Put32(dir, 0); Put32(dir, offset);
    dir.insert(dir.end(), m.name.begin(), m.name.end());
  }
  uint32_t dirOffset = static_cast<uint32_t>(zip.size());
  zip.insert(zip.end(), dir.begin(), dir.end());
  // End record, 22 bytes with no comment: disk numbers 0, entry counts for this disk and in total,
  // directory size and offset.
  Put32(zip, 0x06054b50);
  Put16(zip, 0); Put16(zip, 0);
  Put16(zip, static_cast<uint32_t>(members.size())); Put16(zip, static_cast<uint32_t>(members.size()));
  Put32(zip, static_cast<uint32_t>(dir.size())); Put32(zip, dirOffset);
  Put16(zip, 0);
  return zip;
}

// Order matters to the damage test: skin.xml comes first, and its 12-character name sets where
// label.xml's entry starts. skin.xml is empty, and stored.xml is stored so its text appears as is
// in the archive.
std::vector<uint8_t> SkinZip() {
  return MakeZip({{"xml/skin.xml", 0, {}, ""},
                  {"xml/label.xml", 8, kFixedStream, kShort},
                  {"xml/big.xml", 8, kDynamicStream, LongText()},
                  {"xml/stored.xml", 0, {}, "<Control name=\"plain\"/>"}});
}

std::string AsText(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

}  // namespace

TEST(Inflate, DecodesStoredFixedAndDynamicBlocks) {
  // 0xCBF43926 is the standard CRC-32 check value for "123456789".
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
  struct Case {
    std::vector<uint8_t> stream;
    std::string text;
  } cases[] = {{kFixedStream, kShort}, {kDynamicStream, LongText()}, {StoredStream("stored text"), "stored text"}};
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    std::string error;
    // The expected size passed is exactly the plain text's length.
    ASSERT_TRUE(Inflate(c.stream.data(), c.stream.size(), c.text.size(), out, error)) << error;
    EXPECT_EQ(AsText(out), c.text);
  }
}

TEST(Inflate, DamagedStreamsFailCleanly) {
  std::vector<uint8_t> out;
  std::string error;
  std::string text = LongText();
  // Every proper prefix of the dynamic stream, the empty one included, must fail.
  for (size_t len = 0; len < kDynamicStream.size(); ++len)
    EXPECT_FALSE(Inflate(kDynamicStream.data(), len, text.size(), out, error)) << len;
  // More data than the directory promised is refused as it is produced.
  EXPECT_FALSE(Inflate(kDynamicStream.data(), kDynamicStream.size(), 100, out, error));
  EXPECT_NE(error.find("longer"), std::string::npos);
  EXPECT_LE(out.size(), 100u);
  // Promising one byte more than the stream holds fails too, so output must match the promised
  // size exactly.
  EXPECT_FALSE(Inflate(kDynamicStream.data(), kDynamicStream.size(), text.size() + 1, out, error));
  const uint8_t reserved[] = {0x07};  // block type 3
  EXPECT_FALSE(Inflate(reserved, 1, 10, out, error));
  std::vector<uint8_t> badStored = StoredStream("abc");
  badStored[3] ^= 1;  // NLEN no longer the complement of LEN
  EXPECT_FALSE(Inflate(badStored.data(), badStored.size(), 3, out, error));
  // Every flipped bit ends in an error or in output of the promised size.
  for (size_t bit = 0; bit < kDynamicStream.size() * 8; bit += 5) {
    std::vector<uint8_t> s = kDynamicStream;
    // Every fifth bit is flipped, one at a time, on a fresh copy; bit / 8 picks the byte and bit %
    // 8 the bit inside it.
    s[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    if (Inflate(s.data(), s.size(), text.size(), out, error)) {
      EXPECT_EQ(out.size(), text.size());
    }
  }
}

TEST(ZipArchive, ReadsStoredAndDeflatedMembersByEitherSlash) {
  std::string error;
  std::unique_ptr<CZipArchive> zip = CZipArchive::Open(SkinZip(), error);
  ASSERT_TRUE(zip) << error;
  std::vector<uint8_t> data;
  // A backslash and a different case still find xml/label.xml.
  ASSERT_TRUE(zip->Read("xml\\Label.XML", data, error)) << error;
  EXPECT_EQ(AsText(data), kShort);
  ASSERT_TRUE(zip->Read("xml/big.xml", data, error)) << error;
  EXPECT_EQ(AsText(data), LongText());
  // An empty stored member reads successfully as no bytes.
  ASSERT_TRUE(zip->Read("xml/skin.xml", data, error));
  EXPECT_TRUE(data.empty());
  EXPECT_FALSE(zip->Read("xml/missing.xml", data, error));
  EXPECT_EQ(error, "the skin package has no \"xml/missing.xml\"");
}

TEST(ZipArchive, DamagedArchivesGiveClearErrors) {
  std::vector<uint8_t> good = SkinZip();
  std::string error;
  // Cut anywhere: the directory is gone, or a member's data is.
  for (size_t len = 0; len < good.size(); ++len) {
    // Each prefix, from empty to one byte short; when Open accepts it, every member is read and
    // the results go unchecked, only the absence of a crash matters.
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(len));
    std::unique_ptr<CZipArchive> zip = CZipArchive::Open(cut, error);
    if (!zip) {
      EXPECT_NE(error.find("skin package"), std::string::npos);
      continue;
    }
    std::vector<uint8_t> data;
    for (const std::string& name : zip->Names()) zip->Read(name, data, error);
  }
  struct Patch {
    size_t offsetFromDirectory;  // into the first directory entry (label.xml is the second)
    uint8_t value;
    const char* expect;
  };
  // The second directory entry (xml/label.xml) starts 46 + 12 bytes into the directory.
  size_t dir = good.size() - 22;
  // The end record is the last 22 bytes since there is no comment; bytes 16 and 17 are the low
  // half of the directory offset, enough for an archive this small.
  uint32_t dirOffset = good[dir + 16] | (good[dir + 17] << 8);
  // Absolute offset of label.xml's central entry: the first entry's 46 fixed bytes plus its
  // 12-byte name.
  size_t second = dirOffset + 46 + 12;
  // Offsets within that entry: 8 is the low flag byte whose bit 0 marks encryption, 10 the method,
  // 27 the top byte of the uncompressed size and 45 the top byte of the local header offset.
  Patch patches[] = {
      {second + 27, 0x7F, "too large"},       // uncompressed size far beyond a skin's
      {second + 45, 0x70, "no local header"},  // local header offset out of the archive
      {second + 10, 9, "method 9"},           // unknown compression
      {second + 8, 1, "encrypted"},
  };
  for (const Patch& p : patches) {
    std::vector<uint8_t> bad = good;
    bad[p.offsetFromDirectory] = p.value;
    std::unique_ptr<CZipArchive> zip = CZipArchive::Open(bad, error);
    // Open still succeeds; each fault shows only when the member is read.
    ASSERT_TRUE(zip) << error;
    std::vector<uint8_t> data;
    EXPECT_FALSE(zip->Read("xml/label.xml", data, error));
    EXPECT_NE(error.find(p.expect), std::string::npos) << error;
  }
  // A changed byte of stored data fails the CRC check.
  std::vector<uint8_t> bad = good;
  // stored.xml keeps its text uncompressed, so its name attribute can be found and changed in the
  // raw bytes; sizes stay the same and only the CRC disagrees.
  size_t at = std::string(bad.begin(), bad.end()).find("plain");
  bad[at] = 'P';
  std::unique_ptr<CZipArchive> zip = CZipArchive::Open(bad, error);
  std::vector<uint8_t> data;
  EXPECT_FALSE(zip->Read("xml/stored.xml", data, error));
  EXPECT_NE(error.find("CRC"), std::string::npos) << error;
  // The directory's count promises more entries than there are.
  bad = good;
  // Byte 10 of the end record is the low byte of the total entry count, now 9 against four real
  // entries.
  bad[dir + 10] = 9;
  EXPECT_FALSE(CZipArchive::Open(bad, error));
  EXPECT_NE(error.find("damaged"), std::string::npos);
}

TEST(ZipArchive, LayoutsBuildFromThePackage) {
  std::string error;
  std::shared_ptr<CZipArchive> zip = CZipArchive::Open(SkinZip(), error);
  ASSERT_TRUE(zip);
  CPaintManagerUI manager;
  // The archive itself serves as the resource source, so the builder loads layouts from the
  // package.
  manager.SetResourceSource(zip);
  CDialogBuilder builder;
  BuildError buildError;
  std::unique_ptr<CControlUI> root = builder.Create("xml\\big.xml", manager, nullptr, buildError);
  ASSERT_TRUE(root) << buildError.ToString();
  EXPECT_TRUE(root->FindByName("b39"));
  // An empty member is a layout error, not a crash.
  EXPECT_FALSE(builder.Create("xml\\skin.xml", manager, nullptr, buildError));
  // The error names the member with a forward slash although it was asked for with a backslash.
  EXPECT_EQ(buildError.file, "xml/skin.xml");
}
