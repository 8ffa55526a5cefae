/*
 * Sorts file extensions into photo, audio, video, document and archive groups, and builds the sets
 * of type keys a user can select. Five fixed pipe-separated lists ("*.ext|") answer membership by
 * searching their text, while the format registry adds kinds, option labels and further
 * extensions. Keys are lowercase extensions passed through an alias table, so "jpeg" and "jpg"
 * select the same option. The selectable options are built once, on first use, and kept for the
 * life of the process; the keys of derived options point into static storage that is never
 * released.
 */
#include "carving/type_lists.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <vector>

#include "carving/format_registry.h"
#include "platform/platform.h"

// Each list ends with '|' and holds lowercase patterns. Lookups lowercase their input before
// searching this text, so an uppercase entry here would never match.
const char16_t kPhotoTypeList[] =
    u"*.bmp|*.gif|*.jpg|*.jpeg|*.png|*.psd|*.tif|*.tiff|*.pcx|*.scr|*.ico|*.nef|*.nrw|*.crw|"
    u"*.cr2|*.sr2|*.arw|*.srf|*.divu|*.pgm|*.k25|*.kdc|*.dcr|*.raf|*.iff|*.pbm|*.mef|*.jp2|"
    u"*.mos|*.x3f|*.orf|*.erf|*.indd|*.pef|*.psp|*.mrw|*.dng|*.raw|*.pct|*.tga|*.thm|";
const char16_t kAudioTypeList[] =
    u"*.mp3|*.wav|*.aiff|*.rps|*.mid|*.midi|*.m4a|*.m4p|*.au|*.ogg|*.wma|*.rm|*.ra|*.acd|"
    u"*.amr|*.at3|*.caf|*.dss|*.m4r|*.nra|*.snd|";
const char16_t kVideoTypeList[] =
    u"*.rmvb|*.rm|*.mpeg|*.mov|*.avi|*.wmv|*.asf|*.mp4|*.m4v|*.3gp|*.dv|*.3g2|*.m4b|*.mkv|"
    u"*.mts|*.divx|*.ogm|*.moi|*.vob|*.ajp|*.f4v|*.mqv|*.svi|*.vid|*.tod|*.hdmov|*.mod|*.mxf|"
    u"*.lrv|";
const char16_t kDocumentTypeList[] =
    u"*.doc|*.xls|*.ppt|*.odt|*.ods|*.pdf|*.docx|*.xlsx|*.pptx|*.ole|*.txt|*.xml|*.chm|*.html|"
    u"*.pst|*.dbx|*.wps|*.dps|*.et|*.one|*.mpp|*.mdb|*.accdb|";
const char16_t kArchiveTypeList[] =
    u"*.zip|*.rar|*.gzip|*.tar|*.7z|*.cab|*.arj|*.lzh|*.ace|*.gz|*.uue|*.bz2|*.jar|*.iso|";

namespace {

// A list's text with its length known when compiling (listings ask for it
// once per record).
template <size_t N>
constexpr std::u16string_view ListView(const char16_t (&text)[N]) {
  // N counts the terminating null, so N - 1 leaves it out of the view.
  return std::u16string_view(text, N - 1);
}

}  // namespace

// A value outside the enum gets an empty view.
std::u16string_view TypeListText(TypeList list) {
  switch (list) {
    case TypeList::Photo: return ListView(kPhotoTypeList);
    case TypeList::Audio: return ListView(kAudioTypeList);
    case TypeList::Video: return ListView(kVideoTypeList);
    case TypeList::Document: return ListView(kDocumentTypeList);
    case TypeList::Archive: return ListView(kArchiveTypeList);
  }
  return {};
}

