// A deep scan is "finished" only when it finished, and a saved scan is only
// continued or reopened when its logs prove whole:
// - real deep scans (a child process, its reads slowed so it runs long
//   enough) killed with SIGINT, SIGTERM, SIGHUP and SIGKILL at several
//   points, then run again to the end, recover the same files (SHA-256) as
//   an uninterrupted scan;
// - a stopped or finished scan whose folder, logs or history entry were
//   damaged afterwards is scanned afresh, says so, and still recovers
//   everything;
// - a scan-log folder that cannot be written ends the command with a message
//   naming the folder and status 1, never with "0 files".
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/terminal.h"
#include "engines/recovered_files.h"
#include "engines/scan_job.h"
#include "platform/platform.h"
#include "scanlog/scan_history.h"
#include "scanlog/scan_log.h"
#include "scanlog/scan_state.h"
#include "tests/cli_run.h"
#include "tests/fixture_support.h"
#include "tests/test_support.h"
#include "tests/tmpfs_mount.h"

namespace {

using Hashes = std::multiset<std::string>;

void CollectHashes(const std::u16string& folder, Hashes* hashes) {
  std::vector<platform::FolderItem> items;
  platform::ListFolder(folder, &items);
  for (const platform::FolderItem& item : items) {
    const std::u16string path = platform::JoinPath(folder, item.name);
    if (item.isFolder) {
      CollectHashes(path, hashes);
    } else if (item.name != kRecoveredRecordName) {  // the record is no recovered file
      hashes->insert(test_support::Sha256OfFile(path));
    }
  }
}

// Recovers every file a deep scan of `image` finds (continuing or reopening
// what the current data folder holds) into a new folder; the hashes of what
// was written.
Hashes RecoverAll(const std::string& image, CliRun* run) {
  ReloadScanHistory();
  const std::u16string dest = platform::JoinPath(test_support::MakeTempFolder("trust"), u"out");
  *run = RunCli({"recover", "--deep", "--types", "all", image, platform::Utf16ToUtf8(dest)});
  Hashes hashes;
  CollectHashes(dest, &hashes);
  return hashes;
}

// What an uninterrupted deep scan recovers from `image`, in a data folder of
// its own.
Hashes ReferenceHashes(const std::string& image) {
  test_support::UseFreshDataFolder();
  CliRun run;
  const Hashes hashes = RecoverAll(image, &run);
  EXPECT_EQ(run.status, kExitOk) << run.err;
  return hashes;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

#ifndef _WIN32

// Reads of the image take a while, as on a slow card, so that a deep scan
// of a small fixture lasts long enough to be killed in its middle.
WinError SlowRead(platform::FileHandle, uint64_t, uint32_t*) {
  std::this_thread::sleep_for(std::chrono::microseconds(1500));
  return kErrorSuccess;
}

struct KillCase {
  const char* name;
  int signal;
  int afterMs;
};
// Shown by its name (ctest lists each case with its parameter).
void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

// Runs the command line with `args` in a child process whose reads of the
// image pass `slowRead`, sends it the case's signal after its delay, and
// stores how it ended in *wait. False when no child could be made.
bool RunKilled(const std::vector<std::string>& args, platform::ReadFilter slowRead,
               const KillCase& c, int* wait) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    ReloadScanHistory();
    platform::SetReadFilter(slowRead);
    ResetInterrupt();
    InstallInterruptHandler();
    _exit(RunCli(args).status);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(c.afterMs));
  kill(child, c.signal);
  return waitpid(child, wait, 0) == child;
}

class DeepScanKilled : public ::testing::TestWithParam<KillCase> {};

