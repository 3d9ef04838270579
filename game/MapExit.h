// Map exits and map changes: usable only while every player stands at the
// trigger. An exit ends the map through the game state; a map change moves
// the whole game to another map file through the network layer. Both are
// invisible in the game and drawn only in the map editor.
#pragma once

#include <string>

#include "game/UsableObject.h"

class TMapExitTriggerSnapshot : public TInteractiveEntitySnapshot {
  RF_CLASS(TMapExitTriggerSnapshot, TInteractiveEntitySnapshot)
};

class TMapExitTrigger : public TInteractiveEntity {
  RF_CLASS(TMapExitTrigger, TInteractiveEntity)
 public:
  TMapExitTrigger();

  // Some client has a player, and every client's player has its image
  // centre within 2 x InteractRadius of the trigger's.
  bool AreAllPlayersWithinRadius() const;
  int CanInteract(const EntityRef& player) override { return AreAllPlayersWithinRadius() ? 1 : 0; }
  int Interact(const EntityRef& player) override;
  int Update() override;
  int Render() override;
};

class TMapChangeTriggerSnapshot : public TInteractiveEntitySnapshot {
  RF_CLASS(TMapChangeTriggerSnapshot, TInteractiveEntitySnapshot)
};

class TMapChangeTrigger : public TInteractiveEntity {
  RF_CLASS(TMapChangeTrigger, TInteractiveEntity)
 public:
  TMapChangeTrigger();

  std::string _mapFile;
  std::string _mapName = "... Loading Map ...";  // kept in the map file only
  std::string OriginalInteractDescription = "Travel";

  bool AreAllPlayersWithinRadius() const;
  int CanInteract(const EntityRef& player) override { return AreAllPlayersWithinRadius() ? 1 : 0; }
  int Interact(const EntityRef& player) override;
  int Update() override;
  int Render() override;
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
};

// Shared by both triggers.
bool AllPlayersWithin(const TEntity& trigger, float distance);
