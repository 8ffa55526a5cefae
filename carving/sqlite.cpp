// SQLite databases. Recognised, never carved.
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

uint32_t ProbeSqlite(const uint8_t* b, size_t n, CarveContext&) {
  // The 16 bytes compared include the literal's terminating zero, so the zero after "SQLite format
  // 3" must be present as well.
  return Answer(n >= 16 && HasAt(b, n, 0, "SQLite format 3", 16), kTypeSqlite);
}

}  // namespace

// Only recognised: no size rule or walk.
extern const FormatDescriptor kSqliteFormat = DescribeFormat(
    "SQLite", ProbeSqlite, {At0('S', 'Q')}, {RecognisedOnly(kTypeSqlite, FileKind::Others, {"db"})});
