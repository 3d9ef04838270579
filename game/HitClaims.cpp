#include "game/HitClaims.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "game/PlacedProjectile.h"
#include "game/Player.h"
#include "game/Projectile.h"
#include "game/ShotsShared.h"
#include "game/Turret.h"
#include "game/Weapon.h"
#include "net/ClientEvents.h"
#include "net/NetworkClient.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "world/EntityList.h"
#include "world/Collision.h"
#include "world/Map.h"

namespace {

// A weapon counts as held this long after the avatar last held it with
// ammunition (a grenade or rocket still flies, the report is on its way).
constexpr int HELD_GRACE_MS = 1500;
// The avatar's last place counts this long after it died.
constexpr int PLACE_GRACE_MS = 2000;
// The reported ping is trusted up to this much.
constexpr int MOST_LAG_MS = 400;
// A shot flies no further than a wide screen; the target may have moved
// while the report travelled.
constexpr float SHOT_REACH = 1200.0f;
constexpr float REACH_SLACK = 128.0f;
// A line of sight may end this short of the target's centre.
constexpr float SIGHT_SLACK = 24.0f;
constexpr float SIGHT_STEP = 8.0f;
// Hits one shot may make beyond its projectiles: an explosion or a flame
// reaches a crowd.
constexpr float CROWD_HITS = 24.0f;
// The rate budget holds this many seconds of fire.
constexpr float BURST_SECONDS = 1.5f;
// A weapon's damage may still land this long after it was last held with
// ammunition: a grenade's fuse, a rocket's flight, a barrel's fire.
constexpr int SOURCE_GRACE_MS = 10000;
// A prop's blast lands this long after the prop went (its delay, and more).
constexpr int BLAST_GRACE_MS = 1500;
constexpr size_t MOST_BLASTS = 16;
// Rounding between the client's sums and the server's.
constexpr float DAMAGE_SLACK = 1.001f;

struct THeld {
  int Time = 0;
  float Tokens = -1;  // hits left in the rate budget; -1 before the first claim
  int Filled = 0;
  // The weapon as the server builds it: the slot's definition and modifier
  // it was worked out from, one hit's most and its modifier id.
  const TWeapon* Base = nullptr;
  const TWeapon* Modifier = nullptr;
  float ShotDamage = 0;
  int ModifierID = -1;
  // The most one hit may claim: the highest of the moment (a shot fired
  // before a buff or a rank changed may still be on its way), and when it
  // last held.
  float Cap = -1;
  int CapTime = 0;
  std::map<int, int> Modifiers;  // modifier ids it had, by when last
};

struct TBlast {
  float X = 0, Y = 0, Reach = 0, Damage = 0;
  int Time = 0;
};

struct TShooter {
  std::map<int, THeld> Weapons;  // by weapon definition id
  float X = 0, Y = 0;            // the avatar's centre, where the server has it
  int Layer = 0;
  int Seen = 0;
  THeld SlotFire;  // the presses of the one-at-a-time slot
  std::vector<TBlast> Blasts;
};

std::map<int, TShooter>& Shooters() {
  static std::map<int, TShooter> shooters;
  return shooters;
}

float HitsPerShot(const TWeapon& w) {
  float hits = float(std::max(1, w.Projectile_Spawn_Max)) * float(1 + std::max(0, w.Projectile_Penetration)) *
               float(1 + std::max(0, w.Projectile_Max_Ricochet));
  if (w.Explosion_Radius_Max > 0 || w.Settings_Use_Aoe == 1) hits *= CROWD_HITS;
  return hits;
}

float HitsPerSecond(const TWeapon& w) {
  // Fire, ice and damage of one hit arrive as separate reports.
  return HitsPerShot(w) * 3.0f * 1000.0f / std::max(50.0f, w.Settings_Fire_Interval);
}

float Reach(const TWeapon& w) {
  float reach = w.Settings_Use_Aoe == 1 ? float(std::max(w.Settings_Aoe_Width, w.Settings_Aoe_Height)) : SHOT_REACH;
  return reach + std::max(0.0f, w.Explosion_Radius_Max) + REACH_SLACK;
}

bool Bounces(const TWeapon& w) {
  return w.Projectile_Max_Ricochet > 0 || w.Projectile_Bounce_On_Collision == 1 || w.Projectile_Use_Bouncing == 1;
}

// What stops a shot stops a claimed one: walls, and solid objects that are
// no target (a closed door).
bool WallAt(TMap& map, float x, float y, int layer, const TEntity& target) {
  for (const ObjectRef& hit : map.RectCollide(x - 1, y - 1, 2, 2, layer, 0, 0)) {
    if (auto* tile = dynamic_cast<const TMapTile*>(hit.get())) {
      if (tile->CollisionMode == 0) return true;
      continue;
    }
    auto* e = dynamic_cast<const TEntity*>(hit.get());
    if (!e || e == &target || shots::IsPlayer(*e) || shots::IsZombie(*e) || e->IsA<TProjectile>()) continue;
    if (e->Collision == 0 && e->InProjectileTargetList != 1) return true;
  }
  return false;
}

// The line from the shooter towards the target comes within `slack` of the
// target before a wall (a shot's wall) stops it.
bool SightReaches(float x0, float y0, float x1, float y1, int layer, float slack, const TEntity& target) {
  MapRef map = WorldMap();
  if (!map) return true;
  const float length = std::hypot(x1 - x0, y1 - y0);
  const int steps = std::max(1, int(std::ceil(length / SIGHT_STEP)));
  for (int i = 1; i <= steps; ++i) {
    const float t = float(i) / float(steps);
    const float x = x0 + (x1 - x0) * t, y = y0 + (y1 - y0) * t;
    if (length * (1 - t) <= slack) return true;
    if (WallAt(*map, x, y, layer, target)) return false;
  }
  return true;
}

float BoxCentreX(const TEntity& e) { return e.X + e.CollisionBoxX + e.CollisionBoxWidth / 2.0f; }
float BoxCentreY(const TEntity& e) { return e.Y + e.CollisionBoxY + e.CollisionBoxHeight / 2.0f; }

}  // namespace

