/*
 * Supports the fuzz targets with an image held in a memfd, a scratch data folder per process under
 * /dev/shm, and a bounded walk of an engine's results. ScanImage chains these steps: scratch
 * folder, image, open, null callbacks, allocation map, scan, then ExerciseResults, stopping at the
 * first nonzero result. The walk recurses through ListFolder with one shared counter, capped at
 * 20000 entries and 64 levels. It previews a file only while that counter is at 16 or below.
 */
#include "fuzz/fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "scanlog/scan_history.h"

namespace fuzz {

MemoryImage::MemoryImage(const uint8_t* data, size_t size) {
  fd_ = memfd_create("varnelle-fuzz-image", 0);
  if (fd_ < 0) return;
  size_t written = 0;
  // write may take fewer bytes than asked, so it loops; a zero or negative result closes the file,
  // and ok() then returns false.
  while (written < size) {
    const ssize_t n = write(fd_, data + written, size - written);
    if (n <= 0) {
      close(fd_);
      fd_ = -1;
      return;
    }
    written += static_cast<size_t>(n);
  }
  // The /proc/self/fd path stays valid only while fd_ is open, that is, for this object's
  // lifetime.
  path_ = platform::Utf8ToUtf16("/proc/self/fd/" + std::to_string(fd_));
}

MemoryImage::~MemoryImage() {
  if (fd_ >= 0) close(fd_);
}

void UseScratchDataFolder() {
  // The static initializer runs once per process: it makes the folder, points the environment
  // variable at it, and registers removal at exit.
  static const std::string base = [] {
    std::string folder = "/dev/shm/varnelle-fuzz-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    setenv("VARNELLE_DATA_DIR", folder.c_str(), 1);
    // One folder per fuzzing process, removed when the process ends so that
    // repeated runs do not fill the shared-memory file system.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all("/dev/shm/varnelle-fuzz-" + std::to_string(getpid()), ignored);
    });
    return folder;
  }();
  std::error_code ignored;
  // Each call removes the folder's contents but keeps the folder itself, and it ignores errors.
  for (const auto& child : std::filesystem::directory_iterator(base, ignored)) {
    std::filesystem::remove_all(child.path(), ignored);
  }
  ReloadScanHistory();
}

namespace {

constexpr uint32_t kMaxListingDepth = 64;
constexpr size_t kMaxListedEntries = 20000;

constexpr size_t kPreviewedEntries = 16;

// Extracts a file as the preview pane would (photos and media into a file in
// the scratch folder, anything else into memory).
void PreviewEntry(IFileRecoveryParse& engine, const FoundEntry& entry) {
  char16_t previewPath[260] = {};
  uint8_t memory[4096];
  // byteCount goes in as the buffer's capacity, here 4096.
  uint32_t byteCount = sizeof(memory);
  engine.ExtractForPreview(&entry, previewPath, memory, &byteCount, nullptr, nullptr);
}

void ExerciseFolder(IFileRecoveryParse& engine, const FoundEntry* folder, uint32_t level,
                    size_t* listed) {
  std::vector<FoundEntry> children;
  if (engine.ListFolder(folder, level, &children) != 0) return;
  uint32_t count = 0;
  engine.CountFiles(folder, level, &count);
  for (const FoundEntry& child : children) {
    // The counter is shared across the recursion, so the 20000 cap covers the whole tree; once it
    // is passed, every enclosing loop also returns on its next child.
    if (++*listed > kMaxListedEntries) return;
    char16_t path[1024];
    engine.GetEntryPath(&child, path, 1024);
    if (child.isFolder == 0 && *listed <= kPreviewedEntries) PreviewEntry(engine, child);
    // A child is entered only if level + 1 < 64, so the deepest level listed is 63.
    if (child.isFolder == 1 && level + 1 < kMaxListingDepth) {
      ExerciseFolder(engine, &child, level + 1, listed);
    }
  }
}

}  // namespace

void ExerciseResults(IFileRecoveryParse& engine) {
  size_t listed = 0;
  ExerciseFolder(engine, nullptr, 0, &listed);
  engine.GetEntryCount();
  std::vector<SearchHit> hits;
  engine.Search(u"jpg|png|mp4|mp3|avi|doc", &hits);
}

void ScanImage(IFileRecoveryParse& engine, const uint8_t* data, size_t size) {
  UseScratchDataFolder();
  MemoryImage image(data, size);
  if (!image.ok()) return;
  if (engine.OpenImage(image.path().c_str(), 1) != 0) return;
  engine.SetCallbacks(nullptr, nullptr, nullptr, 100);
  engine.LoadAllocationMap();
  if (engine.Scan(nullptr) != 0) return;
  ExerciseResults(engine);
}

std::vector<uint8_t> PaddedCopy(const uint8_t* data, size_t size, size_t minimum) {
  std::vector<uint8_t> copy(data, data + size);
  // Only pads: input longer than minimum is kept whole.
  if (copy.size() < minimum) copy.resize(minimum, 0);
  return copy;
}

}  // namespace fuzz
