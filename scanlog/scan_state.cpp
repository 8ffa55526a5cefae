/*
 * Writes and reads a scan folder's state file and seals the folder's scan logs. Serialise lays a
 * ScanFolderState out as bytes closed by a byte-wise FNV-1a checksum. Parse accepts the bytes only
 * when that checksum, the magic, the version and phase ranges, the counts and the exact length all
 * hold. A seal reads each of a log's three files in chunks and keeps its byte count and checksum,
 * either byte-wise FNV-1a or WordLanesChecksum. SealLogsEarly can seal logs ahead of time with
 * size and write-time stamps; SealScanLogs reuses those seals whose stamps still match, and
 * CheckSealedLogs later seals again without flushing and compares.
 */
#include "scanlog/scan_state.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "scanlog/log_io.h"
#include "scanlog/scan_log.h"
#include "storage/sector_source.h"

namespace {

// The first 8 bytes of every state file; Parse rejects any file that does not start with them.
constexpr char kMagic[8] = {'V', 'N', 'S', 'C', 'A', 'N', 'S', 'T'};
// Far above anything a scan folder holds; bounds what a damaged file makes
// the reader allocate.
constexpr uint32_t kMaxLogs = 64;
// The longest main-file name, in UTF-16 units, that ParseLogSeal accepts; it also rejects a name
// of length zero.
constexpr uint32_t kMaxNameUnits = 260;
// ReadScanFolderState refuses a larger file before it allocates anything. A state of 64 logs, each
// with a 260-unit name, takes 60 + 64 × (4 + 520 + 48) + 8 = 36,676 bytes, far below this limit.
constexpr uint64_t kMaxStateBytes = 1 << 20;
// The size of one read in ForEachFilePiece; the chunk buffer is allocated once for each file.
constexpr uint32_t kReadChunkBytes = 1 << 20;

// The 64-bit FNV-1a offset basis and prime. They also seed the lanes of WordLanesChecksum and the
// checksum of every sealed file.
constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

// Continues from `hash`, so a file hashed piece by piece gives the same value as the whole file
// hashed in one call.
uint64_t Fnv1a(uint64_t hash, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    hash ^= bytes[i];
    hash *= kFnvPrime;
  }
  return hash;
}

// The word-wise checksum: four lanes, each taking every fourth 8-byte word
// (so that the multiplications of neighbouring words need not wait for one
// another), each product folded down so that a change in a word's high bits
// reaches the low bits of every later step; then the lanes, the bytes after
// the last whole 32 and the length are folded together. Fed in pieces of
// any size.
class WordLanesChecksum {
 public:
  // Bytes wait in pending_ until a whole 32-byte block is there, so how the input is split does
  // not matter. Adding 10 bytes keeps 10 pending. Adding 30 more tops the block up with 22, mixes
  // it, and keeps the remaining 8 pending. That is the same state as adding all 40 bytes at once.
  void Add(const uint8_t* bytes, size_t count) {
    total_ += count;
    if (pendingBytes_ != 0) {
      const size_t taken = std::min(count, kBlockBytes - pendingBytes_);
      std::memcpy(pending_ + pendingBytes_, bytes, taken);
      pendingBytes_ += taken;
      bytes += taken;
      count -= taken;
      if (pendingBytes_ < kBlockBytes) return;
      AddBlock(pending_);
      pendingBytes_ = 0;
    }
    for (; count >= kBlockBytes; bytes += kBlockBytes, count -= kBlockBytes) AddBlock(bytes);
    std::memcpy(pending_, bytes, count);
    pendingBytes_ = count;
  }

  // Leaves the state unchanged, so it can be taken at any point. The pending tail goes through
  // byte-wise FNV-1a, and the total length is mixed in last.
  uint64_t Value() const {
    uint64_t hash = kFnvOffset;
    for (const uint64_t lane : lanes_) hash = Mix(hash, lane);
    hash = Fnv1a(hash, pending_, pendingBytes_);
    return Mix(hash, total_);
  }

 private:
  static constexpr size_t kLanes = 4;
  static constexpr size_t kBlockBytes = kLanes * sizeof(uint64_t);

  static uint64_t Mix(uint64_t hash, uint64_t word) {
    hash = (hash ^ word) * kFnvPrime;
    return hash ^ (hash >> 32);
  }
  void AddBlock(const uint8_t* block) {
    for (size_t lane = 0; lane < kLanes; ++lane) {
      uint64_t word;
      std::memcpy(&word, block + lane * sizeof word, sizeof word);
      lanes_[lane] = Mix(lanes_[lane], word);
    }
  }

