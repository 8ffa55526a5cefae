// The recover page's views of a search: the type tree (a node per ticked type
// with hits, under the photo, audio and video group nodes), the file list of
// the selected type node with its check boxes and "CheckAll", sorting by
// every header, the condition of each file, and the summary of what is
// ticked. The views own the hits of the last search; ticks are kept per hit
// (by record number, volume tag and engine part) and survive refilling the
// list.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engines/file_condition.h"
#include "scanlog/search_hit.h"
#include "uiframework/control.h"
#include "uiframework/list.h"
#include "uiframework/paint_manager.h"
#include "uiframework/tree.h"

namespace varnelle {

// One hit of a search with the condition of its data.
struct ResultFile {
  SearchHit hit;
  FileCondition condition = FileCondition::Unknown;
};

// The columns of the file list, in header order. The condition comes right
// after the size, where it is seen without scrolling.
enum FileColumn { kColCheck, kColName, kColSize, kColCondition, kColModified, kColCreated, kColPath, kColType };

class CResultViews {
 public:
  // Finds "TypeTree", "NodePhoto", "NodeAudio", "NodeVideo", "FileList",
  // "CheckAll", "SelectedFileInfo" and "BtnRecover" (any may be missing).
  void Attach(DuiLib::CPaintManagerUI& pm);

  // A search starts: no results, nothing ticked, an empty tree and list.
  void Clear();
  // A search finished: groups the files by type key, builds the tree from
  // the keys in `selectedTypes` (type key -> its option on the file-type
  // page) and selects the first type node, which fills the list.
  void ShowResults(std::vector<ResultFile> files, const std::map<std::string, DuiLib::COptionUI*>& selectedTypes);

  // Routes the views' notifications; true when one was handled here.
  bool OnNotify(DuiLib::TNotifyUI& msg);

  // Fills the list with a type node's files (a group node leaves it as it is).
  void ListNode(DuiLib::CTreeNodeUI* node);
  // Ticks or unticks one row of the list.
  void TickRow(int row, bool ticked);
  // "CheckAll": ticks every row that is not overwritten, or unticks all.
  void ToggleAll();
  // A tree node's box was set to `ticked` (a group node: all its types).
  void TickNode(DuiLib::CTreeNodeUI& node, bool ticked);
  // The language changed: the group and type nodes' and the rows' texts again.
  void Relabel();
  // Sorts the list by the header item clicked.
  void SortBy(DuiLib::CControlUI& headerItem);

  const std::vector<ResultFile>& Files() const { return files_; }
  // The type keys with hits, each with its files (indexes into Files()).
  const std::map<std::string, std::vector<size_t>>& Groups() const { return groups_; }
  size_t TickedCount() const { return ticked_.size(); }
  uint64_t TickedBytes() const;
  bool IsTicked(size_t file) const;
  // The ticked files' records, in the order of the search.
  std::vector<FoundEntry> TickedEntries() const;
  // The type node of a key, or null.
  DuiLib::CTreeNodeUI* NodeOfKey(const std::string& key) const;

  // The text "CheckAll" and a node's label show; the summary line.
  static std::string NodeLabel(const std::string& optionText, size_t count);
  std::string SummaryText() const;

 private:
  using TickKey = std::tuple<uint32_t, uint16_t, uint16_t>;  // seq, volumeTag, engine part
  static TickKey KeyOf(const FoundEntry& entry);
  void SetTicked(size_t file, bool ticked);
  void BuildTree(const std::map<std::string, DuiLib::COptionUI*>& selectedTypes);
  const std::vector<size_t>* FilesOfNode(const DuiLib::CTreeNodeUI* node) const;
  void ShowCheckAll(bool ticked);
  void SyncListedNode();
  void SyncRowsWithTicks();
  void UpdateSummary();
  std::unique_ptr<DuiLib::CListTextElementUI> MakeRow(size_t file, const std::string& icon) const;

  DuiLib::CTreeViewUI* tree_ = nullptr;
  DuiLib::CTreeNodeUI* groupNodes_[3] = {};
  DuiLib::CListUI* list_ = nullptr;
  DuiLib::CControlUI* checkAll_ = nullptr;
  DuiLib::CControlUI* summary_ = nullptr;
  DuiLib::CControlUI* recoverButton_ = nullptr;

  std::vector<ResultFile> files_;
  std::map<std::string, std::vector<size_t>> groups_;
  std::map<TickKey, size_t> ticked_;
  DuiLib::CTreeNodeUI* listedNode_ = nullptr;
  std::vector<DuiLib::CTreeNodeUI*> typeNodes_;
  std::map<std::string, std::string> icons_;  // type key -> its icon
  std::map<std::string, DuiLib::COptionUI*> options_;  // type key -> its option, whose text names the node
  size_t groupCounts_[3] = {};
};

// The language key of a condition's text in "Messages".
const char* ConditionTextKey(FileCondition condition);

}  // namespace varnelle
