/*
 * Turns the recovery job's reports into the recovery window's labels, bar and outcome rows. It
 * also derives the recovery root and whether that root lies on a scanned volume. RunRecoveryWorker
 * shows the starting counts and runs RunRecoveryJob with a CRecoveryWindowObserver. Unless the job
 * was cancelled, it then shows the final counts and the finished state, each update under the
 * CPopUpJob lock. It sets the finished flag last and does not close the window itself.
 */
#include "ui/recovery_window_job.h"

#include "platform/platform.h"
#include "ui/text_format.h"
#include "ui/ui_texts.h"
#include "ui/view_texts.h"

namespace varnelle {

OutcomeRow MakeOutcomeRow(const FileOutcome& outcome, const std::u16string& root, const ErrorTextFn& errorText) {
  OutcomeRow row;
  std::u16string shown = outcome.path;
  // The path is shown relative only when it starts with the root, followed by a separator and more
  // text. Example: root "D:\out" turns "D:\out\photo\a.jpg" into "photo\a.jpg", while
  // "D:\outer\a.jpg" stays whole. The prefix test is case-sensitive.
  const bool below = !root.empty() && shown.size() > root.size() + 1 && shown.compare(0, root.size(), root) == 0 &&
                     (shown[root.size()] == u'\\' || shown[root.size()] == u'/');
  if (below) shown.erase(0, root.size() + 1);
  row.path = platform::Utf16ToUtf8(shown);
  row.failed = outcome.error != kErrorSuccess;
  if (!row.failed) {
    row.result = "Success";
    return row;
  }
  std::string text = errorText ? errorText(outcome.error) : std::string();
  // Without a text function, or when it returns empty text, the code is shown as a number, as in
  // "Error 5".
  if (text.empty()) text = "Error " + std::to_string(outcome.error);
  // Shown in red; the path as well, so the failures stand out at the top.
  row.path = "<c #FF0000>" + row.path + "</c>";
  row.result = "<c #FF0000>" + text + "</c>";
  return row;
}

std::string RecoveryCountsText(uint32_t done, uint32_t total, uint32_t failed) {
  // The recovered count is done minus failed in 64 bits, so a failed count larger than done gives
  // a negative number instead of wrapping around.
  return FormatText(CountText("MSG1102", total),
                    {FormatArg::Int(done), FormatArg::Int(total), FormatArg::Int(static_cast<int64_t>(done) - failed),
                     FormatArg::Int(failed)});
}

void CRecoveryWindowObserver::OnProgress(const JobProgress& progress) {
  job_.Report([&] {
    const int percent = progress.percent < 0 ? 0 : progress.percent > 100 ? 100 : progress.percent;
    window_.SetProgress(percent);
    if (progress.currentPath) window_.SetLabel("current", platform::Utf16ToUtf8(progress.currentPath));
    window_.SetLabel("percent", UiText("Messages", "MSG1101") + " " + std::to_string(percent) + "%");
    window_.SetLabel("recovered", RecoveryCountsText(progress.filesDone, progress.filesTotal, progress.filesFailed));
  });
}

void CRecoveryWindowObserver::OnFileOutcome(const FileOutcome& outcome) {
  // The row is built before the lock is taken, so only the list insertion happens under it.
  const OutcomeRow row = MakeOutcomeRow(outcome, root_, errorText_);
  job_.Report([&] { outcomes_.AddOutcome(row); });
}

RecoveryJobResult RunRecoveryWorker(const std::vector<FoundEntry>& selection, const EngineLookup& findEngine,
                                    const std::u16string& root, CPopUpJob& job, IProgressWindow& window,
                                    IRecoveryOutcomes& outcomes, const ErrorTextFn& errorText) {
  CRecoveryWindowObserver observer(job, window, outcomes, root, errorText);
  // Before the first file starts, the counters show 0 done out of the selection's size.
  job.Report([&] {
    window.SetLabel("recovered", RecoveryCountsText(0, static_cast<uint32_t>(selection.size()), 0));
  });
  const RecoveryJobResult result = RunRecoveryJob(selection, findEngine, root, observer);
  // A cancelled job keeps its last counters and never gets the Finish button.
  if (!result.cancelled) {
    job.Report([&] {
      window.SetLabel("recovered", RecoveryCountsText(result.done, result.total, result.failed));
      window.SetLabel("Title", UiText("Messages", "MSG1104"));
      outcomes.ShowFinished();
    });
  }
  // Set after every window update, so an AskToCancel waiting on the user-interface thread returns
  // only once the worker no longer touches the window.
  job.MarkFinished();
  return result;
}

std::u16string RecoveryRootOf(const std::u16string& chosen) {
  // Trailing separators are removed one at a time: "D:\" becomes "D:", "D:\out\" becomes "D:\out",
  // and a string of separators only becomes empty.
  std::u16string root = chosen;
  while (!root.empty() && (root.back() == u'\\' || root.back() == u'/')) root.pop_back();
  return root;
}

namespace {

char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

}  // namespace

bool IsOnScannedVolume(const std::vector<ScanTarget*>& targets, const std::u16string& root) {
  if (root.empty()) return false;
  for (const ScanTarget* target : targets) {
    // Only volume targets that have an engine and a drive-letter tag count; an image target never
    // does.
    if (!target || !target->engine || !target->isVolume || !IsDriveLetterTag(target->tag)) continue;
    // ASCII letters are compared without case, so a root of "e:\out" matches a target tagged 'E'.
    if (UpperAscii(target->tag) == UpperAscii(root[0])) return true;
  }
  return false;
}

}  // namespace varnelle