  // Each lane starts from a different seed, so the same word placed in another lane changes the
  // result.
  uint64_t lanes_[kLanes] = {kFnvOffset, kFnvOffset + 1, kFnvOffset + 2, kFnvOffset + 3};
  uint8_t pending_[kBlockBytes] = {};
  size_t pendingBytes_ = 0;
  uint64_t total_ = 0;
};

// ------------------------------------------------------ serialising ----

class Writer {
 public:
  void Bytes(const void* data, size_t count) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    out_.insert(out_.end(), bytes, bytes + count);
  }
  void U32(uint32_t value) { Bytes(&value, sizeof value); }
  void U64(uint64_t value) { Bytes(&value, sizeof value); }
  void Seal(const LogFileSeal& seal) {
    U64(seal.bytes);
    U64(seal.checksum);
  }
  // Appends the FNV-1a of every byte written so far; Parse checks these 8 bytes before it reads
  // any field.
  std::vector<uint8_t> Finish() {
    U64(Fnv1a(kFnvOffset, out_.data(), out_.size()));
    return std::move(out_);
  }

 private:
  std::vector<uint8_t> out_;
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Bytes(void* out, size_t count) {
    // position_ never passes size_, so the subtraction cannot wrap. A read that would run past the
    // end takes nothing and fails.
    if (count > size_ - position_) return false;
    std::memcpy(out, data_ + position_, count);
    position_ += count;
    return true;
  }
  bool U32(uint32_t* value) { return Bytes(value, sizeof *value); }
  bool U64(uint64_t* value) { return Bytes(value, sizeof *value); }
  bool Seal(LogFileSeal* seal) { return U64(&seal->bytes) && U64(&seal->checksum); }
  bool AtEnd() const { return position_ == size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// The layout is: magic (8), version (4), phase (4), five 64-bit position fields (40), log count
// (4), and then per log the name length (4), the name in UTF-16, and three seals of 16 bytes each.
// One log with a 20-unit name gives 60 + 92 + 8 = 160 bytes.
std::vector<uint8_t> Serialise(const ScanFolderState& state) {
  Writer writer;
  writer.Bytes(kMagic, sizeof kMagic);
  // The checksum kind is stored as the file's version, ahead of the phase.
  writer.U32(static_cast<uint32_t>(state.checksum));
  writer.U32(static_cast<uint32_t>(state.phase));
  for (uint64_t value : {state.extentStart, state.extentLength, state.extentOffset,
                         state.sectorsDone, state.filesFound})
    writer.U64(value);
  writer.U32(static_cast<uint32_t>(state.logs.size()));
  for (const ScanLogSeal& log : state.logs) {
    writer.U32(static_cast<uint32_t>(log.name.size()));
    writer.Bytes(log.name.data(), log.name.size() * sizeof(char16_t));
    writer.Seal(log.main);
    writer.Seal(log.relation);
    writer.Seal(log.dirInfo);
  }
  return writer.Finish();
}

bool ParseLogSeal(Reader& reader, ScanLogSeal* log) {
  uint32_t units = 0;
  // The name length is bounded before the resize, so a damaged count cannot cause a large
  // allocation.
  if (!reader.U32(&units) || units == 0 || units > kMaxNameUnits) return false;
  log->name.resize(units);
  return reader.Bytes(log->name.data(), units * sizeof(char16_t)) && reader.Seal(&log->main) &&
         reader.Seal(&log->relation) && reader.Seal(&log->dirInfo);
}

bool Parse(const std::vector<uint8_t>& bytes, ScanFolderState* state) {
  if (bytes.size() < sizeof kMagic + sizeof(uint64_t)) return false;
  const size_t body = bytes.size() - sizeof(uint64_t);
  uint64_t stored = 0;
  std::memcpy(&stored, bytes.data() + body, sizeof stored);
  // The trailing checksum is checked first, so none of the range checks below ever sees bytes that
  // fail it.
  if (stored != Fnv1a(kFnvOffset, bytes.data(), body)) return false;
  Reader reader(bytes.data(), body);
  char magic[sizeof kMagic];
  uint32_t version = 0;
  uint32_t phase = 0;
  uint32_t logCount = 0;
  if (!reader.Bytes(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0 ||
      !reader.U32(&version) || version < static_cast<uint32_t>(SealChecksum::Fnv1a) ||
      version > static_cast<uint32_t>(SealChecksum::WordLanes) || !reader.U32(&phase) ||
      phase < static_cast<uint32_t>(ScanPhase::Running) ||
      phase > static_cast<uint32_t>(ScanPhase::Finished))
    return false;
  state->checksum = static_cast<SealChecksum>(version);
  state->phase = static_cast<ScanPhase>(phase);
  for (uint64_t* value : {&state->extentStart, &state->extentLength, &state->extentOffset,
                          &state->sectorsDone, &state->filesFound})
    if (!reader.U64(value)) return false;
  // The log count is capped before the assign, for the same reason as the name length.
  if (!reader.U32(&logCount) || logCount > kMaxLogs) return false;
  state->logs.assign(logCount, ScanLogSeal());
  for (ScanLogSeal& log : state->logs)
    if (!ParseLogSeal(reader, &log)) return false;
  // Bytes left over after the last log make the whole file invalid.
  return reader.AtEnd();
}

// ---------------------------------------------------------- sealing ----

bool EndsWith(const std::u16string& text, const std::u16string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A prefix counts anywhere in the name, not only at its start. The companion suffixes are tested
// first, so "Fast_x_Relation" is not taken as a main file.
bool IsMainLogName(const std::u16string& name) {
  if (EndsWith(name, kRelationSuffix) || EndsWith(name, kDirInfoSuffix)) return false;
  for (const char16_t* prefix : {kLogPrefixFast, kLogPrefixProFat, kLogPrefixProNtfs,
                                 kLogPrefixProExfat, kLogPrefixFileType})
    if (name.find(prefix) != std::u16string::npos) return true;
  return false;
}

// Hands the file's bytes to `take` in order, a chunk at a time (read, not
// mapped: a log of millions of records must not count as this process's
// memory). 0 or the read's error.
WinError ForEachFilePiece(platform::FileHandle file,
                          const std::function<void(const uint8_t*, size_t)>& take) {
  std::vector<uint8_t> chunk(kReadChunkBytes);
  for (;;) {
    uint32_t read = 0;
    const WinError error = platform::ReadSome(file, chunk.data(), kReadChunkBytes, &read);
    // A zero-byte read with no error ends the file and returns 0. An error after some pieces were
    // already taken still returns that error.
    if (error != kErrorSuccess || read == 0) return error;
    take(chunk.data(), read);
  }
}

// Size and checksum of a file; a missing file seals as 0 bytes when
// `mayBeMissing`. With `flushFirst` the file is forced to the disk first.
WinError SealFile(const std::u16string& path, bool flushFirst, bool mayBeMissing,
                  SealChecksum kind, LogFileSeal* seal) {
  *seal = LogFileSeal {0, kFnvOffset};
  WordLanesChecksum lanes;
  platform::FileHandle file = platform::kInvalidHandle;
  WinError error =
      platform::OpenFile(path, flushFirst ? platform::Access::ReadWrite : platform::Access::Read,
                         platform::Disposition::OpenExisting, &file);
  // A missing companion returns at once with 0 bytes and the checksum left at the offset basis.
  if (error == kErrorFileNotFound && mayBeMissing) return kErrorSuccess;
  if (error != kErrorSuccess) return error;
  if (flushFirst) error = platform::FlushFile(file);
  if (error == kErrorSuccess) {
    error = ForEachFilePiece(file, [&](const uint8_t* bytes, size_t count) {
      seal->bytes += count;
      if (kind == SealChecksum::Fnv1a) {
        seal->checksum = Fnv1a(seal->checksum, bytes, count);
      } else {
        lanes.Add(bytes, count);
      }
    });
  }
  platform::CloseFile(file);
  // Set even when a read failed; the caller then discards the seal because of the error.
  if (kind == SealChecksum::WordLanes) seal->checksum = lanes.Value();
  return error;
}

// A log's three files: the main file, _Relation and _DirInfo.
std::array<std::u16string, 3> LogFilePaths(const std::u16string& folder,
                                           const std::u16string& name) {
  const std::u16string main = platform::JoinPath(folder, name);
  return {main, main + kRelationSuffix, main + kDirInfoSuffix};
}

WinError SealLog(const std::u16string& folder, const std::u16string& name, bool flushFirst,
                 SealChecksum kind, ScanLogSeal* seal) {
  seal->name = name;
  const std::array<std::u16string, 3> paths = LogFilePaths(folder, name);
  // Only the main file must exist. Sealing stops at the first error, leaving later files of the
  // seal unset.
  WinError error = SealFile(paths[0], flushFirst, false, kind, &seal->main);
  if (error == kErrorSuccess) error = SealFile(paths[1], flushFirst, true, kind, &seal->relation);
  if (error == kErrorSuccess) error = SealFile(paths[2], flushFirst, true, kind, &seal->dirInfo);
  return error;
}

std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

std::string CompareLog(const std::u16string& folder, const ScanLogSeal& sealed, SealChecksum kind) {
  const std::string name = "'" + Utf8(sealed.name) + "'";
  ScanLogSeal now;
  const WinError error = SealLog(folder, sealed.name, false, kind, &now);
  // A missing main file is reported before any other check; companions that are missing seal as 0
  // bytes.
  if (error == kErrorFileNotFound) return "the log " + name + " is missing";
  if (error != kErrorSuccess) return "the log " + name + " cannot be read";
  // The record-size check comes before the size comparison, so a partly written record is named as
  // such rather than as a count mismatch.
  if (now.main.bytes % kLogRecordBytes != 0)
    return "the log " + name + " holds no whole number of records";
  if (now.main.bytes != sealed.main.bytes)
    return "the log " + name + " holds " + std::to_string(now.main.bytes / kLogRecordBytes) +
           " records where " + std::to_string(sealed.main.bytes / kLogRecordBytes) +
           " were saved";
  // The sizes are equal here, so a mismatch can only come from the checksum.
  if (!(now.main == sealed.main)) return "the records of the log " + name + " were changed";
  if (!(now.relation == sealed.relation))
    return "the folder list of the log " + name + " (_Relation) was changed";
  if (!(now.dirInfo == sealed.dirInfo))
    return "the folder names of the log " + name + " (_DirInfo) were changed";
  return std::string();
}

}  // namespace

WinError WriteScanFolderState(const std::u16string& folder, const ScanFolderState& state) {
  const std::vector<uint8_t> bytes = Serialise(state);
  return logio::ReplaceWhole(platform::JoinPath(folder, kScanStateFileName), bytes.data(),
                             static_cast<uint32_t>(bytes.size()));
}

bool ReadScanFolderState(const std::u16string& folder, ScanFolderState* state) {
  platform::FileHandle file = platform::kInvalidHandle;
  if (platform::OpenFile(platform::JoinPath(folder, kScanStateFileName), platform::Access::Read,
                         platform::Disposition::OpenExisting, &file) != kErrorSuccess)
    return false;
  uint64_t size = 0;
  // A file that cannot be sized, or is over the limit, is never read.
  bool whole = platform::GetFileSize(file, &size) == kErrorSuccess && size <= kMaxStateBytes;
  std::vector<uint8_t> bytes;
  if (whole) {
    bytes.resize(static_cast<size_t>(size));
    uint32_t read = 0;
    // A short read makes the state invalid, even when the read itself reported no error.
    whole = ReadFully(file, bytes.data(), static_cast<uint32_t>(size), &read) == kErrorSuccess &&
            read == size;
  }
  platform::CloseFile(file);
  return whole && Parse(bytes, state);
}

std::vector<std::u16string> MainLogNames(const std::u16string& folder) {
  std::vector<platform::FolderItem> items;
  std::vector<std::u16string> names;
  // A folder that cannot be listed yields no names, not an error.
  if (platform::ListFolder(folder, &items) != kErrorSuccess) return names;
  for (const platform::FolderItem& item : items)
    if (!item.isFolder && IsMainLogName(item.name)) names.push_back(item.name);
  return names;
}

namespace {

// The size and last-write time of a log's three files (a missing one: 0, 0).
std::array<EarlySeals::FileStamp, 3> StampLog(const std::u16string& folder,
                                              const std::u16string& name) {
  std::array<EarlySeals::FileStamp, 3> stamps;
  const std::array<std::u16string, 3> paths = LogFilePaths(folder, name);
  for (size_t i = 0; i < paths.size(); ++i) {
    platform::FileHandle file = platform::kInvalidHandle;
    if (platform::OpenFile(paths[i], platform::Access::Read, platform::Disposition::OpenExisting,
                           &file) != kErrorSuccess)
      continue;
    // Errors from these two calls are ignored, so a stamp can stay 0 even for a file that opened.
    platform::GetFileSize(file, &stamps[i].bytes);
    platform::GetFileWriteTime(file, &stamps[i].writeTime);
    platform::CloseFile(file);
  }
  return stamps;
}

// The early seal of log `name` that its files' stamps still hold true, or null.
const ScanLogSeal* StillTrueEarlySeal(const EarlySeals* early, const std::u16string& folder,
                                      const std::u16string& name) {
  if (early == nullptr) return nullptr;
  for (size_t i = 0; i < early->logs.size(); ++i) {
    // The first seal with this name decides the result; a stamp mismatch gives null without
    // looking further.
    if (early->logs[i].name == name)
      return early->stamps[i] == StampLog(folder, name) ? &early->logs[i] : nullptr;
  }
  return nullptr;
}

}  // namespace

void SealLogsEarly(const std::u16string& folder, const std::u16string& wholePrefix,
                   EarlySeals* early) {
  for (const std::u16string& name : MainLogNames(folder)) {
    // Logs holding wholePrefix are sealed now, with flushing. A seal that fails is dropped, so the
    // final seal does that log again.
    if (name.find(wholePrefix) != std::u16string::npos) {
      // Stamped before it is read: a write while it is sealed shows.
      const std::array<EarlySeals::FileStamp, 3> stamps = StampLog(folder, name);
      ScanLogSeal seal;
      if (SealLog(folder, name, true, SealChecksum::WordLanes, &seal) == kErrorSuccess) {
        early->logs.push_back(seal);
        early->stamps.push_back(stamps);
      }
      continue;
    }
    // Every other log only has its files flushed, and open or flush failures are skipped.
    for (const std::u16string& path : LogFilePaths(folder, name)) {
      platform::FileHandle file = platform::kInvalidHandle;
      if (platform::OpenFile(path, platform::Access::ReadWrite, platform::Disposition::OpenExisting,
                             &file) != kErrorSuccess)
        continue;
      platform::FlushFile(file);
      platform::CloseFile(file);
    }
  }
}

WinError SealScanLogs(const std::u16string& folder, std::vector<ScanLogSeal>* seals,
                      uint64_t* records, const EarlySeals* early) {
  seals->clear();
  *records = 0;
  for (const std::u16string& name : MainLogNames(folder)) {
    // A reused early seal is not flushed or read again.
    if (const ScanLogSeal* taken = StillTrueEarlySeal(early, folder, name)) {
      seals->push_back(*taken);
      continue;
    }
    ScanLogSeal seal;
    const WinError error = SealLog(folder, name, true, SealChecksum::WordLanes, &seal);
    // On the first failure, `seals` keeps the logs sealed before it and *records stays 0.
    if (error != kErrorSuccess) return error;
    seals->push_back(seal);
  }
  *records = SealedRecordCount(*seals);
  return kErrorSuccess;
}

std::string CheckSealedLogs(const std::u16string& folder, const std::vector<ScanLogSeal>& seals,
                            SealChecksum checksum,
                            const std::vector<std::u16string>& neededPrefixes) {
  // Every needed prefix must occur in at least one sealed name. Like IsMainLogName, the prefix may
  // occur anywhere in the name.
  for (const std::u16string& prefix : neededPrefixes) {
    const bool sealed = std::any_of(seals.begin(), seals.end(), [&](const ScanLogSeal& seal) {
      return seal.name.find(prefix) != std::u16string::npos;
    });
    if (!sealed) return "no '" + Utf8(prefix) + "' log was saved";
  }
  // Each log is sealed again with the checksum kind stored in the state, so files of the first
  // version are still checked byte-wise.
  for (const ScanLogSeal& seal : seals) {
    const std::string why = CompareLog(folder, seal, checksum);
    if (!why.empty()) return why;
  }
  // Any main log present in the folder but absent from the seals is an unsealed log.
  for (const std::u16string& name : MainLogNames(folder)) {
    const bool known = std::any_of(seals.begin(), seals.end(),
                                   [&](const ScanLogSeal& seal) { return seal.name == name; });
    if (!known) return "the log '" + Utf8(name) + "' was not written by the saved scan";
  }
  return std::string();
}

uint64_t SealedRecordCount(const std::vector<ScanLogSeal>& seals) {
  uint64_t records = 0;
  // The division drops any partial record at the end of a main file.
  for (const ScanLogSeal& seal : seals) records += seal.main.bytes / kLogRecordBytes;
  return records;
}
