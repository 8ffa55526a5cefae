/*
 * Turns byte counts, seconds, volume tags and file times into the short texts the windows show,
 * using snprintf into fixed buffers.
 */
#include "ui/view_texts.h"

#include <cstdio>

#include "platform/platform.h"

namespace varnelle {

std::string SizeText(int64_t bytes) {
  struct Unit {
    int64_t size;
    const char* name;
  };
  static const Unit kUnits[] = {
      {int64_t(1) << 40, "TB"}, {int64_t(1) << 30, "GB"}, {int64_t(1) << 20, "MB"}, {int64_t(1) << 10, "KB"}};
  char text[64];
  // Units are tried largest first, and the first one not above the count wins: 1536 bytes gives
  // 1.50 KB. Counts under 1024, negatives included, fall through to Bytes.
  for (const Unit& unit : kUnits) {
    if (bytes >= unit.size) {
      std::snprintf(text, sizeof text, "%.2f %s", static_cast<double>(bytes) / static_cast<double>(unit.size),
                    unit.name);
      return text;
    }
  }
  std::snprintf(text, sizeof text, "%lld Bytes", static_cast<long long>(bytes));
  return text;
}

std::string DurationText(int64_t seconds) {
  char text[64];
  const long long s = static_cast<long long>(seconds);
  // Hours drop the seconds: 3725 gives "1 Hour 2 Min". A negative count takes the last branch.
  if (s >= 3600) std::snprintf(text, sizeof text, "%lld Hour %lld Min", s / 3600, s % 3600 / 60);
  else if (s >= 60) std::snprintf(text, sizeof text, "%lld Min %lld Sec", s / 60, s % 60);
  else std::snprintf(text, sizeof text, "%lld Sec", s);
  return text;
}

bool IsDriveLetterTag(uint32_t tag) { return (tag >= 'A' && tag <= 'Z') || (tag >= 'a' && tag <= 'z'); }

std::string TagText(uint16_t tag) {
  return IsDriveLetterTag(tag) ? std::string(1, static_cast<char>(tag)) : std::to_string(tag);
}

std::string DateText(uint64_t fileTime) {
  platform::LocalTime t;
  if (!platform::FileTimeToSystemTime(fileTime, &t)) return std::string();
  char text[64];
  // Month and day are not zero-padded, while the clock fields are.
  std::snprintf(text, sizeof text, "%d-%d-%d %02d:%02d:%02d", static_cast<int>(t.year), static_cast<int>(t.month),
                static_cast<int>(t.day), static_cast<int>(t.hour), static_cast<int>(t.minute),
                static_cast<int>(t.second));
  return text;
}

}  // namespace varnelle
