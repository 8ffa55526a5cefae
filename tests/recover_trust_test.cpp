// Safe recovery: a DEST that is full, read-only or mistyped ends the command
// with a message and leaves no partial file under a real name; a cancelled
// file leaves nothing; a rerun into the same DEST skips what came back whole;
// the summary accounts for every file found; output that cannot be written
// is an error.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "engines/recovery_job.h"
#include "engines/restore.h"
#include "engines/search_job.h"
#include "engines/sha256.h"
#include "platform/platform.h"
#include "scanlog/scan_history.h"
#include "tests/cli_run.h"
#include "tests/fixture_support.h"
#include "tests/test_support.h"
#include "tests/tmpfs_mount.h"

namespace {

// A plain substring test; an empty `part` always counts as found, because find of an empty string
// returns 0.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every file below `folder`, as paths relative to it.
void ListFiles(const std::u16string& folder, const std::string& prefix,
               std::vector<std::string>* files) {
  // Gathers this folder's entries and then walks into each subfolder, so the result is depth-first
  // in the order ListFolder returns them. An empty or unreadable folder adds nothing.
  std::vector<platform::FolderItem> items;
  platform::ListFolder(folder, &items);
  for (const platform::FolderItem& item : items) {
    const std::string name = prefix + platform::Utf16ToUtf8(item.name);
    if (item.isFolder) {
      // Subfolder names are joined with "/" whatever the platform separator is. So every result
      // reads like "photo/a.jpg", and the rerun test's check for "photo/" depends on that.
      ListFiles(platform::JoinPath(folder, item.name), name + "/", files);
    } else {
      files->push_back(name);
    }
  }
}

// Paths come back relative to `folder`, and only files are listed. A folder holding only empty
// subfolders yields an empty vector, which the cancel test relies on.
std::vector<std::string> FilesBelow(const std::u16string& folder) {
  std::vector<std::string> files;
  ListFiles(folder, "", &files);
  return files;
}

// Reads the decimal number right after the first `before`. For example, NumberAfter("Recovered 12
// files", "Recovered ") gives 12. A missing marker and a marker with no digits after it both give
// 0.
uint64_t NumberAfter(const std::string& text, const std::string& before) {
  const size_t at = text.find(before);
  return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + before.size(), nullptr, 10);
}

#ifndef _WIN32
// In FullSkippingSpaceCheck the command gets --skip-space-check, so the full disk is met while
// files are being written rather than by the check made before recovery starts.
enum class DestProblem { Full, ReadOnly, MissingParent, FullSkippingSpaceCheck };

struct DestCase {
  const char* name;
  DestProblem problem;
  // A fragment of the expected stderr message, matched as a substring, not the whole message.
  const char* says;
};

