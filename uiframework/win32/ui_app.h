// Process-wide parts of the Win32 host: the module instance, the message
// loop with pre-translation filters, the skin's resources once opened, and
// the release of cached resources at exit.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "uiframework/resources.h"

namespace DuiLib {

class IMessageFilterUI {
 public:
  virtual ~IMessageFilterUI() = default;
  // True when the message was handled and must not be dispatched.
  virtual bool PreTranslateMessage(const MSG& msg) = 0;
};

class CUIApp {
 public:
  static void SetInstance(HINSTANCE instance);
  static HINSTANCE GetInstance();
  // The executable's folder, with a trailing backslash.
  static std::wstring GetInstancePath();

  // Runs until WM_QUIT; returns its exit code.
  static int MessageLoop();
  // Offers a message to the filters; true when one took it.
  static bool PreTranslate(const MSG& msg);
  static void AddPreMessageFilter(IMessageFilterUI* filter);
  static void RemovePreMessageFilter(IMessageFilterUI* filter);

  // The skin package (or folder) every window reads from once one has opened it.
  static void SetResourceSource(std::shared_ptr<IResourceSource> source);
  static std::shared_ptr<IResourceSource> GetResourceSource();

  // Releases decoded images and the skin at exit.
  static void Term();
};

}  // namespace DuiLib
