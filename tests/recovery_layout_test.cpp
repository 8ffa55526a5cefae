// Destination names of recovered files: safe components, kind folders,
// numbered names.
#include <gtest/gtest.h>

#include "engines/recovery_layout.h"
#include "engines/safe_name.h"
#include "platform/platform.h"
#include "tests/test_support.h"

namespace {

FoundEntry Named(const char* name) {
  FoundEntry entry = MakeEmptyEntry();
  SetEntryNameAnsi(entry, name);
  return entry;
}

}  // namespace

TEST(SafeName, NamesFromDiskBecomeHarmlessComponents) {
  struct Case { const char16_t* name; const char16_t* safe; };
  const Case cases[] = {
      {u"photo.jpg", u"photo.jpg"},
      {u"..\\..\\evil.txt", u".._.._evil.txt"},
      {u"../../evil.txt", u".._.._evil.txt"},
      {u"a/b", u"a_b"},
      {u"C:x", u"C_x"},
      {u"x.jpg:stream", u"x.jpg_stream"},
      {u"??.jpg", u"__.jpg"},
      {u"<>|\"*.txt", u"_____.txt"},
      {u"tab\there", u"tab_here"},
      {u"trailing. .", u"trailing___"},
      {u"", u"_"},
      {u".", u"_"},
      {u"..", u"_"},
      {u"CON", u"_CON"},
      {u"nul.txt", u"_nul.txt"},
      {u"Com1.jpg", u"_Com1.jpg"},
      {u"LPT9", u"_LPT9"},
      {u"COM0", u"COM0"},
      {u"CONSOLE.txt", u"CONSOLE.txt"},
      {u"\u4e2d\u6587.jpg", u"\u4e2d\u6587.jpg"},
      {u"del\x7f.jpg", u"del_.jpg"},
      // Marks that reorder text: "photo<RLO>gpj.exe" would show as "photoexe.jpg".
      {u"photo\u202egpj.exe", u"photo_gpj.exe"},
      {u"a\u202a\u202b\u202c\u202d.jpg", u"a____.jpg"},
      {u"b\u2066\u2067\u2068\u2069.png", u"b____.png"},
      // The marks that only set a direction count alike: LRM, RLM, ALM.
      {u"c\u200e\u200f\u061c.jpg", u"c___.jpg"},
      {u"gpj\u200f.exe", u"gpj_.exe"},
      {u"keep\u2065\u206a\u200d\u061b.jpg", u"keep\u2065\u206a\u200d\u061b.jpg"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeSafeName(c.name), c.safe) << platform::Utf16ToUtf8(c.name);
  }
}

TEST(SafeName, JoinedPathStaysBelowItsFolder) {
  const std::u16string root = platform::JoinPath(u"/rec", u"x");
  std::u16string out;
  EXPECT_EQ(JoinSafeName(root, u"..", &out), 0);
  EXPECT_TRUE(IsPathBelow(root, out));
  EXPECT_FALSE(IsPathBelow(root, root));
  EXPECT_FALSE(IsPathBelow(root, platform::JoinPath(root, u"..")));
  EXPECT_FALSE(IsPathBelow(root, root + u"y"));
  // A name too long for the file system is shortened instead of refused.
  ASSERT_EQ(JoinSafeName(root, std::u16string(600, u'a'), &out), 0);
  EXPECT_TRUE(IsPathBelow(root, out));
  EXPECT_EQ(platform::FileNameUnits(out.substr(root.size() + 1)), platform::kMaxFileNameUnits);
}

