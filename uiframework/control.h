// The control tree: the base control, containers with the three layouts,
// and the simple controls (label, text, button, option, progress, rich edit).
// Controls keep their state here; they draw through IRender and talk to their
// window through CPaintManagerUI.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uiframework/image_spec.h"
#include "uiframework/render.h"
#include "uiframework/ui_types.h"

namespace DuiLib {

class CPaintManagerUI;
class CControlUI;

enum class UiEventType {
  MouseEnter,
  MouseLeave,
  MouseMove,
  ButtonDown,
  ButtonUp,
  DoubleClick,
  ScrollWheel,  // wheelDelta > 0: up
  KeyDown,
  Timer,
};

// Keys the controls act on, by their Windows virtual-key codes (the host
// passes those through unchanged).
enum UiKey : int {
  kKeyTab = 0x09,
  kKeyReturn = 0x0D,
  kKeySpace = 0x20,
  kKeyPageUp = 0x21,
  kKeyPageDown = 0x22,
  kKeyEnd = 0x23,
  kKeyHome = 0x24,
  kKeyLeft = 0x25,
  kKeyUp = 0x26,
  kKeyRight = 0x27,
  kKeyDown = 0x28,
};

struct UiEvent {
  UiEventType type = UiEventType::MouseMove;
  UiPoint pt;
  int wheelDelta = 0;
  int key = 0;
  bool shift = false;
  uintptr_t wParam = 0;
  uintptr_t lParam = 0;
  bool handled = false;  // KeyDown: a control acted on the key
};

struct TNotifyUI {
  std::string type;
  CControlUI* sender = nullptr;
  uintptr_t wParam = 0;
  uintptr_t lParam = 0;
};

using NotifyHandler = std::function<void(TNotifyUI&)>;

// Draws a control's text: as rich text when `html` is set, else plain, in
// font `font` of the window (-1: the default).
void DrawControlText(IRender& render, CPaintManagerUI* manager, const UiRect& area, const std::string& text,
                     int font, UiColor color, unsigned style, bool html);

class CControlUI {
 public:
  CControlUI();
  virtual ~CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  virtual std::string GetClass() const { return "ControlUI"; }
  // The control itself when it is (or derives from) the class named, else null.
  virtual void* GetInterface(const std::string& name);

  // Attributes of the layouts. Returns an empty string, or what is wrong.
  virtual std::string SetAttribute(const std::string& name, const std::string& value);
  std::string ApplyAttributeList(const std::string& list);

  const std::string& GetName() const { return name_; }
  void SetName(const std::string& n) { name_ = n; }
  const std::string& GetText() const { return text_; }
  virtual void SetText(const std::string& t);
  const std::string& GetToolTip() const { return tooltip_; }
  void SetToolTip(const std::string& t) { tooltip_ = t; }
  const std::string& GetUserData() const { return userdata_; }
  void SetUserData(const std::string& d) { userdata_ = d; }
  uintptr_t GetTag() const { return tag_; }
  void SetTag(uintptr_t t) { tag_ = t; }

  bool IsVisible() const { return visible_; }
  virtual void SetVisible(bool v);
  bool IsEnabled() const { return enabled_; }
  virtual void SetEnabled(bool e);
  bool IsMouseEnabled() const { return mouse_; }
  void SetMouseEnabled(bool m) { mouse_ = m; }
  bool IsFloat() const { return float_; }
  // Whether Tab stops here (buttons, options, lists and trees by default;
  // the layout attribute "tabstop" overrides).
  bool IsTabStop() const { return tabStop_ < 0 ? TakesKeyboardByDefault() : tabStop_ == 1; }
  // Visible with every ancestor, enabled and laid out: can take the focus.
  bool IsReachable() const;
  // Where the focus mark goes while this control has the focus.
  virtual UiRect FocusMarkRect() const;
  bool IsHot() const { return hot_; }
  bool IsPushed() const { return pushed_; }
  void SetHot(bool h);

  const UiRect& GetPos() const { return rect_; }
  virtual void SetPos(const UiRect& rc);
  const UiRect& GetFloatPos() const { return floatPos_; }
  const UiRect& GetPadding() const { return padding_; }
  void SetPadding(const UiRect& p) { padding_ = p; NeedParentUpdate(); }
  int GetFixedWidth() const { return width_; }
  void SetFixedWidth(int w) { width_ = w; NeedParentUpdate(); }
  virtual int GetFixedHeight() const { return height_; }
  void SetFixedHeight(int h) { height_ = h; NeedParentUpdate(); }
  int GetMinWidth() const { return minWidth_; }
  int GetMinHeight() const { return minHeight_; }

