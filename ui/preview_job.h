// The preview of a found file, apart from the windows: what kind of preview
// a name asks for, the extraction worker of the preview window (the file is
// copied out by its engine into a preview file or into memory), and what the
// main window does with the result (a picture in the pane, a player, or a
// message).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engines/engine_contract.h"
#include "ui/popup_job.h"
#include "ui/progress_jobs.h"

namespace varnelle {

// Room for a file copied into memory (neither photo, audio nor video).
constexpr uint32_t kPreviewMemoryBytes = 20u << 20;
constexpr size_t kPreviewPathUnits = 260;

// Made by the main window for one preview; the worker fills it, and the
// main window reads it only after the preview window has closed.
struct PreviewRequest {
  std::u16string previewPath;  // the preview file the engine wrote; empty for memory
  std::vector<uint8_t> data;   // the memory target, made by the worker
  uint32_t byteCount = 0;      // bytes the engine copied to `data`
  bool isMedia = false;        // audio or video
  bool isAudio = false;
  bool noEngine = false;       // the scan that found the file is gone
  WinError result = kErrorSuccess;
};

struct PreviewClass {
  bool isMedia = false;
  bool isAudio = false;
};

// By the text after the name's last "." (lower-cased): in the audio list an
// audio file, in the video list a video; a name without "." is neither. An
// extension in both lists ("rm") is played as audio.
PreviewClass ClassifyPreview(const std::string& name);

enum class PreviewAction {
  None,          // nothing to show (a cancel, a failure, data in memory)
  Picture,       // the preview file into the pane
  VideoPlayer,   // "Player.exe" of the program folder, watched for its "%"
  AudioPlayer,   // "Player1.exe" of the program folder
  Associated,    // the program Windows associates with the preview file's type
  NoEngine,      // tell the user the file's scan is gone
  Failed,        // the file could not be copied out: the pane says it cannot be shown
};

// What follows a preview window that closed with `code`; `hasVideoPlayer`
// and `hasAudioPlayer`: "Player.exe" and "Player1.exe" are in the program
// folder.
PreviewAction ChoosePreviewAction(int code, const PreviewRequest& request, bool hasVideoPlayer,
                                  bool hasAudioPlayer);

// The preview window's worker: classifies the file, has `endPlayers` end
// the players this program started (and, when any was ended, gives them a
// second to let go of their file), then extracts the file through `engine`
// with the progress shown under the job's lock. Closes the window with 2
// after a cancel, else with 1 (also without an engine, with `noEngine` set).
// `endPlayers` returns how many players it ended.
void RunPreviewWorker(const FoundEntry& entry, IFileRecoveryParse* engine, PreviewRequest& request, CPopUpJob& job,
                      IProgressWindow& window, const std::function<int()>& endPlayers);

}  // namespace varnelle
