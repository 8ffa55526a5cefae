// Interface texts by language: "config.ini" beside the program names the
// current language ([DefaultLanguage] Default=, "English" when missing) and the
// offered ones ([Languages] id=display name, in menu order); the current
// language's file "Languages/<id>.ini" holds the texts by section and key.
// Section names and keys are compared exactly; the first of repeated keys
// wins. Texts are UTF-8. A missing section or key reads as empty (and is
// added, so later callers share it).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace varnelle {

struct LanguageEntry {
  std::string languageId;
  std::string displayName;
};

using LanguageSection = std::map<std::string, std::string>;

class CLanguageTable {
 public:
  // `programFolder` ends with a separator.
  explicit CLanguageTable(const std::u16string& programFolder);

  const std::string& GetCurrentLanguage() const { return currentLanguage_; }
  const std::vector<LanguageEntry>& GetLanguages() const { return languages_; }
  // The section by exact name; added empty when missing. Valid until SetLanguage.
  LanguageSection& GetSection(const std::string& name);
  // The key's text; added empty when missing.
  static const std::string& GetText(LanguageSection& section, const std::string& key);
  // Makes `languageId` current: stores it in "config.ini", reads it back and
  // loads that language's file.
  void SetLanguage(const std::string& languageId);

 private:
  void ReadCurrentLanguage();
  void LoadLanguageFile();

  std::u16string configPath_;
  std::u16string languagesFolder_;
  std::string currentLanguage_;
  std::vector<LanguageEntry> languages_;
  std::map<std::string, LanguageSection> sections_;
};

// The process's table, made on first use from the program folder.
CLanguageTable& GetLanguageTable();

}  // namespace varnelle
