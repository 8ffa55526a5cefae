// The content check of a baseline JPEG: its marker segments are read as the
// marker walk reads them, its Huffman tables are built, and the
// entropy-coded data of every scan is decoded block by block. Data that is
// not this file's (a fragment of something else) soon gives a code that no
// table holds, a coefficient past the block's 64th, a restart marker out of
// order or a marker before the last block: that offset is where the check
// fails.
#include <algorithm>
#include <array>
#include <cstdint>

#include "carving/content_validation.h"
#include "carving/format_walks.h"
#include "carving/jpeg_markers.h"
#include "carving/window_reader.h"

namespace {

constexpr uint8_t kMarkerPrefix = 0xFF;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kHuffmanTables = 0xC4;
constexpr uint8_t kRestartInterval = 0xDD;
constexpr uint8_t kFirstRestart = 0xD0;
constexpr uint32_t kFastBits = 9;
constexpr uint32_t kMaxComponents = 4;
constexpr uint32_t kMaxTables = 4;
// Foreign data is decoded for a while before it gives an error: how far
// before the error it may have begun.
constexpr uint64_t kDetectionLag = 4096;
// The largest DC coefficient of 8-bit samples (times 2 for slack), and of
// 12-bit samples.
constexpr int64_t kMaxDc8 = 2048;
constexpr int64_t kMaxDc12 = 32768;
constexpr uint8_t kQuantTables = 0xDB;

// Frames whose scans this check decodes: baseline and extended sequential
// with Huffman coding.
bool IsSequentialHuffman(uint8_t code) { return code == 0xC0 || code == 0xC1; }

// A canonical Huffman table: codes of up to 9 bits are looked up at once,
// longer ones code length by code length.
struct HuffmanTable {
  bool defined = false;
  std::array<int32_t, 18> maxCode{};
  std::array<int32_t, 17> firstIndex{};
  std::array<int32_t, 17> firstCode{};
  std::array<uint8_t, 256> symbols{};
  std::array<uint16_t, 1u << kFastBits> fast{};  // (length << 8) | symbol; 0: longer code

  // From the 16 code counts and the symbols; false for a table whose codes
  // do not fit their lengths.
  bool Build(const uint8_t* counts, const uint8_t* values, uint32_t total) {
    fast.fill(0);
    int32_t code = 0;
    int32_t index = 0;
    for (uint32_t length = 1; length <= 16; ++length) {
      firstIndex[length] = index;
      firstCode[length] = code;
      code += counts[length - 1];
      index += counts[length - 1];
      if (code > (1 << length)) return false;
      maxCode[length] = counts[length - 1] != 0 ? code - 1 : -1;
      code <<= 1;
    }
    maxCode[17] = INT32_MAX;
    std::copy_n(values, total, symbols.begin());
    for (uint32_t length = 1; length <= kFastBits; ++length) {
      for (int32_t c = firstCode[length]; c <= maxCode[length]; ++c) {
        const uint32_t shift = kFastBits - length;
        const uint16_t entry =
            static_cast<uint16_t>((length << 8) | symbols[firstIndex[length] + c - firstCode[length]]);
        for (uint32_t fill = 0; fill < (1u << shift); ++fill) fast[(uint32_t(c) << shift) | fill] = entry;
      }
    }
    defined = true;
    return true;
  }
};

struct Component {
  uint8_t id = 0;
  uint32_t h = 1, v = 1;
  uint32_t dcTable = 0, acTable = 0;
  uint32_t quantTable = 0;
};

struct Frame {
  uint32_t width = 0, height = 0;
  uint32_t maxH = 1, maxV = 1;
  uint32_t count = 0;
  std::array<Component, kMaxComponents> components{};
};

// The bits of entropy-coded data: stuffed bytes (FF 00) give FF; a marker
// stops the data, and the bits after it read as 1 (padding) but cannot be
// consumed.
class EntropyBits {
 public:
  EntropyBits(WindowReader& reader, uint64_t at) : reader_(reader), at_(at) {}

