/*
 * Writes found entries out through an IRestoreSource. A file is copied into a sink under a partial
 * name, then given its own name unless the destination failed or the copy was cancelled. A folder
 * is walked breadth first: each child folder is created and queued with the key level the source
 * asks for when listing it. Progress goes back through FileProgress, and a file that is not
 * cancelled ends with one 100 report carrying its result. Previews copy an entry into the caller's
 * buffer or, for pictures and media, into a hidden tmp file in the scan history folder.
 */
#include "engines/restore.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <set>

#include "carving/type_lists.h"
#include "engines/recovery_layout.h"
#include "engines/safe_name.h"
#include "scanlog/scan_history.h"

namespace {

constexpr size_t kPreviewPathChars = 260;

// A folder that already exists counts as created, so restoring into folders made earlier goes on.
bool FolderCreatedOrThere(WinError error) {
  return error == kErrorSuccess || error == kErrorFileExists || error == kErrorAlreadyExists;
}

std::u16string EntryNameWide(const FoundEntry& entry) {
  FoundEntry copy = entry;
  TerminateEntryName(copy);
  return platform::AnsiToWide(copy.name);
}

int32_t Percent(uint64_t done, uint64_t total) {
  // An empty total counts as complete; e.g. 512 of 2048 bytes gives 25.
  return total == 0 ? 100 : static_cast<int32_t>(done * 100 / total);
}

// One folder waiting to have its children restored.
struct PendingFolder {
  FoundEntry entry;
  std::u16string path;
  // The level handed to ListFolderChildren when this folder's children are listed.
  uint32_t level;
};

// The source's own level for the folder when it gives one, otherwise the fallback derived from
// depth.
uint32_t KeyLevelOf(IRestoreSource& source, const FoundEntry& folder, uint32_t fallback) {
  uint32_t level = 0;
  return source.FolderKeyLevel(folder, &level) ? level : fallback;
}

// A folder is made only where its path leaves this much room for the names
// inside it; deeper folders are merged into the last one that fits.
constexpr size_t kRoomForNames = 64;

// Restores one child of a folder being restored; a child folder is created
// and queued. A folder too deep for the path limit is not made: its
// contents go into the folder being restored, so nothing below it is lost.
WinError RestoreChild(IRestoreSource& source, const PendingFolder& parent,
                      const FoundEntry& child, const FileProgress& progress,
                      std::deque<PendingFolder>* queue, std::set<uint32_t>* folders,
                      CNameNumbering* numbering) {
  // A corrupt tree may name a folder inside itself: each folder is restored once.
  if (child.isFolder && !folders->insert(+child.id).second) return kErrorSuccess;
  std::u16string path;
  WinError error = ChildDestination(parent.path, child, &path, numbering);
  // A name that cannot fit at all (206), or a path that leaves fewer than kRoomForNames
  // characters, makes the child too deep; only folders are merged, while a file keeps its path or
  // its error.
  const bool tooDeep = error == kErrorFilenameExcedRange ||
                       (error == kErrorSuccess && path.size() + kRoomForNames > kMaxRestorePathChars);
  if (child.isFolder != 0 && tooDeep) {
    // Queued with the parent's path, so its children are restored straight into the parent folder;
    // its listing level still steps one deeper.
    queue->push_back({child, parent.path, KeyLevelOf(source, child, parent.level + 1)});
    return kErrorSuccess;
  }
  if (error != kErrorSuccess) {
    // No path was made, so the parent joined with the safe name stands for the child in the
    // report.
    progress.Report(100, error, platform::JoinPath(parent.path, MakeSafeName(EntryNameWide(child))));
    return error;
  }
  if (child.isFolder == 0) return RestoreOneFile(source, child, path, progress);
  error = platform::CreateFolder(path);
  if (!FolderCreatedOrThere(error)) {
    progress.Report(100, error, path);
    return error;
  }
  queue->push_back({child, path, KeyLevelOf(source, child, parent.level + 1)});
  return kErrorSuccess;
}

WinError RestoreFolder(IRestoreSource& source, const FoundEntry& folder,
                       const std::u16string& destination, uint32_t rootLevel,
                       const FileProgress& progress) {
  const uint32_t separators = CountSeparators(destination);
  // E.g. rootLevel 1 (root D:\rec) and destination D:\rec\Documents\Trip, with 3 separators, give
  // level 2; a destination no deeper than that gives 0.
  const uint32_t derived = separators > rootLevel ? separators - rootLevel : 0;
  std::deque<PendingFolder> queue;
  queue.push_back({folder, destination, KeyLevelOf(source, folder, derived)});
  // `+folder.id` yields a temporary copy, so no reference binds the packed field; marking the
  // starting folder makes a child that names it be skipped.
  std::set<uint32_t> folders = {+folder.id};
  // Numbering here covers this one folder tree, apart from the job's own numbering.
  CNameNumbering numbering;
  WinError last = kErrorSuccess;
  while (!queue.empty()) {
    const PendingFolder item = queue.front();
    queue.pop_front();
    std::vector<FoundEntry> children;
    // A folder that cannot be listed is skipped with its error kept in `last`; the rest of the
    // queue is still walked.
    const WinError listError = source.ListFolderChildren(item.entry, item.level, &children);
    if (listError != kErrorSuccess) {
      last = listError;
      continue;
    }
    for (const FoundEntry& child : children) {
      // The function returns whichever result, child or listing, came last.
      last = RestoreChild(source, item, child, progress, &queue, &folders, &numbering);
      // A cancel ends the walk at once, leaving queued folders unrestored.
      if (last == ScanCancelled) return last;
    }
  }
  return last;
}

}  // namespace

