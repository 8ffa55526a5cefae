#include "uiframework/paint_manager.h"

#include <algorithm>

namespace DuiLib {

CPaintManagerUI::CPaintManagerUI() = default;

CPaintManagerUI::~CPaintManagerUI() {
  // The window (and its timers) is gone by now; controls still reach back
  // into the manager while they go, so it stays whole until they are.
  host_ = nullptr;
  root_.reset();
}

void CPaintManagerUI::AttachDialog(std::unique_ptr<CControlUI> root) {
  root_ = std::move(root);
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

int CPaintManagerUI::AddFont(const FontSpec& font, bool isDefault) {
  fonts_.push_back(font);
  int index = static_cast<int>(fonts_.size()) - 1;
  if (isDefault || defaultFont_ < 0) defaultFont_ = index;
  return index;
}

bool CPaintManagerUI::SetFont(int index, const FontSpec& font, bool isDefault) {
  if (index < 0 || index > 1000) return false;
  if (static_cast<size_t>(index) >= fonts_.size()) fonts_.resize(static_cast<size_t>(index) + 1);
  fonts_[static_cast<size_t>(index)] = font;
  if (isDefault || defaultFont_ < 0) defaultFont_ = index;
  return true;
}

const FontSpec& CPaintManagerUI::GetFont(int index) const {
  static const FontSpec fallback;
  if (index >= 0 && static_cast<size_t>(index) < fonts_.size()) return fonts_[static_cast<size_t>(index)];
  if (defaultFont_ >= 0 && static_cast<size_t>(defaultFont_) < fonts_.size())
    return fonts_[static_cast<size_t>(defaultFont_)];
  return fallback;
}

void CPaintManagerUI::SetDefaultAttributeList(const std::string& className, const std::string& list) {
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
  if (it->second.empty()) groups_.erase(it);
}

std::vector<COptionUI*> CPaintManagerUI::GetOptionGroup(const std::string& group) const {
  auto it = groups_.find(group);
  return it == groups_.end() ? std::vector<COptionUI*>() : it->second;
}

bool CPaintManagerUI::SetTimer(CControlUI* control, unsigned id, unsigned periodMs) {
  if (!control) return false;
  KillTimer(control, id);
  unsigned key = nextTimerKey_++;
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
}

void CPaintManagerUI::SetHotControl(CControlUI* control, UiPoint pt) {
  if (control == hot_) return;
  UiEvent e;
  e.pt = pt;
  if (CControlUI* old = hot_) {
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
  if (pushed_) {
    pushed_->DoEvent(e);
    return;
  }
  SetHotControl(FindControl(pt), pt);
  if (hot_) hot_->DoEvent(e);
}

void CPaintManagerUI::OnMouseLeave() {
  if (!pushed_) SetHotControl(nullptr, UiPoint{-1, -1});
}

void CPaintManagerUI::OnButtonDown(UiPoint pt) {
  LayoutIfNeeded();
  CControlUI* target = FindControl(pt);
  SetHotControl(target, pt);
  if (!target) return;
  pushed_ = target;
  focus_ = target;
  UiEvent e;
  e.type = UiEventType::ButtonDown;
  e.pt = pt;
  target->DoEvent(e);
}

void CPaintManagerUI::OnButtonUp(UiPoint pt) {
  CControlUI* target = pushed_;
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

bool CPaintManagerUI::OnKeyDown(int key) {
  if (!focus_) return false;
  UiEvent e;
  e.type = UiEventType::KeyDown;
  e.key = key;
  focus_->DoEvent(e);
  return true;
}

void CPaintManagerUI::ReleaseControl(CControlUI* control) {
  if (hot_ == control) hot_ = nullptr;
  if (pushed_ == control) pushed_ = nullptr;
  if (focus_ == control) focus_ = nullptr;
  KillTimers(control);
}

}  // namespace DuiLib