  int GetFont() const { return font_; }
  void SetFont(int f) { font_ = f; Invalidate(); }
  UiColor GetTextColor() const { return textColor_; }
  void SetTextColor(UiColor c) { textColor_ = c; Invalidate(); }
  UiColor GetBkColor() const { return bkColor_; }
  void SetBkColor(UiColor c) { bkColor_ = c; Invalidate(); }
  const ImageSpec& GetBkImage() const { return bkImage_; }
  std::string SetBkImage(const std::string& spec);

  CControlUI* GetParent() const { return parent_; }
  CPaintManagerUI* GetManager() const { return manager_; }
  // Attaches the control (and its children) to a window and a parent.
  virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent);

  // Notification handlers of this control, run before the window's notifiers.
  void AddNotifyHandler(NotifyHandler h) { handlers_.push_back(std::move(h)); }
  bool RunNotifyHandlers(TNotifyUI& msg);

  // The deepest visible control under `pt` that takes the mouse (or null).
  virtual CControlUI* FindControlAt(UiPoint pt);
  // This control or a descendant by name.
  virtual CControlUI* FindByName(const std::string& name);
  virtual void DoEvent(UiEvent& event);
  // Called once the whole tree of a layout has been built.
  virtual void Init() {}

  virtual void Paint(IRender& render, const UiRect& clip);
  void Invalidate();
  void NeedUpdate();
  void NeedParentUpdate();

 protected:
  virtual void PaintBk(IRender& render);
  virtual void PaintStatusImage(IRender& render) { (void)render; }
  virtual void PaintText(IRender& render) { (void)render; }
  bool DrawImage(IRender& render, const ImageSpec& spec);
  void SendNotify(const std::string& type, uintptr_t wParam = 0, uintptr_t lParam = 0);
  virtual bool TakesKeyboardByDefault() const { return false; }

  CPaintManagerUI* manager_ = nullptr;
  CControlUI* parent_ = nullptr;
  std::string name_, text_, tooltip_, userdata_;
  uintptr_t tag_ = 0;
  bool visible_ = true, enabled_ = true, mouse_ = true, float_ = false;
  bool hot_ = false, pushed_ = false;
  UiRect rect_, floatPos_, padding_;
  int width_ = 0, height_ = 0, minWidth_ = 0, minHeight_ = 0;
  int maxWidth_ = kMaxLayoutValue, maxHeight_ = kMaxLayoutValue;
  int font_ = -1;
  UiColor textColor_ = 0, disabledTextColor_ = 0, bkColor_ = 0, borderColor_ = 0;
  int borderSize_ = 0;
  int tabStop_ = -1;  // -1: the class decides
  ImageSpec bkImage_;
  std::vector<NotifyHandler> handlers_;
};

// A scroll bar: a track and a thumb, dragged, paged by a click in the
// track, moved by the wheel. Vertical unless made horizontal; its width is
// its thickness across the track either way.
class CScrollBarUI {
 public:
  explicit CScrollBarUI(bool horizontal = false) : horizontal_(horizontal) {}
  std::string SetAttribute(const std::string& name, const std::string& value);
  // Applies a list of attributes (a layout's Default for the bar);
  // returns what is wrong, or an empty string.
  std::string ApplyAttributeList(const std::string& list);
  bool IsHorizontal() const { return horizontal_; }
  int GetWidth() const { return width_; }
  int GetPage() const { return page_; }
  void SetRange(int range, int page);
  int GetRange() const { return range_; }
  int GetPos() const { return pos_; }
  // Clamps to [0, range]; returns whether the position changed.
  bool SetScrollPos(int pos);
  UiRect ThumbRect(const UiRect& track) const;
  void Paint(IRender& render, const UiRect& track, bool hot);
  // Mouse handling inside `track`; returns true when the position changed.
  bool OnButtonDown(const UiRect& track, UiPoint pt);
  bool OnMouseMove(const UiRect& track, UiPoint pt);
  void OnButtonUp() { dragging_ = false; }
  bool IsDragging() const { return dragging_; }
  int GetLineSize() const { return lineSize_; }

 private:
  // Coordinates along the track.
  int Along(UiPoint pt) const { return horizontal_ ? pt.x : pt.y; }
  int Start(const UiRect& r) const { return horizontal_ ? r.left : r.top; }
  int Length(const UiRect& r) const { return horizontal_ ? r.Width() : r.Height(); }

  bool horizontal_ = false;
  int width_ = 8, range_ = 0, page_ = 0, pos_ = 0, lineSize_ = 24;
  bool dragging_ = false;
  int dragOffset_ = 0;
  UiColor bkColor_ = 0, thumbColor_ = 0xFFC2C8D0;
  ImageSpec bkImage_, thumbImage_, thumbHotImage_;
};

