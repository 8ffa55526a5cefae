/*
 * Drives the recovery program's main window across its home, scan, file-type and recover pages. A
 * mode choice leads to the scan page. Selecting a disk row fills the information labels and sets
 * targetChosen_. StartScan then runs a modal scan window. The kScanFinishedMessage handler runs
 * OnScanFinished, which runs a search window that fills results_. The kSearchFinishedMessage
 * handler passes those results to views_ and opens the recover page. Recovery, preview, image
 * creation and scanning each mark disks_ busy for the length of a modal progress window. Device
 * arrivals and removals are held back by timers on PartitionListBar. A WM_COPYDATA state query is
 * answered by writing text to a file named in the query. CSystemDialogs wraps the system's file
 * and folder dialogs.
 */
#include "ui/win32/main_wnd.h"

#include <commdlg.h>
#include <dbt.h>
#include <shlobj.h>
#undef DeleteFile  // the platform layer's, not the Win32 macro

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/platform.h"
#include "storage/sector_source.h"
#include "ui/assist_menu.h"
#include "ui/image_flow.h"
#include "ui/preview_job.h"
#include "ui/recovery_window_job.h"
#include "ui/progress_jobs.h"
#include "ui/text_format.h"
#include "ui/ui_texts.h"
#include "ui/view_texts.h"
#include "ui/win32/assist_menu_wnd.h"
#include "ui/win32/create_image_wnd.h"
#include "ui/win32/preview_players.h"
#include "ui/win32/preview_process_wnd.h"
#include "ui/win32/recover_process_wnd.h"
#include "ui/win32/message_box.h"
#include "ui/win32/process_windows.h"
#include "uiframework/list.h"
#include "uiframework/tree.h"
#include "uiframework/win32/win32_text.h"

namespace varnelle {

namespace {

using DuiLib::CControlUI;
using DuiLib::TNotifyUI;

// Delay before a device change refreshes the disk list, so a burst of changes gives one refresh.
constexpr unsigned kDeviceTimerDelayMs = 5000;
// OnDeviceTimer treats id 0 as an arrival and any other id as a removal.
constexpr unsigned kArrivalTimer = 0;
constexpr unsigned kRemovalTimer = 1;

std::string Message(const char* key) { return UiText("Messages", key); }

// The kind is passed to CMessageBox as an int; width and height size the box.
void ShowBox(HWND owner, MessageBoxKind kind, const char* key, int width, int height) {
  CMessageBox::Show(static_cast<int>(kind), owner, Message(key), width, height);
}

std::string Utf8(const char16_t* text) { return platform::Utf16ToUtf8(std::u16string(text)); }

// "%s %s" of a key's text and a value, or the key's text alone for no value.
std::string Labelled(const char* key, const std::string& value) {
  // With an empty value only the key's text is returned. With "FAT32" the result is the key's
  // text, a space, then FAT32.
  return value.empty() ? Message(key) : Message(key) + " " + value;
}

// Returns 0 when the file cannot be opened or measured, so a missing file and an empty file look
// alike to callers.
uint64_t FileLength(const std::u16string& path) {
  platform::FileHandle file = platform::kInvalidHandle;
  uint64_t size = 0;
  if (platform::OpenFile(path, platform::Access::Read, platform::Disposition::OpenExisting, &file) != 0) return 0;
  if (platform::GetFileSize(file, &size) != 0) size = 0;
  platform::CloseFile(file);
  return size;
}

std::string RectText(const DuiLib::UiRect& r) {
  return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
         std::to_string(r.bottom);
}

// Callers that pass notify false show the matching page themselves through ShowPage.
void SelectTab(DuiLib::CPaintManagerUI& pm, const char* name, bool notify) {
  if (auto* tab = pm.FindControl<DuiLib::COptionUI>(name)) tab->Selected(true, notify);
}

// The system's open or save dialog for image files; `path` is where it
// starts and what was chosen.
bool AskForImageFile(HWND owner, bool save, std::wstring* path) {
  // 520 wide characters. lstrcpynW cuts a longer start path and always terminates it.
  wchar_t buffer[520] = {};
  lstrcpynW(buffer, path->c_str(), static_cast<int>(sizeof buffer / sizeof buffer[0]));
  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  // Each filter string ends in a double NUL. Saving offers only *.img; opening also offers all
  // files.
  ofn.lpstrFilter = save ? L"Image Files (*.img)\0*.img\0" : L"Image Files (*.img)\0*.img\0All Files(*.*)\0*.*\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = buffer;
  ofn.nMaxFile = static_cast<DWORD>(sizeof buffer / sizeof buffer[0]);
  // A new image must be possible: its folder must exist, the file need not.
  ofn.lpstrDefExt = save ? L"img" : nullptr;
  ofn.Flags = save ? OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN | OFN_EXPLORER
                   : OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_EXPLORER;
  // On cancel or error, false is returned and *path is left as it was.
  if (!(save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn))) return false;
  *path = buffer;
  return true;
}

}  // namespace

