// What the program knows about one format, declared in that format's own
// file: the probe that recognises a file's first sector (with the anchor
// bytes the fast dispatch keys on) and, for each type code the probe can
// answer, the extensions, the kind folder, whether the type is selected by
// default, the size rule and the structure walk. The signature table, the
// walk dispatch, the type keys of the search and of the file-type page and
// the kind of a carved file are all derived from the descriptors
// (format_registry.h), so no type can be carved yet be missing elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>

#include "carving/probes.h"
#include "carving/size_rule.h"
#include "carving/structure_walk.h"

// The folder a recovered file of the type goes to.
enum class FileKind : uint8_t { Photo, Audio, Video, Document, Archive, Others };

// "photo", "audio", "video", "document", "archive" or "others".
const char* FileKindName(FileKind kind);

constexpr size_t kMaxTypeExtensions = 8;

struct FormatType {
  uint32_t type;  // FileTypeCode
  FileKind kind;
  // The type's extensions in table order; the first names a carved file.
  // Unused places are nullptr.
  const char* extensions[kMaxTypeExtensions];
  SizeRule sizeRule;     // None: recognised (ends other files) but never carved
  StructureWalkFn walk;  // the exact length from the file's structure; nullptr: none
  // The option of the file-type page, for a media type that the fixed option
  // table does not offer; nullptr otherwise.
  const char16_t* optionText = nullptr;
  // The most bytes a walk may claim; 0: one sector plus the size rule's budget.
  uint64_t walkLimitBytes = 0;
  bool selectedByDefault = true;
};

constexpr size_t kMaxFormatTypes = 4;

struct FormatDescriptor {
  const char* name;
  ProbeFn probe;
  uint8_t anchorCount;
  ProbeAnchor anchors[kMaxProbeAnchors];
  uint8_t typeCount;
  FormatType types[kMaxFormatTypes];
};

constexpr ProbeAnchor At0(uint8_t first, int16_t second) { return {0, first, second}; }

// A descriptor whose anchor and type counts are those of its lists: a count
// written by hand once left a QuickTime anchor out of the fast dispatch.
template <size_t A, size_t T>
constexpr FormatDescriptor DescribeFormat(const char* name, ProbeFn probe,
                                          const ProbeAnchor (&anchors)[A],
                                          const FormatType (&types)[T]) {
  static_assert(A >= 1 && A <= kMaxProbeAnchors, "a probe has one to kMaxProbeAnchors anchors");
  static_assert(T >= 1 && T <= kMaxFormatTypes, "a format has one to kMaxFormatTypes types");
  FormatDescriptor format{name, probe, static_cast<uint8_t>(A), {}, static_cast<uint8_t>(T), {}};
  for (size_t i = 0; i < A; ++i) format.anchors[i] = anchors[i];
  for (size_t i = 0; i < T; ++i) format.types[i] = types[i];
  return format;
}

// A type that is recognised but never carved nor selected by default
// (documents, archives, programs): it ends a carved file and serves the
// content check of the file-system engines.
constexpr FormatType RecognisedOnly(uint32_t type, FileKind kind,
                                    const char* const (&extensions)[kMaxTypeExtensions]) {
  FormatType entry{type, kind, {}, SizeRule::None, nullptr, nullptr, 0, false};
  for (size_t i = 0; i < kMaxTypeExtensions; ++i) entry.extensions[i] = extensions[i];
  return entry;
}
