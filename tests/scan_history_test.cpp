// Scan history: the application-data layout, the "config" file byte for
// byte, interrupted and failed saves, lookups and which folders may go.
#include "scanlog/scan_history.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/test_support.h"

namespace {

// A volume tag that is no drive letter: its free bytes read as 0 everywhere.
constexpr uint16_t kNoLetter = 7;

// Single-character string holding the platform path separator, so expected folder paths can end
// with a separator the way GetScanFolder returns them.
std::u16string Sep() { return std::u16string(1, platform::kPathSeparator); }

// Builds a history entry for disk 1 with 1000 sectors, the given first sector and free-byte count.
// The folder is copied without a terminator, so the zeroing below supplies one; callers pass
// folders shorter than the field.
ScanHistoryEntry DiskEntry(uint64_t firstSector, uint64_t freeBytes, const std::u16string& folder) {
  ScanHistoryEntry entry;
  // ConfigBytes copies the raw struct bytes, so zeroing makes padding and the unused path
  // characters deterministic and gives both path fields their terminating NUL.
  std::memset(&entry, 0, sizeof entry);
  entry.diskNumber = 1;
  entry.firstSector = firstSector;
  entry.sectorCount = 1000;
  entry.freeBytes = freeBytes;
  std::memcpy(entry.scanFolder, folder.data(), folder.size() * sizeof(char16_t));
  return entry;
}

// Builds a config image: the 8-byte counter in host byte order followed by each entry's raw bytes.
// For example, counter 7 with two entries gives 8 + 2 * 1120 = 2248 bytes, the size the loading
// cases below take as whole.
std::vector<uint8_t> ConfigBytes(uint64_t counter, const std::vector<ScanHistoryEntry>& entries) {
  const auto* counterBytes = reinterpret_cast<const uint8_t*>(&counter);
  std::vector<uint8_t> bytes(counterBytes, counterBytes + 8);
  for (const auto& entry : entries) {
    const auto* entryBytes = reinterpret_cast<const uint8_t*>(&entry);
    bytes.insert(bytes.end(), entryBytes, entryBytes + sizeof entry);
  }
  return bytes;
}

void MakeFile(const std::u16string& path) {
  ASSERT_TRUE(test_support::WriteWholeFile(path, {1, 2, 3}));
}

// Each test starts from a fresh application-data folder. root_ is AppDataBase/Varnelle/ScanLog and
// is created up front, so configs and numbered folders can be written before any history is
// loaded.
class ScanHistoryTest : public testing::Test {
 protected:
  void SetUp() override {
    test_support::UseFreshDataFolder();
    root_ =
        platform::JoinPath(platform::JoinPath(platform::AppDataBase(), u"Varnelle"), u"ScanLog");
    platform::CreateFolderTree(root_);
  }
  std::u16string Config() const { return platform::JoinPath(root_, u"config"); }
  // Expected path of a numbered scan folder, with its trailing separator: for example,
  // Numbered(u"3") is root_/3/.
  std::u16string Numbered(const char16_t* n) const { return platform::JoinPath(root_, n) + Sep(); }
  void WriteConfig(const std::vector<uint8_t>& bytes) const {
    ASSERT_TRUE(test_support::WriteWholeFile(Config(), bytes));
  }
  // Returns a new history that has just read the config. Tests call it again after a save to see
  // only what reached the file.
  CScanHistory Loaded() const {
    CScanHistory history;
    history.LoadHistory();
    return history;
  }
  std::u16string root_;
};

// With no config the counter is 0, so the scan folder is "0"; NewScanFolder moves it to "1".
TEST_F(ScanHistoryTest, EmptyHistoryUsesFolderZeroThenOne) {
  CScanHistory history = Loaded();
  EXPECT_EQ(history.HistoryRoot(), root_);
  EXPECT_TRUE(history.Entries().empty());
  EXPECT_EQ(history.GetScanFolder(), Numbered(u"0"));
  history.NewScanFolder();
  EXPECT_EQ(history.GetScanFolder(), Numbered(u"1"));
  // The buffer overload with room for 8 characters keeps the first 7 and a terminating NUL, so a
  // long path is cut short rather than overrunning the buffer.
  char16_t small[8];
  history.GetScanFolder(small, 8);
  EXPECT_EQ(std::u16string(small), Numbered(u"1").substr(0, 7));
}

// Cases: 2248 bytes give 2 entries. 1508 bytes give 1 entry, with the 380 extra bytes ignored.
// 1127 bytes keep counter 7 but hold no whole entry. 8 bytes hold the counter only. 5 bytes are
// too short even for the counter, which then reads 0. An empty file gives nothing.
TEST_F(ScanHistoryTest, OnlyWholeEntriesAreLoaded) {
  const std::vector<ScanHistoryEntry> two = {DiskEntry(63, 0, u"a"), DiskEntry(64, 0, u"b")};
  struct Case {
    size_t size;
    uint64_t counter;
    size_t entries;
  } cases[] = {
      {8 + 2 * 1120, 7, 2}, {8 + 1500, 7, 1}, {8 + 1119, 7, 0}, {8, 7, 0}, {5, 0, 0}, {0, 0, 0}};
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = ConfigBytes(7, two);
    // resize cuts the 2248-byte image down, or pads it with 0xEE filler, so a partial entry holds
    // nonzero bytes rather than zeros.
    bytes.resize(c.size, 0xEE);
    WriteConfig(bytes);
    const CScanHistory history = Loaded();
    EXPECT_EQ(history.ScanCounter(), c.counter) << c.size;
    ASSERT_EQ(history.Entries().size(), c.entries) << c.size;
    if (c.entries > 0) {
      EXPECT_EQ(history.Entries()[0].firstSector, 63u);
    }
  }
}

