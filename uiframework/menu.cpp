/*
 * Gives menus and their elements attributes, painting and pointer handling, and holds the chain
 * rules for opening and closing menu levels. An element's element children are kept apart from its
 * drawn children as a submenu. That submenu can be lent to another window and given back. Elements
 * find their menu through their parent's "Menu" interface, and report enter and press through the
 * menu's listener. CMenuChain tracks which element opened each deeper level. It asks its host to
 * open or close levels in the order the rules need.
 */
#include "uiframework/menu.h"

#include "uiframework/attribute_values.h"
#include "uiframework/paint_manager.h"

namespace DuiLib {

void* CMenuUI::GetInterface(const std::string& name) {
  return name == "Menu" ? this : CVerticalLayoutUI::GetInterface(name);
}

std::string CMenuUI::SetAttribute(const std::string& name, const std::string& value) {
  // The hot and selected names set the same colour, so whichever comes last wins.
  if (name == "itemhotbkcolor" || name == "itemselectedbkcolor")
    return ParseColor(value, itemHotBkColor_) ? "" : BadValue(name, value);
  if (name == "itemhottextcolor" || name == "itemselectedtextcolor")
    return ParseColor(value, itemHotTextColor_) ? "" : BadValue(name, value);
  if (name == "itemtextpadding") return ParseRect(value, itemTextPadding_) ? "" : BadValue(name, value);
  return CVerticalLayoutUI::SetAttribute(name, value);
}

int CMenuUI::MeasureHeight() const {
  // Sums the inset and, for each visible non-floating child, its fixed height plus top and bottom
  // padding; floating children take no room.
  int h = inset_.top + inset_.bottom;
  for (int i = 0; i < GetCount(); ++i) {
    CControlUI* c = GetItemAt(i);
    if (c->IsVisible() && !c->IsFloat()) h += c->GetFixedHeight() + c->GetPadding().top + c->GetPadding().bottom;
  }
  return h;
}

void* CMenuElementUI::GetInterface(const std::string& name) {
  return name == "MenuElement" ? this : CContainerUI::GetInterface(name);
}

std::string CMenuElementUI::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "hotbkcolor" || name == "selectedbkcolor")
    return ParseColor(value, hotBkColor_) ? "" : BadValue(name, value);
  if (name == "hottextcolor" || name == "selectedtextcolor")
    return ParseColor(value, hotTextColor_) ? "" : BadValue(name, value);
  if (name == "textpadding") {
    hasTextPadding_ = true;
    return ParseRect(value, textPadding_) ? "" : BadValue(name, value);
  }
  return CContainerUI::SetAttribute(name, value);
}

bool CMenuElementUI::AddAt(std::unique_ptr<CControlUI> control, int index) {
  // Element children go to the submenu and the index is ignored; the unique_ptr is released and
  // re-wrapped as an element so ownership moves without a copy.
  if (control && control->GetInterface("MenuElement")) {
    std::unique_ptr<CMenuElementUI> item(static_cast<CMenuElementUI*>(control.release()));
    return AddSubItem(std::move(item));
  }
  return CContainerUI::AddAt(std::move(control), index);
}

void CMenuElementUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  CContainerUI::SetManager(manager, parent);
  // Submenu elements belong to this window until a submenu takes them; their
  // parent stays this element so they know where they came from.
  for (auto& item : subItems_) item->SetManager(manager, this);
}

CMenuElementUI* CMenuElementUI::GetSubItem(int i) const {
  return i >= 0 && i < GetSubItemCount() ? subItems_[static_cast<size_t>(i)].get() : nullptr;
}

bool CMenuElementUI::AddSubItem(std::unique_ptr<CMenuElementUI> item) {
  if (!item) return false;
  item->SetManager(manager_, this);
  subItems_.push_back(std::move(item));
  return true;
}

std::vector<std::unique_ptr<CMenuElementUI>> CMenuElementUI::TakeSubItems() {
  // A moved-from vector has an unspecified state, so clear makes subItems_ empty for certain.
  std::vector<std::unique_ptr<CMenuElementUI>> items = std::move(subItems_);
  subItems_.clear();
  // lent_ keeps HasSubmenu true while the window showing the submenu owns its elements.
  lent_ = !items.empty();
  return items;
}

void CMenuElementUI::RestoreSubItems(std::vector<std::unique_ptr<CMenuElementUI>> items) {
  lent_ = false;
  // AddSubItem re-attaches each element to this element's manager and parent.
  for (auto& item : items) AddSubItem(std::move(item));
}

