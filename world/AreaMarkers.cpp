/*
 * Sets up three kinds of placed map object and moves entities that stand in a zone. The
 * constructors share two helpers: one gives picture, collision box and anchoring, the other
 * switches the markers off in play. Each update, a zone walks the entity list and shifts whatever
 * passes its filter and touches its box.
 */
#include "world/AreaMarkers.h"

#include "core/Utils.h"
#include "world/KindImage.h"
#include "world/WorldHost.h"

RF_REGISTER(TMoveZone) {
  t.Field("EditorEnabled", &TMoveZone::EditorEnabled);
  t.Field("EditorName", &TMoveZone::EditorName);
  t.Field("_xVelocity", &TMoveZone::_xVelocity).Meta("name", "X Velocity").Meta("mode", "float");
  t.Field("_yVelocity", &TMoveZone::_yVelocity).Meta("name", "Y Velocity").Meta("mode", "float");
}

RF_REGISTER(TInsideMapMarker) {
  t.Field("EditorEnabled", &TInsideMapMarker::EditorEnabled);
  t.Field("EditorName", &TInsideMapMarker::EditorName);
  t.Field("AreaColorRed", &TInsideMapMarker::AreaColorRed);
  t.Field("AreaColorGreen", &TInsideMapMarker::AreaColorGreen);
  t.Field("AreaColorBlue", &TInsideMapMarker::AreaColorBlue);
  t.Field("ZoneActive", &TInsideMapMarker::ZoneActive);
}

RF_REGISTER(TOutsideMapMarker) {
  t.Field("EditorEnabled", &TOutsideMapMarker::EditorEnabled);
  t.Field("EditorName", &TOutsideMapMarker::EditorName);
}

namespace {
// Picture, collision box of its size, no zone separation, anchored.
void PlaceFurniture(TEntity& e, TKindImage& icon) {
  e.Image = icon.Get();
  e.CollisionBoxWidth = ImageWidth(e.Image.get());
  e.CollisionBoxHeight = ImageHeight(e.Image.get());
  e.ZoneSeperator = 0;
  // Anchoring also keeps these objects from being pushed by a zone, since Pushes refuses anchored
  // entities.
  e.Anchored = 1;
}

// Area markers exist for the editor and the zone computation only.
void HideOutsideEditor(TEntity& e) {
  // Asked once, in the constructor, so the editor state has to be settled before a marker is
  // created.
  if (WorldIsEditor()) return;
  e.Visible = 0;
  e.Enabled = 0;
}
}  // namespace

TMoveZone::TMoveZone() {
  static TKindImage icon("pak::Bin\\Graphics\\Objects\\Move Zone\\Default.ini");
  PlaceFurniture(*this, icon);
}

int TMoveZone::Render() { return WorldIsEditor() ? TEntity::Render() : 0; }

int TMoveZone::Pushes(const TEntity& e) const {
  if (&e == this || e.Anchored || e.Disposed) return 0;
  TWorldHost& host = WorldHost();
  if (host.ZombieHealth(e)) return 0;
  // Remote players are moved by their owners and by snapshots.
  if (host.IsPlayer(e) && WorldLocalClientID() >= 0 && WorldLocalAvatar().get() != &e) return 0;
  return 1;
}

int TMoveZone::Update() {
  if (_xVelocity == 0 && _yVelocity == 0) return 0;
  // Hold on to ourselves: nothing below should dispose us, but the list may change.
  auto self = weak_from_this().lock();
  EntityList.ForEach([&](const EntityRef& e) {
    // The flag tests in Pushes come before the box test. Overlapping zones add up, as each shifts
    // the entity in its own update; at the default -0.5 an entity rises 30 pixels in 60 ticks.
    if (!Pushes(*e) || !CollidesWith(*e)) return;
    e->X += _xVelocity;
    e->Y += _yVelocity;
  });
  return 0;
}

int TMoveZone::Save(TStream& s) {
  // Load must read these two floats in the same order, ahead of the base data.
  s.WriteFloat(_xVelocity);
  s.WriteFloat(_yVelocity);
  return TEntity::Save(s);
}

int TMoveZone::Load(TStream& s) {
  _xVelocity = s.ReadFloat();
  _yVelocity = s.ReadFloat();
  return TEntity::Load(s);
}

TInsideMapMarker::TInsideMapMarker() {
  static TKindImage icon("pak::Bin\\Graphics\\Objects\\Decal\\InsideMapMarker.ini");
  PlaceFurniture(*this, icon);
  HideOutsideEditor(*this);
}

TOutsideMapMarker::TOutsideMapMarker() {
  static TKindImage icon("pak::Bin\\Graphics\\Objects\\Decal\\OutsideMapMarker.ini");
  PlaceFurniture(*this, icon);
  HideOutsideEditor(*this);
}
