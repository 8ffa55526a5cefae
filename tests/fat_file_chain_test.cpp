#include "engines/fat/fat_file_chain.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/test_support.h"

namespace {

constexpr uint32_t kCluster = 512;

std::vector<uint8_t> ReadFixtureFile(const std::string& relative) {
  std::ifstream in(platform::Utf16ToUtf8(test_support::FixturePath(relative)), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A cluster area of `clusters` clusters of 512 bytes from sector 0 (cluster
// 2 first), filled with noise and then with the given pieces, written to a
// temporary image.
class ClusterImage {
 public:
  explicit ClusterImage(uint32_t clusters) : bytes_(uint64_t{clusters} * kCluster) {
    std::mt19937 noise(7);
    for (uint8_t& b : bytes_) b = static_cast<uint8_t>(noise());
  }
  ~ClusterImage() { CloseSource(source_); }

  // Puts `length` bytes of `data` from `offset` into the clusters from `first` on.
  void Put(uint32_t first, const std::vector<uint8_t>& data, size_t offset, size_t length) {
    std::copy_n(data.begin() + static_cast<ptrdiff_t>(offset), length,
                bytes_.begin() + static_cast<ptrdiff_t>(uint64_t(first - 2) * kCluster));
  }

  FatClusterArea Open() {
    const std::u16string path =
        platform::JoinPath(test_support::MakeTempFolder("chain"), u"clusters.img");
    std::ofstream(platform::Utf16ToUtf8(path), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
    EXPECT_EQ(OpenImageSource(source_, path), 0);
    FatClusterArea area;
    area.source = &source_;
    area.bytesPerSector = 512;
    area.clusterTwoSector = 0;
    area.sectorsPerCluster = 1;
    area.lastCluster = static_cast<uint32_t>(bytes_.size() / kCluster) + 1;
    return area;
  }

 private:
  std::vector<uint8_t> bytes_;
  SectorSource source_;
};

// The clusters of a chain as the file they hold.
std::vector<uint8_t> Assemble(const FatClusterArea& area, const std::vector<uint32_t>& clusters,
                              size_t size) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> cluster(kCluster);
  for (const uint32_t c : clusters) {
    uint32_t got = 0;
    ReadSectors(*area.source, cluster.data(), c - 2, 1, 512, &got);
    out.insert(out.end(), cluster.begin(), cluster.end());
  }
  out.resize(size);
  return out;
}

}  // namespace

// A JPEG stored in three fragments with noise and free data between them
// comes back whole, validated; a claim of more data than follows its start
// ends unvalidated with the guess, and so does a start with nothing of its
// kind after it.
TEST(FatFileChain, FragmentsFoundByTheirStructure) {
  const std::vector<uint8_t> jpeg = ReadFixtureFile("media/Holiday Photo 2021.JPG");
  if (jpeg.empty()) GTEST_SKIP() << "fixtures not built";
  const size_t clusters = (jpeg.size() + kCluster - 1) / kCluster;
  const size_t first = clusters / 3, second = clusters / 3;
  ClusterImage image(static_cast<uint32_t>(clusters + 200));
  image.Put(10, jpeg, 0, first * kCluster);
  image.Put(static_cast<uint32_t>(10 + first + 7), jpeg, first * kCluster, second * kCluster);
  image.Put(static_cast<uint32_t>(10 + first + 7 + second + 30), jpeg, (first + second) * kCluster,
            jpeg.size() - (first + second) * kCluster);
  const FatClusterArea area = image.Open();
  const ClusterFreeFn everyCluster = [](uint32_t) { return true; };

  const DeletedFileChain found = FindDeletedFileChain(area, everyCluster, 10, jpeg.size());
  EXPECT_EQ(found.check, ChainCheck::Validated);
  EXPECT_EQ(Assemble(area, found.clusters, jpeg.size()), jpeg);

  // Clusters in use are stepped over by the guess.
  const ClusterFreeFn gapsInUse = [&](uint32_t c) {
    return c < 10 + first || (c >= 10 + first + 7 && c < 10 + first + 7 + second) ||
           c >= 10 + first + 7 + second + 30;
  };
  const DeletedFileChain stepped = FindDeletedFileChain(area, gapsInUse, 10, jpeg.size());
  EXPECT_EQ(stepped.check, ChainCheck::Validated);
  EXPECT_EQ(Assemble(area, stepped.clusters, jpeg.size()), jpeg);

  const DeletedFileChain tooLong = FindDeletedFileChain(area, everyCluster, 10, 64u << 20);
  EXPECT_EQ(tooLong.check, ChainCheck::NotValidated);
  EXPECT_EQ(tooLong.clusters.front(), 10u);

  const DeletedFileChain noise = FindDeletedFileChain(area, everyCluster, 3, jpeg.size());
  EXPECT_EQ(noise.check, ChainCheck::None);
  EXPECT_EQ(noise.clusters.size(), clusters);
}
