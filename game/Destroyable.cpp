/*
 * Carries a prop from its first hit to its removal. The hit callbacks pass damage to InvokeDamage
 * on the machine that decides the weapon's hits; the event comes back through RecieveWorldEvent to
 * Damage, and the server's Damage sends the destroy event once health runs out. Destroy shows the
 * effects on clients and makes fire and coins on the server, then disposes the prop, unless an
 * explosion is pending: _damageTimer then keeps it alive until Update has dealt the blast. Update
 * also offers a movable prop to players nearby and tests whether a carried one fits where it is.
 */
#include "game/Destroyable.h"

#include <algorithm>
#include <cmath>

#include "game/Coin.h"
#include "game/DamageZone.h"
#include "game/HitClaims.h"
#include "game/MapObjectRules.h"
#include "game/Player.h"
#include "game/Projectile.h"
#include "game/UsableObject.h"
#include "game/Zombie.h"
#include "game/ZombieLinks.h"
#include "core/GraphicsSetup.h"
#include "net/ClientEvents.h"
#include "net/NetworkClient.h"
#include "core/Log.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "game/GameState.h"
#include "world/Collision.h"
#include "world/Decal.h"
#include "world/EntityList.h"
#include "world/Gib.h"
#include "world/Map.h"
#include "world/MapRecord.h"
#include "world/ShaderEntity.h"
#include "world/WorldHost.h"

RF_REGISTER(TDestroyableSnapshot) { t.Field("_health", &TDestroyableSnapshot::_health); }

RF_REGISTER(TDestroyable) {
  t.Field("_health", &TDestroyable::_health).Meta("name", "Health").Meta("mode", "float");
  // The stored number is the position in the items list, so Explode is 1, Fire 2 and Smoke 3, the
  // values Destroy compares with. Reordering the list would change the meaning of saved maps.
  t.Field("_damageType", &TDestroyable::_damageType)
      .Meta("name", "Destroy+Effect")
      .Meta("mode", "combo")
      .Meta("items", "None,Explode,Fire,Smoke");
  // The number also indexes kGibAnims and kSmokeColours. A new item needs an entry in both, and
  // wider limits in Destroy and SpawnSmokePuff.
  t.Field("_gibEffect", &TDestroyable::_gibEffect).Meta("name", "Gib+Effect").Meta("mode", "combo").Meta("items", "None,Metal,Wood");
  t.Field("_range", &TDestroyable::_range).Meta("name", "Range").Meta("mode", "float");
  t.Field("_damage", &TDestroyable::_damage).Meta("name", "Damage").Meta("mode", "float");
  t.Field("_moveable", &TDestroyable::_moveable).Meta("name", "Moveable").Meta("mode", "combo").Meta("items", "False,True");
  t.Field("_startHealth", &TDestroyable::_startHealth);
  t.Field("_damageTimer", &TDestroyable::_damageTimer);
  t.Field("_destroyed", &TDestroyable::_destroyed);
  t.Field("max_coins", &TDestroyable::max_coins);
  t.Field("min_coins", &TDestroyable::min_coins);
  t.Field("_spawnedCoins", &TDestroyable::_spawnedCoins);
  t.Field("_pickedUp", &TDestroyable::_pickedUp);
  t.Field("_canBePlaced", &TDestroyable::_canBePlaced);
  t.Method("InvokeDamage", &TDestroyable::InvokeDamage);
}

