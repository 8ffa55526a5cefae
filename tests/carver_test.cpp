// The carving engine driven the way the composite deep scan drives it:
// every sector in ascending order, 64 KiB at a time, skipping what a carved
// file consumed. The image is built here from real media (encoders' output
// under the fixture folder) placed at sector offsets with noise, zeros or
// nothing between them and noise or zeros in the slack of each last sector.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "carving/file_type_recovery.h"
#include "platform/platform.h"
#include "scanlog/scan_history.h"
#include "storage/sector_source.h"
#include "tests/fixture_support.h"
#include "tests/sha256.h"
#include "tests/test_support.h"

namespace {

// Sector size used for every image in this file; entry sectors, fixture positions and consumption
// counts are all byte offsets divided by 512.
constexpr uint32_t kSector = 512;
// 65536 / 512 = 128 sectors per read, matching the 64 KiB chunks the composite pass reads.
constexpr uint32_t kChunkSectors = 65536 / kSector;

// Switches to a new data folder and then reloads the scan history, so each test's carve log starts
// empty and entries carved by earlier tests cannot show up in ListFolder or in the counts.
void FreshLogs() {
  test_support::UseFreshDataFolder();
  ReloadScanHistory();
}

// One fixture as placed in an image: the test fills bytes before building, and MediaImage::Build
// fills sector with where the file starts.
struct Placed {
  std::string fixture;
  std::string extension;   // of the carved name
  // For these types CarveSector leaves consumption at one sector (EngineBehaviour checks this for
  // a BMP), so the pass goes on through their data; the junk check below accepts entries strictly
  // inside such files.
  bool oneSectorConsumed;  // header-length types: the pass looks inside them
  uint64_t sector = 0;
  std::vector<uint8_t> bytes;
};

// Media with an exact-length walk (or an exact header length), and the
// extension their type's first row gives.
const std::pair<const char*, const char*> kMedia[] = {
    {"carve_media/progressive.jpg", "jpg"},
    {"carve_media/exif_thumbnail.jpg", "jpg"},
    {"carve_media/clip.ts", "ts"},
    {"carve_media/clip.m2ts", "mts"},
    {"carve_media/clip.mxf", "mxf"},
    {"carve_media/tone.mp2", "mp2"},
    {"carve_media/picture.pcx", "pcx"},
    {"carve_media/palette.pcx", "pcx"},
    {"carve_media/picture.tga", "tga"},
    {"carve_media/rle.tga", "tga"},
    {"carve_media/icons.ico", "ico"},
    {"carve_media/picture.png", "png"},
    {"carve_media/picture.gif", "gif"},
    {"carve_media/moov_at_end.mp4", "mp4"},
    {"carve_media/faststart.mp4", "mp4"},
    {"carve_media/clip.mov", "mov"},
    {"carve_media/clip.3gp", "3gp"},
    {"carve_media/clip.mkv", "mkv"},
    {"carve_media/live.mkv", "mkv"},
    {"carve_media/clip.avi", "avi"},
    {"carve_media/voice.wav", "wav"},
    {"media/IMG_0001.JPG", "jpg"},
    {"media/Holiday Photo 2021.JPG", "jpg"},
    {"media/TINY.PNG", "png"},
    {"media/DOT.PNG", "png"},
    {"media/ICON.GIF", "gif"},
    {"media/DOT.GIF", "gif"},
    {"media/big picture.bmp", "bmp"},
    {"media/BEEP.WAV", "wav"},
    {"media/Tone Stereo.wav", "wav"},
    {"media/Clip Movie.mp4", "mp4"},
    {"media/Old Clip.avi", "avi"},
    {"media/Long Video Recording.mp4", "mp4"},
    {"samples/sample.jpg", "jpg"},
    {"samples/exif_sample.jpg", "jpg"},
    {"samples/im_sample.jpg", "jpg"},
    {"samples/sample.png", "png"},
    {"samples/sample.gif", "gif"},
    {"samples/sample.bmp", "bmp"},
    {"samples/sample.mp4", "mp4"},
    {"samples/sample.mov", "mov"},
    {"samples/sample.3gp", "3gp"},
    {"samples/sample.avi", "avi"},
    {"samples/sample.mkv", "mkv"},
    {"samples/sample.wav", "wav"},
};

// Only sets oneSectorConsumed; an extension missing from this list makes any entry the pass finds
// inside that file count as junk.
bool IsHeaderLengthExtension(const std::string& extension) {
  return extension == "wav" || extension == "avi" || extension == "bmp" || extension == "ico";
}

// Lays the files out: before each a gap of noise, of zeros, or nothing (the
// file follows the previous one directly), in turn; the slack after each
// file's last byte is noise or zeros.
class MediaImage {
 public:
  // Writes the laid-out bytes to media.img in a new temporary folder and returns whether the write
  // worked; the fixed seed makes the layout the same on every run.
  bool Build(std::vector<Placed>* files) {
    std::mt19937 random(20261212);
    // Appends count bytes from the one generator, so every call advances the same sequence.
    auto noise = [&](size_t count) {
      for (size_t i = 0; i < count; ++i) bytes_.push_back(static_cast<uint8_t>(random()));
    };
    // Three sectors of leading noise, so no fixture starts at sector 0.
    noise(3 * kSector);
    for (size_t i = 0; i < files->size(); ++i) {
      Placed& file = (*files)[i];
      // Gaps are 1 to 40 sectors; the number is drawn even for i % 3 == 2, where no gap is written
      // and the file follows the previous file's slack directly.
      const size_t gapSectors = 1 + random() % 40;
      if (i % 3 == 0) noise(gapSectors * kSector);
      if (i % 3 == 1) bytes_.resize(bytes_.size() + gapSectors * kSector, 0);
      // bytes_ is always a whole number of sectors here (three noise sectors, whole-sector gaps,
      // padded slack), so this division is exact and each file starts on a sector boundary.
      file.sector = bytes_.size() / kSector;
      bytes_.insert(bytes_.end(), file.bytes.begin(), file.bytes.end());
      // Bytes up to the next sector boundary; the outer % makes it 0 when the file already ends on
      // one. Example: 1000 bytes in the image gives 512 - 488 = 24; 1024 bytes gives 512 % 512 =
      // 0.
      const size_t slack = (kSector - bytes_.size() % kSector) % kSector;
      // Slack alternates every file while the gap kind cycles every three, so over six files each
      // gap kind is followed by both noise and zero slack.
      if (i % 2 == 0)
        noise(slack);
      else
        bytes_.resize(bytes_.size() + slack, 0);
    }
    // Trailing noise, so the last file's walk has data after it like every other file.
    noise(5 * kSector);
    folder_ = test_support::MakeTempFolder("carve");
    path_ = platform::JoinPath(folder_, u"media.img");
    return test_support::WriteWholeFile(path_, bytes_);
  }
  // Removes the folder only if Build got as far as creating it.
  ~MediaImage() {
    if (!folder_.empty()) platform::DeleteTree(folder_);
  }
  const std::u16string& path() const { return path_; }
  const std::u16string& folder() const { return folder_; }
  uint64_t sectors() const { return bytes_.size() / kSector; }

