/*
 * Owns one window's control tree and routes that window's input, painting, timers and
 * notifications to it. The host gives client size, paint requests, timer ticks and pointer and key
 * events; the manager runs layout first where needed and picks the target control. It keeps
 * pointers to the hot, pushed and focused controls and to timer owners, and ReleaseControl and
 * AttachDialog must clear them before those controls go. It also holds the font table, default
 * attribute lists per class, named styles, option groups and the notifiers that hear every
 * notification.
 */
#include "uiframework/paint_manager.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace DuiLib {

CPaintManagerUI::CPaintManagerUI() = default;

// With host_ null, invalidations and timer stops made while controls are destroyed no longer reach
// the host.
CPaintManagerUI::~CPaintManagerUI() {
  // The window (and its timers) is gone by now; controls still reach back
  // into the manager while they go, so it stays whole until they are.
  host_ = nullptr;
  root_.reset();
}

void CPaintManagerUI::AttachDialog(std::unique_ptr<CControlUI> root) {
  root_ = std::move(root);
  // The previous tree is destroyed by the assignment, so pointers into it are cleared before
  // anything can use them.
  hot_ = pushed_ = focus_ = nullptr;
  if (root_) root_->SetManager(this, nullptr);
  needLayout_ = true;
}

CControlUI* CPaintManagerUI::FindControl(const std::string& name) const {
  return root_ && !name.empty() ? root_->FindByName(name) : nullptr;
}

CControlUI* CPaintManagerUI::FindControl(UiPoint pt) const {
  return root_ ? root_->FindControlAt(pt) : nullptr;
}

namespace {

std::string ClassNameOf(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns a malloc'ed buffer, released with free; on failure the mangled name is
  // used and free of a null pointer does nothing.
  char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && readable ? readable : type.name();
  std::free(readable);
  return name;
}

// Every control of a tree in layout order (a parent before its children).
void CollectInOrder(CControlUI* control, std::vector<CControlUI*>& out) {
  out.push_back(control);
  if (auto* container = static_cast<CContainerUI*>(control->GetInterface("Container")))
    for (int i = 0; i < container->GetCount(); ++i) CollectInOrder(container->GetItemAt(i), out);
}

// The control that takes the focus when `control` is clicked: itself or the
// nearest control around it that Tab stops at (a list for its row).
CControlUI* FocusTargetOf(CControlUI* control) {
  for (CControlUI* c = control; c; c = c->GetParent())
    if (c->IsTabStop()) return c;
  return nullptr;
}

}  // namespace

void CPaintManagerUI::ReportLookupFailure(const std::string& name, CControlUI* found, const std::type_info& wanted) {
  std::string message = found ? "control \"" + name + "\" is a " + found->GetClass() + ", not a " + ClassNameOf(wanted)
                              : "no control \"" + name + "\" (wanted a " + ClassNameOf(wanted) + ")";
  // Every failure is kept in lookupFailures_; a set handler replaces the stderr line.
  lookupFailures_.push_back(message);
  if (lookupFailureHandler_) lookupFailureHandler_(message);
  else std::fprintf(stderr, "control lookup failed: %s\n", message.c_str());
}

int CPaintManagerUI::AddFont(const FontSpec& font, bool isDefault) {
  fonts_.push_back(font);
  int index = static_cast<int>(fonts_.size()) - 1;
  // The first font added becomes the default unless a later call asks to be the default.
  if (isDefault || defaultFont_ < 0) defaultFont_ = index;
  return index;
}

bool CPaintManagerUI::SetFont(int index, const FontSpec& font, bool isDefault) {
  if (index < 0 || index > 1000) return false;
  // Gaps below index are filled with default-constructed fonts, so SetFont(3, f) on an empty table
  // makes four entries.
  if (static_cast<size_t>(index) >= fonts_.size()) fonts_.resize(static_cast<size_t>(index) + 1);
  fonts_[static_cast<size_t>(index)] = font;
  if (isDefault || defaultFont_ < 0) defaultFont_ = index;
  return true;
}

