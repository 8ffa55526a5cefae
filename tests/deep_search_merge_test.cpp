#include "engines/deep_search_merge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

FoundEntry Carved(uint64_t sector, const char* name) {
  FoundEntry entry = MakeEmptyEntry();
  entry.engineKind = kEngineCarving;
  entry.entrySector = sector;
  SetEntryNameAnsi(entry, name);
  return entry;
}

TEST(DeepSearchMerge, CarvedFileAtAMetadataFilesFirstSectorIsLeftOutOnlyForTheSameType) {
  CarvedDuplicateFilter filter;
  filter.AddMetadataFile(1000, "Holiday.JPG");
  filter.AddMetadataFile(2000, "MVI_0001.THM");
  filter.AddMetadataFile(3000, "notes");
  filter.AddMetadataFile(4000, "Scan Page.tiff");

  struct Case {
    uint64_t sector;
    const char* name;
    bool duplicate;
  } cases[] = {
      {1000, "1000.jpg", true},   // same type, other letter case
      {1000, "1000.png", false},  // another type at the same sector
      {1001, "1001.jpg", false},  // another sector
      {2000, "2000.jpg", true},   // a camera thumbnail is a JPEG
      {2000, "2000.png", false},
      {3000, "3000.jpg", false},  // a metadata file without extension
      {4000, "4000.tif", true},   // two extensions of one type
  };
  for (const Case& c : cases) {
    EXPECT_EQ(filter.IsDuplicate(Carved(c.sector, c.name)), c.duplicate) << c.name;
  }
}

// A carved file that begins inside a metadata file's data is a piece of it
// (a thumbnail inside a photo), whatever its type; stretches that touch or
// overlap join, and the sector after the data is free again.
TEST(DeepSearchMerge, CarvedFileInsideAMetadataFilesDataIsLeftOut) {
  CarvedDuplicateFilter filter;
  filter.AddMetadataFile(1000, "Holiday.JPG");
  filter.AddMetadataData(1000, 48);  // sectors 1000 to 1047
  filter.AddMetadataData(1040, 20);  // overlaps: 1040 to 1059
  filter.AddMetadataData(5000, 1);   // a one-sector file has no inside
  filter.AddMetadataData(UINT64_MAX - 4, 10);  // impossible: ignored

  struct Case {
    uint64_t sector;
    const char* name;
    bool duplicate;
  } cases[] = {
      {1000, "1000.png", false},  // the first sector keeps the type rule
      {1001, "1001.jpg", true},   // the thumbnail inside the photo
      {1030, "1030.png", true},   // any type inside
      {1047, "1047.gif", true},
      {1059, "1059.gif", true},   // inside the overlapping stretch
      {1060, "1060.gif", false},  // after both
      {999, "999.jpg", false},
      {5000, "5000.jpg", false},
      {5001, "5001.jpg", false},
      {UINT64_MAX - 2, "x.jpg", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(filter.IsDuplicate(Carved(c.sector, c.name)), c.duplicate) << c.name;
  }
}

TEST(DeepSearchMerge, FatFirstDataSectorFollowsTheClusterAndTheDataArea) {
  FoundEntry entry = MakeEmptyEntry();
  entry.volumeStart = 2048;
  entry.dataAreaStart = 100;
  entry.clusterBytes = 4096;
  entry.id = 5;
  EXPECT_EQ(FatFirstDataSector(entry, 512), 2048u + 100 + 8 * 3);
  entry.id = 0;  // no cluster: the sector 32 before the data area
  EXPECT_EQ(FatFirstDataSector(entry, 512), 2048u + 100 - 32);
  EXPECT_EQ(LowerExtension("a.b.TIFF"), "tiff");
  EXPECT_EQ(LowerExtension("noext"), "");
}

}  // namespace