bool CSystemDialogs::ChooseImageFile(HWND owner, std::wstring* path) {
  // The open dialog always starts without a file name.
  path->clear();
  return AskForImageFile(owner, false, path);
}

bool CSystemDialogs::ChooseRecoveryFolder(HWND owner, std::wstring* path) {
  // When this environment variable is set, its value is returned as the folder and no dialog is
  // shown. Each UTF-16 unit is copied into a wchar_t.
  const std::u16string seam = platform::GetEnvironment("VARNELLE_TEST_RECOVERY_FOLDER");
  if (!seam.empty()) {
    path->assign(seam.begin(), seam.end());
    return true;
  }
  BROWSEINFOW info = {};
  info.hwndOwner = owner;
  info.lpszTitle = L"Select location for recovery";
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  // The returned item list is freed with CoTaskMemFree whether or not it names a file-system path.
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  if (!chosen) return false;
  wchar_t buffer[MAX_PATH] = {};
  const bool named = SHGetPathFromIDListW(chosen, buffer) != FALSE;
  CoTaskMemFree(chosen);
  if (named) *path = buffer;
  // A folder without a file-system path, or an empty one, counts as not chosen.
  return named && !path->empty();
}

bool CSystemDialogs::ChooseImageDestination(HWND owner, std::wstring* path) {
  // The dialog starts at *path, which CreateImage sets to the default image name.
  return AskForImageFile(owner, true, path);
}

CMainWnd::CMainWnd(CLanguageTable& languages, IVolumeDevices& devices, IProgramDialogs& dialogs)
    : languages_(languages),
      dialogs_(dialogs),
      disks_(devices, [](uint32_t disk) { return IsRemovableDisk(disk); }) {}

CMainWnd::~CMainWnd() {
  // Deletes a preview picture file if one is still recorded.
  if (!previewPicturePath_.empty()) platform::DeleteFile(previewPicturePath_);
}

void CMainWnd::OnFinalMessage(HWND hwnd) {
  WindowImplBase::OnFinalMessage(hwnd);
  PostQuitMessage(0);
  // The window deletes itself here, so nothing may touch it after its final message.
  delete this;
}

void CMainWnd::InitWindow() {
  diskList_ = pm_.FindControl<DuiLib::CListUI>("DiskList");
  pane_ = pm_.FindControl<DuiLib::CRichEditUI>("PreviewEdit");
  disks_.Attach(diskList_);
  views_.Attach(pm_);
  if (CControlUI* bar = pm_.FindControl("PartitionListBar")) {
    // Device timers are set on PartitionListBar and come back as "timer" notifications to it, with
    // the timer id in wParam.
    bar->AddNotifyHandler([this](TNotifyUI& msg) {
      if (msg.type == "timer") OnDeviceTimer(static_cast<unsigned>(msg.wParam));
    });
  }
  if (CControlUI* assist = pm_.FindControl("BtnAssist")) {
    assist->AddNotifyHandler([this, assist](TNotifyUI& msg) {
      if (msg.type == "click") CAssistMenuWnd::ShowAssistMenu(hwnd_, assist, languages_);
    });
  }
  ApplyTexts();
  // The first disk list fill is requested before the file-type groups are attached and the result
  // views are cleared.
  disks_.RequestRefresh(DiskListRefresh::Initial);
  fileTypes_.Attach(pm_);
  views_.Clear();
  ShowMainPage(pm_, MainPage::Home, mode_, 0);
}

void CMainWnd::ApplyTexts() {
  ApplyLanguageSection(pm_, "MainWnd");
  SetControlText(pm_, "LblProductName", Message("MSG1209"));
  SetControlText(pm_, "LblVersion", VersionText());
}

void CMainWnd::ShowPage(MainPage page) {
  // The hit count passed to the page is the number of result files currently held by views_.
  ShowMainPage(pm_, page, mode_, static_cast<int>(views_.Files().size()));
}

void CMainWnd::ChooseMode(MainMode mode) {
  mode_ = mode;
  // Loaded images stay listed in image mode too: an image (or a volume of a
  // whole-disk image) can be copied into an image file of its own.
  SelectTab(pm_, "TabScan", false);
  ShowPage(MainPage::Scan);
  // DefaultRow returns a negative row when there is nothing to preselect.
  const int row = disks_.DefaultRow();
  if (row >= 0 && diskList_) diskList_->SelectItem(row);
}

