// Value syntax, the XML reader's errors, rich-text runs and nine-slice pieces.
#include <gtest/gtest.h>

#include "uiframework/image_spec.h"
#include "uiframework/markup.h"
#include "uiframework/tests/ui_test_support.h"
#include "uiframework/xml_reader.h"

using namespace DuiLib;

TEST(UiValues, ParsesColoursRectsAndNames) {
  UiColor c = 0;
  // Eight hex digits are read as alpha, then red, green and blue.
  EXPECT_TRUE(ParseColor("#FF316D1E", c));
  EXPECT_EQ(c, 0xFF316D1Eu);
  EXPECT_TRUE(ParseColor("#FF0000", c));  // six digits are opaque
  EXPECT_EQ(c, 0xFFFF0000u);
  // Only six or eight digits make a colour; four digits or a non-hex letter fail.
  EXPECT_FALSE(ParseColor("#FF00", c));
  EXPECT_FALSE(ParseColor("#GG000000", c));

  UiRect r;
  // Spaces around each number are allowed, but there must be exactly four numbers, each within int
  // range.
  EXPECT_TRUE(ParseRect(" 0, 72 ,100,108", r));
  EXPECT_EQ(r, UiRect(0, 72, 100, 108));
  EXPECT_FALSE(ParseRect("1,2,3", r));
  EXPECT_FALSE(ParseRect("1,2,3,4,5", r));
  EXPECT_FALSE(ParseRect("1,2,3,99999999999", r));  // absurd values are errors

  // Backslashes become slashes, runs of separators collapse to one and a leading ./ is dropped.
  EXPECT_EQ(NormalizeResourceName("xml\\skin.xml"), "xml/skin.xml");
  EXPECT_EQ(NormalizeResourceName(".\\xml//a\\\\b.png"), "xml/a/b.png");
}

TEST(XmlReader, MalformedInputGivesLineAndReason) {
  struct Case {
    const char* text;
    int line;
    const char* reason;
  } cases[] = {
      {"", 1, "no root element"},
      {"<Window>\n<Button>\n</Window>", 3, "does not match"},
      {"<Window>\n  <Label text=\"a\" text=\"b\"/>\n</Window>", 2, "given twice"},
      {"<Window>\n\n  <Label text=\"a &bogus; b\"/>\n</Window>", 3, "unknown entity"},
      {"<Window>\n<Label text=\"open/>\n</Window>", 2, "unterminated attribute value"},
      {"<Window size=1000,650/>", 1, "quoted"},
      {"<Window>\n<!-- never closed", 2, "unterminated comment"},
      {"<Window/>\n<Window/>", 2, "after the root"},
      {"<Window>\n<Label", 2, "unterminated start tag"},
      {"<Window>\n<Label/>", 2, "not closed"},
      {"<A b=\"&#0;\"/>", 1, "character reference"},
  };
  for (const Case& c : cases) {
    XmlNode root;
    XmlError error;
    EXPECT_FALSE(ParseXml(c.text, root, error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_NE(error.message.find(c.reason), std::string::npos) << c.text << " -> " << error.message;
  }
}

TEST(XmlReader, ReadsEntitiesCommentsAndDeclarations) {
  XmlNode root;
  XmlError error;
  // The byte-order mark, declaration and comment are skipped; &quot;, &#65; and &#x42; decode,
  // which gives x "y" AB.
  ASSERT_TRUE(ParseXml("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- c -->\n<W a='x &quot;y&quot; &#65;&#x42;' t=\"<c #FF0000>r</c>\">"
                       "<C/>text<D e=\"1\"></D></W>",
                       root, error))
      << error.message;
  EXPECT_EQ(root.name, "W");
  EXPECT_EQ(*root.Attribute("a"), "x \"y\" AB");
  EXPECT_EQ(*root.Attribute("t"), "<c #FF0000>r</c>");  // rich text in a layout's text
  // The text between the children is not a node, so W holds only C and D.
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[1].line, 3);
}

TEST(XmlReader, DeepNestingIsAnErrorNotACrash) {
  std::string deep;
  // With 100,000 open tags the reader must give up on depth first, not run to the end and report
  // an unclosed element.
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  XmlNode root;
  XmlError error;
  EXPECT_FALSE(ParseXml(deep, root, error));
  EXPECT_NE(error.message.find("nested too deeply"), std::string::npos);
}

TEST(RichText, MarkupBecomesRuns) {
  // {f N}…{/f} sets a font, {x N} a fixed space, <c #colour>…</c> a colour and {i file looks look}
  // an image run. Text outside any tag keeps font −1 and colour 0.
  std::vector<TextRun> runs = ParseMarkup("A{f 5}Bold{/f}{x 4}<c #FF0000>Red</c>{i checked.png 1 0}z");
  ASSERT_EQ(runs.size(), 6u);
  EXPECT_EQ(runs[0].text, "A");
  EXPECT_EQ(runs[0].font, -1);
  EXPECT_EQ(runs[1].text, "Bold");
  EXPECT_EQ(runs[1].font, 5);
  EXPECT_EQ(runs[2].kind, TextRun::Space);
  EXPECT_EQ(runs[2].width, 4);
  EXPECT_EQ(runs[3].text, "Red");
  EXPECT_EQ(runs[3].color, 0xFFFF0000u);
  EXPECT_EQ(runs[4].kind, TextRun::Image);
  EXPECT_EQ(runs[4].text, "checked.png");
  EXPECT_EQ(runs[4].looks, 1);
  EXPECT_EQ(runs[4].look, 0);
  EXPECT_EQ(runs[5].text, "z");
  EXPECT_EQ(runs[5].color, 0u);

  // Nesting: the innermost end closes the innermost font or colour.
  runs = ParseMarkup("<c #FF00FF00>{f 1}a{f 2}b{/f}c{/f}</c>d");
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].font, 1);
  EXPECT_EQ(runs[1].font, 2);
  EXPECT_EQ(runs[2].font, 1);
  EXPECT_EQ(runs[2].color, 0xFF00FF00u);
  EXPECT_EQ(runs[3].color, 0u);
}

