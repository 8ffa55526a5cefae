#include "ui/win32/main_wnd.h"

#include <commdlg.h>
#include <dbt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/platform.h"
#include "storage/sector_source.h"
#include "ui/assist_menu.h"
#include "ui/progress_jobs.h"
#include "ui/text_format.h"
#include "ui/ui_texts.h"
#include "ui/view_texts.h"
#include "ui/win32/assist_menu_wnd.h"
#include "ui/win32/message_box.h"
#include "ui/win32/process_windows.h"
#include "uiframework/list.h"
#include "uiframework/tree.h"
#include "uiframework/win32/win32_text.h"

namespace varnelle {

namespace {

using DuiLib::CControlUI;
using DuiLib::TNotifyUI;

constexpr unsigned kDeviceTimerDelayMs = 5000;
constexpr unsigned kArrivalTimer = 0;
constexpr unsigned kRemovalTimer = 1;

std::string Message(const char* key) { return UiText("Messages", key); }

void ShowBox(HWND owner, MessageBoxKind kind, const char* key, int width, int height) {
  CMessageBox::Show(static_cast<int>(kind), owner, Message(key), width, height);
}

std::string Utf8(const char16_t* text) { return platform::Utf16ToUtf8(std::u16string(text)); }

// "%s %s" of a key's text and a value, or the key's text alone for no value.
std::string Labelled(const char* key, const std::string& value) {
  return value.empty() ? Message(key) : Message(key) + " " + value;
}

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

void SelectTab(DuiLib::CPaintManagerUI& pm, const char* name, bool notify) {
  if (auto* tab = pm.FindControl<DuiLib::COptionUI>(name)) tab->Selected(true, notify);
}

}  // namespace

bool CSystemDialogs::ChooseImageFile(HWND owner, std::wstring* path) {
  wchar_t buffer[520] = {};
  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = L"Image Files (*.img)\0*.img\0All Files(*.*)\0*.*\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = buffer;
  ofn.nMaxFile = static_cast<DWORD>(sizeof buffer / sizeof buffer[0]);
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_EXPLORER;
  if (!GetOpenFileNameW(&ofn)) return false;
  *path = buffer;
  return true;
}

CMainWnd::CMainWnd(CLanguageTable& languages, IVolumeDevices& devices, IProgramDialogs& dialogs)
    : languages_(languages),
      dialogs_(dialogs),
      disks_(devices, [](uint32_t disk) { return IsRemovableDisk(disk); }) {}

CMainWnd::~CMainWnd() = default;

void CMainWnd::OnFinalMessage(HWND hwnd) {
  WindowImplBase::OnFinalMessage(hwnd);
  PostQuitMessage(0);
  delete this;
}

void CMainWnd::InitWindow() {
  diskList_ = pm_.FindControl<DuiLib::CListUI>("DiskList");
  disks_.Attach(diskList_);
  views_.Attach(pm_);
  if (CControlUI* bar = pm_.FindControl("PartitionListBar")) {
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
  ShowMainPage(pm_, page, mode_, static_cast<int>(views_.Files().size()));
}

void CMainWnd::ChooseMode(MainMode mode) {
  mode_ = mode;
  // Image rows are scanned in recovery mode only.
  disks_.ShowImages(mode == MainMode::Recovery);
  SelectTab(pm_, "TabScan", false);
  ShowPage(MainPage::Scan);
  const int row = disks_.DefaultRow();
  if (row >= 0 && diskList_) diskList_->SelectItem(row);
}

void CMainWnd::GoBack() {
  switch (CurrentMainPage(pm_)) {
    case MainPage::Recover:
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
  if (!row || row->kind == DiskListRow::DiskHeader || row->kind == DiskListRow::ImageHeader) return;
  targetChosen_ = true;
  for (const char* name : {"BtnAdvanceScan", "TabFileType"})
    if (CControlUI* c = pm_.FindControl(name)) c->SetEnabled(true);
  std::string texts[6];
  if (row->kind == DiskListRow::Volume) {
    const VolumeRecord& r = row->record;
    texts[0] = Labelled("MSG0203", TagText(r.volumeTag) + (IsDriveLetterTag(r.volumeTag) ? ":" : ""));
    texts[1] = Labelled("MSG0204", Utf8(r.label));
    texts[2] = Labelled("MSG0205", Utf8(r.fileSystemName));
    texts[3] = Labelled("MSG0206", SizeText(static_cast<int64_t>(r.totalBytes)));
    texts[4] = Labelled("MSG0207", SizeText(static_cast<int64_t>(r.usedBytes)));
    texts[5] = Labelled("MSG0208", SizeText(static_cast<int64_t>(r.freeBytes)));
  } else if (row->kind == DiskListRow::ImageVolume) {
    texts[0] = Labelled("MSG0209", platform::Utf16ToUtf8(row->target.imagePath));
    texts[1] = ImageVolumeRowName(row->slot);
    texts[2] = row->slot.isGap ? std::string() : Labelled("MSG0205", row->slot.typeName);
    texts[3] = Labelled("MSG0210", SizeText(static_cast<int64_t>(row->slot.sectorCount * 512)));
  } else {
    texts[0] = Labelled("MSG0209", platform::Utf16ToUtf8(row->target.imagePath));
    texts[1] = Labelled("MSG0210", SizeText(static_cast<int64_t>(row->imageBytes)));
  }
  for (int i = 0; i < 6; ++i) {
    if (CControlUI* label = pm_.FindControl("Label" + std::to_string(i + 1))) {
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
      if (tab && tab->IsSelected())
        ShowPage(name == "TabScan" ? MainPage::Scan : name == "TabFileType" ? MainPage::FileTypes : MainPage::Recover);
    } else if (msg.sender) {
      fileTypes_.OnSelectChanged(*msg.sender);
    }
    return;
  }
  if (views_.OnNotify(msg)) return;
  if (msg.type == "itemselect" && name == "DiskList") {
    ShowDiskInfo(static_cast<int>(msg.wParam));
    return;
  }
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
    SelectTab(pm_, "TabFileType", true);
  } else if (name == "BtnPrev") GoBack();
  else if (name == "BtnLoadImage") LoadImage();
  else if (name == "BtnRecover" || name == "BtnCreateImage" || name == "BtnAssist") {
    // Recovery and image creation open their windows here (next steps of the
    // program); the assist menu has its own handler.
  } else if (!fileTypes_.OnClick(name)) {
    WindowImplBase::OnClick(msg);
  }
}

void CMainWnd::LoadImage() {
  std::wstring path;
  if (!dialogs_.ChooseImageFile(hwnd_, &path)) return;
  const std::u16string path16(path.begin(), path.end());
  const int row = disks_.AddImage(path16, FileLength(path16));
  if (diskList_) diskList_->SelectItem(row);
}

void CMainWnd::StartScan() {
  const int row = SelectedDiskRow();
  std::vector<ScanTarget*> targets = row >= 0 ? disks_.TargetsOfRow(row) : std::vector<ScanTarget*>();
  if (!diskList_) return;
  if (!targetChosen_ || targets.empty()) {
    ShowBox(hwnd_, MessageBoxKind::Information, "MSG0505", 400, 130);
    return;
  }
  scanFromTypePage_ = CurrentMainPage(pm_) == MainPage::FileTypes;
  // The engines of the last scan are given up first (their logs stay).
  const std::vector<ScanTarget*> live = disks_.AllTargets();
  for (ScanTarget* target : lastScanned_)
    if (std::find(live.begin(), live.end(), target) != live.end()) target->engine.reset();
  lastScanned_ = targets;
  scanning_ = targets;
  disks_.SetBusy(true);
  auto* window = new CScanProcessWnd(targets, true);
  UINT code = 0;
  if (window->CreatePopUp(hwnd_, 350, 250)) code = window->RunModal();
  window->Destroy();
  scanning_.clear();
  disks_.SetBusy(false);
  if (code == 3) ShowBox(hwnd_, MessageBoxKind::Warning, "MSG0504", 300, 130);
}

void CMainWnd::OnScanFinished() {
  // Any row with a target (volumes and images alike) can have been scanned.
  std::vector<ScanTarget*> searched;
  for (ScanTarget* target : scanning_)
    if (target->engine) searched.push_back(target);
  if (searched.empty()) return;
  views_.Clear();
  results_.clear();
  auto* window = new CSearchProcessWnd(searched, fileTypes_.SelectedKeys(), &results_);
  if (window->CreatePopUp(hwnd_, 370, 200)) window->RunModal();
  window->Destroy();
}

void CMainWnd::OnSearchFinished() {
  views_.ShowResults(std::move(results_), fileTypes_.Selected());
  results_.clear();
  CControlUI* tab = pm_.FindControl("TabRecover");
  if (!tab) return;
  tab->SetEnabled(true);
  if (auto* option = static_cast<DuiLib::COptionUI*>(tab->GetInterface("Option"))) option->Selected(true, false);
  ShowPage(MainPage::Recover);
}

void CMainWnd::OnDeviceTimer(unsigned id) {
  if (CControlUI* bar = pm_.FindControl("PartitionListBar")) pm_.KillTimers(bar);
  disks_.RequestRefresh(id == kArrivalTimer ? DiskListRefresh::Arrival : DiskListRefresh::Removal);
}

LRESULT CMainWnd::MessageHandler(UINT msg, WPARAM w, LPARAM l, bool& handled) {
  if (msg == WM_DEVICECHANGE && (w == DBT_DEVICEARRIVAL || w == DBT_DEVICEREMOVECOMPLETE)) {
    // Several changes within the delay give one refresh.
    if (CControlUI* bar = pm_.FindControl("PartitionListBar"))
      pm_.SetTimer(bar, w == DBT_DEVICEARRIVAL ? kArrivalTimer : kRemovalTimer, kDeviceTimerDelayMs);
    handled = true;
    return 1;
  }
  if (msg == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l);
    if (data && data->dwData == kStateQueryId && data->lpData) {
      handled = true;
      std::wstring text(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
      text.erase(std::find(text.begin(), text.end(), L'\0'), text.end());
      const size_t cut = text.find(L'\n');
      if (cut == std::wstring::npos) return 0;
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
  std::string verb, name;
  int index = -1;
  words >> verb >> name >> index;
  pm_.LayoutIfNeeded();
  if (verb == "state") return DescribeState();
  if (verb == "menurect") return MenuItemRect(name);
  CControlUI* control = name.empty() ? nullptr : pm_.FindControl(name);
  if (verb == "rect") {
    if (!control) {
      if (DuiLib::CTreeNodeUI* node = views_.NodeOfKey(name)) return RectText(node->RowRect()) + "\n";
      return "missing\n";
    }
    return RectText(control->GetPos()) + "\n";
  }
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
  for (HWND w = FindWindowW(L"MenuWindow", nullptr); w; w = FindWindowExW(nullptr, w, L"MenuWindow", nullptr)) {
    auto* menu = dynamic_cast<DuiLib::WindowImplBase*>(DuiLib::CWindowWnd::FromHandle(w));
    if (!menu) continue;
    menu->GetPaintManager().LayoutIfNeeded();
    if (CControlUI* item = menu->GetPaintManager().FindControl(name))
      return std::to_string(reinterpret_cast<uintptr_t>(w)) + " " + RectText(item->GetPos()) + "\n";
  }
  return "missing\n";
}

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
      const std::string name(f.hit.entry.name, strnlen(f.hit.entry.name, kFoundEntryNameBytes));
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
  return out.str();
}

}  // namespace varnelle
