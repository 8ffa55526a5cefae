// Recovery of many found files that share one name (a card with thousands
// of "IMG_0001.JPG" from earlier years, a deep scan meeting one record
// twice) against as many files with different names, through the recovery
// job with an engine that writes a small file per entry. Each run recovers
// into a fresh folder; the best of the runs counts. Target: the same-named
// set takes at most 1.5 times as long as the differently named one.
//
//   same_name_recovery_bench [--files N] [--runs N] [--folder DIR]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engines/fast_ext_recovery.h"
#include "engines/recovery_job.h"
#include "engines/restore.h"
#include "platform/platform.h"

namespace {

constexpr double kTarget = 1.5;

struct Options {
  uint32_t files = 20000;
  int runs = 3;
  std::string folder = "/tmp";
};

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--files") options->files = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (name == "--runs") options->runs = std::atoi(argv[i + 1]);
    else if (name == "--folder") options->folder = argv[i + 1];
    else return false;
  }
  return argc % 2 == 1 && options->files > 0 && options->runs > 0;
}

// Restore writes three bytes to the destination it is given.
class SmallFileEngine : public CFastExtRecovery {
 public:
  WinError SetCallbacks(ScanProgressFn, FileProgressFn fileProgress, void* userData,
                        int32_t) override {
    progress_.fn = fileProgress;
    progress_.userData = userData;
    return kErrorSuccess;
  }
  // As the engines do: the destination's folder is made first.
  WinError Restore(const FoundEntry*, const char16_t* destination, uint32_t) override {
    platform::CreateFolderTree(platform::ParentFolder(destination));
    FileSink sink;
    WinError result = sink.Create(destination);
    const uint8_t bytes[3] = {1, 2, 3};
    if (result == kErrorSuccess) result = sink.Write(bytes, 3);
    sink.Close();
    progress_.Report(100, result, destination);
    return result;
  }

 private:
  FileProgress progress_;
};

std::vector<FoundEntry> Entries(uint32_t count, bool sameName) {
  std::vector<FoundEntry> entries;
  for (uint32_t i = 0; i < count; ++i) {
    FoundEntry entry = MakeEmptyEntry();
    SetEntryNameAnsi(entry, sameName ? std::string("IMG_0001.JPG")
                                     : "IMG_" + std::to_string(100000 + i) + ".JPG");
    entry.size = 3;
    entries.push_back(entry);
  }
  return entries;
}

double RecoverSeconds(const std::vector<FoundEntry>& entries, const std::u16string& root,
                      uint32_t* failed) {
  platform::DeleteTree(root);
  SmallFileEngine engine;
  IJobObserver observer;
  const auto start = std::chrono::steady_clock::now();
  const RecoveryJobResult result = RunRecoveryJob(
      entries, [&engine](const FoundEntry&) { return &engine; }, root, observer);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *failed = result.failed;
  platform::DeleteTree(root);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr, "usage: same_name_recovery_bench [--files N] [--runs N] [--folder DIR]\n");
    return 2;
  }
  const std::u16string root = platform::JoinPath(
      platform::Utf8ToUtf16(options.folder), u"varnelle-same-name-bench");
  const std::vector<FoundEntry> same = Entries(options.files, true);
  const std::vector<FoundEntry> different = Entries(options.files, false);
  double bestSame = 1e30;
  double bestDifferent = 1e30;
  uint32_t failed = 0;
  for (int run = 0; run < options.runs; ++run) {
    uint32_t f = 0;
    bestDifferent = std::min(bestDifferent, RecoverSeconds(different, root, &f));
    failed += f;
    bestSame = std::min(bestSame, RecoverSeconds(same, root, &f));
    failed += f;
  }
  const double ratio = bestSame / bestDifferent;
  std::printf("files: %u\ndifferent names: %.3f s\nsame name:       %.3f s\nratio: %.2f "
              "(target at most %.1f)\nfailed: %u\n",
              options.files, bestDifferent, bestSame, ratio, kTarget, failed);
  return ratio <= kTarget && failed == 0 ? 0 : 1;
}
