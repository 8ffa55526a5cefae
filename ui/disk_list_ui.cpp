/*
 * Implements a list control whose rows form a tree, plus smooth wheel scrolling driven by a timer.
 * Each row is a CListImageTextNodeUI that points at its Node, and each Node owns its children and
 * points back at its row. The rows of a node's descendants sit contiguously after the node's own
 * row, so subtree ranges come from row indices. Expanding, showing and removing all walk those
 * ranges. Wheel notches feed CWheelGlide, and a 50 ms timer spends its amount in GlideStep until
 * the glide runs out or the list reaches an end.
 */
#include "ui/disk_list_ui.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "uiframework/paint_manager.h"

namespace varnelle {

using DuiLib::CListElementUI;

namespace {

// Eases a glide in and out: x runs from 1 (start) down to 0 (end).
double Ease(double x) { return x < 0.5 ? (2 * x) * (2 * x) / 2 : 1 - (2 * (x - 1)) * (2 * (x - 1)) / 2; }

constexpr int kWheelLimit = 100;

}  // namespace

int CWheelGlide::Remaining() const {
  if (stepsLeft_ <= 0 || stepTotal_ <= 0) return 0;
  // Scales the amount by the eased fraction of steps left, so the first step moves almost the
  // whole amount and later steps shrink toward 0; e.g. amount 10 over 12 steps with 11 left gives
  // Ease(0.917) ≈ 0.986, which truncates to 9 pixels.
  return static_cast<int>(Ease(static_cast<double>(stepsLeft_) / stepTotal_) * amount_);
}

void CWheelGlide::Notch(bool up) {
  const int left = Remaining();
  // A notch from rest or in the running direction adds 10 to what is left, and a notch against it
  // adds 16 so it overturns the leftover; e.g. running at -9, an up notch gives -9 + 16 = 7.
  if (up) amount_ = left + (amount_ >= 0 ? 10 : 16);
  else amount_ = left - (amount_ <= 0 ? 10 : 16);
  amount_ = std::clamp(amount_, -kWheelLimit, kWheelLimit);
  // Larger amounts glide for more steps: 10 gives 4 * 3 = 12 steps, and the limit of 100 gives 40.
  stepTotal_ = stepsLeft_ = 4 * static_cast<int>(std::sqrt(std::abs(amount_)));
}

int CWheelGlide::Step() {
  if (stepsLeft_ <= 0) return 0;
  --stepsLeft_;
  const int distance = Remaining();
  // Small fractions truncate the distance to 0 before the steps run out, which ends the glide a
  // little early.
  if (distance == 0) Stop();  // eased out
  return distance;
}

CListExUI::CListExUI() { root_.expanded = true; }

void* CListExUI::GetInterface(const std::string& name) {
  return name == "ListEx" ? this : CListUI::GetInterface(name);
}

CListExUI::Node* CListExUI::NodeAt(int index) const {
  CListElementUI* row = GetRow(index);
  // Rows that are not tree rows answer no interface and so have no node.
  auto* node = row ? static_cast<CListImageTextNodeUI*>(row->GetInterface("ListImageTextNodeUI")) : nullptr;
  return node ? node->GetNode() : nullptr;
}

int CListExUI::RowIndexOf(const Node* node) const { return node && node->row ? GetRowIndex(node->row) : -1; }

int CListExUI::EndOfSubtree(const Node* node) const {
  // The root has no row, so its subtree is every row in the list.
  if (node == &root_) return GetRowCount();
  const Node* last = node;
  while (!last->children.empty()) last = last->children.back().get();
  // Descends through last children to the deepest last descendant, whose row closes the block
  // because descendants' rows follow their ancestor contiguously.
  return RowIndexOf(last) + 1;
}

CListExUI::Node* CListExUI::AddNode(std::unique_ptr<CListImageTextNodeUI> row, Node* parent, Node* before) {
  if (!row) return nullptr;
  if (!parent) parent = &root_;
  auto& siblings = parent->children;
  auto place = std::find_if(siblings.begin(), siblings.end(),
                            [before](const std::unique_ptr<Node>& each) { return each.get() == before; });
  // A `before` that is not a child of `parent` is ignored, and the row then goes to the end of the
  // parent's block.
  const int index = place != siblings.end() ? RowIndexOf(before) : EndOfSubtree(parent);
  auto node = std::make_unique<Node>();
  node->parent = parent;
  node->level = parent->level + 1;
  // Only top-level nodes start out expanded.
  node->expanded = parent == &root_;
  node->text = row->GetText(0);
  node->row = row.get();
  if (parent != &root_) row->SetVisible(parent->expanded && parent->row && parent->row->IsVisible());
  row->SetNode(node.get());
  if (!AddAt(std::move(row), index)) return nullptr;
  Node* added = node.get();
  // Inserting at `place` keeps the children in the same order as their rows.
  siblings.insert(place, std::move(node));
  return added;
}

void CListExUI::UpdateSubtreeVisibility(const Node* node) {
  // Rows in display order: a parent's row is settled before its children's.
  const int end = EndOfSubtree(node);
  // For the root RowIndexOf gives -1, so the walk starts at row 0.
  for (int i = RowIndexOf(node) + 1; i < end; ++i) {
    const Node* each = NodeAt(i);
    if (!each) continue;
    const Node* parent = each->parent;
    // A parent's row comes before its children's, so its visibility is already updated by the time
    // its children read it.
    each->row->SetVisible(parent->expanded && parent->row && parent->row->IsVisible());
  }
  NeedUpdate();
}

void CListExUI::ExpandNode(Node* node, bool expanded) {
  if (!node || node == &root_ || node->expanded == expanded) return;
  node->expanded = expanded;
  // A hidden row or a leaf only records the flag; its descendants' visibility is worked out when
  // the row is next shown.
  if (!node->row || !node->row->IsVisible() || node->children.empty()) return;
  UpdateSubtreeVisibility(node);
  // A selection folded away moves up to the row that was folded.
  const int own = RowIndexOf(node);
  // E.g. folding row 3, whose subtree ends at 7, moves a selection at row 5 up to row 3.
  if (!expanded && GetCurSel() > own && GetCurSel() < EndOfSubtree(node)) SelectItem(own);
}

void CListExUI::ShowNode(Node* node, bool shown) {
  if (!node || !node->row) return;
  node->row->SetVisible(shown);
  UpdateSubtreeVisibility(node);
}

void CListExUI::RemoveNode(Node* node) {
  while (!node->children.empty()) RemoveNode(node->children.back().get());
  // The base RemoveRow is called directly so that the override does not recurse back into
  // RemoveNode.
  CListUI::RemoveRow(RowIndexOf(node));
  auto& siblings = node->parent->children;
  // Erasing the owning unique_ptr destroys the node, so `node` must not be used after this line.
  siblings.erase(std::find_if(siblings.begin(), siblings.end(),
                              [node](const std::unique_ptr<Node>& each) { return each.get() == node; }));
}

bool CListExUI::RemoveRow(int index) {
  Node* node = NodeAt(index);
  // Rows without a node are removed as plain rows.
  if (!node) return CListUI::RemoveRow(index);
  RemoveNode(node);
  return true;
}

void CListExUI::RemoveAllRows() {
  CListUI::RemoveAllRows();
  // The root itself stays, still expanded, for later AddNode calls.
  root_.children.clear();
}

bool CListExUI::OnTreeKey(int key) {
  const int selected = GetCurSel();
  Node* node = NodeAt(selected);
  if (!node) return false;
  int target = -1;
  if (key == DuiLib::kKeyRight && !node->children.empty()) {
    if (!node->expanded) {
      ExpandNode(node, true);
      return true;
    }
    target = RowIndexOf(node->children.front().get());
  } else if (key == DuiLib::kKeyLeft) {
    if (node->expanded && !node->children.empty()) {
      ExpandNode(node, false);
      return true;
    }
    // For a top-level node the parent is the root, which has no row, so the target is -1 and the
    // key is left unhandled.
    target = RowIndexOf(node->parent);
  }
  // Other keys, and Right on a leaf, leave the target at -1 and fall through to the list's own
  // handling.
  if (target < 0) return false;
  SelectItem(target);
  EnsureVisible(target);
  return true;
}

void CListExUI::DoEvent(DuiLib::UiEvent& event) {
  // Keys are consumed only when OnTreeKey acted; all others reach the base list.
  if (event.type == DuiLib::UiEventType::KeyDown && OnTreeKey(event.key)) {
    event.handled = true;
    return;
  }
  if (event.type == DuiLib::UiEventType::Timer && event.wParam == kWheelTimer) {
    GlideStep();
    return;
  }
  CListUI::DoEvent(event);
}

bool CListExUI::OnWheel(int delta) {
  // Returning false leaves the wheel to the base handling when there is nothing to scroll.
  if (!GetBody()->IsVScrollVisible()) return false;
  glide_.Notch(delta > 0);
  if (manager_) manager_->SetTimer(this, kWheelTimer, 50);
  return true;
}

void CListExUI::GlideStep() {
  const int distance = glide_.Step();
  DuiLib::CListBodyUI* body = GetBody();
  const int pos = body->GetScrollPos();
  // A positive distance scrolls up until position 0, and a negative one scrolls down until the
  // scroll range.
  if ((distance > 0 && pos != 0) || (distance < 0 && pos != body->GetScrollRange())) {
    body->SetScrollPos(pos - distance);
    return;
  }
  // A spent glide (distance 0) or a list already at its end stops both the glide and the timer.
  glide_.Stop();
  if (manager_) manager_->KillTimer(this, kWheelTimer);
}

void* CDiskListUI::GetInterface(const std::string& name) {
  return name == "DiskList" ? this : CListExUI::GetInterface(name);
}

void* CListImageTextNodeUI::GetInterface(const std::string& name) {
  // Answers to both names, so code asking for the element interface also gets this row.
  if (name == "ListImageTextNodeUI" || name == "ListImageTextElementUI") return this;
  return CListTextElementUI::GetInterface(name);
}

}  // namespace varnelle
