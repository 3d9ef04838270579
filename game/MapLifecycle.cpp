// Loading, disposing, finishing and restarting the map of a running match.
#include <algorithm>

#include "core/Engine.h"
#include "core/GraphicsSetup.h"
#include "core/Image.h"
#include "core/Log.h"
#include "core/Sound.h"
#include "core/Utils.h"
#include "platform/Clock.h"
#include "platform/Path.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "script/Compiler.h"
#include "script/ScriptIO.h"
#include "game/GameMode.h"
#include "game/GameState.h"
#include "game/InGameUI.h"
#include "game/SpawnChamber.h"
#include "net/GameInfo.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "game/HUD.h"
#include "game/Player.h"
#include "game/Zombie.h"
#include "game/GameStateHost.h"
#include "net/Profile.h"
#include "world/ScoreNotice.h"
#include "world/Camera.h"
#include "world/Decal.h"
#include "world/EntityList.h"
#include "world/Gib.h"
#include "world/MapFunctions.h"
#include "world/ShaderEntity.h"

// Lower-case names of the dynamic groups picked for removal from the current map.
// CalculateDynamicPaths fills it and CullDynamicPaths acts on it.
std::vector<std::string> DynamicPathList;

namespace {

// Kept in lower case because it is compared with a lowered copy of the map's name.
constexpr std::string_view MAPS_PREFIX = "pak::bin\\maps\\";

// Looks the class up by name in the type registry; a name that is not registered counts as no
// match.
bool IsKindOf(const TEntity& e, std::string_view className) {
  const TTypeId* type = TTypeId::ForName(className);
  return type && e.IsA(*type);
}

// Networked entities leave the world on this machine only while maps change.
void DisposeQuietly(TEntity& e) {
  if (IsKindOf(e, "TNetworkEntity")) {
    // The field is reached through the type's field table, so an entity whose type lacks it is
    // simply disposed.
    if (const TField* f = e.GetType().FindField("_broadcastDispose")) f->SetText(e, "0");
  }
  e.Dispose();
}

}  // namespace

// Both overloads only wrap their source in a callback, so a map from a file and one from a stream
// go through the same steps in LoadMapFrom. The position, number and last text arguments are
// ignored here.
bool TGameState::LoadMap(std::string_view source, float, float, int, std::string_view) {
  const std::string location(source);
  return LoadMapFrom([&](TMap& map, std::string* error) { return map.Load(location, error); }, location);
}

bool TGameState::LoadMap(TStream& source, std::string_view name) {
  return LoadMapFrom([&](TMap& map, std::string* error) { return map.Load(source, error); }, name);
}