 private:
  std::vector<uint8_t> bytes_;
  std::u16string folder_, path_;
};

// The composite's pass: 64 KiB chunks, each sector offered in turn, the
// consumed sectors skipped (also past the chunk's end).
int32_t DrivePass(CFileTypeRecovery& carver, const SectorSource& source, uint64_t total,
                  uint64_t* filesFound) {
  // One chunk of 128 sectors.
  std::vector<uint8_t> buffer(65536);
  uint64_t next = 0;
  while (next < total) {
    // The last chunk may be short: 300 sectors read as 128, 128 and 44.
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(kChunkSectors, total - next));
    uint32_t read = 0;
    // A short read is treated as a fault, like a failing read.
    if (ReadSectors(source, buffer.data(), next, count, kSector, &read) != 0 || read != count)
      return kErrorReadFault;
    uint64_t i = 0;
    while (i < count) {
      // Preset to 1 for each sector; the carver may raise it to the carved file's length in
      // sectors.
      uint64_t consumed = 1;
      const int32_t result =
          carver.CarveSector(kSector, buffer.data() + i * kSector, kSector, next + i, next + i,
                             total, -1, &source, &consumed, filesFound);
      if (result == ScanCancelled) return result;
      // i can pass count when a carved file runs beyond this chunk; next += i then starts the next
      // read at the sector after that file, so its sectors are never offered.
      i += consumed;
    }
    next += i;
  }
  return 0;
}