// Both path fields are filled to the last character with no terminator; loading must still put a
// NUL in the final element, index 259.
TEST_F(ScanHistoryTest, LoadedPathsAreAlwaysTerminated) {
  ScanHistoryEntry entry = DiskEntry(63, 0, u"");
  for (char16_t& c : entry.scanFolder) c = u'x';
  for (char16_t& c : entry.imagePath) c = u'y';
  WriteConfig(ConfigBytes(1, {entry}));
  const CScanHistory history = Loaded();
  ASSERT_EQ(history.Entries().size(), 1u);
  EXPECT_EQ(history.Entries()[0].scanFolder[259], 0);
  EXPECT_EQ(history.Entries()[0].imagePath[259], 0);
}

// Only config.tmp exists, as a save that stopped before replacing the config would leave it.
// Loading takes its counter 4 and its entry, renames it to config, and no .tmp is left.
TEST_F(ScanHistoryTest, InterruptedSaveIsCompletedAtLoad) {
  ASSERT_TRUE(
      test_support::WriteWholeFile(Config() + u".tmp", ConfigBytes(4, {DiskEntry(63, 0, u"a")})));
  const CScanHistory history = Loaded();
  EXPECT_EQ(history.ScanCounter(), 4u);
  EXPECT_EQ(history.Entries().size(), 1u);
  EXPECT_TRUE(platform::PathExists(Config()));
  EXPECT_FALSE(platform::PathExists(Config() + u".tmp"));
}

// The history starts with counter 9 and two entries; NewScanFolder raises the counter to 10. The
// arguments to RecordDeepScan map in order to disk 3, first sector 2048, 4096 sectors, extent
// start 10, length 20, offset 5, 700 sectors done and 12 files. A new volume is appended and
// saved, so the third entry starts at byte 8 + 2 * 1120.
TEST_F(ScanHistoryTest, SaveWritesCounterAndEntriesAndReplacesTheOldFile) {
  WriteConfig(ConfigBytes(9, {DiskEntry(1, 0, u"old"), DiskEntry(2, 0, u"old")}));
  MakeFile(Config() + u".tmp");  // a leftover replacement is overwritten
  CScanHistory history = Loaded();
  history.NewScanFolder();
  const std::u16string folder = history.GetScanFolder();
  ASSERT_EQ(history.RecordDeepScan(kNoLetter, 3, 2048, 4096, 10, 20, 5, 700, 12, folder, u""), 0);

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(test_support::ReadWholeFile(Config(), &bytes));
  ASSERT_EQ(bytes.size(), 8u + 3 * 1120);
  uint64_t counter = 0;
  std::memcpy(&counter, bytes.data(), 8);
  EXPECT_EQ(counter, 10u);
  ScanHistoryEntry stored;
  std::memcpy(&stored, bytes.data() + 8 + 2 * 1120, sizeof stored);
  EXPECT_EQ(stored.diskNumber, 3);
  EXPECT_EQ(stored.firstSector, 2048u);
  EXPECT_EQ(stored.sectorCount, 4096u);
  EXPECT_EQ(stored.extentStart, 10u);
  EXPECT_EQ(stored.extentLength, 20u);
  EXPECT_EQ(stored.extentOffset, 5u);
  EXPECT_EQ(stored.sectorsDone, 700u);
  EXPECT_EQ(stored.filesFound, 12u);
  EXPECT_EQ(stored.imageWriteTime, 0u);
  EXPECT_EQ(std::u16string(stored.scanFolder), folder);
  EXPECT_EQ(stored.imagePath[0], 0);
  EXPECT_FALSE(platform::PathExists(Config() + u".tmp"));

  // The same volume again updates its entry in place.
  ASSERT_EQ(history.RecordDeepScan(kNoLetter, 3, 2048, 4096, 30, 0, 0, 900, 15, folder, u""), 0);
  // The second call names the same disk, first sector and sector count, so it changed the third
  // entry rather than adding a fourth: its extent length is now 0 and its file count 15.
  const CScanHistory reread = Loaded();
  ASSERT_EQ(reread.Entries().size(), 3u);
  EXPECT_EQ(reread.Entries()[2].extentLength, 0u);
  EXPECT_EQ(reread.Entries()[2].filesFound, 15u);
}

