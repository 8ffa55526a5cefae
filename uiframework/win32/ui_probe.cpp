/*
 * Drives windows in tests through their real message handling and checks the results on the
 * screen. Clicks are delivered as mouse messages, controls are located through the window's paint
 * manager after layout, and screen pixels are counted or saved as PNG. Check prints each result
 * and counts failures atomically, so probes on other threads can report too.
 */
#include "uiframework/win32/ui_probe.h"

#include <cstdio>

#include "uiframework/win32/gdi_render.h"
#include "uiframework/win32/win32_text.h"

namespace DuiLib {

namespace {

void Deliver(HWND target, UINT msg, WPARAM w, LPARAM l) {
  // On the window's own thread, the message is handled before SendMessageW returns. A window on
  // another thread gets it posted, without waiting.
  if (GetWindowThreadProcessId(target, nullptr) == GetCurrentThreadId()) ::SendMessageW(target, msg, w, l);
  else ::PostMessageW(target, msg, w, l);
}

// Visible itself and inside visible containers all the way up.
bool IsShown(const CControlUI* control) {
  for (const CControlUI* c = control; c; c = c->GetParent())
    if (!c->IsVisible()) return false;
  // A null control never counts as shown.
  return control != nullptr;
}

}  // namespace

bool CUiProbe::Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  std::fflush(stdout);
  if (!ok) ++failures_;
  return ok;
}

void CUiProbe::Shot(HWND window, const std::wstring& name, int extraWidth) {
  RECT rc;
  GetWindowRect(window, &rc);
  // The window rectangle is in screen coordinates. Widening it to the right takes in a menu open
  // beside the window.
  rc.right += extraWidth;
  std::wstring path = ShotPath(name);
  Check(SaveScreenRectAsPng(rc, path), "saved " + WideToUtf8(path));
}

void CUiProbe::MoveTo(HWND target, POINT pt) { Deliver(target, WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y)); }

void CUiProbe::ClickAt(HWND target, POINT pt) {
  LPARAM l = MAKELPARAM(pt.x, pt.y);
  Deliver(target, WM_MOUSEMOVE, 0, l);
  Deliver(target, WM_LBUTTONDOWN, MK_LBUTTON, l);
  Deliver(target, WM_LBUTTONUP, 0, l);
}

bool CUiProbe::CentreOf(WindowImplBase& window, const std::string& name, POINT& pt) {
  CPaintManagerUI& pm = window.GetPaintManager();
  pm.LayoutIfNeeded();  // a page just shown has no positions until laid out
  CControlUI* control = pm.FindControl(name);
  if (!control) return false;
  UiRect r = control->GetPos();
  // Example: a control at 10,20,50,40 gives the point 30,30. `pt` is set even when the rectangle
  // is empty and false is returned.
  pt = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  return !r.IsEmpty();
}

bool CUiProbe::ClickOn(WindowImplBase& window, const std::string& name) {
  POINT pt;
  if (!Check(CentreOf(window, name, pt), "\"" + name + "\" can be clicked")) return false;
  ClickAt(window.GetHWND(), pt);
  return true;
}

void CUiProbe::CheckDrawn(WindowImplBase& window, const std::vector<std::string>& names) {
  CPaintManagerUI& pm = window.GetPaintManager();
  pm.LayoutIfNeeded();
  // Any pending update is painted now, so the screen reflects the layout before pixels are read.
  UpdateWindow(window.GetHWND());
  RECT client;
  GetClientRect(window.GetHWND(), &client);
  for (const std::string& name : names) {
    CControlUI* control = pm.FindControl(name);
    UiRect r = control ? control->GetPos() : UiRect();
    // The client rectangle starts at 0,0, so this requires the control to lie wholly inside it.
    bool placed = IsShown(control) && !r.IsEmpty() && r.left >= 0 && r.top >= 0 &&
                  r.right <= client.right && r.bottom <= client.bottom;
    int colours = 0;
    if (placed) {
      POINT topLeft{r.left, r.top}, bottomRight{r.right, r.bottom};
      ClientToScreen(window.GetHWND(), &topLeft);
      ClientToScreen(window.GetHWND(), &bottomRight);
      // What was just painted can take a moment to reach the screen (an X
      // server behind wine): look again a few times before judging.
      for (int attempt = 0; attempt < 20 && colours < 2; ++attempt) {
        if (attempt > 0) {
          Sleep(50);
          UpdateWindow(window.GetHWND());
        }
        colours = CountScreenColours(RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y}, 4);
      }
    }
    // A control that was never placed keeps 0 colours and fails.
    Check(placed && colours > 1, "\"" + name + "\" is laid out at " + std::to_string(r.left) + "," +
                                     std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                                     std::to_string(r.bottom) + " and drawn (" + std::to_string(colours) +
                                     " colours)");
  }
}

}  // namespace DuiLib
