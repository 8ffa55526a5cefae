// The main window's four pages ("TabPage": home, scan, file types, recover)
// and what showing each does to the tool bars, the step tabs, the banner and
// the action buttons, in recovery mode and in image mode.
#pragma once

#include "uiframework/paint_manager.h"

namespace varnelle {

enum class MainPage { Home = 0, Scan = 1, FileTypes = 2, Recover = 3 };
enum class MainMode { Recovery = 0, Image = 1 };

// Selects `page` in "TabPage" and sets the controls around it; `hitCount` is
// the number of files the last search found (the recover page's banner).
void ShowMainPage(DuiLib::CPaintManagerUI& pm, MainPage page, MainMode mode, int hitCount);

// The page "TabPage" shows.
MainPage CurrentMainPage(DuiLib::CPaintManagerUI& pm);

}  // namespace varnelle
