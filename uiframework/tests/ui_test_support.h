// Shared pieces of the framework's tests: a window without a screen (memory
// resources, a paint manager, a recorder of notifications and timers) and a
// render that records what is drawn, with fixed-size glyphs.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uiframework/dialog_builder.h"
#include "uiframework/paint_manager.h"
#include "uiframework/render.h"

namespace uitest {

using namespace DuiLib;

class RecordingRender : public IRender {
 public:
  struct Op {
    std::string what;  // "fill", "image", "text"
    std::string detail;
    UiRect rect;
    UiRect source;
    unsigned flags = 0;  // text: the alignment and line flags
  };
  std::map<std::string, UiSize> images;
  std::vector<Op> ops;
  int clipDepth = 0;
  int clipPushes = 0;

  void FillRect(const UiRect& r, UiColor c) override { ops.push_back({"fill", std::to_string(c), r, {}}); }
  void DrawImage(const std::string& f, const UiRect& s, const UiRect& d, int) override {
    ops.push_back({"image", f, d, s});
  }
  void DrawPicture(const PictureBitmap& p, const UiRect& d) override {
    ops.push_back({"picture", std::to_string(p.width) + "x" + std::to_string(p.height), d, {}});
  }
  bool GetImageSize(const std::string& f, UiSize& size) override {
    auto it = images.find(f);
    if (it == images.end()) return false;
    size = it->second;
    return true;
  }
  void DrawString(const UiRect& r, const std::string& t, const FontSpec&, UiColor, unsigned flags) override {
    ops.push_back({"text", t, r, {}, flags});
  }
  // Every character is 7 pixels wide; a line is as high as the font's size.
  UiSize MeasureText(const std::string& t, const FontSpec& f) override {
    return UiSize{7 * static_cast<int>(t.size()), f.size};
  }
  void PushClip(const UiRect&) override {
    ++clipDepth;
    ++clipPushes;
  }
  void PopClip() override { --clipDepth; }
};

struct Notification {
  std::string type;
  std::string sender;
  uintptr_t wParam;
};

class TestWindow : public INotifyUI, public IPaintHost {
 public:
  TestWindow();
  ~TestWindow() override;
  void AddFile(const std::string& name, const std::string& content) { files->Add(name, content); }
  // Builds `file`, lays it out at the size given (else the layout's own) and
  // reports the error text (empty on success).
  std::string Build(const std::string& file, UiSize size = {0, 0});
  void Resize(UiSize size);
  CControlUI* Find(const std::string& name) const { return manager.FindControl(name); }
  UiRect Pos(const std::string& name) const;
  void Click(UiPoint pt);
  void ClickOn(const std::string& name);
  std::vector<std::string> Types() const;

  void Notify(TNotifyUI& msg) override;
  void InvalidateRect(const UiRect&) override {}
  void StartTimer(unsigned key, unsigned ms) override { timers[key] = ms; }
  void StopTimer(unsigned key) override { timers.erase(key); }

  std::shared_ptr<CMemoryResourceSource> files;
  CPaintManagerUI manager;
  BuildError error;
  std::vector<Notification> notes;
  std::map<unsigned, unsigned> timers;
};

UiPoint Centre(const UiRect& r);

}  // namespace uitest
