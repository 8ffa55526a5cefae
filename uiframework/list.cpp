/*
 * Implements a list control: header items that paint, resize by dragging a grip at their right
 * edge and report clicks; a header that adds up the width its columns need; a body that lays rows
 * out across that width, shifted by the horizontal scroll; and rows that paint themselves from the
 * owning list's ListInfo and header column rectangles. CListUI sends headers above the body and
 * every other control into the body. It keeps the selected row index, which removal and sorting
 * keep in step, and owns a horizontal scroll bar that it lays out, hit-tests and paints itself.
 * Rows find their list at SetManager, through the body, and read its info_ and header_ each time
 * they paint.
 */
#include "uiframework/list.h"

#include <algorithm>
#include <cstdlib>

#include "uiframework/attribute_values.h"
#include "uiframework/paint_manager.h"

namespace DuiLib {

// --------------------------------------------------------- header items

void* CListHeaderItemUI::GetInterface(const std::string& name) {
  // Callers cast the returned void* back to this class, as ColumnTextStyle does with
  // "ListHeaderItem".
  return name == "ListHeaderItem" ? this : CControlUI::GetInterface(name);
}

// Each known attribute returns "" on success or BadValue's message on a value it cannot parse;
// unknown names go to CControlUI. "sepwidth" must lie in 0..100.
std::string CListHeaderItemUI::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "dragable") return ParseBool(value, dragable_) ? "" : BadValue(name, value);
  if (name == "sepwidth") return ParseInt(value, sepWidth_, 0, 100) ? "" : BadValue(name, value);
  if (name == "showhtml") return ParseBool(value, showHtml_) ? "" : BadValue(name, value);
  if (name == "textpadding") return ParseRect(value, textPadding_) ? "" : BadValue(name, value);
  if (name == "normalimage") return SetImage(normalImage_, name, value);
  if (name == "hotimage") return SetImage(hotImage_, name, value);
  if (name == "pushedimage") return SetImage(pushedImage_, name, value);
  if (name == "sepimage") return SetImage(sepImage_, name, value);
  if (name == "endellipsis") {
    bool b = false;
    if (!ParseBool(value, b)) return BadValue(name, value);
    // Only the end-ellipsis bit changes; the alignment and line bits stay.
    textStyle_ = b ? (textStyle_ | kEndEllipsis) : (textStyle_ & ~kEndEllipsis);
    return {};
  }
  if (name == "align") {
    // Left alignment is neither bit set, so any value other than "center" or "right" leaves the
    // text left-aligned and returns no error.
    textStyle_ &= ~(kAlignCenter | kAlignRight);
    if (value == "center") textStyle_ |= kAlignCenter;
    else if (value == "right") textStyle_ |= kAlignRight;
    return {};
  }
  // Unlike "align", an unknown value is rejected here. The stored flag is what ColumnTextStyle
  // merges into the rows' style for this column; the default -1 leaves the list's alignment.
  if (name == "itemalign") {
    if (value == "left") itemAlign_ = kAlignLeft;
    else if (value == "center") itemAlign_ = kAlignCenter;
    else if (value == "right") itemAlign_ = kAlignRight;
    else return BadValue(name, value);
    return {};
  }
  return CControlUI::SetAttribute(name, value);
}

// The rightmost sepWidth_ pixels of the item, full height: right 200 with sepWidth_ 1 gives
// 199..200.
UiRect CListHeaderItemUI::SeparatorRect() const {
  return UiRect(rect_.right - sepWidth_, rect_.top, rect_.right, rect_.bottom);
}

