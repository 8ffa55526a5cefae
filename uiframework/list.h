// Lists: a header of column items above a scrolling body of rows. Rows hold
// one text per column (plain or rich), an optional check box and icon in the
// first column, a selected and a hot state. Single selection.
//
// Notifications: "itemselect" (sender the list, wParam the new row index,
// lParam the old one or -1 as uintptr_t), "itemclick" and "list_item_dbclick"
// (sender the row, wParam its index), "list_check_click" (sender the row,
// wParam its index, lParam the new check state), "headerclick" (sender the
// header item).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uiframework/control.h"

namespace DuiLib {

class CListUI;

// How the rows of one list look; set through the list's item* attributes.
struct ListInfo {
  int itemHeight = 24;
  int font = -1;
  unsigned textStyle = kAlignLeft | kAlignVCenter | kSingleLine | kEndEllipsis;
  UiRect textPadding{4, 0, 4, 0};
  UiColor textColor = 0xFF000000, selectedTextColor = 0, hotTextColor = 0, disabledTextColor = 0xFF999999;
  UiColor bkColor = 0, altBkColor = 0, hotBkColor = 0, selectedBkColor = 0, lineColor = 0;
  ImageSpec hotImage, selectedImage;
  bool showHtml = false;
  bool showCheckBox = false;
  UiSize checkBoxSize{17, 17};
  ImageSpec checkedImage, uncheckedImage;
  UiSize iconSize{0, 0};
};

class CListHeaderItemUI : public CControlUI {
 public:
  std::string GetClass() const override { return "ListHeaderItemUI"; }
  void* GetInterface(const std::string& name) override;
  std::string SetAttribute(const std::string& name, const std::string& value) override;
  void DoEvent(UiEvent& event) override;
  bool IsDragable() const { return dragable_; }
  bool IsShowHtml() const { return showHtml_; }
  unsigned GetTextStyle() const { return textStyle_; }
  // How the rows align their text in this column ("itemalign": left,
  // center or right); -1 leaves it to the list's "itemalign".
  int GetItemAlign() const { return itemAlign_; }
  UiRect SeparatorRect() const;

 protected:
  void PaintStatusImage(IRender& render) override;
  void PaintText(IRender& render) override;

 private:
  bool dragable_ = true, showHtml_ = false, dragging_ = false;
  int sepWidth_ = 1, dragStartX_ = 0, dragStartWidth_ = 0, itemAlign_ = -1;
  unsigned textStyle_ = kAlignCenter | kAlignVCenter | kSingleLine;
  UiRect textPadding_;
  ImageSpec normalImage_, hotImage_, pushedImage_, sepImage_;
};

class CListHeaderUI : public CHorizontalLayoutUI {
 public:
  std::string GetClass() const override { return "ListHeaderUI"; }
  void* GetInterface(const std::string& name) override;
  // The width the columns need: fixed columns at their width, stretching
  // ones at their minimum width (at least kMinStretchColumn).
  int ColumnsWidth() const;
  static constexpr int kMinStretchColumn = 60;
};

// One row. Cells come from the owning list's header.
class CListElementUI : public CControlUI {
 public:
  std::string GetClass() const override { return "ListElementUI"; }
  void* GetInterface(const std::string& name) override;
  void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
  int GetFixedHeight() const override;
  CListUI* GetOwner() const { return owner_; }
  int GetIndex() const;
  bool IsSelected() const { return selected_; }
  void SetSelectedState(bool s) { selected_ = s; Invalidate(); }
  bool IsChecked() const { return checked_; }
  void SetCheck(bool c) { checked_ = c; Invalidate(); }
  // Flips the check box and sends "list_check_click": a click on it or Space.
  virtual void ToggleCheck();
  const ImageSpec& GetIcon() const { return icon_; }
  std::string SetIcon(const std::string& spec);
  // The check box and icon of the first column (empty when not shown).
  UiRect CheckBoxRect() const;
  UiRect IconRect() const;
  void DoEvent(UiEvent& event) override;

 protected:
  void PaintBk(IRender& render) override;
  const ListInfo* Info() const;

  CListUI* owner_ = nullptr;
  bool selected_ = false, checked_ = false;
  ImageSpec icon_;
};

class CListTextElementUI : public CListElementUI {
 public:
  std::string GetClass() const override { return "ListTextElementUI"; }
  void* GetInterface(const std::string& name) override;
  std::string SetAttribute(const std::string& name, const std::string& value) override;
  const std::string& GetText(int column) const;
  void SetText(int column, const std::string& text);
  using CControlUI::GetText;
  using CControlUI::SetText;