TEST(RecoverDestination, FullReadOnlyOrMistypedDestEndsWithStatusOneAndNoPartialFile) {
  const std::u16string image = test_support::FixturePath("fat16.img");
  REQUIRE_FIXTURE(image);
  const DestCase cases[] = {
      {"full", DestProblem::Full, "free, but the"},
      {"full, space check skipped", DestProblem::FullSkippingSpaceCheck, "is full: stopped after"},
      {"read-only", DestProblem::ReadOnly, "cannot create the destination"},
      {"missing parent", DestProblem::MissingParent, "does not exist (only the destination's last"},
  };
  for (const DestCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own empty data folder, and the scan history is reloaded from it, so no
    // case sees what an earlier one recorded.
    test_support::UseFreshDataFolder();
    ReloadScanHistory();
    const std::u16string base = test_support::MakeTempFolder("recoverdest");
    std::u16string dest = platform::JoinPath(base, u"out");
    // The mount is held for the whole iteration, so it stays in place while the command runs
    // against it.
    std::unique_ptr<MountedTmpfs> disk;
    std::vector<std::string> args = {"recover"};
    switch (c.problem) {
      case DestProblem::Full:
      case DestProblem::FullSkippingSpaceCheck:
        // The tmpfs is mounted over `base`, so `dest` (base/out) lies on a 200k file system. Both
        // full cases expect the recovery not to fit there.
        disk = std::make_unique<MountedTmpfs>(base, "size=200k");
        if (c.problem == DestProblem::FullSkippingSpaceCheck) args.push_back("--skip-space-check");
        break;
      // On a read-only mount, creating "out" itself fails, which is what the "cannot create the
      // destination" message covers.
      case DestProblem::ReadOnly: disk = std::make_unique<MountedTmpfs>(base, "ro,size=64k"); break;
      // No mount here. The extra "typo" level does not exist, and the expected message says only
      // the last component of the destination is created.
      case DestProblem::MissingParent: dest = platform::JoinPath(base, u"typo/out"); break;
    }
    // `disk` is set only for the three mount cases. GTEST_SKIP returns from the whole test, so
    // when the mount fails the remaining cases are not run either.
    if (disk && !disk->Mounted()) GTEST_SKIP() << "needs root and tmpfs";
    args.push_back(platform::Utf16ToUtf8(image));
    args.push_back(platform::Utf16ToUtf8(dest));
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.status, kExitError) << run.err << run.out;
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
    // The whole of `base` is searched, mount included, so a leftover ".part" file anywhere under
    // it fails the case, even when the command stopped midway.
    for (const std::string& file : FilesBelow(base)) {
      EXPECT_FALSE(Contains(file, ".part")) << file;
    }
    if (c.problem == DestProblem::FullSkippingSpaceCheck) {
      // The files before the one that did not fit came back; that one is
      // reported and not kept, and the recovery stopped there.
      EXPECT_TRUE(Contains(run.out, "  recovered  ")) << run.out;
      // The marker is 13 characters: two spaces, "FAILED", five spaces. That is why the path is
      // taken from failed + 13.
      const size_t failed = run.out.find("  FAILED     ");
      ASSERT_NE(failed, std::string::npos) << run.out;
      EXPECT_TRUE(Contains(run.out, "the destination is full")) << run.out;
      // The path runs from the end of the marker up to the next ':' after it. For "  FAILED
      // /t/out/photo/a.jpg: the destination is full" this gives "/t/out/photo/a.jpg".
      const std::string path = run.out.substr(failed + 13, run.out.find(':', failed) - failed - 13);
      // The file that did not fit must not exist under its real name.
      EXPECT_FALSE(platform::PathExists(platform::Utf8ToUtf16(path))) << path;
      // No "recovered" line may follow the failure; that shows the job stopped at the first file
      // that did not fit.
      EXPECT_EQ(run.out.find("  recovered  ", failed), std::string::npos) << "stopped at once";
    }
    if (c.problem == DestProblem::MissingParent) {
      // Besides failing, the command must not create the mistyped parent folder.
      EXPECT_FALSE(platform::PathExists(platform::JoinPath(base, u"typo")));
    }
  }
}

// "scan > /dev/full" must not end in success: the listing never arrived.
TEST(CliOutput, OutputThatCannotBeWrittenEndsWithStatusOne) {
  // The binary is run through the shell rather than RunCli, because standard output has to be
  // redirected to /dev/full, where every write fails.
  const std::u16string image = test_support::FixturePath("fat16.img");
  REQUIRE_FIXTURE(image);
  const std::string varnelle = platform::Utf16ToUtf8(
      platform::JoinPath(platform::Utf8ToUtf16(VARNELLE_BINARY_DIR), u"varnelle"));
  // The test is skipped when the device is missing or the binary was not built next to the tests.
  if (!platform::PathExists(u"/dev/full") || !platform::PathExists(platform::Utf8ToUtf16(varnelle)))
    GTEST_SKIP();
  const std::string data = platform::Utf16ToUtf8(test_support::MakeTempFolder("devfull"));
  // VARNELLE_DATA_DIR points the child process at a fresh temporary data folder. Standard error is
  // discarded, so only the exit status is judged.
  const int status = std::system(("VARNELLE_DATA_DIR='" + data + "' '" + varnelle + "' scan '" +
                                  platform::Utf16ToUtf8(image) + "' >/dev/full 2>/dev/null")
                                     .c_str());
  // The process must end by exiting rather than by a signal; otherwise WEXITSTATUS would mean
  // nothing.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kExitError);
}
#endif

