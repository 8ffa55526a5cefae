// Settings and language tables over real files in a scratch folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/language_table.h"
#include "app/profile_file.h"
#include "platform/platform.h"
#include "ui/text_format.h"
#include "ui/ui_texts.h"

using namespace varnelle;
namespace fs = std::filesystem;

namespace {

// A scratch program folder with an empty "Languages" subfolder, removed with everything in it when
// the object goes.
class ProgramFolder {
 public:
  ProgramFolder() {
    static int n = 0;
    // The tick count plus a per-process counter keeps apart two folders made in the same tick.
    dir_ = fs::temp_directory_path() / ("varnelle_lang_" + std::to_string(platform::TickCount()) + "_" + std::to_string(++n));
    fs::create_directories(dir_ / "Languages");
  }
  ~ProgramFolder() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void Write(const std::string& rel, const std::string& bytes) {
    std::ofstream(dir_ / fs::u8path(rel), std::ios::binary) << bytes;
  }
  // getline drops each "\n" but keeps a "\r" before it, so CRLF text reads back with "\r\n" line
  // ends, and a missing last newline gains one.
  std::string Read(const std::string& rel) {
    std::ifstream in(dir_ / fs::u8path(rel), std::ios::binary);
    std::string text, line;
    while (std::getline(in, line)) text += line + "\n";
    return text;
  }
  // Ends with "/", because CLanguageTable's constructor appends file names directly.
  std::u16string Path() const { return platform::Utf8ToUtf16(dir_.u8string()) + u"/"; }

 private:
  fs::path dir_;
};

}  // namespace

TEST(LanguageTable, ReadsTheCurrentLanguageAndItsSections) {
  ProgramFolder p;
  // Blanks around "=" are trimmed, so the current language is "Deutsch"; the [Languages] lines
  // keep file order, English first.
  p.Write("config.ini", "[DefaultLanguage]\r\nDefault = Deutsch\r\n[Languages]\r\nEnglish=English\r\nDeutsch=Deutsch\r\n");
  // The comment line comes before any section and is skipped; MSG0101 appears twice, MSG0102 has
  // no "=", and "[messages]" differs from "[Messages]" only in case.
  p.Write("Languages/Deutsch.ini",
          "; comment\r\n[Messages]\r\nMSG0101 = Dateien wiederherstellen\r\nMSG0101=zweiter\r\nMSG0102\r\n"
          "[MainWnd]\r\nBtnScan=Suchen\r\n[messages]\r\nMSG0103=klein\r\n");
  CLanguageTable t(p.Path());
  EXPECT_EQ(t.GetCurrentLanguage(), "Deutsch");
  ASSERT_EQ(t.GetLanguages().size(), 2u);
  EXPECT_EQ(t.GetLanguages()[1].languageId, "Deutsch");
  LanguageSection& m = t.GetSection("Messages");
  EXPECT_EQ(CLanguageTable::GetText(m, "MSG0101"), "Dateien wiederherstellen");  // the first repeated key wins
  EXPECT_EQ(CLanguageTable::GetText(m, "MSG0102"), "MSG0102");  // a line without "=" is key and text
  // The first lookup adds the key, empty, to the section; the second finds that entry and still
  // reads empty.
  EXPECT_EQ(CLanguageTable::GetText(m, "MSG9999"), "");          // missing: empty, twice
  EXPECT_EQ(CLanguageTable::GetText(m, "MSG9999"), "");
  EXPECT_EQ(CLanguageTable::GetText(t.GetSection("MainWnd"), "BtnScan"), "Suchen");
  EXPECT_EQ(CLanguageTable::GetText(m, "MSG0103"), "");  // "messages" is another section
}