 protected:
  void PaintText(IRender& render) override;

 private:
  std::vector<std::string> texts_;
};

// The rows' area. Rows are as wide as the columns (at least as the body)
// and shift left by the list's horizontal scroll position.
class CListBodyUI : public CVerticalLayoutUI {
 public:
  std::string GetClass() const override { return "ListBodyUI"; }
  void SetRowSpan(int shift, int width) { shift_ = shift; width_ = width; }
  // The rows' area inside the vertical scroll bar.
  UiRect ViewRect() const { return ContentRect(IsVScrollVisible()); }
  // A wheel notch goes to the list first (CListUI::OnWheel).
  void DoEvent(UiEvent& event) override;

 protected:
  int LayoutChildren(const UiRect& content, int scrollPos) override;

 private:
  int shift_ = 0, width_ = 0;
};

class CListUI : public CVerticalLayoutUI {
 public:
  CListUI();
  std::string GetClass() const override { return "ListUI"; }
  void* GetInterface(const std::string& name) override;
  std::string SetAttribute(const std::string& name, const std::string& value) override;
  // Headers go above the body, everything else into the body as rows.
  bool Add(std::unique_ptr<CControlUI> control) override;
  bool AddAt(std::unique_ptr<CControlUI> control, int index) override;

  CListHeaderUI* GetHeader() const { return header_; }
  CListBodyUI* GetBody() const { return body_; }
  ListInfo& GetListInfo() { return info_; }
  const ListInfo& GetListInfo() const { return info_; }

  int GetRowCount() const { return body_->GetCount(); }
  CListElementUI* GetRow(int index) const;
  int GetRowIndex(const CControlUI* row) const { return body_->GetItemIndex(row); }
  bool AddRow(std::unique_ptr<CListElementUI> row);
  virtual bool RemoveRow(int index);
  virtual void RemoveAllRows();
  // A wheel notch over the rows (delta > 0: up); true when the list moved
  // them itself, false to let the rows scroll by lines.
  virtual bool OnWheel(int /*delta*/) { return false; }

  int GetCurSel() const { return curSel_; }
  // Selects a row (-1: none); sends "itemselect" when the selection changed.
  bool SelectItem(int index, bool notify = true);
  // Reorders the rows by `less`; the selected row stays selected.
  void SortItems(const std::function<bool(const CListElementUI&, const CListElementUI&)>& less);
  // Column rectangles for a row: from the header's items, or the whole row.
  int GetColumnCount() const;
  UiRect ColumnRect(int column, const UiRect& row) const;
  // The rows' text style in a column: the list's, with the column's alignment.
  unsigned ColumnTextStyle(int column) const;
  // Scrolls the rows so that row `index` is in view.
  void EnsureVisible(int index);

  // Horizontal scrolling: when the columns are wider than the list, a bar
  // along the bottom moves the header and the rows together ("hscrollbar",
  // on by default; the layout's HScrollBar default styles it).
  bool IsHScrollVisible() const { return hscrollEnabled_ && hscroll_.GetRange() > 0; }
  int GetHScrollPos() const { return hscroll_.GetPos(); }
  int GetHScrollRange() const { return hscroll_.GetRange(); }
  void SetHScrollPos(int pos);
  UiRect GetHScrollBarRect() const;

  void Init() override;
  void SetPos(const UiRect& rc) override;
  CControlUI* FindControlAt(UiPoint pt) override;
  void DoEvent(UiEvent& event) override;
  void Paint(IRender& render, const UiRect& clip) override;
  UiRect FocusMarkRect() const override;

 protected:
  bool TakesKeyboardByDefault() const override { return true; }

 private:
  // Arrows, Home/End, Page Up/Down move the selection; Space ticks the
  // selected row; Left/Right scroll sideways. True when the key was used.
  bool OnKey(int key);
  void PlaceParts(int hscrollPos, bool withHScroll);
  int RowsPerPage() const;

  CListHeaderUI* header_ = nullptr;
  CListBodyUI* body_ = nullptr;
  ListInfo info_;
  int curSel_ = -1;
  bool hscrollEnabled_ = true, hscrollDragging_ = false;
  CScrollBarUI hscroll_{true};
};

}  // namespace DuiLib