// A folder named config.tmp cannot be opened as a file, so the save cannot write its replacement
// file. SaveHistory reports a nonzero error and the config keeps its old bytes exactly.
TEST_F(ScanHistoryTest, FailedSaveKeepsTheOldHistory) {
  const std::vector<uint8_t> old = ConfigBytes(5, {DiskEntry(63, 0, u"a")});
  WriteConfig(old);
  ASSERT_EQ(platform::CreateFolder(Config() + u".tmp"), 0);  // cannot be written as a file
  CScanHistory history = Loaded();
  history.NewScanFolder();
  EXPECT_NE(history.SaveHistory(), 0);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(test_support::ReadWholeFile(Config(), &bytes));
  EXPECT_EQ(bytes, old);
}

// Entry 100 was stored with 0 free bytes, which matches what kNoLetter reads. Entry 200 was stored
// with 5, so it reads as changed. Entry 300 points at a folder outside the scan-log root.
TEST_F(ScanHistoryTest, DiskLookupKeepsUnchangedVolumesAndDropsChangedOnes) {
  const std::u16string kept = Numbered(u"3"), changed = Numbered(u"7");
  const std::u16string outside = test_support::MakeTempFolder("outside") + Sep();
  for (const auto& folder : {kept, changed}) ASSERT_EQ(platform::CreateFolderTree(folder), 0);
  // A log file in the changed folder makes it a non-empty tree that the lookup has to delete.
  MakeFile(platform::JoinPath(changed, u"Pro_Fat_1"));
  // A file outside the root; the check at the end shows the lookup left it in place.
  MakeFile(platform::JoinPath(outside, u"precious.doc"));
  // Without a drive letter the free bytes read as 0: 5 means changed.
  WriteConfig(ConfigBytes(
      7, {DiskEntry(100, 0, kept), DiskEntry(200, 5, changed), DiskEntry(300, 5, outside)}));
  CScanHistory history = Loaded();

  ScanHistoryEntry found;
  // A match returns 1, copies the entry into found and makes its folder the current scan folder.
  EXPECT_EQ(history.FindDiskEntry(1, 100, 1000, kNoLetter, &found), 1);
  EXPECT_EQ(found.firstSector, 100u);
  EXPECT_EQ(history.GetScanFolder(), kept);
  EXPECT_EQ(history.FindDiskEntry(1, 100, 999, kNoLetter, &found), 0);  // other extent
  // After a miss the scan folder falls back to the one the counter names; the counter is 7, which
  // gives folder 7.
  EXPECT_EQ(history.GetScanFolder(), Numbered(u"7"));

  EXPECT_EQ(history.FindDiskEntry(1, 200, 1000, kNoLetter, &found), 0);
  EXPECT_FALSE(platform::PathExists(changed));
  // A folder outside the scan-log root is never deleted: only the entry goes.
  EXPECT_EQ(history.FindDiskEntry(1, 300, 1000, kNoLetter, &found), 0);
  EXPECT_TRUE(platform::PathExists(platform::JoinPath(outside, u"precious.doc")));
  ASSERT_EQ(history.Entries().size(), 1u);
  EXPECT_EQ(history.Entries()[0].firstSector, 100u);
  // Removes the temporary folder made outside the data folder.
  platform::DeleteTree(outside);
}

