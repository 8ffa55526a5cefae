/*
 * Implements UiRect's clipping and shrinking, the parsers for layout attribute values, and a few
 * string helpers. ParseRect and ParseSize split on commas through ParseIntList, which hands each
 * piece to ParseInt, so each number is trimmed and range-checked on its own. The number,
 * rectangle, size, colour and boolean parsers write `out` only on success. ParseAttributeList
 * appends each pair as soon as it is read, so a failure part way through leaves the earlier pairs
 * in `out`.
 */
#include "uiframework/ui_types.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace DuiLib {

// Keeps the larger left and top and the smaller right and bottom: (0,0,10,10) with (5,5,20,20)
// gives (5,5,10,10). With (20,0,30,10) the left would be 20 and the right 10, so the result is the
// all-zero rectangle rather than an inverted one.
UiRect UiRect::Intersect(const UiRect& o) const {
  UiRect r(std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
           std::min(bottom, o.bottom));
  if (r.IsEmpty()) return {};
  return r;
}

UiRect UiRect::Deflate(const UiRect& inset) const {
  UiRect r(left + inset.left, top + inset.top, right - inset.right, bottom - inset.bottom);
  // Insets wider than the rectangle collapse it to zero width at its left edge. For example, a
  // width of 10 with insets of 6 and 6 gives right == left.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

namespace {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Demands exactly `count` values: every value but the last must be followed by a comma, and the
// last must have none. With count 4, "1,2,3" fails at the third value because no comma follows it,
// and "1,2,3,4,5" fails at the fourth because a comma follows it.
bool ParseIntList(const std::string& text, int* values, size_t count) {
  size_t start = 0;
  for (size_t i = 0; i < count; ++i) {
    size_t comma = text.find(',', start);
    bool last = i + 1 == count;
    if (last != (comma == std::string::npos)) return false;
    std::string part = text.substr(start, last ? std::string::npos : comma - start);
    if (!ParseInt(part, values[i])) return false;
    // On the last pass `comma` is npos and `start` wraps, but the loop ends before `start` is used
    // again.
    start = comma + 1;
  }
  return true;
}

}  // namespace

bool ParseInt(const std::string& text, int& out, int min, int max) {
  std::string t = Trim(text);
  // A sign plus at most 11 digits stays far inside long long, so `v` cannot overflow before the
  // range check.
  if (t.empty() || t.size() > 12) return false;
  size_t i = 0;
  bool negative = false;
  if (t[0] == '-' || t[0] == '+') {
    negative = t[0] == '-';
    i = 1;
  }
  if (i == t.size()) return false;
  long long v = 0;
  for (; i < t.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    v = v * 10 + (t[i] - '0');
  }
  if (negative) v = -v;
  // With the default bounds, "200000" is rejected even though it parses.
  if (v < min || v > max) return false;
  out = static_cast<int>(v);
  return true;
}

bool ParseRect(const std::string& text, UiRect& out) {
  int v[4];
  if (!ParseIntList(text, v, 4)) return false;
  out = UiRect(v[0], v[1], v[2], v[3]);
  return true;
}

bool ParseSize(const std::string& text, UiSize& out) {
  int v[2];
  if (!ParseIntList(text, v, 2)) return false;
  // Unlike a rectangle, a size may not be negative.
  if (v[0] < 0 || v[1] < 0) return false;
  out = UiSize{v[0], v[1]};
  return true;
}

bool ParseColor(const std::string& text, UiColor& out) {
  std::string t = Trim(text);
  if (!t.empty() && t[0] == '#') t.erase(0, 1);
  if (t.size() != 6 && t.size() != 8) return false;
  UiColor v = 0;
  for (char c : t) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    v = v * 16 + static_cast<UiColor>(std::isdigit(static_cast<unsigned char>(c))
                                          ? c - '0'
                                          : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
  }
  // The six-digit form is made opaque: "#FF0000" accumulates 0x00FF0000 and becomes 0xFFFF0000.
  if (t.size() == 6) v |= 0xFF000000u;
  out = v;
  return true;
}

bool ParseBool(const std::string& text, bool& out) {
  // Matching ignores case and surrounding blanks, so "TRUE" is accepted while "yes" is not.
  std::string t = ToLower(Trim(text));
  if (t == "true" || t == "1") {
    out = true;
    return true;
  }
  if (t == "false" || t == "0") {
    out = false;
    return true;
  }
  return false;
}

// A value ends at the next quote of the same kind and has no escapes, so the other quote kind may
// appear inside. For example, a="x y" b='p"q' yields ("a","x y") and ("b","p\"q"). Empty or
// all-blank text succeeds and adds nothing.
bool ParseAttributeList(const std::string& text,
                        std::vector<std::pair<std::string, std::string>>& out) {
  size_t i = 0;
  const size_t n = text.size();
  while (true) {
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i == n) return true;
    size_t nameStart = i;
    while (i < n && text[i] != '=' && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::string name = text.substr(nameStart, i - nameStart);
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (name.empty() || i == n || text[i] != '=') return false;
    ++i;
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i == n || (text[i] != '"' && text[i] != '\'')) return false;
    char quote = text[i++];
    size_t valueEnd = text.find(quote, i);
    if (valueEnd == std::string::npos) return false;
    out.emplace_back(name, text.substr(i, valueEnd - i));
    i = valueEnd + 1;
  }
}

std::string ToLower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  // ToLower works byte by byte, so only ASCII letters fold; other UTF-8 bytes must match exactly.
  return a.size() == b.size() && ToLower(a) == ToLower(b);
}

std::string NormalizeResourceName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    char s = c == '\\' ? '/' : c;
    // A separator at the start or right after another separator is dropped, so "\\a\\\\b" becomes
    // "a/b".
    if (s == '/' && (out.empty() || out.back() == '/')) continue;
    out += s;
  }
  while (out.size() >= 2 && out[0] == '.' && out[1] == '/') out.erase(0, 2);
  return out;
}

}  // namespace DuiLib
