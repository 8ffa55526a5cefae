/*
 * Turns label markup into a flat list of runs by scanning the string once, keeping font and colour
 * stacks in a MarkupState. ParseMarkup gathers plain characters into pending text and tries each
 * "{" or "<" as a tag, using the brace or angle helper. Text is flushed into a run with the
 * styling in force before a tag changes it. AppendText merges neighbouring text runs that share a
 * font and colour.
 */
#include "uiframework/markup.h"

#include <cctype>
#include <sstream>

namespace DuiLib {

namespace {

// Open font and colour tags, innermost last; the empty stacks give -1 and 0, the control's own
// font and colour.
struct MarkupState {
  std::vector<int> fonts;
  std::vector<UiColor> colors;
  int Font() const { return fonts.empty() ? -1 : fonts.back(); }
  UiColor Color() const { return colors.empty() ? 0 : colors.back(); }
};

std::vector<std::string> SplitWords(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// Joins onto the last run when that run is text with the same font and colour, so "a<c
// #FF0000FF></c>b" yields one run "ab".
void AppendText(std::vector<TextRun>& runs, const MarkupState& st, const std::string& text) {
  if (text.empty()) return;
  if (!runs.empty() && runs.back().kind == TextRun::Text && runs.back().font == st.Font() &&
      runs.back().color == st.Color()) {
    runs.back().text += text;
    return;
  }
  TextRun r;
  r.text = text;
  r.font = st.Font();
  r.color = st.Color();
  runs.push_back(r);
}

// A "{...}" tag's body (without the braces). Returns false when it is not a tag.
bool ApplyBraceTag(const std::string& body, std::vector<TextRun>& runs, MarkupState& st) {
  std::vector<std::string> w = SplitWords(body);
  if (w.empty()) return false;
  int n = 0;
  // Font indices are limited to 0..1000, the same range the paint manager's SetFont takes.
  if (w[0] == "f" && w.size() == 2 && ParseInt(w[1], n, 0, 1000)) {
    st.fonts.push_back(n);
    return true;
  }
  if (w[0] == "/f" && w.size() == 1) {
    // A stray "{/f}" with nothing open is still a tag: it is consumed and shows nothing.
    if (!st.fonts.empty()) st.fonts.pop_back();
    return true;
  }
  if (w[0] == "x" && w.size() == 2 && ParseInt(w[1], n, 0, 10000)) {
    TextRun r;
    r.kind = TextRun::Space;
    r.width = n;
    runs.push_back(r);
    return true;
  }
  if (w[0] == "n" && w.size() == 1) {
    TextRun r;
    r.kind = TextRun::LineBreak;
    runs.push_back(r);
    return true;
  }
  if (w[0] == "i" && (w.size() == 2 || w.size() == 4)) {
    TextRun r;
    r.kind = TextRun::Image;
    r.text = w[1];
    if (w.size() == 4) {
      int looks = 0, look = 0;
      // With four words, m must name an existing look: "{i a.png 3 2}" is accepted and "{i a.png 3
      // 3}" is shown as text.
      if (!ParseInt(w[2], looks, 1, 1000) || !ParseInt(w[3], look, 0, 999) || look >= looks)
        return false;
      r.looks = looks;
      r.look = look;
    }
    runs.push_back(r);
    return true;
  }
  return false;
}

bool ApplyAngleTag(const std::string& body, MarkupState& st) {
  std::vector<std::string> w = SplitWords(body);
  if (w.size() == 2 && w[0] == "c") {
    UiColor c = 0;
    if (w[1][0] != '#' || !ParseColor(w[1], c)) return false;
    st.colors.push_back(c);
    return true;
  }
  if (w.size() == 1 && w[0] == "/c") {
    if (!st.colors.empty()) st.colors.pop_back();
    return true;
  }
  return false;
}

}  // namespace

std::vector<TextRun> ParseMarkup(const std::string& markup) {
  std::vector<TextRun> runs;
  MarkupState st;
  std::string pending;
  size_t i = 0;
  while (i < markup.size()) {
    char c = markup[i];
    if (c == '{' || c == '<') {
      char close = c == '{' ? '}' : '>';
      // The nearest closing character ends the body, so "{x 5" without a "}" stays literal text.
      size_t end = markup.find(close, i + 1);
      if (end != std::string::npos) {
        std::string body = markup.substr(i + 1, end - i - 1);
        std::vector<TextRun> tagRuns;
        // Tags are tried on a copy of the state, so a body that turns out not to be a tag leaves
        // styling untouched and is shown as text.
        MarkupState next = st;
        bool isTag = c == '{' ? ApplyBraceTag(body, tagRuns, next) : ApplyAngleTag(body, next);
        if (isTag) {
          // Text before the tag is flushed with the old styling; for "a{f 2}b" the runs are "a"
          // with font -1, then "b" with font 2.
          AppendText(runs, st, pending);
          pending.clear();
          st = next;
          for (auto& r : tagRuns) {
            // Space, image and break runs take the styling that holds after their own tag.
            r.font = st.Font();
            r.color = st.Color();
            runs.push_back(r);
          }
          i = end + 1;
          continue;
        }
      }
    }
    pending += c;
    ++i;
  }
  AppendText(runs, st, pending);
  return runs;
}

std::string MarkupPlainText(const std::string& markup) {
  std::string out;
  for (const TextRun& r : ParseMarkup(markup))
    if (r.kind == TextRun::Text) out += r.text;
  return out;
}

}  // namespace DuiLib
