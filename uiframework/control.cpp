/*
 * Implements the control tree: attribute parsing, invalidation, hit testing, events and painting.
 * It covers the base control, the containers with their vertical, horizontal and tab layouts, and
 * the label, button, option, progress and rich-edit leaves. SetAttribute passes each name down a
 * chain of subclasses to CControlUI, which reports an unknown name as an error. A container's
 * SetPos places floating children at their pos offsets and lays out flowing children through the
 * overridable LayoutChildren. It runs that layout again, narrower, once the vertical scroll bar
 * proves needed. Painting walks children first to last, and hit testing walks them last to first,
 * so the child drawn on top is hit first.
 */
#include "uiframework/control.h"

#include <algorithm>

#include "uiframework/attribute_values.h"
#include "uiframework/paint_manager.h"

namespace DuiLib {

namespace {

unsigned ParseAlign(const std::string& value, unsigned style, bool vertical) {
  // The bits of the axis being set are cleared before one is added, e.g. "right" after "center"
  // leaves only kAlignRight. Left and top are the absence of bits, so any unrecognised value
  // leaves the axis at left or top.
  unsigned mask = vertical ? (kAlignVCenter | kAlignBottom) : (kAlignCenter | kAlignRight);
  style &= ~mask;
  if (value == "center" || value == "vcenter") style |= vertical ? kAlignVCenter : kAlignCenter;
  else if (value == "right") style |= kAlignRight;
  else if (value == "bottom") style |= kAlignBottom;
  return style;
}

}  // namespace

void DrawControlText(IRender& render, CPaintManagerUI* manager, const UiRect& area, const std::string& text,
                     int font, UiColor color, unsigned style, bool html) {
  // Empty text, or a control outside any tree, draws nothing.
  if (text.empty() || !manager) return;
  if (html) {
    // Rich text needs a real font index, so a negative font falls back to the manager's default.
    // Plain text passes font unchanged to GetFont.
    DrawRichText(render, area, text, manager->GetFonts(), font >= 0 ? font : manager->GetDefaultFont(), color,
                 style);
  } else {
    render.DrawString(area, text, manager->GetFont(font), color, style);
  }
}

// ---------------------------------------------------------------- CControlUI

CControlUI::CControlUI() = default;

CControlUI::~CControlUI() {
  // The manager is told through ReleaseControl before the control is freed.
  if (manager_) manager_->ReleaseControl(this);
}

void* CControlUI::GetInterface(const std::string& name) {
  // Each subclass answers its own name and defers to its base. A control therefore answers for
  // every class in its chain, and callers cast the result, as SetProgress does with "Progress".
  return name == "Control" ? this : nullptr;
}

std::string CControlUI::ApplyAttributeList(const std::string& list) {
  // This goes through the virtual SetAttribute, so a style applied to a button also reaches the
  // button's own attributes.
  return ApplyAttributes(list, [this](const std::string& n, const std::string& v) { return SetAttribute(n, v); });
}

std::string CControlUI::SetAttribute(const std::string& name, const std::string& value) {
  bool b = false;
  int n = 0;
  if (name == "name") name_ = value;
  else if (name == "text") SetText(value);
  else if (name == "tooltip") tooltip_ = value;
  else if (name == "userdata") userdata_ = value;
  else if (name == "visible") { if (!ParseBool(value, b)) return BadValue(name, value); SetVisible(b); }
  else if (name == "enabled") { if (!ParseBool(value, b)) return BadValue(name, value); SetEnabled(b); }
  else if (name == "mouse") { if (!ParseBool(value, mouse_)) return BadValue(name, value); }
  else if (name == "tabstop") { if (!ParseBool(value, b)) return BadValue(name, value); tabStop_ = b ? 1 : 0; }
  else if (name == "float") { if (!ParseBool(value, float_)) return BadValue(name, value); }
  else if (name == "pos") {
    // pos is stored whatever float says. A positive width or height from it also becomes the fixed
    // size, e.g. "10,10,90,34" sets width 80 and height 24. A zero-sized side keeps the size set
    // before.
    if (!ParseRect(value, floatPos_)) return BadValue(name, value);
    // A flowing control takes its fixed size from pos.
    if (floatPos_.Width() > 0) width_ = floatPos_.Width();
    if (floatPos_.Height() > 0) height_ = floatPos_.Height();
  } else if (name == "padding") { if (!ParseRect(value, padding_)) return BadValue(name, value); }
  else if (name == "width") { if (!ParseInt(value, width_, 0)) return BadValue(name, value); }
  else if (name == "height") { if (!ParseInt(value, height_, 0)) return BadValue(name, value); }
  else if (name == "minwidth") { if (!ParseInt(value, minWidth_, 0)) return BadValue(name, value); }
  else if (name == "minheight") { if (!ParseInt(value, minHeight_, 0)) return BadValue(name, value); }
  else if (name == "maxwidth") { if (!ParseInt(value, maxWidth_, 0)) return BadValue(name, value); }
  else if (name == "maxheight") { if (!ParseInt(value, maxHeight_, 0)) return BadValue(name, value); }
  else if (name == "font") { if (!ParseInt(value, font_, -1, 1000)) return BadValue(name, value); }
  else if (name == "textcolor") return SetColor(textColor_, name, value);
  else if (name == "disabledtextcolor") return SetColor(disabledTextColor_, name, value);
  else if (name == "bkcolor") return SetColor(bkColor_, name, value);
  else if (name == "bordercolor") return SetColor(borderColor_, name, value);
  else if (name == "bordersize") { if (!ParseInt(value, borderSize_, 0, 100)) return BadValue(name, value); }
  else if (name == "bkimage") return SetImage(bkImage_, name, value);
  else if (name == "style") {
    // Styles are attribute lists kept by the manager. Before the control has a manager, any style
    // is reported as unknown.
    const std::string* style = manager_ ? manager_->GetStyle(value) : nullptr;
    if (!style) return "unknown style \"" + value + "\"";
    // The style's pairs go through the same setter, so a style that itself names a style is
    // applied in turn; the first error stops it.
    return ApplyAttributeList(*style);
  } else if (name == "tag") {
    // The value is limited to 0..kMaxLayoutValue before it is widened into the uintptr_t field.
    if (!ParseInt(value, n, 0, kMaxLayoutValue)) return BadValue(name, value);
    tag_ = static_cast<uintptr_t>(n);
  } else {
    // Each subclass falls through to here, so a name that no class in the chain knows is an error,
    // not ignored.
    return UnknownAttribute(name);
  }
  return {};
}

void CControlUI::SetText(const std::string& t) {
  // Setting the same text returns early, so repeated sets do not repaint.
  if (text_ == t) return;
  text_ = t;
  Invalidate();
}

void CControlUI::SetVisible(bool v) {
  if (visible_ == v) return;
  visible_ = v;
  // Visibility changes the parent's layout. So a new layout is requested and the parent's whole
  // area repainted, which also clears a control that just turned hidden.
  NeedParentUpdate();
}

void CControlUI::SetEnabled(bool e) {
  if (enabled_ == e) return;
  enabled_ = e;
  // A disabled control drops its hot and pushed looks, so they do not reappear when it is enabled
  // again.
  if (!e) hot_ = pushed_ = false;
  Invalidate();
}

bool CControlUI::IsReachable() const {
  // Reachable means enabled, laid out with a non-empty rect, and visible along with every
  // ancestor. Arrow keys in an option group skip any member that is not.
  if (!enabled_ || rect_.IsEmpty()) return false;
  for (const CControlUI* c = this; c; c = c->GetParent())
    if (!c->IsVisible()) return false;
  return true;
}

// The rect shrunk by 3 pixels on each side.
UiRect CControlUI::FocusMarkRect() const { return rect_.Deflate(UiRect(3, 3, 3, 3)); }

void CControlUI::SetHot(bool h) {
  if (hot_ == h) return;
  hot_ = h;
  Invalidate();
}

void CControlUI::SetPos(const UiRect& rc) {
  // A changed rect repaints the old area first, then the new one. An unchanged rect is repainted
  // once.
  if (rect_ != rc) Invalidate();
  rect_ = rc;
  Invalidate();
}

std::string CControlUI::SetBkImage(const std::string& spec) {
  std::string error = SetImage(bkImage_, "bkimage", spec);
  Invalidate();
  return error;
}

void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  // Only the links are set here. Containers override this to pass the same manager down to their
  // children, and options to move between groups.
  manager_ = manager;
  parent_ = parent;
}