TEST(RecoverRerun, SameDestSkipsWhatCameBackWholeAndRecoversWhatDidNot) {
  const std::u16string image = test_support::FixturePath("fat16.img");
  REQUIRE_FIXTURE(image);
  test_support::UseFreshDataFolder();
  ReloadScanHistory();
  const std::u16string dest = platform::JoinPath(test_support::MakeTempFolder("rerun"), u"out");
  const std::string source = platform::Utf16ToUtf8(image);
  const std::string target = platform::Utf16ToUtf8(dest);

  // The first run goes into an empty destination, so every file found is written under its plain
  // name.
  const CliRun first = RunCli({"recover", source, target});
  ASSERT_EQ(first.status, kExitOk) << first.err;
  const std::vector<std::string> afterFirst = FilesBelow(dest);
  ASSERT_FALSE(afterFirst.empty());

  // A file damaged since is not "whole": it is recovered again.
  std::u16string damaged;
  // The first file below the "photo" kind folder is the one damaged; paths use "/" as ListFiles
  // builds them.
  for (const std::string& file : afterFirst) {
    if (Contains(file, "photo/")) {
      damaged = platform::JoinPath(dest, platform::Utf8ToUtf16(file));
      break;
    }
  }
  ASSERT_FALSE(damaged.empty());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(test_support::ReadWholeFile(damaged, &bytes));
  // Halving the size means the file on disk no longer matches what the image holds, so the next
  // run must not count it as whole.
  bytes.resize(bytes.size() / 2);
  ASSERT_TRUE(test_support::WriteWholeFile(damaged, bytes));

  const CliRun second = RunCli({"recover", source, target});
  ASSERT_EQ(second.status, kExitOk) << second.err;
  // If the first run recovered N files, the second must report N - 1 already whole, leaving only
  // the damaged one to recover.
  const uint64_t firstCount = NumberAfter(first.out, "Recovered ");
  EXPECT_TRUE(Contains(second.out, std::to_string(firstCount - 1) +
                                       " already recovered whole in the destination"))
      << second.out;
  // By the third run, every file, including the numbered copy of the damaged one, is whole in
  // DEST. So nothing is left to recover.
  const CliRun third = RunCli({"recover", source, target});
  EXPECT_TRUE(Contains(third.out, "0 to recover")) << third.out;
  EXPECT_TRUE(Contains(third.out, "Recovered 0 files")) << third.out;
  // Only the damaged file came back a second time, under a numbered name.
  size_t numbered = 0;
  // Exactly one "(1)" shows that the damaged file got a new numbered copy beside the truncated one
  // instead of being overwritten. No other file was written twice.
  for (const std::string& file : FilesBelow(dest)) numbered += Contains(file, "(1)") ? 1 : 0;
  EXPECT_EQ(numbered, 1u);
}

// A quick scan of `image` into a fresh data folder, and its files of the
// default types.
std::vector<FoundEntry> ScanForMedia(const std::u16string& image, ScanTarget* target) {
  // The caller's `target` is filled in here and must outlive the returned entries, because the
  // tests pass it again to RunRecoveryJob.
  test_support::UseFreshDataFolder();
  ReloadScanHistory();
  target->imagePath = image;
  target->tag = 1000;
  IJobObserver quiet;
  RunScanJob({target}, false, quiet);
  std::vector<SearchHit> hits;
  // The search runs only if the scan left an engine on the target. Otherwise `hits` stays empty
  // and so does the returned list.
  if (target->engine) RunSearchJob({target}, DefaultTypeSelection(), quiet, &hits);
  std::vector<FoundEntry> entries;
  for (const SearchHit& hit : hits) entries.push_back(hit.entry);
  return entries;
}

// Stops at the first chunk of the first file.
class CancelInFirstFile : public IJobObserver {
 public:
  // Reports at exactly 0 and 100 are ignored. Cancelling starts at the first report strictly
  // between them, so it falls inside a file, and once set it never clears.
  void OnProgress(const JobProgress& progress) override {
    if (progress.percent > 0 && progress.percent < 100) cancel_ = true;
  }
  bool IsCancelRequested() override { return cancel_; }

 private:
  bool cancel_ = false;
};

