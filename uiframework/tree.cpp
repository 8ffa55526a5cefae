/*
 * Tree nodes are containers that accept only other nodes through AddAt and draw their own row
 * (indent, folder button, check box, text), with their children stacked below and shown only while
 * expanded. Setting a check pushes the state down the subtree, then each ancestor recomputes
 * checked, unchecked or partial from its children. A node finds its view by walking up its
 * parents; the view holds the single selected node, which a node clears when destroyed. The view
 * flattens expanded, visible nodes into a list for keyboard moves and scrolls the new selection
 * into view.
 */
#include "uiframework/tree.h"

#include <algorithm>

#include "uiframework/attribute_values.h"
#include "uiframework/paint_manager.h"

namespace DuiLib {

// Clears the view's selection if it is this node, so the view keeps no pointer to a destroyed
// node.
CTreeNodeUI::~CTreeNodeUI() {
  if (CTreeViewUI* view = GetTreeView()) view->ForgetNode(this);
}

// Interface names stand in for casts: callers ask for "TreeNode" and static_cast the result, so
// anything answering this name must be a CTreeNodeUI.
void* CTreeNodeUI::GetInterface(const std::string& name) {
  return name == "TreeNode" ? this : CContainerUI::GetInterface(name);
}

// Each branch returns an empty string on success or the BadValue text; itemheight must be at least
// 1 and indent lies in 0 to 200. "checked" goes through SetCheck so the subtree and ancestors
// follow; the three colours share one parse through a pointer.
std::string CTreeNodeUI::SetAttribute(const std::string& name, const std::string& value) {
  UiColor* color = nullptr;
  if (name == "expanded" || name == "expand") return ParseBool(value, expanded_) ? "" : BadValue(name, value);
  if (name == "itemheight") return ParseInt(value, rowHeight_, 1) ? "" : BadValue(name, value);
  if (name == "leafbutton") return ParseBool(value, leafButton_) ? "" : BadValue(name, value);
  if (name == "indent") return ParseInt(value, indent_, 0, 200) ? "" : BadValue(name, value);
  if (name == "folderbtnsize") return ParseSize(value, folderSize_) ? "" : BadValue(name, value);
  if (name == "checkboxsize") return ParseSize(value, checkSize_) ? "" : BadValue(name, value);
  if (name == "textpadding") return ParseRect(value, textPadding_) ? "" : BadValue(name, value);
  if (name == "folderbtnnormalimage") return SetImage(folderNormal_, name, value);
  if (name == "folderbtnhotimage") return SetImage(folderHot_, name, value);
  if (name == "folderbtnselectedimage") return SetImage(folderSelected_, name, value);
  if (name == "folderbtnselectedhotimage") return SetImage(folderSelectedHot_, name, value);
  if (name == "checkboxnormalimage") return SetImage(checkUnchecked_, name, value);
  if (name == "checkboxselectedimage") return SetImage(checkChecked_, name, value);
  if (name == "checkboxpartialimage") return SetImage(checkPartial_, name, value);
  if (name == "checked") {
    bool b = false;
    if (!ParseBool(value, b)) return BadValue(name, value);
    SetCheck(b);
    return {};
  }
  if (name == "selectedbkcolor") color = &selectedBkColor_;
  else if (name == "hotbkcolor") color = &hotBkColor_;
  else if (name == "selectedtextcolor") color = &selectedTextColor_;
  if (color) return ParseColor(value, *color) ? "" : BadValue(name, value);
  return CContainerUI::SetAttribute(name, value);
}

// A rejected control is dropped and false returned; after a successful add the check state is
// recomputed, so an unchecked child under a checked node makes it partial.
bool CTreeNodeUI::AddAt(std::unique_ptr<CControlUI> control, int index) {
  // Only nodes live below a node.
  if (!control || !control->GetInterface("TreeNode")) return false;
  if (!CContainerUI::AddAt(std::move(control), index)) return false;
  UpdateCheckFromChildren();
  return true;
}

void CTreeNodeUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  CContainerUI::SetManager(manager, parent);
}

// Null when there is no parent or the parent yields null for "TreeNode".
CTreeNodeUI* CTreeNodeUI::GetParentNode() const {
  return parent_ ? static_cast<CTreeNodeUI*>(parent_->GetInterface("TreeNode")) : nullptr;
}