// Folders that DeleteHistoryEntry must leave alone: the application-data base, the scan-log root
// with and without a trailing separator, a named folder and a name that starts with digits but is
// not all digits.
TEST_F(ScanHistoryTest, OnlyNumberedScanFoldersMayBeDeleted) {
  const std::u16string base = platform::AppDataBase();
  const std::u16string named = platform::JoinPath(root_, u"Logs") + Sep();
  const std::u16string upper = platform::JoinPath(root_, u"12a") + Sep();
  for (const auto& folder : {named, upper}) ASSERT_EQ(platform::CreateFolderTree(folder), 0);
  CScanHistory history = Loaded();
  for (const auto& folder :
       {base + Sep(), root_ + Sep(), root_, named, upper, platform::JoinPath(root_, u"12a")}) {
    history.DeleteHistoryEntry(folder);
    EXPECT_TRUE(platform::PathExists(folder)) << platform::Utf16ToUtf8(folder);
  }
  // A numbered folder without an entry is deleted.
  const std::u16string seven = Numbered(u"7");
  ASSERT_EQ(platform::CreateFolderTree(seven), 0);
  // A folder whose name is all digits and that no entry refers to is deleted, and the call returns
  // 0.
  EXPECT_EQ(history.DeleteHistoryEntry(seven), 0);
  EXPECT_FALSE(platform::PathExists(seven));
}

TEST_F(ScanHistoryTest, DeleteMatchesTheEntryIgnoringLetterCase) {
  // The entry's folder lies outside root_; the lookup only has to match the entry's path text,
  // comparing the letters without regard to case.
  WriteConfig(ConfigBytes(2, {DiskEntry(1, 0, u"X:\\Data\\ScanLog\\2\\"), DiskEntry(2, 0, u"b")}));
  CScanHistory history = Loaded();
  EXPECT_EQ(history.DeleteHistoryEntry(u"x:\\DATA\\scanlog\\2\\"), 0);
  ASSERT_EQ(history.Entries().size(), 1u);
  EXPECT_EQ(history.Entries()[0].firstSector, 2u);
}

// RecordDeepScan for an image file stores the image's last-write time, which is nonzero, and 0
// free bytes. Its arguments give tag 1000, kImageDiskNumber, first sector 0, 6 sectors, extent 0
// to 6, offset 2, 2 sectors done and 1 file.
TEST_F(ScanHistoryTest, ImageLookupByExactPathAndWriteTime) {
  const std::u16string image = platform::JoinPath(root_, u"disk.img");
  MakeFile(image);
  CScanHistory history = Loaded();
  history.NewScanFolder();
  const std::u16string folder = history.GetScanFolder();
  ASSERT_EQ(platform::CreateFolderTree(folder), 0);
  ASSERT_EQ(history.RecordDeepScan(1000, kImageDiskNumber, 0, 6, 0, 6, 2, 2, 1, folder, image), 0);
  ASSERT_EQ(history.Entries().size(), 1u);
  EXPECT_NE(history.Entries()[0].imageWriteTime, 0u);
  EXPECT_EQ(history.Entries()[0].freeBytes, 0u);

  CScanHistory reread = Loaded();
  ScanHistoryEntry found;
  EXPECT_EQ(reread.FindImageEntry(image, &found), 1);
  EXPECT_EQ(found.extentOffset, 2u);
  EXPECT_EQ(reread.GetScanFolder(), folder);
  std::u16string otherCase = image;
  // The path ends in "disk.img", 8 characters, so replacing 4 characters at size - 8 turns it into
  // "DISK.img". Image lookups compare the exact path, so this is a miss, and the entry stays.
  otherCase.replace(otherCase.size() - 8, 4, u"DISK");
  EXPECT_EQ(reread.FindImageEntry(otherCase, &found), 0);
  EXPECT_EQ(reread.Entries().size(), 1u);

  // Rewritten image: a new last-write time drops the entry and its folder.
  platform::FileHandle file = platform::kInvalidHandle;
  // Appends one byte at a time, up to 200 times and 10 ms apart, until the file's last-write time
  // moves; the retries cover file systems whose write time changes only in coarse steps.
  ASSERT_EQ(platform::OpenFile(image, platform::Access::ReadWrite,
                               platform::Disposition::OpenExisting, &file),
            0);
  uint64_t before = 0, after = 0;
  platform::GetFileWriteTime(file, &before);
  after = before;
  for (int i = 0; i < 200 && after == before; ++i) {
    platform::SleepMs(10);
    uint32_t done = 0;
    platform::WriteSome(file, "z", 1, &done);
    platform::GetFileWriteTime(file, &after);
  }
  platform::CloseFile(file);
  ASSERT_NE(after, before);
  // The stored write time no longer matches, so the lookup drops the entry and deletes its scan
  // folder.
  EXPECT_EQ(reread.FindImageEntry(image, &found), 0);
  EXPECT_TRUE(reread.Entries().empty());
  EXPECT_FALSE(platform::PathExists(folder));
}