const FontSpec& CPaintManagerUI::GetFont(int index) const {
  static const FontSpec fallback;
  // An index out of range, such as the markup's -1, gives the default font, then a static
  // default-constructed font if there is no default.
  if (index >= 0 && static_cast<size_t>(index) < fonts_.size()) return fonts_[static_cast<size_t>(index)];
  if (defaultFont_ >= 0 && static_cast<size_t>(defaultFont_) < fonts_.size())
    return fonts_[static_cast<size_t>(defaultFont_)];
  return fallback;
}

void CPaintManagerUI::SetDefaultAttributeList(const std::string& className, const std::string& list) {
  // Class names are stored lowercased, so lookups ignore case; style names are not folded.
  defaults_[ToLower(className)] = list;
}

const std::string* CPaintManagerUI::GetDefaultAttributeList(const std::string& className) const {
  auto it = defaults_.find(ToLower(className));
  return it == defaults_.end() ? nullptr : &it->second;
}

void CPaintManagerUI::AddStyle(const std::string& name, const std::string& list) { styles_[name] = list; }

const std::string* CPaintManagerUI::GetStyle(const std::string& name) const {
  auto it = styles_.find(name);
  return it == styles_.end() ? nullptr : &it->second;
}

void CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
  // Adding the same notifier twice is a no-op, so it is told once per notification.
  if (std::find(notifiers_.begin(), notifiers_.end(), notifier) == notifiers_.end())
    notifiers_.push_back(notifier);
}

void CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
  notifiers_.erase(std::remove(notifiers_.begin(), notifiers_.end(), notifier), notifiers_.end());
}

void CPaintManagerUI::SendNotify(CControlUI* control, const std::string& type, uintptr_t wParam,
                                 uintptr_t lParam) {
  TNotifyUI msg;
  msg.type = type;
  msg.sender = control;
  msg.wParam = wParam;
  msg.lParam = lParam;
  // The sender's own handlers run before any notifier.
  if (control) control->RunNotifyHandlers(msg);
  std::vector<INotifyUI*> notifiers = notifiers_;  // a notifier may remove itself
  for (INotifyUI* n : notifiers) n->Notify(msg);
}

void CPaintManagerUI::AddOptionGroup(const std::string& group, COptionUI* option) {
  auto& members = groups_[group];
  if (std::find(members.begin(), members.end(), option) == members.end()) members.push_back(option);
}

void CPaintManagerUI::RemoveOptionGroup(const std::string& group, COptionUI* option) {
  auto it = groups_.find(group);
  if (it == groups_.end()) return;
  it->second.erase(std::remove(it->second.begin(), it->second.end(), option), it->second.end());
  // A group left empty is erased, so GetOptionGroup returns an empty vector for it.
  if (it->second.empty()) groups_.erase(it);
}

std::vector<COptionUI*> CPaintManagerUI::GetOptionGroup(const std::string& group) const {
  auto it = groups_.find(group);
  return it == groups_.end() ? std::vector<COptionUI*>() : it->second;
}

bool CPaintManagerUI::SetTimer(CControlUI* control, unsigned id, unsigned periodMs) {
  if (!control) return false;
  // One timer per control and id: setting it again restarts it with the new period.
  KillTimer(control, id);
  unsigned key = nextTimerKey_++;
  // Keys skip 0 when the counter wraps, so 0 is never a live key.
  if (nextTimerKey_ == 0) nextTimerKey_ = 1;
  timers_.push_back({control, id, key});
  if (host_) host_->StartTimer(key, periodMs);
  return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* control, unsigned id) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->control == control && it->id == id) {
      if (host_) host_->StopTimer(it->key);
      timers_.erase(it);
      return true;
    }
  }
  return false;
}

void CPaintManagerUI::KillTimers(CControlUI* control) {
  for (auto it = timers_.begin(); it != timers_.end();) {
    if (it->control == control) {
      if (host_) host_->StopTimer(it->key);
      it = timers_.erase(it);
    } else {
      ++it;
    }
  }
}

void CPaintManagerUI::OnTimer(unsigned key) {
  for (const Timer& t : timers_) {
    if (t.key != key) continue;
    UiEvent e;
    e.type = UiEventType::Timer;
    e.wParam = t.id;
    // Returns right after dispatch: the handler may kill or set timers and change timers_, so the
    // loop must not go on.
    t.control->DoEvent(e);
    return;
  }
}

