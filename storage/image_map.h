// The map of an image being made: for every sector of the copied range,
// whether it is copied, could not be read (zeros in the image), or was not
// tried yet. The map is kept in a small text file beside the image, so that
// a copy that was stopped (a cancel, a signal, a crash, a power cut) goes on
// where it stopped, and a later pass reads only the unreadable sectors again.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

enum class SectorState : uint8_t {
  Untried,  // not copied yet
  Done,     // copied
  Bad,      // could not be read; zeros in the image
};

// What the map is a map of: the source and the copied range on it.
struct ImageMapHeader {
  std::string source;        // the source's path (UTF-8), for the user
  uint64_t firstSector = 0;  // the range on the source, in sectors of sectorSize
  uint64_t sectorCount = 0;
  uint32_t sectorSize = 512;
};

// One run of sectors in one state; sectors count from the image's start.
struct MapRange {
  uint64_t first = 0;
  uint64_t count = 0;
  SectorState state = SectorState::Untried;
};

class CImageMap {
 public:
  // A map of the header's range with every sector untried.
  void Reset(const ImageMapHeader& header);
  const ImageMapHeader& Header() const { return header_; }

  // Gives the sectors [first, first + count) of the image a state; the part
  // outside the range is ignored.
  void Mark(uint64_t first, uint64_t count, SectorState state);
  // How many sectors are in this state.
  uint64_t Count(SectorState state) const;
  // The runs in order, neighbours always of different states.
  std::vector<MapRange> Ranges() const;
  // The runs in one state, in order.
  std::vector<MapRange> RangesIn(SectorState state) const;
  // The end of the last sector that is not untried (0: none): the image
  // file must be at least this many sectors long.
  uint64_t RecordedEnd() const;

  // The text of the map file, and back. FromText refuses (false, the map
  // unchanged) anything that is not a whole map: runs must cover the range
  // exactly, in order.
  std::string ToText() const;
  bool FromText(const std::string& text);

 private:
  // Makes a run start at `sector` (splitting the run that holds it).
  void SplitAt(uint64_t sector);
  // Joins the run at `at` with its neighbours of the same state.
  void JoinAround(std::map<uint64_t, MapRange>::iterator at);

  ImageMapHeader header_;
  std::map<uint64_t, MapRange> runs_;  // by first sector
};

// The map file of an image: the image's path with ".map" added.
std::u16string ImageMapPath(const std::u16string& imagePath);
// Writes the map file in one step (a crash leaves the old or the new map).
WinError SaveImageMap(const std::u16string& path, const CImageMap& map);
// Reads a map file: kErrorFileNotFound when there is none, kErrorInvalidData
// when it is not a whole map.
WinError LoadImageMap(const std::u16string& path, CImageMap* map);