bool CControlUI::RunNotifyHandlers(TNotifyUI& msg) {
  // Every handler runs. The result is true when at least one handler is registered, not when any
  // of them acted.
  for (auto& h : handlers_) h(msg);
  return !handlers_.empty();
}

CControlUI* CControlUI::FindControlAt(UiPoint pt) {
  // A control with its mouse flag off is transparent to hits. The point then goes on to the
  // containers and siblings below it.
  if (!visible_ || !rect_.Contains(pt) || !mouse_) return nullptr;
  return this;
}

CControlUI* CControlUI::FindByName(const std::string& name) {
  return name_ == name ? this : nullptr;
}

void CControlUI::DoEvent(UiEvent& event) {
  switch (event.type) {
    case UiEventType::MouseEnter:
      // Entering makes a control hot only while it is enabled, but leaving always clears it.
      if (enabled_) SetHot(true);
      break;
    case UiEventType::MouseLeave:
      SetHot(false);
      break;
    case UiEventType::Timer:
      // A timer event becomes a "timer" notification carrying the event's two parameters.
      SendNotify("timer", event.wParam, event.lParam);
      break;
    case UiEventType::ScrollWheel:
      // A leaf cannot scroll, so the wheel goes up to its parent, and on up the chain until a
      // container with a visible bar takes it.
      if (parent_) parent_->DoEvent(event);
      break;
    default:
      break;
  }
}

void CControlUI::Paint(IRender& render, const UiRect& clip) {
  if (!visible_ || rect_.Intersect(clip).IsEmpty()) return;
  // The visible part is pushed as the clip, so background, images, text and border cannot spill
  // past the rect or the caller's clip.
  render.PushClip(rect_.Intersect(clip));
  PaintBk(render);
  PaintStatusImage(render);
  PaintText(render);
  // The border is four bands of borderSize_ pixels inside the rect, drawn after the text. E.g. a
  // size of 2 on a rect 100 wide and 20 high fills rows 0-1 and 18-19 and columns 0-1 and 98-99; a
  // zero colour draws no border.
  if (borderSize_ > 0 && borderColor_) {
    int b = borderSize_;
    render.FillRect(UiRect(rect_.left, rect_.top, rect_.right, rect_.top + b), borderColor_);
    render.FillRect(UiRect(rect_.left, rect_.bottom - b, rect_.right, rect_.bottom), borderColor_);
    render.FillRect(UiRect(rect_.left, rect_.top, rect_.left + b, rect_.bottom), borderColor_);
    render.FillRect(UiRect(rect_.right - b, rect_.top, rect_.right, rect_.bottom), borderColor_);
  }
  render.PopClip();
}

void CControlUI::PaintBk(IRender& render) {
  // A zero colour means no background, so only a non-zero bkColor_ fills.
  if (bkColor_) render.FillRect(rect_, bkColor_);
  DrawImage(render, bkImage_);
}

bool CControlUI::DrawImage(IRender& render, const ImageSpec& spec) {
  // There is nothing to draw for an empty spec, and false reports that.
  if (spec.IsEmpty()) return false;
  return DrawImageSpec(render, spec, rect_);
}

void CControlUI::SendNotify(const std::string& type, uintptr_t wParam, uintptr_t lParam) {
  if (manager_) manager_->SendNotify(this, type, wParam, lParam);
}

void CControlUI::Invalidate() {
  // Hidden controls and controls outside any tree ask for no repaint. This is why SetVisible goes
  // through NeedParentUpdate instead.
  if (manager_ && visible_) manager_->Invalidate(rect_);
}

void CControlUI::NeedUpdate() {
  if (manager_) manager_->NeedUpdate();
  Invalidate();
}

void CControlUI::NeedParentUpdate() {
  if (manager_) {
    manager_->NeedUpdate();
    // A control without a parent repaints only its own rect.
    manager_->Invalidate(parent_ ? parent_->GetPos() : rect_);
  }
}

// -------------------------------------------------------------- CScrollBarUI

std::string CScrollBarUI::SetAttribute(const std::string& name, const std::string& value) {
  // A horizontal bar's thickness is its height.
  if (name == "width" || (horizontal_ && name == "height"))
    return ParseInt(value, width_, 0, 100) ? "" : BadValue(name, value);
  // The remaining names set colours and images. Those without a prefix reach the bar when a
  // container strips "vscrollbar" from them.
  if (name == "bkcolor") return SetColor(bkColor_, name, value);
  if (name == "thumbcolor") return SetColor(thumbColor_, name, value);
  if (name == "bkimage" || name == "bknormalimage") return SetImage(bkImage_, name, value);
  if (name == "thumbnormalimage") return SetImage(thumbImage_, name, value);
  if (name == "thumbhotimage") return SetImage(thumbHotImage_, name, value);
  // linesize must be at least 1. A container's wheel step is three times this per notch.
  if (name == "linesize") return ParseInt(value, lineSize_, 1) ? "" : BadValue(name, value);
  return UnknownAttribute(name);
}

