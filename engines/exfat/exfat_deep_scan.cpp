#include "engines/exfat/exfat_deep_scan.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "carving/type_lists.h"
#include "engines/exfat/exfat_quick_scan.h"
#include "engines/fat/cluster_set.h"
#include "engines/fat/fat_file_copy.h"
#include "engines/log_queries.h"
#include "engines/recovery_layout.h"

namespace {

// Sets kept per pass; a volume flooded with sets keeps the first ones.
constexpr size_t kMaxKeptSets = 1u << 20;
// Clusters a contiguous folder's entry is taken to cover at most.
constexpr uint64_t kMaxFolderSpan = 8192;
// The key of the part's top level.
constexpr uint32_t kTopId = 0;
// Root directory starts kept for a guessed layout.
constexpr size_t kMaxRootStarts = 16;
// Layouts weighed when no boot sector survives, and the contiguous files
// whose first sector is checked under each.
constexpr size_t kMaxWeighedGuesses = 16;
constexpr size_t kMaxEvidenceFiles = 64;
// The largest cluster exFAT allows.
constexpr uint32_t kLargestClusterBytes = 32u << 20;

}  // namespace

class CProfessionalExfatRecovery::RestoreSource : public IRestoreSource {
 public:
  explicit RestoreSource(CProfessionalExfatRecovery& engine) : engine_(engine) {}
  WinError CopyFileData(const FoundEntry& file, uint64_t byteLimit, IDataSink& sink,
                        const CopyStepFn& step) override {
    return engine_.CopyFileData(file, byteLimit, sink, step);
  }
  WinError ListFolderChildren(const FoundEntry& folder, uint32_t level,
                              std::vector<FoundEntry>* out) override {
    return engine_.ListFolder(&folder, level, out);
  }
  bool FolderKeyLevel(const FoundEntry& /*folder*/, uint32_t* /*level*/) override {
    return false;
  }

 private:
  CProfessionalExfatRecovery& engine_;
};

CProfessionalExfatRecovery::CProfessionalExfatRecovery() : contentCheck_(ProbeFileContent) {}

CProfessionalExfatRecovery::~CProfessionalExfatRecovery() {
  log_.reset();
  CloseSource(source_);
}

WinError CProfessionalExfatRecovery::OpenImage(const char16_t* path, uint16_t tag) {
  if (open_) return kErrorSuccess;
  if (path == nullptr) return kErrorInvalidParameter;
  const WinError result = OpenImageSource(source_, path);
  if (result != kErrorSuccess) return result;
  volumeStart_ = 0;
  volumeSectors_ = source_.totalSectors;
  volumeTag_ = tag;
  open_ = true;
  return kErrorSuccess;
}

WinError CProfessionalExfatRecovery::OpenDisk(uint32_t disk, uint64_t firstSector,
                                              uint64_t sectorCount, uint16_t tag) {
  if (open_) return kErrorSuccess;
  const WinError result = OpenDiskSource(source_, disk);
  if (result != kErrorSuccess) return result;
  platform::DiskGeometry geometry;
  if (platform::GetDiskGeometry(source_.handle, &geometry) == kErrorSuccess &&
      geometry.bytesPerSector >= 512 && geometry.bytesPerSector <= 4096) {
    bytesPerSector_ = geometry.bytesPerSector;
  }
  volumeStart_ = firstSector;
  volumeSectors_ = sectorCount;
  volumeTag_ = tag;
  open_ = true;
  return kErrorSuccess;
}

WinError CProfessionalExfatRecovery::SetCallbacks(ScanProgressFn /*scanProgress*/,
                                                  FileProgressFn fileProgress, void* userData,
                                                  int32_t /*weight*/) {
  fileProgress_ = fileProgress;
  userData_ = userData;
  return kErrorSuccess;
}

WinError CProfessionalExfatRecovery::Scan(const char16_t* /*logName*/) { return kErrorSuccess; }

// ------------------------------------------------------------ the pass ----

WinError CProfessionalExfatRecovery::BeginDeepLog(const char16_t* logName) {
  sets_.clear();
  rootStarts_.clear();
  logError_ = kErrorSuccess;
  log_.reset(new CScanLog());
  const std::u16string name =
      logName != nullptr && logName[0] != 0
          ? std::u16string(logName)
          : FormatLogName(kLogPrefixProExfat, static_cast<int64_t>(volumeStart_),
                          platform::GetLocalTime());
  return log_->OpenLog(name, volumeTag_);
}

