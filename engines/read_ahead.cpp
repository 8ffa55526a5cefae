#include "engines/read_ahead.h"

#include <algorithm>
#include <memory>
#include <utility>

CReadAheadReader::CReadAheadReader(ReadSectorsFn read, uint32_t bytesPerSector,
                                   uint32_t chunkBytes, size_t buffers)
    : read_(std::move(read)),
      bytesPerSector_(bytesPerSector == 0 ? 512 : bytesPerSector),
      chunkSectors_(std::max<uint32_t>(1, chunkBytes / (bytesPerSector == 0 ? 512 : bytesPerSector))),
      slots_(std::max<size_t>(2, buffers)),
      refillBatch_(std::max<size_t>(1, slots_.size() / 2)) {
  for (Slot& slot : slots_) slot.bytes.resize(size_t{chunkSectors_} * bytesPerSector_);
  span_.resize(size_t{chunkSectors_} * bytesPerSector_);
}

CReadAheadReader::CReadAheadReader(ReadSectorsFn read, ViewSectorsFn view,
                                   uint32_t bytesPerSector, uint32_t chunkBytes)
    : CReadAheadReader(std::move(read), bytesPerSector, chunkBytes, 2) {
  view_ = std::move(view);
}

bool CReadAheadReader::ReaderMayGo() const {
  if (stopping_) return true;
  if (readAt_.end || freeSlots_.empty()) return false;
  // Reading on while buffers are still free; once every buffer was full,
  // waiting until a batch is free again. A reader with nothing in the
  // caller's queue always goes (after a skip, or when the caller waits).
  return readingRun_ || filled_.empty() || freeSlots_.size() >= refillBatch_;
}

CReadAheadReader::~CReadAheadReader() { Stop(); }

void CReadAheadReader::Start(std::vector<ReadExtent> extents, uint64_t firstOffset) {
  auto list = std::make_shared<std::vector<ReadExtent>>(std::move(extents));
  size_t next = 0;
  Start(
      [list, next](ReadExtent* extent) mutable {
        if (next >= list->size()) return false;
        *extent = (*list)[next++];
        return true;
      },
      firstOffset);
}

void CReadAheadReader::Start(NextExtentFn nextExtent, uint64_t firstOffset) {
  Stop();
  nextExtent_ = std::move(nextExtent);
  known_.clear();
  knownBase_ = 0;
  seriesEnded_ = false;
  freeSlots_.clear();
  for (size_t i = 0; i < slots_.size(); ++i) freeSlots_.push_back(i);
  filled_.clear();
  held_ = SIZE_MAX;
  readAt_ = Position();
  readAt_.offset = firstOffset;  // the reader moves on when it lies past the extent
  generation_ = 0;
  readsInFlight_ = 0;
  readingRun_ = true;
  stopping_ = false;
  if (!view_) thread_ = std::thread(&CReadAheadReader::ReaderLoop, this);
}

bool CReadAheadReader::ExtentAt(size_t index, ReadExtent* extent) {
  if (index < knownBase_) return false;
  while (knownBase_ + known_.size() <= index) {
    ReadExtent more;
    if (seriesEnded_ || !nextExtent_ || !nextExtent_(&more)) {
      seriesEnded_ = true;
      return false;
    }
    known_.push_back(more);
  }
  *extent = known_[index - knownBase_];
  return true;
}

CReadAheadReader::Position CReadAheadReader::Normalize(Position at) {
  ReadExtent extent;
  while (!at.end) {
    if (!ExtentAt(at.extent, &extent)) {
      at.end = true;
    } else if (at.offset >= extent.sectorCount) {
      ++at.extent;
      at.offset = 0;
    } else {
      break;
    }
  }
  return at;
}

void CReadAheadReader::ReaderLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    readerWake_.wait(lock, [this] { return ReaderMayGo(); });
    if (stopping_) return;
    readingRun_ = true;
    readAt_ = Normalize(readAt_);
    if (readAt_.end) {
      callerWake_.notify_all();
      continue;
    }
    const std::vector<size_t> batch = TakeBatch();
    const uint64_t generation = generation_;
    ++readsInFlight_;
    lock.unlock();

    ReadBatch(batch);

    lock.lock();
    --readsInFlight_;
    for (const size_t index : batch) {
      if (generation == generation_ && !stopping_) {
        filled_.push_back(index);
      } else {
        freeSlots_.push_back(index);
      }
    }
    callerWake_.notify_all();
  }
}

