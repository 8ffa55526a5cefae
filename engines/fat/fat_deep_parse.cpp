// Parsing one buffer of directory entries for the FAT deep scan: whose
// folder the entries belong to, the records they make, and the long-name
// runs that the buffer's end cuts.
#include <set>

#include "engines/fat/fat_deep_scan.h"
#include "engines/fat/fat_dir_data.h"

namespace {

constexpr uint8_t kLastLongNameMask = 0x1F;
// 19 parts hold 247 characters; a 20th part in a row is not a name.
constexpr size_t kMaxLongNameParts = 19;

bool IsLongNameEntry(const uint8_t* e) { return EntryAttributes(e) == kAttrLongName; }

uint8_t LongNameOrdinal(const uint8_t* e) {
  return IsDeletedEntry(e) ? 0 : static_cast<uint8_t>(e[0] & kLastLongNameMask);
}

// Goes through a buffer's entries as a directory walk does: ends at a 0x00
// entry (or the buffer's end), skips implausible entries (dropping the long
// name gathered so far), gathers long-name parts, and hands over every
// plausible entry, long-name parts included.
class EntryWalk {
 public:
  EntryWalk(const uint8_t* buffer, size_t length)
      : buffer_(buffer), entries_(length / kDirEntryBytes) {}

  // The next plausible entry; null at the end.
  const uint8_t* Next() {
    while (index_ < entries_) {
      const uint8_t* e = buffer_ + index_ * kDirEntryBytes;
      const uint8_t* next = index_ + 1 < entries_ ? e + kDirEntryBytes : nullptr;
      offset_ = index_ * kDirEntryBytes;
      ++index_;
      if (e[0] == 0x00) {
        endMark_ = true;
        return nullptr;
      }
      if (!IsPlausibleDirEntry(e, next)) {
        DropLongName();
        continue;
      }
      if (IsLongNameEntry(e)) {
        if (longParts_ == 0) runStart_ = offset_;
        ++longParts_;
        longName_.Prepend(e);  // beyond 20 parts the callers have stopped
      }
      return e;
    }
    return nullptr;
  }
  // Long-name parts gathered in a row, the current one included.
  size_t LongParts() const { return longParts_; }
  // Offset of the first part of the run being gathered.
  size_t RunStart() const { return runStart_; }
  bool EndedAtEndMark() const { return endMark_; }
  // For a short entry: the long name gathered before it, if any; gathering
  // starts anew.
  bool TakeLongName(std::string* name) {
    const bool has = longParts_ != 0;
    *name = has ? platform::WideToAnsi(longName_.Name()) : std::string();
    DropLongName();
    return has;
  }

 private:
  void DropLongName() {
    longName_.Clear();
    longParts_ = 0;
  }

  const uint8_t* buffer_;
  size_t entries_;
  size_t index_ = 0;
  size_t offset_ = 0;
  size_t runStart_ = 0;
  size_t longParts_ = 0;
  bool endMark_ = false;
  LongNameBuffer longName_;
};

}  // namespace

// Whether the entries in `d` go on where the fragment's long-name run was
// cut: a long-name entry of the same name (the next lower part when the
// parts' numbers are known), or the short entry the run belongs to.
bool CProfessionalFatRecovery::ContinuesLongName(const LfnFragment& fragment,
                                                 const uint8_t* d) {
  if (IsLongNameEntry(d)) {
    if (d[13] != fragment.checksum) return false;
    const uint8_t ordinal = LongNameOrdinal(d);
    return fragment.lastOrdinal == 0 || ordinal == 0 || ordinal + 1 == fragment.lastOrdinal;
  }
  if (IsDeletedEntry(d)) return false;
  return fragment.lastOrdinal <= 1 && LfnChecksum(d) == fragment.checksum;
}

