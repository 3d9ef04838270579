// The state that runs a match, on the server and on every client alike: the
// map, the game mode and the map script, objectives, the common score and
// inventory, the difficulty values actors read, and the script-event fan-out.
// The current one is the engine's state cast to TGameState (menus may be
// current instead, so callers check):
//
//   if (auto game = CurrentGameState()) game->InvokeScriptEvent("OnZombieKilled", args);
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Image.h"
#include "core/Sound.h"
#include "core/State.h"
#include "script/VirtualMachine.h"
#include "game/GameMode.h"
#include "world/Map.h"

class TGameState : public TState {
  RF_CLASS(TGameState, TState)
 public:
  static constexpr float START_DIFFICULTY_CURVE = 1.0f;
  static constexpr float CURVE_MULTIPLIER_PER_PLAYER = 0.5f;
  static constexpr int MAXIMUM_ZOMBIES_AT_ONCE = 3;
  static constexpr int MAXIMUM_FODDER_ZOMBIES_AT_ONCE = 5;
  static constexpr int TOTAL_MAXIMUM_ZOMBIES_AT_ONCE = 30;
  static constexpr int TOTAL_MAXIMUM_FODDER_ZOMBIES_AT_ONCE = 35;
  static constexpr float SPEED_CURVE_MULTIPLIER = 0.9f;
  static constexpr float HEALTH_CURVE_MULTIPLIER = 0.9f;
  static constexpr float SPAWN_SPEED_CURVE_MULTIPLIER = 0.9f;
  static constexpr float DIFFICULTY_CURVE_SLOPE = 0.95f;
  static constexpr float DIFFICULTY_CURVE_SLOPE_FALLOFF = 0.01f;
  static constexpr float DIFFICULTY_CURVE_SLOPE_MIN = 0.3f;
  static constexpr int MASTER_STATS_REFRESH_INTERVAL = 300000;
  static constexpr int SURVIVOR_CLIENT_ID = 4;
  static constexpr int HEARTBEAT_INTERVAL = 300000;
  static constexpr int CHECKPOINT_RESPAWN_DELAY = 2500;

  // A server also starts listening and advertises itself; a port it cannot
  // open is fatal, except in lobby mode where the process ends quietly.
  TGameState();

  int Update() override;
  int Render() override;
  int RenderNormalMap() override;
  int RenderHUD() override;
  int RenderOnTop() override;
  // Disposes the map and books the play time; not the base's shader clean-up.
  int Deactivate() override;

  virtual void UpdateGameModeAI();
  virtual void UpdateDifficultyCurve(int level);
  // Raises an event to the achievement scripts (client), the game mode and
  // the map script, synchronously; a handler still running loses it.
  virtual void InvokeScriptEvent(std::string_view name, std::span<const TRuntimeValue> arguments = {});
  void InvokeScriptEvent(std::string_view name, std::initializer_list<TRuntimeValue> arguments) {
    InvokeScriptEvent(name, std::span<const TRuntimeValue>(arguments.begin(), arguments.size()));
  }
  // The game's own events, with their arguments made as records (TScriptArgs).
  void InvokeScriptEvent(std::string_view name, std::span<const TScriptArg> arguments);
  virtual void ChangeGameMode(std::string_view location);
  virtual void UpdateServerInfo();
  virtual void RegisterServer();
  static void LoadMedia();