// Names are cut at a character boundary, keep their extension, and fit both
// the file system's name limit and the path limit.
TEST(SafeName, LongNamesAreCutKeepingTheirExtension) {
  const std::u16string e126 = std::u16string(126, u'\u00e9') + u".jpg";  // 256 bytes in UTF-8
  std::u16string emoji;
  for (int i = 0; i < 200; ++i) emoji += u"\U0001F600";
  struct Case {
    const char* what;
    size_t folderLength;
    std::u16string name;
    bool fits;
    const char16_t* extension;
  } cases[] = {
      {"126 e-acute plus .jpg", 10, e126, true, u".jpg"},
      {"pairs never split", 10, emoji + u".png", true, u".png"},
      {"600 characters, no extension", 10, std::u16string(600, u'x'), true, u""},
      {"an extension too long to keep", 10, u"a." + std::u16string(300, u'y'), true, u""},
      {"the path limit cuts the stem", 510, u"holiday photo.jpeg", true, u".jpeg"},
      {"no room left for a name", 516, u"holiday photo.jpeg", false, u""},
  };
  for (const Case& c : cases) {
    const std::u16string folder = u"/" + std::u16string(c.folderLength - 1, u'f');
    std::u16string name = c.name;
    ASSERT_EQ(FitNameToFolder(folder, &name), c.fits) << c.what;
    if (!c.fits) continue;
    EXPECT_LE(platform::FileNameUnits(name), platform::kMaxFileNameUnits) << c.what;
    EXPECT_LE(folder.size() + 1 + name.size(), kMaxRestorePathChars) << c.what;
    const std::u16string extension = c.extension;
    EXPECT_EQ(name.substr(name.size() - extension.size()), extension) << c.what;
    EXPECT_EQ(c.name.compare(0, name.size() - extension.size(), name, 0,
                             name.size() - extension.size()),
              0)
        << c.what << ": a prefix of the stem";
    EXPECT_EQ(platform::Utf8ToUtf16(platform::Utf16ToUtf8(name)), name) << c.what << ": whole characters";
  }
}

// A name longer than the record keeps its extension, so the file still goes
// to its kind folder; a long UTF-8 name is created, not refused.
TEST(RecoveryLayout, LongNamesAreRecoveredIntoTheirKindFolder) {
  FoundEntry entry = MakeEmptyEntry();
  SetEntryNameAnsi(entry, std::string(300, 'a') + ".jpg");
  EXPECT_EQ(std::string(entry.name), std::string(255, 'a') + ".jpg");
  SetEntryNameAnsi(entry, std::string(300, 'a'));
  EXPECT_EQ(std::string(entry.name), std::string(259, 'a'));

  const std::u16string root = test_support::MakeTempFolder("longnames");
  std::string e126;
  for (int i = 0; i < 126; ++i) e126 += "\xc3\xa9";
  SetEntryNameAnsi(entry, platform::WideToAnsi(platform::Utf8ToUtf16(e126 + ".jpg")));
  std::u16string out;
  ASSERT_EQ(RecoveryDestination(root, entry, &out), 0);
  EXPECT_EQ(platform::ParentFolder(out), platform::JoinPath(root, u"photo"));
  EXPECT_EQ(out.substr(out.size() - 4), u".jpg");
  EXPECT_LE(platform::FileNameUnits(out.substr(root.size() + 7)), platform::kMaxFileNameUnits);
#ifndef _WIN32
  // Windows counts 255 UTF-16 units and keeps this name whole; wine, which
  // runs the Windows tests here, stores names under Linux's 255 bytes, so
  // the files themselves are made only by the native test.
  ASSERT_TRUE(platform::CreateFolderTree(platform::ParentFolder(out)) == 0);
  EXPECT_TRUE(test_support::WriteWholeFile(out, {1, 2, 3})) << platform::Utf16ToUtf8(out);
  // The numbered name of a name that fills the limit is cut too.
  std::u16string second;
  ASSERT_EQ(RecoveryDestination(root, entry, &second), 0);
  EXPECT_NE(second, out);
  EXPECT_TRUE(test_support::WriteWholeFile(second, {4})) << platform::Utf16ToUtf8(second);
  EXPECT_NE(second.find(u"(1).jpg"), std::u16string::npos);
#endif
}

