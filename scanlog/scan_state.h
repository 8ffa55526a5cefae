// The state file of a deep scan's folder, "ScanState", kept beside the scan
// logs. It says whether the scan is running, was stopped or has finished,
// and, for a stopped or finished scan, seals each of its logs: the name of
// the main file and the size and checksum of its three files at the moment
// the scan ended. A deep scan is only continued or reopened when this file
// proves that its logs are whole and are the ones the scan wrote; a scan
// that was killed, or whose logs were changed, truncated or deleted since,
// is scanned afresh.
//
// The file is written whole into "ScanState.tmp", flushed, and put in place
// in one step, so a crash leaves either the old or the new state. Its own
// last 8 bytes are a checksum of the rest.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

constexpr char16_t kScanStateFileName[] = u"ScanState";

enum class ScanPhase : uint32_t {
  Running = 1,   // logs are being written; nothing in them is proven
  Stopped = 2,   // the scan was stopped cleanly and can be continued
  Finished = 3,  // the scan reached its end
};

// How the logs' checksums are taken; the number is the state file's version.
// Files of the first version keep their byte-wise FNV-1a checksums and are
// proven with them; new seals take the word-wise checksum, which is many
// times faster over the megabytes a big scan's logs hold.
enum class SealChecksum : uint32_t {
  Fnv1a = 1,
  WordLanes = 2,
};

// Size and checksum of one file; a missing companion is 0 bytes.
struct LogFileSeal {
  uint64_t bytes = 0;
  uint64_t checksum = 0;
  bool operator==(const LogFileSeal& other) const {
    return bytes == other.bytes && checksum == other.checksum;
  }
};

// One scan log: its main file's name (no folder) and its three files.
struct ScanLogSeal {
  std::u16string name;
  LogFileSeal main;
  LogFileSeal relation;
  LogFileSeal dirInfo;
};

struct ScanFolderState {
  ScanPhase phase = ScanPhase::Running;
  // The position the history entry of the scan holds (see ResumeState).
  uint64_t extentStart = 0;
  uint64_t extentLength = 0;
  uint64_t extentOffset = 0;
  uint64_t sectorsDone = 0;
  uint64_t filesFound = 0;
  SealChecksum checksum = SealChecksum::WordLanes;  // of the seals in `logs`
  std::vector<ScanLogSeal> logs;
};

// Writes the state file into `folder` (which must exist). 0 or the error.
WinError WriteScanFolderState(const std::u16string& folder, const ScanFolderState& state);
// Reads the state file of `folder`; false when it is missing, cut short or
// damaged.
bool ReadScanFolderState(const std::u16string& folder, ScanFolderState* state);

// The main log files of `folder` (names holding one of the log prefixes,
// companions left out), in name order.
std::vector<std::u16string> MainLogNames(const std::u16string& folder);

// Seals taken ahead of time, of logs that are whole already (the quick
// phase's, while the pass runs), each file with its size and last-write time
// then: the final seal takes one over as it is only while its files still
// have both, and reads and forces the others again.
struct EarlySeals {
  struct FileStamp {
    uint64_t bytes = 0;
    uint64_t writeTime = 0;
    bool operator==(const FileStamp& other) const {
      return bytes == other.bytes && writeTime == other.writeTime;
    }
  };
  std::vector<ScanLogSeal> logs;
  std::vector<std::array<FileStamp, 3>> stamps;  // main file, _Relation, _DirInfo
};

// Forces the files of every log of `folder` that exist now (main files and
// companions) to the disk, and seals those whose name holds `wholePrefix`
// into *early; errors are left to the final seal, which then does the work
// again. Run on a thread of its own while the scan goes on, it leaves the
// final seal little to read or wait for.
void SealLogsEarly(const std::u16string& folder, const std::u16string& wholePrefix,
                   EarlySeals* early);

// Forces every log of `folder` to the disk and seals it (with the word-wise
// checksum), taking over what `early` (when given) still holds true. *records is the
// number of found-file records its main files hold in all. 0 or the error of
// the file that could not be flushed or read.
WinError SealScanLogs(const std::u16string& folder, std::vector<ScanLogSeal>* seals,
                      uint64_t* records, const EarlySeals* early = nullptr);

// Why the sealed logs of `folder` cannot be trusted: a log missing, of
// another size or content than sealed, a main file that is no whole number
// of records, a log beside them that was not sealed, or no sealed log for
// one of `neededPrefixes`. The seals were taken with `checksum`. Empty when every log is as it was sealed.
std::string CheckSealedLogs(const std::u16string& folder, const std::vector<ScanLogSeal>& seals,
                            SealChecksum checksum,
                            const std::vector<std::u16string>& neededPrefixes);

// The found-file records the sealed main files hold in all.
uint64_t SealedRecordCount(const std::vector<ScanLogSeal>& seals);
