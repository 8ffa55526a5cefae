/*
 * Finds deleted files on an NTFS volume by reading its master file table directly, and copies them
 * back out. OpenImage or OpenDisk fix the source and its sector size, then OpenVolume reads the
 * boot sector for the geometry and locates the table's runs from its first record. Scan opens the
 * log, and ScanMft reads those runs in chunks. Each deleted file record becomes an entry, and the
 * folders on its parent chain are collected; after every chunk, RunFolderPass files an entry for
 * each collected folder. Copying, the allocation bitmap and the log questions reuse the same
 * geometry and the open log.
 */
#include "engines/ntfs/ntfs_quick_scan.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engines/ntfs/ntfs_bitmap.h"
#include "engines/ntfs/ntfs_record_facts.h"
#include "engines/restore.h"
#include "platform/platform.h"

using namespace ntfs;

namespace {

// The record LoadAllocationMap reads the cluster bitmap from.
constexpr uint32_t kBitmapRecord = 6;
// Records up to this number are never reported, neither as deleted files nor as folders.
constexpr uint32_t kLastSystemRecord = 11;
// Records read per ScanChunk call; chunkBuffer_ holds this many, e.g. 1 MiB for 1024-byte records.
constexpr uint32_t kChunkRecords = 1024;
// Bytes read at the volume start for the boot sector: 8 sectors of 512 bytes, or a single
// 4096-byte one.
constexpr uint32_t kBootReadBytes = 4096;
// Upper bound on a non-resident attribute list read by AppendListedExtents.
constexpr uint32_t kMaxListBytes = 256 * 1024;
// The remaining-time estimate is recomputed at most once per this many milliseconds.
constexpr uint32_t kEstimateIntervalMs = 5000;
// Internal results returned through WinError; LocateData turns both into kErrorInvalidData, and
// AddFolderEntry tells kNotARecord apart from read errors.
constexpr int32_t kNotARecord = -1;
constexpr int32_t kNoAttribute = -100;
// Deeper than any real folder tree (a path holds at most 32,767 characters);
// bounds the parent walk on a hostile chain that never reaches the root.
constexpr uint32_t kMaxFolderDepth = 4096;

// value & (value - 1) clears the lowest set bit, so only a single set bit leaves zero; zero itself
// is excluded.
bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The record size the boot sector gives at 0x40: clusters when positive,
// 2^-n bytes when negative. 0 when the field holds nothing usable.
uint32_t BootRecordSize(const uint8_t* boot, uint32_t clusterBytes, uint32_t bytesPerSector) {
  // Signed byte: e.g. 0xF6 is -10, giving 1 << 10 = 1024 bytes; 2 on a 4096-byte cluster gives
  // 8192 and is refused by the 4096 cap.
  const int8_t field = static_cast<int8_t>(boot[0x40]);
  uint64_t size = 0;
  if (field > 0) size = uint64_t{static_cast<uint32_t>(field)} * clusterBytes;
  // The -16 floor keeps the shift well defined; anything below leaves size 0 and is refused.
  if (field < 0 && field >= -16) size = uint64_t{1} << (-field);
  // A size that is not a whole number of sectors is refused too, e.g. 1024-byte records on
  // 4096-byte sectors, so ReadBootGeometry falls back.
  if (size < 1024 || size > 4096 || !IsPowerOfTwo(static_cast<uint32_t>(size)) ||
      size % bytesPerSector != 0) {
    return 0;
  }
  return static_cast<uint32_t>(size);
}

// Fills the fields that every entry of this engine shares.
FoundEntry BaseEntry(uint16_t tag, uint32_t recordNumber) {
  FoundEntry entry = MakeEmptyEntry();
  entry.volumeTag = tag;
  entry.engineKind = kEngineNtfsQuick;
  entry.id = recordNumber;
  return entry;
}

}  // namespace

CFastNtfsRecovery::CFastNtfsRecovery() = default;

// The log is closed before the source it was filled from.
CFastNtfsRecovery::~CFastNtfsRecovery() {
  log_.Close();
  CloseSource(source_);
}

// ------------------------------------------------------------- opening ----

WinError CFastNtfsRecovery::OpenImage(const char16_t* path, uint16_t tag) {
  // An image is read in 512-byte sectors with the volume starting at its sector 0 and spanning the
  // whole source.
  if (path == nullptr) return kErrorInvalidParameter;
  CloseSource(source_);
  opened_ = false;
  volumeTag_ = tag;
  const WinError result = OpenImageSource(source_, path);
  if (result != kErrorSuccess) return result;
  sourceSectorBytes_ = 512;
  firstSector_ = 0;
  volumeSectors_ = source_.totalSectors;
  // Unlike OpenDisk, a geometry failure is returned to the caller here.
  return OpenVolume();
}

