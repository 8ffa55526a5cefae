#include "carving/content_validation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "carving/file_types.h"
#include "platform/platform.h"
#include "tests/test_support.h"

namespace {

std::vector<uint8_t> ReadFixtureFile(const std::string& relative) {
  const std::string path =
      platform::Utf16ToUtf8(test_support::FixturePath(relative));
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

FileValidation Validate(uint32_t type, const std::vector<uint8_t>& bytes) {
  MemoryByteWindow window(bytes.data(), bytes.size());
  return ValidateFileBytes(type, window);
}

struct Sample {
  const char* path;
  uint32_t type;
  ValidationDepth depth;
};

}  // namespace

// Real files validate whole; with 512 bytes of another file put in at 2 KiB
// (a fragment of foreign data) those checked by content do not, and the
// place where the foreign data begins lies in the range the check gives.
TEST(ContentValidation, RealFilesAndAForeignFragment) {
  const Sample samples[] = {
      {"media/Holiday Photo 2021.JPG", kTypeJpeg, ValidationDepth::Content},
      {"media/Café Crème.jpg", kTypeJpeg, ValidationDepth::Content},
      {"carve_media/progressive.jpg", kTypeJpeg, ValidationDepth::Structure},
      {"carve_media/picture.png", kTypePng, ValidationDepth::Content},
      {"carve_media/picture.gif", kTypeGif, ValidationDepth::Content},
      {"media/Summer Song.mp3", kTypeMp3Id3, ValidationDepth::Content},
  };
  const std::vector<uint8_t> foreign = ReadFixtureFile("media/Old Clip.avi");
  for (const Sample& sample : samples) {
    std::vector<uint8_t> bytes = ReadFixtureFile(sample.path);
    if (bytes.empty()) GTEST_SKIP() << "fixtures not built";
    const FileValidation whole = Validate(sample.type, bytes);
    EXPECT_TRUE(whole.whole) << sample.path;
    EXPECT_EQ(whole.depth, sample.depth) << sample.path;
    ASSERT_GT(bytes.size(), 4096u);
    std::copy_n(foreign.begin() + 8192, 512, bytes.begin() + 2048);
    // A check of headers only may pass foreign bytes inside a payload.
    if (sample.depth != ValidationDepth::Content) continue;
    const FileValidation broken = Validate(sample.type, bytes);
    EXPECT_FALSE(broken.whole) << sample.path;
    EXPECT_LE(broken.breakFrom, 2048u) << sample.path;
    EXPECT_GE(broken.breakTo, 2048u) << sample.path;
  }
}

// Cut, empty and noise input end the checks without a whole file.
TEST(ContentValidation, CutAndNoiseInput) {
  std::vector<uint8_t> jpeg = ReadFixtureFile("media/Holiday Photo 2021.JPG");
  if (jpeg.empty()) GTEST_SKIP() << "fixtures not built";
  jpeg.resize(jpeg.size() / 2);
  EXPECT_FALSE(Validate(kTypeJpeg, jpeg).whole);
  std::vector<uint8_t> noise(65536);
  uint32_t state = 12345;
  for (uint8_t& b : noise) {
    state = state * 1103515245u + 12345u;
    b = static_cast<uint8_t>(state >> 24);
  }
  noise[0] = 0xFF;
  noise[1] = 0xD8;
  noise[2] = 0xFF;
  for (const uint32_t type :
       {kTypeJpeg, kTypePng, kTypeGif, kTypeMp3Id3, kTypeOgg, kTypeFlac, kTypeMp4}) {
    EXPECT_FALSE(Validate(type, noise).whole) << type;
    EXPECT_FALSE(Validate(type, std::vector<uint8_t>()).whole) << type;
  }
  EXPECT_EQ(Validate(kTypeBmp, noise).depth, ValidationDepth::None);
}
