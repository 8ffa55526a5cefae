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
enum class MetadataFamily { None, Fat, Ntfs };

MetadataFamily FamilyOfKind(uint32_t engineKind);

// Whether two folder records stand for the same folder on the disk: same
// family and first cluster (FAT), or the same file record (NTFS: record
// number and the sector that holds it).
bool IsSameFolder(const FoundEntry& a, const FoundEntry& b);

// Whether two file records stand for the same file: FAT, the same first
// cluster and size (and name, for files without clusters); NTFS, the same
// file record.
bool IsSameFile(const FoundEntry& a, const FoundEntry& b);

// Adds to `listing` each entry of `more` that it does not already hold.
// A folder of `more` that is the same as a folder of `listing` is not
// added: it is appended to `mergedFolders` (when given), since its
// contents belong in the listed folder.
void MergeListing(std::vector<FoundEntry>* listing, const std::vector<FoundEntry>& more,
                  std::vector<FoundEntry>* mergedFolders);
