/*
 * Parses image attributes into ImageSpec and computes where an image's pieces are drawn.
 * ParseImageSpec validates each key of the list; NineSlice cuts source and destination into
 * matching three-by-three grids; ImageDestination places a spec's dest within a control.
 */
#include "uiframework/image_spec.h"

#include <algorithm>

namespace DuiLib {

bool ParseImageSpec(const std::string& text, ImageSpec& out, std::string& error) {
  out = ImageSpec();
  // Text without '=' is a bare file name and needs no further checks.
  if (text.find('=') == std::string::npos) {
    out.file = NormalizeResourceName(text);
    return true;
  }
  std::vector<std::pair<std::string, std::string>> parts;
  if (!ParseAttributeList(text, parts)) {
    error = "malformed image description \"" + text + "\"";
    return false;
  }
  for (const auto& p : parts) {
    bool ok = true;
    if (p.first == "file" || p.first == "res") {
      out.file = NormalizeResourceName(p.second);
    } else if (p.first == "source") {
      // A source must start at non-negative coordinates and be non-empty; corners must all be
      // non-negative.
      ok = ParseRect(p.second, out.source) && out.source.left >= 0 && out.source.top >= 0 &&
           !out.source.IsEmpty();
      out.hasSource = true;
    } else if (p.first == "dest") {
      ok = ParseRect(p.second, out.dest);
      out.hasDest = true;
    } else if (p.first == "corner") {
      ok = ParseRect(p.second, out.corner) && out.corner.left >= 0 && out.corner.top >= 0 &&
           out.corner.right >= 0 && out.corner.bottom >= 0;
    } else if (p.first == "fade") {
      ok = ParseInt(p.second, out.fade, 0, 255);
    }  // other keys (mask, hole, xtiled, ...) are not used by this skin
    if (!ok) {
      error = "bad value '" + p.second + "' for '" + p.first + "' in image description";
      return false;
    }
  }
  // The file is checked only after every key has been read, so `file` may come anywhere in the
  // list.
  if (out.file.empty()) {
    error = "image description without a file: \"" + text + "\"";
    return false;
  }
  return true;
}

namespace {

// Splits [a, b) into three spans with the given end widths, clamped so that
// they never overlap.
void ThreeSpans(int a, int b, int first, int last, int out[4]) {
  // For a=0, b=10, first=4, last=8: len is 10, first stays 4, last is clamped to 6, giving
  // 0,4,4,10, so the middle span is empty.
  int len = std::max(0, b - a);
  first = std::clamp(first, 0, len);
  last = std::clamp(last, 0, len - first);
  out[0] = a;
  out[1] = a + first;
  out[2] = b - last;
  out[3] = b;
}

}  // namespace

std::vector<ImagePiece> NineSlice(const UiRect& source, const UiRect& dest, const UiRect& corner) {
  std::vector<ImagePiece> pieces;
  if (source.IsEmpty() || dest.IsEmpty()) return pieces;
  // Corners are clamped to the source, then clamped again against dest inside ThreeSpans; with all
  // corners zero, only the middle piece, holding both whole rects, survives.
  int cl = std::min(corner.left, source.Width()), cr = std::min(corner.right, source.Width() - cl);
  int ct = std::min(corner.top, source.Height()), cb = std::min(corner.bottom, source.Height() - ct);
  int sx[4], sy[4], dx[4], dy[4];
  ThreeSpans(source.left, source.right, cl, cr, sx);
  ThreeSpans(source.top, source.bottom, ct, cb, sy);
  ThreeSpans(dest.left, dest.right, cl, cr, dx);
  ThreeSpans(dest.top, dest.bottom, ct, cb, dy);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      ImagePiece p;
      p.source = UiRect(sx[col], sy[row], sx[col + 1], sy[row + 1]);
      p.dest = UiRect(dx[col], dy[row], dx[col + 1], dy[row + 1]);
      if (!p.source.IsEmpty() && !p.dest.IsEmpty()) pieces.push_back(p);
    }
  }
  return pieces;
}

UiRect ImageDestination(const ImageSpec& spec, const UiRect& control) {
  if (!spec.hasDest) return control;
  // dest is relative to the control's top-left corner.
  return spec.dest.Offset(control.left, control.top);
}

}  // namespace DuiLib