std::string CScrollBarUI::ApplyAttributeList(const std::string& list) {
  return ApplyAttributes(list, [this](const std::string& n, const std::string& v) { return SetAttribute(n, v); });
}

void CScrollBarUI::SetRange(int range, int page) {
  // Negative inputs become 0, and the position is pulled back into the new range, e.g. a range of
  // 500 with pos 620 leaves pos 500.
  range_ = std::max(0, range);
  page_ = std::max(0, page);
  pos_ = std::clamp(pos_, 0, range_);
}

bool CScrollBarUI::SetScrollPos(int pos) {
  // The result tells whether the position moved, so callers lay out again only on a real change.
  int p = std::clamp(pos, 0, range_);
  if (p == pos_) return false;
  pos_ = p;
  return true;
}

UiRect CScrollBarUI::ThumbRect(const UiRect& track) const {
  int length = Length(track);
  // With nothing to scroll, or no track, the thumb fills the whole track.
  if (range_ <= 0 || length <= 0) return track;
  long long total = static_cast<long long>(range_) + page_;
  // The thumb takes page over range plus page of the track, but at least 16 pixels, or the whole
  // track if that is shorter. E.g. a track of 200 with range 600 and page 200 gives a thumb of 50;
  // at pos 300 it starts 150*300/600 = 75 pixels in. The products use long long so they do not
  // overflow.
  int thumb = std::max(std::min(length, 16), static_cast<int>(static_cast<long long>(length) * page_ / total));
  int start = Start(track) + static_cast<int>(static_cast<long long>(length - thumb) * pos_ / range_);
  if (horizontal_) return UiRect(start, track.top, start + thumb, track.bottom);
  return UiRect(track.left, start, track.right, start + thumb);
}

void CScrollBarUI::Paint(IRender& render, const UiRect& track, bool hot) {
  if (bkColor_) render.FillRect(track, bkColor_);
  if (!bkImage_.IsEmpty()) DrawImageSpec(render, bkImage_, track);
  UiRect thumb = ThumbRect(track);
  // The hot thumb image is used while the thumb is hot or being dragged, but only if one is set.
  const ImageSpec& image = (hot || dragging_) && !thumbHotImage_.IsEmpty() ? thumbHotImage_ : thumbImage_;
  if (!image.IsEmpty()) DrawImageSpec(render, image, thumb);
  else render.FillRect(thumb, thumbColor_);
}

bool CScrollBarUI::OnButtonDown(const UiRect& track, UiPoint pt) {
  UiRect thumb = ThumbRect(track);
  if (thumb.Contains(pt)) {
    dragging_ = true;
    // The grab offset keeps the same point of the thumb under the cursor while dragging. The press
    // itself does not scroll, so false is returned.
    dragOffset_ = Along(pt) - Start(thumb);
    return false;
  }
  // A press on the track beside the thumb moves one page toward the press: back when before the
  // thumb, forward when after it.
  return SetScrollPos(Along(pt) < Start(thumb) ? pos_ - page_ : pos_ + page_);
}

bool CScrollBarUI::OnMouseMove(const UiRect& track, UiPoint pt) {
  if (!dragging_) return false;
  UiRect thumb = ThumbRect(track);
  int travel = Length(track) - Length(thumb);
  if (travel <= 0) return false;
  long long start = Along(pt) - dragOffset_ - Start(track);
  // The thumb's new start is scaled from the travel onto the range, e.g. with a travel of 150 and
  // a range of 600, a thumb dragged 75 pixels in gives pos 300. A thumb filling the track cannot
  // move.
  return SetScrollPos(static_cast<int>(start * range_ / travel));
}

// -------------------------------------------------------------- CContainerUI

void* CContainerUI::GetInterface(const std::string& name) {
  return name == "Container" ? this : CControlUI::GetInterface(name);
}

std::string CContainerUI::SetAttribute(const std::string& name, const std::string& value) {
  bool b = false;
  // inset shrinks the area used for both the children and the scroll bar.
  if (name == "inset") return ParseRect(value, inset_) ? "" : BadValue(name, value);
  if (name == "childpadding") return ParseInt(value, childPadding_, 0) ? "" : BadValue(name, value);
  if (name == "vscrollbar") {
    if (!ParseBool(value, b)) return BadValue(name, value);
    vscrollEnabled_ = b;
    // Turning the bar on copies the manager's default "VScrollBar" list onto it, which needs a
    // manager. vscrollbar-prefixed attributes applied afterwards override those defaults.
    if (b && manager_) {
      if (const std::string* d = manager_->GetDefaultAttributeList("VScrollBar")) {
        std::string error = scroll_.ApplyAttributeList(*d);
        if (!error.empty()) return "default VScrollBar: " + error;
      }
    }
    return {};
  }
  // A name with more after the prefix goes to the bar without the prefix, e.g. "vscrollbarwidth"
  // becomes the bar's "width". The bare prefix is the on/off switch handled above.
  if (name.compare(0, 10, "vscrollbar") == 0 && name.size() > 10)  // e.g. vscrollbarwidth
    return scroll_.SetAttribute(name.substr(10), value);
  return CControlUI::SetAttribute(name, value);
}

bool CContainerUI::Add(std::unique_ptr<CControlUI> control) {
  return AddAt(std::move(control), GetCount());
}

bool CContainerUI::AddAt(std::unique_ptr<CControlUI> control, int index) {
  // index may equal the count, which appends. A null control or an index outside 0..count adds
  // nothing and returns false.
  if (!control || index < 0 || index > GetCount()) return false;
  // The child is linked to this tree before insertion, so its manager and parent are already set
  // when the layout is redone.
  control->SetManager(manager_, this);
  items_.insert(items_.begin() + index, std::move(control));
  NeedUpdate();
  return true;
}

bool CContainerUI::Remove(CControlUI* control) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->get() == control) {
      // Erasing destroys the control, whose destructor releases it from the manager.
      items_.erase(it);
      NeedUpdate();
      return true;
    }
  }
  return false;
}

