// The game's answers to what the world model asks (world/WorldHost.h,
// world/EffectsHost.h): the network role, the player avatars, zombies'
// health, weapon owners, the effects volume, the local client, the game
// state's experience and the local profile's coins. The program installs
// one of each at start-up; tests that need one answer changed derive from
// them.
#pragma once

#include "world/EffectsHost.h"
#include "world/WorldHost.h"

class TGameWorldHost : public TWorldHost {
 public:
  bool IsServer() override;
  // The settings' effects volume, as the sounds read it (core/Sound.h).
  float SFXVolume() override;
  // The network game's local client.
  int LocalClientID() override;
  std::vector<EntityRef> Players() override;
  bool IsPlayer(const TEntity& e) override;
  std::optional<float> ZombieHealth(const TEntity& e) override;
  bool WeaponOwner(const ObjectRef& weapon, EntityRef& avatar) override;
  void OnZombieExploded(const ObjectRef& weapon, const std::vector<EntityRef>& zombies) override;
  bool LocalPlayerHealth(float& health, float& maximum) override;
  EntityRef LocalAvatar() override;
  bool InteractDown(const TEntity& avatar) override;
  std::optional<float> LocalPlayerSpeed() override;
};

class TGameEffectsHost : public TEffectsHost {
 public:
  bool LocalPlayerExists() override;
  void AddXP(int xp) override;
  void SpendCoins(int amount) override;
};