float MostShotDamage(const TWeapon& w, float factor) {
  // Every projectile, pellet or blast of one shot deals at most the
  // projectile's top damage, an area weapon its area damage; both scaled by
  // the shooter's factor.
  return std::max({0.0f, w.Projectile_Damage_Max, w.Settings_Aoe_Damage}) * std::max(0.0f, factor);
}

void NoteHeldWeapons(const TPlayer& p) {
  if (p._clientID < 0 || p._dead) return;
  const int now = MilliSecs();
  TShooter& s = Shooters()[p._clientID];
  s.X = BoxCentreX(p), s.Y = BoxCentreY(p), s.Layer = p.LayerIndex, s.Seen = now;
  const float factor = p.RankDamageModifier();
  for (int i = 0; i < TPlayer::WEAPON_SLOT_COUNT; ++i) {
    const WeaponRef& w = p._weaponSlots[i];
    if (!w) continue;
    const bool loaded = p._weaponAmmoSlots[i] > 0 || w->Settings_Unlimited_Ammo == 1 || p._buffUnlimitedAmmo == 1;
    if (!loaded) continue;
    THeld& h = s.Weapons[w->UniqueID];
    h.Time = now;
    // The modifier the server gave the slot (a buff's first), as the
    // avatar's weapon is built; the merged copy is made again only when
    // either changes.
    const WeaponRef& modifier = p._buffWeaponModifier ? p._buffWeaponModifier : p._weaponModifiersSlots[i];
    const TWeapon* applied =
        modifier && WeaponListsModifier(*w, modifier->Settings_Modifier_Name) ? modifier.get() : nullptr;
    if (h.Base != w.get() || h.Modifier != applied) {
      WeaponRef built = w->Copy();
      if (applied) built->Merge(*applied);
      h.Base = w.get(), h.Modifier = applied;
      h.ShotDamage = MostShotDamage(*built, 1.0f);
      h.ModifierID = built->UniqueModifierID;
    }
    h.Modifiers[h.ModifierID] = now;
    const float cap = h.ShotDamage * factor;
    if (cap >= h.Cap || now - h.CapTime > HELD_GRACE_MS + MOST_LAG_MS) h.Cap = cap, h.CapTime = now;
  }
}

void NoteBlast(int clientID, float damage, float x, float y, float reach) {
  auto shooter = Shooters().find(clientID);
  if (shooter == Shooters().end() || !std::isfinite(damage) || damage <= 0) return;
  std::vector<TBlast>& blasts = shooter->second.Blasts;
  const int now = MilliSecs();
  std::erase_if(blasts, [&](const TBlast& b) { return now - b.Time > BLAST_GRACE_MS + MOST_LAG_MS; });
  if (blasts.size() >= MOST_BLASTS) blasts.erase(blasts.begin());
  blasts.push_back({x, y, std::max(0.0f, reach), damage, now});
}