CMenuUI* CMenuElementUI::GetOwnerMenu() const {
  return parent_ ? static_cast<CMenuUI*>(parent_->GetInterface("Menu")) : nullptr;
}

void CMenuElementUI::DoEvent(UiEvent& event) {
  CMenuUI* menu = GetOwnerMenu();
  IMenuListener* listener = menu ? menu->GetListener() : nullptr;
  switch (event.type) {
    case UiEventType::MouseEnter:
      CContainerUI::DoEvent(event);
      if (enabled_ && listener) listener->OnMenuItemEnter(this);
      return;
    case UiEventType::ButtonDown:
      // Presses are swallowed; only the release acts.
      return;
    case UiEventType::ButtonUp:
      // A release outside the element, after dragging off it, does nothing.
      if (!enabled_ || !rect_.Contains(event.pt)) return;
      // Elements that open a submenu do not send "itemclick".
      if (!HasSubmenu()) SendNotify("itemclick");
      // The listener may close the menu and destroy this element: last.
      if (listener) listener->OnMenuItemPress(this);
      return;
    default:
      CContainerUI::DoEvent(event);
  }
}

void CMenuElementUI::PaintBk(IRender& render) {
  CMenuUI* menu = GetOwnerMenu();
  // An element's own colour wins over the menu's; 0 counts as unset at both levels.
  UiColor hot = hotBkColor_ ? hotBkColor_ : (menu ? menu->GetItemHotBkColor() : 0);
  if (hot_ && enabled_ && hot) render.FillRect(rect_, hot);
  else if (bkColor_) render.FillRect(rect_, bkColor_);
  DrawImage(render, bkImage_);
}

void CMenuElementUI::PaintText(IRender& render) {
  if (text_.empty() || !manager_) return;
  CMenuUI* menu = GetOwnerMenu();
  UiRect padding = hasTextPadding_ ? textPadding_ : (menu ? menu->GetItemTextPadding() : UiRect());
  UiColor hotText = hotTextColor_ ? hotTextColor_ : (menu ? menu->GetItemHotTextColor() : 0);
  // With no colours set, text is opaque black, or grey when disabled, and disabled wins over hot.
  UiColor color = textColor_ ? textColor_ : 0xFF000000;
  if (!enabled_) color = disabledTextColor_ ? disabledTextColor_ : 0xFF777777;
  else if (hot_ && hotText) color = hotText;
  render.DrawString(rect_.Deflate(padding), text_, manager_->GetFont(font_), color,
                  kAlignLeft | kAlignVCenter | kSingleLine);
}

// ------------------------------------------------------------ menu chain

void CMenuChain::OpenRoot() {
  // The top menu is level 0 and has no opener, so the chain starts empty.
  openers_.clear();
  open_ = true;
}

void CMenuChain::CloseDeeperThan(int level) {
  // Closes deepest first: with two openers, CloseDeeperThan(0) closes level 2 and then level 1.
  while (static_cast<int>(openers_.size()) > level) {
    int deepest = static_cast<int>(openers_.size());
    openers_.pop_back();
    host_.CloseLevel(deepest);
  }
}

void CMenuChain::OnItemEnter(int level, CMenuElementUI* element) {
  // level may be at most the number of openers, the deepest open menu; events from closed or
  // unknown levels are ignored.
  if (!open_ || level < 0 || level > static_cast<int>(openers_.size())) return;
  if (level < static_cast<int>(openers_.size()) && openers_[static_cast<size_t>(level)] == element)
    return;  // its submenu is already open
  // Entering any element of level 0 with levels 1 and 2 open closes both before opening the
  // element's own submenu as level 1.
  CloseDeeperThan(level);
  if (element && element->HasSubmenu()) {
    openers_.push_back(element);
    host_.OpenSubmenu(element, level + 1);
  }
}

bool CMenuChain::OnItemPress(int level, CMenuElementUI* element) {
  if (!open_ || !element) return false;
  if (element->HasSubmenu()) {
    // Pressing a submenu element acts like entering it and chooses nothing.
    OnItemEnter(level, element);
    return false;
  }
  CloseAll();
  return true;
}

void CMenuChain::OnFocusLost(bool toOneOfTheMenus) {
  if (!toOneOfTheMenus) CloseAll();
}

void CMenuChain::CloseAll() {
  if (!open_) return;
  CloseDeeperThan(0);
  // open_ is cleared before the host closes the top level, so calls made during that close see the
  // chain already closed and return at once.
  open_ = false;
  host_.CloseLevel(0);
}

}  // namespace DuiLib
