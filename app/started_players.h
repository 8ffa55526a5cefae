// The external players this program started (the preview starts them). At
// shut-down only these are ended, never other programs' processes that
// happen to carry a player's file name.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace varnelle {

struct StartedPlayer {
  uint32_t processId = 0;
  std::u16string imagePath;  // the player's full path, checked before it is ended
};

class CStartedPlayers {
 public:
  void Remember(uint32_t processId, const std::u16string& imagePath);
  void Forget(uint32_t processId);
  std::vector<StartedPlayer> Entries() const;

 private:
  mutable std::mutex lock_;
  std::vector<StartedPlayer> players_;
};

// The process's list.
CStartedPlayers& StartedPlayers();

}  // namespace varnelle
