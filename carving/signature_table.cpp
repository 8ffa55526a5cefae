#include "carving/signature_table.h"

#include <cstring>
#include <string>
#include <unordered_map>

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

std::string LowerAscii(const char* text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

using RowsOfExtension = std::unordered_map<std::string, std::vector<size_t>>;

// The rows of each extension (in lower case), in table order: the FAT
// engines ask about a file's extension for every deleted file they list.
const RowsOfExtension& RowsByExtension() {
  static const RowsOfExtension index = [] {
    RowsOfExtension rows;
    const std::vector<SignatureEntry>& table = SignatureTable();
    for (size_t row = 0; row < table.size(); ++row)
      rows[LowerAscii(table[row].extension)].push_back(row);
    return rows;
  }();
  return index;
}

// The rows whose extension equals `extension` without regard to case; null
// when there is none.
const std::vector<size_t>* RowsWithExtension(const char* extension) {
  if (extension == nullptr) return nullptr;
  const RowsOfExtension& index = RowsByExtension();
  const auto found = index.find(LowerAscii(extension));
  return found != index.end() ? &found->second : nullptr;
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
  const std::vector<size_t>* rows = RowsWithExtension(extension);
  return rows != nullptr ? rows->front() : kNoRow;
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
  const std::vector<size_t>* extensionRows = RowsWithExtension(extension);
  if (extensionRows == nullptr) return 1;
  context.BeginQuestion(sectorSize, source, sector);
  context.streamContinuation = 0;
  // An extension may have more than one row (an MP3 with or without an
  // ID3v2 tag, MPEG audio layer II by its first frame or by a run of frames):
  // the bytes agree when the probe of any of them answers its row's type.
  const std::vector<SignatureEntry>& rows = SignatureTable();
  for (const size_t row : *extensionRows) {
    const SignatureEntry& entry = rows[row];
    if (RunProbe(*entry.format, bytes, n, context) == entry.type) return 1;
  }
  return 0;
}

uint32_t CheckFileContent(const uint8_t* bytes, size_t n, const char* extension,
                          const SectorSource* source, uint32_t sectorSize, uint64_t sector) {
  return CheckFileContent(SharedCarveContext(), bytes, n, extension, source, sectorSize, sector);
}
