#include "game/GameState.h"

#include <algorithm>
#include <cstdlib>

#include "game/InGameUI.h"
#include "core/Engine.h"
#include "core/GraphicsSetup.h"
#include "core/Input.h"
#include "core/Log.h"
#include "core/Services.h"
#include "net/Network.h"
#include "net/NetworkHooks.h"
#include "platform/Clock.h"
#include "platform/Graphics.h"
#include "net/GameInfo.h"
#include "net/Profile.h"
#include "game/ChatWindow.h"
#include "game/Fodder.h"
#include "game/GameStateHost.h"
#include "game/HUD.h"
#include "game/Overlays.h"
#include "game/Zombie.h"
#include "game/ZombieSpawn.h"
#include "ui/Menu.h"
#include "game/MapRestart.h"
#include "game/MessageBox.h"
#include "world/Camera.h"
#include "world/MapFunctions.h"

RF_REGISTER(TGameState) {
  t.Field("_mapURL", &TGameState::_mapURL);
  t.Field("_score", &TGameState::_score);
  t.Field("_difficultyCurve", &TGameState::_difficultyCurve);
  t.Field("_maximumZombies", &TGameState::_maximumZombies);
  t.Field("_maximumFodderZombies", &TGameState::_maximumFodderZombies);
  t.Field("_interactableText", &TGameState::_interactableText);
}


namespace {
const TGameState* RestartRequestedFor = nullptr;
}  // namespace

void RequestMapRestart(const TGameState& game) { RestartRequestedFor = &game; }
int MapRestartRequested(const TGameState& game) { return RestartRequestedFor == &game ? 1 : 0; }
int TakeMapRestartRequest(const TGameState& game) {
  if (RestartRequestedFor != &game) return 0;
  RestartRequestedFor = nullptr;
  return 1;
}

TGameState* CurrentGameState() {
  if (!GameEngine || !GameEngine->_state) return nullptr;
  return dynamic_cast<TGameState*>(GameEngine->_state.get());
}

namespace {

const TGameINIFile* Settings() { return GameEngine ? &GameEngine->Config() : nullptr; }

int ClientCount() { return GameStateHost().ClientCount(); }

// The HUD's frame, faded out under a cut-scene.
void RenderHUDLayer(TGameState& game) {
  const float before = GetGlobalAlpha();
  if (game._inCutscene == 1) SetGlobalAlpha(1 - game._cutsceneAlpha);
  RenderInternalHUD(game);
  SetGlobalAlpha(before);
}

// The layer above the HUD: cut-scene bars, in-game menus and chat.
void RenderTopLayer(TGameState& game) {
  if (!HUDDraws()) return;
  RenderCutscene(game);
  const float before = GetGlobalAlpha();
  if (game._inCutscene == 1) SetGlobalAlpha(1 - game._cutsceneAlpha);
  // The menus first: the chat fades with the layer alpha they settle this frame.
  RenderMenuHUD(game);
  RenderChatWindow(game);
  SetGlobalAlpha(before);
}

}  // namespace

TGameState::TGameState() {
  const int now = MilliSecs();
  _inGameStart = now;
  _map = std::make_shared<TMap>();
  _mapLoadTimer = now;
  _heartbeatTimer = now;
  _fadeOutObjectiveTimer = now;
  _finishingMapFadeTimer = now;
  _masterStatsTimer = now - 600000;
  LoadMedia();
  FlushKeys();
  if (IsServerProcess()) {
    const int port = Settings()->Game_Port;
    if (!GameStateHost().Listen(port)) {
      if (Settings()->Game_ServerLobby == 1) {
        GameEngine->_close = 1;
      } else {
        Log("Unable to open listening port.\n\nPort is possibly already in use?", 0);
      }
    }
    RegisterServer();
  }
  _inGameStart = MilliSecs();
  TMenuScreen::DeactivateActive(0);
}

int TGameState::IsServerProcess() const { return Settings() && Settings()->Game_IsServer == 1 ? 1 : 0; }

int TGameState::IsServerRole() const {
  return Services().Network ? Services().Network->IsServer() : IsServerProcess();
}

void TGameState::LoadMedia() {
  // The HUD's shared media join with the HUD; nothing to load before it.
}