void CListHeaderItemUI::DoEvent(UiEvent& event) {
  switch (event.type) {
    case UiEventType::ButtonDown: {
      if (!enabled_) return;
      // The grip reaches 4 px further left than the separator so a thin separator can be hit:
      // right 200, sepWidth_ 1 gives 195..200.
      UiRect grip = SeparatorRect();
      grip.left -= 4;
      // A press on the grip starts a resize, recording the start x and width; anywhere else it is
      // a press that may become "headerclick" on release.
      if (dragable_ && grip.Contains(event.pt)) {
        dragging_ = true;
        dragStartX_ = event.pt.x;
        dragStartWidth_ = rect_.Width();
      } else {
        pushed_ = true;
      }
      Invalidate();
      return;
    }
    case UiEventType::MouseMove:
      // New width is the start width plus the mouse travel, kept within 16..kMaxLayoutValue: start
      // 100 at x 300, mouse at 250 gives 50; at 180 gives -20, raised to 16.
      if (dragging_) SetFixedWidth(std::clamp(dragStartWidth_ + event.pt.x - dragStartX_, 16, kMaxLayoutValue));
      return;
    case UiEventType::ButtonUp:
      if (dragging_) {
        dragging_ = false;
        // The item's parent is the header and its parent the list; relayout moves the rows' cells
        // to the new column edges.
        if (parent_ && parent_->GetParent()) parent_->GetParent()->NeedUpdate();
        return;
      }
      // A press that began off the grip gets "headerclick" only if released still over the item,
      // so sliding off cancels it.
      if (pushed_) {
        pushed_ = false;
        Invalidate();
        if (enabled_ && rect_.Contains(event.pt)) SendNotify("headerclick");
      }
      return;
    default:
      CControlUI::DoEvent(event);
  }
}

void CListHeaderItemUI::PaintStatusImage(IRender& render) {
  // The pushed or hot image is used only when set, else the normal image; the separator image is
  // drawn over SeparatorRect last.
  if (pushed_ && !pushedImage_.IsEmpty()) DrawImage(render, pushedImage_);
  else if (hot_ && !hotImage_.IsEmpty()) DrawImage(render, hotImage_);
  else DrawImage(render, normalImage_);
  if (!sepImage_.IsEmpty()) DrawImageSpec(render, sepImage_, SeparatorRect());
}

void CListHeaderItemUI::PaintText(IRender& render) {
  // A text colour of 0 counts as unset and becomes opaque black.
  DrawControlText(render, manager_, rect_.Deflate(textPadding_), text_, font_,
               textColor_ ? textColor_ : 0xFF000000, textStyle_, showHtml_);
}

void* CListHeaderUI::GetInterface(const std::string& name) {
  return name == "ListHeader" ? this : CHorizontalLayoutUI::GetInterface(name);
}

int CListHeaderUI::ColumnsWidth() const {
  // Sums the inset, then for each visible non-floating item its width, its paddings and
  // childPadding_ between columns. Inset 0, a fixed 100 column and a stretching one with minimum
  // 0, childPadding_ 2: 100 + 60 + 2 = 162.
  int width = inset_.left + inset_.right, columns = 0;
  for (const auto& item : items_) {
    if (!item->IsVisible() || item->IsFloat()) continue;
    int fixed = item->GetFixedWidth();
    width += fixed > 0 ? std::max(fixed, item->GetMinWidth()) : std::max(item->GetMinWidth(), kMinStretchColumn);
    width += item->GetPadding().left + item->GetPadding().right;
    // The post-increment adds childPadding_ only before the second and later columns.
    if (columns++ > 0) width += childPadding_;
  }
  return width;
}

void CListBodyUI::DoEvent(UiEvent& event) {
  if (event.type == UiEventType::ScrollWheel) {
    // The body's parent is the list; it gets the notch first, and only if OnWheel declines does
    // the body scroll by lines.
    auto* list = GetParent() ? static_cast<CListUI*>(GetParent()->GetInterface("List")) : nullptr;
    if (list && list->OnWheel(event.wheelDelta)) return;
  }
  CVerticalLayoutUI::DoEvent(event);
}

int CListBodyUI::LayoutChildren(const UiRect& content, int scrollPos) {
  // Rows span from shift_ left of the content, at least as wide as the content or the columns:
  // content 0..300, shift_ 50, width_ 500 gives -50..450.
  UiRect span(content.left - shift_, content.top, content.left - shift_ + std::max(content.Width(), width_),
              content.bottom);
  return CVerticalLayoutUI::LayoutChildren(span, scrollPos);
}

// ------------------------------------------------------------------ rows

void* CListElementUI::GetInterface(const std::string& name) {
  return name == "ListItem" ? this : CControlUI::GetInterface(name);
}

