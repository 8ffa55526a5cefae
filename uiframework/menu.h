// Pop-up menus: a menu list of elements; an element with element children
// has a submenu (its children are shown in a menu of their own, not inside
// the element). CMenuChain holds the rules for opening and closing the
// levels; the host makes one window per open level.
//
// Notifications: "itemclick" (sender the chosen element; the element's owner
// list keeps the name of the top menu's list).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "uiframework/control.h"

namespace DuiLib {

class CMenuElementUI;

// Told by a menu's elements what the pointer does.
class IMenuListener {
 public:
  virtual ~IMenuListener() = default;
  virtual void OnMenuItemEnter(CMenuElementUI* element) = 0;
  virtual void OnMenuItemPress(CMenuElementUI* element) = 0;
};

class CMenuUI : public CVerticalLayoutUI {
 public:
  std::string GetClass() const override { return "MenuUI"; }
  void* GetInterface(const std::string& name) override;
  std::string SetAttribute(const std::string& name, const std::string& value) override;
  void SetListener(IMenuListener* l) { listener_ = l; }
  IMenuListener* GetListener() const { return listener_; }
  // The looks every element of this menu takes unless it sets its own.
  UiColor GetItemHotBkColor() const { return itemHotBkColor_; }
  UiColor GetItemHotTextColor() const { return itemHotTextColor_; }
  const UiRect& GetItemTextPadding() const { return itemTextPadding_; }
  // Height of the menu's elements laid one above the other.
  int MeasureHeight() const;

 private:
  IMenuListener* listener_ = nullptr;
  UiColor itemHotBkColor_ = 0, itemHotTextColor_ = 0;
  UiRect itemTextPadding_;
};

class CMenuElementUI : public CContainerUI {
 public:
  std::string GetClass() const override { return "MenuElementUI"; }
  void* GetInterface(const std::string& name) override;
  std::string SetAttribute(const std::string& name, const std::string& value) override;
  // Element children become the submenu; other controls are drawn inside.
  bool AddAt(std::unique_ptr<CControlUI> control, int index) override;
  void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
  int GetFixedHeight() const override { return height_ > 0 ? height_ : 26; }

  // True also while the submenu's elements are lent to the window showing them.
  bool HasSubmenu() const { return !subItems_.empty() || lent_; }
  int GetSubItemCount() const { return static_cast<int>(subItems_.size()); }
  CMenuElementUI* GetSubItem(int i) const;
  bool AddSubItem(std::unique_ptr<CMenuElementUI> item);
  void RemoveAllSubItems() { subItems_.clear(); }
  // The submenu's elements, handed to the window that shows them, and back.
  std::vector<std::unique_ptr<CMenuElementUI>> TakeSubItems();
  void RestoreSubItems(std::vector<std::unique_ptr<CMenuElementUI>> items);
  CMenuUI* GetOwnerMenu() const;

  void DoEvent(UiEvent& event) override;

 protected:
  void PaintBk(IRender& render) override;
  void PaintText(IRender& render) override;

 private:
  std::vector<std::unique_ptr<CMenuElementUI>> subItems_;
  UiColor hotBkColor_ = 0, hotTextColor_ = 0;
  UiRect textPadding_;
  bool hasTextPadding_ = false;
  bool lent_ = false;
};

// What a menu host does when the rules open or close a level. Level 0 is the
// top menu.
class IMenuLevelHost {
 public:
  virtual ~IMenuLevelHost() = default;
  virtual void OpenSubmenu(CMenuElementUI* element, int level) = 0;
  virtual void CloseLevel(int level) = 0;
};

// The rules: entering an element closes the submenus deeper than its menu
// and opens its own submenu (if any); pressing an element with a submenu
// opens it, pressing any other element chooses it and closes every menu;
// Escape and the focus going to a window that is not one of the menus close
// every menu.
class CMenuChain {
 public:
  explicit CMenuChain(IMenuLevelHost& host) : host_(host) {}
  void OpenRoot();
  bool IsOpen() const { return open_; }
  int OpenLevels() const { return open_ ? static_cast<int>(openers_.size()) + 1 : 0; }
  void OnItemEnter(int level, CMenuElementUI* element);
  // True when the element was chosen (and the menus closed).
  bool OnItemPress(int level, CMenuElementUI* element);
  void OnEscape() { CloseAll(); }
  void OnFocusLost(bool toOneOfTheMenus);
  void CloseAll();

 private:
  void CloseDeeperThan(int level);

  IMenuLevelHost& host_;
  std::vector<CMenuElementUI*> openers_;  // openers_[i] opened level i + 1
  bool open_ = false;
};

}  // namespace DuiLib
