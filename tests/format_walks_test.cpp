// The structure walks of format_walks.h on real files from real encoders:
// the probe samples (tools/fixtures/make_50_probe_samples.sh), each followed
// by noise, and every file of the carving image
// (tools/fixtures/make_60_carving.sh), where what follows a file is noise,
// zeros or the next file. A walk must give the file's exact length; on cut,
// damaged or hostile bytes it must stay inside its window and end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "carving/format_walks.h"
#include "platform/platform.h"
#include "tests/sha256.h"
#include "tests/test_support.h"

namespace {

std::u16string SamplePath(const std::string& name) {
  return test_support::FixturePath("samples/" + name);
}

std::vector<uint8_t> Noise(size_t length, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(length);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

uint64_t WalkBytes(StructureWalkFn walk, const std::vector<uint8_t>& bytes, size_t limit) {
  MemoryByteWindow window(bytes.data(), std::min(limit, bytes.size()));
  return walk(window);
}

struct WalkCase {
  const char* file;
  StructureWalkFn walk;
};

const WalkCase kSampleWalks[] = {
    {"sample.mp3", WalkMp3},        {"bare.mp3", WalkMp3},
    {"bare320.mp3", WalkMp3},       {"sample.mp2", WalkMp3},
    {"sample.flv", WalkFlv},        {"sample.rm", WalkRealMedia},
    {"sample.tif", WalkTiff},       {"striped.tif", WalkTiff},
    {"sample.psd", WalkPhotoshop},  {"sample.ogg", WalkOgg},
    {"sample.opus.ogg", WalkOgg},   {"sample.flac", WalkFlac},
    {"sample.aiff", WalkAiff},      {"sample.webp", WalkWebP},
    {"sample_lossy.webp", WalkWebP},
};

TEST(FormatWalks, RealSamplesFollowedByNoiseOrZeros) {
  REQUIRE_FIXTURE(SamplePath("sample.mp3"));
  std::vector<std::string> missing;
  for (const WalkCase& c : kSampleWalks) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> file;
    if (!test_support::ReadWholeFile(SamplePath(c.file), &file)) {
      missing.push_back(c.file);
      continue;
    }
    for (int tail = 0; tail < 2; ++tail) {
      std::vector<uint8_t> bytes = file;
      const std::vector<uint8_t> after = tail == 0 ? Noise(70000, 5) : std::vector<uint8_t>(4096, 0);
      bytes.insert(bytes.end(), after.begin(), after.end());
      EXPECT_EQ(WalkBytes(c.walk, bytes, bytes.size()), file.size()) << "tail " << tail;
    }
    // The window ends exactly with the file.
    EXPECT_EQ(WalkBytes(c.walk, file, file.size()), file.size());
  }
  EXPECT_TRUE(missing.empty()) << "samples not built: " << ::testing::PrintToString(missing);
}

// A placed file of the carving image: offset, length, SHA-256 and format.
struct Placed {
  uint64_t offset = 0;
  uint64_t length = 0;
  std::string sha256;
  std::string format;
  std::string name;
};

std::vector<Placed> LoadCarvingManifest() {
  std::vector<uint8_t> text;
  std::vector<Placed> placed;
  if (!test_support::ReadWholeFile(test_support::FixturePath("carving.img.manifest"), &text))
    return placed;
  std::istringstream lines(std::string(text.begin(), text.end()));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#' || line[0] == '%') continue;
    std::istringstream fields(line);
    Placed p;
    std::string offset, length;
    std::getline(fields, offset, '\t');
    std::getline(fields, length, '\t');
    std::getline(fields, p.sha256, '\t');
    std::getline(fields, p.format, '\t');
    std::getline(fields, p.name, '\t');
    p.offset = std::stoull(offset);
    p.length = std::stoull(length);
    placed.push_back(p);
  }
  return placed;
}

