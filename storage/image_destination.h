// The checks an image file's destination must pass before a copy starts.
// The GUI's save dialog and the command line share them: each failing check
// has its own verdict, which the front end turns into its message.
#pragma once

#include <cstdint>
#include <string>

enum class ImageDestinationVerdict {
  Ok,
  NotAFile,          // the destination exists and is a folder, a device or a special file
  IsSource,          // the destination is the very file being copied
  OnSourceVolume,    // the image would be written onto the volume being copied
  TooLargeForFat32,  // 4 GiB or more onto FAT32 (its largest file is 4 GiB - 1)
  TooLargeForFat,    // more than 2 GiB onto FAT, FAT12 or FAT16
  NotEnoughSpace,    // the destination volume has no more free bytes than the image needs
};

// What is known of a destination.
struct ImageDestinationFacts {
  bool notAFile = false;
  bool isSource = false;
  bool onSourceVolume = false;
  std::u16string fileSystem;  // as Windows names it; empty: unknown (no size rule)
  bool freeBytesKnown = false;
  uint64_t freeBytes = 0;     // counting the bytes of a file the image replaces
};

// The first failing check, in the order of the fields above.
ImageDestinationVerdict JudgeImageDestination(const ImageDestinationFacts& facts,
                                              uint64_t imageBytes);
// The size rule of a file system, by its exact name in any case: "FAT32"
// refuses 4 GiB and more; "FAT", "FAT12" and "FAT16" refuse more than 2 GiB;
// every other name (exFAT, NTFS, ...) has no rule here.
ImageDestinationVerdict FileSystemSizeRule(const std::u16string& fileSystem, uint64_t imageBytes);
// Whether a destination path lies on the volume with this drive letter: its
// first character is that letter, in either case.
bool IsOnDriveLetter(char16_t driveLetter, const std::u16string& destination);
// The size of an image of `sectorCount` sectors of `sectorSize` bytes (a
// partition's image is its sector count times the disk's sector size);
// UINT64_MAX when that does not fit.
uint64_t ImageBytes(uint64_t sectorCount, uint32_t sectorSize);

// The part of a source an image copies: the device or image file and the
// byte range (length 0: to its end).
struct ImageSourceRange {
  std::u16string path;
  uint64_t offset = 0;
  uint64_t length = 0;
};

// Finds out what ImageDestinationFacts need through the OS layer. Facts that
// cannot be found out stay at their defaults (checks that pass).
ImageDestinationFacts GatherImageDestinationFacts(const ImageSourceRange& source,
                                                  const std::u16string& destination);
// Gathers and judges.
ImageDestinationVerdict CheckImageDestination(const ImageSourceRange& source,
                                              const std::u16string& destination,
                                              uint64_t imageBytes);