TEST(RichText, WhatIsNotATagStaysText) {
  // Tags with a missing or non-numeric number, a colour that is not hex, an image look outside its
  // count (5 of 2) or no closing brace stay as literal text.
  const char* texts[] = {"{f}", "{f x}", "a < b > c", "{i img.png 2 5}", "<c red>", "{unclosed", "{/f}{/f}</c>", ""};
  for (const char* t : texts) {
    std::string plain;
    for (const TextRun& r : ParseMarkup(t))
      if (r.kind == TextRun::Text) plain += r.text;
    // Stray end tags with nothing open are the one input dropped rather than kept, so its plain
    // text is empty.
    std::string expected = std::string(t) == "{/f}{/f}</c>" ? "" : t;
    EXPECT_EQ(plain, expected) << t;
  }
}

TEST(RichText, RunsArePlacedLeftToRightAndAligned) {
  uitest::RecordingRender render;
  render.images["checked.png"] = UiSize{17, 17};
  std::vector<FontSpec> fonts(2);
  fonts[0].size = 12;
  fonts[1].size = 20;
  // Font 0 is 12 high and font 1 is 20; the line is as tall as its tallest run, 20, and is centred
  // in the 40-pixel area at 10..30.
  std::vector<PlacedRun> placed = LayoutRichText(render, UiRect(10, 0, 200, 40),
                                                 ParseMarkup("{i checked.png 1 0}{x 3}ab{f 1}c{/f}"), fonts, 0,
                                                 kAlignLeft | kAlignVCenter);
  // Four runs come out: image, space, "ab" and "c". The image spans 10..27 and the space adds 3 to
  // reach 30. "ab" is 12 high, so centred it sits at 14..26.
  ASSERT_EQ(placed.size(), 4u);
  EXPECT_EQ(placed[0].rect, UiRect(10, 11, 27, 28));   // image, centred in the 20-pixel line
  EXPECT_EQ(placed[2].rect, UiRect(30, 14, 44, 26));   // "ab" after the 3-pixel space
  EXPECT_EQ(placed[3].rect, UiRect(44, 10, 51, 30));   // "c" in font 1
  placed = LayoutRichText(render, UiRect(0, 0, 100, 20), ParseMarkup("abcd"), fonts, 0, kAlignCenter);
  // From these two expectations "abcd" measures 28 pixels: (100 − 28) / 2 = 36 when centred, 100 −
  // 28 = 72 when right-aligned.
  EXPECT_EQ(placed[0].rect.left, 36);
  placed = LayoutRichText(render, UiRect(0, 0, 100, 20), ParseMarkup("abcd"), fonts, 0, kAlignRight);
  EXPECT_EQ(placed[0].rect.left, 72);

  // Text runs are drawn to the area's right edge, so a face that reaches past
  // its measured width keeps its last letter.
  DrawRichText(render, UiRect(0, 0, 200, 20), "{f 1}237.87 GB{/f}", fonts, 0, 0xFF000000, kAlignLeft);
  ASSERT_FALSE(render.ops.empty());
  EXPECT_EQ(render.ops.back().detail, "237.87 GB");
  EXPECT_EQ(render.ops.back().rect.right, 202);  // and a little past it
}