namespace {
const char* kImage = "pak::Bin\\Graphics\\Objects\\Destroyable\\Default.ini";
const char* kGibs = "pak::Bin\\Graphics\\Objects\\Destroyable\\gibs.ini";
const char* kRemains = "pak::Bin\\Graphics\\Objects\\Destroyable\\explosion_remains.ini";
const char* kSmoke = "pak::Bin\\Graphics\\Objects\\Destroyable\\smoke.ini";
const char* kExplosion = "pak::Bin\\Graphics\\Objects\\Destroyable\\explosion.ini";
const char* kExplodeSound = "pak::Bin\\Audio\\SFX\\Objects\\Destroyable\\explode.wav";
const char* kPoofSound = "pak::Bin\\Audio\\SFX\\Objects\\Destroyable\\poof.wav";
const char* kMoveStart = "pak::Bin\\Audio\\SFX\\Objects\\Destroyable\\move_start.wav";
const char* kMoveEnd = "pak::Bin\\Audio\\SFX\\Objects\\Destroyable\\move_end.wav";
const char* kGenericSmoke = "pak::Bin\\Graphics\\Objects\\Weapons\\Generic\\smoke.ini";

// Indexed by _gibEffect. Entry 0 only fills the place, since Destroy makes gibs for 1 and 2 alone.
const char* const kGibAnims[3] = {"", "metal", "wood"};
const int kSmokeColours[3][6] = {
    {255, 255, 255, 255, 255, 255}, {130, 130, 150, 70, 80, 100}, {229, 170, 122, 160, 118, 86}};

// shared_from_this needs an object already held by a shared_ptr, so this can't be used from a
// constructor.
NetworkEntityRef SelfOf(TNetworkEntity& e) { return std::static_pointer_cast<TNetworkEntity>(e.shared_from_this()); }

// The machine that decides the hits of this weapon: its owner's client, or
// the server for a weapon without owner.
bool DecidesHitsOf(const WeaponRef& weapon) { return WeaponIsOurs(weapon); }
}  // namespace

TDestroyable::TDestroyable() {
  EditorEnabled = 1;
  EditorName = "Destroyable";
  // The image comes first because the collision box below takes its size from the frame.
  Image = ObjectImage(kImage);
  CollisionBoxX = CollisionBoxY = 0;
  CollisionBoxWidth = FrameWidth();
  CollisionBoxHeight = FrameHeight();
  Collision = 0;
  IsSolid = 1;
  PathBlocker = 0;
}

void TDestroyable::Constructed() {
  TNetworkEntity::Constructed();
  ProjectileTargetList.Add(this);
  InProjectileTargetList = 1;
}

// Returns 0 and sends nothing on a machine that doesn't decide this weapon's hits. Several
// machines may see the same shot strike, but just one of them reports it.
int TDestroyable::HitByProjectile(const EntityRef& projectile, float, float) {
  auto* shot = dynamic_cast<TProjectile*>(projectile.get());
  if (!shot || !DecidesHitsOf(shot->_weapon)) return 0;
  return InvokeDamage(shot->_damage, shot->_weapon);
}

// Uses the damage handed in rather than the shot's own _damage, which HitByProjectile takes for a
// direct hit.
int TDestroyable::HitByExplosion(const EntityRef& projectile, float damage) {
  auto* shot = dynamic_cast<TProjectile*>(projectile.get());
  if (!shot || !DecidesHitsOf(shot->_weapon)) return 0;
  return InvokeDamage(damage, shot->_weapon);
}

int TDestroyable::HitByAOE(const ObjectRef& weapon, float damage, float) {
  // An object that is not a TWeapon casts to null, and the hit is then judged and sent without a
  // weapon.
  auto w = std::dynamic_pointer_cast<TWeapon>(weapon);
  if (!DecidesHitsOf(w)) return 0;
  return InvokeDamage(damage, w);
}

int TDestroyable::HitByExplosionDamage(float damage, float, const ObjectRef& weapon) {
  auto w = std::dynamic_pointer_cast<TWeapon>(weapon);
  if (!DecidesHitsOf(w)) return 0;
  return InvokeDamage(damage, w);
}

// A client reports the hits of its own weapons: a known weapon, the sender as
// the weapon's owner, and a hit the server finds possible (held weapon and
// its modifier, what one hit of it deals, rate, reach, sight).
RF_CLIENT_EVENTS(TDestroyable) {
  // Damage is the one event clients may send here; the destroy event comes from the server's own
  // Damage. The arguments are read in the order InvokeDamage writes them: damage, weapon, then the
  // owner byte that is left for OwnerIsSender.
  r.Allow(TDestroyable::WORLD_EVENT_ID_DAMAGE, [](TDestroyable& prop, TWorldEvent& e, int sender) {
    if (prop._destroyed || !TNetworkClient::FindByID(sender)) return false;
    auto s = EventArguments(e);
    const float damage = s->ReadFloat();
    WeaponRef weapon = ReadEventWeapon(*s);
    if (!weapon) return false;
    if (!OwnerIsSender(e, *s, sender)) return false;
    std::string why;
    if (!AcceptHitClaim(sender, *weapon, prop, &why, damage)) {
      LogClientRefusal(sender, RefusalKind(why), "Refused " + why + " from client " + std::to_string(sender) + " on prop " +
                                           std::to_string(prop.UniqueID) + ".");
      return false;
    }
    return true;
  });
}