TEST(RecoverCancel, AFileCutShortByACancelLeavesNothingBehind) {
  const std::u16string image = test_support::FixturePath("fat16.img");
  REQUIRE_FIXTURE(image);
  ScanTarget target;
  std::vector<FoundEntry> large;
  for (const FoundEntry& entry : ScanForMedia(image, &target)) {
    // Only entries above 64 KiB are kept, so that a progress report between 0 and 100 percent can
    // come while the first file is still being written.
    if (entry.size > 64 * 1024) large.push_back(entry);
  }
  ASSERT_FALSE(large.empty());
  const std::u16string dest = test_support::MakeTempFolder("cancelfile");
  CancelInFirstFile cancel;
  const RecoveryJobResult result = RunRecoveryJob(large, {&target}, dest, cancel);
  EXPECT_TRUE(result.cancelled);
  // The file cut short is not counted as done.
  EXPECT_EQ(result.done, 0u);
  // FilesBelow lists only files, so an empty kind folder would still pass. The streamed front() is
  // evaluated only when the check fails, that is, when the list is not empty.
  EXPECT_TRUE(FilesBelow(dest).empty()) << FilesBelow(dest).front();
}

// Collects where each recovered file went.
class OutcomeCollector : public IJobObserver {
 public:
  // Only successful outcomes that carry an entry are kept, and the entry is copied, so the list
  // does not hold the job's pointer.
  void OnFileOutcome(const FileOutcome& outcome) override {
    if (outcome.error == kErrorSuccess && outcome.entry != nullptr)
      recovered.emplace_back(*outcome.entry, outcome.path);
  }
  // Each pair is the entry as found in the image and the path it was written to.
  std::vector<std::pair<FoundEntry, std::u16string>> recovered;
};

TEST(RecoverTimes, RecoveredFilesKeepTheirModificationTime) {
  for (const char* fixture : {"fat16.img", "ntfs-4k.img"}) {
    SCOPED_TRACE(fixture);
    const std::u16string image = test_support::FixturePath(fixture);
    REQUIRE_FIXTURE(image);
    ScanTarget target;
    const std::vector<FoundEntry> selection = ScanForMedia(image, &target);
    OutcomeCollector outcomes;
    RunRecoveryJob(selection, {&target}, test_support::MakeTempFolder("times"), outcomes);
    ASSERT_FALSE(outcomes.recovered.empty());
    size_t checked = 0;
    for (const auto& [entry, path] : outcomes.recovered) {
      const uint64_t modified = entry.modified;
      if (modified < 116444736000000000ULL) continue;  // before 1970: Linux cannot keep it
      platform::FileHandle file = platform::kInvalidHandle;
      // OpenFile and GetFileWriteTime both report success as 0.
      ASSERT_EQ(platform::OpenFile(path, platform::Access::Read, platform::Disposition::OpenExisting,
                                   &file),
                0);
      uint64_t written = 0;
      EXPECT_EQ(platform::GetFileWriteTime(file, &written), 0);
      platform::CloseFile(file);
      // The written time must equal the entry's time exactly; no rounding is tolerated.
      EXPECT_EQ(written, modified) << platform::Utf16ToUtf8(path);
      ++checked;
    }
    // At least one file per image must have been checked, so skipping every pre-1970 file cannot
    // let the test pass with nothing compared.
    EXPECT_GT(checked, 0u);
  }
}

// The "runs" member of one JSON object: [firstSector, sectors] pairs; false
// when the object has none.
bool ParseRuns(const std::string& object, std::vector<std::pair<uint64_t, uint64_t>>* runs) {
  // Pairs are searched for only between "runs":[ and the first ']' after it. An empty array
  // returns true with no pairs. For example, "runs":[{"firstSector":100,"sectors":8}] yields (100,
  // 8).
  runs->clear();
  size_t at = object.find("\"runs\":[");
  if (at == std::string::npos) return false;
  const size_t end = object.find(']', at);
  const std::string first = "{\"firstSector\":";
  for (at = object.find(first, at); at < end; at = object.find(first, at + 1)) {
    const uint64_t sector = std::strtoull(object.c_str() + at + first.size(), nullptr, 10);
    // 10 is the length of "sectors" with its quotes and colon, so strtoull starts at the count
    // that follows the pair's firstSector.
    const size_t count = object.find("\"sectors\":", at) + 10;
    runs->emplace_back(sector, std::strtoull(object.c_str() + count, nullptr, 10));
  }
  return true;
}

