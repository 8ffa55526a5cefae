// Recognising FAT directory data in an arbitrary buffer: the test the deep
// scan applies to every sector of its pass, and the long-name checksum.
#pragma once

#include <cstddef>
#include <cstdint>

// The checksum that long-name entries carry of their short entry's 11 name
// bytes (an 8-bit sum, rotated right by one bit before each byte is added).
uint8_t LfnChecksum(const uint8_t* name11);

// Whether a buffer holds nothing but FAT directory entries: every entry is
// plausible, short names are well formed and have a creation time, long-name
// runs carry one checksum and end at a short entry that matches it, and a
// 0x00 end mark (not in the first entry) is followed by zeros only.
// A buffer shorter than one entry is accepted.
bool IsDirectoryData(const uint8_t* bytes, size_t length);