  // The next `count` (1-16) bits without consuming them.
  uint32_t Peek(uint32_t count) {
    Fill(count);
    return static_cast<uint32_t>(bits_ >> (held_ - count)) & ((1u << count) - 1);
  }
  // False when the bits run into a marker or the window's end.
  bool Consume(uint32_t count) {
    Fill(count);
    if (count + padding_ > held_) return false;
    held_ -= count;
    return true;
  }
  bool Receive(uint32_t count) { return count == 0 || Consume(count); }
  // A coefficient of `count` bits (magnitude category), sign extended.
  bool ReceiveValue(uint32_t count, int32_t* value) {
    if (count == 0) {
      *value = 0;
      return true;
    }
    const uint32_t raw = Peek(count);
    if (!Consume(count)) return false;
    *value = raw >= (1u << (count - 1)) ? static_cast<int32_t>(raw)
                                         : static_cast<int32_t>(raw) - static_cast<int32_t>((1u << count) - 1);
    return true;
  }
  // Drops the bits left in the current byte.
  void AlignToByte() {
    const uint32_t real = held_ - padding_;
    const uint32_t drop = real % 8;
    held_ -= drop;
  }
  // Whether every data byte before the marker has been consumed.
  bool AllDataUsed() {
    Fill(8);
    return held_ == padding_ && marker_;
  }
  bool AtMarker() const { return marker_; }
  uint64_t MarkerOffset() const { return markerAt_; }
  uint8_t MarkerCode() const { return markerCode_; }
  // Starts again just after the marker (after a restart marker).
  void RestartAfterMarker() {
    at_ = markerAt_ + 2;
    held_ = padding_ = 0;
    bits_ = 0;
    marker_ = false;
  }
  // The offset of the byte that holds the next unconsumed bit.
  uint64_t Offset() const {
    const uint64_t realBytes = (held_ - padding_ + 7) / 8;
    return at_ > realBytes ? at_ - realBytes : 0;
  }

 private:
  void Fill(uint32_t count) {
    while (held_ < count + 8 && held_ <= 48) {
      uint8_t byte = 0xFF;
      if (marker_ || !NextDataByte(&byte)) {
        padding_ += 8;
        byte = 0xFF;
      }
      bits_ = (bits_ << 8) | byte;
      held_ += 8;
    }
  }
  bool NextDataByte(uint8_t* byte) {
    if (!reader_.Byte(at_, byte)) return Stop(at_, 0);
    if (*byte != kMarkerPrefix) {
      ++at_;
      return true;
    }
    uint64_t next = at_ + 1;
    uint8_t code = 0;
    for (;;) {  // fill bytes before a marker
      if (!reader_.Byte(next, &code)) return Stop(at_, 0);
      if (code != kMarkerPrefix) break;
      ++next;
    }
    if (code == 0x00 && next == at_ + 1) {
      at_ += 2;
      return true;
    }
    return Stop(next - 1, code);
  }
  bool Stop(uint64_t markerAt, uint8_t code) {
    marker_ = true;
    markerAt_ = markerAt;
    markerCode_ = code;
    return false;
  }

  WindowReader& reader_;
  uint64_t at_;
  uint64_t bits_ = 0;
  uint32_t held_ = 0;
  uint32_t padding_ = 0;
  bool marker_ = false;
  uint64_t markerAt_ = 0;
  uint8_t markerCode_ = 0;
};

class BaselineJpegCheck {
 public:
  explicit BaselineJpegCheck(ByteWindow& window) : window_(window), reader_(window) {}

