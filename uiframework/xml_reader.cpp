/*
 * Turns UTF-8 layout text into an XmlNode tree with a recursive-descent parser that walks a single
 * position over the text, counting newlines so any failure can report its line. ParseXml clears
 * the root and hands the text and error to an XmlParser. ParseDocument skips a byte-order mark and
 * any prolog, parses one root element, and rejects anything after it except blanks, comments,
 * declarations and instructions. ParseElement reads the start tag and its attributes, then
 * ParseContent gathers child elements recursively until the matching end tag, dropping text,
 * comments, CDATA and instructions. Every failure goes through Fail, which records the line and
 * message and returns false so each caller unwinds at once.
 */
#include "uiframework/xml_reader.h"

#include <cctype>
#include <cstdint>

namespace DuiLib {

// Searches in document order; since the parser refuses duplicate attributes, at most one pair can
// match.
const std::string* XmlNode::Attribute(const std::string& key) const {
  for (const auto& a : attributes)
    if (a.first == key) return &a.second;
  return nullptr;
}

namespace {

class XmlParser {
 public:
  XmlParser(const std::string& text, XmlError& error) : text_(text), error_(error) {}

  bool ParseDocument(XmlNode& root) {
    if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
    if (!SkipMisc()) return false;
    if (AtEnd() || Peek() != '<') return Fail("the document has no root element");
    if (!ParseElement(root, 1)) return false;
    if (!SkipMisc()) return false;
    if (!AtEnd()) return Fail("unexpected content after the root element");
    return true;
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  // Requires !AtEnd(); each caller checks AtEnd before peeking.
  char Peek() const { return text_[pos_]; }
  // compare clamps the count at the end of the text, so a prefix cut off by the end simply fails
  // to match; pos_ never passes text_.size(), which keeps compare from throwing.
  bool StartsWith(const char* s) const { return text_.compare(pos_, std::char_traits<char>::length(s), s) == 0; }

  // The only place pos_ moves, so line_ stays in step with every consumed character; it stops at
  // the end, so an oversized n cannot run past the text.
  void Advance(size_t n = 1) {
    for (size_t i = 0; i < n && pos_ < text_.size(); ++i, ++pos_)
      if (text_[pos_] == '\n') ++line_;
  }

  bool Fail(const std::string& message) {
    error_.line = line_;
    error_.message = message;
    return false;
  }

  void SkipSpace() {
    while (!AtEnd() && std::isspace(static_cast<unsigned char>(Peek()))) Advance();
  }

  // At "<!-- a -->" with terminator "-->" this moves to the character after '>'; if the terminator
  // is never found it fails without moving.
  bool SkipPast(const char* terminator, const char* what) {
    size_t end = text_.find(terminator, pos_);
    if (end == std::string::npos) return Fail(std::string("unterminated ") + what);
    Advance(end + std::char_traits<char>::length(terminator) - pos_);
    return true;
  }

  // Blanks, comments, declarations and processing instructions between elements.
  bool SkipMisc() {
    // Loops because blanks, comments and declarations may alternate any number of times; it
    // returns once the next text starts none of them, or at the end.
    while (true) {
      SkipSpace();
      // "<!--" is tested before "<!" so a comment ends at "-->" rather than at its first '>'.
      if (StartsWith("<!--")) {
        if (!SkipPast("-->", "comment")) return false;
      } else if (StartsWith("<?")) {
        if (!SkipPast("?>", "processing instruction")) return false;
      } else if (StartsWith("<!")) {
        if (!SkipPast(">", "declaration")) return false;
      } else {
        return true;
      }
    }
  }

  // Bytes at or above 0x80 count as name characters, so UTF-8 names pass through whole without
  // being decoded.
  static bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
           c == ':' || (static_cast<unsigned char>(c) >= 0x80);
  }

  bool ParseName(std::string& name, const char* what) {
    size_t start = pos_;
    while (!AtEnd() && IsNameChar(Peek())) Advance();
    if (pos_ == start) return Fail(std::string("expected ") + what);
    name = text_.substr(start, pos_ - start);
    return true;
  }

  // Encodes a code point as UTF-8, e.g. cp 0xE9 gives 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F)
  // = 0xA9.
  static void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool DecodeEntity(const std::string& entity, std::string& out) {
    if (entity == "lt") out += '<';
    else if (entity == "gt") out += '>';
    else if (entity == "amp") out += '&';
    else if (entity == "quot") out += '"';
    else if (entity == "apos") out += '\'';
    else if (entity.size() >= 2 && entity[0] == '#') {
      bool hex = entity[1] == 'x' || entity[1] == 'X';
      size_t i = hex ? 2 : 1;
      // At most 8 digits, so cp cannot overflow uint32_t (99999999 decimal or 0xFFFFFFFF hex at
      // most); "&#x;" fails here because no digit follows the x.
      if (i >= entity.size() || entity.size() - i > 8) return Fail("bad character reference &" + entity + ";");
      uint32_t cp = 0;
      for (; i < entity.size(); ++i) {
        char c = entity[i];
        int d;
        if (std::isdigit(static_cast<unsigned char>(c))) d = c - '0';
        else if (hex && std::isxdigit(static_cast<unsigned char>(c))) d = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        else return Fail("bad character reference &" + entity + ";");
        // For "&#x41;" the digits give cp = 4*16 + 1 = 65.
        cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
      }
      // Zero, values beyond the Unicode range and surrogate halves are refused, so AppendUtf8 only
      // gets encodable scalar values.
      if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return Fail("bad character reference &" + entity + ";");
      AppendUtf8(out, cp);
    } else {
      return Fail("unknown entity &" + entity + ";");
    }
    return true;
  }

