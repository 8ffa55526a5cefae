/*
 * Builds a control tree from an XML layout read through the paint manager's resource source, and
 * along the way applies the layout's window settings, fonts, default attribute lists and styles to
 * the manager. Create resets the per-build state and loads the file. BuildDocument then treats a
 * Window element as resources plus one root control, and any other root element as that control.
 * BuildControl makes each control, applies its attributes and recurses through BuildChildren;
 * IncludeControls pushes each included file on files_ while its document is built. Fail keeps only
 * the first error, and InitControlTree runs only once the whole tree exists.
 */
#include "uiframework/dialog_builder.h"

#include <algorithm>

#include "uiframework/list.h"
#include "uiframework/menu.h"
#include "uiframework/resources.h"
#include "uiframework/tree.h"

namespace DuiLib {

std::string BuildError::ToString() const {
  return file + ":" + std::to_string(line) + ": " + message;
}

// The name is lowercased first, so "VerticalLayout" and "verticallayout" both match; BuildControl
// reports the null for any other name as an unknown class.
std::unique_ptr<CControlUI> CreateBuiltinControl(const std::string& className) {
  std::string c = ToLower(className);
  if (c == "control") return std::make_unique<CControlUI>();
  if (c == "container") return std::make_unique<CContainerUI>();
  if (c == "verticallayout") return std::make_unique<CVerticalLayoutUI>();
  if (c == "horizontallayout") return std::make_unique<CHorizontalLayoutUI>();
  if (c == "tablayout") return std::make_unique<CTabLayoutUI>();
  if (c == "label") return std::make_unique<CLabelUI>();
  if (c == "text") return std::make_unique<CTextUI>();
  if (c == "button") return std::make_unique<CButtonUI>();
  if (c == "option") return std::make_unique<COptionUI>();
  if (c == "progress") return std::make_unique<CProgressUI>();
  if (c == "richedit") return std::make_unique<CRichEditUI>();
  if (c == "list") return std::make_unique<CListUI>();
  if (c == "listheader") return std::make_unique<CListHeaderUI>();
  if (c == "listheaderitem") return std::make_unique<CListHeaderItemUI>();
  if (c == "listtextelement") return std::make_unique<CListTextElementUI>();
  if (c == "treeview") return std::make_unique<CTreeViewUI>();
  if (c == "treenode") return std::make_unique<CTreeNodeUI>();
  if (c == "menu") return std::make_unique<CMenuUI>();
  if (c == "menuelement") return std::make_unique<CMenuElementUI>();
  return nullptr;
}

// Recursion reaches the leaves before the root's own Init call, so every child is initialised
// before its parent.
void InitControlTree(CControlUI* root) {
  if (!root) return;
  // A null from GetInterface is taken to mean the control is not of that kind, so the static_cast
  // is only used on a matching interface.
  if (auto* container = static_cast<CContainerUI*>(root->GetInterface("Container"))) {
    for (int i = 0; i < container->GetCount(); ++i) InitControlTree(container->GetItemAt(i));
  }
  // Menu elements hold sub-items apart from container items, so those are walked separately.
  if (auto* element = static_cast<CMenuElementUI*>(root->GetInterface("MenuElement"))) {
    for (int i = 0; i < element->GetSubItemCount(); ++i) InitControlTree(element->GetSubItem(i));
  }
  // The current selection is applied again after the pages are initialised and before the tab
  // layout's own Init.
  if (auto* tab = static_cast<CTabLayoutUI*>(root->GetInterface("TabLayout")))
    tab->SelectItem(tab->GetCurSel());
  root->Init();
}

namespace {

// These elements are only handled by ApplyResourceNode; BuildControl refuses them as controls.
bool IsResourceElement(const std::string& name) {
  return name == "Font" || name == "Default" || name == "Style" || name == "Styles";
}

// A Style or Default element's attributes: its `value` list, or every
// attribute but `name` written out as a list.
bool AttributeListOf(const XmlNode& node, std::string& list) {
  // A `value` attribute wins outright, and the element's other attributes are then ignored.
  if (const std::string* v = node.Attribute("value")) {
    list = *v;
    return true;
  }
  list.clear();
  for (const auto& a : node.attributes) {
    if (a.first == "name") continue;
    // Each value is wrapped in double quotes unless it contains one, otherwise in single quotes; a
    // value holding both kinds cannot be written, so the list is rejected.
    char quote = a.second.find('"') == std::string::npos ? '"' : '\'';
    if (quote == '\'' && a.second.find('\'') != std::string::npos) return false;
    list += a.first + "=" + quote + a.second + quote + " ";
  }
  return true;
}

}  // namespace

// Only the first failure is recorded; calls made while the recursion unwinds return false without
// overwriting it. The file named is the top of the include stack at that moment. It always returns
// false, so callers can write `return Fail(...)`.
bool CDialogBuilder::Fail(int line, const std::string& message) {
  if (error_->message.empty()) {
    error_->file = files_.empty() ? std::string() : files_.back();
    error_->line = line;
    error_->message = message;
  }
  return false;
}

bool CDialogBuilder::LoadFile(const std::string& file, XmlNode& root) {
  IResourceSource* source = manager_->GetResourceSource();
  std::vector<uint8_t> data;
  std::string readError = "the window has no resources";
  if (!source || !source->Read(file, data, readError)) return Fail(0, readError);
  XmlError xmlError;
  if (!ParseXml(std::string(data.begin(), data.end()), root, xmlError)) return Fail(xmlError.line, xmlError.message);
  return true;
}

std::unique_ptr<CControlUI> CDialogBuilder::Create(const std::string& file, CPaintManagerUI& manager,
                                                   IDialogBuilderCallback* callback, BuildError& error) {
  // Every member is reset here, so one builder can run several builds in turn.
  manager_ = &manager;
  callback_ = callback;
  error_ = &error;
  error = BuildError();
  // The include stack starts with the normalised root name, which IncludeControls uses both to
  // resolve folderless names and to detect cycles.
  files_.assign(1, NormalizeResourceName(file));
  controls_ = 0;
  XmlNode root;
  if (!LoadFile(file, root)) return nullptr;
  std::unique_ptr<CControlUI> control = BuildDocument(root);
  if (!control) {
    // The generic message is used only when nothing failed earlier, as with a Window that holds
    // only resource elements.
    if (error.message.empty()) Fail(root.line, "the layout holds no control");
    return nullptr;
  }
  InitControlTree(control.get());
  return control;
}

std::unique_ptr<CControlUI> CDialogBuilder::BuildDocument(const XmlNode& root) {
  // A root that is not Window is the single control of the layout.
  if (root.name != "Window") return BuildControl(root);
  // The window's own settings come from the outermost layout only.
  if (files_.size() == 1 && !ApplyWindowNode(root)) return nullptr;
  std::unique_ptr<CControlUI> control;
  for (const XmlNode& child : root.children) {
    // Resource elements may come before or after the root control; each is applied as it is met.
    if (IsResourceElement(child.name)) {
      if (!ApplyResourceNode(child)) return nullptr;
      continue;
    }
    if (control) {
      Fail(child.line, "a window holds one root control; <" + child.name + "> is a second one");
      return nullptr;
    }
    if (child.name == "Include") {
      std::vector<std::unique_ptr<CControlUI>> included;
      if (!IncludeControls(child, included)) return nullptr;
      // IncludeControls returns `count` controls, so this requires count to be 1.
      if (included.size() != 1) {
        Fail(child.line, "a window's root <Include> must give one control");
        return nullptr;
      }
      control = std::move(included[0]);
      continue;
    }
    control = BuildControl(child);
    if (!control) return nullptr;
  }
  return control;
}

bool CDialogBuilder::ApplyWindowNode(const XmlNode& node) {
  WindowInfo& info = manager_->GetWindowInfo();
  // Attributes are applied in order; a bad or unknown one stops the loop, but earlier ones are
  // already written into the window info.
  for (const auto& a : node.attributes) {
    bool ok = true;
    if (a.first == "size") ok = ParseSize(a.second, info.size);
    else if (a.first == "mininfo") ok = ParseSize(a.second, info.minSize);
    else if (a.first == "maxinfo") ok = ParseSize(a.second, info.maxSize);
    else if (a.first == "caption") ok = ParseRect(a.second, info.caption);
    else if (a.first == "sizebox") ok = ParseRect(a.second, info.sizeBox);
    else if (a.first == "roundcorner") ok = ParseSize(a.second, info.roundCorner);
    else return Fail(node.line, "unknown window attribute '" + a.first + "'");
    if (!ok) return Fail(node.line, "bad value \"" + a.second + "\" for window attribute '" + a.first + "'");
  }
  return true;
}

bool CDialogBuilder::ApplyResourceNode(const XmlNode& node) {
  // Styles is only a wrapper: each child must be a Style and goes through the same path.
  if (node.name == "Styles") {
    for (const XmlNode& style : node.children) {
      if (style.name != "Style") return Fail(style.line, "<Styles> holds only <Style>, not <" + style.name + ">");
      if (!ApplyResourceNode(style)) return false;
    }
    return true;
  }
  const std::string* name = node.Attribute("name");
  if (node.name == "Font") {
    FontSpec font;
    int id = -1;
    bool isDefault = false;
    for (const auto& a : node.attributes) {
      bool ok = true;
      if (a.first == "id") ok = ParseInt(a.second, id, 0, 1000);
      else if (a.first == "name") font.face = a.second;
      else if (a.first == "size") ok = ParseInt(a.second, font.size, 1, 500);
      else if (a.first == "bold") ok = ParseBool(a.second, font.bold);
      else if (a.first == "italic") ok = ParseBool(a.second, font.italic);
      else if (a.first == "underline") ok = ParseBool(a.second, font.underline);
      else if (a.first == "default") ok = ParseBool(a.second, isDefault);
      else return Fail(node.line, "unknown font attribute '" + a.first + "'");
      if (!ok) return Fail(node.line, "bad value \"" + a.second + "\" for font attribute '" + a.first + "'");
    }
    // An id from 0 to 1000 fills that font slot; without an id (left at -1) the font is appended.
    // The `name` attribute is the font face here, not a key.
    if (id >= 0) manager_->SetFont(id, font, isDefault);
    else manager_->AddFont(font, isDefault);
    return true;
  }
  // Default and Style elements are stored by name, so an empty or missing name is refused.
  if (!name || name->empty()) return Fail(node.line, "<" + node.name + "> without a name");
  std::string list;
  std::vector<std::pair<std::string, std::string>> check;
  // The parsed pairs in `check` only validate the list; the manager stores the list text itself.
  if (!AttributeListOf(node, list) || !ParseAttributeList(list, check))
    return Fail(node.line, "malformed attribute list in <" + node.name + " name=\"" + *name + "\">");
  if (node.name == "Default") {
    // The scroll bars' defaults are read by the bars themselves: checked here.
    if (*name == "VScrollBar" || *name == "HScrollBar") {
      // A temporary horizontal or vertical bar applies the list so a bad default surfaces now,
      // with the layout's line, rather than later.
      std::string e = CScrollBarUI(*name == "HScrollBar").ApplyAttributeList(list);
      if (!e.empty()) return Fail(node.line, "<Default name=\"" + *name + "\">: " + e);
    }
    // BuildControl looks defaults up by element name, so these apply to every control of that
    // class.
    manager_->SetDefaultAttributeList(*name, list);
  } else {
    manager_->AddStyle(*name, list);
  }
  return true;
}

std::unique_ptr<CControlUI> CDialogBuilder::NewControl(const std::string& className) {
  // The callback is asked first, so a window can replace a built-in class with its own.
  if (callback_) {
    if (std::unique_ptr<CControlUI> c = callback_->CreateControl(className)) return c;
  }
  return CreateBuiltinControl(className);
}

std::unique_ptr<CControlUI> CDialogBuilder::BuildControl(const XmlNode& node) {
  // The count runs over the whole build, including included files and each repeat of `count`,
  // capping the total number of controls.
  if (++controls_ > kMaxControls) {
    Fail(node.line, "the layout holds too many controls");
    return nullptr;
  }
  // Window and resource elements are only valid at document level, and Include is handled by
  // BuildChildren and BuildDocument before they reach here.
  if (IsResourceElement(node.name) || node.name == "Window" || node.name == "Include") {
    Fail(node.line, "<" + node.name + "> is not allowed here");
    return nullptr;
  }
  std::unique_ptr<CControlUI> control = NewControl(node.name);
  if (!control) {
    Fail(node.line, "unknown control class <" + node.name + ">");
    return nullptr;
  }
  control->SetManager(manager_, nullptr);
  // Defaults go first so the element's own attributes, set afterwards, are applied last.
  if (const std::string* defaults = manager_->GetDefaultAttributeList(node.name)) {
    std::string e = control->ApplyAttributeList(*defaults);
    if (!e.empty()) {
      Fail(node.line, "default attributes of <" + node.name + ">: " + e);
      return nullptr;
    }
  }
  for (const auto& a : node.attributes) {
    std::string e = control->SetAttribute(a.first, a.second);
    if (!e.empty()) {
      Fail(node.line, "<" + node.name + ">: " + e);
      return nullptr;
    }
  }
  if (!BuildChildren(node, *control)) return nullptr;
  return control;
}

bool CDialogBuilder::BuildChildren(const XmlNode& node, CControlUI& parent) {
  // A childless element passes even when it is not a container; the container check only matters
  // once there is a child.
  if (node.children.empty()) return true;
  auto* container = static_cast<CContainerUI*>(parent.GetInterface("Container"));
  for (const XmlNode& child : node.children) {
    if (!container) return Fail(child.line, "<" + node.name + "> cannot hold controls");
    if (child.name == "Include") {
      if (!BuildInclude(child, *container)) return false;
      continue;
    }
    std::unique_ptr<CControlUI> c = BuildControl(child);
    if (!c) return false;
    // Add can refuse a child; that stops the build with this element named.
    if (!container->Add(std::move(c)))
      return Fail(child.line, "<" + node.name + "> cannot hold <" + child.name + ">");
  }
  return true;
}

// The parsed document is built `count` times, giving that many separate controls; count="3" yields
// three copies.
bool CDialogBuilder::IncludeControls(const XmlNode& node, std::vector<std::unique_ptr<CControlUI>>& out) {
  const std::string* source = node.Attribute("source");
  if (!source || source->empty()) return Fail(node.line, "<Include> without a source");
  int count = 1;
  if (const std::string* c = node.Attribute("count")) {
    if (!ParseInt(*c, count, 1, 100)) return Fail(node.line, "bad value \"" + *c + "\" for 'count' (1 to 100)");
  }
  std::string file = NormalizeResourceName(*source);
  // A name without a folder lies beside the including layout.
  if (file.find('/') == std::string::npos) {
    size_t slash = files_.back().rfind('/');
    if (slash != std::string::npos) file = files_.back().substr(0, slash + 1) + file;
  }
  // With a depth of 16, sixteen open files refuse a seventeenth.
  if (static_cast<int>(files_.size()) >= kMaxIncludeDepth) return Fail(node.line, "includes nested too deeply");
  // Every open file is compared, ignoring case, so an indirect cycle such as a→b→a is also
  // refused.
  for (const std::string& open : files_)
    if (EqualsNoCase(open, file)) return Fail(node.line, "\"" + file + "\" includes itself");
  std::vector<uint8_t> data;
  std::string readError = "the window has no resources";
  IResourceSource* resources = manager_->GetResourceSource();
  if (!resources || !resources->Read(file, data, readError)) return Fail(node.line, readError);
  // The push comes after the read, so a read error names the including file, while parse errors
  // and nested failures name the included one. Every later path reaches the pop.
  files_.push_back(file);
  XmlNode root;
  XmlError xmlError;
  // If parsing fails, the error is recorded and ok is false, which skips the build loop.
  bool ok = ParseXml(std::string(data.begin(), data.end()), root, xmlError) || Fail(xmlError.line, xmlError.message);
  for (int i = 0; ok && i < count; ++i) {
    // An included Window skips ApplyWindowNode because files_ is deeper than one, but its fonts,
    // defaults and styles still apply.
    std::unique_ptr<CControlUI> c = BuildDocument(root);
    if (!c) ok = Fail(root.line, "the included layout holds no control");
    else out.push_back(std::move(c));
  }
  files_.pop_back();
  return ok;
}

bool CDialogBuilder::BuildInclude(const XmlNode& node, CControlUI& parent) {
  auto* container = static_cast<CContainerUI*>(parent.GetInterface("Container"));
  if (!container) return Fail(node.line, "an <Include> needs a container around it");
  std::vector<std::unique_ptr<CControlUI>> included;
  if (!IncludeControls(node, included)) return false;
  // The included controls are appended in order; a refusal stops at that control.
  for (auto& c : included)
    if (!container->Add(std::move(c))) return Fail(node.line, "the container cannot hold the included control");
  return true;
}

}  // namespace DuiLib