class CContainerUI : public CControlUI {
 public:
  std::string GetClass() const override { return "ContainerUI"; }
  void* GetInterface(const std::string& name) override;
  std::string SetAttribute(const std::string& name, const std::string& value) override;

  virtual bool Add(std::unique_ptr<CControlUI> control);
  virtual bool AddAt(std::unique_ptr<CControlUI> control, int index);
  virtual bool Remove(CControlUI* control);
  // Takes a child out without destroying it (null when it is not a child).
  std::unique_ptr<CControlUI> Detach(CControlUI* control);
  virtual void RemoveAll();
  int GetCount() const { return static_cast<int>(items_.size()); }
  CControlUI* GetItemAt(int i) const;
  int GetItemIndex(const CControlUI* c) const;
  // Reorders the children (stable) by `less`.
  void SortItems(const std::function<bool(const CControlUI*, const CControlUI*)>& less);

  const UiRect& GetInset() const { return inset_; }
  void SetInset(const UiRect& r) { inset_ = r; NeedUpdate(); }
  int GetChildPadding() const { return childPadding_; }

  // Scrolling (vertical).
  bool HasVScrollBar() const { return vscrollEnabled_; }
  void EnableVScrollBar(bool e) { vscrollEnabled_ = e; NeedUpdate(); }
  bool IsVScrollVisible() const { return vscrollEnabled_ && scroll_.GetRange() > 0; }
  int GetScrollPos() const { return scroll_.GetPos(); }
  int GetScrollRange() const { return scroll_.GetRange(); }
  void SetScrollPos(int pos);
  // Scrolls the least that shows `rect` (a child's area) whole, or its top
  // when it is taller than the view.
  void ScrollIntoView(const UiRect& rect);
  int GetScrollPageSize() const { return scroll_.GetPage(); }
  UiRect GetScrollBarRect() const;

  void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
  void SetPos(const UiRect& rc) override;
  CControlUI* FindControlAt(UiPoint pt) override;
  CControlUI* FindByName(const std::string& name) override;
  void DoEvent(UiEvent& event) override;
  void Paint(IRender& render, const UiRect& clip) override;

 protected:
  // Places the flowing children inside `content`; returns the height they need
  // (for scrolling).
  virtual int LayoutChildren(const UiRect& content, int scrollPos);
  void PlaceFloat(CControlUI* child);
  UiRect ContentRect(bool withScrollBar) const;

  std::vector<std::unique_ptr<CControlUI>> items_;
  UiRect inset_;
  int childPadding_ = 0;
  bool vscrollEnabled_ = false;
  CScrollBarUI scroll_;
};

class CVerticalLayoutUI : public CContainerUI {
 public:
  std::string GetClass() const override { return "VerticalLayoutUI"; }
  void* GetInterface(const std::string& name) override;

 protected:
  int LayoutChildren(const UiRect& content, int scrollPos) override;
};

class CHorizontalLayoutUI : public CContainerUI {
 public:
  std::string GetClass() const override { return "HorizontalLayoutUI"; }
  void* GetInterface(const std::string& name) override;

 protected:
  int LayoutChildren(const UiRect& content, int scrollPos) override;
};

class CTabLayoutUI : public CContainerUI {
 public:
  std::string GetClass() const override { return "TabLayoutUI"; }
  void* GetInterface(const std::string& name) override;
  std::string SetAttribute(const std::string& name, const std::string& value) override;
  bool Add(std::unique_ptr<CControlUI> control) override;
  bool AddAt(std::unique_ptr<CControlUI> control, int index) override;
  bool Remove(CControlUI* control) override;
  int GetCurSel() const { return selected_; }
  bool SelectItem(int index);

 protected:
  int LayoutChildren(const UiRect& content, int scrollPos) override;

 private:
  int selected_ = 0;
};

class CLabelUI : public CControlUI {
 public:
  std::string GetClass() const override { return "LabelUI"; }
  void* GetInterface(const std::string& name) override;
  std::string SetAttribute(const std::string& name, const std::string& value) override;
  bool IsShowHtml() const { return showHtml_; }
  void SetShowHtml(bool s) { showHtml_ = s; Invalidate(); }
  const UiRect& GetTextPadding() const { return textPadding_; }
  unsigned GetTextStyle() const { return textStyle_; }
  // Round the text when an image stands in a wide padding before it (a
  // type option's check box), else round the control.
  UiRect FocusMarkRect() const override;

 protected:
  void PaintText(IRender& render) override;
  UiColor CurrentTextColor() const;

