// Small helpers shared by the firing code (projectiles, mines, turrets,
// spawners, damage zones); not part of any public interface.
#pragma once

#include <cmath>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>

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

// The class of that name derives e's class (false while the class is not in the build).
inline bool IsKind(const TObject& e, std::string_view className) {
  const TTypeId* t = TTypeId::ForName(className);
  return t && e.GetType().IsType(*t);
}
inline bool IsZombie(const TEntity& e) { return IsKind(e, "TZombie"); }
inline bool IsPlayer(const TEntity& e) {
  const auto& f = WorldHost().IsPlayer;
  return (f && f(e)) || IsKind(e, "TPlayer");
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
// Calls a method of another subsystem's class by name when it has one.
inline bool CallMethod(TObject& e, std::string_view name, std::initializer_list<TValue> args) {
  const TMethod* m = e.GetType().FindMethod(name);
  if (!m || m->Arity() != args.size()) return false;
  m->Invoke(e, std::span<const TValue>(args.begin(), args.size()));
  return true;
}

inline float ImageHandleX(const ImageRef& image) { return image && image->_image ? image->_image->HandleX : 0.0f; }
inline float ImageHandleY(const ImageRef& image) { return image && image->_image ? image->_image->HandleY : 0.0f; }

}  // namespace shots
