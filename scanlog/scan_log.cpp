#include "scanlog/scan_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <set>
#include <string_view>

#include "carving/type_lists.h"
#include "scanlog/scan_history.h"
#include "storage/sector_source.h"

namespace {

constexpr WinError kErrorInsufficientBuffer = 122;
constexpr size_t kSearchTextBytes = 4096;

// ------------------------------------------------------------ names ----

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// _stricmp on 8-bit names: ASCII letters compared without case.
int CompareNamesIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const auto x = static_cast<unsigned char>(FoldAscii(*a));
    const auto y = static_cast<unsigned char>(FoldAscii(*b));
    if (x != y || x == 0) return int(x) - int(y);
  }
}


// A photo whose data is known to be damaged is kept out of listings and
// searches (it is still counted).
bool IsHiddenDamagedPhoto(const FoundEntry& record) {
  if (record.dataIntact != 0) return false;
  const std::string name(record.name);
  return NameHasExtensionDot(name) && MatchesTypeList(NameExtension(name), TypeList::Photo);
}

std::u16string AsciiToUtf16(const char* text) {
  std::u16string out;
  for (; *text; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
  return out;
}

// ---------------------------------------------------- relation text ----

size_t FindText(std::string_view buffer, std::string_view text, size_t from) {
  return from > buffer.size() ? std::string_view::npos : buffer.find(text, from);
}

// atoi-style number of buffer[from, to): leading spaces, a sign, digits; the
// value wraps modulo 2^64 so the writer's unsigned keys read back exactly.
uint64_t ParseNumber(std::string_view buffer, size_t from, size_t to) {
  while (from < to && (buffer[from] == ' ' || buffer[from] == '\t')) ++from;
  bool negative = false;
  if (from < to && (buffer[from] == '-' || buffer[from] == '+')) negative = buffer[from++] == '-';
  uint64_t value = 0;
  for (; from < to && buffer[from] >= '0' && buffer[from] <= '9'; ++from)
    value = value * 10 + static_cast<uint64_t>(buffer[from] - '0');
  return negative ? 0 - value : value;
}

int32_t LowWord(uint64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

}  // namespace

bool NameListsBefore(bool aIsFolder, const char* aName, bool bIsFolder, const char* bName) {
  if (aIsFolder != bIsFolder) return !aIsFolder;
  return CompareNamesIgnoringCase(aName, bName) < 0;
}

bool ListsBefore(const FoundEntry& a, const FoundEntry& b) {
  return NameListsBefore(a.isFolder != 0, a.name, b.isFolder != 0, b.name);
}

void SortForListing(std::vector<FoundEntry>* records) {
  if (records->size() >= 2) std::sort(records->begin(), records->end(), ListsBefore);
}

void SortSearchHits(std::vector<SearchHit>* hits) {
  if (hits->size() >= 2)
    std::sort(hits->begin(), hits->end(),
              [](const SearchHit& a, const SearchHit& b) { return ListsBefore(a.entry, b.entry); });
}

// ------------------------------------------------------------ naming ----

std::u16string FormatLogName(const char16_t* prefix, int64_t firstSector,
                             const platform::LocalTime& time) {
  char digits[96];
  std::snprintf(digits, sizeof digits, "%lld_%d%d%d%d%2d", static_cast<long long>(firstSector),
                time.year, time.month, time.day, time.hour, time.minute);
  return std::u16string(prefix) + AsciiToUtf16(digits);
}

// ---------------------------------------------------------- lifetime ----

CScanLog::CScanLog() = default;

CScanLog::~CScanLog() { CloseLog(); }

bool CScanLog::IsOpen() const {
  return mainFile_ != platform::kInvalidHandle || relationFile_ != platform::kInvalidHandle ||
         dirInfoFile_ != platform::kInvalidHandle;
}

WinError CScanLog::OpenLog(const std::u16string& name, int32_t volumeTag) {
  CloseLog();
  volumeTag_ = volumeTag;
  recordsAtOpen_ = 0;
  recordCount_ = 0;
  bytesAppended_ = 0;
  mainFileBytes_ = 0;
  pendingWriteError_ = kErrorSuccess;
  const std::u16string folder = GetScanHistory().GetScanFolder();
  if (!platform::IsFolder(folder)) {
    const WinError error = platform::CreateFolderTree(folder);
    if (error != kErrorSuccess && error != kErrorFileExists && error != kErrorAlreadyExists)
      return error;
  }
  mainPath_ = platform::JoinPath(folder, name);
  relationPath_ = mainPath_ + kRelationSuffix;
  dirInfoPath_ = mainPath_ + kDirInfoSuffix;

  WinError error = OpenLogFile(mainPath_, &mainFile_);
  if (error == kErrorSuccess) error = OpenLogFile(relationPath_, &relationFile_);
  if (error == kErrorSuccess) error = PositionAfterWholeRecords();
  if (error != kErrorSuccess) return error;
  error = LoadRelation();
  if (error != kErrorSuccess) return error;

  WinError result = kErrorSuccess;
  try {
    buffer_.assign(capacity_, 0);
  } catch (const std::bad_alloc&) {
    result = kErrorNotEnoughMemory;
  }
  if (OpenLogFile(dirInfoPath_, &dirInfoFile_) == kErrorSuccess) LoadDirInfo();
  return result;
}

WinError CScanLog::OpenLogFile(const std::u16string& path, platform::FileHandle* handle) {
  return platform::OpenFile(path, platform::Access::ReadWrite, platform::Disposition::OpenAlways,
                            handle);
}

// New records go right behind the last whole record: an incomplete trailing
// record (a crash in the middle of a write) is cut off, so every record
// appended now lies at (number - 1) x 346.
WinError CScanLog::PositionAfterWholeRecords() {
  uint64_t size = 0;
  WinError error = platform::GetFileSize(mainFile_, &size);
  if (error != kErrorSuccess) return error;
  mainFileBytes_ = size / kLogRecordBytes * kLogRecordBytes;
  if (mainFileBytes_ != size) {
    error = platform::SetFileLength(mainFile_, mainFileBytes_);
    if (error != kErrorSuccess) return error;
  }
  recordsAtOpen_ = static_cast<int32_t>(mainFileBytes_ / kLogRecordBytes);
  return platform::Seek(mainFile_, mainFileBytes_);
}

// Reads a whole companion file; false when it is empty or cannot be read.
bool CScanLog::ReadCompanion(platform::FileHandle file, std::vector<char>* bytes) {
  uint64_t size = 0;
  if (platform::GetFileSize(file, &size) != kErrorSuccess || size == 0 || size > UINT32_MAX)
    return false;
  try {
    bytes->resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint32_t read = 0;
  const bool whole =
      platform::Seek(file, 0) == kErrorSuccess &&
      ReadFully(file, bytes->data(), static_cast<uint32_t>(size), &read) == kErrorSuccess &&
      read == size;
  platform::Seek(file, 0);
  return whole;
}

WinError CScanLog::LoadRelation() {
  uint64_t size = 0;
  const WinError error = platform::GetFileSize(relationFile_, &size);
  if (error != kErrorSuccess) return error;
  std::vector<char> text;
  if (ReadCompanion(relationFile_, &text))
    ParseRelation(std::string_view(text.data(), text.size()));
  // A file holding more than its map (a cut or damaged tail) is written
  // again clean at the next flush.
  relationChanged_ = RelationText() != std::string_view(text.data(), text.size());
  indexesValid_ = false;
  return kErrorSuccess;
}

// " | key - [n,n,...]" entries; anything between entries is skipped, and no
// search ever leaves the buffer (it is not NUL-terminated).
void CScanLog::ParseRelation(std::string_view text) {
  size_t entry = FindText(text, " | ", 0);
  while (entry != std::string_view::npos) {
    const size_t keyStart = entry + 3;
    const FolderKey key = ParseNumber(text, keyStart, text.size());
    const size_t list = FindText(text, "- [", keyStart);
    if (list == std::string_view::npos) return;
    std::vector<int32_t> numbers;
    size_t numberStart = list + 3;
    size_t end = std::string_view::npos;
    for (size_t i = numberStart; i < text.size() && end == std::string_view::npos; ++i) {
      if (text[i] != ',' && text[i] != ']') continue;
      numbers.push_back(LowWord(ParseNumber(text, numberStart, i)));
      numberStart = i + 1;
      if (text[i] == ']') end = i;
    }
    if (numbers.empty())
      relations_.erase(key);
    else
      relations_[key] = std::move(numbers);
    if (end == std::string_view::npos) return;  // cut off before its "]"
    entry = FindText(text, " | ", end);
  }
}

void CScanLog::LoadDirInfo() {
  std::vector<char> bytes;
  if (!ReadCompanion(dirInfoFile_, &bytes)) return;
  const size_t whole = bytes.size() / sizeof(DirInfoEntry);
  for (size_t i = 0; i < whole; ++i) {
    DirInfoEntry entry;
    std::memcpy(&entry, bytes.data() + i * sizeof(DirInfoEntry), sizeof entry);
    entry.name[kFoundEntryNameBytes - 1] = 0;
    directories_.push_back(entry);
  }
  // Partial or unterminated entries are written again whole at the next flush.
  dirInfoChanged_ = bytes.size() != directories_.size() * sizeof(DirInfoEntry) ||
                    std::memcmp(bytes.data(), directories_.data(), bytes.size()) != 0;
}

void CScanLog::CloseLog() {
  if (!IsOpen()) return;
  FlushLog();
  std::vector<uint8_t>().swap(buffer_);
  bufferedBytes_ = 0;
  for (platform::FileHandle* file : {&mainFile_, &relationFile_, &dirInfoFile_}) {
    platform::CloseFile(*file);
    *file = platform::kInvalidHandle;
  }
  relations_.clear();
  directories_.clear();
  relationChanged_ = false;
  dirInfoChanged_ = false;
  indexesValid_ = false;
}

// ---------------------------------------------------------- writing ----

int32_t CScanLog::AppendRecord(const FoundEntry& record) {
  if (buffer_.empty()) {
    pendingWriteError_ =
        mainFile_ == platform::kInvalidHandle ? kErrorInvalidHandle : kErrorNotEnoughMemory;
    return 0;
  }
  // A full buffer is written; a failed write is tried once more at once. When
  // it still fails the buffer keeps its records for the next try and this
  // record is refused: no number is handed out for a record not kept.
  if (bufferedBytes_ + kLogRecordBytes > capacity_ && WriteBuffer() != kErrorSuccess &&
      WriteBuffer() != kErrorSuccess)
    return 0;
  const int32_t number = recordsAtOpen_ + recordCount_ + 1;
  FoundEntry stored = record;
  stored.seq = static_cast<uint32_t>(number);
  std::memcpy(buffer_.data() + bufferedBytes_, &stored, sizeof stored);
  bufferedBytes_ += kLogRecordBytes;
  ++recordCount_;
  bytesAppended_ += kLogRecordBytes;
  return number;
}

// Writes the buffered bytes behind what the main file holds. On failure the
// bytes that did not arrive stay buffered (in front) for the next attempt.
WinError CScanLog::WriteBuffer() {
  uint32_t written = 0;
  WinError error = platform::Seek(mainFile_, mainFileBytes_);
  if (error == kErrorSuccess)
    error = logio::WriteAll(write_, mainFile_, buffer_.data(), bufferedBytes_, &written);
  mainFileBytes_ += written;
  bufferedBytes_ -= written;
  std::memmove(buffer_.data(), buffer_.data() + written, bufferedBytes_);
  pendingWriteError_ = error;
  return error;
}

void CScanLog::AddRelation(FolderKey key, int32_t recordNumber, uint32_t entryId,
                           const char* name) {
  relations_[key].push_back(recordNumber);
  if (name != nullptr) {
    FoundEntry named = MakeEmptyEntry();
    SetEntryNameAnsi(named, std::string(name, strnlen(name, kFoundEntryNameBytes - 1)));
    DirInfoEntry entry;
    entry.id = static_cast<int32_t>(entryId);
    entry.seq = recordNumber;
    std::memcpy(entry.name, named.name, sizeof entry.name);
    directories_.push_back(entry);
    dirInfoChanged_ = true;
  }
  relationChanged_ = true;
  indexesValid_ = false;
}

// The companions are rewritten only when a relation was added since they
// were last written whole: a listing flushes before it reads, and must not
// pay for the whole map each time.
WinError CScanLog::FlushLog() {
  if (mainFile_ == platform::kInvalidHandle) return kErrorInvalidHandle;
  if (bufferedBytes_ != 0) {
    const WinError error = WriteBuffer();
    if (error != kErrorSuccess) return error;
  }
  WinError relationError = kErrorSuccess;
  if (relationChanged_) {
    relationError = RewriteRelation();
    relationChanged_ = relationError != kErrorSuccess;
  }
  WinError dirInfoError = kErrorSuccess;
  if (dirInfoChanged_) {
    dirInfoError = RewriteDirInfo();
    dirInfoChanged_ = dirInfoError != kErrorSuccess;
  }
  return dirInfoError != kErrorSuccess ? dirInfoError : relationError;
}

// Rewrites a companion file from byte 0 and cuts it behind what was written,
// so no older, longer content survives to be read back.
WinError CScanLog::RewriteCompanion(platform::FileHandle file, const void* bytes, uint32_t count) {
  if (file == platform::kInvalidHandle) return kErrorInvalidHandle;
  uint32_t written = 0;
  WinError error = platform::Seek(file, 0);
  if (error == kErrorSuccess)
    error = logio::WriteAll(platform::WriteSome, file, bytes, count, &written);
  if (error == kErrorSuccess) error = platform::SetFileLength(file, written);
  platform::Seek(file, 0);
  return error;
}

std::string CScanLog::RelationText() const {
  std::string text;
  for (const auto& [key, numbers] : relations_) {
    if (numbers.empty()) continue;
    text += " | " + std::to_string(key) + " - [";
    for (size_t i = 0; i < numbers.size(); ++i) {
      if (i != 0) text += ',';
      text += std::to_string(numbers[i]);
    }
    text += ']';
  }
  return text;
}

WinError CScanLog::RewriteRelation() {
  const std::string text = RelationText();
  return RewriteCompanion(relationFile_, text.data(), static_cast<uint32_t>(text.size()));
}

WinError CScanLog::RewriteDirInfo() {
  return RewriteCompanion(dirInfoFile_, directories_.data(),
                          static_cast<uint32_t>(directories_.size() * sizeof(DirInfoEntry)));
}

// ---------------------------------------------------------- reading ----

// Key 0 stands for the root: the smallest key, provided it is a level-0
// key. A log whose root holds nothing (every file a deep part found lies in
// a folder the quick scan listed) has only deeper keys, and the smallest of
// those is a folder, not the root.
std::optional<FolderKey> CScanLog::RootKey() const {
  if (relations_.empty() || (relations_.begin()->first >> 32) != 0) return std::nullopt;
  return relations_.begin()->first;
}

const std::vector<int32_t>* CScanLog::NumbersFiledUnder(FolderKey key) const {
  if (key == 0) {
    const std::optional<FolderKey> root = RootKey();
    return root ? &relations_.find(*root)->second : nullptr;
  }
  const auto found = relations_.find(key);
  return found == relations_.end() ? nullptr : &found->second;
}

// Reads record `number` from the main file. A number outside the records
// that reached the file (never written, or lost in a failed write) is not a
// record: *present is false and nothing is read.
WinError CScanLog::ReadRecord(int32_t number, FoundEntry* out, bool* present) {
  *present = false;
  if (number < 1 || static_cast<uint64_t>(number) * kLogRecordBytes > mainFileBytes_)
    return kErrorSuccess;
  uint32_t read = 0;
  WinError error = platform::Seek(mainFile_, static_cast<uint64_t>(number - 1) * kLogRecordBytes);
  if (error == kErrorSuccess) error = ReadFully(mainFile_, out, kLogRecordBytes, &read);
  if (error == kErrorSuccess && read != kLogRecordBytes) error = kErrorReadFault;
  if (error != kErrorSuccess) return error;
  TerminateEntryName(*out);
  *present = true;
  return kErrorSuccess;
}

template <typename Visit>
WinError CScanLog::ForEachListedRecord(const std::vector<int32_t>& numbers, Visit visit) {
  std::vector<uint8_t> chunk;
  const uint64_t recordsInFile = mainFileBytes_ / kLogRecordBytes;
  for (size_t i = 0; i < numbers.size();) {
    // The run of consecutive numbers from here, as far as one chunk holds.
    size_t run = 1;
    while (i + run < numbers.size() && run < kLogBufferRecords &&
           int64_t{numbers[i + run]} == int64_t{numbers[i]} + static_cast<int64_t>(run))
      ++run;
    const int32_t first = numbers[i];
    if (first < 1 || static_cast<uint64_t>(first) > recordsInFile) {
      ++i;  // not a record of the file (ReadRecord's rule)
      continue;
    }
    run = static_cast<size_t>(std::min<uint64_t>(run, recordsInFile - static_cast<uint64_t>(first) + 1));
    chunk.resize(run * kLogRecordBytes);
    uint32_t read = 0;
    WinError error = platform::Seek(mainFile_, static_cast<uint64_t>(first - 1) * kLogRecordBytes);
    if (error == kErrorSuccess)
      error = ReadFully(mainFile_, chunk.data(), static_cast<uint32_t>(chunk.size()), &read);
    if (error == kErrorSuccess && read != chunk.size()) error = kErrorReadFault;
    if (error != kErrorSuccess) return error;
    for (size_t k = 0; k < run; ++k) {
      FoundEntry record;
      std::memcpy(&record, chunk.data() + k * kLogRecordBytes, sizeof record);
      TerminateEntryName(record);
      if (IsHiddenDamagedPhoto(record)) continue;
      TagForHandOut(&record);
      if (!visit(first + static_cast<int32_t>(k), record)) return kErrorSuccess;
    }
    i += run;
  }
  return kErrorSuccess;
}

WinError CScanLog::ListChildren(FolderKey key, std::vector<FoundEntry>* records) {
  WinError error = kErrorSuccess;
  if (const std::vector<int32_t>* numbers = NumbersFiledUnder(key)) {
    error = ForEachListedRecord(*numbers, [records](int32_t, const FoundEntry& record) {
      records->push_back(record);
      return true;
    });
  }
  SortForListing(records);
  return error;
}

WinError CScanLog::ListChildrenInBatches(FolderKey key, size_t batchRecords,
                                         const RecordBatchFn& take) {
  const std::vector<int32_t>* numbers = NumbersFiledUnder(key);
  if (numbers == nullptr) return kErrorSuccess;
  // What the sort needs of each listed record: its number, folder flag and
  // name. The names are kept in blocks, each name followed by its NUL, so
  // that the pool grows without copying itself.
  struct SortKey {
    uint64_t nameAt;  // block << 32 | offset in the block
    int32_t number;
    bool isFolder;
  };
  constexpr size_t kNameBlockBytes = 1 << 20;
  std::vector<SortKey> keys;
  keys.reserve(numbers->size());
  std::vector<std::vector<char>> names;
  WinError error = ForEachListedRecord(*numbers, [&](int32_t number, const FoundEntry& record) {
    const size_t bytes = strlen(record.name) + 1;
    if (names.empty() || names.back().size() + bytes > kNameBlockBytes) {
      names.emplace_back();
      names.back().reserve(kNameBlockBytes);
    }
    std::vector<char>& block = names.back();
    keys.push_back({(uint64_t{names.size() - 1} << 32) | block.size(), number, record.isFolder != 0});
    block.insert(block.end(), record.name, record.name + bytes);
    return true;
  });
  const auto nameOf = [&names](const SortKey& sortKey) {
    return names[static_cast<size_t>(sortKey.nameAt >> 32)].data() + static_cast<uint32_t>(sortKey.nameAt);
  };
  // The same comparisons on the same sequence as ListChildren's sort, so
  // records that compare equal come out in the same order too.
  std::sort(keys.begin(), keys.end(), [&nameOf](const SortKey& a, const SortKey& b) {
    return NameListsBefore(a.isFolder, nameOf(a), b.isFolder, nameOf(b));
  });
  // Only the order is kept while the records are handed out.
  std::vector<int32_t> order;
  order.reserve(keys.size());
  for (const SortKey& sorted : keys) order.push_back(sorted.number);
  std::vector<SortKey>().swap(keys);
  std::vector<std::vector<char>>().swap(names);
  std::vector<FoundEntry> batch;
  batch.reserve(std::max<size_t>(1, batchRecords));
  for (const int32_t number : order) {
    FoundEntry record;
    bool present = false;
    const WinError readError = ReadRecord(number, &record, &present);
    if (readError != kErrorSuccess) {
      error = readError;
      break;
    }
    if (!present) continue;
    TagForHandOut(&record);
    batch.push_back(record);
    if (batch.size() >= batchRecords) {
      if (!take(batch)) return error;
      batch.clear();
    }
  }
  if (!batch.empty()) take(batch);
  return error;
}

// Walks the tree breadth first. Each key is visited once, so a log whose
// folders are filed twice (or a crafted one) is still counted in bounded time.
WinError CScanLog::CountFilesUnder(FolderKey key, uint32_t* count) {
  *count = 0;
  WinError lastError = kErrorSuccess;
  std::vector<FolderKey> queue{key};
  std::set<FolderKey> visited;
  for (size_t next = 0; next < queue.size(); ++next) {
    const FolderKey current = queue[next];
    if (!visited.insert(current).second) continue;
    const std::vector<int32_t>* numbers = NumbersFiledUnder(current);
    if (numbers == nullptr) continue;
    const uint32_t childLevel = static_cast<uint32_t>(current >> 32) + 1;
    for (const int32_t number : *numbers) {
      FoundEntry record;
      bool present = false;
      const WinError error = ReadRecord(number, &record, &present);
      if (error != kErrorSuccess) {
        lastError = error;
        break;
      }
      if (!present) continue;
      if (record.isFolder != 0)
        queue.push_back(MakeFolderKey(record.id, childLevel));
      else
        ++*count;
    }
  }
  return lastError;
}

// Reads the main file from its start through a second handle in chunks of
// 200 records; only whole records count. `visit` returns false to stop;
// `afterChunk` gets the bytes read so far and returns false to stop.
template <typename Visit, typename AfterChunk>
WinError CScanLog::ForEachStoredRecord(Visit visit, AfterChunk afterChunk) {
  platform::FileHandle file = platform::kInvalidHandle;
  const WinError error = platform::OpenFile(mainPath_, platform::Access::Read,
                                            platform::Disposition::OpenExisting, &file);
  if (error != kErrorSuccess) return error;
  std::vector<uint8_t> chunk(kLogBufferBytes);
  uint64_t bytesRead = 0;
  bool goOn = true;
  while (goOn) {
    uint32_t read = 0;
    ReadFully(file, chunk.data(), kLogBufferBytes, &read);
    bytesRead += read;
    for (uint32_t at = 0; goOn && at + kLogRecordBytes <= read; at += kLogRecordBytes) {
      FoundEntry record;
      std::memcpy(&record, chunk.data() + at, sizeof record);
      TerminateEntryName(record);
      goOn = visit(record);
    }
    if (goOn && read > 0) goOn = afterChunk(bytesRead);
    if (read < kLogBufferBytes) break;
  }
  platform::CloseFile(file);
  return kErrorSuccess;
}

WinError CScanLog::FindDirectoryRecord(uint32_t entryId, FoundEntry* out) {
  bool found = false;
  const WinError error = ForEachStoredRecord(
      [&](const FoundEntry& record) {
        found = record.id == entryId && record.isFolder != 0;
        if (found) *out = record;
        return !found;
      },
      [](uint64_t) { return true; });
  if (error != kErrorSuccess) return error;
  return found ? kErrorSuccess : kErrorInvalidParameter;
}

// The smallest key filing each record number, and the first directory entry
// of each id: built on demand, dropped whenever the map or list changes.
void CScanLog::BuildIndexes() {
  if (indexesValid_) return;
  keyOfRecord_.clear();
  directoryOfId_.clear();
  for (const auto& [key, numbers] : relations_)
    for (const int32_t number : numbers) keyOfRecord_.emplace(number, key);
  for (size_t i = 0; i < directories_.size(); ++i)
    directoryOfId_.emplace(int32_t{directories_[i].id}, i);
  indexesValid_ = true;
}

WinError CScanLog::GetAncestors(const FoundEntry& record, std::vector<FoundEntry>* ancestors) {
  BuildIndexes();
  if (relations_.empty()) return kErrorSuccess;
  const std::optional<FolderKey> rootKey = RootKey();
  std::set<uint32_t> seen;
  for (const FoundEntry& earlier : *ancestors) seen.insert(uint32_t{earlier.seq});
  int32_t child = static_cast<int32_t>(record.seq);
  seen.insert(uint32_t{record.seq});
  for (;;) {
    const auto filed = keyOfRecord_.find(child);
    if (filed == keyOfRecord_.end() || (rootKey && filed->second == *rootKey)) return kErrorSuccess;
    const uint32_t parentId = static_cast<uint32_t>(filed->second);
    FoundEntry parent = MakeEmptyEntry();
    const auto directory = directoryOfId_.find(static_cast<int32_t>(parentId));
    if (directory != directoryOfId_.end()) {
      const DirInfoEntry& entry = directories_[directory->second];
      parent.seq = static_cast<uint32_t>(entry.seq);
      std::memcpy(parent.name, entry.name, sizeof parent.name);
      TerminateEntryName(parent);
    } else {
      const WinError error = FindDirectoryRecord(parentId, &parent);
      if (error != kErrorSuccess) return error;
    }
    // A chain never repeats a folder, so a damaged log cannot make it loop.
    if (!seen.insert(uint32_t{parent.seq}).second) return kErrorSuccess;
    ancestors->push_back(parent);
    child = static_cast<int32_t>(parent.seq);
  }
}

std::string CScanLog::AncestorPath(const FoundEntry& record) {
  std::vector<FoundEntry> ancestors;
  GetAncestors(record, &ancestors);
  std::string path;
  for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
    path += it->name;
    path += '\\';
  }
  return path;
}

WinError CScanLog::GetFolderPath(const FoundEntry& record, char16_t* out, uint32_t capacity) {
  const std::u16string path = platform::AnsiToWide(AncestorPath(record));
  if (out == nullptr || path.size() >= capacity) return kErrorInsufficientBuffer;
  std::memcpy(out, path.data(), path.size() * sizeof(char16_t));
  out[path.size()] = 0;
  return kErrorSuccess;
}

namespace {

// The start of a hit's path: "\" for tags of 1000 and more, "C:\" for a
// drive letter, otherwise the tag's number, ":\".
std::string VolumePrefix(uint16_t volumeTag) {
  if (volumeTag >= 1000) return "\\";
  if ((volumeTag >= 'A' && volumeTag <= 'Z') || (volumeTag >= 'a' && volumeTag <= 'z'))
    return std::string(1, static_cast<char>(volumeTag)) + ":\\";
  return std::to_string(volumeTag) + ":\\";
}

}  // namespace

std::string SearchTextInCodePage(const char16_t* text) {
  std::string searchText = platform::WideToAnsi(text ? std::u16string(text) : std::u16string());
  if (searchText.size() >= kSearchTextBytes) searchText.clear();  // too long: matches nothing
  return searchText;
}

bool MatchesSearchText(const FoundEntry& record, const std::string& searchText) {
  if (searchText.empty()) return false;
  return CScanLog::MatchesSearch(record, searchText);
}

bool CScanLog::MatchesSearch(const FoundEntry& record, const std::string& searchText) {
  if (record.isFolder != 0) return false;
  const std::string name(record.name);
  std::string extension = NameExtension(name);
  if (!NameHasExtensionDot(name) || extension.empty()) return false;
  if (IsHiddenDamagedPhoto(record)) return false;
  std::transform(extension.begin(), extension.end(), extension.begin(), FoldAscii);
  return searchText.find(extension) != std::string::npos;
}

int32_t CScanLog::SearchByExtension(const char16_t* text, std::vector<SearchHit>* hits) {
  const std::string searchText = SearchTextInCodePage(text);
  FlushLog();
  uint64_t fileSize = 0;
  if (mainFile_ != platform::kInvalidHandle) platform::GetFileSize(mainFile_, &fileSize);

  const WinError error = ForEachStoredRecord(
      [&](const FoundEntry& record) {
        if (!searchText.empty() && MatchesSearch(record, searchText))
          hits->push_back(MakeHit(record));
        return true;
      },
      [&](uint64_t bytesRead) {
        if (searchProgress_ == nullptr) return true;
        const uint64_t percent =
            fileSize == 0 ? 100 : std::min<uint64_t>(100, bytesRead * 100 / fileSize);
        return searchProgress_(searchUserData_, static_cast<int32_t>(percent), 0) == 0;
      });
  if (error != kErrorSuccess) return error;
  SortSearchHits(hits);
  return 1;
}

void CScanLog::TagForHandOut(FoundEntry* record) const {
  if (volumeTag_ != kStoredTags) record->volumeTag = static_cast<uint16_t>(volumeTag_);
}

SearchHit CScanLog::MakeHit(const FoundEntry& record) {
  SearchHit hit;
  std::memset(&hit, 0, sizeof hit);
  hit.entry = record;
  TagForHandOut(&hit.entry);
  std::u16string path =
      platform::AnsiToWide(VolumePrefix(hit.entry.volumeTag) + AncestorPath(record));
  // A path deeper than the field holds keeps the folders that fit.
  if (path.size() >= kSearchHitPathChars)
    path.resize(path.find_last_of(u'\\', kSearchHitPathChars - 2) + 1);
  std::memcpy(hit.path, path.data(), path.size() * sizeof(char16_t));
  return hit;
}

void CScanLog::SetSearchProgress(SearchProgressFn progress, void* userData) {
  searchProgress_ = progress;
  searchUserData_ = userData;
}