WinError CFastNtfsRecovery::OpenDisk(uint32_t disk, uint64_t firstSector, uint64_t sectorCount,
                                     uint16_t tag) {
  // opened_ stays false until OpenVolume succeeds; Scan and LocateData check it.
  CloseSource(source_);
  opened_ = false;
  volumeTag_ = tag;
  const WinError result = OpenDiskSource(source_, disk);
  if (result != kErrorSuccess) return result;
  sourceSectorBytes_ = NtfsDiskSectorBytes(source_);
  firstSector_ = firstSector;
  volumeSectors_ = sectorCount;
  (void)OpenVolume();  // the geometry's failure shows in the later calls
  return result;
}

WinError CFastNtfsRecovery::OpenVolume() {
  // max keeps at least one sector when the source sector is larger than the boot read.
  const uint32_t sectors = std::max<uint32_t>(1, kBootReadBytes / sourceSectorBytes_);
  std::vector<uint8_t> boot(uint64_t{sectors} * sourceSectorBytes_);
  uint32_t got = 0;
  WinError result = ReadSourceSectors(boot.data(), firstSector_, sectors, &got);
  // A short read counts as a read fault, since the geometry fields must all be present.
  if (result == kErrorSuccess && got != sectors) result = kErrorReadFault;
  if (result != kErrorSuccess) return result;
  result = ReadBootGeometry(boot.data());
  if (result != kErrorSuccess) return result;
  // Sized only after ReadBootGeometry set recordSize_; ScanChunk reads at most kChunkRecords
  // records into it.
  chunkBuffer_.assign(uint64_t{recordSize_} * kChunkRecords, 0);
  opened_ = true;
  // The open succeeds even when the table's runs cannot be found; mftExtents_ then stays empty and
  // a scan reads nothing.
  LoadMftExtents();
  return kErrorSuccess;
}

WinError CFastNtfsRecovery::ReadBootGeometry(const uint8_t* boot) {
  uint32_t bytesPerSector = Le16(boot + 0x0B);
  // A zero sector size is read as 512.
  if (bytesPerSector == 0) bytesPerSector = 512;
  const int8_t sectorsPerCluster = static_cast<int8_t>(boot[0x0D]);
  // Only the sector sizes NTFS is made with; anything else would size the
  // record reads from hostile data.
  if (bytesPerSector < 512 || bytesPerSector > 4096 || !IsPowerOfTwo(bytesPerSector) ||
      sectorsPerCluster <= 0 || !IsPowerOfTwo(static_cast<uint32_t>(sectorsPerCluster)) ||
      bytesPerSector % sourceSectorBytes_ != 0) {
    return kErrorInvalidParameter;
  }
  bytesPerSector_ = bytesPerSector;
  sectorsPerCluster_ = static_cast<uint32_t>(sectorsPerCluster);
  clusterBytes_ = bytesPerSector_ * sectorsPerCluster_;
  recordSize_ = BootRecordSize(boot, clusterBytes_, bytesPerSector_);
  // Fallback when the boot field is unusable: 1024 bytes on 512-byte sectors, otherwise one
  // sector.
  if (recordSize_ == 0) recordSize_ = bytesPerSector_ == 512 ? 1024 : bytesPerSector_;
  // Exact division: bytesPerSector_ is a multiple of the source sector, and recordSize_ a multiple
  // of bytesPerSector_; e.g. 1024 / 512 = 2.
  sectorsPerRecord_ = recordSize_ / sourceSectorBytes_;
  sectorsPerClusterOnSource_ = clusterBytes_ / sourceSectorBytes_;
  // The total at 0x28 counts volume sectors, so it is divided by the volume's own sectors per
  // cluster, not the source's.
  volumeClusters_ = Le64(boot + 0x28) / sectorsPerCluster_;
  const uint64_t mftCluster = Le64(boot + 0x30);
  // E.g. table cluster 786432 with 8 source sectors per cluster lies at firstSector_ + 6291456; an
  // out-of-range cluster falls back to the volume's first sector.
  mftSector_ = mftCluster < static_cast<uint64_t>(kMaxCluster)
                   ? firstSector_ + mftCluster * sectorsPerClusterOnSource_
                   : firstSector_;
  return kErrorSuccess;
}

void CFastNtfsRecovery::LoadMftExtents() {
  mftExtents_.clear();
  std::vector<uint8_t> record;
  bool damaged = false;
  // Reads the table's own record at the located sector; any failure leaves no extents.
  if (ReadRecordAt(mftSector_, &record, &damaged) != kErrorSuccess) return;
  NtfsAttributeData data;
  // A missing or resident $DATA leaves the extent list empty.
  if (FindAttribute(record, kAttrData, &data) != kErrorSuccess || data.resident) return;
  mftExtents_ = data.extents;
  // A fragmented table keeps further extents in records that only the first
  // extent can locate: resolve once more with it in place.
  NtfsAttributeData full;
  // On the first pass mftExtents_ was empty, so RecordSector could not place records that the
  // attribute list names; the larger total of the two results is kept.
  if (FindAttribute(record, kAttrData, &full) == kErrorSuccess && !full.resident &&
      TotalClusters(full.extents) > TotalClusters(mftExtents_)) {
    mftExtents_ = full.extents;
  }
}

// ----------------------------------------------------------- records ----

WinError CFastNtfsRecovery::ReadSourceSectors(void* buffer, uint64_t start, uint32_t count,
                                              uint32_t* sectorsRead) {
  return ReadSectors(source_, buffer, start, count, sourceSectorBytes_, sectorsRead);
}