std::string HashOf(const std::u16string& path) { return test_support::Sha256OfFile(path); }

// Every placed fixture must be carved at its start sector with its exact size and must restore to
// bytes with the same SHA-256.
TEST(Carver, RealMediaComeBackByteIdentical) {
  std::vector<Placed> files;
  for (const auto& media : kMedia) {
    Placed file{media.first, media.second, IsHeaderLengthExtension(media.second), 0, {}};
    const std::u16string path = test_support::FixturePath(file.fixture);
    REQUIRE_FIXTURE(path);
    ASSERT_TRUE(test_support::ReadWholeFile(path, &file.bytes)) << file.fixture;
    files.push_back(std::move(file));
  }
  FreshLogs();
  MediaImage image;
  ASSERT_TRUE(image.Build(&files));
  CFileTypeRecovery carver;
  // Volume tag 'K' is later expected on every entry.
  ASSERT_EQ(carver.OpenImage(image.path().c_str(), 'K'), 0);
  carver.ResetCarveState();
  SectorSource pass;
  ASSERT_EQ(OpenImageSource(pass, image.path()), 0);
  uint64_t found = 0;
  ASSERT_EQ(DrivePass(carver, pass, image.sectors(), &found), 0);
  // The pass's source is closed before listing and restoring.
  CloseSource(pass);

  std::vector<FoundEntry> entries;
  ASSERT_EQ(carver.ListFolder(nullptr, 0, &entries), 0);
  // The count reported during the pass must agree with both the listed entries and GetEntryCount.
  EXPECT_EQ(entries.size(), found);
  EXPECT_EQ(carver.GetEntryCount(), found);
  std::map<uint64_t, FoundEntry> bySector;
  // Keyed by start sector; a second entry at the same sector would replace the first.
  for (const FoundEntry& entry : entries) bySector[+entry.entrySector] = entry;

  const std::u16string out = platform::JoinPath(image.folder(), u"out");
  int identical = 0;
  for (const Placed& file : files) {
    SCOPED_TRACE(file.fixture);
    const auto hit = bySector.find(file.sector);
    ASSERT_NE(hit, bySector.end()) << "not carved";
    const FoundEntry& entry = hit->second;
    // Names are the start sector and the extension, e.g. a JPEG at sector 1234 is "1234.jpg".
    EXPECT_EQ(std::string(entry.name), std::to_string(file.sector) + "." + file.extension);
    EXPECT_EQ(+entry.engineKind, 4u);
    EXPECT_EQ(+entry.clusterBytes, -1);
    EXPECT_EQ(+entry.volumeTag, 'K');
    EXPECT_EQ(+entry.size, file.bytes.size());
    const std::u16string target = platform::JoinPath(out, platform::Utf8ToUtf16(entry.name));
    ASSERT_EQ(carver.Restore(&entry, target.c_str(), 0), 0);
    const std::string hash = HashOf(target);
    EXPECT_EQ(hash, test_support::Sha256Hex(file.bytes));
    // Counted as well, so the final check reports how many of all files matched.
    identical += hash == test_support::Sha256Hex(file.bytes);
  }
  EXPECT_EQ(identical, static_cast<int>(files.size()));

  // Anything else carved lies inside a file whose data the pass looks into.
  for (const FoundEntry& entry : entries) {
    const uint64_t sector = entry.entrySector;
    bool placed = false, inside = false;
    for (const Placed& file : files) {
      // One past the last sector the file touches, rounding up: 1000 bytes at sector 10 give (1000
      // + 511) / 512 = 2, so end is 12.
      const uint64_t end = file.sector + (file.bytes.size() + kSector - 1) / kSector;
      placed = placed || file.sector == sector;
      // Only sectors strictly after the start and before end count, and only in header-length
      // files.
      inside = inside || (file.oneSectorConsumed && sector > file.sector && sector < end);
    }
    EXPECT_TRUE(placed || inside) << "junk: " << entry.name << " size " << +entry.size;
  }
}

