/*
 * Keeps a mutex-guarded list of process id and image path pairs. Remember appends and keeps
 * duplicates, Forget drops every entry with the id, and Entries returns a copy, so callers iterate
 * without holding the lock.
 */
#include "app/started_players.h"

#include <algorithm>

namespace varnelle {

void CStartedPlayers::Remember(uint32_t processId, const std::u16string& imagePath) {
  std::lock_guard<std::mutex> hold(lock_);
  players_.push_back(StartedPlayer{processId, imagePath});
}

void CStartedPlayers::Forget(uint32_t processId) {
  std::lock_guard<std::mutex> hold(lock_);
  players_.erase(std::remove_if(players_.begin(), players_.end(),
                                [processId](const StartedPlayer& p) { return p.processId == processId; }),
                 players_.end());
}

std::vector<StartedPlayer> CStartedPlayers::Entries() const {
  std::lock_guard<std::mutex> hold(lock_);
  return players_;
}

CStartedPlayers& StartedPlayers() {
  static CStartedPlayers players;
  return players;
}

}  // namespace varnelle