void CMainWnd::GoBack() {
  switch (CurrentMainPage(pm_)) {
    case MainPage::Recover:
      // The recover page returns to whichever page started the last scan, as recorded by
      // StartScan.
      SelectTab(pm_, scanFromTypePage_ ? "TabFileType" : "TabScan", false);
      ShowPage(scanFromTypePage_ ? MainPage::FileTypes : MainPage::Scan);
      break;
    case MainPage::FileTypes:
      SelectTab(pm_, "TabScan", false);
      ShowPage(MainPage::Scan);
      break;
    case MainPage::Scan: ShowPage(MainPage::Home); break;
    case MainPage::Home: break;
  }
}

int CMainWnd::SelectedDiskRow() const { return diskList_ ? diskList_->GetCurSel() : -1; }

void CMainWnd::ShowDiskInfo(int index) {
  const DiskListRow* row = disks_.RowAt(index);
  // Header rows are ignored, so only a volume or image row sets targetChosen_ and enables the
  // advanced scan and file-type controls.
  if (!row || row->kind == DiskListRow::DiskHeader || row->kind == DiskListRow::ImageHeader) return;
  targetChosen_ = true;
  for (const char* name : {"BtnAdvanceScan", "TabFileType"})
    if (CControlUI* c = pm_.FindControl(name)) c->SetEnabled(true);
  // Six labels. Entries left unset stay empty, which blanks Label5 and Label6 for image rows.
  std::string texts[6];
  if (row->kind == DiskListRow::Volume) {
    const VolumeRecord& r = row->record;
    // Only a drive-letter tag gets a colon, for example "E" becomes "E:".
    texts[0] = Labelled("MSG0203", TagText(r.volumeTag) + (IsDriveLetterTag(r.volumeTag) ? ":" : ""));
    texts[1] = Labelled("MSG0204", Utf8(r.label));
    texts[2] = Labelled("MSG0205", Utf8(r.fileSystemName));
    texts[3] = Labelled("MSG0206", SizeText(static_cast<int64_t>(r.totalBytes)));
    texts[4] = Labelled("MSG0207", SizeText(static_cast<int64_t>(r.usedBytes)));
    texts[5] = Labelled("MSG0208", SizeText(static_cast<int64_t>(r.freeBytes)));
  } else if (row->kind == DiskListRow::ImageVolume) {
    texts[0] = Labelled("MSG0209", platform::Utf16ToUtf8(row->target.imagePath));
    texts[1] = ImageVolumeRowName(row->slot);
    texts[2] = row->slot.isGap ? std::string() : Labelled("MSG0205", row->fileSystem);
    // Sectors are taken as 512 bytes: a slot of 2048 sectors shows 1,048,576 bytes.
    texts[3] = Labelled("MSG0210", SizeText(static_cast<int64_t>(row->slot.sectorCount * 512)));
  } else {
    texts[0] = Labelled("MSG0209", platform::Utf16ToUtf8(row->target.imagePath));
    texts[1] = Labelled("MSG0210", SizeText(static_cast<int64_t>(row->imageBytes)));
  }
  for (int i = 0; i < 6; ++i) {
    if (CControlUI* label = pm_.FindControl("Label" + std::to_string(i + 1))) {
      // A label that was disabled before is disabled again after its text and tooltip are set.
      const bool disabled = !label->IsEnabled();
      label->SetText(texts[i]);
      label->SetToolTip(texts[i]);
      if (disabled) label->SetEnabled(false);
    }
  }
}