void CProfessionalExfatRecovery::RegisterBootLayout() {
  layoutKnown_ = false;
  layoutStart_ = volumeStart_;
  if (!open_) return;
  // The main boot region and the backup one behind it.
  std::vector<uint8_t> area(size_t{2} * kExfatBootRegionSectors * bytesPerSector_);
  uint32_t got = 0;
  ReadSectors(source_, area.data(), volumeStart_, 2 * kExfatBootRegionSectors, bytesPerSector_,
              &got);
  const size_t have = size_t{got} * bytesPerSector_;
  const size_t backup = size_t{kExfatBootRegionSectors} * bytesPerSector_;
  ExfatGeometry g;
  const bool found =
      ParseExfatBootSector(area.data(), have, &g) ||
      (have > backup && ExfatBootRegionChecksumMatches(area.data() + backup, have - backup) &&
       ParseExfatBootSector(area.data() + backup, have - backup, &g));
  if (!found || g.bytesPerSector != bytesPerSector_) return;
  geometry_ = g;
  layoutStart_ = volumeStart_;
  layoutKnown_ = true;
}

bool CProfessionalExfatRecovery::OnSector(const uint8_t* sector, size_t bytesLeft,
                                          uint64_t absoluteSector) {
  // Without the volume's own boot region (a whole disk whose partition
  // table is gone), the first exFAT boot sector the pass meets gives the
  // layout, its volume starting there.
  ExfatGeometry found;
  if (!layoutKnown_ && ParseExfatBootSector(sector, bytesLeft, &found) &&
      found.bytesPerSector == bytesPerSector_) {
    geometry_ = found;
    layoutStart_ = absoluteSector;
    layoutKnown_ = true;
    return true;
  }
  bool any = false;
  const size_t sectorBytes = std::min<size_t>(bytesPerSector_, bytesLeft);
  if (!layoutKnown_ && IsExfatRootStart(sector, sectorBytes)) {
    if (rootStarts_.size() < kMaxRootStarts) rootStarts_.push_back(absoluteSector);
    any = true;
  }
  for (size_t offset = 0; offset + kExfatEntryBytes <= sectorBytes; offset += kExfatEntryBytes) {
    const uint8_t* entry = sector + offset;
    // Cheap refusals first: most sectors hold no file entry at all.
    if (!IsExfatFileEntry(entry) || entry[1] < 2 || entry[1] > 18) continue;
    FoundSet set;
    const size_t setBytes = size_t{entry[1] + 1u} * kExfatEntryBytes;
    if (setBytes <= bytesLeft - offset) {
      if (!ParseExfatEntrySet(entry, setBytes, &set.set)) continue;
    } else if (!ParseSetPastBuffer(absoluteSector, offset, setBytes, &set.set)) {
      continue;
    }
    // Judged by the default mapping (ASCII names only): a set found here may
    // have been written under an earlier format's table, not the volume's.
    if (!ExfatNameHashAgrees(set.set, defaultUpcase_)) continue;
    any = true;
    if (sets_.size() >= kMaxKeptSets) continue;
    set.sector = absoluteSector;
    set.startsSector = offset == 0;
    sets_.push_back(std::move(set));
  }
  return any;
}

// A set that runs past the end of the pass's buffer is read whole from the
// source.
bool CProfessionalExfatRecovery::ParseSetPastBuffer(uint64_t sector, size_t offset,
                                                    size_t setBytes, ExfatEntrySet* set) {
  const uint32_t sectors = static_cast<uint32_t>((offset + setBytes + bytesPerSector_ - 1) / bytesPerSector_);
  std::vector<uint8_t> bytes(size_t{sectors} * bytesPerSector_);
  uint32_t got = 0;
  ReadSectors(source_, bytes.data(), sector, sectors, bytesPerSector_, &got);
  return got == sectors && ParseExfatEntrySet(bytes.data() + offset, setBytes, set);
}

