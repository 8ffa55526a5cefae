// The MBR and GPT readers on whole-disk images made by sfdisk and sgdisk,
// and on copies of them with documented patches (hostile tables).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "storage/partition_table.h"
#include "tests/fixture_support.h"
#include "tests/test_support.h"

namespace {

// Every image here and the reader call use 512-byte sectors: PatchedDisk's sector count, its seek
// offsets and the size of every patch all rest on this value.
constexpr uint32_t kSector = 512;

// Assembles the value byte by byte, least significant first, so the result does not depend on the
// host's byte order or on the alignment of p.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
// Writes least significant byte first, the mirror of Le32: for example, 1000000 (0x000F4240)
// becomes the bytes 40 42 0F 00.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Writes the low half at p and the high half at p + 4, which is the little-endian order of GPT's
// 64-bit fields.
void Put64(uint8_t* p, uint64_t v) {
  Put32(p, static_cast<uint32_t>(v));
  Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// A fixture disk image read sector by sector, with some sectors replaced.
class PatchedDisk {
 public:
  // The sector count comes from the file length by integer division, so a partial last sector is
  // never counted.
  explicit PatchedDisk(const std::u16string& path)
      : file_(platform::Utf16ToUtf8(path), std::ios::binary) {
    file_.seekg(0, std::ios::end);
    sectors_ = static_cast<uint64_t>(file_.tellg()) / kSector;
  }

  uint64_t sectors() const { return sectors_; }
  // Changes only the count the reader is given. Read's callback then refuses every LBA at or past
  // it, which makes the image look cut short while the file stays whole.
  void Truncate(uint64_t sectors) { sectors_ = sectors; }

  // A patch takes precedence over the file. Otherwise the buffer starts zeroed, so a read that
  // runs past the file's end leaves zeros rather than stale bytes.
  std::vector<uint8_t> Sector(uint64_t lba) {
    const auto patched = patches_.find(lba);
    if (patched != patches_.end()) return patched->second;
    std::vector<uint8_t> sector(kSector, 0);
    // Clears any end-of-file or failure state a previous read left behind; without this, the seek
    // and read below would do nothing once one read had hit the end.
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(lba * kSector));
    file_.read(reinterpret_cast<char*>(sector.data()), kSector);
    return sector;
  }
  // Replaces the whole sector, and later Sector calls return this copy. Read copies kSector bytes
  // from it, so the vector must hold at least that many.
  void Put(uint64_t lba, const std::vector<uint8_t>& sector) { patches_[lba] = sector; }
  // Changes one sector in place.
  void Patch(uint64_t lba, const std::function<void(uint8_t*)>& change) {
    // Reads through Sector, so patches of one LBA stack: a second Patch sees the first one's
    // change.
    std::vector<uint8_t> sector = Sector(lba);
    change(sector.data());
    Put(lba, sector);
  }

  PartitionTable Read() {
    // The reader sees the disk only through this callback, so ranges past sectors_ come back as
    // failed reads, not as zeros.
    const TableSectorReader read = [this](uint64_t lba, uint32_t count, uint8_t* buffer) {
      for (uint32_t i = 0; i < count; ++i) {
        // Checked per sector, so a request that straddles the end copies its in-range sectors and
        // then fails as a whole.
        if (lba + i >= sectors_) return false;
        const std::vector<uint8_t> sector = Sector(lba + i);
        // The offset is widened to 64 bits before multiplying, so a large count cannot overflow
        // 32-bit arithmetic.
        std::memcpy(buffer + uint64_t{i} * kSector, sector.data(), kSector);
      }
      return true;
    };
    // Passes sectors_, not the file length, so that Truncate takes effect.
    return ReadPartitionTable(read, sectors_, kSector);
  }

 private:
  std::ifstream file_;
  uint64_t sectors_ = 0;
  // Keyed by LBA. Each entry holds a whole replacement sector and is never written back to the
  // fixture.
  std::map<uint64_t, std::vector<uint8_t>> patches_;
};

// GPT patches keep the checksums right unless the case breaks them on
// purpose: the header's CRC after a header change, the array's CRC (and then
// the header's) after an entry change. The primary header is sector 1, its
// entries start at sector 2.
void ResealGptHeader(uint8_t* header) {
  // GPT's header CRC is computed with its own field at offset 16 set to zero. Without clearing it
  // first, the old CRC would be hashed into the new one.
  std::memset(header + 16, 0, 4);
  // The header's own size (offset 12) is clamped to one sector, so a damaged size cannot make
  // Crc32 read past the 512-byte buffer: a size of 92 hashes 92 bytes, one of 0xFFFFFFFF hashes
  // 512.
  const uint32_t headerBytes = Le32(header + 12);
  Put32(header + 16, Crc32(header, headerBytes <= kSector ? headerBytes : kSector));
}

// Gathers the primary entry array (sectors 2 to 33, 16384 bytes), changes entry `index` at 128
// bytes per entry, writes all 32 sectors back, then reseals the header. `index` must stay below
// 128.
void PatchGptEntry(PatchedDisk& disk, uint32_t index, const std::function<void(uint8_t*)>& change) {
  std::vector<uint8_t> array;
  for (uint64_t lba = 2; lba < 34; ++lba) {
    const std::vector<uint8_t> sector = disk.Sector(lba);
    array.insert(array.end(), sector.begin(), sector.end());
  }
  change(array.data() + index * 128);
  for (uint64_t lba = 2; lba < 34; ++lba) {
    // Slices sector lba back out of the array: lba 3 takes bytes 512 to 1023.
    disk.Put(lba, std::vector<uint8_t>(array.begin() + (lba - 2) * kSector,
                                       array.begin() + (lba - 1) * kSector));
  }
  // The array CRC at offset 88 is written before ResealGptHeader, so the new header CRC covers it.
  // In the other order the header CRC would be stale.
  disk.Patch(1, [&](uint8_t* h) {
    // Covers 128 entries of 128 bytes, the array layout this helper assumes.
    Put32(h + 88, Crc32(array.data(), 128 * 128));
    ResealGptHeader(h);
  });
}

// Matches a substring, so a case names only the key words of a problem, not its full text or its
// place in the list.
bool HasProblem(const PartitionTable& table, const std::string& words) {
  for (const std::string& problem : table.problems) {
    if (problem.find(words) != std::string::npos) return true;
  }
  return false;
}

// One problem per line; used only to make failure messages readable.
std::string Problems(const PartitionTable& table) {
  std::string text;
  for (const std::string& problem : table.problems) text += problem + "\n";
  return text;
}

// "number:first:count" of every partition, "gN:first:count" of every gap.
std::vector<std::string> Layout(const PartitionTable& table) {
  // Partition slots and gap slots are both listed in table order. Gaps get a "g" before their own
  // number.
  std::vector<std::string> rows;
  for (const PartitionSlot& slot : table.slots) {
    rows.push_back((slot.isGap ? "g" : "") + std::to_string(slot.number) + ":" +
                   std::to_string(slot.firstSector) + ":" + std::to_string(slot.sectorCount));
  }
  return rows;
}

TEST(PartitionTable, Crc32OfTheCheckString) {
  const char* text = "123456789";
  // The known check value for "123456789" pins down the CRC variant, which must match the one
  // stored in real GPT headers.
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
}

// The tables sfdisk and sgdisk made read back as the manifests say, with the
// unallocated stretches longer than a cylinder as gaps.
TEST(PartitionTable, TablesMadeByTheTools) {
  // On the GPT image: 2048 + 40960 = 43008, where g1 starts; 43008 + 20480 = 63488, where
  // partition 2 starts; 63488 + 32768 = 96256, where g2 starts. On the MBR image, partition 2
  // begins right at 43008, so there is no gap between the partitions.
  const struct {
    const char* image;
    PartitionScheme scheme;
    std::vector<std::string> layout;
  } kCases[] = {
      {"mbr-disk.img", PartitionScheme::Mbr, {"1:2048:40960", "2:43008:32768"}},
      {"mbr-logical-disk.img", PartitionScheme::Mbr,
       {"1:2048:8192", "5:12288:40960", "6:55296:32768"}},
      {"gpt-disk.img", PartitionScheme::Gpt,
       {"1:2048:40960", "g1:43008:20480", "2:63488:32768", "g2:96256:20480"}},
  };
  for (const auto& c : kCases) {
    const std::u16string path = test_support::FixturePath(c.image);
    REQUIRE_FIXTURE(path);
    PatchedDisk disk(path);
    const PartitionTable table = disk.Read();
    EXPECT_EQ(table.scheme, c.scheme) << c.image;
    EXPECT_EQ(Layout(table), c.layout) << c.image;
    EXPECT_TRUE(table.problems.empty()) << c.image << ": " << Problems(table);
  }
  PatchedDisk gpt(test_support::FixturePath("gpt-disk.img"));
  const PartitionTable table = gpt.Read();
  ASSERT_NE(table.FindPartition(2), nullptr);
  // Partition names exist only in GPT entries; the MBR image is checked below for its type name
  // alone.
  EXPECT_EQ(table.FindPartition(2)->name, "Music");
  EXPECT_EQ(table.FindPartition(2)->typeName, "Microsoft basic data");
  PatchedDisk mbr(test_support::FixturePath("mbr-disk.img"));
  EXPECT_EQ(mbr.Read().FindPartition(2)->typeName, "NTFS/exFAT");
}

// Each hostile table is a real one with one documented patch; the reader
// ends with the partitions it can trust and says what was wrong.
TEST(PartitionTable, HostileTablesAreReportedNeverFollowedBlindly) {
  struct Case {
    const char* what;
    const char* image;
    std::function<void(PatchedDisk&)> patch;
    // Offsets 0x1CE + 8 and + 12 in the cases below are the start and count of the second MBR
    // entry, and 0x1BE that of the first. 10240 and 53248 are the two EBRs of the logical image.
    std::vector<std::string> layout;  // empty: not checked
    const char* problem;              // words of the expected problem
    bool backup = false;
  };
  // From the layouts, the MBR image has 77824 sectors (43008 + 34816). An entry that runs on is
  // cut at that point; one starting past it becomes a gap.
  const Case kCases[] = {
      {"MBR entry 2 runs 1,000,000 sectors past the end", "mbr-disk.img",
       [](PatchedDisk& d) { d.Patch(0, [](uint8_t* s) { Put32(s + 0x1CE + 12, 1000000); }); },
       {"1:2048:40960", "2:43008:34816"}, "runs past the end"},
      {"MBR entry 2 starts past the end", "mbr-disk.img",
       [](PatchedDisk& d) { d.Patch(0, [](uint8_t* s) { Put32(s + 0x1CE + 8, 0x7FFFFFF0); }); },
       {"1:2048:40960", "g1:43008:34816"}, "does not start inside"},
      {"MBR entries 1 and 2 overlap", "mbr-disk.img",
       [](PatchedDisk& d) { d.Patch(0, [](uint8_t* s) { Put32(s + 0x1CE + 8, 40000); }); },
       {"1:2048:40960", "2:40000:32768"}, "overlap"},
      {"MBR entry with count 0xFFFFFFFF", "mbr-disk.img",
       [](PatchedDisk& d) { d.Patch(0, [](uint8_t* s) { Put32(s + 0x1BE + 12, 0xFFFFFFFF); }); },
       {}, "runs past the end"},
      {"the second EBR links back to the first (cycle)", "mbr-logical-disk.img",
       [](PatchedDisk& d) {
         d.Patch(53248, [](uint8_t* s) {
           s[0x1CE + 4] = 0x05;
           Put32(s + 0x1CE + 8, 0);
           Put32(s + 0x1CE + 12, 1);
         });
       },
       {"1:2048:8192", "5:12288:40960", "6:55296:32768"}, "loops back"},
      {"the first EBR links to itself", "mbr-logical-disk.img",
       [](PatchedDisk& d) { d.Patch(10240, [](uint8_t* s) { Put32(s + 0x1CE + 8, 0); }); },
       {"1:2048:8192", "5:12288:40960", "g1:53248:36864"}, "loops back"},
      {"an EBR links past its extended partition", "mbr-logical-disk.img",
       [](PatchedDisk& d) { d.Patch(10240, [](uint8_t* s) { Put32(s + 0x1CE + 8, 0x40000000); }); },
       {"1:2048:8192", "5:12288:40960", "g1:53248:36864"}, "outside its extended partition"},
      {"an EBR without its signature", "mbr-logical-disk.img",
       [](PatchedDisk& d) { d.Patch(53248, [](uint8_t* s) { s[510] = 0; }); },
       {"1:2048:8192", "5:12288:40960", "g1:53248:36864"}, "no 55 AA signature"},
      {"GPT primary header CRC broken", "gpt-disk.img",
       [](PatchedDisk& d) { d.Patch(1, [](uint8_t* h) { h[16] ^= 1; }); },
       {"1:2048:40960", "g1:43008:20480", "2:63488:32768", "g2:96256:20480"}, "header CRC32",
       true},
      {"GPT primary entry array damaged", "gpt-disk.img",
       [](PatchedDisk& d) { d.Patch(2, [](uint8_t* e) { e[40] ^= 0x10; }); },
       {"1:2048:40960", "g1:43008:20480", "2:63488:32768", "g2:96256:20480"},
       "entry array does not match", true},
      {"GPT primary with 0xFFFFFFFF entries (checksums right)", "gpt-disk.img",
       [](PatchedDisk& d) { d.Patch(1, [](uint8_t* h) { Put32(h + 80, 0xFFFFFFFF); ResealGptHeader(h); }); },
       {}, "entry count 4294967295 is impossible", true},
      {"GPT primary with 7-byte entries (checksums right)", "gpt-disk.img",
       [](PatchedDisk& d) { d.Patch(1, [](uint8_t* h) { Put32(h + 84, 7); ResealGptHeader(h); }); },
       {}, "entry size 7 is impossible", true},
      {"GPT primary whose usable area passes the disk's end (checksums right)", "gpt-disk.img",
       [](PatchedDisk& d) { d.Patch(1, [](uint8_t* h) { Put64(h + 48, ~0ull); ResealGptHeader(h); }); },
       {"1:2048:40960", "g1:43008:20480", "2:63488:32768", "g2:96256:20513"},
       "shorter than its GPT says"},
      {"GPT entry that ends before it starts (checksums right)", "gpt-disk.img",
       [](PatchedDisk& d) { PatchGptEntry(d, 1, [](uint8_t* e) { Put64(e + 40, 5); }); },
       {"1:2048:40960", "g1:43008:73728"}, "ends (sector 5) before it starts"},
      {"GPT entry reaching 2^64 - 1 (checksums right)", "gpt-disk.img",
       [](PatchedDisk& d) { PatchGptEntry(d, 1, [](uint8_t* e) { Put64(e + 40, ~0ull); }); },
       {"1:2048:40960", "g1:43008:20480", "2:63488:53248"}, "runs past the end"},
      {"GPT entries 1 and 2 overlap (checksums right)", "gpt-disk.img",
       [](PatchedDisk& d) { PatchGptEntry(d, 1, [](uint8_t* e) { Put64(e + 32, 3000); }); },
       {"1:2048:40960", "2:3000:93256", "g1:96256:20480"}, "overlap"},
  };
  for (const Case& c : kCases) {
    const std::u16string path = test_support::FixturePath(c.image);
    REQUIRE_FIXTURE(path);
    PatchedDisk disk(path);
    // Every case builds a fresh PatchedDisk, so no patch carries over into the next case.
    c.patch(disk);
    const PartitionTable table = disk.Read();
    if (!c.layout.empty()) {
      EXPECT_EQ(Layout(table), c.layout) << c.what;
    }
    EXPECT_TRUE(HasProblem(table, c.problem)) << c.what << ": " << Problems(table);
    // Compared exactly, so cases without the flag also check that the backup was not used.
    EXPECT_EQ(table.usedBackupGpt, c.backup) << c.what;
    if (c.backup) {
      // The backup must still yield the real partition 2, name included.
      ASSERT_NE(table.FindPartition(2), nullptr) << c.what;
      EXPECT_EQ(table.FindPartition(2)->name, "Music") << c.what;
    }
  }
}

TEST(PartitionTable, BothGptHeadersDamagedFallsBackToTheProtectiveMbr) {
  const std::u16string path = test_support::FixturePath("gpt-disk.img");
  REQUIRE_FIXTURE(path);
  PatchedDisk disk(path);
  // Breaks the primary header's signature, and below, the backup header's CRC in the last sector,
  // so neither GPT header passes.
  disk.Patch(1, [](uint8_t* h) { h[0] = 'X'; });
  disk.Patch(disk.sectors() - 1, [](uint8_t* h) { h[16] ^= 1; });
  const PartitionTable table = disk.Read();
  EXPECT_EQ(table.scheme, PartitionScheme::Mbr);
  ASSERT_NE(table.FindPartition(1), nullptr);
  EXPECT_EQ(table.FindPartition(1)->typeName, "GPT protective");
  EXPECT_TRUE(HasProblem(table, "no sound GPT")) << Problems(table);
}

// A disk image cut short (dd stopped early): the GPT backup is gone, the
// primary still serves, and the partition that ran on is cut at the end.
TEST(PartitionTable, TruncatedDiskImage) {
  const std::u16string path = test_support::FixturePath("gpt-disk.img");
  REQUIRE_FIXTURE(path);
  PatchedDisk disk(path);
  // Partition 2, starting at 63488, keeps 80000 − 63488 = 16512 sectors. The backup header's old
  // sector now lies past the end.
  disk.Truncate(80000);
  const PartitionTable table = disk.Read();
  EXPECT_EQ(table.scheme, PartitionScheme::Gpt);
  EXPECT_FALSE(table.usedBackupGpt);
  EXPECT_EQ(Layout(table),
            (std::vector<std::string> {"1:2048:40960", "g1:43008:20480", "2:63488:16512"}));
  EXPECT_TRUE(HasProblem(table, "shorter than its GPT says")) << Problems(table);
  EXPECT_TRUE(HasProblem(table, "backup GPT header at the last sector")) << Problems(table);
}

// A chain of 300 logical partitions, each EBR linking to the next sector:
// the reader stops at its bound and says so.
TEST(PartitionTable, EndlessLogicalChainStopsAtItsBound) {
  const std::u16string path = test_support::FixturePath("mbr-logical-disk.img");
  REQUIRE_FIXTURE(path);
  PatchedDisk disk(path);
  // The logical image's extended partition starts at 10240; these 300 EBRs overwrite sectors 10240
  // to 10539.
  const uint64_t ext = 10240;
  for (uint32_t i = 0; i < 300; ++i) {
    std::vector<uint8_t> ebr(kSector, 0);
    ebr[510] = 0x55;
    ebr[511] = 0xAA;
    uint8_t* logical = ebr.data() + 0x1BE;
    logical[4] = 0x83;
    // Every logical partition lands on the same sector: EBR 10240 + i plus 1000 − i gives 11240.
    Put32(logical + 8, 1000 - i);  // relative to this EBR
    Put32(logical + 12, 1);
    uint8_t* link = ebr.data() + 0x1CE;
    link[4] = 0x05;
    // Links to EBR 10241 + i, the next one written. The last one (i = 299) points at 10540, the
    // fixture's own data.
    Put32(link + 8, i + 1);  // relative to the extended partition
    Put32(link + 12, 1);
    disk.Put(ext + i, ebr);
  }
  const PartitionTable table = disk.Read();
  EXPECT_TRUE(HasProblem(table, "more than 128 logical partitions")) << Problems(table);
  // Logical numbers start at 5, so the bound of 128 leaves 132 as the last one present and no 133.
  EXPECT_NE(table.FindPartition(5 + 127), nullptr);
  EXPECT_EQ(table.FindPartition(5 + 128), nullptr);
}

// Random damage to the table sectors of real disks (a fixed seed, so a
// failure repeats): every read ends, and every slot it gives lies inside the
// disk. Under the sanitizers this also shows any read outside a buffer.
TEST(PartitionTable, RandomDamageNeverLeavesTheDisk) {
  const char* kImages[] = {"gpt-disk.img", "mbr-logical-disk.img"};
  uint32_t state = 20210617;
  // A linear congruential step. Only the upper 24 bits are returned, because the low bits of a
  // power-of-two-modulus generator repeat with short periods.
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (const char* image : kImages) {
    const std::u16string path = test_support::FixturePath(image);
    REQUIRE_FIXTURE(path);
    for (int round = 0; round < 300; ++round) {
      PatchedDisk disk(path);
      // Table sectors: the MBR and GPT area, the first EBR, the backup GPT.
      const uint64_t tableSectors[] = {0, 1, 2, 3, 10240, 53248, disk.sectors() - 1};
      for (int change = 0; change < 6; ++change) {
        // next() is called in a fixed order (sector, then offset, then byte), so the same seed
        // always replays the same damage.
        const uint64_t lba = tableSectors[next() % 7];
        disk.Patch(lba, [&](uint8_t* sector) {
          const uint32_t at = next() % kSector;
          sector[at] = static_cast<uint8_t>(next());
        });
      }
      if (round % 3 == 0) {
        // Without resealing, most damage to sector 1 would be caught by the header CRC alone and
        // never reach the deeper checks.
        disk.Patch(1, [](uint8_t* h) { ResealGptHeader(h); });  // damage past the header CRC
      }
      const PartitionTable table = disk.Read();
      for (const PartitionSlot& slot : table.slots) {
        EXPECT_LT(slot.firstSector, disk.sectors()) << image << " round " << round;
        // Written as a subtraction, so a huge count cannot wrap the way firstSector + sectorCount
        // could.
        EXPECT_LE(slot.sectorCount, disk.sectors() - slot.firstSector) << image << " round " << round;
      }
    }
  }
}

// Bare filesystem images with no partition table must give no scheme at all.
TEST(PartitionTable, SectorsWithoutATableAreNoTable) {
  const struct {
    const char* image;
  } kCases[] = {{"fat16.img"}, {"ntfs-4k.img"}, {"ext4.img"}};
  for (const auto& c : kCases) {
    const std::u16string path = test_support::FixturePath(c.image);
    REQUIRE_FIXTURE(path);
    PatchedDisk disk(path);
    EXPECT_EQ(disk.Read().scheme, PartitionScheme::None) << c.image;
  }
}

// Unallocated stretches never wrap: ranges that start before the next
// uncovered sector, overlap, or run past the end make no gap.
TEST(PartitionTable, UnallocatedStretches) {
  const struct {
    const char* what;
    std::vector<SectorRange> used;
    uint64_t start, end, minimum;
    std::vector<std::pair<uint64_t, uint64_t>> gaps;
  } kCases[] = {
      {"no ranges", {}, 63, 1000, 10, {{63, 937}}},
      {"range below the start", {{32, 500}}, 63, 1000, 10, {{532, 468}}},
      {"range past the end", {{100, 5000}}, 63, 1000, 10, {{63, 37}}},
      {"nested and overlapping", {{100, 500}, {150, 100}, {550, 100}}, 100, 655, 10, {}},
      {"gap exactly the minimum is none", {{110, 10}}, 100, 120, 10, {}},
      {"range starting past the end", {{2000, 10}}, 0, 1000, 10, {{0, 1000}}},
      {"range reaching 2^64", {{10, ~0ull}}, 0, 1000, 5, {{0, 10}}},
  };
  for (const auto& c : kCases) {
    std::vector<std::pair<uint64_t, uint64_t>> gaps;
    for (const SectorRange& gap : FindUnallocated(c.used, c.start, c.end, c.minimum))
      gaps.emplace_back(gap.first, gap.count);
    EXPECT_EQ(gaps, c.gaps) << c.what;
  }
}

}  // namespace