// A deep scan's results come back through search and preview.
TEST(Carver, SearchAndPreviewOfCarvedFiles) {
  std::vector<Placed> files;
  for (const char* name : {"carve_media/progressive.jpg", "carve_media/voice.wav"}) {
    // The extension stays empty because names are not checked in this test.
    Placed file{name, "", false, 0, {}};
    const std::u16string path = test_support::FixturePath(name);
    REQUIRE_FIXTURE(path);
    ASSERT_TRUE(test_support::ReadWholeFile(path, &file.bytes));
    files.push_back(std::move(file));
  }
  FreshLogs();
  MediaImage image;
  ASSERT_TRUE(image.Build(&files));
  CFileTypeRecovery carver;
  ASSERT_EQ(carver.OpenImage(image.path().c_str(), 3), 0);
  SectorSource pass;
  ASSERT_EQ(OpenImageSource(pass, image.path()), 0);
  uint64_t found = 0;
  ASSERT_EQ(DrivePass(carver, pass, image.sectors(), &found), 0);
  CloseSource(pass);
  // Exactly two: the pass found nothing more, not even inside the WAV it looks into.
  ASSERT_EQ(found, 2u);

  std::vector<SearchHit> hits;
  // Only the JPEG's name contains "jpg", so the search returns one hit.
  EXPECT_EQ(carver.Search(u"jpg", &hits), 1);
  ASSERT_EQ(hits.size(), 1u);
  for (const Placed& file : files) {
    std::vector<FoundEntry> entries;
    carver.ListFolder(nullptr, 0, &entries);
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const FoundEntry& e) {
      return e.entrySector == file.sector;
    });
    ASSERT_NE(entry, entries.end());
    char16_t previewPath[260] = {};
    uint32_t bytes = 0;
    // With no memory buffer the entry is extracted to a file whose path comes back in previewPath;
    // its hash must match the whole fixture.
    ASSERT_EQ(carver.ExtractForPreview(&*entry, previewPath, nullptr, &bytes, nullptr, nullptr), 0);
    EXPECT_EQ(HashOf(previewPath), test_support::Sha256Hex(file.bytes)) << file.fixture;
    // Into memory, cut to the caller's buffer.
    FoundEntry unnamed = *entry;
    SetEntryNameAnsi(unnamed, "noextension");
    std::vector<uint8_t> memory(1000);
    bytes = 1000;
    ASSERT_EQ(
        carver.ExtractForPreview(&unnamed, previewPath, memory.data(), &bytes, nullptr, nullptr),
        0);
    EXPECT_EQ(bytes, 1000u);
    EXPECT_TRUE(std::equal(memory.begin(), memory.end(), file.bytes.begin()));
  }
}

// -1 in both fields means the callback was never called.
struct FileReports {
  int calls = 0;
  int32_t lastPercent = -1;
  int32_t lastError = -1;
};

// Records each report; the third integer and the string are ignored.
int32_t VARNELLE_CALLBACK RecordFile(void* user, int32_t percent, int32_t, int32_t error,
                                     const char16_t*) {
  auto* reports = static_cast<FileReports*>(user);
  ++reports->calls;
  reports->lastPercent = percent;
  reports->lastError = error;
  return 0;
}

