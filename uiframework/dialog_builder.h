// The layout builder: reads an XML layout from the window's resources and
// builds its control tree, the window's fonts, default attributes and styles.
// Elements: Window, Font, Default, Styles, Style, Include and the control
// classes (HorizontalLayout, VerticalLayout, TabLayout, Container, Control,
// Label, Text, Button, Option, Progress, RichEdit, List, ListHeader,
// ListHeaderItem, ListTextElement, TreeView, TreeNode, Menu, MenuElement) plus
// whatever the window's factory makes. A broken layout gives an error naming
// the file, the line and what is wrong.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "uiframework/control.h"
#include "uiframework/paint_manager.h"
#include "uiframework/xml_reader.h"

namespace DuiLib {

class IDialogBuilderCallback {
 public:
  virtual ~IDialogBuilderCallback() = default;
  // A control for a layout class the window knows, or null.
  virtual std::unique_ptr<CControlUI> CreateControl(const std::string& className) = 0;
};

struct BuildError {
  std::string file;
  int line = 0;
  std::string message;
  std::string ToString() const;
};

// Include files nest at most this deep; a layout holds at most so many controls.
constexpr int kMaxIncludeDepth = 16;
constexpr int kMaxControls = 100000;

class CDialogBuilder {
 public:
  // Builds the layout `file` for `manager` (whose resource source supplies
  // the files). Returns the root control, or null with `error` filled.
  std::unique_ptr<CControlUI> Create(const std::string& file, CPaintManagerUI& manager,
                                     IDialogBuilderCallback* callback, BuildError& error);

 private:
  bool LoadFile(const std::string& file, XmlNode& root);
  std::unique_ptr<CControlUI> BuildDocument(const XmlNode& root);
  bool ApplyWindowNode(const XmlNode& node);
  bool ApplyResourceNode(const XmlNode& node);
  std::unique_ptr<CControlUI> BuildControl(const XmlNode& node);
  bool BuildChildren(const XmlNode& node, CControlUI& parent);
  bool BuildInclude(const XmlNode& node, CControlUI& parent);
  bool IncludeControls(const XmlNode& node, std::vector<std::unique_ptr<CControlUI>>& out);
  std::unique_ptr<CControlUI> NewControl(const std::string& className);
  bool Fail(int line, const std::string& message);

  CPaintManagerUI* manager_ = nullptr;
  IDialogBuilderCallback* callback_ = nullptr;
  BuildError* error_ = nullptr;
  std::vector<std::string> files_;  // the include stack, outermost first
  int controls_ = 0;
};

// Built-in control classes by layout name (case ignored); null when unknown.
std::unique_ptr<CControlUI> CreateBuiltinControl(const std::string& className);

// Calls Init on every control of a tree, children first.
void InitControlTree(CControlUI* root);

}  // namespace DuiLib