namespace {

constexpr TypeGroup P = TypeGroup::Photo;
constexpr TypeGroup A = TypeGroup::Audio;
constexpr TypeGroup V = TypeGroup::Video;

// Every option's key is the key its files are grouped under, so that each
// option finds its own files (the raw formats k25, mrw and dng and the mqv
// video each have their own key).
constexpr size_t kFixedOptionCount = 86;  // 38 photo, 19 audio, 29 video
// Within each group, options appear in this order. Each key is what NormalizeTypeKey gives for the
// option's extensions: "jpeg" and "jpg" both map to "jpg", and "scr" maps to "pcx".
const std::array<SelectableType, kFixedOptionCount> kOptions = {{
    {P, u"Bitmap (.bmp)", u"bmp"},
    {P, u"Gif Graphics Files (.gif)", u"gif"},
    {P, u"JPG/JPEG (.jpg .jpeg)", u"jpg"},
    {P, u"PNG Graphics Files (.png)", u"png"},
    {P, u"Adobe Photoshop (.psd)", u"psd"},
    {P, u"TIFF Graphics Files (.tif .tiff)", u"tif"},
    {P, u"Paintbrush Files (.pcx .scr)", u"pcx"},
    {P, u"ICON File (.ico)", u"ico"},
    {P, u"Nikon (.nef)", u"nef"},
    {P, u"Nikon (.nrw)", u"nrw"},
    {P, u"Canon (.crw)", u"crw"},
    {P, u"Canon (.cr2)", u"cr2"},
    {P, u"Sony (.sr2)", u"sr2"},
    {P, u"Sony (.arw)", u"arw"},
    {P, u"Sony (.srf)", u"srf"},
    {P, u"DJVU Files (.djvu)", u"djvu"},
    {P, u"PGM Files (.pgm)", u"pgm"},
    {P, u"Kodak (.k25)", u"k25"},
    {P, u"Kodak (.kdc)", u"kdc"},
    {P, u"Kodak (.dcr)", u"dcr"},
    {P, u"Fuji (.raf)", u"raf"},
    {P, u"IFF Files (.iff)", u"iff"},
    {P, u"PBM Files (.pbm)", u"pbm"},
    {P, u"Mamiya (.mef)", u"mef"},
    {P, u"JP2 Files (.jp2)", u"jp2"},
    {P, u"Mamiya (.mos)", u"mos"},
    {P, u"Sigma (.x3f)", u"x3f"},
    {P, u"Olympus (.orf)", u"orf"},
    {P, u"EPSON (.erf)", u"erf"},
    {P, u"Adobe Indesign (.indd)", u"indd"},
    {P, u"Pentax (.pef)", u"pef"},
    {P, u"Paint Shop Pro Image (.psp)", u"psp"},
    {P, u"Minolta (.mrw)", u"mrw"},
    {P, u"DNG Photo Files (.dng)", u"dng"},
    {P, u"RAW Photo Files (.raw)", u"raw"},
    {P, u"Picture Files (.pct)", u"pct"},
    {P, u"TGA File (.tga)", u"tga"},
    {P, u"THM Files (.thm)", u"thm"},
    {A, u"MP3 Files (.mp3)", u"mp3"},
    {A, u"WAV Files (.wav)", u"wav"},
    {A, u"AIFF Files (.aiff)", u"aiff"},
    {A, u"Reason Song (.rps)", u"rps"},
    {A, u"MIDI Files (.mid .midi)", u"mid"},
    {A, u"M4A M4P Files (.m4a .m4p)", u"m4a"},
    {A, u"AU Files (.au)", u"au"},
    {A, u"OGG Files(.ogg)", u"ogg"},
    {A, u"WMA Files (.wma)", u"wma"},
    {A, u"Real Media (.rm)", u"rm"},
    {A, u"Real Audio (.ra)", u"ra"},
    {A, u"ACID Files(.acd)", u"acd"},
    {A, u"AMR Files (.amr)", u"amr"},
    {A, u"AT3 Files (.at3)", u"at3"},
    {A, u"CAFF Files (.caf)", u"caf"},
    {A, u"DSS Files(.dss)", u"dss"},
    {A, u"M4R Files (.m4r)", u"m4r"},
    {A, u"NRA Files (.nra)", u"nra"},
    {A, u"SND Files (.snd)", u"snd"},
    {V, u"RMVB Video Files (.rmvb)", u"rmvb"},
    {V, u"RM Video Files (.rm)", u"rm"},
    {V, u"MPEG Video Files (.mpeg)", u"mpeg"},
    {V, u"Quick Time Video Files (.mov)", u"mov"},
    {V, u"AVI Multimedias File (.avi)", u"avi"},
    {V, u"WMV Files (.wmv)", u"wmv"},
    {V, u"ASF Files (.asf)", u"asf"},
    {V, u"MP4 Files (.mp4)", u"mp4"},
    {V, u"M4V Files (.m4v)", u"m4v"},
    {V, u"3GP Files (.3gp)", u"3gp"},
    {V, u"Digital Video (.dv)", u"dv"},
    {V, u"3G2 Files (.3g2)", u"3g2"},
    {V, u"M4B (.m4b)", u"m4b"},
    {V, u"Matroska Video File (.mkv)", u"mkv"},
    {V, u"AVCHD Video File (.mts)", u"mts"},
    {V, u"Divx Movie File (.divx)", u"divx"},
    {V, u"OGG Media Player (.ogm)", u"ogm"},
    {V, u"MOI Video Files (.moi)", u"moi"},
    {V, u"Video Object Files (.vob)", u"vob"},
    {V, u"AJP Files (.ajp)", u"ajp"},
    {V, u"F4V Files (.f4v)", u"f4v"},
    {V, u"MQV Files (.mqv)", u"mqv"},
    {V, u"SVI Files (.svi)", u"svi"},
    {V, u"VID Files (.vid)", u"vid"},
    {V, u"TOD Files (.tod)", u"tod"},
    {V, u"HDMOV Files (.hdmov)", u"hdmov"},
    {V, u"MOD Files (.mod)", u"mod"},
    {V, u"MXF Files (.mxf)", u"mxf"},
    {V, u"LRV Files (.lrv)", u"lrv"},
}};

// Lowercases one UTF-16 code unit by fixed ranges rather than by locale. It covers ASCII and
// Latin-1 capitals (0xD7 is skipped), Greek and Cyrillic capitals, and the paired Latin Extended-A
// letters. Units below 0xC0 other than A-Z pass through unchanged.
char16_t LowerCaseChar(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
  if (c < 0xC0) return c;
  if ((c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
      (c >= 0x410 && c <= 0x42F))
    return static_cast<char16_t>(c + 0x20);
  // The Cyrillic capitals 0x400-0x40F have their lowercase forms 0x50 higher, so 0x401 becomes
  // 0x451.
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);
  // This check must come before the range test below. 0x130 is even and lies in 0x100-0x137, so
  // that test would turn it into 0x131.
  if (c == 0x130) return u'i';  // capital I with dot above
  // Latin Extended-A: capitals at the even code points of 0x100-0x137 and
  // 0x14A-0x177, at the odd ones of 0x139-0x148 and 0x179-0x17E.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
    return (c % 2 == 0) ? static_cast<char16_t>(c + 1) : c;
  // Here the parity is reversed: 0x139 is odd and becomes 0x13A, while 0x13A stays as it is.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
    return (c % 2 == 1) ? static_cast<char16_t>(c + 1) : c;
  return c;
}

}  // namespace

