// TInteractiveEntity: the base of every map object a player uses by standing
// near it and pressing "interact" (vending machines, barricades, doors,
// locks, exits, switches, chests) and of every pickup.
//
// The server decides each use: it walks the players every tick, checks the
// use radius, the common score against the price (scaled by the user's
// rank), the delay since the last use, the rank modifier and CanInteract,
// and raises world event 0; every machine then runs Interact. An object
// with an InteractInterval needs the key held that long first. Clients show
// the prompt of the local player in the game state's _interactableText.
//
//   class TCrank : public TUsableObject {
//     RF_CLASS(TCrank, TInteractiveEntity)
//     int CanInteract(const EntityRef& p) override { return !_turned; }
//     int Interact(const EntityRef& p) override { TInteractiveEntity::Interact(p); _turned = 1; return 1; }
//   };
//
// Players are the live avatars of PlayerList() (game/Player.h), their
// clients those of the network layer's client list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/Sound.h"
#include "net/NetworkEntity.h"
#include "net/Ranks.h"

class TInteractiveEntitySnapshot : public TNetworkEntitySnapshot {
  RF_CLASS(TInteractiveEntitySnapshot, TNetworkEntitySnapshot)
 public:
  uint8_t Interactable = 0;
  int32_t _interactingPlayerID = 0;
  int32_t _elapsedInteractTime = 0;
};

class TInteractiveEntity : public TNetworkEntity {
  RF_CLASS(TInteractiveEntity, TNetworkEntity)
 public:
  static constexpr int WORLD_EVENT_ID_INTERACT = 0;

  TInteractiveEntity();

  int32_t EditorEnabled = 0;
  std::string EditorName = "Interactive Entity";
  std::string InteractDescription = "Hold Interact Key To Rebuild";
  int32_t InteractPrice = 100;     // points per use before rank scaling
  int32_t InteractDelay = 500;     // ms between uses
  int32_t InteractRadius = 40;     // pixels between collision-box centres
  SoundRef InteractSound;          // clients, at each use
  int32_t InteractAppendPrice = 1; // " For N points?" after the prompt
  std::string InteractModifier;    // rank modifier the user must have; "" none
  int32_t InteractInterval = 0;    // hold time in ms; 0 uses at once
  std::string IntervalPrefix = "Working";
  std::string InteractUnableText;  // prompt while CanInteract refuses
  int32_t InteractInputRequired = 1;  // 0: standing in the radius is enough
  int32_t Interactable = 1;        // 0: no use and no prompt
  int32_t FireInteractions = 1;    // 0: the server starts no use
  EntityRef _interactingPlayer;    // server: the player holding
  int32_t _interactingPlayerID = -1;
  int32_t _elapsedInteractTime = 0;
  int32_t _interactingPlayerTimer = 0;
  int32_t _interactDelayTimer = 0;  // time of the last use; construction counts as one
  int32_t _playSounds = 1;
  std::vector<int32_t> _paidUses;  // server: client ids whose next use is paid for

  // Raises the interact event (server); every machine then runs Interact.
  virtual int InvokeInteract(const EntityRef& player);
  // One use. Server: charges the price and logs; clients: score notice and sound.
  virtual int Interact(const EntityRef& player);
  // 1 when the player may use the object now; subclasses refuse here.
  virtual int CanInteract(const EntityRef& player) { return 1; }
  // Server: takes the price of one use by the player from the score now, so
  // that two uses in one tick cannot spend the same points; false when the
  // score does not cover it. Interact then charges nothing for that use.
  bool PayForUse(const EntityRef& player);

  int Update() override;
  int Render() override;
  int RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) override;
  // Record: description, price, radius, delay, interval, modifier, then the base record.
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;

  // ceil(InteractPrice x the player's rank price modifier), in single precision.
  int PriceFor(const TEntity& player) const;
  // The player meets InteractModifier (trimmed; empty always does).
  bool HasRequiredModifier(const TEntity& player) const;
  // The prompt for the local player standing in range ("" for none).
  std::string PromptFor(const EntityRef& player);
  // Distance between the centres of the two collision boxes.
  float CollisionDistance(const TEntity& player) const;

 protected:
  // Server tick: start instant uses and holds, run the running hold.
  void UpdateServerUse();
  // Client tick: the prompt of the local player.
  void UpdatePrompt();
};
using TUsableObject = TInteractiveEntity;
using InteractiveEntityRef = std::shared_ptr<TInteractiveEntity>;

// ---- What usable objects need of players, the network game and the match ----
// Kept in one place so the avatar, the game state and the score stay swappable.

// Every live player avatar (LivePlayers()), in list order.
std::vector<EntityRef> UsablePlayers();
// The avatar's owning client id, -1 for none.
int PlayerClientID(const TEntity& player);
// The avatar shows where its grenade would land.
bool PlacingGrenade(const TEntity& player);
// The avatar holds "interact".
bool PlayerInteractDown(const TEntity& player);
// The rank perks of the avatar's client's profile (the local profile for
// the local avatar); a neutral row without a profile.
RankStatisticRef PlayerRankStats(const TEntity& player);
// The living avatar of the client with that id, null when none.
EntityRef PlayerOfClient(int clientID);
// The common score of the running match (0 without one).
int CommonScore();
// The running match's interaction prompt of this tick.
void SetInteractableText(const std::string& text);
// The object's class is the named registered class or derives from it
// (false when no class has that name, as before its subsystem lands).
bool IsClass(const TObject& object, std::string_view className);
// Image centre of an entity (X + frame width / 2, Y + frame height / 2).
float CentreX(const TEntity& e);
float CentreY(const TEntity& e);
