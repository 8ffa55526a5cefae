/*
 * Drives the scan and search progress windows from the worker thread. CWindowJobObserver turns job
 * stages and progress into label texts under the CPopUpJob lock. The two workers run their job and
 * end the window through Finish. RunSearchWorker also judges each hit's condition against its
 * volume's allocation map and hands the results to the main window through the vector it is given.
 */
#include "ui/progress_jobs.h"

#include <map>
#include <memory>

#include "engines/deep_scan.h"
#include "engines/search_job.h"
#include "engines/volume_conditions.h"
#include "platform/platform.h"
#include "ui/text_format.h"
#include "ui/ui_texts.h"
#include "ui/view_texts.h"

namespace varnelle {

namespace {

std::string Message(const char* key) { return UiText("Messages", key); }

// Sets the finished flag, then ends the window: nothing of the window is
// used after this.
void Finish(CPopUpJob& job, IProgressWindow& window, int code, unsigned ownerMessage) {
  // The flag goes up first so that a user-interface thread waiting in AskToCancel is released. The
  // owner message is posted before Close, and a zero message posts nothing.
  job.MarkFinished();
  if (ownerMessage != 0) window.PostToOwner(ownerMessage);
  window.Close(code);
}

}  // namespace

std::string StageText(const JobStage& stage) {
  // Every kind other than Search uses the scan texts.
  const bool scan = stage.kind != JobKind::Search;
  // An image target is named by its file name: the scan text appends the name, and the search text
  // formats it in.
  if (!stage.isVolume) {
    const std::string name = platform::Utf16ToUtf8(stage.imageName);
    if (scan) return Message("MSG0703") + " " + name;
    return FormatText(Message("MSG1203"), {FormatArg::Str(name)});
  }
  // A volume whose tag is a drive letter shows the letter; any other tag shows as a number.
  if (IsDriveLetterTag(stage.tag))
    return FormatText(Message(scan ? "MSG0701" : "MSG1201"), {FormatArg::Chr(static_cast<char>(stage.tag))});
  return FormatText(Message(scan ? "MSG0702" : "MSG1202"), {FormatArg::Int(stage.tag)});
}

void CWindowJobObserver::OnStage(const JobStage& stage) {
  // The kind is kept for OnProgress, which picks its texts by the kind of the last stage. Each
  // stage restarts the bar at 0.
  kind_ = stage.kind;
  job_.Report([&] {
    window_.SetLabel("stage", StageText(stage));
    window_.SetProgress(0);
  });
}

void CWindowJobObserver::OnProgress(const JobProgress& progress) {
  job_.Report([&] {
    const bool scan = kind_ == JobKind::Scan;
    window_.SetProgress(progress.percent);
    window_.SetLabel("percent", FormatText(Message(scan ? "MSG0704" : "MSG1204"), {}) + " " +
                                    std::to_string(progress.percent) + "%");
    // A search shows only the bar and the percent.
    if (!scan) return;
    std::string time;
    // The remaining time shows once an estimate exists and the weight has reached 90. Otherwise
    // MSG0705 shows, except that no estimate at weight 100 blanks the line. Example: secondsLeft
    // 40 shows the time at weight 95 but MSG0705 at weight 60.
    if (progress.secondsLeft >= 0 && progress.weight >= 90)
      time = Message("MSG0708") + " " + DurationText(progress.secondsLeft);
    else if (!(progress.secondsLeft < 0 && progress.weight == 100))
      time = Message("MSG0705");
    window_.SetLabel("time", time);
    // Without a sector total, the sector and file-count labels are hidden and their texts are left
    // as they were.
    const bool counts = progress.totalSectors != 0;
    if (counts) {
      window_.SetLabel("sectors", Message("MSG0706") + " " + std::to_string(progress.currentSector) + " / " +
                                      std::to_string(progress.totalSectors));
      window_.SetLabel("totalfile", Message("MSG0707") + " " + std::to_string(progress.filesFound));
    }
    window_.ShowLabel("sectors", counts);
    window_.ShowLabel("totalfile", counts);
  });
}

void RunScanWorker(const std::vector<ScanTarget*>& targets, bool deep, CPopUpJob& job, IProgressWindow& window,
                   const EngineMaker& makeEngine) {
  if (targets.empty()) {
    Finish(job, window, 1, 0);
    return;
  }
  CWindowJobObserver observer(job, window);
  // An empty makeEngine leaves the choice of engine to RunScanJob's other overload.
  const ScanJobResult result =
      makeEngine ? RunScanJob(targets, deep, observer, makeEngine) : RunScanJob(targets, deep, observer);
  // A target without an engine closes the window with 3 and tells the main window nothing. Any
  // other end, cancelled or not, closes with 1 after kScanFinishedMessage.
  if (result.outcome == ScanJobOutcome::NoEngine) Finish(job, window, 3, 0);
  else Finish(job, window, 1, kScanFinishedMessage);
}

void RunSearchWorker(const std::vector<ScanTarget*>& targets, const std::set<std::u16string>& keys,
                     CPopUpJob& job, IProgressWindow& window, std::vector<ResultFile>* results) {
  std::vector<ScanTarget*> scanned;
  // Null targets and targets without an engine are left out of both the search and the condition
  // map.
  for (ScanTarget* target : targets)
    if (target && target->engine) scanned.push_back(target);
  if (scanned.empty()) {
    Finish(job, window, 1, 0);
    return;
  }
  CWindowJobObserver observer(job, window);
  std::vector<SearchHit> hits;
  // With nothing ticked the search covers every media type; the tree then
  // shows none of them.
  const SearchJobResult searched =
      RunSearchJob(scanned, keys.empty() ? DefaultTypeSelection() : keys, observer, &hits);
  // The condition of each hit, judged by the allocation map of its volume.
  std::map<uint16_t, std::unique_ptr<CVolumeConditions>> conditions;
  // There is one judge per volume tag, built from the target's quick engine. When two targets
  // share a tag, emplace keeps the first.
  for (ScanTarget* target : scanned)
    conditions.emplace(target->tag, std::make_unique<CVolumeConditions>(VolumeQuickEngine(*target->engine)));
  // results must not be null; its contents are replaced, not appended to.
  results->clear();
  results->reserve(hits.size());
  for (const SearchHit& hit : hits) {
    const uint16_t tag = hit.entry.volumeTag;  // a copy: the record is packed
    const auto judge = conditions.find(tag);
    ResultFile file;
    file.hit = hit;
    // A hit whose volume tag has no judge gets Unknown.
    file.condition = judge == conditions.end() ? FileCondition::Unknown : judge->second->ConditionOf(hit.entry);
    results->push_back(file);
  }
  // The finished message is posted after a cancel too, so partial results reach the main window;
  // the close code tells the two cases apart.
  Finish(job, window, searched.cancelled ? 2 : 1, kSearchFinishedMessage);
}

}  // namespace varnelle
