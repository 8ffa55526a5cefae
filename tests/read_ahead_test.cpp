// The pass's read-ahead reader over a fake disk whose every sector holds its
// own number, with a read shim that fails chosen sectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <vector>

#include "engines/read_ahead.h"

namespace {

constexpr uint32_t kSector = 512;

// Sector n holds n in its first 8 bytes. Reads that touch a sector of
// `bad` fail with 30, delivering the sectors before it.
struct FakeDisk {
  uint64_t sectors = 100000;
  std::set<uint64_t> bad;
  std::atomic<uint32_t> reads {0};

  ReadSectorsFn Reader() {
    return [this](void* buffer, uint64_t sector, uint32_t count, uint32_t* got) {
      ++reads;
      *got = 0;
      for (uint32_t i = 0; i < count; ++i) {
        if (sector + i >= sectors || bad.count(sector + i) != 0) return kErrorReadFault;
        const uint64_t number = sector + i;
        std::memcpy(static_cast<uint8_t*>(buffer) + size_t{i} * kSector, &number, sizeof number);
        ++*got;
      }
      return kErrorSuccess;
    };
  }
};

uint64_t SectorNumberAt(const ReadChunk& chunk, uint32_t index) {
  uint64_t number = 0;
  std::memcpy(&number, chunk.data + size_t{index} * kSector, sizeof number);
  return number;
}

// Every sector handed out, in order, after checking each chunk's content.
std::vector<uint64_t> ReadAll(CReadAheadReader& reader) {
  std::vector<uint64_t> sectors;
  ReadChunk chunk;
  while (reader.Next(&chunk)) {
    for (uint32_t i = 0; i < chunk.sectorsRead; ++i) {
      EXPECT_EQ(SectorNumberAt(chunk, i), chunk.firstSector + i);
      sectors.push_back(chunk.firstSector + i);
    }
  }
  return sectors;
}

std::vector<uint64_t> Range(uint64_t first, uint64_t count) {
  std::vector<uint64_t> out;
  for (uint64_t i = 0; i < count; ++i) out.push_back(first + i);
  return out;
}

TEST(ReadAhead, HandsOutEveryExtentInOrderInWholeChunks) {
  FakeDisk disk;
  CReadAheadReader reader(disk.Reader(), kSector);
  EXPECT_EQ(reader.ChunkSectors(), 128u);
  // An empty extent is passed over; the last chunk of an extent is short.
  reader.Start({{1000, 300}, {5000, 0}, {7000, 128}, {9000, 5}});
  std::vector<ReadChunk> chunks;
  std::vector<uint64_t> sectors;
  ReadChunk chunk;
  while (reader.Next(&chunk)) {
    chunks.push_back(chunk);
    for (uint32_t i = 0; i < chunk.sectorsRead; ++i) sectors.push_back(SectorNumberAt(chunk, i));
  }
  std::vector<uint64_t> expected = Range(1000, 300);
  for (uint64_t s : Range(7000, 128)) expected.push_back(s);
  for (uint64_t s : Range(9000, 5)) expected.push_back(s);
  EXPECT_EQ(sectors, expected);
  ASSERT_EQ(chunks.size(), 5u);
  EXPECT_EQ(chunks[2].extentIndex, 0u);
  EXPECT_EQ(chunks[2].extentOffset, 256u);
  EXPECT_EQ(chunks[2].sectorCount, 44u);
  EXPECT_EQ(chunks[3].extentIndex, 2u);
  EXPECT_EQ(chunks[4].sectorCount, 5u);
  EXPECT_FALSE(reader.Next(&chunk));  // stays at the end
}

// A thousand one-cluster extents with a cluster between each (the free
// clusters of a full volume): still one chunk per extent with its own
// sectors, but read a chunk's reach at a time. A bad sector between two
// extents makes no extent unreadable; one inside an extent marks that one.
TEST(ReadAhead, ShortExtentsCloseTogetherAreReadTogether) {
  FakeDisk disk;
  disk.bad = {2000 + 16 * 8 + 11, 2000 + 16 * 20 + 1};  // after extent 8; inside extent 20
  CReadAheadReader reader(disk.Reader(), kSector);
  std::vector<ReadExtent> extents;
  for (uint64_t i = 0; i < 1000; ++i) extents.push_back({2000 + 16 * i, 8});
  reader.Start(extents);
  std::vector<uint64_t> expected;
  size_t index = 0;
  ReadChunk chunk;
  while (reader.Next(&chunk)) {
    ASSERT_LT(index, extents.size());
    EXPECT_EQ(chunk.extentIndex, index);
    EXPECT_EQ(chunk.firstSector, extents[index].firstSector);
    EXPECT_EQ(chunk.sectorCount, 8u);
    if (index == 20) {
      EXPECT_EQ(chunk.sectorsRead, 1u) << "the sectors before the bad one";
    } else {
      EXPECT_EQ(chunk.sectorsRead, 8u) << index;
      for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(SectorNumberAt(chunk, i), chunk.firstSector + i);
    }
    ++index;
  }
  EXPECT_EQ(index, extents.size());
  EXPECT_LT(disk.reads.load(), 400u) << "far fewer reads than extents";
}

TEST(ReadAhead, ResumesInsideTheFirstExtentAndEndsAtOnceWithNothingToRead) {
  FakeDisk disk;
  CReadAheadReader reader(disk.Reader(), kSector, 4096);
  reader.Start({{0, 20}, {100, 3}}, 15);
  std::vector<uint64_t> expected = Range(15, 5);
  for (uint64_t s : Range(100, 3)) expected.push_back(s);
  EXPECT_EQ(ReadAll(reader), expected);

  reader.Start({{0, 20}}, 20);  // offset at the end: nothing left
  EXPECT_TRUE(ReadAll(reader).empty());
  reader.Start(std::vector<ReadExtent>{});
  EXPECT_TRUE(ReadAll(reader).empty());
}

// Extents come from a source one at a time (a free-extent walk over a large,
// fragmented volume is never held as a list).
TEST(ReadAhead, AsksForExtentsOnlyAsFarAsItReadsAhead) {
  FakeDisk disk;
  CReadAheadReader reader(disk.Reader(), kSector, 4 * kSector, 2);
  std::atomic<uint64_t> asked {0};
  reader.Start([&asked](ReadExtent* extent) {
    const uint64_t n = asked++;
    if (n >= 1000000) return false;
    extent->firstSector = n * 10;
    extent->sectorCount = 2;
    return true;
  });
  ReadChunk chunk;
  for (uint64_t n = 0; n < 50; ++n) {
    ASSERT_TRUE(reader.Next(&chunk));
    EXPECT_EQ(chunk.firstSector, n * 10);
    EXPECT_EQ(chunk.extentIndex, n);
  }
  EXPECT_LE(asked.load(), 50u + 4u);
  reader.Stop();
}

TEST(ReadAhead, UnreadableChunkIsHandedOutMarkedAndTheRestFollows) {
  FakeDisk disk;
  disk.bad = {1000 + 130, 1000 + 256};  // inside the second chunk; first sector of the third
  CReadAheadReader reader(disk.Reader(), kSector);
  reader.Start({{1000, 400}});
  std::vector<ReadChunk> chunks;
  ReadChunk chunk;
  while (reader.Next(&chunk)) chunks.push_back(chunk);
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[0].sectorsRead, 128u);
  EXPECT_EQ(chunks[1].error, kErrorReadFault);
  EXPECT_EQ(chunks[1].sectorsRead, 2u);  // the sectors before the bad one
  EXPECT_TRUE(chunks[2].Unreadable());
  EXPECT_EQ(chunks[2].firstSector, 1256u);
  EXPECT_EQ(chunks[3].sectorsRead, 400u - 384u);
}