ReadChunk& CReadAheadReader::PlaceChunk(size_t slot, const ReadExtent& extent, uint64_t zeros) {
  constexpr uint64_t kMaxZeroChunkSectors = uint64_t{1} << 30;
  ReadChunk& chunk = slots_[slot].chunk;
  chunk = ReadChunk();
  chunk.extentIndex = readAt_.extent;
  chunk.extentOffset = readAt_.offset;
  chunk.firstSector = extent.firstSector + readAt_.offset;
  chunk.extentSectors = extent.sectorCount;
  chunk.knownZeros = zeros != 0;
  if (chunk.knownZeros) {
    chunk.sectorCount = static_cast<uint32_t>(std::min(zeros, kMaxZeroChunkSectors));
    chunk.sectorsRead = chunk.sectorCount;
  } else {
    chunk.sectorCount = static_cast<uint32_t>(
        std::min<uint64_t>(chunkSectors_, extent.sectorCount - readAt_.offset));
    chunk.data = slots_[slot].bytes.data();
  }
  readAt_.offset += chunk.sectorCount;
  return chunk;
}

uint64_t CReadAheadReader::KnownZerosAtReadPosition(const ReadExtent& extent) const {
  if (!knownZeros_) return 0;
  const uint64_t left = extent.sectorCount - readAt_.offset;
  return std::min(knownZeros_(extent.firstSector + readAt_.offset, left), left);
}

// The chunk at the read position, and when it ends its extent and that is
// short, the whole extents after it that lie inside one chunk's reach from
// its first sector (one per free buffer): many small free extents close to
// each other are then read at once. A run of known zeros is a batch of its
// own, and ends a batch of reads before it. Under mutex_; moves the read
// position past them.
std::vector<size_t> CReadAheadReader::TakeBatch() {
  std::vector<size_t> batch;
  ReadExtent extent;
  ExtentAt(readAt_.extent, &extent);
  if (const uint64_t zeros = KnownZerosAtReadPosition(extent)) {
    const size_t slot = freeSlots_.back();
    freeSlots_.pop_back();
    PlaceChunk(slot, extent, zeros);
    batch.push_back(slot);
    if (freeSlots_.empty()) readingRun_ = false;
    return batch;
  }
  for (;;) {
    const size_t slot = freeSlots_.back();
    freeSlots_.pop_back();
    const ReadChunk& chunk = PlaceChunk(slot, extent, 0);
    batch.push_back(slot);
    if (freeSlots_.empty() || readAt_.offset < extent.sectorCount) break;
    const uint64_t reachEnd = slots_[batch.front()].chunk.firstSector + chunkSectors_;
    if (!ExtentAt(readAt_.extent + 1, &extent) || extent.sectorCount == 0 ||
        extent.firstSector < chunk.firstSector + chunk.sectorCount ||
        extent.firstSector >= reachEnd || extent.sectorCount > reachEnd - extent.firstSector) {
      break;
    }
    const Position joined = readAt_;
    ++readAt_.extent;
    readAt_.offset = 0;
    if (KnownZerosAtReadPosition(extent) != 0) {
      readAt_ = joined;  // the next extent's zeros come as a chunk of their own
      break;
    }
  }
  if (freeSlots_.empty()) readingRun_ = false;
  return batch;
}

// One read for a batch of several chunks (from the first one's first sector
// to the last one's end, into the span buffer), each chunk's sectors then
// copied into its own buffer; a single chunk, or a batch whose span cannot
// be read whole, is read chunk by chunk. Reader's thread, without the lock.
void CReadAheadReader::ReadBatch(const std::vector<size_t>& batch) {
  if (batch.size() > 1 && read_) {
    const ReadChunk& first = slots_[batch.front()].chunk;
    const ReadChunk& last = slots_[batch.back()].chunk;
    const uint32_t spanSectors =
        static_cast<uint32_t>(last.firstSector + last.sectorCount - first.firstSector);
    uint32_t got = 0;
    if (read_(span_.data(), first.firstSector, spanSectors, &got) == kErrorSuccess &&
        got == spanSectors) {
      for (const size_t index : batch) {
        Slot& slot = slots_[index];
        std::copy_n(span_.data() + (slot.chunk.firstSector - first.firstSector) * bytesPerSector_,
                    size_t{slot.chunk.sectorCount} * bytesPerSector_, slot.bytes.data());
        slot.chunk.sectorsRead = slot.chunk.sectorCount;
      }
      return;
    }
  }
  for (const size_t index : batch) {
    Slot& slot = slots_[index];
    if (slot.chunk.knownZeros) continue;
    uint32_t got = 0;
    slot.chunk.error = read_ ? read_(slot.bytes.data(), slot.chunk.firstSector,
                                     slot.chunk.sectorCount, &got)
                             : kErrorReadFault;
    slot.chunk.sectorsRead = std::min(got, slot.chunk.sectorCount);
  }
}

