// The registry of structure walks (one case a type) and the window over the
// carve context's source through which the carver hands a would-be file to
// its walk.
#include "carving/structure_walk.h"

#include <algorithm>

#include "carving/carve_rules.h"
#include "carving/file_types.h"
#include "carving/format_walks.h"
#include "carving/source_byte_window.h"

// The walks, one file per format family.
uint64_t WalkJpeg(ByteWindow& window);      // jpeg.cpp
uint64_t WalkPng(ByteWindow& window);       // png.cpp
uint64_t WalkGif(ByteWindow& window);       // gif.cpp
uint64_t WalkIsoMedia(ByteWindow& window);  // iso_media.cpp
uint64_t WalkMatroska(ByteWindow& window);  // matroska.cpp
uint64_t WalkRiff(ByteWindow& window);      // riff.cpp

// Several types share one walk: the five ISO media types, WAV and AVI, and the three MPEG audio
// types. Any type not listed answers nullptr.
StructureWalkFn StructureWalkForType(uint32_t type) {
  switch (type) {
    case kTypeJpeg:
      return WalkJpeg;
    case kTypePng:
      return WalkPng;
    case kTypeGif:
      return WalkGif;
    case kTypeMp4:
    case kType3gpp:
    case kTypeQuickTime:
    case kTypeHeif:
    case kTypeM4a:
      return WalkIsoMedia;
    case kTypeMatroska:
      return WalkMatroska;
    case kTypeWav:
    case kTypeAvi:
      return WalkRiff;
    case kTypeMp3Id3:
    case kTypeMp3Frames:
    case kTypeMpegAudioLayer2:
      return WalkMp3;
    case kTypeFlv:
      return WalkFlv;
    case kTypeRealMedia:
      return WalkRealMedia;
    case kTypeTiff:
      return WalkTiff;
    case kTypePhotoshop:
      return WalkPhotoshop;
    case kTypeOgg:
      return WalkOgg;
    case kTypeFlac:
      return WalkFlac;
    case kTypeAiff:
      return WalkAiff;
    case kTypeWebp:
      return WalkWebP;
    default:
      return nullptr;
  }
}

namespace {

// With sectors larger than this, a block still holds one whole sector.
constexpr uint32_t kBlockBytes = 65536;

}  // namespace

SourceByteWindow::SourceByteWindow(CarveContext& context, uint64_t limitBytes) : context_(context) {
  const uint32_t sectorSize = context.sectorSize;
  // Without a source or a sector size, the limit stays 0 and the cache stays empty. Every Read
  // then answers 0 before it could divide by the cache size.
  if (context.source == nullptr || sectorSize == 0) return;
  // For example, 512-byte sectors give 128 sectors a block and 4096-byte sectors give 16.
  sectorsPerBlock_ = std::max<uint32_t>(1, kBlockBytes / sectorSize);
  cache_.resize(static_cast<size_t>(sectorsPerBlock_) * sectorSize);
  const uint64_t total = context.source->totalSectors;
  const uint64_t sectorsLeft = total > context.startSector ? total - context.startSector : 0;
  // Saturates at UINT64_MAX instead of wrapping when the source is huge.
  const uint64_t bytesLeft =
      sectorsLeft > UINT64_MAX / sectorSize ? UINT64_MAX : sectorsLeft * sectorSize;
  limit_ = std::min(limitBytes, bytesLeft);
}

bool SourceByteWindow::LoadBlock(uint64_t block) {
  // A block that failed to load keeps cachedBytes_ at 0, so it is answered as empty and not read
  // again.
  if (cachedBlock_ == block) return cachedBytes_ > 0;
  const uint64_t blockBytes = cache_.size();
  const uint64_t blockStart = block * blockBytes;
  // The last block is cut at the limit: a limit of 100000 bytes gives block 1 34464 bytes, read as
  // 68 whole 512-byte sectors.
  const uint64_t bytesWanted = std::min<uint64_t>(blockBytes, limit_ - blockStart);
  const uint32_t sectorSize = context_.sectorSize;
  const uint32_t sectors = static_cast<uint32_t>((bytesWanted + sectorSize - 1) / sectorSize);
  // Set before the read so that a failing read leaves an empty block behind.
  cachedBlock_ = block;
  cachedBytes_ = 0;
  const uint64_t firstSector = context_.startSector + block * sectorsPerBlock_;
  if (!ReadContextSectors(context_, firstSector, sectors, cache_.data())) return false;
  cachedBytes_ = static_cast<size_t>(bytesWanted);
  sectorsRead_ += sectors;
  // The running total of sectors is passed, not this block's count. A non-zero answer sets
  // stopped_, which ends this Read and every later one.
  if (ReportRuleProgress(context_, sectorsRead_) != 0) {
    stopped_ = true;
    return false;
  }
  return true;
}

size_t SourceByteWindow::Read(uint64_t offset, uint8_t* out, size_t length) {
  size_t done = 0;
  while (done < length && !stopped_ && offset < limit_) {
    const uint64_t block = offset / cache_.size();
    if (!LoadBlock(block)) break;
    const size_t inBlock = static_cast<size_t>(offset - block * cache_.size());
    // Past the bytes the block holds, nothing more can come, so the count falls short of length.
    if (inBlock >= cachedBytes_) break;
    // Bounded by the rest of the block; the loop then moves on to the next block.
    const size_t take = std::min(length - done, cachedBytes_ - inBlock);
    std::copy_n(cache_.data() + inBlock, take, out + done);
    done += take;
    offset += take;
  }
  return done;
}