namespace {

// Widens each byte to one code unit, so ASCII text keeps its characters.
std::u16string AsciiToUtf16(const char* text) { return std::u16string(text, text + std::strlen(text)); }

// Only the three media kinds map to a group. For any other kind, *group is left unchanged and
// false is returned.
bool KindOfGroup(FileKind kind, TypeGroup* group) {
  switch (kind) {
    case FileKind::Photo: *group = TypeGroup::Photo; return true;
    case FileKind::Audio: *group = TypeGroup::Audio; return true;
    case FileKind::Video: *group = TypeGroup::Video; return true;
    default: return false;
  }
}

// The fixed options of each group, then the options that formats declare
// for the media types the fixed table does not offer, by key.
std::vector<SelectableType> BuildSelectableTypes() {
  // push_back on a deque never moves existing elements, so each c_str() pointer stored in derived
  // stays valid as more keys are added. Static storage lets these pointers outlive this call.
  static std::deque<std::u16string> keys;  // the derived options' keys
  std::vector<SelectableType> derived;
  // Only types with an option label and a media kind become options. The key is the type's first
  // extension as declared, not normalized.
  ForEachFormatType([&derived](const FormatDescriptor&, const FormatType& type) {
    TypeGroup group = TypeGroup::Photo;
    if (type.optionText == nullptr || !KindOfGroup(type.kind, &group)) return;
    keys.push_back(AsciiToUtf16(type.extensions[0]));
    derived.push_back({group, type.optionText, keys.back().c_str()});
  });
  // A stable sort orders derived options by key and keeps registry order among equal keys.
  std::stable_sort(derived.begin(), derived.end(), [](const SelectableType& a, const SelectableType& b) {
    return std::u16string_view(a.key) < std::u16string_view(b.key);
  });
  std::vector<SelectableType> options;
  // Groups come in photo, audio, video order; within each group the fixed options come first, then
  // the derived ones.
  for (TypeGroup group : {TypeGroup::Photo, TypeGroup::Audio, TypeGroup::Video}) {
    for (const SelectableType& option : kOptions)
      if (option.group == group) options.push_back(option);
    for (const SelectableType& option : derived)
      if (option.group == group) options.push_back(option);
  }
  return options;
}

}  // namespace

