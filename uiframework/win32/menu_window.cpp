/*
 * Runs a stack of pop-up menu windows listed in the top window's levels_. Init creates the top
 * window as level 0, and OpenSubmenu creates each deeper level as a window owned by the level
 * above. Item events, Escape and focus loss from any level go to the top window's chain_, tagged
 * with that window's level, and notifications go to the top window's Notify. A submenu borrows its
 * opener element's sub-items in InitWindow and hands them back in OnFinalMessage, after which it
 * clears its levels_ entry and deletes itself.
 */
#include "uiframework/win32/menu_window.h"

#include <algorithm>

namespace DuiLib {

namespace {

// Searches depth-first from `c` for the first control offering the Menu interface, descending only
// through containers; returns null when there is none.
CMenuUI* FindMenu(CControlUI* c) {
  if (!c) return nullptr;
  if (void* m = c->GetInterface("Menu")) return static_cast<CMenuUI*>(m);
  if (auto* container = static_cast<CContainerUI*>(c->GetInterface("Container"))) {
    for (int i = 0; i < container->GetCount(); ++i)
      if (CMenuUI* m = FindMenu(container->GetItemAt(i))) return m;
  }
  return nullptr;
}

}  // namespace

CMenuWindow::CMenuWindow() : chain_(*this) {}

void CMenuWindow::Init(HWND parent, CControlUI* owner, POINT anchor, const std::wstring& layout,
                       UILIB_RESOURCETYPE kind) {
  owner_ = owner;
  anchor_ = anchor;
  layout_ = layout;
  kind_ = kind;
  // Level 0 is the top window itself; OpenSubmenu adds the deeper entries.
  levels_.assign(1, this);
  chain_.OpenRoot();
  // Create runs WM_CREATE, which builds the layout and calls InitWindow, so menu_ is set before
  // PlaceAndShow measures it.
  if (!Create(parent, L"", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, anchor.x, anchor.y, 10, 10)) {
    delete this;
    return;
  }
  PlaceAndShow(anchor, true);
}

bool CMenuWindow::IsMenuWindow(HWND hwnd) const {
  for (CMenuWindow* w : top_->levels_)
    if (w && w->GetHWND() == hwnd) return true;
  return false;
}

std::unique_ptr<CControlUI> CMenuWindow::CreateControl(const std::string& className) {
  if (EqualsNoCase(className, "Menu")) return std::make_unique<CMenuUI>();
  if (EqualsNoCase(className, "MenuElement")) return std::make_unique<CMenuElementUI>();
  return nullptr;
}

void CMenuWindow::InitWindow() {
  menu_ = FindMenu(pm_.GetRoot());
  if (!menu_) return;
  menu_->SetListener(this);
  // Only submenus have an opener; the top menu keeps the items from its layout file.
  if (opener_) {
    // A submenu shows its opener's children in the same look as the top menu.
    while (menu_->GetCount() > 0) menu_->Remove(menu_->GetItemAt(0));
    for (auto& item : opener_->TakeSubItems()) menu_->Add(std::move(item));
  }
}

void CMenuWindow::PlaceAndShow(POINT anchor, bool activate, int leftAlternative) {
  const WindowInfo& info = pm_.GetWindowInfo();
  // Width comes from the layout's window size, else the menu's fixed width, else 160. Height is
  // the menu's measured height (40 without a menu), raised to the layout's height when the menu
  // sits inside other controls.
  int width = info.size.cx > 0 ? info.size.cx : (menu_ && menu_->GetFixedWidth() > 0 ? menu_->GetFixedWidth() : 160);
  int height = menu_ ? menu_->MeasureHeight() : 40;
  if (pm_.GetRoot() != menu_ && info.size.cy > height) height = info.size.cy;
  MONITORINFO mi = {};
  mi.cbSize = sizeof(mi);
  GetMonitorInfoW(MonitorFromPoint(anchor, MONITOR_DEFAULTTONEAREST), &mi);
  int x = anchor.x, y = anchor.y;
  // A submenu without room on the right of its menu opens on its left.
  if (x + width > mi.rcWork.right && leftAlternative != kNoAlternative && leftAlternative - width >= mi.rcWork.left)
    x = leftAlternative - width;
  // Example: work area right edge 1920, anchor x 1850, width 160 and a parent starting at 1700.
  // 2010 overflows and 1700 - 160 = 1540 fits, so x becomes 1540. Without the alternative, x would
  // clamp to 1760, but never left of the work area.
  if (x + width > mi.rcWork.right) x = std::max<int>(mi.rcWork.left, mi.rcWork.right - width);
  if (y + height > mi.rcWork.bottom) y = std::max<int>(mi.rcWork.top, mi.rcWork.bottom - height);
  // The window is placed without activation. Only the top menu, shown with `activate`, takes the
  // foreground, so submenus leave focus on it.
  SetWindowPos(hwnd_, HWND_TOPMOST, x, y, width, height, SWP_NOACTIVATE);
  ::ShowWindow(hwnd_, activate ? SW_SHOW : SW_SHOWNOACTIVATE);
  if (activate) SetForegroundWindow(hwnd_);
}

void CMenuWindow::Notify(TNotifyUI& msg) {
  if (top_ != this) {
    top_->Notify(msg);
    return;
  }
  WindowImplBase::Notify(msg);
}

void CMenuWindow::OnMenuItemEnter(CMenuElementUI* element) { top_->chain_.OnItemEnter(level_, element); }

void CMenuWindow::OnMenuItemPress(CMenuElementUI* element) { top_->chain_.OnItemPress(level_, element); }

void CMenuWindow::OpenSubmenu(CMenuElementUI* element, int level) {
  // Called on the top window: the submenu's top_ is this window, and this window's levels_ is
  // extended.
  auto* sub = new CMenuWindow();
  sub->top_ = this;
  sub->level_ = level;
  sub->opener_ = element;
  sub->layout_ = layout_;
  sub->kind_ = kind_;
  // `level` is the new level, so it must be at least 1, and the level above must have an entry.
  CMenuWindow* parentLevel = levels_[static_cast<size_t>(level - 1)];
  if (!sub->Create(parentLevel->GetHWND(), L"", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0, 10, 10)) {
    delete sub;
    return;
  }
  // levels_ is sized to end at the new level, which drops any deeper entries.
  levels_.resize(static_cast<size_t>(level) + 1);
  levels_[static_cast<size_t>(level)] = sub;
  // Beside the element, on the right of its menu (or its left near the screen's edge).
  UiRect r = element->GetPos();
  POINT pt{r.right, r.top};
  // The anchor is the element's top-right corner, converted from the parent menu's client
  // coordinates. When the submenu opens on the left, it ends at the parent's left edge.
  ClientToScreen(parentLevel->GetHWND(), &pt);
  RECT parentRect;
  GetWindowRect(parentLevel->GetHWND(), &parentRect);
  sub->PlaceAndShow(pt, false, parentRect.left);
}

void CMenuWindow::CloseLevel(int level) {
  // Levels outside levels_ are ignored. The entry is cleared before closing, so IsMenuWindow stops
  // counting the window at once.
  if (level < 0 || static_cast<size_t>(level) >= levels_.size()) return;
  CMenuWindow* w = levels_[static_cast<size_t>(level)];
  levels_[static_cast<size_t>(level)] = nullptr;
  // Posted: the element that asked may still be running.
  if (w) w->Close(IDCANCEL);
}

LRESULT CMenuWindow::MessageHandler(UINT msg, WPARAM w, LPARAM l, bool& handled) {
  handled = false;
  // A click on a submenu does not activate it, so the top menu stays the active window.
  if (msg == WM_MOUSEACTIVATE && level_ > 0) {
    handled = true;
    return MA_NOACTIVATE;
  }
  if (msg == WM_ACTIVATE && LOWORD(w) == WA_INACTIVE) {
    HWND next = reinterpret_cast<HWND>(l);
    // `l` names the window gaining activation; the chain learns whether focus stays within these
    // menus.
    if (top_->chain_.IsOpen()) top_->chain_.OnFocusLost(next && top_->IsMenuWindow(next));
  }
  return 0;
}

bool CMenuWindow::ResponseDefaultKeyEvent(WPARAM key) {
  if (key != VK_ESCAPE) return false;
  // Escape goes to the chain instead of the base class, which would close only this window.
  top_->chain_.OnEscape();
  return true;
}

void CMenuWindow::OnFinalMessage(HWND hwnd) {
  if (opener_ && menu_) {
    // The submenu's elements go back to the element they came from.
    std::vector<std::unique_ptr<CMenuElementUI>> items;
    while (menu_->GetCount() > 0) {
      std::unique_ptr<CControlUI> c = menu_->Detach(menu_->GetItemAt(0));
      // Detached controls that are not menu elements are destroyed here.
      if (c && c->GetInterface("MenuElement")) items.emplace_back(static_cast<CMenuElementUI*>(c.release()));
    }
    opener_->RestoreSubItems(std::move(items));
  }
  if (top_ != this) {
    // A submenu removes its own entry from the top window's levels_ before it is freed.
    for (auto& w : top_->levels_)
      if (w == this) w = nullptr;
  }
  WindowImplBase::OnFinalMessage(hwnd);
  delete this;
}

}  // namespace DuiLib
