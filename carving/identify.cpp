// IdentifyFileAtSector: the first table row whose probe recognises the
// sector names the file; its length comes from the type's structure walk
// when the walk can tell, else from the type's size rule.
#include <cinttypes>
#include <cstdio>

#include "carving/carve_rules.h"
#include "carving/format_registry.h"
#include "carving/probe_dispatch.h"
#include "carving/size_rules.h"
#include "carving/source_byte_window.h"
#include "carving/structure_walk.h"

namespace {

void BeginIdentification(CarveContext& context, uint32_t sectorSize, const SectorSource* source,
                         uint64_t startSector, const CarveProgressState& progress) {
  context.BeginQuestion(sectorSize, source, startSector);
  context.sectorsDone = progress.sectorsDone;
  context.sectorsTotal = progress.sectorsTotal;
  context.secondsLeft = progress.secondsLeft;
  context.filesFound = progress.filesFound;
}

std::string CarvedName(uint64_t startSector, const char* extension) {
  char name[48];
  std::snprintf(name, sizeof name, "%" PRId64 ".%s", static_cast<int64_t>(startSector), extension);
  return name;
}

// The walk's exact length, or 0 when the walk cannot tell (or was stopped).
// `refused` tells whether the walk failed inside the first sector while
// more could be read: the header is followed by no structure at all.
uint64_t MeasureByWalk(CarveContext& context, const FormatType& type, bool* refused) {
  *refused = false;
  if (type.walk == nullptr) return 0;
  SourceByteWindow window(context, WalkLimitForType(type, context.sectorSize));
  const uint64_t length = type.walk(window);
  if (window.Stopped()) return 0;
  *refused = length == 0 && window.BytesUsed() <= context.sectorSize &&
             window.Limit() > context.sectorSize;
  return length;
}

// A carved transport stream's sectors join the extent list, so that a
// sector inside it is not taken for the start of another stream.
void RecordTransportStream(CarveContext& context, uint64_t length) {
  const uint64_t sectors = (length + context.sectorSize - 1) / context.sectorSize;
  context.transportStreamExtents.push_back(
      {context.startSector, context.startSector + (sectors == 0 ? 0 : sectors - 1)});
}

}  // namespace

int32_t IdentifyFileAtSector(CarveContext& context, uint32_t sectorSize, const SectorSource* source,
                             const uint8_t* bytes, size_t n, uint64_t startSector,
                             const CarveProgressState& progress, CarvedFileInfo* out) {
  BeginIdentification(context, sectorSize, source, startSector, progress);
  const RowMatch match = FindFirstMatchingRow(bytes, n, context);
  context.streamContinuation = 1;
  context.avchdCarved = 0;
  if (match.row == kNoRow || sectorSize == 0) return kErrorInvalidParameter;
  const size_t firstRow = FirstRowOfType(match.type);
  if (firstRow == kNoRow) return kErrorInvalidParameter;
  const SignatureEntry& entry = SignatureTable()[firstRow];
  const FormatType* type = FindFormatType(match.type);
  if (SignatureTable()[match.row].sizeRule == SizeRule::None || type == nullptr)
    return kErrorInvalidParameter;
  if (match.type != kTypeTransportStream) context.streamContinuation = 0;
  if (match.type == kTypeAvchd) context.avchdCarved = 1;

  out->name = CarvedName(startSector, entry.extension);
  out->type = match.type;
  context.lastProgressResult = 0;
  bool refused = false;
  uint64_t length = MeasureByWalk(context, *type, &refused);
  if (refused && context.lastProgressResult == 0) return kErrorInvalidData;
  if (length == 0 && context.lastProgressResult == 0)
    length = MeasureBySizeRule(context, entry.sizeRule, bytes, n);
  if (length == 0 && context.lastProgressResult != 0) length = sectorSize;  // stopped early
  if (match.type == kTypeTransportStream) RecordTransportStream(context, length);
  out->size = length;
  return context.lastProgressResult == ScanCancelled ? ScanCancelled : kErrorSuccess;
}

int32_t IdentifyFileAtSector(uint32_t sectorSize, const SectorSource* source, const uint8_t* bytes,
                             size_t n, uint64_t startSector, const CarveProgressState& progress,
                             CarvedFileInfo* out) {
  return IdentifyFileAtSector(SharedCarveContext(), sectorSize, source, bytes, n, startSector,
                              progress, out);
}