int32_t FileProgress::Report(int32_t percent, WinError error, const std::u16string& path) const {
  // Always passes a weight of 100, so the percent reaches the job callback unscaled; 0 when no
  // callback is set.
  return fn ? fn(userData, percent, 100, error, path.c_str()) : 0;
}

FileSink::~FileSink() { Close(); }

WinError FileSink::Create(const std::u16string& path, bool hidden) {
  // Closing first lets a sink be reused; keeping the open error in writeError_ makes a sink that
  // never opened read as failed to write.
  Close();
  written_ = 0;
  writeError_ = platform::OpenFile(path, platform::Access::ReadWrite,
                                   platform::Disposition::CreateAlways, &handle_, hidden);
  return writeError_;
}

WinError FileSink::Write(const uint8_t* data, uint32_t bytes) {
  while (bytes > 0) {
    uint32_t written = 0;
    WinError error = platform::WriteSome(handle_, data, bytes, &written);
    // A write that succeeds but takes nothing would loop forever, so it becomes a write fault.
    if (error == kErrorSuccess && written == 0) error = kErrorWriteFault;
    if (error != kErrorSuccess) {
      writeError_ = error;
      return error;
    }
    data += written;
    bytes -= written;
    written_ += written;
  }
  return kErrorSuccess;
}

WinError FileSink::SetTimes(uint64_t created, uint64_t modified) {
  return platform::SetFileTimes(handle_, created, modified);
}

void FileSink::Close() {
  // Can be called again: the handle is reset, so the destructor does nothing after an explicit
  // Close.
  if (handle_ != platform::kInvalidHandle) platform::CloseFile(handle_);
  handle_ = platform::kInvalidHandle;
}

WinError MemorySink::Write(const uint8_t* data, uint32_t bytes) {
  // Copies what fits and returns 87 for the rest: capacity 10, 8 used and 5 bytes offered copy 2,
  // leave 10 used and return 87.
  const uint32_t room = capacity_ - used_;
  const uint32_t take = std::min(room, bytes);
  if (take > 0) std::memcpy(buffer_ + used_, data, take);
  used_ += take;
  return take == bytes ? kErrorSuccess : kErrorInvalidParameter;
}

WinError RestoreOneFile(IRestoreSource& source, const FoundEntry& file,
                        const std::u16string& path, const FileProgress& progress) {
  // Data goes to the path plus kPartialFileSuffix first, so a file stands under its own name only
  // once its copy has ended.
  const std::u16string partial = path + kPartialFileSuffix;
  const uint64_t size = file.size;  // a packed field: copied before use
  FileSink sink;
  WinError result = sink.Create(partial);
  // A zero-size file skips the copy and is kept as an empty file.
  if (result == kErrorSuccess && size != 0) {
    // The last report (100) waits until the file has its own name.
    result = source.CopyFileData(file, size, sink, [&](uint64_t done) {
      return progress.Report(std::min(Percent(done, size), 99), kErrorSuccess, path);
    });
    // A copy that ends early without an error still fails, with kErrorHandleEof, but keeps the
    // data it got.
    if (result == kErrorSuccess && sink.BytesWritten() != size) result = kErrorHandleEof;
  }
  // A time the system refuses (before 1970 on Linux, say) costs the file nothing.
  if (result == kErrorSuccess) sink.SetTimes(file.created, file.modified);
  sink.Close();
  // What the source could not give stays as far as it goes; what the
  // destination could not take, or a cancel, leaves no file at all.
  const bool keep = sink.WriteError() == kErrorSuccess && result != ScanCancelled;
  if (keep) {
    // A failed rename becomes the file's result, and the partial file stays.
    const WinError renamed = platform::ReplaceFile(partial, path);
    if (renamed != kErrorSuccess) result = renamed;
  }
  if (!keep) platform::DeleteFile(partial);
  // After a cancel no 100 report is sent, so the job does not count the file.
  if (result != ScanCancelled) progress.Report(100, result, path);
  return result;
}

WinError RestoreEntry(IRestoreSource& source, const FoundEntry* entry,
                      const std::u16string& destination, uint32_t rootLevel,
                      const FileProgress& progress) {
  if (entry == nullptr) return kErrorInvalidParameter;
  // For a folder the destination itself is created; for a file only its parent, leaving the file's
  // own name to RestoreOneFile.
  const std::u16string folder =
      entry->isFolder ? destination : platform::ParentFolder(destination);
  // A bare name has no parent folder to create.
  const WinError error = folder.empty() ? kErrorSuccess : platform::CreateFolderTree(folder);
  if (!FolderCreatedOrThere(error)) {
    progress.Report(100, error, destination);
    return error;
  }
  if (entry->isFolder == 0) return RestoreOneFile(source, *entry, destination, progress);
  return RestoreFolder(source, *entry, destination, rootLevel, progress);
}

