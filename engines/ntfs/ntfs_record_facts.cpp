/*
 * Gathers from one file record's attribute walk the name to show, the first $FILE_NAME's details
 * and the first unnamed $DATA. GatherFacts feeds each $FILE_NAME to NameChoice::Offer and fills
 * RecordFacts, which FileSizeOf reads afterwards.
 */
#include "engines/ntfs/ntfs_record_facts.h"

namespace ntfs {

void NameChoice::Offer(const FileNameInfo& info) {
  if (!found) {
    found = true;
    first = info;
    name = info.name;
  } else if (info.nameSpace == kNameWin32) {
    // Only the name moves here: `first` keeps the first offered entry, and each later Win32 name
    // replaces the name before it.
    name = info.name;
  }
}

bool GatherFacts(const uint8_t* record, uint32_t recordSize, RecordFacts* facts) {
  const RecordHeader header = ReadRecordHeader(record);
  AttributeWalker walker(record, WalkAreaEnd(header, recordSize, true), header.firstAttribute);
  Attribute attribute;
  WalkStep step;
  while ((step = walker.Next(&attribute)) == WalkStep::Attribute) {
    if (attribute.type == kAttrFileName) {
      FileNameInfo info;
      if (!ParseFileName(attribute, &info)) return false;
      facts->names.Offer(info);
    } else if (attribute.type == kAttrAttributeList && !facts->haveData) {
      // Set only while no unnamed $DATA has been seen, so a list after it leaves this false.
      facts->listBeforeData = true;
    } else if (attribute.type == kAttrData && attribute.nameLength == 0 && !facts->haveData) {
      facts->haveData = true;
      facts->data = attribute;
    }
  }
  // Any walk step other than End makes the record count as corrupt, though what was gathered so
  // far stays in `facts`.
  return step == WalkStep::End;
}

uint64_t FileSizeOf(const RecordFacts& facts) {
  if (!facts.haveData) return facts.names.first.realSize;
  return facts.data.nonResident ? facts.data.realSize : facts.data.valueLength;
}

bool NameEqualsIgnoringCase(const std::u16string& name, const char* ascii) {
  size_t i = 0;
  for (; ascii[i] != 0; ++i) {
    if (i >= name.size()) return false;
    char16_t a = name[i];
    char16_t b = static_cast<unsigned char>(ascii[i]);
    if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - 32);
    if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - 32);
    if (a != b) return false;
  }
  // Equal only at the same length: u"$MFTMirr" against "$MFT" matches four characters, then fails
  // here.
  return i == name.size();
}

}  // namespace ntfs
