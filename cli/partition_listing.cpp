/*
 * Turns a source text, optionally ending in a volume selector, into the volumes a scan takes, and
 * prints the partition listing that "info" shows. PlanVolumes splits off the selector and resolves
 * the source. It then plans one selected volume through SelectVolume, or the whole source, or each
 * slot of the partition table through PlanSlots. DescribeSlot converts a slot to 512-byte source
 * sectors and classifies it by reading its first 16 KiB, and both planning and the listing use it.
 * Every position kept here is in 512-byte source sectors, whatever the table's own sector size.
 */
#include "cli/partition_listing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "cli/listing.h"
#include "cli/source_spec.h"
#include "engines/exfat/exfat_format.h"
#include "engines/scoped_file.h"
#include "platform/platform.h"
#include "storage/sector_source.h"

namespace {

// The unit of every SourceVolume and ScanTarget position; table sectors are multiplied up to it.
constexpr uint32_t kSourceSectorBytes = 512;

// At most 19 digits, so the result cannot overflow: 9999999999999999999 is below 2^64. Signs,
// spaces and the empty text fail, and leading zeros are accepted.
bool ParseDecimal(const std::string& text, uint64_t* value) {
  if (text.empty() || text.size() > 19) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    result = result * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = result;
  return true;
}

}  // namespace

// "NO NAME" and blanks mean none.
std::string FatVolumeLabel(const uint8_t* boot, size_t length) {
  const bool fat32 = IsFat32Bpb(boot, length);
  const size_t signatureAt = fat32 ? 0x42 : 0x26;
  const size_t labelAt = fat32 ? 0x47 : 0x2B;
  // The length test runs first, so the signature byte is read only when the whole 11-byte label
  // fits; the label always lies past the signature. 0x29 is the extended boot signature that marks
  // the label field as present.
  if (length < labelAt + 11 || boot[signatureAt] != 0x29) return std::string();
  std::string label(reinterpret_cast<const char*>(boot + labelAt), 11);
  while (!label.empty() && (label.back() == ' ' || label.back() == '\0')) label.pop_back();
  // Trailing blanks and NULs are dropped first, so "NO NAME    " compares equal. The bytes are
  // converted from the ANSI code page, as FAT stores them.
  return label == "NO NAME" ? std::string() : platform::Utf16ToUtf8(platform::AnsiToWide(label));
}

