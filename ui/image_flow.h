// The create-image flow of the main window, apart from the windows: the
// source and default file name of the selected row, the message of each
// destination check, the image window's worker (progress, time left,
// sectors, cancel) and what the user is told at the end.
#pragma once

#include <cstdint>
#include <string>

#include "engines/image_job.h"
#include "ui/disk_list.h"
#include "ui/popup_job.h"
#include "ui/progress_jobs.h"

namespace varnelle {

// The source of an image of a disk-list row: a volume's range on its disk,
// a whole disk for a disk header row, a loaded image (or the part of it its
// row stands for). False for rows that cannot be copied (the image header).
bool ImageSourceOfRow(const DiskListRow& row, ScanTarget* source);

// The file name the save dialog starts with: "Physical Disk N" (N = disk
// number + 1) for a disk, "E (label, size)" for a lettered volume, "3
// (label, size)" for a numbered one, the file's own name with " copy" for a
// loaded image. Characters a file name cannot hold are left out.
std::string DefaultImageName(const DiskListRow& row);

// The "Messages" key that tells the user why a destination was refused.
const char* ImageVerdictMessageKey(ImageDestinationVerdict verdict);

// How the image window ends and what the main window does afterwards.
struct ImageOutcome {
  int code = 1;                    // 1 made, 2 cancelled, 3 failed
  uint64_t unreadableSectors = 0;  // made, with these sectors as zeros
};

// Reports the copy to the image window under the job's lock: MSG0302 and
// the destination in "stage"; the percent, the time left and the sectors.
class CImageWindowObserver : public CLockedWindowObserver {
 public:
  CImageWindowObserver(CPopUpJob& job, IProgressWindow& window, std::u16string destination)
      : CLockedWindowObserver(job, window), destination_(std::move(destination)) {}
  void OnStage(const JobStage& stage) override;
  void OnProgress(const JobProgress& progress) override;

 private:
  std::u16string destination_;
};

// The image window's worker: copies `source` into `destination`, then sets
// the finished flag and closes the window with the outcome's code. After a
// cancel or a failure the image file is removed, so no partial image lies
// under the name the user gave (an image with unreadable sectors is
// complete: they are zeros, and counted).
// `outcome` is filled before the window is closed.
void RunImageWorker(const ScanTarget& source, const std::u16string& destination, CPopUpJob& job,
                    IProgressWindow& window, ImageOutcome* outcome);

// The text shown after an image was made with unreadable sectors (MSG0224).
std::string UnreadableSectorsText(uint64_t sectors);

}  // namespace varnelle
