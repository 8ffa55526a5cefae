// Every structure walk that a format's descriptor names, on the input as the
// would-be file: a walk must end, stay inside its window and never claim
// more than it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>

#include "carving/format_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::set<StructureWalkFn> walked;
  ForEachFormatType([&](const FormatDescriptor&, const FormatType& type) {
    if (type.walk == nullptr || !walked.insert(type.walk).second) return;
    MemoryByteWindow window(data, size);
    if (type.walk(window) > size) std::abort();
  });
  return 0;
}
