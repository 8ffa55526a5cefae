// The content checks of content_validation.h on the input as the would-be
// file of each checked type: a check must end, stay inside its window and
// report a reach and a break range within the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "carving/content_validation.h"
#include "carving/file_types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr uint32_t kTypes[] = {kTypeJpeg, kTypePng,  kTypeGif,  kTypeMp3Id3,
                                        kTypeOgg,  kTypeFlac, kTypeMp4, kTypeWav};
  for (const uint32_t type : kTypes) {
    for (const uint64_t trusted : {uint64_t{0}, uint64_t{size / 2}}) {
      MemoryByteWindow window(data, size);
      const FileValidation result = ValidateFileBytes(type, window, trusted);
      if (result.reach > size || (result.whole && result.reach != size)) std::abort();
    }
  }
  return 0;
}