WinError CProfessionalFatRecovery::ParseAndJoin(const uint8_t* buffer, size_t length,
                                                const FatLayout& layout, uint64_t anchor,
                                                uint32_t cluster, uint64_t handedSector,
                                                ParseOutcome* outcome) {
  ParseDirectoryBuffer(buffer, length, layout, anchor, cluster, handedSector, outcome);
  ParseOutcome joinedOutcome;
  bool more = outcome->hasFragment;
  LfnFragment fragment = outcome->fragment;
  std::vector<uint8_t> joined;
  while (more) {
    uint64_t orphanSector = 0;
    if (!JoinOrphan(fragment, &joined, &orphanSector)) {
      fragments_.push_back(fragment);
      break;
    }
    joinedOutcome = ParseOutcome();
    ParseDirectoryBuffer(joined.data(), joined.size(), layout, anchor, cluster, orphanSector,
                         &joinedOutcome);
    more = joinedOutcome.hasFragment;
    fragment = joinedOutcome.fragment;
  }
  return logError_;
}

void CProfessionalFatRecovery::ParseDirectoryBuffer(const uint8_t* buffer, size_t length,
                                                    const FatLayout& layout, uint64_t anchor,
                                                    uint32_t cluster, uint64_t handedSector,
                                                    ParseOutcome* outcome) {
  uint32_t owner = cluster;
  FindOwnerFolder(buffer, length, layout, &owner, &anchor);
  outcome->owner = owner;
  outcome->anchor = anchor;
  outcome->hasFragment = false;
  uint8_t checksum = 0;
  uint8_t lastOrdinal = 0;
  EntryWalk walk(buffer, length);
  while (const uint8_t* e = walk.Next()) {
    const uint8_t attributes = EntryAttributes(e);
    if (attributes == kAttrLongName) {
      if (walk.LongParts() > kMaxLongNameParts) return;
      checksum = e[13];
      lastOrdinal = LongNameOrdinal(e);
      continue;
    }
    std::string longText;
    const bool hasLongName = walk.TakeLongName(&longText);
    if (attributes & kAttrFolder) {
      RecordFolderEntry(e, hasLongName ? longText : ShortFolderName(e), layout, anchor, &owner);
      outcome->owner = owner;
    } else if (attributes & kAttrArchive) {
      RecordFileEntry(e, hasLongName ? longText : ShortFileName(e), layout, anchor, owner,
                      cluster);
    }
    if (logError_ != kErrorSuccess) return;
  }
  if (walk.EndedAtEndMark()) return;
  // A run still open at the end was cut by the buffer's end. Its bytes are
  // long-name entries only, 19 at most; anything longer is not kept.
  const size_t runStart = walk.RunStart();
  const size_t tailBytes = length - runStart;
  if (walk.LongParts() == 0 || checksum == 0 || tailBytes > kMaxTailBytes) return;
  LfnFragment& fragment = outcome->fragment;
  fragment.checksum = checksum;
  fragment.lastOrdinal = lastOrdinal;
  fragment.layout = layout;
  fragment.folderId = owner;
  fragment.anchorSector = anchor;
  fragment.followingSector = handedSector + 1;
  fragment.tail.assign(buffer + runStart, buffer + length);
  outcome->hasFragment = true;
}

void CProfessionalFatRecovery::FindOwnerFolder(const uint8_t* buffer, size_t length,
                                               const FatLayout& layout, uint32_t* owner,
                                               uint64_t* anchor) {
  if (length < kDirEntryBytes) return;
  // A volume label first: this is a root directory.
  if (EntryAttributes(buffer) == kAttrVolumeLabel) {
    *owner = rootCluster_;
    if (layout.IsSet()) *anchor = layout.DataStart();
    return;
  }
  if (length >= 2 * kDirEntryBytes && buffer[0] == '.' && buffer[kDirEntryBytes] == '.' &&
      buffer[kDirEntryBytes + 1] == '.') {
    *owner = EntryFirstCluster(buffer);
    return;
  }
  if (!layout.IsSet()) return;
  std::vector<uint8_t> sector;
  if (!ReadSector(GeneralSectorOfCluster(layout, *owner), &sector)) return;
  if (StartsFolder(sector.data())) return;
  // Not a folder's first cluster: a subfolder entry in the buffer tells,
  // through its own ".." entry, which folder holds these entries.
  EntryWalk walk(buffer, length);
  while (const uint8_t* e = walk.Next()) {
    if (IsLongNameEntry(e)) {
      if (walk.LongParts() > kMaxLongNameParts) return;
      continue;
    }
    std::string name;
    if (!walk.TakeLongName(&name)) name = ShortFolderName(e);
    if (!(EntryAttributes(e) & kAttrFolder) || name.empty() || name == "." ||
        name.compare(0, 2, "..") == 0) {
      continue;
    }
    uint32_t subfolder = EntryFirstCluster(e);
    if (IsDeletedEntry(e) && EntryClusterHigh(e) == 0) {
      subfolder |= uint32_t(GuessFolderClusterHigh(layout, EntryClusterLow(e))) << 16;
    }
    if (!ReadSector(GeneralSectorOfCluster(layout, subfolder), &sector)) return;
    if (!StartsFolder(sector.data())) continue;
    const uint32_t parent = EntryFirstCluster(sector.data() + kDirEntryBytes);
    *owner = parent != 0 ? parent : rootCluster_;
    *anchor = SectorOfCluster(layout, *owner);
    return;
  }
}

