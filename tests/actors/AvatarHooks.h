// The program's answers about the player avatar to the network service, with
// nothing of the game state: tests whose avatars are the real TPlayer while
// the match around them is the test's.
#pragma once

#include "game/GameNetworkHooks.h"

class TAvatarHooks : public TNoNetworkHooks {
 public:
  EntityRef CreatePlayer(TNetworkClient& client, float x, float y, int layer, int direction) override {
    return _game.CreatePlayer(client, x, y, layer, direction);
  }
  bool PlayerDead(const EntityRef& avatar) override { return _game.PlayerDead(avatar); }
  void ReadPlayerInput(const EntityRef& avatar, TPacket& packet) override { _game.ReadPlayerInput(avatar, packet); }
  void ReadPlayerState(const EntityRef& avatar, TPacket& packet) override { _game.ReadPlayerState(avatar, packet); }
  int PlayerClientID(const EntityRef& entity) override { return _game.PlayerClientID(entity); }
  void LocalPlayerSpawned(const EntityRef& avatar) override { _game.LocalPlayerSpawned(avatar); }

 private:
  TGameNetworkHooks _game;
};
