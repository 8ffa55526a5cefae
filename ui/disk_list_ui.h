// The disk list's control: a list whose rows form a tree (disks with their
// volumes beneath, the image files with the partitions of a whole-disk
// image beneath). Every row stands for one node; a node's rows below it are
// shown while it is expanded and its own row is shown, and removing a row
// removes the rows below it. A double click on a row with rows below, or
// Right and Left on the keyboard, folds them out and in, as in a tree. The
// wheel scrolls it smoothly.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "uiframework/list.h"

namespace varnelle {

class CListImageTextNodeUI;

// Animated wheel scrolling: a notch adds to a scroll amount that is spent
// over a few steps, fast at first and slowing down; notches in a row speed
// it up (at most 100 pixels a step), a notch against the running direction
// starts from what was left of it.
class CWheelGlide {
 public:
  void Notch(bool up);
  // The next step's distance in pixels (positive: up); 0 once it is over.
  int Step();
  void Stop() { amount_ = stepTotal_ = stepsLeft_ = 0; }
  int Amount() const { return amount_; }
  bool Running() const { return stepsLeft_ > 0; }

 private:
  // What is left to scroll now.
  int Remaining() const;
  int amount_ = 0, stepTotal_ = 0, stepsLeft_ = 0;
};

class CListExUI : public DuiLib::CListUI {
 public:
  struct Node {
    std::vector<std::unique_ptr<Node>> children;  // in display order
    Node* parent = nullptr;
    int level = -1;  // the root -1, top-level rows 0
    bool expanded = false;
    std::string text;
    CListImageTextNodeUI* row = nullptr;  // none for the root
  };

  CListExUI();
  std::string GetClass() const override { return "ListExUI"; }
  void* GetInterface(const std::string& name) override;

  Node* Root() { return &root_; }
  // Adds `row` under `parent` (none: the root), after the parent's last
  // descendant, or before the sibling `before` when given. A row under a
  // parent other than the root starts hidden unless the parent is expanded
  // and shown. Returns the new node, or none when the row was not inserted.
  Node* AddNode(std::unique_ptr<CListImageTextNodeUI> row, Node* parent, Node* before = nullptr);
  // Folds a node's rows out (true) or in; nothing for the root, no node, or
  // a node already so.
  void ExpandNode(Node* node, bool expanded);
  // Shows or hides a node's row, and its rows below as far as their nodes
  // are expanded.
  void ShowNode(Node* node, bool shown);
  // The node of row `index`, or none.
  Node* NodeAt(int index) const;
  int RowIndexOf(const Node* node) const;

  // Removing a row removes its node's rows below it first.
  bool RemoveRow(int index) override;
  void RemoveAllRows() override;
  void DoEvent(DuiLib::UiEvent& event) override;
  // The wheel glides (a step every 50 ms) while the rows can scroll.
  bool OnWheel(int delta) override;

 private:
  static constexpr unsigned kWheelTimer = 10;
  void GlideStep();
  // The index just past the node's last descendant's row.
  int EndOfSubtree(const Node* node) const;
  void UpdateSubtreeVisibility(const Node* node);
  void RemoveNode(Node* node);
  // Right expands the selected row, Left folds it in or goes to its parent.
  bool OnTreeKey(int key);

  Node root_;
  CWheelGlide glide_;
};

// The scan page's disk list ("DiskList" in the layout).
class CDiskListUI : public CListExUI {
 public:
  std::string GetClass() const override { return "DiskListUI"; }
  void* GetInterface(const std::string& name) override;
};

// A row of a tree-shaped list: rich text per column, an icon, and its node.
class CListImageTextNodeUI : public DuiLib::CListTextElementUI {
 public:
  std::string GetClass() const override { return "ListImageTextNodeUI"; }
  void* GetInterface(const std::string& name) override;
  CListExUI::Node* GetNode() const { return node_; }
  void SetNode(CListExUI::Node* node) { node_ = node; }

 private:
  CListExUI::Node* node_ = nullptr;
};

}  // namespace varnelle
