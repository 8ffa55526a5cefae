// The free-extent walk of the deep pass: the real FAT and NTFS maps, and
// engines whose answers would never let a plain walk end.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engines/fast_ext_recovery.h"
#include "engines/fat/fat_quick_scan.h"
#include "engines/free_extents.h"
#include "engines/ntfs/ntfs_quick_scan.h"
#include "engines/scoped_file.h"
#include "platform/platform.h"
#include "tests/test_support.h"

namespace {

// An engine whose NextFreeExtent is given by the test.
class ScriptedMap : public CFastExtRecovery {
 public:
  // The answer function stands in for the engine's free-space map. Each NextFreeExtent call goes
  // straight to it, so a case can script answers that repeat, run past the volume or never run
  // out.
  explicit ScriptedMap(std::function<int32_t(uint64_t*, uint64_t*)> answer)
      : answer_(std::move(answer)) {}
  int32_t NextFreeExtent(uint64_t* sector, uint64_t* count) override {
    ++calls;
    return answer_(sector, count);
  }
  // Counts every NextFreeExtent call. The test checks it against a bound, so a walk that keeps
  // asking after bad answers fails the test.
  int calls = 0;

 private:
  std::function<int32_t(uint64_t*, uint64_t*)> answer_;
};

TEST(FreeExtentWalk, EndsOnAnswersThatWouldLoopOrLeaveTheVolume) {
  struct Case {
    const char* what;
    std::function<int32_t(uint64_t*, uint64_t*)> answer;
    uint64_t extents;
  } cases[] = {
      {"no map: outputs untouched", [](uint64_t*, uint64_t*) { return 0; }, 0},
      {"the same run again and again",
       [](uint64_t* s, uint64_t* c) {
         *s = 10;
         *c = 5;
         // The run of sectors 10 to 14 comes back on every call; the walk gives it once and then
         // ends instead of repeating it.
         return 1;
       },
       1},
      {"a run that passes the volume's end",
       [](uint64_t* s, uint64_t* c) {
         *c = 2000;
         (void)s;
         // A 2000-sector run cannot lie inside the 1000-sector volume given below, so the walk
         // gives no extent at all.
         return 1;
       },
       0},
      {"runs of one sector every ten, then none",
       [](uint64_t* s, uint64_t* c) {
         *s = (*s + 9) / 10 * 10;
         *c = *s < 1000 ? 1 : 0;
         // The start is rounded up to a multiple of ten: asked from sector 1, (1+9)/10*10 gives
         // 10. The runs at 0, 10, …, 990 make 100 extents; from 1000 on the count is 0.
         return 1;
       },
       100},
  };
  for (const Case& c : cases) {
    ScriptedMap engine(c.answer);
    CFreeExtentWalk walk(engine, 1000);
    ReadExtent extent;
    uint64_t extents = 0;
    while (walk.Next(&extent) && extents < 100000) ++extents;
    EXPECT_EQ(extents, c.extents) << c.what;
    EXPECT_FALSE(walk.Next(&extent)) << c.what << ": stays ended";
    // The 100 runs of the last case plus a few closing calls stay within 102.
    EXPECT_LE(engine.calls, 102) << c.what;
  }
}

// The walk gives exactly the free clusters of a real map, in order.
TEST(FreeExtentWalk, CoversTheFreeClustersOfRealMaps) {
  for (const char* name : {"fat16.img", "ntfs-4k.img"}) {
    const std::u16string image = test_support::FixturePath(name);
    REQUIRE_FIXTURE(image);
    std::unique_ptr<IFileRecoveryParse> engine;
    // Names beginning with "ntfs" get the NTFS engine; the others get the FAT engine.
    if (std::string(name).find("ntfs") == 0) {
      engine = std::make_unique<CFastNtfsRecovery>();
    } else {
      engine = std::make_unique<CFastFatRecovery>();
    }
    ASSERT_EQ(engine->OpenImage(image.c_str(), 'F'), 0);
    // The walk reads the engine's map, so the map must load before the walk is built.
    ASSERT_TRUE(LoadFreeSpaceMap(engine.get())) << name;
    uint64_t volumeSectors = 0;
    {
      ScopedFile file;
      ASSERT_EQ(platform::OpenFile(image, platform::Access::Read,
                                   platform::Disposition::OpenExisting, file.Receive()), 0);
      ASSERT_EQ(platform::GetFileSize(file.get(), &volumeSectors), 0);
      // The file size in bytes becomes 512-byte sectors, the bound the walk keeps extents within.
      volumeSectors /= 512;
    }
    CFreeExtentWalk walk(*engine, volumeSectors);
    ReadExtent extent;
    uint64_t end = 0, total = 0, extents = 0;
    while (walk.Next(&extent)) {
      // Each extent starts at or after the previous one's end, so extents come in order and never
      // overlap.
      EXPECT_GE(extent.firstSector, end) << name;
      end = extent.firstSector + extent.sectorCount;
      total += extent.sectorCount;
      ++extents;
    }
    EXPECT_TRUE(walk.EngineHasMap());
    EXPECT_GT(extents, 0u) << name;
    EXPECT_LE(end, volumeSectors);
    EXPECT_EQ(CountFreeSectors(*engine, volumeSectors), total) << name;
    if (auto* fat = dynamic_cast<CFastFatRecovery*>(engine.get())) {
      uint64_t freeClusters = 0;
      // FAT cluster numbers start at 2. Every cluster the allocation map leaves unmarked counts as
      // free, and the free clusters times the sectors per cluster must equal the walked sector
      // total.
      for (uint32_t c = 2; c <= fat->Geometry().LastCluster(); ++c) {
        freeClusters += fat->AllocationMap().IsAllocated(c) ? 0 : 1;
      }
      EXPECT_EQ(total, freeClusters * fat->Geometry().sectorsPerCluster);
    }
  }
}

}  // namespace