namespace {

// Reads the first 16 KiB of the volume at `firstSector` of the source and
// classifies them; false when they cannot be read in full.
bool ClassifyRange(const std::u16string& path, uint64_t firstSector, SourceVolume* volume) {
  ScopedFile file;
  if (platform::OpenFile(path, platform::Access::Read, platform::Disposition::OpenExisting,
                         file.Receive()) != kErrorSuccess ||
      platform::Seek(file.get(), firstSector * kSourceSectorBytes) != kErrorSuccess) {
    return false;
  }
  // Classify only calls here when the volume holds at least these bytes. PlanVolumes' probe at
  // sector 0 does not make that check.
  std::vector<uint8_t> head(kClassifyBytes);
  uint32_t got = 0;
  if (ReadFully(file.get(), head.data(), static_cast<uint32_t>(head.size()), &got) !=
          kErrorSuccess ||
      got != head.size()) {
    return false;
  }
  volume->volumeClass = ClassifyVolume(head.data(), head.size());
  if (volume->volumeClass == VolumeClass::Fat) volume->label = FatVolumeLabel(head.data(), head.size());
  if (volume->volumeClass == VolumeClass::Exfat) {
    // exFAT labels need reads beyond the first 16 KiB. The reader takes offsets relative to the
    // volume's start and accepts only ranges inside the volume's byte count.
    const uint64_t volumeBytes = volume->sectorCount * kSourceSectorBytes;
    const uint64_t start = firstSector * kSourceSectorBytes;
    const ExfatVolumeReader read = [&](uint64_t offset, uint8_t* buffer, size_t bytes) {
      // The offset is checked against the size before the subtraction, so `volumeBytes - offset`
      // cannot wrap around. The lambda borrows `file` and is only valid during this call.
      return offset <= volumeBytes && bytes <= volumeBytes - offset &&
             ReadBytesAt(file.get(), start + offset, buffer, bytes);
    };
    volume->label = platform::Utf16ToUtf8(ReadExfatVolumeLabel(head.data(), head.size(), read));
  }
  return true;
}

void Classify(const std::u16string& path, SourceVolume* volume) {
  // A volume shorter than 16 KiB is marked unclassified without being read. So "not classified"
  // means either too small or unreadable.
  volume->classified = volume->sectorCount >= kClassifyBytes / kSourceSectorBytes &&
                       ClassifyRange(path, volume->firstSector, volume);
}

// "FAT16", or "Microsoft basic data, "Photos"" with a GPT name.
std::string SlotKind(const PartitionSlot& slot) {
  if (slot.name.empty()) return slot.typeName;
  // A GPT name comes from the disk, so it passes through PrintableText before it reaches the
  // terminal.
  return slot.typeName + ", \"" + PrintableText(slot.name) + "\"";
}

std::string SlotDescription(const PartitionSlot& slot) {
  return (slot.isGap ? "gap " : "partition ") + std::to_string(slot.number) + " (" +
         SlotKind(slot) + ")";
}

bool IsRecognised(const SourceVolume& volume) {
  return volume.classified && volume.volumeClass != VolumeClass::Unrecognised;
}

std::string FileSystemText(const SourceVolume& volume) {
  // There are three outcomes: "unreadable" when the start was not read, "-" when it was read but
  // not recognised, and otherwise the class name.
  if (!volume.classified) return "unreadable";
  return volume.volumeClass == VolumeClass::Unrecognised ? "-" : VolumeClassName(volume.volumeClass);
}

std::string SchemeText(const PartitionTable& table) {
  switch (table.scheme) {
    case PartitionScheme::Mbr: return "MBR partition table";
    case PartitionScheme::Gpt:
      return table.usedBackupGpt ? "GPT (read from the backup header)" : "GPT";
    case PartitionScheme::None: break;
  }
  return "no partition table";
}

std::string Column(std::string text, size_t width) {
  // Text longer than the width is not cut, so that row's later columns shift right.
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text + "  ";
}

}  // namespace

bool SplitVolumeSelector(const std::string& text, std::string* source, std::string* selector) {
  *source = text;
  selector->clear();
  const size_t at = text.rfind('@');
  if (at == std::string::npos || at == 0 || at + 1 == text.size()) return false;
  // Only "N", "gN" and "FIRST+COUNT" are selectors: "me@home.img" is a name.
  const std::string tail = text.substr(at + 1);
  const size_t digitsFrom = (tail[0] == 'g' || tail[0] == 'G') ? 1 : 0;
  // "g" alone is refused by the second test. "1+2+3" passes here, but SelectVolume then fails to
  // parse "2+3".
  if (tail.find_first_not_of("0123456789+", digitsFrom) != std::string::npos ||
      digitsFrom == tail.size()) {
    return false;
  }
  // The disk is checked only once the tail looks like a selector, so an existing file named "x@2"
  // keeps its whole name.
  if (platform::PathExists(platform::Utf8ToUtf16(text))) return false;
  *source = text.substr(0, at);
  *selector = text.substr(at + 1);
  return true;
}

SourceVolume DescribeSlot(const std::string& sourceText, const std::u16string& path,
                          const PartitionTable& table, const PartitionSlot& slot) {
  // For a table with 4096-byte sectors the scale is 8, so a slot at sector 256 becomes source
  // sector 2048.
  const uint64_t scale = table.sectorBytes / kSourceSectorBytes;
  SourceVolume volume;
  volume.isGap = slot.isGap;
  volume.id = sourceText + "@" + (slot.isGap ? "g" : "") + std::to_string(slot.number);
  volume.description = SlotDescription(slot);
  volume.firstSector = slot.firstSector * scale;
  volume.sectorCount = slot.sectorCount * scale;
  // Gaps too: a deleted partition's file system may still start there.
  Classify(path, &volume);
  return volume;
}

