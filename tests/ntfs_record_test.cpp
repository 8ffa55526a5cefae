// The NTFS record pieces on crafted records: fix-ups, the attribute walk's
// bounds, $FILE_NAME values, attribute lists and run lists. Buffers are sized
// exactly, so any read past them shows under the address sanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engines/ntfs/ntfs_record.h"
#include "engines/ntfs/ntfs_runs.h"

namespace {

using namespace ntfs;

// Writes v little-endian, low byte first. at() checks bounds, so a write past an exactly sized
// buffer throws instead of landing outside it. Put32 and Put64 build on this, lower half first.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b.at(at) = static_cast<uint8_t>(v);
  b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  Put32(b, at, static_cast<uint32_t>(v));
  Put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

// Builds a record the way NTFS lays it out, attribute by attribute.
class RecordBuilder {
 public:
  // Fills the header fields the record code reads. 0x04 points at the update sequence. 0x06 counts
  // one word per stride plus the sequence number, so 4096 bytes in 512-byte strides give 9. 0x14
  // holds the first attribute's offset and 0x1C the record size. The 0x0007 written last is the
  // sequence number Protect stamps at every stride end.
  explicit RecordBuilder(uint32_t size, uint32_t firstAttribute = 0x38)
      : bytes_(size, 0), position_(firstAttribute) {
    std::memcpy(bytes_.data(), "FILE", 4);
    Put16(bytes_, 0x04, kSequenceNumberOffset);
    Put16(bytes_, 0x06, size / kFixupStride + 1);
    Put16(bytes_, 0x14, firstAttribute);
    Put32(bytes_, 0x1C, size);
    Put16(bytes_, kSequenceNumberOffset, 0x0007);
  }
  // A resident attribute holding `value`; returns its offset.
  uint32_t Resident(uint32_t type, const std::vector<uint8_t>& value) {
    const uint32_t at = position_;
    // A resident header is 0x18 bytes with the value right after it, rounded up to 8: the
    // 0x4C-byte value for "x.bin" gives 0x64, then 0x68. The value length goes at 0x10 and its
    // offset at 0x14.
    const uint32_t length = Align8(0x18 + static_cast<uint32_t>(value.size()));
    Header(type, length, false);
    Put32(bytes_, at + 0x10, static_cast<uint32_t>(value.size()));
    Put16(bytes_, at + 0x14, 0x18);
    std::memcpy(bytes_.data() + at + 0x18, value.data(), value.size());
    position_ += length;
    return at;
  }
  // A non-resident attribute with the run list `runs`; returns its offset.
  uint32_t NonResident(uint32_t type, const std::vector<uint8_t>& runs, uint64_t realSize) {
    const uint32_t at = position_;
    // The run list starts at 0x40, and the extra byte leaves a zero after it that ends the list,
    // since bytes_ starts zeroed. For example, 12 run bytes give 0x4D, aligned to 0x50.
    const uint32_t length = Align8(0x40 + static_cast<uint32_t>(runs.size()) + 1);
    Header(type, length, true);
    Put16(bytes_, at + 0x20, 0x40);
    Put64(bytes_, at + 0x30, realSize);
    std::memcpy(bytes_.data() + at + 0x40, runs.data(), runs.size());
    position_ += length;
    return at;
  }
  std::vector<uint8_t>& bytes() { return bytes_; }
  // End marker and bytes in use; the record as it is in memory.
  std::vector<uint8_t> Plain() {
    // The end marker goes where the next attribute would start, and bytes in use counts 8 bytes
    // past it. Plain returns a copy, so bytes_ can still be changed afterwards.
    Put32(bytes_, position_, kAttrEnd);
    Put32(bytes_, 0x18, position_ + 8);
    return bytes_;
  }
  // The record as it is on disk: the update sequence written over every
  // stride's last word, the words themselves saved in the array.
  std::vector<uint8_t> Finish() { return Protect(Plain()); }
  static std::vector<uint8_t> Protect(std::vector<uint8_t> record) {
    // For each whole stride, the last word (0x1FE, 0x3FE, ... for 512-byte strides) is saved in
    // slot i and replaced by 0x0007. Whatever was there before is what fix-ups must bring back.
    for (uint32_t i = 0; i < record.size() / kFixupStride; ++i) {
      const size_t end = kFixupStride * (i + 1) - 2;
      record[kSequenceArrayOffset + 2 * i] = record[end];
      record[kSequenceArrayOffset + 2 * i + 1] = record[end + 1];
      Put16(record, end, 0x0007);
    }
    return record;
  }

