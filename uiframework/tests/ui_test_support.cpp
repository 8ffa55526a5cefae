/*
 * Drives a paint manager without a screen for tests. The constructor wires the in-memory files,
 * this window as host and this window as notifier into the manager. Build parses a layout and lays
 * it out, and Click feeds a synthetic mouse sequence. Every notification the manager sends is
 * appended to notes, which Types formats.
 */
#include "uiframework/tests/ui_test_support.h"

namespace uitest {

TestWindow::TestWindow() : files(std::make_shared<CMemoryResourceSource>()) {
  manager.SetResourceSource(files);
  manager.SetHost(this);
  manager.AddNotifier(this);
}

// The destructor body runs before the members are destroyed, so the manager is still alive when it
// is unregistered from.
TestWindow::~TestWindow() {
  manager.RemoveNotifier(this);
  manager.SetHost(nullptr);
}

std::string TestWindow::Build(const std::string& file, UiSize size) {
  CDialogBuilder builder;
  std::unique_ptr<CControlUI> root = builder.Create(file, manager, nullptr, error);
  if (!root) return error.ToString();
  manager.AttachDialog(std::move(root));
  // A positive width selects the size passed in; the default {0, 0} falls back to the size the
  // layout's window info declares.
  Resize(size.cx > 0 ? size : manager.GetWindowInfo().size);
  return {};
}

void TestWindow::Resize(UiSize size) {
  manager.SetClientSize(size);
  manager.LayoutIfNeeded();
}

UiRect TestWindow::Pos(const std::string& name) const {
  CControlUI* c = Find(name);
  // (-1,-1,-1,-1) marks a name that no control carries.
  return c ? c->GetPos() : UiRect(-1, -1, -1, -1);
}

// The move comes first so the manager sees the pointer over the point before the press and
// release, then any layout the click caused is applied.
void TestWindow::Click(UiPoint pt) {
  manager.OnMouseMove(pt);
  manager.OnButtonDown(pt);
  manager.OnButtonUp(pt);
  manager.LayoutIfNeeded();
}

void TestWindow::ClickOn(const std::string& name) { Click(Centre(Pos(name))); }

std::vector<std::string> TestWindow::Types() const {
  std::vector<std::string> out;
  // Each entry reads "type:sender", with an empty sender part when the message had none.
  for (const auto& n : notes) out.push_back(n.type + ":" + n.sender);
  return out;
}

void TestWindow::Notify(TNotifyUI& msg) {
  notes.push_back({msg.type, msg.sender ? msg.sender->GetName() : "", msg.wParam});
}

UiPoint Centre(const UiRect& r) { return UiPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

}  // namespace uitest