TEST_P(DeepScanKilled, ContinuesOrStartsAfreshAndRecoversTheSameFiles) {
  const KillCase& c = GetParam();
  const std::u16string imagePath = test_support::FixturePath("fat32-reformatted.img");
  REQUIRE_FIXTURE(imagePath);
  const std::string image = platform::Utf16ToUtf8(imagePath);
  static const Hashes reference = ReferenceHashes(image);
  ASSERT_FALSE(reference.empty());

  test_support::UseFreshDataFolder();
  ReloadScanHistory();
  int wait = 0;
  ASSERT_TRUE(RunKilled({"scan", "--deep", image}, &SlowRead, c, &wait));
  const bool cleanStop = WIFEXITED(wait) && WEXITSTATUS(wait) == kExitCancelled;
  if (c.signal == SIGKILL) {
    EXPECT_TRUE(WIFSIGNALED(wait));
  } else {
    EXPECT_TRUE(cleanStop || (WIFEXITED(wait) && WEXITSTATUS(wait) == kExitOk))
        << "a caught signal stops the scan cleanly";
  }

  CliRun run;
  const Hashes recovered = RecoverAll(image, &run);
  ASSERT_EQ(run.status, kExitOk) << run.err;
  EXPECT_EQ(recovered, reference) << run.err;
  EXPECT_FALSE(Contains(run.err, "had finished before") && cleanStop) << run.err;
  if (c.signal == SIGKILL && WIFSIGNALED(wait)) {
    EXPECT_FALSE(Contains(run.err, "continued the stopped")) << run.err;
  }
  // Once finished, a reopened scan shows what the finished one found.
  CliRun again;
  EXPECT_EQ(RecoverAll(image, &again), reference);
  EXPECT_TRUE(Contains(again.err, "had finished before")) << again.err;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, DeepScanKilled,
    ::testing::Values(KillCase {"IntEarly", SIGINT, 30}, KillCase {"IntMiddle", SIGINT, 400},
                      KillCase {"IntLate", SIGINT, 900}, KillCase {"TermEarly", SIGTERM, 30},
                      KillCase {"TermMiddle", SIGTERM, 400}, KillCase {"TermLate", SIGTERM, 900},
                      KillCase {"HupEarly", SIGHUP, 30}, KillCase {"HupMiddle", SIGHUP, 400},
                      KillCase {"HupLate", SIGHUP, 900}, KillCase {"KillEarly", SIGKILL, 30},
                      KillCase {"KillMiddle", SIGKILL, 400}, KillCase {"KillLate", SIGKILL, 900}),
    [](const ::testing::TestParamInfo<KillCase>& param) { return std::string(param.param.name); });

// Reads of the image are slower still: a recovery of a few files lasts long
// enough to be killed in its middle.
WinError VerySlowRead(platform::FileHandle, uint64_t, uint32_t*) {
  std::this_thread::sleep_for(std::chrono::milliseconds(15));
  return kErrorSuccess;
}

void CollectNames(const std::u16string& folder, std::vector<std::string>* names) {
  std::vector<platform::FolderItem> items;
  platform::ListFolder(folder, &items);
  for (const platform::FolderItem& item : items) {
    if (item.isFolder) {
      CollectNames(platform::JoinPath(folder, item.name), names);
    } else {
      names->push_back(platform::Utf16ToUtf8(item.name));
    }
  }
}

class RecoveryKilled : public ::testing::TestWithParam<KillCase> {};

