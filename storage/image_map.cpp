/*
 * Keeps a per-sector state map for an image copy as a std::map of runs keyed by first sector, and
 * reads and writes it as a line-based text file. Reset creates one untried run over the range.
 * Mark cuts the runs at both ends of its span with SplitAt, replaces them with one run and merges
 * equal neighbours with JoinAround. The runs therefore cover [0, sectorCount) with no gap and no
 * two adjacent runs in one state. FromText parses and checks a whole text before it calls Reset
 * and Mark, so a refused text leaves the map as it was, and SaveImageMap and LoadImageMap add the
 * file handling and a size cap.
 */
#include "storage/image_map.h"

#include <algorithm>

#include "storage/sector_source.h"

namespace {

// A map file larger than this is no map of ours: a dying disk with a
// million scattered bad sectors writes about 30 MB.
constexpr uint64_t kMaxMapFileBytes = 256ull << 20;

// Untried breaks out of the switch so that every value, including one outside the enum, yields a
// name and the function always returns.
const char* StateName(SectorState state) {
  switch (state) {
    case SectorState::Done: return "done";
    case SectorState::Bad: return "bad";
    case SectorState::Untried: break;
  }
  return "untried";
}

bool StateOfName(const std::string& name, SectorState* state) {
  // Matches against the same names StateName writes, so writing and reading cannot disagree; an
  // unknown word returns false and leaves state untouched.
  for (SectorState s : {SectorState::Untried, SectorState::Done, SectorState::Bad}) {
    if (name == StateName(s)) {
      *state = s;
      return true;
    }
  }
  return false;
}

// The source path on one line: control characters and '%' as %XX.
std::string EscapeLine(const std::string& text) {
  // Escaping '%' itself keeps the encoding reversible, and escaping control characters keeps a
  // newline in the path from breaking the line format: "a\nb%" becomes "a%0Ab%25".
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '%') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// Upper-case digits only, as EscapeLine writes them; "%0a" is refused.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool UnescapeLine(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *out += text[i];
      continue;
    }
    // A '%' needs two characters after it, so "ab%4" fails instead of reading past the end.
    if (i + 2 >= text.size()) return false;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    *out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// A decimal number and nothing else, without overflow.
bool ParseNumber(const std::string& text, uint64_t* value) {
  // UINT64_MAX has 20 digits, so a longer text can never fit; an empty text is no number.
  if (text.empty() || text.size() > 20) return false;
  uint64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Refuses before the step that would overflow: after 1844674407370955161, a digit 5 gives
    // exactly UINT64_MAX and a digit 6 is refused.
    if (number > (UINT64_MAX - digit) / 10) return false;
    number = number * 10 + digit;
  }
  *value = number;
  return true;
}

// Each single space ends a word, so two spaces in a row yield an empty word that ParseNumber
// refuses; a trailing space adds no word.
std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  size_t from = 0;
  while (from < line.size()) {
    const size_t space = line.find(' ', from);
    const size_t end = space == std::string::npos ? line.size() : space;
    words.push_back(line.substr(from, end - from));
    from = end + 1;
  }
  return words;
}