 private:
  // Rounds up to a multiple of 8: 0x64 becomes 0x68, while 0x258 stays.
  static uint32_t Align8(uint32_t n) { return (n + 7) & ~7u; }
  void Header(uint32_t type, uint32_t length, bool nonResident) {
    Put32(bytes_, position_, type);
    Put32(bytes_, position_ + 4, length);
    bytes_[position_ + 8] = nonResident ? 1 : 0;
  }
  std::vector<uint8_t> bytes_;
  uint32_t position_;
};

// Parent goes at 0x00, and 111, 222 and 333 at 0x08, 0x10 and 0x20, read back as created, modified
// and accessed. The name length in characters (one byte) is at 0x40, the name space at 0x41, and
// the UTF-16 name starts at 0x42. The size is 0x42 plus two bytes per character.
std::vector<uint8_t> FileNameValue(const std::u16string& name, uint8_t nameSpace, uint32_t parent) {
  std::vector<uint8_t> value(0x42 + 2 * name.size(), 0);
  Put64(value, 0x00, parent);
  Put64(value, 0x08, 111);
  Put64(value, 0x10, 222);
  Put64(value, 0x20, 333);
  Put64(value, 0x30, 4444);
  value.at(0x40) = static_cast<uint8_t>(name.size());
  value.at(0x41) = nameSpace;
  for (size_t i = 0; i < name.size(); ++i) Put16(value, 0x42 + 2 * i, name[i]);
  return value;
}

// Walks a record to its end; the last step says how the walk ended.
WalkStep WalkAll(const std::vector<uint8_t>& record, bool useBytesInUse,
                 std::vector<Attribute>* seen = nullptr) {
  // WalkAreaEnd gets the header, the buffer size and useBytesInUse, so a case can bound the walk
  // either by bytes in use or by the buffer. The walk starts at the header's first attribute
  // offset.
  const RecordHeader header = ReadRecordHeader(record.data());
  AttributeWalker walker(record.data(),
                         WalkAreaEnd(header, static_cast<uint32_t>(record.size()), useBytesInUse),
                         header.firstAttribute);
  Attribute attribute;
  WalkStep step;
  // Any step other than Attribute (End or Corrupt here) stops the loop and is what the caller
  // gets.
  while ((step = walker.Next(&attribute)) == WalkStep::Attribute) {
    if (seen) seen->push_back(attribute);
  }
  return step;
}

TEST(NtfsRecord, FixupsRestoreEvery512ByteStrideOfA4096ByteRecord) {
  // A run list that crosses offset 0x1FE, the end of the first stride.
  RecordBuilder builder(4096, 0x48);
  builder.Resident(kAttrFileName, FileNameValue(u"x.bin", kNameWin32, 5));  // ends at 0xB0
  builder.Resident(kAttrStandardInformation, std::vector<uint8_t>(0xF0, 0x5A));  // to 0x1B8
  // 0x21 means one length byte and two offset bytes: 0x10 clusters at 0x1234. 0x11 adds 0x20 for 8
  // clusters. 0x31 has a three-byte offset 0x021000 for 4 clusters. Each offset is added to the
  // previous run's start.
  const std::vector<uint8_t> runs = {0x21, 0x10, 0x34, 0x12, 0x11, 0x08, 0x20,
                                     0x31, 0x04, 0x00, 0x10, 0x02};
  // The list at 0x1B8 + 0x40 = 0x1F8 has its bytes 6 and 7 on 0x1FE, so Protect overwrites them,
  // as the memcmp below checks.
  const uint32_t at = builder.NonResident(kAttrData, runs, 12345);  // list at 0x1F8..0x203
  ASSERT_EQ(0x1B8u, at);
  // Strides 2 to 8 get distinct last words 0xE2 to 0xE8, so a word restored from the wrong slot
  // would show.
  for (uint32_t stride = 2; stride <= 8; ++stride) Put16(builder.bytes(), stride * 512 - 2, 0xE0 + stride);
  const std::vector<uint8_t> plain = builder.Plain();
  std::vector<uint8_t> record = RecordBuilder::Protect(plain);
  ASSERT_NE(0, std::memcmp(record.data() + at + 0x40, runs.data(), runs.size()));

  ASSERT_TRUE(HasFileSignature(record.data(), 4096));
  EXPECT_EQ(FixupResult::Applied, ApplyFixups(record.data(), 4096));
  // Every stride is whole again, the eighth as much as the first.
  EXPECT_TRUE(std::equal(record.begin() + 0x48, record.end(), plain.begin() + 0x48));
  std::vector<Attribute> seen;
  ASSERT_EQ(WalkStep::End, WalkAll(record, true, &seen));
  ASSERT_EQ(3u, seen.size());
  const std::vector<ClusterExtent> extents =
      ToExtents(DecodeRunList(seen[2].bytes, seen[2].length, 4096));
  ASSERT_EQ(3u, extents.size());
  EXPECT_EQ(0x1234, extents[0].firstCluster);
  EXPECT_EQ(0x10u, extents[0].clusterCount);
  EXPECT_EQ(0x1234 + 0x20, extents[1].firstCluster);
  EXPECT_EQ(8u, extents[1].clusterCount);
  EXPECT_EQ(0x1234 + 0x20 + 0x021000, extents[2].firstCluster);
  EXPECT_EQ(4u, extents[2].clusterCount);
  EXPECT_EQ(12345u, seen[2].realSize);
}

TEST(NtfsRecord, AStrideWithoutTheSequenceNumberMarksTheRecordDamaged) {
  RecordBuilder builder(1024);
  builder.Resident(kAttrFileName, FileNameValue(u"a.txt", kNameWin32, 5));
  std::vector<uint8_t> record = builder.Finish();
  // 1022 is the second stride's last word. Any value other than the sequence number 0x0007 breaks
  // the match.
  Put16(record, 1022, 0x0008);  // the second sector was written later
  EXPECT_EQ(FixupResult::Damaged, ApplyFixups(record.data(), 1024));
  // A record too small for its array is damaged, never read past.
  std::vector<uint8_t> tiny(0x30, 0);
  EXPECT_EQ(FixupResult::Damaged, ApplyFixups(tiny.data(), 0x30));
}

// Crafted attribute chains: each must end the walk inside the record.
TEST(NtfsRecord, TheWalkStaysInsideCorruptRecords) {
  struct Case {
    const char* what;
    void (*patch)(std::vector<uint8_t>&, uint32_t at);
    bool useBytesInUse;
    WalkStep expected;
  };
  // Length 8 is shorter than an attribute header, and 0x38 plus 0xFFFFFFF0 wraps in 32 bits. A
  // first attribute beyond the record or inside its header is expected to end as End, not Corrupt.
  const Case cases[] = {
      {"length 8", [](std::vector<uint8_t>& r, uint32_t at) { Put32(r, at + 4, 8); }, true,
       WalkStep::Corrupt},
      {"length 0xFFFFFFF0", [](std::vector<uint8_t>& r, uint32_t at) { Put32(r, at + 4, 0xFFFFFFF0); },
       true, WalkStep::Corrupt},
      {"bytes in use 0x10000, last attribute up to the record's end",
       [](std::vector<uint8_t>& r, uint32_t at) {
         // Bytes in use lies far past the 1024-byte buffer. A second attribute at 0xA0, 0x360 long
         // with an empty value, fills the record to its end and leaves no end marker.
         Put32(r, 0x18, 0x10000);
         const uint32_t last = at + Le32(r.data() + at + 4);
         Put32(r, last, kAttrData);
         Put32(r, last + 4, 1024 - last);
         Put32(r, last + 0x10, 0);
         Put16(r, last + 0x14, 0x18);
       },
       true, WalkStep::End},
      {"non-resident header cut",
       [](std::vector<uint8_t>& r, uint32_t at) {
         // The non-resident flag with length 0x30 leaves the attribute shorter than fields it
         // needs, such as the real size at 0x30.
         r[at + 8] = 1;
         Put32(r, at + 4, 0x30);
       },
       true, WalkStep::Corrupt},
      {"value offset past the attribute",
       [](std::vector<uint8_t>& r, uint32_t at) { Put16(r, at + 0x14, 0x400); }, true,
       WalkStep::Corrupt},
      {"value length past the attribute",
       [](std::vector<uint8_t>& r, uint32_t at) { Put32(r, at + 0x10, 0xFFFFFFFF); }, false,
       WalkStep::Corrupt},
      {"first attribute beyond the record",
       [](std::vector<uint8_t>& r, uint32_t) { Put16(r, 0x14, 0xFFF0); }, false, WalkStep::End},
      {"first attribute inside the header",
       [](std::vector<uint8_t>& r, uint32_t) { Put16(r, 0x14, 0x04); }, false, WalkStep::End},
      {"attribute header cut by the record's end",
       [](std::vector<uint8_t>& r, uint32_t) {
         // The first attribute at 1016 leaves just 8 bytes, too few for the value length and
         // offset at 0x10 and 0x14.
         Put16(r, 0x14, 1024 - 8);
         Put32(r, 1024 - 8, 0x30);
       },
       false, WalkStep::Corrupt},
  };
  for (const Case& c : cases) {
    RecordBuilder builder(1024);
    const uint32_t at = builder.Resident(kAttrFileName, FileNameValue(u"a.txt", kNameWin32, 5));
    std::vector<uint8_t> record = builder.Finish();
    // Fix-ups run first so they cannot undo the patch, and the walk sees the record as it is in
    // memory.
    ApplyFixups(record.data(), 1024);
    c.patch(record, at);
    EXPECT_EQ(c.expected, WalkAll(record, c.useBytesInUse)) << c.what;
  }
}

TEST(NtfsRecord, FileNameValuesAreCheckedAgainstTheirLength) {
  // A 255-character name that ends exactly at the end of the record.
  const std::u16string longName(255, u'n');
  std::vector<uint8_t> value = FileNameValue(longName, kNameWin32, 77);
  // The value is 0x240 bytes and its attribute 0x258. Starting at 0x1A0 puts the end marker at
  // 1016 and bytes in use at exactly 1024, and the name crosses 0x1FE, so it must be restored
  // before parsing.
  RecordBuilder builder(1024, 1024 - 8 - 0x258);  // crosses 0x1FE too
  const uint32_t at = builder.Resident(kAttrFileName, value);
  std::vector<uint8_t> record = builder.Finish();
  ApplyFixups(record.data(), 1024);
  std::vector<Attribute> seen;
  ASSERT_EQ(WalkStep::End, WalkAll(record, true, &seen));
  ASSERT_EQ(1u, seen.size());
  FileNameInfo info;
  ASSERT_TRUE(ParseFileName(seen[0], &info));
  EXPECT_EQ(longName, info.name);
  EXPECT_EQ(77u, info.parent);
  EXPECT_EQ(111u, info.created);
  EXPECT_EQ(222u, info.modified);
  EXPECT_EQ(333u, info.accessed);
  EXPECT_EQ(kNameWin32, info.nameSpace);

  // The same value claiming one character more than it holds.
  Put32(record, at + 0x10, 0x42 + 2 * 254);
  seen.clear();
  ASSERT_EQ(WalkStep::End, WalkAll(record, true, &seen));
  EXPECT_FALSE(ParseFileName(seen[0], &info));
}

// Each entry holds the type at 0x00, the entry length at 0x04, the starting VCN at 0x08 and the
// file reference at 0x10.
TEST(NtfsRecord, AttributeListEntriesEndAtTheFirstBadEntry) {
  std::vector<uint8_t> list(0x20 * 3, 0);
  Put32(list, 0x00, kAttrData);
  Put16(list, 0x04, 0x20);
  Put64(list, 0x08, 0);
  // Only the low 48 bits are the record number, so the 3 in the top 16 bits drops out and 0x123 is
  // left.
  Put64(list, 0x10, 0x0003000000000123ull);
  Put32(list, 0x20, kAttrData);
  Put16(list, 0x24, 0x20);
  Put64(list, 0x28, 96);
  Put64(list, 0x30, 0x456);
  Put32(list, 0x40, kAttrData);
  Put16(list, 0x44, 0x400);  // longer than the list
  const std::vector<AttributeListEntry> entries = ParseAttributeList(list.data(), 0x60);
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ(0x123u, entries[0].recordNumber);
  EXPECT_EQ(96u, entries[1].startVcn);
  EXPECT_EQ(0x456u, entries[1].recordNumber);
  // 0x19 bytes cannot hold the first 0x20-byte entry.
  EXPECT_TRUE(ParseAttributeList(list.data(), 0x19).empty());
}

// A non-resident attribute of `length` bytes whose list starts at 0x40.
std::vector<uint8_t> RunAttribute(const std::vector<uint8_t>& runs, uint32_t length) {
  // The buffer is exactly length bytes, with the list cut to fit after 0x40, so a decoder reading
  // past the attribute leaves the buffer.
  std::vector<uint8_t> attribute(length, 0);
  Put16(attribute, 0x20, 0x40);
  if (!runs.empty()) std::copy(runs.begin(), runs.begin() + std::min<size_t>(runs.size(), length - 0x40), attribute.begin() + 0x40);
  return attribute;
}

TEST(NtfsRuns, SparseRunsDoNotMoveTheClusterAndAreMarked) {
  // [10 clusters at LCN 100][sparse 5][5 at LCN 200]
  const std::vector<uint8_t> runs = {0x11, 10, 100, 0x01, 5, 0x11, 5, 100, 0x00};
  const std::vector<uint8_t> attribute = RunAttribute(runs, 0x50);
  const std::vector<DataRun> decoded = DecodeRunList(attribute.data(), 0x50, 512);
  ASSERT_EQ(3u, decoded.size());
  EXPECT_TRUE(decoded[1].sparse);
  EXPECT_EQ(0, decoded[1].clusterDelta);
  const std::vector<ClusterExtent> extents = ToExtents(decoded);
  EXPECT_EQ(100, extents[0].firstCluster);
  EXPECT_FALSE(extents[0].sparse);
  EXPECT_TRUE(extents[1].sparse);
  EXPECT_EQ(5u, extents[1].clusterCount);
  EXPECT_EQ(200, extents[2].firstCluster);
  EXPECT_EQ(20u, TotalClusters(extents));
}

TEST(NtfsRuns, HostileListsEndInsideTheAttribute) {
  struct Case {
    const char* what;
    std::vector<uint8_t> runs;
    uint32_t length;
    uint32_t sectorBytes;
    size_t expectedRuns;
  };
  // In these cases, a 0x44-byte attribute holds one three-byte run and then a lone header. A
  // 0x46-byte attribute leaves two bytes where 0x44 needs eight. A 512-byte attribute with
  // 512-byte sectors yields nothing despite a good list. A 0x40-byte attribute has its list offset
  // at its own end.
  const Case cases[] = {
      {"header at the attribute's last byte", {0x11, 4, 9, 0x11}, 0x44, 512, 1},
      {"fields cut by the attribute's end", {0x11, 4, 9, 0x44, 1, 2}, 0x46, 512, 1},
      {"eight-byte length field", {0x18, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0x50, 512, 0},
      {"attribute as long as a sector", {0x11, 4, 9, 0}, 512, 512, 0},
      {"list offset outside the attribute", {}, 0x40, 512, 0},
      {"length kept to 32 bits", {0x15, 1, 0, 0, 0, 1, 9, 0}, 0x50, 512, 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> attribute = RunAttribute(c.runs, c.length);
    if (c.runs.empty()) Put16(attribute, 0x20, 0x40);
    const std::vector<DataRun> runs = DecodeRunList(attribute.data(), c.length, c.sectorBytes);
    EXPECT_EQ(c.expectedRuns, runs.size()) << c.what;
    // 0x15 has the five-byte length 0x0100000001, and keeping its low 32 bits gives a count of 1.
    if (std::string(c.what) == "length kept to 32 bits" && !runs.empty()) {
      EXPECT_EQ(1u, runs[0].clusterCount);
    }
  }
  // A negative offset moves back from the previous run.
  const std::vector<uint8_t> backwards = {0x11, 1, 50, 0x11, 1, 0xF6, 0};
  const std::vector<uint8_t> attribute = RunAttribute(backwards, 0x48);
  const std::vector<ClusterExtent> extents = ToExtents(DecodeRunList(attribute.data(), 0x48, 512));
  ASSERT_EQ(2u, extents.size());
  EXPECT_EQ(40, extents[1].firstCluster);
}

}  // namespace