WinError CFastNtfsRecovery::ReadRecordAt(uint64_t sector, std::vector<uint8_t>* record,
                                         bool* damaged) {
  return ReadNtfsRecord(Reader(), sector, sectorsPerRecord_, recordSize_, record, damaged);
}

bool CFastNtfsRecovery::RecordSector(uint32_t recordNumber, uint64_t* sector) const {
  // Walks the runs adding their byte lengths; e.g. records of 1024 bytes, clusters of 4096,
  // 512-byte sectors: record 10 is at offset 10240, past a first run of 2 clusters (8192 bytes),
  // so in a second run at cluster 100 it lies at firstSector_ + 800 + 4.
  const uint64_t offset = uint64_t{recordNumber} * recordSize_;  // bytes into the table
  uint64_t extentStart = 0;
  for (const ClusterExtent& extent : mftExtents_) {
    const uint64_t extentBytes = extent.clusterCount * clusterBytes_;
    if (offset < extentStart + extentBytes) {
      // A record in a sparse or out-of-range run has no sector.
      if (extent.sparse || extent.firstCluster < 0 || extent.firstCluster >= kMaxCluster) {
        return false;
      }
      *sector = firstSector_ + static_cast<uint64_t>(extent.firstCluster) * sectorsPerClusterOnSource_ +
                (offset - extentStart) / sourceSectorBytes_;
      return true;
    }
    extentStart += extentBytes;
  }
  // Record numbers past the last run are not in the table.
  return false;
}

WinError CFastNtfsRecovery::ReadRecordByNumber(uint32_t recordNumber, std::vector<uint8_t>* record,
                                               bool* damaged) {
  uint64_t sector = 0;
  // Reported as kNotARecord so callers can tell "no such record" from a read failure.
  if (!RecordSector(recordNumber, &sector)) return kNotARecord;
  return ReadRecordAt(sector, record, damaged);
}

WinError CFastNtfsRecovery::FindAttribute(const std::vector<uint8_t>& record, uint32_t type,
                                          NtfsAttributeData* out) {
  *out = NtfsAttributeData();
  // Walks the attributes once, keeping the first attribute list it sees and stopping at the first
  // unnamed attribute of `type`.
  const RecordHeader header = ReadRecordHeader(record.data());
  AttributeWalker walker(record.data(), recordSize_, header.firstAttribute);
  Attribute attribute;
  Attribute list;
  bool haveList = false;
  bool found = false;
  WalkStep step;
  while ((step = walker.Next(&attribute)) == WalkStep::Attribute) {
    if (attribute.type == kAttrAttributeList && !haveList) {
      list = attribute;
      haveList = true;
    } else if (attribute.type == type && attribute.nameLength == 0) {
      found = true;
      break;
    }
  }
  // Because the loop breaks on a match, a corrupt walk fails only when the attribute was not yet
  // found.
  if (step == WalkStep::Corrupt) return kErrorInvalidData;
  if (found && !attribute.nonResident) {
    out->resident = true;
    // Resident values are copied, so `out` does not point into `record`.
    out->value.assign(attribute.value, attribute.value + attribute.valueLength);
    out->realSize = attribute.valueLength;
    return kErrorSuccess;
  }
  if (found) {
    // The extents of the piece held in this record; an attribute list below may replace them.
    out->extents = ToExtents(DecodeRunList(attribute.bytes, attribute.length, bytesPerSector_));
    out->realSize = attribute.realSize;
  }
  // When the list yields extents they replace the base ones, since its entries include the piece
  // in this record too; realSize is taken from the list only when this record had no piece.
  if (haveList) {
    NtfsAttributeData listed;
    if (AppendListedExtents(record, list, type, &listed) == kErrorSuccess &&
        !listed.extents.empty()) {
      if (!found) out->realSize = listed.realSize;
      out->extents = std::move(listed.extents);
      return kErrorSuccess;
    }
  }
  // kNoAttribute only when neither the record nor its list held the attribute.
  return found ? kErrorSuccess : kNoAttribute;
}