  FileValidation Run() {
    result_.depth = ValidationDepth::Content;
    uint32_t start = 0;
    if (!reader_.Be16(0, &start) || start != 0xFFD8) return Fail(0, 0);
    uint64_t at = 2;
    for (;;) {
      uint8_t code = 0;
      const uint64_t markerAt = at;
      if (!reader_.Byte(at, &code) || code != kMarkerPrefix) return Fail(markerAt, at);
      do {
        ++at;
        if (!reader_.Byte(at, &code)) return Fail(markerAt, at);
      } while (code == kMarkerPrefix);
      ++at;
      if (code == kEndOfImage) return End(markerAt, at);
      if (code == 0x01 || IsRestartMarker(code)) continue;
      if (!IsSegmentMarker(code)) return Fail(markerAt, markerAt);
      uint32_t length = 0;
      if (!reader_.Be16(at, &length) || length < 2) return Fail(markerAt, at);
      const uint64_t segmentEnd = at + length;
      if (IsFrameMarker(code) && !IsSequentialHuffman(code)) return StructureOnly();
      bool sound = true;
      if (IsFrameMarker(code)) sound = ReadFrame(at + 2, length - 2);
      if (code == kHuffmanTables) sound = ReadTables(at + 2, length - 2);
      if (code == kRestartInterval) sound = ReadRestartInterval(at + 2, length - 2);
      if (code == kQuantTables) sound = ReadQuantTables(at + 2, length - 2);
      if (!sound) return Fail(markerAt, segmentEnd);
      if (code != kStartOfScan) {
        at = segmentEnd;
        continue;
      }
      if (frame_.count == 0) return Fail(markerAt, segmentEnd);
      const int32_t scan = DecodeScan(at + 2, length - 2, segmentEnd, &at);
      if (scan < 0) return result_;
      if (scan == 0) return StructureOnly();
      scanSeen_ = true;
    }
  }

 private:
  // Failed at `failed`; the bytes before `sound` (the segment or restart
  // interval that failed) hold together.
  FileValidation Fail(uint64_t sound, uint64_t failed) {
    result_.whole = false;
    result_.reach = std::min(std::max(sound, failed), reader_.Limit());
    result_.breakFrom = std::max(sound, result_.reach > kDetectionLag ? result_.reach - kDetectionLag : 0);
    result_.breakTo = result_.reach;
    return result_;
  }
  FileValidation End(uint64_t markerAt, uint64_t end) {
    if (!scanSeen_) return Fail(markerAt, end);
    if (end == reader_.Limit()) {
      result_.whole = true;
      result_.reach = end;
      return result_;
    }
    // Further images after the first (a multi-picture file): the marker walk
    // measures them.
    if (WalkJpeg(window_) == reader_.Limit()) {
      result_.whole = true;
      result_.reach = reader_.Limit();
      return result_;
    }
    return Fail(markerAt, end);
  }
  FileValidation StructureOnly() {
    return ValidationFromWalkLength(WalkJpeg(window_), reader_.Limit(), ValidationDepth::Structure);
  }

  bool ReadFrame(uint64_t at, uint32_t length) {
    uint8_t precision = 0;
    uint32_t height = 0, width = 0;
    uint8_t count = 0;
    if (length < 6 || !reader_.Byte(at, &precision) || !reader_.Be16(at + 1, &height) ||
        !reader_.Be16(at + 3, &width) || !reader_.Byte(at + 5, &count)) {
      return false;
    }
    if (count == 0 || count > kMaxComponents || width == 0 || length < 6 + 3u * count) return false;
    frame_ = Frame{};
    frame_.width = width;
    frame_.height = height;
    frame_.count = count;
    precision_ = precision;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* c = reader_.Bytes(at + 6 + 3 * i, 3);
      if (c == nullptr) return false;
      Component& component = frame_.components[i];
      component.id = c[0];
      component.h = c[1] >> 4;
      component.v = c[1] & 15;
      component.quantTable = c[2] & 3;
      if (component.h == 0 || component.h > 4 || component.v == 0 || component.v > 4) return false;
      frame_.maxH = std::max(frame_.maxH, component.h);
      frame_.maxV = std::max(frame_.maxV, component.v);
    }
    return true;
  }