std::unique_ptr<CControlUI> CContainerUI::Detach(CControlUI* control) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->get() != control) continue;
    std::unique_ptr<CControlUI> out = std::move(*it);
    items_.erase(it);
    // The control is released from the manager and unlinked before it is handed back. The caller
    // owns it from then on and may add it elsewhere.
    if (manager_) manager_->ReleaseControl(out.get());
    out->SetManager(nullptr, nullptr);
    NeedUpdate();
    return out;
  }
  return nullptr;
}

void CContainerUI::RemoveAll() {
  items_.clear();
  // The position goes back to the top, so a refilled container does not start scrolled.
  scroll_.SetScrollPos(0);
  NeedUpdate();
}

CControlUI* CContainerUI::GetItemAt(int i) const {
  return i >= 0 && i < GetCount() ? items_[static_cast<size_t>(i)].get() : nullptr;
}

int CContainerUI::GetItemIndex(const CControlUI* c) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == c) return static_cast<int>(i);
  return -1;
}

void CContainerUI::SortItems(const std::function<bool(const CControlUI*, const CControlUI*)>& less) {
  // stable_sort keeps the relative order of items that the predicate ranks equal.
  std::stable_sort(items_.begin(), items_.end(),
                   [&less](const std::unique_ptr<CControlUI>& a, const std::unique_ptr<CControlUI>& b) {
                     return less(a.get(), b.get());
                   });
  NeedUpdate();
}

void CContainerUI::SetScrollPos(int pos) {
  if (scroll_.SetScrollPos(pos)) {
    // Laying out again with the same rect applies the new position to the children.
    SetPos(rect_);
    Invalidate();
  }
}

void CContainerUI::ScrollIntoView(const UiRect& rect) {
  if (!IsVScrollVisible()) return;
  UiRect view = ContentRect(true);
  int pos = scroll_.GetPos();
  // A rect above the view, or taller than it, has its top aligned with the view's top. A rect
  // below has its bottom aligned with the view's bottom. E.g. a view spanning 100..300 and a rect
  // spanning 320..360 at pos 40 give pos 100.
  if (rect.top < view.top || rect.Height() > view.Height()) pos -= view.top - rect.top;
  else if (rect.bottom > view.bottom) pos += rect.bottom - view.bottom;
  SetScrollPos(pos);
}

UiRect CContainerUI::GetScrollBarRect() const {
  if (!IsVScrollVisible()) return {};
  UiRect inner = rect_.Deflate(inset_);
  // The bar lies inside the inset along the right edge, scroll_.GetWidth() wide and the full inner
  // height.
  return UiRect(inner.right - scroll_.GetWidth(), inner.top, inner.right, inner.bottom);
}

UiRect CContainerUI::ContentRect(bool withScrollBar) const {
  UiRect r = rect_.Deflate(inset_);
  // The content never becomes narrower than zero, even when the bar is wider than it.
  if (withScrollBar) r.right = std::max(r.left, r.right - scroll_.GetWidth());
  return r;
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  CControlUI::SetManager(manager, parent);
  // Children get the same manager, with this container as their parent.
  for (auto& item : items_) item->SetManager(manager, this);
}

void CContainerUI::PlaceFloat(CControlUI* child) {
  UiRect p = child->GetFloatPos();
  // pos gives the size unless a side of it is zero, which falls back to the child's fixed size.
  // Offsets count from the container's outer top-left, e.g. pos 10,5,90,25 in a container at
  // 100,200 gives 110,205 to 190,225.
  int w = p.Width() > 0 ? p.Width() : child->GetFixedWidth();
  int h = p.Height() > 0 ? p.Height() : child->GetFixedHeight();
  child->SetPos(UiRect(rect_.left + p.left, rect_.top + p.top, rect_.left + p.left + w,
                       rect_.top + p.top + h));
}

void CContainerUI::SetPos(const UiRect& rc) {
  CControlUI::SetPos(rc);
  // Floating children are placed from the outer rect and are never scrolled.
  for (auto& item : items_)
    if (item->IsVisible() && item->IsFloat()) PlaceFloat(item.get());
  if (!vscrollEnabled_) {
    scroll_.SetRange(0, 0);
    LayoutChildren(ContentRect(false), 0);
    return;
  }
  UiRect content = ContentRect(false);
  int needed = LayoutChildren(content, 0);
  // The first pass measures at full width. If the content fits, the range becomes 0 with the whole
  // height as the page, and this layout stands.
  if (needed <= content.Height()) {
    scroll_.SetRange(0, content.Height());
    return;
  }
  content = ContentRect(true);
  // Otherwise the children are laid out narrower by the bar's width, and the range becomes the
  // overflow, e.g. 900 needed in a 300-high view gives range 600 and page 300. The last pass
  // places them at the position clamped to that range.
  needed = LayoutChildren(content, scroll_.GetPos());
  scroll_.SetRange(needed - content.Height(), content.Height());
  if (scroll_.GetPos() > scroll_.GetRange()) {
    scroll_.SetScrollPos(scroll_.GetRange());
  }
  LayoutChildren(content, scroll_.GetPos());
}

int CContainerUI::LayoutChildren(const UiRect& content, int scrollPos) {
  // A plain container gives every flowing child the whole content area.
  for (auto& item : items_) {
    if (!item->IsVisible() || item->IsFloat()) continue;
    UiRect p = item->GetPadding();
    item->SetPos(UiRect(content.left + p.left, content.top + p.top - scrollPos, content.right - p.right,
                        content.bottom - p.bottom - scrollPos));
  }
  // The content height is returned, so the fit test in SetPos always passes and a plain container
  // never scrolls.
  return content.Height();
}

CControlUI* CContainerUI::FindControlAt(UiPoint pt) {
  if (!visible_ || !rect_.Contains(pt)) return nullptr;
  // A point on the bar hits the container itself, so the bar gets the events.
  if (GetScrollBarRect().Contains(pt)) return this;
  UiRect clip = ContentRect(IsVScrollVisible());
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    CControlUI* child = it->get();
    // Flowing children count only inside the content area, while floating ones are tried
    // everywhere. Children are tried last to first, matching the paint order in which later
    // children lie on top.
    if (!child->IsFloat() && !clip.Contains(pt)) continue;
    if (CControlUI* hit = child->FindControlAt(pt)) return hit;
  }
  // A point that hits no child hits the container only if its mouse flag is on.
  return mouse_ ? this : nullptr;
}

