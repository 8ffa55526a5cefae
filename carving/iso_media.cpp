// ISO base media (MP4, MOV, 3GP, M4A, HEIF and their kin): the exact end of
// the file, found by walking its top-level boxes (32- and 64-bit sizes)
// whether the movie box comes before or after the media data. A movie has a
// movie box, a HEIF picture a top-level meta box instead. The walk ends
// where the next bytes are no top-level box of this file: the end of the
// data, a second file type or movie box (the next file), or anything else.
#include <cstdint>
#include <cstring>

#include "carving/format_walks.h"
#include "carving/window_reader.h"

namespace {

constexpr uint64_t kBoxHeaderBytes = 8;
constexpr uint64_t kLargeBoxHeaderBytes = 16;

bool IsType(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// Boxes that stand at the top level of ISO media and QuickTime files.
bool IsTopLevelBox(const uint8_t* type) {
  static const char* const kTypes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "uuid",
                                       "meta", "moof", "mfra", "styp", "sidx", "ssix", "prft",
                                       "pdin", "udta", "junk", "pnot", "PICT", "emsg"};
  for (const char* name : kTypes) {
    if (IsType(type, name)) return true;
  }
  return false;
}

struct Box {
  uint8_t type[4];
  uint64_t size;  // header included
};

enum class BoxRead { Box, NotABox, ToEndOfFile };

BoxRead ReadBoxHeader(WindowReader& reader, uint64_t at, Box* box) {
  uint32_t size32 = 0;
  if (!reader.Be32(at, &size32)) return BoxRead::NotABox;
  const uint8_t* type = reader.Bytes(at + 4, 4);
  if (type == nullptr) return BoxRead::NotABox;
  std::memcpy(box->type, type, 4);
  if (!IsTopLevelBox(box->type)) return BoxRead::NotABox;
  if (size32 == 0) return BoxRead::ToEndOfFile;  // no length recorded
  uint64_t headerBytes = kBoxHeaderBytes;
  box->size = size32;
  if (size32 == 1) {
    if (!reader.Be64(at + 8, &box->size)) return BoxRead::NotABox;
    headerBytes = kLargeBoxHeaderBytes;
  }
  return box->size >= headerBytes ? BoxRead::Box : BoxRead::NotABox;
}

}  // namespace

uint64_t WalkIsoMedia(ByteWindow& window) {
  WindowReader reader(window);
  bool movieSeen = false, metaSeen = false;
  uint64_t at = 0;
  for (;;) {
    Box box{};
    const BoxRead read = ReadBoxHeader(reader, at, &box);
    if (read == BoxRead::ToEndOfFile) return 0;  // the length cannot be known
    if (read == BoxRead::NotABox) break;
    if (at != 0 && IsType(box.type, "ftyp")) break;  // the next file begins
    if (IsType(box.type, "moov")) {
      if (movieSeen) break;
      movieSeen = true;
    }
    metaSeen = metaSeen || IsType(box.type, "meta");
    if (box.size > reader.Limit() - at) return 0;  // cut off, or a corrupt size
    at += box.size;
  }
  return movieSeen || metaSeen ? at : 0;
}
