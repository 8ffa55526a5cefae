/*
 * Classifies a found file by its extension, runs the file's extraction for the preview window, and
 * turns the closed window's code and the filled request into what the main window does next.
 * RunPreviewWorker fills the PreviewRequest on the worker thread and reports progress through
 * OnPreviewProgress under the CPopUpJob lock. It sets the finished flag before it closes the
 * window. ChoosePreviewAction then reads the request on the user-interface thread.
 */
#include "ui/preview_job.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "carving/type_lists.h"
#include "platform/platform.h"
#include "ui/ui_texts.h"

namespace varnelle {

namespace {

// This is passed to the engine as the callback's user data and lives on RunPreviewWorker's stack
// for the whole extraction call.
struct PreviewProgress {
  CPopUpJob* job;
  IProgressWindow* window;
};

int32_t VARNELLE_CALLBACK OnPreviewProgress(void* userData, int32_t percent, int32_t errorCode) {
  (void)errorCode;  // the outcome is the extraction's result
  auto& progress = *static_cast<PreviewProgress*>(userData);
  // Clamps to 0..100 for both the label and the bar: -5 shows 0% and 130 shows 100%.
  const int shown = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  // Hands Report's result back to the engine: ScanCancelled once the user has confirmed
  // cancelling, else 0 after the update has run under the lock.
  return progress.job->Report([&] {
    progress.window->SetLabel("percent", UiText("Messages", "MSG0901") + " " + std::to_string(shown) + "%");
    progress.window->SetProgress(shown);
  });
}

}  // namespace

PreviewClass ClassifyPreview(const std::string& name) {
  PreviewClass result;
  if (!NameHasExtensionDot(name)) return result;
  const std::string extension = NameExtension(name);
  result.isAudio = MatchesTypeList(extension, TypeList::Audio);
  // An audio file also counts as media, so isAudio implies isMedia.
  result.isMedia = result.isAudio || MatchesTypeList(extension, TypeList::Video);
  return result;
}

PreviewAction ChoosePreviewAction(int code, const PreviewRequest& request, bool hasVideoPlayer,
                                  bool hasAudioPlayer) {
  // Any code but 1, such as 2 after a cancel, shows nothing.
  if (code != 1) return PreviewAction::None;
  if (request.noEngine) return PreviewAction::NoEngine;
  if (request.result != kErrorSuccess) return PreviewAction::Failed;
  // Data copied into memory leaves the path empty, so nothing is shown.
  if (request.previewPath.empty()) return PreviewAction::None;
  if (!request.isMedia) return PreviewAction::Picture;
  if (request.isAudio) return hasAudioPlayer ? PreviewAction::AudioPlayer : PreviewAction::Associated;
  return hasVideoPlayer ? PreviewAction::VideoPlayer : PreviewAction::Associated;
}

void RunPreviewWorker(const FoundEntry& entry, IFileRecoveryParse* engine, PreviewRequest& request, CPopUpJob& job,
                      IProgressWindow& window, const std::function<int()>& endPlayers) {
  // The name may fill all kFoundEntryNameBytes without a terminating zero, so strnlen bounds its
  // length.
  const PreviewClass kind = ClassifyPreview(std::string(entry.name, strnlen(entry.name, kFoundEntryNameBytes)));
  request.isMedia = kind.isMedia;
  request.isAudio = kind.isAudio;
  // A player still showing the last preview holds its file open.
  if (endPlayers && endPlayers() > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
  request.previewPath.clear();
  if (!engine) {
    request.noEngine = true;
    request.result = kErrorInvalidParameter;
    job.MarkFinished();
    window.Close(1);
    return;
  }
  request.data.assign(kPreviewMemoryBytes, 0);
  request.byteCount = kPreviewMemoryBytes;
  char16_t path[kPreviewPathUnits] = {};
  PreviewProgress progress{&job, &window};
  request.result = engine->ExtractForPreview(&entry, path, request.data.data(), &request.byteCount,
                                             OnPreviewProgress, &progress);
  // A preview file only counts when the extraction delivered it.
  if (request.result == kErrorSuccess) request.previewPath = path;
  // The flag goes up before Close so that an AskToCancel waiting on the user-interface thread
  // stops waiting.
  job.MarkFinished();
  window.Close(request.result == ScanCancelled ? 2 : 1);
}

}  // namespace varnelle
