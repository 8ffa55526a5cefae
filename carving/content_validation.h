// Whether a file's bytes, read through a window, hold together as their
// format says, and where they stop doing so. Used to check the data of a
// deleted file whose cluster chain is gone: a place where the structure
// breaks is where a fragment of some other data begins.
//
// Two depths: where a decoder or a checksum takes in every byte (baseline
// JPEG entropy data and GIF LZW data decoded, PNG chunk CRCs, Ogg page
// CRCs, FLAC frame CRCs, the music CRC of an MP3's LAME tag) the check is
// by content;
// elsewhere the type's structure walk (structure_walk.h) checks headers and
// lengths and skips payloads (MPEG audio frames without a LAME tag, boxes,
// chunks), so data that is foreign but of the right length passes.
#pragma once

#include <cstdint>

#include "carving/structure_walk.h"

enum class ValidationDepth : uint8_t {
  None,       // no check exists for the type
  Structure,  // headers and lengths only
  Content,    // every byte takes part
};

struct FileValidation {
  ValidationDepth depth = ValidationDepth::None;
  // The bytes form one file that ends exactly at the window's limit.
  bool whole = false;
  // How far the check got: the offset of the unit (segment, chunk, page,
  // frame) in which it failed, or where a decoder failed; 0 when it cannot
  // tell. Of two readings of a file, the one with the larger reach holds
  // together longer.
  uint64_t reach = 0;
  // Where foreign data may begin, given the failure: [breakFrom, breakTo].
  // Empty (breakFrom > breakTo) when the check cannot tell.
  uint64_t breakFrom = 1;
  uint64_t breakTo = 0;
};

// Checks the bytes of a file of type `type` (FileTypeCode) in `window`,
// whose limit is the file's recorded size. Reads never pass the limit. The
// first `trustedBytes` were validated before (a check may skip the work of
// units that end there, such as PNG chunk CRCs).
FileValidation ValidateFileBytes(uint32_t type, ByteWindow& window, uint64_t trustedBytes = 0);

// A structure walk's answer (the file's length, 0 when it failed) read as a
// validation of a file whose recorded size is `limit`.
FileValidation ValidationFromWalkLength(uint64_t length, uint64_t limit, ValidationDepth depth);

// The baseline (sequential Huffman) JPEG check: markers, then every scan's
// entropy-coded data decoded block by block (Huffman codes, coefficient
// positions, restart marker order). A JPEG of another coding (progressive,
// arithmetic, lossless) answers depth Structure from the marker walk.
FileValidation ValidateJpegBytes(ByteWindow& window);

// The GIF check: blocks and sub-blocks, and every image's LZW data decoded
// (codes the table holds, exactly the image's pixels).
FileValidation ValidateGifBytes(ByteWindow& window);
