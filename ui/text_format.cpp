/*
 * Checks printf-style language texts against the arguments the program passes, and renders the
 * texts that match without calling printf. ParseConversions turns a text into Conversion records.
 * KindsMatch compares their kinds in order, either with the arguments' own kinds (FormatText) or
 * with a key's expected kinds from ExpectedConversions (ConversionsMatch). Only on a match does
 * FormatText join Literal parts and FormatOne renderings; otherwise it returns the text as it
 * stands with the arguments appended.
 */
#include "ui/text_format.h"

#include <cctype>
#include <cstring>
#include <map>

namespace varnelle {

namespace {

// One conversion as a half-open range: end is one past the type letter, which FormatText reads
// back as text[end - 1].
struct Conversion {
  size_t begin, end;  // the whole "%...x" in the text
  std::string flags;  // flags, width and precision, e.g. "-5.2"
  FormatArg::Kind kind;
};

// Reads the conversions of a printf-style text; false when one is malformed
// or of a kind the program never passes (%n, %p, floating point, ...).
bool ParseConversions(const std::string& text, std::vector<Conversion>& out) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    size_t start = i++;
    if (i < text.size() && text[i] == '%') continue;
    std::string flags;
    while (i < text.size() && std::strchr("-+ #0", text[i])) flags += text[i++];
    int digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && ++digits <= 3) flags += text[i++];
    if (i < text.size() && text[i] == '.') {
      flags += text[i++];
      digits = 0;
      while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && ++digits <= 3) flags += text[i++];
    }
    if (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) return false;  // absurd width
    // Length modifiers are skipped, not kept, because every integer is formatted from the 64-bit
    // number.
    if (text.compare(i, 3, "I64") == 0) i += 3;
    else while (i < text.size() && (text[i] == 'l' || text[i] == 'h')) ++i;
    if (i >= text.size()) return false;
    char type = text[i];
    FormatArg::Kind kind;
    if (type == 'd' || type == 'i' || type == 'u' || type == 'x' || type == 'X') kind = FormatArg::Integer;
    else if (type == 's' || type == 'S') kind = FormatArg::String;
    else if (type == 'c' || type == 'C') kind = FormatArg::Char;
    else return false;
    out.push_back({start, i + 1, flags, kind});
  }
  return true;
}

// Applies flags ("-", "0", "+", " "), width and precision as printf would.
std::string FormatOne(const Conversion& c, char type, const FormatArg& arg) {
  bool left = false, zero = false, plus = false, space = false;
  size_t i = 0;
  for (; i < c.flags.size() && std::strchr("-+ #0", c.flags[i]); ++i) {
    left |= c.flags[i] == '-';
    zero |= c.flags[i] == '0';
    plus |= c.flags[i] == '+';
    space |= c.flags[i] == ' ';
  }
  size_t width = 0;
  for (; i < c.flags.size() && std::isdigit(static_cast<unsigned char>(c.flags[i])); ++i)
    width = width * 10 + static_cast<size_t>(c.flags[i] - '0');
  int precision = -1;
  if (i < c.flags.size() && c.flags[i] == '.') {
    precision = 0;
    for (++i; i < c.flags.size(); ++i) precision = precision * 10 + (c.flags[i] - '0');
  }
  std::string body, sign;
  if (arg.kind == FormatArg::Integer) {
    bool isSigned = type == 'd' || type == 'i';
    uint64_t magnitude = static_cast<uint64_t>(arg.number);
    if (isSigned && arg.number < 0) {
      sign = "-";
      // Unsigned negation gives the magnitude of any negative value, INT64_MIN included, where
      // negating the signed value would overflow: -42 becomes 42.
      magnitude = 0 - magnitude;
    } else if (isSigned && (plus || space)) {
      sign = plus ? "+" : " ";
    }
    const char* digits = type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    unsigned base = type == 'x' || type == 'X' ? 16 : 10;
    do {
      body.insert(body.begin(), digits[magnitude % base]);
      magnitude /= base;
    } while (magnitude);
    if (precision >= 0 && body.size() < static_cast<size_t>(precision))
      body.insert(0, static_cast<size_t>(precision) - body.size(), '0');
    // Zero padding sits between the sign and the digits and is skipped with "-" or a precision:
    // "%05d" with -42 pads "42" to "0042", then the sign makes "-0042".
    if (zero && !left && precision < 0 && body.size() + sign.size() < width)
      body.insert(0, width - body.size() - sign.size(), '0');
  } else {
    body = arg.text;
    // For strings and characters, precision is a maximum length in bytes: "%.3s" of "abcdef" gives
    // "abc".
    if (precision >= 0 && body.size() > static_cast<size_t>(precision)) body.resize(static_cast<size_t>(precision));
  }
  body = sign + body;
  // Space padding counts the sign: "%6d" with -42 gives three blanks, then "-42".
  if (body.size() < width) {
    if (left) body.append(width - body.size(), ' ');
    else body.insert(0, width - body.size(), ' ');
  }
  return body;
}