uint32_t CProfessionalExfatRecovery::ClusterOfSector(uint64_t sector) const {
  const uint64_t heap = layoutStart_ + geometry_.heapOffset;
  if (!layoutKnown_ || sector < heap) return 0;
  const uint64_t cluster = (sector - heap) / geometry_.sectorsPerCluster + 2;
  return cluster <= geometry_.LastCluster() ? static_cast<uint32_t>(cluster) : 0;
}

// The guesses ranked by their folder votes (exfat_layout_guess.h), ties
// broken by the contiguous files each puts in place (those whose first
// sector passes its type's content check). A layout is taken only when it
// has three pieces of evidence or more (two folder votes at least), no
// other layout has as many votes and passing files, and the files it
// places do not fail their content check more often than they pass it.
// Otherwise the sets stay listed without data: no data is better than
// wrong data.
void CProfessionalExfatRecovery::GuessLayout() {
  ExfatGuessEvidence evidence;
  for (const FoundSet& found : sets_) {
    if (found.startsSector) evidence.setStarts.push_back(found.sector);
    if (!found.set.IsFolder()) continue;
    evidence.folderClusters.push_back(found.set.firstCluster);
    evidence.folderSets.emplace_back(found.sector, found.set.firstCluster);
  }
  const std::vector<ExfatLayoutGuess> guesses =
      RankExfatLayouts(std::move(evidence), kLargestClusterBytes / bytesPerSector_,
                       volumeStart_ + 2 * kExfatBootRegionSectors, kMaxWeighedGuesses);
  struct Weighed {
    uint32_t votes = 0;
    uint32_t passes = 0;
    uint32_t fails = 0;
    bool Beats(const Weighed& other) const {
      return votes != other.votes ? votes > other.votes : passes > other.passes;
    }
  };
  std::vector<Weighed> weighed;
  size_t best = 0;
  for (const ExfatLayoutGuess& guess : guesses) {
    // Guesses come with the most votes first: one with fewer votes than
    // the best cannot beat it.
    if (!weighed.empty() && guess.folderVotes < weighed[best].votes) break;
    Weighed now;
    now.votes = guess.folderVotes;
    CountFileEvidence(guess, &now.passes, &now.fails);
    weighed.push_back(now);
    if (now.Beats(weighed[best])) best = weighed.size() - 1;
  }
  if (weighed.empty()) return;
  const Weighed& chosen = weighed[best];
  if (chosen.votes + chosen.passes < 3 || chosen.fails > chosen.passes) return;
  for (size_t i = 0; i < weighed.size(); ++i)
    if (i != best && !chosen.Beats(weighed[i])) return;  // as well explained by another
  AdoptGuess(guesses[best]);
}

void CProfessionalExfatRecovery::CountFileEvidence(const ExfatLayoutGuess& guess,
                                                   uint32_t* passes, uint32_t* fails) {
  *passes = 0;
  *fails = 0;
  std::vector<uint8_t> first(bytesPerSector_);
  const uint64_t sourceEnd = volumeStart_ + volumeSectors_;
  size_t weighed = 0;
  for (const FoundSet& found : sets_) {
    if (weighed >= kMaxEvidenceFiles) break;
    const ExfatEntrySet& set = found.set;
    if (set.IsFolder() || !set.NoFatChain() || set.dataLength == 0 || set.firstCluster < 2)
      continue;
    const std::string name = platform::Utf16ToUtf8(set.name);
    if (name.find('.') == std::string::npos) continue;
    const std::string extension = NameExtension(name);
    if (!TypeGivesEvidence(extension)) continue;
    const uint64_t sector = guess.ClusterSector(set.firstCluster);
    uint32_t got = 0;
    if (sector >= sourceEnd ||
        ReadSectors(source_, first.data(), sector, 1, bytesPerSector_, &got) != kErrorSuccess ||
        got != 1)
      continue;
    ++weighed;
    if (contentCheck_(first.data(), bytesPerSector_, extension.c_str(), &source_,
                      bytesPerSector_, sector) == 1)
      ++*passes;
    else
      ++*fails;
  }
}

// A type whose check also takes a sector of zeros (or that has none) says
// nothing about where a file lies.
bool CProfessionalExfatRecovery::TypeGivesEvidence(const std::string& extension) {
  const auto known = evidenceTypes_.find(extension);
  if (known != evidenceTypes_.end()) return known->second;
  const std::vector<uint8_t> zeros(bytesPerSector_, 0);
  const bool gives = contentCheck_(zeros.data(), bytesPerSector_, extension.c_str(), &source_,
                                   bytesPerSector_, volumeStart_) != 1;
  if (evidenceTypes_.size() < 256) evidenceTypes_[extension] = gives;
  return gives;
}

