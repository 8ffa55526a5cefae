// The UI framework's readers of the skin: an XML layout (with an include of
// itself and a style file beside it) built into a control tree and laid out,
// the rich-text markup of every text, and a skin package read as a zip.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uiframework/dialog_builder.h"
#include "uiframework/markup.h"
#include "uiframework/resources.h"
#include "uiframework/zip_archive.h"

using namespace DuiLib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ParseMarkup(text);

  auto files = std::make_shared<CMemoryResourceSource>();
  files->Add("main.xml", text);
  files->Add("part.xml", text);
  files->Add("styles.xml", "<Styles><Style name=\"b\" value=\"width=&quot;10&quot;\"/></Styles>");
  CPaintManagerUI manager;
  manager.SetResourceSource(files);
  CDialogBuilder builder;
  BuildError error;
  std::unique_ptr<CControlUI> root = builder.Create("main.xml", manager, nullptr, error);
  if (root) {
    manager.AttachDialog(std::move(root));
    manager.SetClientSize(UiSize {640, 480});
    manager.LayoutIfNeeded();
  }

  std::string zipError;
  std::unique_ptr<CZipArchive> zip = CZipArchive::Open(std::vector<uint8_t>(data, data + size), zipError);
  if (zip) {
    for (const std::string& name : zip->Names()) {
      std::vector<uint8_t> member;
      zip->Read(name, member, zipError);
    }
  }
  return 0;
}
