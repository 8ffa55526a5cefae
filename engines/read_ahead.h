// The reader of the deep scan's pass: it reads a series of sector extents in
// chunks (64 KiB by default) on a thread of its own, a few chunks ahead of
// the caller, so the disk stays busy while the caller classifies the chunk
// it holds. Short extents close to each other (the free clusters of a full
// volume) are read together, one read from the first to the last, and still
// handed out one chunk per extent. Memory is a fixed set of chunk buffers
// (and one for such joint reads) and the few extents being read, whatever
// the source's size: extents are asked for one at a time. A chunk that
// cannot be read is handed out all the same, marked, for the caller to skip
// whole. The caller sees the chunks in extent order.
//
// A source that can show its data in place (an image file the system holds
// in memory, see ViewSectors) is read without the thread and without any
// copy: each chunk points into the source's view, and only a chunk the view
// cannot show is read, into a buffer, on the caller's thread (where the
// system's own read-ahead of the file keeps the disk busy).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32_errors.h"

// Absolute sectors [firstSector, firstSector + sectorCount).
struct ReadExtent {
  uint64_t firstSector = 0;
  uint64_t sectorCount = 0;
};

// Reads `count` sectors from absolute sector `sector` into `buffer` and tells
// how many whole sectors arrived (ReadSectors of a SectorSource fits). It is
// called on the reader's thread, one call at a time: give the reader a
// source of its own, not one whose file position other code moves meanwhile.
using ReadSectorsFn =
    std::function<WinError(void* buffer, uint64_t sector, uint32_t count, uint32_t* sectorsRead)>;

// The `count` sectors from absolute sector `sector` in place, or null when
// they must be read (ViewSectors of a SectorSource fits).
using ViewSectorsFn = std::function<const uint8_t*(uint64_t sector, uint32_t count)>;

// How many of the `count` sectors from absolute sector `sector` on are known
// to read as zeros without being read (a hole of a sparse image file, see
// KnownZeroSectors); 0 when the first of them is not known so.
using KnownZerosFn = std::function<uint64_t(uint64_t sector, uint64_t count)>;

// The next extent of the series; false when there is none. Called on the
// reader's thread, never twice at once, each extent asked for once.
using NextExtentFn = std::function<bool(ReadExtent* extent)>;

struct ReadChunk {
  size_t extentIndex = 0;    // which extent of the list
  uint64_t extentOffset = 0; // sectors of that extent before the chunk
  uint64_t extentSectors = 0;  // the length of that extent
  uint64_t firstSector = 0;  // absolute sector of the chunk's first sector
  uint32_t sectorCount = 0;  // sectors the chunk covers
  uint32_t sectorsRead = 0;  // sectors that arrived, from the first on (0: unreadable)
  WinError error = kErrorSuccess;  // the read's result
  const uint8_t* data = nullptr;   // sectorCount sectors; valid until the next Next/Skip/Stop
  // Sectors known to read as zeros: nothing was read and `data` is null. Such
  // a chunk may be longer than the reader's chunks (the rest of the extent).
  bool knownZeros = false;
  bool Unreadable() const { return sectorsRead == 0; }
};

class CReadAheadReader {
 public:
  static constexpr uint32_t kDefaultChunkBytes = 65536;
  static constexpr size_t kDefaultBuffers = 8;

  // `chunkBytes` is rounded down to whole sectors (at least one); `buffers`
  // (at least 2) chunk buffers are allocated once, here.
  CReadAheadReader(ReadSectorsFn read, uint32_t bytesPerSector,
                   uint32_t chunkBytes = kDefaultChunkBytes, size_t buffers = kDefaultBuffers);
  // The same for a source that shows its data in place where it can: no
  // thread; `read` serves what `view` cannot show.
  CReadAheadReader(ReadSectorsFn read, ViewSectorsFn view, uint32_t bytesPerSector,
                   uint32_t chunkBytes = kDefaultChunkBytes);
  // Stops the thread.
  ~CReadAheadReader();
  CReadAheadReader(const CReadAheadReader&) = delete;
  CReadAheadReader& operator=(const CReadAheadReader&) = delete;

