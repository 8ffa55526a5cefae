/*
 * Maps each message box kind to its skin, title key and button setup, and maps button clicks and
 * Escape to close codes.
 */
#include "ui/message_box_kind.h"

namespace varnelle {

const MessageBoxStyle& StyleOfKind(int kind) {
  static const MessageBoxStyle styles[] = {
      {MessageBoxKind::Error, "MessageBox_Error.xml", "MSG0401", false},
      {MessageBoxKind::Confirm, "MessageBox_Confirm.xml", "MSG0402", true},
      {MessageBoxKind::Information, "MessageBox_Information.xml", "MSG0403", false},
      {MessageBoxKind::Warning, "MessageBox_Warning.xml", "MSG0405", false},
      {MessageBoxKind::Question, "MessageBox_Question.xml", "MSG0404", true},
  };
  // The table is indexed by kind value, so its order must follow the enum; out-of-range values get
  // the Error style.
  return kind >= 0 && kind <= 4 ? styles[kind] : styles[0];
}

int CloseCodeOfClick(const std::string& control) {
  if (control == "okbtn") return 1;
  if (control == "closebtn" || control == "cancelbtn") return 2;
  return 0;
}

int CloseCodeOfEscape(MessageBoxKind kind) { return kind == MessageBoxKind::Confirm ? 2 : 1; }

}  // namespace varnelle
