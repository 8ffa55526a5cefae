#include "engines/found_entry.h"

#include <cstring>

#include "platform/platform.h"

FoundEntry MakeEmptyEntry() {
  FoundEntry entry;
  std::memset(&entry, 0, sizeof entry);
  return entry;
}

namespace {

// The bytes of `text` that fit `room`, cut at a character boundary.
size_t FittingBytes(const std::string& text, size_t room) {
  size_t used = 0;
  while (used < text.size()) {
    const size_t length = platform::AnsiCharLength(text.data() + used, text.size() - used);
    if (length == 0 || used + length > room) break;
    used += length;
  }
  return used;
}

// The longest extension kept when a name is cut to fit the record.
constexpr size_t kMaxKeptExtensionBytes = 32;

}  // namespace

void SetEntryNameAnsi(FoundEntry& entry, const std::string& name) {
  constexpr size_t room = kFoundEntryNameBytes - 1;
  std::string stored = name.substr(0, FittingBytes(name, room));
  if (stored.size() < name.size()) {
    // A name cut to fit keeps its extension, so its type is still known.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxKeptExtensionBytes) {
      const std::string extension = name.substr(dot);
      const std::string stem = name.substr(0, dot);
      stored = stem.substr(0, FittingBytes(stem, room - extension.size())) + extension;
    }
  }
  std::memcpy(entry.name, stored.data(), stored.size());
  std::memset(entry.name + stored.size(), 0, kFoundEntryNameBytes - stored.size());
}

void SetEntryName(FoundEntry& entry, const std::u16string& name) {
  SetEntryNameAnsi(entry, platform::WideToAnsi(name));
}