  // Sectors that `zeros` knows to read as zeros are handed out as chunks of
  // their own, never read. Set before Start.
  void SetKnownZeros(KnownZerosFn zeros) { knownZeros_ = std::move(zeros); }

  // Starts reading the extents that `nextExtent` gives, in order, the first
  // one from `firstOffset` sectors on (a resumed pass). Extents of length 0
  // are passed over; an offset at or past the first extent's end starts at
  // the next one. A reader that ran before is stopped first.
  void Start(NextExtentFn nextExtent, uint64_t firstOffset = 0);
  // The same over a list.
  void Start(std::vector<ReadExtent> extents, uint64_t firstOffset = 0);
  // Waits for the next chunk in order. False once every extent is read, or
  // after Stop. The chunk held before is given back to the reader.
  bool Next(ReadChunk* chunk);
  // The sectors after the chunk last handed out that the caller has
  // consumed already (a carved file that runs past the chunk): the next chunk
  // starts that many sectors later, never past the end of that chunk's
  // extent. Chunks read ahead are dropped and read again from there.
  void Skip(uint64_t sectors);
  // Ends the reading at once (the read in progress finishes first); Next
  // returns false from then on. Safe to call more than once.
  void Stop();

  uint32_t ChunkSectors() const { return chunkSectors_; }

 private:
  struct Position {
    size_t extent = 0;
    uint64_t offset = 0;
    bool end = false;  // no extent left
  };
  struct Slot {
    std::vector<uint8_t> bytes;
    ReadChunk chunk;
  };

  void ReaderLoop();
  // Next and Skip of a reader with views, on the caller's thread.
  bool NextInPlace(ReadChunk* chunk);
  void SkipInPlace(uint64_t sectors);
  // Places the chunk at the read position into `slot` and moves the read
  // position past it: with `zeros` (not 0), that many known zeros (the rest
  // of the extent at most), without data; else up to a chunk of sectors to
  // be read into the slot's buffer. Under mutex_, or on the only thread of a
  // reader with views.
  ReadChunk& PlaceChunk(size_t slot, const ReadExtent& extent, uint64_t zeros);
  // The sectors from the read position on (inside `extent`) known to read as
  // zeros.
  uint64_t KnownZerosAtReadPosition(const ReadExtent& extent) const;
  // The slots of the chunks to read next (under mutex_), and their reading.
  std::vector<size_t> TakeBatch();
  void ReadBatch(const std::vector<size_t>& batch);
  // Extent number `index`, asking the source for more when needed; false
  // when the series ends before it. Under mutex_, on the reader's thread
  // unless the extent is known already.
  bool ExtentAt(size_t index, ReadExtent* extent);
  // Moves past extents that are done or empty (reader's thread).
  Position Normalize(Position at);
  void ReleaseHeldSlot();  // under mutex_
  // Whether the reader has work: stopping, or enough free buffers to read a
  // batch (a running reader is woken in batches, not for every chunk).
  bool ReaderMayGo() const;  // under mutex_

  ReadSectorsFn read_;
  ViewSectorsFn view_;  // set: the reader runs without a thread
  KnownZerosFn knownZeros_;
  uint32_t bytesPerSector_;
  uint32_t chunkSectors_;
  std::vector<Slot> slots_;
  std::vector<uint8_t> span_;  // one chunk's reach: a batch of small chunks read at once
  NextExtentFn nextExtent_;
  std::deque<ReadExtent> known_;  // extents from number knownBase_ on
  size_t knownBase_ = 0;
  bool seriesEnded_ = false;

  std::mutex mutex_;
  // Two wake-ups: the reader's (free buffers, a skip, a stop) and the
  // caller's (a chunk read, the end, a stop), so neither thread is woken
  // for news that only concerns the other.
  std::condition_variable readerWake_;
  std::condition_variable callerWake_;
  size_t refillBatch_ = 1;  // free buffers the reader waits for once all were full
  bool readingRun_ = true;  // the reader has not filled every buffer since it last waited
  std::vector<size_t> freeSlots_;
  std::deque<size_t> filled_;
  size_t held_ = SIZE_MAX;      // the slot the caller holds
  Position readAt_;             // where the reader reads next
  uint64_t generation_ = 0;     // bumped by Skip: older reads are dropped
  size_t readsInFlight_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};