// A recovery killed in the middle and run again into the same DEST ends with
// every file whole, once: no piece of a file under a real name, no ".part"
// left, no numbered second copy of what came back the first time.
TEST_P(RecoveryKilled, RunAgainIntoTheSameDestEndsWithEveryFileWholeOnce) {
  const KillCase& c = GetParam();
  const std::u16string imagePath = test_support::FixturePath("fat32-reformatted.img");
  REQUIRE_FIXTURE(imagePath);
  const std::string image = platform::Utf16ToUtf8(imagePath);
  static const Hashes reference = ReferenceHashes(image);

  test_support::UseFreshDataFolder();
  ReloadScanHistory();
  CliRun scanned;
  RecoverAll(image, &scanned);  // the deep scan finishes first: the child only recovers
  ASSERT_EQ(scanned.status, kExitOk) << scanned.err;
  const std::u16string dest = platform::JoinPath(test_support::MakeTempFolder("killrec"), u"out");
  const std::vector<std::string> args = {"recover", "--deep", "--types", "all", image,
                                         platform::Utf16ToUtf8(dest)};
  int wait = 0;
  ASSERT_TRUE(RunKilled(args, &VerySlowRead, c, &wait));

  ReloadScanHistory();
  const CliRun again = RunCli(args);
  ASSERT_EQ(again.status, kExitOk) << again.err << again.out;
  Hashes recovered;
  CollectHashes(dest, &recovered);
  std::vector<std::string> names;
  CollectNames(dest, &names);
  for (const std::string& name : names) {
    EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    EXPECT_EQ(name.find("(1)"), std::string::npos) << name;
  }
  EXPECT_EQ(recovered, reference) << again.out;
  if (c.signal != SIGKILL) {
    EXPECT_TRUE(WIFEXITED(wait) && (WEXITSTATUS(wait) == kExitCancelled || WEXITSTATUS(wait) == kExitOk));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, RecoveryKilled,
    ::testing::Values(KillCase {"Int", SIGINT, 150}, KillCase {"Term", SIGTERM, 250},
                      KillCase {"Hup", SIGHUP, 350}, KillCase {"Kill", SIGKILL, 250}),
    [](const ::testing::TestParamInfo<KillCase>& param) { return std::string(param.param.name); });

// Reads of the source take a little while: an image of a 32 MiB fixture
// lasts about a second and a half.
WinError ImageSlowRead(platform::FileHandle, uint64_t, uint32_t*) {
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  return kErrorSuccess;
}

class ImageKilled : public ::testing::TestWithParam<KillCase> {};

// An image stopped by any signal (a caught one ends it cleanly with status
// 130, SIGKILL as a crash would) leaves the image and its map; the same
// command run again continues without --force and ends with the source
// byte for byte, and the map gone.
TEST_P(ImageKilled, RunAgainContinuesAndEndsWithTheSourceByteForByte) {
  const KillCase& c = GetParam();
  const std::u16string sourcePath = test_support::FixturePath("fat16.img");
  REQUIRE_FIXTURE(sourcePath);
  const std::string source = platform::Utf16ToUtf8(sourcePath);
  const std::u16string folder = test_support::MakeTempFolder("killimg");
  const std::u16string image = platform::JoinPath(folder, u"copy.img");
  const std::u16string map = platform::JoinPath(folder, u"copy.img.map");
  const std::vector<std::string> args = {"image", source, platform::Utf16ToUtf8(image)};
  int wait = 0;
  ASSERT_TRUE(RunKilled(args, &ImageSlowRead, c, &wait));
  if (c.signal == SIGKILL) {
    ASSERT_TRUE(WIFSIGNALED(wait));
  } else {
    ASSERT_TRUE(WIFEXITED(wait));
    EXPECT_EQ(WEXITSTATUS(wait), kExitCancelled) << "a caught signal stops the copy cleanly";
  }
  // Killed before it made the image, a copy starts afresh; once the image
  // stands, its map stands beside it.
  const bool started = platform::PathExists(image);
  if (started) {
    ASSERT_TRUE(platform::PathExists(map)) << "the map is written before the image";
  }

  const CliRun again = RunCli(args);
  EXPECT_EQ(again.status, kExitOk) << again.err;
  EXPECT_EQ(Contains(again.err, "continuing the unfinished image"), started) << again.err;
  EXPECT_TRUE(Contains(again.out, "Copied 65536 sectors")) << again.out;
  EXPECT_EQ(test_support::Sha256OfFile(image), test_support::Sha256OfFile(sourcePath));
  EXPECT_FALSE(platform::PathExists(map));
  EXPECT_FALSE(platform::PathExists(map + u".tmp"));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ImageKilled,
    ::testing::Values(KillCase {"Int", SIGINT, 300}, KillCase {"Term", SIGTERM, 600},
                      KillCase {"Hup", SIGHUP, 900}, KillCase {"KillEarly", SIGKILL, 150},
                      KillCase {"KillLate", SIGKILL, 1200}),
    [](const ::testing::TestParamInfo<KillCase>& param) { return std::string(param.param.name); });

#endif  // !_WIN32

// ------------------------------------------------ damaged saved scans ----

// Stops the deep scan at its first report in the pass.
class StopInPass : public IJobObserver {
 public:
  void OnProgress(const JobProgress& progress) override {
    if (progress.totalSectors != 0) stop_ = true;
  }
  bool IsCancelRequested() override { return stop_; }

 private:
  bool stop_ = false;
};

// Leaves a deep scan of `image` saved as stopped in its pass, or finished.
void SaveDeepScan(const std::u16string& image, bool finished) {
  ScanTarget target;
  target.imagePath = image;
  target.tag = 1000;
  StopInPass stopper;
  IJobObserver quiet;
  RunScanJob({&target}, true, finished ? quiet : static_cast<IJobObserver&>(stopper));
}

std::u16string OnlyScanFolder() {
  const std::vector<ScanHistoryEntry>& entries = GetScanHistory().Entries();
  if (entries.size() != 1) return std::u16string();
  size_t length = 0;
  while (length < kHistoryPathChars && entries[0].scanFolder[length] != 0) ++length;
  return std::u16string(entries[0].scanFolder, length);
}

std::u16string LogPath(const std::u16string& folder, const char16_t* prefix,
                       const char16_t* suffix = u"") {
  std::u16string name;
  GetScanHistory().FindLogFile(prefix, &name, folder);
  return name.empty() ? std::u16string() : platform::JoinPath(folder, name + suffix);
}

void ChangeFile(const std::u16string& path, const std::function<void(std::vector<uint8_t>&)>& change) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(test_support::ReadWholeFile(path, &bytes)) << platform::Utf16ToUtf8(path);
  change(bytes);
  ASSERT_TRUE(test_support::WriteWholeFile(path, bytes));
}

