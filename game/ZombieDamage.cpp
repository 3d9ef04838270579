// How a zombie is hurt, set on fire, frozen, beheaded and killed, and the
// world events that carry each of those to every machine.
#include <algorithm>
#include <cmath>

#include "game/HitClaims.h"
#include "game/MapObjectRules.h"
#include "game/Pickup.h"
#include "game/Projectile.h"
#include "game/Zombie.h"
#include "game/ZombieLinks.h"
#include "core/Log.h"
#include "net/ClientEvents.h"
#include "net/NetworkClient.h"
#include "net/WorldSnapshot.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "game/GameState.h"
#include "world/Decal.h"
#include "world/Gib.h"
#include "world/ScoreNotice.h"

namespace {

std::string Lower(const std::string& s) { return ToLower(s); }

// The blood drops thrown from a wound: splat decals that fly and spin.
void BloodParticle(float x, float y, int layer, float angle, float speed, float spin) {
  // The splat image is shared class media that the first zombie made loads. Without it there is
  // nothing to draw, and FindAnimation below needs it, so no decal is made.
  const ImageRef& splat = ZombieMedia().Splat;
  if (!splat) return;
  auto d = NewObject<TDecal>();
  d->Image = splat;
  d->X = x, d->Y = y, d->LayerIndex = layer;
  d->DepthBias = 999999;
  const int grey = 255 - Rand(0, 128);
  d->Red = d->Green = d->Blue = grey;
  d->_defaultAnimation = splat->FindAnimation("main");
  d->_destroyOnAnimationEnd = 1;
  const float rad = angle * 3.14159265f / 180.0f;
  // Angle 0 points to larger Y and turns from there: 90 gives (-1, 0) and 180 gives (0, -1),
  // towards smaller Y. The neck spray in UpdateAOEDamage relies on this when it passes 180 plus or
  // minus a spread.
  d->_vectorX = -std::sin(rad), d->_vectorY = std::cos(rad);
  d->_velocity = speed;
  d->_angleVelocity = spin;
}

}  // namespace

// ---- hits ----

int TZombie::HitByProjectile(const EntityRef& projectile, float x, float y) {
  auto* shot = dynamic_cast<TProjectile*>(projectile.get());
  if (!shot) return 0;
  // A shot in the upper half of the frame counts as a headshot. With Y = 40 and a frame 64 high
  // the border is 72, so a shot at Y = 60 is one and a shot at Y = 72 is not.
  const int headshot = shot->Y < Y + FrameHeight() / 2 ? 1 : 0;
  const WeaponRef& weapon = shot->_weapon;
  const float damage = shot->_damage;
  if (WeaponIsOurs(weapon)) {
    if (damage != 0) {
      const int ricochets = shot->_ricochetCount;
      // The ricochet kill is foretold from the health before this hit, since InvokeDamage has not
      // run yet: health 10 and damage 12 leave -2, so it fires. The flag limits it to one report
      // per zombie.
      if (ricochets > 0 && _health - damage <= 0 && _rirochetKillEventFired == 0) {
        if (TGameState* game = ZombieGame())
          game->OnRicochetZombieKill(std::static_pointer_cast<TEntity>(shared_from_this()), weapon, ricochets);
        _rirochetKillEventFired = 1;
      }
      InvokeDamage(damage, shot->Angle - 90, weapon, headshot, x, y);
    }
  }
  // The blood stands outside the ownership test, so a client draws it for other players' shots
  // too, while only the weapon's owner raises the damage event above.
  if (!ZombieIsServer() && shot->_gibOnPenetration == 0) {
    for (int i = 0; i < 10; ++i)
      BloodParticle(x, y, shot->LayerIndex, shot->Angle + float(Rnd(-25, 25)), 1.5f * float(Rnd(1, 3)), 10);
  }
  return 0;
}

// Area hits pass headshot 0, so Damage never takes its beheading branch for them. The same holds
// for both explosion handlers below.
int TZombie::HitByAOE(const ObjectRef& weapon, float damage, float angle) {
  auto w = std::dynamic_pointer_cast<TWeapon>(weapon);
  if (WeaponIsOurs(w)) InvokeDamage(damage, angle, w, 0, -1, -1);
  return 0;
}

