/*
 * Backs the create-image flow with plain functions. These turn a disk-list row into a ScanTarget,
 * build the save dialog's default name, and map a destination verdict to a message key.
 * RunImageWorker drives RunImageJob with a CImageWindowObserver, which writes stage and progress
 * labels into the window through the job's Report. The worker then fills the caller's outcome,
 * marks the job finished and closes the window.
 */
#include "ui/image_flow.h"

#include "platform/platform.h"
#include "ui/text_format.h"
#include "ui/ui_texts.h"
#include "ui/view_texts.h"

namespace varnelle {

namespace {

std::string Message(const char* key) { return UiText("Messages", key); }

// Leaves out what Windows refuses in a file name.
std::string FileNameSafe(const std::string& text) {
  std::string safe;
  for (char c : text) {
    // Drops control characters below 32 and the nine characters Windows reserves in file names;
    // e.g. "E: (Data)" becomes "E (Data)".
    if (static_cast<unsigned char>(c) < 32 || std::string("\\/:*?\"<>|").find(c) != std::string::npos) continue;
    safe += c;
  }
  return safe;
}

std::string Utf8(const char16_t* text) { return platform::Utf16ToUtf8(std::u16string(text)); }

}  // namespace

bool ImageSourceOfRow(const DiskListRow& row, ScanTarget* source) {
  *source = ScanTarget();
  // The target is reset first so that any field a case leaves alone holds its default.
  switch (row.kind) {
    case DiskListRow::DiskHeader:
      if (row.diskNumber < 0) return false;
      source->isVolume = true;
      source->diskNumber = static_cast<uint32_t>(row.diskNumber);
      return true;  // from sector 0, the whole disk
    case DiskListRow::Volume:
    case DiskListRow::Image:
    case DiskListRow::ImageVolume:
      source->isVolume = row.target.isVolume;
      source->diskNumber = row.target.diskNumber;
      source->firstSector = row.target.firstSector;
      source->sectorCount = row.target.sectorCount;
      source->imagePath = row.target.imagePath;
      source->tag = row.target.tag;
      // A row is copyable only when it is a volume or names an image file.
      return row.target.isVolume || !row.target.imagePath.empty();
    case DiskListRow::ImageHeader: break;
  }
  return false;
}

namespace {

// The image file's name without its folder and extension, as UTF-8.
std::string ImageFileStem(const std::u16string& path) {
  const size_t cut = path.find_last_of(u"\\/");
  std::u16string name = cut == std::u16string::npos ? path : path.substr(cut + 1);
  const size_t dot = name.rfind(u'.');
  // E.g. "D:\img\disk.img" gives "disk"; a name like ".img" keeps its dot, since a dot at position
  // 0 is not cut.
  if (dot != std::u16string::npos && dot > 0) name.resize(dot);
  return platform::Utf16ToUtf8(name);
}

}  // namespace

std::string DefaultImageName(const DiskListRow& row) {
  // Disk numbers count from 0, so disk 0 is named "Physical Disk 1"; this name needs no filtering.
  if (row.kind == DiskListRow::DiskHeader) return "Physical Disk " + std::to_string(row.diskNumber + 1);
  if (row.kind == DiskListRow::Image) return FileNameSafe(ImageFileStem(row.target.imagePath) + " copy");
  if (row.kind == DiskListRow::ImageVolume) {
    return FileNameSafe(ImageFileStem(row.target.imagePath) + " " + ImageVolumeRowName(row.slot));
  }
  // Every other kind, volume rows included, is named from its record's tag, label and size.
  const VolumeRecord& r = row.record;
  const std::string details =
      " (" + Utf8(r.label) + ", " + SizeText(static_cast<int64_t>(r.totalBytes)) + ")";
  return FileNameSafe(TagText(r.volumeTag) + details);
}

const char* ImageVerdictMessageKey(ImageDestinationVerdict verdict) {
  switch (verdict) {
    case ImageDestinationVerdict::IsSource:
    // Writing onto the source itself and writing onto a volume of it share one message.
    case ImageDestinationVerdict::OnSourceVolume: return "MSG0218";
    case ImageDestinationVerdict::TooLargeForFat: return "MSG0219";
    case ImageDestinationVerdict::TooLargeForFat32: return "MSG0220";
    case ImageDestinationVerdict::NotEnoughSpace: return "MSG0221";
    case ImageDestinationVerdict::NotAFile: return "MSG0225";
    case ImageDestinationVerdict::Ok: break;
  }
  // Ok has no message, so callers get null.
  return nullptr;
}

void CImageWindowObserver::OnStage(const JobStage& stage) {
  (void)stage;
  job_.Report([&] {
    // The stage's contents are not shown; the label always names the destination.
    window_.SetLabel("stage", Message("MSG0302") + " " + platform::Utf16ToUtf8(destination_));
    window_.SetProgress(0);
  });
}

void CImageWindowObserver::OnProgress(const JobProgress& progress) {
  job_.Report([&] {
    window_.SetProgress(progress.percent);
    window_.SetLabel("percent", Message("MSG0301") + " " + std::to_string(progress.percent) + "%");
    // A negative secondsLeft means there is no estimate, so MSG0304 is shown instead of a
    // duration.
    window_.SetLabel("time", progress.secondsLeft < 0 ? Message("MSG0304")
                                                      : Message("MSG0305") + " " + DurationText(progress.secondsLeft));
    window_.SetLabel("sectors", Message("MSG0303") + " " + std::to_string(progress.currentSector) + " / " +
                                    std::to_string(progress.totalSectors));
  });
}

void RunImageWorker(const ScanTarget& source, const std::u16string& destination, CPopUpJob& job,
                    IProgressWindow& window, ImageOutcome* result) {
  CImageWindowObserver observer(job, window, destination);
  const ImageJobResult copied = RunImageJob(source, destination, observer);
  ImageOutcome outcome;
  // A partial copy still counts as complete, because its unreadable sectors are zeros in the image
  // and their count is reported.
  const bool complete = copied.verdict == ImageDestinationVerdict::Ok &&
                        (copied.result == kErrorSuccess || copied.result == kErrorPartialCopy);
  if (complete) {
    outcome.unreadableSectors = copied.unreadable.sectorCount;
  } else {
    // Any result other than a cancel, a refused destination included, ends as failure (3). The
    // file is deleted only when the verdict was Ok and sectors were copied, so a refused
    // destination is left untouched.
    outcome.code = copied.result == ScanCancelled ? 2 : 3;
    // The copy had opened its source, so the file under that name is this
    // copy's (or was emptied by it): a partial image is no image.
    if (copied.verdict == ImageDestinationVerdict::Ok && copied.sectorCount > 0) platform::DeleteFile(destination);
  }
  *result = outcome;
  // The outcome is written before the job is marked finished, so anyone who sees the flag reads a
  // filled outcome.
  job.MarkFinished();
  window.Close(outcome.code);
}

std::string UnreadableSectorsText(uint64_t sectors) {
  // CountText picks the message form for the count, and FormatText then puts the count itself into
  // it.
  return FormatText(CountText("MSG0224", static_cast<int64_t>(sectors)), {FormatArg::Int(static_cast<int64_t>(sectors))});
}

}  // namespace varnelle
