// One folder as a deep scan lists it: the quick part's view of the folder
// with what the FAT and NTFS deep parts found in the same folder added. The
// parts file their entries under their own folder records; where a deep part
// names a folder the quick part knows (the same first cluster on FAT, the
// same file record on NTFS), the two are one folder, and a file that two
// parts found is listed once, as the part listed first gives it.
#pragma once

#include <cstdint>
#include <vector>

#include "engines/found_entry.h"

// The file system whose metadata made an entry; None for carved entries.
enum class MetadataFamily { None, Fat, Ntfs, Exfat };

MetadataFamily FamilyOfKind(uint32_t engineKind);

// Adds to `listing` each entry of `more` that it does not already hold.
// Two folder records are one folder when they have the same family and first
// cluster (FAT) or the same file record (NTFS: record number and the sector
// that holds it); two file records are one file when they have the same
// first cluster and size (FAT; and name, for files without clusters) or the
// same file record (NTFS). Carved entries are always added. A folder of
// `more` that is the same as a folder of `listing` is not added: it is
// appended to `mergedFolders` (when given), since its contents belong in
// the listed folder.
void MergeListing(std::vector<FoundEntry>* listing, const std::vector<FoundEntry>& more,
                  std::vector<FoundEntry>* mergedFolders);