int TZombie::HitByExplosionDamage(float damage, float angle, const ObjectRef& weapon) {
  auto w = std::dynamic_pointer_cast<TWeapon>(weapon);
  if (WeaponIsOurs(w)) InvokeDamage(damage, angle, w, 0, -1, -1);
  return 0;
}

// Here the damage comes from the projectile itself, where HitByExplosionDamage is handed an
// amount. The server leaves at once, so only a client that owns the weapon raises the event.
int TZombie::HitByExplosion(const EntityRef& projectile, float angle) {
  auto* shot = dynamic_cast<TProjectile*>(projectile.get());
  if (!shot || ZombieIsServer()) return 0;
  if (WeaponIsOurs(shot->_weapon)) InvokeDamage(shot->_damage, angle, shot->_weapon, 0, -1, -1);
  return 0;
}

int TZombie::SpawnGib(const EntityRef& projectile) {
  if (ZombieIsServer() || !projectile || !_gibsImage) return 0;
  const TZombieMedia& m = ZombieMedia();
  // Shifting by 4 centres the 8 by 8 splash area on the projectile, so the pieces fly from the
  // point of impact rather than from the zombie's own box.
  const float x = projectile->X - 4, y = projectile->Y - 4;
  CreateGibSplash(x, y, 8, 8, LayerIndex, 1, Angle, _gibsImage, _gibsImage->FindAnimation("meat"), m.Blood, -1, 6, 1);
  CreateGibSplash(x, y, 8, 8, LayerIndex, 1, Angle, _gibsImage, _gibsImage->FindAnimation("limbs"), m.Blood, -1, 6,
                  1);
  CreateSplatterCloud(x, y, 8, 8, LayerIndex, 4, m.Splat);
  return 0;
}

// ---- events ----

int TZombie::InvokeDamage(float damage, float angle, const WeaponRef& weapon, int headshot, float x, float y) {
  // No health changes here. The event leads to Damage on each machine that receives it, and a
  // zombie already marked dead raises none.
  if (_dead == 1) return 0;
  auto e = TWorldEvent::Create(WORLD_EVENT_ID_DAMAGE, std::static_pointer_cast<TNetworkEntity>(shared_from_this()));
  // The order of these writes is a wire format: damage, angle, headshot, weapon, x, y, owner.
  // RecieveWorldEvent and ClientHit read the fields back in the same order, so a change here must
  // be made in both.
  e->Stream->WriteFloat(damage);
  e->Stream->WriteFloat(angle);
  e->Stream->WriteByte(headshot);
  WriteEventWeapon(*e->Stream, weapon);
  e->Stream->WriteFloat(x);
  e->Stream->WriteFloat(y);
  e->Stream->WriteByte(WeaponOwnerByte(weapon));
  e->ProcessAndSend();
  return 0;
}

int TZombie::InvokeKill(float angle, const WeaponRef& weapon, int headshot) {
  if (_dead == 1 || !weapon) return 0;
  auto e = TWorldEvent::Create(WORLD_EVENT_ID_KILL, std::static_pointer_cast<TNetworkEntity>(shared_from_this()));
  // Same layout as the damage event, less the leading damage and the x and y, which
  // RecieveWorldEvent reads only for damage.
  e->Stream->WriteFloat(angle);
  e->Stream->WriteByte(headshot);
  WriteEventWeapon(*e->Stream, weapon);
  e->Stream->WriteByte(WeaponOwnerByte(weapon));
  e->ProcessAndSend();
  // Marking the zombie dead on the server right after sending stops later hits from raising
  // another damage or kill event. Clients set the flag in Die instead.
  if (ZombieIsServer()) _dead = 1;
  return 0;
}

namespace {
// Shared by beheading, fire and ice, which carry just angle, weapon and owner. The weapon is used
// without a test, so callers must have ruled out null first. Its two id bytes sit where
// RecieveWorldEvent calls ReadEventWeapon.
void RaiseStatusEvent(TZombie& z, int id, float angle, const WeaponRef& weapon) {
  auto e = TWorldEvent::Create(id, std::static_pointer_cast<TNetworkEntity>(z.shared_from_this()));
  e->Stream->WriteFloat(angle);
  e->Stream->WriteByte(weapon->UniqueID);
  e->Stream->WriteByte(weapon->UniqueModifierID);
  e->Stream->WriteByte(WeaponOwnerByte(weapon));
  e->ProcessAndSend();
}
}  // namespace

