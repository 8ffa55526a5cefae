// The file systems Varnelle reads, one row each: how its boot area is
// recognised, the quick engine made for it, the part it adds to the deep
// pass and the prefix of that part's scan log. The factories, the composite
// deep scan and the reports loop over the rows; a new file system is its
// engine folder plus its row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engines/boot_sector.h"
#include "engines/deep_part.h"
#include "engines/engine_contract.h"
#include "engines/merged_listing.h"

struct FileSystemRow {
  VolumeClass volumeClass;
  const char* name;  // as reports show it: "NTFS", "exFAT", "FAT", "ext"
  // Whether a volume's first bytes (normally kClassifyBytes) are of this
  // file system; never reads past `length`.
  bool (*recognises)(const uint8_t* volumeStart, size_t length);
  // A new, unopened quick engine.
  std::unique_ptr<IFileRecoveryParse> (*makeQuickEngine)();
  // A new, unopened part for the deep pass; null for a file system without one.
  std::unique_ptr<IDeepPart> (*makeDeepPart)();
  const char16_t* deepLogPrefix;  // the deep part's log name prefix, or null
  const char* deepFinds;          // what the deep part looks for, or null
  MetadataFamily family;          // of the engines' records
};

// The rows in the order of recognition (the first row that recognises a
// volume wins) and of the deep pass (the first part that takes a sector
// keeps it).
const std::vector<FileSystemRow>& FileSystemTable();

// What the deep pass looks for, as the reports say it: "NTFS file records,
// exFAT entry sets, FAT folders and files by their contents".
std::string DeepPassFinds();

// The row of a volume class; null for an unrecognised volume.
const FileSystemRow* FileSystemRowOf(VolumeClass volumeClass);
