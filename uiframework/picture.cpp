/*
 * Sizes and places decoded pictures: whether a bitmap is worth showing, how far to shrink it when
 * decoding, and where it sits centred in a pane without enlarging. Products of sides are taken in
 * 64 bits so large pictures cannot overflow.
 */
#include "uiframework/picture.h"

#include <algorithm>
#include <cstdint>

namespace DuiLib {

// A 3 x 1 bitmap passes and a 2 x 2 one fails; the pixel count must also equal width times height.
bool IsDisplayable(const PictureBitmap* picture) {
  return picture && (picture->width > 2 || picture->height > 2) &&
         picture->pixels.size() == static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height);
}

UiSize ScaledDownSize(UiSize picture, int longestSide) {
  if (picture.cx <= 0 || picture.cy <= 0 || longestSide <= 0) return UiSize{0, 0};
  const int longest = std::max(picture.cx, picture.cy);
  if (longest <= longestSide) return picture;
  auto scale = [&](int side) {
    // For example 6000 x 4000 at 2048: 4000 * 2048 / 6000 truncates to 1365. A side that truncates
    // to 0 becomes 1.
    return std::max<int>(1, static_cast<int>(static_cast<int64_t>(side) * longestSide / longest));
  };
  return UiSize{scale(picture.cx), scale(picture.cy)};
}

UiRect FitPictureCentred(UiSize picture, const UiRect& pane) {
  if (picture.cx <= 0 || picture.cy <= 0 || pane.IsEmpty()) return UiRect();
  int64_t w = picture.cx, h = picture.cy;
  const int64_t paneW = pane.Width(), paneH = pane.Height();
  if (w > paneW || h > paneH) {
    // The tighter of the two sides decides the scale.
    if (w * paneH > h * paneW) {
      // Cross-multiplying compares the two aspects without dividing. For example 800 x 400 in a
      // 400 x 400 pane gives height 400 * 400 / 800 = 200 and width 400.
      h = std::max<int64_t>(1, h * paneW / w);
      w = paneW;
    } else {
      w = std::max<int64_t>(1, w * paneH / h);
      h = paneH;
    }
  }
  // Centring uses the leftover space: a 400 x 200 result in 400 x 400 starts at top (400 - 200) /
  // 2 = 100.
  const int left = pane.left + static_cast<int>((paneW - w) / 2);
  const int top = pane.top + static_cast<int>((paneH - h) / 2);
  return UiRect(left, top, left + static_cast<int>(w), top + static_cast<int>(h));
}

}  // namespace DuiLib