int TZombie::InvokeDecapitate(float angle, const WeaponRef& weapon) {
  if (_decapitated == 1 || !weapon) return 0;
  if (!ZombieIsServer()) {
    // Only the server decides a beheading.
    _predictingDamage = 1;
    return 0;
  }
  _predictingDamage = 0;
  RaiseStatusEvent(*this, WORLD_EVENT_ID_DECAPITATE, angle, weapon);
  _predictingDamage = 0;
  return 0;
}

// Unlike a beheading, this event may start on a client: Damage rolls the ignite chance there, and
// the server puts the claim through ClientHit.
int TZombie::InvokeIgnite(float angle, const WeaponRef& weapon) {
  if (_ignited == 1 || !weapon) return 0;
  _predictingDamage = ZombieIsServer() ? 0 : 1;
  RaiseStatusEvent(*this, WORLD_EVENT_ID_IGNITE, angle, weapon);
  return 0;
}

// Also started by clients, from Damage. The guard covers only the time spent frozen: once
// UpdateAOEDamage clears _frozen, another ice hit can freeze the zombie again.
int TZombie::InvokeFreeze(float angle, const WeaponRef& weapon) {
  if (_frozen == 1 || !weapon) return 0;
  RaiseStatusEvent(*this, WORLD_EVENT_ID_FREEZE, angle, weapon);
  return 0;
}

// A client reports the hits of its own shots on a zombie that still stands:
// damage, fire and ice, with itself as the weapon's owner, and a hit the
// server finds possible (a weapon it holds with the modifier it has, no more
// than one hit of it deals, within its rate, reach and sight). Kills and beheadings follow from
// the server's own bookkeeping of health.
namespace {
bool ClientHit(TZombie& z, TWorldEvent& e, int sender) {
  // A beheaded zombie is refused as well as a dead one, because Damage would ignore the hit anyway
  // and the bleed-out timer already settles its death.
  if (z._dead == 1 || z._decapitated == 1 || !TNetworkClient::FindByID(sender)) return false;
  auto s = EventArguments(e);
  const bool damageEvent = e.ID == TZombie::WORLD_EVENT_ID_DAMAGE;
  // Each read moves the stream on, so even values not needed here, such as the headshot byte, must
  // be taken in the order they were written. Fire and ice carry no amount and claim 0.
  const float damage = damageEvent ? s->ReadFloat() : 0.0f;
  if (!std::isfinite(s->ReadFloat())) return false;
  if (damageEvent) s->ReadByte();
  WeaponRef weapon = ReadEventWeapon(*s);
  if (!weapon) return false;
  if (damageEvent) {
    const float x = s->ReadFloat(), y = s->ReadFloat();
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
  }
  // The owner byte is the last field, so this test can only come after the weapon and the position
  // have been read.
  if (!OwnerIsSender(e, *s, sender)) return false;
  std::string why;
  // This comes last, once the claim is known to be well formed and to come from the weapon's
  // owner. On refusal the reason goes into the log line and the event is turned down.
  if (!AcceptHitClaim(sender, *weapon, z, &why, damage)) {
    LogClientRefusal(sender, RefusalKind(why), "Refused " + why + " from client " + std::to_string(sender) + " on zombie " +
                                         std::to_string(z.UniqueID) + ".");
    return false;
  }
  return true;
}

// A client kills its own copy of a zombie when the hits it saw take it to 0;
// the server's count decides. A kill claimed on a zombie the server still
// runs (the server refused some of those hits) means the client has lost
// its copy, and would never see the zombie again: it is made again on that
// client alone. The kill itself is never the client's.
bool ClientKill(TZombie& z, TWorldEvent&, int sender) {
  if (z._dead == 0 && !z.Disposed && !z.IsFodder() && TNetworkClient::FindByID(sender)) z.CreateOnClients(sender);
  return false;
}
}  // namespace

RF_CLIENT_EVENTS(TZombie) {
  // Beheading is missing from this list on purpose of the rules above: InvokeDecapitate raises it
  // on the server alone. Kill is listed only so that ClientKill can answer it; the handler always
  // returns false.
  r.Allow(TZombie::WORLD_EVENT_ID_DAMAGE, ClientHit)
      .Allow(TZombie::WORLD_EVENT_ID_IGNITE, ClientHit)
      .Allow(TZombie::WORLD_EVENT_ID_FREEZE, ClientHit)
      .Allow(TZombie::WORLD_EVENT_ID_KILL, ClientKill);
}