void CMainWnd::Notify(TNotifyUI& msg) {
  const std::string name = msg.sender ? msg.sender->GetName() : std::string();
  if (msg.type == "selectchanged") {
    if (name == "TabScan" || name == "TabFileType" || name == "TabRecover") {
      auto* tab = static_cast<DuiLib::COptionUI*>(msg.sender->GetInterface("Option"));
      // Only the tab that became selected switches the page; notifications for tabs losing their
      // selection are ignored.
      if (tab && tab->IsSelected())
        ShowPage(name == "TabScan" ? MainPage::Scan : name == "TabFileType" ? MainPage::FileTypes : MainPage::Recover);
    } else if (msg.sender) {
      fileTypes_.OnSelectChanged(*msg.sender);
    }
    // Every selectchanged ends here, so none of them reaches WindowImplBase::Notify.
    return;
  }
  // The result views get the first chance at each remaining notification; a handled one stops
  // here.
  if (views_.OnNotify(msg)) return;
  if (msg.type == "itemselect" && name == "FileList") {
    PreviewRow(static_cast<int>(msg.wParam));
    return;
  }
  if (msg.type == "itemselect" && name == "DiskList") {
    ShowDiskInfo(static_cast<int>(msg.wParam));
    return;
  }
  // The parent check keeps double-clicks on rows of other lists out. Expanding or collapsing a row
  // takes precedence over starting a scan, and a scan starts only in recovery mode.
  if (msg.type == "list_item_dbclick" && msg.sender && diskList_ && msg.sender->GetParent() == diskList_->GetBody()) {
    const int index = static_cast<int>(msg.wParam);
    const DiskListRow* row = disks_.RowAt(index);
    if (disks_.ToggleChildren(index)) return;
    if (row && mode_ == MainMode::Recovery) StartScan();
    return;
  }
  if (msg.type == "onhot" && (name == "BtnRecoverMode" || name == "BtnCreateImageMode")) {
    SetControlText(pm_, "TxtMainInfo", Message(name == "BtnRecoverMode" ? "MSG0101" : "MSG0102"));
    return;
  }
  WindowImplBase::Notify(msg);
}

void CMainWnd::OnClick(TNotifyUI& msg) {
  const std::string name = msg.sender ? msg.sender->GetName() : std::string();
  if (name == "BtnRecoverMode") ChooseMode(MainMode::Recovery);
  else if (name == "BtnCreateImageMode") ChooseMode(MainMode::Image);
  else if (name == "BtnScan") StartScan();
  else if (name == "BtnAdvanceScan") {
    // notify is true here, so the resulting selectchanged shows the file-type page through Notify.
    SelectTab(pm_, "TabFileType", true);
  } else if (name == "BtnPrev") GoBack();
  else if (name == "BtnLoadImage") LoadImage();
  else if (name == "BtnRecover") Recover();
  else if (name == "BtnCreateImage") CreateImage();
  else if (name == "BtnAssist") {
    // The assist menu has its own handler.
  } else if (!fileTypes_.OnClick(name)) {
    // Clicks that neither the file-type groups nor the cases above claim go to the base class.
    WindowImplBase::OnClick(msg);
  }
}

void CMainWnd::LoadImage() {
  std::wstring path;
  if (!dialogs_.ChooseImageFile(hwnd_, &path)) return;
  const std::u16string path16(path.begin(), path.end());
  // AddImage returns the new row, which is then selected. An unreadable file is added with length
  // 0.
  const int row = disks_.AddImage(path16, FileLength(path16));
  if (diskList_) diskList_->SelectItem(row);
}

// ------------------------------------------------------------- recovery

void CMainWnd::Recover() {
  // With nothing ticked the folder dialog is not shown at all.
  if (views_.TickedCount() == 0) return;
  std::wstring chosen;
  if (!dialogs_.ChooseRecoveryFolder(hwnd_, &chosen)) return;
  const std::u16string root = RecoveryRootOf(std::u16string(chosen.begin(), chosen.end()));
  if (root.empty()) return;
  const std::vector<ScanTarget*> targets = disks_.AllTargets();
  // The confirmation is asked only when the destination lies on a scanned volume; any answer but 1
  // cancels.
  if (IsOnScannedVolume(targets, root) &&
      CMessageBox::Show(static_cast<int>(MessageBoxKind::Confirm), hwnd_, Message("MSG0805"), 450, 150) != 1)
    return;
  // Engines are found when each file's turn comes: one gone by then (its
  // disk removed, a later scan) fails that file alone.
  EngineLookup findEngine = [targets](const FoundEntry& entry) { return FindEngine(targets, entry.volumeTag); };
  disks_.SetBusy(true);
  auto* window = new CRecoverProcessWnd(views_.TickedEntries(), std::move(findEngine), root);
  // RunModal runs only if the popup was created, but Destroy runs in both cases.
  if (window->CreatePopUp(hwnd_, 500, 220)) window->RunModal();
  window->Destroy();
  disks_.SetBusy(false);
}

// -------------------------------------------------------------- preview

void CMainWnd::PreviewRow(int row) {
  auto* list = pm_.FindControl<DuiLib::CListUI>("FileList");
  DuiLib::CListElementUI* element = list ? list->GetRow(row) : nullptr;
  // The row's tag indexes views_.Files(); a tag out of range is ignored.
  if (!element || element->GetTag() >= views_.Files().size()) return;
  PreviewFile(views_.Files()[element->GetTag()]);
}