uint32_t CProfessionalFatRecovery::EntryCluster(const uint8_t* e, const std::string& name,
                                                bool folder, const FatLayout& layout) {
  uint32_t cluster = EntryFirstCluster(e);
  if (!IsDeletedEntry(e) || EntryClusterHigh(e) != 0 || !layout.IsSet()) return cluster;
  const uint16_t low = EntryClusterLow(e);
  const uint16_t high =
      folder ? GuessFolderClusterHigh(layout, low) : GuessFileClusterHigh(name, low, layout);
  return cluster | (uint32_t(high) << 16);
}

FoundEntry CProfessionalFatRecovery::MakeRecord(const uint8_t* e, const std::string& name,
                                                uint64_t anchor) const {
  FoundEntry record = MakeEmptyEntry();
  record.volumeTag = volumeTag_;
  record.engineKind = kEngineFatDeep;
  const EntryTimes times = DecodeEntryTimes(e);
  record.created = times.created;
  record.accessed = times.accessed;
  record.modified = times.modified;
  record.entrySector = anchor;
  SetEntryNameAnsi(record, name);
  return record;
}

void CProfessionalFatRecovery::RecordFolderEntry(const uint8_t* e, const std::string& name,
                                                 const FatLayout& layout, uint64_t anchor,
                                                 uint32_t* owner) {
  if (name.empty()) return;
  if (name == ".") {
    const uint32_t self = EntryFirstCluster(e);
    if (self != 0) *owner = self;
    return;
  }
  if (name.compare(0, 2, "..") == 0) return;
  const uint32_t cluster = EntryCluster(e, name, true, layout);
  if (cluster == 0 || cluster == *owner) return;
  FolderInfo info;
  info.record = MakeRecord(e, name, anchor);
  info.record.isFolder = 1;
  info.record.dataIntact = 1;
  info.record.id = cluster;
  info.parent = *owner;
  info.layout = layout;
  folderMap_[cluster] = info;
}

void CProfessionalFatRecovery::RecordFileEntry(const uint8_t* e, const std::string& name,
                                               const FatLayout& layout, uint64_t anchor,
                                               uint32_t owner, uint32_t parsedCluster) {
  if (name.empty()) return;
  FoundEntry record = MakeRecord(e, name, anchor);
  record.id = EntryCluster(e, name, false, layout);
  record.size = EntrySize(e);
  if (layout.IsSet()) {
    WriteFileRecord(record, owner, layout);
  } else {
    PendingFile pending;
    pending.record = record;
    pending.parent = owner;
    pendingFiles_.push_back(pending);
  }
  LinkAncestors(owner, anchor, layout, parsedCluster);
}

void CProfessionalFatRecovery::CompleteWithLayout(FoundEntry* record,
                                                  const FatLayout& layout) const {
  record->clusterBytes = static_cast<int32_t>(uint64_t(bytesPerSector_) * layout.sectorsPerCluster);
  record->dataAreaStart = layout.dataAreaStart;
  record->volumeStart = layout.volumeStart;
}