int TZombie::RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) {
  if (!event || !event->Stream || Disposed) return 0;
  const int id = event->ID;
  // This range test works because the five event ids run without a gap from 3 to 7. A new id
  // outside that range would be dropped here before it reached the switch.
  if (id < WORLD_EVENT_ID_DAMAGE || id > WORLD_EVENT_ID_FREEZE) return 0;
  TStream& s = *event->Stream;
  try {
    float damage = 0, x = -1, y = -1;
    int headshot = 0;
    // A NaN would leave the zombie unkillable and a negative amount heal it.
    if (id == WORLD_EVENT_ID_DAMAGE) damage = SafeDamage(s.ReadFloat());
    const float angle = s.ReadFloat();
    // Only damage and kill events carry this byte. Reading it for the others would swallow the
    // first byte of the weapon and shift everything after it.
    if (id == WORLD_EVENT_ID_DAMAGE || id == WORLD_EVENT_ID_KILL) headshot = s.ReadByte();
    WeaponRef weapon = ReadEventWeapon(s);
    if (id == WORLD_EVENT_ID_DAMAGE) {
      x = s.ReadFloat();
      y = s.ReadFloat();
    }
    const int owner = s.ReadByte();
    // An event naming no weapon definition is dropped.
    if (!weapon) return 0;
    // The owner is set before any handler runs, because the handlers pass the weapon on to the
    // game's hooks and the score notices.
    weapon->Owner = ClientByID(owner);
    switch (id) {
      case WORLD_EVENT_ID_DAMAGE: Damage(damage, angle, weapon, headshot, x, y); break;
      // Every handler but Damage takes a whole angle, so the fraction is cut off: 45.7 becomes 45.
      case WORLD_EVENT_ID_KILL: Kill(int(angle), weapon, headshot); break;
      case WORLD_EVENT_ID_DECAPITATE: Decapitate(int(angle), weapon); break;
      case WORLD_EVENT_ID_IGNITE: Ignite(int(angle), weapon); break;
      case WORLD_EVENT_ID_FREEZE: Freeze(int(angle), weapon); break;
    }
  } catch (const TStreamReadException&) {
    // All arguments are read before the switch, so an event whose stream ends early is dropped
    // without having changed the zombie.
    Log("Dropped a malformed zombie event " + std::to_string(id) + ".", 2);
  }
  return 0;
}

// ---- actions ----

int TZombie::Damage(float damage, float angle, const WeaponRef& weapon, int headshot, float x, float y) {
  (void)x, (void)y;
  if (_decapitated == 1 || _dead == 1 || !weapon) return 0;
  // InvokeKill below can end in Dispose, which may drop other references. This one keeps the
  // object alive until the hook and the effects at the end have run.
  auto self = shared_from_this();
  const bool server = ZombieIsServer();
  // Fire and ice are decided on clients, which then raise their own event. Ice freezes on each hit
  // that finds the zombie unfrozen, while fire has to pass the weapon's ignite roll.
  if (!server) {
    const std::string type = Lower(weapon->Settings_Damage_Type);
    if (type == "fire") {
      if (Rand(0, 100) <= weapon->Settings_Ignite_Chance && _ignited == 0 && _canIgnite == 1)
        InvokeIgnite(angle, weapon);
    } else if (type == "ice") {
      if (_frozen == 0 && _canFreeze == 1) InvokeFreeze(angle, weapon);
    }
  }
  // A successful roll replaces the damage: no health is taken, and the zombie dies when the
  // bleed-out ends. The game is still told of the hit with its full amount.
  if (server && headshot == 1 && Rand(0, 100) < weapon->Settings_Decapitate_Chance && _canDecapitate == 1) {
    InvokeDecapitate(angle, weapon);
  } else {
    if (server)
      Log("Damaged Zombie(id:" + std::to_string(UniqueID) + ") with " + weapon->Settings_Name + ", by " +
              FloatToText(damage) + " taking health To " + FloatToText(std::max(0.0f, _health - damage)),
          3);
    // Each machine keeps its own count. From 35 health, hits of 12 leave 23, 11 and -1, so the
    // third raises the kill. On a client that is only a claim, which ClientKill answers.
    _health -= damage;
    if (_health <= 0) InvokeKill(angle, weapon, headshot);
  }
  if (TGameState* game = ZombieGame())
    game->OnZombieDamaged(weapon, std::static_pointer_cast<TEntity>(self), headshot, damage);
  if (!server) {
    const TZombieMedia& m = ZombieMedia();
    CreateBloodSplash(X + BoundingBoxX, Y + BoundingBoxY, float(BoundingBoxWidth), float(BoundingBoxHeight), LayerIndex,
                      1, m.Blood, 1.0f, 0, -1);
    CreateScoreNotice(0, int(damage), int(X + BoundingBoxX + BoundingBoxWidth / 2), int(Y + BoundingBoxY),
                      LayerIndex + 1, weapon, "", 1, 0);
    // The clamp keeps the index inside the eight facings whatever _direction holds.
    PlayAnimation(_hurtAnimations[size_t(std::clamp(_direction, 0, 7))], 1);
  }
  return 0;
}

