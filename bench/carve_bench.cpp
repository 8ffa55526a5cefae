// The carver's cost per GiB, driven as the composite deep scan drives it:
// sectors handed to CarveSector in ascending order from a 64 MiB buffer
// (walked 16 times: 1 GiB per case, one core), consumed sectors skipped.
// Cases: random data and zeros (nothing matches: the per-sector decision
// alone), and a realistic mix of whole real media files (VARNELLE_FIXTURES:
// carve_media, media, samples) between runs of random sectors, where files
// are carved and measured by their walks and rules. The buffer also lies in
// an image file, through which the walks and rules read ahead.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "carving/file_type_recovery.h"
#include "platform/platform.h"
#include "scanlog/scan_history.h"
#include "storage/sector_source.h"

namespace {

constexpr uint32_t kSectorSize = 512;
constexpr size_t kBufferBytes = 64u << 20;
constexpr int kPasses = 16;
constexpr uint32_t kChunkSectors = 65536 / kSectorSize;

bool ReadFile(const std::u16string& path, uint64_t size, std::vector<uint8_t>* bytes) {
  platform::FileHandle handle = platform::kInvalidHandle;
  if (platform::OpenFile(path, platform::Access::Read, platform::Disposition::OpenExisting,
                         &handle) != 0)
    return false;
  bytes->assign(static_cast<size_t>(size), 0);
  uint32_t done = 0;
  platform::ReadSome(handle, bytes->data(), static_cast<uint32_t>(size), &done);
  platform::CloseFile(handle);
  bytes->resize(done);
  return done > 0;
}

// Whole media files, each followed by as many random bytes, sector aligned.
std::vector<uint8_t> BuildMix(uint64_t& state) {
  const std::u16string fixtures = platform::GetEnvironment("VARNELLE_FIXTURES");
  if (fixtures.empty()) return {};
  std::vector<std::vector<uint8_t>> files;
  for (const char16_t* sub : {u"carve_media", u"media", u"samples"}) {
    const std::u16string folder = platform::JoinPath(fixtures, sub);
    std::vector<platform::FolderItem> items;
    if (platform::ListFolder(folder, &items) != 0) continue;
    for (const platform::FolderItem& item : items) {
      std::vector<uint8_t> bytes;
      if (ReadFile(platform::JoinPath(folder, item.name), item.size, &bytes))
        files.push_back(std::move(bytes));
    }
  }
  if (files.empty()) return {};
  std::vector<uint8_t> mix(kBufferBytes);
  size_t at = 0;
  for (size_t next = 0; at < mix.size(); ++next) {
    const std::vector<uint8_t>& file = files[next % files.size()];
    const size_t copy = std::min(file.size(), mix.size() - at);
    std::memcpy(mix.data() + at, file.data(), copy);
    at = std::min(mix.size(), (at + copy + kSectorSize - 1) / kSectorSize * kSectorSize);
    const size_t randomBytes =
        std::min<size_t>(file.size() / kSectorSize * kSectorSize + kSectorSize, mix.size() - at);
    bench::FillRandom(mix.data() + at, randomBytes, state);
    at += randomBytes;
  }
  return mix;
}

// Rates by processor time (the cost on one core, whatever else the machine
// runs) and by the wall clock.
struct Result {
  double bytesPerSecond = 0;
  double bytesPerWallSecond = 0;
  uint64_t filesPerPass = 0;
};

// One pass over the buffer as the composite makes it.
uint64_t Pass(CFileTypeRecovery& carver, const std::vector<uint8_t>& buffer,
              const SectorSource& source) {
  const uint64_t total = buffer.size() / kSectorSize;
  uint64_t found = 0;
  for (uint64_t next = 0; next < total;) {
    const uint64_t count = std::min<uint64_t>(kChunkSectors, total - next);
    uint64_t i = 0;
    while (i < count) {
      uint64_t consumed = 1;
      carver.CarveSector(kSectorSize, buffer.data() + (next + i) * kSectorSize, kSectorSize,
                         next + i, next + i, total, -1, &source, &consumed, &found);
      i += consumed;
    }
    next += i;
  }
  return found;
}

Result Measure(const std::vector<uint8_t>& buffer) {
  const std::u16string path =
      platform::JoinPath(bench::ScratchFolder(), u"varnelle_carve_bench.img");
  platform::FileHandle handle = platform::kInvalidHandle;
  Result result;
  if (platform::OpenFile(path, platform::Access::ReadWrite, platform::Disposition::CreateAlways,
                         &handle) != 0)
    return result;
  uint32_t written = 0;
  WriteWholeSectors(handle, buffer.data(), static_cast<uint32_t>(buffer.size() / kSectorSize),
                    kSectorSize, &written);
  platform::CloseFile(handle);
  CFileTypeRecovery carver;
  carver.OpenImage(path.c_str(), 1);
  carver.ResetCarveState();
  SectorSource source;
  OpenImageSource(source, path);
  Pass(carver, buffer, source);  // warms the page cache for the reading ahead
  uint64_t found = 0;
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpuStart = std::clock();
  for (int pass = 0; pass < kPasses; ++pass) found += Pass(carver, buffer, source);
  const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  CloseSource(source);
  platform::DeleteFile(path);
  result.bytesPerSecond = static_cast<double>(buffer.size()) * kPasses / cpuSeconds;
  result.bytesPerWallSecond = static_cast<double>(buffer.size()) * kPasses / seconds;
  result.filesPerPass = found / kPasses;
  return result;
}

void Report(const char* name, const Result& result, bool judged) {
  const double secondsPerGiB = (1u << 30) / result.bytesPerSecond;
  std::printf(
      "%-16s %7.2f GB/s  %7.3f s per GiB  (wall clock %5.2f GB/s; files carved per "
      "64 MiB: %llu)%s\n",
      name, result.bytesPerSecond / 1e9, secondsPerGiB, result.bytesPerWallSecond / 1e9,
      static_cast<unsigned long long>(result.filesPerPass),
      bench::TargetVerdict(result.bytesPerSecond, judged));
}

}  // namespace

int main() {
  // The carver's scan log goes into a scratch data folder.
  const std::u16string data =
      platform::JoinPath(bench::ScratchFolder(), u"varnelle_carve_bench_data");
  platform::CreateFolderTree(data);
  setenv("VARNELLE_DATA_DIR", platform::Utf16ToUtf8(data).c_str(), 1);  // benches run natively
  ReloadScanHistory();

  uint64_t state = 0x9E3779B97F4A7C15ull;
  std::vector<uint8_t> buffer(kBufferBytes);
  std::printf("carver, %u-byte sectors, 1 GiB per case, one core (rates by processor time)\n",
              kSectorSize);
  bench::FillRandom(buffer.data(), buffer.size(), state);
  const Result random = Measure(buffer);
  Report("random data", random, true);
  std::fill(buffer.begin(), buffer.end(), 0);
  const Result zeros = Measure(buffer);
  Report("zeros", zeros, true);
  const std::vector<uint8_t> mix = BuildMix(state);
  if (mix.empty()) {
    std::printf("realistic mix: skipped (no media under VARNELLE_FIXTURES)\n");
  } else {
    Report("realistic mix", Measure(mix), false);
  }
  platform::DeleteTree(data);
  const bool met = random.bytesPerSecond >= bench::kTargetBytesPerSecond &&
                   zeros.bytesPerSecond >= bench::kTargetBytesPerSecond;
  std::printf("1 GB/s target for non-matching data: %s\n", met ? "met" : "NOT met");
  return 0;
}
