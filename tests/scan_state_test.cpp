// Seals taken early (the quick phase's log while the pass runs) stand for a
// log at the end only while its files are as they were: otherwise the final
// seal reads the files again, as if there had been no early seal.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scanlog/scan_log.h"
#include "scanlog/scan_state.h"
#include "tests/test_support.h"

namespace {

// The test expects only this log, of the two, to be sealed early when SealLogsEarly is given
// kLogPrefixFast.
constexpr char16_t kQuickLog[] = u"Fast_0_202612140000";
constexpr char16_t kDeepLog[] = u"Pro_Fat_0_202612140000";

std::vector<uint8_t> Bytes(size_t count, uint8_t value) { return std::vector<uint8_t>(count, value); }

// Writes a main log of three whole records plus its _Relation and _DirInfo companions, all of one
// fill byte, so two logs written with different fills differ in content.
void WriteLog(const std::u16string& folder, const std::u16string& name, uint8_t fill) {
  const std::u16string main = platform::JoinPath(folder, name);
  ASSERT_TRUE(test_support::WriteWholeFile(main, Bytes(3 * kLogRecordBytes, fill)));
  ASSERT_TRUE(test_support::WriteWholeFile(main + kRelationSuffix, Bytes(40, fill)));
  ASSERT_TRUE(test_support::WriteWholeFile(main + kDirInfoSuffix, Bytes(20, fill)));
}

// Sets the file's last-write time one second later than it is.
void MoveWriteTimeOn(const std::u16string& path) {
  platform::FileHandle file = platform::kInvalidHandle;
  ASSERT_EQ(platform::OpenFile(path, platform::Access::ReadWrite,
                               platform::Disposition::OpenExisting, &file),
            0);
  uint64_t written = 0;
  ASSERT_EQ(platform::GetFileWriteTime(file, &written), 0);
  ASSERT_EQ(platform::SetFileTimes(file, 0, written + 10000000), 0);
  platform::CloseFile(file);
}

// Seals match only in the same order and only when name and all three per-file seals are equal.
bool SameSeals(const std::vector<ScanLogSeal>& a, const std::vector<ScanLogSeal>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || !(a[i].main == b[i].main) || !(a[i].relation == b[i].relation) ||
        !(a[i].dirInfo == b[i].dirInfo))
      return false;
  }
  return true;
}

TEST(EarlySeals, StandOnlyForUnchangedLogs) {
  struct Case {
    const char* name;
    std::function<void(const std::u16string& quickMain)> change;  // after the early seal
    // Whether the quick log's final seal is still expected to equal its early seal after the
    // change.
    bool earlySealHolds;
  };
  const Case cases[] = {
      {"unchanged", [](const std::u16string&) {}, true},
      {"a record added",
       [](const std::u16string& main) {
         std::vector<uint8_t> bytes;
         ASSERT_TRUE(test_support::ReadWholeFile(main, &bytes));
         // Appends one whole record, so the file keeps a whole number of records but grows by
         // kLogRecordBytes.
         bytes.resize(bytes.size() + kLogRecordBytes, 7);
         ASSERT_TRUE(test_support::WriteWholeFile(main, bytes));
       },
       false},
      {"_Relation rewritten at the same size",
       [](const std::u16string& main) {
         // Same size as before but a different fill byte, so only the content differs.
         ASSERT_TRUE(test_support::WriteWholeFile(main + kRelationSuffix, Bytes(40, 9)));
         // The rewrite then differs from the sealed file in write time as well as in content.
         MoveWriteTimeOn(main + kRelationSuffix);
       },
       false},
      {"_DirInfo deleted",
       [](const std::u16string& main) { platform::DeleteFile(main + kDirInfoSuffix); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case works in a new folder, deleted at the end, so no case sees another's logs.
    const std::u16string folder = test_support::MakeTempFolder("seals");
    WriteLog(folder, kQuickLog, 1);
    WriteLog(folder, kDeepLog, 2);
    EarlySeals early;
    SealLogsEarly(folder, kLogPrefixFast, &early);
    ASSERT_EQ(early.logs.size(), 1u) << "only the logs that are whole already";
    EXPECT_EQ(early.logs[0].name, kQuickLog);

    c.change(platform::JoinPath(folder, kQuickLog));
    std::vector<ScanLogSeal> taken;
    std::vector<ScanLogSeal> fresh;
    uint64_t takenRecords = 0;
    uint64_t freshRecords = 0;
    // The first call may reuse the early seals and the second reads every file, so equal results
    // show that a stale early seal is never kept.
    ASSERT_EQ(SealScanLogs(folder, &taken, &takenRecords, &early), 0);
    ASSERT_EQ(SealScanLogs(folder, &fresh, &freshRecords), 0);
    EXPECT_TRUE(SameSeals(taken, fresh));
    EXPECT_EQ(takenRecords, freshRecords);
    // The first final seal is compared with the early one: the two are expected to be equal only
    // when nothing changed.
    EXPECT_EQ(SameSeals({taken[0]}, early.logs), c.earlySealHolds);
    // The check is expected to return an empty string for the seals taken with early ones, under
    // the WordLanes checksum.
    EXPECT_EQ(CheckSealedLogs(folder, taken, SealChecksum::WordLanes, {kLogPrefixFast}), "");
    platform::DeleteTree(folder);
  }
}

}  // namespace
