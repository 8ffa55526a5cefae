// The profile (ini) reader of the settings and language tables: a file in
// UTF-8 or UTF-16 with its sections and keys looked up.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/profile_file.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::MemoryImage file(data, size);
  if (!file.ok()) return 0;
  varnelle::CProfileFile profile;
  profile.Load(file.path());
  for (const std::string& section : profile.SectionNames()) {
    for (const std::string& line : profile.SectionLines(section)) (void)line;
    profile.GetString(section, "Language", "English");
  }
  profile.GetString("Setting", "Language", "English");
  return 0;
}
