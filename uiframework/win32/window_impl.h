// Windows of the framework: CWindowWnd (a Win32 window with its message
// procedure, modal loop and close codes) and WindowImplBase (a skinned,
// borderless window whose content is a layout: caption and size box from the
// layout, painting through the paint manager, mouse and timers routed to
// controls, the default buttons and keys).
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "uiframework/dialog_builder.h"
#include "uiframework/paint_manager.h"
#include "uiframework/win32/gdi_render.h"

namespace DuiLib {

// Where a window's skin comes from.
enum UILIB_RESOURCETYPE {
  UILIB_FILE = 1,         // files in the skin folder (or the package, once open)
  UILIB_ZIP = 2,          // a zip file in the skin folder
  UILIB_RESOURCE = 3,     // not used
  UILIB_ZIPRESOURCE = 4,  // a zip archive in a resource of the executable
};

class CWindowWnd {
 public:
  CWindowWnd() = default;
  virtual ~CWindowWnd() = default;
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;

  HWND GetHWND() const { return hwnd_; }
  operator HWND() const { return hwnd_; }
  // The framework's window object behind `hwnd`; null for other windows.
  static CWindowWnd* FromHandle(HWND hwnd);
  HWND Create(HWND parent, LPCWSTR title, DWORD style, DWORD exStyle, int x = CW_USEDEFAULT,
              int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT, int cy = CW_USEDEFAULT);
  void CenterWindow();
  void ShowWindow(bool show = true, bool takeFocus = true);
  // Runs the window modally (its owner disabled) until it closes; returns the
  // code given to Close.
  UINT ShowModal();
  // Posts the close with a code (1 OK or done, 2 cancelled, ...).
  void Close(UINT code = IDOK);
  LRESULT SendMessage(UINT msg, WPARAM w = 0, LPARAM l = 0) { return ::SendMessageW(hwnd_, msg, w, l); }
  LRESULT PostMessage(UINT msg, WPARAM w = 0, LPARAM l = 0) { return ::PostMessageW(hwnd_, msg, w, l); }

 protected:
  virtual LPCWSTR GetWindowClassName() const = 0;
  virtual UINT GetClassStyle() const { return CS_DBLCLKS; }
  virtual LRESULT HandleMessage(UINT msg, WPARAM w, LPARAM l);
  // After WM_NCDESTROY; a window that owns itself deletes itself here.
  virtual void OnFinalMessage(HWND hwnd) { (void)hwnd; }

  HWND hwnd_ = nullptr;
  UINT* modalResult_ = nullptr;

 private:
  bool RegisterWindowClass();
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
};

class WindowImplBase : public CWindowWnd, public INotifyUI, public IDialogBuilderCallback, public IPaintHost {
 public:
  WindowImplBase() = default;
  ~WindowImplBase() override;

  CPaintManagerUI& GetPaintManager() { return pm_; }
  // Why the last Create failed (the skin could not be opened or its layout built).
  const std::string& GetLastError() const { return lastError_; }
  // The whole window's back buffer as a PNG (after painting it).
  bool SaveSnapshot(const std::wstring& path);

  // INotifyUI: "click" goes to OnClick, the rest is the subclass's.
  void Notify(TNotifyUI& msg) override;
  // IDialogBuilderCallback: no custom controls unless the subclass makes them.
  std::unique_ptr<CControlUI> CreateControl(const std::string& className) override;

 protected:
  virtual std::wstring GetSkinFolder() = 0;
  virtual std::wstring GetSkinFile() = 0;
  virtual UILIB_RESOURCETYPE GetResourceType() const { return UILIB_FILE; }
  virtual int GetResourceID() const { return 0; }
  virtual void InitWindow() {}
  // closebtn closes with 1; minbtn, maxbtn and restorebtn send WM_SYSCOMMAND.
  virtual void OnClick(TNotifyUI& msg);
  // Sees every message first; set `handled` to stop the default handling.
  virtual LRESULT MessageHandler(UINT msg, WPARAM w, LPARAM l, bool& handled);
  // Messages the default handling does not know (WM_USER and up, ...).
  virtual LRESULT HandleCustomMessage(UINT msg, WPARAM w, LPARAM l, bool& handled);
  // Escape closes the window with 1; true when the key was taken.
  virtual bool ResponseDefaultKeyEvent(WPARAM key);

  LRESULT HandleMessage(UINT msg, WPARAM w, LPARAM l) override;
  void OnFinalMessage(HWND hwnd) override;

  // IPaintHost
  void InvalidateRect(const UiRect& rect) override;
  void StartTimer(unsigned key, unsigned periodMs) override;
  void StopTimer(unsigned key) override;

  CPaintManagerUI pm_;

 private:
  LRESULT OnCreate();
  void OnPaint();
  void PaintInto(HDC dc, const UiRect& clip);
  LRESULT OnNcHitTest(LPARAM l);
  void OnSize();
  void UpdateMaxRestoreButtons();
  std::shared_ptr<IResourceSource> OpenResources(std::string& error);

  CFontCache fonts_;
  std::string lastError_;
  HBITMAP backBuffer_ = nullptr;
  UiSize backSize_;
  bool tracking_ = false;
  bool initSent_ = false;
};

}  // namespace DuiLib