// Sends the hit instead of changing _health here; Damage does that when the event is received. The
// result 1 means an event went out, 0 that the prop is already destroyed or the damage came to
// nothing. The order of the writes must match RecieveWorldEvent and the client event handler.
int TDestroyable::InvokeDamage(float damage, const WeaponRef& weapon) {
  damage = SafeDamage(damage);
  if (_destroyed || damage <= 0) return 0;
  auto e = TWorldEvent::Create(WORLD_EVENT_ID_DAMAGE, SelfOf(*this));
  e->Stream->WriteFloat(damage);
  WriteEventWeapon(*e->Stream, weapon);
  e->Stream->WriteByte(WeaponOwnerByte(weapon));
  e->ProcessAndSend();
  return 1;
}

int TDestroyable::Damage(float damage, const WeaponRef& weapon) {
  damage = SafeDamage(damage);
  if (_destroyed) return 0;
  // Taken before the subtraction so that only the hit that crosses zero counts. With health 10 and
  // three hits of 6, health goes 4, -2, -8: the second hit finds the prop standing and sends the
  // destroy event, the third finds it at -2 and doesn't.
  const bool standing = _health > 0;
  _health -= damage;
  // The server alone decides the destruction, so it happens once, even when
  // more hits arrive before its event is applied.
  if (standing && _health <= 0 && NetIsServer()) InvokeDestroy(weapon);
  return 1;
}

// Same layout as the damage event without the leading float. The owner goes in a byte of its own,
// from which the receiver sets the weapon's Owner again.
int TDestroyable::InvokeDestroy(const WeaponRef& weapon) {
  auto e = TWorldEvent::Create(WORLD_EVENT_ID_DESTROY, SelfOf(*this));
  WriteEventWeapon(*e->Stream, weapon);
  e->Stream->WriteByte(WeaponOwnerByte(weapon));
  e->ProcessAndSend();
  return 1;
}

