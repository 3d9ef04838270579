// What the world model asks of the subsystems that stand on it.
//
// Entities ask whether this process is the game server, where the camera
// looks, which player avatars exist, what a weapon's owner is and what the
// game state does with exploded zombies (TWorldHost), and whether the map
// editor runs and what it has selected (TEditorHost). The game implements
// the first, the map editor the second; the program installs both at
// start-up:
//
//   static TGameWorldHost world;
//   SetWorldHost(&world);
//
// Until then (and in unit tests of the world alone) the absent hosts
// answer: not a server, no editor, no players, nothing is a player or a
// zombie, weapons have no owner, no local client, effects at volume 1. The
// camera of world/Camera.h and the virtual screen size of the graphics are
// the world's own answers, which a host may replace. Tests derive a fake from TNoWorldHost
// (or from the game's host) and call ResetWorldHost after.
//
// The settings the world reads (a player's screen size, friendly fire) are
// the engine's own: WorldGameWidth, WorldGameHeight, WorldFriendlyFire.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/Object.h"

class TEntity;
class TMap;
using EntityRef = std::shared_ptr<TEntity>;

class TWorldHost {
 public:
  virtual ~TWorldHost() = default;
  // The process holds the server role: entities run their server-side rules.
  virtual bool IsServer() = 0;
  // Camera position without shake, and the render position (with shake) that
  // drawing and screen tests are relative to. Default: the camera of world/Camera.h.
  virtual float CameraX();
  virtual float CameraY();
  virtual float RenderX();
  virtual float RenderY();
  // The virtual screen size every drawing is laid out in. Default: the graphics'.
  virtual int ScreenWidth();
  virtual int ScreenHeight();
  // "Audio:SFX_Volume", 0..1, applied to entity sounds.
  virtual float SFXVolume() = 0;
  // Every live player avatar (the actors' player list), for visibility and
  // distance questions.
  virtual std::vector<EntityRef> Players() = 0;
  virtual bool IsPlayer(const TEntity& e) = 0;
  // The zombie's health; nothing when the entity is not a zombie.
  virtual std::optional<float> ZombieHealth(const TEntity& e) = 0;
  // Whether the weapon (never null) has an owner; sets avatar to the owning
  // client's avatar when it has one. Friendly fire of explosions asks it.
  virtual bool WeaponOwner(const ObjectRef& weapon, EntityRef& avatar) = 0;
  // The game state's reaction to the zombies (not empty) one explosion killed.
  virtual void OnZombieExploded(const ObjectRef& weapon, const std::vector<EntityRef>& zombies) = 0;
  // The local client's living avatar's health and maximum health; false
  // (values untouched) without one or when it is dead.
  virtual bool LocalPlayerHealth(float& health, float& maximum) = 0;
  // The local network client's id, -1 when there is none (as on a server).
  virtual int LocalClientID() = 0;
  // The local client's player avatar, null while it has none.
  virtual EntityRef LocalAvatar() = 0;
  // The avatar's interact key went down (its _interactDown).
  virtual bool InteractDown(const TEntity& avatar) = 0;
  // The camera's follow target (null: none), a new one (snap 1 centres at
  // once), a shake and a full-screen flash. Default: the camera of world/Camera.h.
  virtual EntityRef CameraTarget();
  virtual void SetCameraTarget(const EntityRef& target, int snap);
  virtual void ShakeCamera(float amount, int ms);
  virtual void FlashCamera(int ms, int red, int green, int blue);
  // The speed of the local client's avatar; nothing without one (the camera
  // follows at 0.75 x it).
  virtual std::optional<float> LocalPlayerSpeed() = 0;
};

// The absent host: the answers of a world with no game on top. Used until the
// program installs the game's, by unit tests of the world and as a base for
// their fakes.
class TNoWorldHost : public TWorldHost {
 public:
  bool IsServer() override { return false; }
  float SFXVolume() override { return 1.0f; }
  int LocalClientID() override { return -1; }
  std::vector<EntityRef> Players() override { return {}; }
  bool IsPlayer(const TEntity&) override { return false; }
  std::optional<float> ZombieHealth(const TEntity&) override { return std::nullopt; }
  bool WeaponOwner(const ObjectRef&, EntityRef&) override { return false; }
  void OnZombieExploded(const ObjectRef&, const std::vector<EntityRef>&) override {}
  bool LocalPlayerHealth(float&, float&) override { return false; }
  EntityRef LocalAvatar() override { return nullptr; }
  bool InteractDown(const TEntity&) override { return false; }
  // The avatar's GetSpeed method, when LocalAvatar gives one that has it.
  std::optional<float> LocalPlayerSpeed() override;
};

// The installed host, else the absent one.
TWorldHost& WorldHost();
// The composition root and tests; not owned; nullptr puts the absent host back.
void SetWorldHost(TWorldHost* host);
bool WorldHostInstalled();
void ResetWorldHost();  // SetWorldHost(nullptr)

// What the world asks of the map editor: entities draw their markers, keep
// their placed state and stay alive while it runs.
class TEditorHost {
 public:
  virtual ~TEditorHost() = default;
  // The map editor runs (also true in tools that read maps as it does).
  virtual bool IsEditor() = 0;
  // The editor has the entity selected in its object edit mode; markers then
  // draw their ranges.
  virtual bool EditorSelected(const TEntity& e) = 0;
};

// No editor: nothing runs, nothing is selected.
class TNoEditorHost : public TEditorHost {
 public:
  bool IsEditor() override { return false; }
  bool EditorSelected(const TEntity&) override { return false; }
};

TEditorHost& EditorHost();  // the installed host, else the absent one
void SetEditorHost(TEditorHost* host);  // not owned; nullptr puts the absent host back
bool EditorHostInstalled();
void ResetEditorHost();  // SetEditorHost(nullptr)

// Short forms of the hosts' answers.
bool WorldIsServer();
bool WorldIsEditor();
float WorldCameraX();
float WorldCameraY();
float WorldRenderX();
float WorldRenderY();
int WorldScreenWidth();
int WorldScreenHeight();
// "Graphics:Game_Width" and "Graphics:Game_Height" (a player's screen), and
// "Game:FriendlyFire" is not 0; without an engine the graphics start-up's
// size and no friendly fire (the setting's default).
int WorldGameWidth();
int WorldGameHeight();
bool WorldFriendlyFire();
float WorldSFXVolume();
int WorldLocalClientID();
EntityRef WorldLocalAvatar();
std::optional<float> WorldLocalPlayerSpeed();
