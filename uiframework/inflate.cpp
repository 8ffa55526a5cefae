/*
 * Decompresses raw DEFLATE data into a buffer of known size and computes a CRC-32 checksum.
 * BitReader serves bits least-significant first, and whole bytes for stored blocks. Inflater's Run
 * reads block headers and dispatches to Stored, Fixed or Dynamic; the last two build canonical
 * Huffman tables with BuildHuffman and hand them to Codes, which decodes symbols with Decode.
 * Every write is checked against the expected size, so the output never grows past it, and Inflate
 * then rejects output that falls short.
 */
#include "uiframework/inflate.h"

#include <algorithm>
#include <array>

namespace DuiLib {

namespace {

// The longest code length accepted.
constexpr int kMaxBits = 15;

struct Huffman {
  // counts[len] is the number of symbols with that code length; symbols lists the coded symbols
  // ordered by length, then by value.
  std::array<uint16_t, kMaxBits + 1> counts{};
  std::vector<uint16_t> symbols;
};

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Bits are taken from the low end of each byte, and the first bit read becomes bit 0 of the
  // result.
  bool Bits(int n, uint32_t& out) {
    out = 0;
    for (int i = 0; i < n; ++i) {
      if (pos_ >= size_) return false;
      uint32_t bit = (data_[pos_] >> bit_) & 1u;
      out |= bit << i;
      if (++bit_ == 8) {
        bit_ = 0;
        ++pos_;
      }
    }
    return true;
  }
  // Drops the rest of a partly read byte; this is needed before a stored block's header.
  void AlignToByte() {
    if (bit_ != 0) {
      bit_ = 0;
      ++pos_;
    }
  }
  bool Bytes(size_t n, const uint8_t*& out) {
    // The pos_ > size_ test keeps the subtraction from wrapping.
    if (pos_ > size_ || size_ - pos_ < n) return false;
    out = data_ + pos_;
    pos_ += n;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  int bit_ = 0;
};

// Builds the canonical code from code lengths; false for an over-subscribed
// set (an incomplete one is allowed, as for a single distance code).
bool BuildHuffman(const uint8_t* lengths, size_t n, Huffman& h) {
  h.counts.fill(0);
  // Zero-length symbols are counted and then dropped, since they get no code.
  for (size_t i = 0; i < n; ++i) ++h.counts[lengths[i]];
  h.counts[0] = 0;
  // `left` counts the unused codes at each length; a negative value means too many codes. Example:
  // lengths {2,1,3,3} leave 1, 1, 0 — a complete code.
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left <<= 1;
    left -= h.counts[len];
    if (left < 0) return false;
  }
  std::array<uint16_t, kMaxBits + 2> offsets{};
  // offsets[len] is where the first symbol of that length goes; for {2,1,3,3} this gives symbols
  // {1,0,2,3}.
  for (int len = 1; len <= kMaxBits; ++len) offsets[len + 1] = offsets[len] + h.counts[len];
  h.symbols.assign(n, 0);
  for (size_t i = 0; i < n; ++i)
    if (lengths[i]) h.symbols[offsets[lengths[i]]++] = static_cast<uint16_t>(i);
  return true;
}

// Code bits are read one at a time, most significant first; at each length, codes from `first` to
// first+count-1 map to the next `count` symbols.
bool Decode(BitReader& in, const Huffman& h, int& symbol) {
  int code = 0, first = 0, index = 0;
  for (int len = 1; len <= kMaxBits; ++len) {
    uint32_t bit = 0;
    if (!in.Bits(1, bit)) return false;
    code |= static_cast<int>(bit);
    int count = h.counts[len];
    if (code - first < count) {
      symbol = h.symbols[static_cast<size_t>(index + code - first)];
      return true;
    }
    index += count;
    // The first code of the next length is the end of this length's range, shifted left by one.
    first = (first + count) << 1;
    code <<= 1;
  }
  return false;
}

const uint16_t kLengthBase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

class Inflater {
 public:
  // Output and error go straight into the caller's objects; limit is the size the output may
  // reach.
  Inflater(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out, std::string& error)
      : in_(data, size), limit_(limit), out_(out), error_(error) {}

  bool Run() {
    uint32_t last = 0;
    do {
      uint32_t type = 0;
      // The last-block flag comes before the two type bits, and the loop ends after the block
      // flagged last.
      if (!in_.Bits(1, last) || !in_.Bits(2, type)) return Fail("the compressed data ends early");
      bool ok = type == 0 ? Stored() : type == 1 ? Fixed() : type == 2 ? Dynamic() : Fail("bad block type");
      if (!ok) return false;
    } while (!last);
    return true;
  }

 private:
  bool Fail(const char* message) {
    error_ = message;
    return false;
  }

  bool Stored() {
    in_.AlignToByte();
    const uint8_t* header = nullptr;
    if (!in_.Bytes(4, header)) return Fail("the compressed data ends early");
    unsigned len = header[0] | (header[1] << 8);
    unsigned nlen = header[2] | (header[3] << 8);
    // The second length must be the bitwise complement of the first.
    if ((len ^ 0xFFFFu) != nlen) return Fail("a stored block's length is damaged");
    const uint8_t* bytes = nullptr;
    if (!in_.Bytes(len, bytes)) return Fail("the compressed data ends early");
    // out_ never exceeds limit_, so the subtraction cannot wrap.
    if (len > limit_ - out_.size()) return Fail("the data is longer than the archive says");
    out_.insert(out_.end(), bytes, bytes + len);
    return true;
  }