// Splits the list text at each '|' and keeps items that start with "*." and have at least one more
// character, with the prefix removed. The trailing '|' ends the loop, so no empty item appears.
// Example: "*.bmp|*.gif|" gives "bmp" and "gif".
std::vector<std::u16string> ListExtensions(TypeList list) {
  std::vector<std::u16string> extensions;
  const std::u16string_view text = TypeListText(list);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(u'|', start);
    if (end == std::u16string_view::npos) end = text.size();
    const std::u16string_view item = text.substr(start, end - start);
    start = end + 1;
    if (item.size() > 2 && item.substr(0, 2) == u"*.") extensions.emplace_back(item.substr(2));
  }
  return extensions;
}

namespace {

constexpr TypeList kAllLists[] = {TypeList::Photo, TypeList::Audio, TypeList::Video,
                                  TypeList::Document, TypeList::Archive};

// Compares exactly against each item of all five lists, re-splitting the lists on every call. The
// argument must already be lowercase.
bool IsListItem(std::u16string_view lowerExtension) {
  for (TypeList list : kAllLists) {
    for (const std::u16string& item : ListExtensions(list))
      if (item == lowerExtension) return true;
  }
  return false;
}

// The kind a format declares for an extension no list names; false when
// no format declares it or a list names it (the lists' own rule holds then).
bool DeclaredKindOf(std::u16string_view lowerExtension, FileKind* kind) {
  if (lowerExtension.empty() || IsListItem(lowerExtension)) return false;
  std::string ascii;
  // The registry lookup takes narrow text, so any code unit above 0x7F ends the search with false.
  for (char16_t c : lowerExtension) {
    if (c > 0x7F) return false;
    ascii += static_cast<char>(c);
  }
  const FormatType* type = FindFormatTypeByExtension(ascii);
  if (type == nullptr) return false;
  *kind = type->kind;
  return true;
}

}  // namespace

// Initialised once, on the first call, and returned by reference after that.
const std::vector<SelectableType>& SelectableTypes() {
  static const std::vector<SelectableType> options = BuildSelectableTypes();
  return options;
}

// Any value outside the three groups gets an empty name.
const char16_t* TypeGroupSwitchName(TypeGroup group) {
  switch (group) {
    case TypeGroup::Photo: return u"OptPhotoFile";
    case TypeGroup::Audio: return u"OptAudioFile";
    case TypeGroup::Video: return u"OptVideoFile";
  }
  return u"";
}

std::u16string LowerCaseUtf16(std::u16string_view text) {
  std::u16string lower(text);
  for (char16_t& c : lower) c = LowerCaseChar(c);
  return lower;
}

// True for a dot anywhere in the name, including a leading or trailing one.
bool NameHasExtensionDot(const std::string& name) { return name.find('.') != std::string::npos; }

