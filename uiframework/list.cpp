#include "uiframework/list.h"

#include <algorithm>

#include "uiframework/attribute_values.h"
#include "uiframework/paint_manager.h"

namespace DuiLib {

// --------------------------------------------------------- header items

void* CListHeaderItemUI::GetInterface(const std::string& name) {
  return name == "ListHeaderItem" ? this : CControlUI::GetInterface(name);
}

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
    textStyle_ = b ? (textStyle_ | kEndEllipsis) : (textStyle_ & ~kEndEllipsis);
    return {};
  }
  if (name == "align") {
    textStyle_ &= ~(kAlignCenter | kAlignRight);
    if (value == "center") textStyle_ |= kAlignCenter;
    else if (value == "right") textStyle_ |= kAlignRight;
    return {};
  }
  return CControlUI::SetAttribute(name, value);
}

UiRect CListHeaderItemUI::SeparatorRect() const {
  return UiRect(rect_.right - sepWidth_, rect_.top, rect_.right, rect_.bottom);
}

void CListHeaderItemUI::DoEvent(UiEvent& event) {
  switch (event.type) {
    case UiEventType::ButtonDown: {
      if (!enabled_) return;
      UiRect grip = SeparatorRect();
      grip.left -= 4;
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
      if (dragging_) SetFixedWidth(std::clamp(dragStartWidth_ + event.pt.x - dragStartX_, 16, kMaxLayoutValue));
      return;
    case UiEventType::ButtonUp:
      if (dragging_) {
        dragging_ = false;
        if (parent_ && parent_->GetParent()) parent_->GetParent()->NeedUpdate();
        return;
      }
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
  if (pushed_ && !pushedImage_.IsEmpty()) DrawImage(render, pushedImage_);
  else if (hot_ && !hotImage_.IsEmpty()) DrawImage(render, hotImage_);
  else DrawImage(render, normalImage_);
  if (!sepImage_.IsEmpty()) DrawImageSpec(render, sepImage_, SeparatorRect());
}

void CListHeaderItemUI::PaintText(IRender& render) {
  DrawControlText(render, manager_, rect_.Deflate(textPadding_), text_, font_,
               textColor_ ? textColor_ : 0xFF000000, textStyle_, showHtml_);
}

void* CListHeaderUI::GetInterface(const std::string& name) {
  return name == "ListHeader" ? this : CHorizontalLayoutUI::GetInterface(name);
}

// ------------------------------------------------------------------ rows

void* CListElementUI::GetInterface(const std::string& name) {
  return name == "ListItem" ? this : CControlUI::GetInterface(name);
}

void CListElementUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  CControlUI::SetManager(manager, parent);
  owner_ = nullptr;
  if (parent && parent->GetParent())
    owner_ = static_cast<CListUI*>(parent->GetParent()->GetInterface("List"));
}

const ListInfo* CListElementUI::Info() const { return owner_ ? &owner_->GetListInfo() : nullptr; }

int CListElementUI::GetFixedHeight() const {
  if (height_ > 0) return height_;
  return Info() ? Info()->itemHeight : 24;
}

int CListElementUI::GetIndex() const { return owner_ ? owner_->GetRowIndex(this) : -1; }

std::string CListElementUI::SetIcon(const std::string& spec) {
  std::string error = SetImage(icon_, "icon", spec);
  Invalidate();
  return error;
}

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
  if (!info || icon_.IsEmpty() || info->iconSize.cx <= 0 || !owner_) return {};
  UiRect cell = owner_->ColumnRect(0, rect_);
  UiRect check = CheckBoxRect();
  int left = check.IsEmpty() ? cell.left + info->textPadding.left : check.right + 2;
  int top = cell.top + (cell.Height() - info->iconSize.cy) / 2;
  return UiRect(left, top, left + info->iconSize.cx, top + info->iconSize.cy);
}

void CListElementUI::DoEvent(UiEvent& event) {
  switch (event.type) {
    case UiEventType::ButtonDown: {
      if (!enabled_ || !owner_) return;
      int index = GetIndex();
      if (CheckBoxRect().Contains(event.pt)) {
        checked_ = !checked_;
        Invalidate();
        SendNotify("list_check_click", static_cast<uintptr_t>(index), checked_ ? 1 : 0);
        return;
      }
      CListUI* owner = owner_;
      SendNotify("itemclick", static_cast<uintptr_t>(index));
      // A handler may have changed the rows: select by index, not by this.
      if (index >= 0 && index < owner->GetRowCount()) owner->SelectItem(index);
      return;
    }
    case UiEventType::DoubleClick:
      if (enabled_) SendNotify("list_item_dbclick", static_cast<uintptr_t>(GetIndex()));
      return;
    case UiEventType::ButtonUp:
    case UiEventType::MouseMove:
      return;
    default:
      CControlUI::DoEvent(event);
  }
}

