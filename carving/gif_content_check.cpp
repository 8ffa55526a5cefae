// The content check of a GIF: its blocks are walked as the structure walk
// walks them, and the LZW data of every image is decoded: each code must
// name an entry the table holds (or the one it is about to add), and the
// codes must give no more pixels than the image has, and exactly as many by
// its end. Foreign data soon breaks one of these rules or the sub-block
// chain: that offset is where the check fails.
#include <array>
#include <cstdint>
#include <cstring>

#include "carving/content_validation.h"
#include "carving/window_reader.h"

namespace {

constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImage = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint32_t kMaxCodes = 4096;
// Foreign data may have been decoded for a while before a rule breaks.
constexpr uint64_t kDetectionLag = 2048;

// The LZW codes of one image, fed byte by byte.
class LzwCheck {
 public:
  LzwCheck(uint32_t minimumBits, uint64_t pixels)
      : clear_(1u << minimumBits), minimumBits_(minimumBits), pixels_(pixels) {
    Reset();
  }

  // False when the byte completes a code that breaks a rule.
  bool Feed(uint8_t byte) {
    if (ended_) return true;  // bytes after the end code are ignored
    bits_ |= uint32_t{byte} << held_;
    held_ += 8;
    while (held_ >= width_ && !ended_) {
      const uint32_t code = bits_ & ((1u << width_) - 1);
      bits_ >>= width_;
      held_ -= width_;
      if (!Take(code)) return false;
    }
    return true;
  }
  // Whether the image's pixels are all there.
  bool Complete() const { return decoded_ == pixels_; }

 private:
  void Reset() {
    next_ = clear_ + 2;
    width_ = minimumBits_ + 1;
    previous_ = kNone;
  }

  bool Take(uint32_t code) {
    if (code == clear_) {
      Reset();
      return true;
    }
    if (code == clear_ + 1) {
      ended_ = true;
      return true;
    }
    uint32_t length = 0;
    if (code < clear_) {
      length = 1;
    } else if (code < next_ && code >= clear_ + 2) {
      length = lengths_[code];
    } else if (code == next_ && previous_ != kNone) {
      length = lengths_[previous_] + 1;  // the entry being added
    } else {
      return false;
    }
    if (previous_ != kNone && next_ < kMaxCodes) {
      lengths_[next_] = (previous_ < clear_ ? 1 : lengths_[previous_]) + 1;
      ++next_;
      if (next_ == (1u << width_) && width_ < 12) ++width_;
    }
    if (code < clear_) lengths_[code] = 1;
    previous_ = code;
    decoded_ += length;
    return decoded_ <= pixels_;
  }

  static constexpr uint32_t kNone = 0xFFFFFFFF;
  const uint32_t clear_;
  const uint32_t minimumBits_;
  const uint64_t pixels_;
  std::array<uint32_t, kMaxCodes> lengths_{};
  uint32_t next_ = 0;
  uint32_t width_ = 0;
  uint32_t previous_ = kNone;
  uint32_t bits_ = 0;
  uint32_t held_ = 0;
  uint64_t decoded_ = 0;
  bool ended_ = false;
};

class GifCheck {
 public:
  explicit GifCheck(ByteWindow& window) : reader_(window) {}

  FileValidation Run() {
    result_.depth = ValidationDepth::Content;
    const uint8_t* header = reader_.Bytes(0, 13);
    if (header == nullptr || (std::memcmp(header, "GIF87a", 6) != 0 &&
                              std::memcmp(header, "GIF89a", 6) != 0)) {
      return Fail(0, 0);
    }
    uint64_t at = 13 + ColorTableBytes(header[10]);
    for (;;) {
      uint8_t introducer = 0;
      if (!reader_.Byte(at, &introducer)) return Fail(at, at);
      if (introducer == kTrailer) {
        result_.whole = at + 1 == reader_.Limit();
        result_.reach = at + 1;
        return result_;
      }
      if (introducer == kExtension) {
        if (!SkipSubBlocks(at + 2, &at)) return result_;
      } else if (introducer == kImage) {
        if (!CheckImage(at, &at)) return result_;
      } else {
        return Fail(at, at);
      }
    }
  }

 private:
  static uint64_t ColorTableBytes(uint8_t flags) {
    return (flags & 0x80) ? 3ull << ((flags & 7) + 1) : 0;
  }

  FileValidation Fail(uint64_t sound, uint64_t failed) {
    result_.whole = false;
    result_.reach = failed < reader_.Limit() ? failed : reader_.Limit();
    result_.breakFrom = failed > kDetectionLag ? failed - kDetectionLag : 0;
    if (result_.breakFrom < sound) result_.breakFrom = sound;
    result_.breakTo = failed;
    return result_;
  }

  // Sub-blocks from `at` to their terminator; *end just after it.
  bool SkipSubBlocks(uint64_t at, uint64_t* end) {
    for (;;) {
      uint8_t length = 0;
      if (!reader_.Byte(at, &length)) {
        Fail(at, at);
        return false;
      }
      ++at;
      if (length == 0) break;
      at += length;
    }
    *end = at;
    return true;
  }

  // An image descriptor, its colour table and its LZW data.
  bool CheckImage(uint64_t at, uint64_t* end) {
    const uint8_t* descriptor = reader_.Bytes(at, 10);
    if (descriptor == nullptr) {
      Fail(at, at);
      return false;
    }
    const uint64_t width = descriptor[5] | (uint32_t{descriptor[6]} << 8);
    const uint64_t height = descriptor[7] | (uint32_t{descriptor[8]} << 8);
    const uint64_t dataAt = at + 10 + ColorTableBytes(descriptor[9]);
    uint8_t minimumBits = 0;
    if (!reader_.Byte(dataAt, &minimumBits) || minimumBits < 2 || minimumBits > 11) {
      Fail(at, dataAt);
      return false;
    }
    LzwCheck lzw(minimumBits, width * height);
    uint64_t block = dataAt + 1;
    for (;;) {
      uint8_t length = 0;
      if (!reader_.Byte(block, &length)) {
        Fail(dataAt, block);
        return false;
      }
      if (length == 0) break;
      const uint8_t* bytes = reader_.Bytes(block + 1, length);
      if (bytes == nullptr) {
        Fail(dataAt, block);
        return false;
      }
      for (uint32_t i = 0; i < length; ++i) {
        if (!lzw.Feed(bytes[i])) {
          Fail(dataAt, block + 1 + i);
          return false;
        }
      }
      block += 1 + length;
    }
    if (!lzw.Complete()) {
      Fail(dataAt, block);
      return false;
    }
    *end = block + 1;
    return true;
  }

  WindowReader reader_;
  FileValidation result_;
};

}  // namespace

FileValidation ValidateGifBytes(ByteWindow& window) { return GifCheck(window).Run(); }
