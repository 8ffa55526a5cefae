// The assist menu's own rules, apart from its window: the language submenu
// built under "item_language" with a dot before the current language, and
// what choosing each item does.
#pragma once

#include <string>
#include <vector>

#include "app/language_table.h"
#include "uiframework/menu.h"

namespace varnelle {

// Rebuilds the submenu of `languageItem`: one element per language, in list
// order, named by its identifier and showing its display name; the current
// one carries the dot image.
void BuildLanguageSubmenu(DuiLib::CMenuElementUI& languageItem, const std::vector<LanguageEntry>& languages,
                          const std::string& currentLanguage);

enum class AssistAction { None, OpenSubmenu, Help, Faq, About, Support, Exit, SwitchLanguage };

// What choosing the element named `name` does; `isLanguage` when the element
// is one of the language submenu's.
AssistAction AssistActionOf(const std::string& name, bool isLanguage);

// The message the menu window posts itself for a web-page item (0 for others).
unsigned AssistMessageOf(AssistAction action);

// The web page a posted web-page message opens: Help, FAQ and Support the
// user guide, About the product's home page; empty for any other message.
std::string AssistWebPageOf(unsigned message);

// The message the assist menu posts to the main window after the language
// was switched; the main window then applies every text again.
constexpr unsigned kLanguageChangedMessage = 0x0406;

}  // namespace varnelle