// A literal part of a format: "%%" stands for one percent sign.
std::string Literal(const std::string& part) {
  std::string out;
  for (size_t i = 0; i < part.size(); ++i) {
    out += part[i];
    // Each "%%" keeps one sign and skips the other; on the matching path every other percent sign
    // belongs to a conversion.
    if (part[i] == '%' && i + 1 < part.size() && part[i + 1] == '%') ++i;
  }
  return out;
}

std::string ArgText(const FormatArg& a) {
  return a.kind == FormatArg::Integer ? std::to_string(a.number) : a.text;
}

}  // namespace

const char* ExpectedConversions(const std::string& key) {
  static const std::map<std::string, const char*> table = {
      {"MSG0222", "d"}, {"MSG0223", "d"},  {"MSG0224", "d"},  {"MSG0701", "c"},
      {"MSG0702", "d"}, {"MSG0802", "s"},  {"MSG0804", "sd"}, {"MSG1102", "dddd"},
      {"MSG1201", "c"}, {"MSG1202", "d"},  {"MSG1203", "s"},  {"MSG1210", "s"},
  };
  // A singular wording ("MSG0804_1") takes what its key takes.
  const bool singular = key.size() > 2 && key.compare(key.size() - 2, 2, "_1") == 0;
  // The size check keeps "_1" alone from becoming an empty key; "MSG0804_1" looks up "MSG0804" and
  // gets "sd".
  auto it = table.find(singular ? key.substr(0, key.size() - 2) : key);
  return it == table.end() ? nullptr : it->second;
}

namespace {

bool KindsMatch(const std::vector<Conversion>& conversions, const std::vector<FormatArg::Kind>& kinds) {
  // An extra or missing conversion fails just as a swapped kind does.
  if (conversions.size() != kinds.size()) return false;
  for (size_t i = 0; i < kinds.size(); ++i)
    if (conversions[i].kind != kinds[i]) return false;
  return true;
}

}  // namespace

bool ConversionsMatch(const std::string& text, const std::string& kinds) {
  std::vector<Conversion> conversions;
  std::vector<FormatArg::Kind> wanted;
  for (char k : kinds)
    wanted.push_back(k == 'd' ? FormatArg::Integer : k == 'c' ? FormatArg::Char : FormatArg::String);
  return ParseConversions(text, conversions) && KindsMatch(conversions, wanted);
}

std::string FormatText(const std::string& text, const std::vector<FormatArg>& args) {
  std::vector<Conversion> conversions;
  std::vector<FormatArg::Kind> kinds;
  for (const FormatArg& a : args) kinds.push_back(a.kind);
  // Kinds come from the arguments themselves, so %u, %x and %X accept Int arguments just as %d
  // does.
  bool matches = ParseConversions(text, conversions) && KindsMatch(conversions, kinds);
  if (!matches) {
    std::string out = text;
    // Here "%%" is not collapsed; "%s" with Int(3) gives "%s 3", and an empty text gives " 3".
    for (const FormatArg& a : args) out += " " + ArgText(a);
    return out;
  }
  std::string out;
  size_t pos = 0;
  for (size_t i = 0; i < conversions.size(); ++i) {
    const Conversion& c = conversions[i];
    // Text between conversions is copied with "%%" collapsed: "%d%%" with Int(5) gives "5%".
    out += Literal(text.substr(pos, c.begin - pos));
    out += FormatOne(c, text[c.end - 1], args[i]);
    pos = c.end;
  }
  return out + Literal(text.substr(pos));
}

}  // namespace varnelle