// owner_ is recomputed whenever the row gets a manager: the row's parent is the body, the body's
// parent the list. A row outside a list has no owner and paints as a plain control.
void CListElementUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  CControlUI::SetManager(manager, parent);
  owner_ = nullptr;
  if (parent && parent->GetParent())
    owner_ = static_cast<CListUI*>(parent->GetParent()->GetInterface("List"));
}

const ListInfo* CListElementUI::Info() const { return owner_ ? &owner_->GetListInfo() : nullptr; }

int CListElementUI::GetFixedHeight() const {
  // An explicit height wins, then the list's itemHeight, then 24 for a row with no list.
  if (height_ > 0) return height_;
  return Info() ? Info()->itemHeight : 24;
}

int CListElementUI::GetIndex() const { return owner_ ? owner_->GetRowIndex(this) : -1; }

std::string CListElementUI::SetIcon(const std::string& spec) {
  std::string error = SetImage(icon_, "icon", spec);
  Invalidate();
  return error;
}

// The box is centred vertically in the first column's cell and starts at the left text padding:
// cell top 0, height 24, box 17 gives top 3 (7/2 truncated).
UiRect CListElementUI::CheckBoxRect() const {
  const ListInfo* info = Info();
  if (!info || !info->showCheckBox || !owner_) return {};
  UiRect cell = owner_->ColumnRect(0, rect_);
  int top = cell.top + (cell.Height() - info->checkBoxSize.cy) / 2;
  int left = cell.left + info->textPadding.left;
  return UiRect(left, top, left + info->checkBoxSize.cx, top + info->checkBoxSize.cy);
}

UiRect CListElementUI::IconRect() const {
  const ListInfo* info = Info();
  // No icon rectangle without an icon image or with an icon width of zero or less.
  if (!info || icon_.IsEmpty() || info->iconSize.cx <= 0 || !owner_) return {};
  UiRect cell = owner_->ColumnRect(0, rect_);
  UiRect check = CheckBoxRect();
  // The icon follows the check box with a 2 px gap, or takes its place at the padding when there
  // is no box.
  int left = check.IsEmpty() ? cell.left + info->textPadding.left : check.right + 2;
  int top = cell.top + (cell.Height() - info->iconSize.cy) / 2;
  return UiRect(left, top, left + info->iconSize.cx, top + info->iconSize.cy);
}

void CListElementUI::DoEvent(UiEvent& event) {
  switch (event.type) {
    case UiEventType::ButtonDown: {
      if (!enabled_ || !owner_) return;
      // Index is taken before any notification so it names the row that was clicked.
      int index = GetIndex();
      // A press on the check box only toggles it: no "itemclick" and no selection change.
      if (CheckBoxRect().Contains(event.pt)) {
        ToggleCheck();
        return;
      }
      // owner_ is read into a local before the handler runs, so nothing of this row is read after
      // SendNotify.
      CListUI* owner = owner_;
      SendNotify("itemclick", static_cast<uintptr_t>(index));
      // A handler may have changed the rows: select by index, not by this.
      if (index >= 0 && index < owner->GetRowCount()) owner->SelectItem(index);
      return;
    }
    case UiEventType::DoubleClick:
      // A double click notifies but does not change the selection.
      if (enabled_) SendNotify("list_item_dbclick", static_cast<uintptr_t>(GetIndex()));
      return;
    case UiEventType::ButtonUp:
    // These stop here so CControlUI does not handle them for rows.
    case UiEventType::MouseMove:
      return;
    default:
      CControlUI::DoEvent(event);
  }
}

void CListElementUI::ToggleCheck() {
  checked_ = !checked_;
  Invalidate();
  // lParam carries the new state: 1 checked, 0 unchecked.
  SendNotify("list_check_click", static_cast<uintptr_t>(GetIndex()), checked_ ? 1 : 0);
}