// The SHA-256 of the first `size` bytes along `runs` of the image.
std::string Sha256AlongRuns(const std::vector<uint8_t>& image,
                            const std::vector<std::pair<uint64_t, uint64_t>>& runs, uint64_t size) {
  // Sectors are taken as 512 bytes, and each run's bytes are appended in order, so a fragmented
  // file is read back in one piece.
  std::vector<uint8_t> data;
  for (const auto& [sector, count] : runs) {
    // The check compares against the bytes left rather than adding sector and count, so a huge
    // count cannot wrap past the image size. "outside" and "short" never equal a hex hash, so the
    // caller's EXPECT_EQ fails and shows why.
    if (sector * 512 > image.size() || count * 512 > image.size() - sector * 512) return "outside";
    data.insert(data.end(), image.begin() + static_cast<std::ptrdiff_t>(sector * 512),
                image.begin() + static_cast<std::ptrdiff_t>((sector + count) * 512));
  }
  if (data.size() < size) return "short";
  // Runs cover whole sectors, so the data is trimmed to the file size. For example, size 1000 with
  // one 2-sector run reads 1024 bytes and keeps 1000.
  data.resize(size);
  return Sha256Hex(data);
}

// The report maps each written file to its entry: the entry path names the
// manifest's file, and the SHA-256 is what was written and what the manifest
// says the file held. The data runs it gives hold exactly those bytes: read
// along them from the image, they hash as the written file; a resident NTFS
// file has none, a fragmented one several.
TEST(RecoverReport, EveryRecoveredFileIsMappedToItsEntryWithItsHash) {
  for (const char* fixture : {"fat16.img", "ntfs-4k.img"}) {
    SCOPED_TRACE(fixture);
    const std::u16string image = test_support::FixturePath(fixture);
    REQUIRE_FIXTURE(image);
    test_support::Manifest manifest;
    std::string error;
    ASSERT_TRUE(test_support::LoadFixtureManifest(fixture, &manifest, &error)) << error;
    test_support::UseFreshDataFolder();
    ReloadScanHistory();
    const std::u16string base = test_support::MakeTempFolder("report");
    const std::u16string report = platform::JoinPath(base, u"report.json");
    const CliRun run = RunCli({"recover", "--report", platform::Utf16ToUtf8(report),
                               platform::Utf16ToUtf8(image),
                               platform::Utf16ToUtf8(platform::JoinPath(base, u"out"))});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(test_support::ReadWholeFile(report, &bytes));
    const std::string text(bytes.begin(), bytes.end());
    // rfind with position 0 is a prefix test: the report must start with this exact opening.
    EXPECT_EQ(text.rfind("{\"schemaVersion\":1,", 0), 0u);
    std::vector<uint8_t> imageBytes;
    ASSERT_TRUE(test_support::ReadWholeFile(image, &imageBytes));
    size_t matched = 0;
    size_t files = 0;
    size_t fragmented = 0;
    // Each "{"written": opens one file object, and each object is taken to end at the next
    // newline.
    for (size_t at = text.find("{\"written\":"); at != std::string::npos;
         at = text.find("{\"written\":", at + 1)) {
      ++files;
      const std::string line = text.substr(at, text.find('\n', at) - at);
      // The returned value runs from after the opening quote to the next quote. The extra 4 covers
      // the two quotes around the name, the colon and the opening quote. A missing member gives an
      // empty string.
      auto member = [&line](const std::string& name) {
        const size_t start = line.find("\"" + name + "\":\"");
        if (start == std::string::npos) return std::string();
        const size_t value = start + name.size() + 4;
        return line.substr(value, line.find('"', value) - value);
      };
      EXPECT_EQ(member("outcome"), "recovered") << line;
      // The report's hash must match the file as it now lies on disk.
      EXPECT_EQ(member("sha256"),
                test_support::Sha256OfFile(platform::Utf8ToUtf16(member("written"))));
      std::vector<std::pair<uint64_t, uint64_t>> runs;
      ASSERT_TRUE(ParseRuns(line, &runs)) << line;
      const uint64_t size = NumberAfter(line, "\"size\":");
      const test_support::ManifestEntry* original = manifest.Find(member("entryPath"));
      const bool resident = original != nullptr && original->HasFlag("resident");
      // A file the manifest marks resident must list no runs.
      EXPECT_TRUE(!resident || runs.empty()) << line;
      // No runs: data inside its record (a resident file the manifest may
      // know under another path).
      if (!runs.empty() || size == 0) {
        // This branch covers runs, or a zero size: the bytes read along the runs must hash as the
        // written file. With no runs and size 0 this is the hash of empty data.
        EXPECT_EQ(Sha256AlongRuns(imageBytes, runs, size), member("sha256")) << line;
      } else {
        // No runs with a nonzero size is accepted only for resident data or an entry the manifest
        // does not name.
        EXPECT_TRUE(original == nullptr || resident) << line;
      }
      if (original == nullptr) continue;  // an 8.3 name whose first letter is gone
      EXPECT_EQ(member("sha256"), original->sha256) << line;
      if (original->HasFlag("fragmented")) {
        // A file the manifest marks fragmented must list more than one run.
        EXPECT_GT(runs.size(), 1u) << line;
        ++fragmented;
      }
      const std::string record = original->FlagValue("record");
      if (!record.empty()) {
        // The trailing comma keeps record 12 from matching a report saying 123.
        EXPECT_NE(line.find("\"mftRecord\":" + record + ","), std::string::npos) << line;
      }
      ++matched;
    }
    // The number of file objects must equal the "Recovered N" count on standard output.
    EXPECT_EQ(files, NumberAfter(run.out, "Recovered "));
    EXPECT_GT(matched, 0u);
    if (std::string(fixture) == "ntfs-4k.img") {
      // The NTFS image must yield at least one fragmented file, so the multi-run path is
      // exercised.
      EXPECT_GT(fragmented, 0u);
    }
  }
}

