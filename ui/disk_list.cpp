/*
 * Keeps the scan page's tree of disks, volumes, images and image partitions in step with the
 * volume enumeration and the loaded images, and hands out the scan targets stored behind the rows.
 * Each row's DiskListRow is owned by rows_ and reached through the list row's tag, a raw pointer,
 * so an owner may leave rows_ only together with its list row. Refresh rebuilds, extends or prunes
 * the tree by reason, and SetBusy defers it while a job runs; volume and image tags are picked to
 * avoid tags already in use.
 */
#include "ui/disk_list.h"

#include <algorithm>
#include <cwctype>

#include "engines/engine_factory.h"
#include "platform/platform.h"
#include "storage/partition_table.h"
#include "storage/sector_source.h"
#include "ui/text_format.h"
#include "ui/ui_texts.h"
#include "ui/view_texts.h"

namespace varnelle {

namespace {

// The fixed height InsertRow gives every row it adds.
constexpr int kRowHeight = 30;

std::string Utf8(const char16_t* text) { return platform::Utf16ToUtf8(std::u16string(text)); }

// Keeps the text after the last backslash or slash; a path with neither is used whole, and one
// ending in a separator gives an empty name.
std::string FileNamePart(const std::u16string& path) {
  const size_t cut = path.find_last_of(u"\\/");
  return platform::Utf16ToUtf8(cut == std::u16string::npos ? path : path.substr(cut + 1));
}

// Disk numbers are shown counting from one: disk 0 reads as 1, disk 2 as 3.
std::string DiskHeaderText(int32_t diskNumber, bool removable) {
  return std::string("{f 5}{x 5}{i ") + (removable ? "removable_drive.png" : "physical_drive.png") +
         " 1 0}{x 2}" + UiText("Messages", removable ? "MSG0202" : "MSG0201") + " " +
         std::to_string(diskNumber + 1) + "{/f}";
}

std::string ImageHeaderText() {
  return "{f 7}{x 5}{i image_files.png 1 0}{x 2}" + UiText("Messages", "MSG0215") + "{/f}";
}

// An image partition's row sits a level deeper than its image's: its icon
// and name start further right than a volume's (the row's own icon place
// ends where a volume's icon does, so the icon goes into the text).
std::string ImageVolumeText(const PartitionSlot& slot) {
  // Relabel calls this again, so the partition's numbered name follows a language change.
  return "{f 5}{x 44}{i drive.png 1 0}{x 14}" + ImageVolumeRowName(slot) + "{/f}";
}

}  // namespace

std::string VolumeRowName(const VolumeRecord& record) {
  return TagText(record.volumeTag) + ":\\ " + Utf8(record.label);
}

std::string ImageVolumeRowName(const PartitionSlot& slot) {
  const std::string text = FormatText(UiText("Messages", slot.isGap ? "MSG0223" : "MSG0222"),
                                      {FormatArg::Int(static_cast<int64_t>(slot.number))});
  // A slot without a name shows only the numbered text.
  return slot.name.empty() ? text : text + " " + slot.name;
}

void CDiskList::Attach(DuiLib::CListUI* list) {
  // A list that does not answer to "ListEx" leaves list_ null; then InsertRow adds nothing and
  // TopNode finds nothing.
  list_ = list ? static_cast<CListExUI*>(list->GetInterface("ListEx")) : nullptr;
}

CDiskList::CDiskList(IVolumeDevices& devices, RemovableTest isRemovable)
    : devices_(devices), isRemovable_(std::move(isRemovable)) {}

CDiskList::~CDiskList() = default;

void CDiskList::RequestRefresh(DiskListRefresh reason) {
  // While busy, requests only set a flag, so several of one kind collapse into a single refresh.
  if (!busy_) {
    Refresh(reason);
    return;
  }
  if (reason == DiskListRefresh::Removal) pendingRemoval_ = true;
  else pendingArrival_ = true;
}

void CDiskList::SetBusy(bool busy) {
  busy_ = busy;
  if (busy_) return;
  // Flags are copied and cleared before refreshing; removal goes first, so gone disks lose their
  // rows before an arrival adds the disks it does not yet know.
  const bool removal = pendingRemoval_, arrival = pendingArrival_;
  pendingRemoval_ = pendingArrival_ = false;
  if (removal) Refresh(DiskListRefresh::Removal);
  if (arrival) Refresh(DiskListRefresh::Arrival);
}

void CDiskList::Refresh(DiskListRefresh reason) {
  CVolumeEnumerator enumerator(devices_);
  // A removal compares the stored snapshot with the devices, drops those disks' rows and then
  // takes a new snapshot, adding no rows.
  if (reason == DiskListRefresh::Removal) {
    std::vector<VolumeRecord> removed;
    enumerator.FindRemovedVolumes(stored_, &removed);
    RemoveDisks(removed);
    enumerator.ListVolumes(&stored_);
    return;
  }
  enumerator.EnumerateVolumes();
  // Only the initial fill clears the tree and its owners; an arrival keeps them and Fill skips
  // known disks.
  if (reason == DiskListRefresh::Initial) {
    if (list_) list_->RemoveAllRows();
    rows_.clear();
  }
  std::vector<VolumeRecord> records;
  enumerator.ListVolumes(&records);
  // The snapshot the next removal is compared against.
  stored_ = records;
  Fill(records, reason == DiskListRefresh::Arrival);
}

uint16_t CDiskList::FreeTagFor(uint16_t wanted) const {
  // A letter stays the volume's own; a number must not be a letter's code or
  // another live target's tag, or a found file would be routed to that one.
  if (IsDriveLetterTag(wanted)) return wanted;
  // When the wanted number is taken the search moves upward: wanted 3 with 3 in use gives the
  // first number from 4 that is not zero, not a letter's code and not in use.
  uint16_t tag = wanted;
  while (tag == 0 || IsDriveLetterTag(tag) || TagInUse(tag)) ++tag;
  return tag;
}

void CDiskList::Fill(const std::vector<VolumeRecord>& records, bool arrival) {
  // Index of the last removable volume added on arrival, selected once the loop is done.
  int selectOnArrival = -1;
  std::vector<int32_t> newDisks;
  for (const VolumeRecord& record : records) {
    Node* header = TopNode(DiskListRow::DiskHeader, record.diskNumber);
    // A disk whose header was made earlier in this same call still counts as new, so all its
    // volumes are added on arrival, not only the first.
    const bool newDisk = !header || std::find(newDisks.begin(), newDisks.end(), record.diskNumber) != newDisks.end();
    if (arrival && !newDisk) continue;  // volumes of known disks are not added on arrival
    // A negative disk number is never passed to the test and counts as not removable.
    const bool removable = record.diskNumber >= 0 && isRemovable_(static_cast<uint32_t>(record.diskNumber));
    if (!header) {
      auto info = std::make_unique<DiskListRow>();
      info->kind = DiskListRow::DiskHeader;
      info->diskNumber = record.diskNumber;
      info->removable = removable;
      // New disks go before the image files.
      header = InsertRow(nullptr, TopNode(DiskListRow::ImageHeader), std::move(info),
                         DiskHeaderText(record.diskNumber, removable), "", "", "");
      newDisks.push_back(record.diskNumber);
      if (!header) continue;
    }
    auto info = std::make_unique<DiskListRow>();
    info->kind = DiskListRow::Volume;
    info->diskNumber = record.diskNumber;
    info->removable = removable;
    info->hasRecord = true;
    info->record = record;
    // The record keeps the adjusted tag, so the row's name and its target show the same tag.
    info->record.volumeTag = FreeTagFor(record.volumeTag);
    info->target.isVolume = true;
    info->target.diskNumber = static_cast<uint32_t>(record.diskNumber);
    info->target.firstSector = record.firstSector;
    info->target.sectorCount = record.sectorCount;
    info->target.tag = info->record.volumeTag;
    const std::string name = "{f 5}{x 2}" + VolumeRowName(info->record) + "{/f}";
    const std::string fileSystem = "{f 5}" + Utf8(record.fileSystemName) + "{/f}";
    const std::string size = "{f 5}" + SizeText(static_cast<int64_t>(record.totalBytes)) + "{/f}";
    const std::string icon = removable ? "file='drive_usb.png' dest='28,0,50,24'" : "file='drive.png' dest='28,0,50,24'";
    const Node* volume = InsertRow(header, nullptr, std::move(info), name, fileSystem, size, icon);
    // Each later removable volume overwrites this, so the last one added wins.
    if (arrival && removable && volume) selectOnArrival = list_->RowIndexOf(volume);
  }
  if (selectOnArrival >= 0 && list_) list_->SelectItem(selectOnArrival);
}

void CDiskList::RemoveDisks(const std::vector<VolumeRecord>& removed) {
  for (const VolumeRecord& record : removed) {
    Node* header = TopNode(DiskListRow::DiskHeader, record.diskNumber);
    // A disk without a header row has nothing to remove.
    if (!header) continue;
    // The rows' owners go with the rows: the disk's and its volumes'.
    std::vector<const DiskListRow*> gone = {InfoOf(header)};
    // Owners are gathered before the row goes, while the header's children can still be read.
    for (const auto& child : header->children) gone.push_back(InfoOf(child.get()));
    list_->RemoveRow(list_->RowIndexOf(header));
    // The owners are freed only after their list rows are removed, so no remaining row's tag
    // points at freed data.
    rows_.remove_if([&gone](const std::unique_ptr<DiskListRow>& row) {
      return std::find(gone.begin(), gone.end(), row.get()) != gone.end();
    });
  }
}

CDiskList::Node* CDiskList::InsertRow(Node* parent, Node* before, std::unique_ptr<DiskListRow> info,
                                      const std::string& text0, const std::string& text1, const std::string& text2,
                                      const std::string& icon) {
  if (!list_) return nullptr;
  // The pointer is taken before the owner is moved, to become the row's tag.
  DiskListRow* raw = info.get();
  auto row = std::make_unique<CListImageTextNodeUI>();
  row->SetText(0, text0);
  row->SetText(1, text1);
  row->SetText(2, text2);
  if (!icon.empty()) row->SetIcon(icon);
  row->SetFixedHeight(kRowHeight);
  // RowAt and InfoOf read this tag back as the DiskListRow pointer.
  row->SetTag(reinterpret_cast<uintptr_t>(raw));
  if (raw->kind == DiskListRow::ImageHeader) {
    // Only the image header row carries the "ImageFile" name and user data.
    row->SetName("ImageFile");
    row->SetUserData("ImageFile");
  }
  Node* node = list_->AddNode(std::move(row), parent, before);
  // The owner is kept only when the list took the row; otherwise it is destroyed on return.
  if (node) rows_.push_back(std::move(info));
  return node;
}

DiskListRow* CDiskList::RowAt(int index) const {
  DuiLib::CListElementUI* row = list_ ? list_->GetRow(index) : nullptr;
  return row ? reinterpret_cast<DiskListRow*>(row->GetTag()) : nullptr;
}

DiskListRow* CDiskList::InfoOf(const Node* node) const {
  // Null for a null node or a node without a row.
  return node && node->row ? reinterpret_cast<DiskListRow*>(node->row->GetTag()) : nullptr;
}

CDiskList::Node* CDiskList::TopNode(DiskListRow::Kind kind, int32_t diskNumber) const {
  if (!list_) return nullptr;
  for (const auto& node : list_->Root()->children) {
    const DiskListRow* row = InfoOf(node.get());
    // The disk number decides only for disk headers; for the image header the first top-level one
    // is returned.
    if (row && row->kind == kind && (kind != DiskListRow::DiskHeader || row->diskNumber == diskNumber))
      return node.get();
  }
  return nullptr;
}

namespace {

// The partitions and gaps of an image of a whole disk, as the command line's
// deep scan takes them; none for an image whose start is a volume or that
// has no partition table. Scanning a disk image volume by volume runs each
// partition's quick phase and searches only its free space, so live files of
// its partitions are never offered as found files.
std::vector<PartitionSlot> SlotsOfDiskImage(const std::u16string& path) {
  SourceReport report;
  // If classification fails the table is still read; only a recognised volume at the image's start
  // ends the search.
  if (ClassifyImage(path, &report) == kErrorSuccess &&
      report.volumeClass != VolumeClass::Unrecognised)
    return {};
  PartitionTable table;
  if (ReadSourcePartitionTable(path, &table) != kErrorSuccess ||
      table.scheme == PartitionScheme::None)
    return {};
  return table.slots;
}

// What an image partition holds: the file system its boot sector shows, or,
// when none is recognised (or it cannot be read), the partition table's
// type name ("NTFS/exFAT" names two file systems, the boot sector one).
std::string FileSystemOfSlot(const std::u16string& path, const PartitionSlot& slot) {
  // A gap has no file system to name.
  if (slot.isGap) return std::string();
  SourceReport report;
  // Classifies just the partition's range of sectors inside the image.
  if (ClassifyImage(ImageRangePath(path, slot.firstSector, slot.sectorCount), &report) == kErrorSuccess &&
      report.volumeClass != VolumeClass::Unrecognised)
    return VolumeClassName(report.volumeClass);
  return slot.typeName;
}

}  // namespace

uint16_t CDiskList::NextImageTag() {
  // Increment comes first, so the first tag handed out is 1001; the counter only moves up and
  // skips any tag already in use.
  do {
    ++imageCounter_;
  } while (TagInUse(imageCounter_));
  return imageCounter_;
}

void CDiskList::AddTargetsOf(const Node* node, std::vector<ScanTarget*>* targets) const {
  // Depth first, children before the node; only leaves give targets, so a disk with two volumes
  // gives two and an image with partitions gives its partitions' targets, not its own.
  for (const auto& child : node->children) AddTargetsOf(child.get(), targets);
  DiskListRow* row = InfoOf(node);
  // Header rows have no target and are skipped even when childless.
  if (!node->children.empty() || !row) return;
  if (row->kind == DiskListRow::Volume || row->kind == DiskListRow::Image || row->kind == DiskListRow::ImageVolume)
    targets->push_back(&row->target);
}

int CDiskList::AddImage(const std::u16string& path, uint64_t bytes) {
  Node* header = TopNode(DiskListRow::ImageHeader);
  // The image header is made on the first image and, with no before row, is inserted without one.
  if (!header) {
    auto info = std::make_unique<DiskListRow>();
    info->kind = DiskListRow::ImageHeader;
    header = InsertRow(nullptr, nullptr, std::move(info), ImageHeaderText(), "", "", "");
  }
  auto info = std::make_unique<DiskListRow>();
  info->kind = DiskListRow::Image;
  info->target.imagePath = path;
  info->imageBytes = bytes;
  // The image gets its tag before its partitions, so they are numbered after it.
  info->target.tag = NextImageTag();
  const std::string name = "{f 5}" + FileNamePart(path) + "{/f}";
  const std::string size = "{f 5}" + SizeText(static_cast<int64_t>(bytes)) + "{/f}";
  Node* image = InsertRow(header, nullptr, std::move(info), name, "", size, "file='image_file.png' dest='26,0,50,24'");
  if (!image) return -1;
  // An image of a whole disk shows its partitions and gaps beneath it.
  for (const PartitionSlot& slot : SlotsOfDiskImage(path)) {
    auto volume = std::make_unique<DiskListRow>();
    volume->kind = DiskListRow::ImageVolume;
    volume->slot = slot;
    volume->target.imagePath = path;
    volume->target.firstSector = slot.firstSector;
    volume->target.sectorCount = slot.sectorCount;
    volume->target.tag = NextImageTag();
    volume->fileSystem = FileSystemOfSlot(path, slot);
    const std::string typeName = slot.isGap ? std::string() : "{f 5}" + volume->fileSystem + "{/f}";
    // Sizes count 512 bytes per sector: 2048 sectors show as 1 MiB.
    const std::string volumeSize = "{f 5}" + SizeText(static_cast<int64_t>(slot.sectorCount * 512)) + "{/f}";
    InsertRow(image, nullptr, std::move(volume), ImageVolumeText(slot), typeName, volumeSize, "");
  }
  // Expanded at once, so a whole-disk image shows its partitions.
  list_->ExpandNode(image, true);
  return list_->RowIndexOf(image);
}

void CDiskList::ShowImages(bool shown) {
  if (list_) list_->ShowNode(TopNode(DiskListRow::ImageHeader), shown);
}

bool CDiskList::ToggleChildren(int index) {
  Node* node = list_ ? list_->NodeAt(index) : nullptr;
  // A row without children returns false and is left unchanged.
  if (!node || node->children.empty()) return false;
  list_->ExpandNode(node, !node->expanded);
  return true;
}

void CDiskList::Relabel() {
  // Only the disk headers, the image header and image partitions get new texts; volume and image
  // rows keep theirs.
  const int count = list_ ? list_->GetRowCount() : 0;
  for (int i = 0; i < count; ++i) {
    const DiskListRow* row = RowAt(i);
    auto* element = static_cast<DuiLib::CListTextElementUI*>(list_->GetRow(i));
    if (!row || !element) continue;
    if (row->kind == DiskListRow::DiskHeader) element->SetText(0, DiskHeaderText(row->diskNumber, row->removable));
    else if (row->kind == DiskListRow::ImageHeader) element->SetText(0, ImageHeaderText());
    else if (row->kind == DiskListRow::ImageVolume) element->SetText(0, ImageVolumeText(row->slot));
  }
}

std::vector<ScanTarget*> CDiskList::TargetsOfRow(int index) const {
  std::vector<ScanTarget*> targets;
  // An index without a node gives no targets.
  if (const Node* node = list_ ? list_->NodeAt(index) : nullptr) AddTargetsOf(node, &targets);
  return targets;
}

std::vector<ScanTarget*> CDiskList::AllTargets() const {
  std::vector<ScanTarget*> targets;
  if (list_) AddTargetsOf(list_->Root(), &targets);
  return targets;
}

int CDiskList::DefaultRow() const {
  const int count = list_ ? list_->GetRowCount() : 0;
  for (int i = 0; i < count; ++i) {
    const DiskListRow* row = RowAt(i);
    // The first removable volume in row order wins.
    if (row && row->kind == DiskListRow::Volume && row->removable) return i;
  }
  // Row 1 is the row after the first; with zero or one rows nothing is selected.
  return count > 1 ? 1 : -1;
}

bool CDiskList::TagInUse(uint16_t tag, const ScanTarget* except) const {
  // Checks the owners rather than the rows, so targets under a hidden image header still count.
  for (const auto& row : rows_) {
    // Header rows are skipped, since their target field holds no real target.
    const bool hasTarget = row->kind == DiskListRow::Volume || row->kind == DiskListRow::Image ||
                           row->kind == DiskListRow::ImageVolume;
    if (hasTarget && &row->target != except && row->target.tag == tag) return true;
  }
  return false;
}

}  // namespace varnelle
