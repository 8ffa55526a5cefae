// A decoded picture held in memory, as the preview pane shows it: scaled
// down to fit the pane (never enlarged) and centred. The host decodes the
// file at once into this, so the file may go away right after.
#pragma once

#include <cstdint>
#include <vector>

#include "uiframework/ui_types.h"

namespace DuiLib {

struct PictureBitmap {
  int width = 0;
  int height = 0;
  // Premultiplied BGRA, row by row from the top, `width` pixels a row.
  std::vector<uint32_t> pixels;
};

// A picture of at most 2 x 2 pixels shows nothing a user could recognise:
// the pane tells that it cannot be shown instead.
bool IsDisplayable(const PictureBitmap* picture);

// Where a picture of `picture` size goes in `pane`: its aspect kept, scaled
// down only when it does not fit, centred. Empty for an empty picture or pane.
UiRect FitPictureCentred(UiSize picture, const UiRect& pane);

// The size a picture is kept at when decoded: its longest side at most
// `longestSide` (aspect kept, at least 1 x 1), so a huge photo costs no more
// memory than the pane can use.
UiSize ScaledDownSize(UiSize picture, int longestSide);

}  // namespace DuiLib