int TZombie::ReportKill(const WeaponRef& weapon, int headshot) {
  // Only clients test _dead, because on the server InvokeKill may have set it before this runs,
  // and the coins and pickup would then be lost.
  if (!ZombieIsServer() && _dead == 1) return 0;
  if (!weapon) return 0;
  TGameState* game = ZombieGame();
  // The trigger flag lets a kill through once, so a repeated event neither reports nor pays twice.
  // Without a running game the kill also stops here, and Die is not reached.
  if (!game || _onZombieKilledTriggered == 1) return 0;
  game->OnZombieKilled(weapon, std::static_pointer_cast<TEntity>(shared_from_this()), headshot);
  _onZombieKilledTriggered = 1;
  return 1;
}

void TZombie::ServerDeath(int dropPickup) {
  TGameState* game = ZombieGame();
  // The flag keeps the coins to one payout even if this runs again for the same zombie.
  if (_spawnedCoins == 0) {
    _spawnedCoins = 1;
    ZombieCoinSplash(X + BoundingBoxX, Y + BoundingBoxY, float(BoundingBoxWidth), float(BoundingBoxHeight), LayerIndex,
                     Rand(min_coins, max_coins), -1);
  }
  if (dropPickup && game) {
    // A steeper difficulty curve makes drops rarer. A chance of 3 and a curve of 1.5 give n =
    // int(4.5) = 4, and only a roll of exactly 3 drops something.
    const int n = int(float(_pickupDropChance) * game->_difficultyCurve);
    const int r = Rand(0, n);
    if (game->_pickupDropsEnabled == 1 && r == n - 1) {
      int total = 0;
      for (const auto& row : _pickupDropTable) total += TextToInt(row.first);
      const int t = Rand(0, total);
      int s = 0;
      // Each row owns a stretch of numbers as long as its weight. With the table below, t = 17
      // passes the shotgun (0 to 7) and the Uzi (8 to 15) and lands on the double-barrel (16 to
      // 19).
      for (const auto& row : _pickupDropTable) {
        const int w = TextToInt(row.first);
        if (s <= t && t < s + w) {
          SpawnDropPickup(row.second, X + BoundingBoxX + BoundingBoxWidth / 2.0f,
                          Y + BoundingBoxY + BoundingBoxHeight / 2.0f, LayerIndex);
          break;
        }
        s += w;
      }
    }
  }
  // Cleared before Dispose, since clients dispose of their own copy in Die when the kill event
  // reaches them.
  _broadcastDispose = 0;
  Dispose();
  Log("Killed zombie(id:" + std::to_string(UniqueID) + ")", 3);
}

int TZombie::Kill(int angle, const WeaponRef& weapon, int headshot) {
  // Die disposes of the zombie, so this reference keeps the object alive until the call has
  // returned.
  auto self = shared_from_this();
  if (!ReportKill(weapon, headshot)) return 0;
  return Die(angle, weapon);
}

