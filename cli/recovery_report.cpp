/*
 * Builds a JSON recovery report. Add turns each outcome into one finished JSON object string,
 * using HitPathOnVolume for the entry's path, and keeps it in files_. Write then wraps the stored
 * objects with the schema version, source and destination, and writes the document to a file that
 * it creates or replaces.
 */
#include "cli/recovery_report.h"

#include "cli/error_text.h"
#include "cli/listing.h"
#include "engines/recovered_files.h"
#include "engines/scoped_file.h"
#include "platform/platform.h"
#include "scanlog/log_io.h"

namespace {

// The report's shape; it grows when a member changes its meaning or goes.
constexpr int kReportSchemaVersion = 1;

}  // namespace

// The path stops at its first NUL or at kSearchHitPathChars. For example, "C:\DCIM\" becomes
// "C:/DCIM/". The ":/" found at index 1 drops "C:/", and the entry name is appended, giving
// "DCIM/IMG.JPG". The drive < 4 bound keeps a later ":/" from being taken for a drive.
std::string HitPathOnVolume(const SearchHit& hit) {
  size_t length = 0;
  while (length < kSearchHitPathChars && hit.path[length] != 0) ++length;
  std::string path = platform::Utf16ToUtf8(std::u16string(hit.path, length));
  for (char& c : path)
    if (c == '\\') c = '/';
  const size_t drive = path.find(":/");
  if (drive != std::string::npos && drive < 4) path.erase(0, drive + 2);
  while (!path.empty() && path[0] == '/') path.erase(0, 1);
  return path + EntryNameUtf8(hit.entry);
}

CRecoveryReport::CRecoveryReport(std::string source, std::string destination)
    : source_(std::move(source)), destination_(std::move(destination)) {}

void CRecoveryReport::Add(const SearchHit& hit, FileCondition condition,
                          const FileOutcome& outcome, const std::vector<SectorRun>* runs) {
  const FoundEntry& entry = hit.entry;
  const uint64_t size = entry.size;
  std::string text = "{\"written\":" + JsonQuote(platform::Utf16ToUtf8(outcome.path));
  text += ",\"entryPath\":" + JsonQuote(HitPathOnVolume(hit));
  text += ",\"size\":" + std::to_string(size);
  text += std::string(",\"condition\":\"") + FileConditionName(condition) + "\"";
  text += JsonFoundFileMembers(entry, runs);
  // A success records the written file's byte count and SHA-256, read back from disk. A failure
  // records the error's text and its numeric code.
  if (outcome.error == kErrorSuccess) {
    uint64_t written = 0;
    const std::string sha = Sha256OfFile(outcome.path, &written);
    text += ",\"outcome\":\"recovered\",\"bytesWritten\":" + std::to_string(written) +
            ",\"sha256\":" + JsonQuote(sha);
  } else {
    text += ",\"outcome\":\"failed\",\"error\":" + JsonQuote(ErrorText(outcome.error)) +
            ",\"errorCode\":" + std::to_string(outcome.error);
  }
  // Stored as finished text, so Write only has to join the objects.
  files_.push_back(text + "}");
}

WinError CRecoveryReport::Write(const std::u16string& path) const {
  std::string text = "{\"schemaVersion\":" + std::to_string(kReportSchemaVersion) +
                     ",\"source\":" + JsonQuote(source_) +
                     ",\"destination\":" + JsonQuote(destination_) + ",\"files\":[";
  // The first object follows a newline, and each later one follows a comma and a newline.
  for (size_t i = 0; i < files_.size(); ++i) text += (i == 0 ? "\n" : ",\n") + files_[i];
  text += "]}\n";
  ScopedFile file;
  // CreateAlways replaces any existing report. The result is the open error, or else the write
  // error.
  WinError error = platform::OpenFile(path, platform::Access::ReadWrite,
                                      platform::Disposition::CreateAlways, file.Receive());
  uint32_t written = 0;
  if (error == kErrorSuccess)
    error = logio::WriteAll(platform::WriteSome, file.get(), text.data(),
                            static_cast<uint32_t>(text.size()), &written);
  return error;
}
