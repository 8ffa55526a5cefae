// Every structure walk of format_walks.h on the input as the would-be file:
// a walk must end, stay inside its window and never claim more than it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "carving/format_walks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr StructureWalkFn kWalks[] = {WalkMp3,  WalkFlv,  WalkRealMedia,
                                               WalkTiff, WalkPhotoshop, WalkOgg,
                                               WalkFlac, WalkAiff, WalkWebP};
  for (StructureWalkFn walk : kWalks) {
    MemoryByteWindow window(data, size);
    if (walk(window) > size) std::abort();
  }
  return 0;
}