// Applies the destroy event on server and clients alike, each doing its own share. The _destroyed
// test makes a repeated event harmless: it returns 0 before any effect, coin or blast is made
// twice.
int TDestroyable::Destroy(const WeaponRef& weapon) {
  if (_destroyed) return 0;
  _destroyed = 1;
  // Kept because an explosion deals its damage later, from Update, and still has to credit this
  // weapon.
  _destroyWeapon = weapon;
  const bool client = !NetIsServer();
  // A bounding box without a size falls back to the frame. With width 0 and a frame 32 wide, bw is
  // 32 and cx lies 16 right of the box's left edge.
  const float bw = float(BoundingBoxWidth ? BoundingBoxWidth : FrameWidth());
  const float bh = float(BoundingBoxHeight ? BoundingBoxHeight : FrameHeight());
  const float cx = X + BoundingBoxX + bw / 2, cy = Y + BoundingBoxY + bh / 2;
  // The blast of a prop a client's shot destroyed is that client's to
  // report (its weapon's hits), for more than one of its shots deals.
  if (_damageType == 1 && !client && weapon && weapon->Owner)
    NoteBlast(WeaponOwnerByte(weapon), _damage, X + BoundingBoxX + BoundingBoxWidth / 2.0f,
              Y + BoundingBoxY + BoundingBoxHeight / 2.0f, _range * 2.0f);
  // Made on the server alone and replicated, so clients must not create their own. _damage becomes
  // a rate per second here: with 10 and a lifetime of 15000 ms, an entity that stays inside takes
  // up to about 150.
  if (_damageType == 2 && !client) {
    auto fire = NewObject<TDamageZone>();
    fire->X = cx;
    fire->Y = cy;
    fire->LayerIndex = LayerIndex;
    fire->_damage_per_second = _damage;
    fire->_range = _range;
    fire->_effect = 1;
    fire->_lifetime = DAMAGE_ZONE_LIFETIME;
    fire->CreateOnClients(-1);
  } else if (_damageType == 3 && client) {
    PlaySound(ObjectSound(kPoofSound), 128, 400);
  }
  if (_damageType == 1) {
    if (client) {
      if (const ImageRef& boom = ObjectImage(kExplosion)) {
        auto decal = NewObject<TDecal>();
        decal->Image = boom;
        decal->CenterImage = 0;
        decal->X = X + bw / 2 - boom->Width / 2.0f;
        decal->Y = Y + bh / 2 - boom->Height / 2.0f;
        decal->LayerIndex = LayerIndex + 1;
        decal->_defaultAnimation = boom->FindAnimation("explode");
        decal->_destroyOnAnimationEnd = 1;
        decal->_playSound = ObjectSound(kExplodeSound);
      }
      if (const ImageRef& remains = ObjectImage(kRemains)) {
        // One to four marks are scattered at random angles, at most half the range away: 24 pixels
        // for a range of 48. Each is turned at random and darkened to a grey between 127 and 255,
        // so that they don't look alike.
        for (int i = Rand(1, 4); i > 0; --i) {
          const float a = float(Rnd(0, 360)) * float(M_PI) / 180.0f, d = float(Rnd(0, _range / 2));
          auto decal = NewObject<TDecal>();
          decal->Image = remains;
          decal->X = X + bw / 2 + std::cos(a) * d;
          decal->Y = Y + bh / 2 - std::sin(a) * d;
          decal->LayerIndex = LayerIndex - 1;
          decal->Angle = float(Rnd(0, 360));
          const int n = int(Rnd(0, 128));
          decal->Red = decal->Green = decal->Blue = 255 - n;
        }
      }
      CreateRippleEffect(int(cx), int(cy), LayerIndex, 5000, 1.0f, 1.0f);
    }
    // Set on server and clients alike. From here on a non-zero timer also tells the end of this
    // method to keep the prop instead of disposing it.
    _damageTimer = std::max(1, MilliSecs());  // 0 means none pending
  }
  // The smoke puff doesn't depend on the gib image: it still appears when that image can't be
  // loaded.
  if (client && _gibEffect > 0 && _gibEffect < 3) {
    const ImageRef& gibs = ObjectImage(kGibs);
    if (gibs)
      CreateGibSplash(cx, cy, 0, 0, LayerIndex, 20, 0, gibs, gibs->FindAnimation(kGibAnims[_gibEffect]), nullptr, -1.0f,
                      6.0f, 1.0f);
    SpawnSmokePuff();
  }
  // Server only, and guarded by _spawnedCoins so that a prop pays out once. The number is random
  // between min_coins and max_coins, 10 to 30 by default.
  if (!client && _spawnedCoins == 0) {
    _spawnedCoins = 1;
    CreateCoinSplash(X + BoundingBoxX, Y + BoundingBoxY, bw, bh, LayerIndex, Rand(min_coins, max_coins), -1.0f, 1);
  }
  if (client)
    if (TGameState* game = CurrentGameState()) game->OnDestroyObject(std::static_pointer_cast<TEntity>(shared_from_this()), weapon);
  // A pending blast needs the prop alive for its position and weapon, so it is only hidden and
  // made passable. Any other prop goes at once. Each machine that applies the destroy event
  // disposes its own copy, so the disposal isn't broadcast.
  if (_damageTimer != 0) {
    Visible = 0;
    IsSolid = 0;
  } else {
    _broadcastDispose = 0;
    Dispose();
  }
  return 1;
}

void TDestroyable::SpawnSmokePuff() {
  if (NetIsServer()) return;
  // Clamped because _gibEffect comes from a map byte and indexes a table of three rows.
  const int g = std::clamp(_gibEffect, 0, 2);
  CreateDirtCloud(X + BoundingBoxX, Y + BoundingBoxY, float(BoundingBoxWidth ? BoundingBoxWidth : FrameWidth()),
                  float(BoundingBoxHeight ? BoundingBoxHeight : FrameHeight()), LayerIndex + 1, ObjectImage(kSmoke), 50,
                  65, kSmokeColours[g][0], kSmokeColours[g][1], kSmokeColours[g][2]);
}

// Takes the prop out of the way while it is carried. _canBePlaced starts at 0, so it can't count
// as fitting until Update has tested the spot.
void TDestroyable::BeginMove(TPlayer&) {
  _pickedUp = 1;
  IsSolid = 0;
  Collision = -1;
  _canBePlaced = 0;
  if (!NetIsServer()) {
    PlaySound(ObjectSound(kMoveStart), 128, 400);
    CreateDirtCloud(X + CollisionBoxX, Y + CollisionBoxY, float(CollisionBoxWidth), float(CollisionBoxHeight), LayerIndex,
                    ObjectImage(kGenericSmoke), 5, 10, 130, 130, 150);
  }
}