void CMainWnd::PreviewFile(const ResultFile& file) {
  if (!pane_) return;
  const FoundEntry entry = file.hit.entry;
  if (entry.isFolder) {
    pane_->ShowCentredText(Message("MSG0904"));
    return;
  }
  pane_->ClearPane();
  PreviewRequest request;
  disks_.SetBusy(true);
  // The progress window's worker fills request; it is complete once Destroy returns.
  auto* window = new CPreviewProcessWnd(entry, FindEngine(disks_.AllTargets(), entry.volumeTag), request);
  UINT code = 0;
  if (window->CreatePopUp(hwnd_, 370, 200)) code = window->RunModal();
  window->Destroy();  // waits for the worker: the request is complete
  disks_.SetBusy(false);
  // The action is picked from the window's exit code, the request and whether Player.exe and
  // Player1.exe are in the program folder.
  switch (ChoosePreviewAction(static_cast<int>(code), request, ProgramFolderHas(L"Player.exe"),
                              ProgramFolderHas(L"Player1.exe"))) {
    case PreviewAction::Picture: ShowPreviewPicture(request.previewPath); break;
    case PreviewAction::AudioPlayer: StartAudioPlayer(request.previewPath); break;
    case PreviewAction::VideoPlayer: StartVideoPlayer(request.previewPath, hwnd_); break;
    case PreviewAction::Associated:
      if (!OpenWithAssociatedProgram(request.previewPath)) ShowBox(hwnd_, MessageBoxKind::Information, "MSG1207", 330, 150);
      break;
    case PreviewAction::NoEngine: ShowBox(hwnd_, MessageBoxKind::Information, "MSG0906", 350, 150); break;
    case PreviewAction::Failed: pane_->ShowCentredText(Message("MSG0905")); break;
    case PreviewAction::None: break;
  }
}

void CMainWnd::ShowPreviewPicture(const std::u16string& path) {
  // The path is remembered so that the destructor can remove the file if it still exists.
  previewPicturePath_ = path;
  // Decoded at once into memory, so the preview file goes right away.
  pane_->ShowPicture(DuiLib::LoadPictureFile(std::wstring(path.begin(), path.end())), Message("MSG0905"));
  platform::DeleteFile(path);
}

// ---------------------------------------------------------- disk images

void CMainWnd::CreateImage() {
  const int index = SelectedDiskRow();
  const DiskListRow* row = index >= 0 ? disks_.RowAt(index) : nullptr;
  ScanTarget source;
  // No row, or a row that cannot act as an image source, gets an information box instead of the
  // save dialog.
  if (!row || !ImageSourceOfRow(*row, &source)) {
    ShowBox(hwnd_, MessageBoxKind::Information, "MSG0216", 400, 130);
    return;
  }
  std::wstring chosen = DuiLib::Utf8ToWide(DefaultImageName(*row));
  std::u16string destination;
  // The save dialog repeats until the check returns the Ok verdict. Each time it reopens at the
  // last choice. A cancel, or a failure of the check itself, leaves the loop.
  for (;;) {
    if (!dialogs_.ChooseImageDestination(hwnd_, &chosen)) return;
    destination.assign(chosen.begin(), chosen.end());
    const ImageJobResult checked = CheckImageJob(source, destination);
    if (checked.result != kErrorSuccess) {
      ShowBox(hwnd_, MessageBoxKind::Information, "MSG0217", 300, 130);
      return;
    }
    if (checked.verdict == ImageDestinationVerdict::Ok) break;
    ShowBox(hwnd_, MessageBoxKind::Information, ImageVerdictMessageKey(checked.verdict), 300, 130);
  }
  disks_.SetBusy(true);
  auto* window = new CCreateImageProcessWnd(std::move(source), destination);
  UINT code = 0;
  if (window->CreatePopUp(hwnd_, 450, 250)) code = window->RunModal();
  const ImageOutcome outcome = window->Outcome();
  window->Destroy();
  disks_.SetBusy(false);
  // Exit code 3 shows the MSG0217 box after a 100 ms pause.
  if (code == 3) {
    Sleep(100);
    ShowBox(hwnd_, MessageBoxKind::Information, "MSG0217", 300, 130);
  }
  if (code != 1) return;  // a cancelled or failed image was removed
  // A finished image that had unreadable sectors reports their count before the image is offered.
  if (outcome.unreadableSectors > 0)
    CMessageBox::Show(static_cast<int>(MessageBoxKind::Information), hwnd_,
                      UnreadableSectorsText(outcome.unreadableSectors), 400, 150);
  OfferImage(destination);
}

