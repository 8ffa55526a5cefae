// The file-type page of the main window: which type options are ticked
// (`SelectedTypes`: type key -> option), the group boxes that turn a whole
// group over, and the group buttons.
#pragma once

#include <map>
#include <set>
#include <string>

#include "uiframework/control.h"
#include "uiframework/paint_manager.h"

namespace varnelle {

enum class TypeGroup { Photo = 0, Audio = 1, Video = 2, None = -1 };

class CFileTypePage {
 public:
  // Reads the ticked options of the three groups ("FileTypePhoto",
  // "FileTypeAudio", "FileTypeVideo"; row 0 of each holds its label and group
  // box) into the selection.
  void Attach(DuiLib::CPaintManagerUI& pm);

  // "selectchanged" of an option that is not a page tab; true when it was one
  // of this page's. A group box turns every option of its group over (each
  // then reports its own change); a type option enters or leaves the
  // selection under its key.
  bool OnSelectChanged(DuiLib::CControlUI& option);
  // "BtnPhoto", "BtnAudio", "BtnVideo" toggle their group box; true when handled.
  bool OnClick(const std::string& name);

  // Type key -> the option that put it there.
  const std::map<std::string, DuiLib::COptionUI*>& Selected() const { return selected_; }
  // The selected keys as the search takes them.
  std::set<std::u16string> SelectedKeys() const;
  // The group a type option belongs to (its grandparent), or None.
  static TypeGroup GroupOf(const DuiLib::CControlUI& option);

 private:
  DuiLib::CPaintManagerUI* pm_ = nullptr;
  std::map<std::string, DuiLib::COptionUI*> selected_;
};

// The group layouts by group, and the group box and button of each.
const char* TypeGroupLayoutName(TypeGroup group);

}  // namespace varnelle