// A volume written to while it was scanned must keep the logs just written.
TEST_F(ScanHistoryTest, RecordDeepScanKeepsTheLogsWhenTheSourceChangedMeanwhile) {
  // The stored entry has 5 free bytes, which kNoLetter would read as changed. Recording a scan for
  // the same volume must replace the entry, now with 0 free bytes and 4 files, without deleting
  // the folder's logs.
  const std::u16string folder = Numbered(u"1");
  ASSERT_EQ(platform::CreateFolderTree(folder), 0);
  MakeFile(platform::JoinPath(folder, u"Pro_Ntfs_1"));
  WriteConfig(ConfigBytes(1, {DiskEntry(63, 5, folder)}));
  CScanHistory history = Loaded();
  ASSERT_EQ(history.RecordDeepScan(kNoLetter, 1, 63, 1000, 0, 0, 0, 1000, 4, folder, u""), 0);
  EXPECT_TRUE(platform::PathExists(platform::JoinPath(folder, u"Pro_Ntfs_1")));
  ASSERT_EQ(history.Entries().size(), 1u);
  EXPECT_EQ(history.Entries()[0].freeBytes, 0u);
  EXPECT_EQ(history.Entries()[0].filesFound, 4u);
}

// NewScanFolder raises the counter from 0 to 1. ReleaseScanFolder hands the number back, so the
// counter is 0 again. The next NewScanFolder returns the same folder with its old log file
// removed.
TEST_F(ScanHistoryTest, ReleasedFolderNumberIsTakenAgainAndEmptied) {
  CScanHistory history = Loaded();
  history.NewScanFolder();
  const std::u16string first = history.GetScanFolder();
  ASSERT_EQ(platform::CreateFolderTree(first), 0);
  MakeFile(platform::JoinPath(first, u"Fast_1"));
  history.ReleaseScanFolder();
  EXPECT_EQ(history.ScanCounter(), 0u);
  history.NewScanFolder();
  EXPECT_EQ(history.GetScanFolder(), first);
  EXPECT_FALSE(platform::PathExists(platform::JoinPath(first, u"Fast_1")));
}

// The _Relation and _DirInfo files and a dot-led name alone do not count as a match: the call then
// succeeds with an empty name. Once main logs exist, only the main log carrying the prefix is
// named. A folder that does not exist gives an error.
TEST_F(ScanHistoryTest, FindLogFileNeverReturnsACompanion) {
  const std::u16string folder = Numbered(u"4");
  ASSERT_EQ(platform::CreateFolderTree(folder), 0);
  const CScanHistory history = Loaded();
  std::u16string name;
  for (const char16_t* file :
       {u"Pro_Fat_0_20141217 5_Relation", u"Pro_Fat_0_20141217 5_DirInfo", u".Pro_Fat_hidden"})
    MakeFile(platform::JoinPath(folder, file));
  EXPECT_EQ(history.FindLogFile(u"Pro_Fat_", &name, folder), 0);
  EXPECT_TRUE(name.empty());
  MakeFile(platform::JoinPath(folder, u"Pro_Fat_0_20141217 5"));
  MakeFile(platform::JoinPath(folder, u"Fast_0_20141217 5"));
  EXPECT_EQ(history.FindLogFile(u"Pro_Fat_", &name, folder), 0);
  EXPECT_EQ(name, u"Pro_Fat_0_20141217 5");
  EXPECT_NE(history.FindLogFile(u"Fast_", &name, Numbered(u"99")), 0);
}

