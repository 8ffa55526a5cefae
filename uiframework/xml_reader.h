// A small XML reader for the skin's layouts: elements, attributes, comments,
// the XML declaration and the five named entities plus numeric ones. Text
// content is not kept (layouts carry everything in attributes). A malformed
// document yields an error with its line, never a crash: nesting is limited
// and every read is bounded by the input.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace DuiLib {

struct XmlNode {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<XmlNode> children;
  int line = 0;

  const std::string* Attribute(const std::string& key) const;
};

struct XmlError {
  int line = 0;
  std::string message;
};

// Deepest nesting a layout may use.
constexpr int kMaxXmlDepth = 200;

// Parses `text` (UTF-8, an optional byte-order mark) into its root element.
// Returns false and fills `error` on malformed input.
bool ParseXml(const std::string& text, XmlNode& root, XmlError& error);

}  // namespace DuiLib