CControlUI* CContainerUI::FindByName(const std::string& name) {
  // The search is depth-first, and the first match in child order wins.
  if (name_ == name) return this;
  for (auto& item : items_)
    if (CControlUI* c = item->FindByName(name)) return c;
  return nullptr;
}

void CContainerUI::DoEvent(UiEvent& event) {
  if (vscrollEnabled_ && IsVScrollVisible()) {
    UiRect bar = GetScrollBarRect();
    bool moved = false;
    switch (event.type) {
      case UiEventType::ScrollWheel:
        // Each wheel notch of 120 moves three lines, e.g. a delta of -240 with line size 10
        // scrolls 60 down. The wheel stops here even when nothing moved.
        moved = scroll_.SetScrollPos(scroll_.GetPos() - event.wheelDelta / 120 * scroll_.GetLineSize() * 3);
        if (moved) {
          SetPos(rect_);
          Invalidate();
        }
        return;
      case UiEventType::ButtonDown:
        // Only a press on the bar reaches it. Moves and releases always go to the bar, so a drag
        // continues when the cursor leaves it.
        if (bar.Contains(event.pt)) moved = scroll_.OnButtonDown(bar, event.pt);
        break;
      case UiEventType::MouseMove:
        moved = scroll_.OnMouseMove(bar, event.pt);
        break;
      case UiEventType::ButtonUp:
        scroll_.OnButtonUp();
        break;
      default:
        break;
    }
    if (moved) {
      SetPos(rect_);
      Invalidate();
    }
    // With a visible bar, only enter, leave and timer events reach the base class. Without one,
    // every event does.
    if (event.type != UiEventType::MouseEnter && event.type != UiEventType::MouseLeave &&
        event.type != UiEventType::Timer)
      return;
  }
  CControlUI::DoEvent(event);
}

void CContainerUI::Paint(IRender& render, const UiRect& clip) {
  if (!visible_) return;
  UiRect area = rect_.Intersect(clip);
  if (area.IsEmpty()) return;
  CControlUI::Paint(render, clip);
  // Flowing children are clipped to the content inside the inset and bar, floating ones to the
  // whole visible area. The bar is drawn last, over the children.
  UiRect inner = area.Intersect(ContentRect(IsVScrollVisible()));
  render.PushClip(area);
  for (auto& item : items_) {
    if (!item->IsVisible()) continue;
    item->Paint(render, item->IsFloat() ? area : inner);
  }
  if (IsVScrollVisible()) scroll_.Paint(render, GetScrollBarRect(), hot_);
  render.PopClip();
}

// -------------------------------------------------- vertical and horizontal

namespace {

// Sizes along the layout's axis: fixed children keep theirs, the others share
// what is left (at least their minimum). Returns the sizes and the total.
struct AxisChild {
  CControlUI* control;
  int fixed;    // 0: stretches
  int minimum;
  int before;   // padding before and after along the axis
  int after;
};

std::vector<int> ShareAxis(const std::vector<AxisChild>& children, int available, int childPadding) {
  std::vector<int> sizes(children.size(), 0);
  int used = 0, stretchers = 0;
  for (size_t i = 0; i < children.size(); ++i) {
    used += children[i].before + children[i].after;
    if (i > 0) used += childPadding;
    // A fixed child takes its fixed size, raised to its minimum. Every child's padding and every
    // gap between children count as used.
    if (children[i].fixed > 0) {
      sizes[i] = std::max(children[i].fixed, children[i].minimum);
      used += sizes[i];
    } else {
      ++stretchers;
    }
  }
  // When every child is fixed, nothing is shared out, even if they overflow.
  if (stretchers == 0) return sizes;
  // What is left is split evenly, with the remainder going to the last stretching child, e.g. 100
  // left for three stretchers gives 33, 33 and 34. Each share is raised to that child's minimum,
  // so the sizes may add up to more than the space.
  int left = std::max(0, available - used);
  int share = left / stretchers, remainder = left % stretchers;
  for (size_t i = 0; i < children.size(); ++i) {
    if (children[i].fixed > 0) continue;
    // The pre-decrement reaches 0 only on the last stretcher, which picks up the remainder.
    int s = share + (--stretchers == 0 ? remainder : 0);
    sizes[i] = std::max(s, children[i].minimum);
  }
  return sizes;
}

}  // namespace

void* CVerticalLayoutUI::GetInterface(const std::string& name) {
  return name == "VerticalLayout" ? this : CContainerUI::GetInterface(name);
}

int CVerticalLayoutUI::LayoutChildren(const UiRect& content, int scrollPos) {
  std::vector<AxisChild> flow;
  for (auto& item : items_) {
    if (!item->IsVisible() || item->IsFloat()) continue;
    UiRect p = item->GetPadding();
    // Along a vertical layout, the fixed height is the size to keep, and a height of 0 stretches.
    flow.push_back({item.get(), item->GetFixedHeight(), item->GetMinHeight(), p.top, p.bottom});
  }
  std::vector<int> heights = ShareAxis(flow, content.Height(), childPadding_);
  // Children start above the content top by the scroll position, so scrolling moves them up.
  int y = content.top - scrollPos;
  for (size_t i = 0; i < flow.size(); ++i) {
    CControlUI* c = flow[i].control;
    UiRect p = c->GetPadding();
    // Across the axis, a child takes its fixed width, or else the content width less its side
    // padding, but never less than its minimum width.
    int w = c->GetFixedWidth() > 0 ? c->GetFixedWidth()
                                   : std::max(c->GetMinWidth(), content.Width() - p.left - p.right);
    y += p.top;
    c->SetPos(UiRect(content.left + p.left, y, content.left + p.left + w, y + heights[i]));
    y += heights[i] + p.bottom + childPadding_;
  }
  // The trailing gap is taken back, and the total height of the stack is returned for the
  // container's fit test. E.g. two children 40 high with childpadding 5 give 85.
  if (!flow.empty()) y -= childPadding_;
  return y + scrollPos - content.top;
}

void* CHorizontalLayoutUI::GetInterface(const std::string& name) {
  return name == "HorizontalLayout" ? this : CContainerUI::GetInterface(name);
}