// The old map is disposed before the new one is read, so a failed read leaves an empty map and not
// the previous one. The order after that matters: dynamic groups are removed before PostLoad,
// settings and game mode come before the map script, and OnMapStart is sent last, when loading has
// ended. Returns false only when the map itself cannot be read; a missing picture, music or script
// is passed over.
bool TGameState::LoadMapFrom(const std::function<int(TMap&, std::string*)>& load, std::string_view name) {
  auto& host = GameStateHost();
  if (!IsServerProcess()) host.RenderLoading("Loading Map ...");
  // Must come before CurrentMap is set, because DisposeMap replaces _map with a new object.
  DisposeMap();
  // The world's collision, sight and path questions go to the match's map.
  CurrentMap = _map;
  Log("Loading map '" + std::string(name) + "'.", 3);
  if (GameEngine) GameEngine->CancelAllTutorials();
  _loadingMap = 1;
  SetCameraTarget(nullptr, 0);
  PositionCamera(0, 0);
  _requireMasterStats = 0;

  // Players stay; every other entity leaves the list.
  std::vector<EntityRef> players;
  for (const EntityRef& e : EntityList.Items()) {
    if (IsKindOf(*e, "TPlayer")) players.push_back(e);
    else EntityList.Remove(e.get());
  }

  Log("Loading internal map ...", 3);
  TVirtualMachine::Processes().clear();
  NextDynamicID = 0;
  std::string error;
  const bool loaded = load(*_map, &error) != 0;
  // Recorded even when the read failed. The identifier drops the maps folder whatever its case, so
  // "pak::Bin\Maps\Foo.map" becomes "Foo.map"; other names are kept whole.
  _mapURL = std::string(name);
  _mapUID = _mapURL;
  if (_mapUID.size() >= MAPS_PREFIX.size() && ToLower(_mapUID.substr(0, MAPS_PREFIX.size())) == MAPS_PREFIX)
    _mapUID = _mapUID.substr(MAPS_PREFIX.size());
  if (!loaded) {
    // Nothing of a map that could not be read runs: the network game ends
    // the match (a client goes back to the menu, a server stops).
    Log("Unable to load map '" + std::string(name) + "': " + error, 1);
    _loadingMap = 0;
    if (!IsServerProcess()) host.FinishRenderLoading();
    return false;
  }

  Log("Calculating dynamic paths ...", 3);
  // The choice is random, so it is made on the server alone; machines drawing for themselves could
  // end up with different paths.
  if (IsServerRole()) {
    CalculateDynamicPaths();
    CullDynamicPaths();
  }

  Log("Loading map settings ...", 3);
  // Every map starts with the common score it names (a damaged file's
  // negative value counts as 0).
  _score = std::max(0, _map->StartScore);
  TNetworkClient::IntroDelay = _map->IntroDelay;
  TNetworkClient::SpawnTime = _map->SpawnTime;

  Log("Loading background and audio ...", 3);
  // The map names these: they are taken from the game's content only.
  auto content = [](const std::string& location, const char* what) {
    // An empty name is normal and passes without a log entry. A name outside the content is
    // refused with one, and a missing file just gives false.
    if (location.empty()) return false;
    if (IsContentLocation(location)) return ScriptFileExists(location);
    Log("Refused map " + std::string(what) + " '" + location + "': not in the game's archives or content.", 1);
    return false;
  };
  if (content(_map->BackgroundPath, "background")) _backgroundImage = LoadImage(_map->BackgroundPath, -1);
  // Music that is already the current one, compared without regard to case, is left playing
  // instead of being started again.
  if (content(_map->BGMPath, "music") && ToLower(_map->BGMPath) != ToLower(BGMURL)) PlayBGM(_map->BGMPath);

  Log("Loading game mode script ...", 3);
  ChangeGameMode(_map->GameModeName);
  // Needed although ResetGameMode sets the same flag: that ran during DisposeMap, when _map was
  // still a new, empty map.
  _pickupDropsEnabled = _map->ZombiesDropPickups;

  Log("Checking for map script ...", 3);
  if (!_map->ScriptPath.empty()) {
    const std::string script = _map->ScriptPath;
    Log("Compiling map script '" + script + "'.", 3);
    if (!TGameMode::IsArchiveScript(script)) {
      Log("Refused map script '" + script + "': not a script (\".mc\") of the game's or a mod's archive (\"pak::\").", 1);
    } else if (!ScriptFileExists(script)) {
      Log("Unable to compile map script '" + script + "', file dosen't exist.", 1);
    } else {
      const int start = MilliSecs();
      try {
        // Failure comes in two forms, a null result with the compiler's error text or a read
        // exception. In both cases _mapScript stays null, no process or thread is created, and the
        // map runs without a script.
        _mapScript = TCompiler::Compile(script);
        if (!_mapScript)
          Log("Unable to compile map script '" + _mapURL + "', the following errors occured;\n\n" + TCompiler::GetError(), 1);
      } catch (const TStreamReadException& e) {
        Log("Unable to compile map script '" + script + "', " + e.what(), 1);
      }
      if (_mapScript) {
        _mapScriptProcess = TVirtualMachine::CreateProcess(_mapScript);
        if (_mapScriptProcess) _mapScriptThread = _mapScriptProcess->CreateThread();
      }
      Log("Finished compiling in " + std::to_string(MilliSecs() - start) + "ms.", 3);
    }
  }

  Log("Invoking OnMapStart event ...", 3);
  SetCameraBoundry(0, 0, static_cast<float>(GetMapWidth(*_map, 1)), static_cast<float>(GetMapHeight(*_map, 1)));

  if (!IsServerRole()) {
    // The server sends its networked entities; the map file's copies go.
    Log("Clearing entity list of networked entities. ..", 3);
    for (const EntityRef& e : EntityList.Items())
      if (IsKindOf(*e, "TNetworkEntity") && std::find(players.begin(), players.end(), e) == players.end()) DisposeQuietly(*e);
  }

  Log("Invoking PostLoad on all entities ...", 3);
  // Runs once the whole file is in the list and the dynamic groups are culled, so an entity can
  // look for others here. Players are left out because they did not come from the map file.
  for (const EntityRef& e : EntityList.Items())
    if (std::find(players.begin(), players.end(), e) == players.end()) e->PostLoad();

  _loadingMap = 0;
  _mapLoadTimer = MilliSecs();
  ++_mapLoadCOunter;
  if (TGameState* game = CurrentGameState()) HUDState(*game).LastPacketTime = MilliSecs();
  Log("Finished loading map.", 3);

  _lowHealthShaderOverlay = NewObject<TLowHealthShaderEntity>();
  _normalMapShaderOverlay = NewObject<TNormalMapShaderEntity>();

  for (const NetworkClientRef& c : TNetworkClient::Clients()) c->ResetState();
  _clientStateChanged = 1;
  // The server's finish ends once the next map is in.
  if (IsServerRole()) {
    _finishingMapFadeOut = 0;
    _doNotUpdate = 0;
  }
  if (!IsServerProcess()) host.FinishRenderLoading();

  // Sent only now, not where the log above mentions it: the script thread exists, _loadingMap is
  // 0, and on the server updates are running again.
  InvokeScriptEvent("OnMapStart");
  // Statistics go up at the end of every map, not only from the menus.
  TGameInfo::UploadStats();
  if (GameEngine) GameEngine->ResetDelta();
  return true;
}