// Puts IsSolid and Collision back to the constructor's values. It doesn't look at _canBePlaced, so
// the caller has to.
void TDestroyable::EndMove(TPlayer&) {
  _pickedUp = 0;
  IsSolid = 1;
  Collision = 0;
  if (!NetIsServer()) {
    PlaySound(ObjectSound(kMoveEnd), 128, 400);
    CreateDirtCloud(X + CollisionBoxX, Y + CollisionBoxY, float(CollisionBoxWidth), float(CollisionBoxHeight), LayerIndex,
                    ObjectImage(kGenericSmoke), 20, 30, 130, 130, 150);
  }
}

void TDestroyable::ApplyEffectDamage() { ApplyExplosionDamage(*this, _damage, _range, _destroyWeapon); }

int TDestroyable::Update() {
  const int now = MilliSecs();
  // The blast follows the destruction by more than DAMAGE_DELAY: a prop destroyed at 10000 deals
  // it on the first tick at 10251 or later. The damage must come before Dispose, as it is measured
  // from this prop, and the return skips the rest of the update for an object that is gone.
  if (_damageTimer != 0 && now - _damageTimer > DAMAGE_DELAY) {
    ApplyEffectDamage();
    _damageTimer = 0;
    _broadcastDispose = 0;
    Dispose();
    return 0;
  }
  // Clients only show the prompt to their local player; the server alone starts the move. Dead
  // players and those already carrying something are passed over, and the distance runs from box
  // centre to box centre.
  if (_moveable == 1 && _pickedUp == 0 && _destroyed == 0) {
    const float cx = X + CollisionBoxX + CollisionBoxWidth / 2.0f, cy = Y + CollisionBoxY + CollisionBoxHeight / 2.0f;
    for (const PlayerRef& p : PlayerList()) {
      if (!p || p->Disposed || p->_dead || p->_movingObject) continue;
      const float px = p->X + p->CollisionBoxX + p->CollisionBoxWidth / 2.0f;
      const float py = p->Y + p->CollisionBoxY + p->CollisionBoxHeight / 2.0f;
      if (std::hypot(px - cx, py - cy) > MoveRadius) continue;
      if (!NetIsServer()) {
        if (p->IsLocalPlayer()) SetInteractableText("Move Object?");
      } else if (p->_interactDown && now - p->_movingObjectEnd > TPlayer::MOVE_OBJECT_END_DELAY) {
        // The loop ends here so that two players pressing the key in the same tick can't both lift
        // the prop.
        p->InvokeMoveObject(std::static_pointer_cast<TEntity>(shared_from_this()));
        break;
      }
    }
  }
  if (_pickedUp == 1) {
    // Worked out afresh each tick: the spot fits unless the map finds another object in the
    // collision box. The prop finds itself there too and must be skipped, or it would never fit.
    _canBePlaced = 1;
    if (auto map = WorldMap()) {
      for (const ObjectRef& e : map->RectCollide(X + CollisionBoxX, Y + CollisionBoxY, float(CollisionBoxWidth),
                                                  float(CollisionBoxHeight), LayerIndex, 0, 0))
        if (e && e.get() != this) _canBePlaced = 0;
    }
  }
  const int r = TNetworkEntity::Update();
  // Set after the base update so that this value stands, whatever the base class did.
  PathBlocker = 0;
  return r;
}