  bool ParseAttributeValue(std::string& value) {
    if (AtEnd() || (Peek() != '"' && Peek() != '\'')) return Fail("expected a quoted attribute value");
    char quote = Peek();
    // Remembered so an unterminated value reports the line where it began, not the end of the
    // text.
    int startLine = line_;
    Advance();
    while (true) {
      if (AtEnd()) {
        line_ = startLine;  // name the line where the value began
        return Fail("unterminated attribute value");
      }
      char c = Peek();
      if (c == quote) {
        Advance();
        return true;
      }
      // '<' is taken as a character: rich-text colour tags live in texts.
      if (c == '&') {
        size_t semi = text_.find(';', pos_);
        // An entity must close within 12 characters of its '&', so a stray '&' cannot pull in the
        // rest of the document; the longest valid one, "&#x" plus 8 digits and ';', fits exactly.
        if (semi == std::string::npos || semi - pos_ > 12) return Fail("unterminated entity");
        std::string entity = text_.substr(pos_ + 1, semi - pos_ - 1);
        if (!DecodeEntity(entity, value)) return false;
        // Steps over the whole reference, ';' included, after its character has been appended.
        Advance(semi + 1 - pos_);
        continue;
      }
      value += c;
      Advance();
    }
  }

  bool ParseElement(XmlNode& node, int depth) {
    // The root is depth 1, so at most kMaxXmlDepth levels are parsed and recursion stays bounded.
    if (depth > kMaxXmlDepth) return Fail("elements nested too deeply");
    node.line = line_;
    Advance();  // '<'
    if (!ParseName(node.name, "an element name")) return false;
    while (true) {
      // Taken before SkipSpace so an attribute glued to the name or to the previous value, as in
      // <a b="1"c="2">, is refused.
      size_t before = pos_;
      SkipSpace();
      if (AtEnd()) return Fail("unterminated start tag <" + node.name + ">");
      if (StartsWith("/>")) {
        Advance(2);
        return true;
      }
      if (Peek() == '>') {
        Advance();
        break;
      }
      if (pos_ == before) return Fail("expected a blank between attributes of <" + node.name + ">");
      std::string name, value;
      if (!ParseName(name, "an attribute name")) return false;
      SkipSpace();
      if (AtEnd() || Peek() != '=') return Fail("attribute '" + name + "' has no value");
      Advance();
      SkipSpace();
      if (!ParseAttributeValue(value)) return false;
      // A repeated name fails the whole parse, keeping Attribute's first-match lookup unambiguous.
      if (node.Attribute(name)) return Fail("attribute '" + name + "' given twice");
      node.attributes.emplace_back(std::move(name), std::move(value));
    }
    // Only a start tag ending in '>' gets here; a "/>" tag returned above with no children.
    return ParseContent(node, depth);
  }

  bool ParseContent(XmlNode& node, int depth) {
    while (true) {
      if (AtEnd()) return Fail("element <" + node.name + "> is not closed");
      if (StartsWith("</")) {
        Advance(2);
        std::string name;
        if (!ParseName(name, "an end-tag name")) return false;
        // Names are compared exactly, case included.
        if (name != node.name)
          return Fail("end tag </" + name + "> does not match <" + node.name + ">");
        SkipSpace();
        if (AtEnd() || Peek() != '>') return Fail("unterminated end tag </" + name + ">");
        Advance();
        return true;
      }
      if (StartsWith("<!--")) {
        if (!SkipPast("-->", "comment")) return false;
      } else if (StartsWith("<![CDATA[")) {
        if (!SkipPast("]]>", "CDATA section")) return false;
      } else if (StartsWith("<?")) {
        if (!SkipPast("?>", "processing instruction")) return false;
      } else if (Peek() == '<') {
        // The child is appended first and parsed in place, so no copy of a finished subtree is
        // made.
        node.children.emplace_back();
        if (!ParseElement(node.children.back(), depth + 1)) return false;
      } else {
        // Text is consumed through Advance one character at a time so newlines inside it still
        // advance line_.
        Advance();  // text content is not used by layouts
      }
    }
  }

  const std::string& text_;
  XmlError& error_;
  size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

bool ParseXml(const std::string& text, XmlNode& root, XmlError& error) {
  // Cleared so a root reused from an earlier call carries no old attributes or children; on
  // failure it keeps what was parsed before the error.
  root = XmlNode();
  XmlParser parser(text, error);
  return parser.ParseDocument(root);
}

}  // namespace DuiLib