  unsigned textStyle_ = kAlignLeft | kAlignVCenter | kSingleLine;
  UiRect textPadding_;
  bool showHtml_ = false;
};

// Multi-line text (word-wrapped).
class CTextUI : public CLabelUI {
 public:
  CTextUI() { textStyle_ = kAlignLeft | kAlignTop | kWordBreak; }
  std::string GetClass() const override { return "TextUI"; }
  void* GetInterface(const std::string& name) override;
};

class CButtonUI : public CLabelUI {
 public:
  CButtonUI() { textStyle_ = kAlignCenter | kAlignVCenter | kSingleLine; }
  std::string GetClass() const override { return "ButtonUI"; }
  void* GetInterface(const std::string& name) override;
  std::string SetAttribute(const std::string& name, const std::string& value) override;
  void DoEvent(UiEvent& event) override;
  // The click: what the button does when pressed and released over it.
  virtual void Activate();

 protected:
  void PaintStatusImage(IRender& render) override;
  UiColor CurrentButtonTextColor() const;
  void PaintText(IRender& render) override;
  bool TakesKeyboardByDefault() const override { return true; }

  ImageSpec normalImage_, hotImage_, pushedImage_, disabledImage_, foreImage_, hotForeImage_;
  UiColor hotTextColor_ = 0, pushedTextColor_ = 0;
};

class COptionUI : public CButtonUI {
 public:
  ~COptionUI() override;
  std::string GetClass() const override { return "OptionUI"; }
  void* GetInterface(const std::string& name) override;
  std::string SetAttribute(const std::string& name, const std::string& value) override;
  void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
  const std::string& GetGroup() const { return group_; }
  void SetGroup(const std::string& g);
  bool IsSelected() const { return selected_; }
  // Selects or clears the option; selecting one of a group clears the others.
  // Sends "selectchanged" when `notify` is set and the state changed.
  void Selected(bool selected, bool notify = true);
  void Activate() override;
  // In a group the arrow keys move to the previous or next member and
  // choose it, as among radio buttons.
  void DoEvent(UiEvent& event) override;

 protected:
  void PaintStatusImage(IRender& render) override;
  void PaintText(IRender& render) override;

  std::string group_;
  bool selected_ = false;
  ImageSpec selectedImage_, selectedHotImage_, selectedForeImage_;
  UiColor selectedTextColor_ = 0;
};

class CProgressUI : public CLabelUI {
 public:
  CProgressUI() { textStyle_ = kAlignCenter | kAlignVCenter | kSingleLine; }
  std::string GetClass() const override { return "ProgressUI"; }
  void* GetInterface(const std::string& name) override;
  std::string SetAttribute(const std::string& name, const std::string& value) override;
  int GetValue() const { return value_; }
  // Clamped to 0..100.
  void SetValue(int value);
  // The part of the bar drawn with the fore image at the current value.
  UiRect ForeRect() const;

 protected:
  void PaintStatusImage(IRender& render) override;

 private:
  int value_ = 0;
  ImageSpec foreImage_;
};

// The core keeps the rich edit's text and options; a host may show it with
// the system's windowless rich-edit control.
class CRichEditUI : public CContainerUI {
 public:
  std::string GetClass() const override { return "RichEditUI"; }
  void* GetInterface(const std::string& name) override;
  std::string SetAttribute(const std::string& name, const std::string& value) override;
  bool IsReadOnly() const { return readOnly_; }
  bool IsMultiLine() const { return multiLine_; }
  bool IsRich() const { return rich_; }
  // The host's edit control shows its own scroll bars: both kept here.
  bool HasHScrollBar() const { return hscroll_; }
  bool IsAutoVScroll() const { return autoVScroll_; }
  void AppendText(const std::string& text);

  // The preview pane holds one thing at a time: a picture, or text.
  // Shows `picture` fitted and centred and returns true; a picture that is
  // missing or too small to show leaves `failureText` centred instead.
  bool ShowPicture(std::shared_ptr<const PictureBitmap> picture, const std::string& failureText);
  // Empties the pane and shows `text` centred (a note, a failure).
  void ShowCentredText(const std::string& text);
  // Empties the pane: no picture, no text.
  void ClearPane();
  const PictureBitmap* GetPicture() const { return picture_.get(); }
  // Where the picture is drawn (empty without one).
  UiRect PictureRect() const;

 protected:
  void PaintText(IRender& render) override;

 private:
  bool readOnly_ = false, multiLine_ = true, rich_ = true, autoVScroll_ = false, hscroll_ = false;
  bool centred_ = false;
  UiRect textPadding_;
  std::shared_ptr<const PictureBitmap> picture_;
};

}  // namespace DuiLib