int CHorizontalLayoutUI::LayoutChildren(const UiRect& content, int scrollPos) {
  std::vector<AxisChild> flow;
  for (auto& item : items_) {
    if (!item->IsVisible() || item->IsFloat()) continue;
    UiRect p = item->GetPadding();
    flow.push_back({item.get(), item->GetFixedWidth(), item->GetMinWidth(), p.left, p.right});
  }
  std::vector<int> widths = ShareAxis(flow, content.Width(), childPadding_);
  // A horizontal layout does not scroll along x; scrollPos moves its children up only.
  int x = content.left;
  int tallest = 0;
  for (size_t i = 0; i < flow.size(); ++i) {
    CControlUI* c = flow[i].control;
    UiRect p = c->GetPadding();
    int h = c->GetFixedHeight() > 0 ? c->GetFixedHeight()
                                    : std::max(c->GetMinHeight(), content.Height() - p.top - p.bottom);
    x += p.left;
    int top = content.top + p.top - scrollPos;
    c->SetPos(UiRect(x, top, x + widths[i], top + h));
    x += widths[i] + p.right + childPadding_;
    tallest = std::max(tallest, p.top + h + p.bottom);
  }
  // The tallest child with its top and bottom padding is returned, so the vertical bar appears
  // when the row is taller than the view.
  return tallest;
}

// -------------------------------------------------------------- CTabLayoutUI

void* CTabLayoutUI::GetInterface(const std::string& name) {
  return name == "TabLayout" ? this : CContainerUI::GetInterface(name);
}

std::string CTabLayoutUI::SetAttribute(const std::string& name, const std::string& value) {
  // selectedid only sets the index. Which page shows follows as pages are added.
  if (name == "selectedid") return ParseInt(value, selected_, 0) ? "" : BadValue(name, value);
  return CContainerUI::SetAttribute(name, value);
}

bool CTabLayoutUI::Add(std::unique_ptr<CControlUI> control) { return AddAt(std::move(control), GetCount()); }

bool CTabLayoutUI::AddAt(std::unique_ptr<CControlUI> control, int index) {
  CControlUI* c = control.get();
  if (!CContainerUI::AddAt(std::move(control), index)) return false;
  // An insert before the selected index moves the selection one along, so the same page stays
  // selected. The first page added to an empty layout does not move it.
  if (index <= selected_ && GetCount() > 1 && index != selected_) ++selected_;
  // The new page is visible only if it sits at the selected index, so every other page added
  // starts hidden.
  c->SetVisible(GetItemIndex(c) == selected_);
  return true;
}

bool CTabLayoutUI::Remove(CControlUI* control) {
  int index = GetItemIndex(control);
  if (!CContainerUI::Remove(control)) return false;
  // Removing a page before the selection keeps the same page selected. Removing the selected page
  // selects the one that took its place, or the new last page.
  if (index < selected_) --selected_;
  SelectItem(std::clamp(selected_, 0, std::max(0, GetCount() - 1)));
  return true;
}

bool CTabLayoutUI::SelectItem(int index) {
  if (index < 0 || index >= GetCount()) return false;
  selected_ = index;
  // Every page except the one at index is hidden.
  for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->SetVisible(i == index);
  NeedUpdate();
  return true;
}

int CTabLayoutUI::LayoutChildren(const UiRect& content, int scrollPos) {
  CControlUI* page = GetItemAt(selected_);
  // Only the selected page is laid out, over the whole content area, and the returned height means
  // the tab layout never shows its bar.
  if (page && page->IsVisible() && !page->IsFloat()) {
    UiRect p = page->GetPadding();
    page->SetPos(UiRect(content.left + p.left, content.top + p.top - scrollPos,
                        content.right - p.right, content.bottom - p.bottom - scrollPos));
  }
  return content.Height();
}

// ------------------------------------------------------------------ labels

void* CLabelUI::GetInterface(const std::string& name) {
  return name == "Label" ? this : CControlUI::GetInterface(name);
}

std::string CLabelUI::SetAttribute(const std::string& name, const std::string& value) {
  bool b = false;
  if (name == "align") textStyle_ = ParseAlign(value, textStyle_, false);
  else if (name == "valign") textStyle_ = ParseAlign(value, textStyle_, true);
  else if (name == "textpadding") return ParseRect(value, textPadding_) ? "" : BadValue(name, value);
  else if (name == "showhtml") return ParseBool(value, showHtml_) ? "" : BadValue(name, value);
  else if (name == "endellipsis" || name == "multiline" || name == "wordbreak") {
    if (!ParseBool(value, b)) return BadValue(name, value);
    // endellipsis toggles kEndEllipsis. multiline and wordbreak both toggle kWordBreak, and they
    // also clear kSingleLine when on and set it when off.
    unsigned flag = name == "endellipsis" ? kEndEllipsis : kWordBreak;
    textStyle_ = b ? (textStyle_ | flag) : (textStyle_ & ~flag);
    if (flag == kWordBreak) textStyle_ = b ? (textStyle_ & ~kSingleLine) : (textStyle_ | kSingleLine);
  } else {
    return CControlUI::SetAttribute(name, value);
  }
  return {};
}

UiRect CLabelUI::FocusMarkRect() const {
  // A left text padding of 16 or more leaves room before the text. The mark then starts 3 pixels
  // left of the text, no further right than the rect's right edge, and is inset by 1 on the other
  // sides.
  if (textPadding_.left < 16) return CControlUI::FocusMarkRect();
  return UiRect(std::min(rect_.right, rect_.left + textPadding_.left - 3), rect_.top + 1, rect_.right - 1,
                rect_.bottom - 1);
}

UiColor CLabelUI::CurrentTextColor() const {
  // A zero colour means unset, and the built-in defaults then apply for the disabled and enabled
  // cases.
  if (!enabled_) return disabledTextColor_ ? disabledTextColor_ : 0xFFA7A6AA;
  return textColor_ ? textColor_ : 0xFF000000;
}

void CLabelUI::PaintText(IRender& render) {
  DrawControlText(render, manager_, rect_.Deflate(textPadding_), text_, font_, CurrentTextColor(), textStyle_,
                  showHtml_);
}

void* CTextUI::GetInterface(const std::string& name) {
  return name == "Text" ? this : CLabelUI::GetInterface(name);
}

// ------------------------------------------------------------------ buttons

void* CButtonUI::GetInterface(const std::string& name) {
  return name == "Button" ? this : CLabelUI::GetInterface(name);
}

std::string CButtonUI::SetAttribute(const std::string& name, const std::string& value) {
  // Each state image has its own attribute. An empty value clears that image, so the next state
  // down is drawn.
  if (name == "normalimage") return SetImage(normalImage_, name, value);
  if (name == "hotimage") return SetImage(hotImage_, name, value);
  if (name == "pushedimage") return SetImage(pushedImage_, name, value);
  if (name == "disabledimage") return SetImage(disabledImage_, name, value);
  if (name == "foreimage") return SetImage(foreImage_, name, value);
  if (name == "hotforeimage") return SetImage(hotForeImage_, name, value);
  if (name == "hottextcolor") return SetColor(hotTextColor_, name, value);
  if (name == "pushedtextcolor") return SetColor(pushedTextColor_, name, value);
  return CLabelUI::SetAttribute(name, value);
}