int TGameState::Update() {
  // A client that cannot run the match's rules would read the server's
  // state block wrongly: it leaves for the menu with the reason.
  if (!IsServerProcess() && _gameMode && _gameMode->CompileFailed) {
    const std::string reason = "Unable to run the server's game mode '" + _gameMode->URL + "', disconnected.";
    Log(reason, 1);
    auto self = weak_from_this().lock();  // the menu replaces this state
    TNetwork::Close();
    NetworkMenus().ShowError(TNetworkError{0, reason});
    return 0;
  }
  _gameModeChanged = 0;
  _map->TargetLightPercentage = 1.0f;
  _interactableText.clear();
  SetCameraBoundry(0, 0, static_cast<float>(GetMapWidth(*_map, 1)), static_cast<float>(GetMapHeight(*_map, 1)));
  _backgroundX += _map->BackgroundSpeedX;
  _backgroundY += _map->BackgroundSpeedY;
  if (_doNotUpdate != 1) _map->Update();
  InvokeScriptEvent("OnTick");
  UpdateGameModeAI();
  TInGameUI::UpdateActive();
  if (!IsServerProcess()) UpdateHUD(*this);
  TMenuScreen::UpdateActive();
  // A step above may have switched state (a disconnect, a menu).
  if (CurrentGameState() != this) return 0;
  // The menu's update leaves the window resolution behind; the camera,
  // which clamps with the drawing width, runs after this tick.
  if (Settings()) EmulateResolution(Settings()->Graphics_GameWidth, Settings()->Graphics_GameHeight, 0);
  UpdateMapRestart();
  if (TakeMapRestartRequest(*this)) {
    RestartMap();
    if (CurrentGameState() != this) return 0;
  }
  UpdateCheckpoint();
  if (_finishingMapFadeOut == 1 && IsServerRole()) {
    // The server changes once per FinishMap; the fade is the clients'.
    // No next map: back to the hub. Bare names only: ChangeMap adds folder and extension.
    std::string next = _map->NextMapPath.empty() ? std::string("hub.map") : _map->NextMapPath;
    const size_t slash = next.find_last_of("\\/");
    if (slash != std::string::npos) next = next.substr(slash + 1);
    const size_t dot = next.find_last_of('.');
    if (dot != std::string::npos) next = next.substr(0, dot);
    _finishingMapFadeOut = 0;
    GameStateHost().ChangeMap(next);
    _doNotUpdate = 0;
  }
  if (!IsServerRole()) UpdateMapFadeOut();
  const bool panelOpen = TInGameUI::AnyActive();
  if (!IsServerProcess() && !GetCameraTarget() && !(GameEngine && GameEngine->_inputDisabled)) {
    const float dx = BindedKeyDown("right") - BindedKeyDown("left");
    const float dy = BindedKeyDown("down") - BindedKeyDown("up");
    if (dx != 0 || dy != 0) PositionCamera(GetCameraX() + 3 * dx, GetCameraY() + 3 * dy);
  }
  // A panel takes "escape" itself; the press is used up here all the same,
  // so that it does not open the pause menu once the panel has gone.
  const bool escape = !IsServerProcess() && BindedKeyHit("escape");
  if (escape && !panelOpen) {
    if (_chatWindowInvisible) {
      TSubMenuRequest pause;
      Services().States->ToggleSubMenu(pause, 0);
    } else {
      _chatWindowInvisible = 1;
      if (GameEngine) GameEngine->_inputDisabled = 0;
    }
  }
  if (!IsServerProcess()) UpdateMessageBox(*this);
  // Asked again at the next update until the master is there to be asked:
  // a server that loads its map before its master connects would otherwise
  // show no totals for the whole refresh interval.
  if (_requireMasterStats == 1 && MilliSecs() - _masterStatsTimer > MASTER_STATS_REFRESH_INTERVAL &&
      TGameInfo::RetrieveTotalStats())
    _masterStatsTimer = MilliSecs();
  return 0;
}

int TGameState::Render() {
  auto g = CurrentGraphics();
  if (g) {
    g->SetClsColor(0, 0, 0);
    g->Cls();
  }
  auto& host = GameStateHost();
  if (!host.FirstStateArrived()) {
    host.RenderLoading("Syncing...");
    return 0;
  }
  if (_map->NightTime) _map->GenerateLighting();
  RenderParallax(*this);
  _map->Render();
  if (_map->NightTime) _map->RenderLighting();
  return 0;
}

int TGameState::RenderNormalMap() {
  if (!GameStateHost().FirstStateArrived()) return 0;
  for (auto& layer : _map->Layers)
    if (layer) layer->Render(*_map, 1);
  return 0;
}

int TGameState::RenderHUD() {
  if (!GameStateHost().FirstStateArrived()) return 0;
  RenderHUDLayer(*this);
  return 0;
}

int TGameState::RenderOnTop() {
  RenderTopLayer(*this);
  return 0;
}

int TGameState::Deactivate() {
  TakeMapRestartRequest(*this);
  DisposeMap();
  if (CurrentMap == _map) CurrentMap.reset();
  GameStateHost().IncStat("game::play_time", static_cast<float>(MilliSecs() - _inGameStart));
  return 0;
}

