/*
 * Wraps a Win32 window around a layout. CWindowWnd registers the class, ties each HWND to its
 * object through the user data, routes messages to HandleMessage, and calls OnFinalMessage after
 * WM_NCDESTROY. WindowImplBase builds the layout on WM_CREATE from the process's shared resource
 * source and draws it through a back buffer. It turns mouse, key and timer messages into paint
 * manager calls, and replaces the system frame with the layout's caption, resize borders and
 * corners. ShowModal runs its own loop until the window is gone, then returns the closing code
 * that WM_CLOSE stored.
 */
#include "uiframework/win32/window_impl.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdio>

#include "uiframework/win32/skin_package.h"
#include "uiframework/win32/ui_app.h"
#include "uiframework/win32/win32_text.h"

namespace DuiLib {

// ------------------------------------------------------------- CWindowWnd

bool CWindowWnd::RegisterWindowClass() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  // A class already registered under this name is reused as it is, so the style and procedure of
  // its first registration apply.
  if (GetClassInfoExW(CUIApp::GetInstance(), GetWindowClassName(), &wc)) return true;
  wc.style = GetClassStyle();
  wc.lpfnWndProc = &CWindowWnd::WndProc;
  wc.hInstance = CUIApp::GetInstance();
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // There is no background brush: WM_ERASEBKGND is swallowed and painting covers the client area.
  wc.hbrBackground = nullptr;
  wc.lpszClassName = GetWindowClassName();
  // Another registration that wins in between still counts as success.
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CWindowWnd::Create(HWND parent, LPCWSTR title, DWORD style, DWORD exStyle, int x, int y, int cx, int cy) {
  if (!RegisterWindowClass()) return nullptr;
  // `this` travels as the creation parameter. WndProc stores it and sets hwnd_ on WM_NCCREATE, so
  // OnCreate can use hwnd_ before CreateWindowExW returns.
  hwnd_ = CreateWindowExW(exStyle, GetWindowClassName(), title, style, x, y, cx, cy, parent, nullptr,
                          CUIApp::GetInstance(), this);
  return hwnd_;
}

LRESULT CALLBACK CWindowWnd::WndProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  CWindowWnd* self = nullptr;
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
    self = static_cast<CWindowWnd*>(cs->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  // Messages sent before WM_NCCREATE, such as WM_GETMINMAXINFO, find no object and go to the
  // default procedure.
  if (!self) return DefWindowProcW(hwnd, msg, w, l);
  if (msg == WM_NCDESTROY) {
    // WM_NCDESTROY is the last message. The link is cut after it is handled, then OnFinalMessage
    // may free the object, so only the saved result is returned.
    LRESULT r = self->HandleMessage(msg, w, l);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    self->OnFinalMessage(hwnd);
    return r;
  }
  return self->HandleMessage(msg, w, l);
}

LRESULT CWindowWnd::HandleMessage(UINT msg, WPARAM w, LPARAM l) { return DefWindowProcW(hwnd_, msg, w, l); }

void CWindowWnd::CenterWindow() {
  RECT rc;
  GetWindowRect(hwnd_, &rc);
  RECT area;
  HWND owner = GetWindow(hwnd_, GW_OWNER);
  // Centres on a visible, non-minimised owner, else on the nearest monitor's work area; e.g. an
  // 800-pixel window over 0..1920 gets x = 560.
  if (owner && IsWindowVisible(owner) && !IsIconic(owner)) {
    GetWindowRect(owner, &area);
  } else {
    MONITORINFO mi = {};
    mi.cbSize = sizeof(mi);
    GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &mi);
    area = mi.rcWork;
  }
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  int x = area.left + (area.right - area.left - w) / 2;
  int y = area.top + (area.bottom - area.top - h) / 2;
  SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::ShowWindow(bool show, bool takeFocus) {
  ::ShowWindow(hwnd_, show ? (takeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

UINT CWindowWnd::ShowModal() {
  HWND hwnd = hwnd_;
  UINT result = 0;
  // WM_CLOSE writes the closing code through this pointer into the local result.
  modalResult_ = &result;
  HWND owner = GetWindow(hwnd, GW_OWNER);
  ::ShowWindow(hwnd, SW_SHOWNORMAL);
  // The owner is disabled, so it takes no input while this loop runs.
  if (owner) EnableWindow(owner, FALSE);
  MSG msg;
  // The loop ends when the window is destroyed, on WM_QUIT, or when GetMessageW fails.
  while (IsWindow(hwnd)) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // leave the quit to the outer loop
      break;
    }
    if (got < 0) break;
    if (CUIApp::PreTranslate(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (owner) {
    // The owner is enabled before focus is given, since a disabled window cannot take it.
    EnableWindow(owner, TRUE);
    SetFocus(owner);
  }
  // The window may have deleted itself: only the local result is read.
  return result;
}

CWindowWnd* CWindowWnd::FromHandle(HWND hwnd) {
  // Only windows of this thread running our window procedure keep the object
  // in their user data.
  if (!hwnd || GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) return nullptr;
  // Windows whose procedure is not this one may keep other data in GWLP_USERDATA.
  if (GetWindowLongPtrW(hwnd, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&CWindowWnd::WndProc)) return nullptr;
  return reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void CWindowWnd::Close(UINT code) {
  // The close is posted, so it runs after the current handler. The code rides in wParam to the
  // WM_CLOSE handler.
  if (IsWindow(hwnd_)) ::PostMessageW(hwnd_, WM_CLOSE, static_cast<WPARAM>(code), 0);
}

// --------------------------------------------------------- WindowImplBase

WindowImplBase::~WindowImplBase() {
  pm_.RemoveNotifier(this);
  if (backBuffer_) DeleteObject(backBuffer_);
}

std::unique_ptr<CControlUI> WindowImplBase::CreateControl(const std::string&) { return nullptr; }

void WindowImplBase::Notify(TNotifyUI& msg) {
  if (msg.type == "click") OnClick(msg);
}

void WindowImplBase::OnClick(TNotifyUI& msg) {
  const std::string& name = msg.sender ? msg.sender->GetName() : std::string();
  // Only these four names act as frame buttons; a click on any other control does nothing here.
  if (name == "closebtn") Close(IDOK);
  else if (name == "minbtn") SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  else if (name == "maxbtn") SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  else if (name == "restorebtn") SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
}

LRESULT WindowImplBase::MessageHandler(UINT, WPARAM, LPARAM, bool& handled) {
  handled = false;
  return 0;
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& handled) {
  handled = false;
  return 0;
}

bool WindowImplBase::ResponseDefaultKeyEvent(WPARAM key) {
  if (key != VK_ESCAPE) return false;
  Close(IDOK);
  return true;
}

std::shared_ptr<IResourceSource> WindowImplBase::OpenResources(std::string& error) {
  // The first window to open resources shares them with the whole process. Later windows reuse
  // them, whatever their own resource type, ID or folder.
  if (std::shared_ptr<IResourceSource> shared = CUIApp::GetResourceSource()) return shared;
  std::shared_ptr<IResourceSource> source;
  switch (GetResourceType()) {
    case UILIB_ZIPRESOURCE:
      source = OpenSkinPackageResource(CUIApp::GetInstance(), GetResourceID(), error);
      break;
    default:
      source = std::make_shared<CFolderResourceSource>(WideToUtf8(CUIApp::GetInstancePath() + GetSkinFolder()));
      break;
  }
  if (source) CUIApp::SetResourceSource(source);
  return source;
}

LRESULT WindowImplBase::OnCreate() {
  LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
  // The system caption is removed; OnNcHitTest makes the layout's caption band act as the caption
  // instead.
  style &= ~static_cast<LONG_PTR>(WS_CAPTION);
  SetWindowLongPtrW(hwnd_, GWL_STYLE, style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);

  std::string error;
  std::shared_ptr<IResourceSource> resources = OpenResources(error);
  std::unique_ptr<CControlUI> root;
  BuildError buildError;
  if (resources) {
    // The paint manager gets its resources, host and notifier before the layout is built.
    pm_.SetResourceSource(resources);
    pm_.SetHost(this);
    pm_.AddNotifier(this);
    CDialogBuilder builder;
    root = builder.Create(WideToUtf8(GetSkinFile()), pm_, this, buildError);
    if (!root) error = buildError.ToString();
  }
  if (!root) {
    // Creation fails; the program decides what to tell the user.
    lastError_ = error;
    std::fprintf(stderr, "cannot build the window: %s\n", error.c_str());
    // Returning -1 from WM_CREATE makes CreateWindowExW destroy the window and return null.
    return -1;
  }
  pm_.AttachDialog(std::move(root));
  const WindowInfo& info = pm_.GetWindowInfo();
  // The layout's size applies only when both sides are positive.
  if (info.size.cx > 0 && info.size.cy > 0)
    SetWindowPos(hwnd_, nullptr, 0, 0, info.size.cx, info.size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT rc;
  GetClientRect(hwnd_, &rc);
  // The paint manager learns the client size before InitWindow runs.
  pm_.SetClientSize(UiSize{rc.right, rc.bottom});
  InitWindow();
  return 0;
}

void WindowImplBase::InvalidateRect(const UiRect& rect) {
  RECT r{rect.left, rect.top, rect.right, rect.bottom};
  ::InvalidateRect(hwnd_, &r, FALSE);
}

// `key` is the timer id; WM_TIMER passes it back to the paint manager.
void WindowImplBase::StartTimer(unsigned key, unsigned periodMs) { ::SetTimer(hwnd_, key, periodMs, nullptr); }

void WindowImplBase::StopTimer(unsigned key) {
  // hwnd_ is null once the window has been destroyed.
  if (hwnd_) ::KillTimer(hwnd_, key);
}

void WindowImplBase::PaintInto(HDC dc, const UiRect& clip) {
  CGdiRender render(dc, pm_.GetResourceSource(), fonts_);
  // The clip is filled first, so areas the layout leaves undrawn show no stale pixels.
  render.FillRect(clip, 0xFFFFFFFF);
  pm_.Paint(render, clip);
}

void WindowImplBase::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT rc;
  GetClientRect(hwnd_, &rc);
  // The back buffer is remade only when the client size changes.
  if (!backBuffer_ || backSize_.cx != rc.right || backSize_.cy != rc.bottom) {
    if (backBuffer_) DeleteObject(backBuffer_);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = std::max<LONG>(1, rc.right);
    // A negative height makes the DIB top-down, matching client coordinates. The minimum of 1 by 1
    // means a zero-sized client still gets a bitmap.
    bi.bmiHeader.biHeight = -std::max<LONG>(1, rc.bottom);
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    backBuffer_ = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    backSize_ = UiSize{rc.right, rc.bottom};
  }
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, backBuffer_);
  UiRect clip(ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom);
  // Only the invalid rectangle is painted and copied to the window.
  PaintInto(mem, clip);
  BitBlt(dc, clip.left, clip.top, clip.Width(), clip.Height(), mem, clip.left, clip.top, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
  EndPaint(hwnd_, &ps);
  // windowinit is sent only once, after the first paint.
  if (!initSent_) {
    initSent_ = true;
    pm_.SendNotify(pm_.GetRoot(), "windowinit");
  }
}

bool WindowImplBase::SaveSnapshot(const std::wstring& path) {
  RECT rc;
  GetClientRect(hwnd_, &rc);
  HDC screen = GetDC(hwnd_);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, std::max<LONG>(1, rc.right), std::max<LONG>(1, rc.bottom));
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, bitmap);
  // The layout is painted into a fresh bitmap rather than read from the screen, so windows on top
  // do not show in the file.
  PaintInto(mem, UiRect(0, 0, rc.right, rc.bottom));
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(hwnd_, screen);
  bool ok = SaveBitmapAsPng(bitmap, path);
  DeleteObject(bitmap);
  return ok;
}

LRESULT WindowImplBase::OnNcHitTest(LPARAM l) {
  POINT pt{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
  ScreenToClient(hwnd_, &pt);
  RECT rc;
  GetClientRect(hwnd_, &rc);
  const WindowInfo& info = pm_.GetWindowInfo();
  if (!IsZoomed(hwnd_)) {
    const UiRect& box = info.sizeBox;
    bool left = pt.x < box.left, right = pt.x >= rc.right - box.right;
    bool top = pt.y < box.top, bottom = pt.y >= rc.bottom - box.bottom;
    // Example: with a sizeBox of 4 on each side, a point at 2,1 lies in both the top and left
    // bands and yields HTTOPLEFT. A maximised window has no resize borders.
    if (top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    if (bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
  }
  const UiRect& cap = info.caption;
  // cap.right counts in from the right edge, while cap.top and cap.bottom are offsets from the
  // top.
  if (pt.y >= cap.top && pt.y < cap.bottom && pt.x >= cap.left && pt.x < rc.right - cap.right) {
    CControlUI* c = pm_.FindControl(UiPoint{pt.x, pt.y});
    // Anything clickable in the caption band stays a control.
    if (!c || !(c->GetInterface("Button") || c->GetInterface("List") || c->GetInterface("RichEdit") ||
                c->GetInterface("TreeView") || c->GetInterface("TreeNode") || c->GetInterface("ListItem")))
      return HTCAPTION;
  }
  return HTCLIENT;
}

void WindowImplBase::UpdateMaxRestoreButtons() {
  CControlUI* maxBtn = pm_.FindControl("maxbtn");
  CControlUI* restoreBtn = pm_.FindControl("restorebtn");
  // Both buttons must exist for either to change.
  if (!maxBtn || !restoreBtn) return;
  bool zoomed = IsZoomed(hwnd_) != 0;
  maxBtn->SetVisible(!zoomed);
  restoreBtn->SetVisible(zoomed);
}

void WindowImplBase::OnSize() {
  RECT rc;
  GetClientRect(hwnd_, &rc);
  pm_.SetClientSize(UiSize{rc.right, rc.bottom});
  const WindowInfo& info = pm_.GetWindowInfo();
  if (info.roundCorner.cx > 0 && !IsIconic(hwnd_)) {
    RECT wr;
    GetWindowRect(hwnd_, &wr);
    // One pixel is added to each side because the round rectangle region leaves out its right and
    // bottom edges. The coordinates are relative to the window.
    HRGN rgn = CreateRoundRectRgn(0, 0, wr.right - wr.left + 1, wr.bottom - wr.top + 1, info.roundCorner.cx,
                                  info.roundCorner.cy);
    SetWindowRgn(hwnd_, rgn, TRUE);  // the window owns the region from here on
  }
  UpdateMaxRestoreButtons();
  ::InvalidateRect(hwnd_, nullptr, FALSE);
}

LRESULT WindowImplBase::HandleMessage(UINT msg, WPARAM w, LPARAM l) {
  bool handled = false;
  // MessageHandler sees every message first. HandleCustomMessage gets only messages the switch
  // does not handle itself.
  LRESULT r = MessageHandler(msg, w, l, handled);
  if (handled) return r;
  switch (msg) {
    case WM_CREATE:
      return OnCreate();
    case WM_CLOSE:
      if (modalResult_) *modalResult_ = static_cast<UINT>(w);
      // The pointer is cleared so a second WM_CLOSE cannot write to a loop that has ended.
      modalResult_ = nullptr;
      if (HWND owner = GetWindow(hwnd_, GW_OWNER)) {
        // The owner is enabled again before this window is destroyed, so activation can return to
        // it.
        EnableWindow(owner, TRUE);
        SetFocus(owner);
      }
      DestroyWindow(hwnd_);
      return 0;
    case WM_NCCALCSIZE:
      // Returning 0 makes the whole window the client area.
      return 0;  // the layout draws the whole window
    case WM_NCACTIVATE:
      // Returning TRUE skips the default non-client painting while the window is not minimised.
      return IsIconic(hwnd_) ? DefWindowProcW(hwnd_, msg, w, l) : TRUE;
    case WM_NCPAINT:
      return 0;
    case WM_NCHITTEST:
      return OnNcHitTest(l);
    case WM_GETMINMAXINFO: {
      auto* mmi = reinterpret_cast<MINMAXINFO*>(l);
      const WindowInfo& info = pm_.GetWindowInfo();
      MONITORINFO mi = {};
      mi.cbSize = sizeof(mi);
      GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &mi);
      // The maximised position is relative to the monitor, so the window fills the work area
      // rather than the whole monitor.
      mmi->ptMaxPosition = POINT{mi.rcWork.left - mi.rcMonitor.left, mi.rcWork.top - mi.rcMonitor.top};
      mmi->ptMaxSize = POINT{mi.rcWork.right - mi.rcWork.left, mi.rcWork.bottom - mi.rcWork.top};
      // Tracking limits apply only when the layout sets a width for them.
      if (info.minSize.cx > 0) mmi->ptMinTrackSize = POINT{info.minSize.cx, info.minSize.cy};
      if (info.maxSize.cx > 0) mmi->ptMaxTrackSize = POINT{info.maxSize.cx, info.maxSize.cy};
      return 0;
    }
    case WM_SIZE:
      OnSize();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_PRINTCLIENT: {
      RECT rc;
      GetClientRect(hwnd_, &rc);
      PaintInto(reinterpret_cast<HDC>(w), UiRect(0, 0, rc.right, rc.bottom));
      return 0;
    }
    case WM_TIMER:
      pm_.OnTimer(static_cast<unsigned>(w));
      return 0;
    case WM_MOUSEMOVE:
      if (!tracking_) {
        // Leave tracking is requested once per entry; WM_MOUSELEAVE resets the flag.
        TRACKMOUSEEVENT tme = {sizeof(tme), TME_LEAVE, hwnd_, 0};
        tracking_ = TrackMouseEvent(&tme) != 0;
      }
      pm_.OnMouseMove(UiPoint{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
      return 0;
    case WM_MOUSELEAVE:
      tracking_ = false;
      pm_.OnMouseLeave();
      return 0;
    case WM_LBUTTONDOWN:
      // Capture keeps the button-up coming here when the pointer leaves the window.
      SetCapture(hwnd_);
      pm_.OnButtonDown(UiPoint{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == hwnd_) ReleaseCapture();
      pm_.OnButtonUp(UiPoint{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
      return 0;
    case WM_LBUTTONDBLCLK:
      pm_.OnDoubleClick(UiPoint{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
      return 0;
    case WM_MOUSEWHEEL: {
      // Wheel messages carry screen coordinates.
      POINT pt{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      ScreenToClient(hwnd_, &pt);
      pm_.OnMouseWheel(UiPoint{pt.x, pt.y}, GET_WHEEL_DELTA_WPARAM(w));
      return 0;
    }
    case WM_KEYDOWN:
      // A key that the default response takes (Escape, in the base class) does not reach the
      // controls.
      if (ResponseDefaultKeyEvent(w)) return 0;
      pm_.OnKeyDown(static_cast<int>(w), GetKeyState(VK_SHIFT) < 0);
      return 0;
    case WM_SYSCOMMAND: {
      // The buttons are updated after the default action has maximised or restored the window.
      LRESULT res = DefWindowProcW(hwnd_, msg, w, l);
      UpdateMaxRestoreButtons();
      return res;
    }
    default:
      break;
  }
  r = HandleCustomMessage(msg, w, l, handled);
  if (handled) return r;
  return CWindowWnd::HandleMessage(msg, w, l);
}

void WindowImplBase::OnFinalMessage(HWND hwnd) {
  (void)hwnd;
  // The paint manager is cut from this window; the menu window calls this before deleting itself.
  pm_.RemoveNotifier(this);
  pm_.SetHost(nullptr);
}

}  // namespace DuiLib