void CButtonUI::DoEvent(UiEvent& event) {
  switch (event.type) {
    case UiEventType::ButtonDown:
    case UiEventType::DoubleClick:
      // A press or double click inside an enabled button pushes it. The click is sent only on a
      // release inside the rect, so dragging off before releasing cancels it.
      if (enabled_ && rect_.Contains(event.pt)) {
        pushed_ = true;
        Invalidate();
      }
      return;
    case UiEventType::MouseMove:
      // Moves only repaint while the button is pushed.
      if (pushed_) Invalidate();
      return;
    case UiEventType::ButtonUp:
      if (pushed_) {
        pushed_ = false;
        Invalidate();
        // Every release ends the pushed look; only one inside the rect of an enabled button
        // clicks.
        if (enabled_ && rect_.Contains(event.pt)) Activate();
      }
      return;
    case UiEventType::KeyDown:
      // Space or Enter on the focused button clicks it, as in a dialog.
      if (event.key == kKeySpace || event.key == kKeyReturn) {
        event.handled = true;
        Activate();
      }
      return;
    default:
      CLabelUI::DoEvent(event);
  }
}

void CButtonUI::Activate() {
  // Hidden or disabled buttons send nothing, including when Space or Enter asks for a click.
  if (!enabled_ || !visible_) return;
  SendNotify("click");
}

void CButtonUI::PaintStatusImage(IRender& render) {
  // The first state image that is set wins, in the order disabled, pushed, hot, then normal.
  if (!enabled_ && !disabledImage_.IsEmpty()) {
    DrawImage(render, disabledImage_);
  } else if (pushed_ && !pushedImage_.IsEmpty()) {
    DrawImage(render, pushedImage_);
  } else if (hot_ && !hotImage_.IsEmpty()) {
    DrawImage(render, hotImage_);
  } else {
    DrawImage(render, normalImage_);
  }
  // While hot, a hot fore image replaces the fore image rather than drawing over it.
  if (hot_ && !hotForeImage_.IsEmpty()) DrawImage(render, hotForeImage_);
  else DrawImage(render, foreImage_);
}

UiColor CButtonUI::CurrentButtonTextColor() const {
  // Pushed and hot colours apply only while enabled and only if set; otherwise the label's colour
  // rules apply.
  if (enabled_ && pushed_ && pushedTextColor_) return pushedTextColor_;
  if (enabled_ && hot_ && hotTextColor_) return hotTextColor_;
  return CurrentTextColor();
}

void CButtonUI::PaintText(IRender& render) {
  DrawControlText(render, manager_, rect_.Deflate(textPadding_), text_, font_, CurrentButtonTextColor(),
                  textStyle_, showHtml_);
}

// ------------------------------------------------------------------ options

COptionUI::~COptionUI() {
  // The option leaves its group before it is destroyed, so the group never keeps a freed member.
  if (manager_ && !group_.empty()) manager_->RemoveOptionGroup(group_, this);
}

void* COptionUI::GetInterface(const std::string& name) {
  return name == "Option" ? this : CButtonUI::GetInterface(name);
}

std::string COptionUI::SetAttribute(const std::string& name, const std::string& value) {
  bool b = false;
  if (name == "group") SetGroup(value);
  else if (name == "selected") {
    if (!ParseBool(value, b)) return BadValue(name, value);
    // Set without a notification, since the layout is loading. Within a group, this deselects the
    // members already added.
    Selected(b, false);
  } else if (name == "selectedimage") return SetImage(selectedImage_, name, value);
  else if (name == "selectedhotimage") return SetImage(selectedHotImage_, name, value);
  else if (name == "selectedforeimage") return SetImage(selectedForeImage_, name, value);
  else if (name == "selectedtextcolor") return SetColor(selectedTextColor_, name, value);
  else return CButtonUI::SetAttribute(name, value);
  return {};
}

void COptionUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  // Leaving the old manager also leaves its group. This test runs before the base call changes
  // manager_.
  if (manager_ != manager && manager_ && !group_.empty()) manager_->RemoveOptionGroup(group_, this);
  bool joining = manager && manager_ != manager;
  CButtonUI::SetManager(manager, parent);
  if (joining && !group_.empty()) {
    // On joining a new manager the option enters its group there. A selected option then deselects
    // the others, so at most one stays selected.
    manager_->AddOptionGroup(group_, this);
    if (selected_) Selected(true, false);
  }
}

void COptionUI::SetGroup(const std::string& g) {
  if (g == group_) return;
  // Leaving the old group first means the option is never listed in two groups.
  if (manager_ && !group_.empty()) manager_->RemoveOptionGroup(group_, this);
  group_ = g;
  if (manager_ && !group_.empty()) {
    manager_->AddOptionGroup(group_, this);
    if (selected_) Selected(true, false);
  }
}

void COptionUI::Selected(bool selected, bool notify) {
  bool changed = selected_ != selected;
  selected_ = selected;
  // Selecting deselects every other member of the group without notifying them. Deselecting
  // touches nobody else, so a group can end with none selected.
  if (selected_ && manager_ && !group_.empty()) {
    for (COptionUI* other : manager_->GetOptionGroup(group_))
      if (other != this && other->IsSelected()) other->Selected(false, false);
  }
  if (changed) {
    Invalidate();
    if (notify) SendNotify("selectchanged");
  }
}

void COptionUI::Activate() {
  if (!enabled_ || !visible_) return;
  // A grouped option can only be selected by a click, like a radio button; an ungrouped one
  // toggles.
  bool select = group_.empty() ? !selected_ : true;
  bool changed = select != selected_;
  Selected(select, false);
  // "click" first, then "selectchanged", as for every clickable control.
  SendNotify("click");
  if (changed) SendNotify("selectchanged");
}