int TZombie::Die(int angle, const WeaponRef& weapon) {
  auto self = shared_from_this();
  if (!ZombieIsServer()) {
    const TZombieMedia& m = ZombieMedia();
    const float bx = X + BoundingBoxX, by = Y + BoundingBoxY, bw = float(BoundingBoxWidth),
                bh = float(BoundingBoxHeight);
    if (_gibsImage) {
      CreateGibSplash(bx, by, bw, bh, LayerIndex, 3, float(angle), _gibsImage, _gibsImage->FindAnimation("head"),
                      m.Blood, -1, 6, 1);
      CreateGibSplash(bx, by, bw, bh, LayerIndex, 4, float(angle), _gibsImage, _gibsImage->FindAnimation("meat"),
                      m.Blood, -1, 6, 1);
      CreateGibSplash(bx, by, bw, bh, LayerIndex, 4, float(angle), _gibsImage, _gibsImage->FindAnimation("limbs"),
                      m.Blood, -1, 6, 1);
    }
    CreateBloodSplash(bx, by, bw, bh, LayerIndex, 3, m.Blood, 1.0f, 0, -1);
    CreateSplatterCloud(bx, by, bw, bh, LayerIndex, 8, m.Splat);
    // The corpse takes a random one of the eight poses, not the way the zombie was facing.
    const size_t d = size_t(Rand(0, 7));
    // The order matters when several states hold: a zombie both beheaded and burning leaves the
    // headless corpse, not the burnt one.
    const AnimationRef corpse =
        _decapitated == 1 ? _deadNoHeadAnimations[d] : _ignited == 1 ? _deadBurntAnimations[d] : _deadAnimations[d];
    // An explosive kill leaves only gibs and blood, with no body on the ground.
    if (corpse && Lower(weapon->Settings_Damage_Type) != "explosive")
      CreateCorpseDecal(int(X), int(Y), CollisionBoxY, LayerIndex, Image, corpse->StartFrame, float(angle), m.Blood);
    // A zombie killed while frozen plays its weapon's thaw sound in place of the death cry, if the
    // weapon has one.
    if (_frozen == 1 && _frozenWeapon && _frozenWeapon->Sounds_Unfreeze)
      PlayActorSound(*this, _frozenWeapon->Sounds_Unfreeze);
    else
      PlayActorSound(*this, m.Die);
    Dispose();
  } else {
    ServerDeath(1);
  }
  _dead = 1;
  return 0;
}

// Nothing is rolled back on the dead copy. When a client killed a zombie that the server still
// runs, ClientKill makes it anew on that client.
int TZombie::UndoKill() { return 0; }

int TZombie::Decapitate(int angle, const WeaponRef& weapon) {
  if (_decapitated == 1 || !weapon) return 0;
  const int now = MilliSecs();
  if (ZombieIsServer()) {
    Log("Decapitated zombie(id:" + std::to_string(UniqueID) + ")", 3);
  } else {
    const TZombieMedia& m = ZombieMedia();
    // The height is halved so that the head, blood and splatter come from the upper half of the
    // box: 60 high gives 30.
    const float bx = X + BoundingBoxX, by = Y + BoundingBoxY, bw = float(BoundingBoxWidth),
                bh = float(BoundingBoxHeight) / 2;
    if (_gibsImage)
      CreateGibSplash(bx, by, bw, bh, LayerIndex, 3, float(angle), _gibsImage, _gibsImage->FindAnimation("head"),
                      m.Blood, -1, 6, 1);
    CreateBloodSplash(bx, by, bw, bh, LayerIndex, 3, m.Blood, 1.0f, 0, -1);
    CreateScoreNotice(0, _decapitateScore, int(bx + bw / 2), int(by), LayerIndex + 1, weapon, "", 1, 0);
    CreateSplatterCloud(bx, by, bw, bh, LayerIndex, 8, m.Splat);
    PlayActorSound(*this, m.Die);
  }
  // Kept because the death comes later: UpdateAOEDamage passes this weapon to InvokeKill, which
  // credits the kill to it and does nothing without one.
  _decapitationWeapon = weapon;
  _decapitated = 1;
  // A deadline, not a duration: beheaded at 20000, the zombie is killed at the server's first
  // update after 25000.
  _decapitateBleedOutTimer = now + DECAPITATE_BLEED_TIMER;
  // Set 10 seconds into the past, so a shorter wait counted from the last move request is already
  // over. Ignite does the same.
  _lastMoveRequest = now - 10000;
  return 0;
}

int TZombie::UndoDecapitate() {
  _decapitationWeapon.reset();
  _decapitated = 0;
  _decapPredicted = 0;
  // The timer counts only while _decapitated is 1. With that flag cleared, Damage accepts hits
  // again.
  _decapitateBleedOutTimer = MilliSecs();
  return 0;
}

