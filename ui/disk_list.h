// The scan page's list of sources, a tree: a row per physical disk with its
// volumes, gaps and bare disk beneath, then the loaded image files beneath
// their own header row, an image of a whole disk with its partitions and
// gaps beneath it. The list owns the scan target behind every volume,
// image and image-partition row. It is rebuilt from the volume enumeration
// at start, grows by the disks that arrive and loses the disks that go;
// while a progress window runs a job on the targets, a device change is only
// remembered and the list follows it once that window has closed, so no
// engine in use is ever freed.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engines/scan_job.h"
#include "storage/partition_table.h"
#include "storage/volume_enumerator.h"
#include "ui/disk_list_ui.h"

namespace varnelle {

enum class DiskListRefresh { Initial, Arrival, Removal };

// What stands behind one row.
struct DiskListRow {
  // ImageVolume: a partition or gap of an image of a whole disk, scanned on
  // its own or with its image.
  enum Kind { DiskHeader, Volume, ImageHeader, Image, ImageVolume } kind = Volume;
  int32_t diskNumber = -1;
  bool removable = false;
  bool hasRecord = false;
  VolumeRecord record;    // volumes: the enumeration's record
  ScanTarget target;      // volumes, images and image partitions
  PartitionSlot slot;     // image partitions: the table's row
  // Image partitions: the file system found in the partition's boot sector
  // ("FAT", "NTFS", "exFAT", "ext", as `info` names it), else the table's
  // type name; empty for a gap.
  std::string fileSystem;
  uint64_t imageBytes = 0;
};

class CDiskList {
 public:
  using RemovableTest = std::function<bool(uint32_t diskNumber)>;
  // Texts of the rows' "Messages" keys come from the UI texts.
  CDiskList(IVolumeDevices& devices, RemovableTest isRemovable);
  ~CDiskList();

  // The list must be a tree-shaped list (CListExUI); any other leaves the
  // disk list without rows.
  void Attach(DuiLib::CListUI* list);

  // Refreshes now, or, while busy, once the busy time is over (several
  // changes meanwhile: every removal first, then every arrival).
  void RequestRefresh(DiskListRefresh reason);
  // A progress window opens (true) or closes (false); closing runs what was
  // requested meanwhile.
  void SetBusy(bool busy);
  bool IsBusy() const { return busy_; }
  bool HasPendingRefresh() const { return pendingRemoval_ || pendingArrival_; }

  // Adds an image row (and the image header row before the first one), with
  // the partitions and gaps of an image of a whole disk beneath it; `bytes`
  // is the file's length. Returns the new row's index.
  int AddImage(const std::u16string& path, uint64_t bytes);
  // Shows the image files (recovery mode) or hides them (image mode).
  void ShowImages(bool shown);

  // The row behind a list row, or null.
  DiskListRow* RowAt(int index) const;
  // The targets a scan of row `index` covers: the row's own, or those of the
  // rows beneath it.
  std::vector<ScanTarget*> TargetsOfRow(int index) const;
  // Every target of the list, in list order.
  std::vector<ScanTarget*> AllTargets() const;
  // The row to select when recovery mode starts: the first volume of a
  // removable disk, else row 1 when there are more than one, else -1.
  int DefaultRow() const;
  // A double click on a row with rows beneath folds them out or in; false
  // for a row without any.
  bool ToggleChildren(int index);
  // The language changed: the header and image-partition rows' texts again.
  void Relabel();
  // Whether a tag belongs to a live target (other than `except`).
  bool TagInUse(uint16_t tag, const ScanTarget* except = nullptr) const;

 private:
  using Node = CListExUI::Node;
  void Refresh(DiskListRefresh reason);
  void Fill(const std::vector<VolumeRecord>& records, bool arrival);
  void RemoveDisks(const std::vector<VolumeRecord>& removed);
  DiskListRow* InfoOf(const Node* node) const;
  // The top-level row of a disk, or of the image files; none when absent.
  Node* TopNode(DiskListRow::Kind kind, int32_t diskNumber = -1) const;
  // The targets of a node: its own, or those of the rows beneath it.
  void AddTargetsOf(const Node* node, std::vector<ScanTarget*>* targets) const;
  uint16_t NextImageTag();
  // Adds a row for `info` under `parent` (none: the top), before `before`
  // when given; returns its node (none without a list).
  Node* InsertRow(Node* parent, Node* before, std::unique_ptr<DiskListRow> info, const std::string& text0,
                  const std::string& text1, const std::string& text2, const std::string& icon);
  uint16_t FreeTagFor(uint16_t wanted) const;

  IVolumeDevices& devices_;
  RemovableTest isRemovable_;
  CListExUI* list_ = nullptr;
  std::list<std::unique_ptr<DiskListRow>> rows_;
  std::vector<VolumeRecord> stored_;
  uint16_t imageCounter_ = 1000;
  bool busy_ = false, pendingRemoval_ = false, pendingArrival_ = false;
};

// The text of a volume row's first column ("C:\ System", "3:\ ").
std::string VolumeRowName(const VolumeRecord& record);
// The text of an image partition's row ("Partition 1 EFI", "Unallocated space 2").
std::string ImageVolumeRowName(const PartitionSlot& slot);

}  // namespace varnelle