void COptionUI::DoEvent(UiEvent& event) {
  const bool arrow = event.key == kKeyLeft || event.key == kKeyRight || event.key == kKeyUp || event.key == kKeyDown;
  // Only arrow keys on a grouped option with a manager are taken here; everything else goes to the
  // button.
  if (event.type != UiEventType::KeyDown || !arrow || group_.empty() || !manager_) return CButtonUI::DoEvent(event);
  event.handled = true;
  std::vector<COptionUI*> members = manager_->GetOptionGroup(group_);
  const int count = static_cast<int>(members.size());
  const int at = static_cast<int>(std::find(members.begin(), members.end(), this) - members.begin());
  const int step = event.key == kKeyLeft || event.key == kKeyUp ? -1 : 1;
  for (int i = 1; i < count; ++i) {
    // The walk goes round the group from this member, wrapping at both ends, e.g. Left on the
    // first of 4 members tries the fourth first. The first reachable member is focused and
    // activated. If none is reachable nothing happens, but the key still counts as handled.
    COptionUI* next = members[static_cast<size_t>(((at + step * i) % count + count) % count)];
    if (!next->IsReachable()) continue;
    manager_->SetFocus(next);
    next->Activate();
    return;
  }
}

void COptionUI::PaintStatusImage(IRender& render) {
  if (selected_) {
    // A selected option shows its selected-hot image, else its selected image, else the button's
    // state images.
    if (hot_ && !selectedHotImage_.IsEmpty()) DrawImage(render, selectedHotImage_);
    else if (!selectedImage_.IsEmpty()) DrawImage(render, selectedImage_);
    else CButtonUI::PaintStatusImage(render);
    // A selected option keeps its fore image (a tab's icon) unless it has
    // one of its own for the selected look.
    DrawImage(render, selectedForeImage_.IsEmpty() ? foreImage_ : selectedForeImage_);
  } else {
    CButtonUI::PaintStatusImage(render);
  }
}

void COptionUI::PaintText(IRender& render) {
  // The selected colour is swapped into textColor_ only for this paint and then restored.
  // Disabled, pushed and hot colours still take precedence over it.
  if (!selected_ || !selectedTextColor_) return CButtonUI::PaintText(render);
  UiColor saved = textColor_;
  textColor_ = selectedTextColor_;
  CButtonUI::PaintText(render);
  textColor_ = saved;
}

// ---------------------------------------------------------------- progress

void* CProgressUI::GetInterface(const std::string& name) {
  return name == "Progress" ? this : CLabelUI::GetInterface(name);
}

std::string CProgressUI::SetAttribute(const std::string& name, const std::string& value) {
  int v = 0;
  if (name == "foreimage") return SetImage(foreImage_, name, value);
  if (name == "value") {
    // Any integer parses; SetValue then clamps it.
    if (!ParseInt(value, v)) return BadValue(name, value);
    SetValue(v);
    return {};
  }
  return CLabelUI::SetAttribute(name, value);
}

void CProgressUI::SetValue(int value) {
  // The value is clamped to 0..100, and an unchanged value skips the repaint.
  value = std::clamp(value, 0, 100);
  if (value == value_) return;
  value_ = value;
  Invalidate();
}

UiRect CProgressUI::ForeRect() const {
  // The filled part is value_ percent of the width from the left, e.g. 37 on 200 pixels fills 74.
  return UiRect(rect_.left, rect_.top, rect_.left + rect_.Width() * value_ / 100, rect_.bottom);
}

void CProgressUI::PaintStatusImage(IRender& render) {
  UiRect fore = ForeRect();
  if (fore.IsEmpty() || foreImage_.IsEmpty()) return;
  // The fore image is cut to the filled part, so its look is not squeezed.
  ImageSpec spec = foreImage_;
  UiSize size;
  // An image without a source rect takes its full size as the source. An image whose size cannot
  // be read draws nothing.
  if (!spec.hasSource) {
    if (!render.GetImageSize(spec.file, size)) return;
    spec.source = UiRect(0, 0, size.cx, size.cy);
    spec.hasSource = true;
  }
  render.PushClip(fore);
  // The image is drawn over the full rect and clipped to the filled part, so a growing value
  // reveals more of one image.
  DrawImageSpec(render, spec, rect_);
  render.PopClip();
}

// ---------------------------------------------------------------- rich edit

void* CRichEditUI::GetInterface(const std::string& name) {
  return name == "RichEdit" ? this : CContainerUI::GetInterface(name);
}

std::string CRichEditUI::SetAttribute(const std::string& name, const std::string& value) {
  // Each boolean attribute points flag at its field, so a single parse below serves them all.
  bool* flag = nullptr;
  if (name == "readonly") flag = &readOnly_;
  else if (name == "multiline") flag = &multiLine_;
  else if (name == "rich") flag = &rich_;
  else if (name == "autovscroll") flag = &autoVScroll_;
  else if (name == "hscrollbar") flag = &hscroll_;
  else if (name == "textpadding") return ParseRect(value, textPadding_) ? "" : BadValue(name, value);
  // Any other name goes to the container.
  if (flag) return ParseBool(value, *flag) ? "" : BadValue(name, value);
  return CContainerUI::SetAttribute(name, value);
}

void CRichEditUI::AppendText(const std::string& text) { SetText(text_ + text); }

bool CRichEditUI::ShowPicture(std::shared_ptr<const PictureBitmap> picture, const std::string& failureText) {
  ClearPane();
  // The pane is cleared first, so an undisplayable picture leaves only failureText, centred.
  if (!IsDisplayable(picture.get())) {
    ShowCentredText(failureText);
    return false;
  }
  picture_ = std::move(picture);
  Invalidate();
  return true;
}

void CRichEditUI::ShowCentredText(const std::string& text) {
  ClearPane();
  centred_ = true;
  SetText(text);
}

void CRichEditUI::ClearPane() {
  picture_.reset();
  centred_ = false;
  SetText("");
  Invalidate();
}

UiRect CRichEditUI::PictureRect() const {
  if (!picture_) return UiRect();
  // The picture is fitted and centred inside the rect less its text padding; without a picture the
  // rect is empty.
  return FitPictureCentred(UiSize{picture_->width, picture_->height}, rect_.Deflate(textPadding_));
}

void CRichEditUI::PaintText(IRender& render) {
  // While a picture is set, it replaces the text entirely.
  if (picture_) {
    render.DrawPicture(*picture_, PictureRect());
    return;
  }
  if (text_.empty() || !manager_) return;
  // The text wraps at word breaks and starts at the top. It is centred after ShowCentredText and
  // left-aligned otherwise, and a zero textColor_ falls back to a built-in default.
  render.DrawString(rect_.Deflate(textPadding_), text_, manager_->GetFont(font_),
                  textColor_ ? textColor_ : 0xFF000000,
                  (centred_ ? kAlignCenter : kAlignLeft) | kAlignTop | kWordBreak);
}

}  // namespace DuiLib
