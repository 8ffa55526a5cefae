// Where the windows take their interface texts from: the language tables
// once they are in place. Until a source is set every text is empty, as for
// a missing language file.
#pragma once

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
