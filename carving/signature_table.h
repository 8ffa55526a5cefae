// The signature table: which file-name extensions belong to which type, the
// format whose probe recognises the type and the rule that measures a carved
// file. Row order matters: identification takes the first row whose probe
// recognises a sector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "carving/carve_context.h"
#include "carving/file_types.h"
#include "carving/format_descriptor.h"

struct SignatureEntry {
  const char* extension;  // without the dot
  uint32_t type;
  const FormatDescriptor* format;  // whose probe recognises the type
  SizeRule sizeRule;
};

// One row per extension of every type of every format, in probe order: the
// 85 rows of the first table, then the rows of the formats added since.
// Derived from the format descriptors.
const std::vector<SignatureEntry>& SignatureTable();
size_t SignatureRowCount();

constexpr size_t kNoRow = static_cast<size_t>(-1);
// The first row whose extension equals `extension` without regard to case.
size_t FindRowByExtension(const char* extension);
// The first row of a type (its name when carved); kNoRow for unknown types.
size_t FirstRowOfType(uint32_t type);

// Runs a format's probe.
inline uint32_t RunProbe(const FormatDescriptor& format, const uint8_t* bytes, size_t n,
                         CarveContext& context) {
  return format.probe(bytes, n, context);
}
// The format of that name (FormatDescriptor::name); nullptr when none.
const FormatDescriptor* FindFormatByName(const char* name);

// Whether the first data sector of a file agrees with the type its extension
// names: 1 when the probe of a row with that extension answers the row's
// type (the first row, or a later row such as the MP3 without an ID3v2 tag), or when the extension is not in the table; 0
// otherwise. Fills the context's sector fields and clears its
// stream-continuation flag.
uint32_t CheckFileContent(CarveContext& context, const uint8_t* bytes, size_t n,
                          const char* extension, const SectorSource* source, uint32_t sectorSize,
                          uint64_t sector);
// The same on the process-wide context.
uint32_t CheckFileContent(const uint8_t* bytes, size_t n, const char* extension,
                          const SectorSource* source, uint32_t sectorSize, uint64_t sector);