TEST(ReadAhead, SkipMovesPastConsumedSectorsButNotPastTheExtent) {
  FakeDisk disk;
  CReadAheadReader reader(disk.Reader(), kSector, 8 * kSector);
  reader.Start({{0, 40}, {1000, 16}});
  ReadChunk chunk;
  ASSERT_TRUE(reader.Next(&chunk));
  EXPECT_EQ(chunk.firstSector, 0u);
  reader.Skip(5);  // a carved file ran 5 sectors past the chunk
  ASSERT_TRUE(reader.Next(&chunk));
  EXPECT_EQ(chunk.firstSector, 13u);
  EXPECT_EQ(SectorNumberAt(chunk, 0), 13u);
  reader.Skip(1000);  // only to the end of the extent
  ASSERT_TRUE(reader.Next(&chunk));
  EXPECT_EQ(chunk.extentIndex, 1u);
  EXPECT_EQ(chunk.firstSector, 1000u);
  EXPECT_EQ(ReadAll(reader), Range(1008, 8));
}

TEST(ReadAhead, StopEndsTheReadingAtOnceWithMemoryFlat) {
  FakeDisk disk;
  disk.sectors = UINT64_MAX;
  CReadAheadReader reader(disk.Reader(), kSector, 65536, 3);
  reader.Start({{0, uint64_t{1} << 40}});  // 512 TiB: never read to the end
  ReadChunk chunk;
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(reader.Next(&chunk));
  reader.Stop();
  EXPECT_FALSE(reader.Next(&chunk));
  // Never more than the buffers ahead of what was handed out.
  EXPECT_LE(disk.reads.load(), 50u + 3u);
  reader.Stop();  // twice is fine
}