void CListElementUI::PaintBk(IRender& render) {
  const ListInfo* info = Info();
  // A row with no list paints as a plain control.
  if (!info) return CControlUI::PaintBk(render);
  int index = GetIndex();
  UiColor bk = info->bkColor;
  // Background order: list colour, alternate colour on odd rows, the row's own colour, then
  // selected or hot colour. Index -1 gives -1 % 2 == -1, so an ownerless index never alternates.
  if (info->altBkColor && index % 2 == 1) bk = info->altBkColor;
  if (bkColor_) bk = bkColor_;
  if (selected_ && info->selectedBkColor) bk = info->selectedBkColor;
  else if (hot_ && info->hotBkColor) bk = info->hotBkColor;
  if (bk) render.FillRect(rect_, bk);
  if (selected_ && !info->selectedImage.IsEmpty()) DrawImage(render, info->selectedImage);
  else if (hot_ && !info->hotImage.IsEmpty()) DrawImage(render, info->hotImage);
  DrawImage(render, bkImage_);
  // A 1 px line along the row's bottom edge.
  if (info->lineColor) render.FillRect(UiRect(rect_.left, rect_.bottom - 1, rect_.right, rect_.bottom), info->lineColor);
  if (info->showCheckBox) {
    const ImageSpec& box = checked_ ? info->checkedImage : info->uncheckedImage;
    if (!box.IsEmpty()) DrawImageSpec(render, box, CheckBoxRect());
  }
  UiRect icon = IconRect();
  if (!icon.IsEmpty()) DrawImageSpec(render, icon_, icon);
}

void* CListTextElementUI::GetInterface(const std::string& name) {
  return name == "ListTextElement" ? this : CListElementUI::GetInterface(name);
}

std::string CListTextElementUI::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "text") {
    // The "text" attribute fills column 0.
    SetText(0, value);
    return {};
  }
  return CListElementUI::SetAttribute(name, value);
}

const std::string& CListTextElementUI::GetText(int column) const {
  // Out-of-range columns get a reference to one static empty string, so callers always receive a
  // valid reference.
  static const std::string empty;
  return column >= 0 && static_cast<size_t>(column) < texts_.size() ? texts_[static_cast<size_t>(column)]
                                                                     : empty;
}

void CListTextElementUI::SetText(int column, const std::string& text) {
  // Columns outside 0..1000 are ignored, which bounds how far texts_ can grow; column 0 also
  // becomes the control's own text.
  if (column < 0 || column > 1000) return;
  if (static_cast<size_t>(column) >= texts_.size()) texts_.resize(static_cast<size_t>(column) + 1);
  texts_[static_cast<size_t>(column)] = text;
  if (column == 0) text_ = text;
  Invalidate();
}

void CListTextElementUI::PaintText(IRender& render) {
  const ListInfo* info = Info();
  if (!info || !owner_) return;
  UiColor color = info->textColor;
  if (!enabled_) color = info->disabledTextColor;
  else if (selected_ && info->selectedTextColor) color = info->selectedTextColor;
  else if (hot_ && info->hotTextColor) color = info->hotTextColor;
  // Draws at most as many cells as there are both columns and stored texts; with no visible header
  // there is one column.
  int columns = std::max(1, owner_->GetColumnCount());
  // The icon rectangle when there is one, else the check box rectangle, which may itself be empty.
  const UiRect lead = IconRect().IsEmpty() ? CheckBoxRect() : IconRect();
  for (int c = 0; c < columns && static_cast<size_t>(c) < texts_.size(); ++c) {
    UiRect cell = owner_->ColumnRect(c, rect_).Deflate(info->textPadding);
    // The check box and icon may reach into the next column: text starts after them.
    if (!lead.IsEmpty() && cell.left < lead.right + 4) cell.left = std::min(cell.right, lead.right + 4);
    DrawControlText(render, manager_, cell, texts_[static_cast<size_t>(c)], info->font, color,
                    owner_->ColumnTextStyle(c), info->showHtml);
  }
}

// ------------------------------------------------------------------ list

CListUI::CListUI() {
  // The layout owns the body; body_ is a raw pointer kept for direct use. The vertical scroll bar
  // belongs to the body.
  auto body = std::make_unique<CListBodyUI>();
  body_ = body.get();
  body_->EnableVScrollBar(true);
  CVerticalLayoutUI::AddAt(std::move(body), 0);
}

void* CListUI::GetInterface(const std::string& name) {
  return name == "List" ? this : CVerticalLayoutUI::GetInterface(name);
}