TEST(RecoverOnly, OneFileOrOneFolderOfTheListing) {
  const std::u16string image = test_support::FixturePath("fat16.img");
  REQUIRE_FIXTURE(image);
  test_support::Manifest manifest;
  std::string error;
  ASSERT_TRUE(test_support::LoadFixtureManifest("fat16.img", &manifest, &error)) << error;
  struct OnlyCase {
    const char* only;
    bool folder;
  };
  // The cases cover a folder, a folder written with leading and trailing slashes, a single file,
  // and a folder that does not exist, which must succeed with nothing listed.
  for (const OnlyCase& c : {OnlyCase {"Old Album", true}, OnlyCase {"/Old Album/Sub Folder/", true},
                            OnlyCase {"Café Crème.jpg", false}, OnlyCase {"No Such Folder", true}}) {
    SCOPED_TRACE(c.only);
    test_support::UseFreshDataFolder();
    ReloadScanHistory();
    const std::u16string base = test_support::MakeTempFolder("only");
    const std::u16string report = platform::JoinPath(base, u"report.json");
    const CliRun run = RunCli({"recover", "--types", "all", "--only", c.only, "--report",
                               platform::Utf16ToUtf8(report), platform::Utf16ToUtf8(image),
                               platform::Utf16ToUtf8(platform::JoinPath(base, u"out"))});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    // Slashes are stripped at both ends, so "/Old Album/Sub Folder/" compares as "Old Album/Sub
    // Folder" against the manifest's relative paths.
    std::string wanted = c.only;
    while (!wanted.empty() && wanted[0] == '/') wanted.erase(0, 1);
    while (!wanted.empty() && wanted.back() == '/') wanted.pop_back();
    size_t expected = 0;
    for (const test_support::ManifestEntry& entry : manifest.entries) {
      // Only deleted files are counted, since those are what the report is compared with.
      if (!entry.deleted || entry.IsFolder()) continue;
      // For folders, the trailing "/" keeps "Old Album" from matching a path under "Old Album 2".
      // A file must match exactly.
      const bool inside = c.folder ? entry.path.rfind(wanted + "/", 0) == 0 : entry.path == wanted;
      expected += inside ? 1 : 0;
    }
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(test_support::ReadWholeFile(report, &bytes));
    const std::string text(bytes.begin(), bytes.end());
    size_t listed = 0;
    for (size_t at = text.find("\"entryPath\":\""); at != std::string::npos;
         at = text.find("\"entryPath\":\"", at + 1)) {
      // 13 is the length of "entryPath" with its quotes, colon and opening quote.
      const std::string path = text.substr(at + 13, text.find('"', at + 13) - at - 13);
      EXPECT_TRUE(c.folder ? path.rfind(wanted + "/", 0) == 0 : path == wanted) << path;
      ++listed;
    }
    // For "No Such Folder", both counts are 0.
    EXPECT_EQ(listed, expected) << run.out;
  }
}

