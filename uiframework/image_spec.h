// Image references of the layouts and the nine-slice arithmetic.
// An image attribute is either a plain file name ("btn.png") or a list
// "file='btn.png' source='l,t,r,b' dest='l,t,r,b' corner='l,t,r,b' fade='n'".
// `source` cuts one look out of the file (all of it when absent), `dest` places
// the image inside the control (the whole control when absent), `corner` keeps
// the four borders unscaled and stretches the rest (nine-slice).
#pragma once

#include <string>
#include <vector>

#include "uiframework/ui_types.h"

namespace DuiLib {

struct ImageSpec {
  std::string file;
  UiRect source;  // empty: the whole image
  UiRect dest;    // empty: the whole control
  UiRect corner;  // widths of the borders kept unscaled
  int fade = 255;
  bool hasSource = false;
  bool hasDest = false;

  bool IsEmpty() const { return file.empty(); }
};

// Returns false with a message for a malformed list.
bool ParseImageSpec(const std::string& text, ImageSpec& out, std::string& error);

struct ImagePiece {
  UiRect source;
  UiRect dest;
};

// The pieces to draw `source` (of an image) into `dest` with unscaled
// corners. Corners are clamped to what source and dest can hold; empty pieces
// are left out; no corners gives one piece.
std::vector<ImagePiece> NineSlice(const UiRect& source, const UiRect& dest, const UiRect& corner);

// Where an image lands in a control: `spec.dest` offset to the control's
// origin, or the whole control. A dest reaching past the control is kept
// whole (drawing clips it), so the image is cut, not squeezed.
UiRect ImageDestination(const ImageSpec& spec, const UiRect& control);

}  // namespace DuiLib