TEST(FormatWalks, EveryFileOfTheCarvingImageComesBackByteIdentical) {
  const std::u16string imagePath = test_support::FixturePath("carving.img");
  REQUIRE_FIXTURE(imagePath);
  std::vector<uint8_t> image;
  ASSERT_TRUE(test_support::ReadWholeFile(imagePath, &image));
  const std::vector<Placed> placed = LoadCarvingManifest();
  ASSERT_FALSE(placed.empty());
  const std::map<std::string, StructureWalkFn> walks = {
      {"mp3", WalkMp3},        {"flv", WalkFlv},   {"rm", WalkRealMedia}, {"tif", WalkTiff},
      {"psd", WalkPhotoshop},  {"ogg", WalkOgg},   {"flac", WalkFlac},    {"aiff", WalkAiff},
      {"webp", WalkWebP},
  };
  std::map<std::string, int> walked;
  for (const Placed& p : placed) {
    const auto walk = walks.find(p.format);
    if (walk == walks.end()) continue;
    SCOPED_TRACE(p.name);
    ASSERT_LE(p.offset + p.length, image.size());
    // The window runs from the file's start to the end of the image.
    MemoryByteWindow window(image.data() + p.offset, image.size() - p.offset);
    const uint64_t length = walk->second(window);
    ASSERT_EQ(length, p.length);
    EXPECT_EQ(test_support::Sha256Hex(image.data() + p.offset, length), p.sha256);
    ++walked[p.format];
  }
  // Every walk met at least one real file.
  for (const auto& [format, walk] : walks) EXPECT_GT(walked[format], 0) << format;
}

// Cut, damaged and hostile copies of the real samples: a walk never claims
// more than its window, never reads outside it (the sanitizer build checks)
// and always ends.
TEST(FormatWalks, CutAndDamagedFilesStayInsideTheWindow) {
  REQUIRE_FIXTURE(SamplePath("sample.mp3"));
  std::mt19937 random(17);
  for (const WalkCase& c : kSampleWalks) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> file;
    if (!test_support::ReadWholeFile(SamplePath(c.file), &file)) continue;
    // Cut: the walk fails or stops at a structure boundary inside the cut.
    for (size_t cut = 0; cut < file.size(); cut += 1 + cut / 8) {
      const std::vector<uint8_t> prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
      EXPECT_LE(WalkBytes(c.walk, prefix, prefix.size()), cut);
    }
    // Damage: random bytes overwritten, often in the headers.
    for (int variant = 0; variant < 200; ++variant) {
      std::vector<uint8_t> damaged = file;
      for (int i = 0; i < 4; ++i) {
        const size_t at = variant % 2 ? random() % std::min<size_t>(damaged.size(), 256)
                                      : random() % damaged.size();
        damaged[at] = static_cast<uint8_t>(random());
      }
      EXPECT_LE(WalkBytes(c.walk, damaged, damaged.size()), damaged.size());
    }
  }
  // Nothing at all, zeros and noise.
  const std::vector<uint8_t> zeros(65536, 0);
  const std::vector<uint8_t> noise = Noise(65536, 3);
  for (const WalkCase& c : kSampleWalks) {
    EXPECT_EQ(WalkBytes(c.walk, zeros, 0), 0u) << c.file;
    EXPECT_EQ(WalkBytes(c.walk, zeros, zeros.size()), 0u) << c.file;
    EXPECT_EQ(WalkBytes(c.walk, noise, noise.size()), 0u) << c.file;
  }
}

// Cases no encoder writes, built from real samples with documented patches.
TEST(FormatWalks, HostileLengthsAndLoops) {
  REQUIRE_FIXTURE(SamplePath("sample.tif"));
  std::vector<uint8_t> tiff;
  ASSERT_TRUE(test_support::ReadWholeFile(SamplePath("sample.tif"), &tiff));
  ASSERT_EQ(tiff[0], 'I');  // little-endian; the first IFD's offset at 4
  uint32_t first = 0;
  std::memcpy(&first, tiff.data() + 4, 4);
  uint16_t entries = 0;
  std::memcpy(&entries, tiff.data() + first, 2);
  // The first IFD names itself as the next one: a loop, walked once.
  std::vector<uint8_t> looped = tiff;
  std::memcpy(looped.data() + first + 2 + 12 * entries, &first, 4);
  EXPECT_EQ(WalkBytes(WalkTiff, looped, looped.size()), tiff.size());
  // A strip beyond the window: no length from the walk.
  std::vector<uint8_t> far = tiff;
  for (uint16_t i = 0; i < entries; ++i) {
    uint8_t* entry = far.data() + first + 2 + 12 * i;
    if (entry[0] == 0x11 && entry[1] == 0x01) {  // StripOffsets (273)
      const uint32_t beyond = 0x7FFFFFF0;
      std::memcpy(entry + 4, "\x01\x00\x00\x00", 4);  // one strip, its offset in the entry
      std::memcpy(entry + 8, &beyond, 4);
    }
  }
  EXPECT_EQ(WalkBytes(WalkTiff, far, far.size()), 0u);

  // An Ogg page whose CRC does not match ends the file before it.
  std::vector<uint8_t> ogg;
  ASSERT_TRUE(test_support::ReadWholeFile(SamplePath("sample.ogg"), &ogg));
  const size_t firstPage = 27 + ogg[26] + ogg[27];  // one segment on the first page
  ASSERT_EQ(ogg[26], 1);
  std::vector<uint8_t> badCrc = ogg;
  badCrc[firstPage + 22] ^= 0xFF;
  EXPECT_EQ(WalkBytes(WalkOgg, badCrc, badCrc.size()), firstPage);

  // A FORM length past the window, and a chunk length that overruns it.
  std::vector<uint8_t> aiff;
  ASSERT_TRUE(test_support::ReadWholeFile(SamplePath("sample.aiff"), &aiff));
  std::vector<uint8_t> huge = aiff;
  std::memset(huge.data() + 4, 0xFF, 4);
  EXPECT_EQ(WalkBytes(WalkAiff, huge, huge.size()), 0u);
  std::vector<uint8_t> overrun = aiff;
  std::memset(overrun.data() + 16, 0x7F, 4);  // the first chunk's length
  EXPECT_EQ(WalkBytes(WalkAiff, overrun, overrun.size()), 0u);

  // An FLV tag whose back pointer disagrees ends the walk at that tag.
  std::vector<uint8_t> flv;
  ASSERT_TRUE(test_support::ReadWholeFile(SamplePath("sample.flv"), &flv));
  const size_t firstTag = 9 + 4;
  const size_t firstBody = (flv[firstTag + 1] << 16) | (flv[firstTag + 2] << 8) | flv[firstTag + 3];
  std::vector<uint8_t> broken = flv;
  broken[firstTag + 11 + firstBody + 3] ^= 0x01;
  EXPECT_EQ(WalkBytes(WalkFlv, broken, broken.size()), 0u);
}

