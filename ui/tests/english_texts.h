// The program's English texts for the windows' portable parts, read from
// the sources (nothing is written), in place while the object lives.
#pragma once

#include <string>

#include "app/language_table.h"
#include "platform/platform.h"
#include "ui/ui_texts.h"

class EnglishTexts {
 public:
  EnglishTexts()
      : table_(platform::Utf8ToUtf16(std::string(VARNELLE_SOURCE_DIR) + "/app/package/")), texts_(table_) {
    varnelle::SetUiTexts(&texts_);
  }
  ~EnglishTexts() { varnelle::SetUiTexts(nullptr); }

 private:
  varnelle::CLanguageTable table_;
  varnelle::CLanguageTexts texts_;
};