// The engine's own rules: names, consumption, the flat list, restoration of
// a run of sectors cut to the recorded size.
TEST(Carver, EngineBehaviour) {
  const std::u16string jpegPath = test_support::FixturePath("media/IMG_0001.JPG");
  const std::u16string bmpPath = test_support::FixturePath("media/big picture.bmp");
  REQUIRE_FIXTURE(jpegPath);
  REQUIRE_FIXTURE(bmpPath);
  std::vector<uint8_t> jpeg, bmp;
  ASSERT_TRUE(test_support::ReadWholeFile(jpegPath, &jpeg));
  ASSERT_TRUE(test_support::ReadWholeFile(bmpPath, &bmp));
  FreshLogs();
  CFileTypeRecovery carver;
  // Setting a search callback before any image is open is refused.
  EXPECT_EQ(carver.SetSearchCallback(nullptr, nullptr), kErrorInvalidParameter) << "before open";

  // JPEG at sector 5000, BMP at sector 100, a PDF at sector 50.
  std::vector<uint8_t> image(5000 * kSector + jpeg.size() + 4 * kSector, 0);
  std::copy(jpeg.begin(), jpeg.end(), image.begin() + 5000 * kSector);
  std::copy(bmp.begin(), bmp.end(), image.begin() + 100 * kSector);
  const char pdf[] = "%PDF-1.4\n";
  // Only the nine bytes of "%PDF-1.4\n", without the string's terminating zero.
  std::copy(pdf, pdf + 9, image.begin() + 50 * kSector);
  const std::u16string folder = test_support::MakeTempFolder("engine");
  const std::u16string path = platform::JoinPath(folder, u"engine.img");
  ASSERT_TRUE(test_support::WriteWholeFile(path, image));
  ASSERT_EQ(carver.OpenImage(path.c_str(), 9), 0);
  SectorSource source;
  ASSERT_EQ(OpenImageSource(source, path), 0);

  uint64_t consumed = 1, found = 0;
  const uint8_t* at = image.data();
  // The PDF header at sector 50 is refused with kErrorInvalidParameter, leaving consumed and found
  // as they were.
  EXPECT_EQ(carver.CarveSector(kSector, at + 50 * kSector, kSector, 50, 50, 6000, -1, &source,
                               &consumed, &found),
            kErrorInvalidParameter);
  EXPECT_EQ(consumed, 1u);
  EXPECT_EQ(found, 0u);
  EXPECT_EQ(carver.CarveSector(kSector, at + 100 * kSector, kSector, 100, 100, 6000, -1, &source,
                               &consumed, &found),
            0);
  EXPECT_EQ(consumed, 1u) << "the pass looks inside a BMP";
  EXPECT_EQ(carver.CarveSector(kSector, at + 5000 * kSector, kSector, 5000, 5000, 6000, -1, &source,
                               &consumed, &found),
            0);
  // Consumption rounds the JPEG up to whole sectors; found then counts the BMP and the JPEG.
  EXPECT_EQ(consumed, (jpeg.size() + kSector - 1) / kSector);
  EXPECT_EQ(found, 2u);
  CloseSource(source);

  std::vector<FoundEntry> entries;
  ASSERT_EQ(carver.ListFolder(nullptr, 0, &entries), 0);
  ASSERT_EQ(entries.size(), 2u);
  // The order of ListFolder's entries is not relied on.
  const FoundEntry jpegEntry = entries[0].entrySector == 5000 ? entries[0] : entries[1];
  EXPECT_STREQ(jpegEntry.name, "5000.jpg");
  EXPECT_EQ(+jpegEntry.size, jpeg.size());
  EXPECT_EQ(+jpegEntry.dataIntact, 1u);
  std::vector<FoundEntry> none;
  // Asking for children of an entry, or passing 1 instead of 0, lists nothing: carved entries form
  // one flat list.
  EXPECT_EQ(carver.ListFolder(&jpegEntry, 0, &none), 0);
  EXPECT_EQ(carver.ListFolder(nullptr, 1, &none), 0);
  EXPECT_TRUE(none.empty());
  uint32_t count = 0;
  EXPECT_EQ(carver.CountFiles(nullptr, 0, &count), 0);
  EXPECT_EQ(count, 2u);
  char16_t pathBuffer[8] = {u'x', 0};
  // The call succeeds yet leaves the buffer's first character as it was.
  EXPECT_EQ(carver.GetEntryPath(&jpegEntry, pathBuffer, 8), 0);
  EXPECT_EQ(pathBuffer[0], u'x');

  // A run of 1,000 bytes: two sectors read, exactly 1,000 bytes written.
  FileReports reports;
  carver.SetCallbacks(nullptr, RecordFile, &reports, 100);
  FoundEntry part = jpegEntry;
  // Restores from sector 5000 but writes only the recorded 1000 bytes, although 1000 = 512 + 488
  // needs two sectors read.
  part.size = 1000;
  const std::u16string partPath = platform::JoinPath(folder, u"out/part.jpg");
  ASSERT_EQ(carver.Restore(&part, partPath.c_str(), 0), 0);
  std::vector<uint8_t> written;
  ASSERT_TRUE(test_support::ReadWholeFile(partPath, &written));
  EXPECT_TRUE(written == std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 1000));
  EXPECT_EQ(reports.lastPercent, 100);
  EXPECT_EQ(reports.lastError, 0);

  // Length 0: an empty file, and nothing reported.
  reports = FileReports();
  part.size = 0;
  const std::u16string emptyPath = platform::JoinPath(folder, u"out/empty.jpg");
  ASSERT_EQ(carver.Restore(&part, emptyPath.c_str(), 0), 0);
  ASSERT_TRUE(test_support::ReadWholeFile(emptyPath, &written));
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(reports.calls, 0);

  // Data beyond the source: the read's error, reported at 100.
  part.size = 4096;
  // Sector 2^30 lies far past the roughly 5000-sector image, so the read fails; Restore returns
  // that error and also passes it to the callback.
  part.entrySector = 1u << 30;
  EXPECT_EQ(carver.Restore(&part, partPath.c_str(), 0), kErrorInvalidParameter);
  EXPECT_EQ(reports.lastError, kErrorInvalidParameter);
  // A null entry is refused as well.
  EXPECT_EQ(carver.Restore(nullptr, partPath.c_str(), 0), kErrorInvalidParameter);
  platform::DeleteTree(folder);
}

