// The hover-aware button of the main window's home page: besides what a
// button does, it tells its window when the pointer enters ("onhot") and
// leaves ("offhot"), while it is enabled.
#pragma once

#include <memory>
#include <string>

#include "uiframework/control.h"
#include "uiframework/dialog_builder.h"

namespace varnelle {

class CButtonExUI : public DuiLib::CButtonUI {
 public:
  std::string GetClass() const override { return "ButtonExUI"; }
  void* GetInterface(const std::string& name) override;
  void DoEvent(DuiLib::UiEvent& event) override;
};

// The main window's control factory: the program's own layout classes by
// exact name, none for the rest (the framework builds its own).
class CMainControlFactory : public DuiLib::IDialogBuilderCallback {
 public:
  std::unique_ptr<DuiLib::CControlUI> CreateControl(const std::string& className) override;
};

}  // namespace varnelle
