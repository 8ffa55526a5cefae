// What the NTFS engines read from one fixed-up file record: the name its
// $FILE_NAME attributes give it (with the first one's parent, times and
// size) and its unnamed $DATA attribute. Shared by the quick and the deep
// engine; every read stays inside the record.
#pragma once

#include <cstdint>
#include <string>

#include "engines/ntfs/ntfs_record.h"

namespace ntfs {

// The name a record's $FILE_NAME attributes give it: the first, replaced by
// a later Win32 name.
struct NameChoice {
  bool found = false;
  FileNameInfo first;
  std::u16string name;

  void Offer(const FileNameInfo& info);
};

// What the walk of one record gathers.
struct RecordFacts {
  NameChoice names;
  bool haveData = false;
  Attribute data;               // the unnamed $DATA
  bool listBeforeData = false;  // an $ATTRIBUTE_LIST came before it (or without it)
};

// Walks the record's attributes within its bytes in use (never past
// `recordSize`); false when the record is corrupt.
bool GatherFacts(const uint8_t* record, uint32_t recordSize, RecordFacts* facts);

// The size a found file gets: $DATA's (real size, or resident value length)
// when the record has it, else the first $FILE_NAME's.
uint64_t FileSizeOf(const RecordFacts& facts);

// Whether a name equals `ascii` without regard to ASCII case.
bool NameEqualsIgnoringCase(const std::u16string& name, const char* ascii);

}  // namespace ntfs
