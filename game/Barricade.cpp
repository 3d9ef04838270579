/*
 * Builds two obstacles on top of TInteractiveEntity: one that vanishes when a player uses it, and
 * one whose health falls and rises. Damage goes from InvokeDamage through a world event to
 * RecieveWorldEvent and on to Damage, while rebuilding adds health in Interact on the server
 * alone. Update derives the picture frame and the usable state from that health. Save and Load
 * have to agree on the order of the fields: the class's own come first, then those of the base
 * class.
 */
#include "game/Barricade.h"

#include <algorithm>
#include <cmath>

#include "game/MapObjectRules.h"
#include "core/Log.h"
#include "platform/Text.h"
#include "world/Decal.h"
#include "world/MapRecord.h"
#include "world/WorldHost.h"

RF_REGISTER(THumanBarricadeSnapshot) {}
RF_REGISTER(THumanBarricade) {}
RF_REGISTER(TZombieBarricadeSnapshot) { t.Field("_health", &TZombieBarricadeSnapshot::_health); }
RF_REGISTER(TZombieBarricade) {
  t.Field("MAX_HEALTH", &TZombieBarricade::MAX_HEALTH).Meta("name", "Max+Health").Meta("mode", "int");
  t.Field("REBUILD_HEALTH", &TZombieBarricade::REBUILD_HEALTH).Meta("name", "Rebuild+Health").Meta("mode", "int");
  t.Field("_health", &TZombieBarricade::_health);
  t.Method("InvokeDamage", &TZombieBarricade::InvokeDamage);
  t.Method("Damage", &TZombieBarricade::Damage);
}

namespace {
const char* kHumanImage = "pak::Bin\\Graphics\\Objects\\Barricades\\Human\\Barricade_1.ini";
const char* kHumanPuff = "pak::Bin\\Graphics\\Objects\\Barricades\\Human\\Puff.ini";
const char* kHumanSound = "pak::Bin\\Audio\\SFX\\Objects\\Barricades\\Human\\buy.wav";
const char* kZombieImage = "pak::Bin\\Graphics\\Objects\\Barricades\\Zombie\\Barricade_1.ini";
const char* kZombieSound = "pak::Bin\\Audio\\SFX\\Objects\\Barricades\\Zombie\\build.wav";

void Dress(TInteractiveEntity& b, const char* image, const char* sound, const char* description, int price) {
  b.EditorEnabled = 1;
  // The picture has to be set before the collision box, which takes its size from the picture's
  // frame.
  b.Image = ObjectImage(image);
  b.CollisionBoxX = b.CollisionBoxY = 0;
  b.CollisionBoxWidth = b.FrameWidth();
  b.CollisionBoxHeight = b.FrameHeight();
  b.InteractDescription = description;
  b.InteractPrice = price;
  b.InteractDelay = 750;
  b.InteractRadius = 32;
  b.InteractSound = ObjectSound(sound);
}

// The picture a record names, when it names a safe one; otherwise the class's own.
std::string LoadRecordImage(TEntity& e, const std::string& stored, const char* fallback) {
  // The stored name is returned even when its picture is refused or fails to load. The object then
  // shows the fallback, but saving it writes the original name back to the map.
  if (!stored.empty() && SafeMediaLocation(stored)) {
    if (ImageRef image = LoadINIImage(stored)) {
      e.Image = image;
      return stored;
    }
  }
  e.Image = ObjectImage(fallback);
  return stored;
}

// In the game a square picture collides with its bottom 16 pixels only.
void SquareCollision(TEntity& e) {
  if (WorldIsEditor() || !e.Image) return;
  // A 32 by 32 picture gets a box that starts at 16 and is 16 high, so things can pass behind its
  // upper part. A 64 by 32 picture keeps its full box.
  if (e.FrameWidth() == e.FrameHeight()) {
    e.CollisionBoxY = e.FrameHeight() - 16;
    e.CollisionBoxHeight = 16;
  }
}

// Needs an object already held by a shared pointer, so it cannot be used from a constructor.
NetworkEntityRef SelfOf(TNetworkEntity& e) { return std::static_pointer_cast<TNetworkEntity>(e.shared_from_this()); }
}  // namespace

// ---- THumanBarricade ----

THumanBarricade::THumanBarricade() {
  EditorName = "Human Barricade";
  Dress(*this, kHumanImage, kHumanSound, "Hold To Remove", 1000);
  _imageLocation = kHumanImage;
}

int THumanBarricade::Interact(const EntityRef& player) {
  if (!player || Enabled == 0) return 0;
  // The server just logs the purchase. The other machines show the puff, and skip it when its
  // picture cannot be loaded.
  if (NetIsServer())
    Log("Player " + std::to_string(PlayerClientID(*player)) + " purchased barricade " + std::to_string(UniqueID), 3);
  else if (const ImageRef& puff = ObjectImage(kHumanPuff)) {
    auto decal = NewObject<TDecal>();
    decal->Image = puff;
    // The decal is placed on the middle of the collision box and one layer higher, so it appears
    // over the barricade. It removes itself when its animation ends.
    decal->X = float(int(X) + CollisionBoxX + CollisionBoxWidth / 2);
    decal->Y = float(int(Y) + CollisionBoxY + CollisionBoxHeight / 2);
    decal->LayerIndex = LayerIndex + 1;
    decal->_defaultAnimation = puff->FindAnimation("begin");
    decal->_destroyOnAnimationEnd = 1;
  }
  Visible = 0;
  // Clearing Enabled also makes a second Interact return 0 at the top, so one barricade cannot be
  // removed twice.
  Enabled = 0;
  IsSolid = 0;
  return TInteractiveEntity::Interact(player);
}

