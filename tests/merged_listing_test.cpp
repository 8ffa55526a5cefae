// What the deep scan takes for one folder or one file when two of its parts
// list it: a FAT folder by its cluster, an NTFS folder by its record and the
// record's sector, a FAT file by its cluster and size (and name without a
// cluster), an NTFS file by its record; carved files are never merged.
#include "engines/merged_listing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

FoundEntry Entry(uint32_t kind, bool folder, uint32_t id, uint64_t size, uint64_t entrySector,
                 const char* name) {
  FoundEntry entry = MakeEmptyEntry();
  entry.engineKind = kind;
  entry.isFolder = folder ? 1 : 0;
  entry.id = id;
  entry.size = size;
  entry.entrySector = entrySector;
  SetEntryNameAnsi(entry, name);
  return entry;
}

TEST(MergedListing, SameFoldersAndFilesAreListedOnce) {
  const std::vector<FoundEntry> quick = {
      Entry(kEngineFatQuick, true, 5, 0, 300, "photos"),
      Entry(kEngineFatQuick, false, 40, 1000, 301, "a.jpg"),
      Entry(kEngineFatQuick, false, 0, 0, 301, "empty.txt"),
      Entry(kEngineNtfsQuick, true, 64, 0, 9000, "Music"),
      Entry(kEngineNtfsQuick, false, 70, 5, 9012, "b.mp3"),
  };
  struct Case {
    FoundEntry entry;
    bool added;
    bool mergedFolder;
  } cases[] = {
      {Entry(kEngineFatDeep, true, 5, 0, 0, "LostFolder5"), false, true},      // same cluster
      {Entry(kEngineFatDeep, true, 6, 0, 0, "LostFolder6"), true, false},
      {Entry(kEngineFatDeep, false, 40, 1000, 77, "!.jpg"), false, false},     // same data
      {Entry(kEngineFatDeep, false, 40, 999, 77, "a.jpg"), true, false},       // other size
      {Entry(kEngineFatDeep, false, 0, 0, 88, "empty.txt"), false, false},
      {Entry(kEngineFatDeep, false, 0, 0, 88, "other.txt"), true, false},      // no cluster: by name
      {Entry(kEngineNtfsDeep, true, 64, 0, 9000, "Music"), false, true},       // same record
      {Entry(kEngineNtfsDeep, true, 64, 0, 50000, "Old"), true, false},        // an old $MFT's 64
      {Entry(kEngineNtfsDeep, false, 70, 5, 9012, "b.mp3"), false, false},
      {Entry(kEngineNtfsDeep, false, 70, 5, 50012, "b.mp3"), true, false},
      {Entry(kEngineFatDeep, true, 64, 0, 9000, "x"), true, false},            // another family
      {Entry(kEngineCarving, false, 0, 1000, 301, "301.jpg"), true, false},
  };
  for (const Case& c : cases) {
    std::vector<FoundEntry> listing = quick;
    std::vector<FoundEntry> merged;
    MergeListing(&listing, {c.entry}, &merged);
    EXPECT_EQ(listing.size(), quick.size() + (c.added ? 1 : 0)) << c.entry.name;
    EXPECT_EQ(merged.size(), c.mergedFolder ? 1u : 0u) << c.entry.name;
  }
}

}  // namespace