// A source that shows its sectors in place (an image held in memory) except
// those of `cold`, which must be read: the chunks, their content, the
// unreadable ones and skips are the same as with the reading thread.
TEST(ReadAhead, ChunksShownInPlaceMatchTheChunksReadAhead) {
  FakeDisk disk;
  disk.sectors = 8000;
  disk.bad = {3000 + 5};
  std::vector<uint8_t> memory(static_cast<size_t>(disk.sectors) * kSector);
  for (uint64_t n = 0; n < disk.sectors; ++n)
    std::memcpy(memory.data() + n * kSector, &n, sizeof n);
  const std::set<uint64_t> cold = {2050, 3000 + 5};
  const ViewSectorsFn view = [&](uint64_t sector, uint32_t count) -> const uint8_t* {
    for (uint64_t n = sector; n < sector + count; ++n)
      if (cold.count(n) != 0) return nullptr;
    return memory.data() + sector * kSector;
  };
  std::vector<ReadExtent> extents = {{0, 300}, {1000, 0}, {2000, 200}, {3000, 64}};
  for (uint64_t i = 0; i < 200; ++i) extents.push_back({4000 + 16 * i, 8});

  // Every chunk as (first sector, count, sectors that arrived), with a skip
  // after the chunk at sector 128.
  const auto chunksOf = [&](CReadAheadReader& reader) {
    std::vector<std::vector<uint64_t>> seen;
    reader.Start(extents, 10);
    ReadChunk chunk;
    while (reader.Next(&chunk)) {
      for (uint32_t i = 0; i < chunk.sectorsRead; ++i)
        EXPECT_EQ(SectorNumberAt(chunk, i), chunk.firstSector + i);
      seen.push_back({chunk.extentIndex, chunk.firstSector, chunk.sectorCount, chunk.sectorsRead});
      if (chunk.firstSector == 138) reader.Skip(20);
    }
    return seen;
  };
  CReadAheadReader readAhead(disk.Reader(), kSector);
  const uint32_t readsBefore = disk.reads;
  CReadAheadReader inPlace(disk.Reader(), view, kSector);
  const std::vector<std::vector<uint64_t>> expected = chunksOf(readAhead);
  const uint32_t readsAhead = disk.reads - readsBefore;
  const std::vector<std::vector<uint64_t>> shown = chunksOf(inPlace);
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(shown[2], (std::vector<uint64_t>{0, 286, 14, 14})) << "after the skip";
  EXPECT_EQ(disk.reads - readsBefore - readsAhead, 2u) << "only the chunks not in memory are read";
}

