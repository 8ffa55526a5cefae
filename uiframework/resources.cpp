/*
 * Reads skin files either from an in-memory map keyed by ResourceKey or from a folder on disk,
 * reporting each failure as a message for the caller.
 */
#include "uiframework/resources.h"

#include <fstream>

#include "uiframework/ui_types.h"

namespace DuiLib {

std::string ResourceKey(const std::string& name) { return ToLower(NormalizeResourceName(name)); }

void CMemoryResourceSource::Add(const std::string& name, const std::string& content) {
  // Adding under a name that maps to an existing key replaces the earlier content.
  files_[ResourceKey(name)] = std::vector<uint8_t>(content.begin(), content.end());
}

bool CMemoryResourceSource::Read(const std::string& name, std::vector<uint8_t>& data,
                                 std::string& error) {
  auto it = files_.find(ResourceKey(name));
  if (it == files_.end()) {
    error = "no file \"" + NormalizeResourceName(name) + "\" in the skin";
    return false;
  }
  data = it->second;
  return true;
}

bool CFolderResourceSource::Read(const std::string& name, std::vector<uint8_t>& data,
                                 std::string& error) {
  std::string rel = NormalizeResourceName(name);
  // Any name containing two dots in a row is refused, including names such as a..b.png.
  if (rel.find("..") != std::string::npos) {
    error = "resource name \"" + rel + "\" leaves the skin folder";
    return false;
  }
  std::ifstream in(folder_ + "/" + rel, std::ios::binary);
  if (!in) {
    error = "cannot open \"" + rel + "\" in the skin folder";
    return false;
  }
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  // A failed tellg gives a negative size; anything over 64 MiB is refused before the buffer is
  // allocated.
  if (size < 0 || size > (64 << 20)) {
    error = "\"" + rel + "\" is not a skin file (size)";
    return false;
  }
  data.resize(static_cast<size_t>(size));
  // An empty file skips the read and succeeds with empty data.
  if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), size)) {
    error = "cannot read \"" + rel + "\"";
    return false;
  }
  return true;
}

}  // namespace DuiLib
