// The texts every window shows for sizes, durations and dates.
#pragma once

#include <cstdint>
#include <string>

namespace varnelle {

// "1023 Bytes", "1.50 KB", "1.00 MB", "237.87 GB", "1.00 TB" (two decimals
// from 1 KB on; binary units).
std::string SizeText(int64_t bytes);
// "59 Sec", "1 Min 0 Sec", "1 Hour 0 Min".
std::string DurationText(int64_t seconds);
// Whether a volume tag is a drive letter's code ('A'-'Z', 'a'-'z'); other
// tags are numbers.
bool IsDriveLetterTag(uint32_t tag);
// A volume tag as the user reads it: "E" for a letter, "3" for a number.
std::string TagText(uint16_t tag);
// A FILETIME as it stands (no time-zone conversion): "2013-10-1 08:00:00";
// empty when it is no valid time.
std::string DateText(uint64_t fileTime);

}  // namespace varnelle