std::string CListUI::SetAttribute(const std::string& name, const std::string& value) {
  ListInfo& i = info_;
  bool b = false;
  // "itemheight" must be at least 1 and "itemfont" in -1..1000.
  if (name == "itemheight") return ParseInt(value, i.itemHeight, 1) ? "" : BadValue(name, value);
  if (name == "itemfont") return ParseInt(value, i.font, -1, 1000) ? "" : BadValue(name, value);
  if (name == "itemtextpadding") return ParseRect(value, i.textPadding) ? "" : BadValue(name, value);
  if (name == "itemtextcolor") return SetColor(i.textColor, name, value);
  if (name == "itemselectedtextcolor") return SetColor(i.selectedTextColor, name, value);
  if (name == "itemhottextcolor") return SetColor(i.hotTextColor, name, value);
  if (name == "itemdisabledtextcolor") return SetColor(i.disabledTextColor, name, value);
  if (name == "itembkcolor") return SetColor(i.bkColor, name, value);
  if (name == "itemaltbkcolor") return SetColor(i.altBkColor, name, value);
  if (name == "itemhotbkcolor") return SetColor(i.hotBkColor, name, value);
  if (name == "itemselectedbkcolor") return SetColor(i.selectedBkColor, name, value);
  if (name == "itemlinecolor") return SetColor(i.lineColor, name, value);
  if (name == "itemhotimage") return SetImage(i.hotImage, name, value);
  if (name == "itemselectedimage") return SetImage(i.selectedImage, name, value);
  if (name == "itemshowhtml") return ParseBool(value, i.showHtml) ? "" : BadValue(name, value);
  if (name == "itemcheckbox") return ParseBool(value, i.showCheckBox) ? "" : BadValue(name, value);
  if (name == "itemcheckboxsize") return ParseSize(value, i.checkBoxSize) ? "" : BadValue(name, value);
  if (name == "itemcheckedimage") return SetImage(i.checkedImage, name, value);
  if (name == "itemuncheckedimage") return SetImage(i.uncheckedImage, name, value);
  if (name == "itemiconsize") return ParseSize(value, i.iconSize) ? "" : BadValue(name, value);
  if (name == "itemalign") {
    i.textStyle &= ~(kAlignCenter | kAlignRight);
    if (value == "center") i.textStyle |= kAlignCenter;
    else if (value == "right") i.textStyle |= kAlignRight;
    return {};
  }
  if (name == "itemendellipsis") {
    if (!ParseBool(value, b)) return BadValue(name, value);
    i.textStyle = b ? (i.textStyle | kEndEllipsis) : (i.textStyle & ~kEndEllipsis);
    return {};
  }
  if (name == "header") {
    if (!ParseBool(value, b)) return BadValue(name, value);
    // Without a header the value is checked but has no effect.
    if (header_) header_->SetVisible(b);
    return {};
  }
  // Every "vscrollbar…" name goes whole to the body, which owns the vertical bar. The exact
  // "hscrollbar" switch is tested before the prefix, and other "hscrollbar…" names go to hscroll_
  // with the prefix cut off.
  if (name.compare(0, 10, "vscrollbar") == 0) return body_->SetAttribute(name, value);
  if (name == "hscrollbar") return ParseBool(value, hscrollEnabled_) ? "" : BadValue(name, value);
  if (name.compare(0, 10, "hscrollbar") == 0) return hscroll_.SetAttribute(name.substr(10), value);
  return CVerticalLayoutUI::SetAttribute(name, value);
}

void CListUI::Init() {
  // The layout's HScrollBar default styles the bar (checked when the layout was read).
  if (const std::string* d = manager_ ? manager_->GetDefaultAttributeList("HScrollBar") : nullptr)
    hscroll_.ApplyAttributeList(*d);
}

bool CListUI::Add(std::unique_ptr<CControlUI> control) { return AddAt(std::move(control), -1); }

bool CListUI::AddAt(std::unique_ptr<CControlUI> control, int index) {
  if (!control) return false;
  // A header replaces any previous one and goes to index 0 of the list's own layout, ahead of the
  // body; the index argument is not used for it. A header with no fixed height gets 24.
  if (control->GetInterface("ListHeader")) {
    if (header_) CVerticalLayoutUI::Remove(header_);
    header_ = static_cast<CListHeaderUI*>(control.get());
    if (header_->GetFixedHeight() == 0) header_->SetFixedHeight(24);
    return CVerticalLayoutUI::AddAt(std::move(control), 0);
  }
  // Any other control becomes a row in the body; a negative index appends.
  if (index < 0) index = body_->GetCount();
  return body_->AddAt(std::move(control), index);
}

