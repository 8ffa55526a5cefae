// The main window's skin with sample content and no scan: the home, scan,
// file-type and recover pages and the assist menu.
#pragma once

#include <string>

#include "app/language_table.h"
#include "uiframework/win32/ui_probe.h"

namespace varnelle {

// Opens the main window. With `drive` it acts as a user (pages, a disk row,
// a type option, a header, the menu's language item, a picture in the
// preview pane), checks each step with `probe`, saves screen grabs and
// closes; without it the window stays until the user closes it.
void RunMainWindowGallery(CLanguageTable& languages, DuiLib::CUiProbe& probe, bool drive);

}  // namespace varnelle