// An MP3 ending with an APE tag (header, one item, footer) and an ID3v1
// tag: the tags belong to the file. No encoder here writes APE tags, so the
// tag is built after a real bare MP3.
TEST(FormatWalks, Mp3WithApeAndId3v1Tags) {
  REQUIRE_FIXTURE(SamplePath("bare.mp3"));
  std::vector<uint8_t> mp3;
  ASSERT_TRUE(test_support::ReadWholeFile(SamplePath("bare.mp3"), &mp3));
  const std::string item = std::string("\x05\0\0\0\0\0\0\0Title\0", 14) + "Carve";
  auto apeHeaderOrFooter = [&](bool header) {
    std::string block = "APETAGEX";
    const uint32_t fields[4] = {2000, static_cast<uint32_t>(item.size() + 32), 1,
                                (1u << 31) | (header ? 1u << 29 : 0)};
    block.append(reinterpret_cast<const char*>(fields), 16);  // little-endian fields
    block.append(8, '\0');
    return block;
  };
  std::string tags = apeHeaderOrFooter(true) + item + apeHeaderOrFooter(false);
  tags += "TAG" + std::string(125, ' ');
  std::vector<uint8_t> tagged = mp3;
  tagged.insert(tagged.end(), tags.begin(), tags.end());
  const std::vector<uint8_t> noise = Noise(4096, 9);
  std::vector<uint8_t> bytes = tagged;
  bytes.insert(bytes.end(), noise.begin(), noise.end());
  EXPECT_EQ(WalkBytes(WalkMp3, bytes, bytes.size()), tagged.size());
  // An APE tag stating more than the window holds is left out.
  std::vector<uint8_t> overlong = mp3;
  std::string footer = apeHeaderOrFooter(false);
  footer[12] = '\x7F';
  overlong.insert(overlong.end(), footer.begin(), footer.end());
  EXPECT_EQ(WalkBytes(WalkMp3, overlong, overlong.size()), mp3.size());
}

// Two bare MP3 streams of the same rate back to back: the second one's
// encoder header ends the first.
TEST(FormatWalks, Mp3FollowedDirectlyByAnotherMp3EndsWhereTheNextBegins) {
  REQUIRE_FIXTURE(SamplePath("bare320.mp3"));
  std::vector<uint8_t> first, second;
  ASSERT_TRUE(test_support::ReadWholeFile(SamplePath("bare320.mp3"), &first));
  ASSERT_TRUE(test_support::ReadWholeFile(SamplePath("sample.mp3"), &second));
  std::vector<uint8_t> both = first;
  both.insert(both.end(), first.begin(), first.end());
  EXPECT_EQ(WalkBytes(WalkMp3, both, both.size()), first.size());
  both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(WalkBytes(WalkMp3, both, both.size()), first.size());
}

}  // namespace
