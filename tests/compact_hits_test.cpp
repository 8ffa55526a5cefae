/*
 * Checks that CCompactHits hands back every added SearchHit unchanged, in the order it was added,
 * and that SortForListing reorders hits for display. Each hit is built from a zeroed struct, so a
 * plain byte comparison can tell whether any field, name or path changed.
 */
#include "engines/compact_hits.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Zeroing first makes padding and unset fields deterministic for the memcmp in ExpectSameHit. The
// path is copied without a terminator, so the zero fill is what ends it.
SearchHit Hit(const std::string& name, bool folder, const std::u16string& path) {
  SearchHit hit;
  std::memset(&hit, 0, sizeof hit);
  SetEntryNameAnsi(hit.entry, name);
  hit.entry.isFolder = folder ? 1 : 0;
  std::copy(path.begin(), path.end(), hit.path);
  return hit;
}

void ExpectSameHit(const SearchHit& a, const SearchHit& b) {
  // Compares the whole struct, padding included, and prints both names when the bytes differ.
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << a.entry.name << " / " << b.entry.name;
}

}  // namespace

// Every field comes back as it went in: extremes, a negative cluster size,
// the longest name and path, an empty path; folder paths are shared.
TEST(CompactHits, HitsComeBackByteForByte) {
  std::vector<SearchHit> hits;
  SearchHit carved = Hit("123456.jpg", false, u"\\");
  carved.entry.volumeTag = 1000;
  carved.entry.engineKind = 4;
  carved.entry.dataIntact = 1;
  carved.entry.seq = 2097152;
  carved.entry.clusterBytes = -1;
  carved.entry.size = 287;
  carved.entry.entrySector = 123456;
  hits.push_back(carved);
  SearchHit extreme = Hit(std::string(259, 'x'), false, std::u16string(259, u'\u00e9'));
  extreme.entry.volumeTag = 0xFFFF;
  extreme.entry.engineKind = 0xFFFFFFFFu;
  extreme.entry.isDeleted = 0xFFFFFFFFu;
  extreme.entry.seq = 0xFFFFFFFFu;
  extreme.entry.id = 0xFFFFFFFFu;
  extreme.entry.clusterBytes = INT32_MIN;
  extreme.entry.created = UINT64_MAX;
  extreme.entry.accessed = 1ull << 63;
  extreme.entry.modified = 132000000000000000ull;
  extreme.entry.size = UINT64_MAX - 1;
  extreme.entry.dataAreaStart = 0x123456789ull;
  extreme.entry.entrySector = UINT64_MAX;
  extreme.entry.volumeStart = 2048;
  hits.push_back(extreme);
  hits.push_back(Hit("", true, u""));
  SearchHit positive = Hit("DCIM", true, u"C:\\photos\\");
  positive.entry.clusterBytes = INT32_MAX;
  hits.push_back(positive);
  // Thirty thousand more hits share the single-backslash path, so many entries reuse one folder
  // path.
  for (int i = 0; i < 30000; ++i) hits.push_back(Hit(std::to_string(i) + ".jpg", false, u"\\"));

  CCompactHits compact;
  for (const SearchHit& hit : hits) compact.Add(hit);
  ASSERT_EQ(compact.Size(), hits.size());
  // Index i must yield exactly the i-th hit added, so storage may not reorder or merge hits.
  for (size_t i = 0; i < hits.size(); ++i) ExpectSameHit(compact.At(i), hits[i]);
}

// Files before folders, names without regard to case, and hits whose names
// compare equal keep the order they came in (here: their folders).
TEST(CompactHits, SortPutsFilesFirstByNameAndKeepsTiesInOrder) {
  CCompactHits compact;
  compact.Add(Hit("b.jpg", false, u"\\1\\"));
  compact.Add(Hit("Adir", true, u"\\"));
  compact.Add(Hit("A.JPG", false, u"\\2\\"));
  compact.Add(Hit("a.jpg", false, u"\\3\\"));
  compact.Add(Hit("a.jpg", false, u"\\4\\"));
  // "A.JPG", "a.jpg" and "a.jpg" compare equal ignoring case, so they keep their insertion order
  // \2, \3, \4. "Adir" comes last although it starts with 'A', because folders follow all files.
  compact.SortForListing();
  const std::vector<std::pair<std::string, std::u16string>> expected = {
      {"A.JPG", u"\\2\\"}, {"a.jpg", u"\\3\\"}, {"a.jpg", u"\\4\\"}, {"b.jpg", u"\\1\\"},
      {"Adir", u"\\"}};
  ASSERT_EQ(compact.Size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const SearchHit hit = compact.At(i);
    EXPECT_EQ(std::string(hit.entry.name), expected[i].first);
    EXPECT_EQ(std::u16string(hit.path), expected[i].second);
  }
}