  // Gameplay event hooks: each books the local player's statistic when the
  // local player caused it and raises the script event of that meaning.
  // Absent objects are allowed and left out of the script's arguments.
  virtual void InventoryAdd(const EntityRef& pickup, const EntityRef& player);
  virtual void InventoryRemove(const EntityRef& pickup);
  virtual void OnPlayerSpawned(const ObjectRef& client, const ObjectRef& reviver);
  virtual void OnPlayerShoot(const ObjectRef& client, const ObjectRef& weapon);
  virtual void OnPickupItem(const ObjectRef& client, const EntityRef& pickup);
  virtual void OnPickupWeapon(const ObjectRef& client, const ObjectRef& weapon);
  virtual void OnPlayerPickupHealth(const ObjectRef& client, float amount);
  virtual void OnPlayerPickupCoin(const ObjectRef& client, int amount);
  virtual void OnPlayerPickupArmour(const ObjectRef& client, float amount);
  virtual void OnPickupWeaponModifier(const ObjectRef& client, const ObjectRef& modifier);
  virtual void OnZombieKilled(const ObjectRef& weapon, const EntityRef& zombie, int kind);
  virtual void OnRicochetZombieKill(const EntityRef& zombie, const ObjectRef& weapon, int kind);
  virtual void OnZombieSpawned(const EntityRef& zombie);
  virtual void OnDisposeOffscreenZombie(const EntityRef& zombie);
  virtual void OnZombieExploded(const ObjectRef& weapon, const ObjectRef& victims);
  virtual void OnDestroyObject(const EntityRef& object, const ObjectRef& weapon);
  virtual void OnProjectileDaisyChain(const ObjectRef& weapon, const ObjectRef& targets);
  virtual void OnZombieDamaged(const ObjectRef& weapon, const EntityRef& zombie, int kind, float damage);
  virtual void OnPlayerKilled(const ObjectRef& client, const ObjectRef& weapon, const EntityRef& zombie);
  virtual void OnPlayerDamaged(const ObjectRef& client, float damage, const ObjectRef& weapon, const EntityRef& zombie);
  virtual void OnPlayerMoved(const ObjectRef& client, float dx, float dy);
  virtual void OnZombieIgnited(const ObjectRef& weapon, const EntityRef& zombie);
  virtual void OnZombieFrozen(const ObjectRef& weapon, const EntityRef& zombie);
  virtual void OnBulletPenetration(const ObjectRef& weapon, const EntityRef& projectile, const std::vector<EntityRef>& targets);
  // The game-state block the server sends in snapshots and state-sync
  // packets. A damaged block throws TStreamReadException (the network layer
  // drops it) after applying at most the fields read so far.
  virtual void SaveState(TStream& stream, int full, int force);
  virtual void LoadState(TStream& stream, int flag = 0);
  virtual void SaveMapScriptState(TStream& stream);
  virtual void LoadMapScriptState(TStream& stream);

  // "script::Name" raises the event Name with the source; otherwise every
  // entity named by a ";"-separated part is triggered, once per part.
  virtual void TriggerEvent(std::string_view target, const EntityRef& source);

  // Map lifecycle. LoadMap replaces the map in place (the state survives);
  // only the source is used, the other arguments are the network layer's.
  // False when the map could not be read: the error is logged, the world is
  // left empty and nothing of the map (game mode, script, start) runs.
  virtual bool LoadMap(std::string_view source, float x = 0, float y = 0, int flag = -1, std::string_view text = {});
  virtual bool LoadMap(TStream& source, std::string_view name);
  virtual void DisposeMap();
  virtual void CalculateDynamicPaths();
  virtual int CanWeAddGroup(std::string_view group, const std::vector<std::string>& chosen);
  virtual void CullDynamicPaths();
  virtual void ResetGameMode();
  virtual void FinishMap();
  virtual void RestartMap();
  static constexpr int FINISH_MAP_FADE_INTERVAL = 1000;
  // The end-of-map fade on a client: phase 1 covers the screen in black
  // until the next map is in; phases 0 and 2 draw nothing.
  virtual void RenderMapFadeOutHUD();

