/*
 * Supplies the hover-reporting button and the factory through which the layout builder creates it,
 * the file tree and the disk list by class name.
 */
#include "ui/button_ex.h"

#include "ui/disk_list_ui.h"
#include "uiframework/list.h"
#include "uiframework/paint_manager.h"
#include "uiframework/tree.h"

namespace varnelle {

void* CButtonExUI::GetInterface(const std::string& name) {
  // Answers to its own name and to each base it can stand in for; any other name gets null.
  if (name == "ButtonEx" || name == "Button" || name == "Label" || name == "Control") return this;
  return nullptr;
}

void CButtonExUI::DoEvent(DuiLib::UiEvent& event) {
  bool enter = event.type == DuiLib::UiEventType::MouseEnter;
  // Only enter and leave are handled here; every other event goes to the base button unchanged.
  if (!enter && event.type != DuiLib::UiEventType::MouseLeave) {
    CButtonUI::DoEvent(event);
    return;
  }
  // A disabled button swallows enter and leave: no hot state and no notification.
  if (!IsEnabled()) return;
  SetHot(enter);
  // Without a manager the hot state still changes, but no one is told.
  if (GetManager()) GetManager()->SendNotify(this, enter ? "onhot" : "offhot", event.wParam, event.lParam);
}

std::unique_ptr<DuiLib::CControlUI> CMainControlFactory::CreateControl(const std::string& className) {
  if (className == "ButtonEx") return std::make_unique<CButtonExUI>();
  if (className == "FileTree") return std::make_unique<DuiLib::CTreeViewUI>();
  if (className == "DiskList") return std::make_unique<CDiskListUI>();
  // Null lets the builder fall back to its own classes.
  return nullptr;
}

}  // namespace varnelle