void CProfessionalFatRecovery::WriteFileRecord(FoundEntry record, uint32_t parent,
                                               const FatLayout& layout) {
  CompleteWithLayout(&record, layout);
  record.dataIntact = CheckContent(record, layout.sectorsPerCluster);
  const int32_t seq = AppendToLog(record);
  if (seq != 0) Relate(record, seq, parent, layout, nullptr);
}

// Notes every folder above a recorded file, so that the final pass writes
// them. The climb ends at the root, at a folder met twice (folders naming
// each other in a cycle of any length) and at a folder an earlier climb
// noted (the folders above it are noted too: files of one deep chain cost
// one climb in all, not one each). However deep the chain, every folder of
// it is noted: a restore merges what is too deep for a path.
void CProfessionalFatRecovery::LinkAncestors(uint32_t owner, uint64_t anchor, FatLayout layout,
                                             uint32_t parsedCluster) {
  std::set<uint32_t> climbed;
  uint32_t current = owner;
  while (current > rootCluster_) {
    if (!climbed.insert(current).second) return;
    if (!parentLinks_.emplace(current, ParentLink{layout, anchor}).second) return;
    const auto known = folderMap_.find(current);
    if (known != folderMap_.end()) {
      if (known->second.parent == current) return;
      anchor = known->second.record.entrySector;
      layout = known->second.layout;
      current = known->second.parent;
      continue;
    }
    if (!layout.IsSet()) return;
    uint32_t parent = 0;
    if (ReadParentCluster(current, layout, &parent) != kErrorSuccess || parent == current) return;
    anchor = GeneralSectorOfCluster(layout, parsedCluster);
    current = parent;
  }
}

bool CProfessionalFatRecovery::JoinOrphan(const LfnFragment& fragment,
                                          std::vector<uint8_t>* joined, uint64_t* orphanSector) {
  for (auto& [sector, orphan] : orphanSectors_) {
    if (orphan.used || orphan.data.size() < kDirEntryBytes) continue;
    const uint8_t* d = orphan.data.data();
    if (!ContinuesLongName(fragment, d)) continue;
    if (IsLongNameEntry(d) && fragment.layout.IsSet() &&
        !InFolderFirstCluster(fragment, sector)) {
      continue;
    }
    joined->assign(fragment.tail.begin(), fragment.tail.end());
    joined->insert(joined->end(), orphan.data.begin(), orphan.data.end());
    orphan.used = true;
    std::vector<uint8_t>().swap(orphan.data);
    *orphanSector = sector;
    return true;
  }
  return false;
}

// Whether `sector` lies in the first cluster of the fragment's folder.
bool CProfessionalFatRecovery::InFolderFirstCluster(const LfnFragment& fragment,
                                                    uint64_t sector) {
  const FatLayout& layout = fragment.layout;
  const int64_t offset = int64_t(sector) - int64_t(layout.DataStart());
  const int64_t cluster = offset / int64_t(layout.sectorsPerCluster) + 2;
  return cluster == int64_t(fragment.folderId);
}

bool CProfessionalFatRecovery::TakeFragment(const uint8_t* sector, uint64_t absoluteSector,
                                            std::vector<uint8_t>* joined, uint32_t* owner,
                                            uint64_t* anchor, FatLayout* layout) {
  for (size_t i = 0; i < fragments_.size(); ++i) {
    const LfnFragment& fragment = fragments_[i];
    bool continues = false;
    if (!IsLongNameEntry(sector) && IsDeletedEntry(sector)) {
      // A deleted short entry lost the byte its checksum needs: it must lie
      // right after the cut buffer or in the fragment's own cluster.
      const uint64_t spc = fragment.layout.sectorsPerCluster;
      continues = absoluteSector == fragment.followingSector ||
                  (spc != 0 && absoluteSector >= fragment.anchorSector &&
                   absoluteSector - fragment.anchorSector < spc);
    } else {
      continues = ContinuesLongName(fragment, sector);
    }
    if (!continues) continue;
    joined->assign(fragment.tail.begin(), fragment.tail.end());
    joined->insert(joined->end(), sector, sector + bytesPerSector_);
    *owner = fragment.folderId;
    *anchor = fragment.anchorSector;
    *layout = fragment.layout;
    fragments_.erase(fragments_.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  return false;
}