void ChangeHistoryEntry(const std::function<void(std::vector<uint8_t>&)>& change) {
  ChangeFile(platform::JoinPath(GetScanHistory().HistoryRoot(), u"config"), change);
}

struct Damage {
  const char* name;
  const char* says;  // part of the reason given
  std::function<void(const std::u16string& folder)> apply;
};

const Damage kDamages[] = {
    {"scan folder deleted", "no whole record",
     [](const std::u16string& folder) { platform::DeleteTree(folder); }},
    {"carver log deleted", "missing",
     [](const std::u16string& folder) {
       platform::DeleteFile(LogPath(folder, kLogPrefixFileType));
     }},
    {"carver log cut short", "records where",
     [](const std::u16string& folder) {
       ChangeFile(LogPath(folder, kLogPrefixFileType),
                  [](std::vector<uint8_t>& bytes) { bytes.resize(bytes.size() - kLogRecordBytes); });
     }},
    {"carver log cut inside a record", "no whole number of records",
     [](const std::u16string& folder) {
       ChangeFile(LogPath(folder, kLogPrefixFileType),
                  [](std::vector<uint8_t>& bytes) { bytes.resize(bytes.size() - 100); });
     }},
    {"carver log zeroed", "were changed",
     [](const std::u16string& folder) {
       ChangeFile(LogPath(folder, kLogPrefixFileType),
                  [](std::vector<uint8_t>& bytes) { std::fill(bytes.begin(), bytes.end(), 0); });
     }},
    {"garbage in _Relation", "_Relation",
     [](const std::u16string& folder) {
       ChangeFile(LogPath(folder, kLogPrefixProFat, kRelationSuffix), [](std::vector<uint8_t>& bytes) {
         const char garbage[] = " | 7 - [9999,x";
         bytes.insert(bytes.begin() + static_cast<long>(bytes.size() / 2), garbage,
                      garbage + sizeof garbage - 1);
       });
     }},
    {"40 zero bytes over the progress fields", "how far it got",
     [](const std::u16string&) {
       ChangeHistoryEntry([](std::vector<uint8_t>& bytes) {
         std::fill(bytes.begin() + 8 + 24, bytes.begin() + 8 + 64, 0);
       });
     }},
    {"scan folder moved outside the application data", "not a numbered folder",
     [](const std::u16string&) {
       const std::u16string outside = test_support::MakeTempFolder("outside");
       ChangeHistoryEntry([&outside](std::vector<uint8_t>& bytes) {
         std::u16string folder = outside;
         folder += platform::kPathSeparator;
         std::memset(bytes.data() + 8 + 600, 0, 520);
         std::memcpy(bytes.data() + 8 + 600, folder.data(), folder.size() * sizeof(char16_t));
       });
     }},
    {"state file deleted", "no whole record",
     [](const std::u16string& folder) {
       platform::DeleteFile(platform::JoinPath(folder, kScanStateFileName));
     }},
};

