// Basic geometry and the parsers of the layout attributes' value syntax
// (numbers, rectangles, sizes, colours, booleans, attribute lists).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace DuiLib {

struct UiPoint {
  int x = 0;
  int y = 0;
};

struct UiSize {
  int cx = 0;
  int cy = 0;
};

struct UiRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  UiRect() = default;
  UiRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Contains(UiPoint p) const {
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
  }
  UiRect Intersect(const UiRect& o) const;
  UiRect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  // Shrinks by the four values of `inset` (left, top, right, bottom),
  // never past an empty rectangle.
  UiRect Deflate(const UiRect& inset) const;
  bool operator==(const UiRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  bool operator!=(const UiRect& o) const { return !(*this == o); }
};

// Colours are 0xAARRGGBB; 0 means "none".
using UiColor = uint32_t;

// Largest coordinate or size a layout may give; anything larger is a broken
// layout, not a window.
constexpr int kMaxLayoutValue = 100000;

bool ParseInt(const std::string& text, int& out, int min = -kMaxLayoutValue,
              int max = kMaxLayoutValue);
// "l,t,r,b" (blanks allowed). Fewer than four values is an error.
bool ParseRect(const std::string& text, UiRect& out);
// "cx,cy".
bool ParseSize(const std::string& text, UiSize& out);
// "#AARRGGBB" or "#RRGGBB" (opaque); the '#' may be left out.
bool ParseColor(const std::string& text, UiColor& out);
// "true"/"false" (also "1"/"0").
bool ParseBool(const std::string& text, bool& out);
// name="value" pairs (either quote), as in the value of a style or default.
bool ParseAttributeList(const std::string& text,
                        std::vector<std::pair<std::string, std::string>>& out);

std::string ToLower(std::string s);
bool EqualsNoCase(const std::string& a, const std::string& b);
// A resource name with "\" and "/" made the same ("/"), leading "./" and
// "/" removed and repeated separators folded.
std::string NormalizeResourceName(const std::string& name);

}  // namespace DuiLib
