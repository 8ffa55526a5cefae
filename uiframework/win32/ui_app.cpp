/*
 * Keeps the process-wide host state in one AppState, built on first use. It holds the module
 * handle, the pre-translation filters that the message loops consult, and the shared resource
 * source, which Term releases after clearing the image cache.
 */
#include "uiframework/win32/ui_app.h"

#include <algorithm>

#include "uiframework/win32/gdi_render.h"

namespace DuiLib {

namespace {

struct AppState {
  HINSTANCE instance = nullptr;
  std::vector<IMessageFilterUI*> filters;
  std::shared_ptr<IResourceSource> resources;
};

AppState& State() {
  static AppState state;
  return state;
}

}  // namespace

void CUIApp::SetInstance(HINSTANCE instance) { State().instance = instance; }

HINSTANCE CUIApp::GetInstance() {
  // Without SetInstance, the executable's own module is used.
  return State().instance ? State().instance : GetModuleHandleW(nullptr);
}

std::wstring CUIApp::GetInstancePath() {
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = 0;
  while (true) {
    n = GetModuleFileNameW(GetInstance(), &path[0], static_cast<DWORD>(path.size()));
    // A full buffer means the name may have been cut. The buffer doubles, e.g. from 260 to 520 for
    // a 300-character path, until the name fits or the size passes 32768.
    if (n < path.size() || path.size() > 32768) break;
    path.resize(path.size() * 2);
  }
  path.resize(n);
  size_t slash = path.find_last_of(L"\\/");
  // The trailing separator is kept; the result is empty when the name has no separator.
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

bool CUIApp::PreTranslate(const MSG& msg) {
  // A copy is walked, so a filter may add or remove filters while it runs. The first filter that
  // takes the message stops the rest.
  std::vector<IMessageFilterUI*> filters = State().filters;
  for (IMessageFilterUI* f : filters)
    if (f->PreTranslateMessage(msg)) return true;
  return false;
}

int CUIApp::MessageLoop() {
  MSG msg;
  // GetMessageW returns 0 on WM_QUIT and -1 on failure; both end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (PreTranslate(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

void CUIApp::AddPreMessageFilter(IMessageFilterUI* filter) {
  auto& f = State().filters;
  if (std::find(f.begin(), f.end(), filter) == f.end()) f.push_back(filter);
}

void CUIApp::RemovePreMessageFilter(IMessageFilterUI* filter) {
  auto& f = State().filters;
  f.erase(std::remove(f.begin(), f.end(), filter), f.end());
}

void CUIApp::SetResourceSource(std::shared_ptr<IResourceSource> source) { State().resources = std::move(source); }

std::shared_ptr<IResourceSource> CUIApp::GetResourceSource() { return State().resources; }

void CUIApp::Term() {
  CImageCache::Instance().Clear();
  State().resources.reset();
  State().filters.clear();
}

}  // namespace DuiLib