TEST(SavedDeepScan, DamagedLogsOrHistoryAreScannedAfreshAndSaySo) {
  const std::u16string image = test_support::FixturePath("fat32-reformatted.img");
  REQUIRE_FIXTURE(image);
  const std::string source = platform::Utf16ToUtf8(image);
  const Hashes reference = ReferenceHashes(source);
  ASSERT_FALSE(reference.empty());
  for (const bool finished : {false, true}) {
    for (const Damage& damage : kDamages) {
      SCOPED_TRACE(std::string(damage.name) + (finished ? " (finished scan)" : " (stopped scan)"));
      test_support::UseFreshDataFolder();
      ReloadScanHistory();
      SaveDeepScan(image, finished);
      const std::u16string folder = OnlyScanFolder();
      ASSERT_FALSE(folder.empty());
      damage.apply(folder);

      CliRun run;
      const Hashes recovered = RecoverAll(source, &run);
      EXPECT_EQ(run.status, kExitOk) << run.err;
      EXPECT_TRUE(Contains(run.err, "cannot be continued")) << run.err;
      EXPECT_TRUE(Contains(run.err, damage.says)) << run.err;
      EXPECT_TRUE(Contains(run.err, "scanning afresh")) << run.err;
      EXPECT_FALSE(Contains(run.err, "had finished before")) << run.err;
      EXPECT_EQ(recovered, reference);
    }
  }
}

TEST(SavedDeepScan, UndamagedStoppedAndFinishedScansAreContinuedAndReopened) {
  const std::u16string image = test_support::FixturePath("fat32-reformatted.img");
  REQUIRE_FIXTURE(image);
  const std::string source = platform::Utf16ToUtf8(image);
  const Hashes reference = ReferenceHashes(source);
  for (const bool finished : {false, true}) {
    test_support::UseFreshDataFolder();
    ReloadScanHistory();
    SaveDeepScan(image, finished);
    CliRun run;
    EXPECT_EQ(RecoverAll(source, &run), reference);
    EXPECT_EQ(run.status, kExitOk);
    EXPECT_FALSE(Contains(run.err, "cannot be continued")) << run.err;
    EXPECT_TRUE(Contains(run.err, finished ? "had finished before" : "continued the stopped"))
        << run.err;
  }
}

// Scans saved before the logs' checksums became word-wise carry byte-wise
// FNV-1a checksums (state file version 1): they are still proven with those,
// and continued or reopened. Seals read with the other checksum than they
// were taken with prove nothing.
uint64_t ByteWiseFnv1a(const std::u16string& path) {
  std::vector<uint8_t> bytes;
  if (!test_support::ReadWholeFile(path, &bytes)) return 0xcbf29ce484222325ull;  // missing: empty
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
  return hash;
}

