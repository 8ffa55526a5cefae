// What the windowed tests use to act as a user and look at the result:
// checks that count failures, screen grabs into a folder, clicks through real
// window messages, and whether controls show anything on the screen.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "uiframework/win32/window_impl.h"

namespace DuiLib {

class CUiProbe {
 public:
  explicit CUiProbe(std::wstring shotDir) : shotDir_(std::move(shotDir)) {}

  // Prints "ok: what" or "FAILED: what" and counts failures (any thread).
  bool Check(bool ok, const std::string& what);
  int Failures() const { return failures_; }

  // Saves what the screen shows of `window` (and whatever lies on top of it,
  // such as a menu; `extraWidth` more pixels to the right) as DIR\name.
  void Shot(HWND window, const std::wstring& name, int extraWidth = 0);
  // Where the grab `name` is saved.
  std::wstring ShotPath(const std::wstring& name) const { return shotDir_ + L"\\" + name; }

  // A pointer move, press and release at `pt` (client coordinates), sent
  // when the target runs on this thread, posted otherwise.
  static void ClickAt(HWND target, POINT pt);
  static void MoveTo(HWND target, POINT pt);
  // Clicks the centre of the window's control `name` (laid out first).
  bool ClickOn(WindowImplBase& window, const std::string& name);
  // The centre of a control in the window's client coordinates.
  static bool CentreOf(WindowImplBase& window, const std::string& name, POINT& pt);

  // Each named control exists, is visible, lies inside the client area and
  // shows more than one colour on the screen.
  void CheckDrawn(WindowImplBase& window, const std::vector<std::string>& names);

 private:
  std::wstring shotDir_;
  std::atomic<int> failures_{0};
};

}  // namespace DuiLib
