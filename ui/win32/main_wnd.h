// The program's main window: the home, scan, file-type and recover pages,
// the disk list with its scan targets, the scan and search windows, the
// type tree and file list of what was found, language switching and the
// device-change refresh.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/language_table.h"
#include "storage/volume_enumerator.h"
#include "ui/button_ex.h"
#include "ui/disk_list.h"
#include "ui/file_type_page.h"
#include "ui/main_pages.h"
#include "ui/result_views.h"
#include "uiframework/win32/window_impl.h"

namespace varnelle {

// The system dialogs the main window opens.
class IProgramDialogs {
 public:
  virtual ~IProgramDialogs() = default;
  // The open dialog for an image file; false when cancelled.
  virtual bool ChooseImageFile(HWND owner, std::wstring* path) = 0;
  // The folder chooser for a recovery's destination; false when cancelled.
  virtual bool ChooseRecoveryFolder(HWND owner, std::wstring* path) = 0;
  // The save dialog for a new image, starting with `path`; false when cancelled.
  virtual bool ChooseImageDestination(HWND owner, std::wstring* path) = 0;
};

// GetOpenFileNameW with the image filters, SHBrowseForFolderW, and
// GetSaveFileNameW for ".img" files. A test seam replaces the folder
// chooser's call alone: with the environment variable
// VARNELLE_TEST_RECOVERY_FOLDER set, its value is the chosen folder and no
// chooser opens (the end-to-end test cannot work the chooser's tree).
class CSystemDialogs : public IProgramDialogs {
 public:
  bool ChooseImageFile(HWND owner, std::wstring* path) override;
  bool ChooseRecoveryFolder(HWND owner, std::wstring* path) override;
  bool ChooseImageDestination(HWND owner, std::wstring* path) override;
};

// The WM_COPYDATA identifier of a state query: the data is UTF-16 "reply
// path\ncommand"; the window writes its answer (UTF-8 lines) to the reply
// path. Tests look at the window through it; it changes nothing.
constexpr ULONG_PTR kStateQueryId = 0x56535451;  // "VSTQ"

class CMainWnd : public DuiLib::WindowImplBase {
 public:
  static constexpr const wchar_t* kTitle = L"Free Varnelle";

  CMainWnd(CLanguageTable& languages, IVolumeDevices& devices, IProgramDialogs& dialogs);
  ~CMainWnd() override;

  void Notify(DuiLib::TNotifyUI& msg) override;

 protected:
  LPCWSTR GetWindowClassName() const override { return L"FileRecoveryWnd"; }
  std::wstring GetSkinFolder() override { return L"Skins\\"; }
  std::wstring GetSkinFile() override { return L"xml\\skin.xml"; }
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override { return DuiLib::UILIB_ZIPRESOURCE; }
  int GetResourceID() const override { return 101; }
  std::unique_ptr<DuiLib::CControlUI> CreateControl(const std::string& className) override {
    return factory_.CreateControl(className);
  }
  void InitWindow() override;
  void OnClick(DuiLib::TNotifyUI& msg) override;
  LRESULT MessageHandler(UINT msg, WPARAM w, LPARAM l, bool& handled) override;
  LRESULT HandleCustomMessage(UINT msg, WPARAM w, LPARAM l, bool& handled) override;
  // Escape does not close the main window.
  bool ResponseDefaultKeyEvent(WPARAM) override { return false; }
  void OnFinalMessage(HWND hwnd) override;

 private:
  void ApplyTexts();
  void ShowPage(MainPage page);
  void ChooseMode(MainMode mode);
  void GoBack();
  void ShowDiskInfo(int row);
  void StartScan();
  void OnScanFinished();
  void OnSearchFinished();
  void LoadImage();
  void Recover();
  void PreviewRow(int row);
  void PreviewFile(const ResultFile& file);
  void ShowPreviewPicture(const std::u16string& path);
  void CreateImage();
  void OfferImage(const std::u16string& path);
  void OnDeviceTimer(unsigned id);
  int SelectedDiskRow() const;
  std::string AnswerStateQuery(const std::string& command);
  std::string DescribeState();
  std::string MenuItemRect(const std::string& name);
  std::string PopUpControl(const std::string& windowClass, const std::string& name);

  CLanguageTable& languages_;
  IProgramDialogs& dialogs_;
  CMainControlFactory factory_;
  CDiskList disks_;
  CFileTypePage fileTypes_;
  CResultViews views_;
  std::vector<ResultFile> results_;
  MainMode mode_ = MainMode::Recovery;
  bool targetChosen_ = false;
  bool scanFromTypePage_ = false;
  std::vector<ScanTarget*> lastScanned_;
  std::vector<ScanTarget*> scanning_;  // the targets of the scan running now
  DuiLib::CListUI* diskList_ = nullptr;
  DuiLib::CRichEditUI* pane_ = nullptr;
  std::u16string previewPicturePath_;  // the picture preview shown last
};

}  // namespace varnelle
