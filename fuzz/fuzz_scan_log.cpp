// The scan-log readers: a main file of records, its "_Relation" map and its
// "_DirInfo" list, as left on disk by an earlier run (possibly cut short or
// damaged), reopened and read back the way the result views, the search and
// the recovery read them.
//
// Input: two 16-bit little-endian lengths (main file, relation file), then
// the three files' bytes one after another (the dir-info file takes the rest).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "scanlog/scan_history.h"
#include "scanlog/scan_log.h"

namespace {

void WriteFile(const std::u16string& path, const uint8_t* bytes, size_t count) {
  platform::FileHandle file = platform::kInvalidHandle;
  if (platform::OpenFile(path, platform::Access::ReadWrite, platform::Disposition::CreateAlways,
                         &file) != 0)
    return;
  uint32_t written = 0;
  if (count > 0) platform::WriteSome(file, bytes, static_cast<uint32_t>(count), &written);
  platform::CloseFile(file);
}

void ListTree(CScanLog& log, FolderKey key, uint32_t depth, size_t* listed) {
  std::vector<FoundEntry> children;
  if (log.ListChildren(key, &children) != 0) return;
  for (FoundEntry& child : children) {
    if (++*listed > 20000) return;
    char16_t path[512];
    log.GetFolderPath(child, path, 512);
    std::vector<FoundEntry> ancestors;
    log.GetAncestors(child, &ancestors);
    if (child.isFolder == 1 && depth < 64) ListTree(log, MakeFolderKey(child.id, depth + 1), depth + 1, listed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  size_t mainBytes = data[0] | (data[1] << 8);
  size_t relationBytes = data[2] | (data[3] << 8);
  data += 4;
  size -= 4;
  if (mainBytes > size) mainBytes = size;
  if (relationBytes > size - mainBytes) relationBytes = size - mainBytes;

  fuzz::UseScratchDataFolder();
  const std::u16string folder = GetScanHistory().GetScanFolder();
  platform::CreateFolderTree(folder);
  const std::u16string name = u"Fast_Fat_0_2026121214 0";
  const std::u16string mainPath = platform::JoinPath(folder, name);
  WriteFile(mainPath, data, mainBytes);
  WriteFile(mainPath + u"_Relation", data + mainBytes, relationBytes);
  WriteFile(mainPath + u"_DirInfo", data + mainBytes + relationBytes,
            size - mainBytes - relationBytes);

  CScanLog log;
  if (log.OpenLog(name) != 0) return 0;
  size_t listed = 0;
  ListTree(log, 0, 0, &listed);
  uint32_t count = 0;
  log.CountFilesUnder(0, &count);
  FoundEntry folderRecord;
  log.FindDirectoryRecord(2, &folderRecord);
  std::vector<SearchHit> hits;
  log.SearchByExtension(u"jpg|mp4|mp3", &hits);
  log.CloseLog();
  return 0;
}