// Numbers handed out in one run are remembered per folder and name; files
// already in the folder are stepped over.
TEST(RecoveryLayout, NumberingRemembersTheNextNumberPerName) {
  const std::u16string folder = test_support::MakeTempFolder("numbering");
  const std::u16string a = platform::JoinPath(folder, u"IMG_0001.JPG");
  const std::u16string b = platform::JoinPath(folder, u"other.png");
  ASSERT_TRUE(test_support::WriteWholeFile(platform::JoinPath(folder, u"IMG_0001(2).JPG"), {0}));
  CNameNumbering numbering;
  const char16_t* expected[] = {u"IMG_0001.JPG", u"IMG_0001(1).JPG", u"IMG_0001(3).JPG",
                                u"IMG_0001(4).JPG"};
  for (const char16_t* name : expected) {
    const std::u16string path = numbering.Unique(a);
    EXPECT_EQ(path, platform::JoinPath(folder, name));
    ASSERT_TRUE(test_support::WriteWholeFile(path, {1}));
  }
  EXPECT_EQ(numbering.Unique(b), b);  // another name starts on its own
}

// A name handed out whose file never came (a failed recovery) is not
// handed out again in that run; a name whose file came is found taken on
// the disk.
TEST(RecoveryLayout, NumberingNeverRepeatsANameItHandedOut) {
  const std::u16string folder = test_support::MakeTempFolder("handed");
  const std::u16string made = platform::JoinPath(folder, u"made.jpg");
  const std::u16string failed = platform::JoinPath(folder, u"failed.jpg");
  CNameNumbering numbering;
  ASSERT_EQ(numbering.Unique(made), made);
  ASSERT_TRUE(test_support::WriteWholeFile(made, {1}));
  ASSERT_EQ(numbering.Unique(failed), failed);
  numbering.KeepUnused(failed);
  EXPECT_EQ(numbering.Unique(made), platform::JoinPath(folder, u"made(1).jpg"));
  EXPECT_EQ(numbering.Unique(failed), platform::JoinPath(folder, u"failed(1).jpg"));
}

TEST(RecoveryLayout, KindFolderSafeNameAndNumbering) {
  const std::u16string root = test_support::MakeTempFolder("layout");
  struct Case { const char* name; const char16_t* kind; const char16_t* file; };
  const Case cases[] = {
      {"IMG_0001.JPG", u"photo", u"IMG_0001.JPG"},
      {"README", u"photo", u"README"},
      {"clip.rm", u"audio", u"clip.rm"},
      {"a.pdf", u"document", u"a.pdf"},
      {"data.xyz", u"others", u"data.xyz"},
      {"..\\..\\evil.txt", u"document", u".._.._evil.txt"},
      {"??.jpg", u"photo", u"__.jpg"},
  };
  for (const Case& c : cases) {
    std::u16string out;
    ASSERT_EQ(RecoveryDestination(root, Named(c.name), &out), 0) << c.name;
    EXPECT_EQ(out, platform::JoinPath(platform::JoinPath(root, c.kind), c.file)) << c.name;
  }
  // A taken name gets (1), (2), ... before its extension.
  const std::u16string photo = platform::JoinPath(root, u"photo");
  ASSERT_TRUE(platform::CreateFolderTree(photo) == 0 || platform::IsFolder(photo));
  const std::u16string first = platform::JoinPath(photo, u"IMG_0001.JPG");
  ASSERT_TRUE(test_support::WriteWholeFile(first, {1}));
  std::u16string second;
  ASSERT_EQ(RecoveryDestination(root, Named("IMG_0001.JPG"), &second), 0);
  EXPECT_EQ(second, platform::JoinPath(photo, u"IMG_0001(1).JPG"));
  ASSERT_TRUE(test_support::WriteWholeFile(second, {2}));
  EXPECT_EQ(UniquePath(first), platform::JoinPath(photo, u"IMG_0001(2).JPG"));
  const std::u16string bare = platform::JoinPath(photo, u"README");
  ASSERT_TRUE(test_support::WriteWholeFile(bare, {3}));
  EXPECT_EQ(UniquePath(bare), platform::JoinPath(photo, u"README(1)"));
}

TEST(RecoveryLayout, CountSeparatorsIgnoresTheLastCharacter) {
  const std::u16string s(1, platform::kPathSeparator);
  EXPECT_EQ(CountSeparators(u"rec"), 0u);
  EXPECT_EQ(CountSeparators(s + u"rec"), 1u);
  EXPECT_EQ(CountSeparators(s + u"rec" + s), 1u);
  EXPECT_EQ(CountSeparators(s + u"rec" + s + u"photo"), 2u);
}