// Returns the text after the last dot: "a.tar.gz" gives "gz", while "notes." and a name with no
// dot both give an empty string.
std::string NameExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Lowercases the extension and searches for it anywhere in the list text, not item by item.
bool MatchesTypeList(std::u16string_view extension, TypeList list) {
  return TypeListText(list).find(LowerCaseUtf16(extension)) != std::u16string_view::npos;
}

bool MatchesTypeList(const std::string& extension, TypeList list) {
  // An ASCII extension (nearly every one) is looked up as it stands: every
  // code page reads ASCII bytes alike. Listings ask this of each record.
  char16_t lower[16];
  // The stack buffer holds 16 code units. Longer or non-ASCII extensions take the code-page
  // conversion instead. An ASCII byte lowercases on its own, since LowerCaseChar changes nothing
  // below 0x80 except A-Z.
  const bool ascii = extension.size() <= std::size(lower) &&
                     std::all_of(extension.begin(), extension.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return MatchesTypeList(std::u16string_view(platform::AnsiToWide(extension)), list);
  for (size_t i = 0; i < extension.size(); ++i)
    lower[i] = LowerCaseChar(static_cast<char16_t>(extension[i]));
  return TypeListText(list).find(std::u16string_view(lower, extension.size())) !=
         std::u16string_view::npos;
}

// The caller must pass a lowercase extension; nothing is converted here.
bool PhotoListContains(std::u16string_view lowerExtension) {
  return TypeListText(TypeList::Photo).find(lowerExtension) != std::u16string_view::npos;
}

// The extension goes through the code page and is lowercased before any lookup, so "PHOTO.JPG" and
// "photo.jpg" classify alike.
const char* ClassifyFileCategory(const std::string& name) {
  const std::u16string extension = LowerCaseUtf16(platform::AnsiToWide(NameExtension(name)));
  FileKind declared = FileKind::Others;
  if (DeclaredKindOf(extension, &declared)) return FileKindName(declared);
  return ClassifyByLists(extension);
}

// The first list, in photo, audio, video, document, archive order, whose text contains the
// extension wins. "rm" appears in both the audio and video lists, so it classifies as "audio"; the
// order of kCategories decides such overlaps.
const char* ClassifyByLists(const std::u16string& extension) {
  struct Category {
    TypeList list;
    const char* name;
  };
  static constexpr Category kCategories[] = {
      {TypeList::Photo, "photo"},       {TypeList::Audio, "audio"},
      {TypeList::Video, "video"},       {TypeList::Document, "document"},
      {TypeList::Archive, "archive"},
  };
  for (const Category& category : kCategories) {
    if (TypeListText(category.list).find(extension) != std::u16string_view::npos)
      return category.name;
  }
  return "others";
}

// Maps an alias to the key of the option that covers it, such as "jpeg" to "jpg" or "m4p" to
// "m4a"; any other extension is its own key. Comparison is exact, so the input must be lowercase.
std::u16string NormalizeTypeKey(std::u16string_view lowerExtension) {
  static constexpr std::pair<std::u16string_view, std::u16string_view> kAliases[] = {
      {u"jpeg", u"jpg"}, {u"tiff", u"tif"}, {u"scr", u"pcx"}, {u"midi", u"mid"}, {u"m4p", u"m4a"},
  };
  for (const auto& alias : kAliases) {
    if (lowerExtension == alias.first) return std::u16string(alias.second);
  }
  return std::u16string(lowerExtension);
}

// An empty selection gives the photo, audio and video lists joined by '|'. Otherwise each key
// becomes "*.key", joined by '|' in set order: {"png","jpg"} gives "*.jpg|*.png".
std::u16string BuildTypeFilter(const std::set<std::u16string>& keys) {
  std::u16string filter;
  if (keys.empty()) {
    filter = kPhotoTypeList;
    filter += u'|';
    filter += kAudioTypeList;
    filter += u'|';
    filter += kVideoTypeList;
    return filter;
  }
  for (const std::u16string& key : keys) {
    if (!filter.empty()) filter += u'|';
    filter += u"*.";
    filter += key;
  }
  return filter;
}

namespace {

void AddKey(std::set<std::u16string>* keys, const char* extension) {
  keys->insert(NormalizeTypeKey(AsciiToUtf16(extension)));
}

// Non-media kinds fall back to Photo; TypeKeysOfKind asks for a group only when the kind is a
// media kind.
TypeGroup GroupOfKind(FileKind kind) {
  TypeGroup group = TypeGroup::Photo;
  KindOfGroup(kind, &group);
  return group;
}

}  // namespace

// Holds every selectable option's key, stored as is, plus the normalized extensions of each format
// type marked as selected by default.
std::set<std::u16string> DefaultTypeKeys() {
  std::set<std::u16string> keys;
  for (const SelectableType& option : SelectableTypes()) keys.insert(option.key);
  ForEachFormatType([&keys](const FormatDescriptor&, const FormatType& type) {
    if (!type.selectedByDefault) return;
    ForEachExtension(type, [&keys](const char* extension) { AddKey(&keys, extension); });
  });
  return keys;
}

// Holds the default keys plus every extension of every format type and every list item, all
// normalized.
std::set<std::u16string> KnownTypeKeys() {
  std::set<std::u16string> keys = DefaultTypeKeys();
  ForEachFormatType([&keys](const FormatDescriptor&, const FormatType& type) {
    ForEachExtension(type, [&keys](const char* extension) { AddKey(&keys, extension); });
  });
  for (TypeList list : kAllLists) {
    for (const std::u16string& item : ListExtensions(list)) keys.insert(NormalizeTypeKey(item));
  }
  return keys;
}

// For each format whose first extension normalizes to a key in the input, adds all of that
// format's extensions. A selection holding "mts" therefore also gains "m2ts" from the AVCHD type.
// The test reads the input set, so added keys do not pull in further formats.
std::set<std::u16string> WithFormatAliases(const std::set<std::u16string>& keys) {
  std::set<std::u16string> all = keys;
  ForEachFormatType([&](const FormatDescriptor&, const FormatType& type) {
    if (keys.count(NormalizeTypeKey(AsciiToUtf16(type.extensions[0]))) == 0) return;
    ForEachExtension(type, [&all](const char* extension) { AddKey(&all, extension); });
  });
  return all;
}

// Adds to the keys, without clearing them, for a kind name from "photo" to "archive". It adds the
// normalized list items, the option keys of the matching group, and the extensions of format types
// of that kind. Returns false and leaves keys untouched for any other name.
bool TypeKeysOfKind(const std::string& kindName, std::set<std::u16string>* keys) {
  struct Kind {
    const char* name;
    FileKind kind;
    TypeList list;
  };
  static constexpr Kind kKinds[] = {{"photo", FileKind::Photo, TypeList::Photo},
                                    {"audio", FileKind::Audio, TypeList::Audio},
                                    {"video", FileKind::Video, TypeList::Video},
                                    {"document", FileKind::Document, TypeList::Document},
                                    {"archive", FileKind::Archive, TypeList::Archive}};
  for (const Kind& kind : kKinds) {
    if (kindName != kind.name) continue;
    for (const std::u16string& item : ListExtensions(kind.list)) keys->insert(NormalizeTypeKey(item));
    const bool media = kind.kind == FileKind::Photo || kind.kind == FileKind::Audio ||
                       kind.kind == FileKind::Video;
    for (const SelectableType& option : SelectableTypes()) {
      // Document and archive kinds get no option keys; a media kind gets only the options of its
      // own group.
      if (media && option.group == GroupOfKind(kind.kind)) keys->insert(option.key);
    }
    ForEachFormatType([&](const FormatDescriptor&, const FormatType& type) {
      if (type.kind != kind.kind) return;
      ForEachExtension(type, [&](const char* extension) {
        // A listed extension belongs to the first list that holds it.
        const std::u16string lower = AsciiToUtf16(extension);
        // An unlisted extension always goes in. A listed one goes in only when ClassifyByLists
        // puts it in this kind, so a video type declaring "rm" adds nothing in this loop, because
        // "rm" classifies as audio.
        if (!IsListItem(lower) || ClassifyByLists(lower) == std::string_view(kind.name))
          AddKey(keys, extension);
      });
    });
    return true;
  }
  return false;
}
