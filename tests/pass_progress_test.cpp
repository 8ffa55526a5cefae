// The deep pass's progress figures, including a pass with nothing to scan.
#include "engines/pass_progress.h"

#include <gtest/gtest.h>

namespace {

TEST(PassProgress, PercentRunsFromTenToOneHundredTenAndIsZeroWithoutSectors) {
  struct Case {
    uint64_t done, total;
    int32_t percent;
  } cases[] = {
      {0, 0, 0},        // nothing to scan: no division
      {5, 0, 0},        // a resumed count on an empty pass
      {0, 1000, 10},
      {500, 1000, 60},
      {1000, 1000, 110},
      {5000, 1000, 110},  // a count past the total (corrupt resume) stays at the end
      {UINT64_MAX / 2, UINT64_MAX, 60},  // no wrap on huge counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PassProgressPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
  }
}

TEST(PassProgress, SecondsLeftFollowTheRateSoFar) {
  EXPECT_EQ(PassSecondsLeft(0, 0, 512, 10000), 0);
  EXPECT_EQ(PassSecondsLeft(100, 1000, 512, 500), -1);     // under a second: no estimate
  EXPECT_EQ(PassSecondsLeft(100, 1000, 512, 10000), 90);   // 10 sectors a second
  EXPECT_EQ(PassSecondsLeft(0, 1000, 512, 10000), 512000);  // nothing done: 1 byte a second
  EXPECT_EQ(PassSecondsLeft(2000, 1000, 512, 10000), 0);
}

}  // namespace