void CListElementUI::PaintBk(IRender& render) {
  const ListInfo* info = Info();
  if (!info) return CControlUI::PaintBk(render);
  int index = GetIndex();
  UiColor bk = info->bkColor;
  if (info->altBkColor && index % 2 == 1) bk = info->altBkColor;
  if (bkColor_) bk = bkColor_;
  if (selected_ && info->selectedBkColor) bk = info->selectedBkColor;
  else if (hot_ && info->hotBkColor) bk = info->hotBkColor;
  if (bk) render.FillRect(rect_, bk);
  if (selected_ && !info->selectedImage.IsEmpty()) DrawImage(render, info->selectedImage);
  else if (hot_ && !info->hotImage.IsEmpty()) DrawImage(render, info->hotImage);
  DrawImage(render, bkImage_);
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
    SetText(0, value);
    return {};
  }
  return CListElementUI::SetAttribute(name, value);
}

const std::string& CListTextElementUI::GetText(int column) const {
  static const std::string empty;
  return column >= 0 && static_cast<size_t>(column) < texts_.size() ? texts_[static_cast<size_t>(column)]
                                                                     : empty;
}

void CListTextElementUI::SetText(int column, const std::string& text) {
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
  int columns = std::max(1, owner_->GetColumnCount());
  for (int c = 0; c < columns && static_cast<size_t>(c) < texts_.size(); ++c) {
    UiRect cell = owner_->ColumnRect(c, rect_).Deflate(info->textPadding);
    if (c == 0) {
      UiRect lead = IconRect().IsEmpty() ? CheckBoxRect() : IconRect();
      if (!lead.IsEmpty()) cell.left = std::min(cell.right, lead.right + 4);
    }
    DrawControlText(render, manager_, cell, texts_[static_cast<size_t>(c)], info->font, color, info->textStyle,
                 info->showHtml);
  }
}

// ------------------------------------------------------------------ list

CListUI::CListUI() {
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
    if (header_) header_->SetVisible(b);
    return {};
  }
  if (name.compare(0, 10, "vscrollbar") == 0) return body_->SetAttribute(name, value);
  return CVerticalLayoutUI::SetAttribute(name, value);
}

bool CListUI::Add(std::unique_ptr<CControlUI> control) { return AddAt(std::move(control), -1); }

bool CListUI::AddAt(std::unique_ptr<CControlUI> control, int index) {
  if (!control) return false;
  if (control->GetInterface("ListHeader")) {
    if (header_) CVerticalLayoutUI::Remove(header_);
    header_ = static_cast<CListHeaderUI*>(control.get());
    if (header_->GetFixedHeight() == 0) header_->SetFixedHeight(24);
    return CVerticalLayoutUI::AddAt(std::move(control), 0);
  }
  if (index < 0) index = body_->GetCount();
  return body_->AddAt(std::move(control), index);
}

CListElementUI* CListUI::GetRow(int index) const {
  CControlUI* c = body_->GetItemAt(index);
  return c ? static_cast<CListElementUI*>(c->GetInterface("ListItem")) : nullptr;
}

bool CListUI::AddRow(std::unique_ptr<CListElementUI> row) { return body_->Add(std::move(row)); }

bool CListUI::RemoveRow(int index) {
  CControlUI* row = body_->GetItemAt(index);
  if (!row) return false;
  if (index == curSel_) curSel_ = -1;
  else if (index < curSel_) --curSel_;
  return body_->Remove(row);
}

void CListUI::RemoveAllRows() {
  curSel_ = -1;
  body_->RemoveAll();
}

bool CListUI::SelectItem(int index, bool notify) {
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
  if (!header_ || !header_->IsVisible() || header_->GetCount() == 0) return row;
  CControlUI* item = header_->GetItemAt(column);
  if (!item) return {};
  return UiRect(std::max(row.left, item->GetPos().left), row.top, std::min(row.right, item->GetPos().right),
                row.bottom);
}

void CListUI::SetPos(const UiRect& rc) {
  CVerticalLayoutUI::SetPos(rc);
}

}  // namespace DuiLib