// A guessed layout as the boot sector would give it: clusters up to the
// source's end, the root where a root directory starts at a cluster's
// first sector (none found: its sets go to a lost folder).
void CProfessionalExfatRecovery::AdoptGuess(const ExfatLayoutGuess& guess) {
  const uint64_t sourceEnd = volumeStart_ + volumeSectors_;
  if (guess.heapSector >= sourceEnd) return;
  ExfatGeometry g;
  g.bytesPerSector = bytesPerSector_;
  g.sectorsPerCluster = guess.sectorsPerCluster;
  const uint64_t clusters = (sourceEnd - guess.heapSector) / guess.sectorsPerCluster;
  if (clusters == 0) return;
  g.clusterCount = static_cast<uint32_t>(std::min<uint64_t>(clusters, 0xFFFFFFF5u));
  const uint64_t offset = guess.heapSector - std::min(guess.heapSector, volumeStart_);
  layoutStart_ = offset <= UINT32_MAX ? volumeStart_ : guess.heapSector;
  g.heapOffset = static_cast<uint32_t>(guess.heapSector - layoutStart_);
  g.volumeSectors = sourceEnd - layoutStart_;
  for (const uint64_t start : rootStarts_) {
    const uint32_t cluster = guess.ClusterHolding(start);
    if (g.IsDataCluster(cluster) && guess.ClusterSector(cluster) == start) {
      g.rootCluster = cluster;
      break;
    }
  }
  geometry_ = g;
  layoutKnown_ = true;
}

FoundEntry CProfessionalExfatRecovery::MakeRecord(const FoundSet& found) const {
  FoundEntry record = MakeEmptyEntry();
  record.volumeTag = volumeTag_;
  record.engineKind = kEngineExfatDeep;
  record.isFolder = found.set.IsFolder() ? 1 : 0;
  record.id = found.set.firstCluster;
  record.clusterBytes = layoutKnown_ ? static_cast<int32_t>(geometry_.ClusterBytes()) : 0;
  record.created = found.set.created;
  record.accessed = found.set.accessed;
  record.modified = found.set.modified;
  record.size = found.set.IsFolder() ? 0 : found.set.dataLength;
  record.dataAreaStart = layoutKnown_ ? geometry_.heapOffset : 0;
  record.entrySector = found.sector;
  record.volumeStart = layoutKnown_ ? layoutStart_ : volumeStart_;
  SetEntryName(record, found.set.name);
  return record;
}

int32_t CProfessionalExfatRecovery::AppendToLog(const FoundEntry& record) {
  const int32_t seq = log_->AppendRecord(record);
  if (seq == 0 && logError_ == kErrorSuccess) {
    const WinError why = log_->PendingWriteError();
    logError_ = why != kErrorSuccess ? why : kErrorWriteFault;
  }
  return seq;
}