TEST(ImageSpecs, ParsesDescriptionsAndRejectsBrokenOnes) {
  ImageSpec spec;
  std::string error;
  ASSERT_TRUE(ParseImageSpec("file='FileIcon\\bmp.png' source='0,0,18,18' dest='20,3,38,21' corner='4,4,4,4'",
                             spec, error));
  // The backslash in the file name comes back as a slash.
  EXPECT_EQ(spec.file, "FileIcon/bmp.png");
  EXPECT_EQ(spec.dest, UiRect(20, 3, 38, 21));
  EXPECT_TRUE(spec.hasSource);
  // A bare name with no keys is taken as the file alone.
  ASSERT_TRUE(ParseImageSpec("logo.png", spec, error));
  EXPECT_EQ(spec.file, "logo.png");
  EXPECT_FALSE(spec.hasDest);
  // Rejected here are a source of two numbers, no file, an unclosed quote, a negative corner, and
  // a source whose right and bottom come before its left and top.
  const char* broken[] = {"file='a.png' source='1,2'", "source='0,0,1,1'", "file='a.png", "file='a.png' corner='-1,0,0,0'",
                          "file='a.png' source='5,5,1,1'"};
  for (const char* b : broken) EXPECT_FALSE(ParseImageSpec(b, spec, error)) << b;
}

TEST(ImageSpecs, NineSliceKeepsCornersAndStretchesTheMiddle) {
  struct Case {
    UiRect source, dest, corner;
    size_t pieces;
    UiRect firstDest, lastDest, centreSource;
  } cases[] = {
      // A 100x36 look into a 200x50 button with 4-pixel corners.
      {{0, 72, 100, 108}, {10, 10, 210, 60}, {4, 4, 4, 4}, 9,
       {10, 10, 14, 14}, {206, 56, 210, 60}, {4, 76, 96, 104}},
      // No corners: one scaled piece.
      {{0, 0, 10, 10}, {0, 0, 40, 40}, {0, 0, 0, 0}, 1, {0, 0, 40, 40}, {0, 0, 40, 40}, {0, 0, 10, 10}},
      // Left corner only (the menu background's 27,3,3,3 on a narrow menu).
      {{0, 0, 40, 20}, {0, 0, 100, 20}, {27, 3, 3, 3}, 9, {0, 0, 27, 3}, {97, 17, 100, 20}, {27, 3, 37, 17}},
  };
  for (const Case& c : cases) {
    // Corners keep their source size and the rest stretches. With 4-pixel corners the first piece
    // is 10,10,14,14, the last 206,56,210,60, and p[4] samples the source less 4 on each side.
    // With no corners the single piece is p[0], which p[size/2] then picks.
    std::vector<ImagePiece> p = NineSlice(c.source, c.dest, c.corner);
    ASSERT_EQ(p.size(), c.pieces);
    EXPECT_EQ(p.front().dest, c.firstDest);
    EXPECT_EQ(p.back().dest, c.lastDest);
    EXPECT_EQ(p[p.size() / 2].source, c.centreSource);
  }
  // Corners larger than the destination never overlap or invert.
  for (const ImagePiece& piece : NineSlice({0, 0, 30, 30}, {0, 0, 6, 6}, {10, 10, 10, 10})) {
    // With 10-pixel corners on a 6-pixel dest, every piece that comes back still has area and
    // stays inside the dest.
    EXPECT_FALSE(piece.dest.IsEmpty());
    EXPECT_LE(piece.dest.right, 6);
  }
  // A destination with no area yields no pieces at all.
  EXPECT_TRUE(NineSlice({0, 0, 30, 30}, {5, 5, 5, 5}, {1, 1, 1, 1}).empty());
}

TEST(ImageSpecs, ADestReachingPastTheControlIsCutNotSqueezed) {
  // An 18x18 type icon at 20,3 in a 20-pixel row: the bottom row of pixels
  // falls outside and is clipped, the rest keeps its scale.
  uitest::RecordingRender render;
  ImageSpec spec;
  std::string error;
  // dest is an offset from the control's top-left: 100 + 20 and 40 + 3 give 120,43, and 18 pixels
  // on give 138,61, one past the control's bottom of 60.
  ASSERT_TRUE(ParseImageSpec("file='FileIcon/bmp.png' source='0,0,18,18' dest='20,3,38,21'", spec, error));
  ASSERT_TRUE(DrawImageSpec(render, spec, UiRect(100, 40, 280, 60)));
  ASSERT_EQ(render.ops.size(), 1u);
  EXPECT_EQ(render.ops[0].rect, UiRect(120, 43, 138, 61));
  EXPECT_EQ(render.ops[0].source, UiRect(0, 0, 18, 18));
  // The overhang is cut by one clip push, so the icon keeps its 18x18 size instead of being scaled
  // to fit.
  EXPECT_EQ(render.clipPushes, 1);
  EXPECT_EQ(render.clipDepth, 0);  // the clip pushed for it is popped again
  // Inside the control no clip is needed.
  ASSERT_TRUE(ParseImageSpec("file='a.png' source='0,0,10,10' dest='1,1,11,11'", spec, error));
  render.ops.clear();
  ASSERT_TRUE(DrawImageSpec(render, spec, UiRect(0, 0, 20, 20)));
  EXPECT_EQ(render.ops[0].rect, UiRect(1, 1, 11, 11));
  // render is reused and only its ops were cleared, so the count staying at 1 means this draw
  // pushed no clip.
  EXPECT_EQ(render.clipPushes, 1);
}