bool SelectVolume(const std::string& sourceText, const std::u16string& path,
                  const std::string& selector, SourceVolume* volume, std::string* error) {
  const size_t plus = selector.find('+');
  if (plus != std::string::npos) {
    uint64_t first = 0;
    uint64_t count = 0;
    // This check keeps (first + count) * 512 within 64 bits, so the byte offsets derived from the
    // range cannot wrap around.
    if (!ParseDecimal(selector.substr(0, plus), &first) ||
        !ParseDecimal(selector.substr(plus + 1), &count) || count == 0 ||
        first > UINT64_MAX / kSourceSectorBytes - count) {
      *error = "'@" + PrintableText(selector) +
               "' is no range: give @FIRST+COUNT in 512-byte sectors, COUNT above 0";
      return false;
    }
    // A range past the source's end names nothing that can be read: info,
    // scan, recover and image refuse it alike.
    uint64_t bytes = 0;
    // When the length cannot be found, the range is accepted unchecked. With 1000 sectors, 990+10
    // is accepted and 990+11 is refused.
    if (GetFileLength(path, &bytes) == kErrorSuccess &&
        (first >= bytes / kSourceSectorBytes || count > bytes / kSourceSectorBytes - first)) {
      *error = "cannot use " + PrintableText(sourceText) + "@" + PrintableText(selector) +
               ": it runs past the end of the source (" +
               std::to_string(bytes / kSourceSectorBytes) + " sectors)";
      return false;
    }
    *volume = SourceVolume();
    volume->id = sourceText + "@" + selector;
    // The last sector is inclusive: 2048+100 gives "sectors 2048 to 2147".
    volume->description = "sectors " + std::to_string(first) + " to " +
                          std::to_string(first + count - 1);
    volume->firstSector = first;
    volume->sectorCount = count;
    Classify(path, volume);
    return true;
  }
  const bool gap = selector[0] == 'g' || selector[0] == 'G';
  uint64_t number = 0;
  // Slot numbers are 32-bit, so a larger number is refused before the cast further down.
  if (!ParseDecimal(gap ? selector.substr(1) : selector, &number) || number > UINT32_MAX) {
    *error = "'@" + PrintableText(selector) +
             "' names no volume: use @N for partition N, @gN for gap N or @FIRST+COUNT "
             "(see 'varnelle info " + PrintableText(sourceText) + "')";
    return false;
  }
  PartitionTable table;
  // The table is read only for a slot selector; a range needs no table.
  const WinError read = ReadSourcePartitionTable(path, &table);
  if (read != kErrorSuccess) {
    *error = "cannot read the partition table of '" + PrintableText(sourceText) + "'";
    return false;
  }
  if (table.scheme == PartitionScheme::None) {
    *error = "'" + PrintableText(sourceText) + "' has no partition table, so it has no " +
             (gap ? "gap " : "partition ") + std::to_string(number);
    return false;
  }
  const auto id = static_cast<uint32_t>(number);
  const PartitionSlot* slot = gap ? table.FindGap(id) : table.FindPartition(id);
  if (slot == nullptr) {
    *error = "'" + PrintableText(sourceText) + "' has no " + (gap ? "gap " : "partition ") +
             std::to_string(number) + " (see 'varnelle info " + PrintableText(sourceText) + "')";
    return false;
  }
  *volume = DescribeSlot(sourceText, path, table, *slot);
  return true;
}

void TargetVolume(const std::u16string& path, const SourceVolume& volume, uint16_t tag,
                  ScanTarget* target) {
  // Only the image path, the range and the tag are set; the caller's other target fields keep
  // their values.
  target->isVolume = false;
  target->imagePath = path;
  target->firstSector = volume.firstSector;
  target->sectorCount = volume.sectorCount;
  target->tag = tag;
}