// Asks whether to scan the new image; yes lists it, selected, in recovery mode.
void CMainWnd::OfferImage(const std::u16string& path) {
  // Any answer but 1 keeps the window in image mode and does not list the image.
  if (CMessageBox::Show(static_cast<int>(MessageBoxKind::Question), hwnd_, Message("MSG0214"), 400, 150) != 1) return;
  ChooseMode(MainMode::Recovery);
  const int row = disks_.AddImage(path, FileLength(path));
  if (diskList_) diskList_->SelectItem(row);
  // notify is true, so the file-type page is shown, ready for a scan of the new row.
  SelectTab(pm_, "TabFileType", true);
}

void CMainWnd::StartScan() {
  const int row = SelectedDiskRow();
  std::vector<ScanTarget*> targets = row >= 0 ? disks_.TargetsOfRow(row) : std::vector<ScanTarget*>();
  // A window without a disk list never scans.
  if (!diskList_) return;
  // Both a row chosen through ShowDiskInfo and a non-empty target list are needed; otherwise
  // MSG0505 is shown.
  if (!targetChosen_ || targets.empty()) {
    ShowBox(hwnd_, MessageBoxKind::Information, "MSG0505", 400, 130);
    return;
  }
  // Recorded for GoBack, which returns from the recover page to the page the scan started from.
  scanFromTypePage_ = CurrentMainPage(pm_) == MainPage::FileTypes;
  // The engines of the last scan are given up first (their logs stay).
  const std::vector<ScanTarget*> live = disks_.AllTargets();
  // Engines are reset only for targets still in the disk list, so a target dropped since the last
  // scan is not touched.
  for (ScanTarget* target : lastScanned_)
    if (std::find(live.begin(), live.end(), target) != live.end()) target->engine.reset();
  lastScanned_ = targets;
  // OnScanFinished reads scanning_, which is filled only until the clear after the modal run. A
  // scan-finished message handled later finds it empty and does nothing.
  scanning_ = targets;
  disks_.SetBusy(true);
  auto* window = new CScanProcessWnd(targets, true);
  UINT code = 0;
  if (window->CreatePopUp(hwnd_, 350, 250)) code = window->RunModal();
  window->Destroy();
  scanning_.clear();
  disks_.SetBusy(false);
  // Exit code 3 of the scan window shows the MSG0504 warning.
  if (code == 3) ShowBox(hwnd_, MessageBoxKind::Warning, "MSG0504", 300, 130);
}

void CMainWnd::OnScanFinished() {
  // Any row with a target (volumes and images alike) can have been scanned.
  std::vector<ScanTarget*> searched;
  // Only targets that have an engine after the scan are searched; with none, the old results stay.
  for (ScanTarget* target : scanning_)
    if (target->engine) searched.push_back(target);
  if (searched.empty()) return;
  views_.Clear();
  // Both the views and results_ are cleared before the search window writes new results into
  // results_ through the pointer.
  results_.clear();
  auto* window = new CSearchProcessWnd(searched, fileTypes_.SelectedKeys(), &results_);
  if (window->CreatePopUp(hwnd_, 370, 200)) window->RunModal();
  window->Destroy();
}

void CMainWnd::OnSearchFinished() {
  // results_ is moved into the views and then cleared, so it is left empty for the next search.
  views_.ShowResults(std::move(results_), fileTypes_.Selected());
  results_.clear();
  CControlUI* tab = pm_.FindControl("TabRecover");
  if (!tab) return;
  tab->SetEnabled(true);
  // The tab is selected without a notification; the page is shown explicitly on the next line.
  if (auto* option = static_cast<DuiLib::COptionUI*>(tab->GetInterface("Option"))) option->Selected(true, false);
  ShowPage(MainPage::Recover);
}

void CMainWnd::OnDeviceTimer(unsigned id) {
  // Kills every timer of the bar, so an arrival and a removal pending together give one refresh,
  // of the kind whose timer fires first.
  if (CControlUI* bar = pm_.FindControl("PartitionListBar")) pm_.KillTimers(bar);
  disks_.RequestRefresh(id == kArrivalTimer ? DiskListRefresh::Arrival : DiskListRefresh::Removal);
}

