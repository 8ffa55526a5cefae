// Identification and the size rules: the cases no encoder makes (a marker
// at a given offset, a header that claims too much), each built as a small
// image: one zero sector, the would-be file from sector 1, zeros after it.
#include "carving/carve_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "storage/sector_source.h"
#include "tests/test_support.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint64_t kFileSector = 1;

void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutBe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void PutText(std::vector<uint8_t>& b, size_t at, const char* text) {
  std::memcpy(b.data() + at, text, std::strlen(text));
}

// An image: a zero sector, `file` from sector 1 (padded with zeros to
// `totalSectors`), opened as a sector source.
class RuleImage {
 public:
  RuleImage(const std::vector<uint8_t>& file, uint64_t totalSectors = 300) {
    std::vector<uint8_t> image(totalSectors * kSector, 0);
    std::copy(file.begin(), file.end(), image.begin() + kFileSector * kSector);
    folder_ = test_support::MakeTempFolder("rules");
    path_ = platform::JoinPath(folder_, u"rules.img");
    EXPECT_TRUE(test_support::WriteWholeFile(path_, image));
    EXPECT_EQ(OpenImageSource(source_, path_), 0);
    first_.assign(image.begin() + kFileSector * kSector, image.begin() + 2 * kFileSector * kSector);
  }
  ~RuleImage() {
    CloseSource(source_);
    platform::DeleteTree(folder_);
  }
  RuleImage(const RuleImage&) = delete;
  RuleImage& operator=(const RuleImage&) = delete;

  const SectorSource* source() const { return &source_; }
  int32_t Identify(CarveContext& context, CarvedFileInfo* out,
                   const CarveProgressState& progress = {}) const {
    return IdentifyFileAtSector(context, kSector, &source_, first_.data(), first_.size(),
                                kFileSector, progress, out);
  }
  // The length, or 0 when nothing carvable is found.
  uint64_t Length() const {
    CarveContext context;
    CarvedFileInfo info;
    return Identify(context, &info) == 0 ? info.size : 0;
  }

 private:
  std::u16string folder_, path_;
  SectorSource source_;
  std::vector<uint8_t> first_;
};

// SOI and an APP0 of 1,024 bytes: the structure goes on past the first
// sector (and breaks there), so the size rule measures the file; a header
// whose structure ends inside the first sector would be passed over.
std::vector<uint8_t> JfifStart(size_t bytes) {
  std::vector<uint8_t> b(bytes, 0);
  const uint8_t start[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x04, 0x00, 'J', 'F', 'I', 'F', 0x00};
  std::memcpy(b.data(), start, sizeof start);
  return b;
}

TEST(SizeRules, JpegEndMarkerInTheFirstSectorOrALaterChunk) {
  std::vector<uint8_t> jpeg = JfifStart(kSector * 4);
  jpeg[100] = 0xFF;
  jpeg[101] = 0xD9;
  EXPECT_EQ(RuleImage(jpeg).Length(), 102u) << "zeros after the marker";
  jpeg[200] = 0x11;  // the first marker no longer qualifies
  jpeg[2 * kSector + 50] = 0xFF;
  jpeg[2 * kSector + 51] = 0xD9;
  EXPECT_EQ(RuleImage(jpeg).Length(), 2u * kSector + 52) << "the next qualifying marker";
}

