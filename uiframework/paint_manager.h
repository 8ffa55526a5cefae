// The portable half of a window's paint manager: the control tree, fonts,
// default attributes and styles of the layout, notifications, option groups,
// timers on controls, layout, painting and the routing of mouse and keyboard
// input to controls (hot tracking, pushing, clicks). The Win32 host feeds it
// window messages and gives it a render target.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "uiframework/control.h"
#include "uiframework/resources.h"

namespace DuiLib {

class COptionUI;

class INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void Notify(TNotifyUI& msg) = 0;
};

// What the window behind a paint manager does for it.
class IPaintHost {
 public:
  virtual ~IPaintHost() = default;
  virtual void InvalidateRect(const UiRect& rect) = 0;
  virtual void StartTimer(unsigned key, unsigned periodMs) = 0;
  virtual void StopTimer(unsigned key) = 0;
};

// The Window element of a layout.
struct WindowInfo {
  UiSize size;
  UiSize minSize;
  UiSize maxSize;
  UiRect caption;     // only top matters: the caption band's height
  UiRect sizeBox;
  UiSize roundCorner;
};

class CPaintManagerUI {
 public:
  CPaintManagerUI();
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  void SetHost(IPaintHost* host) { host_ = host; }
  void SetResourceSource(std::shared_ptr<IResourceSource> source) { resources_ = std::move(source); }
  IResourceSource* GetResourceSource() const { return resources_.get(); }
  std::shared_ptr<IResourceSource> GetSharedResourceSource() const { return resources_; }

  // The tree.
  void AttachDialog(std::unique_ptr<CControlUI> root);
  CControlUI* GetRoot() const { return root_.get(); }
  CControlUI* FindControl(const std::string& name) const;
  CControlUI* FindControl(UiPoint pt) const;
  // The control named `name` as the class the caller needs, e.g.
  // FindControl<CListUI>("FileList"). A missing control, or one of another
  // class, is a fault of the layout or the code: it is reported to the
  // lookup-failure handler (tests make it fail) and null is returned.
  template <typename T>
  T* FindControl(const std::string& name) {
    CControlUI* control = FindControl(name);
    T* typed = dynamic_cast<T*>(control);
    if (!typed) ReportLookupFailure(name, control, typeid(T));
    return typed;
  }
  // Receives every failed typed lookup; by default it is written to stderr.
  // Every failure is also kept (GetLookupFailures).
  void SetLookupFailureHandler(std::function<void(const std::string&)> handler) {
    lookupFailureHandler_ = std::move(handler);
  }
  const std::vector<std::string>& GetLookupFailures() const { return lookupFailures_; }

  // Fonts of the layout, by index; one is the default.
  int AddFont(const FontSpec& font, bool isDefault);
  bool SetFont(int index, const FontSpec& font, bool isDefault);
  const std::vector<FontSpec>& GetFonts() const { return fonts_; }
  int GetDefaultFont() const { return defaultFont_; }
  const FontSpec& GetFont(int index) const;

  // Default attributes by class (as named in layouts) and named styles.
  void SetDefaultAttributeList(const std::string& className, const std::string& list);
  const std::string* GetDefaultAttributeList(const std::string& className) const;
  void AddStyle(const std::string& name, const std::string& list);
  const std::string* GetStyle(const std::string& name) const;
  WindowInfo& GetWindowInfo() { return info_; }

  // Notifications: synchronous, to the sender's handlers, then every notifier.
  void AddNotifier(INotifyUI* notifier);
  void RemoveNotifier(INotifyUI* notifier);
  void SendNotify(CControlUI* control, const std::string& type, uintptr_t wParam = 0,
                  uintptr_t lParam = 0);

  // Groups of options.
  void AddOptionGroup(const std::string& group, COptionUI* option);
  void RemoveOptionGroup(const std::string& group, COptionUI* option);
  std::vector<COptionUI*> GetOptionGroup(const std::string& group) const;

  // Timers on a control; each delivers "timer" notifications with its id.
  bool SetTimer(CControlUI* control, unsigned id, unsigned periodMs);
  bool KillTimer(CControlUI* control, unsigned id);
  void KillTimers(CControlUI* control);
  // The host calls this when the timer `key` (given to StartTimer) fires.
  void OnTimer(unsigned key);

  // Layout and painting.
  void SetClientSize(UiSize size);
  UiSize GetClientSize() const { return client_; }
  void NeedUpdate() { needLayout_ = true; }
  void LayoutIfNeeded();
  void Invalidate(const UiRect& rect);
  void Paint(IRender& render, const UiRect& clip);

  // Input, in client coordinates.
  void OnMouseMove(UiPoint pt);
  void OnMouseLeave();
  void OnButtonDown(UiPoint pt);
  void OnButtonUp(UiPoint pt);
  void OnDoubleClick(UiPoint pt);
  void OnMouseWheel(UiPoint pt, int delta);
  // Keyboard: Tab and Shift+Tab move the focus between the controls that
  // take it, in the order of the layout; other keys go to the focused
  // control. True when the key was used.
  bool OnKeyDown(int key, bool shift = false);
  CControlUI* GetHot() const { return hot_; }
  CControlUI* GetPushed() const { return pushed_; }
  CControlUI* GetFocus() const { return focus_; }
  void SetFocus(CControlUI* control);
  // The next (or previous) control Tab reaches from the focus, wrapping
  // round; null when no control takes the focus.
  CControlUI* NextTabStop(bool forward) const;
  // As in Windows, the focus mark shows once the keyboard has been used to
  // move around, and stays from then on.
  bool IsFocusMarkShown() const { return focusMarkShown_; }
  void ShowFocusMark(bool show);
  // The focus mark's outline (empty when it is not drawn).
  UiRect FocusMarkRect() const;
  // True while the mouse is captured by a pushed control.
  bool HasCapture() const { return pushed_ != nullptr; }

  // A control going away: forget every reference to it.
  void ReleaseControl(CControlUI* control);

 private:
  struct Timer {
    CControlUI* control;
    unsigned id;
    unsigned key;
  };

  void SetHotControl(CControlUI* control, UiPoint pt);
  void ReportLookupFailure(const std::string& name, CControlUI* found, const std::type_info& wanted);
  void PaintFocusMark(IRender& render, const UiRect& clip);

  IPaintHost* host_ = nullptr;
  std::shared_ptr<IResourceSource> resources_;
  std::unique_ptr<CControlUI> root_;
  std::vector<FontSpec> fonts_;
  int defaultFont_ = -1;
  std::map<std::string, std::string> defaults_;
  std::map<std::string, std::string> styles_;
  WindowInfo info_;
  std::vector<INotifyUI*> notifiers_;
  std::map<std::string, std::vector<COptionUI*>> groups_;
  std::vector<Timer> timers_;
  unsigned nextTimerKey_ = 1;
  UiSize client_;
  bool needLayout_ = true;
  CControlUI* hot_ = nullptr;
  CControlUI* pushed_ = nullptr;
  CControlUI* focus_ = nullptr;
  bool focusMarkShown_ = false;
  std::function<void(const std::string&)> lookupFailureHandler_;
  std::vector<std::string> lookupFailures_;
};

}  // namespace DuiLib
