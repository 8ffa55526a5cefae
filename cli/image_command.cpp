// "varnelle image SOURCE OUT.img": the image job with the progress bar, and
// its outcome in words.
#include <string>

#include "cli/commands.h"
#include "cli/error_text.h"
#include "cli/listing.h"
#include "cli/partition_listing.h"
#include "cli/source_spec.h"
#include "engines/image_job.h"
#include "platform/platform.h"
#include "storage/sector_source.h"

namespace {

// Ranges listed on the terminal; the rest are counted.
constexpr size_t kPrintedRanges = 100;

// The message for a destination the job refused, quoting the path. Ok has no message and yields an
// empty string; RunImage calls this only when the verdict is not Ok.
std::string VerdictText(ImageDestinationVerdict verdict, const std::string& destination,
                        uint64_t imageBytes) {
  const std::string quoted = "'" + destination + "'";
  switch (verdict) {
    case ImageDestinationVerdict::NotAFile:
      return quoted + " is a folder, a device or a special file; give the image file's name";
    case ImageDestinationVerdict::IsSource:
      return quoted + " is the source itself; give another file name";
    case ImageDestinationVerdict::OnSourceVolume:
      return quoted + " lies on the volume being copied: writing the image there would "
                      "overwrite the deleted data you want back; choose a folder on another disk";
    case ImageDestinationVerdict::TooLargeForFat32:
      return "the image (" + SizeText(imageBytes) + ") is too large for the FAT32 volume of " +
             quoted + ", which holds files below 4 GiB; choose an NTFS or exFAT volume";
    case ImageDestinationVerdict::TooLargeForFat:
      return "the image (" + SizeText(imageBytes) + ") is too large for the FAT volume of " +
             quoted + ", which holds files of at most 2 GiB; choose an NTFS or exFAT volume";
    case ImageDestinationVerdict::NotEnoughSpace:
      return "not enough free space for the image (" + SizeText(imageBytes) + ") at " + quoted;
    case ImageDestinationVerdict::Ok: break;
  }
  return std::string();
}

// The range end is inclusive: first 2048 and count 8 give "sectors 2048-2055 (8)", and count 1
// gives "sector 2048".
std::string RangeText(const SectorRange& range) {
  if (range.count == 1) return "sector " + std::to_string(range.first);
  return "sectors " + std::to_string(range.first) + "-" +
         std::to_string(range.first + range.count - 1) + " (" + std::to_string(range.count) + ")";
}

// Writes the total count of unreadable sectors and then one range per line. The loop stops once
// kPrintedRanges lines are printed, and a single closing line counts the ranges left out.
void PrintUnreadable(std::ostream& err, const UnreadableSectors& unreadable) {
  err << "varnelle: not all of the source could be read: " << unreadable.sectorCount
      << (unreadable.sectorCount == 1 ? " sector" : " sectors")
      << " could not be read and are zeros in the image:\n";
  size_t printed = 0;
  for (const SectorRange& range : unreadable.ranges) {
    if (printed++ == kPrintedRanges) break;
    err << "  " << RangeText(range) << "\n";
  }
  if (unreadable.rangeCount > printed) {
    err << "  ... and " << unreadable.rangeCount - printed << " more ranges\n";
  }
}

// The source of an image: a whole source, or one partition, gap or range of
// it ("card.img@2", "card.img@g1", "card.img@2048+409600").
bool ResolveImageSource(const std::string& text, ScanTarget* source, std::string* error) {
  std::string sourceText;
  std::string selector;
  // "card.img@2" splits into "card.img" and "2". Without a selector the whole text is resolved as
  // the source and the full range stays.
  const bool selected = SplitVolumeSelector(text, &sourceText, &selector);
  if (!ResolveSource(selected ? sourceText : text, source, error)) return false;
  if (!selected) return true;
  SourceVolume volume;
  // Looks the selector up in the resolved imagePath, which gives the partition, gap or explicit
  // range.
  if (!SelectVolume(sourceText, source->imagePath, selector, &volume, error)) return false;
  // Narrows the target to the chosen stretch; every other field that ResolveSource set is kept.
  source->firstSector = volume.firstSector;
  source->sectorCount = volume.sectorCount;
  return true;
}

// Makes a UTF-16 path printable by converting it to UTF-8 and escaping control and bidi
// characters.
std::string PathText(const std::u16string& path) {
  return PrintableText(platform::Utf16ToUtf8(path));
}

// Why the map beside the image cannot be continued, in words.
std::string MapVerdictText(const ImageJobResult& job, const std::string& image,
                           const std::string& map) {
  // Each case that cannot be continued tells the user what to do next. Ok yields an empty string,
  // and RunImage asks for a text only when the verdict is not Ok.
  switch (job.mapVerdict) {
    case ImageMapVerdict::Missing:
      return "there is no map '" + map + "' beside '" + image + "' to continue it with";
    case ImageMapVerdict::Unreadable:
      return "'" + map + "' is not a readable image map, so '" + image +
             "' cannot be continued; --force writes a new image over it";
    // Shows the geometry of both copies, count, sector size and first sector, so the user can see
    // which one differs.
    case ImageMapVerdict::OtherRange:
      return "'" + map + "' is the map of another copy (" +
             std::to_string(job.mapHeader.sectorCount) + " sectors of " +
             std::to_string(job.mapHeader.sectorSize) + " bytes from sector " +
             std::to_string(job.mapHeader.firstSector) + " of '" +
             PrintableText(job.mapHeader.source) + "'), not of this source's " +
             std::to_string(job.sectorCount) + " sectors of " + std::to_string(job.sectorSize) +
             " bytes; --force writes a new image over '" + image + "' (or give another name)";
    case ImageMapVerdict::ImageChanged:
      return "'" + image + "' is shorter than its map '" + map +
             "' records: it changed since; --force writes a new image over it";
    case ImageMapVerdict::Ok: break;
  }
  return std::string();
}

// What a continued copy says before it starts.
void TellContinued(std::ostream& err, const ImageJobResult& job, const std::string& sourcePath,
                   const std::string& image, bool retryBad) {
  // Nothing is left when every sector is done, unless --retry-bad has sectors that failed before
  // to read again. Otherwise the "continuing" line and the "reading again" line can both print for
  // one run.
  if (job.doneBefore == job.sectorCount && !(retryBad && job.badBefore > 0)) {
    err << "varnelle: '" << image << "' is already complete; nothing is left to copy\n";
    return;
  }
  if (job.doneBefore < job.sectorCount) {
    err << "varnelle: continuing the unfinished image '" << image << "' where it stopped: "
        << job.doneBefore << " of " << job.sectorCount << " sectors were done before\n";
  }
  if (retryBad && job.badBefore > 0) {
    err << "varnelle: reading again the " << job.badBefore
        << (job.badBefore == 1 ? " sector" : " sectors") << " of '" << image
        << "' that could not be read before\n";
  }
  // Only a note: the path comparison does not stop the copy, because whether the map fits is
  // judged by mapVerdict.
  if (job.mapHeader.source != sourcePath) {
    err << "varnelle: note: the map was made from '" << PrintableText(job.mapHeader.source)
        << "'\n";
  }
}

// Decides how the job treats an existing OUT and its map: a new image, or
// the unfinished one continued. False (with the message) when OUT is kept.
bool ChooseImageStart(const CliOptions& options, CliContext& context,
                      const std::u16string& destination, ImageJobOptions* start) {
  const std::string image = PrintableText(options.destination);
  const std::string map = PathText(ImageMapPath(destination));
  // A folder at the destination does not count as an existing image.
  const bool imageExists = platform::PathExists(destination) && !platform::IsFolder(destination);
  const bool mapExists = platform::PathExists(ImageMapPath(destination));
  // Set on every path, whether the image is new or continued.
  start->keepMap = true;
  // --retry-bad is refused unless both the image and its map exist. The message names whichever
  // one is absent, testing the image first.
  if (options.retryBad && !(imageExists && mapExists)) {
    context.err << "varnelle: --retry-bad reads again the unreadable sectors that the map of an "
                   "image lists, but "
                << (imageExists ? "there is no map '" + map + "' beside '" + image + "'"
                                : "'" + image + "' does not exist")
                << "\n";
    return false;
  }
  // No image, or --force: the copy starts a new image, and continueImage stays false.
  if (!imageExists || options.force) return true;
  // An image without a map cannot be continued, so it is kept and refused rather than overwritten.
  if (!mapExists) {
    context.err << "varnelle: '" << image
                << "' exists; --force writes the image over it (or give another name)\n";
    return false;
  }
  // An image together with its map is continued, and --retry-bad is passed on only in this case.
  start->continueImage = true;
  start->retryBad = options.retryBad;
  return true;
}

// How to go on after a copy that stopped: the map, when kept, allows it.
std::string ContinueHint(const ImageJobResult& job, const std::string& map) {
  // The hint is empty when the job did not keep the map, because without it a rerun cannot
  // continue.
  if (!job.mapKept) return std::string();
  return "; run the same command again to continue where it stopped (the map '" + map +
         "' records what is done)";
}

}  // namespace