// Takes the match back to an empty map. Flying score is settled while its notices still exist,
// then entities are disposed, and only after that are the lists cleared. At the end _map is a new
// object rather than null, and ResetGameMode relies on that to read its defaults. The score itself
// is not reset here.
void TGameState::DisposeMap() {
  Log("Unloading map...", 3);
  NextObjectiveID = 0;
  TNetwork::ClearSnapshots();
  // The references to the local player are dropped first, so they do not point at a disposed
  // entity afterwards.
  if (TNetwork::LocalClient) TNetwork::LocalClient->_player.reset();
  TNetwork::LocalPlayer.reset();
  // Coins and XP still flying to the score would be lost with the map.
  for (const EntityRef& e : EntityList.Items())
    if (auto* notice = dynamic_cast<TScoreNotice*>(e.get())) notice->SettleNow();
  for (const EntityRef& e : EntityList.Items())
    if (!e->Disposed) DisposeQuietly(*e);
  for (EntityRef* overlay : {&_lowHealthShaderOverlay, &_normalMapShaderOverlay, &_bloomShaderOverlay}) {
    if (*overlay && !(*overlay)->Disposed) (*overlay)->Dispose();
    overlay->reset();
  }
  if (_gameMode) {
    _gameMode->Dispose();
    _gameMode.reset();
  }
  if (GameEngine) GameEngine->ClearFlags();
  EntityList.Clear();
  ProjectileTargetList.Clear();
  RenderEntityList.Clear();
  // The actors keep lists of their own.
  PlayerList().clear();
  ResetZombieLists();
  // A panel left open belongs to a machine of the map that goes.
  TInGameUI::Active().reset();
  ClearEffectPools();
  ClearDecals();
  ClearShaderEntityList();
  ClearObjectives();
  // Released in the reverse order of creation: thread, process, then the compiled script.
  _mapScriptThread.reset();
  _mapScriptProcess.reset();
  _mapScript.reset();
  // A state that is going (the next one already runs) leaves the world's map alone.
  const bool current = !CurrentMap || CurrentMap == _map;
  if (_map) _map->Dispose();
  _map = std::make_shared<TMap>();
  if (current) CurrentMap = _map;
  // Taken after the notices have settled, so it includes what they added. RestartMap puts this
  // value back.
  _scoreAtStartOfMap = _score;
  _scoreToAdd = 0;
  _currentObjective.reset();
  _inventory.clear();
  _checkpointSpawnChamber.reset();
  ResetGameMode();
  _messageBoxState = 0;
  if (GameEngine) GameEngine->_inputDisabled = 0;
  // When a finish is in progress, the fade moves to its last phase with a fresh timer.
  // UpdateMapFadeOut then releases the game one interval later, unless LoadMapFrom has already
  // done so on the server.
  if (_finishingMapFadeOut == 1) {
    _finishingMapFadeAlpha = 0;
    _finishingMapFadeTimer = MilliSecs();
    _finishingMapFadeDir = 2;
  }
}