// Gathers the extents of every piece of the unnamed attribute `type` that
// the attribute list names, in list order. Pieces in other records are read
// from those records alone: their own lists are never followed, so no chain
// of lists can recurse.
WinError CFastNtfsRecovery::AppendListedExtents(const std::vector<uint8_t>& record,
                                                const Attribute& list, uint32_t type,
                                                NtfsAttributeData* out) {
  std::vector<uint8_t> listData;
  if (list.nonResident) {
    std::vector<ClusterExtent> listExtents =
        ToExtents(DecodeRunList(list.bytes, list.length, bytesPerSector_));
    // The read is capped at kMaxListBytes however large the list claims to be.
    const uint64_t bytes = std::min<uint64_t>(list.realSize, kMaxListBytes);
    const WinError result = ReadExtents(listExtents, bytes, &listData);
    if (result != kErrorSuccess) return result;
  } else {
    listData.assign(list.value, list.value + list.valueLength);
  }
  // List entries naming this record are read from `record` itself instead of being read again.
  const uint32_t self = ReadRecordHeader(record.data()).number;
  const std::vector<AttributeListEntry> entries =
      ParseAttributeList(listData.data(), static_cast<uint32_t>(listData.size()));
  std::vector<uint8_t> other;
  for (const AttributeListEntry& entry : entries) {
    if (entry.type != type || entry.nameLength != 0) continue;
    const std::vector<uint8_t>* holder = &record;
    if (entry.recordNumber != self) {
      bool damaged = false;
      // A piece whose record cannot be read is skipped, and the remaining entries still add
      // theirs.
      if (ReadRecordByNumber(entry.recordNumber, &other, &damaged) != kErrorSuccess) continue;
      holder = &other;
    }
    const RecordHeader header = ReadRecordHeader(holder->data());
    AttributeWalker walker(holder->data(), recordSize_, header.firstAttribute);
    Attribute piece;
    while (walker.Next(&piece) == WalkStep::Attribute) {
      // Only the piece starting at the VCN the entry names is taken, so each entry adds at most
      // one run list.
      if (piece.type != type || piece.nameLength != 0 || !piece.nonResident ||
          piece.startVcn != entry.startVcn) {
        continue;
      }
      // The piece at VCN 0 carries the attribute's real size.
      if (piece.startVcn == 0) out->realSize = piece.realSize;
      const std::vector<ClusterExtent> extents =
          ToExtents(DecodeRunList(piece.bytes, piece.length, bytesPerSector_));
      out->extents.insert(out->extents.end(), extents.begin(), extents.end());
      break;
    }
  }
  // Succeeds even with no extents gathered; FindAttribute checks for an empty result.
  return kErrorSuccess;
}

NtfsSectorReader CFastNtfsRecovery::Reader() {
  NtfsSectorReader reader;
  // Goes through the virtual ReadSourceSectors, so a test override reaches record and data reads
  // too; the reader holds `this` and must not outlive the engine.
  reader.read = [this](void* buffer, uint64_t start, uint32_t count, uint32_t* got) {
    return ReadSourceSectors(buffer, start, count, got);
  };
  reader.sectorBytes = sourceSectorBytes_;
  reader.sourceBytes = SourceBytes(source_, sourceSectorBytes_);
  return reader;
}

WinError CFastNtfsRecovery::ReadExtents(const std::vector<ClusterExtent>& extents, uint64_t bytes,
                                        std::vector<uint8_t>* out) {
  try {
    out->clear();
    // reserve may throw for a large `bytes`; callers cap it at the list limit or the volume's
    // bitmap size.
    out->reserve(bytes);
  } catch (const std::bad_alloc&) {
    return kErrorNotEnoughMemory;
  }
  uint64_t delivered = 0;
  return DeliverNtfsExtents(
      Reader(), extents, firstSector_, sectorsPerClusterOnSource_, bytes,
      [out](const uint8_t* data, uint32_t count) {
        // Pieces arrive in extent order and are appended as they come.
        out->insert(out->end(), data, data + count);
        return kErrorSuccess;
      },
      &delivered);
}

// -------------------------------------------------------------- scan ----

WinError CFastNtfsRecovery::SetCallbacks(ScanProgressFn scanProgress, FileProgressFn fileProgress,
                                         void* userData, int32_t weight) {
  scanProgress_ = scanProgress;
  restoreProgress_ = fileProgress;
  userData_ = userData;
  // Only a weight of 100 turns on the remaining-time estimate in ReportScanProgress.
  progressWeight_ = weight;
  return kErrorSuccess;
}

WinError CFastNtfsRecovery::Scan(const char16_t* logName) {
  const std::u16string name =
      logName != nullptr ? std::u16string(logName)
                         : FormatLogName(kLogPrefixFast, static_cast<int64_t>(firstSector_),
                                         platform::GetLocalTime());
  const WinError result = log_.Open(name, volumeTag_);
  if (result != kErrorSuccess) return result;
  // With a name, the existing log is opened and nothing is scanned.
  if (logName != nullptr) return kErrorSuccess;
  // No source at all is an invalid handle; an open source whose geometry failed (OpenDisk ignores
  // that) is a read fault.
  if (!opened_) return source_.handle == platform::kInvalidHandle ? kErrorInvalidHandle
                                                                  : kErrorReadFault;
  PrepareScanLog(*log_.Log());
  return ScanMft();
}

