// One file system's part of the composite deep pass: an engine with its own
// scan log (it serves the listing, restore and preview of what it found) and
// the detector that the pass offers every sector to. The composite knows no
// file system: it drives the parts of the file-system table through this.
#pragma once

#include <cstdint>
#include <vector>

#include "engines/engine_contract.h"
#include "engines/file_condition.h"

class IDeepPart {
 public:
  virtual ~IDeepPart() = default;

  // The part as an engine: open, callbacks, listing, restore, preview.
  virtual IFileRecoveryParse& Engine() = 0;
  // The engine kind of the part's records.
  virtual uint32_t Kind() const = 0;

  // The quick engine of the scanned volume (null: none or not yet made; not
  // owned, must outlive its use here). A part whose file system it is uses
  // it for the volume's own files.
  virtual void SetVolumeEngine(IFileRecoveryParse* quickEngine) = 0;
  // Opens the part's scan log: a resumed scan's log by name, or a new one
  // when the name is null or empty. The result of opening it.
  virtual WinError BeginDeepLog(const char16_t* logName) = 0;
  // After BeginDeepLog: learns what the volume's own boot area says (its
  // geometry when it is of this file system).
  virtual void PrepareForPass() = 0;
  // Offered each sector of the pass in turn (`bytesLeft`: the bytes of the
  // pass's buffer from there); true when the part took the sector.
  virtual bool OfferSector(const uint8_t* sector, size_t bytesLeft, uint64_t absoluteSector) = 0;
  // After the pass (also a stopped one): the part's final work, its log
  // written out. 0 or the log's error.
  virtual WinError FinishPass() = 0;
  // The error with which the part's log refused a record; 0 while none was.
  virtual WinError LogError() const { return kErrorSuccess; }

  // For the carved-repeat filter: where a file of this part's family (quick
  // or deep) begins and the sectors its data holds (`sectorBytes`: the
  // composite's sector size). False when it has no place on the source.
  virtual bool DataPlace(const FoundEntry& file, uint32_t sectorBytes, uint64_t* firstSector,
                         std::vector<SectorRun>* data) = 0;
  // Whether the contents of a folder of this family are listed from the
  // volume's quick engine (when it is of this file system) and from this
  // part, and a folder that a merge found the same in both.
  virtual bool QuickListsFolder(const FoundEntry& folder) const = 0;
  virtual bool ListsFolder(const FoundEntry& folder) const = 0;
  virtual void NoteSharedFolder(const FoundEntry& /*folder*/) {}
  virtual void ForgetSharedFolders() {}
};
