#include "engines/ntfs/ntfs_deep_scan.h"

#include <algorithm>

#include "engines/boot_sector.h"
#include "engines/ntfs/ntfs_record.h"
#include "engines/ntfs/ntfs_record_facts.h"
#include "engines/restore.h"
#include "platform/platform.h"

using namespace ntfs;

namespace {

constexpr uint32_t kMftRecord = 0;
constexpr uint32_t kLastSystemRecord = 11;
constexpr uint32_t kBootReadBytes = 4096;
constexpr uint32_t kFirstSectorBytes = 512;
constexpr uint32_t kAllocatedSizeField = 0x28;
constexpr uint32_t kRecordAllocatedField = 0x1C;
constexpr uint32_t kBootRecordSizeField = 0x40;
// NTFS file records are 1 KiB or 4 KiB (never smaller than a sector).
constexpr uint32_t kSmallestRecord = 1024;
constexpr uint32_t kLargestRecord = 4096;
constexpr int32_t kNotARecord = -1;
constexpr int32_t kNoAttribute = -100;
// The largest cluster a record may teach: 4,096 sectors, and never more
// than the largest NTFS cluster (2 MiB).
constexpr uint64_t kMaxClusterGuess = 4096;
// A source full of forged "$MFT" records must not make the placement of
// every later record walk an unbounded table.
constexpr size_t kMaxKnownMfts = 1024;

bool IsPowerOfTwo(uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The record size a boot sector gives: clusters per record when positive,
// 2^-n bytes when negative; 0 when it says nothing sensible.
uint32_t BootRecordBytes(uint8_t field, uint64_t clusterBytes) {
  const int8_t value = static_cast<int8_t>(field);
  if (value < 0) return value >= -31 ? uint32_t{1} << -value : 0;
  const uint64_t bytes = static_cast<uint64_t>(value) * clusterBytes;
  return bytes <= UINT32_MAX ? static_cast<uint32_t>(bytes) : 0;
}

// The first cluster guess, from the volume's size: M MiB on sectors of B
// bytes, d = B / 512: 1 up to 512d MiB, 2 up to 1,024d, 4 up to 2,048d,
// 8 above, and 8 for volumes of 7d MiB or less.
uint32_t ClusterGuessForSize(uint32_t sectorBytes, uint64_t sectors) {
  const double mib = static_cast<double>(sectors) * sectorBytes / (1024.0 * 1024.0);
  const double d = sectorBytes / 512.0;
  if (mib <= 7 * d) return 8;
  if (mib <= 512 * d) return 1;
  if (mib <= 1024 * d) return 2;
  if (mib <= 2048 * d) return 4;
  return 8;
}

// The header a record must have after its fix-ups: its first attribute
// inside its bytes in use, and both inside the record.
bool HeaderFits(const RecordHeader& header, uint32_t recordSize) {
  return header.firstAttribute <= header.bytesInUse && header.bytesInUse <= recordSize &&
         header.firstAttribute <= recordSize;
}

// The offset in sectors, from the volume's cluster 0, at which `runs` put
// sector `offset` of the table (record number x sectors per record); false
// when no run holds it or a run's cluster is impossible.
bool OffsetAlongRuns(const std::vector<DataRun>& runs, uint64_t sectorsPerCluster, uint64_t offset,
                     uint64_t* sectorsFromClusterZero) {
  uint64_t runStart = 0;  // sectors of the table before this run
  int64_t cluster = 0;
  for (const DataRun& run : runs) {
    cluster += run.clusterDelta;
    if (cluster < 0 || cluster >= kMaxCluster) return false;
    const uint64_t base = static_cast<uint64_t>(cluster) * sectorsPerCluster;
    if (run.clusterCount == 0) {  // contiguous from here on, length unknown
      *sectorsFromClusterZero = base + offset;
      return true;
    }
    const uint64_t runSectors = run.clusterCount * sectorsPerCluster;
    if (offset >= runStart && offset - runStart < runSectors) {
      *sectorsFromClusterZero = base + (offset - runStart);
      return true;
    }
    runStart += runSectors;
  }
  return false;
}

}  // namespace

CProfessionalNtfsRecovery::CProfessionalNtfsRecovery() = default;

CProfessionalNtfsRecovery::~CProfessionalNtfsRecovery() {
  log_.Close();
  CloseSource(source_);
}

// ------------------------------------------------------------- opening ----

WinError CProfessionalNtfsRecovery::OpenImage(const char16_t* path, uint16_t tag) {
  if (path == nullptr) return kErrorInvalidParameter;
  CloseSource(source_);
  opened_ = false;
  volumeTag_ = tag;
  const WinError result = OpenImageSource(source_, path);
  if (result != kErrorSuccess) return result;
  ResetGeometry(512, source_.totalSectors);
  return OpenSource(0, source_.totalSectors);
}

WinError CProfessionalNtfsRecovery::OpenDisk(uint32_t disk, uint64_t firstSector,
                                             uint64_t sectorCount, uint16_t tag) {
  CloseSource(source_);
  opened_ = false;
  volumeTag_ = tag;
  const WinError result = OpenDiskSource(source_, disk);
  if (result != kErrorSuccess) return result;
  ResetGeometry(NtfsDiskSectorBytes(source_), sectorCount);
  return OpenSource(firstSector, sectorCount);
}

void CProfessionalNtfsRecovery::ResetGeometry(uint32_t sectorBytes, uint64_t sectorCount) {
  bytesPerSector_ = sectorBytes;
  recordSize_ = std::max(kSmallestRecord, sectorBytes);
  clusterGuess_ = ClusterGuessForSize(sectorBytes, sectorCount);
  recordBuffer_.assign(recordSize_, 0);
  knownMfts_.clear();
  parentCache_.clear();
  depthCache_.clear();
}

// Reads the boot area; a readable NTFS boot sector gives the volume's own
// $MFT as the first known one.
WinError CProfessionalNtfsRecovery::OpenSource(uint64_t firstSector, uint64_t sectorCount) {
  firstSector_ = firstSector;
  volumeSectors_ = sectorCount;
  const uint32_t sectors = std::max<uint32_t>(1, kBootReadBytes / bytesPerSector_);
  std::vector<uint8_t> boot(uint64_t{sectors} * bytesPerSector_);
  uint32_t got = 0;
  WinError result = ReadSourceSectors(boot.data(), firstSector_, sectors, &got);
  if (result == kErrorSuccess && got != sectors) result = kErrorReadFault;
  if (result != kErrorSuccess) return result;
  opened_ = true;
  if (IsNtfsBootSector(boot.data(), boot.size())) {
    uint32_t bootSectorBytes = Le16(boot.data() + 0x0B);
    if (bootSectorBytes == 0) bootSectorBytes = 512;
    const uint64_t clusterBytes =
        uint64_t{static_cast<uint8_t>(boot[0x0D])} * bootSectorBytes;  // 1 to 64 sectors
    const uint64_t mftCluster = Le64(boot.data() + 0x30);
    const uint32_t bootRecordSize = BootRecordBytes(boot[kBootRecordSizeField], clusterBytes);
    if (IsRecordSize(bootRecordSize)) recordSize_ = bootRecordSize;
    if (mftCluster < static_cast<uint64_t>(kMaxCluster) && clusterBytes % bytesPerSector_ == 0) {
      const uint64_t sector = firstSector_ + mftCluster * (clusterBytes / bytesPerSector_);
      std::vector<DataRun> runs;
      if (ReadRecordDataRuns(sector, &runs) == kErrorSuccess) RegisterMft(sector, runs);
    }
  }
  return kErrorSuccess;
}

WinError CProfessionalNtfsRecovery::SetCallbacks(ScanProgressFn scanProgress,
                                                 FileProgressFn fileProgress, void* userData,
                                                 int32_t weight) {
  scanProgress_ = scanProgress;
  restoreProgress_ = fileProgress;
  userData_ = userData;
  progressWeight_ = weight;
  return kErrorSuccess;
}

WinError CProfessionalNtfsRecovery::Scan(const char16_t* /*logName*/) { return kErrorSuccess; }
int32_t CProfessionalNtfsRecovery::NextFreeExtent(uint64_t* /*sector*/, uint64_t* /*count*/) {
  return 0;
}
WinError CProfessionalNtfsRecovery::LoadAllocationMap() { return kErrorSuccess; }

// ----------------------------------------------------------- records ----

WinError CProfessionalNtfsRecovery::ReadSourceSectors(void* buffer, uint64_t start, uint32_t count,
                                                      uint32_t* sectorsRead) {
  return ReadSectors(source_, buffer, start, count, bytesPerSector_, sectorsRead);
}

// Reads the record at `sector` and applies its fix-ups; -1 without "FILE".
// `damaged` tells whether a stride had lost its sequence number.
// The record is read at the size the volume's boot sector gives (1 KiB
// without one), and again at the size its own header gives when that
// differs: a source may hold tables of both sizes.
WinError CProfessionalNtfsRecovery::ReadRecordAt(uint64_t sector, std::vector<uint8_t>* record,
                                                 bool* damaged) {
  const WinError result =
      ReadNtfsRecord(Reader(), sector, recordSize_ / bytesPerSector_, recordSize_, record, damaged);
  if (result != kErrorSuccess) return result;
  const uint32_t ownSize = Le32(record->data() + kRecordAllocatedField);
  if (ownSize == recordSize_ || !IsRecordSize(ownSize)) return kErrorSuccess;
  return ReadNtfsRecord(Reader(), sector, ownSize / bytesPerSector_, ownSize, record, damaged);
}

bool CProfessionalNtfsRecovery::IsRecordSize(uint32_t bytes) const {
  return IsPowerOfTwo(bytes) && bytes >= std::max(kSmallestRecord, bytesPerSector_) &&
         bytes <= std::max(kLargestRecord, bytesPerSector_);
}

WinError CProfessionalNtfsRecovery::ReadRecordDataRuns(uint64_t recordSector,
                                                       std::vector<DataRun>* runs) {
  runs->clear();
  std::vector<uint8_t> record;
  const WinError result = ReadRecordAt(recordSector, &record, nullptr);
  if (result != kErrorSuccess) return result;
  const uint32_t size = static_cast<uint32_t>(record.size());
  if (!HeaderFits(ReadRecordHeader(record.data()), size)) return kErrorInvalidParameter;
  RecordFacts facts;
  if (!GatherFacts(record.data(), size, &facts) || facts.listBeforeData) {
    return kErrorInvalidParameter;
  }
  if (!facts.haveData) return kNoAttribute;
  if (facts.data.nonResident) *runs = DecodeRunList(facts.data.bytes, facts.data.length, bytesPerSector_);
  return kErrorSuccess;
}

bool CProfessionalNtfsRecovery::IsCandidateRecord(const uint8_t* sector, size_t available) const {
  if (sector == nullptr || available < kFirstSectorBytes) return false;
  if (!HasFileSignature(sector, kFirstSectorBytes)) return false;
  const RecordHeader header = ReadRecordHeader(sector);
  const uint32_t size = Le32(sector + kRecordAllocatedField);
  return IsRecordSize(size) && header.bytesInUse <= size &&
         Le16(sector + kSequenceNumberOffset) == Le16(sector + kFirstSectorBytes - 2);
}

WinError CProfessionalNtfsRecovery::ParseCandidateRecord(const uint8_t* bytes, size_t available,
                                                         uint64_t sector) {
  if (bytes == nullptr || !log_.IsOpen()) return kErrorInvalidParameter;
  bool damaged = false;
  const uint32_t size = available >= kFirstSectorBytes ? Le32(bytes + kRecordAllocatedField) : 0;
  if (IsRecordSize(size) && available >= size) {
    // A private copy: the fix-ups never change the pass's buffer.
    recordBuffer_.assign(bytes, bytes + size);
    if (!HasFileSignature(recordBuffer_.data(), size)) return kNotARecord;
    damaged = ApplyFixups(recordBuffer_.data(), size) == FixupResult::Damaged;
  } else {
    const WinError result = ReadRecordAt(sector, &recordBuffer_, &damaged);
    if (result != kErrorSuccess) return result;
  }
  return ParseRecord(recordBuffer_, sector, Mode::File, 0, damaged);
}

// Parses one fixed-up record found at `sector`. In file mode every file
// record (in use or not) becomes an entry; in folder mode the record is the
// one folder `folderNumber` of the folder set should have, and becomes its
// folder entry, or a lost folder when it is not that folder's directory.
WinError CProfessionalNtfsRecovery::ParseRecord(const std::vector<uint8_t>& record,
                                                uint64_t sector, Mode mode, uint32_t folderNumber,
                                                bool damaged) {
  const bool folderMode = mode == Mode::Folder;
  const uint32_t size = static_cast<uint32_t>(record.size());
  const RecordHeader header = ReadRecordHeader(record.data());
  RecordFacts facts;
  const bool usable = HeaderFits(header, size) && header.firstAttribute != header.bytesInUse &&
                      GatherFacts(record.data(), size, &facts) && facts.names.found;
  const bool directory = (header.flags & kRecordDirectory) != 0;
  if (folderMode) {
    // Folders are known by number: a record at the folder's place that is
    // corrupt, not a directory, or another record is not that folder.
    if (!usable || !directory || header.number != folderNumber) {
      AddLostFolder(folderNumber);
      return log_.Error();
    }
  } else {
    if (!HeaderFits(header, size)) return kErrorInvalidParameter;
    if (!usable || directory) return kErrorSuccess;
    if (header.number == kMftRecord) {
      if (NameEqualsIgnoringCase(facts.names.name, "$MFT") && facts.haveData &&
          facts.data.nonResident) {
        RegisterMft(sector, DecodeRunList(facts.data.bytes, facts.data.length, bytesPerSector_));
      }
      return kErrorSuccess;
    }
    if (header.number <= kLastSystemRecord) return kErrorSuccess;
  }

  if (facts.haveData) LearnClusterSize(facts.data);
  const uint32_t id = folderMode ? folderNumber : header.number;
  const Placed placed = PlaceRecord(id, sector, size / bytesPerSector_);
  FoundEntry entry = BaseEntry(id);
  const FileNameInfo& first = facts.names.first;
  entry.isFolder = folderMode ? 1 : 0;
  entry.dataIntact = 1;
  entry.created = first.created;
  entry.modified = first.modified;
  entry.accessed = first.accessed;
  entry.size = folderMode ? 0 : FileSizeOf(facts);
  entry.entrySector = sector;
  entry.volumeStart = placed.volumeStart;
  SetEntryName(entry, facts.names.name);
  const uint32_t depth = RegisterParentChain(first.parent, placed.mft);
  if (!folderMode) {
    // A torn record's data may belong to another file.
    entry.dataIntact = damaged ? 0 : CheckNtfsContent(
        Reader(), &source_, entry, facts.haveData ? &facts.data : nullptr, bytesPerSector_,
        placed.volumeStart, static_cast<uint32_t>(entry.clusterBytes) / bytesPerSector_);
  }
  log_.Append(entry, MakeFolderKey(first.parent, depth), folderMode);
  return log_.Error();
}

void CProfessionalNtfsRecovery::RegisterMft(uint64_t sector, const std::vector<DataRun>& runs) {
  if (runs.empty()) return;
  if (knownMfts_.size() >= kMaxKnownMfts && knownMfts_.count(sector) == 0) return;
  knownMfts_[sector] = runs;
}

// The cluster size a file record shows: its allocated bytes over the
// clusters its runs hold. Only a power of two from 1 to 4,096 sectors (and
// at most 2 MiB) is taken; anything else (a corrupt size, a quotient that
// would not fit) leaves the guess as it is, so no later division or
// cluster position ever meets a size no volume has.
void CProfessionalNtfsRecovery::LearnClusterSize(const Attribute& data) {
  if (!data.nonResident || data.startVcn != 0) return;
  const uint64_t allocated = Le64(data.bytes + kAllocatedSizeField);
  uint64_t clusters = 0;
  for (const DataRun& run : DecodeRunList(data.bytes, data.length, bytesPerSector_)) {
    clusters += run.clusterCount;
  }
  if (clusters == 0) return;
  const uint64_t guess = allocated / bytesPerSector_ / clusters;
  const uint64_t largest =
      std::min<uint64_t>(kMaxClusterGuess, static_cast<uint64_t>(kMaxClusterBytes) / bytesPerSector_);
  if (guess >= 1 && guess <= largest && IsPowerOfTwo(guess)) {
    clusterGuess_ = static_cast<uint32_t>(guess);
  }
}

// Which known $MFT holds record `recordNumber` found at `sector`: the first
// (by the sector of its record 0) whose runs put that record exactly there.
// When none does, the table is taken to be contiguous around the record.
CProfessionalNtfsRecovery::Placed CProfessionalNtfsRecovery::PlaceRecord(
    uint32_t recordNumber, uint64_t sector, uint32_t recordSectors) const {
  const uint64_t offset = uint64_t{recordNumber} * recordSectors;
  const uint64_t guess = clusterGuess_;
  for (const auto& [recordZero, runs] : knownMfts_) {
    const int64_t firstCluster = runs.front().clusterDelta;
    if (firstCluster < 0 || firstCluster >= kMaxCluster) continue;
    const uint64_t tableStart = static_cast<uint64_t>(firstCluster) * guess;
    if (tableStart > recordZero) continue;  // the volume would start before the source
    const uint64_t volumeStart = recordZero - tableStart;
    uint64_t fromClusterZero = 0;
    if (!OffsetAlongRuns(runs, guess, offset, &fromClusterZero) ||
        volumeStart + fromClusterZero != sector) {
      continue;
    }
    Placed placed;
    placed.volumeStart = volumeStart;
    placed.mft.volumeFirstSector = volumeStart;
    placed.mft.sectorsPerCluster = clusterGuess_;
    placed.mft.sectorsPerRecord = recordSectors;
    placed.mft.runs = std::make_shared<const std::vector<DataRun>>(runs);
    return placed;
  }
  // Contiguous: record r of this table lies r records from the table's
  // start, which lies `offset` sectors before this record. The table is
  // kept by its exact start (not rounded to whole clusters), so its other
  // records are looked for at exactly their distance from this one.
  Placed placed;
  placed.volumeStart = firstSector_;
  placed.mft.sectorsPerCluster = clusterGuess_;
  placed.mft.sectorsPerRecord = recordSectors;
  DataRun contiguous;
  if (sector >= offset) {
    placed.mft.volumeFirstSector = sector - offset;
    placed.mft.runs = std::make_shared<const std::vector<DataRun>>(1, contiguous);
  } else {
    // The record cannot lie where its number says: its folders cannot be found.
    placed.mft.runs = std::make_shared<const std::vector<DataRun>>();
  }
  return placed;
}

bool CProfessionalNtfsRecovery::RecordSectorIn(const MftPlacement& mft, uint32_t recordNumber,
                                               uint64_t* sector) const {
  if (!mft.runs) return false;
  uint64_t fromClusterZero = 0;
  if (!OffsetAlongRuns(*mft.runs, mft.sectorsPerCluster, uint64_t{recordNumber} * mft.sectorsPerRecord,
                       &fromClusterZero)) {
    return false;
  }
  *sector = mft.volumeFirstSector + fromClusterZero;
  return true;
}

// Adds `parent` and its ancestors to the folder set (each folder once, with
// the $MFT of the first file that named it) and returns the number of
// folders from `parent` up to the root, or up to the first folder whose
// record does not lead on. A cycle of folders ends at the first folder met
// again. However deep the chain, each folder's depth is worked out once and
// kept (by its record's sector), so every folder of a chain gets a depth one
// above its parent's and the walks of a whole scan stay linear.
uint32_t CProfessionalNtfsRecovery::RegisterParentChain(uint32_t parent, const MftPlacement& mft) {
  constexpr uint64_t kUnplaced = UINT64_MAX;
  uint32_t depthAbove = 0;  // the kept depth where the walk met a known folder
  std::vector<uint64_t> walkedSectors;
  std::unordered_set<uint32_t> walked;
  for (uint32_t folder = parent; folder != kRootRecord;) {
    if (!walked.insert(folder).second) break;
    if (folderNumbers_.insert(folder).second) folderSet_.push_back({folder, mft});
    uint64_t sector = 0;
    const bool placed = RecordSectorIn(mft, folder, &sector);
    if (placed) {
      const auto known = depthCache_.find(sector);
      if (known != depthCache_.end()) {
        depthAbove = known->second;
        break;
      }
    }
    walkedSectors.push_back(placed ? sector : kUnplaced);
    const ParentLink link = placed ? LookUpParent(sector) : ParentLink();
    // Only the directory record of that very number leads on.
    if (!link.directory || link.number != folder || link.parent == folder) break;
    folder = link.parent;
  }
  uint32_t depth = depthAbove;
  for (auto at = walkedSectors.rbegin(); at != walkedSectors.rend(); ++at) {
    ++depth;
    if (*at != kUnplaced) depthCache_.emplace(*at, depth);
  }
  return depth;
}

CProfessionalNtfsRecovery::ParentLink CProfessionalNtfsRecovery::LookUpParent(uint64_t sector) {
  const auto cached = parentCache_.find(sector);
  if (cached != parentCache_.end()) return cached->second;
  std::vector<uint8_t> record;
  ParentLink link;
  if (ReadRecordAt(sector, &record, nullptr) == kErrorSuccess) {
    const uint32_t size = static_cast<uint32_t>(record.size());
    const RecordHeader header = ReadRecordHeader(record.data());
    RecordFacts facts;
    if ((header.flags & kRecordDirectory) != 0 && header.firstAttribute < size &&
        header.bytesInUse < size && header.firstAttribute <= header.bytesInUse &&
        GatherFacts(record.data(), size, &facts) && facts.names.found) {
      link.directory = true;
      link.number = header.number;
      link.parent = facts.names.first.parent;
    }
  }
  parentCache_.emplace(sector, link);
  return link;
}

WinError CProfessionalNtfsRecovery::RunFolderPass() {
  if (!log_.IsOpen()) return kErrorInvalidParameter;
  std::vector<uint8_t> record;
  for (size_t i = 0; i < folderSet_.size() && log_.Error() == kErrorSuccess; ++i) {
    const FolderSetEntry folder = folderSet_[i];  // the set grows while it is walked
    if (folder.folderNumber <= kLastSystemRecord) continue;  // $Extend and the like
    uint64_t sector = 0;
    if (!RecordSectorIn(folder.mft, folder.folderNumber, &sector)) {
      AddLostFolder(folder.folderNumber);
      continue;
    }
    const WinError read = ReadRecordAt(sector, &record, nullptr);
    if (read == kNotARecord) {
      AddLostFolder(folder.folderNumber);
    } else if (read == kErrorSuccess) {
      ParseRecord(record, sector, Mode::Folder, folder.folderNumber, false);
    }
    // An unreadable record is passed over: the folders after it still count.
  }
  if (log_.Error() != kErrorSuccess) return log_.Error();
  return log_.Log()->FlushLog();
}

FoundEntry CProfessionalNtfsRecovery::BaseEntry(uint32_t id) const {
  FoundEntry entry = MakeEmptyEntry();
  entry.volumeTag = volumeTag_;
  entry.engineKind = kEngineNtfsDeep;
  entry.id = id;
  entry.clusterBytes = static_cast<int32_t>(clusterGuess_ * bytesPerSector_);
  return entry;
}

void CProfessionalNtfsRecovery::AddLostFolder(uint32_t number) {
  FoundEntry entry = BaseEntry(number);
  entry.isFolder = 1;
  entry.dataIntact = 1;
  SetEntryNameAnsi(entry, "LostFolder" + std::to_string(number));
  log_.Append(entry, MakeFolderKey(kRootRecord, 0), true);
}

WinError CProfessionalNtfsRecovery::BeginDeepLog(const char16_t* logName) {
  folderSet_.clear();
  folderNumbers_.clear();
  parentCache_.clear();
  depthCache_.clear();
  const std::u16string name =
      logName != nullptr && logName[0] != 0
          ? std::u16string(logName)
          : FormatLogName(kLogPrefixProNtfs, static_cast<int64_t>(firstSector_),
                          platform::GetLocalTime());
  return log_.Open(name, volumeTag_);
}

// ------------------------------------------------------ data and copy ----

NtfsSectorReader CProfessionalNtfsRecovery::Reader() {
  NtfsSectorReader reader;
  reader.read = [this](void* buffer, uint64_t start, uint32_t count, uint32_t* got) {
    return ReadSourceSectors(buffer, start, count, got);
  };
  reader.sectorBytes = bytesPerSector_;
  reader.sourceBytes = SourceBytes(source_, bytesPerSector_);
  return reader;
}

// The data of a found file from its record alone: resident bytes, or the
// runs of its non-resident $DATA. -100 when the data lies in other records
// (an attribute list before $DATA) or the record has no $DATA.
WinError CProfessionalNtfsRecovery::LocateData(const FoundEntry& file, NtfsAttributeData* data) {
  if (!opened_) return kErrorInvalidHandle;
  std::vector<uint8_t> record;
  const WinError result = ReadRecordAt(file.entrySector, &record, nullptr);
  if (result == kNotARecord) return kErrorInvalidData;
  if (result != kErrorSuccess) return result;
  const uint32_t size = static_cast<uint32_t>(record.size());
  if (!HeaderFits(ReadRecordHeader(record.data()), size)) return kErrorInvalidData;
  RecordFacts facts;
  if (!GatherFacts(record.data(), size, &facts)) return kErrorInvalidData;
  if (facts.listBeforeData || !facts.haveData) return kNoAttribute;
  *data = NtfsAttributeData();
  if (!facts.data.nonResident) {
    data->resident = true;
    data->value.assign(facts.data.value, facts.data.value + facts.data.valueLength);
    data->realSize = facts.data.valueLength;
  } else {
    data->extents = ToExtents(DecodeRunList(facts.data.bytes, facts.data.length, bytesPerSector_));
    data->realSize = facts.data.realSize;
  }
  return kErrorSuccess;
}

WinError CProfessionalNtfsRecovery::CopyData(const FoundEntry& file, uint64_t byteLimit,
                                             const NtfsPieceFn& write, const NtfsStepFn& step) {
  if (file.isFolder) return kErrorInvalidParameter;
  NtfsAttributeData data;
  const WinError result = LocateData(file, &data);
  if (result != kErrorSuccess) return result;
  return CopyNtfsFileData(Reader(), data, file, byteLimit, write, step);
}

bool CProfessionalNtfsRecovery::DataSectorExtents(const FoundEntry& entry,
                                                  std::vector<SectorExtent>* extents) {
  extents->clear();
  std::vector<DataRun> runs;
  if (ReadRecordDataRuns(entry.entrySector, &runs) != kErrorSuccess || runs.empty()) return false;
  const int32_t clusterBytes = entry.clusterBytes;
  if (clusterBytes <= 0 || clusterBytes > kMaxClusterBytes ||
      static_cast<uint32_t>(clusterBytes) % bytesPerSector_ != 0) {
    return false;
  }
  const uint64_t sectorsPerCluster = static_cast<uint32_t>(clusterBytes) / bytesPerSector_;
  const uint64_t volumeStart = entry.volumeStart;
  for (const ClusterExtent& run : ToExtents(runs)) {
    if (run.sparse) {
      if (extents->empty()) return false;  // the data does not begin on the disk
      continue;
    }
    if (run.firstCluster < 0 || run.firstCluster >= kMaxCluster || run.clusterCount >= static_cast<uint64_t>(kMaxCluster))
      break;
    extents->push_back({volumeStart + static_cast<uint64_t>(run.firstCluster) * sectorsPerCluster,
                        run.clusterCount * sectorsPerCluster});
  }
  return !extents->empty();
}

bool CProfessionalNtfsRecovery::FirstDataSector(const FoundEntry& entry, uint64_t* sector) {
  std::vector<SectorExtent> extents;
  if (!DataSectorExtents(entry, &extents)) return false;
  *sector = extents.front().firstSector;
  return true;
}

NtfsRestoreSource CProfessionalNtfsRecovery::RestoreSource() {
  return NtfsRestoreSource(*this, log_.Log(),
                           [this](const FoundEntry& file, uint64_t limit, const NtfsPieceFn& write,
                                  const NtfsStepFn& step) { return CopyData(file, limit, write, step); });
}

WinError CProfessionalNtfsRecovery::Restore(const FoundEntry* entry, const char16_t* destination,
                                            uint32_t level) {
  return RestoreSource().Restore(entry, destination, level, restoreProgress_, userData_);
}

WinError CProfessionalNtfsRecovery::ExtractForPreview(const FoundEntry* entry, char16_t* outPath,
                                                      uint8_t* memory, uint32_t* byteCount,
                                                      PreviewProgressFn progress, void* userData) {
  return RestoreSource().Preview(entry, outPath, memory, byteCount, progress, userData);
}

// ------------------------------------------------------ log questions ----
// Without a log there is nothing to list or count yet (0, nothing added).

WinError CProfessionalNtfsRecovery::ListFolder(const FoundEntry* folder, uint32_t level,
                                               std::vector<FoundEntry>* out) {
  if (out == nullptr || (folder == nullptr && level != 0)) return kErrorInvalidParameter;
  return log_.IsOpen() ? log_.List(folder, level, out) : kErrorSuccess;
}

WinError CProfessionalNtfsRecovery::CountFiles(const FoundEntry* folder, uint32_t level,
                                               uint32_t* count) {
  if (count == nullptr || (folder == nullptr && level != 0)) return kErrorInvalidParameter;
  return log_.IsOpen() ? log_.Count(folder, level, count) : kErrorSuccess;
}

uint64_t CProfessionalNtfsRecovery::GetEntryCount() { return log_.EntryCount(); }

WinError CProfessionalNtfsRecovery::GetEntryPath(const FoundEntry* entry, char16_t* out,
                                                 uint32_t capacity) {
  return log_.Path(entry, out, capacity);
}

WinError CProfessionalNtfsRecovery::SetSearchCallback(SearchProgressFn progress, void* userData) {
  return log_.SetSearchCallback(progress, userData);
}

int32_t CProfessionalNtfsRecovery::Search(const char16_t* text, std::vector<SearchHit>* out) {
  return log_.Search(text, out);
}
