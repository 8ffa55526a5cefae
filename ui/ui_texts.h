// Where the windows take their interface texts from: the language tables
// once they are in place. Until a source is set every text is empty, as for
// a missing language file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace varnelle {

class IUiTexts {
 public:
  virtual ~IUiTexts() = default;
  // The key's text in the section ("" when missing).
  virtual std::string Text(const std::string& section, const std::string& key) = 0;
  // Every key and text of a section, in the section's order.
  virtual std::vector<std::pair<std::string, std::string>> Section(const std::string& section) = 0;
};

void SetUiTexts(IUiTexts* texts);
IUiTexts* GetUiTexts();
std::string UiText(const std::string& section, const std::string& key);

// The "Messages" text of a key whose wording depends on a count ("%d files
// found"): for a count of 1 the language's singular wording, the key + "_1"
// ("%d file found"), when it has one; otherwise the key's own text.
std::string CountText(const std::string& key, int64_t count);

// The program's version ("0.1.0"; the project's version in CMake, the same
// the command line's --version shows) and the footer's text for it (MSG1210).
const char* ProgramVersion();
std::string VersionText();

class CLanguageTable;

// The language tables as the windows' text source.
class CLanguageTexts : public IUiTexts {
 public:
  explicit CLanguageTexts(CLanguageTable& table) : table_(table) {}
  std::string Text(const std::string& section, const std::string& key) override;
  std::vector<std::pair<std::string, std::string>> Section(const std::string& section) override;

 private:
  CLanguageTable& table_;
};

}  // namespace varnelle
