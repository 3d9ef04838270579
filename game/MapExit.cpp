/*
 * Lets the players leave a map together. AllPlayersWithin measures the group, and both triggers
 * use its answer twice: CanInteract for permission and Update for the text shown, so the two
 * agree. From there the paths part: the exit starts the finish of the current match map, while the
 * change trigger asks the network host for the file it names.
 */
#include "game/MapExit.h"

#include <cmath>

#include "net/NetHost.h"
#include "game/GameState.h"
#include "world/KindImage.h"
#include "world/MapRecord.h"
#include "world/WorldHost.h"

RF_REGISTER(TMapExitTriggerSnapshot) {}
RF_REGISTER(TMapExitTrigger) {}
RF_REGISTER(TMapChangeTriggerSnapshot) {}
RF_REGISTER(TMapChangeTrigger) {
  t.Field("_mapFile", &TMapChangeTrigger::_mapFile)
      .Meta("name", "Map+File")
      .Meta("mode", "file")
      .Meta("filter", "Map+Files:map;All+Files:*");
  t.Field("_mapName", &TMapChangeTrigger::_mapName).Meta("name", "Loading+Text").Meta("mode", "String");
  t.Field("OriginalInteractDescription", &TMapChangeTrigger::OriginalInteractDescription);
}

namespace {
TKindImage exitImage("pak::Bin\\Graphics\\Objects\\Trigger\\map_exit.ini");
TKindImage changeImage("pak::Bin\\Graphics\\Objects\\Trigger\\map_change.ini");

// Call this after Image is set, because the collision box takes its size from the current frame.
void TriggerDefaults(TInteractiveEntity& e) {
  e.EditorEnabled = 1;
  e.CollisionBoxWidth = e.FrameWidth();
  e.CollisionBoxHeight = e.FrameHeight();
  e.InteractAppendPrice = 0;
  e.InteractPrice = 0;
}
}  // namespace

// Distances run from centre to centre. The triggers pass twice their radius, so an exit with
// radius 32 accepts players up to 64 away and a map change with radius 48 up to 96.
bool AllPlayersWithin(const TEntity& trigger, float distance) {
  const float cx = CentreX(trigger), cy = CentreY(trigger);
  bool any = false;
  for (const TNetPeer& peer : NetClients()) {
    // A client without a live player is skipped, so it does not hold up the others. If nobody is
    // left to measure, the answer is false.
    if (!peer.Player || peer.Player->Disposed) continue;
    any = true;
    if (std::hypot(CentreX(*peer.Player) - cx, CentreY(*peer.Player) - cy) > distance) return false;
  }
  return any;
}

// ---- TMapExitTrigger ----

TMapExitTrigger::TMapExitTrigger() {
  EditorName = "Map Exit Trigger";
  Image = exitImage.Get();
  TriggerDefaults(*this);
  InteractDescription = "Leave Map";
  InteractDelay = 1000;
  InteractRadius = 32;
}

bool TMapExitTrigger::AreAllPlayersWithinRadius() const { return AllPlayersWithin(*this, 2.0f * InteractRadius); }

int TMapExitTrigger::Interact(const EntityRef& player) {
  if (TGameState* state = CurrentGameState()) state->FinishMap();
  return TInteractiveEntity::Interact(player);
}

int TMapExitTrigger::Update() {
  InteractDescription = AreAllPlayersWithinRadius() ? "Exit Map" : "Waiting For Other Players";
  return TInteractiveEntity::Update();
}

int TMapExitTrigger::Render() { return WorldIsEditor() ? TInteractiveEntity::Render() : 0; }

// ---- TMapChangeTrigger ----

TMapChangeTrigger::TMapChangeTrigger() {
  EditorName = "Map Change Trigger";
  Image = changeImage.Get();
  TriggerDefaults(*this);
  InteractDescription = "Travel";
  InteractDelay = 0;
  InteractRadius = 48;
}

bool TMapChangeTrigger::AreAllPlayersWithinRadius() const { return AllPlayersWithin(*this, 2.0f * InteractRadius); }

int TMapChangeTrigger::Interact(const EntityRef& player) {
  const int result = TInteractiveEntity::Interact(player);
  // Only the server asks for the change, after the base class has finished its part. With no map
  // file named, the interaction has no further effect.
  if (NetIsServer() && !_mapFile.empty()) NetHost().ChangeMap(_mapFile);
  return result;
}

int TMapChangeTrigger::Update() {
  // InteractDescription is overwritten on each tick, so the designer's text has to come from the
  // separate copy.
  InteractDescription = AreAllPlayersWithinRadius() ? OriginalInteractDescription : "Waiting For Other Players";
  // Set back to 0 here, so a delay or interval assigned elsewhere lasts no longer than the next
  // Update.
  InteractDelay = 0;
  InteractInterval = 0;
  return TInteractiveEntity::Update();
}

int TMapChangeTrigger::Render() { return WorldIsEditor() ? TInteractiveEntity::Render() : 0; }

// Load reads these two texts in the same order, ahead of the base data.
int TMapChangeTrigger::Save(TStream& stream) {
  WriteMapText(stream, _mapFile);
  WriteMapText(stream, _mapName);
  return TInteractiveEntity::Save(stream);
}

int TMapChangeTrigger::Load(TStream& stream) {
  _mapFile = ReadMapText(stream);
  _mapName = ReadMapText(stream);
  const int result = TInteractiveEntity::Load(stream);
  // Copied before the first Update can replace the text with the waiting message.
  OriginalInteractDescription = InteractDescription;
  return result;
}