// Climbs from the parent until an ancestor answers "TreeView"; null when the node is not inside a
// view.
CTreeViewUI* CTreeNodeUI::GetTreeView() const {
  for (CControlUI* p = parent_; p; p = p->GetParent())
    if (void* v = p->GetInterface("TreeView")) return static_cast<CTreeViewUI*>(v);
  return nullptr;
}

// Counts node ancestors only: a node directly under the view has depth 0, its child 1. Drives the
// indentation.
int CTreeNodeUI::GetDepth() const {
  int depth = 0;
  for (CTreeNodeUI* p = GetParentNode(); p; p = p->GetParentNode()) ++depth;
  return depth;
}

CTreeNodeUI* CTreeNodeUI::GetChildNode(int i) const {
  CControlUI* c = GetItemAt(i);
  return c ? static_cast<CTreeNodeUI*>(c->GetInterface("TreeNode")) : nullptr;
}

// The parent relays out because this node's fixed height depends on expansion.
void CTreeNodeUI::SetExpanded(bool e) {
  if (expanded_ == e) return;
  expanded_ = e;
  NeedParentUpdate();
}

// Notifies 1 when now expanded, 0 when collapsed.
void CTreeNodeUI::ToggleExpanded() {
  SetExpanded(!expanded_);
  SendNotify("itemexpand", expanded_ ? 1 : 0);
}

// Only a fully checked node becomes unchecked; unchecked and partial both become checked. The
// notification carries the resulting state.
void CTreeNodeUI::ToggleCheck() {
  SetCheck(check_ != CheckState::Checked);
  SendNotify("checkboxselectchanged", static_cast<uintptr_t>(check_));
}

// Writes the state to this node and every descendant, without touching ancestors or repainting.
void CTreeNodeUI::SetCheckDown(CheckState state) {
  check_ = state;
  for (int i = 0; i < GetCount(); ++i)
    if (CTreeNodeUI* c = GetChildNode(i)) c->SetCheckDown(state);
}

// A leaf keeps its own state. Partial children count as neither, so one partial child makes the
// parent partial. Example: two checked and one unchecked child give Partial; three checked give
// Checked. Dereferencing each child relies on AddAt admitting only nodes.
void CTreeNodeUI::UpdateCheckFromChildren() {
  if (GetCount() == 0) return;
  int checked = 0, unchecked = 0;
  for (int i = 0; i < GetCount(); ++i) {
    CheckState s = GetChildNode(i)->GetCheckState();
    if (s == CheckState::Checked) ++checked;
    else if (s == CheckState::Unchecked) ++unchecked;
  }
  check_ = checked == GetCount() ? CheckState::Checked
           : unchecked == GetCount() ? CheckState::Unchecked
                                     : CheckState::Partial;
}

// Subtree first, then ancestors from the nearest upward, so each one sees already updated
// children; the whole view repaints because ancestor rows change too.
void CTreeNodeUI::SetCheck(bool checked) {
  SetCheckDown(checked ? CheckState::Checked : CheckState::Unchecked);
  for (CTreeNodeUI* p = GetParentNode(); p; p = p->GetParentNode()) p->UpdateCheckFromChildren();
  if (CTreeViewUI* view = GetTreeView()) view->Invalidate();
  else Invalidate();
}

// Sets only this node, leaving children as they are, then refreshes ancestors as SetCheck does.
void CTreeNodeUI::SetCheckState(CheckState state) {
  check_ = state;
  for (CTreeNodeUI* p = GetParentNode(); p; p = p->GetParentNode()) p->UpdateCheckFromChildren();
  if (CTreeViewUI* view = GetTreeView()) view->Invalidate();
  else Invalidate();
}

// One image serves all four folder states, and leafButton_ lets childless nodes draw it too. On a
// bad spec these stay unchanged, but the node still repaints and the error is returned.
std::string CTreeNodeUI::SetFolderButtonImage(const std::string& spec) {
  std::string error = SetImage(folderNormal_, "folderbtnnormalimage", spec);
  if (error.empty()) {
    folderHot_ = folderSelected_ = folderSelectedHot_ = folderNormal_;
    leafButton_ = true;
  }
  Invalidate();
  return error;
}

