// Raw DEFLATE decoding (stored, fixed and dynamic Huffman blocks), for the
// deflated members of the skin package. Input is untrusted: every read is
// bounded, and the output may not grow past the size the caller expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace DuiLib {

// Decodes `size` bytes at `data` into `out`, which must come to exactly
// `expectedSize` bytes. False with a message on damaged input.
bool Inflate(const uint8_t* data, size_t size, size_t expectedSize, std::vector<uint8_t>& out,
             std::string& error);

uint32_t Crc32(const uint8_t* data, size_t size);

}  // namespace DuiLib
