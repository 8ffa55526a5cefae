// Sources with a partition table: the volumes a whole disk or whole-disk
// image holds, chosen with SOURCE@N (partition N), SOURCE@gN (gap N, a
// stretch of unallocated space) or SOURCE@FIRST+COUNT (any range, in 512-byte
// sectors), and the listing "info" prints of them.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engines/boot_sector.h"
#include "engines/scan_job.h"
#include "storage/partition_table.h"

// "card.img@2" -> "card.img" and "2". A text that names an existing file as
// it stands (a file may have "@" in its name) has no selector. False (no
// selector) when there is no "@" or nothing after it.
bool SplitVolumeSelector(const std::string& text, std::string* source, std::string* selector);

// One volume of a partitioned source, in 512-byte sectors of the source.
struct SourceVolume {
  std::string id;           // "card.img@2", "card.img@g1"
  std::string description;  // "partition 2 (NTFS/exFAT)", "gap 1 (unallocated)"
  uint64_t firstSector = 0;
  uint64_t sectorCount = 0;
  VolumeClass volumeClass = VolumeClass::Unrecognised;
  bool classified = false;  // false: its start could not be read
  std::string label;        // the file system's volume label, when it has one
  bool isGap = false;
};

// The volume a slot of `table` stands for (`sourceText` names the source in
// the id), classified by its first 16 KiB.
SourceVolume DescribeSlot(const std::string& sourceText, const std::u16string& path,
                          const PartitionTable& table, const PartitionSlot& slot);

// Turns a selector into a volume: "N" a partition, "gN" a gap, "FIRST+COUNT"
// a range of the source (512-byte sectors). False with a message when the
// selector is malformed or names nothing the table has.
bool SelectVolume(const std::string& sourceText, const std::u16string& path,
                  const std::string& selector, SourceVolume* volume, std::string* error);

// Makes `target` scan `volume` of the image or device `path`.
void TargetVolume(const std::u16string& path, const SourceVolume& volume, uint16_t tag,
                  ScanTarget* target);

// One volume a scan or recover will scan.
struct PlannedVolume {
  std::string name;  // the source as given, or the volume's id ("card.img@2")
  std::string description;  // empty for a whole source
  ScanTarget target;
};

// What "scan" and "recover" scan for SOURCE[@SELECTOR]: the chosen volume;
// else the source itself when its start is a volume (or it has no table);
// else every partition whose file system is recognised. `notes` tells which
// partitions are scanned and which are skipped, and the table's problems.
// False with a message when nothing can be scanned.
bool PlanScanVolumes(const std::string& text, std::vector<PlannedVolume>* plan,
                     std::vector<std::string>* notes, std::string* error);
// What a deep scan scans for SOURCE[@SELECTOR]: the same, except that a
// partitioned source is scanned volume by volume in full: every partition
// (its quick phase and free space when its file system is known, its whole
// range otherwise) and every gap.
bool PlanDeepScanVolumes(const std::string& text, std::vector<PlannedVolume>* plan,
                         std::vector<std::string>* notes, std::string* error);

// Why no engine could be made for a volume inside a source: the range passes
// the source's end, its start cannot be read, or it holds no file system the
// quick scan knows.
std::string RangeNoEngineReason(const PlannedVolume& volume);

// "info" of a partitioned source: the scheme, every partition and gap with
// number, size, file system, label, first sector and sector count, the
// identifier that scans it, and the table's problems.
void WritePartitionListing(std::ostream& out, const std::string& sourceText,
                           const std::u16string& path, const PartitionTable& table);

// The volume label in a FAT boot sector; empty when it has none.
std::string FatVolumeLabel(const uint8_t* boot, size_t length);

// "1.5 GiB", "512 bytes": a short size for listings.
std::string ShortSize(uint64_t bytes);
