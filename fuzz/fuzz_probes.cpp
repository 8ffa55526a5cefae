// Every probe, the fast first-row search (checked against the walk of every
// row) and the content check, on the input's first sector with the rest of
// the input behind it as the source the probes read further sectors from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "carving/carve_context.h"
#include "carving/format_registry.h"
#include "carving/probe_dispatch.h"
#include "carving/signature_table.h"
#include "fuzz/fuzz_support.h"
#include "storage/sector_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz::MemoryImage image(data, size);
  SectorSource source;
  if (!image.ok() || OpenImageSource(source, image.path()) != 0) return 0;
  const auto sector = fuzz::PaddedCopy(data, size < 512 ? size : 512, 512);

  CarveContext context;
  for (const FormatDescriptor* format : Formats()) {
    context.BeginQuestion(512, &source, 0);
    RunProbe(*format, sector.data(), sector.size(), context);
  }
  CarveContext fast;
  CarveContext slow;
  fast.BeginQuestion(512, &source, 0);
  slow.BeginQuestion(512, &source, 0);
  const RowMatch quick = FindFirstMatchingRow(sector.data(), sector.size(), fast);
  const RowMatch thorough = FindFirstMatchingRowSlow(sector.data(), sector.size(), slow);
  if (quick.row != thorough.row || quick.type != thorough.type) std::abort();

  const char* extension = SignatureTable()[data[0] % SignatureRowCount()].extension;
  CheckFileContent(context, sector.data(), sector.size(), extension, &source, 512, 0);
  CloseSource(source);
  return 0;
}
