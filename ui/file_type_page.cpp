/*
 * Keeps the set of ticked file-type options across the photo, audio and video group layouts, keyed
 * by each option's user data. Attach stores the paint manager and rebuilds the map from the
 * options already ticked. Attach must come first, because the handlers return false while no
 * manager is stored. Later selection changes keep the map in step. A group button flips its group
 * box, and a group box's change flips every option of its group.
 */
#include "ui/file_type_page.h"

#include <functional>

#include "platform/platform.h"

namespace varnelle {

namespace {

using DuiLib::CContainerUI;
using DuiLib::CControlUI;
using DuiLib::COptionUI;

struct GroupNames {
  TypeGroup group;
  const char* layout;
  const char* box;
  const char* button;
};

// GroupOf, OnSelectChanged and OnClick recognise controls only by the names in this table.
const GroupNames kGroups[] = {
    {TypeGroup::Photo, "FileTypePhoto", "OptPhotoFile", "BtnPhoto"},
    {TypeGroup::Audio, "FileTypeAudio", "OptAudioFile", "BtnAudio"},
    {TypeGroup::Video, "FileTypeVideo", "OptVideoFile", "BtnVideo"},
};

COptionUI* AsOption(CControlUI* c) { return c ? static_cast<COptionUI*>(c->GetInterface("Option")) : nullptr; }
CContainerUI* AsContainer(CControlUI* c) {
  return c ? static_cast<CContainerUI*>(c->GetInterface("Container")) : nullptr;
}

// Every option in rows 1 to n-1 of a group layout.
void ForEachTypeOption(CControlUI* groupLayout, const std::function<void(COptionUI&)>& visit) {
  CContainerUI* group = AsContainer(groupLayout);
  // Row 0 is skipped, and a missing or non-container group or row is passed over.
  for (int row = 1; group && row < group->GetCount(); ++row) {
    CContainerUI* line = AsContainer(group->GetItemAt(row));
    for (int i = 0; line && i < line->GetCount(); ++i)
      if (COptionUI* option = AsOption(line->GetItemAt(i))) visit(*option);
  }
}

}  // namespace

const char* TypeGroupLayoutName(TypeGroup group) {
  for (const GroupNames& g : kGroups)
    if (g.group == group) return g.layout;
  // None, or any group not in the table, gives an empty name.
  return "";
}

void CFileTypePage::Attach(DuiLib::CPaintManagerUI& pm) {
  pm_ = &pm;
  selected_.clear();
  for (const GroupNames& g : kGroups) {
    ForEachTypeOption(pm.FindControl(g.layout), [this](COptionUI& option) {
      // Options without user data have no key and are left out.
      if (option.IsSelected() && !option.GetUserData().empty()) selected_[option.GetUserData()] = &option;
    });
  }
}

TypeGroup CFileTypePage::GroupOf(const CControlUI& option) {
  const CControlUI* parent = option.GetParent();
  const CControlUI* grandparent = parent ? parent->GetParent() : nullptr;
  // Matching on the grandparent's name ties a type option to the group layout two levels up.
  if (!grandparent) return TypeGroup::None;
  for (const GroupNames& g : kGroups)
    if (grandparent->GetName() == g.layout) return g.group;
  return TypeGroup::None;
}

bool CFileTypePage::OnSelectChanged(CControlUI& control) {
  COptionUI* option = AsOption(&control);
  if (!option || !pm_) return false;
  for (const GroupNames& g : kGroups) {
    if (control.GetName() != g.box) continue;
    // Every option is inverted rather than set to the box's state, so a mixed group stays mixed,
    // in reverse.
    ForEachTypeOption(pm_->FindControl(g.layout), [](COptionUI& each) { each.Selected(!each.IsSelected()); });
    return true;
  }
  if (GroupOf(control) == TypeGroup::None || option->GetUserData().empty()) return false;
  // Entries are keyed by user data, so each key is stored only once.
  if (option->IsSelected()) selected_[option->GetUserData()] = option;
  else selected_.erase(option->GetUserData());
  return true;
}

bool CFileTypePage::OnClick(const std::string& name) {
  if (!pm_) return false;
  for (const GroupNames& g : kGroups) {
    if (name != g.button) continue;
    if (COptionUI* box = AsOption(pm_->FindControl(g.box))) box->Selected(!box->IsSelected());
    return true;
  }
  return false;
}

std::set<std::u16string> CFileTypePage::SelectedKeys() const {
  std::set<std::u16string> keys;
  // Keys are converted from UTF-8, and the set keeps them sorted and unique.
  for (const auto& entry : selected_) keys.insert(platform::Utf8ToUtf16(entry.first));
  return keys;
}

}  // namespace varnelle
