/*
 * Shows search results as a type tree and a file list, and keeps the set of ticked files behind
 * the recover button. ShowResults groups the files by type key into groups_, and BuildTree hangs
 * one type node per selected type under the photo, audio or video group node. ListNode fills the
 * list from a node's file indices and tags each row with its index into files_. Ticks live in
 * ticked_, keyed by the entry's identity rather than by row, and every tick change resyncs node
 * boxes, rows, header and summary. OnNotify routes the window's notifications to these methods.
 */
#include "ui/result_views.h"

#include <algorithm>
#include <cstring>

#include "carving/type_lists.h"
#include "engines/search_job.h"
#include "platform/platform.h"
#include "ui/text_format.h"
#include "ui/ui_texts.h"
#include "ui/view_texts.h"

namespace varnelle {

namespace {

using DuiLib::CControlUI;
using DuiLib::CListTextElementUI;
using DuiLib::COptionUI;
using DuiLib::CTreeNodeUI;

// These three arrays are indexed alike (0 photo, 1 audio, 2 video); GroupIndexOf and the group
// loops depend on that order.
const char* const kGroupNodeNames[3] = {"NodePhoto", "NodeAudio", "NodeVideo"};
const char* const kGroupTextKeys[3] = {"MSG0807", "MSG0808", "MSG0809"};
const char* const kGroupLayouts[3] = {"FileTypePhoto", "FileTypeAudio", "FileTypeVideo"};
const char* const kNoTime = "    ----    ";

// A null control gives null, so callers can pass FindControl results straight in and test only the
// result.
template <typename T>
T* As(CControlUI* c, const char* kind) {
  return c ? static_cast<T*>(c->GetInterface(kind)) : nullptr;
}

std::string NameOf(const FoundEntry& entry) {
  // strnlen bounds the name because it may fill its field without a zero; the bytes are read as
  // the system code page and then turned into UTF-8.
  return platform::Utf16ToUtf8(platform::AnsiToWide(std::string(entry.name, strnlen(entry.name, kFoundEntryNameBytes))));
}

std::string PathOf(const SearchHit& hit) {
  // Stops at the first zero or at kSearchHitPathChars, whichever comes first.
  size_t length = 0;
  while (length < kSearchHitPathChars && hit.path[length] != 0) ++length;
  return platform::Utf16ToUtf8(std::u16string(hit.path, length));
}

std::string TimeText(uint64_t fileTime) {
  // A zero time, or one DateText returns no text for, shows kNoTime's dashes.
  if (fileTime == 0) return kNoTime;
  const std::string text = DateText(fileTime);
  return text.empty() ? kNoTime : text;
}

// "folder", the extension as written, or "file" for a name without one.
std::string TypeText(const FoundEntry& entry, const std::string& name) {
  if (entry.isFolder) return "folder";
  const size_t dot = name.rfind('.');
  // The last dot decides: "a.tar.gz" gives "gz".
  return dot == std::string::npos ? "file" : name.substr(dot + 1);
}

std::string TypeKeyOf(const FoundEntry& entry) { return platform::Utf16ToUtf8(TypeKeyOfName(entry.name)); }

// The group of a type option: its grandparent's position among the groups.
int GroupIndexOf(const COptionUI& option) {
  // The option sits in a layout inside the group's layout. A missing parent or an unmatched
  // grandparent gives -1, and that type then gets no node.
  const CControlUI* parent = option.GetParent();
  const CControlUI* grandparent = parent ? parent->GetParent() : nullptr;
  for (int g = 0; grandparent && g < 3; ++g)
    if (grandparent->GetName() == kGroupLayouts[g]) return g;
  return -1;
}

int CompareTexts(const std::string& a, const std::string& b) {
  // Empty text sorts before any non-empty text, and two empty texts are equal.
  if (a.empty() || b.empty()) return a.empty() && b.empty() ? 0 : (a.empty() ? -1 : 1);
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Compares byte by byte, ignoring ASCII case. When one text is a prefix of the other, the
    // shorter comes first, so "abc" sorts before "ABCD".
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

void SetHeaderState(CControlUI& item, const char* state) {
  // The state is kept in the user data so ToggleAll can read it back; it also names the header's
  // image file.
  item.SetUserData(state);
  item.SetText(std::string("{i ") + state + ".png 1 0}");
}

}  // namespace

const char* ConditionTextKey(FileCondition condition) {
  switch (condition) {
    case FileCondition::Intact: return "MSG0810";
    case FileCondition::PartlyOverwritten: return "MSG0811";
    case FileCondition::Overwritten: return "MSG0812";
    case FileCondition::Unknown: break;
  }
  // Unknown, and any value the switch does not list, falls through to MSG0813.
  return "MSG0813";
}

void CResultViews::Attach(DuiLib::CPaintManagerUI& pm) {
  tree_ = As<DuiLib::CTreeViewUI>(pm.FindControl("TypeTree"), "TreeView");
  // A control that is not found stays null, and the methods below test each pointer they use.
  for (int g = 0; g < 3; ++g) groupNodes_[g] = As<CTreeNodeUI>(pm.FindControl(kGroupNodeNames[g]), "TreeNode");
  list_ = As<DuiLib::CListUI>(pm.FindControl("FileList"), "List");
  checkAll_ = pm.FindControl("CheckAll");
  summary_ = pm.FindControl("SelectedFileInfo");
  recoverButton_ = pm.FindControl("BtnRecover");
}

CResultViews::TickKey CResultViews::KeyOf(const FoundEntry& entry) {
  // Copies first: the record is packed, its fields cannot be bound to references.
  const uint32_t seq = entry.seq;
  const uint16_t tag = entry.volumeTag;
  // A tick is keyed by sequence, volume tag and the low 16 bits of the engine kind, so an entry
  // keeps its tick whichever row or listing shows it.
  return TickKey(seq, tag, static_cast<uint16_t>(entry.engineKind & 0xFFFF));
}

bool CResultViews::IsTicked(size_t file) const {
  // An index past the end of files_ reads as not ticked.
  return file < files_.size() && ticked_.count(KeyOf(files_[file].hit.entry)) != 0;
}

void CResultViews::SetTicked(size_t file, bool ticked) {
  if (file >= files_.size()) return;
  const TickKey key = KeyOf(files_[file].hit.entry);
  // emplace keeps an existing entry, so ticking an already ticked file changes nothing.
  if (ticked) ticked_.emplace(key, file);
  else ticked_.erase(key);
}

uint64_t CResultViews::TickedBytes() const {
  uint64_t bytes = 0;
  // Adds up the sizes of the ticked files through the index stored with each key.
  for (const auto& entry : ticked_) bytes += files_[entry.second].hit.entry.size;
  return bytes;
}

std::vector<FoundEntry> CResultViews::TickedEntries() const {
  std::vector<size_t> order;
  for (const auto& entry : ticked_) order.push_back(entry.second);
  // Sorting the stored indices returns the entries in files_ order rather than key order.
  std::sort(order.begin(), order.end());
  std::vector<FoundEntry> entries;
  for (size_t i : order) entries.push_back(files_[i].hit.entry);
  return entries;
}

void CResultViews::Clear() {
  ticked_.clear();
  groups_.clear();
  files_.clear();
  // Cleared before the tree's children are removed, so no later sync reads a removed node.
  listedNode_ = nullptr;
  typeNodes_.clear();
  icons_.clear();
  options_.clear();
  for (size_t& count : groupCounts_) count = 0;
  if (list_) {
    list_->RemoveAllRows();
    list_->SetTag(0);
  }
  for (CTreeNodeUI* group : groupNodes_) {
    if (!group) continue;
    while (group->GetChildNodeCount() > 0) {
      // Children are removed from the last one backwards, which keeps the indices of the remaining
      // ones valid.
      CTreeNodeUI* child = group->GetChildNode(group->GetChildNodeCount() - 1);
      group->Remove(child);
    }
    group->SetVisible(false);
    group->SetCheck(false);
  }
  ShowCheckAll(false);
  UpdateSummary();
}

void CResultViews::ShowResults(std::vector<ResultFile> files,
                               const std::map<std::string, COptionUI*>& selectedTypes) {
  Clear();
  files_ = std::move(files);
  // Each file's index goes into the group of its type key, so each group vector keeps files_
  // order.
  for (size_t i = 0; i < files_.size(); ++i) groups_[TypeKeyOf(files_[i].hit.entry)].push_back(i);
  BuildTree(selectedTypes);
}

std::string CResultViews::NodeLabel(const std::string& optionText, size_t count) {
  // "Bitmap (.bmp)" -> "Bitmap": cut before the character in front of the first "(".
  std::string label = optionText;
  const size_t paren = label.find('(');
  // The cut falls one character before the paren, which drops the space in front of it. Example:
  // "Bitmap (.bmp)" with 12 files gives "Bitmap (12)", and a text that starts with "(" gives "
  // (12)".
  if (paren != std::string::npos) label = label.substr(0, paren == 0 ? 0 : paren - 1);
  return label + " (" + std::to_string(count) + ")";
}

void CResultViews::BuildTree(const std::map<std::string, COptionUI*>& selectedTypes) {
  size_t* groupCounts = groupCounts_;
  for (size_t& count : groupCounts_) count = 0;
  for (const auto& group : groups_) {
    const auto option = selectedTypes.find(group.first);
    // A type gets a node only when it has files and its option is among the selected types with a
    // non-null control.
    if (group.second.empty() || option == selectedTypes.end() || !option->second) continue;
    const int g = GroupIndexOf(*option->second);
    if (g < 0 || !groupNodes_[g]) continue;
    auto node = std::make_unique<CTreeNodeUI>();
    CTreeNodeUI* raw = node.get();
    groupNodes_[g]->SetVisible(true);
    // When Add fails, the type is skipped: it gets no icon, no place in typeNodes_ and no count.
    if (!groupNodes_[g]->Add(std::move(node))) continue;
    raw->SetAttribute("style", "filetype");
    options_[group.first] = option->second;
    // The node's icon is the option's background image. It is kept in icons_ so that ListNode
    // gives the same icon to every row of that type.
    icons_[group.first] = "file='" + option->second->GetBkImage().file + "'";
    raw->SetFolderButtonImage(icons_[group.first]);
    raw->SetUserData(group.first);
    typeNodes_.push_back(raw);
    // Each group's count is the sum of its type nodes' file counts, and Relabel shows it.
    groupCounts[g] += group.second.size();
  }
  Relabel();
  CTreeNodeUI* first = nullptr;
  for (int g = 0; g < 3; ++g) {
    // The first type node of the first non-empty group, in photo, audio, video order, is selected
    // and listed.
    if (!groupNodes_[g] || groupNodes_[g]->GetChildNodeCount() == 0) continue;
    groupNodes_[g]->SetExpanded(true);
    if (!first) first = groupNodes_[g]->GetChildNode(0);
  }
  if (!first) return;
  if (tree_) tree_->SelectNode(first, false);
  ListNode(first);
  if (list_ && list_->GetRowCount() > 0) list_->SelectItem(0, false);
}

void CResultViews::Relabel() {
  for (int g = 0; g < 3; ++g) {
    if (!groupNodes_[g]) continue;
    std::string text = UiText("Messages", kGroupTextKeys[g]);
    // A group with no type nodes shows its bare title without a count.
    if (groupNodes_[g]->GetChildNodeCount() > 0) text += " (" + std::to_string(groupCounts_[g]) + ")";
    groupNodes_[g]->SetText(text);
  }
  // A type node says what its option on the file-type page says, in the
  // language that page now speaks.
  for (CTreeNodeUI* node : typeNodes_) {
    const auto option = options_.find(node->GetUserData());
    const std::vector<size_t>* files = FilesOfNode(node);
    if (option != options_.end() && files) node->SetText(NodeLabel(option->second->GetText(), files->size()));
  }
  if (list_ && listedNode_) {
    for (int i = 0; i < list_->GetRowCount(); ++i) {
      auto* row = static_cast<CListTextElementUI*>(list_->GetRow(i));
      // Each row's tag is its index into files_, so the condition text can be fetched again in the
      // current language.
      row->SetText(kColCondition, UiText("Messages", ConditionTextKey(files_[row->GetTag()].condition)));
    }
  }
  UpdateSummary();
}

const std::vector<size_t>* CResultViews::FilesOfNode(const CTreeNodeUI* node) const {
  // Group nodes carry no user data and so have no files; this is how type nodes are told apart
  // from group nodes.
  if (!node || node->GetUserData().empty()) return nullptr;
  const auto found = groups_.find(node->GetUserData());
  return found == groups_.end() ? nullptr : &found->second;
}

CTreeNodeUI* CResultViews::NodeOfKey(const std::string& key) const {
  for (CTreeNodeUI* node : typeNodes_)
    if (node->GetUserData() == key) return node;
  return nullptr;
}

std::unique_ptr<CListTextElementUI> CResultViews::MakeRow(size_t file, const std::string& icon) const {
  const ResultFile& result = files_[file];
  const FoundEntry& entry = result.hit.entry;
  const std::string name = NameOf(entry);
  auto row = std::make_unique<CListTextElementUI>();
  row->SetText(kColName, name);
  // Folders get an empty size cell.
  row->SetText(kColSize, entry.isFolder ? std::string() : SizeText(static_cast<int64_t>(entry.size)));
  row->SetText(kColModified, TimeText(entry.modified));
  row->SetText(kColCreated, TimeText(entry.created));
  row->SetText(kColPath, PathOf(result.hit));
  row->SetText(kColType, TypeText(entry, name));
  row->SetText(kColCondition, UiText("Messages", ConditionTextKey(result.condition)));
  row->SetIcon(icon);
  row->SetCheck(IsTicked(file));
  // The tag holds the index into files_; ticking, sorting and relabelling read the file back
  // through it.
  row->SetTag(file);
  return row;
}

void CResultViews::ListNode(CTreeNodeUI* node) {
  const std::vector<size_t>* files = FilesOfNode(node);
  // A group node, or a node with no known type, returns before the list is touched, so the
  // previous listing stays.
  if (!files || !list_) return;
  list_->RemoveAllRows();
  listedNode_ = node;
  // The list's tag holds the listed node's address; Clear sets it back to 0.
  list_->SetTag(reinterpret_cast<uintptr_t>(node));
  const std::string& icon = icons_[node->GetUserData()];
  for (size_t file : *files) list_->AddRow(MakeRow(file, icon));
  // When a node is listed, the header box starts from the node's own box; SyncListedNode keeps it
  // current after that.
  ShowCheckAll(node->GetCheckState() == DuiLib::CheckState::Checked);
}

void CResultViews::ShowCheckAll(bool ticked) {
  if (checkAll_) SetHeaderState(*checkAll_, ticked ? "checked" : "unchecked");
}

// The listed node's box follows its files: all ticked, some, or none.
void CResultViews::SyncListedNode() {
  const std::vector<size_t>* files = FilesOfNode(listedNode_);
  if (!files) return;
  size_t ticked = 0, recoverableLeft = 0;
  for (size_t file : *files) {
    ticked += IsTicked(file) ? 1 : 0;
    // An overwritten file that is not ticked does not count as left.
    if (!IsTicked(file) && files_[file].condition != FileCondition::Overwritten) ++recoverableLeft;
  }
  // Example: with three files, one overwritten and the other two ticked, the node shows Partial
  // while the header box shows ticked.
  const bool all = ticked == files->size() && ticked > 0;
  listedNode_->SetCheckState(all ? DuiLib::CheckState::Checked
                                 : ticked > 0 ? DuiLib::CheckState::Partial : DuiLib::CheckState::Unchecked);
  // "CheckAll" is ticked once every file it would tick is ticked.
  ShowCheckAll(ticked > 0 && recoverableLeft == 0);
}

void CResultViews::SyncRowsWithTicks() {
  if (!list_) return;
  for (int i = 0; i < list_->GetRowCount(); ++i) {
    DuiLib::CListElementUI* row = list_->GetRow(i);
    // Only the boxes that differ from ticked_ are set.
    const bool ticked = IsTicked(row->GetTag());
    if (row->IsChecked() != ticked) row->SetCheck(ticked);
  }
}

void CResultViews::TickRow(int row, bool ticked) {
  // Row numbers outside the list are ignored.
  if (!list_ || row < 0 || row >= list_->GetRowCount()) return;
  DuiLib::CListElementUI* element = list_->GetRow(row);
  element->SetCheck(ticked);
  SetTicked(element->GetTag(), ticked);
  SyncListedNode();
  UpdateSummary();
}

void CResultViews::ToggleAll() {
  if (!list_ || !checkAll_) return;
  // The header's user data, set by SetHeaderState, holds its current state; anything other than
  // "checked" means tick.
  const bool tick = checkAll_->GetUserData() != "checked";
  if (listedNode_) {
    TickNode(*listedNode_, tick);
    return;
  }
  // With no node listed, only the header's look changes.
  ShowCheckAll(tick);
}

void CResultViews::TickNode(CTreeNodeUI& node, bool ticked) {
  std::vector<CTreeNodeUI*> nodes;
  // A type node ticks its own files. A group node has no files of its own and ticks those of each
  // of its child type nodes.
  if (FilesOfNode(&node)) nodes.push_back(&node);
  for (int i = 0; i < node.GetChildNodeCount(); ++i) nodes.push_back(node.GetChildNode(i));
  for (CTreeNodeUI* each : nodes) {
    const std::vector<size_t>* files = FilesOfNode(each);
    if (!files) continue;
    size_t tickedHere = 0;
    for (size_t file : *files) {
      // Ticking many at once leaves out the files whose data is gone.
      const bool tick = ticked && files_[file].condition != FileCondition::Overwritten;
      SetTicked(file, tick);
      tickedHere += tick ? 1 : 0;
    }
    // A node that holds overwritten files ends up Partial, not Checked, even after ticking
    // everything.
    each->SetCheckState(tickedHere == 0 ? DuiLib::CheckState::Unchecked
                        : tickedHere == files->size() ? DuiLib::CheckState::Checked
                                                      : DuiLib::CheckState::Partial);
  }
  if (listedNode_) {
    SyncRowsWithTicks();
    SyncListedNode();
  }
  UpdateSummary();
}

void CResultViews::SortBy(CControlUI& item) {
  // The check-all item and the check column never sort the list.
  if (!list_ || !list_->GetHeader() || &item == checkAll_) return;
  const int column = list_->GetHeader()->GetItemIndex(&item);
  if (column <= kColCheck) return;
  const std::string& name = item.GetName();
  int direction = static_cast<int>(static_cast<intptr_t>(item.GetTag()));
  if (name == "Path") direction = direction == 0 ? -1 : direction;
  else if (name == "Size" || name == "ModifiedTime" || name == "CreatedTime") direction = direction == -1 ? 1 : -1;
  else direction = direction == 1 ? -1 : 1;
  for (int i = 0; i < list_->GetHeader()->GetCount(); ++i) {
    CControlUI* each = list_->GetHeader()->GetItemAt(i);
    if (each != checkAll_) each->SetBkImage("file='list_header_bg.png' corner='0,1,0,1'");
  }
  // The item's tag keeps the direction for its next click, and the other header items have just
  // lost their arrow image.
  item.SetTag(static_cast<uintptr_t>(static_cast<intptr_t>(direction)));
  item.SetBkImage(direction == 1 ? "file='list_header_asc.png' corner='0,1,13,1'"
                                 : "file='list_header_desc.png' corner='0,1,13,1'");
  const bool bySize = column == kColSize;
  const std::vector<ResultFile>& files = files_;
  auto compare = [&](const DuiLib::CListElementUI& a, const DuiLib::CListElementUI& b) {
    if (bySize) {
      const FoundEntry& ea = files[a.GetTag()].hit.entry;
      const FoundEntry& eb = files[b.GetTag()].hit.entry;
      // Sorting by size puts folders before files and compares the numeric sizes instead of the
      // shown text.
      if (ea.isFolder != eb.isFolder) return ea.isFolder ? -1 : 1;
      const int64_t sa = static_cast<int64_t>(ea.size), sb = static_cast<int64_t>(eb.size);
      return sa == sb ? 0 : (sa < sb ? -1 : 1);
    }
    return CompareTexts(static_cast<const CListTextElementUI&>(a).GetText(column),
                        static_cast<const CListTextElementUI&>(b).GetText(column));
  };
  list_->SortItems([&](const DuiLib::CListElementUI& a, const DuiLib::CListElementUI& b) {
    // SortItems needs a strict less-than, so descending swaps the operands instead of negating the
    // result, and equal rows compare as equal both ways.
    return direction == 1 ? compare(a, b) < 0 : compare(b, a) < 0;
  });
}

std::string CResultViews::SummaryText() const {
  if (ticked_.empty()) return UiText("Messages", "MSG0803");
  // MSG0804 is chosen by the count of ticked files and filled with their total size and that
  // count.
  return FormatText(CountText("MSG0804", static_cast<int64_t>(ticked_.size())),
                    {FormatArg::Str(SizeText(static_cast<int64_t>(TickedBytes()))),
                     FormatArg::Int(static_cast<int64_t>(ticked_.size()))});
}

void CResultViews::UpdateSummary() {
  // Recover stays enabled only while at least one file is ticked.
  if (recoverButton_) recoverButton_->SetEnabled(!ticked_.empty());
  if (summary_) summary_->SetText(SummaryText());
}

bool CResultViews::OnNotify(DuiLib::TNotifyUI& msg) {
  if (!msg.sender) return false;
  if (msg.type == "itemselect") {
    auto* node = As<CTreeNodeUI>(msg.sender, "TreeNode");
    // Only a node of this window's tree view is handled.
    if (!node || !tree_ || node->GetTreeView() != tree_) return false;
    ListNode(node);  // a group node leaves the list as it is
    return true;
  }
  if (msg.type == "list_check_click" && list_ && msg.sender->GetParent() == list_->GetBody()) {
    // For a check click, wParam is the row number and lParam the new state.
    TickRow(static_cast<int>(msg.wParam), msg.lParam != 0);
    return true;
  }
  if (msg.type == "checkboxselectchanged") {
    auto* node = As<CTreeNodeUI>(msg.sender, "TreeNode");
    if (!node || node->GetTreeView() != tree_) return false;
    TickNode(*node, node->GetCheckState() == DuiLib::CheckState::Checked);
    return true;
  }
  if (msg.type == "headerclick" && list_ && list_->GetHeader() && msg.sender->GetParent() == list_->GetHeader()) {
    // The check-all item toggles the ticks, and any other header item sorts the list.
    if (msg.sender == checkAll_) ToggleAll();
    else SortBy(*msg.sender);
    return true;
  }
  // Notifications not handled here return false, so the caller can handle them.
  return false;
}

}  // namespace varnelle
