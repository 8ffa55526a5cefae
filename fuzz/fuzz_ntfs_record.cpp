// One NTFS file record: fix-ups, the attribute walk, file names, run lists
// and attribute lists. The first two bytes choose the record size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engines/ntfs/ntfs_record.h"
#include "engines/ntfs/ntfs_runs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // An odd first byte selects a 4096-byte record and an even one 1024 bytes; the low bit of the
  // second byte picks how the walk's end is set. Neither byte is part of the record.
  const uint32_t recordSize = (data[0] & 1) != 0 ? 4096 : 1024;
  const bool useBytesInUse = (data[1] & 1) != 0;
  std::vector<uint8_t> record(data + 2, data + size);
  // Short input is padded with zeros and long input is cut, so every parser below sees exactly
  // recordSize bytes.
  record.resize(recordSize, 0);
  if (!ntfs::HasFileSignature(record.data(), recordSize)) return 0;
  ntfs::ApplyFixups(record.data(), recordSize);
  const ntfs::RecordHeader header = ntfs::ReadRecordHeader(record.data());
  const uint32_t areaEnd = ntfs::WalkAreaEnd(header, recordSize, useBytesInUse);
  ntfs::AttributeWalker walker(record.data(), areaEnd, header.firstAttribute);
  ntfs::Attribute attribute;
  // The cap of 4096 steps ends the loop even if the walker never stops returning attributes.
  for (int steps = 0; steps < 4096 && walker.Next(&attribute) == ntfs::WalkStep::Attribute;
       ++steps) {
    ntfs::FileNameInfo name;
    ntfs::ParseFileName(attribute, &name);
    if (attribute.nonResident) {
      const auto runs = DecodeRunList(attribute.bytes, attribute.length, recordSize);
      TotalClusters(ToExtents(runs));
    } else if (attribute.value != nullptr) {
      ntfs::ParseAttributeList(attribute.value, attribute.valueLength);
    }
  }
  return 0;
}
