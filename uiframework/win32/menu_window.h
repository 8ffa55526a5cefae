// The pop-up menu window: a menu layout shown at a screen point, with
// submenus opening beside the element whose children they show. All levels
// follow one CMenuChain kept by the top window: choosing an item, Escape, or
// the focus going to a window that is not one of the menus closes them all.
// Submenu windows pass their notifications to the top window, so a program
// handles every level by overriding Notify of the top one. The windows
// delete themselves when destroyed.
#pragma once

#include <climits>
#include <vector>

#include "uiframework/menu.h"
#include "uiframework/win32/window_impl.h"

namespace DuiLib {

class CMenuWindow : public WindowImplBase, public IMenuListener, public IMenuLevelHost {
 public:
  CMenuWindow();
  // Opens the top menu: `parent` the window it belongs to, `owner` the control
  // that opened it, `anchor` the top-left corner on the screen, `layout` the
  // menu's layout file.
  void Init(HWND parent, CControlUI* owner, POINT anchor, const std::wstring& layout,
            UILIB_RESOURCETYPE kind = UILIB_FILE);
  CControlUI* GetOwnerControl() const { return owner_; }
  CMenuUI* GetMenuUI() const { return menu_; }
  // 0 for the top menu, 1 for its submenu, ...
  int GetLevel() const { return level_; }
  bool IsMenuWindow(HWND hwnd) const;

  void Notify(TNotifyUI& msg) override;
  void OnMenuItemEnter(CMenuElementUI* element) override;
  void OnMenuItemPress(CMenuElementUI* element) override;
  void OpenSubmenu(CMenuElementUI* element, int level) override;
  void CloseLevel(int level) override;

 protected:
  LPCWSTR GetWindowClassName() const override { return L"MenuWindow"; }
  UINT GetClassStyle() const override { return CS_DBLCLKS | CS_DROPSHADOW; }
  std::wstring GetSkinFolder() override { return L"Skins\\"; }
  std::wstring GetSkinFile() override { return layout_; }
  UILIB_RESOURCETYPE GetResourceType() const override { return kind_; }
  int GetResourceID() const override { return 101; }
  std::unique_ptr<CControlUI> CreateControl(const std::string& className) override;
  void InitWindow() override;
  LRESULT MessageHandler(UINT msg, WPARAM w, LPARAM l, bool& handled) override;
  bool ResponseDefaultKeyEvent(WPARAM key) override;
  void OnFinalMessage(HWND hwnd) override;

 private:
  static constexpr int kNoAlternative = INT_MIN;
  // Places the window at `anchor` inside the monitor's work area; when it
  // does not fit on the right, it may end at `leftAlternative` instead.
  void PlaceAndShow(POINT anchor, bool activate, int leftAlternative = kNoAlternative);

  CMenuWindow* top_ = this;
  int level_ = 0;
  CMenuElementUI* opener_ = nullptr;  // submenus: the element whose children they show
  CControlUI* owner_ = nullptr;
  CMenuUI* menu_ = nullptr;
  std::wstring layout_;
  UILIB_RESOURCETYPE kind_ = UILIB_FILE;
  POINT anchor_{0, 0};
  CMenuChain chain_;
  std::vector<CMenuWindow*> levels_;  // top window only: the window of each open level
};

}  // namespace DuiLib
