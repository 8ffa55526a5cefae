/*
 * Decides whether an image file may be written to a destination path. GatherImageDestinationFacts
 * asks the platform layer about the destination: an existing entry there, whether it is the source
 * file, overlap with a source device, the folder's file system name and its free space.
 * JudgeImageDestination turns those facts into the first failing verdict, and
 * CheckImageDestination runs the two in that order. Because gathering is kept apart from judging,
 * the rules can be exercised on hand-made facts without touching a disk.
 */
#include "storage/image_destination.h"

#include "platform/platform.h"

namespace {

// 2^32 - 1 bytes: an image of exactly 4294967296 bytes is refused on FAT32, and one byte less
// passes.
constexpr uint64_t kFat32LargestFile = 4294967295ull;  // 4 GiB - 1
// 2^31 bytes, compared with >, so an image of exactly 2 GiB still passes on FAT, FAT12 and FAT16.
constexpr uint64_t kFatLargestImage = 2147483648ull;   // 2 GiB

// Takes a copy and folds only ASCII a to z, so file system names and drive letters compare without
// regard to case; every other character is left as it is.
std::u16string UpperAscii(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return text;
}

// The folder the destination file goes into; a bare drive ("E:") becomes its
// root, a bare name the current folder.
std::u16string DestinationFolder(const std::u16string& destination) {
  std::u16string folder = platform::ParentFolder(destination);
  // No parent means a name with no folder part, which lives in the current folder.
  if (folder.empty()) return u".";
  // Only the two-character form of a drive letter plus colon is extended; longer parents are used
  // as they are.
  if (folder.size() == 2 && folder[1] == u':') folder += platform::kPathSeparator;
  return folder;
}

// A file the image would replace: whether it is the source itself, and its
// size (freed when it is replaced).
void ExaminePresentFile(const std::u16string& source, const std::u16string& destination,
                        bool* isSource, uint64_t* bytes) {
  // Both handles start invalid so each can be passed to CloseFile below. When the destination
  // cannot be opened, the outputs keep the caller's values.
  platform::FileHandle present = platform::kInvalidHandle;
  platform::FileHandle copied = platform::kInvalidHandle;
  if (platform::OpenFile(destination, platform::Access::Read, platform::Disposition::OpenExisting,
                         &present) != kErrorSuccess) {
    return;
  }
  // A size that cannot be read counts as nothing freed, which only makes the free-space check
  // stricter.
  if (platform::GetFileSize(present, bytes) != kErrorSuccess) *bytes = 0;
  // The two open files are compared by identity rather than by path, so another spelling of the
  // same file is still found to be the source. Any failure to open the source or read an identity
  // leaves isSource false through the short-circuiting &&.
  platform::FileIdentity first;
  platform::FileIdentity second;
  *isSource =
      platform::OpenFile(source, platform::Access::Read, platform::Disposition::OpenExisting,
                         &copied) == kErrorSuccess &&
      platform::GetFileIdentity(present, &first) == kErrorSuccess &&
      platform::GetFileIdentity(copied, &second) == kErrorSuccess && first == second;
  platform::CloseFile(present);
  platform::CloseFile(copied);
}

}  // namespace

ImageDestinationVerdict FileSystemSizeRule(const std::u16string& fileSystem,
                                           uint64_t imageBytes) {
  // Upper-casing first makes "fat32" and "Fat32" take the same rule.
  const std::u16string name = UpperAscii(fileSystem);
  if (name == u"FAT32") {
    return imageBytes > kFat32LargestFile ? ImageDestinationVerdict::TooLargeForFat32
                                          : ImageDestinationVerdict::Ok;
  }
  if (name == u"FAT" || name == u"FAT12" || name == u"FAT16") {
    return imageBytes > kFatLargestImage ? ImageDestinationVerdict::TooLargeForFat
                                         : ImageDestinationVerdict::Ok;
  }
  return ImageDestinationVerdict::Ok;
}