CListElementUI* CListUI::GetRow(int index) const {
  CControlUI* c = body_->GetItemAt(index);
  // Null when the index is out of range or the child is not a row.
  return c ? static_cast<CListElementUI*>(c->GetInterface("ListItem")) : nullptr;
}

bool CListUI::AddRow(std::unique_ptr<CListElementUI> row) { return body_->Add(std::move(row)); }

bool CListUI::RemoveRow(int index) {
  CControlUI* row = body_->GetItemAt(index);
  if (!row) return false;
  // Keeps curSel_ on the same row: with curSel_ 5, removing row 2 makes it 4; removing row 5
  // clears it.
  if (index == curSel_) curSel_ = -1;
  else if (index < curSel_) --curSel_;
  return body_->Remove(row);
}

void CListUI::RemoveAllRows() {
  curSel_ = -1;
  body_->RemoveAll();
}

bool CListUI::SelectItem(int index, bool notify) {
  // Accepts -1..count-1; choosing the current row returns true without a notification. The old row
  // is deselected before the new one is selected; an old index of -1 reaches lParam as the largest
  // uintptr_t.
  if (index < -1 || index >= GetRowCount()) return false;
  if (index == curSel_) return true;
  int old = curSel_;
  if (CListElementUI* prev = GetRow(old)) prev->SetSelectedState(false);
  curSel_ = index;
  if (CListElementUI* row = GetRow(index)) row->SetSelectedState(true);
  if (notify) SendNotify("itemselect", static_cast<uintptr_t>(index), static_cast<uintptr_t>(old));
  return true;
}

void CListUI::SortItems(const std::function<bool(const CListElementUI&, const CListElementUI&)>& less) {
  // The selected row is remembered before sorting and looked up afterwards, so the selection
  // follows the row. Non-row children compare as equal.
  CControlUI* selected = GetRow(curSel_);
  body_->SortItems([&less](const CControlUI* a, const CControlUI* b) {
    const auto* ra = static_cast<const CListElementUI*>(const_cast<CControlUI*>(a)->GetInterface("ListItem"));
    const auto* rb = static_cast<const CListElementUI*>(const_cast<CControlUI*>(b)->GetInterface("ListItem"));
    if (!ra || !rb) return false;
    return less(*ra, *rb);
  });
  curSel_ = selected ? body_->GetItemIndex(selected) : -1;
}

int CListUI::GetColumnCount() const {
  return header_ && header_->IsVisible() ? header_->GetCount() : 1;
}

UiRect CListUI::ColumnRect(int column, const UiRect& row) const {
  // With no visible header the whole row is one cell; otherwise the cell is the row clipped to
  // that header item's left and right. A column with no header item gives an empty rectangle.
  // Header and rows are shifted by the same scroll, so the edges line up.
  if (!header_ || !header_->IsVisible() || header_->GetCount() == 0) return row;
  CControlUI* item = header_->GetItemAt(column);
  if (!item) return {};
  return UiRect(std::max(row.left, item->GetPos().left), row.top, std::min(row.right, item->GetPos().right),
                row.bottom);
}

unsigned CListUI::ColumnTextStyle(int column) const {
  unsigned style = info_.textStyle;
  CControlUI* item = header_ ? header_->GetItemAt(column) : nullptr;
  auto* headerItem = item ? static_cast<CListHeaderItemUI*>(item->GetInterface("ListHeaderItem")) : nullptr;
  // The column's alignment replaces the list's centre and right bits; the other style bits stay.
  if (headerItem && headerItem->GetItemAlign() >= 0)
    style = (style & ~static_cast<unsigned>(kAlignCenter | kAlignRight)) | static_cast<unsigned>(headerItem->GetItemAlign());
  return style;
}