namespace {

// Tags of the volumes of one partitioned source: partitions by their
// number, gaps after them, so every entry finds its volume's engine.
constexpr uint16_t kGapTagOffset = 200;

void PlanVolume(const std::u16string& path, const SourceVolume& volume, uint16_t tag,
                std::vector<PlannedVolume>* plan) {
  // The planned name is the volume's id, for example "card.img@2", so output can name each volume
  // of a partitioned source apart.
  plan->emplace_back();
  plan->back().name = volume.id;
  plan->back().description = volume.description;
  TargetVolume(path, volume, tag, &plan->back().target);
}

// What a scan does with each slot of a partitioned source. A quick scan takes
// the partitions whose file system it knows; a deep scan takes every
// partition (the quick phase and its free space where the file system is
// known, the whole range otherwise) and every gap (the whole range).
bool PlanSlots(const std::string& sourceText, const std::u16string& path, uint16_t baseTag,
               const PartitionTable& table, bool deep, std::vector<PlannedVolume>* plan,
               std::vector<std::string>* notes) {
  for (const PartitionSlot& slot : table.slots) {
    // A quick scan drops gaps silently. Only partitions get a "skipping" note.
    if (slot.isGap && !deep) continue;
    const SourceVolume volume = DescribeSlot(sourceText, path, table, slot);
    // With baseTag 0, partition 3 gets tag 3 and gap 1 gets tag 201, so a partition and a gap with
    // the same number never share a tag.
    const uint16_t tag = static_cast<uint16_t>(
        baseTag + (slot.isGap ? kGapTagOffset : 0) + slot.number);
    const std::string named = PrintableText(volume.id) + ", " + volume.description;
    if (IsRecognised(volume)) {
      notes->push_back("scanning " + named + ": " + VolumeClassName(volume.volumeClass));
    } else if (deep) {
      notes->push_back("scanning " + named + ": the whole range (no file system known)");
    } else {
      notes->push_back("skipping " + named + ": " +
                       (volume.classified ? "no file system the quick scan knows"
                                          : "its first 16 KiB cannot be read"));
      continue;
    }
    PlanVolume(path, volume, tag, plan);
  }
  // False only when every slot was skipped. The caller then builds the error, and the notes still
  // say why each one was skipped.
  return !plan->empty();
}

bool PlanVolumes(const std::string& text, bool deep, std::vector<PlannedVolume>* plan,
                 std::vector<std::string>* notes, std::string* error) {
  plan->clear();
  std::string sourceText;
  std::string selector;
  const bool selected = SplitVolumeSelector(text, &sourceText, &selector);
  ScanTarget whole;
  if (!ResolveSource(sourceText, &whole, error)) return false;
  const std::u16string path = whole.imagePath;
  if (selected) {
    SourceVolume volume;
    if (!SelectVolume(sourceText, path, selector, &volume, error)) return false;
    PlanVolume(path, volume, whole.tag, plan);
    return true;
  }
  SourceVolume start;
  PartitionTable table;
  // A source whose first 16 KiB already hold a known file system, such as an image of a single
  // partition, is scanned whole. No table is read for it.
  const bool isVolume = ClassifyRange(path, 0, &start) &&
                        start.volumeClass != VolumeClass::Unrecognised;
  // The source is also scanned whole when its table cannot be read or it has no scheme. In that
  // case no notes are added.
  if (isVolume || ReadSourcePartitionTable(path, &table) != kErrorSuccess ||
      table.scheme == PartitionScheme::None) {
    plan->emplace_back();
    plan->back().name = text;
    // The resolved target is moved in as it is, with its own tag, because no range is set for a
    // whole source.
    plan->back().target = std::move(whole);
    return true;
  }
  // Table problems are reported only when the source is actually scanned by its partitions.
  for (const std::string& problem : table.problems) notes->push_back("partition table: " + problem);
  if (PlanSlots(sourceText, path, whole.tag, table, deep, plan, notes)) return true;
  *error = "'" + PrintableText(sourceText) + "' has " +
           (table.scheme == PartitionScheme::Gpt ? "a GPT" : "an MBR partition table") +
           (deep ? " but neither partitions nor gaps to scan"
                 : " but no partition holds a FAT, NTFS or ext file system that the quick scan "
                   "knows") +
           " (see 'varnelle info " + PrintableText(sourceText) + "')";
  return false;
}

}  // namespace