int TDestroyable::Render() {
  auto g = CurrentGraphics();
  if (!g || !Image) return 0;
  float dy = 0;
  if (_pickedUp == 1) {
    // A carried prop gets a faint shadow, an oval of 87.5% of the collision box, and the image is
    // drawn 10 pixels higher, so it looks lifted.
    g->SetColor(0, 0, 0);
    SetAlpha(0.2f);
    const float w = CollisionBoxWidth * 0.875f, h = CollisionBoxHeight * 0.875f;
    g->DrawOval(X + CollisionBoxX + CollisionBoxWidth / 2.0f - w / 2, Y + CollisionBoxY + CollisionBoxHeight / 2.0f + 5 - h / 2,
                w, h);
    dy = -10;
  }
  if (_pickedUp == 1 && _canBePlaced == 0) {
    g->SetColor(255, 0, 0);
    SetAlpha(0.5f);
  } else {
    // Darkens with damage. Of a starting health of 10, 10 left gives 256, clamped to 255, 5 left
    // gives 192 and 0 gives 128; below zero it sinks further, down to 0. A starting health of zero
    // counts as undamaged, which avoids the division.
    const int grey = std::clamp(int(128 + 128 * (_startHealth > 0 ? _health / _startHealth : 1.0f)), 0, 255);
    g->SetColor(grey, grey, grey);
    SetAlpha(Alpha);
  }
  g->SetScale(ScaleX, ScaleY);
  g->SetRotation(Angle);
  DrawImage(Image.get(), X, Y + dy, Frame);
  // Scale, rotation, colour and alpha are shared drawing state; left changed, they would carry
  // over to whatever is drawn next.
  g->SetScale(1, 1);
  g->SetRotation(0);
  g->SetColor(255, 255, 255);
  SetAlpha(1);
  return 0;
}

int TDestroyable::RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) {
  if (!event || !event->Stream) return TNetworkEntity::RecieveWorldEvent(event);
  TStream& s = *event->Stream;
  // Reading starts at the front wherever the stream was left.
  s.Seek(0);
  try {
    // Seven bytes are the least a damage event can hold: four for the float, two for the weapon
    // and one for the owner. The destroy event has no float, hence three.
    if (event->ID == WORLD_EVENT_ID_DAMAGE && s.Size() >= 7) {
      const float damage = s.ReadFloat();
      WeaponRef weapon = ReadEventWeapon(s);
      const int owner = s.ReadByte();
      if (weapon) weapon->Owner = ClientByID(owner);
      Damage(damage, weapon);
    } else if (event->ID == WORLD_EVENT_ID_DESTROY && !ServerIgnores(*event) && s.Size() >= 3) {
      WeaponRef weapon = ReadEventWeapon(s);
      const int owner = s.ReadByte();
      if (weapon) weapon->Owner = ClientByID(owner);
      Destroy(weapon);
    }
  } catch (const TStreamReadException& e) {
    // An event long enough for the size test can still end early. All reads come before Damage or
    // Destroy is called, so nothing is half applied, and the base class still gets the event.
    Log("Ignored prop event " + std::to_string(event->ID) + ": " + e.what(), 2);
  }
  return TNetworkEntity::RecieveWorldEvent(event);
}

// Load reads these in the same order and widths, with the base record last. A new field needs a
// map version test in Load, as _moveable has.
int TDestroyable::Save(TStream& stream) {
  WriteMapText(stream, _imageLocation);
  stream.WriteFloat(_health);
  stream.WriteByte(_damageType);
  stream.WriteByte(_destroyed);
  stream.WriteFloat(_range);
  stream.WriteByte(_gibEffect);
  stream.WriteFloat(_damage);
  stream.WriteByte(_moveable);
  return TNetworkEntity::Save(stream);
}

int TDestroyable::Load(TStream& stream) {
  std::string location = ReadMapText(stream);
  _health = stream.ReadFloat();
  _damageType = stream.ReadByte();
  _destroyed = stream.ReadByte();
  _range = stream.ReadFloat();
  _gibEffect = stream.ReadByte();
  _damage = stream.ReadFloat();
  // Maps before version 3 have no such byte. Reading one would shift the whole base record that
  // follows.
  if (LoadingMapVersion >= 3) _moveable = stream.ReadByte();
  else _moveable = 1;
  if (!std::isfinite(_health)) _health = 10.0f;
  if (!std::isfinite(_range) || _range < 0) _range = 48.0f;
  if (!std::isfinite(_damage) || _damage < 0) _damage = 0;
  // Kept even when the image isn't loaded, so that saving the map writes the same text back.
  _imageLocation = location;
  if (!location.empty() && SafeMediaLocation(location)) {
    const bool ini = location.size() >= 4 && ToLower(location.substr(location.size() - 4)) == ".ini";
    // A failed load leaves the image set by the constructor.
    if (ImageRef image = ini ? LoadINIImage(location) : LoadImage(location, -1)) Image = image;
  } else {
    Image = ObjectImage(kImage);
  }
  const int r = TNetworkEntity::Load(stream);
  // The loaded health counts as full for the shading in Render, so this must follow the check for
  // non-finite values.
  _startHealth = _health;
  if (_destroyed) Visible = 0;
  return r;
}