void CListUI::EnsureVisible(int index) {
  CListElementUI* row = GetRow(index);
  if (!row) return;
  // Layout runs first so the row's position is current before the body scrolls to it.
  if (manager_) manager_->LayoutIfNeeded();
  body_->ScrollIntoView(row->GetPos());
}

void CListUI::PlaceParts(int hscrollPos, bool withHScroll) {
  // The header takes the top of the inner area (no taller than it), the body the rest down to the
  // bar strip; both shift left by hscrollPos. The header is as wide as its columns or the list:
  // inner 0..300, columns 500, hscrollPos 100 gives -100..400.
  UiRect inner = rect_.Deflate(inset_);
  const bool hasHeader = header_ && header_->IsVisible();
  int headerHeight = hasHeader ? std::min(header_->GetFixedHeight(), inner.Height()) : 0;
  int columns = hasHeader ? header_->ColumnsWidth() : 0;
  int barHeight = withHScroll ? hscroll_.GetWidth() : 0;
  int bodyTop = inner.top + headerHeight;
  body_->SetRowSpan(hscrollPos, columns);
  // std::max keeps the body's height from going negative when the bar is taller than the space
  // left.
  body_->SetPos(UiRect(inner.left, bodyTop, inner.right, std::max(bodyTop, inner.bottom - barHeight)));
  if (hasHeader)
    header_->SetPos(UiRect(inner.left - hscrollPos, inner.top, inner.left - hscrollPos + std::max(inner.Width(), columns),
                           inner.top + headerHeight));
}

// First pass: no bar and range 0, which hides it. If the bar is off or the columns fit, that
// layout stands.
void CListUI::SetPos(const UiRect& rc) {
  CControlUI::SetPos(rc);
  // The old position is saved before SetRange(0, 0) resets the bar.
  int pos = hscroll_.GetPos();
  hscroll_.SetRange(0, 0);
  PlaceParts(0, false);
  int columns = header_ && header_->IsVisible() ? header_->ColumnsWidth() : 0;
  if (!hscrollEnabled_ || columns <= body_->ViewRect().Width()) return;
  // The bar takes a strip at the bottom, which may bring the vertical bar.
  PlaceParts(0, true);
  // Range is the overflow and page the view: columns 500, view 280 gives SetRange(220, 280).
  // Layout is redone at the resulting position.
  int view = body_->ViewRect().Width();
  hscroll_.SetRange(columns - view, view);
  hscroll_.SetScrollPos(pos);
  PlaceParts(hscroll_.GetPos(), true);
}

void CListUI::SetHScrollPos(int pos) {
  // Nothing happens while the bar is hidden or when SetScrollPos reports no change.
  if (!IsHScrollVisible() || !hscroll_.SetScrollPos(pos)) return;
  PlaceParts(hscroll_.GetPos(), true);
  Invalidate();
}

UiRect CListUI::GetHScrollBarRect() const {
  if (!IsHScrollVisible()) return {};
  UiRect inner = rect_.Deflate(inset_);
  // The strip along the bottom of the inner area, stopping short of the body's vertical bar.
  return UiRect(inner.left, inner.bottom - hscroll_.GetWidth(), inner.right - body_->GetScrollBarRect().Width(),
                inner.bottom);
}

CControlUI* CListUI::FindControlAt(UiPoint pt) {
  // The bar is not a child control, so the list claims hits on it itself.
  if (visible_ && GetHScrollBarRect().Contains(pt)) return this;
  return CVerticalLayoutUI::FindControlAt(pt);
}

void CListUI::DoEvent(UiEvent& event) {
  // The bar rectangle is taken once, before any move changes the layout.
  const UiRect bar = GetHScrollBarRect();
  bool moved = false;
  switch (event.type) {
    case UiEventType::KeyDown:
      // Keys go to OnKey, which reports whether it used the key.
      event.handled = OnKey(event.key);
      return;
    case UiEventType::ButtonDown:
      // Only a press inside the bar starts a bar drag; other presses go on to the children.
      if (!bar.Contains(event.pt)) break;
      hscrollDragging_ = true;
      moved = hscroll_.OnButtonDown(bar, event.pt);
      break;
    case UiEventType::MouseMove:
      if (!hscrollDragging_) break;
      moved = hscroll_.OnMouseMove(bar, event.pt);
      break;
    case UiEventType::ButtonUp:
      if (!hscrollDragging_) break;
      hscrollDragging_ = false;
      hscroll_.OnButtonUp();
      Invalidate();
      return;
    default:
      break;
  }
  if (hscrollDragging_) {
    // The bar has the mouse: the rows see nothing of it.
    if (moved) {
      PlaceParts(hscroll_.GetPos(), true);
      Invalidate();
    }
    return;
  }
  CVerticalLayoutUI::DoEvent(event);
}

