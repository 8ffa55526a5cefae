/*
 * Turns image descriptions and rich-text markup into IRender calls. DrawImageSpec resolves the
 * source rectangle, places it and draws its nine-slice pieces, clipping only when the destination
 * spills out of the control. Rich text is laid out in two passes: runs are measured onto lines,
 * then lines are aligned in the rectangle. DrawRichText paints the placed runs under a single
 * clip.
 */
#include "uiframework/render.h"

#include <algorithm>

#include "uiframework/image_spec.h"

namespace DuiLib {

bool DrawImageSpec(IRender& render, const ImageSpec& spec, const UiRect& control) {
  // An empty spec draws nothing and counts as success.
  if (spec.IsEmpty()) return true;
  UiRect source = spec.source;
  // Without an explicit source cut the whole image is used, so its size must be read; an image
  // that cannot be loaded makes the call return false.
  if (!spec.hasSource) {
    UiSize size;
    if (!render.GetImageSize(spec.file, size)) return false;
    source = UiRect(0, 0, size.cx, size.cy);
  }
  UiRect dest = ImageDestination(spec, control);
  // The clip is pushed only when the placed image reaches outside the control, and each push is
  // matched by the pop below.
  bool overflows = dest.Intersect(control) != dest;
  if (overflows) render.PushClip(control);
  for (const ImagePiece& p : NineSlice(source, dest, spec.corner))
    render.DrawImage(spec.file, p.source, p.dest, spec.fade);
  if (overflows) render.PopClip();
  return true;
}

namespace {

// A bad index falls back to the default font, then to a default FontSpec; the fallback is static
// so the returned reference stays valid.
const FontSpec& FontOf(const std::vector<FontSpec>& fonts, int index, int defaultFont) {
  static const FontSpec fallback;
  if (index >= 0 && static_cast<size_t>(index) < fonts.size()) return fonts[index];
  if (defaultFont >= 0 && static_cast<size_t>(defaultFont) < fonts.size()) return fonts[defaultFont];
  return fallback;
}

struct Line {
  std::vector<PlacedRun> runs;
  int width = 0;
  int height = 0;
};

}  // namespace

std::vector<PlacedRun> LayoutRichText(IRender& render, const UiRect& rect,
                                      const std::vector<TextRun>& runs,
                                      const std::vector<FontSpec>& fonts, int defaultFont,
                                      unsigned flags) {
  std::vector<Line> lines(1);
  for (const TextRun& r : runs) {
    if (r.kind == TextRun::LineBreak) {
      // A blank line (two breaks in a row) takes the height of an X in the break's font, so it
      // still takes vertical space.
      if (lines.back().height == 0)
        lines.back().height = render.MeasureText("X", FontOf(fonts, r.font, defaultFont)).cy;
      lines.emplace_back();
      continue;
    }
    UiSize size;
    if (r.kind == TextRun::Text) {
      size = render.MeasureText(r.text, FontOf(fonts, r.font, defaultFont));
    } else if (r.kind == TextRun::Space) {
      size = UiSize{r.width, 0};
    } else if (render.GetImageSize(r.text, size)) {
      size.cx /= std::max(1, r.looks);
    }
    PlacedRun p;
    p.run = r;
    // Rects stay relative to the line here: x from the line's running width, top 0; the second
    // pass moves them into place.
    p.rect = UiRect(lines.back().width, 0, lines.back().width + size.cx, size.cy);
    lines.back().width += size.cx;
    lines.back().height = std::max(lines.back().height, size.cy);
    lines.back().runs.push_back(p);
  }
  int total = 0;
  for (const Line& l : lines) total += l.height;
  int y = rect.top;
  // Vertical alignment uses the height of all lines together: 40 pixels of text centred in 100
  // starts 30 below the top.
  if (flags & kAlignVCenter) y = rect.top + (rect.Height() - total) / 2;
  else if (flags & kAlignBottom) y = rect.bottom - total;
  std::vector<PlacedRun> placed;
  for (Line& l : lines) {
    int x = rect.left;
    if (flags & kAlignCenter) x = rect.left + (rect.Width() - l.width) / 2;
    else if (flags & kAlignRight) x = rect.right - l.width;
    // A line wider than the rectangle starts at its left edge whatever the alignment.
    x = std::max(x, rect.left);
    for (PlacedRun& p : l.runs) {
      int h = p.rect.Height();
      // Each run is centred vertically within its own line's height.
      int top = y + (l.height - h) / 2;
      p.rect = UiRect(x + p.rect.left, top, std::min(rect.right, x + p.rect.right), top + h);
      // A run that starts at or past the right edge ends this line; one that straddles the edge is
      // kept with its right side clamped.
      if (p.rect.left >= rect.right) break;
      placed.push_back(p);
    }
    y += l.height;
  }
  return placed;
}

void DrawRichText(IRender& render, const UiRect& rect, const std::string& markup,
                  const std::vector<FontSpec>& fonts, int defaultFont, UiColor defaultColor,
                  unsigned flags) {
  std::vector<PlacedRun> placed =
      LayoutRichText(render, rect, ParseMarkup(markup), fonts, defaultFont, flags);
  // A bold face can draw a pixel or two past the width measured for it (a
  // right-aligned "GB" lost the right of its "B"): the clip leaves it room
  // in the text padding.
  const UiRect room(rect.left, rect.top, rect.right + 2, rect.bottom);
  render.PushClip(room);
  for (const PlacedRun& p : placed) {
    if (p.run.kind == TextRun::Text) {
      // A run is drawn left-aligned up to the area's right edge, not cut at
      // its measured width: a bold face can reach past what was measured
      // (its last letter lost half of itself).
      UiRect area(p.rect.left, p.rect.top, room.right, p.rect.bottom);
      // A run colour of 0 means the caller's default colour.
      render.DrawString(area, p.run.text, FontOf(fonts, p.run.font, defaultFont),
                      p.run.color ? p.run.color : defaultColor,
                      kSingleLine | kAlignVCenter | (flags & kEndEllipsis));
    } else if (p.run.kind == TextRun::Image) {
      UiSize size;
      if (!render.GetImageSize(p.run.text, size)) continue;
      int lookWidth = size.cx / std::max(1, p.run.looks);
      // Picks frame `look` from the strip: a 60-pixel image with 3 looks gives 20-pixel frames,
      // and look 1 spans x 20 to 40.
      UiRect source(lookWidth * p.run.look, 0, lookWidth * (p.run.look + 1), size.cy);
      render.DrawImage(p.run.text, source,
                       UiRect(p.rect.left, p.rect.top, p.rect.left + lookWidth, p.rect.bottom), 255);
    }
  }
  render.PopClip();
}

}  // namespace DuiLib
