// TSurvivor: a named person on the map whom the players walk to safety.
// A player holds "interact" beside it to be followed; another player close
// by takes over when the first runs off, and with nobody within 100 pixels
// it gives up. In a TSurvivorSafeZone it scores 5000 and leaves the map;
// zombie slashes cost 10 points each, its death 100, and it comes back at
// its start five seconds later.
//
// The server decides everything (following, losing, rescue, damage, death
// and respawn) and raises the world events; every machine then applies
// them. Clients draw the name tag and the follow circle.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/UsableObject.h"

class TSurvivorSnapshot : public TInteractiveEntitySnapshot {
  RF_CLASS(TSurvivorSnapshot, TInteractiveEntitySnapshot)
 public:
  float X = 0, Y = 0;
  int32_t _direction = 3;
  int32_t _dead = 0;
  float _health = 0;
  std::string _name;
};

class TSurvivor : public TInteractiveEntity {
  RF_CLASS(TSurvivor, TInteractiveEntity)
 public:
  static constexpr int WORLD_EVENT_ID_LOST_PLAYER = 1;
  static constexpr int WORLD_EVENT_ID_DAMAGE = 3;
  static constexpr int WORLD_EVENT_ID_KILL = 4;
  static constexpr int WORLD_EVENT_ID_RESPAWN = 5;
  static constexpr int WORLD_EVENT_ID_SAFE = 6;
  static constexpr float FOLLOW_RADIUS = 200.0f;
  static constexpr float FOLLOW_DISTANCE_MIN = 32.0f;
  // A follower farther than this from every player is lost.
  static constexpr float KEEP_FOLLOWING_DISTANCE = 100.0f;
  static constexpr float RADIUS_ALPHA_INC = 0.07f;
  static constexpr float MOVE_SPEED = 0.75f;
  static constexpr float PUSH_AWAY_DISTANCE = 18.0f;
  static constexpr int DIR_CHANGE_INTERVAL_MIN = 3000;
  static constexpr int DIR_CHANGE_INTERVAL_MAX = 10000;
  static constexpr int HIT_STOP_MOVEMENT_INTERVAL = 1000;
  static constexpr float START_HEALTH = 200.0f;
  static constexpr int RESPAWN_DELAY = 5000;
  static constexpr int _hitScore = -10;
  static constexpr int _killScore = -100;
  static constexpr int _safeScore = 5000;

  TSurvivor();
  void Constructed() override;

  std::array<AnimationRef, 8> _walkAnimations, _hurtAnimations;
  std::string _name;
  int32_t _followingPlayer = 0;
  EntityRef _followingPlayerObject;
  float _radiusAlpha = 0;
  int32_t _inLOS = 0;
  int32_t _direction = 3;
  float _lastFrameX = 0, _lastFrameY = 0;
  int32_t _directionChangeTimer = 0;
  int32_t _hitStopMovementTimer = 0;
  float _health = START_HEALTH, _maxHealth = START_HEALTH;
  int32_t _dead = 0;
  float _startX = 0, _startY = 0;
  int32_t _respawnTimer = 0;
  // The start was taken (from the map record, or from where it first stood).
  int32_t _startKnown = 0;

  // Server: raise the events; every machine applies them.
  virtual int InvokeDamage(float amount);
  virtual int Damage(float amount);
  virtual int InvokeRespawn();
  virtual int Respawn(float x, float y);
  virtual int InvokeSafe();
  virtual int Safe();
  // Parks the survivor invisible until it respawns.
  virtual int Despawn();
  virtual int InvokeKill();
  virtual int Kill();
  virtual int PushAwayFromSurvivors();
  virtual int InvokeLostPlayer();
  virtual int LostPlayer();

  // A follower that is alive: what zombies chase and the HUD lists.
  bool IsFollowing() const { return _followingPlayer == 1 && _dead == 0 && !Disposed; }

  int RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) override;
  // Record: the interactive entity's.
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
  // Weapons never hurt survivors.
  int HitByProjectile(const EntityRef&, float, float) override { return 0; }
  int HitByAOE(const ObjectRef&, float, float) override { return 0; }
  int HitByExplosion(const EntityRef&, float) override { return 0; }
  int HitByExplosionDamage(float, float, const ObjectRef&) override { return 0; }
  int SlashedByZombie(float damage, const EntityRef& zombie) override;
  int Render() override;
  int RenderHUD() override;
  int Update() override;
  int PaintCollision(int mask) override;
  int Interact(const EntityRef& player) override;
  int CanInteract(const EntityRef& player) override;
  int CanMoveTo(float x, float y) override;
  int Dispose() override;

 private:
  void UpdateFollowing();
  void UpdateMovement(int now);
};
using SurvivorRef = std::shared_ptr<TSurvivor>;

// Every survivor on the map, in creation order.
std::vector<SurvivorRef>& SurvivorList();
// The 56 names a new survivor draws from.
const std::vector<std::string>& SurvivorNames();

// Where a following survivor is safe; sized by its collision box.
class TSurvivorSafeZone : public TEntity {
  RF_CLASS(TSurvivorSafeZone, TEntity)
 public:
  TSurvivorSafeZone();
  int32_t EditorEnabled = 1;
  std::string EditorName = "Survivor Safe Zone";
  int Update() override { return 0; }
  int Render() override;
};