TEST_F(ScanHistoryTest, MarkerFileIsMadeOnce) {
  const std::u16string marker =
      platform::JoinPath(platform::JoinPath(platform::AppDataBase(), u"Varnelle"), u"Used");
  CScanHistory::EnsureUsedMarker();
  // The vector is seeded with one byte, so finding it empty proves the read replaced it with the
  // marker's empty contents.
  std::vector<uint8_t> bytes{1};
  ASSERT_TRUE(test_support::ReadWholeFile(marker, &bytes));
  EXPECT_TRUE(bytes.empty());
  // A second call with the marker already there leaves it in place.
  CScanHistory::EnsureUsedMarker();
  EXPECT_TRUE(platform::PathExists(marker));
}

TEST_F(ScanHistoryTest, ProcessHistoryReloadsFromTheCurrentDataFolder) {
  WriteConfig(ConfigBytes(41, {}));
  // ReloadScanHistory rebuilds the process-wide history from the current data folder, so counter
  // 41 from the config names folder 41.
  ReloadScanHistory();
  EXPECT_EQ(GetScanHistory().ScanCounter(), 41u);
  EXPECT_EQ(GetScanHistory().GetScanFolder(), Numbered(u"41"));
}

}  // namespace

namespace {

// Only a resume state that fits the volume is taken; anything else reads as
// "no stopped scan" and the deep scan starts afresh.
TEST(ResumeState, TakenOnlyWhenTheOffsetFitsTheExtentAndTheExtentTheVolume) {
  // All cases use a volume of 10000 sectors. 9000 + 1000 ends exactly at 10000 and is accepted;
  // 9500 + 1000 = 10500 is refused. For 100 + UINT64_MAX, the sum wraps to 99 in 64 bits, and the
  // case must still be refused.
  struct Case {
    const char* what;
    uint64_t start, length, offset;
    bool usable;
  } cases[] = {
      {"in the middle of an extent", 100, 1000, 400, true},
      {"at the very end of an extent", 100, 1000, 1000, true},
      {"a finished scan", 0, 0, 0, true},
      {"a volume with no free cluster", 0, 1000, 0, true},
      {"the extent ends at the volume's end", 9000, 1000, 0, true},
      {"offset past the extent", 0, 1000, 2000, false},
      {"extent past the volume's end", 9500, 1000, 0, false},
      {"extent start past the volume", 20000, 0, 0, false},
      {"length that wraps", 100, UINT64_MAX, 5, false},
  };
  for (const Case& c : cases) {
    ScanHistoryEntry entry = DiskEntry(0, 0, u"/data/Varnelle/ScanLog/3/");
    entry.extentStart = c.start;
    entry.extentLength = c.length;
    entry.extentOffset = c.offset;
    entry.sectorsDone = 777;
    entry.filesFound = 12;
    ResumeState state;
    // A sentinel value: a refused entry must leave the state untouched, which the check below
    // reads back.
    state.extentOffset = 99;
    EXPECT_EQ(ResumeStateFromEntry(entry, 10000, &state), c.usable) << c.what;
    if (!c.usable) {
      EXPECT_EQ(state.extentOffset, 99u) << c.what << ": left alone";
      continue;
    }
    EXPECT_EQ(state.extentStart, c.start);
    EXPECT_EQ(state.extentLength, c.length);
    EXPECT_EQ(state.extentOffset, c.offset);
    EXPECT_EQ(state.sectorsDone, 777u);
    EXPECT_EQ(state.filesFound, 12u);
    EXPECT_EQ(state.scanFolder, u"/data/Varnelle/ScanLog/3/");
  }
  // A folder field without its terminating NUL stops at the field's end.
  ScanHistoryEntry full = DiskEntry(0, 0, u"");
  for (char16_t& c : full.scanFolder) c = u'x';
  ResumeState state;
  ASSERT_TRUE(ResumeStateFromEntry(full, 10000, &state));
  // A folder field with no NUL yields exactly kHistoryPathChars characters, with nothing read past
  // the field.
  EXPECT_EQ(state.scanFolder.size(), kHistoryPathChars);
}

}  // namespace
