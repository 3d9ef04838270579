// Game-rule natives: events and triggers, synchronised flags, objectives,
// HUD and rule switches, the message box, cut-scenes and the zombie
// population. They act on the current game state; in the menus (a tutorial
// running there) the setters do nothing and the getters answer 0, "" or null.
#include <algorithm>
#include <cmath>

#include "core/Engine.h"
#include "core/Services.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "platform/Text.h"
#include "core/Tutorial.h"
#include "script/NativeSupport.h"
#include "script/Natives.h"
#include "game/GameMode.h"
#include "game/GameState.h"
#include "game/MapRestart.h"
#include "game/MessageBox.h"
#include "game/Overlays.h"
#include "world/Entity.h"

namespace {

TGameState* Game() { return CurrentGameState(); }

// The network service decides when there is one; otherwise the side the script runs on does.
// IsServer and BroadcastChat both ask here, so a script gets the same answer that decides how its
// chat is sent.
int IsServerRole() {
  if (Services().Network) return Services().Network->IsServer() ? 1 : 0;
  return ScriptOnServer() ? 1 : 0;
}

// An int switch of the game state or its map: set when a game runs.
int SetSwitch(TScriptThread& t, int32_t TGameState::*field) {
  t.CheckParameterCount(1);
  const int32_t v = t.GetParameterInteger(0);
  // The value is stored as given and not reduced to 0 or 1: a script that passes 5 leaves 5 in the
  // field.
  if (TGameState* g = Game()) g->*field = v;
  return 0;
}
int SetMapSwitch(TScriptThread& t, int32_t TMap::*field) {
  t.CheckParameterCount(1);
  const int32_t v = t.GetParameterInteger(0);
  // Needs a loaded map as well as a game state. Without a map the value is dropped, not kept for
  // the next one, so a script has to set it again after a map load.
  if (TGameState* g = Game(); g && g->_map) (*g->_map).*field = v;
  return 0;
}
int GetMapSwitch(TScriptThread& t, int32_t TMap::*field) {
  t.CheckParameterCount(0);
  TGameState* g = Game();
  // A switch that is off and a missing map both read as 0; a script cannot tell them apart.
  t.SetReturnValueInteger(g && g->_map ? (*g->_map).*field : 0);
  return 0;
}

// Where null is a legal argument, the caller tests the parameter first and comes here only for an
// object, as SetActiveObjective does.
ObjectiveRef ObjectiveArg(TScriptThread& t, int i) { return ObjectArg<TObjective>(t, i); }

// --- Events, flags and tutorials ---

int sf_TriggerEvent(TScriptThread& t) {
  t.CheckParameterCount(1);
  const std::string target = t.GetParameterString(0);
  if (TGameState* g = Game()) g->TriggerEvent(target, nullptr);
  return 0;
}

// Takes the event's name and then any number of values, which are passed on in order.
// InvokeScriptEvent("Wave", 3, 10) raises "Wave" with the two arguments 3 and 10; a name alone
// raises it with an empty list.
int sf_InvokeScriptEvent(TScriptThread& t) {
  const int n = t.GetParameterCount();
  if (n < 1) t.Error("InvokeScriptEvent needs the name of the event.");
  const std::string name = t.GetParameterString(0);
  std::vector<TRuntimeValue> arguments;
  for (int i = 1; i < n; ++i) arguments.push_back(t.GetParameter(i));
  if (TGameState* g = Game()) g->InvokeScriptEvent(name, arguments);
  return 0;
}

int sf_GetFlag(TScriptThread& t) {
  t.CheckParameterCount(1);
  const std::string name = t.GetParameterString(0);
  // Flags belong to the engine and not to the game state, so the flag natives also work while no
  // match runs. Only a missing engine gives the empty string here.
  t.SetReturnValueString(GameEngine ? GameEngine->GetFlag(name) : std::string());
  return 0;
}

int sf_SetFlag(TScriptThread& t) {
  t.CheckParameterCount(3);
  const std::string name = t.GetParameterString(0), value = t.GetParameterString(1);
  if (GameEngine) GameEngine->SetFlag(name, value);
  return 0;
}

int sf_FlagExists(TScriptThread& t) {
  t.CheckParameterCount(1);
  const std::string name = t.GetParameterString(0);
  t.SetReturnValueInteger(GameEngine ? GameEngine->FlagExists(name) : 0);
  return 0;
}

// Queues the tutorial whose script is running (none outside a tutorial's script).
int sf_ShowTutorial(TScriptThread& t) {
  t.CheckParameterCount(0);
  if (TutorialRef running = RunningTutorial(); running && GameEngine) GameEngine->ShowTutorial(running);
  return 0;
}

int sf_IsServer(TScriptThread& t) {
  t.CheckParameterCount(0);
  t.SetReturnValueInteger(IsServerRole());
  return 0;
}

// A client speaks only for itself: its own id goes out whatever the script
// names (the server drops a line that names another speaker anyway).
int sf_BroadcastChat(TScriptThread& t) {
  t.CheckParameterCount(4);
  const std::string message = t.GetParameterString(0);
  const int recipient = t.GetParameterInteger(1);
  int sender = t.GetParameterInteger(2);
  const int kind = t.GetParameterInteger(3);
  if (!IsServerRole()) {
    // A client that has no local client object yet has no id to speak under, so the line is
    // dropped. On the server this branch is skipped and the sender named by the script goes out
    // unchanged.
    if (!TNetwork::LocalClient) return 0;
    sender = TNetwork::LocalClient->_id;
  }
  TNetwork::SendChat(message, recipient, sender, kind);
  return 0;
}

// --- Map and mode ---

int sf_GetMapUID(TScriptThread& t) {
  t.CheckParameterCount(0);
  TGameState* g = Game();
  t.SetReturnValueString(g ? g->_mapUID : std::string());
  return 0;
}

int sf_GetMapName(TScriptThread& t) {
  t.CheckParameterCount(0);
  std::string name = Game() ? Game()->_mapURL : std::string();
  // The order of the cuts matters. For "pak::maps.old\\Arena.mp" the slash cut leaves "Arena.mp",
  // there is no colon left, and the dot cut leaves "Arena", returned as "arena"; cutting at a dot
  // first could hit one in a folder name. The colon cut serves a location without folders:
  // "pak::Arena.mp" becomes "Arena.mp". Only the last extension goes, so "a.b.mp" gives "a.b".
  const size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  const size_t colon = name.find_last_of(':');
  if (colon != std::string::npos) name = name.substr(colon + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name = name.substr(0, dot);
  t.SetReturnValueString(ToLower(name));
  return 0;
}

// The map is reloaded by the state's next tick: reloading now would clear
// the script machine under the very thread that asked.
int sf_RestartCurrentMap(TScriptThread& t) {
  t.CheckParameterCount(0);
  if (TGameState* g = Game()) RequestMapRestart(*g);
  return 0;
}

// A new mode's OnInit runs inside this call; a mode that names a mode in its
// OnInit (itself, say) would load modes without end.
int ModeChangeDepth = 0;

int sf_SetGameMode(TScriptThread& t) {
  t.CheckParameterCount(1);
  const std::string mode = t.GetParameterString(0);
  TGameState* g = Game();
  // Leaves before the depth is raised, so the counter stays balanced.
  if (!g) return 0;
  // A call from outside any mode load sees depth 0, and calls nested in OnInit see 1, 2 and 3. The
  // fifth level sees 4 and is refused, which ends a mode that keeps naming itself.
  if (ModeChangeDepth >= 4) t.Error("SetGameMode: game modes keep changing the game mode while they load.");
  ++ModeChangeDepth;
  try {
    g->ChangeGameMode(mode);
  } catch (...) {
    // The depth has to fall on an exception too. The counter outlives the match, so four leaked
    // counts would make each later mode change fail.
    --ModeChangeDepth;
    throw;
  }
  --ModeChangeDepth;
  return 0;
}

int sf_SetDifficultyCurve(TScriptThread& t) {
  t.CheckParameterCount(1);
  const double v = t.GetParameterFloat(0);
  // The finite test is needed beside the range test: a NaN compares false with everything, so
  // fabs(v) > 1e6 alone would let it through. The limit also keeps the value well inside an int
  // before it is converted.
  if (!std::isfinite(v) || std::fabs(v) > 1e6)
    t.Error("Function was called with an argument out of range (index 0).");
  if (TGameState* g = Game()) g->UpdateDifficultyCurve(TruncateToInt(v));
  return 0;
}

// Night is a field of the map, not of the game state, so it goes with the map object it was set
// on.
int sf_SetNightMode(TScriptThread& t) { return SetMapSwitch(t, &TMap::NightTime); }

int sf_SetFriendlyFire(TScriptThread& t) {
  t.CheckParameterCount(1);
  const int32_t v = t.GetParameterInteger(0);
  // Written to the engine's configuration and not to the state or the map, so the value does not
  // end with either of them. A running game is still required, which keeps a tutorial in the menus
  // from changing it.
  if (GameEngine && Game()) GameEngine->Config().Game_FriendlyFire = v;
  return 0;
}

int sf_SetPVP(TScriptThread& t) { return SetSwitch(t, &TGameState::_isPVP); }

// --- Zombie population ---

int sf_SetSpawnZombies(TScriptThread& t) { return SetMapSwitch(t, &TMap::SpawnZombies); }
// The member pointer picks the field. All these switches have the same type, so the compiler will
// not notice a getter and a setter that name different ones; keep each pair on the same field.
int sf_SetSpawnFodderZombies(TScriptThread& t) { return SetMapSwitch(t, &TMap::SpawnFodderZombies); }
int sf_GetSpawnFodderZombies(TScriptThread& t) { return GetMapSwitch(t, &TMap::SpawnFodderZombies); }
int sf_SetSpawnGroundZombies(TScriptThread& t) { return SetMapSwitch(t, &TMap::SpawnGroundZombies); }
int sf_GetSpawnGroundZombies(TScriptThread& t) { return GetMapSwitch(t, &TMap::SpawnGroundZombies); }
int sf_SetSpawnCeilingZombies(TScriptThread& t) { return SetMapSwitch(t, &TMap::SpawnCeilingZombies); }
int sf_GetSpawnCeilingZombies(TScriptThread& t) { return GetMapSwitch(t, &TMap::SpawnCeilingZombies); }
int sf_SetExploderZombiesEnabled(TScriptThread& t) { return SetMapSwitch(t, &TMap::ExploderZombiesEnabled); }
int sf_GetExploderZombiesEnabled(TScriptThread& t) { return GetMapSwitch(t, &TMap::ExploderZombiesEnabled); }

// Caps come from map scripts: kept within what the difficulty curve itself
// may reach, so a script cannot flood the server.
int sf_SetMaximumZombies(TScriptThread& t) {
  t.CheckParameterCount(1);
  const int32_t v = t.GetParameterInteger(0);
  // Values outside the range are moved to its ends: -3 becomes 0, which allows no zombies, and
  // anything above the constant becomes the constant.
  if (TGameState* g = Game()) g->_maximumZombies = std::clamp(v, 0, TGameState::TOTAL_MAXIMUM_ZOMBIES_AT_ONCE);
  return 0;
}

int sf_SetMaximumFodderZombies(TScriptThread& t) {
  t.CheckParameterCount(1);
  const int32_t v = t.GetParameterInteger(0);
  // Fodder zombies have their own limit. Neither cap adjusts the other, so a script that wants to
  // change both has to make two calls.
  if (TGameState* g = Game()) g->_maximumFodderZombies = std::clamp(v, 0, TGameState::TOTAL_MAXIMUM_FODDER_ZOMBIES_AT_ONCE);
  return 0;
}

// --- Spawning, death and weapons rules ---

int sf_SetManualSpawning(TScriptThread& t) { return SetSwitch(t, &TGameState::_manualSpawning); }
// With _manualSpawning and _useRandomSpawning this is what TGameNetworkHooks::SpawnRules copies
// for the network service. It hands out a copy, so a change shows the next time the rules are
// asked for.
int sf_SetAlwaysRespawn(TScriptThread& t) { return SetSwitch(t, &TGameState::_alwaysRespawn); }
int sf_SetManualDeathScreen(TScriptThread& t) { return SetSwitch(t, &TGameState::_manualDeathScreen); }
int sf_SetUseRandomSpawning(TScriptThread& t) { return SetSwitch(t, &TGameState::_useRandomSpawning); }
int sf_SetWeaponsDisabled(TScriptThread& t) { return SetSwitch(t, &TGameState::_weaponsDisabled); }
int sf_SetPickupDropsEnabled(TScriptThread& t) { return SetSwitch(t, &TGameState::_pickupDropsEnabled); }

// --- Objectives ---

int sf_CreateObjective(TScriptThread& t) {
  t.CheckParameterCount(1);
  const std::string description = t.GetParameterString(0);
  // Create already numbers the objective and puts it in ObjectiveList. Changed starts at 1, so the
  // description set next needs no mark of its own.
  ObjectiveRef o = TObjective::Create();
  o->Description = description;
  t.SetReturnValueObject(o);
  return 0;
}

int sf_SetObjectiveDescription(TScriptThread& t) {
  t.CheckParameterCount(2);
  ObjectiveRef o = ObjectiveArg(t, 0);
  const std::string text = t.GetParameterString(1);
  // Only a real difference raises Changed, so a script may set the same text over and over without
  // marking the objective as new.
  if (o->Description != text) {
    o->Description = text;
    o->Changed = 1;
  }
  return 0;
}

int sf_GetObjectiveDescription(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueString(ObjectiveArg(t, 0)->Description);
  return 0;
}

int sf_AddObjectiveTarget(TScriptThread& t) {
  t.CheckParameterCount(2);
  ObjectiveRef o = ObjectiveArg(t, 0);
  // A null target is accepted and ignored, and Changed stays as it was. This lets a script pass on
  // the result of a lookup that found nothing.
  if (!t.GetParameterObject(1)) return 0;
  EntityRef e = ObjectArg<TEntity>(t, 1);
  // Duplicates are not filtered: adding an entity twice lists it twice, and each entry counts
  // towards the 255 targets that an objective's record can carry.
  o->Targets.push_back(e);
  o->Changed = 1;
  return 0;
}

int sf_RemoveObjectiveTarget(TScriptThread& t) {
  t.CheckParameterCount(2);
  ObjectiveRef o = ObjectiveArg(t, 0);
  const ObjectRef e = t.GetParameterObject(1);
  // Compares object identity, so each entry for that entity goes, duplicates included. The
  // argument is read as a plain object and need not be an entity; one that is not listed removes
  // nothing.
  std::erase_if(o->Targets, [&](const EntityRef& x) { return x.get() == e.get(); });
  // Raised even when nothing matched, unlike the description, where an equal text leaves it alone.
  o->Changed = 1;
  return 0;
}

int sf_ClearObjectiveTargets(TScriptThread& t) {
  t.CheckParameterCount(1);
  ObjectiveRef o = ObjectiveArg(t, 0);
  o->Targets.clear();
  o->Changed = 1;
  return 0;
}

int sf_SetActiveObjective(TScriptThread& t) {
  t.CheckParameterCount(1);
  // Null is a valid argument and means that no objective is active.
  ObjectiveRef o = t.GetParameterObject(0) ? ObjectiveArg(t, 0) : nullptr;
  if (TGameState* g = Game()) g->_currentObjective = o;
  return 0;
}

int sf_GetActiveObjective(TScriptThread& t) {
  t.CheckParameterCount(0);
  TGameState* g = Game();
  // Null stands both for no active objective and for no running game.
  t.SetReturnValueObject(g ? g->_currentObjective : nullptr);
  return 0;
}

// --- Score and HUD ---

int sf_GetScore(TScriptThread& t) {
  t.CheckParameterCount(0);
  t.SetReturnValueInteger(Game() ? Game()->_score : 0);
  return 0;
}

// The common score is never negative.
int sf_SetScore(TScriptThread& t) {
  t.CheckParameterCount(1);
  const int32_t v = t.GetParameterInteger(0);
  if (TGameState* g = Game()) g->_score = std::max(0, v);
  return 0;
}

int sf_SetObjectiveHudText(TScriptThread& t) {
  t.CheckParameterCount(2);
  const std::string text = t.GetParameterString(0);
  const double alpha = t.GetParameterFloat(1);
  if (TGameState* g = Game()) {
    g->_objectiveHudText = text;
    // An alpha of 1.5 becomes 1, -0.2 becomes 0 and 0.4 stays. A NaN or infinite value shows the
    // text fully opaque; the test comes first because clamp would hand a NaN straight back.
    g->_objectiveHudAlpha = std::isfinite(alpha) ? static_cast<float>(std::clamp(alpha, 0.0, 1.0)) : 1.0f;
  }
  return 0;
}

int sf_SetShowScoreHud(TScriptThread& t) { return SetSwitch(t, &TGameState::_showScoreHud); }
int sf_SetShowRemotePlayerStatsHUD(TScriptThread& t) { return SetSwitch(t, &TGameState::_showRemotePlayerStatsHUD); }
int sf_SetDrawPlayerHUD(TScriptThread& t) { return SetSwitch(t, &TGameState::_drawPlayerHUD); }
int sf_SetDrawPlayerCompassPips(TScriptThread& t) { return SetSwitch(t, &TGameState::_drawPlayerCompassPips); }
int sf_SetDrawZombieCompassPips(TScriptThread& t) { return SetSwitch(t, &TGameState::_drawZombieCompassPips); }

int sf_SetLocalCompassTarget(TScriptThread& t) {
  t.CheckParameterCount(1);
  // Null clears the compass target; anything else has to be an entity.
  EntityRef e = t.GetParameterObject(0) ? ObjectArg<TEntity>(t, 0) : nullptr;
  if (TGameState* g = Game()) g->_localCompassTarget = e;
  return 0;
}

int sf_FlashBossName(TScriptThread& t) {
  t.CheckParameterCount(1);
  const std::string name = t.GetParameterString(0);
  if (TGameState* g = Game()) FlashBossName(*g, name);
  return 0;
}

// --- Message box and cut-scenes ---

// Text, the client whose portrait shows (-1: this machine's), and an
// optional time after which the box closes by itself (-1: the player closes
// it). The dedicated server has no one to read it and never ticks it.
int sf_OpenMessageBox(TScriptThread& t) {
  const int n = t.GetParameterCount();
  if (n < 2 || n > 3) t.Error("OpenMessageBox takes 2 or 3 parameters, it recieved " + std::to_string(n) + ".");
  const std::string text = t.GetParameterString(0);
  int client = t.GetParameterInteger(1);
  // Any negative time ends up as -1 when the box is opened, so -5 also leaves closing to the
  // player, while 0 is passed on as 0.
  const int duration = n == 3 ? t.GetParameterInteger(2) : -1;
  // Without a local client the -1 stays and goes on to MessageBoxClientIcon as it is.
  if (client == -1 && TNetwork::LocalClient) client = TNetwork::LocalClient->_id;
  // Placed after the parameters are read, so a wrong call is treated the same on the dedicated
  // server as on a client.
  if (ScriptOnServer()) return 0;
  // The box shows the named client's portrait, and its icon strip holds
  // four faces; a client id is not a frame of it.
  if (TGameState* g = Game()) OpenMessageBox(*g, text, MessageBoxClientIcon(client), nullptr, duration < 0 ? -1 : duration);
  return 0;
}

// The sf_ prefix keeps these natives apart from the game functions they call, such as
// CloseMessageBox and StartCutscene.
int sf_CloseMessageBox(TScriptThread& t) {
  t.CheckParameterCount(0);
  if (TGameState* g = Game()) CloseMessageBox(*g);
  return 0;
}

int sf_IsMessageBoxOpen(TScriptThread& t) {
  t.CheckParameterCount(0);
  TGameState* g = Game();
  t.SetReturnValueInteger(g ? IsMessageBoxOpen(*g) : 0);
  return 0;
}

int sf_StartCutscene(TScriptThread& t) {
  t.CheckParameterCount(0);
  if (TGameState* g = Game()) StartCutscene(*g);
  return 0;
}

// The bars fade out frame by frame; the dedicated server draws no frames,
// so there the cut-scene ends at once.
int sf_EndCutscene(TScriptThread& t) {
  t.CheckParameterCount(0);
  TGameState* g = Game();
  if (!g) return 0;
  EndCutscene(*g);
  // Has to follow EndCutscene, so that these final values replace whatever the fade-out has set.
  // InCutscene then answers 0 on the server straight after this call.
  if (ScriptOnServer()) {
    g->_inCutscene = 0;
    g->_cutsceneAlpha = 0;
    g->_cutsceneState = CUTSCENE_STATE_CLOSED;
  }
  return 0;
}

int sf_InCutscene(TScriptThread& t) {
  t.CheckParameterCount(0);
  t.SetReturnValueInteger(Game() ? Game()->_inCutscene : 0);
  return 0;
}

const TNativeEntry kTutorial[] = {{"ShowTutorial", sf_ShowTutorial}};
// In these tables the string is the name scripts use, so changing one breaks the scripts that call
// it, while the C++ function may be renamed freely.
const TNativeEntry kEvents[] = {{"TriggerEvent", sf_TriggerEvent}, {"InvokeScriptEvent", sf_InvokeScriptEvent}};
const TNativeEntry kFlags[] = {
    {"GetFlag", sf_GetFlag}, {"SetFlag", sf_SetFlag}, {"FlagExists", sf_FlagExists}, {"GetMapUID", sf_GetMapUID}};
// IsServer and BroadcastChat have nothing to do with objectives; they stand here because a table
// is registered as one block, and the block's place in the list is what counts.
const TNativeEntry kObjectives[] = {
    {"CreateObjective", sf_CreateObjective}, {"SetObjectiveDescription", sf_SetObjectiveDescription},
    {"GetObjectiveDescription", sf_GetObjectiveDescription}, {"AddObjectiveTarget", sf_AddObjectiveTarget},
    {"RemoveObjectiveTarget", sf_RemoveObjectiveTarget}, {"ClearObjectiveTargets", sf_ClearObjectiveTargets},
    {"SetActiveObjective", sf_SetActiveObjective}, {"GetActiveObjective", sf_GetActiveObjective},
    {"IsServer", sf_IsServer}, {"BroadcastChat", sf_BroadcastChat},
};
const TNativeEntry kMessageBox[] = {
    {"FlashBossName", sf_FlashBossName}, {"OpenMessageBox", sf_OpenMessageBox},
    {"CloseMessageBox", sf_CloseMessageBox}, {"IsMessageBoxOpen", sf_IsMessageBoxOpen},
};
const TNativeEntry kRules[] = {
    {"SetFriendlyFire", sf_SetFriendlyFire}, {"SetManualSpawning", sf_SetManualSpawning},
    {"SetAlwaysRespawn", sf_SetAlwaysRespawn}, {"SetManualDeathScreen", sf_SetManualDeathScreen},
    {"SetDrawPlayerCompassPips", sf_SetDrawPlayerCompassPips}, {"SetDrawZombieCompassPips", sf_SetDrawZombieCompassPips},
    {"SetPickupDropsEnabled", sf_SetPickupDropsEnabled}, {"SetDrawPlayerHUD", sf_SetDrawPlayerHUD},
    {"SetUseRandomSpawning", sf_SetUseRandomSpawning}, {"SetWeaponsDisabled", sf_SetWeaponsDisabled},
    {"SetPVP", sf_SetPVP}, {"SetLocalCompassTarget", sf_SetLocalCompassTarget},
    {"RestartCurrentMap", sf_RestartCurrentMap}, {"GetMapName", sf_GetMapName},
};
const TNativeEntry kScore[] = {
    {"GetScore", sf_GetScore}, {"SetScore", sf_SetScore}, {"SetObjectiveHudText", sf_SetObjectiveHudText},
    {"SetShowScoreHud", sf_SetShowScoreHud}, {"SetShowRemotePlayerStatsHUD", sf_SetShowRemotePlayerStatsHUD},
};
// SetGameMode and SetNightMode belong to this block for the same reason. A new native goes into
// the table whose place in the list it should share.
const TNativeEntry kPopulation[] = {
    {"SetNightMode", sf_SetNightMode}, {"SetGameMode", sf_SetGameMode},
    {"SetSpawnZombies", sf_SetSpawnZombies}, {"SetSpawnFodderZombies", sf_SetSpawnFodderZombies},
    {"GetSpawnFodderZombies", sf_GetSpawnFodderZombies}, {"SetSpawnGroundZombies", sf_SetSpawnGroundZombies},
    {"GetSpawnGroundZombies", sf_GetSpawnGroundZombies}, {"SetSpawnCeilingZombies", sf_SetSpawnCeilingZombies},
    {"GetSpawnCeilingZombies", sf_GetSpawnCeilingZombies}, {"SetExploderZombiesEnabled", sf_SetExploderZombiesEnabled},
    {"GetExploderZombiesEnabled", sf_GetExploderZombiesEnabled}, {"SetDifficultyCurve", sf_SetDifficultyCurve},
    {"SetMaximumFodderZombies", sf_SetMaximumFodderZombies}, {"SetMaximumZombies", sf_SetMaximumZombies},
};
const TNativeEntry kCutscene[] = {
    {"StartCutscene", sf_StartCutscene}, {"EndCutscene", sf_EndCutscene}, {"InCutscene", sf_InCutscene}};

// Order keys place each block where it stands in the game's registration list.
const TNativeFamily kTutorialFamily("rules.tutorial", 70, kTutorial);
// The families are built during static initialisation, whose order between source files is not
// fixed, so the key and not the link order has to give the place. The gaps between the keys leave
// room for other blocks.
const TNativeFamily kEventsFamily("rules.events", 90, kEvents);
const TNativeFamily kFlagsFamily("rules.flags", 150, kFlags);
const TNativeFamily kObjectivesFamily("rules.objectives", 190, kObjectives);
const TNativeFamily kMessageBoxFamily("rules.messagebox", 210, kMessageBox);
const TNativeFamily kRulesFamily("rules.switches", 230, kRules);
const TNativeFamily kScoreFamily("rules.score", 250, kScore);
const TNativeFamily kPopulationFamily("rules.population", 270, kPopulation);
// The tables are defined above the families because objects in one file are initialised in the
// order of their definition; a family built before its table could read entries that are not there
// yet.
const TNativeFamily kCutsceneFamily("rules.cutscene", 290, kCutscene);

}  // namespace
