// The list of formats in probe order. The first 48 descriptors give the rows
// of the first signature table, in its order; the formats added since follow.
#include "carving/format_registry.h"

#include <iterator>

// Each descriptor is defined with external linkage in its format's own file, as kFlacFormat is in
// flac.cpp. These declarations let the table below take their addresses without copying the
// descriptors.
extern const FormatDescriptor kMpegStreamFormat, kMp4Format, kRealMediaFormat, kAsfFormat,
    kSwfFormat, kAviFormat, kFlvFormat, kThreeGppFormat, kMatroskaFormat, kTransportStreamFormat,
    kAvchdFormat, kMxfFormat, kId3Format, kMidiFormat, kMonkeysAudioFormat, kWavFormat,
    kQuickTimeFormat, kMpegAudioLayer2Format, kSmafFormat, kFlashAuthoringFormat, kGifFormat,
    kBmpFormat, kJpegFormat, kPngFormat, kPhotoshopFormat, kTiffFormat, kIconFormat,
    kCompoundFileFormat, kPackageFormat, kPdfFormat, kGzipFormat, kSevenZipFormat, kZipFormat,
    kRarFormat, kCabFormat, kPeImageFormat, kGhostFormat, kSqliteFormat, kDbxFormat, kPstFormat,
    kTrueTypeFormat, kOggFormat, kFlacFormat, kAiffFormat, kMpegAudioFramesFormat, kWebPFormat,
    kIsoMediaBrandFormat, kPcxFormat, kTgaFormat;

namespace {

// The lookups below scan this array from the top. When two entries share a type code or an
// extension, the earlier one is found. The addresses of these externs are constant expressions, so
// the table is filled before any dynamic initialisation runs.
constexpr const FormatDescriptor* kFormats[] = {
    &kMpegStreamFormat,
    &kMp4Format,
    &kRealMediaFormat,
    &kAsfFormat,
    &kSwfFormat,
    &kAviFormat,
    &kFlvFormat,
    &kThreeGppFormat,
    &kMatroskaFormat,
    &kTransportStreamFormat,
    &kAvchdFormat,
    &kMxfFormat,
    &kId3Format,
    &kMidiFormat,
    &kMonkeysAudioFormat,
    &kWavFormat,
    &kQuickTimeFormat,
    &kMpegAudioLayer2Format,
    &kSmafFormat,
    &kFlashAuthoringFormat,  // any compound file, carved as a Flash authoring file
    &kGifFormat,
    &kBmpFormat,
    &kJpegFormat,
    &kPngFormat,
    &kPhotoshopFormat,
    &kTiffFormat,
    &kIconFormat,
    &kCompoundFileFormat,
    &kPackageFormat,
    &kPdfFormat,
    &kGzipFormat,
    &kSevenZipFormat,
    &kZipFormat,
    &kRarFormat,
    &kCabFormat,
    &kPeImageFormat,
    &kGhostFormat,
    &kSqliteFormat,
    &kDbxFormat,
    &kPstFormat,
    &kTrueTypeFormat,
    // Formats added after the first table.
    &kOggFormat,
    &kFlacFormat,
    &kAiffFormat,
    &kMpegAudioFramesFormat,
    &kWebPFormat,
    &kIsoMediaBrandFormat,
    &kPcxFormat,
    &kTgaFormat,
};
// The fast dispatch keeps a sector's candidate formats in one 64-bit word.
static_assert(std::size(kFormats) <= 64, "at most 64 formats");

// A nullptr slot never matches, which is how unused extension places are passed over. The
// comparison is exact and case-sensitive, so "FLAC" finds nothing while "flac" finds the FLAC
// entry.
bool ExtensionEquals(const char* extension, std::string_view lower) {
  return extension != nullptr && std::string_view(extension) == lower;
}

}  // namespace

// The count comes from std::size, so adding a pointer to kFormats is enough for every derived list
// to include the new format.
FormatList Formats() { return {kFormats, std::size(kFormats)}; }

// This is a linear scan over every descriptor and its first typeCount entries, at most 64 × 4 by
// the static_assert and kMaxFormatTypes. The returned pointer points into a static descriptor and
// stays valid for the whole run.
const FormatType* FindFormatType(uint32_t type) {
  for (const FormatDescriptor* format : kFormats) {
    for (size_t i = 0; i < format->typeCount; ++i) {
      if (format->types[i].type == type) return &format->types[i];
    }
  }
  return nullptr;
}

const FormatType* FindFormatTypeByExtension(std::string_view lowerExtension) {
  for (const FormatDescriptor* format : kFormats) {
    for (size_t i = 0; i < format->typeCount; ++i) {
      // This loop tests all kMaxTypeExtensions slots instead of stopping at the first nullptr as
      // ForEachExtension does. ExtensionEquals turns each empty slot into a non-match.
      for (const char* extension : format->types[i].extensions) {
        if (ExtensionEquals(extension, lowerExtension)) return &format->types[i];
      }
    }
  }
  return nullptr;
}

// The switch names each FileKind enumerator.
const char* FileKindName(FileKind kind) {
  switch (kind) {
    case FileKind::Photo: return "photo";
    case FileKind::Audio: return "audio";
    case FileKind::Video: return "video";
    case FileKind::Document: return "document";
    case FileKind::Archive: return "archive";
    case FileKind::Others: return "others";
  }
  // This is reached only for a value outside the enumerators, such as a byte cast to FileKind.
  // Such a kind is sent to the others folder.
  return "others";
}