TEST(SizeRules, HeaderLengthsAndTheirCaps) {
  struct Case {
    const char* what;
    std::vector<uint8_t> sector;
    uint64_t length;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> bmp(kSector, 0);
    PutText(bmp, 0, "BM");
    PutLe32(bmp, 2, 300u << 20);
    PutLe32(bmp, 14, 40);
    cases.push_back({"BMP claiming 300 MiB", bmp, 128u << 20});
  }
  {
    std::vector<uint8_t> wav(kSector, 0);
    PutText(wav, 0, "RIFF");
    PutLe32(wav, 4, 1000);
    PutText(wav, 8, "WAVEfmt ");
    cases.push_back({"WAV of RIFF length 1000", wav, 1008});
  }
  {
    std::vector<uint8_t> swf(kSector, 0);
    PutText(swf, 0, "CWS");
    swf[3] = 10;
    PutLe32(swf, 4, 5000);
    cases.push_back({"compressed SWF", swf, kSector});
    PutText(swf, 0, "FWS");
    swf[3] = 5;
    PutLe32(swf, 4, 1u << 30);
    cases.push_back({"SWF claiming 1 GiB", swf, 256u << 20});
  }
  {
    std::vector<uint8_t> midi(kSector, 0);
    PutText(midi, 0, "MThd");
    PutBe32(midi, 4, 6);
    midi[9] = 1;   // format 1
    midi[11] = 2;  // two tracks
    PutText(midi, 14, "MTrk");
    PutBe32(midi, 18, 100);
    PutText(midi, 122, "MTrk");
    PutBe32(midi, 126, 50);
    cases.push_back({"MIDI with tracks of 100 and 50 bytes", midi, 180});
  }
  {
    std::vector<uint8_t> png(kSector, 0x22);
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::memcpy(png.data(), signature, 8);
    PutBe32(png, 8, 1000);  // a first chunk that runs past the first sector
    PutText(png, 12, "IHDR");
    const uint8_t end[8] = {'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    std::memcpy(png.data() + kSector - 8, end, 8);
    cases.push_back({"PNG ending on a sector boundary", png, kSector});
  }
  for (const Case& c : cases) EXPECT_EQ(RuleImage(c.sector).Length(), c.length) << c.what;
}

TEST(SizeRules, Id3v1TagEndsTheMp3) {
  std::vector<uint8_t> mp3(6000, 0);
  PutText(mp3, 0, "ID3");
  mp3[3] = 3;
  mp3[8] = 0x08;  // a tag of 1,024 bytes: no frame follows it, past the first sector
  PutText(mp3, 5000, "TAG");
  EXPECT_EQ(RuleImage(mp3).Length(), 5128u);
}

// A 188-byte packet grid that breaks at 18,800 bytes; the stream's sectors
// join the extent list, and a stream start inside a listed extent is not a
// new stream while the continuation flag is set.
TEST(SizeRules, TransportStreamGridAndItsExtent) {
  std::vector<uint8_t> ts(20000, 0x55);
  for (size_t at = 0; at < 18800; at += 188) {
    ts[at] = 0x47;
    ts[at + 1] = 0x40;
    ts[at + 2] = 0x11;
  }
  RuleImage image(ts);
  CarveContext context;
  CarvedFileInfo info;
  ASSERT_EQ(image.Identify(context, &info), 0);
  EXPECT_EQ(info.type, kTypeTransportStream);
  EXPECT_EQ(info.size, 18800u);
  ASSERT_EQ(context.transportStreamExtents.size(), 1u);
  EXPECT_EQ(context.transportStreamExtents[0].firstSector, kFileSector);
  EXPECT_EQ(context.transportStreamExtents[0].lastSector, kFileSector + 36);  // 37 sectors
  EXPECT_EQ(context.streamContinuation, 1u);
  EXPECT_EQ(image.Identify(context, &info), kErrorInvalidParameter) << "inside a carved stream";
  context.transportStreamExtents.clear();
  EXPECT_EQ(image.Identify(context, &info), 0);
}

TEST(SizeRules, ForwardScanStopsAtTheNextStructureOrTheSourcesEnd) {
  std::vector<uint8_t> tiff(4 * kSector, 0);
  PutText(tiff, 0, "II*");
  tiff[5] = 0x04;  // its first IFD would lie at byte 1,024: the walk fails there, not at once
  PutText(tiff, 3 * kSector, "FILE0");  // an NTFS file record
  EXPECT_EQ(RuleImage(tiff).Length(), 3u * kSector);
  tiff[3 * kSector] = 0;
  // Nothing follows: the file runs to the source's end (9 sectors from
  // sector 1 of a 10-sector image), not one sector.
  EXPECT_EQ(RuleImage(tiff, 10).Length(), 9u * kSector);
}

TEST(FileSystemStructure, RecognisesMetadataSectors) {
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, std::string>> text;
    bool expected;
  };
  const std::string ntfs16("N\0T\0F\0S\0", 8);
  const Case cases[] = {
      {"NTFS file record", {{0, "FILE"}}, true},
      {"NTFS index record", {{0, "INDX"}}, true},
      {"log restart page", {{0, "RSTR"}, {300, ntfs16}}, true},
      {"restart page without NTFS", {{0, "RSTR"}}, false},
      {"attribute definitions", {{0, std::string("$\0S\0T\0A\0", 8)}}, true},
      {"FAT32 boot sector", {{0, "\xEB\x58\x90MSWIN4.1"}}, true},
      {"exFAT boot sector",
       {{0,
         "\xEB\x76\x90"
         "EXFAT   "}},
       true},
      {"unknown OEM name", {{0, "\xEB\x58\x90mkfs.fat"}}, false},
      {"zeros", {}, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> sector(kSector, 0);
    for (const auto& piece : c.text)
      std::memcpy(sector.data() + piece.first, piece.second.data(), piece.second.size());
    EXPECT_EQ(IsFileSystemStructure(sector.data(), sector.size()), c.expected) << c.what;
  }
}

TEST(FileSystemStructure, RecognisesARealFatRootDirectory) {
  const std::u16string path = test_support::FixturePath("fat16.img");
  REQUIRE_FIXTURE(path);
  std::vector<uint8_t> image;
  ASSERT_TRUE(test_support::ReadWholeFile(path, &image));
  const uint8_t* boot = image.data();
  const uint32_t bytesPerSector = boot[11] | (boot[12] << 8);
  const uint32_t reserved = boot[14] | (boot[15] << 8);
  const uint32_t sectorsPerFat = boot[22] | (boot[23] << 8);
  const size_t root = static_cast<size_t>(reserved + boot[16] * sectorsPerFat) * bytesPerSector;
  ASSERT_LT(root + bytesPerSector, image.size());
  EXPECT_TRUE(IsFileSystemStructure(image.data() + root, bytesPerSector));
}

// The File Properties GUID so near the sector's end that its fields would
// lie beyond it: the rule reads nothing past the sector (here the last
// sector of a 64 KiB buffer) and gives one sector.
TEST(SizeRules, AsfGuidNearTheSectorsEndGivesOneSector) {
  static const uint8_t kHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                      0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  static const uint8_t kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                              0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
  std::vector<uint8_t> buffer(65536, 0x33);
  uint8_t* last = buffer.data() + buffer.size() - kSector;
  std::memcpy(last, kHeader, 16);
  std::memcpy(last + 500, kFileProperties, 12);  // as much as fits
  CarveContext context;
  CarvedFileInfo info;
  CarveProgressState progress;
  // The buffer's own last sector is handed over, as the composite does.
  ASSERT_EQ(IdentifyFileAtSector(context, kSector, nullptr, last, kSector, 7, progress, &info), 0);
  EXPECT_EQ(info.type, kTypeAsf);
  EXPECT_EQ(info.size, kSector);
  EXPECT_EQ(info.name, "7.wmv");

  // With the GUID early enough, the 64-bit size is taken (capped at 256 MiB).
  std::vector<uint8_t> whole(kSector, 0);
  std::memcpy(whole.data(), kHeader, 16);
  std::memcpy(whole.data() + 30, kFileProperties, 16);
  PutLe32(whole, 30 + 40, 123456);
  EXPECT_EQ(RuleImage(whole).Length(), 123456u);
  PutLe32(whole, 30 + 88, 1);  // broadcast: no size
  EXPECT_EQ(RuleImage(whole).Length(), kSector);
}

struct ProgressLog {
  int calls = 0;
  int32_t answer = 0;
  int32_t lastPercent = 0;
  uint64_t lastSector = 0;
};

int32_t VARNELLE_CALLBACK RecordProgress(void* user, int32_t percent, int32_t, int32_t,
                                         uint64_t current, uint64_t, uint64_t, int32_t) {
  auto* log = static_cast<ProgressLog*>(user);
  ++log->calls;
  log->lastPercent = percent;
  log->lastSector = current;
  return log->answer;
}

TEST(SizeRules, ReadingAheadReportsProgressAndHonoursCancel) {
  std::vector<uint8_t> tiff(kSector, 0);
  PutText(tiff, 0, "MM");
  tiff[3] = 0x2A;
  tiff[6] = 0x04;  // the first IFD at byte 1,024, past the first sector
  RuleImage image(tiff, 1000);
  ProgressLog log;
  CarveContext context;
  context.progress = RecordProgress;
  context.progressUserData = &log;
  context.progressWeight = 90;
  CarveProgressState state;
  state.sectorsDone = 100;
  state.sectorsTotal = 2000;
  CarvedFileInfo info;
  ASSERT_EQ(image.Identify(context, &info, state), 0);
  EXPECT_EQ(info.size, 999u * kSector);
  EXPECT_GE(log.calls, 7);  // one report per 64 KiB chunk
  EXPECT_EQ(log.lastSector, 100u + 998);
  EXPECT_EQ(log.lastPercent, static_cast<int32_t>((100 + 998) * 100 / 2000 + 10));

  log.answer = ScanCancelled;
  EXPECT_EQ(image.Identify(context, &info, state), ScanCancelled);
  log.answer = 1;  // stopped for another reason: what was measured stands
  EXPECT_EQ(image.Identify(context, &info, state), 0);
  EXPECT_EQ(info.size, kSector);
}

TEST(Identify, NamesAfterTheTypesFirstRowAndSkipsTypesWithoutRule) {
  std::vector<uint8_t> pdf(kSector, 0);
  PutText(pdf, 0, "%PDF-1.4");
  CarveContext context;
  CarvedFileInfo info;
  EXPECT_EQ(RuleImage(pdf).Identify(context, &info), kErrorInvalidParameter);
  EXPECT_EQ(context.streamContinuation, 1u);
  std::vector<uint8_t> noise(kSector, 0x5A);
  EXPECT_EQ(RuleImage(noise).Identify(context, &info), kErrorInvalidParameter);

  std::vector<uint8_t> jpeg = JfifStart(kSector);
  jpeg[100] = 0xFF;
  jpeg[101] = 0xD9;
  ASSERT_EQ(RuleImage(jpeg).Identify(context, &info), 0);
  EXPECT_EQ(info.name, "1.jpg");
  EXPECT_EQ(info.type, kTypeJpeg);
  EXPECT_EQ(context.streamContinuation, 0u);
}

// The first sectors of real files with random bytes changed (the probe's
// signature kept, so the size rules run on corrupt headers), one copy after
// another in one image: identification answers, every rule stays inside the
// sector it is given and the source it reads (the sanitizer build checks).
TEST(SizeRules, CorruptHeadersOfRealFiles) {
  const char* const samples[] = {"sample.jpg", "sample.png", "sample.gif", "sample.bmp",
                                 "sample.wav", "sample.avi", "sample.mp4", "sample.mkv",
                                 "sample.ico", "sample.swf", "sample.wmv", "sample.mp3",
                                 "sample.ts",  "sample.mpg", "sample.rm",  "sample.psd",
                                 "sample.tif", "sample.flv", "sample.mov", "sample.3gp"};
  std::mt19937 random(7);
  for (const char* name : samples) {
    const std::u16string path = test_support::FixturePath(std::string("samples/") + name);
    REQUIRE_FIXTURE(path);
    std::vector<uint8_t> file;
    ASSERT_TRUE(test_support::ReadWholeFile(path, &file));
    file.resize(std::min<size_t>(file.size(), 8 * kSector));
    file.resize((file.size() + kSector - 1) / kSector * kSector, 0);
    constexpr int kCopies = 24;
    std::vector<uint8_t> copies;
    for (int copy = 0; copy < kCopies; ++copy) {
      std::vector<uint8_t> mutated = file;
      for (int i = 0; i < 6; ++i) mutated[4 + random() % (kSector - 4)] = uint8_t(random());
      copies.insert(copies.end(), mutated.begin(), mutated.end());
    }
    RuleImage image(copies, kFileSector + copies.size() / kSector + 8);
    const uint64_t sectorsPerCopy = file.size() / kSector;
    for (int copy = 0; copy < kCopies; ++copy) {
      SCOPED_TRACE(std::string(name) + " copy " + std::to_string(copy));
      const uint8_t* first = copies.data() + copy * file.size();
      CarveContext context;
      CarvedFileInfo info;
      const int32_t result =
          IdentifyFileAtSector(context, kSector, image.source(), first, kSector,
                               kFileSector + copy * sectorsPerCopy, CarveProgressState(), &info);
      EXPECT_TRUE(result == 0 || result == kErrorInvalidParameter || result == kErrorInvalidData)
          << result;
    }
  }
}

}  // namespace