int TZombie::Ignite(int angle, const WeaponRef& weapon) {
  (void)angle;
  if (_ignited == 1 || !weapon) return 0;
  const int now = MilliSecs();
  if (TGameState* game = ZombieGame())
    game->OnZombieIgnited(weapon, std::static_pointer_cast<TEntity>(shared_from_this()));
  if (ZombieIsServer())
    Log("Ignited zombie(id:" + std::to_string(UniqueID) + ")", 3);
  else
    CreateScoreNotice(0, _igniteScore, int(X + BoundingBoxX + BoundingBoxWidth / 2), int(Y + BoundingBoxY),
                      LayerIndex + 1, weapon, "", 1, 0);
  _ignited = 1;
  // The first burn damage falls due one second after ignition, not at once. No end time is stored,
  // so fire, unlike ice, does not run out by a duration.
  _ignitedScoreTimer = now + IGNITE_SCORE_INTERVAL;
  _lastMoveRequest = now - 10000;
  _ignitedWeapon = weapon;
  return 0;
}

int TZombie::UndoIgnite() {
  _ignited = 0;
  // Dropping the weapon also ends the extra area damage in UpdateAOEDamage, which goes by the
  // stored weapon and not by the _ignited flag.
  _ignitedWeapon.reset();
  _ignitePredicted = 0;
  _ignitedScoreTimer = MilliSecs();
  return 0;
}

int TZombie::Freeze(int angle, const WeaponRef& weapon) {
  (void)angle;
  if (_frozen == 1 || !weapon) return 0;
  const int now = MilliSecs();
  if (TGameState* game = ZombieGame())
    game->OnZombieFrozen(weapon, std::static_pointer_cast<TEntity>(shared_from_this()));
  if (ZombieIsServer()) {
    Log("Frozen zombie(id:" + std::to_string(UniqueID) + ")", 3);
  } else {
    CreateScoreNotice(0, _freezeScore, int(X + BoundingBoxX + BoundingBoxWidth / 2), int(Y + BoundingBoxY),
                      LayerIndex + 1, weapon, "", 1, 0);
    if (weapon->Sounds_Freeze) PlayActorSound(*this, weapon->Sounds_Freeze);
  }
  _frozen = 1;
  _frozenScoreTimer = now + FROZEN_SCORE_INTERVAL;
  // This holds the start of the freeze. UpdateAOEDamage compares the time since then with the
  // weapon's own freeze duration.
  _frozenTimer = now;
  // Reset so that the thaw sound can play again when a zombie is frozen a second time.
  _playedUnfreezeSound = 0;
  _frozenWeapon = weapon;
  return 0;
}