bool AcceptHitClaim(int sender, const TWeapon& weapon, const TEntity& target, std::string* why, float damage) {
  auto say = [&](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  const int now = MilliSecs();
  auto client = TNetworkClient::FindByID(sender);
  if (!client) return say("no such client");
  const int lag = std::clamp(int(client->_ping), 0, MOST_LAG_MS);
  auto shooter = Shooters().find(sender);
  if (shooter == Shooters().end() || now - shooter->second.Seen > PLACE_GRACE_MS + lag)
    return say("a hit without an avatar");
  TShooter& s = shooter->second;
  auto held = s.Weapons.find(weapon.UniqueID);
  if (held == s.Weapons.end() || now - held->second.Time > HELD_GRACE_MS + lag)
    return say("a hit with " + weapon.Settings_Name + ", a weapon it does not hold");
  THeld& h = held->second;
  // A modifier named in the report is one the server gave this weapon.
  const WeaponRef definition = TWeapon::GetByID(weapon.UniqueID);
  if (definition && weapon.UniqueModifierID != definition->UniqueModifierID) {
    auto had = h.Modifiers.find(weapon.UniqueModifierID);
    if (had == h.Modifiers.end() || now - had->second > HELD_GRACE_MS + lag)
      return say("a hit with " + weapon.Settings_Name + " and a modifier it does not have");
  }
  const float tx = BoxCentreX(target), ty = BoxCentreY(target);
  // The amount: one hit of the weapon as the server built it, or the blast
  // of a prop it destroyed that reaches the target.
  float most = h.Cap;
  for (const TBlast& b : s.Blasts)
    if (now - b.Time <= BLAST_GRACE_MS + lag && std::hypot(tx - b.X, ty - b.Y) <= b.Reach + REACH_SLACK)
      most = std::max(most, b.Damage);
  if (!std::isfinite(damage) || damage < 0 || damage > most * DAMAGE_SLACK)
    return say("a hit of " + std::to_string(int(damage)) + " with " + weapon.Settings_Name + ", which deals " +
               std::to_string(int(std::ceil(most))) + " at most");
  const float distance = std::hypot(tx - s.X, ty - s.Y);
  if (!std::isfinite(distance) || distance > Reach(weapon))
    return say("a hit with " + weapon.Settings_Name + " at " + std::to_string(int(distance)) + " pixels");
  if (!Bounces(weapon) &&
      !SightReaches(s.X, s.Y, tx, ty, s.Layer, SIGHT_SLACK + std::max(0.0f, weapon.Explosion_Radius_Max), target))
    return say("a hit with " + weapon.Settings_Name + " through a wall");
  // The rate: the weapon's hits per second, a burst of a second and a half.
  const float rate = HitsPerSecond(weapon), burst = rate * BURST_SECONDS + HitsPerShot(weapon);
  if (h.Tokens < 0) h.Tokens = burst;
  else h.Tokens = std::min(burst, h.Tokens + rate * float(std::max(0, now - h.Filled)) / 1000.0f);
  h.Filled = now;
  if (h.Tokens < 1) return say("more hits with " + weapon.Settings_Name + " than it fires");
  h.Tokens -= 1;
  return true;
}

bool OwnsDamageSource(int client, const TWeapon& weapon) {
  auto same = [&](const WeaponRef& w) { return w && EqualsNoCase(w->Settings_Name, weapon.Settings_Name); };
  if (auto* p = dynamic_cast<const TPlayer*>(ClientAvatar(client).get()))
    for (int i = 0; i < TPlayer::WEAPON_SLOT_COUNT; ++i)
      if (same(p->_weaponSlots[size_t(i)]) || same(p->_oldWeaponSlots[size_t(i)])) return true;
  if (auto shooter = Shooters().find(client); shooter != Shooters().end()) {
    auto held = shooter->second.Weapons.find(weapon.UniqueID);
    if (held != shooter->second.Weapons.end() && MilliSecs() - held->second.Time <= SOURCE_GRACE_MS) return true;
  }
  const EntityRef placed = EntityList.Find([&](const TEntity& e) {
    if (e.Disposed) return false;
    if (auto* t = dynamic_cast<const TTurret*>(&e))
      return t->_placedByPlayer == 1 && t->_serverControlled == 0 && t->_controller == client &&
             (same(t->_weapon) || same(t->_activeWeapon));
    if (auto* mine = dynamic_cast<const TPlaceableProjectile*>(&e)) return mine->_clientID == client && same(mine->_weapon);
    return false;
  });
  return placed != nullptr;
}

bool AcceptSlotFire(int sender, float interval, std::string* why) {
  if (!(interval > 0)) return true;
  const int now = MilliSecs();
  THeld& h = Shooters()[sender].SlotFire;
  const float burst = 1.0f + BURST_SECONDS * 1000.0f / interval;
  if (h.Tokens < 0) h.Tokens = burst;
  else h.Tokens = std::min(burst, h.Tokens + float(std::max(0, now - h.Filled)) / interval);
  h.Filled = now;
  if (h.Tokens < 1) {
    if (why) *why = "presses of a slot faster than its interval of " + std::to_string(int(interval)) + " ms";
    return false;
  }
  h.Tokens -= 1;
  return true;
}

std::string RefusalKind(const std::string& why) {
  std::string kind;
  for (char c : why)
    if (c < '0' || c > '9') kind += c;
  return kind;
}

void ResetHitClaims() { Shooters().clear(); }
