// The scan history file ("config"): read as left by an earlier run, looked
// up for a disk and an image, one deep scan recorded and saved back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "scanlog/scan_history.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::UseScratchDataFolder();
  CScanHistory& history = GetScanHistory();
  platform::CreateFolderTree(history.HistoryRoot());
  const std::u16string config = platform::JoinPath(history.HistoryRoot(), u"config");
  platform::FileHandle file = platform::kInvalidHandle;
  if (platform::OpenFile(config, platform::Access::ReadWrite, platform::Disposition::CreateAlways,
                         &file) != 0)
    return 0;
  uint32_t written = 0;
  if (size > 0) platform::WriteSome(file, data, static_cast<uint32_t>(size), &written);
  platform::CloseFile(file);

  history.LoadHistory();
  ScanHistoryEntry entry;
  history.FindDiskEntry(1, 2048, 1 << 20, u'E', &entry);
  history.FindImageEntry(u"/nonexistent/card.img", &entry);
  history.NewScanFolder();
  history.RecordDeepScan(u'E', 1, 2048, 1 << 20, 0, 100, 10, 10, 3, history.GetScanFolder(), u"");
  return 0;
}
