/*
 * Builds the error messages of attribute parsing and applies name="value" lists through a caller's
 * setter. An empty string means success throughout.
 */
#include "uiframework/attribute_values.h"

namespace DuiLib {

std::string BadValue(const std::string& name, const std::string& value) {
  return "bad value \"" + value + "\" for attribute '" + name + "'";
}

std::string UnknownAttribute(const std::string& name) { return "unknown attribute '" + name + "'"; }

std::string ApplyAttributes(const std::string& list,
                            const std::function<std::string(const std::string&, const std::string&)>& set) {
  std::vector<std::pair<std::string, std::string>> attrs;
  // A list that cannot be parsed applies nothing. Otherwise pairs are applied in order, and the
  // pairs before a failing one stay applied.
  if (!ParseAttributeList(list, attrs)) return "malformed attribute list \"" + list + "\"";
  for (const auto& a : attrs) {
    std::string error = set(a.first, a.second);
    if (!error.empty()) return error;
  }
  return {};
}

std::string SetImage(ImageSpec& spec, const std::string& name, const std::string& value) {
  std::string error;
  // This is checked before parsing, so an empty value resets spec to a default ImageSpec rather
  // than being an error.
  if (value.empty()) {
    spec = ImageSpec();
    return {};
  }
  // ParseImageSpec fills error with the reason, which is then prefixed with the attribute's name.
  return ParseImageSpec(value, spec, error) ? std::string() : "attribute '" + name + "': " + error;
}

std::string SetColor(UiColor& color, const std::string& name, const std::string& value) {
  // Any colour that ParseColor rejects gives the generic bad-value message with the name and the
  // raw value.
  return ParseColor(value, color) ? std::string() : BadValue(name, value);
}

}  // namespace DuiLib