// Copies SOURCE into OUT.img and turns the job's outcome into an exit code. A full copy gives
// kExitOk, unreadable sectors give kExitSomeFailed, Ctrl-C gives kExitCancelled, and anything else
// gives kExitError, including a refused destination, a refused map and a bad source.
int RunImage(const CliOptions& options, CliContext& context) {
  const std::string destinationText = PrintableText(options.destination);
  ScanTarget source;
  std::string error;
  if (!ResolveImageSource(options.source, &source, &error)) {
    context.err << "varnelle: " << error << "\n";
    return kExitError;
  }
  const std::u16string destination = platform::Utf8ToUtf16(options.destination);
  const std::string mapText = PathText(ImageMapPath(destination));
  ImageJobOptions start;
  // ChooseImageStart has already printed the reason, so this only returns the code.
  if (!ChooseImageStart(options, context, destination, &start)) return kExitError;
  // The path compared with the source recorded in the map: the physical disk for a volume,
  // otherwise the image path.
  const std::string sourcePath = platform::Utf16ToUtf8(
      source.isVolume ? platform::PhysicalDiskPath(source.diskNumber) : source.imagePath);
  if (start.continueImage) {
    // Set only for a continued copy. It receives the job's state so far, so the message can quote
    // the sectors done before. The reference captures are used only during RunImageJob, while
    // these locals exist.
    start.onStart = [&](const ImageJobResult& soFar) {
      TellContinued(context.err, soFar, sourcePath, destinationText, options.retryBad);
    };
  }
  const ImageJobResult job = RunImageJob(source, destination, context.progress, start);
  // Clears the progress bar before any message, so the text does not mix with it.
  context.progress.Clear();
  const uint64_t imageBytes = ImageBytes(job.sectorCount, job.sectorSize);
  // A refused destination is checked before the map, and both return before the copy's result is
  // looked at.
  if (job.verdict != ImageDestinationVerdict::Ok) {
    context.err << "varnelle: " << VerdictText(job.verdict, destinationText, imageBytes) << "\n";
    return kExitError;
  }
  if (job.mapVerdict != ImageMapVerdict::Ok) {
    context.err << "varnelle: " << MapVerdictText(job, destinationText, mapText) << "\n";
    return kExitError;
  }
  const std::string copied = std::to_string(job.sectorCount) + " sectors of " +
                             std::to_string(job.sectorSize) + " bytes, " + SizeText(imageBytes) +
                             ",";
  switch (job.result) {
    case kErrorSuccess:
      context.out << "Copied " << copied << " into " << destinationText << ".\n";
      return kExitOk;
    // A partial copy still reports the image as written, then lists the unreadable ranges and
    // returns status 3.
    case kErrorPartialCopy:
      context.out << "Copied " << copied << " into " << destinationText << ".\n";
      PrintUnreadable(context.err, job.unreadable);
      if (job.mapKept) {
        context.err << "varnelle: the map '" << mapText
                    << "' lists them; --retry-bad reads only those again\n";
      }
      return kExitSomeFailed;
    case ScanCancelled:
      context.err << "varnelle: cancelled; " << destinationText << " holds "
                  << job.sectorsDone << " of " << job.sectorCount << " sectors"
                  << ContinueHint(job, mapText) << "\n";
      return kExitCancelled;
    default: break;
  }
  if (job.sectorCount == 0 && job.sectorsDone == 0) {
    // The source was never opened for copying: empty, or the range is wrong.
    uint64_t bytes = 0;
    // A source under 512 bytes gets a plain message instead of an error code. A failed length
    // query, or a larger source, falls through to the general failure line.
    if (GetFileLength(source.imagePath, &bytes) == kErrorSuccess && bytes < 512) {
      context.err << "varnelle: '" << PrintableText(options.source)
                  << "' holds not even one sector: nothing to copy\n";
      return kExitError;
    }
  }
  context.err << "varnelle: the image of '" << PrintableText(options.source)
              << "' failed: " << ErrorText(job.result);
  // How far the copy got is added only when some sectors were written.
  if (job.sectorsDone > 0) {
    context.err << "; " << destinationText << " holds " << job.sectorsDone << " of "
                << job.sectorCount << " sectors" << ContinueHint(job, mapText);
  }
  context.err << "\n";
  // Sectors found unreadable before the failure are still listed.
  if (job.unreadable.sectorCount > 0) PrintUnreadable(context.err, job.unreadable);
  return kExitError;
}
