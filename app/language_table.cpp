#include "app/language_table.h"

#include "app/profile_file.h"
#include "platform/platform.h"

namespace varnelle {

namespace {

// The longest language identifier "config.ini" may name (the rest is cut).
constexpr size_t kMaxLanguageId = 63;

}  // namespace

CLanguageTable::CLanguageTable(const std::u16string& programFolder)
    : configPath_(programFolder + u"config.ini"), languagesFolder_(programFolder + u"Languages/") {
  ReadCurrentLanguage();
  CProfileFile config;
  config.Load(configPath_);
  for (const std::string& line : config.SectionLines("Languages")) {
    auto kv = SplitProfileLine(line);
    languages_.push_back({kv.first, kv.second});
  }
  LoadLanguageFile();
}

void CLanguageTable::ReadCurrentLanguage() {
  CProfileFile config;
  config.Load(configPath_);
  currentLanguage_ = config.GetString("DefaultLanguage", "Default", "English").substr(0, kMaxLanguageId);
}

void CLanguageTable::LoadLanguageFile() {
  sections_.clear();
  // An identifier is a file's base name: one that would leave the folder names no file.
  if (currentLanguage_.empty() || currentLanguage_.find_first_of("/\\:") != std::string::npos ||
      currentLanguage_.find("..") != std::string::npos)
    return;
  CProfileFile file;
  if (!file.Load(languagesFolder_ + platform::Utf8ToUtf16(currentLanguage_) + u".ini")) return;
  for (const std::string& name : file.SectionNames()) {
    if (sections_.count(name)) continue;
    for (const std::string& line : file.SectionLines(name)) {
      auto kv = SplitProfileLine(line);
      sections_[name].emplace(kv.first, kv.second);  // the first of repeated keys stays
    }
  }
}

LanguageSection& CLanguageTable::GetSection(const std::string& name) { return sections_[name]; }

const std::string& CLanguageTable::GetText(LanguageSection& section, const std::string& key) { return section[key]; }

void CLanguageTable::SetLanguage(const std::string& languageId) {
  CProfileFile config;
  config.Load(configPath_);
  config.SetString("DefaultLanguage", "Default", languageId);
  config.Save(configPath_);  // a failure leaves the language the file names
  ReadCurrentLanguage();
  LoadLanguageFile();
}

CLanguageTable& GetLanguageTable() {
  // The program folder with "/" at its end, as the settings paths are written.
  static CLanguageTable table(platform::ProgramFolder() + u"/");
  return table;
}

}  // namespace varnelle
