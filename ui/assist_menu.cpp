/*
 * Builds the assist menu's language submenu and turns a chosen element into an action, an action
 * into the message the menu window posts, and that message into the web page to open.
 * AssistActionOf feeds AssistMessageOf, whose result AssistWebPageOf takes.
 */
#include "ui/assist_menu.h"

#include <memory>

namespace varnelle {

void BuildLanguageSubmenu(DuiLib::CMenuElementUI& languageItem, const std::vector<LanguageEntry>& languages,
                          const std::string& currentLanguage) {
  // Clearing first makes each call replace the old submenu, so rebuilding after a language switch
  // never leaves duplicate entries.
  languageItem.RemoveAllSubItems();
  for (const LanguageEntry& language : languages) {
    auto element = std::make_unique<DuiLib::CMenuElementUI>();
    element->SetName(language.languageId);
    element->SetText(language.displayName);
    // An exact identifier match; with no match no element gets the dot, and repeated identifiers
    // would each get it.
    if (language.languageId == currentLanguage)
      element->SetBkImage("file='point.png' source='0,0,16,16' dest='0,4,16,20'");
    languageItem.AddSubItem(std::move(element));
  }
}

AssistAction AssistActionOf(const std::string& name, bool isLanguage) {
  // The flag is checked before the name, so a language element switches language whatever it is
  // named.
  if (isLanguage) return AssistAction::SwitchLanguage;
  if (name == "item_help") return AssistAction::Help;
  if (name == "item_faq") return AssistAction::Faq;
  if (name == "item_about") return AssistAction::About;
  if (name == "item_support") return AssistAction::Support;
  if (name == "item_exit") return AssistAction::Exit;
  if (name == "item_language") return AssistAction::OpenSubmenu;
  // Any other name, including an empty one, does nothing.
  return AssistAction::None;
}

unsigned AssistMessageOf(AssistAction action) {
  switch (action) {
    case AssistAction::Help: return 0x0464;
    case AssistAction::Faq: return 0x0465;
    case AssistAction::About: return 0x0468;
    case AssistAction::Support: return 0x0469;
    // Exit, OpenSubmenu, SwitchLanguage and None post nothing, so 0 here means no page.
    default: return 0;
  }
}

std::string AssistWebPageOf(unsigned message) {
  // The project's pages; the addresses are placeholders until the site is up.
  static const char kUserGuide[] = "https://varnelle.example/guide/";
  static const char kHomePage[] = "https://varnelle.example/";
  // These cases must stay equal to the values AssistMessageOf returns; Help, FAQ and Support share
  // one page.
  switch (message) {
    case 0x0464:
    case 0x0465:
    case 0x0469:
      return kUserGuide;
    case 0x0468:
      return kHomePage;
    default:
      return std::string();
  }
}

}  // namespace varnelle