  bool ReadTables(uint64_t at, uint32_t length) {
    uint64_t offset = at;
    const uint64_t end = at + length;
    while (offset < end) {
      const uint8_t* head = reader_.Bytes(offset, 17);
      if (head == nullptr || offset + 17 > end) return false;
      const uint8_t classAndId = head[0];
      uint8_t counts[16];
      std::copy_n(head + 1, 16, counts);
      uint32_t total = 0;
      for (uint8_t count : counts) total += count;
      if ((classAndId >> 4) > 1 || (classAndId & 15) >= kMaxTables || total > 256 ||
          offset + 17 + total > end) {
        return false;
      }
      const uint8_t* values = reader_.Bytes(offset + 17, total);
      if (total != 0 && values == nullptr) return false;
      HuffmanTable& table = ((classAndId >> 4) == 0 ? dcTables_ : acTables_)[classAndId & 15];
      uint8_t copied[256] = {};
      if (total != 0) std::copy_n(values, total, copied);
      if (!table.Build(counts, copied, total)) return false;
      offset += 17 + total;
    }
    return true;
  }

  // Keeps the DC step of each quantisation table.
  bool ReadQuantTables(uint64_t at, uint32_t length) {
    uint64_t offset = at;
    const uint64_t end = at + length;
    while (offset < end) {
      uint8_t head = 0;
      if (!reader_.Byte(offset, &head) || (head & 15) >= kMaxTables) return false;
      const bool wide = (head >> 4) != 0;
      uint32_t dc = 0;
      if (!reader_.Uint(offset + 1, wide ? 2 : 1, true, &dc)) return false;
      dcStep_[head & 15] = std::max<uint32_t>(dc, 1);
      offset += 1 + (wide ? 128 : 64);
    }
    return offset == end;
  }

  bool ReadRestartInterval(uint64_t at, uint32_t length) {
    return length >= 2 && reader_.Be16(at, &restartInterval_);
  }

