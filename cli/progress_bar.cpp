/*
 * Draws a single progress line on a stream and redraws it in place. OnStage resets the view, sets
 * its label and restarts the stage clock. OnProgress fills in the percent, the counts and the time
 * left according to the job kind, and redraws at most once per kRedrawInterval. FormatProgressLine
 * fits the label, the bar and the tail to the terminal width. EstimateSecondsLeft extrapolates
 * from elapsed time when the job gives no estimate. Nothing is written while draw is false, and
 * Clear erases only a line that Draw has written.
 */
#include "cli/progress_bar.h"

#include <algorithm>

#include "cli/terminal.h"
#include "platform/platform.h"

namespace {

// OnProgress skips redraws that come sooner than this after the last one. OnStage resets
// lastDraw_, so the first report after a stage always draws.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// Below this the rate is too uncertain for an estimate of our own.
constexpr auto kEstimateAfter = std::chrono::seconds(2);

// A volume stage with tag 3 and kind Scan gives "scanning volume 3". Recovery ignores the source,
// and a kind outside the switch gives an empty label.
std::string StageLabel(const JobStage& stage) {
  std::string source;
  if (stage.isVolume) {
    source = "volume " + std::to_string(stage.tag);
  } else {
    source = platform::Utf16ToUtf8(stage.imageName);
  }
  switch (stage.kind) {
    case JobKind::Scan: return "scanning " + source;
    case JobKind::Search: return "searching " + source;
    case JobKind::Recovery: return "recovering";
    case JobKind::Image: return "imaging " + source;
  }
  return std::string();
}

// Plural(1, "file") gives "1 file", and Plural(0, "file") gives "0 files".
std::string Plural(uint64_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

}  // namespace

// Negative input shows as 0:00. For example, 3725 gives "1:02:05" and 125 gives "2:05". The "% 60"
// on minutes only matters once hours are shown.
std::string FormatDuration(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const int64_t hours = seconds / 3600;
  const int64_t minutes = seconds / 60 % 60;
  char text[32];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

// Worked example at 80 columns, with tail " 45%  12 files found" (20 chars) and label "scanning
// volume 3" (17 chars). Width is 79 and room is 79-20-3=56. The bar gets min(56-17, 30)=30 cells,
// and 30*45/100=13 of them are '#'. The label fits in 26, so the line is 70 chars.
std::string FormatProgressLine(const ProgressView& view, int columns) {
  const int32_t percent = std::clamp(view.percent, 0, 100);
  std::string tail = " " + std::to_string(percent) + "%";
  if (!view.counts.empty()) tail += "  " + view.counts;
  if (view.secondsLeft >= 0) tail += "  " + FormatDuration(view.secondsLeft) + " left";
  std::string label = view.label;
  // At least 20 columns are assumed even on a narrower terminal; the final resize below cuts
  // anything that still overflows.
  const int width = std::max(columns - 1, 20);
  // The bar takes what is left, between 10 and 30 cells; a long label is cut.
  const int room = width - static_cast<int>(tail.size()) - 3;
  const int barCells = std::clamp(room - static_cast<int>(label.size()), 10, 30);
  const int labelRoom = std::max(room - barCells, 0);
  if (static_cast<int>(label.size()) > labelRoom) label.resize(static_cast<size_t>(labelRoom));
  const int filled = barCells * percent / 100;
  std::string line = label + " [" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(barCells - filled), '.') + "]" + tail;
  if (static_cast<int>(line.size()) > width) line.resize(static_cast<size_t>(width));
  return line;
}

// stageStart_ starts here, so an estimate made before any OnStage measures from construction.
CProgressBar::CProgressBar(std::FILE* stream, bool draw)
    : stream_(stream), draw_(draw), stageStart_(std::chrono::steady_clock::now()) {}

// Erases a drawn bar so that later output starts at column 0 on an empty line.
CProgressBar::~CProgressBar() { Clear(); }

void CProgressBar::OnStage(const JobStage& stage) {
  kind_ = stage.kind;
  // Cleared so that counts and time left from the previous stage do not carry over.
  view_ = ProgressView();
  view_.label = StageLabel(stage);
  stageStart_ = std::chrono::steady_clock::now();
  lastDraw_ = std::chrono::steady_clock::time_point();
  Draw();
}

void CProgressBar::OnProgress(const JobProgress& progress) {
  view_.percent = progress.percent;
  if (kind_ == JobKind::Scan || kind_ == JobKind::Image) {
    view_.counts = kind_ == JobKind::Scan
                       ? Plural(progress.filesFound, "file") + " found"
                       : std::to_string(progress.currentSector) + " / " +
                             std::to_string(progress.totalSectors) + " sectors";
    // The job's own estimate wins. Otherwise our estimate is used, which is -1 (not shown) early
    // on and at 0 or 100 percent.
    view_.secondsLeft =
        progress.secondsLeft >= 0 ? progress.secondsLeft : EstimateSecondsLeft(progress.percent);
  } else if (kind_ == JobKind::Recovery && progress.filesTotal > 0) {
    // The bar runs once over the whole selection; the current file moves it
    // within its share.
    const int64_t share = progress.percent >= 100 ? 0 : progress.percent;
    // With 3 of 10 files done and the current file at 50%, this gives (300+50)/10 = 35%. A current
    // file at 100% adds no share. Search stages only update the percent.
    view_.percent =
        static_cast<int32_t>((int64_t {progress.filesDone} * 100 + share) / progress.filesTotal);
    view_.counts = std::to_string(progress.filesDone) + " of " +
                   Plural(progress.filesTotal, "file");
    if (progress.filesFailed > 0) view_.counts += ", " + std::to_string(progress.filesFailed) + " failed";
  }
  const auto now = std::chrono::steady_clock::now();
  // Throttles redraws; the view above is still updated, so the next drawn line is current.
  if (now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  Draw();
}

// Reads the process-wide flag that the signal handler in terminal.cpp sets.
bool CProgressBar::IsCancelRequested() { return InterruptRequested(); }

// After 10 s at 25%, this gives 10*75/25 = 30 s left. It returns -1 before kEstimateAfter or at 0
// or 100 percent.
int32_t CProgressBar::EstimateSecondsLeft(int32_t percent) const {
  const auto elapsed = std::chrono::steady_clock::now() - stageStart_;
  if (percent <= 0 || percent >= 100 || elapsed < kEstimateAfter) return -1;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  return static_cast<int32_t>(seconds * (100 - percent) / percent);
}

void CProgressBar::Draw() {
  if (!draw_) return;
  const std::string line = FormatProgressLine(view_, TerminalColumns(stream_));
  // "\r" returns to column 0 and ESC[K erases to the line's end, so a shorter line leaves no old
  // characters behind.
  std::fprintf(stream_, "\r%s\x1b[K", line.c_str());
  std::fflush(stream_);
  drawn_ = true;
}

void CProgressBar::Clear() {
  if (!draw_ || !drawn_) return;
  // Same erase as Draw without new text. drawn_ is reset, so a second Clear writes nothing.
  std::fputs("\r\x1b[K", stream_);
  std::fflush(stream_);
  drawn_ = false;
}