// Holes of a sparse image: the sectors the reader is told read as zeros come
// as chunks of their own (the rest of the extent at most, longer than a
// chunk's reach), are never read, and end a joint read of short extents;
// both kinds of reader hand out the same chunks. (A chunk of data may run
// into a hole that begins inside it: these holes begin where chunks do.)
TEST(ReadAhead, KnownZerosAreHandedOutUnreadInChunksOfTheirOwn) {
  struct Hole {
    uint64_t first;
    uint64_t end;
  };
  const std::vector<Hole> holes = {{512, 1900}, {2000 + 16 * 10, 2000 + 16 * 20}};
  FakeDisk disk;
  for (const Hole& hole : holes)
    for (uint64_t n = hole.first; n < hole.end; ++n) disk.bad.insert(n);  // a read would fail
  const KnownZerosFn zeros = [&](uint64_t sector, uint64_t count) -> uint64_t {
    for (const Hole& hole : holes)
      if (sector >= hole.first && sector < hole.end) return std::min(count, hole.end - sector);
    return 0;
  };
  std::vector<uint8_t> memory(static_cast<size_t>(disk.sectors) * kSector);
  for (uint64_t n = 0; n < disk.sectors; ++n)
    std::memcpy(memory.data() + n * kSector, &n, sizeof n);
  const ViewSectorsFn view = [&](uint64_t sector, uint32_t) { return memory.data() + sector * kSector; };
  std::vector<ReadExtent> extents = {{0, 1000}};
  for (uint64_t i = 0; i < 40; ++i) extents.push_back({2000 + 16 * i, 8});

  const auto chunksOf = [&](CReadAheadReader& reader) {
    std::vector<std::vector<uint64_t>> seen;
    uint64_t sectors = 0;
    reader.SetKnownZeros(zeros);
    reader.Start(extents);
    ReadChunk chunk;
    while (reader.Next(&chunk)) {
      EXPECT_EQ(chunk.sectorsRead, chunk.sectorCount) << "nothing unreadable: no hole was read";
      if (chunk.knownZeros) {
        EXPECT_EQ(chunk.data, nullptr);
      } else {
        for (uint32_t i = 0; i < chunk.sectorsRead; ++i)
          EXPECT_EQ(SectorNumberAt(chunk, i), chunk.firstSector + i);
      }
      sectors += chunk.sectorCount;
      seen.push_back({chunk.firstSector, chunk.sectorCount, chunk.knownZeros ? 1u : 0u});
    }
    EXPECT_EQ(sectors, 1000u + 40u * 8u) << "every sector once";
    return seen;
  };
  CReadAheadReader readAhead(disk.Reader(), kSector);
  CReadAheadReader inPlace(disk.Reader(), view, kSector);
  const std::vector<std::vector<uint64_t>> expected = chunksOf(readAhead);
  EXPECT_EQ(chunksOf(inPlace), expected);
  const auto has = [&](std::vector<uint64_t> chunk) {
    return std::find(expected.begin(), expected.end(), chunk) != expected.end();
  };
  EXPECT_TRUE(has({384, 128, 0}));
  EXPECT_TRUE(has({512, 488, 1})) << "the rest of the extent in one chunk";
  for (uint64_t i = 10; i < 20; ++i) EXPECT_TRUE(has({2000 + 16 * i, 8, 1})) << i;
  EXPECT_TRUE(has({2000 + 16 * 20, 8, 0}));
}

}  // namespace