WinError CFastNtfsRecovery::ScanMft() {
  // Per-scan state is cleared so a second Scan starts with no folders or cached parents.
  folderSet_.clear();
  folderSeen_.clear();
  parentCache_.clear();
  uint64_t total = 0;
  for (const ClusterExtent& extent : mftExtents_) {
    // The total includes sparse and unreadable runs, which the loop below marks done without
    // reading, so the percentage still reaches 100.
    total += std::min<uint64_t>(extent.clusterCount, kMaxCluster) * sectorsPerClusterOnSource_;
  }
  uint64_t done = 0;
  // -1 means no estimate yet.
  secondsLeft_ = -1;
  scanStartTick_ = lastEstimateTick_ = platform::TickCount();
  // E.g. 1024 records of 2 sectors: chunks of 2048 sectors.
  const uint64_t chunkSectors = uint64_t{kChunkRecords} * sectorsPerRecord_;
  const uint64_t volumeEnd = firstSector_ + volumeSectors_;
  for (const ClusterExtent& extent : mftExtents_) {
    const uint64_t sectors =
        std::min<uint64_t>(extent.clusterCount, kMaxCluster) * sectorsPerClusterOnSource_;
    if (extent.sparse || extent.firstCluster < 0 || extent.firstCluster >= kMaxCluster) {
      done += sectors;
      continue;
    }
    const uint64_t start =
        firstSector_ + static_cast<uint64_t>(extent.firstCluster) * sectorsPerClusterOnSource_;
    // A hostile run list may point past the volume: only what lies inside
    // it is read, so the walk ends in time.
    const uint64_t readable = start >= volumeEnd ? 0 : std::min(sectors, volumeEnd - start);
    // The part of a run lying past the volume counts as done.
    done += sectors - readable;
    for (uint64_t offset = 0; offset < readable;) {
      const uint64_t count = std::min(readable - offset, chunkSectors);
      // A trailing partial record is dropped: a final count of 1 sector with 2 per record gives 0
      // records, and ScanChunk returns at once.
      const WinError result = ScanChunk(start + offset, static_cast<uint32_t>(count / sectorsPerRecord_));
      if (result != kErrorSuccess) return result;
      offset += count;
      done += count;
      const int32_t answer = ReportScanProgress(done, total);
      // A non-zero answer from the progress callback stops the scan and is returned unchanged.
      if (answer != 0) return answer;
    }
  }
  // Folder entries are added only after all file records, once the folder set is complete from
  // every file's chain.
  RunFolderPass();
  if (log_.Error() != kErrorSuccess) return log_.Error();
  // Success only when every record reached the log's files.
  const WinError flushError = log_.Log()->FlushLog();
  if (flushError != kErrorSuccess) return flushError;
  if (scanProgress_ == nullptr) return kErrorSuccess;
  // The final report's answer becomes the scan's result.
  return scanProgress_(userData_, 100, progressWeight_, secondsLeft_, 0, 0, 0, 0);
}

// Reads one chunk of records and parses each. When the chunk cannot be read
// whole, its records are read one by one and the unreadable ones skipped, so
// one bad sector costs only the records it holds.
WinError CFastNtfsRecovery::ScanChunk(uint64_t sector, uint32_t records) {
  if (records == 0) return kErrorSuccess;
  // Never more than chunkBuffer_ holds, since ScanMft passes at most kChunkRecords records.
  const uint32_t sectors = records * sectorsPerRecord_;
  uint32_t got = 0;
  const WinError result = ReadSourceSectors(chunkBuffer_.data(), sector, sectors, &got);
  std::vector<bool> readable(records, true);
  if (result != kErrorSuccess || got != sectors) {
    for (uint32_t i = 0; i < records; ++i) {
      uint32_t one = 0;
      const WinError single = ReadSourceSectors(chunkBuffer_.data() + uint64_t{i} * recordSize_,
                                                sector + uint64_t{i} * sectorsPerRecord_,
                                                sectorsPerRecord_, &one);
      // A record counts as readable only when all its sectors arrived.
      readable[i] = single == kErrorSuccess && one == sectorsPerRecord_;
    }
  }
  for (uint32_t i = 0; i < records; ++i) {
    if (readable[i]) {
      ParseFileRecord(chunkBuffer_.data() + uint64_t{i} * recordSize_,
                      sector + uint64_t{i} * sectorsPerRecord_);
      // A log write failure stops the scan at once; ScanMft returns the log's error.
      if (log_.Error() != kErrorSuccess) return log_.Error();
    }
  }
  return kErrorSuccess;
}

void CFastNtfsRecovery::ParseFileRecord(uint8_t* record, uint64_t sector) {
  // The signature is checked before any header field is trusted.
  if (!HasFileSignature(record, recordSize_)) return;
  const RecordHeader header = ReadRecordHeader(record);
  if (header.flags != 0 || header.number <= kLastSystemRecord) return;  // deleted files only
  // Fixups are applied in place; a damaged record is marked not intact without checking its
  // content.
  const bool damaged = ApplyFixups(record, recordSize_) == FixupResult::Damaged;
  RecordFacts facts;
  // A record without a file name yields no entry.
  if (!GatherFacts(record, recordSize_, &facts) || !facts.names.found) return;

  FoundEntry entry = BaseEntry(volumeTag_, header.number);
  const FileNameInfo& first = facts.names.first;
  entry.clusterBytes = static_cast<int32_t>(clusterBytes_);
  entry.created = first.created;
  entry.modified = first.modified;
  entry.accessed = first.accessed;
  entry.size = FileSizeOf(facts);
  entry.entrySector = sector;
  entry.volumeStart = firstSector_;
  SetEntryName(entry, facts.names.name);
  // Registers the folders above the file and counts them: for a file in \A\B, the walk visits B
  // then A and stops at the root, giving depth 2 and the key (B, 2).
  const uint32_t depth = RegisterParentChain(first.parent);
  entry.dataIntact =
      damaged ? 0
              : CheckNtfsContent(Reader(), &source_, entry, facts.haveData ? &facts.data : nullptr,
                                 bytesPerSector_, firstSector_, sectorsPerClusterOnSource_);
  AppendEntry(entry, MakeFolderKey(first.parent, depth), false);
}