int THumanBarricade::RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) {
  return TInteractiveEntity::RecieveWorldEvent(event);
}

int THumanBarricade::Save(TStream& stream) {
  stream.WriteByte(Enabled);
  stream.WriteByte(Visible);
  WriteMapText(stream, _imageLocation);
  return TInteractiveEntity::Save(stream);
}

int THumanBarricade::Load(TStream& stream) {
  Enabled = stream.ReadByte();
  Visible = stream.ReadByte();
  _imageLocation = LoadRecordImage(*this, ReadMapText(stream), kHumanImage);
  const int r = TInteractiveEntity::Load(stream);
  if (!WorldIsEditor()) {
    SquareCollision(*this);
    // A record saved with Enabled at 0 loads as something players can walk through.
    IsSolid = Enabled ? 1 : 0;
    Collision = 0;
    // The dead cannot break it: their ways go round it while it stands, or
    // one walks into it for good and holds its wave open.
    PathBlocker = 1;
  }
  return r;
}

// ---- TZombieBarricade ----

TZombieBarricade::TZombieBarricade() {
  EditorName = "Zombie Barricade";
  Dress(*this, kZombieImage, kZombieSound, "Hold To Rebuild", 10);
  ZoneSeperator = 0;
  _imageLocation = kZombieImage;
}

int TZombieBarricade::InvokeDamage(float damage) {
  damage = SafeDamage(damage);
  // Health does not change here. The amount travels as the event's one float, and an amount of
  // zero or less after SafeDamage raises no event.
  if (damage <= 0) return 0;
  auto e = TWorldEvent::Create(WORLD_EVENT_ID_DAMAGE, SelfOf(*this));
  e->Stream->WriteFloat(damage);
  e->ProcessAndSend();
  return 1;
}

int TZombieBarricade::Damage(float damage) {
  // Filtered again because the amount may have been read from an event's stream. The floor below
  // turns 5 health minus 20 damage into 0, not -15.
  damage = SafeDamage(damage);
  _health = std::max(_health - damage, 0.0f);
  Log("Zombie damaged barricade(id:" + std::to_string(UniqueID) + ") by " + FloatToText(damage) +
          " taking health To " + FloatToText(_health),
      3);
  return 1;
}

int TZombieBarricade::Interact(const EntityRef& player) {
  if (!player) return 0;
  if (NetIsServer()) {
    // Capped at the maximum: with the default values, 95 plus 10 gives 100. Other machines do not
    // add the health here.
    _health = std::min(_health + REBUILD_HEALTH, MAX_HEALTH);
    Log("Player " + std::to_string(PlayerClientID(*player)) + " rebuilt barrier " + std::to_string(UniqueID) +
            " to health " + FloatToText(_health),
        3);
  }
  return TInteractiveEntity::Interact(player);
}

int TZombieBarricade::Update() {
  const int frames = Image ? std::max(1, int(Image->FrameCount)) : 1;
  // A maximum of 0 or less gives ratio 0, which avoids a division by zero.
  const float ratio = MAX_HEALTH > 0 ? std::clamp(_health / MAX_HEALTH, 0.0f, 1.0f) : 0.0f;
  // Frame 0 is the intact picture and the last frame the broken one. With 5 frames, full health
  // gives 4 - 4 = 0, half health gives 4 - 2 = 2 and no health gives 4.
  Frame = int(float(frames - 1) + ratio * float(0 - (frames - 1)));
  // At full health there is nothing to rebuild, so the barricade cannot be used and no player pays
  // for nothing.
  Interactable = _health < MAX_HEALTH ? 1 : 0;
  return TInteractiveEntity::Update();
}

int TZombieBarricade::RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) {
  if (event && event->ID == WORLD_EVENT_ID_DAMAGE && ServerIgnores(*event)) return 0;
  // A float takes four bytes, so a shorter stream is not read. The position is reset first because
  // writing or an earlier reader may have left it at the end.
  if (event && event->ID == WORLD_EVENT_ID_DAMAGE && event->Stream && event->Stream->Size() >= 4) {
    event->Stream->Seek(0);
    Damage(event->Stream->ReadFloat());
  }
  return TInteractiveEntity::RecieveWorldEvent(event);
}

int TZombieBarricade::Save(TStream& stream) {
  stream.WriteInt(int(MAX_HEALTH));
  stream.WriteInt(int(REBUILD_HEALTH));
  WriteMapText(stream, _imageLocation);
  return TInteractiveEntity::Save(stream);
}

int TZombieBarricade::Load(TStream& stream) {
  MAX_HEALTH = float(stream.ReadInt());
  REBUILD_HEALTH = float(stream.ReadInt());
  // Current health is not part of the map record, so a loaded barricade starts whole.
  _health = MAX_HEALTH;
  _imageLocation = LoadRecordImage(*this, ReadMapText(stream), kZombieImage);
  const int r = TInteractiveEntity::Load(stream);
  if (!WorldIsEditor()) {
    SquareCollision(*this);
    IsSolid = 1;
    Collision = 1;
  }
  // Set last, so these values hold whatever the constructor or the record gave; the constructor's
  // radius, for one, was 32.
  InteractRadius = 45;
  InteractPrice = 10;
  return r;
}