ImageDestinationVerdict JudgeImageDestination(const ImageDestinationFacts& facts,
                                              uint64_t imageBytes) {
  // The checks run in a fixed order and the first failure wins: a folder on a full volume reports
  // NotAFile, not NotEnoughSpace.
  if (facts.notAFile) return ImageDestinationVerdict::NotAFile;
  if (facts.isSource) return ImageDestinationVerdict::IsSource;
  if (facts.onSourceVolume) return ImageDestinationVerdict::OnSourceVolume;
  const ImageDestinationVerdict sizeRule = FileSystemSizeRule(facts.fileSystem, imageBytes);
  if (sizeRule != ImageDestinationVerdict::Ok) return sizeRule;
  // Equal is refused: 1000 free bytes for a 1000-byte image gives NotEnoughSpace. Unknown free
  // space never fails.
  if (facts.freeBytesKnown && facts.freeBytes <= imageBytes) {
    return ImageDestinationVerdict::NotEnoughSpace;
  }
  return ImageDestinationVerdict::Ok;
}

bool IsOnDriveLetter(char16_t driveLetter, const std::u16string& destination) {
  // An empty path or a zero letter never matches; otherwise only the first character of the path
  // is compared, so u'e' and "E:\disk.img" match.
  if (destination.empty() || driveLetter == 0) return false;
  return UpperAscii(std::u16string(1, driveLetter)) == UpperAscii(destination.substr(0, 1));
}

uint64_t ImageBytes(uint64_t sectorCount, uint32_t sectorSize) {
  // Checks before multiplying: 2^55 sectors of 4096 bytes would be 2^67 bytes, so UINT64_MAX is
  // returned, which then fails any FAT rule and any known free space. A zero sector size gives 0.
  if (sectorSize != 0 && sectorCount > UINT64_MAX / sectorSize) return UINT64_MAX;
  return sectorCount * sectorSize;
}

ImageDestinationFacts GatherImageDestinationFacts(const ImageSourceRange& source,
                                                  const std::u16string& destination) {
  ImageDestinationFacts facts;
  const std::u16string folder = DestinationFolder(destination);
  // kind starts as File, so a failed query leaves notAFile false; the existing-file checks run
  // only when the query succeeds.
  platform::PathKind kind = platform::PathKind::File;
  // Bytes of an existing destination file. Overwriting that file gives them back, so they are
  // added to the free space below.
  uint64_t replacedBytes = 0;
  if (platform::GetPathKind(destination, &kind) == kErrorSuccess) {
    facts.notAFile = kind != platform::PathKind::File;
    if (!facts.notAFile) ExaminePresentFile(source.path, destination, &facts.isSource, &replacedBytes);
  }
  platform::PathKind sourceKind = platform::PathKind::File;
  // Only a device source can share a volume with the destination folder; for an image-file source
  // onSourceVolume stays false.
  if (platform::GetPathKind(source.path, &sourceKind) == kErrorSuccess &&
      sourceKind == platform::PathKind::Device) {
    bool overlaps = false;
    if (platform::FolderOverlapsDevice(folder, source.path, source.offset, source.length,
                                       &overlaps) == kErrorSuccess) {
      facts.onSourceVolume = overlaps;
    }
  }
  // A failed query leaves an empty name, which FileSystemSizeRule passes.
  if (platform::GetFolderFileSystem(folder, &facts.fileSystem) != kErrorSuccess) {
    facts.fileSystem.clear();
  }
  uint64_t freeBytes = 0;
  if (platform::GetFolderFreeBytes(folder, &freeBytes) == kErrorSuccess) {
    facts.freeBytesKnown = true;
    // Example: 10 GiB free plus a 3 GiB file to be replaced gives 13 GiB for the comparison.
    facts.freeBytes = freeBytes + replacedBytes;
  }
  return facts;
}

ImageDestinationVerdict CheckImageDestination(const ImageSourceRange& source,
                                              const std::u16string& destination,
                                              uint64_t imageBytes) {
  // Facts are gathered anew on each call, so a verdict holds only for the disk as it was at that
  // moment.
  return JudgeImageDestination(GatherImageDestinationFacts(source, destination), imageBytes);
}
