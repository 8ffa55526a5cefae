// The frame of every progress window: a borderless modal pop-up over its
// owner that starts one worker at "windowinit", lets it report progress under
// the job's lock, asks before cancelling and waits for the worker to end.
// The creator calls CreatePopUp, RunModal, then Destroy.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "ui/popup_job.h"
#include "uiframework/win32/window_impl.h"

namespace varnelle {

class CPopUpWnd : public DuiLib::WindowImplBase {
 public:
  CPopUpWnd(std::wstring skinFile, std::string languageSection, std::string cancelQuestionKey,
            int questionWidth, int questionHeight);
  ~CPopUpWnd() override;

  HWND CreatePopUp(HWND owner, int width, int height);
  UINT RunModal() { return ShowModal(); }
  void Destroy() { delete this; }
  CPopUpJob& Job() { return job_; }

  void Notify(DuiLib::TNotifyUI& msg) override;

 protected:
  LPCWSTR GetWindowClassName() const override { return L"UIPopUpWnd"; }
  UINT GetClassStyle() const override { return CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_SAVEBITS; }
  std::wstring GetSkinFolder() override { return L"Skins\\"; }
  std::wstring GetSkinFile() override { return skinFile_; }
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override { return DuiLib::UILIB_ZIPRESOURCE; }
  int GetResourceID() const override { return 101; }
  // Escape asks to cancel, as the cancel button does, so the window and its
  // lock outlive the worker; windows where Escape does nothing override this.
  bool ResponseDefaultKeyEvent(WPARAM key) override;

  // Per window: starts the job with StartWorker.
  virtual void StartJob() {}
  // Runs `body` on the worker thread; the body ends by MarkFinished and Close.
  void StartWorker(std::function<void()> body);
  // The cancel button: with a running worker, asks and waits; else closes with 2.
  void AskToCancel();

 private:
  std::wstring skinFile_;
  std::string section_, questionKey_;
  int questionWidth_, questionHeight_;
  CPopUpJob job_;
  std::thread worker_;
};

}  // namespace varnelle