// Own itemheight first, then the view's, then 24 pixels outside any view.
int CTreeNodeUI::GetRowHeight() const {
  if (rowHeight_ > 0) return rowHeight_;
  CTreeViewUI* view = GetTreeView();
  return view ? view->GetItemHeight() : 24;
}

// Row plus visible children while expanded, recursively. Example: a 24-pixel row with two visible
// 24-pixel leaves gives 72; collapsed it gives 24.
int CTreeNodeUI::GetFixedHeight() const {
  int h = GetRowHeight();
  if (!expanded_) return h;
  for (const auto& item : items_)
    if (item->IsVisible()) h += item->GetFixedHeight();
  return h;
}

UiRect CTreeNodeUI::RowRect() const {
  // The row is the top strip of the node's rect, at most GetRowHeight tall; the rest belongs to
  // the children.
  return UiRect(rect_.left, rect_.top, rect_.right, std::min(rect_.bottom, rect_.top + GetRowHeight()));
}

// Empty when the view hides folder buttons; a node outside a view still gets one. Example: depth
// 2, indent 10, a 24-pixel row and a 16-pixel-high button give left = row.left + 22 and top =
// row.top + 4.
UiRect CTreeNodeUI::FolderButtonRect() const {
  CTreeViewUI* view = GetTreeView();
  if (view && !view->IsFolderButtonVisible()) return {};
  UiRect row = RowRect();
  int left = row.left + GetDepth() * indent_ + 2;
  int top = row.top + (row.Height() - folderSize_.cy) / 2;
  return UiRect(left, top, left + folderSize_.cx, top + folderSize_.cy);
}

// Needs a view that shows check boxes. Sits 2 pixels right of the folder button, or at the
// folder's indented spot when there is none.
UiRect CTreeNodeUI::CheckBoxRect() const {
  CTreeViewUI* view = GetTreeView();
  if (!view || !view->IsCheckBoxVisible()) return {};
  UiRect row = RowRect();
  UiRect folder = FolderButtonRect();
  int left = folder.IsEmpty() ? row.left + GetDepth() * indent_ + 2 : folder.right + 2;
  int top = row.top + (row.Height() - checkSize_.cy) / 2;
  return UiRect(left, top, left + checkSize_.cx, top + checkSize_.cy);
}

// Ignores the given content rect and scroll: children stack straight under the row at the node's
// full width. Hidden children, and every child of a collapsed node, get a zero-height rect at the
// current y. Returns the height used, row included.
int CTreeNodeUI::LayoutChildren(const UiRect& content, int scrollPos) {
  (void)content;
  (void)scrollPos;
  int y = rect_.top + GetRowHeight();
  for (auto& item : items_) {
    if (!expanded_ || !item->IsVisible()) {
      item->SetPos(UiRect(rect_.left, y, rect_.right, y));  // collapsed: no area
      continue;
    }
    int h = item->GetFixedHeight();
    item->SetPos(UiRect(rect_.left, y, rect_.right, y + h));
    y += h;
  }
  return y - rect_.top;
}

// A hit on the row returns the node itself without searching children; below the row, children are
// tried only while expanded.
CControlUI* CTreeNodeUI::FindControlAt(UiPoint pt) {
  if (!visible_ || !rect_.Contains(pt)) return nullptr;
  if (RowRect().Contains(pt)) return this;
  if (!expanded_) return nullptr;
  for (auto& item : items_)
    if (CControlUI* hit = item->FindControlAt(pt)) return hit;
  return nullptr;
}

// Button down tests the folder button (only with children), then the check box, before treating it
// as a row click; itemclick goes out before SelectNode, so ahead of itemselect. Up and move are
// swallowed.
void CTreeNodeUI::DoEvent(UiEvent& event) {
  switch (event.type) {
    case UiEventType::ButtonDown: {
      if (!enabled_) return;
      if (GetCount() > 0 && FolderButtonRect().Contains(event.pt)) {
        ToggleExpanded();
        return;
      }
      if (CheckBoxRect().Contains(event.pt)) {
        ToggleCheck();
        return;
      }
      CTreeViewUI* view = GetTreeView();
      SendNotify("itemclick");
      if (view) view->SelectNode(this);
      return;
    }
    case UiEventType::DoubleClick:
      if (enabled_) SendNotify("list_item_dbclick");
      return;
    case UiEventType::ButtonUp:
    case UiEventType::MouseMove:
      return;
    default:
      CContainerUI::DoEvent(event);
  }
}