TEST(SavedDeepScan, ScansSavedWithByteWiseChecksumsAreStillProven) {
  const std::u16string image = test_support::FixturePath("fat32-reformatted.img");
  REQUIRE_FIXTURE(image);
  const std::string source = platform::Utf16ToUtf8(image);
  const Hashes reference = ReferenceHashes(source);
  for (const bool resealed : {true, false}) {
    for (const bool finished : {false, true}) {
      SCOPED_TRACE(std::string(resealed ? "byte-wise seals" : "word-wise seals read byte-wise") +
                   (finished ? " (finished scan)" : " (stopped scan)"));
      test_support::UseFreshDataFolder();
      ReloadScanHistory();
      SaveDeepScan(image, finished);
      const std::u16string folder = OnlyScanFolder();
      ScanFolderState state;
      ASSERT_TRUE(ReadScanFolderState(folder, &state));
      EXPECT_EQ(state.checksum, SealChecksum::WordLanes);
      state.checksum = SealChecksum::Fnv1a;
      for (ScanLogSeal& log : state.logs) {
        if (!resealed) continue;
        const std::u16string main = platform::JoinPath(folder, log.name);
        log.main.checksum = ByteWiseFnv1a(main);
        log.relation.checksum = ByteWiseFnv1a(main + kRelationSuffix);
        log.dirInfo.checksum = ByteWiseFnv1a(main + kDirInfoSuffix);
      }
      ASSERT_EQ(WriteScanFolderState(folder, state), 0);

      CliRun run;
      EXPECT_EQ(RecoverAll(source, &run), reference);
      EXPECT_EQ(run.status, kExitOk);
      if (resealed) {
        EXPECT_FALSE(Contains(run.err, "cannot be continued")) << run.err;
        EXPECT_TRUE(Contains(run.err, finished ? "had finished before" : "continued the stopped"))
            << run.err;
      } else {
        EXPECT_TRUE(Contains(run.err, "were changed")) << run.err;
        EXPECT_TRUE(Contains(run.err, "scanning afresh")) << run.err;
      }
    }
  }
}

// ------------------------------------------ unwritable scan-log folder ----

#ifndef _WIN32
enum class LogFolderProblem { FileInTheWay, ReadOnly, Full };

struct LogFolderCase {
  const char* name;
  LogFolderProblem problem;
};

TEST(ScanLogFolder, UnwritableOrFullFolderEndsWithItsNameAndStatusOne) {
  // Each mode scans an image on which it finds files, so it has logs to write.
  const std::u16string quickImage = test_support::FixturePath("fat16.img");
  const std::u16string deepImage = test_support::FixturePath("fat32-reformatted.img");
  REQUIRE_FIXTURE(quickImage);
  REQUIRE_FIXTURE(deepImage);
  const LogFolderCase cases[] = {
      {"a file in place of the application folder", LogFolderProblem::FileInTheWay},
      {"a read-only data folder", LogFolderProblem::ReadOnly},
      {"a full disk", LogFolderProblem::Full},
  };
  for (const LogFolderCase& c : cases) {
    for (const char* mode : {"--quick", "--deep"}) {
      SCOPED_TRACE(std::string(c.name) + " " + mode);
      const std::u16string base = test_support::MakeTempFolder("logfolder");
      const std::string dataDir = platform::Utf16ToUtf8(base);
      std::unique_ptr<MountedTmpfs> disk;
      switch (c.problem) {
        case LogFolderProblem::FileInTheWay:
          test_support::WriteWholeFile(platform::JoinPath(base, u"Varnelle"), {1, 2, 3});
          break;
        case LogFolderProblem::ReadOnly:
          // root writes into folders without write permission: a read-only
          // file system stands in for them
          if (geteuid() == 0) {
            disk = std::make_unique<MountedTmpfs>(base, "ro,size=64k");
            if (!disk->Mounted()) continue;
          } else {
            chmod(dataDir.c_str(), 0555);
          }
          break;
        case LogFolderProblem::Full:
          disk = std::make_unique<MountedTmpfs>(base, "size=4k");
          if (!disk->Mounted()) continue;
          break;
      }
      setenv("VARNELLE_DATA_DIR", dataDir.c_str(), 1);
      ReloadScanHistory();
      const bool deep = std::strcmp(mode, "--deep") == 0;
      const CliRun run =
          RunCli({"scan", mode, platform::Utf16ToUtf8(deep ? deepImage : quickImage)});
      chmod(dataDir.c_str(), 0755);
      EXPECT_EQ(run.status, kExitError) << run.err << run.out;
      EXPECT_TRUE(Contains(run.err, "cannot write the scan logs in '" + dataDir)) << run.err;
      EXPECT_FALSE(Contains(run.out, "0 files")) << run.out;
    }
  }
}
#endif

}  // namespace
