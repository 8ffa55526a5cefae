/*
 * Finds the executable's ZIPRES resource with the given id, copies its bytes and opens them as a
 * zip archive, which becomes the resource source. A missing or empty resource sets `error` and
 * returns null.
 */
#include "uiframework/win32/skin_package.h"

#include "uiframework/zip_archive.h"

namespace DuiLib {

std::shared_ptr<IResourceSource> OpenSkinPackageResource(HINSTANCE instance, int id, std::string& error) {
  HRSRC info = FindResourceW(instance, MAKEINTRESOURCEW(id), L"ZIPRES");
  if (!info) {
    error = "the program has no skin package (resource ZIPRES/" + std::to_string(id) + ")";
    return nullptr;
  }
  HGLOBAL handle = LoadResource(instance, info);
  DWORD size = SizeofResource(instance, info);
  const void* data = handle ? LockResource(handle) : nullptr;
  if (!data || size == 0) {
    error = "the skin package cannot be loaded (resource ZIPRES/" + std::to_string(id) + ")";
    return nullptr;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::unique_ptr<CZipArchive> zip = CZipArchive::Open(std::vector<uint8_t>(bytes, bytes + size), error);
  // A null archive becomes an empty shared pointer.
  return std::shared_ptr<IResourceSource>(std::move(zip));
}

}  // namespace DuiLib
