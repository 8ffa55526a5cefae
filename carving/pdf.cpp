// PDF documents: "%PDF-" at the start. Recognised, never carved.
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

uint32_t ProbePdf(const uint8_t* b, size_t n, CarveContext&) {
  return Answer(n >= 5 && HasText(b, n, 0, "%PDF-"), kTypePdf);
}

}  // namespace

extern const FormatDescriptor kPdfFormat = DescribeFormat(
    "PDF", ProbePdf, {At0('%', 'P')}, {RecognisedOnly(kTypePdf, FileKind::Document, {"pdf"})});
