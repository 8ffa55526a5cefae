// Language texts used as formats. A translation is input the program does
// not control: before a text is used as a format its conversions are checked
// against what the program passes for that key (count and kind, in order).
// A text that does not match is shown as it stands, followed by the
// arguments, so a wrong translation reads oddly but never crashes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnelle {

struct FormatArg {
  enum Kind { Integer, String, Char };
  Kind kind;
  int64_t number = 0;
  std::string text;  // String: the text; Char: one character (UTF-8)

  static FormatArg Int(int64_t v) { return {Integer, v, {}}; }
  static FormatArg Str(std::string s) { return {String, 0, std::move(s)}; }
  static FormatArg Chr(char c) { return {Char, 0, std::string(1, c)}; }
};

// The conversions the program passes for a key of "Messages", as kinds in
// order ("c", "d", "sd", "dddd", ...); null for keys not used as formats.
// A key's singular wording (the key + "_1") takes the same.
const char* ExpectedConversions(const std::string& key);

// Formats `text` with `args` when its conversions (printf style: flags,
// width, precision, h/l/ll/I64 lengths; "%%" is a percent sign) match the
// arguments' kinds; otherwise the text unchanged, a blank and the arguments
// written out, separated by blanks.
std::string FormatText(const std::string& text, const std::vector<FormatArg>& args);

// Whether `text`'s conversions are exactly `kinds` ("d", "sd", ...: s string,
// d integer, c character), as FormatText requires.
bool ConversionsMatch(const std::string& text, const std::string& kinds);

}  // namespace varnelle