// A JPEG start (SOI and a JFIF APP0) followed by zeros or by noise has no
// file behind it: it is counted as rejected, not offered. A real JPEG cut
// after its first kilobytes still is (its walk went past the first sector).
TEST(Carver, HeadersFollowedByNoStructureAreCountedNotOffered) {
  const std::u16string jpegPath = test_support::FixturePath("media/IMG_0001.JPG");
  REQUIRE_FIXTURE(jpegPath);
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(test_support::ReadWholeFile(jpegPath, &jpeg));
  // SOI, then an APP0 marker whose length 0x0010 covers 16 bytes, so the segment ends 20 bytes in,
  // where the next marker must start.
  const uint8_t header[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F',
                            0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
  std::vector<uint8_t> image(400 * kSector + jpeg.size(), 0);
  uint32_t seed = 7;
  // Sectors 20 to 29 get noise from a linear congruential generator, so the header at sector 20 is
  // followed by noise and the one at sector 10 by zeros.
  for (size_t i = 20 * kSector; i < 30 * kSector; ++i) {
    seed = seed * 1103515245u + 12345u;
    image[i] = static_cast<uint8_t>(seed >> 16);
  }
  for (const size_t sector : {10u, 20u}) {
    std::copy(std::begin(header), std::end(header), image.begin() + sector * kSector);
    // 0x5A at offset 20 means no 0xFF marker follows the APP0 segment.
    image[sector * kSector + sizeof header] = 0x5A;  // no marker where the next must be
  }
  // Only the first 3000 bytes at sector 100 with zeros after; this cut JPEG is still offered.
  std::copy_n(jpeg.begin(), 3000, image.begin() + 100 * kSector);  // cut, zeros after
  // The whole JPEG at sector 400 fills the image's end exactly.
  std::copy(jpeg.begin(), jpeg.end(), image.begin() + 400 * kSector);
  const std::u16string folder = test_support::MakeTempFolder("junk");
  const std::u16string path = platform::JoinPath(folder, u"junk.img");
  ASSERT_TRUE(test_support::WriteWholeFile(path, image));
  FreshLogs();
  CFileTypeRecovery carver;
  ASSERT_EQ(carver.OpenImage(path.c_str(), 9), 0);
  carver.ResetCarveState();
  SectorSource source;
  ASSERT_EQ(OpenImageSource(source, path), 0);
  uint64_t found = 0;
  ASSERT_EQ(DrivePass(carver, source, image.size() / kSector, &found), 0);
  CloseSource(source);
  std::vector<FoundEntry> entries;
  ASSERT_EQ(carver.ListFolder(nullptr, 0, &entries), 0);
  std::set<uint64_t> sectors;
  for (const FoundEntry& entry : entries) sectors.insert(+entry.entrySector);
  EXPECT_EQ(sectors, (std::set<uint64_t>{100, 400}));
  // The two bare headers, at sectors 10 and 20, are counted here instead of listed.
  EXPECT_EQ(carver.RejectedCandidates(), 2u);
  platform::DeleteTree(folder);
}

// A resumed scan reopens the same log and goes on counting from it.
TEST(Carver, ReopenContinuesTheLog) {
  const std::u16string jpegPath = test_support::FixturePath("samples/sample.jpg");
  REQUIRE_FIXTURE(jpegPath);
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(test_support::ReadWholeFile(jpegPath, &jpeg));
  FreshLogs();
  const std::u16string folder = test_support::MakeTempFolder("reopen");
  const std::u16string path = platform::JoinPath(folder, u"r.img");
  // Pads to whole sectors with one or two zero sectors more: 1000 bytes become (1 + 2) * 512 =
  // 1536.
  jpeg.resize((jpeg.size() / kSector + 2) * kSector, 0);
  ASSERT_TRUE(test_support::WriteWholeFile(path, jpeg));
  std::u16string logName;
  {
    CFileTypeRecovery carver;
    ASSERT_EQ(carver.OpenImage(path.c_str(), 1), 0);
    SectorSource source;
    ASSERT_EQ(OpenImageSource(source, path), 0);
    uint64_t consumed = 1, found = 0;
    ASSERT_EQ(
        carver.CarveSector(kSector, jpeg.data(), kSector, 0, 0, 10, -1, &source, &consumed, &found),
        0);
    CloseSource(source);
  }
  const std::u16string scanFolder = GetScanHistory().GetScanFolder();
  // Finds the file-type log in the current scan folder, giving the name to reopen.
  ASSERT_EQ(GetScanHistory().FindLogFile(kLogPrefixFileType, &logName, scanFolder), 0);
  CFileTypeRecovery resumed;
  // Reopens with the same image and the same volume tag 1 as the first OpenImage.
  ASSERT_EQ(resumed.ReopenCarverOnImage(kSector, path, logName, 1), 0);
  std::vector<FoundEntry> entries;
  ASSERT_EQ(resumed.ListFolder(nullptr, 0, &entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  // The entry comes back from the log with its name "0.jpg".
  EXPECT_STREQ(entries[0].name, "0.jpg");
  platform::DeleteTree(folder);
}

}  // namespace
