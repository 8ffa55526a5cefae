// The scan page's list of sources: a header row per physical disk with its
// volumes, gaps and bare disk under it, then the loaded image files under
// their own header row. The list owns the scan target behind every volume
// and image row. It is rebuilt from the volume enumeration at start, grows
// by the disks that arrive and loses the disks that go; while a progress
// window runs a job on the targets, a device change is only remembered and
// the list follows it once that window has closed, so no engine in use is
// ever freed.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engines/scan_job.h"
#include "storage/volume_enumerator.h"
#include "uiframework/list.h"

namespace varnelle {

enum class DiskListRefresh { Initial, Arrival, Removal };

// What stands behind one row.
struct DiskListRow {
  enum Kind { DiskHeader, Volume, ImageHeader, Image } kind = Volume;
  int32_t diskNumber = -1;
  bool removable = false;
  bool hasRecord = false;
  VolumeRecord record;    // volumes: the enumeration's record
  ScanTarget target;      // volumes and images
  // An image of a whole disk: one target per partition and gap, scanned in
  // place of the row's own target (empty for an image of one volume).
  std::list<ScanTarget> imageVolumes;
  uint64_t imageBytes = 0;
  bool expanded = true;   // header rows: the rows under it are shown
};

class CDiskList {
 public:
  using RemovableTest = std::function<bool(uint32_t diskNumber)>;
  // Texts of the rows' "Messages" keys come from the UI texts.
  CDiskList(IVolumeDevices& devices, RemovableTest isRemovable);
  ~CDiskList();

  void Attach(DuiLib::CListUI* list) { list_ = list; }

  // Refreshes now, or, while busy, once the busy time is over (several
  // changes meanwhile: every removal first, then every arrival).
  void RequestRefresh(DiskListRefresh reason);
  // A progress window opens (true) or closes (false); closing runs what was
  // requested meanwhile.
  void SetBusy(bool busy);
  bool IsBusy() const { return busy_; }
  bool HasPendingRefresh() const { return pendingRemoval_ || pendingArrival_; }

  // Adds an image row (and the image header row before the first one);
  // `bytes` is the file's length. Returns the new row's index.
  int AddImage(const std::u16string& path, uint64_t bytes);

  // The row behind a list row, or null.
  DiskListRow* RowAt(int index) const;
  // The targets a scan of row `index` covers: the row's own, or those of the
  // rows under a header row.
  std::vector<ScanTarget*> TargetsOfRow(int index) const;
  // Every target of the list, in list order.
  std::vector<ScanTarget*> AllTargets() const;
  // The row to select when recovery mode starts: the first volume of a
  // removable disk, else row 1 when there are more than one, else -1.
  int DefaultRow() const;
  // A double click on a header row shows or hides the rows under it; false
  // for any other row.
  bool ToggleHeader(int index);
  // The language changed: the header rows' texts again.
  void Relabel();
  // Whether a tag belongs to a live target (other than `except`).
  bool TagInUse(uint16_t tag, const ScanTarget* except = nullptr) const;

 private:
  void Refresh(DiskListRefresh reason);
  void Fill(const std::vector<VolumeRecord>& records, bool arrival);
  void RemoveDisks(const std::vector<VolumeRecord>& removed);
  void RemoveRowAt(int index);
  int HeaderRowOf(int32_t diskNumber) const;
  int ImageHeaderRow() const;
  int EndOfDisk(int header) const;
  // The targets a scan of the volume or image row `row` covers.
  static void AddTargetsOf(DiskListRow& row, std::vector<ScanTarget*>* targets);
  uint16_t NextImageTag();
  int InsertRow(int index, std::unique_ptr<DiskListRow> info, const std::string& texts0,
                const std::string& texts1, const std::string& texts2, const std::string& icon);
  uint16_t FreeTagFor(uint16_t wanted) const;

  IVolumeDevices& devices_;
  RemovableTest isRemovable_;
  DuiLib::CListUI* list_ = nullptr;
  std::list<std::unique_ptr<DiskListRow>> rows_;
  std::vector<VolumeRecord> stored_;
  uint16_t imageCounter_ = 1000;
  bool busy_ = false, pendingRemoval_ = false, pendingArrival_ = false;
};

// The text of a volume row's first column ("C:\ System", "3:\ ").
std::string VolumeRowName(const VolumeRecord& record);

}  // namespace varnelle
