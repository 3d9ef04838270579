// The game's answers to what replication, chat and votes ask of the layers
// above the network (net/NetHost.h): the in-game state's block inside
// snapshots, its map restart and the menus' vote sounds. The network
// service's answers are the interface's own. The composition root installs
// one; tests derive from it to change one answer.
#pragma once

#include "net/NetHost.h"

class TGameNetHost : public TNetHost {
 public:
  bool InGameState() override;
  void SaveGameState(TStream& stream, int full, int flag) override;
  void LoadGameState(TStream& stream, int full) override;
  void RestartMap() override;
  void PlayCue(const std::string& cue) override;
};
