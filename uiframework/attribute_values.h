// Shared helpers of the controls' SetAttribute: read one attribute value
// into a field, or say what is wrong with it.
#pragma once

#include <functional>
#include <string>

#include "uiframework/image_spec.h"
#include "uiframework/ui_types.h"

namespace DuiLib {

std::string BadValue(const std::string& name, const std::string& value);
// What a control answers for an attribute it does not know: a typo in a
// layout is an error, never silently ignored.
std::string UnknownAttribute(const std::string& name);
// Applies a list of name="value" pairs (a style's or a default's) one by
// one through `set`; returns the first error, or an empty string.
std::string ApplyAttributes(const std::string& list,
                            const std::function<std::string(const std::string&, const std::string&)>& set);
// An image description; an empty value clears the image.
std::string SetImage(ImageSpec& spec, const std::string& name, const std::string& value);
std::string SetColor(UiColor& color, const std::string& name, const std::string& value);

}  // namespace DuiLib