// Undoes what a game mode or map script may have switched, so that nothing carries over to the
// next map.
void TGameState::ResetGameMode() {
  _showScoreHud = 1;
  _objectiveHudText.clear();
  _alwaysRespawn = 0;
  _showRemotePlayerStatsHUD = 1;
  _manualSpawning = 0;
  _manualDeathScreen = 0;
  _drawPlayerCompassPips = 1;
  _drawZombieCompassPips = 0;
  _drawPlayerHUD = 1;
  _useRandomSpawning = 0;
  _pickupDropsEnabled = _map ? _map->ZombiesDropPickups : 0;
  _weaponsDisabled = 0;
  _localCompassTarget.reset();
  ResetDefaultWeapon();
  // A map's script may have changed it: back to the value of the start.
  if (GameEngine) GameEngine->Config().Game_FriendlyFire = GameEngine->OriginalFriendlyFire;
  std::fill(std::begin(ProfileSlotEnabled), std::end(ProfileSlotEnabled), 1);
  _isPVP = 0;
}

// Draws a random set of groups to remove, adding groups until no further one fits. Names are
// lowered and collected once each, so "Path1" and "path1" are one group. Suppose groups a, b and c
// exist and an entity of a excepts b: if b is drawn first, a is blocked and the result is b and c.
void TGameState::CalculateDynamicPaths() {
  std::vector<std::string> groups;
  for (const EntityRef& e : EntityList.Items()) {
    if (e->DynamicGroup.empty()) continue;
    const std::string g = ToLower(e->DynamicGroup);
    if (std::find(groups.begin(), groups.end(), g) == groups.end()) groups.push_back(g);
  }
  std::vector<std::string> chosen;
  while (chosen.size() < groups.size()) {
    bool any = false;
    for (const std::string& g : groups)
      if (std::find(chosen.begin(), chosen.end(), g) == chosen.end() && CanWeAddGroup(g, chosen)) any = true;
    // This check ends the loop when the remaining groups are all blocked; without it the random
    // draw would go on for ever.
    if (!any) break;
    // Drawn from all groups, including those already chosen or blocked. Such a draw adds nothing
    // and the loop tries again.
    const std::string& pick = groups[static_cast<size_t>(Rand(0, static_cast<int>(groups.size()) - 1))];
    if (std::find(chosen.begin(), chosen.end(), pick) == chosen.end() && CanWeAddGroup(pick, chosen)) chosen.push_back(pick);
  }
  DynamicPathList = chosen;
}

// Only entities of the group being added are asked for their exceptions, so the order of the draw
// matters. If a excepts b but b does not except a, then b first keeps a out, while a first still
// lets b in.
int TGameState::CanWeAddGroup(std::string_view group, const std::vector<std::string>& chosen) {
  const std::string g = ToLower(group);
  int ok = 1;
  EntityList.ForEachRaw([&](const TEntity& e) {
    // The walk cannot be stopped from inside, so after the first conflict the remaining entities
    // are passed over.
    if (!ok || e.ExceptDynamicGroups.empty() || ToLower(e.DynamicGroup) != g) return;
    for (const std::string& part : SplitString(e.ExceptDynamicGroups, ","))
      if (std::find(chosen.begin(), chosen.end(), ToLower(part)) != chosen.end()) ok = 0;
  });
  return ok;
}

// Being chosen means being removed: with b and c in the list, only the entities of a stay.
// Entities without a group are never touched.
void TGameState::CullDynamicPaths() {
  for (const EntityRef& e : EntityList.Items()) {
    if (e->DynamicGroup.empty()) continue;
    const std::string g = ToLower(e->DynamicGroup);
    if (std::find(DynamicPathList.begin(), DynamicPathList.end(), g) != DynamicPathList.end()) DisposeQuietly(*e);
  }
}

// Starts the finish in phase 0 and halts updates through _doNotUpdate. They resume when phase 2
// runs out or when the server has loaded the next map.
void TGameState::FinishMap() {
  _finishingMapFadeOut = 1;
  _finishingMapFadeAlpha = 0;
  _finishingMapFadeTimer = MilliSecs();
  _finishingMapFadeDir = 0;
  _doNotUpdate = 1;
  _noNextMapLogged = 0;
  StopBGM();
}

// Ticked rather than drawn, so that a client whose HUD skips frames (or
// draws none) still gets its map back once the next one is in.
void TGameState::UpdateMapFadeOut() {
  // The fade has three phases held in _finishingMapFadeDir: 0 counts one interval, 1 stays black
  // without a time limit, and 2, set by DisposeMap, counts one more interval and ends the finish.
  if (_finishingMapFadeOut != 1) return;
  const int now = MilliSecs();
  const int elapsed = now - _finishingMapFadeTimer;
  // Half an interval gives 0.5. The clamp holds the value at 1 during phase 1, where the timer is
  // not restarted.
  _finishingMapFadeAlpha = std::clamp(static_cast<float>(elapsed) / FINISH_MAP_FADE_INTERVAL, 0.0f, 1.0f);
  if (elapsed <= FINISH_MAP_FADE_INTERVAL) return;
  if (_finishingMapFadeDir == 2) {
    _finishingMapFadeOut = 0;
    _doNotUpdate = 0;
    _finishingMapFadeAlpha = 0;
  } else if (_finishingMapFadeDir == 1) {
    // Black until the server's change arrives (it goes to the hub without a next map).
    if (_map->NextMapPath.empty() && !_noNextMapLogged) {
      Log("Returning to menu due to no next map...", 3);
      // Keeps the message to one per finish, since this branch is reached on each tick; FinishMap
      // clears the flag.
      _noNextMapLogged = 1;
    }
  } else {
    _finishingMapFadeTimer = now;
    _finishingMapFadeDir = 1;
  }
}

