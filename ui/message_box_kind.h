// What a message box's kind decides (skin, title key, buttons) and how the
// box's buttons and keys end it. Codes: 1 OK/yes, 2 closed/cancelled/no.
#pragma once

#include <string>

namespace varnelle {

enum class MessageBoxKind { Error = 0, Confirm = 1, Information = 2, Warning = 3, Question = 4 };

struct MessageBoxStyle {
  MessageBoxKind kind;
  const char* skinFile;  // inside "xml/"
  const char* titleKey;  // in the "Messages" section
  bool hasCancel;        // a second button ("cancelbtn")
};

// The style of a kind value; anything unknown is shown as Error.
const MessageBoxStyle& StyleOfKind(int kind);

// The code a click on `control` closes the box with, or 0 when it does not.
int CloseCodeOfClick(const std::string& control);

// The code Escape closes the box with. A Confirm box asks before something
// that cannot be undone, so Escape there means "no" (2); every other kind
// takes Escape as OK (1).
int CloseCodeOfEscape(MessageBoxKind kind);

}  // namespace varnelle