TEST(LanguageTable, WithoutSettingsEnglishIsCurrentAndSwitchingWritesTheChoice) {
  ProgramFolder p;
  // With no config.ini at all, Load fails and the "English" fallback picks this file.
  p.Write("Languages/English.ini", "[Messages]\r\nMSG0101=Recover files\r\n");
  // A UTF-16LE file with its byte-order mark, as Windows' own editors write it.
  std::string utf16 = "\xFF\xFE";
  // Each unit is stored low byte then high; U+00FC then reads back as the UTF-8 pair C3 BC.
  for (char16_t c : std::u16string(u"[Messages]\r\nMSG0101=\u00FC\r\n")) {
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  p.Write("Languages/Deutsch.ini", utf16);
  CLanguageTable t(p.Path());
  EXPECT_EQ(t.GetCurrentLanguage(), "English");
  EXPECT_TRUE(t.GetLanguages().empty());
  EXPECT_EQ(CLanguageTable::GetText(t.GetSection("Messages"), "MSG0101"), "Recover files");
  // config.ini does not exist yet, so it is written as a new UTF-8 file holding Default=Deutsch.
  t.SetLanguage("Deutsch");
  EXPECT_EQ(t.GetCurrentLanguage(), "Deutsch");
  EXPECT_EQ(CLanguageTable::GetText(t.GetSection("Messages"), "MSG0101"), "\xC3\xBC");  // UTF-16 file read
  EXPECT_NE(p.Read("config.ini").find("Default=Deutsch"), std::string::npos);
  // A language without a file leaves every text empty; one that would leave
  // the folder is no file at all.
  t.SetLanguage("../config");
  // The identifier holds "/" and "..", so no file is opened and every section starts empty; the
  // [DefaultLanguage] section of config.ini is never read as a language file.
  EXPECT_EQ(CLanguageTable::GetText(t.GetSection("DefaultLanguage"), "Default"), "");
  EXPECT_EQ(t.GetCurrentLanguage(), "../config");
}

TEST(ProfileFile, KeepsTheProfileFunctionsRules) {
  ProgramFolder p;
  // orphan=1 comes before any section and is dropped; the header's inner blanks are trimmed to
  // "Sec"; ";skip=1" is a comment; "Key" and "key" are two lines of one section.
  p.Write("x.ini", "orphan=1\r\n[ Sec ]\r\n  Key = \"quoted value\"  \r\n;skip=1\r\nkey=second\r\n");
  CProfileFile f;
  ASSERT_TRUE(f.Load(p.Path() + u"x.ini"));
  EXPECT_EQ(f.SectionNames(), std::vector<std::string>({"Sec"}));
  EXPECT_EQ(f.GetString("SEC", "KEY", "-"), "quoted value");  // names ignore case, quotes go
  EXPECT_EQ(f.GetString("Sec", "skip", "-"), "-");
  EXPECT_EQ(f.SectionLines("sec").size(), 2u);
  // Rewrites the first case-insensitive match, the Key line, as key=new; "Other" is added as a new
  // last section.
  f.SetString("Sec", "key", "new");
  f.SetString("Other", "a", "b");
  ASSERT_TRUE(f.Save(p.Path() + u"x.ini"));
  CProfileFile g;
  ASSERT_TRUE(g.Load(p.Path() + u"x.ini"));
  EXPECT_EQ(g.GetString("sec", "Key", "-"), "new");
  EXPECT_EQ(g.GetString("other", "A", "-"), "b");
  // A failed Load still clears what the object held before.
  EXPECT_FALSE(g.Load(p.Path() + u"missing.ini"));
  EXPECT_TRUE(g.SectionNames().empty());
}

// The language files shipped with the program: every message the program asks
// for is there in both languages, both have the same keys, and every text used
// as a format carries the conversions the program passes.
TEST(ShippedLanguages, HaveEveryKeyAndMatchingFormats) {
  // VARNELLE_SOURCE_DIR is a macro naming the source tree; the shipped config.ini and Languages
  // folder sit in app/package/.
  const std::u16string folder = platform::Utf8ToUtf16(VARNELLE_SOURCE_DIR) + u"/app/package/";
  CLanguageTable table(folder);
  ASSERT_EQ(table.GetLanguages().size(), 2u);
  std::vector<int> keys = {101, 102, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 216, 217,
                           218, 219, 220, 221, 222, 223, 224, 225, 301, 302, 303, 304, 305, 306, 401, 402, 403, 404, 405, 501, 502, 503,
                           504, 505, 601, 602, 701, 702, 703, 704, 705, 706, 707, 708, 709, 801, 802, 803, 804, 805,
                           807, 808, 809, 901, 902, 903, 904, 905, 906, 1101, 1102, 1103, 1104, 1201, 1202, 1203, 1204, 1205,
                           1206, 1207, 1209, 1210};
  // The singular wordings of the counts.
  std::vector<std::string> names = {"MSG0224_1", "MSG0802_1", "MSG0804_1", "MSG1102_1"};
  CProfileFile english, german;
  ASSERT_TRUE(english.Load(folder + u"Languages/English.ini"));
  ASSERT_TRUE(german.Load(folder + u"Languages/Deutsch.ini"));
  // Both files must have the same section names in the same order, and each section the same keys
  // in the same order.
  EXPECT_EQ(english.SectionNames(), german.SectionNames());
  for (const std::string& section : english.SectionNames()) {
    std::vector<std::string> a, b;
    for (const auto& line : english.SectionLines(section)) a.push_back(SplitProfileLine(line).first);
    for (const auto& line : german.SectionLines(section)) b.push_back(SplitProfileLine(line).first);
    EXPECT_EQ(a, b) << section;
  }
  for (int k : keys) {
    char key[8];
    // Four-digit zero padding: 101 gives "MSG0101" and 1210 gives "MSG1210", seven characters plus
    // the terminator, which fills key[8].
    std::snprintf(key, sizeof key, "MSG%04d", k);
    names.push_back(key);
  }
  for (const std::string& key : names) {
    for (const CProfileFile* f : {&english, &german}) {
      std::string text = f->GetString("Messages", key, "");
      EXPECT_FALSE(text.empty()) << key;
      // A key that ExpectedConversions names must carry matching conversions; any other text must
      // hold no "%" at all.
      if (const char* kinds = ExpectedConversions(key)) {
        EXPECT_TRUE(ConversionsMatch(text, kinds)) << key << ": " << text;
      } else {
        EXPECT_EQ(text.find('%'), std::string::npos) << key << " is no format: " << text;
      }
    }
  }
}

TEST(ShippedLanguages, ReachTheWindowsThroughTheTextSource) {
  CLanguageTable table(platform::Utf8ToUtf16(VARNELLE_SOURCE_DIR) + u"/app/package/");
  CLanguageTexts texts(table);
  SetUiTexts(&texts);
  // With the table's texts installed, UiText reads the shipped text; after SetUiTexts(nullptr) the
  // same lookup reads empty.
  EXPECT_EQ(UiText("Messages", "MSG0402"), "Please confirm");
  auto section = texts.Section("ScanWnd");
  ASSERT_EQ(section.size(), 2u);
  EXPECT_EQ(section[0].first, "Title");  // in key order
  SetUiTexts(nullptr);
  EXPECT_EQ(UiText("Messages", "MSG0402"), "");
}
