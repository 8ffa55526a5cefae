/*
 * Runs searches over the targets' engines and filters the results by type key. RunSearchJob and
 * CTypeSelection both turn the selected keys into search text the same way: the keys with their
 * format aliases (WithFormatAliases), plus the list extensions grouped under them
 * (SearchExtensionsFor), built into a filter (BuildTypeFilter) and escaped (ConvertSearchText).
 * Each engine appends its hits to the caller's vector, and only the part it added is filtered, so
 * earlier hits survive. CollectAllFiles skips the search text and walks each engine's folder tree
 * instead. The observer is passed to the engines as callback user data, so it can report progress
 * and request a cancel.
 */
#include "engines/search_job.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "carving/type_lists.h"
#include "engines/deep_scan.h"
#include "engines/found_tree.h"
#include "platform/platform.h"
#include "scanlog/scan_log.h"

namespace {

// The engines' search callback; userData is the IJobObserver that RunSearchJob passes in, and a
// non-zero answer asks the engine to stop.
int32_t VARNELLE_CALLBACK OnSearchProgress(void* userData, int32_t percent, int32_t reserved) {
  (void)reserved;
  if (userData == nullptr) return 0;
  IJobObserver& observer = *static_cast<IJobObserver*>(userData);
  if (observer.IsCancelRequested()) return ScanCancelled;
  JobProgress report;
  report.percent = percent;
  observer.OnProgress(report);
  return 0;
}

bool IsEscapedInSearchText(char16_t c) {
  // Only these characters get a backslash; "*" is handled apart in ConvertSearchText, and every
  // other character passes through unchanged.
  return std::u16string_view(u".^$+?{}[]").find(c) != std::u16string_view::npos;
}

// Keeps the hits from `first` on whose type key is selected.
void KeepSelectedTypes(const std::set<std::u16string>& keys, size_t first,
                       std::vector<SearchHit>* hits) {
  // Starting at `first` leaves hits that were already in the vector before this job untouched;
  // erase-remove keeps the surviving hits in their order.
  auto begin = hits->begin() + static_cast<std::ptrdiff_t>(first);
  hits->erase(std::remove_if(begin, hits->end(),
                             [&keys](const SearchHit& hit) {
                               return keys.count(TypeKeyOfName(hit.entry.name)) == 0;
                             }),
              hits->end());
}

}  // namespace

// Example "*.jpg": "*" at index 0 becomes ".", the dot is escaped to "\.", and "jpg" is copied,
// giving ".\.jpg". Twice the input length is reserved because each character adds at most one
// backslash.
std::u16string ConvertSearchText(const std::u16string& filter) {
  std::u16string out;
  out.reserve(filter.size() * 2);
  for (size_t i = 0; i < filter.size(); ++i) {
    const char16_t c = filter[i];
    if (c == u'*') {
      if (i == 0 || filter[i - 1] != u'\\') out += u'.';
      continue;
    }
    if (IsEscapedInSearchText(c)) out += u'\\';
    out += c;
  }
  return out;
}

std::u16string TypeKeyOfName(const char* name) {
  // strnlen bounds the read to kFoundEntryNameBytes, so a name that fills its buffer without a
  // terminator is cut there.
  const std::string text(name, strnlen(name, kFoundEntryNameBytes));
  if (!NameHasExtensionDot(text)) return std::u16string();
  return NormalizeTypeKey(LowerCaseUtf16(platform::AnsiToWide(NameExtension(text))));
}

std::set<std::u16string> DefaultTypeSelection() { return DefaultTypeKeys(); }

std::set<std::u16string> SearchExtensionsFor(const std::set<std::u16string>& keys) {
  std::set<std::u16string> extensions = keys;
  // The keys themselves stay in the set; a list extension is added when its normalized key is one
  // of them, e.g. an extension grouped under jpg.
  for (TypeList list : {TypeList::Photo, TypeList::Audio, TypeList::Video}) {
    for (const std::u16string& extension : ListExtensions(list)) {
      if (keys.count(NormalizeTypeKey(extension)) != 0) extensions.insert(extension);
    }
  }
  return extensions;
}