uint32_t CFastNtfsRecovery::RegisterParentChain(uint32_t parent) {
  uint32_t depth = 0;
  std::unordered_set<uint32_t> walked;  // this walk's folders: ends any cycle
  for (uint32_t folder = parent; folder != kRootRecord && depth < kMaxFolderDepth;) {
    if (!walked.insert(folder).second) break;
    // folderSeen_ keeps each folder once per scan; folderSet_ keeps the order they were first
    // seen.
    if (folderSeen_.insert(folder).second) folderSet_.push_back(folder);
    ++depth;
    const ParentLink link = LookUpParent(folder);
    // The chain ends at an unreadable record, one that is no longer a directory, or one naming
    // itself; that record is still counted in the depth.
    if (!link.readable || !link.directory || link.parent == folder) break;
    folder = link.parent;
  }
  return depth;
}

// A folder's own parent, read once per scan: the volume does not change
// while it is scanned, and files of one folder all ask for the same chain.
CFastNtfsRecovery::ParentLink CFastNtfsRecovery::LookUpParent(uint32_t recordNumber) {
  const auto cached = parentCache_.find(recordNumber);
  // Failures are cached too, so an unreadable folder costs one read per scan.
  if (cached != parentCache_.end()) return cached->second;
  ParentLink link;
  std::vector<uint8_t> record;
  bool damaged = false;
  if (ReadRecordByNumber(recordNumber, &record, &damaged) == kErrorSuccess) {
    link.readable = true;
    // The directory flag is read from the header, which is valid even when the facts below fail.
    link.directory = (ReadRecordHeader(record.data()).flags & kRecordDirectory) != 0;
    RecordFacts facts;
    link.parent = GatherFacts(record.data(), recordSize_, &facts) && facts.names.found
                      ? facts.names.first.parent
                      : recordNumber;  // no usable name: the chain ends here
  }
  parentCache_.emplace(recordNumber, link);
  return link;
}

void CFastNtfsRecovery::RunFolderPass() {
  // size() is re-read each time, so folders that AddFolderEntry registers during the pass are
  // handled as well; the pass stops on a log error.
  for (size_t i = 0; i < folderSet_.size() && log_.Error() == kErrorSuccess; ++i) {
    AddFolderEntry(folderSet_[i]);
  }
}

// The entry of one folder of the folder set: its own record's name and
// times when it is still a directory, a lost folder under the root when its
// record is gone, unreadable, corrupt or now holds a file (its files stay
// reachable either way).
void CFastNtfsRecovery::AddFolderEntry(uint32_t recordNumber) {
  std::vector<uint8_t> record;
  bool damaged = false;
  const WinError result = ReadRecordByNumber(recordNumber, &record, &damaged);
  if (result != kErrorSuccess) {
    // The flag is set only when the number lies outside the table's runs; other read errors give a
    // plain lost folder.
    AddLostFolder(recordNumber, result == kNotARecord);
    return;
  }
  // System records, the root among them, get no entry of their own.
  if (recordNumber <= kLastSystemRecord) return;
  const RecordHeader header = ReadRecordHeader(record.data());
  RecordFacts facts;
  if ((header.flags & kRecordDirectory) == 0 || !GatherFacts(record.data(), recordSize_, &facts) ||
      !facts.names.found) {
    AddLostFolder(recordNumber, false);
    return;
  }
  FoundEntry entry = BaseEntry(volumeTag_, recordNumber);
  const FileNameInfo& first = facts.names.first;
  entry.isFolder = 1;
  entry.clusterBytes = static_cast<int32_t>(clusterBytes_);
  entry.created = first.created;
  entry.modified = first.modified;
  entry.accessed = first.accessed;
  uint64_t sector = 0;
  RecordSector(recordNumber, &sector);
  entry.entrySector = sector;
  entry.volumeStart = firstSector_;
  SetEntryName(entry, facts.names.name);
  // The folder is filed like a file, by its own parent's chain depth.
  const uint32_t depth = RegisterParentChain(first.parent);
  AppendEntry(entry, MakeFolderKey(first.parent, depth), true);
}

void CFastNtfsRecovery::AddLostFolder(uint32_t recordNumber, bool withoutSignature) {
  FoundEntry entry = BaseEntry(volumeTag_, recordNumber);
  entry.isFolder = 1;
  // -1 cluster bytes makes EntryDataRuns refuse the entry.
  entry.clusterBytes = -1;
  entry.dataIntact = withoutSignature ? 1 : 0;
  SetEntryNameAnsi(entry, "LostFolder" + std::to_string(recordNumber));
  // Filed at the root, level 0, so the folder is listed even though its own parent is unknown.
  AppendEntry(entry, MakeFolderKey(kRootRecord, 0), true);
}

