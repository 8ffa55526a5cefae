// Exact lengths by structure walks, on real media made by encoders
// (tools/fixtures/make_55_carve_media.sh, make_00_media.sh,
// make_50_probe_samples.sh), and the cases no encoder makes (corrupt length
// fields), built from a real file plus a documented patch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "carving/file_types.h"
#include "carving/format_registry.h"
#include "carving/structure_walk.h"
#include "platform/platform.h"
#include "tests/test_support.h"

namespace {

struct WalkCase {
  const char* fixture;  // below the fixture folder
  uint32_t type;
  // A stream of equal packets or frames: its end is where the packets stop,
  // so a twin that follows is walked on, and a cut stream ends at its last
  // whole packet.
  size_t streamUnit = 0;
};

const WalkCase kWalkCases[] = {
    {"carve_media/progressive.jpg", kTypeJpeg},
    {"carve_media/exif_thumbnail.jpg", kTypeJpeg},
    {"samples/exif_sample.jpg", kTypeJpeg},
    {"samples/im_sample.jpg", kTypeJpeg},
    {"media/IMG_0001.JPG", kTypeJpeg},
    {"carve_media/picture.png", kTypePng},
    {"media/DOT.PNG", kTypePng},
    {"carve_media/picture.gif", kTypeGif},
    {"media/ICON.GIF", kTypeGif},
    {"samples/sample.gif", kTypeGif},
    {"carve_media/moov_at_end.mp4", kTypeMp4},
    {"carve_media/faststart.mp4", kTypeMp4},
    {"carve_media/clip.mov", kTypeQuickTime},
    {"carve_media/clip.3gp", kType3gpp},
    {"samples/sample.m4a", kTypeMp4},
    {"carve_media/picture.heic", kTypeMp4},  // a HEIF photo walks as ISO media
    {"carve_media/clip.mkv", kTypeMatroska},
    {"carve_media/live.mkv", kTypeMatroska},
    {"carve_media/clip.avi", kTypeAvi},
    {"carve_media/voice.wav", kTypeWav},
    {"media/Tone Stereo.wav", kTypeWav},
    {"carve_media/clip.mxf", kTypeMxf},
    {"carve_media/picture.pcx", kTypePcx},
    {"carve_media/palette.pcx", kTypePcx},
    {"carve_media/picture.tga", kTypeTga},
    {"carve_media/rle.tga", kTypeTga},
    {"carve_media/icons.ico", kTypeIcon},
    {"carve_media/clip.ts", kTypeTransportStream, 188},
    {"carve_media/clip.m2ts", kTypeAvchd, 192},
};

std::vector<uint8_t> LoadFixture(const std::string& name) {
  std::vector<uint8_t> bytes;
  test_support::ReadWholeFile(test_support::FixturePath(name), &bytes);
  return bytes;
}

std::vector<uint8_t> Noise(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

uint64_t Walk(uint32_t type, const std::vector<uint8_t>& bytes) {
  MemoryByteWindow window(bytes.data(), bytes.size());
  return StructureWalkForType(type)(window);
}

std::vector<uint8_t> Joined(std::vector<uint8_t> first, const std::vector<uint8_t>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

class WalkTest : public ::testing::TestWithParam<WalkCase> {};

// The walk ends the file exactly, whatever follows: noise, zeros, another
// file of the same format; a cut file cannot be walked.
TEST_P(WalkTest, EndsExactlyWhateverFollowsAndRefusesACutFile) {
  const WalkCase& c = GetParam();
  const std::u16string path = test_support::FixturePath(c.fixture);
  REQUIRE_FIXTURE(path);
  const std::vector<uint8_t> file = LoadFixture(c.fixture);
  ASSERT_FALSE(file.empty());
  ASSERT_NE(StructureWalkForType(c.type), nullptr);
  EXPECT_EQ(Walk(c.type, Joined(file, Noise(5000, 1))), file.size()) << "followed by noise";
  EXPECT_EQ(Walk(c.type, Joined(file, std::vector<uint8_t>(5000, 0))), file.size()) << "zeros";
  EXPECT_EQ(Walk(c.type, file), file.size()) << "at the very end of the data";
  const std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() * 2 / 3);
  if (c.streamUnit != 0) {
    EXPECT_EQ(Walk(c.type, Joined(file, file)), 2 * file.size()) << "followed by its twin";
    EXPECT_EQ(Walk(c.type, cut), cut.size() / c.streamUnit * c.streamUnit) << "cut";
    return;
  }
  EXPECT_EQ(Walk(c.type, Joined(file, file)), file.size()) << "followed by its twin";
  EXPECT_EQ(Walk(c.type, cut), 0u) << "cut at two thirds";
}

INSTANTIATE_TEST_SUITE_P(RealMedia, WalkTest, ::testing::ValuesIn(kWalkCases),
                         [](const ::testing::TestParamInfo<WalkCase>& param) {
                           std::string name = param.param.fixture;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// The Exif thumbnail's own FF D9 lies inside APP1, well before the end.
TEST(JpegWalk, SkipsTheThumbnailsEndMarker) {
  const std::u16string path = test_support::FixturePath("carve_media/exif_thumbnail.jpg");
  REQUIRE_FIXTURE(path);
  const std::vector<uint8_t> file = LoadFixture("carve_media/exif_thumbnail.jpg");
  size_t firstEnd = 0;
  for (size_t i = 0; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xD9) {
      firstEnd = i + 2;
      break;
    }
  }
  ASSERT_GT(firstEnd, 0u);
  ASSERT_LT(firstEnd, file.size() / 2) << "the fixture has no thumbnail";
  EXPECT_EQ(Walk(kTypeJpeg, Joined(file, Noise(700, 2))), file.size());
}

// A real file with one length field patched: the walk answers 0 (the size
// rule then decides), at once and without allocating what the field claims.
struct Patch {
  const char* fixture;
  uint32_t type;
  const char* what;
  size_t offset;  // where the patch goes
  std::vector<uint8_t> bytes;
};

TEST(StructureWalk, CorruptLengthsAreRefusedQuickly) {
  const Patch patches[] = {
      // JPEG: the APP0 segment's length (after FF D8 FF E0) set to 1.
      {"carve_media/progressive.jpg", kTypeJpeg, "segment length 1", 4, {0x00, 0x01}},
      // PNG: the IHDR chunk's length set to 0x7FFFFFF0 (passes every chunk).
      {"carve_media/picture.png", kTypePng, "huge chunk", 8, {0x7F, 0xFF, 0xFF, 0xF0}},
      // MP4: the ftyp box's size set to 1 with a 64-bit size of 2^63.
      {"carve_media/faststart.mp4", kTypeMp4, "64-bit size 2^63", 0, {0, 0, 0, 1}},
      // Matroska: the Segment's 8-byte size (all ones but one bit: known) set huge.
      {"carve_media/clip.mkv", kTypeMatroska, "segment size 2^55", 0, {}},
      // RIFF: a streaming recorder's unknown length.
      {"carve_media/voice.wav", kTypeWav, "length FFFFFFFF", 4, {0xFF, 0xFF, 0xFF, 0xFF}},
      // GIF: the screen descriptor announces a colour table, then nothing but
      // data sub-blocks of 255 bytes (the walk only stops at the data's end).
      {"carve_media/picture.gif", kTypeGif, "endless sub-blocks", 13, {}},
  };
  for (const Patch& patch : patches) {
    const std::u16string path = test_support::FixturePath(patch.fixture);
    REQUIRE_FIXTURE(path);
    std::vector<uint8_t> file = LoadFixture(patch.fixture);
    ASSERT_GT(file.size(), 64u);
    std::copy(patch.bytes.begin(), patch.bytes.end(), file.begin() + patch.offset);
    if (patch.type == kTypeMp4) {
      const uint8_t huge[8] = {0x80, 0, 0, 0, 0, 0, 0, 0};
      std::memcpy(file.data() + 8, huge, 8);
    }
    if (patch.type == kTypeMatroska) {
      // The Segment element follows the EBML header: find its ID.
      const uint8_t segment[4] = {0x18, 0x53, 0x80, 0x67};
      auto at = std::search(file.begin(), file.end(), segment, segment + 4);
      ASSERT_NE(at, file.end());
      const uint8_t size[8] = {0x01, 0x80, 0, 0, 0, 0, 0, 0};
      std::copy(size, size + 8, at + 4);
    }
    if (patch.type == kTypeGif) {
      file.resize(13);
      file[10] = 0;  // no global colour table
      file.insert(file.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 8});
      for (int i = 0; i < 4000; ++i) {
        file.push_back(0xFF);
        file.insert(file.end(), 255, 0x11);
      }
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Walk(patch.type, Joined(file, Noise(4096, 3))), 0u) << patch.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << patch.what;
  }
}

TEST(StructureWalk, EveryTypeWithAWalkRefusesNoiseAndZeros) {
  const std::vector<uint8_t> noise = Noise(70000, 4);
  const std::vector<uint8_t> zeros(70000, 0);
  size_t walks = 0;
  ForEachFormatType([&](const FormatDescriptor& format, const FormatType& type) {
    if (type.walk == nullptr) return;
    MemoryByteWindow noiseWindow(noise.data(), noise.size());
    MemoryByteWindow zeroWindow(zeros.data(), zeros.size());
    EXPECT_EQ(type.walk(noiseWindow), 0u) << format.name;
    EXPECT_EQ(type.walk(zeroWindow), 0u) << format.name;
    EXPECT_EQ(StructureWalkForType(type.type), type.walk) << format.name;
    ++walks;
  });
  EXPECT_GT(walks, 20u);
}

// MPEG audio layer II frames without a tag run to the last whole frame.
TEST(StructureWalk, MpegAudioLayerTwoFrames) {
  const std::u16string path = test_support::FixturePath("carve_media/tone.mp2");
  REQUIRE_FIXTURE(path);
  const std::vector<uint8_t> file = LoadFixture("carve_media/tone.mp2");
  EXPECT_EQ(Walk(kTypeMpegAudioLayer2, Joined(file, Noise(5000, 5))), file.size());
  EXPECT_EQ(Walk(kTypeMpegAudioLayer2, Joined(file, std::vector<uint8_t>(5000, 0))), file.size());
  EXPECT_EQ(Walk(kTypeMpegAudioLayer2, file), file.size());
}

// The ends that the encoders here do not write, made from their files by
// documented patches: a TGA with a version 2 footer (the 26 bytes "no
// extension area, no developer area, TRUEVISION-XFILE." and a zero byte
// appended), an MXF without its random index pack (cut off: the file then
// ends with the footer partition's last KLV), and a PCX whose 256-colour
// palette is cut (the picture cannot be whole).
TEST(StructureWalk, TgaFooterMxfWithoutIndexPackAndCutPalette) {
  const std::u16string path = test_support::FixturePath("carve_media/picture.tga");
  REQUIRE_FIXTURE(path);
  std::vector<uint8_t> tga = LoadFixture("carve_media/picture.tga");
  const size_t imageEnd = tga.size();
  const char footer[] = "\0\0\0\0\0\0\0\0TRUEVISION-XFILE.";  // and the string's zero
  tga.insert(tga.end(), footer, footer + sizeof footer);
  ASSERT_EQ(tga.size(), imageEnd + 26);
  EXPECT_EQ(Walk(kTypeTga, Joined(tga, Noise(3000, 6))), tga.size());
  tga[imageEnd] = 0xFF;  // an extension area said to lie inside the image data
  EXPECT_EQ(Walk(kTypeTga, Joined(tga, Noise(3000, 6))), imageEnd);

  std::vector<uint8_t> mxf = LoadFixture("carve_media/clip.mxf");
  ASSERT_GT(mxf.size(), 4u);
  const uint32_t ripLength = (uint32_t{mxf[mxf.size() - 4]} << 24) | (mxf[mxf.size() - 3] << 16) |
                             (mxf[mxf.size() - 2] << 8) | mxf[mxf.size() - 1];
  ASSERT_LT(ripLength, mxf.size());
  mxf.resize(mxf.size() - ripLength);
  EXPECT_EQ(Walk(kTypeMxf, Joined(mxf, Noise(3000, 7))), mxf.size());
  EXPECT_EQ(Walk(kTypeMxf, Joined(mxf, std::vector<uint8_t>(3000, 0))), mxf.size());

  std::vector<uint8_t> pcx = LoadFixture("carve_media/palette.pcx");
  pcx.resize(pcx.size() - 100);
  EXPECT_EQ(Walk(kTypePcx, pcx), 0u);
}

// Forms the small encoder outputs lack, made as the encoders make them for
// large files: an mdat with a 64-bit size (the muxer turns its 8-byte "free"
// box plus the 32-bit mdat header into a 16-byte header, so the file keeps
// its length), and an AVI that goes on in an "AVIX" RIFF chunk.
TEST(StructureWalk, LargeFileForms) {
  const std::u16string mp4Path = test_support::FixturePath("carve_media/moov_at_end.mp4");
  const std::u16string aviPath = test_support::FixturePath("carve_media/clip.avi");
  REQUIRE_FIXTURE(mp4Path);
  REQUIRE_FIXTURE(aviPath);
  std::vector<uint8_t> mp4 = LoadFixture("carve_media/moov_at_end.mp4");
  const uint8_t freeBox[8] = {0, 0, 0, 8, 'f', 'r', 'e', 'e'};
  auto freeAt = std::search(mp4.begin(), mp4.end(), freeBox, freeBox + 8);
  ASSERT_NE(freeAt, mp4.end());
  ASSERT_TRUE(std::equal(freeAt + 12, freeAt + 16, "mdat"));
  const uint64_t mdatSize =
      (uint64_t{freeAt[8]} << 24) | (freeAt[9] << 16) | (freeAt[10] << 8) | freeAt[11];
  const uint8_t large[16] = {0,
                             0,
                             0,
                             1,
                             'm',
                             'd',
                             'a',
                             't',
                             0,
                             0,
                             0,
                             0,
                             static_cast<uint8_t>((mdatSize + 8) >> 24),
                             static_cast<uint8_t>((mdatSize + 8) >> 16),
                             static_cast<uint8_t>((mdatSize + 8) >> 8),
                             static_cast<uint8_t>(mdatSize + 8)};
  std::copy(large, large + 16, freeAt);
  EXPECT_EQ(Walk(kTypeMp4, Joined(mp4, Noise(3000, 5))), mp4.size()) << "64-bit mdat size";

  std::vector<uint8_t> avi = LoadFixture("carve_media/clip.avi");
  const size_t first = avi.size();
  std::vector<uint8_t> extension = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', 'X',
                                    'L', 'I', 'S', 'T', 0, 0, 0, 0, 'm', 'o', 'v', 'i'};
  extension.resize(extension.size() + 4000, 0x5A);
  const uint32_t riff = static_cast<uint32_t>(extension.size() - 8);
  const uint32_t list = static_cast<uint32_t>(extension.size() - 20);
  for (int i = 0; i < 4; ++i) {
    extension[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    extension[16 + i] = static_cast<uint8_t>(list >> (8 * i));
  }
  avi = Joined(avi, extension);
  avi = Joined(avi, extension);
  EXPECT_EQ(Walk(kTypeAvi, Joined(avi, Noise(3000, 6))), avi.size()) << "two AVIX chunks";
  EXPECT_EQ(Walk(kTypeWav, Joined(LoadFixture("carve_media/voice.wav"), extension)),
            LoadFixture("carve_media/voice.wav").size())
      << "a WAV does not take an AVIX chunk";
  EXPECT_GT(avi.size(), first);
}

// A camera file with a multi-picture index: the primary image, then (after
// its EOI) a second JPEG that the APP2 "MPF" index lists. No encoder here
// writes one, so the index is written into a real JPEG: APP2 after the SOI
// with a little-endian index of two entries, the second JPEG appended.
TEST(JpegWalk, MultiPictureFileEndsAfterItsLastImage) {
  const std::u16string firstPath = test_support::FixturePath("samples/sample.jpg");
  const std::u16string secondPath = test_support::FixturePath("samples/im_sample.jpg");
  REQUIRE_FIXTURE(firstPath);
  REQUIRE_FIXTURE(secondPath);
  const std::vector<uint8_t> first = LoadFixture("samples/sample.jpg");
  const std::vector<uint8_t> second = LoadFixture("samples/im_sample.jpg");
  auto le = [](std::vector<uint8_t>& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const uint32_t primaryBytes = static_cast<uint32_t>(first.size() + 66);
  const uint32_t tiffAt = 10;  // SOI, APP2 marker and length, "MPF\0"
  auto build = [&](uint32_t secondOffset) {
    std::vector<uint8_t> app2 = {0xFF, 0xE2, 0x00, 0x40, 'M', 'P', 'F', 0, 'I', 'I', '*', 0};
    le(app2, 8, 4);           // the IFD
    le(app2, 1, 2);           // one tag
    le(app2, 0xB002, 2);      // MP Entry
    le(app2, 7, 2);           // undefined
    le(app2, 32, 4);          // two entries
    le(app2, 26, 4);          // where they are
    le(app2, 0, 4);           // no next IFD
    le(app2, 0x20030000, 4);  // primary image
    le(app2, primaryBytes, 4);
    le(app2, 0, 4);
    le(app2, 0, 4);
    le(app2, 0x00010001, 4);  // large preview
    le(app2, static_cast<uint32_t>(second.size()), 4);
    le(app2, secondOffset, 4);
    le(app2, 0, 4);
    std::vector<uint8_t> file(first.begin(), first.begin() + 2);
    file.insert(file.end(), app2.begin(), app2.end());
    file.insert(file.end(), first.begin() + 2, first.end());
    EXPECT_EQ(file.size(), primaryBytes);
    return Joined(file, second);
  };
  const std::vector<uint8_t> camera = build(primaryBytes - tiffAt);
  EXPECT_EQ(Walk(kTypeJpeg, Joined(camera, Noise(2000, 7))), camera.size());
  // An index that points into nothing JPEG-like: the primary's EOI ends it.
  const std::vector<uint8_t> wrong = build(primaryBytes - tiffAt + 100);
  EXPECT_EQ(Walk(kTypeJpeg, Joined(wrong, Noise(2000, 8))), primaryBytes);
}

// Real files with random bytes changed (mostly in their headers, where the
// lengths are) and random cuts: every walk answers a length inside the data
// or 0, without reading outside it (the sanitizer build checks that).
TEST(StructureWalk, MutatedRealFilesStayInsideTheirData) {
  std::mt19937 random(99);
  for (const WalkCase& c : kWalkCases) {
    const std::u16string path = test_support::FixturePath(c.fixture);
    REQUIRE_FIXTURE(path);
    const std::vector<uint8_t> file = LoadFixture(c.fixture);
    for (int round = 0; round < 400; ++round) {
      std::vector<uint8_t> mutated = file;
      const int changes = 1 + static_cast<int>(random() % 6);
      for (int i = 0; i < changes; ++i) {
        const size_t span =
            round % 3 == 0 ? mutated.size() : std::min<size_t>(mutated.size(), 4096);
        mutated[random() % span] = static_cast<uint8_t>(random());
      }
      if (round % 5 == 0) mutated.resize(random() % mutated.size());
      SCOPED_TRACE(std::string(c.fixture) + " round " + std::to_string(round));
      MemoryByteWindow window(mutated.data(), mutated.size());
      EXPECT_LE(StructureWalkForType(c.type)(window), mutated.size());
    }
  }
}

}  // namespace
