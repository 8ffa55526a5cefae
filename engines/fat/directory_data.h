// The test that a buffer holds FAT directory entries (used by the FAT deep
// scan and, to find where a carved file ends, by the carving rules).
#pragma once

#include <cstddef>
#include <cstdint>

// The standard long-file-name checksum of an 11-byte short name.
uint8_t LfnChecksum(const uint8_t* shortName);

// Accepts a buffer whose 32-byte entries are all plausible directory
// entries (long-name runs with matching checksums, short entries with
// sensible names and times), possibly ended by a 0x00 entry followed only by
// zero bytes. A buffer below 32 bytes is accepted; one that begins with a
// 0x00 entry is not.
bool IsDirectoryData(const uint8_t* bytes, size_t n);
