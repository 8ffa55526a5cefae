/*
 * Holds the process-wide text source and reads interface texts through it, giving empty results
 * until one is set; CLanguageTexts adapts a CLanguageTable to that source.
 */
#include "ui/ui_texts.h"

#include "app/language_table.h"
#include "ui/text_format.h"

namespace varnelle {

namespace {
// Not owned: the caller keeps the object alive while it is set.
IUiTexts* g_texts = nullptr;
}

void SetUiTexts(IUiTexts* texts) { g_texts = texts; }
IUiTexts* GetUiTexts() { return g_texts; }

std::string UiText(const std::string& section, const std::string& key) {
  return g_texts ? g_texts->Text(section, key) : std::string();
}

std::string CountText(const std::string& key, int64_t count) {
  if (count == 1) {
    std::string singular = UiText("Messages", key + "_1");
    if (!singular.empty()) return singular;
  }
  return UiText("Messages", key);
}

const char* ProgramVersion() { return VARNELLE_VERSION; }

// MSG1210 is expected to take one string; when the text is missing, the result is " " followed by
// the version.
std::string VersionText() { return FormatText(UiText("Messages", "MSG1210"), {FormatArg::Str(ProgramVersion())}); }

std::string CLanguageTexts::Text(const std::string& section, const std::string& key) {
  return CLanguageTable::GetText(table_.GetSection(section), key);
}

std::vector<std::pair<std::string, std::string>> CLanguageTexts::Section(const std::string& section) {
  const LanguageSection& s = table_.GetSection(section);
  return std::vector<std::pair<std::string, std::string>>(s.begin(), s.end());
}

}  // namespace varnelle