uint32_t CFastNtfsRecovery::AppendEntry(const FoundEntry& entry, FolderKey key, bool folder) {
  return log_.Append(entry, key, folder);
}

int32_t CFastNtfsRecovery::ReportScanProgress(uint64_t done, uint64_t total) {
  const uint32_t now = platform::TickCount();
  // Estimates only at full weight and at most every 5 s; the unsigned subtraction still works when
  // the tick count wraps.
  if (now - lastEstimateTick_ >= kEstimateIntervalMs && progressWeight_ == 100) {
    const uint64_t elapsed = (now - scanStartTick_) / 1000;
    // E.g. 1,000,000 sectors of 512 bytes in 10 s give 51,200,000 bytes per second, so 1,000,000
    // sectors left take 10 s.
    uint64_t rate = elapsed == 0 ? 0 : done * sourceSectorBytes_ / elapsed;
    // A rate of 1 avoids dividing by zero during the first second.
    if (rate == 0) rate = 1;
    secondsLeft_ = static_cast<int32_t>(
        std::min<uint64_t>((total - std::min(done, total)) * sourceSectorBytes_ / rate, INT32_MAX));
    lastEstimateTick_ = now;
  }
  // No callback or an empty table means nothing to report, and the scan continues.
  if (scanProgress_ == nullptr || total == 0) return 0;
  return scanProgress_(userData_, static_cast<int32_t>(std::min<uint64_t>(done * 100 / total, 100)),
                       progressWeight_, secondsLeft_, 0, 0, 0, 0);
}

// ------------------------------------------------------ data and copy ----

WinError CFastNtfsRecovery::LocateData(const FoundEntry& file, NtfsAttributeData* data) {
  if (!opened_) return kErrorInvalidHandle;
  std::vector<uint8_t> record;
  bool damaged = false;
  // The record is read again at the sector stored in the entry, not looked up by number.
  const WinError result = ReadRecordAt(file.entrySector, &record, &damaged);
  if (result == kNotARecord) return kErrorInvalidData;
  if (result != kErrorSuccess) return result;
  const WinError found = FindAttribute(record, kAttrData, data);
  if (found == kNoAttribute) return kErrorInvalidData;
  return found;
}

WinError CFastNtfsRecovery::CopyData(const FoundEntry& file, uint64_t byteLimit,
                                     const PieceFn& write, const StepFn& step) {
  // Folders have no data to copy.
  if (file.isFolder) return kErrorInvalidParameter;
  NtfsAttributeData data;
  WinError result = LocateData(file, &data);
  if (result != kErrorSuccess) return result;
  return CopyNtfsFileData(Reader(), data, file, byteLimit, write, step);
}

bool CFastNtfsRecovery::EntryDataRuns(const FoundEntry& file, std::vector<SectorRun>* runs) {
  runs->clear();
  if (file.isFolder) return false;
  NtfsAttributeData data;
  if (LocateData(file, &data) != kErrorSuccess) return false;
  // Resident data lives in the record itself, so there are no runs to report.
  if (data.resident) return true;
  // Uses the entry's own cluster size and volume start, not the open volume's; lost folders (-1)
  // and sizes that are not whole sectors are refused.
  if (file.clusterBytes <= 0 || file.clusterBytes > kMaxClusterBytes ||
      static_cast<uint32_t>(file.clusterBytes) % sourceSectorBytes_ != 0) {
    return false;
  }
  const uint64_t clusterSectors = static_cast<uint32_t>(file.clusterBytes) / sourceSectorBytes_;
  const uint64_t size = file.size;
  // Rounded up: a 1000-byte file on 512-byte sectors takes 2 sectors.
  uint64_t remaining = size / sourceSectorBytes_ + (size % sourceSectorBytes_ != 0 ? 1 : 0);
  for (const ClusterExtent& extent : data.extents) {
    if (remaining == 0) break;
    // Sparse runs may have any start; any other run out of range fails the whole answer.
    if (!extent.sparse && (extent.firstCluster < 0 || extent.firstCluster >= kMaxCluster)) {
      return false;
    }
    // E.g. 4096-byte clusters and a 10000-byte file (20 sectors): a 2-cluster run gives 16
    // sectors, and the next run only 4.
    const uint64_t take =
        std::min<uint64_t>(std::min<uint64_t>(extent.clusterCount, kMaxCluster) * clusterSectors,
                           remaining);
    remaining -= take;
    // Sparse runs use up the size but produce no sector run.
    if (extent.sparse || take == 0) continue;
    runs->push_back(
        {file.volumeStart + static_cast<uint64_t>(extent.firstCluster) * clusterSectors, take});
  }
  return true;
}

std::unique_ptr<IAllocationQuery> CFastNtfsRecovery::MakeAllocationQuery() const {
  if (!bitmapLoaded_) return nullptr;
  CClusterMapQuery::Layout layout;
  layout.clusterAreaStart = firstSector_;
  layout.firstCluster = 0;
  // One bit per cluster, cluster 0 at the volume's first sector.
  layout.clusterCount = bitmapBytes_ * 8;
  layout.sectorsPerCluster = sectorsPerClusterOnSource_;
  const uint8_t* bits = allocationBitmap_.data();
  return std::make_unique<CClusterMapQuery>(
      layout, [bits](uint64_t cluster) { return ((bits[cluster / 8] >> (cluster % 8)) & 1) != 0; });
}