bool PlanScanVolumes(const std::string& text, std::vector<PlannedVolume>* plan,
                     std::vector<std::string>* notes, std::string* error) {
  return PlanVolumes(text, false, plan, notes, error);
}

bool PlanDeepScanVolumes(const std::string& text, std::vector<PlannedVolume>* plan,
                         std::vector<std::string>* notes, std::string* error) {
  return PlanVolumes(text, true, plan, notes, error);
}

std::string RangeNoEngineReason(const PlannedVolume& volume) {
  const std::string what = "cannot scan " + PrintableText(volume.name) + ", " + volume.description;
  ScopedFile file;
  uint64_t bytes = 0;
  // When the file opens, this tests whether the range runs past its end. The `min` keeps the
  // subtraction from wrapping when the start lies past the end: with 1000 sectors and first 1200,
  // the remainder is 0, so any count counts as past the end.
  if (platform::OpenFile(volume.target.imagePath, platform::Access::Read,
                         platform::Disposition::OpenExisting, file.Receive()) == kErrorSuccess &&
      platform::GetFileSize(file.get(), &bytes) == kErrorSuccess &&
      volume.target.sectorCount > bytes / kSourceSectorBytes - std::min(bytes / kSourceSectorBytes,
                                                                         volume.target.firstSector)) {
    return what + ": it runs past the end of the source (" +
           std::to_string(bytes / kSourceSectorBytes) + " sectors)";
  }
  SourceVolume probe;
  probe.firstSector = volume.target.firstSector;
  probe.sectorCount = volume.target.sectorCount;
  // The range is classified again here to tell an unreadable start from an unknown file system.
  // Classify also reports "unreadable" for a range under 16 KiB.
  Classify(volume.target.imagePath, &probe);
  if (!probe.classified) return what + ": its first 16 KiB cannot be read";
  return what + ": it holds no FAT, NTFS or ext file system that the quick scan knows";
}

void WritePartitionListing(std::ostream& out, const std::string& sourceText,
                           const std::u16string& path, const PartitionTable& table) {
  out << "source:   " << PrintableText(sourceText) << "\n"
      << "holds:    " << SchemeText(table) << "\n"
      << "size:     " << ShortSize(table.diskSectors * table.sectorBytes) << ", "
      << table.diskSectors << " sectors of " << table.sectorBytes << " bytes\n\n";
  out << Column("#", 4) << Column("size", 10) << Column("file system", 12)
      << Column("label", 12) << Column("first sector", 12) << Column("sectors", 12)
      << "kind; scan it as\n";
  for (const PartitionSlot& slot : table.slots) {
    const SourceVolume volume = DescribeSlot(sourceText, path, table, slot);
    // First sector and sector count are printed in the table's own sectors, while the id in the
    // last column selects by number. Size multiplies by the table's sector size.
    out << Column((slot.isGap ? "g" : "") + std::to_string(slot.number), 4)
        << Column(ShortSize(slot.sectorCount * table.sectorBytes), 10)
        << Column(slot.isGap && !IsRecognised(volume) ? "-" : FileSystemText(volume), 12)
        << Column(volume.label.empty() ? "-" : PrintableText(volume.label), 12)
        << Column(std::to_string(slot.firstSector), 12)
        << Column(std::to_string(slot.sectorCount), 12)
        << SlotKind(slot) << "; " << PrintableText(volume.id) << "\n";
  }
  // The header and column heads are printed even for an empty table.
  if (table.slots.empty()) out << "(no partitions)\n";
  for (const std::string& problem : table.problems) out << "problem:  " << problem << "\n";
}

std::string ShortSize(uint64_t bytes) {
  static const char* const kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  // The value is divided by 1024 until it falls below 1024 or reaches EiB. So 1536 gives "1.5
  // KiB", and the largest 64-bit value gives "16.0 EiB".
  while (value >= 1024 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    // Below 1024 the exact integer is printed, for example "512 bytes", rather than a rounded
    // fraction.
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  }
  return text;
}
