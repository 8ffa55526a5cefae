// Opens the skin package: the zip archive in the executable's resource of
// type "ZIPRES" with the given id.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "uiframework/resources.h"

namespace DuiLib {

std::shared_ptr<IResourceSource> OpenSkinPackageResource(HINSTANCE instance, int id, std::string& error);

}  // namespace DuiLib
