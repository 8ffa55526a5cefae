// Trees: a scrolling view of nodes; a node shows its row (indent, expand
// button, three-state check box, text) and, when expanded, its child nodes
// beneath it.
//
// Notifications: "itemexpand" (sender the node, wParam 1 when now expanded),
// "checkboxselectchanged" (sender the node whose box was clicked, wParam its
// new state), "itemclick" and "itemselect" (sender the node; "itemselect"
// only when the selection changed), "list_item_dbclick" (sender the node).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "uiframework/control.h"

namespace DuiLib {

class CTreeViewUI;

enum class CheckState { Unchecked = 0, Checked = 1, Partial = 2 };

class CTreeNodeUI : public CContainerUI {
 public:
  ~CTreeNodeUI() override;
  std::string GetClass() const override { return "TreeNodeUI"; }
  void* GetInterface(const std::string& name) override;
  std::string SetAttribute(const std::string& name, const std::string& value) override;
  bool AddAt(std::unique_ptr<CControlUI> control, int index) override;
  void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;

  CTreeNodeUI* GetParentNode() const;
  CTreeViewUI* GetTreeView() const;
  int GetDepth() const;
  int GetChildNodeCount() const { return GetCount(); }
  CTreeNodeUI* GetChildNode(int i) const;

  bool IsExpanded() const { return expanded_; }
  void SetExpanded(bool e);
  // What a click on the expand button (or Right/Left) does: toggles and
  // sends "itemexpand". A derived node changes both ways here.
  virtual void ToggleExpanded();
  // What a click on the check box (or Space) does: ticks (or clears a
  // ticked node), then sends "checkboxselectchanged".
  virtual void ToggleCheck();
  CheckState GetCheckState() const { return check_; }
  // Ticks or clears this node and everything below it, then brings the
  // nodes above in line (ticked, clear or partly ticked).
  void SetCheck(bool checked);
  // Sets this node's own look (a leaf standing for many items may be partly
  // ticked) without touching the nodes below, then brings the nodes above in
  // line.
  void SetCheckState(CheckState state);
  bool IsSelected() const { return selected_; }
  void SetSelectedState(bool s) { selected_ = s; Invalidate(); }
  // One image for the button in every state, shown even without children
  // (a type's icon in front of its name).
  std::string SetFolderButtonImage(const std::string& spec);

  int GetRowHeight() const;
  int GetFixedHeight() const override;
  UiRect RowRect() const;
  UiRect FolderButtonRect() const;
  UiRect CheckBoxRect() const;

  void DoEvent(UiEvent& event) override;
  CControlUI* FindControlAt(UiPoint pt) override;
  void Paint(IRender& render, const UiRect& clip) override;

 protected:
  int LayoutChildren(const UiRect& content, int scrollPos) override;

 private:
  void SetCheckDown(CheckState state);
  void UpdateCheckFromChildren();

  bool expanded_ = false, selected_ = false;
  bool leafButton_ = false;  // a node without children shows its button image too
  CheckState check_ = CheckState::Unchecked;
  int rowHeight_ = 0, indent_ = 16;
  UiSize folderSize_{16, 16}, checkSize_{16, 16};
  UiRect textPadding_;
  UiColor selectedBkColor_ = 0, hotBkColor_ = 0, selectedTextColor_ = 0;
  ImageSpec folderNormal_, folderHot_, folderSelected_, folderSelectedHot_;
  ImageSpec checkUnchecked_, checkChecked_, checkPartial_;
};

class CTreeViewUI : public CVerticalLayoutUI {
 public:
  CTreeViewUI() { vscrollEnabled_ = true; }
  std::string GetClass() const override { return "TreeViewUI"; }
  void* GetInterface(const std::string& name) override;
  std::string SetAttribute(const std::string& name, const std::string& value) override;
  bool IsFolderButtonVisible() const { return showFolderButton_; }
  bool IsCheckBoxVisible() const { return showCheckBox_; }
  int GetItemHeight() const { return itemHeight_; }
  CTreeNodeUI* GetSelectedNode() const { return selected_; }
  // Selects a node (null: none); sends "itemselect" when it changed.
  void SelectNode(CTreeNodeUI* node, bool notify = true);
  void ForgetNode(CTreeNodeUI* node);
  // The nodes a user sees, top to bottom (children of collapsed nodes left out).
  std::vector<CTreeNodeUI*> VisibleNodes() const;

  void DoEvent(UiEvent& event) override;
  UiRect FocusMarkRect() const override;

 protected:
  bool TakesKeyboardByDefault() const override { return true; }

 private:
  // Up/Down, Home/End and Page Up/Down move the selection; Right expands
  // (then goes to the first child), Left collapses (then goes to the
  // parent); Space ticks. True when the key was used.
  bool OnKey(int key);

  bool showFolderButton_ = true, showCheckBox_ = false;
  int itemHeight_ = 24;
  CTreeNodeUI* selected_ = nullptr;
};

}  // namespace DuiLib