NtfsRestoreSource CFastNtfsRecovery::RestoreSource() {
  // Built on each call; file data is read through CopyData, so restore and preview see the same
  // data as EntryDataRuns.
  return NtfsRestoreSource(*this, log_.Log(),
                           [this](const FoundEntry& file, uint64_t limit, const PieceFn& write,
                                  const StepFn& step) { return CopyData(file, limit, write, step); });
}

WinError CFastNtfsRecovery::Restore(const FoundEntry* entry, const char16_t* destination,
                                    uint32_t level) {
  return RestoreSource().Restore(entry, destination, level, restoreProgress_, userData_);
}

WinError CFastNtfsRecovery::ExtractForPreview(const FoundEntry* entry, char16_t* outPath,
                                              uint8_t* memory, uint32_t* byteCount,
                                              PreviewProgressFn progress, void* userData) {
  return RestoreSource().Preview(entry, outPath, memory, byteCount, progress, userData);
}

// ------------------------------------------------------------- bitmap ----

WinError CFastNtfsRecovery::LoadAllocationMap() {
  if (!opened_) return kErrorInvalidHandle;
  std::vector<uint8_t> record;
  bool damaged = false;
  WinError result = ReadRecordByNumber(kBitmapRecord, &record, &damaged);
  if (result != kErrorSuccess) return result;
  NtfsAttributeData data;
  result = FindAttribute(record, kAttrData, &data);
  // A bitmap record without unnamed $DATA is reported as a bad parameter.
  if (result == kNoAttribute) return kErrorInvalidParameter;
  if (result != kErrorSuccess) return result;
  // Never more than one bit per cluster of the volume, whatever the
  // attribute claims.
  uint64_t clusters = volumeSectors_ / sectorsPerClusterOnSource_;
  if (volumeClusters_ != 0) clusters = std::min(clusters, volumeClusters_);
  // E.g. 1,000,000 clusters need 125,000 bytes.
  const uint64_t volumeBytes = (clusters + 7) / 8;
  std::vector<uint8_t> bits;
  if (data.resident) {
    bits = std::move(data.value);
    if (bits.size() > volumeBytes) bits.resize(volumeBytes);
  } else {
    const uint64_t room = TotalClusters(data.extents) * clusterBytes_;
    // Reads no more than the attribute's real size, what its runs can hold, or the volume's bitmap
    // size, whichever is least.
    result = ReadExtents(data.extents, std::min({data.realSize, room, volumeBytes}), &bits);
    // Running out of source is accepted; the map is then just shorter, and bitmapBytes_ follows
    // its actual size.
    if (result != kErrorSuccess && result != kErrorHandleEof) return result;
  }
  allocationBitmap_ = std::move(bits);
  bitmapBytes_ = allocationBitmap_.size();
  bitmapLoaded_ = true;
  return kErrorSuccess;
}

int32_t CFastNtfsRecovery::NextFreeExtent(uint64_t* sector, uint64_t* count) {
  AllocationBitmapView view;
  view.bits = allocationBitmap_.data();
  view.bytes = bitmapBytes_;
  view.sectorsPerCluster = sectorsPerClusterOnSource_;
  view.volumeSectors = volumeSectors_;
  // The found extent comes back through `sector` and `count`; the answer is 1 either way.
  FindFreeExtent(view, sector, count);
  return 1;
}

// ------------------------------------------------------ log questions ----

WinError CFastNtfsRecovery::ListFolder(const FoundEntry* folder, uint32_t level,
                                       std::vector<FoundEntry>* out) {
  // A null folder is accepted only at level 0, meaning the root.
  if (!log_.IsOpen() || out == nullptr || (folder == nullptr && level != 0)) {
    return kErrorInvalidParameter;
  }
  return log_.List(folder, level, out);
}

WinError CFastNtfsRecovery::CountFiles(const FoundEntry* folder, uint32_t level, uint32_t* count) {
  if (!log_.IsOpen() || count == nullptr || (folder == nullptr && level != 0)) {
    return kErrorInvalidParameter;
  }
  return log_.Count(folder, level, count);
}

// The remaining questions go straight to the log, which answers them even when no log is open.
uint64_t CFastNtfsRecovery::GetEntryCount() { return log_.EntryCount(); }

WinError CFastNtfsRecovery::GetEntryPath(const FoundEntry* entry, char16_t* out,
                                         uint32_t capacity) {
  return log_.Path(entry, out, capacity);
}

WinError CFastNtfsRecovery::SetSearchCallback(SearchProgressFn progress, void* userData) {
  return log_.SetSearchCallback(progress, userData);
}

int32_t CFastNtfsRecovery::Search(const char16_t* text, std::vector<SearchHit>* out) {
  return log_.Search(text, out);
}