namespace {

enum class PreviewKind { Memory, Picture, Media };

PreviewKind PreviewKindOf(const FoundEntry& entry) {
  FoundEntry copy = entry;
  TerminateEntryName(copy);
  // A name without an extension goes to memory.
  if (!NameHasExtensionDot(copy.name)) return PreviewKind::Memory;
  const std::string extension = NameExtension(copy.name);
  // Audio and video are checked before photos, so an extension found in both lists counts as
  // media.
  if (MatchesTypeList(extension, TypeList::Audio) || MatchesTypeList(extension, TypeList::Video)) {
    return PreviewKind::Media;
  }
  if (MatchesTypeList(extension, TypeList::Photo)) return PreviewKind::Picture;
  return PreviewKind::Memory;
}

// The preview file of an entry; empty when it cannot be had (the copy then
// goes to memory).
std::u16string PreviewFilePath(const FoundEntry& entry) {
  const std::u16string folder = GetScanHistory().HistoryRoot();
  if (!FolderCreatedOrThere(platform::CreateFolderTree(folder))) return std::u16string();
  const std::u16string path = platform::JoinPath(folder, PreviewFileName(entry));
  // Paths of kPreviewPathChars characters or more fall back to memory, so outPath gets at most 259
  // characters plus the terminator.
  return path.size() < kPreviewPathChars ? path : std::u16string();
}

// An extension that can stand in a file name as it is: ASCII letters and
// digits only (lower-cased), at most 8 of them.
std::u16string PlainExtension(const std::string& extension) {
  constexpr size_t kLongestPlainExtension = 8;
  if (extension.empty() || extension.size() > kLongestPlainExtension) return std::u16string();
  std::u16string plain;
  for (char c : extension) {
    // E.g. "MP4" gives "mp4", while "m-p4" or a nine-character extension gives empty.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::u16string();
    plain += static_cast<char16_t>(c);
  }
  return plain;
}

}  // namespace

std::u16string PreviewFileName(const FoundEntry& entry) {
  // Pictures, and any entry that is not media, use tmp.jpg; media keep their own plain extension,
  // or tmp.avi when it has none.
  if (PreviewKindOf(entry) != PreviewKind::Media) return u"tmp.jpg";
  FoundEntry copy = entry;
  TerminateEntryName(copy);
  const std::u16string extension = PlainExtension(NameExtension(copy.name));
  return extension.empty() ? u"tmp.avi" : u"tmp." + extension;
}

WinError ExtractEntryForPreview(IRestoreSource& source, const FoundEntry* entry,
                                char16_t* outPath, uint8_t* memory, uint32_t* byteCount,
                                PreviewProgressFn progress, void* userData) {
  if (entry == nullptr || byteCount == nullptr) return kErrorInvalidParameter;
  auto report = [&](int32_t percent, WinError error) {
    return progress ? progress(userData, percent, error) : 0;
  };
  const PreviewKind kind = PreviewKindOf(*entry);
  const std::u16string previewPath =
      kind == PreviewKind::Memory ? std::u16string() : PreviewFilePath(*entry);
  FileSink fileSink;
  // Without a buffer the memory sink has no room and toCopy is 0.
  MemorySink memorySink(memory, memory ? *byteCount : 0);
  IDataSink* sink = &memorySink;
  const uint64_t size = entry->size;  // a packed field: copied before use
  // A memory copy stops at the buffer's size; a file preview takes the whole entry.
  uint64_t toCopy = std::min<uint64_t>(size, memory ? *byteCount : 0);
  if (!previewPath.empty()) {
    if (outPath) {
      // outPath is written before the file is made, so it holds the path even when creation then
      // fails.
      std::copy(previewPath.begin(), previewPath.end(), outPath);
      outPath[previewPath.size()] = 0;
    }
    // The previous preview is removed first; the new one is created hidden.
    platform::DeleteFile(previewPath);
    const WinError error = fileSink.Create(previewPath, true);
    if (error != kErrorSuccess) {
      report(100, error);
      return error;
    }
    sink = &fileSink;
    toCopy = entry->size;
  }
  WinError result = kErrorSuccess;
  if (toCopy == 0) {
    report(100, kErrorSuccess);
  } else {
    result = source.CopyFileData(*entry, toCopy, *sink, [&](uint64_t done) {
      return report(Percent(done, toCopy), kErrorSuccess);
    });
    // Only a positive result gets a final 100 report here.
    if (result > 0) report(100, result);
  }
  // Closed before the possible delete below: a failed file preview is removed though outPath still
  // names it, and the byte count returned is the bytes held in memory, or 0 when the data went to
  // a file.
  fileSink.Close();
  if (!previewPath.empty() && result != kErrorSuccess) platform::DeleteFile(previewPath);
  *byteCount = previewPath.empty() ? memorySink.Used() : 0;
  return result;
}