void CTreeNodeUI::Paint(IRender& render, const UiRect& clip) {
  if (!visible_) return;
  UiRect row = RowRect();
  UiRect area = row.Intersect(clip);
  if (!area.IsEmpty()) {
    // The clip covers only the row and is popped before the children paint, so they get the
    // caller's clip. The background takes selected, then hot, then plain colour, skipping unset
    // ones.
    render.PushClip(area);
    if (selected_ && selectedBkColor_) render.FillRect(row, selectedBkColor_);
    else if (hot_ && hotBkColor_) render.FillRect(row, hotBkColor_);
    else if (bkColor_) render.FillRect(row, bkColor_);
    UiRect folder = FolderButtonRect();
    if (!folder.IsEmpty() && (GetCount() > 0 || leafButton_)) {
      const ImageSpec* img = &folderNormal_;
      // Expanded uses the selected image, or selected-hot when hovered and set; collapsed uses hot
      // when hovered and set, else normal.
      if (expanded_) img = hot_ && !folderSelectedHot_.IsEmpty() ? &folderSelectedHot_ : &folderSelected_;
      else if (hot_ && !folderHot_.IsEmpty()) img = &folderHot_;
      if (!img->IsEmpty()) DrawImageSpec(render, *img, folder);
    }
    UiRect box = CheckBoxRect();
    if (!box.IsEmpty()) {
      const ImageSpec& img = check_ == CheckState::Checked ? checkChecked_
                             : check_ == CheckState::Partial ? checkPartial_
                                                             : checkUnchecked_;
      if (!img.IsEmpty()) DrawImageSpec(render, img, box);
    }
    if (!text_.empty() && manager_) {
      // Text starts 4 pixels right of the check box, else the folder button, else the indent;
      // padding is taken off after that.
      int left = !box.IsEmpty() ? box.right : !folder.IsEmpty() ? folder.right : row.left + GetDepth() * indent_;
      UiRect textRect = UiRect(left + 4, row.top, row.right, row.bottom).Deflate(textPadding_);
      // The selected colour applies only when set; otherwise the node's colour, else opaque black.
      UiColor color = selected_ && selectedTextColor_ ? selectedTextColor_ : (textColor_ ? textColor_ : 0xFF000000);
      render.DrawString(textRect, text_, manager_->GetFont(font_), color,
                      kAlignLeft | kAlignVCenter | kSingleLine | kEndEllipsis);
    }
    render.PopClip();
  }
  // Children paint only while expanded, each against the same clip.
  if (!expanded_) return;
  for (auto& item : items_)
    if (item->IsVisible()) item->Paint(render, clip);
}

// ------------------------------------------------------------------ view

void* CTreeViewUI::GetInterface(const std::string& name) {
  return name == "TreeView" ? this : CVerticalLayoutUI::GetInterface(name);
}

std::string CTreeViewUI::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "visiblefolderbtn") return ParseBool(value, showFolderButton_) ? "" : BadValue(name, value);
  if (name == "visiblecheckbtn") return ParseBool(value, showCheckBox_) ? "" : BadValue(name, value);
  if (name == "itemheight") return ParseInt(value, itemHeight_, 1) ? "" : BadValue(name, value);
  return CVerticalLayoutUI::SetAttribute(name, value);
}

// Re-selecting the current node does nothing. Null clears the selection silently; itemselect goes
// out only for a real node with notify set and a manager present.
void CTreeViewUI::SelectNode(CTreeNodeUI* node, bool notify) {
  if (node == selected_) return;
  if (selected_) selected_->SetSelectedState(false);
  selected_ = node;
  if (node) node->SetSelectedState(true);
  if (notify && node && manager_) manager_->SendNotify(node, "itemselect");
}

void CTreeViewUI::ForgetNode(CTreeNodeUI* node) {
  if (selected_ == node) selected_ = nullptr;
}

