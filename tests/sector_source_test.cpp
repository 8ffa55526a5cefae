/*
 * Tests the sector-reading and disk-copy layer on image files and, where available, loop devices.
 * They cover ReadSectors, ViewSectors and KnownZeroSectors, and the copy functions with progress
 * reports, cancelling, unreadable-sector lists and a resumable CImageMap. Each fixture test gets a
 * fresh temp folder from SetUp, which TearDown deletes. Source bytes come from Pattern, and output
 * files are compared byte for byte with slices of them. A FailingReads object makes reads of the
 * chosen sectors of a path fail for as long as it lives; the ImageMap and UnreadableSectors tests
 * need no files at all.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/platform.h"
#include "storage/sector_source.h"
#include "tests/failing_reads.h"
#include "tests/loop_device.h"
#include "tests/test_support.h"

namespace {

// Every read and copy in these tests uses 512-byte sectors. kChunk is 128 such sectors, and the
// copy tests expect one progress report per chunk of that size.
constexpr uint32_t kSector = 512;
constexpr uint32_t kChunk = 65536;

// Bytes that differ from sector to sector, so a copy from the wrong offset
// shows.
std::vector<uint8_t> Pattern(size_t bytes) {
  std::vector<uint8_t> out(bytes);
  // Example: 512 * 7 = 3584 is a multiple of 256, so without the i / kSector term sector 1 would
  // repeat sector 0. With it, byte 0 of sector 0 is 0 and byte 0 of sector 1 is 1.
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(i * 7 + i / kSector);
  return out;
}

// Copies the bytes from offset up to offset + length. There is no bounds check, so callers must
// stay inside the vector.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t offset, size_t length) {
  return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                              bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

std::vector<uint8_t> FileBytes(const std::u16string& path) {
  std::vector<uint8_t> bytes;
  // A failed read is recorded as a non-fatal failure and an empty vector is returned, so the
  // caller's comparison fails too instead of the test stopping here.
  EXPECT_TRUE(test_support::ReadWholeFile(path, &bytes));
  return bytes;
}

class SectorSourceTest : public testing::Test {
 protected:
  // Each test gets its own folder, so fixed names such as out.img or disk.img never collide
  // between tests.
  void SetUp() override { folder_ = test_support::MakeTempFolder("sectors"); }
  void TearDown() override { platform::DeleteTree(folder_); }

  std::u16string PathOf(const char16_t* name) const { return platform::JoinPath(folder_, name); }

  // Writes the bytes to a fresh file in the test folder and returns its path. A write failure is
  // non-fatal.
  std::u16string MakeFile(const char16_t* name, const std::vector<uint8_t>& bytes) const {
    const std::u16string path = PathOf(name);
    EXPECT_TRUE(test_support::WriteWholeFile(path, bytes));
    return path;
  }

  // A copy task whose source is an open file instead of a disk.
  DiskCopyTask TaskFromFile(const std::u16string& source, uint64_t start, uint64_t count) const {
    // Only the disk handle, start and count are filled in; every other field of the task keeps its
    // default, including progress and map.
    DiskCopyTask task;
    EXPECT_EQ(platform::OpenFile(source, platform::Access::Read,
                                 platform::Disposition::OpenExisting, &task.diskHandle),
              0);
    task.startSector = start;
    task.sectorCount = count;
    return task;
  }

  std::u16string folder_;
};

TEST_F(SectorSourceTest, ImageOf1000BytesHasOneSectorAndItsTailIsNeverRead) {
  const std::vector<uint8_t> bytes = Pattern(1000);
  SectorSource source;
  ASSERT_EQ(OpenImageSource(source, MakeFile(u"small.img", bytes)), 0);
  // 1000 / 512 leaves 1 whole sector with 488 bytes over, and only whole sectors are counted.
  EXPECT_EQ(source.totalSectors, 1u);

  std::vector<uint8_t> buffer(1024, 0xEE);
  // Starting from 99 shows that ReadSectors writes the count rather than leaving it alone.
  uint32_t read = 99;
  EXPECT_EQ(ReadSectors(source, buffer.data(), 0, 1, kSector, &read), 0);
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(Slice(buffer, 0, kSector), Slice(bytes, 0, kSector));
  // The 0xEE fill in the second half shows that a one-sector read writes exactly 512 bytes and no
  // more.
  EXPECT_EQ(Slice(buffer, kSector, kSector), std::vector<uint8_t>(kSector, 0xEE));

  // Sector 1 is beyond totalSectors, so the request is refused as a whole and the count is reset
  // to 0.
  EXPECT_EQ(ReadSectors(source, buffer.data(), 0, 2, kSector, &read), kErrorInvalidParameter);
  EXPECT_EQ(read, 0u);
  CloseSource(source);
  // Closing also resets the handle, so a closed source can be told apart from an open one.
  EXPECT_EQ(source.handle, platform::kInvalidHandle);
}

TEST_F(SectorSourceTest, ReadsUpToTheLastSectorAndRefusesOneMoreWithoutIo) {
  const std::vector<uint8_t> bytes = Pattern(200 * kSector);
  SectorSource source;
  ASSERT_EQ(OpenImageSource(source, MakeFile(u"disk.img", bytes)), 0);
  ASSERT_EQ(source.totalSectors, 200u);

  // Longer than one 64 KiB piece, and ending exactly at the last sector.
  std::vector<uint8_t> buffer(bytes.size());
  uint32_t read = 0;
  // 200 sectors is 102400 bytes, more than one 65536-byte piece, so the read has to cross a piece
  // boundary and stop exactly at the end.
  EXPECT_EQ(ReadSectors(source, buffer.data(), 0, 200, kSector, &read), 0);
  EXPECT_EQ(read, 200u);
  EXPECT_EQ(buffer, bytes);
  EXPECT_EQ(ReadSectors(source, buffer.data(), 199, 1, kSector, &read), 0);
  EXPECT_EQ(Slice(buffer, 0, kSector), Slice(bytes, 199 * kSector, kSector));
  CloseSource(source);

  // Out of range: refused before any I/O, so a source without a handle still
  // answers 87 (an attempted seek would fail with 6).
  SectorSource unopened;
  // Only totalSectors is set; the handle keeps its default, so any I/O attempt would fail.
  unopened.totalSectors = 200;
  struct Case {
    uint64_t start;
    uint32_t count;
  };
  // The cases are: start at the end, one past the end, count one too many, a start whose sum with
  // the count wraps to 1 in 64 bits, and a count far beyond the source. Each must be refused; the
  // wrapping case shows that the check cannot be a plain start + count comparison.
  const Case cases[] = {{200, 1}, {199, 2}, {0, 201}, {UINT64_MAX, 2}, {1, UINT32_MAX}};
  for (const Case& c : cases) {
    EXPECT_EQ(ReadSectors(unopened, buffer.data(), c.start, c.count, kSector, &read),
              kErrorInvalidParameter)
        << "start " << c.start << " count " << c.count;
    EXPECT_EQ(read, 0u);
  }
}

// An image's sectors are shown in place where the system holds them in
// memory; a failing read is never hidden by the view.
TEST_F(SectorSourceTest, ImageSectorsAreShownInPlaceButFailingReadsStillFail) {
  const std::vector<uint8_t> bytes = Pattern(3000 * kSector);
  const std::u16string path = MakeFile(u"view.img", bytes);
  SectorSource source;
  ASSERT_EQ(OpenImageSource(source, path), 0);
  std::vector<uint8_t> buffer(kChunk);
  uint32_t read = 0;
  // Reading the first 128 sectors once before any view is asked for.
  ASSERT_EQ(ReadSectors(source, buffer.data(), 0, 128, kSector, &read), 0);  // now cached
#ifndef _WIN32
  // 128 sectors from 2000 is exactly kChunk bytes, matching the comparison on the next line.
  const uint8_t* shown = ViewSectors(source, 2000, 128, kSector);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(shown, shown + kChunk), Slice(bytes, 2000 * kSector, kChunk));
#endif
  // 2999 + 2 runs one sector past the 3000-sector image, so no view is given.
  EXPECT_EQ(ViewSectors(source, 2999, 2, kSector), nullptr);
  // A zero-sector request also gets no view.
  EXPECT_EQ(ViewSectors(source, 0, 0, kSector), nullptr);
  {
    // Sector 2010 lies inside the range viewed above. While this filter is installed, views are
    // refused even for sectors that would read.
    FailingReads failing(path, {2010});
    ASSERT_TRUE(failing.Installed());
    EXPECT_EQ(ViewSectors(source, 2000, 1, kSector), nullptr);
    EXPECT_EQ(ReadSectors(source, buffer.data(), 2000, 128, kSector, &read), kErrorReadFault);
    // The read fails at sector 2010, after the ten sectors 2000 to 2009 have arrived. Those ten
    // are counted and copied into the buffer.
    EXPECT_EQ(read, 10u);
    EXPECT_EQ(Slice(buffer, 0, 10 * kSector), Slice(bytes, 2000 * kSector, 10 * kSector));
  }
  // Once the filter's scope ends, the same range reads whole again.
  ASSERT_EQ(ReadSectors(source, buffer.data(), 2000, 128, kSector, &read), 0);
  EXPECT_EQ(buffer, Slice(bytes, 2000 * kSector, kChunk));
  CloseSource(source);
  // CloseSource also drops the view.
  EXPECT_EQ(source.view, nullptr);
}

// A sparse image: 8 MiB with data only at 1 MiB and at 5 MiB (64 KiB each).
// Its holes are known to read as zeros (to the sector the data starts in),
// also through a range of the file; ViewSectors shows them as zeros, and a
// read filter still sees every read. Windows files made so are not sparse.
TEST_F(SectorSourceTest, HolesOfASparseImageAreKnownZeros) {
  const std::vector<uint8_t> data = Pattern(kChunk);
  const std::u16string path = PathOf(u"sparse.img");
  {
    platform::FileHandle file = platform::kInvalidHandle;
    ASSERT_EQ(platform::OpenFile(path, platform::Access::ReadWrite,
                                 platform::Disposition::CreateAlways, &file),
              0);
    // 8 << 20 bytes is 16384 sectors. The data below lands at sector 2048 (1 MiB) and sector 10240
    // (5 MiB), 128 sectors each.
    ASSERT_EQ(platform::SetFileLength(file, 8 << 20), 0);
    for (const uint64_t at : {uint64_t{1} << 20, uint64_t{5} << 20}) {
      uint32_t written = 0;
      ASSERT_EQ(platform::Seek(file, at), 0);
      ASSERT_EQ(platform::WriteSome(file, data.data(), kChunk, &written), 0);
      ASSERT_EQ(written, kChunk);
    }
    platform::CloseFile(file);
  }
  SectorSource whole;
  SectorSource range;  // from 512 KiB on, 4 MiB long
  ASSERT_EQ(OpenImageSource(whole, path), 0);
  // The range starts at sector 1024 (512 KiB) and is 8192 sectors long (4 MiB). Inside it the
  // first data starts at 2048 − 1024 = 1024 and ends at 1152. The second data at 10240 lies past
  // the range's end, so the last hole runs to 8192.
  ASSERT_EQ(OpenImageSource(range, ImageRangePath(path, 1024, 8192)), 0);
  struct Case {
    const SectorSource* source;
    uint64_t start;
    uint64_t count;
    uint64_t zeros;
  };
  // A start inside data gives 0 even when data ends soon after. A hole's count is capped both by
  // the request and by where the next data or the end begins.
  const Case cases[] = {
      {&whole, 0, 100000, 2048},        // to the first data
      {&whole, 0, 10, 10},              // no more than asked for
      {&whole, 2048, 100, 0},           // data
      {&whole, 2100, 100000, 0},
      {&whole, 2048 + 128, 100000, 10240 - 2048 - 128},  // between the two
      {&whole, 10240 + 128, 100000, 16384 - 10240 - 128},  // to the end of the file
      {&range, 0, 100000, 1024},
      {&range, 1024 + 128, 100000, 8192 - 1024 - 128},  // to the end of the range
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    // Here no hole is reported at all, so each case expects 0.
    EXPECT_EQ(KnownZeroSectors(*c.source, c.start, c.count, kSector), 0u) << c.start;
#else
    EXPECT_EQ(KnownZeroSectors(*c.source, c.start, c.count, kSector), c.zeros) << c.start;
#endif
  }
  // The 0xAB fill shows the hole read actually wrote zeros into the buffer.
  std::vector<uint8_t> buffer(kChunk, 0xAB);
  uint32_t read = 0;
  ASSERT_EQ(ReadSectors(whole, buffer.data(), 100, 128, kSector, &read), 0);
  EXPECT_EQ(buffer, std::vector<uint8_t>(kChunk, 0));
  ASSERT_EQ(ReadSectors(whole, buffer.data(), 2048, 128, kSector, &read), 0);
  EXPECT_EQ(buffer, data);
  {
    FailingReads failing(path, {100});
    ASSERT_TRUE(failing.Installed());
    // With a read filter on sector 100, no sector is reported as known zeros, even from sector 0.
    // This keeps the injected failure from being skipped over as a hole.
    EXPECT_EQ(KnownZeroSectors(whole, 0, 100000, kSector), 0u);
    EXPECT_EQ(ReadSectors(whole, buffer.data(), 100, 1, kSector, &read), kErrorReadFault);
  }
  CloseSource(whole);
  CloseSource(range);
}

TEST_F(SectorSourceTest, ShortReadFailsWith30AndCountsTheWholeSectorsThatArrived) {
  const std::vector<uint8_t> bytes = Pattern(1300);
  SectorSource source;
  ASSERT_EQ(OpenImageSource(source, MakeFile(u"short.img", bytes)), 0);
  // The file holds 1300 bytes, which is 2 whole sectors and 276 bytes. Forcing 4 sectors lets the
  // range check pass, so the read itself runs short.
  source.totalSectors = 4;  // as if the file had shrunk since it was opened

  std::vector<uint8_t> buffer(4 * kSector);
  uint32_t read = 0;
  EXPECT_EQ(ReadSectors(source, buffer.data(), 0, 4, kSector, &read), kErrorReadFault);
  // Only whole sectors count: the 276 bytes of sector 2 that did arrive are not reported.
  EXPECT_EQ(read, 2u);
  EXPECT_EQ(Slice(buffer, 0, 2 * kSector), Slice(bytes, 0, 2 * kSector));

  uint32_t bytesRead = 0;
  ASSERT_EQ(platform::Seek(source.handle, 0), 0);
  // Asked for 2000 bytes with only 1300 left, ReadFully fails but still reports the 1300 bytes it
  // got.
  EXPECT_EQ(ReadFully(source.handle, buffer.data(), 2000, &bytesRead), kErrorReadFault);
  EXPECT_EQ(bytesRead, 1300u);
  CloseSource(source);
}

TEST_F(SectorSourceTest, CopyOverALargerFileLeavesExactlyTheCopiedSectors) {
  const std::vector<uint8_t> disk = Pattern(4 << 20);
  const std::u16string source = MakeFile(u"disk.img", disk);
  // The destination starts as 2 MiB of 0xAA, longer than the 1 MiB copied. The check below shows
  // it is cut to exactly the copied length.
  const std::u16string out = MakeFile(u"out.img", std::vector<uint8_t>(2 << 20, 0xAA));

  DiskCopyTask task = TaskFromFile(source, 16, (1 << 20) / kSector);
  EXPECT_EQ(CopySectorsToFile(task, out), 0);
  // The copy closes both its handles before returning.
  EXPECT_EQ(task.diskHandle, platform::kInvalidHandle);
  EXPECT_EQ(task.fileHandle, platform::kInvalidHandle);
  EXPECT_EQ(FileBytes(out), Slice(disk, 16 * kSector, 1 << 20));
}

// One progress report as passed to the callback.
struct ProgressCall {
  int32_t percent;
  uint64_t done;
  uint64_t total;
  int32_t secondsLeft;
};

struct ProgressLog {
  // The value every report returns to the copy. ScanCancelled stops it at the first report, and 0
  // lets it go on.
  std::vector<ProgressCall> calls;
  int32_t answer = 0;
};

int32_t VARNELLE_CALLBACK RecordProgress(void* userData, int32_t percent, uint64_t done, uint64_t total,
                       int32_t secondsLeft) {
  // userData must point to a ProgressLog.
  auto* log = static_cast<ProgressLog*>(userData);
  log->calls.push_back({percent, done, total, secondsLeft});
  return log->answer;
}

TEST_F(SectorSourceTest, CancelAfterTheFirstChunkKeepsWhatWasWritten) {
  const std::vector<uint8_t> disk = Pattern(1 << 20);
  const std::u16string source = MakeFile(u"disk.img", disk);
  const std::u16string out = MakeFile(u"out.img", std::vector<uint8_t>(2 << 20, 0xAA));

  ProgressLog log;
  log.answer = ScanCancelled;
  DiskCopyTask task = TaskFromFile(source, 0, disk.size() / kSector);
  task.progress = RecordProgress;
  task.userData = &log;
  EXPECT_EQ(CopySectorsToFile(task, out), ScanCancelled);
  // With a cancelling answer only the first 128-sector chunk is reported.
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0].done, kChunk / kSector);
  // The 2 MiB of 0xAA are gone: the cancelled output holds just the chunk written before the
  // cancel.
  EXPECT_EQ(FileBytes(out), Slice(disk, 0, kChunk));
}

TEST_F(SectorSourceTest, SourceEndingBeforeTheRangeFailsAndKeepsWhatArrived) {
  const std::vector<uint8_t> disk = Pattern(100 * 1024);
  const std::u16string source = MakeFile(u"disk.img", disk);
  const std::u16string out = PathOf(u"out.img");

  // 400 sectors is 200 KiB, but the file holds 200 sectors.
  DiskCopyTask task = TaskFromFile(source, 0, 400);  // 200 KiB asked, 100 KiB there
  EXPECT_EQ(CopySectorsToFile(task, out), kErrorReadFault);
  // Everything that arrived before the end of the file is kept in the output.
  EXPECT_EQ(FileBytes(out), disk);
  EXPECT_EQ(task.unreadable.sectorCount, 0u) << "the end of the data is no bad sector";
}

std::vector<uint8_t> WithZeroSectors(std::vector<uint8_t> bytes, uint64_t firstSector,
                                     const std::set<uint64_t>& zeros) {
  for (uint64_t sector : zeros) {
    // Sector numbers are absolute, so firstSector is subtracted to index into bytes. Every entry
    // must fall inside the slice.
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>((sector - firstSector) * kSector),
                kSector, uint8_t {0});
  }
  return bytes;
}

TEST_F(SectorSourceTest, UnreadableSectorsAreZeroedListedAndTheCopyGoesOn) {
  const std::vector<uint8_t> disk = Pattern(300 * kSector);
  const std::u16string source = MakeFile(u"disk.img", disk);
  struct Case {
    uint64_t start, count;
    std::set<uint64_t> bad;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;  // absolute first sector, count
  };
  // Ranges pair an absolute first sector with a count. Neighbouring bad sectors join into one run,
  // and sector 250 in the second case is outside its range, so it is neither zeroed nor listed.
  const Case cases[] = {
      // a run inside the first chunk, one sector in the next, the very last one
      {0, 300, {5, 6, 7, 130, 299}, {{5, 3}, {130, 1}, {299, 1}}},
      // a range that starts on a bad sector; numbers stay absolute
      {100, 150, {100, 101, 249, 250}, {{100, 2}, {249, 1}}},
      // a whole chunk of bad sectors and the one after it
      {0, 300, {}, {{128, 129}}},
  };
  // Taken by value so that filling bad below leaves the const case table unchanged.
  for (Case c : cases) {
    if (c.bad.empty()) {
      // Fills sectors 128 to 256 inclusive: the whole second chunk (128 to 255) plus sector 256,
      // 129 sectors, which the copy lists as a single run.
      for (uint64_t s = 128; s <= 256; ++s) c.bad.insert(s);
    }
    FailingReads failing(source, c.bad);
    ASSERT_TRUE(failing.Installed());
    ProgressLog log;
    DiskCopyTask task = TaskFromFile(source, c.start, c.count);
    task.progress = RecordProgress;
    task.userData = &log;
    const std::u16string out = PathOf(u"out.img");
    // Bad sectors do not stop the copy; it finishes with a partial-copy result instead of 0.
    EXPECT_EQ(CopySectorsToFile(task, out), kErrorPartialCopy);
    std::set<uint64_t> inRange;
    for (uint64_t s : c.bad) {
      if (s >= c.start && s < c.start + c.count) inRange.insert(s);
    }
    EXPECT_EQ(FileBytes(out), WithZeroSectors(Slice(disk, c.start * kSector, c.count * kSector),
                                              c.start, inRange));
    EXPECT_EQ(task.unreadable.sectorCount, inRange.size());
    EXPECT_EQ(task.unreadable.rangeCount, c.ranges.size());
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (const SectorRange& r : task.unreadable.ranges) ranges.emplace_back(r.first, r.count);
    EXPECT_EQ(ranges, c.ranges) << "from " << c.start;
    ASSERT_FALSE(log.calls.empty());
    // Progress still reaches the full count and 100 percent after bad sectors.
    EXPECT_EQ(log.calls.back().done, c.count);
    EXPECT_EQ(log.calls.back().percent, 100);
  }
}

// Cancels when the copy reaches sector 130, counting the reports before.
int32_t VARNELLE_CALLBACK CancelAtSector130(void* data, int32_t, uint64_t done, uint64_t, int32_t) {
  // Cancels only on an exact done of 130, a value inside a chunk rather than at a chunk boundary.
  if (done == 130) return ScanCancelled;
  static_cast<ProgressLog*>(data)->calls.push_back({});
  return 0;
}

TEST_F(SectorSourceTest, ADeviceThatIsGoneEndsTheCopyAndCancelWorksWhileRereading) {
  const std::vector<uint8_t> disk = Pattern(300 * kSector);
  const std::u16string source = MakeFile(u"disk.img", disk);
  {
    // Sector 200 fails with a not-ready error instead of a read fault. This ends the copy with
    // that error, keeping the 200 sectors before it, and nothing is zeroed or skipped.
    FailingReads gone(source, {200}, kSector, kErrorNotReady);
    DiskCopyTask task = TaskFromFile(source, 0, 300);
    EXPECT_EQ(CopySectorsToFile(task, PathOf(u"gone.img")), kErrorNotReady);
    EXPECT_EQ(FileBytes(PathOf(u"gone.img")), Slice(disk, 0, 200 * kSector));
  }
  // Every sector of the second chunk fails; a cancel during the re-reading
  // stops after the sector just written.
  std::set<uint64_t> bad;
  for (uint64_t s = 128; s < 256; ++s) bad.insert(s);
  FailingReads failing(source, bad);
  ProgressLog log;
  log.answer = 0;
  DiskCopyTask task = TaskFromFile(source, 0, 300);
  task.userData = &log;
  task.progress = CancelAtSector130;
  // After sectors 128 and 129 fail and are written as zeros, done reaches 130 and the copy stops.
  // This leaves 130 sectors in the file and 2 listed as unreadable.
  EXPECT_EQ(CopySectorsToFile(task, PathOf(u"cancel.img")), ScanCancelled);
  EXPECT_EQ(FileBytes(PathOf(u"cancel.img")).size(), 130u * kSector);
  EXPECT_EQ(task.unreadable.sectorCount, 2u);
}

// Cancels once the copy has passed sector 130.
int32_t VARNELLE_CALLBACK CancelFromSector130(void*, int32_t, uint64_t done, uint64_t, int32_t) {
  // Unlike the exact match above, this cancels at the first report at or after sector 130.
  return done >= 130 ? ScanCancelled : 0;
}

// A copy that follows a map: cancelled half-way, it leaves the map it
// reached on disk; continued from that map, it copies only the rest; a
// retry pass reads only the sectors that failed, and once they read the map
// says every sector is copied.
TEST_F(SectorSourceTest, CopyAlongAMapContinuesWhereItStoppedAndRetriesOnlyTheBadSectors) {
  const std::vector<uint8_t> disk = Pattern(600 * kSector);
  const std::u16string source = MakeFile(u"disk.img", disk);
  const std::u16string out = PathOf(u"out.img");
  const std::u16string mapPath = ImageMapPath(out);
  const std::set<uint64_t> bad = {10, 11, 12, 140, 500};
  // The fields are source name, first sector, sector count and sector size.
  const ImageMapHeader header {"disk.img", 0, 600, kSector};

  // Each call copies all 600 sectors into the same output along the given map, writing the map to
  // mapPath. It returns the result and the unreadable count.
  auto copy = [&](CImageMap& map, bool retryBad, DiskCopyProgress progress, ProgressLog* log) {
    DiskCopyTask task = TaskFromFile(source, 0, 600);
    task.map = &map;
    task.mapPath = mapPath;
    task.retryBad = retryBad;
    task.progress = progress;
    task.userData = log;
    const WinError result = CopySectorsToFile(task, out);
    EXPECT_EQ(task.fileHandle, platform::kInvalidHandle);
    return std::make_pair(result, task.unreadable.sectorCount);
  };

  CImageMap first;
  first.Reset(header);
  ProgressLog stopped;
  {
    FailingReads failing(source, bad);
    ASSERT_TRUE(failing.Installed());
    EXPECT_EQ(copy(first, false, CancelFromSector130, &stopped).first, ScanCancelled);
  }
  CImageMap saved;
  ASSERT_EQ(LoadImageMap(mapPath, &saved), 0);
  // The map on disk matches the one in memory at the moment of the cancel.
  EXPECT_EQ(saved.ToText(), first.ToText());
  // Stopped after sector 140, the second bad one.
  EXPECT_EQ(saved.Count(SectorState::Untried), 459u);
  // The four bad sectors are 10, 11 and 12 as one run, then 140.
  EXPECT_EQ(saved.Count(SectorState::Bad), 4u);
  const std::vector<MapRange> badRuns = saved.RangesIn(SectorState::Bad);
  ASSERT_EQ(badRuns.size(), 2u);
  EXPECT_EQ(badRuns[0].first, 10u);
  EXPECT_EQ(badRuns[1].first, 140u);

  ProgressLog continued;
  {
    FailingReads failing(source, bad);
    const auto [result, unreadable] = copy(saved, false, RecordProgress, &continued);
    EXPECT_EQ(result, kErrorPartialCopy);
    EXPECT_EQ(unreadable, 5u) << "the bad sectors of both runs";
  }
  ASSERT_FALSE(continued.calls.empty());
  // Done includes the sectors the first run already recorded, so the very first report of the
  // continued copy is past 141.
  EXPECT_GT(continued.calls.front().done, 141u) << "done counts what the first run copied";
  EXPECT_EQ(continued.calls.back().done, 600u);
  // All five bad sectors are zeros in the output, including the four the continued copy did not
  // read again.
  EXPECT_EQ(FileBytes(out), WithZeroSectors(disk, 0, bad));
  ASSERT_EQ(LoadImageMap(mapPath, &saved), 0);
  EXPECT_EQ(saved.Count(SectorState::Untried), 0u);
  EXPECT_EQ(saved.Count(SectorState::Bad), 5u);

  // The disk reads again, except sector 500: the retry reads only the three
  // bad runs.
  {
    // Now only sector 500 still fails. The runs recorded as bad are 10 to 12, 140 and 500.
    FailingReads failing(source, {500});
    ProgressLog retried;
    const auto [result, unreadable] = copy(saved, true, RecordProgress, &retried);
    EXPECT_EQ(result, kErrorPartialCopy);
    EXPECT_EQ(unreadable, 1u);
    EXPECT_EQ(retried.calls.size(), 3u) << "one report per run read again";
    EXPECT_EQ(failing.FailedReads(), 2u) << "sector 500 in its run and on its own";
  }
  // The retry wrote the sectors that now read into place, and only sector 500 stays zeroed.
  EXPECT_EQ(FileBytes(out), WithZeroSectors(disk, 0, {500}));
  CImageMap last;
  ASSERT_EQ(LoadImageMap(mapPath, &last), 0);
  ProgressLog whole;
  // With no failing reads left, the retry reads the last bad run and the copy returns 0.
  EXPECT_EQ(copy(last, true, RecordProgress, &whole).first, 0);
  EXPECT_EQ(FileBytes(out), disk);
  // The map object passed in is updated in memory, so all 600 sectors now show as done.
  EXPECT_EQ(last.Count(SectorState::Done), 600u);
}

TEST(ImageMapTest, MarksJoinNeighboursAndTheTextRoundTrips) {
  CImageMap map;
  // A newline and a percent sign in the source name test that the text form keeps the name whole.
  // The range is 1000 sectors from sector 2048, 4096 bytes each.
  map.Reset({"/dev/sdb\n%odd", 2048, 1000, 4096});
  // Mark positions count from the start of the range: the runs come out as 0 to 1000, not from
  // 2048.
  map.Mark(0, 100, SectorState::Done);
  map.Mark(100, 50, SectorState::Done);
  // Bad at 120 to 122 splits the joined 0..150 done run into done 0..120, bad 120..123 and done
  // 123..150. Then come untried 150..990 and done 990..1000, five runs in all.
  map.Mark(120, 3, SectorState::Bad);
  map.Mark(990, 50, SectorState::Done);  // cut at the range's end
  const std::vector<MapRange> runs = map.Ranges();
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[0].count, 120u);
  EXPECT_EQ(runs[1].first, 120u);
  EXPECT_EQ(runs[2].first, 123u);
  EXPECT_EQ(runs[2].count, 27u);
  EXPECT_EQ(runs[4].count, 10u);
  // Untried is 990 − 150 = 840 sectors.
  EXPECT_EQ(map.Count(SectorState::Untried), 840u);
  EXPECT_EQ(map.RecordedEnd(), 1000u);
  // Marking the bad run done again merges it with both neighbours back into one 150-sector run.
  map.Mark(120, 3, SectorState::Done);
  EXPECT_EQ(map.RangesIn(SectorState::Done).front().count, 150u) << "joined again";

  CImageMap back;
  ASSERT_TRUE(back.FromText(map.ToText()));
  EXPECT_EQ(back.ToText(), map.ToText());
  EXPECT_EQ(back.Header().source, "/dev/sdb\n%odd");
  EXPECT_EQ(back.Header().sectorSize, 4096u);
  EXPECT_EQ(back.Header().firstSector, 2048u);
}

TEST(ImageMapTest, AnythingButAWholeMapIsRefused) {
  // A valid header with source a.img and range 0 100 512: first sector 0, 100 sectors, 512 bytes
  // each.
  const std::string head = "source a.img\nrange 0 100 512\n";
  const char* const bodies[] = {
      "",                                    // no runs
      "done 0 50\n",                         // does not reach the end
      "done 0 50\nuntried 60 40\n",          // a hole
      "done 0 60\nuntried 50 50\n",          // an overlap
      "done 0 100\nbad 100 1\n",             // past the end
      "done 0 100",                          // cut short: no final newline
      "done 0 0\nuntried 0 100\n",           // an empty run
      "copied 0 100\n",                      // an unknown state
      "done 0 1e2\n",                        // not a number
      "done 0 99999999999999999999999\n",    // too large
  };
  for (const char* body : bodies) {
    CImageMap map;
    // A map with other content is set first, so a refused text can be seen to leave it unchanged.
    map.Reset({"kept", 0, 7, 512});
    EXPECT_FALSE(map.FromText(head + body)) << body;
    EXPECT_EQ(map.Header().source, "kept") << "a refused text leaves the map as it was";
  }
  CImageMap map;
  // Sector size 0 is refused even though the run covers the range.
  EXPECT_FALSE(map.FromText("range 0 100 0\nuntried 0 100\n")) << "sector size 0";
  // The rest of this text matches a valid map, and the source line may be left out altogether, so
  // the refusal comes from what the source line holds.
  EXPECT_FALSE(map.FromText("source %G0\nrange 0 100 512\nuntried 0 100\n"));
  EXPECT_TRUE(map.FromText(head + "done 0 50\nuntried 50 50\n"));
  // CRLF line ends parse, and no source line is needed.
  EXPECT_TRUE(map.FromText("range 0 100 512\r\ndone 0 100\r\n")) << "Windows line ends";
}

TEST(UnreadableSectorsTest, ListsTheFirstRunsAndCountsAll) {
  UnreadableSectors unreadable;
  // Ten more runs than the list can hold.
  const uint64_t runs = UnreadableSectors::kMaxListedRanges + 10;
  for (uint64_t i = 0; i < runs; ++i) {
    // Sectors 10i and 10i + 1 are adjacent, so each pair joins into one run of 2, while the
    // 8-sector gap starts a new run.
    unreadable.Add(i * 10);
    unreadable.Add(i * 10 + 1);
  }
  EXPECT_EQ(unreadable.sectorCount, 2 * runs);
  EXPECT_EQ(unreadable.rangeCount, runs);
  ASSERT_EQ(unreadable.ranges.size(), UnreadableSectors::kMaxListedRanges);
  // The list keeps the first runs and drops the later ones, while the counts above still include
  // every run.
  EXPECT_EQ(unreadable.ranges.back().first, (UnreadableSectors::kMaxListedRanges - 1) * 10);
  EXPECT_EQ(unreadable.ranges.back().count, 2u);
}

TEST_F(SectorSourceTest, CopySourceRangeIsCheckedAndNeverWrittenOverItself) {
  const std::vector<uint8_t> disk = Pattern(100 * kSector);
  const std::u16string source = MakeFile(u"disk.img", disk);
  DiskCopyTask task;
  // 90 + 11 = 101 exceeds the 100-sector image, so the range is refused and nothing is left open.
  EXPECT_EQ(OpenCopySource(task, source, 90, 11), kErrorInvalidParameter);
  EXPECT_EQ(task.diskHandle, platform::kInvalidHandle);
  // A count of 0 means to the end: 100 − 90 = 10 sectors.
  ASSERT_EQ(OpenCopySource(task, source, 90, 0), 0);
  EXPECT_EQ(task.sectorSize, kSector);
  EXPECT_EQ(task.sectorCount, 10u);
  EXPECT_EQ(CopySectorsToFile(task, PathOf(u"tail.img")), 0);
  EXPECT_EQ(FileBytes(PathOf(u"tail.img")), Slice(disk, 90 * kSector, 10 * kSector));

  ASSERT_EQ(OpenCopySource(task, source, 0, 0), 0);
  // Copying a file onto itself is refused, and the source bytes are unchanged.
  EXPECT_EQ(CopySectorsToFile(task, source), kErrorInvalidParameter);
  EXPECT_EQ(FileBytes(source), disk);
}

// A clock that moves one second per reading.
uint32_t g_fakeNow = 0;
// Returns the current fake time and moves it forward by 1000 before the next call.
uint32_t OneSecondPerTick() {
  const uint32_t now = g_fakeNow;
  g_fakeNow += 1000;
  return now;
}

TEST_F(SectorSourceTest, ProgressHasNoEstimateForFiveSecondsThenRenewsItEveryFive) {
  const std::vector<uint8_t> disk = Pattern(10 * kChunk);
  const std::u16string source = MakeFile(u"disk.img", disk);

  ProgressLog log;
  DiskCopyTask task = TaskFromFile(source, 0, disk.size() / kSector);
  task.progress = RecordProgress;
  task.userData = &log;
  // The clock is global, so it is reset for each run of this test.
  g_fakeNow = 0;
  ASSERT_EQ(CopySectorsToFile(task, PathOf(u"out.img"), OneSecondPerTick), 0);

  // Chunk k is done at k seconds; after 5 chunks in 5 s at 64 KiB/s, 5 s are
  // left; the next estimate comes at 10 s.
  const int32_t expectedSeconds[] = {-1, -1, -1, -1, 5, 5, 5, 5, 5, 0};
  ASSERT_EQ(log.calls.size(), 10u);
  for (size_t k = 0; k < 10; ++k) {
    EXPECT_EQ(log.calls[k].secondsLeft, expectedSeconds[k]) << "chunk " << k + 1;
    // Each of the ten 128-sector chunks adds 10 percent.
    EXPECT_EQ(log.calls[k].percent, static_cast<int32_t>((k + 1) * 10));
    EXPECT_EQ(log.calls[k].done, (k + 1) * kChunk / kSector);
    EXPECT_EQ(log.calls[k].total, disk.size() / kSector);
  }
  EXPECT_EQ(FileBytes(PathOf(u"out.img")), disk);
}

TEST_F(SectorSourceTest, CopyOfAMissingDiskFailsWithoutCreatingTheDestination) {
  DiskCopyTask task;
  const std::u16string out = PathOf(u"out.img");
  // Disk number 999, with start and count 0 asking for the whole disk, fails to open. The
  // destination is never created and no handle is kept.
  EXPECT_EQ(CopyDiskToFile(task, 999, 0, 0, out, nullptr, nullptr), kErrorFileNotFound);
  EXPECT_FALSE(platform::PathExists(out));
  EXPECT_EQ(task.diskHandle, platform::kInvalidHandle);
}

#ifndef _WIN32

TEST_F(SectorSourceTest, LoopDeviceReadsAndCopiesLikeAPhysicalDisk) {
  const std::vector<uint8_t> bytes = Pattern(1 << 20);
  LoopDevice loop(platform::Utf16ToUtf8(MakeFile(u"disk.img", bytes)));
  const int disk = loop.DiskNumber();
  // Without a loop device there is nothing to test, so the test is skipped rather than failed.
  if (disk < 0) GTEST_SKIP() << "no loop device (needs root and loop support)";
  const auto n = static_cast<uint32_t>(disk);

  SectorSource source;
  ASSERT_EQ(OpenDiskSource(source, n), 0);
  // The 1 MiB image gives 1048576 / 512 = 2048 sectors.
  EXPECT_EQ(source.totalSectors, 2048u);
  std::vector<uint8_t> buffer(kSector);
  uint32_t read = 0;
  EXPECT_EQ(ReadSectors(source, buffer.data(), 2047, 1, kSector, &read), 0);
  EXPECT_EQ(buffer, Slice(bytes, 2047 * kSector, kSector));
  // Sector 2047 is the last valid one, so 2048 is refused.
  EXPECT_EQ(ReadSectors(source, buffer.data(), 2048, 1, kSector, &read), kErrorInvalidParameter);
  CloseSource(source);

  uint64_t length = 0;
  EXPECT_EQ(GetDiskLength(&length, n), 0);
  EXPECT_EQ(length, bytes.size());
  EXPECT_FALSE(IsRemovableDisk(n));

  DiskCopyTask whole;
  // Start 0 and count 0 copy the whole disk, and the task records the 2048 sectors it took.
  EXPECT_EQ(CopyDiskToFile(whole, n, 0, 0, PathOf(u"whole.img"), nullptr, nullptr), 0);
  EXPECT_EQ(whole.sectorCount, 2048u);
  EXPECT_EQ(FileBytes(PathOf(u"whole.img")), bytes);

  DiskCopyTask range;
  // 300 sectors starting at sector 100.
  EXPECT_EQ(CopyDiskToFile(range, n, 100, 300, PathOf(u"range.img"), nullptr, nullptr), 0);
  EXPECT_EQ(FileBytes(PathOf(u"range.img")), Slice(bytes, 100 * kSector, 300 * kSector));
}

TEST_F(SectorSourceTest, WholeCopyOfADiskWithoutAnySizeFailsAsNotReady) {
  // An empty backing file gives a device with no sectors.
  LoopDevice loop(platform::Utf16ToUtf8(MakeFile(u"empty.img", {})));
  const int disk = loop.DiskNumber();
  if (disk < 0) GTEST_SKIP() << "no loop device (needs root and loop support)";

  DiskCopyTask task;
  const std::u16string out = PathOf(u"out.img");
  // With no size to copy, a whole-disk copy fails as not ready, and the output is never created.
  EXPECT_EQ(CopyDiskToFile(task, static_cast<uint32_t>(disk), 0, 0, out, nullptr, nullptr),
            kErrorNotReady);
  EXPECT_FALSE(platform::PathExists(out));
  EXPECT_EQ(task.diskHandle, platform::kInvalidHandle);
}

#endif  // !_WIN32

}  // namespace