// One line of the map file, parsed into `header` or appended to `runs`.
bool ParseMapLine(const std::string& line, ImageMapHeader* header, bool* rangeSeen,
                  std::vector<MapRange>* runs) {
  // Blank lines and # comments are skipped, so the header ToText writes reads back.
  if (line.empty() || line[0] == '#') return true;
  // Everything after "source " is the path, spaces included, which is why this line is taken
  // before words are split.
  if (line.compare(0, 7, "source ") == 0) return UnescapeLine(line.substr(7), &header->source);
  const std::vector<std::string> words = SplitWords(line);
  if (words.size() == 4 && words[0] == "range") {
    // The sector size must be 1 to 65536 so that the narrowing cast below keeps its value; a
    // second range line overwrites the first.
    uint64_t sectorSize = 0;
    *rangeSeen = ParseNumber(words[1], &header->firstSector) &&
                 ParseNumber(words[2], &header->sectorCount) &&
                 ParseNumber(words[3], &sectorSize) && sectorSize != 0 && sectorSize <= 65536;
    header->sectorSize = static_cast<uint32_t>(sectorSize);
    return *rangeSeen;
  }
  MapRange run;
  // A run needs exactly three words, a known state and a nonzero count; whether the runs are
  // contiguous is checked later in FromText.
  if (words.size() != 3 || !StateOfName(words[0], &run.state) ||
      !ParseNumber(words[1], &run.first) || !ParseNumber(words[2], &run.count) || run.count == 0) {
    return false;
  }
  runs->push_back(run);
  return true;
}

}  // namespace

void CImageMap::Reset(const ImageMapHeader& header) {
  header_ = header;
  runs_.clear();
  // An empty range gets no run at all, and SplitAt and Mark then return early because sectorCount
  // is 0.
  if (header.sectorCount != 0) runs_[0] = {0, header.sectorCount, SectorState::Untried};
}

void CImageMap::SplitAt(uint64_t sector) {
  // A split at or past the end is not needed, because the last run already ends there; this lets
  // Mark split at first + count.
  if (sector >= header_.sectorCount) return;
  // upper_bound finds the first run that starts after sector, and the run before it holds sector.
  // Example: with run {10, 20}, SplitAt(15) leaves {10, 5} and adds {15, 15} in the same state.
  auto holder = runs_.upper_bound(sector);
  --holder;  // runs cover the range, so a run starts at or before `sector`
  MapRange& run = holder->second;
  if (run.first == sector) return;
  const uint64_t head = sector - run.first;
  runs_[sector] = {sector, run.count - head, run.state};
  run.count = head;
}

void CImageMap::JoinAround(std::map<uint64_t, MapRange>::iterator at) {
  auto next = std::next(at);
  // The next run is merged first because merging into the previous one erases at, after which at
  // may not be used.
  if (next != runs_.end() && next->second.state == at->second.state) {
    at->second.count += next->second.count;
    runs_.erase(next);
  }
  if (at != runs_.begin()) {
    auto previous = std::prev(at);
    if (previous->second.state == at->second.state) {
      previous->second.count += at->second.count;
      runs_.erase(at);
    }
  }
}

void CImageMap::Mark(uint64_t first, uint64_t count, SectorState state) {
  if (first >= header_.sectorCount || count == 0) return;
  // Clamped to the range: with 100 sectors, Mark(90, 50) marks 90 to 99.
  count = std::min(count, header_.sectorCount - first);
  SplitAt(first);
  SplitAt(first + count);
  // After both splits a run starts at first, so find finds it, and every run up to first + count
  // lies wholly inside the marked part and is dropped.
  runs_.erase(runs_.find(first), runs_.lower_bound(first + count));
  // emplace succeeds because the key first was just erased; the new run is then merged with any
  // neighbour of the same state.
  JoinAround(runs_.emplace(first, MapRange {first, count, state}).first);
}

uint64_t CImageMap::Count(SectorState state) const {
  uint64_t total = 0;
  for (const auto& [first, run] : runs_) total += run.state == state ? run.count : 0;
  return total;
}

std::vector<MapRange> CImageMap::Ranges() const {
  std::vector<MapRange> ranges;
  for (const auto& [first, run] : runs_) ranges.push_back(run);
  return ranges;
}

std::vector<MapRange> CImageMap::RangesIn(SectorState state) const {
  std::vector<MapRange> ranges;
  for (const auto& [first, run] : runs_) {
    if (run.state == state) ranges.push_back(run);
  }
  return ranges;
}