void CListUI::Paint(IRender& render, const UiRect& clip) {
  CVerticalLayoutUI::Paint(render, clip);
  UiRect bar = GetHScrollBarRect();
  // The bar is painted after the children, clipped to its overlap with the repaint area.
  if (!visible_ || bar.Intersect(clip).IsEmpty()) return;
  render.PushClip(bar.Intersect(clip));
  hscroll_.Paint(render, bar, hot_);
  render.PopClip();
}

UiRect CListUI::FocusMarkRect() const {
  UiRect view = body_->ViewRect().Intersect(rect_);
  CListElementUI* row = GetRow(curSel_);
  UiRect mark = row && row->IsVisible() ? row->GetPos().Intersect(view) : UiRect();
  // The visible part of the selected row, shrunk by 1 px; with none, the whole list shrunk by 2
  // px.
  return mark.IsEmpty() ? rect_.Deflate(UiRect(2, 2, 2, 2)) : mark.Deflate(UiRect(1, 1, 1, 1));
}

// View height 200 with itemHeight 24 gives 8 rows; never less than 1.
int CListUI::RowsPerPage() const { return std::max(1, body_->ViewRect().Height() / std::max(1, info_.itemHeight)); }

namespace {

// The row `steps` visible rows away from `from` in the direction of the
// sign (rows under a collapsed node are hidden and skipped); stops at the
// last visible row on the way. -1 when no row is visible that way.
int StepVisibleRows(const CListUI& list, int from, int steps) {
  // Starts next to `from` and counts only visible rows, remembering the last one found, so hitting
  // an end returns the farthest row reached: from 3, steps -5, rows 0..2 visible gives 0.
  const int direction = steps < 0 ? -1 : 1;
  int found = -1;
  for (int i = from + direction, left = std::abs(steps); i >= 0 && i < list.GetRowCount() && left > 0; i += direction) {
    if (!list.GetRow(i)->IsVisible()) continue;
    found = i;
    --left;
  }
  return found;
}

}  // namespace

bool CListUI::OnKey(int key) {
  const int count = GetRowCount();
  int target = -1;
  switch (key) {
    // With no selection Up starts past the end and lands on the last visible row; Down starts at
    // -1 and lands on the first.
    case kKeyUp: target = StepVisibleRows(*this, curSel_ < 0 ? count : curSel_, -1); break;
    case kKeyDown: target = StepVisibleRows(*this, curSel_, 1); break;
    case kKeyPageUp: target = StepVisibleRows(*this, curSel_ < 0 ? count : curSel_, -RowsPerPage()); break;
    case kKeyPageDown: target = StepVisibleRows(*this, curSel_, RowsPerPage()); break;
    // Home steps once forward from before the first row, End once back from past the last.
    case kKeyHome: target = StepVisibleRows(*this, -1, 1); break;
    case kKeyEnd: target = StepVisibleRows(*this, count, -1); break;
    case kKeySpace: {
      CListElementUI* row = GetRow(curSel_);
      // Space is used only when check boxes are shown and the selected row exists and is enabled.
      if (!row || !info_.showCheckBox || !row->IsEnabled()) return false;
      row->ToggleCheck();
      return true;
    }
    case kKeyLeft:
    case kKeyRight:
      if (!IsHScrollVisible()) return false;
      // Each arrow moves by the bar's line size.
      SetHScrollPos(GetHScrollPos() + (key == kKeyLeft ? -1 : 1) * hscroll_.GetLineSize());
      return true;
    default:
      return false;
  }
  // Navigation keys count as used even when no row was found; the selection then stays as it was.
  if (target >= 0) {
    SelectItem(target);
    EnsureVisible(target);
  }
  return true;
}

}  // namespace DuiLib
