// Entity and camera natives: finding the world's entities, reading and
// changing them, moving them and driving the camera in scripted sequences.
#include <cmath>

#include "core/GraphicsSetup.h"
#include "platform/Text.h"
#include "script/NativeSupport.h"
#include "script/Natives.h"
#include "script/ScriptList.h"
#include "world/EntityNatives.h"
#include "world/Camera.h"
#include "world/Entity.h"
#include "world/EntityList.h"
#include "world/WorldHost.h"

namespace {

EntityRef EntityArg(TScriptThread& t, int i) { return ObjectArg<TEntity>(t, i); }

// Positions, speeds and times reach grids and integer conversions: a value
// that is not a number or lies beyond any map is a script error.
float WorldArg(TScriptThread& t, int i) {
  // The test runs on the double, before narrowing. Within this limit every whole number is still
  // exact as a float.
  const double v = t.GetParameterFloat(i);
  if (!std::isfinite(v) || std::fabs(v) > 1e7)
    t.Error("Function was called with an argument out of range (index " + std::to_string(i) + ").");
  return static_cast<float>(v);
}

// Compares the entity's own class name, so an instance of a derived class does not match; natives
// that accept derived classes use IsA instead.
bool OwnClassIs(const TEntity& e, std::string_view name) { return EqualsNoCase(e.GetType().Name(), name); }

// Box-size centre: the box offset is not added.
float BoxSizeCentreX(const TEntity& e) { return e.X + static_cast<float>(e.CollisionBoxWidth / 2); }
// The two kinds of centre differ by the box offset. With X 100, CollisionBoxX 8 and
// CollisionBoxWidth 33, the half width is 16 by integer division, so BoxSizeCentreX gives 116 and
// BoxCentreX gives 124.
float BoxSizeCentreY(const TEntity& e) { return e.Y + static_cast<float>(e.CollisionBoxHeight / 2); }
float BoxCentreX(const TEntity& e) { return e.X + static_cast<float>(e.CollisionBoxX + e.CollisionBoxWidth / 2); }
float BoxCentreY(const TEntity& e) { return e.Y + static_cast<float>(e.CollisionBoxY + e.CollisionBoxHeight / 2); }

// Builds a snapshot in list order: keep decides for each entity, and entities that join the world
// later do not appear in the returned list.
std::shared_ptr<TScriptList> EntitiesWhere(auto&& keep) {
  auto list = std::make_shared<TScriptList>();
  // One value carries each entity into its element: no value of its own per entity.
  TRuntimeValue entity;
  entity.DataType = TDataType::Object;
  EntityList.ForEach([&](const EntityRef& e) {
    if (!keep(*e)) return;
    entity.ObjectValue = e;
    list->Items.emplace_back(entity);
  });
  return list;
}

// --- Finding entities ---

int sf_CountObjectsByType(TScriptThread& t) {
  // Each native in these tables returns 0; what the script receives travels through the
  // SetReturnValue calls, and a native without one only has side effects.
  t.CheckParameterCount(1);
  const std::string name = t.GetParameterString(0);
  int32_t n = 0;
  EntityList.ForEach([&](const EntityRef& e) {
    if (OwnClassIs(*e, name)) ++n;
  });
  t.SetReturnValueInteger(n);
  return 0;
}

int sf_GetEntities(TScriptThread& t) {
  t.CheckParameterCount(1);
  const std::string name = t.GetParameterString(0);
  t.SetReturnValueObject(EntitiesWhere([&](const TEntity& e) { return OwnClassIs(e, name); }));
  return 0;
}

int sf_GetDerivedEntities(TScriptThread& t) {
  t.CheckParameterCount(1);
  const TTypeId* type = TTypeId::ForName(t.GetParameterString(0));
  // A null type matches nothing, so the script gets an empty list here, whereas
  // CountEntitiesNearEntity reports an error for it.
  t.SetReturnValueObject(EntitiesWhere([&](const TEntity& e) { return type && e.IsA(*type); }));
  return 0;
}

int sf_GetEntityByType(TScriptThread& t) {
  t.CheckParameterCount(1);
  const std::string name = t.GetParameterString(0);
  EntityRef found;
  // The lambda returns bool, which ForEach reads as "carry on": true moves to the next entity and
  // false ends the pass. The earliest match in the list therefore wins, and found stays null when
  // there is none.
  EntityList.ForEach([&](const EntityRef& e) {
    if (!OwnClassIs(*e, name)) return true;
    found = e;
    return false;
  });
  t.SetReturnValueObject(found);
  return 0;
}

int sf_GetEntityByName(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueObject(TEntity::EntityByName(t.GetParameterString(0)));
  return 0;
}

int sf_CountEntitiesNearEntity(TScriptThread& t) {
  t.CheckParameterCount(4);
  EntityRef centre = EntityArg(t, 0);
  const TTypeId* type = TTypeId::ForName(t.GetParameterString(1));
  if (!type) t.ThrowNullParameterError(1);
  const float radius = static_cast<float>(t.GetParameterFloat(2));
  const std::string exceptName = t.GetParameterString(3);
  // Without an exception type nothing is excluded. With one, its derived classes are excluded too,
  // because the test below uses IsA.
  const TTypeId* except = exceptName.empty() ? nullptr : TTypeId::ForName(exceptName);
  int32_t n = 0;
  EntityList.ForEach([&](const EntityRef& e) {
    // The comparison is strict, so an entity exactly at radius is not counted. The centre entity
    // gets no special treatment and is tested like the others.
    if (e->IsA(*type) && !(except && e->IsA(*except)) && TEntity::DistanceBetweenEntities(*e, *centre) < radius) ++n;
  });
  t.SetReturnValueInteger(n);
  return 0;
}

// --- Reading and changing entities ---

int sf_GetEntityX(TScriptThread& t) {
  t.CheckParameterCount(1);
  // Scripts see whole pixels, so reading a position and writing it back through PositionEntity can
  // lose the fraction.
  t.SetReturnValueInteger(TruncateToInt(EntityArg(t, 0)->X));
  return 0;
}

int sf_GetEntityY(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueInteger(TruncateToInt(EntityArg(t, 0)->Y));
  return 0;
}

int sf_GetEntityCenterX(TScriptThread& t) {
  t.CheckParameterCount(1);
  // This is the same point MoveEntityToEntity aims for; DistanceBetweenEntities measures from the
  // centre that includes the box offset.
  t.SetReturnValueInteger(TruncateToInt(BoxSizeCentreX(*EntityArg(t, 0))));
  return 0;
}

int sf_GetEntityCenterY(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueInteger(TruncateToInt(BoxSizeCentreY(*EntityArg(t, 0))));
  return 0;
}

int sf_PositionEntity(TScriptThread& t) {
  t.CheckParameterCount(3);
  EntityRef e = EntityArg(t, 0);
  // Both coordinates are read before either is stored, so an error in the second cannot leave the
  // entity with only X changed. MoveTargetX, MoveTargetY and IsMoving stay as they are, so a
  // movement under way keeps its old target.
  const float x = WorldArg(t, 1), y = WorldArg(t, 2);
  e->X = x;
  e->Y = y;
  return 0;
}

int sf_SetEntityColor(TScriptThread& t) {
  t.CheckParameterCount(4);
  EntityRef e = EntityArg(t, 0);
  e->Red = t.GetParameterInteger(1);
  e->Green = t.GetParameterInteger(2);
  e->Blue = t.GetParameterInteger(3);
  return 0;
}

int sf_SetEntityFrame(TScriptThread& t) {
  t.CheckParameterCount(2);
  EntityArg(t, 0)->Frame = t.GetParameterInteger(1);
  return 0;
}

int sf_SetEntityEnabled(TScriptThread& t) {
  t.CheckParameterCount(2);
  EntityArg(t, 0)->Enabled = t.GetParameterInteger(1);
  return 0;
}

int sf_SetEntityVisible(TScriptThread& t) {
  t.CheckParameterCount(2);
  EntityArg(t, 0)->Visible = t.GetParameterInteger(1);
  return 0;
}

int sf_EntityMoving(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueInteger(EntityArg(t, 0)->IsMoving);
  return 0;
}

int sf_DistanceBetweenEntities(TScriptThread& t) {
  t.CheckParameterCount(2);
  EntityRef a = EntityArg(t, 0), b = EntityArg(t, 1);
  // Squares and sum are formed in double and only the final distance becomes an integer: offsets
  // of 30 and 40 give 50.
  const double dx = BoxCentreX(*a) - BoxCentreX(*b), dy = BoxCentreY(*a) - BoxCentreY(*b);
  t.SetReturnValueInteger(TruncateToInt(std::sqrt(dx * dx + dy * dy)));
  return 0;
}

int sf_DestroyEntity(TScriptThread& t) {
  t.CheckParameterCount(1);
  EntityRef e = EntityArg(t, 0);
  // A script can still hold a reference to an entity that has left the world; the flag keeps
  // Dispose and its overrides from running a second time.
  if (!e->Disposed) e->Dispose();
  return 0;
}

int sf_MoveEntityTo(TScriptThread& t) {
  t.CheckParameterCount(4);
  EntityRef e = EntityArg(t, 0);
  const float x = WorldArg(t, 1), y = WorldArg(t, 2), speed = WorldArg(t, 3);
  // Only starts the movement, which Update carries out tick by tick; a script can poll
  // EntityMoving to learn whether it is still going on.
  e->MoveTo(x, y, speed);
  return 0;
}

int sf_MoveEntityToEntity(TScriptThread& t) {
  t.CheckParameterCount(3);
  EntityRef e = EntityArg(t, 0), target = EntityArg(t, 1);
  const float speed = WorldArg(t, 2);
  // Half the mover's box is subtracted because MoveTo takes a top-left corner. For a target at X
  // 200 with a box 40 wide the centre is 220; a mover 20 wide is sent to 210, which puts its own
  // centre at 220. The target's position is read once, so the mover does not follow it if it moves
  // later.
  e->MoveTo(BoxSizeCentreX(*target) - static_cast<float>(e->CollisionBoxWidth / 2),
            BoxSizeCentreY(*target) - static_cast<float>(e->CollisionBoxHeight / 2), speed);
  return 0;
}

int sf_TeleportEntity(TScriptThread& t) {
  t.CheckParameterCount(2);
  EntityRef e = EntityArg(t, 0), target = EntityArg(t, 1);
  // Copies the top-left corner, so entities of different sizes line up at their corners and not at
  // their centres. The layer goes along because collision is tested on the entity's own layer.
  e->X = target->X;
  e->Y = target->Y;
  e->LayerIndex = target->LayerIndex;
  // The target is set again only when the camera already follows this entity; teleporting another
  // one leaves the camera alone.
  if (GetCameraTarget() == e) SetCameraTarget(e, 1);
  return 0;
}

int sf_TakeControlOfEntity(TScriptThread& t) {
  t.CheckParameterCount(1);
  EntityArg(t, 0);
  // One process-wide flag, with no record of the entity and no count: after two takes, a single
  // release ends script control, whichever entity it names.
  ScriptControlActive = 1;
  return 0;
}

int sf_ReleaseControlOfEntity(TScriptThread& t) {
  t.CheckParameterCount(1);
  EntityArg(t, 0);
  ScriptControlActive = 0;
  return 0;
}

// --- Camera ---

int sf_SetCameraTarget(TScriptThread& t) {
  t.CheckParameterCount(1);
  // Read without EntityArg so that null can be told apart from an object of the wrong class: null
  // is passed on as "no target", while an object that is not an entity is an error.
  ObjectRef o = t.GetParameterObject(0);
  EntityRef e = ObjectCast<TEntity>(o);
  if (o && !e) t.ThrowNullParameterError(0);
  SetCameraTarget(e, 0);
  return 0;
}

int sf_ResetCameraTarget(TScriptThread& t) {
  t.CheckParameterCount(0);
  SetCameraTarget(WorldLocalAvatar(), 1);
  return 0;
}

int sf_GetCameraTarget(TScriptThread& t) {
  t.CheckParameterCount(0);
  t.SetReturnValueObject(GetCameraTarget());
  return 0;
}

int sf_GetCameraX(TScriptThread& t) {
  t.CheckParameterCount(0);
  t.SetReturnValueInteger(TruncateToInt(GetCameraX()));
  return 0;
}

int sf_GetCameraY(TScriptThread& t) {
  t.CheckParameterCount(0);
  t.SetReturnValueInteger(TruncateToInt(GetCameraY()));
  return 0;
}

int sf_PositionCamera(TScriptThread& t) {
  t.CheckParameterCount(2);
  const float x = WorldArg(t, 0), y = WorldArg(t, 1);
  PositionCamera(x, y);
  return 0;
}

// The camera's position is the view's top-left corner: the trip ends with
// the entity's collision-box centre in the middle of the view.
int sf_MoveCameraToEntity(TScriptThread& t) {
  t.CheckParameterCount(2);
  EntityRef e = EntityArg(t, 0);
  const float speed = WorldArg(t, 1);
  // With the box centre at x 1000 and a view 800 wide, the camera goes to 600, which leaves 1000
  // in the middle. The destination is worked out once, so later movement of the entity does not
  // change it.
  MoveCamera(BoxCentreX(*e) - static_cast<float>(GraphicsWidth() / 2), BoxCentreY(*e) - static_cast<float>(GraphicsHeight() / 2), speed);
  return 0;
}

int sf_StopCameraMoving(TScriptThread& t) {
  t.CheckParameterCount(0);
  StopCameraMoving();
  return 0;
}

int sf_SetCameraSpeedDistanceBased(TScriptThread& t) {
  t.CheckParameterCount(1);
  Camera().DistanceBasedSpeed = t.GetParameterInteger(0);
  return 0;
}

int sf_FlashCamera(TScriptThread& t) {
  t.CheckParameterCount(4);
  FlashCamera(t.GetParameterInteger(0), t.GetParameterInteger(1), t.GetParameterInteger(2), t.GetParameterInteger(3));
  return 0;
}

int sf_ShakeCamera(TScriptThread& t) {
  t.CheckParameterCount(2);
  const float strength = WorldArg(t, 0), ms = WorldArg(t, 1);
  // The limit in WorldArg keeps ms well inside the range of a 32-bit integer.
  ShakeCamera(strength, TruncateToInt(ms));
  return 0;
}

int sf_FadeCamera(TScriptThread& t) {
  t.CheckParameterCount(3);
  const float from = WorldArg(t, 0), to = WorldArg(t, 1), ms = WorldArg(t, 2);
  FadeCamera(from, to, TruncateToInt(ms), -1, -1, -1);
  return 0;
}

// GetEntityByType and FindEntityByType are two script names for one function, so a change to it
// reaches scripts using either. GetEntityByName and FindEntityByName in the next table are paired
// the same way.
const TNativeEntry kFind[] = {
    {"CountObjectsByType", sf_CountObjectsByType}, {"GetDerivedEntities", sf_GetDerivedEntities},
    {"GetEntities", sf_GetEntities}, {"GetEntityByType", sf_GetEntityByType}, {"FindEntityByType", sf_GetEntityByType},
};
const TNativeEntry kEntities[] = {
    {"GetEntityCenterX", sf_GetEntityCenterX}, {"GetEntityCenterY", sf_GetEntityCenterY},
    {"ResetCameraTarget", sf_ResetCameraTarget}, {"SetCameraTarget", sf_SetCameraTarget},
    {"SetCameraSpeedDistanceBased", sf_SetCameraSpeedDistanceBased}, {"GetCameraTarget", sf_GetCameraTarget},
    {"GetCameraX", sf_GetCameraX}, {"GetCameraY", sf_GetCameraY},
    {"MoveCameraToEntity", sf_MoveCameraToEntity}, {"StopCameraMoving", sf_StopCameraMoving},
    {"PositionCamera", sf_PositionCamera}, {"GetEntityByName", sf_GetEntityByName},
    {"FindEntityByName", sf_GetEntityByName}, {"CountEntitiesNearEntity", sf_CountEntitiesNearEntity},
    {"GetEntityX", sf_GetEntityX}, {"GetEntityY", sf_GetEntityY},
    {"PositionEntity", sf_PositionEntity}, {"SetEntityColor", sf_SetEntityColor},
    {"DistanceBetweenEntities", sf_DistanceBetweenEntities}, {"SetEntityFrame", sf_SetEntityFrame},
    {"DestroyEntity", sf_DestroyEntity},
};
// A table of its own because its family has its own order key, 120, between the 80 of kEntities
// and the 140 of kMove. Moving an entry to another table changes its place in the registration
// order.
const TNativeEntry kMoveToEntity[] = {{"MoveEntityToEntity", sf_MoveEntityToEntity}};
const TNativeEntry kMove[] = {
    {"MoveEntityTo", sf_MoveEntityTo}, {"TakeControlOfEntity", sf_TakeControlOfEntity},
    {"ReleaseControlOfEntity", sf_ReleaseControlOfEntity}, {"EntityMoving", sf_EntityMoving},
};
const TNativeEntry kFlags[] = {
    {"SetEntityEnabled", sf_SetEntityEnabled}, {"SetEntityVisible", sf_SetEntityVisible}, {"TeleportEntity", sf_TeleportEntity},
};
const TNativeEntry kCameraEffects[] = {{"FlashCamera", sf_FlashCamera}, {"ShakeCamera", sf_ShakeCamera}, {"FadeCamera", sf_FadeCamera}};

// Order keys place each block where it stands in the game's registration list.
const TNativeFamily kFindFamily("entities.find", 40, kFind);
// The family name is the link to RegisterEntityNatives, which asks for each family by that string;
// renaming or adding a family means changing the list there as well.
const TNativeFamily kEntitiesFamily("entities", 80, kEntities);
const TNativeFamily kMoveToEntityFamily("entities.movetoentity", 120, kMoveToEntity);
const TNativeFamily kMoveFamily("entities.move", 140, kMove);
const TNativeFamily kFlagsFamily("entities.flags", 160, kFlags);
const TNativeFamily kCameraEffectsFamily("entities.camera", 180, kCameraEffects);

}  // namespace

int RegisterEntityNatives() {
  int count = 0;
  // The names follow the ascending order keys, 40 to 180. The result is the sum of what the six
  // calls return.
  for (const char* name : {"entities.find", "entities", "entities.movetoentity", "entities.move", "entities.flags", "entities.camera"})
    count += RegisterNativeFamily(name);
  return count;
}