void CPaintManagerUI::SetClientSize(UiSize size) {
  client_ = size;
  needLayout_ = true;
}

void CPaintManagerUI::LayoutIfNeeded() {
  if (!needLayout_ || !root_) return;
  needLayout_ = false;
  // The root always fills the whole client area.
  root_->SetPos(UiRect(0, 0, client_.cx, client_.cy));
  // Setting positions may ask for another layout (a scroll bar appearing);
  // the positions just set already account for it.
  needLayout_ = false;
}

void CPaintManagerUI::Invalidate(const UiRect& rect) {
  if (host_ && !rect.IsEmpty()) host_->InvalidateRect(rect);
}

void CPaintManagerUI::Paint(IRender& render, const UiRect& clip) {
  LayoutIfNeeded();
  if (root_) root_->Paint(render, clip);
  PaintFocusMark(render, clip);
}

UiRect CPaintManagerUI::FocusMarkRect() const {
  if (!focusMarkShown_ || !focus_ || !focus_->IsReachable()) return {};
  return focus_->FocusMarkRect();
}

void CPaintManagerUI::PaintFocusMark(IRender& render, const UiRect& clip) {
  UiRect mark = FocusMarkRect();
  // Marks smaller than 3 by 3 are not drawn, since the outline needs room for both sides.
  if (mark.Width() < 3 || mark.Height() < 3 || mark.Intersect(clip).IsEmpty()) return;
  // A dotted outline of dark and light dashes: it shows on any background.
  render.PushClip(clip);
  const UiColor colours[] = {0xFF1E1E1E, 0xFFFFFFFF};
  auto dashes = [&](int from, int to, bool horizontal, int fixed) {
    // Alternates 2-pixel dashes; the last dash is cut short at to, so a 7-pixel edge gets dashes
    // 2, 2, 2 and 1.
    for (int p = from, i = 0; p < to; p += 2, ++i) {
      int end = std::min(to, p + 2);
      UiRect piece = horizontal ? UiRect(p, fixed, end, fixed + 1) : UiRect(fixed, p, fixed + 1, end);
      render.FillRect(piece, colours[i % 2]);
    }
  };
  dashes(mark.left, mark.right, true, mark.top);
  dashes(mark.left, mark.right, true, mark.bottom - 1);
  // The sides start one pixel below the top and stop one above the bottom, so the corners are not
  // painted twice.
  dashes(mark.top + 1, mark.bottom - 1, false, mark.left);
  dashes(mark.top + 1, mark.bottom - 1, false, mark.right - 1);
  render.PopClip();
}

void CPaintManagerUI::ShowFocusMark(bool show) {
  if (focusMarkShown_ == show) return;
  focusMarkShown_ = show;
  // The mark lies within the focused control's rect, so repainting that rect shows or hides it.
  if (focus_) Invalidate(focus_->GetPos());
}

void CPaintManagerUI::SetFocus(CControlUI* control) {
  if (control == focus_) return;
  // The old mark's area (a list's row) is repainted with the control.
  if (focus_) Invalidate(focus_->GetPos());
  focus_ = control;
  if (focus_) Invalidate(focus_->GetPos());
}

CControlUI* CPaintManagerUI::NextTabStop(bool forward) const {
  if (!root_) return nullptr;
  std::vector<CControlUI*> order;
  CollectInOrder(root_.get(), order);
  const int count = static_cast<int>(order.size());
  int at = -1;
  // The loop keeps the last match, but a control appears once in the tree order.
  for (int i = 0; i < count && focus_; ++i)
    if (order[static_cast<size_t>(i)] == focus_) at = i;
  // Without a focus, Tab starts before the first control, Shift+Tab after the last.
  if (at < 0) at = forward ? -1 : count;
  for (int step = 1; step <= count; ++step) {
    // Wraps both ways: with 5 controls and no focus, Tab gives index 0 and Shift+Tab gives ((5 -
    // 1) % 5 + 5) % 5 = 4.
    int i = ((at + (forward ? step : -step)) % count + count) % count;
    CControlUI* c = order[static_cast<size_t>(i)];
    // The loop covers every control once, the focused one last, so a lone tab stop keeps the
    // focus; with none, null is returned.
    if (c->IsTabStop() && c->IsReachable()) return c;
  }
  return nullptr;
}

