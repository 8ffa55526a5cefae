// Profile (".ini") files with the semantics of the Windows profile functions,
// the same on every platform: "[section]" headers, "key=value" lines,
// section and key names compared without regard to ASCII case, blanks around
// names and values dropped, ";" comment lines skipped, the first of repeated
// keys found first. Files are UTF-8 or UTF-16LE with a byte-order mark; a
// file is written back in the encoding it was read in (UTF-8 when new).
#pragma once

#include <string>
#include <vector>

namespace varnelle {

class CProfileFile {
 public:
  // Reads the file; a missing or unreadable file reads as empty (false).
  bool Load(const std::u16string& path);
  bool Save(const std::u16string& path) const;

  std::vector<std::string> SectionNames() const;
  // The section's lines ("key=value" or a bare line), in file order.
  std::vector<std::string> SectionLines(const std::string& section) const;
  // GetPrivateProfileString: the key's value, `fallback` when missing.
  std::string GetString(const std::string& section, const std::string& key, const std::string& fallback) const;
  // WritePrivateProfileString: replaces the key's value, or adds the key
  // (and the section) at the end.
  void SetString(const std::string& section, const std::string& key, const std::string& value);

 private:
  struct Section {
    std::string name;
    std::vector<std::string> lines;
  };
  const Section* Find(const std::string& name) const;

  std::vector<Section> sections_;
  bool utf16_ = false;
};

// Splits a profile line at its first "=": (key, text); a line without "="
// is both key and text.
std::pair<std::string, std::string> SplitProfileLine(const std::string& line);

}  // namespace varnelle