// With --keep-folders each file comes back in its folders below its kind
// folder, byte for byte as the manifest says.
TEST(RecoverKeepFolders, FilesComeBackInTheirFoldersBelowTheirKind) {
  const std::u16string image = test_support::FixturePath("fat16.img");
  REQUIRE_FIXTURE(image);
  test_support::Manifest manifest;
  std::string error;
  ASSERT_TRUE(test_support::LoadFixtureManifest("fat16.img", &manifest, &error)) << error;
  test_support::UseFreshDataFolder();
  ReloadScanHistory();
  const std::u16string dest = platform::JoinPath(test_support::MakeTempFolder("keep"), u"out");
  const CliRun run = RunCli({"recover", "--keep-folders", platform::Utf16ToUtf8(image),
                             platform::Utf16ToUtf8(dest)});
  ASSERT_EQ(run.status, kExitOk) << run.err;
  struct Kept {
    const char* written;
    const char* original;
  };
  // Each written path is the kind folder followed by the file's original folders and name.
  for (const Kept& k : {Kept {"photo/Old Album/Sub Folder/big picture.bmp",
                              "Old Album/Sub Folder/big picture.bmp"},
                        Kept {"audio/Old Album/Tone Stereo.wav", "Old Album/Tone Stereo.wav"}}) {
    const test_support::ManifestEntry* original = manifest.Find(k.original);
    ASSERT_NE(original, nullptr) << k.original;
    const std::u16string path = platform::JoinPath(dest, platform::Utf8ToUtf16(k.written));
    EXPECT_EQ(test_support::Sha256OfFile(path), original->sha256) << k.written << "\n" << run.out;
  }
}

TEST(RecoverSummary, EveryFoundFileIsAccountedFor) {
  const std::u16string image = test_support::FixturePath("fat32-reformatted.img");
  REQUIRE_FIXTURE(image);
  // The files found must be accounted for both with a single type and with every type selected.
  for (const char* types : {"jpg", "all"}) {
    SCOPED_TRACE(types);
    test_support::UseFreshDataFolder();
    ReloadScanHistory();
    const std::u16string dest = platform::JoinPath(test_support::MakeTempFolder("summary"), u"out");
    const CliRun run = RunCli({"recover", "--deep", "--types", types, platform::Utf16ToUtf8(image),
                               platform::Utf16ToUtf8(dest)});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    const size_t line = run.out.find("Found ");
    ASSERT_NE(line, std::string::npos) << run.out;
    const std::string summary = run.out.substr(line, run.out.find('\n', line) - line);
    // In a line such as "Found 40 files: 35 recovered, 3 overwritten, 2 not selected", found is 40
    // and `accounted` starts at 35.
    const uint64_t found = NumberAfter(summary, "Found ");
    uint64_t accounted = NumberAfter(summary, ": ");
    // Carved copies of named files are not among the files found (the
    // listing leaves them out), so they are said apart.
    for (const char* part : {" overwritten", " not selected", " photos hidden"}) {
      // Each listed part is optional. When present, its number is read from just after the ", "
      // that precedes it, so the example adds 3 and 2, giving 40.
      const size_t at = summary.find(part);
      if (at == std::string::npos) continue;
      const size_t start = summary.rfind(", ", at) + 2;
      accounted += std::strtoull(summary.c_str() + start, nullptr, 10);
    }
    EXPECT_GT(found, 0u);
    // The sum of every category must equal the count found.
    EXPECT_EQ(accounted, found) << summary;
  }
}

}  // namespace