uint64_t CImageMap::RecordedEnd() const {
  // Walks from the end, so the answer is the end of the last recorded run: with done 0 to 49 and
  // untried 50 to 99 it is 50.
  for (auto run = runs_.rbegin(); run != runs_.rend(); ++run) {
    if (run->second.state != SectorState::Untried) return run->second.first + run->second.count;
  }
  return 0;
}

std::string CImageMap::ToText() const {
  // These # lines are skipped again by ParseMapLine when the file is read.
  std::string text =
      "# Varnelle image map: what became of each sector of the image.\n"
      "# Sectors count from the image's first sector. done: copied; bad: could not\n"
      "# be read (zeros in the image); untried: still to copy.\n";
  // The path is escaped so that any control character or '%' in it stays on this one line.
  text += "source " + EscapeLine(header_.source) + "\n";
  text += "range " + std::to_string(header_.firstSector) + " " +
          std::to_string(header_.sectorCount) + " " + std::to_string(header_.sectorSize) + "\n";
  for (const auto& [first, run] : runs_) {
    text += std::string(StateName(run.state)) + " " + std::to_string(run.first) + " " +
            std::to_string(run.count) + "\n";
  }
  return text;
}

bool CImageMap::FromText(const std::string& text) {
  ImageMapHeader header;
  bool rangeSeen = false;
  std::vector<MapRange> runs;
  size_t from = 0;
  while (from < text.size()) {
    const size_t newline = text.find('\n', from);
    // Every line, the last one included, must end in a newline, so a file cut off while it was
    // being written is refused.
    if (newline == std::string::npos) return false;  // a map is written whole
    std::string line = text.substr(from, newline - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a map saved by a Windows editor
    if (!ParseMapLine(line, &header, &rangeSeen, &runs)) return false;
    from = newline + 1;
  }
  uint64_t next = 0;
  // Runs must follow each other from sector 0 with no gap or overlap. The count is compared with
  // the room left rather than added to next, so a huge count cannot wrap.
  for (const MapRange& run : runs) {
    if (run.first != next || run.count > header.sectorCount - next) return false;
    next += run.count;
  }
  // The range line may come anywhere in the text, so runs are checked against it only here, after
  // every line is read.
  if (!rangeSeen || next != header.sectorCount) return false;
  // Only now is the map touched. Rebuilding through Mark joins neighbouring runs of one state that
  // the file lists separately.
  Reset(header);
  for (const MapRange& run : runs) Mark(run.first, run.count, run.state);
  return true;
}

std::u16string ImageMapPath(const std::u16string& imagePath) { return imagePath + u".map"; }

WinError SaveImageMap(const std::u16string& path, const CImageMap& map) {
  const std::string text = map.ToText();
  // The cap keeps the narrowing to uint32_t exact; a map beyond it is not written.
  if (text.size() > kMaxMapFileBytes) return kErrorNotEnoughMemory;
  return platform::ReplaceWholeFile(path, text.data(), static_cast<uint32_t>(text.size()));
}

WinError LoadImageMap(const std::u16string& path, CImageMap* map) {
  platform::FileHandle file = platform::kInvalidHandle;
  WinError error = platform::OpenFile(path, platform::Access::Read,
                                      platform::Disposition::OpenExisting, &file);
  if (error != kErrorSuccess) return error;
  uint64_t size = 0;
  error = platform::GetFileSize(file, &size);
  std::string text;
  // The size is checked before text is sized, so a large or foreign file is not read into memory.
  if (error == kErrorSuccess && size > kMaxMapFileBytes) error = kErrorInvalidData;
  if (error == kErrorSuccess) {
    text.resize(static_cast<size_t>(size));
    uint32_t read = 0;
    error = ReadFully(file, text.data(), static_cast<uint32_t>(size), &read);
  }
  // Once the open has succeeded, the handle is closed on every path before the result is judged.
  platform::CloseFile(file);
  if (error != kErrorSuccess) return error;
  return map->FromText(text) ? kErrorSuccess : kErrorInvalidData;
}