  // Timing
  int32_t _inGameStart = 0;
  // Map
  MapRef _map;
  std::string _mapURL, _mapUID, _lastMapURL;
  ImageRef _backgroundImage;
  SoundRef _bgmSound;
  float _backgroundX = 0, _backgroundY = 0;
  // Map script
  TCompiledScriptPtr _mapScript;
  TScriptProcessPtr _mapScriptProcess;
  TScriptThreadPtr _mapScriptThread;
  // Score
  int32_t _scoreAtStartOfMap = 0, _score = 0, _scoreToAdd = 0;
  // Restart and map loading
  int32_t _newMapLoadTimer = 0, _introDelay = 10000, _mapLoadTimer = 0, _mapLoadCOunter = 0, _loadingMap = 0, _pathTime = 0;
  // Server info
  int32_t _heartbeatTimer = 0, _maximumClientsConnected = 0, _lastConnectedClientCount = 0;
  // Pause menu
  int32_t _showingSubMenu = 0, _menuFromSubMenu = 0, _selectedMenuItem = -1, _oldSubMenuMouseX = 0, _oldSubMenuMouseY = 0,
          _oldMenuItem = 0, _subMenuKeyDownLastState = 0, _subMenuKeyUpLastState = 0;
  float _subMenuAlpha = 0;
  // Objectives
  ObjectiveRef _oldObjective, _currentObjective, _fadeOutObjective;
  float _fadeOutObjectiveAlpha = 1.0f, _objectiveHudAlpha = 1.0f;
  int32_t _fadeOutObjectiveTimer = 0, _fadeOutObjectiveDir = 0;
  std::string _objectiveHudText;
  // Inventory (pickups the players hold in common)
  std::vector<EntityRef> _inventory;
  int32_t _inventoryChanged = 0;
  // Map end
  int32_t _finishingMapFadeOut = 0, _finishingMapFadeTimer = 0, _finishingMapFadeDir = 0, _doNotUpdate = 0;
  float _finishingMapFadeAlpha = 0;
  std::string _customChangeMapText;
  // Chat
  int32_t _chatWindowInvisible = 1, _chatScrollOffset = 0, _oldChatMessageCount = 0, _oldChatMessageFullTextHeight = 0;
  float _chatWindowAlpha = 0;
  std::string _chatInput, _oldChatMessageFullText;
  std::vector<std::string> _chatMessageLines;
  // Checkpoint
  EntityRef _checkpointSpawnChamber;
  int32_t _checkpointSpawnType = 0, _checkpointTimer = 0;
  // Rank-up and achievement
  int32_t _rankUpTimer = 0;
  std::string _rankUpPerkText;
  ObjectRef _achievement;
  float _achievementOffset = 0, _achievementAlpha = 0;
  // Shader overlays
  EntityRef _lowHealthShaderOverlay, _normalMapShaderOverlay, _bloomShaderOverlay;
  // Game mode
  std::shared_ptr<TGameMode> _gameMode;
  int32_t _gameModeChanged = 0;
  std::string _lastGameModeURL;
  // Difficulty
  float _difficultyCurve = 1.0f, _difficultyCurveSpeed = 1.0f, _difficultyCurveHealth = 1.0f, _zombieSpawnSpeedCurve = 1.0f;
  int32_t _maximumZombies = 3, _maximumFodderZombies = 3;
  // Mode switches (set by scripts, carried by the game-state block)
  int32_t _showScoreHud = 1, _showRemotePlayerStatsHUD = 1, _clientStateChanged = 0, _manualSpawning = 0,
          _manualDeathScreen = 0, _drawPlayerCompassPips = 1, _drawZombieCompassPips = 0, _drawPlayerHUD = 0,
          _alwaysRespawn = 0, _useRandomSpawning = 0, _weaponsDisabled = 0, _isPVP = 0, _isHUBServer = 0,
          _pickupDropsEnabled = 0;
  EntityRef _localCompassTarget;
  // Master statistics
  int32_t _requireMasterStats = 0, _masterStatsTimer = 0;
  // Voting, cut-scene, boss
  float _voteAlpha = 0, _cutsceneAlpha = 0;
  int32_t _inCutscene = 0, _cutsceneState = 0;
  std::string _flashingBossName;
  float _flashingBossNameOffset = 0.1f, _flashingBossAlpha = 1.0f, _bossHUDAlpha = 0, _bossHUDHealth = 0, _bossHUDDamage = 0;
  int32_t _flashingBossTimer = 0;
  // Message box
  int32_t _messageBoxState = 0;
  // Interaction prompt of this tick
  std::string _interactableText;

 protected:
  int IsServerProcess() const;
  int IsServerRole() const;
  bool LoadMapFrom(const std::function<int(TMap&, std::string*)>& load, std::string_view name);
  void UpdateMapRestart();
  void UpdateCheckpoint();
  // A client's end-of-map fade phases (0 -> 1 after FINISH_MAP_FADE_INTERVAL;
  // DisposeMap starts 2, whose end lets the new map update).
  void UpdateMapFadeOut();
  int32_t _noNextMapLogged = 0;
};

// Dynamic-group names (lower case) removed on the current map.
extern std::vector<std::string> DynamicPathList;

using GameStateRef = std::shared_ptr<TGameState>;

// The engine's current state when it is the in-game state, else null.
TGameState* CurrentGameState();
