// Every format the carver knows, in probe order, and what is derived from
// their descriptors: the signature table (signature_table.h), the fast probe
// dispatch (probe_dispatch.h), the walk for a type (structure_walk.h) and the
// kind and type keys of an extension (type_lists.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "carving/file_types.h"
#include "carving/format_descriptor.h"

// The descriptors in probe order: identification takes the first format
// whose probe recognises a sector, so the order decides between formats
// whose beginnings overlap.
struct FormatList {
  const FormatDescriptor* const* formats;
  size_t count;
  const FormatDescriptor* const* begin() const { return formats; }
  const FormatDescriptor* const* end() const { return formats + count; }
};
FormatList Formats();

// The first type entry with this code, in probe order; nullptr when none.
const FormatType* FindFormatType(uint32_t type);

// The first type entry one of whose extensions equals `lowerExtension`
// (lower-case ASCII); nullptr when none.
const FormatType* FindFormatTypeByExtension(std::string_view lowerExtension);

// Calls `visit(format, type)` for every type entry in probe order.
template <typename Visit>
void ForEachFormatType(Visit&& visit) {
  for (const FormatDescriptor* format : Formats()) {
    for (size_t i = 0; i < format->typeCount; ++i) visit(*format, format->types[i]);
  }
}

// Calls `visit(extension)` for every extension of a type entry.
template <typename Visit>
void ForEachExtension(const FormatType& type, Visit&& visit) {
  for (const char* extension : type.extensions) {
    if (extension == nullptr) break;
    visit(extension);
  }
}