namespace {

// Depth-first, parent before children, descending only into expanded nodes: the order rows appear
// on screen. A hidden node is skipped with its subtree.
void AddVisibleNodes(const CContainerUI& parent, std::vector<CTreeNodeUI*>& out) {
  for (int i = 0; i < parent.GetCount(); ++i) {
    CControlUI* c = parent.GetItemAt(i);
    auto* node = static_cast<CTreeNodeUI*>(c->GetInterface("TreeNode"));
    if (!node || !node->IsVisible()) continue;
    out.push_back(node);
    if (node->IsExpanded()) AddVisibleNodes(*node, out);
  }
}

}  // namespace

std::vector<CTreeNodeUI*> CTreeViewUI::VisibleNodes() const {
  std::vector<CTreeNodeUI*> nodes;
  AddVisibleNodes(*this, nodes);
  return nodes;
}

void CTreeViewUI::DoEvent(UiEvent& event) {
  if (event.type == UiEventType::KeyDown) {
    // The key's result marks the event handled; every other event goes to the layout.
    event.handled = OnKey(event.key);
    return;
  }
  CVerticalLayoutUI::DoEvent(event);
}

bool CTreeViewUI::OnKey(int key) {
  std::vector<CTreeNodeUI*> nodes = VisibleNodes();
  if (nodes.empty()) return false;
  const int last = static_cast<int>(nodes.size()) - 1;
  // at equals the list size when nothing is selected or the selection is hidden under a collapsed
  // ancestor; none records that case.
  int at = static_cast<int>(std::find(nodes.begin(), nodes.end(), selected_) - nodes.begin());
  const bool none = at > last;
  // Rows per page from the content height and the view's item height, at least 1. Example: 100
  // pixels at 24 per row gives 4.
  const int page = std::max(1, ContentRect(IsVScrollVisible()).Height() / std::max(1, itemHeight_));
  int target = at;
  switch (key) {
    case kKeyUp: target = none ? last : std::max(0, at - 1); break;
    case kKeyDown: target = none ? 0 : std::min(last, at + 1); break;
    case kKeyPageUp: target = none ? 0 : std::max(0, at - page); break;
    case kKeyPageDown: target = none ? 0 : std::min(last, at + page); break;
    case kKeyHome: target = 0; break;
    case kKeyEnd: target = last; break;
    // On a leaf the key is consumed without moving; a collapsed node expands; an expanded one
    // moves to the next row, its first child.
    case kKeyRight:
      if (none) return false;
      if (selected_->GetChildNodeCount() == 0) return true;
      if (!selected_->IsExpanded()) selected_->ToggleExpanded();
      else target = at + 1;
      break;
    case kKeyLeft:
      if (none) return false;
      // Collapses an expanded node with children, else moves to the parent; a parent missing from
      // the list yields the list size, and the range check below skips the move.
      if (selected_->IsExpanded() && selected_->GetChildNodeCount() > 0) {
        selected_->ToggleExpanded();
      } else if (CTreeNodeUI* parent = selected_->GetParentNode()) {
        target = static_cast<int>(std::find(nodes.begin(), nodes.end(), parent) - nodes.begin());
      }
      break;
    case kKeySpace:
      // Space toggles the check only when check boxes are shown.
      if (none || !showCheckBox_) return false;
      selected_->ToggleCheck();
      return true;
    default:
      return false;
  }
  if (target >= 0 && target <= last && nodes[static_cast<size_t>(target)] != selected_) {
    CTreeNodeUI* node = nodes[static_cast<size_t>(target)];
    SelectNode(node);
    // Lays out first so the new row's rect reflects any expand or collapse before scrolling to it.
    if (manager_) manager_->LayoutIfNeeded();
    ScrollIntoView(node->RowRect());
  }
  // Any recognised key counts as handled, even when the selection did not move.
  return true;
}

UiRect CTreeViewUI::FocusMarkRect() const {
  UiRect view = ContentRect(IsVScrollVisible());
  // The selected row clipped to the visible content, inset by 1; with no selection, an unreachable
  // node or a row scrolled out, the whole view inset by 2.
  UiRect mark = selected_ && selected_->IsReachable() ? selected_->RowRect().Intersect(view) : UiRect();
  return mark.IsEmpty() ? rect_.Deflate(UiRect(2, 2, 2, 2)) : mark.Deflate(UiRect(1, 1, 1, 1));
}

}  // namespace DuiLib
