/*
 * Reads a profile file into an ordered list of sections, each holding its trimmed lines that are
 * neither empty nor comments, and writes that list back with CRLF line ends. Load decodes the
 * bytes (UTF-16LE after an FF FE mark, else UTF-8 with a leading EF BB BF dropped) and splits the
 * lines. GetString, SectionLines and SetString reach sections through Find, where the first
 * case-insensitive match wins. Save keeps the encoding Load saw, so Load must run on the same
 * object first for a UTF-16 file to stay UTF-16.
 */
#include "app/profile_file.h"

#include <cctype>

#include "platform/platform.h"

namespace varnelle {

namespace {

// Drops only spaces, tabs and carriage returns at both ends, so a CRLF line loses its CR and an
// all-blank string comes back empty.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

// The size test comes first, then each byte goes through unsigned char before tolower: "SEC" and
// "Sec" match, "Sec" and "Sec " do not.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// 4u << 20 is 4194304 bytes; a larger file is treated as unreadable.
constexpr uint64_t kMaxProfileBytes = 4u << 20;  // far beyond any settings or language file

bool ReadBytes(const std::u16string& path, std::string& out) {
  platform::FileHandle f;
  if (platform::OpenFile(path, platform::Access::Read, platform::Disposition::OpenExisting, &f) != 0) return false;
  uint64_t size = 0;
  // An empty file needs no read and succeeds; a failed size lookup or an oversize file leaves
  // `out` empty and returns false once the file is closed.
  bool ok = platform::GetFileSize(f, &size) == 0 && size <= kMaxProfileBytes;
  out.assign(ok ? static_cast<size_t>(size) : 0, '\0');
  size_t got = 0;
  while (ok && got < out.size()) {
    uint32_t done = 0;
    // A read that returns zero bytes before the expected size is reached ends the loop as a
    // failure instead of spinning.
    ok = platform::ReadSome(f, &out[got], static_cast<uint32_t>(out.size() - got), &done) == 0 && done > 0;
    got += done;
  }
  platform::CloseFile(f);
  return ok;
}

}  // namespace

std::pair<std::string, std::string> SplitProfileLine(const std::string& line) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return {line, line};
  return {Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
}

bool CProfileFile::Load(const std::u16string& path) {
  sections_.clear();
  utf16_ = false;
  std::string bytes;
  if (!ReadBytes(path, bytes)) return false;
  std::string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    utf16_ = true;
    std::u16string wide;
    // Each byte pair is joined low byte first; an odd trailing byte is ignored.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      wide += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    text = platform::Utf16ToUtf8(wide);
  } else {
    text = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
  }
  Section* current = nullptr;
  size_t start = 0;
  // With start set to size+1 after the last segment, a final line without a newline is still
  // parsed and the loop then stops.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string line = Trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? text.size() + 1 : end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      // A header without "]" takes the rest of the line as its name; a repeated header makes a new
      // section of its own.
      sections_.push_back({Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)), {}});
      current = &sections_.back();
      continue;
    }
    if (current) current->lines.push_back(line);  // lines before any section belong to none
  }
  return true;
}

bool CProfileFile::Save(const std::u16string& path) const {
  std::string text;
  for (const Section& s : sections_) {
    text += "[" + s.name + "]\r\n";
    for (const std::string& l : s.lines) text += l + "\r\n";
  }
  std::string bytes;
  if (utf16_) {
    bytes = "\xFF\xFE";
    for (char16_t c : platform::Utf8ToUtf16(text)) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
  } else {
    bytes = text;
  }
  platform::FileHandle f;
  if (platform::OpenFile(path, platform::Access::ReadWrite, platform::Disposition::CreateAlways, &f) != 0) return false;
  size_t put = 0;
  bool ok = true;
  while (ok && put < bytes.size()) {
    uint32_t done = 0;
    ok = platform::WriteSome(f, bytes.data() + put, static_cast<uint32_t>(bytes.size() - put), &done) == 0 && done > 0;
    put += done;
  }
  platform::CloseFile(f);
  return ok;
}

const CProfileFile::Section* CProfileFile::Find(const std::string& name) const {
  for (const Section& s : sections_)
    if (SameName(s.name, name)) return &s;
  return nullptr;
}

std::vector<std::string> CProfileFile::SectionNames() const {
  std::vector<std::string> names;
  for (const Section& s : sections_) names.push_back(s.name);
  return names;
}

std::vector<std::string> CProfileFile::SectionLines(const std::string& section) const {
  const Section* s = Find(section);
  return s ? s->lines : std::vector<std::string>();
}

std::string CProfileFile::GetString(const std::string& section, const std::string& key,
                                    const std::string& fallback) const {
  const Section* s = Find(section);
  if (!s) return fallback;
  for (const std::string& line : s->lines) {
    // Lines without "=" are not keys here, so GetString never finds a bare line.
    if (line.find('=') == std::string::npos) continue;
    auto kv = SplitProfileLine(line);
    if (!SameName(kv.first, key)) continue;
    std::string v = kv.second;
    // Matching quotes of one kind around the whole value are removed, so "\"a b\"" gives a b; a
    // lone quote character is kept.
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
    return v;
  }
  return fallback;
}

void CProfileFile::SetString(const std::string& section, const std::string& key, const std::string& value) {
  Section* s = const_cast<Section*>(Find(section));
  if (!s) {
    sections_.push_back({section, {}});
    s = &sections_.back();
  }
  for (std::string& line : s->lines) {
    if (line.find('=') != std::string::npos && SameName(SplitProfileLine(line).first, key)) {
      // Only the first matching line is rewritten, in the caller's spelling of the key.
      line = key + "=" + value;
      return;
    }
  }
  s->lines.push_back(key + "=" + value);
}

}  // namespace varnelle
