/*
 * Keeps the one text source in a global pointer and reads texts through it. Reads give an empty
 * string while no source is set.
 */
#include "ui/win32/ui_texts.h"

namespace varnelle {

namespace {
IUiTexts* g_texts = nullptr;
}

void SetUiTexts(IUiTexts* texts) { g_texts = texts; }
IUiTexts* GetUiTexts() { return g_texts; }

std::string UiText(const std::string& section, const std::string& key) {
  return g_texts ? g_texts->Text(section, key) : std::string();
}

}  // namespace varnelle