  bool Fixed() {
    uint8_t lengths[288 + 30];
    for (int i = 0; i < 144; ++i) lengths[i] = 8;
    for (int i = 144; i < 256; ++i) lengths[i] = 9;
    for (int i = 256; i < 280; ++i) lengths[i] = 7;
    for (int i = 280; i < 288; ++i) lengths[i] = 8;
    for (int i = 0; i < 30; ++i) lengths[288 + i] = 5;
    Huffman lit, dist;
    // The fixed lengths are known to be valid, so the results are not checked. The 30 distance
    // codes leave two codes unused, which BuildHuffman allows.
    BuildHuffman(lengths, 288, lit);
    BuildHuffman(lengths + 288, 30, dist);
    return Codes(lit, dist);
  }

  bool Dynamic() {
    static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint32_t hlit = 0, hdist = 0, hclen = 0;
    if (!in_.Bits(5, hlit) || !in_.Bits(5, hdist) || !in_.Bits(4, hclen)) return Fail("the compressed data ends early");
    hlit += 257;
    hdist += 1;
    hclen += 4;
    if (hlit > 286 || hdist > 30) return Fail("bad code counts");
    uint8_t codeLengths[19] = {};
    for (uint32_t i = 0; i < hclen; ++i) {
      uint32_t v = 0;
      if (!in_.Bits(3, v)) return Fail("the compressed data ends early");
      // Lengths arrive in the permuted order given by `order`; the ones not sent stay zero.
      codeLengths[order[i]] = static_cast<uint8_t>(v);
    }
    Huffman lencode;
    if (!BuildHuffman(codeLengths, 19, lencode)) return Fail("bad code-length code");
    uint8_t lengths[286 + 30] = {};
    uint32_t index = 0;
    while (index < hlit + hdist) {
      int symbol = 0;
      if (!Decode(in_, lencode, symbol)) return Fail("bad code length");
      if (symbol < 16) {
        lengths[index++] = static_cast<uint8_t>(symbol);
        continue;
      }
      uint8_t repeat = 0;
      uint32_t times = 0;
      // 16 repeats the previous length 3–6 times; 17 writes 3–10 zeros; 18 writes 11–138 zeros,
      // since `repeat` stays 0.
      if (symbol == 16) {
        if (index == 0) return Fail("a repeat with nothing to repeat");
        repeat = lengths[index - 1];
        if (!in_.Bits(2, times)) return Fail("the compressed data ends early");
        times += 3;
      } else if (symbol == 17) {
        if (!in_.Bits(3, times)) return Fail("the compressed data ends early");
        times += 3;
      } else {
        if (!in_.Bits(7, times)) return Fail("the compressed data ends early");
        times += 11;
      }
      if (index + times > hlit + hdist) return Fail("too many code lengths");
      while (times--) lengths[index++] = repeat;
    }
    // Without a code for symbol 256, a block could never end.
    if (lengths[256] == 0) return Fail("no end-of-block code");
    Huffman lit, dist;
    if (!BuildHuffman(lengths, hlit, lit) || !BuildHuffman(lengths + hlit, hdist, dist))
      return Fail("bad literal or distance code");
    return Codes(lit, dist);
  }

  bool Codes(const Huffman& lit, const Huffman& dist) {
    while (true) {
      int symbol = 0;
      if (!Decode(in_, lit, symbol)) return Fail("bad literal/length code");
      // Symbols below 256 are literal bytes, 256 ends the block, and higher ones are lengths: a
      // base from kLengthBase plus extra bits.
      if (symbol < 256) {
        if (out_.size() >= limit_) return Fail("the data is longer than the archive says");
        out_.push_back(static_cast<uint8_t>(symbol));
        continue;
      }
      if (symbol == 256) return true;
      symbol -= 257;
      // This refuses length symbols outside the table's 29 entries.
      if (symbol >= 29) return Fail("bad length code");
      uint32_t extra = 0;
      if (!in_.Bits(kLengthExtra[symbol], extra)) return Fail("the compressed data ends early");
      size_t length = kLengthBase[symbol] + extra;
      int d = 0;
      if (!Decode(in_, dist, d) || d >= 30) return Fail("bad distance code");
      if (!in_.Bits(kDistExtra[d], extra)) return Fail("the compressed data ends early");
      size_t distance = kDistBase[d] + extra;
      if (distance > out_.size()) return Fail("a distance reaches before the data");
      if (length > limit_ - out_.size()) return Fail("the data is longer than the archive says");
      size_t from = out_.size() - distance;
      // Copying one byte at a time lets the copy overlap its own output; distance 1 with length 5
      // repeats the last byte five times. Indexing stays valid even if push_back reallocates.
      for (size_t i = 0; i < length; ++i) out_.push_back(out_[from + i]);
    }
  }

  BitReader in_;
  size_t limit_;
  std::vector<uint8_t>& out_;
  std::string& error_;
};

}  // namespace

bool Inflate(const uint8_t* data, size_t size, size_t expectedSize, std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  // DEFLATE expands at most about 1032:1; reserve no more than the input can give.
  out.reserve(std::min(expectedSize, size * 1032 + 16));
  Inflater inflater(data, size, expectedSize, out, error);
  if (!inflater.Run()) return false;
  // Overlong output is refused inside the inflater, so only a short result is left to check here.
  if (out.size() != expectedSize) {
    error = "the data is shorter than the archive says";
    return false;
  }
  return true;
}

uint32_t Crc32(const uint8_t* data, size_t size) {
  // The table is built once, on first use; initialising a function-local static is thread-safe in
  // C++11.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // The register starts with all bits set and is inverted at the end; bytes are processed
  // least-significant bit first, eight bits per table step.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace DuiLib
