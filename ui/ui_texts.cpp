#include "ui/ui_texts.h"

#include "app/language_table.h"

namespace varnelle {

namespace {
IUiTexts* g_texts = nullptr;
}

void SetUiTexts(IUiTexts* texts) { g_texts = texts; }
IUiTexts* GetUiTexts() { return g_texts; }

std::string UiText(const std::string& section, const std::string& key) {
  return g_texts ? g_texts->Text(section, key) : std::string();
}

std::string CLanguageTexts::Text(const std::string& section, const std::string& key) {
  return CLanguageTable::GetText(table_.GetSection(section), key);
}

std::vector<std::pair<std::string, std::string>> CLanguageTexts::Section(const std::string& section) {
  const LanguageSection& s = table_.GetSection(section);
  return std::vector<std::pair<std::string, std::string>>(s.begin(), s.end());
}

}  // namespace varnelle