  // Decodes one scan. 1: decoded, *next at the marker after it; 0: a scan
  // this check does not decode; -1: failed (result_ says where).
  int32_t DecodeScan(uint64_t at, uint32_t length, uint64_t dataAt, uint64_t* next) {
    uint8_t count = 0;
    if (!reader_.Byte(at, &count) || count == 0 || count > frame_.count ||
        length < 4 + 2u * count) {
      return Failed(at, at);
    }
    std::array<const Component*, kMaxComponents> members{};
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* c = reader_.Bytes(at + 1 + 2 * i, 2);
      if (c == nullptr) return Failed(at, at);
      const Component* found = nullptr;
      for (uint32_t k = 0; k < frame_.count; ++k) {
        if (frame_.components[k].id == c[0]) found = &frame_.components[k];
      }
      if (found == nullptr || (c[1] >> 4) >= kMaxTables || (c[1] & 15) >= kMaxTables) {
        return Failed(at, at);
      }
      Component& member = scanComponents_[i];
      member = *found;
      member.dcTable = c[1] >> 4;
      member.acTable = c[1] & 15;
      if (!dcTables_[member.dcTable].defined || !acTables_[member.acTable].defined) {
        return Failed(at, at);
      }
      members[i] = &member;
    }
    if (frame_.height == 0) return 0;  // height given later (DNL): not decoded
    const uint64_t mcus = McuCount(count);
    EntropyBits bits(reader_, dataAt);
    uint64_t intervalStart = dataAt;
    uint32_t restartNumber = 0;
    dcPredictors_.fill(0);
    for (uint64_t mcu = 0; mcu < mcus; ++mcu) {
      if (restartInterval_ != 0 && mcu != 0 && mcu % restartInterval_ == 0) {
        bits.AlignToByte();
        if (!bits.AllDataUsed() || bits.MarkerCode() != kFirstRestart + restartNumber) {
          return Failed(intervalStart, bits.Offset());
        }
        restartNumber = (restartNumber + 1) % 8;
        bits.RestartAfterMarker();
        dcPredictors_.fill(0);
        intervalStart = bits.MarkerOffset() + 2;
      }
      if (!DecodeMcu(bits, members.data(), count)) return Failed(intervalStart, bits.Offset());
    }
    bits.AlignToByte();
    if (!bits.AllDataUsed() || bits.MarkerCode() == 0) return Failed(intervalStart, bits.Offset());
    *next = bits.MarkerOffset();
    return 1;
  }

  int32_t Failed(uint64_t sound, uint64_t failed) {
    Fail(sound, failed);
    return -1;
  }

  uint64_t McuCount(uint32_t scanCount) const {
    auto ceilDiv = [](uint64_t a, uint64_t b) { return (a + b - 1) / b; };
    if (scanCount == 1) {
      const Component& c = scanComponents_[0];
      const uint64_t across = ceilDiv(ceilDiv(uint64_t{frame_.width} * c.h, frame_.maxH), 8);
      const uint64_t down = ceilDiv(ceilDiv(uint64_t{frame_.height} * c.v, frame_.maxV), 8);
      return across * down;
    }
    return ceilDiv(frame_.width, 8 * frame_.maxH) * ceilDiv(frame_.height, 8 * frame_.maxV);
  }

  bool DecodeMcu(EntropyBits& bits, const Component* const* members, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      const Component& c = *members[i];
      const uint32_t blocks = count == 1 ? 1 : c.h * c.v;
      for (uint32_t b = 0; b < blocks; ++b) {
        if (!DecodeBlock(bits, c, &dcPredictors_[i])) return false;
      }
    }
    return true;
  }

  // One block; the DC value it gives must stay inside what samples of the
  // frame's precision can make.
  bool DecodeBlock(EntropyBits& bits, const Component& c, int64_t* dcPredictor) {
    const HuffmanTable& dc = dcTables_[c.dcTable];
    const HuffmanTable& ac = acTables_[c.acTable];
    const uint32_t maxMagnitude = precision_ > 8 ? 15 : 11;
    int32_t symbol = DecodeSymbol(bits, dc);
    int32_t difference = 0;
    if (symbol < 0 || uint32_t(symbol) > maxMagnitude ||
        !bits.ReceiveValue(uint32_t(symbol), &difference)) {
      return false;
    }
    *dcPredictor += difference;
    const int64_t limit = precision_ > 8 ? kMaxDc12 : kMaxDc8;
    const int64_t dcValue = *dcPredictor * dcStep_[c.quantTable];
    if (dcValue > limit || dcValue < -limit) return false;
    for (uint32_t k = 1; k < 64;) {
      symbol = DecodeSymbol(bits, ac);
      if (symbol < 0) return false;
      const uint32_t run = uint32_t(symbol) >> 4;
      const uint32_t size = uint32_t(symbol) & 15;
      if (size == 0) {
        if (run != 15) return true;  // end of block
        k += 16;
        if (k > 64) return false;
        continue;
      }
      k += run;
      if (k > 63 || size >= maxMagnitude || !bits.Receive(size)) return false;
      ++k;
    }
    return true;
  }

  static int32_t DecodeSymbol(EntropyBits& bits, const HuffmanTable& table) {
    const uint16_t entry = table.fast[bits.Peek(kFastBits)];
    if (entry != 0) {
      if (!bits.Consume(entry >> 8)) return -1;
      return entry & 0xFF;
    }
    const uint32_t code16 = bits.Peek(16);
    for (uint32_t length = kFastBits + 1; length <= 16; ++length) {
      const int32_t code = static_cast<int32_t>(code16 >> (16 - length));
      if (code <= table.maxCode[length]) {
        if (!bits.Consume(length)) return -1;
        return table.symbols[static_cast<size_t>(table.firstIndex[length] + code -
                                                 table.firstCode[length]) & 0xFF];
      }
    }
    return -1;
  }

  ByteWindow& window_;
  WindowReader reader_;
  FileValidation result_;
  Frame frame_;
  uint8_t precision_ = 8;
  uint32_t restartInterval_ = 0;
  bool scanSeen_ = false;
  std::array<HuffmanTable, kMaxTables> dcTables_{};
  std::array<HuffmanTable, kMaxTables> acTables_{};
  std::array<Component, kMaxComponents> scanComponents_{};
  std::array<int64_t, kMaxComponents> dcPredictors_{};
  std::array<uint32_t, kMaxTables> dcStep_{{1, 1, 1, 1}};
};

}  // namespace

FileValidation ValidateJpegBytes(ByteWindow& window) { return BaselineJpegCheck(window).Run(); }