void TGameState::UpdateDifficultyCurve(int level) {
  const float players = static_cast<float>(ClientCount());
  const float curve = static_cast<float>(level) * (1.0f + CURVE_MULTIPLIER_PER_PLAYER * (players - 1.0f));
  _difficultyCurve = curve;
  const float over = std::max(0.0f, curve - 1.0f);
  const float c = curve + over * 0.5f;
  _maximumZombies = static_cast<int32_t>(std::min(static_cast<float>(TOTAL_MAXIMUM_ZOMBIES_AT_ONCE), MAXIMUM_ZOMBIES_AT_ONCE * c));
  _maximumFodderZombies =
      static_cast<int32_t>(std::min(static_cast<float>(TOTAL_MAXIMUM_FODDER_ZOMBIES_AT_ONCE), MAXIMUM_FODDER_ZOMBIES_AT_ONCE * c));
  const float derived = curve - over * SPEED_CURVE_MULTIPLIER;
  _difficultyCurveSpeed = derived;
  _difficultyCurveHealth = derived;
  _zombieSpawnSpeedCurve = derived;
}

void TGameState::UpdateGameModeAI() {
  if (!IsServerRole()) return;
  if (_map->SpawnFodderZombies == 1) TFodderZombie::SpawnFodderZombies();
  if (_map->SpawnZombies == 1) {
    if (_map->SpawnGroundZombies == 1 || _map->SpawnCeilingZombies == 1) TZombie::SpawnFromGround();
    TZombieZone::SpawnZombies();
  }
  bool changed = _currentObjective != _oldObjective;
  for (const ObjectiveRef& o : ObjectiveList) {
    if (o && o->Changed == 1) {
      o->Changed = 0;
      changed = true;
    }
  }
  if (changed || _inventoryChanged == 1 || _clientStateChanged == 1) {
    Log("Objective's have changed, resyncing game state ...", 3);
    GameStateHost().BroadcastState(*this);
  }
  _oldObjective = _currentObjective;
  _inventoryChanged = 0;
  _clientStateChanged = 0;
}

void TGameState::InvokeScriptEvent(std::string_view name, std::span<const TRuntimeValue> arguments) {
  if (!IsServerProcess()) SendLocalAchievementStat(name, arguments);
  // Hold references: a handler may change the mode or the map script.
  if (auto mode = _gameMode) mode->InvokeScriptEvent(name, arguments);
  if (auto thread = _mapScriptThread) DeliverScriptEvent(*thread, name, arguments);
}

void TGameState::InvokeScriptEvent(std::string_view name, std::span<const TScriptArg> arguments) {
  if (!IsServerProcess() && LocalProfile()) {
    // The achievements keep values of their own: made only for them.
    std::vector<TRuntimeValue> values(arguments.size());
    for (size_t i = 0; i < arguments.size(); ++i) {
      values[i].DataType = arguments[i].DataType;
      values[i].IntegerValue = arguments[i].IntegerValue;
      values[i].FloatValue = arguments[i].FloatValue;
      values[i].ObjectValue = arguments[i].ObjectValue;
    }
    SendLocalAchievementStat(name, values);
  }
  if (auto mode = _gameMode) mode->InvokeScriptEvent(name, arguments);
  if (auto thread = _mapScriptThread) DeliverScriptEvent(*thread, name, arguments);
}

void TGameState::ChangeGameMode(std::string_view location) {
  if (_gameMode) {
    _gameMode->Dispose();
    _gameMode.reset();
  }
  auto mode = std::make_shared<TGameMode>();
  _gameMode = mode;
  mode->Load(location);
  _gameModeChanged = 1;
}

void TGameState::UpdateServerInfo() {
  const int clients = ClientCount();
  if (IsServerProcess()) {
    const int now = MilliSecs();
    if (TimeReached(now, _heartbeatTimer) && now != _heartbeatTimer) {
      RegisterServer();
      _heartbeatTimer = now + HEARTBEAT_INTERVAL;
    }
    if (clients != _lastConnectedClientCount || _mapURL != _lastMapURL) {
      RegisterServer();
      _lastConnectedClientCount = clients;
      _lastMapURL = _mapURL;
    }
  }
  _maximumClientsConnected = std::max(_maximumClientsConnected, clients);
  if (IsServerProcess() && clients == 0 && _maximumClientsConnected > 0 && Settings()->Game_CloseOnNoClients == 1) {
    Log("Server closing down, no players online.", 3);
    // The loop ends as by SIGTERM: the state is still running this update.
    if (GameEngine) GameEngine->_close = 1;
  }
}

void TGameState::RegisterServer() {
  if (!IsServerProcess()) return;
  const TGameINIFile& cfg = *Settings();
  TServerAdvert advert;
  advert.Name = cfg.Game_ServerName;
  advert.Map = _mapURL.empty() ? cfg.Game_StartMap : _mapURL;
  advert.Lobby = cfg.Game_ServerLobby;
  advert.Clients = ClientCount();
  advert.MaxPlayers = 4;
  advert.Port = cfg.Game_Port;
  advert.Password = cfg.Game_Password;
  advert.DoNotAdvertise = cfg.Game_DoNotAdvertise;
  advert.Dedicated = cfg.Game_CloseOnNoClients == 0 ? 1 : 0;
  GameStateHost().RegisterServer(advert);
}