void CReadAheadReader::ReleaseHeldSlot() {
  if (held_ == SIZE_MAX) return;
  freeSlots_.push_back(held_);
  held_ = SIZE_MAX;
  if (ReaderMayGo()) readerWake_.notify_one();
}

bool CReadAheadReader::NextInPlace(ReadChunk* chunk) {
  if (stopping_) return false;
  readAt_ = Normalize(readAt_);
  if (readAt_.end) return false;
  ReadExtent extent;
  ExtentAt(readAt_.extent, &extent);
  held_ = 0;
  const uint64_t zeros = KnownZerosAtReadPosition(extent);
  ReadChunk& next = PlaceChunk(held_, extent, zeros);
  if (next.knownZeros) {
    // nothing to show or read
  } else if (const uint8_t* inPlace = view_(next.firstSector, next.sectorCount)) {
    next.data = inPlace;
    next.sectorsRead = next.sectorCount;
  } else {
    uint32_t got = 0;
    next.error = read_ ? read_(slots_[held_].bytes.data(), next.firstSector, next.sectorCount, &got)
                       : kErrorReadFault;
    next.sectorsRead = std::min(got, next.sectorCount);
  }
  while (knownBase_ < next.extentIndex && !known_.empty()) {
    known_.pop_front();
    ++knownBase_;
  }
  *chunk = next;
  return true;
}

void CReadAheadReader::SkipInPlace(uint64_t sectors) {
  if (stopping_ || held_ == SIZE_MAX) return;
  const ReadChunk& last = slots_[held_].chunk;
  ReadExtent extent;
  if (!ExtentAt(last.extentIndex, &extent)) return;
  const uint64_t chunkEnd = last.extentOffset + last.sectorCount;
  readAt_.extent = last.extentIndex;
  readAt_.offset = chunkEnd + std::min(sectors, extent.sectorCount - chunkEnd);
}

bool CReadAheadReader::Next(ReadChunk* chunk) {
  if (view_) return NextInPlace(chunk);
  std::unique_lock<std::mutex> lock(mutex_);
  ReleaseHeldSlot();
  callerWake_.wait(lock, [this] {
    return stopping_ || !filled_.empty() || (readAt_.end && readsInFlight_ == 0);
  });
  if (stopping_ || filled_.empty()) return false;
  held_ = filled_.front();
  filled_.pop_front();
  // The caller's queue running dry is news for a reader waiting for a batch.
  if (filled_.empty() && ReaderMayGo()) readerWake_.notify_one();
  *chunk = slots_[held_].chunk;
  // Extents before this chunk's are never read again.
  while (knownBase_ < chunk->extentIndex && !known_.empty()) {
    known_.pop_front();
    ++knownBase_;
  }
  return true;
}

void CReadAheadReader::Skip(uint64_t sectors) {
  if (sectors == 0) return;
  if (view_) return SkipInPlace(sectors);
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_ || held_ == SIZE_MAX) return;
  // The skip stays inside the extent of the chunk last handed out.
  const ReadChunk& last = slots_[held_].chunk;
  ReadExtent extent;
  if (!ExtentAt(last.extentIndex, &extent)) return;  // known while its chunk is held
  const uint64_t chunkEnd = last.extentOffset + last.sectorCount;
  Position target;
  target.extent = last.extentIndex;
  target.offset = chunkEnd + std::min(sectors, extent.sectorCount - chunkEnd);
  ReleaseHeldSlot();
  for (size_t index : filled_) freeSlots_.push_back(index);
  filled_.clear();
  readAt_ = target;
  ++generation_;
  readerWake_.notify_one();
}

void CReadAheadReader::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    readerWake_.notify_all();
    callerWake_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}