int TZombie::UpdateAOEDamage() {
  // While a zombie is still rising from the ground or falling from the ceiling, neither bleed-out,
  // burning nor freezing moves on.
  if (_waitingForCrawlUpFromGroundEnd == 1 || _waitingForFallingFromCeilingEnd == 1) return 0;
  auto self = shared_from_this();
  const int now = MilliSecs();
  const bool server = ZombieIsServer();

  if (_decapitated == 1) {
    if (server) {
      if (now > _decapitateBleedOutTimer) {
        // The bleed-out kill counts as a headshot, and leaving right after it keeps the burn and
        // freeze steps from working on a zombie just killed.
        InvokeKill(-1, _decapitationWeapon, 1);
        return 0;
      }
    } else if (now - _decapitateGoreTimer > DECAPITATE_GORE_INTERVAL) {
      _decapitateGoreTimer = now;
      for (int i = 0; i < 3; ++i) {
        const float side = Rand(0, 1) == 0 ? -1.0f : 1.0f;
        // The spray leaves the neck upwards, 10 to 60 degrees to either side of 180, picked anew
        // for each of the three drops.
        BloodParticle(X + 15, Y + 14, LayerIndex, 180 + side * float(Rnd(10, 60)), float(Rnd(0.5, 2)),
                      float(Rnd(-10, 10)));
      }
      if (Rand(0, 2) == 0)
        CreateBloodSplash(X + Rand(5, 15), Y + float(Rnd(-15, -4)), 1, 1, LayerIndex, 1, ZombieMedia().Blood, 1.0f, 0,
                          -1);
    }
  }

  if (_ignited == 1 && _ignitedWeapon) {
    if (server) {
      if (now > _ignitedScoreTimer) {
        // The next tick is counted from now, not from the missed deadline. If 10000 was due and
        // the update comes at 10250, the next falls after 11250, so a slow frame causes no burst
        // of damage.
        _ignitedScoreTimer = now + 1000;
        InvokeDamage(_ignitedWeapon->Settings_Aoe_Damage, -1, _ignitedWeapon, 0, -1, -1);
      }
    } else if (Rand(0, 2) == 0 && _ignitedWeapon->Projectile_Fire_Image) {
      const ImageRef& fire = _ignitedWeapon->Projectile_Fire_Image;
      auto d = NewObject<TDecal>();
      d->Image = fire;
      d->X = X + BoundingBoxX + Rand(0, std::max(0, BoundingBoxWidth));
      d->Y = Y + BoundingBoxY + Rand(0, std::max(0, BoundingBoxHeight));
      d->LayerIndex = LayerIndex + 1;
      d->BlendMode = _ignitedWeapon->Projectile_Blend_Mode;
      const int grey = 255 - Rand(0, 128);
      d->Red = d->Green = d->Blue = grey;
      d->_defaultAnimation = fire->FindAnimation("idle");
      d->_destroyOnAnimationEnd = 1;
    }
  }

  if (_frozen == 1 && _frozenWeapon) {
    if (server && now > _frozenScoreTimer) {
      _frozenScoreTimer = now + 1000;
      InvokeDamage(_frozenWeapon->Settings_Aoe_Damage, -1, _frozenWeapon, 0, -1, -1);
    }
    // The sound leads the thaw by 250 ms: with a duration of 3000 it plays once 2750 have passed.
    if (!server && _playedUnfreezeSound == 0 && now - _frozenTimer > _frozenWeapon->Settings_Freeze_Duration - 250) {
      _playedUnfreezeSound = 1;
      if (_frozenWeapon->Sounds_Unfreeze) PlayActorSound(*this, _frozenWeapon->Sounds_Unfreeze);
    }
    // Server and clients each thaw by their own clock, without an event. _frozenWeapon stays set,
    // which the area damage below depends on.
    if (now - _frozenTimer > _frozenWeapon->Settings_Freeze_Duration) _frozen = 0;
  }

  // An area weapon touching a zombie that once burned or froze keeps hurting it.
  if (server && _aoeWeaponLastFrame) {
    // This takes health directly on each update, with no damage event and no one-second timer. If
    // the first weapon kills, InvokeKill sets _dead and the second is skipped.
    for (const WeaponRef& w : {_ignitedWeapon, _frozenWeapon}) {
      if (!w || _dead == 1) continue;
      _health -= w->Settings_Aoe_Damage;
      if (_health <= 0) InvokeKill(-1, w, 0);
    }
  }
  return 0;
}

void TZombie::BuildPickupDropTable() {
  // The weights are relative and add up to 67, so a weight of 8 is about 12 percent of the drops
  // and a weight of 1 about 1.5. ServerDeath sums them afresh, so rows can be added or changed
  // freely.
  _pickupDropTable = {
      {"8", "TShotgunPickup"},          {"8", "TUziPickup"},          {"4", "TDoubleBarrelShotgunPickup"},
      {"4", "TScatterGunPickup"},       {"4", "TMagnumPickup"},       {"2", "TRPCPickup"},
      {"2", "TFlamethrowerPickup"},     {"2", "TFreezeRayPickup"},    {"2", "TGrenadeLauncherPickup"},
      {"1", "TStickyLauncherPickup"},   {"1", "TRocketLauncherPickup"}, {"1", "TTripminePickup"},
      {"1", "TTurretPickup"},           {"2", "TExplosiveAmmoPickup"}, {"2", "TIncendiaryAmmoPickup"},
      {"2", "TFreezeAmmoPickup"},       {"4", "TPillPickup"},         {"4", "TDrinkPickup"},
      {"3", "TPillContainerPickup"},    {"3", "TNachosPickup"},       {"1", "TMedipackPickup"},
      {"3", "TSmallArmourPickup"},      {"2", "TMediumArmourPickup"}, {"1", "TLargeArmourPickup"},
  };
}
