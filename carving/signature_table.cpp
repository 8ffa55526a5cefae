#include "carving/signature_table.h"

#include <cstring>

#include "carving/format_registry.h"

namespace {

std::vector<SignatureEntry> BuildRows() {
  std::vector<SignatureEntry> rows;
  ForEachFormatType([&rows](const FormatDescriptor& format, const FormatType& type) {
    ForEachExtension(type, [&](const char* extension) {
      rows.push_back({extension, type.type, &format, type.sizeRule});
    });
  });
  return rows;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualsNoCase(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  }
  return *a == *b;
}

}  // namespace

const std::vector<SignatureEntry>& SignatureTable() {
  static const std::vector<SignatureEntry> rows = BuildRows();
  return rows;
}

size_t SignatureRowCount() { return SignatureTable().size(); }

const FormatDescriptor* FindFormatByName(const char* name) {
  for (const FormatDescriptor* format : Formats()) {
    if (std::strcmp(format->name, name) == 0) return format;
  }
  return nullptr;
}

size_t FindRowByExtension(const char* extension) {
  if (extension == nullptr) return kNoRow;
  const std::vector<SignatureEntry>& rows = SignatureTable();
  for (size_t row = 0; row < rows.size(); ++row) {
    if (EqualsNoCase(rows[row].extension, extension)) return row;
  }
  return kNoRow;
}

size_t FirstRowOfType(uint32_t type) {
  const std::vector<SignatureEntry>& rows = SignatureTable();
  for (size_t row = 0; row < rows.size(); ++row) {
    if (rows[row].type == type) return row;
  }
  return kNoRow;
}

uint32_t CheckFileContent(CarveContext& context, const uint8_t* bytes, size_t n,
                          const char* extension, const SectorSource* source, uint32_t sectorSize,
                          uint64_t sector) {
  const size_t first = FindRowByExtension(extension);
  if (first == kNoRow) return 1;
  context.BeginQuestion(sectorSize, source, sector);
  context.streamContinuation = 0;
  // An extension may have more than one row (an MP3 with or without an
  // ID3v2 tag, MPEG audio layer II by its first frame or by a run of frames):
  // the bytes agree when the probe of any of them answers its row's type.
  const std::vector<SignatureEntry>& rows = SignatureTable();
  for (size_t row = first; row < rows.size(); ++row) {
    const SignatureEntry& entry = rows[row];
    if (row != first && !EqualsNoCase(entry.extension, extension)) continue;
    if (RunProbe(*entry.format, bytes, n, context) == entry.type) return 1;
  }
  return 0;
}

uint32_t CheckFileContent(const uint8_t* bytes, size_t n, const char* extension,
                          const SectorSource* source, uint32_t sectorSize, uint64_t sector) {
  return CheckFileContent(SharedCarveContext(), bytes, n, extension, source, sectorSize, sector);
}