LRESULT CMainWnd::MessageHandler(UINT msg, WPARAM w, LPARAM l, bool& handled) {
  if (msg == WM_DEVICECHANGE && (w == DBT_DEVICEARRIVAL || w == DBT_DEVICEREMOVECOMPLETE)) {
    // Several changes within the delay give one refresh.
    if (CControlUI* bar = pm_.FindControl("PartitionListBar"))
      pm_.SetTimer(bar, w == DBT_DEVICEARRIVAL ? kArrivalTimer : kRemovalTimer, kDeviceTimerDelayMs);
    handled = true;
    // Device changes with other event codes are left to the base handler; these two are consumed.
    return 1;
  }
  if (msg == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l);
    // Only copies tagged with kStateQueryId and carrying data are treated as state queries.
    if (data && data->dwData == kStateQueryId && data->lpData) {
      handled = true;
      // cbData is in bytes and becomes a count of wide characters; the text is cut at the first
      // NUL. Its form is "<reply file>\n<command>", for example "out.txt\nrect BtnScan".
      std::wstring text(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
      text.erase(std::find(text.begin(), text.end(), L'\0'), text.end());
      const size_t cut = text.find(L'\n');
      // A query without a newline is consumed but gets no reply file.
      if (cut == std::wstring::npos) return 0;
      // The answer goes to the named file, because the message itself returns only a number.
      std::ofstream reply(text.substr(0, cut).c_str(), std::ios::binary);
      reply << AnswerStateQuery(DuiLib::WideToUtf8(text.substr(cut + 1)));
      return 1;
    }
  }
  return WindowImplBase::MessageHandler(msg, w, l, handled);
}

LRESULT CMainWnd::HandleCustomMessage(UINT msg, WPARAM w, LPARAM l, bool& handled) {
  switch (msg) {
    case kScanFinishedMessage:
      handled = true;
      OnScanFinished();
      return 1;
    case kSearchFinishedMessage:
      handled = true;
      OnSearchFinished();
      return 1;
    case kPlayerFailedMessage:
      handled = true;
      ShowBox(hwnd_, MessageBoxKind::Information, "MSG1207", 330, 150);
      return 1;
    case kLanguageChangedMessage: {
      handled = true;
      ApplyTexts();
      ShowPage(CurrentMainPage(pm_));
      views_.Relabel();
      disks_.Relabel();
      const int row = SelectedDiskRow();
      if (row >= 0) ShowDiskInfo(row);
      return 1;
    }
    default: break;
  }
  return WindowImplBase::HandleCustomMessage(msg, w, l, handled);
}

// ----------------------------------------------------------- state query

std::string CMainWnd::AnswerStateQuery(const std::string& command) {
  std::istringstream words(command);
  std::string verb, name, third;
  // Up to three words are read. The third becomes the row index through atoi (0 for a non-number),
  // or -1 when it is absent.
  words >> verb >> name >> third;
  const int index = third.empty() ? -1 : std::atoi(third.c_str());
  // Layout is brought up to date first, so the rectangles reported are current.
  pm_.LayoutIfNeeded();
  if (verb == "state") return DescribeState();
  if (verb == "menurect") return MenuItemRect(name);
  // For popup, the second word is a window class and the third is a control name.
  if (verb == "popup") return PopUpControl(name, third);
  CControlUI* control = name.empty() ? nullptr : pm_.FindControl(name);
  if (verb == "rect") {
    if (!control) {
      // A name that is not a control is tried as a result-tree node key, and that node's row
      // rectangle is returned.
      if (DuiLib::CTreeNodeUI* node = views_.NodeOfKey(name)) return RectText(node->RowRect()) + "\n";
      return "missing\n";
    }
    return RectText(control->GetPos()) + "\n";
  }
  // rowrect and checkrect need a control that offers the List interface and an existing row.
  auto* list = control ? static_cast<DuiLib::CListUI*>(control->GetInterface("List")) : nullptr;
  DuiLib::CListElementUI* row = list ? list->GetRow(index) : nullptr;
  if (verb == "rowrect" && row) return RectText(row->GetPos()) + "\n";
  if (verb == "checkrect" && row) return RectText(row->CheckBoxRect()) + "\n";
  if (verb == "nodecheckrect") {
    if (DuiLib::CTreeNodeUI* node = views_.NodeOfKey(name)) return RectText(node->CheckBoxRect()) + "\n";
    if (auto* node = control ? static_cast<DuiLib::CTreeNodeUI*>(control->GetInterface("TreeNode")) : nullptr)
      return RectText(node->CheckBoxRect()) + "\n";
  }
  return "missing\n";
}

// An item of an open menu window: the window's handle and the item's place in it.
std::string CMainWnd::MenuItemRect(const std::string& name) {
  // The first open menu window that contains the item answers; the number reported is its handle.
  for (HWND w = FindWindowW(L"MenuWindow", nullptr); w; w = FindWindowExW(nullptr, w, L"MenuWindow", nullptr)) {
    auto* menu = dynamic_cast<DuiLib::WindowImplBase*>(DuiLib::CWindowWnd::FromHandle(w));
    if (!menu) continue;
    menu->GetPaintManager().LayoutIfNeeded();
    if (CControlUI* item = menu->GetPaintManager().FindControl(name))
      return std::to_string(reinterpret_cast<uintptr_t>(w)) + " " + RectText(item->GetPos()) + "\n";
  }
  return "missing\n";
}