void CPaintManagerUI::SetHotControl(CControlUI* control, UiPoint pt) {
  if (control == hot_) return;
  UiEvent e;
  e.pt = pt;
  if (CControlUI* old = hot_) {
    // hot_ is already null while the old control handles MouseLeave.
    hot_ = nullptr;
    e.type = UiEventType::MouseLeave;
    old->DoEvent(e);
  }
  hot_ = control;
  if (hot_) {
    e.type = UiEventType::MouseEnter;
    hot_->DoEvent(e);
  }
}

void CPaintManagerUI::OnMouseMove(UiPoint pt) {
  LayoutIfNeeded();
  UiEvent e;
  e.type = UiEventType::MouseMove;
  e.pt = pt;
  // While the button is held the pushed control gets every move and the hot control does not
  // change.
  if (pushed_) {
    pushed_->DoEvent(e);
    return;
  }
  SetHotControl(FindControl(pt), pt);
  if (hot_) hot_->DoEvent(e);
}

void CPaintManagerUI::OnMouseLeave() {
  // Leaving the window during a drag keeps the pushed control hot until the button is released.
  if (!pushed_) SetHotControl(nullptr, UiPoint{-1, -1});
}

void CPaintManagerUI::OnButtonDown(UiPoint pt) {
  LayoutIfNeeded();
  CControlUI* target = FindControl(pt);
  // The control hears MouseEnter before ButtonDown, and the focus moves before the press is
  // dispatched.
  SetHotControl(target, pt);
  if (!target) return;
  pushed_ = target;
  if (CControlUI* focus = FocusTargetOf(target)) SetFocus(focus);
  UiEvent e;
  e.type = UiEventType::ButtonDown;
  e.pt = pt;
  target->DoEvent(e);
}

void CPaintManagerUI::OnButtonUp(UiPoint pt) {
  CControlUI* target = pushed_;
  // pushed_ is cleared before dispatch, so a release handler that closes a window or starts a new
  // press sees no stale capture.
  pushed_ = nullptr;
  if (!target) return;
  UiEvent e;
  e.type = UiEventType::ButtonUp;
  e.pt = pt;
  target->DoEvent(e);
}

void CPaintManagerUI::OnDoubleClick(UiPoint pt) {
  LayoutIfNeeded();
  CControlUI* target = FindControl(pt);
  if (!target) return;
  // Making the target pushed sends the release that follows the double click to it.
  pushed_ = target;
  UiEvent e;
  e.type = UiEventType::DoubleClick;
  e.pt = pt;
  target->DoEvent(e);
}

void CPaintManagerUI::OnMouseWheel(UiPoint pt, int delta) {
  LayoutIfNeeded();
  CControlUI* target = FindControl(pt);
  if (!target) return;
  UiEvent e;
  e.type = UiEventType::ScrollWheel;
  e.pt = pt;
  e.wheelDelta = delta;
  target->DoEvent(e);
}

bool CPaintManagerUI::OnKeyDown(int key, bool shift) {
  LayoutIfNeeded();
  // Tab is always consumed and turns the focus mark on, even when no control takes the focus.
  if (key == kKeyTab) {
    ShowFocusMark(true);
    if (CControlUI* next = NextTabStop(!shift)) SetFocus(next);
    return true;
  }
  if (!focus_ || !focus_->IsReachable()) return false;
  UiEvent e;
  e.type = UiEventType::KeyDown;
  e.key = key;
  e.shift = shift;
  focus_->DoEvent(e);
  // Keys the focused control handled show the mark, except Space and Return, which act like
  // clicks.
  if (e.handled && key != kKeySpace && key != kKeyReturn) ShowFocusMark(true);
  return e.handled;
}

void CPaintManagerUI::ReleaseControl(CControlUI* control) {
  // Clears every pointer the manager keeps to control and stops its timers; a control that goes
  // without this would be reached by later events.
  if (hot_ == control) hot_ = nullptr;
  if (pushed_ == control) pushed_ = nullptr;
  if (focus_ == control) focus_ = nullptr;
  KillTimers(control);
}

}  // namespace DuiLib
