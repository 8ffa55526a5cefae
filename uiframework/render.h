// The small drawing interface every control paints through. The Win32 host
// implements it with GDI/GDI+; tests implement it with a recorder. Images are
// drawn one piece at a time (nine-slice is done by the portable code).
#pragma once

#include <string>
#include <vector>

#include "uiframework/markup.h"
#include "uiframework/picture.h"
#include "uiframework/ui_types.h"

namespace DuiLib {

struct FontSpec {
  std::string face = "Tahoma";
  int size = 12;  // pixels
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

enum TextFlags : unsigned {
  kAlignLeft = 0,
  kAlignCenter = 1,
  kAlignRight = 2,
  kAlignTop = 0,
  kAlignVCenter = 4,
  kAlignBottom = 8,
  kSingleLine = 16,
  kEndEllipsis = 32,
  kWordBreak = 64,
};

class IRender {
 public:
  virtual ~IRender() = default;
  virtual void FillRect(const UiRect& rect, UiColor color) = 0;
  // Draws `source` of the image (scaled) into `dest`; a missing image draws nothing.
  virtual void DrawImage(const std::string& file, const UiRect& source, const UiRect& dest, int fade) = 0;
  // False when the image cannot be loaded.
  virtual bool GetImageSize(const std::string& file, UiSize& size) = 0;
  // Draws a whole decoded picture scaled into `dest`.
  virtual void DrawPicture(const PictureBitmap& picture, const UiRect& dest) = 0;
  virtual void DrawString(const UiRect& rect, const std::string& text, const FontSpec& font,
                        UiColor color, unsigned flags) = 0;
  virtual UiSize MeasureText(const std::string& text, const FontSpec& font) = 0;
  virtual void PushClip(const UiRect& rect) = 0;
  virtual void PopClip() = 0;
};

struct ImageSpec;

// Draws an image description into a control's rectangle (source cut, dest
// placement, corners kept). Returns false when the image is missing.
bool DrawImageSpec(IRender& render, const ImageSpec& spec, const UiRect& control);

// One positioned piece of laid-out rich text.
struct PlacedRun {
  TextRun run;
  UiRect rect;
};

// Places the runs on lines inside `rect` (left/centre/right, vertically
// centred for one line); pieces beyond the rectangle's right edge are cut off.
std::vector<PlacedRun> LayoutRichText(IRender& render, const UiRect& rect,
                                      const std::vector<TextRun>& runs,
                                      const std::vector<FontSpec>& fonts, int defaultFont,
                                      unsigned flags);

void DrawRichText(IRender& render, const UiRect& rect, const std::string& markup,
                  const std::vector<FontSpec>& fonts, int defaultFont, UiColor defaultColor,
                  unsigned flags);

}  // namespace DuiLib
