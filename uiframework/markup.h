// The rich-text markup of labels and list cells, parsed into runs:
//   {f n} ... {/f}          text in font n of the window's font table
//   {x n}                   n pixels of horizontal space
//   {i file n m}            inline image: file with n looks side by side, look m shown
//   <c #AARRGGBB> ... </c>  text colour (#RRGGBB is opaque)
//   {n}                     line break
// Ends close the innermost open font or colour. Anything that is not a
// well-formed tag is shown as text, so no text can make the parser fail.
#pragma once

#include <string>
#include <vector>

#include "uiframework/ui_types.h"

namespace DuiLib {

struct TextRun {
  enum Kind { Text, Space, Image, LineBreak };
  Kind kind = Text;
  std::string text;     // Text: the characters; Image: the file
  int font = -1;        // -1: the control's own font
  UiColor color = 0;    // 0: the control's own colour
  int width = 0;        // Space: pixels
  int looks = 1;        // Image: looks side by side in the file
  int look = 0;         // Image: the look shown
};

std::vector<TextRun> ParseMarkup(const std::string& markup);

// The runs' plain text (images and spaces left out), e.g. for tooltips and sorting.
std::string MarkupPlainText(const std::string& markup);

}  // namespace DuiLib
