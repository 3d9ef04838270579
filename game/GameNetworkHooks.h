// The game's answers to what the network service asks (net/NetworkHooks.h):
// the in-game state (map, score, state block, dynamic paths, spawns) and the
// player avatar. The network subsystem's own steps are the interface's
// defaults. The composition root installs one; tests derive from it to
// change one answer.
#pragma once

#include "net/NetworkHooks.h"

class TGameNetworkHooks : public TNetworkHooks {
 public:
  bool LoadMap(const std::string& location) override;
  int GetScore() override;
  void SetScore(int score) override;
  void ResetScoreAtStartOfMap() override;
  void SaveGameState(TStream& stream) override;
  void LoadGameState(TStream& stream) override;
  std::vector<std::string> GetDynamicPaths() override;
  void SetDynamicPaths(const std::vector<std::string>& paths) override;
  void OnPlayerSpawned(TNetworkClient& client, TNetworkClient* spawner) override;
  TSpawnRules SpawnRules() override;
  EntityRef CreatePlayer(TNetworkClient& client, float x, float y, int layer, int direction) override;
  bool PlayerDead(const EntityRef& avatar) override;
  void ReadPlayerInput(const EntityRef& avatar, TPacket& packet) override;
  void ReadPlayerState(const EntityRef& avatar, TPacket& packet) override;
  int PlayerClientID(const EntityRef& entity) override;
  void LocalPlayerSpawned(const EntityRef& avatar) override;
};
