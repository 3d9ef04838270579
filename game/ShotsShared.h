// Small helpers shared by the firing code (projectiles, mines, turrets,
// spawners, damage zones); not part of any public interface.
#pragma once

#include <cmath>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>

#include "game/Player.h"
#include "game/Zombie.h"
#include "core/Engine.h"
#include "net/NetHost.h"
#include "platform/Graphics.h"
#include "platform/Object.h"
#include "world/Entity.h"
#include "world/WorldHost.h"

namespace shots {

constexpr float DEG = 3.14159265358979323846f / 180.0f;
inline float SinD(float degrees) { return std::sin(degrees * DEG); }
inline float CosD(float degrees) { return std::cos(degrees * DEG); }

// A direction index that is safe to index the per-direction tables with.
inline int Dir(int direction) { return direction >= 0 && direction < 8 ? direction : 0; }

// The server role, as the world host or the network layer tells it.
inline bool IsServer() { return WorldIsServer() || NetIsServer(); }
inline bool IsClient() { return !IsServer(); }
inline float Delta() { return GameEngine ? GameEngine->Delta : 1.0f; }
inline bool FriendlyFire() { return WorldFriendlyFire(); }

inline bool IsZombie(const TEntity& e) { return dynamic_cast<const TZombie*>(&e) != nullptr; }
// Avatars; the installed world host's answer covers the rest.
inline bool IsPlayer(const TEntity& e) {
  return dynamic_cast<const TPlayer*>(&e) || WorldHost().IsPlayer(e);
}
// The zombie's decapitated flag; the actor's "_dead" and "_underOutsideContol" (zombies and players).
inline bool IsDecapitatedZombie(const TEntity& e) {
  const auto* z = dynamic_cast<const TZombie*>(&e);
  return z && z->_decapitated == 1;
}
inline bool ActorDead(const TEntity& e) {
  if (const auto* z = dynamic_cast<const TZombie*>(&e)) return z->_dead == 1;
  if (const auto* p = dynamic_cast<const TPlayer*>(&e)) return p->_dead == 1;
  return false;
}
inline void SetUnderOutsideControl(TEntity& e, int value) {
  if (auto* z = dynamic_cast<TZombie*>(&e)) z->_underOutsideContol = value;
  else if (auto* p = dynamic_cast<TPlayer*>(&e)) p->_underOutsideContol = value;
}
// Zombies and players throw gibs when a penetrating shot passes them.
inline void SpawnGibOf(TEntity& e, const EntityRef& projectile) {
  if (auto* z = dynamic_cast<TZombie*>(&e)) z->SpawnGib(projectile);
  else if (auto* p = dynamic_cast<TPlayer*>(&e)) p->SpawnGib(projectile);
}
// An integer field of another subsystem's class, read by name; fallback
// when the class has no such field.
inline int64_t FieldInt(const TObject& e, std::string_view name, int64_t fallback = 0) {
  const TField* f = e.GetType().FindField(name);
  return f && f->IsInteger() ? f->GetLong(e) : fallback;
}
inline void SetFieldInt(TObject& e, std::string_view name, int64_t value) {
  const TField* f = e.GetType().FindField(name);
  if (f && f->IsInteger()) f->Set(e, TValue(value));
}
inline ObjectRef FieldObject(const TObject& e, std::string_view name) {
  const TField* f = e.GetType().FindField(name);
  return f && f->Type() == FieldType::Object ? f->GetObject(e) : nullptr;
}
inline float ImageHandleX(const ImageRef& image) { return image && image->_image ? image->_image->HandleX : 0.0f; }
inline float ImageHandleY(const ImageRef& image) { return image && image->_image ? image->_image->HandleY : 0.0f; }

}  // namespace shots
