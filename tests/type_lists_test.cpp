/*
 * Checks the type-list helpers against the format registry. The checks cover substring matching of
 * extensions against list text, the order in which a file name is classified, alias normalization,
 * filter text, and how the selectable options and default keys derive from the format descriptors.
 * They also cover keys per kind, alias expansion and UTF-16 lower-casing.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <cstring>
#include <string>
#include <vector>

#include "carving/format_registry.h"
#include "carving/type_lists.h"

namespace {

// MatchesTypeList is expected to match case-insensitively and on partial text. "jp" and "pn" match
// the photo list, "rm" matches both audio and video, and the empty extension matches every list.
// "divu" is photo while "djvu" is not.
TEST(TypeLists, SubstringMembershipAndItsConsequences) {
  struct Case {
    std::u16string extension;
    TypeList list;
    bool member;
  };
  const Case cases[] = {
      {u"jp", TypeList::Photo, true},   {u"pn", TypeList::Photo, true},
      {u"JPG", TypeList::Photo, true},  {u"rm", TypeList::Audio, true},
      {u"rm", TypeList::Video, true},   {u"", TypeList::Archive, true},
      {u"", TypeList::Document, true},  {u"djvu", TypeList::Photo, false},
      {u"divu", TypeList::Photo, true}, {u"exe", TypeList::Photo, false},
      {u"Mp3", TypeList::Audio, true},  {u"mp3", TypeList::Video, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesTypeList(std::u16string_view(c.extension), c.list), c.member)
        << static_cast<int>(c.list);
  }
  EXPECT_TRUE(MatchesTypeList(std::string("PnG"), TypeList::Photo));
  EXPECT_TRUE(PhotoListContains(u"dng"));
  EXPECT_TRUE(PhotoListContains(u""));
  EXPECT_FALSE(PhotoListContains(u"JPG"));  // expects an already lower-cased extension
}

// Audio is checked before video, so "a.rm" is audio. A name with no extension ("README") or an
// empty one ("trailing.") lands in photo, just as the empty extension matches every list. "6.fla"
// stays in others while "7.FLAC" is audio by its format's kind.
TEST(TypeLists, ClassifyFileCategoryTakesTheFirstListInOrder) {
  const std::map<std::string, std::string> cases = {
      {"README", "photo"},   {"a.rm", "audio"},      {"a.pdf", "document"},
      {"a.iso", "archive"},  {"a.exe", "others"},    {"clip.MKV", "video"},
      {"x.tar.gz", "archive"}, {"a.djvu", "others"}, {"trailing.", "photo"},
      // Types the lists name keep the lists' rule; the others go to the
      // kind folder their format declares, by the exact extension.
      {"1.webp", "photo"},     {"2.heic", "photo"},    {"3.ogg", "audio"},
      {"4.aiff", "audio"},     {"5.m4a", "audio"},     {"6.fla", "others"},
      {"7.FLAC", "audio"},     {"8.flv", "video"},     {"9.ts", "video"},
      {"a.m2ts", "video"},     {"b.mp2", "audio"},     {"c.mp1", "audio"},
      {"d.ape", "audio"},      {"e.swf", "video"},     {"f.pcx", "photo"},
      {"g.tga", "photo"},      {"h.mxf", "video"},     {"i.mpg", "video"},
      {"j.zip", "archive"},    {"k.gzip", "archive"},  {"l.dll", "others"},
  };
  for (const auto& [name, category] : cases) EXPECT_EQ(ClassifyFileCategory(name), category) << name;
}

// Only aliases change (jpeg to jpg, tiff to tif, scr to pcx, midi to mid, m4p to m4a). Canonical
// keys and the empty string come back unchanged.
TEST(TypeLists, NormalizeTypeKeyMapsAliasesOnly) {
  const std::map<std::u16string, std::u16string> cases = {
      {u"jpeg", u"jpg"}, {u"tiff", u"tif"}, {u"scr", u"pcx"}, {u"midi", u"mid"},
      {u"m4p", u"m4a"},  {u"dng", u"dng"},  {u"jpg", u"jpg"}, {u"", u""},
  };
  for (const auto& [extension, key] : cases) EXPECT_EQ(NormalizeTypeKey(extension), key);
}

// The keys come out sorted, so png then jpg gives "*.jpg|*.png". No keys gives the photo, audio
// and video texts joined by "|". The "||" found at each seam shows each list text already ends in
// its own bar.
TEST(TypeLists, BuildTypeFilterText) {
  EXPECT_EQ(BuildTypeFilter({u"png", u"jpg"}), u"*.jpg|*.png");
  EXPECT_EQ(BuildTypeFilter({u"mp3"}), u"*.mp3");
  const std::u16string all = BuildTypeFilter({});
  EXPECT_EQ(all, std::u16string(kPhotoTypeList) + u"|" + kAudioTypeList + u"|" + kVideoTypeList);
  EXPECT_NE(all.find(u"*.thm||*.mp3|"), std::u16string::npos);
  EXPECT_NE(all.find(u"*.snd||*.rmvb|"), std::u16string::npos);
}

// counts and seen are indexed by group number, and each (group, key) pair may occur only once.
TEST(TypeLists, EveryOptionKeyIsDistinctWithinItsGroupAndNamesItsFiles) {
  size_t counts[3] = {};
  std::set<std::pair<int, std::u16string>> seen;
  for (const SelectableType& option : SelectableTypes()) {
    ++counts[static_cast<int>(option.group)];
    const bool firstOfItsGroup = seen.insert({static_cast<int>(option.group), option.key}).second;
    EXPECT_TRUE(firstOfItsGroup) << "duplicate key in group";
    // The key is what hits of that option are grouped under.
    EXPECT_EQ(NormalizeTypeKey(option.key), option.key);
  }
  // The fixed 38 photo, 19 audio and 29 video options, then one for each
  // media type that a format declares an option for.
  size_t declared[3] = {};
  // declared is indexed by kind number and compared to counts by group number, so kinds 0 to 2
  // line up with the photo, audio and video groups.
  ForEachFormatType([&declared](const FormatDescriptor&, const FormatType& type) {
    if (type.optionText != nullptr) ++declared[static_cast<int>(type.kind)];
  });
  EXPECT_EQ(counts[0], 38u + declared[0]);
  EXPECT_EQ(counts[1], 19u + declared[1]);
  EXPECT_EQ(counts[2], 29u + declared[2]);
  // The sum must be nonzero, so the format-derived share of the options is really exercised.
  EXPECT_GT(declared[0] + declared[1] + declared[2], 0u);
  // The four raw/video formats carry their own keys, so a log holding x.dng,
  // y.k25, z.mrw and w.mqv shows each under its own ticked option.
  std::set<std::u16string> allKeys;
  for (const SelectableType& option : SelectableTypes()) allKeys.insert(option.key);
  for (const char16_t* key : {u"dng", u"k25", u"mrw", u"mqv"}) EXPECT_EQ(allKeys.count(key), 1u);
  // Only the spelling "mqv" is an option key.
  EXPECT_EQ(allKeys.count(u"mvq"), 0u);
}

// The search is for the exact "*.ext|" entry, which relies on the trailing bar of each list text;
// "rm" finds "*.rm|" but not "*.rmvb|". This exact search differs from MatchesTypeList's partial
// matching.
bool IsListed(const std::u16string& extension) {
  for (TypeList list : {TypeList::Photo, TypeList::Audio, TypeList::Video, TypeList::Document,
                        TypeList::Archive}) {
    if (TypeListText(list).find(u"*." + extension + u"|") != std::u16string_view::npos) return true;
  }
  return false;
}

// What a format carves is selected by default, offered on the file-type
// page and filed in its kind folder: the lists are derived from the format
// descriptors, so no carved type can be missing from them.
TEST(TypeLists, EveryCarvedMediaTypeIsSelectedOfferedAndFiled) {
  const std::set<std::u16string> defaults = DefaultTypeKeys();
  std::set<std::u16string> options;
  for (const SelectableType& option : SelectableTypes()) options.insert(option.key);
  ForEachFormatType([&](const FormatDescriptor& format, const FormatType& type) {
    const bool media = type.kind == FileKind::Photo || type.kind == FileKind::Audio ||
                       type.kind == FileKind::Video;
    // Types without a size rule, and non-media kinds such as document or archive, are not required
    // to be defaults or options.
    if (type.sizeRule == SizeRule::None || !media) return;
    SCOPED_TRACE(std::string(format.name) + " " + type.extensions[0]);
    EXPECT_TRUE(type.selectedByDefault);
    ForEachExtension(type, [&](const char* extension) {
      // Each byte is widened to one char16_t as it stands, which presumes ASCII extensions.
      const std::u16string lower(extension, extension + std::strlen(extension));
      EXPECT_EQ(defaults.count(NormalizeTypeKey(lower)), 1u) << extension;
      // A listed extension keeps the lists' rule ("wma" is audio, "rm"
      // audio first); any other goes to its format's kind.
      const std::string expected = IsListed(lower) ? ClassifyByLists(lower) : FileKindName(type.kind);
      // The "1." prefix makes the tested extension the file name's extension.
      EXPECT_EQ(ClassifyFileCategory(std::string("1.") + extension), expected) << extension;
    });
    const std::string first = type.extensions[0];
    // Only the first extension of each type must be an option key, after normalization.
    EXPECT_EQ(options.count(NormalizeTypeKey(std::u16string(first.begin(), first.end()))), 1u);
  });
  for (const char16_t* key : {u"flac", u"flv", u"ts", u"mts", u"m2ts", u"mp2", u"mp1", u"webp",
                              u"heic", u"m4a", u"ogg", u"mpg", u"pcx", u"tga", u"ico", u"mxf"})
    EXPECT_EQ(defaults.count(key), 1u) << std::string(key, key + std::char_traits<char16_t>::length(key));
  // Non-media types stay out of the defaults even when the registry knows them.
  for (const char16_t* key : {u"pdf", u"zip", u"fla", u"exe"}) EXPECT_EQ(defaults.count(key), 0u);
}

TEST(TypeLists, KnownKeysAndKinds) {
  const std::set<std::u16string> known = KnownTypeKeys();
  for (const char16_t* key : {u"flac", u"webp", u"heic", u"mpg", u"pdf", u"zip", u"docx", u"exe",
                              u"iso", u"jpg", u"mqv"})
    EXPECT_EQ(known.count(key), 1u) << std::string(key, key + std::char_traits<char16_t>::length(key));
  EXPECT_EQ(known.count(u"jpeg"), 0u);  // grouped under jpg
  struct Case {
    const char* kind;
    std::vector<std::u16string> in, out;
  };
  // "rm" appears under both audio and video, so one key may belong to several kinds.
  const Case cases[] = {
      {"photo", {u"jpg", u"webp", u"heic", u"tga", u"dng"}, {u"mp3", u"pdf"}},
      {"audio", {u"mp3", u"flac", u"mp2", u"ogg", u"rm"}, {u"jpg", u"ts"}},
      {"video", {u"mp4", u"ts", u"flv", u"mpg", u"m2ts", u"rm"}, {u"mp3", u"zip"}},
      {"document", {u"pdf", u"doc", u"docx", u"pst"}, {u"jpg", u"zip"}},
      {"archive", {u"zip", u"7z", u"gz", u"iso"}, {u"pdf", u"mp4"}},
  };
  for (const Case& c : cases) {
    std::set<std::u16string> keys;
    ASSERT_TRUE(TypeKeysOfKind(c.kind, &keys)) << c.kind;
    for (const std::u16string& key : c.in) EXPECT_EQ(keys.count(key), 1u) << c.kind;
    for (const std::u16string& key : c.out) EXPECT_EQ(keys.count(key), 0u) << c.kind;
    // TypeKeysOfKind may only return keys that KnownTypeKeys also holds.
    for (const std::u16string& key : keys) EXPECT_EQ(known.count(key), 1u) << c.kind;
  }
  std::set<std::u16string> none;
  // An unknown kind name returns false and leaves the output set empty.
  EXPECT_FALSE(TypeKeysOfKind("pictures", &none));
  EXPECT_TRUE(none.empty());
}

TEST(TypeLists, FormatAliasesJoinTheirFirstName) {
  // Each first name brings its format's other names: mpeg brings mpg and vob, mts brings m2ts, and
  // heic brings heif. png brings nothing, so the 4 inputs plus 4 additions give 8.
  const std::set<std::u16string> keys = WithFormatAliases({u"mpeg", u"mts", u"heic", u"png"});
  for (const char16_t* key : {u"mpeg", u"mpg", u"vob", u"mts", u"m2ts", u"heic", u"heif", u"png"})
    EXPECT_EQ(keys.count(key), 1u) << std::string(key, key + std::char_traits<char16_t>::length(key));
  EXPECT_EQ(keys.size(), 8u);
  EXPECT_EQ(WithFormatAliases({u"mpg"}).count(u"mpeg"), 0u);  // only the first name brings the rest
}

TEST(TypeLists, LowerCaseCoversAccentedAndCyrillicLetters) {
  // Latin-1, Cyrillic and Latin Extended-A capitals lower-case to their small forms. U+00D7, the
  // multiplication sign in the Latin-1 capital range, is not a letter and stays.
  EXPECT_EQ(LowerCaseUtf16(u"ABC\u00C9\u0416\u0100x"), u"abc\u00E9\u0436\u0101x");
  EXPECT_EQ(LowerCaseUtf16(u"\u00D7"), u"\u00D7");
}

}  // namespace