// Each set belongs to the folder of the cluster it lies in; a folder's own
// set names its first cluster and, for a contiguous folder, the clusters
// its length covers. A folder whose set was found hangs below the folder
// of its set's cluster; one whose set was not found (or that climbs into a
// ring) is a lost folder at the top. Only folders above a file are written.
WinError CProfessionalExfatRecovery::FinishDeepScan() {
  if (!log_) return kErrorSuccess;
  if (!layoutKnown_) GuessLayout();
  const uint32_t root = layoutKnown_ ? geometry_.rootCluster : 0;
  std::unordered_map<uint32_t, uint32_t> folderOfCluster;
  std::unordered_map<uint32_t, size_t> folderSet;  // folder cluster -> its set
  for (size_t i = 0; i < sets_.size(); ++i) {
    const ExfatEntrySet& set = sets_[i].set;
    if (!set.IsFolder() || !layoutKnown_ || !geometry_.IsDataCluster(set.firstCluster)) continue;
    if (!folderSet.emplace(set.firstCluster, i).second) continue;
    const uint64_t span =
        set.NoFatChain()
            ? std::min<uint64_t>(kMaxFolderSpan,
                                 (set.dataLength + geometry_.ClusterBytes() - 1) /
                                     geometry_.ClusterBytes())
            : 1;
    for (uint64_t k = 0; k < span && set.firstCluster + k <= geometry_.LastCluster(); ++k)
      folderOfCluster.emplace(static_cast<uint32_t>(set.firstCluster + k), set.firstCluster);
  }
  const auto ownerOf = [&](uint64_t sector) {
    const uint32_t cluster = ClusterOfSector(sector);
    const auto known = folderOfCluster.find(cluster);
    const uint32_t owner = known != folderOfCluster.end() ? known->second : cluster;
    return owner == root ? kTopId : owner;
  };
  // Parents and levels, a ring or an unknown folder ending at the top.
  std::unordered_map<uint32_t, uint32_t> parentOf;
  std::unordered_map<uint32_t, uint32_t> levelOf;
  std::unordered_set<uint32_t> knownToQuick;
  levelOf[kTopId] = 0;
  std::function<uint32_t(uint32_t)> levelOfFolder = [&](uint32_t folder) -> uint32_t {
    const auto known = levelOf.find(folder);
    if (known != levelOf.end()) return known->second;
    // Climb iteratively to the first folder of known level.
    std::vector<uint32_t> path;
    std::unordered_set<uint32_t> seen;
    uint32_t current = folder;
    while (levelOf.count(current) == 0) {
      // A folder the volume's quick scan walked is listed there, at its level.
      uint32_t quickLevel = 0;
      if (volume_ != nullptr && volume_->KnownFolderLevel(current, &quickLevel)) {
        levelOf[current] = quickLevel;
        knownToQuick.insert(current);
        break;
      }
      if (!seen.insert(current).second) break;  // a ring: its first folder goes to the top
      path.push_back(current);
      const auto set = folderSet.find(current);
      uint32_t parent = set != folderSet.end() ? ownerOf(sets_[set->second].sector) : kTopId;
      if (parent == current) parent = kTopId;
      parentOf[current] = parent;
      current = parent;
    }
    if (levelOf.count(current) == 0) {
      // The ring: cut it at the folder met twice.
      parentOf[current] = kTopId;
      levelOf[current] = 1;
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      if (levelOf.count(*it) != 0) continue;
      levelOf[*it] = levelOf[parentOf[*it]] + 1;
    }
    return levelOf[folder];
  };

  std::vector<uint32_t> neededFolders;
  std::unordered_set<uint32_t> needed;
  for (const FoundSet& found : sets_) {
    if (found.set.IsFolder()) continue;
    FoundEntry record = MakeRecord(found);
    if (layoutKnown_) {
      const bool hasCluster = geometry_.IsDataCluster(record.id);
      const uint64_t sector = layoutStart_ + (hasCluster ? geometry_.ClusterSector(record.id) : 0);
      record.dataIntact = CheckFirstSectorContent(
          record, hasCluster, bytesPerSector_,
          [&](uint8_t* first) {
            uint32_t got = 0;
            return ReadSectors(source_, first, sector, 1, bytesPerSector_, &got) ==
                       kErrorSuccess &&
                   got == 1;
          },
          contentCheck_, &source_, sector);
    } else {
      record.dataIntact = record.size == 0 ? 1 : 0;
    }
    const uint32_t owner = ownerOf(found.sector);
    const int32_t seq = AppendToLog(record);
    if (seq == 0) break;
    log_->AddRelation(MakeFolderKey(owner, levelOfFolder(owner)), seq, record.id, nullptr);
    for (uint32_t folder = owner; folder != kTopId && needed.insert(folder).second;) {
      neededFolders.push_back(folder);
      if (knownToQuick.count(folder) != 0) break;
      folder = parentOf[folder];
    }
  }
  for (const uint32_t folder : neededFolders) {
    if (logError_ != kErrorSuccess) break;
    if (knownToQuick.count(folder) != 0) continue;
    const auto set = folderSet.find(folder);
    FoundEntry record;
    if (set != folderSet.end()) {
      record = MakeRecord(sets_[set->second]);
    } else {
      record = MakeEmptyEntry();
      record.volumeTag = volumeTag_;
      record.engineKind = kEngineExfatDeep;
      record.isFolder = 1;
      record.id = folder;
      record.clusterBytes = -1;
      SetEntryNameAnsi(record, "LostFolder" + std::to_string(folder));
    }
    record.dataIntact = 1;
    const int32_t seq = AppendToLog(record);
    if (seq == 0) break;
    const uint32_t parent = parentOf[folder];
    log_->AddRelation(MakeFolderKey(parent, levelOf[parent]), seq, folder, record.name);
  }
  sets_.clear();
  const WinError flushed = log_->FlushLog();
  return logError_ != kErrorSuccess ? logError_ : flushed;
}

