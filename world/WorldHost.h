// What the world model asks of the subsystems that stand on it.
//
// Entities ask whether this process is the game server, whether the map
// editor runs, where the camera looks, which player avatars exist, what a
// weapon's owner is and what the game state does with exploded zombies.
// Those answers come from the network layer, the actors, the game states
// and the camera, which install them at start-up:
//
//   WorldHost().IsServer = [] { return TNetwork::IsServer; };
//
// A member left empty reads as: not a server, no editor, the camera of
// world/Camera.h, the virtual screen size of the graphics, no players, nothing is a
// player or a zombie, weapons have no owner and effects volume 1. Tests
// install what they need and call ResetWorldHost after.
//
// The settings the world reads (a player's screen size, friendly fire) are
// the engine's own: WorldGameWidth, WorldGameHeight, WorldFriendlyFire.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Object.h"

class TEntity;
class TMap;
using EntityRef = std::shared_ptr<TEntity>;

struct TWorldHost {
  std::function<bool()> IsServer;  // the process holds the server role
  std::function<bool()> IsEditor;  // the map editor runs
  // Camera position without shake, and the render position (with shake).
  std::function<float()> CameraX, CameraY, RenderX, RenderY;
  // The virtual screen size every drawing is laid out in.
  std::function<int()> ScreenWidth, ScreenHeight;
  std::function<float()> SFXVolume;  // "Audio:SFX_Volume", 0..1
  // Every live player avatar (the actors' player list).
  std::function<std::vector<EntityRef>()> Players;
  std::function<bool(const TEntity&)> IsPlayer;
  // The zombie's health; nothing when the entity is not a zombie.
  std::function<std::optional<float>(const TEntity&)> ZombieHealth;
  // Whether the weapon has an owning client, and that client's avatar.
  std::function<bool(const ObjectRef& weapon, EntityRef& avatar)> WeaponOwner;
  // The game state's reaction to zombies killed by one explosion.
  std::function<void(const ObjectRef& weapon, const std::vector<EntityRef>& zombies)> OnZombieExploded;
  // Objects other than the entity whose collision overlaps the rectangle on
  // the entity's layer of the running match's map; the collision module
  // installs it. Empty: nothing ever collides.
  std::function<bool(const TEntity&, float x, float y, float w, float h)> RectCollide;
  // The local client's living avatar's health and maximum health; false
  // without one or when it is dead. The actors install it.
  std::function<bool(float& health, float& maximum)> LocalPlayerHealth;
  // The local network client's id, -1 when there is none (as on a server),
  // and its player avatar, null while it has none.
  std::function<int()> LocalClientID;
  std::function<EntityRef()> LocalAvatar;
  // The avatar's interact key went down (its _interactDown).
  std::function<bool(const TEntity& avatar)> InteractDown;
  // The camera's follow target and effects. Default: the camera of
  // world/Camera.h; empty: no target, no effect.
  std::function<EntityRef()> CameraTarget;
  std::function<void(const EntityRef& target, int snap)> SetCameraTarget;
  std::function<void(float amount, int ms)> ShakeCamera;
  std::function<void(int ms, int red, int green, int blue)> FlashCamera;
  // The map editor has the entity selected in its object edit mode.
  std::function<bool(const TEntity&)> EditorSelected;
  // The speed of the local client's avatar; nothing without one (the camera
  // follows at 0.75 x it). Empty: the avatar's GetSpeed method, when it has one.
  std::function<std::optional<float>()> LocalPlayerSpeed;
};

TWorldHost& WorldHost();
void ResetWorldHost();

// The answers with their defaults applied.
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