// Draws only in phase 1, as a full black cover. Colour and alpha are saved and put back, because
// whatever is drawn next uses the same graphics state.
void TGameState::RenderMapFadeOutHUD() {
  if (_finishingMapFadeOut != 1 || _finishingMapFadeDir != 1) return;
  auto g = CurrentGraphics();
  if (!g) return;
  int r, gr, b;
  g->GetColor(r, gr, b);
  const float alpha = GetAlpha();
  SetAlpha(1);
  g->SetColor(0, 0, 0);
  // The projection in force, whichever resolution the HUD left behind.
  g->DrawRect(0, 0, g->VirtualWidth() + 1, g->VirtualHeight() + 1);
  g->SetColor(r, gr, b);
  SetAlpha(alpha);
}

void TGameState::RestartMap() {
  if (!IsServerRole()) return;
  // Cleared so that UpdateMapRestart has to see everyone dead again and wait anew before another
  // restart.
  _newMapLoadTimer = 0;
  _score = _scoreAtStartOfMap;
  auto& host = GameStateHost();
  host.ChangeMap(host.CurrentMapName());
}

// Restarts the map once every player is dead. Someone must have spawned before, and the spawn time
// since the server's start must be over, or an empty beginning would look like a defeat. Manual
// spawning turns the whole check off.
void TGameState::UpdateMapRestart() {
  const auto clients = GameStateHost().Clients();
  if (clients.empty() || _manualSpawning != 0) return;
  int alive = 0, spawned = 0;
  for (const auto& c : clients) {
    alive += c.HasPlayer;
    spawned += c.HasSpawned;
  }
  const int start = TNetwork::ServerStartTime;
  const int now = MilliSecs();
  if (alive == 0 && spawned > 0 && now - start > _map->SpawnTime) {
    // 0 means no countdown is running. The first tick sets the time, for example 65000 at 60000
    // with a delay of 5000, and later ticks compare with it. A player coming back to life resets
    // it to 0.
    if (_newMapLoadTimer == 0) _newMapLoadTimer = now + _introDelay;
    else if (TimeReached(now, _newMapLoadTimer) && IsServerRole()) RestartMap();
  } else {
    _newMapLoadTimer = 0;
  }
}

// Brings dead players back at the checkpoint on the server. Type 0 revives them while others still
// live, type 1 only when nobody does, and any other type revives no one.
void TGameState::UpdateCheckpoint() {
  if (!_checkpointSpawnChamber || !IsServerRole()) return;
  const auto clients = GameStateHost().Clients();
  const int now = MilliSecs();
  bool allDead = true, ready = true;
  for (const auto& c : clients) {
    if (c.HasPlayer) allDead = false;
    else if (now - c.DeadTimer < CHECKPOINT_RESPAWN_DELAY) ready = false;
  }
  if (!ready || !(_checkpointSpawnType == 0 || (_checkpointSpawnType == 1 && allDead))) return;
  auto chamber = std::dynamic_pointer_cast<TSpawnChamber>(_checkpointSpawnChamber);
  if (!chamber) return;
  const int price = chamber->InteractPrice;
  for (const auto& c : clients) {
    // The price is checked against the score left at that moment. At a price of 400 and a score of
    // 1000, two players return and the third, facing 200, stays dead until the score suffices.
    if (c.HasPlayer || !(price == 0 || price <= _score)) continue;
    // A client that has left, or a spawn the player maker refused, costs nothing.
    if (!chamber->SpawnClient(TNetworkClient::FindByID(c.Id), nullptr)) continue;
    if (price != 0) _score -= price;
    Log("Player " + std::to_string(c.Id) + " spawned at checkpoint ID:" + std::to_string(_checkpointSpawnChamber->UniqueID) + ".", 3);
  }
}