// A control of an open window of this program by the window's class: the
// window's handle, whether the control is visible, its place and its text.
std::string CMainWnd::PopUpControl(const std::string& windowClass, const std::string& name) {
  const std::wstring wideClass = DuiLib::Utf8ToWide(windowClass);
  // Only the first visible window of the class is used: if it lacks the control, the answer is
  // "missing" without trying later windows.
  for (HWND w = FindWindowW(wideClass.c_str(), nullptr); w; w = FindWindowExW(nullptr, w, wideClass.c_str(), nullptr)) {
    auto* window = dynamic_cast<DuiLib::WindowImplBase*>(DuiLib::CWindowWnd::FromHandle(w));
    if (!window || !IsWindowVisible(w)) continue;
    window->GetPaintManager().LayoutIfNeeded();
    CControlUI* control = window->GetPaintManager().FindControl(name);
    if (!control) return "missing\n";
    // std::to_string on the visibility flag writes 1 or 0.
    return std::to_string(reinterpret_cast<uintptr_t>(w)) + " " + std::to_string(control->IsVisible()) + " " +
           RectText(control->GetPos()) + " " + control->GetText() + "\n";
  }
  return "missing\n";
}

// One line per fact, beginning with a keyword, with fields separated by "|". Enums are written as
// their numbers, and flags as 1 or 0.
std::string CMainWnd::DescribeState() {
  std::ostringstream out;
  out << "page " << static_cast<int>(CurrentMainPage(pm_)) << "\n";
  out << "mode " << static_cast<int>(mode_) << "\n";
  out << "language " << languages_.GetCurrentLanguage() << "\n";
  for (const char* name : {"BtnScan", "BtnAdvanceScan", "BtnLoadImage", "BtnRecover", "BtnCreateImage", "TabFileType",
                           "TabRecover", "SelectedFileInfo", "Txt1", "Txt2", "CheckAll", "FileName", "BtnPrev"}) {
    if (CControlUI* c = pm_.FindControl(name))
      out << "control " << name << "|" << c->IsVisible() << "|" << c->IsEnabled() << "|" << c->GetText() << "|"
          << c->GetUserData() << "\n";
  }
  for (int i = 0; diskList_ && i < diskList_->GetRowCount(); ++i) {
    auto* row = static_cast<DuiLib::CListTextElementUI*>(diskList_->GetRow(i));
    out << "disk " << i << "|" << row->GetText(0) << "|" << row->GetText(1) << "|" << row->GetText(2) << "|"
        << (diskList_->GetCurSel() == i) << "\n";
  }
  for (const auto& group : views_.Groups()) {
    DuiLib::CTreeNodeUI* node = views_.NodeOfKey(group.first);
    if (!node) continue;
    out << "node " << group.first << "|" << node->GetText() << "|" << static_cast<int>(node->GetCheckState()) << "\n";
    for (size_t file : group.second) {
      const ResultFile& f = views_.Files()[file];
      // The stored name may fill its buffer without a terminator, so strnlen limits it to
      // kFoundEntryNameBytes.
      const std::string name(f.hit.entry.name, strnlen(f.hit.entry.name, kFoundEntryNameBytes));
      // The stored name is converted from the ANSI code page to wide text, then to UTF-8.
      out << "file " << group.first << "|" << platform::Utf16ToUtf8(platform::AnsiToWide(name)) << "|"
          << f.hit.entry.size << "|"
          << FileConditionName(f.condition) << "|" << views_.IsTicked(file) << "\n";
    }
  }
  if (auto* list = pm_.FindControl<DuiLib::CListUI>("FileList")) {
    for (int i = 0; i < list->GetRowCount(); ++i) {
      auto* row = static_cast<DuiLib::CListTextElementUI*>(list->GetRow(i));
      out << "row " << i << "|" << row->GetText(kColName) << "|" << row->GetText(kColSize) << "|"
          << row->GetText(kColCondition) << "|" << row->IsChecked() << "\n";
    }
  }
  out << "ticked " << views_.TickedCount() << "\n";
  if (pane_) {
    // The pane line holds whether a picture is shown, the picture's rectangle and the pane's text.
    out << "pane " << (pane_->GetPicture() != nullptr) << "|" << RectText(pane_->PictureRect()) << "|"
        << pane_->GetText() << "\n";
  }
  return out.str();
}

}  // namespace varnelle