// ------------------------------------------------------------- results ----

WinError CProfessionalExfatRecovery::ListFolder(const FoundEntry* folder, uint32_t level,
                                                std::vector<FoundEntry>* out) {
  return log_queries::ListFolder(log_.get(), folder, level, out);
}
WinError CProfessionalExfatRecovery::CountFiles(const FoundEntry* folder, uint32_t level,
                                                uint32_t* count) {
  return log_queries::CountFiles(log_.get(), folder, level, count);
}
uint64_t CProfessionalExfatRecovery::GetEntryCount() { return log_queries::EntryCount(log_.get()); }
WinError CProfessionalExfatRecovery::GetEntryPath(const FoundEntry* entry, char16_t* out,
                                                  uint32_t capacity) {
  return log_queries::EntryPath(log_.get(), entry, out, capacity);
}
WinError CProfessionalExfatRecovery::SetSearchCallback(SearchProgressFn progress, void* userData) {
  return log_queries::SetSearchCallback(log_.get(), progress, userData);
}
int32_t CProfessionalExfatRecovery::Search(const char16_t* text, std::vector<SearchHit>* out) {
  return log_queries::Search(log_.get(), text, out);
}
int32_t CProfessionalExfatRecovery::NextFreeExtent(uint64_t* /*sector*/, uint64_t* /*count*/) {
  return 0;
}
WinError CProfessionalExfatRecovery::LoadAllocationMap() { return kErrorSuccess; }

WinError CProfessionalExfatRecovery::Restore(const FoundEntry* entry, const char16_t* destination,
                                             uint32_t level) {
  if (destination == nullptr) return kErrorInvalidParameter;
  RestoreSource source(*this);
  return RestoreEntry(source, entry, destination, level, FileProgress{fileProgress_, userData_});
}

WinError CProfessionalExfatRecovery::ExtractForPreview(const FoundEntry* entry, char16_t* outPath,
                                                       uint8_t* memory, uint32_t* byteCount,
                                                       PreviewProgressFn progress,
                                                       void* userData) {
  RestoreSource source(*this);
  return ExtractEntryForPreview(source, entry, outPath, memory, byteCount, progress, userData);
}

// A file on the scanned volume is copied as the quick engine copies it
// (run, chain or free clusters, so that copy and condition agree); any
// other as the clusters from its first one on.
WinError CProfessionalExfatRecovery::CopyFileData(const FoundEntry& file, uint64_t byteLimit,
                                                  IDataSink& sink, const CopyStepFn& step) {
  if (volume_ != nullptr && volume_->IsOpen() && file.volumeStart == volumeStart_ &&
      file.dataAreaStart == volume_->Geometry().heapOffset)
    return volume_->CopyFileData(file, byteLimit, sink, step);
  const int32_t clusterBytes = file.clusterBytes;
  if (clusterBytes <= 0 || !layoutKnown_) return kErrorWriteFault;
  std::vector<uint32_t> clusters;
  const uint64_t needed = (file.size + uint32_t(clusterBytes) - 1) / uint32_t(clusterBytes);
  // Never past the clusters the source holds, whatever the boot sector claims.
  const uint64_t sourceEnd = volumeStart_ + volumeSectors_;
  const uint64_t heap = layoutStart_ + geometry_.heapOffset;
  const uint64_t heapSectors = sourceEnd > heap ? sourceEnd - heap : 0;
  const uint64_t last =
      std::min<uint64_t>(geometry_.LastCluster(), heapSectors / geometry_.sectorsPerCluster + 1);
  for (uint64_t c = file.id; c >= 2 && c <= last && clusters.size() < needed; ++c)
    clusters.push_back(static_cast<uint32_t>(c));
  return CopyClusterList(source_, bytesPerSector_, file, clusters, byteLimit, sink, step);
}