namespace {

std::u16string SearchTextFor(const std::set<std::u16string>& selected) {
  return ConvertSearchText(BuildTypeFilter(SearchExtensionsFor(selected)));
}

}  // namespace

// Initialization follows declaration order, so selected_ is built before searchText_ reads it;
// anyKey_ comes from the caller's keys, not from the aliased set.
CTypeSelection::CTypeSelection(const std::set<std::u16string>& keys)
    : selected_(WithFormatAliases(keys)),
      searchText_(SearchTextInCodePage(SearchTextFor(selected_).c_str())),
      anyKey_(keys.empty()) {}

bool CTypeSelection::Selects(const FoundEntry& entry) const {
  // The search-text test runs first; the type-key test is skipped when the selection was empty.
  return MatchesSearchText(entry, searchText_) && (anyKey_ || SelectsKey(TypeKeyOfName(entry.name)));
}

SearchJobResult RunSearchJob(const std::vector<ScanTarget*>& targets,
                             const std::set<std::u16string>& keys, IJobObserver& observer,
                             std::vector<SearchHit>* hits) {
  SearchJobResult result;
  const std::set<std::u16string> selected = WithFormatAliases(keys);
  const std::u16string text = SearchTextFor(selected);
  // Remembers where this job's hits start so that the count and the filter cover only what the
  // engines add now.
  const size_t first = hits->size();
  for (size_t i = 0; i < targets.size(); ++i) {
    IFileRecoveryParse* engine = targets[i]->engine.get();
    if (engine == nullptr) continue;
    observer.OnStage(DescribeTarget(*targets[i], JobKind::Search, i, targets.size()));
    engine->SetSearchCallback(OnSearchProgress, &observer);
    const int32_t searched = engine->Search(text.c_str(), hits);
    ++result.targetsSearched;
    // Search returns normally after a cancel; the observer knows it was one.
    if (searched == ScanCancelled || observer.IsCancelRequested()) {
      result.cancelled = true;
      break;
    }
  }
  result.hitsBeforeFilter = hits->size() - first;
  // The filter uses the aliased set, so a hit whose key is an alias of a selected key is kept; an
  // empty selection keeps everything.
  if (!keys.empty()) KeepSelectedTypes(selected, first, hits);
  return result;
}

std::vector<std::pair<std::u16string, size_t>> MostFirst(
    const std::map<std::u16string, size_t>& countsByKey) {
  std::vector<std::pair<std::u16string, size_t>> counts(countsByKey.begin(), countsByKey.end());
  // The map is ordered by key and stable_sort keeps equal counts in that order: {avi:2, jpg:5,
  // mp3:2} gives jpg 5, avi 2, mp3 2.
  std::stable_sort(counts.begin(), counts.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return counts;
}

SearchJobResult CollectAllFiles(const std::vector<ScanTarget*>& targets, IJobObserver& observer,
                                std::vector<SearchHit>* hits) {
  SearchJobResult result;
  const size_t first = hits->size();
  for (size_t i = 0; i < targets.size(); ++i) {
    IFileRecoveryParse* engine = targets[i]->engine.get();
    if (engine == nullptr) continue;
    observer.OnStage(DescribeTarget(*targets[i], JobKind::Search, i, targets.size()));
    WalkFoundTree(*engine, [&](const FoundTreeItem& item) {
      // Only files are collected; folders and carved entries that IsCarvedDuplicateIn flags for
      // this engine are left out.
      if (item.entry->isFolder == 0 && !IsCarvedDuplicateIn(*engine, *item.entry))
        hits->push_back(MakeSearchHit(*item.entry, *item.folderPath));
      // Returning false ends the walk, so a cancel takes effect within the current tree rather
      // than only between targets.
      return !observer.IsCancelRequested();
    });
    ++result.targetsSearched;
    JobProgress done;
    done.percent = 100;
    observer.OnProgress(done);
    // Progress reaches 100 for each target before the cancel check, so the target that was cut
    // short still reports as done.
    if (observer.IsCancelRequested()) {
      result.cancelled = true;
      break;
    }
  }
  result.hitsBeforeFilter = hits->size() - first;
  return result;
}
