// A world with a text map and real collision for the firing tests: a
// configurable weapon, targets that record what hits them, and a tick that
// updates every entity with the clock moving one millisecond.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/Projectile.h"
#include "game/Weapon.h"
#include "tests/world/CollisionFixture.h"
#include "world/Gib.h"

// An entity that projectiles and explosions can hit; it keeps every hit.
class TShotTarget : public TEntity {
  RF_CLASS(TShotTarget, TEntity)
 public:
  struct THit {
    std::string Kind;  // "projectile", "aoe", "explosion"
    float Damage = 0, Angle = 0, X = 0, Y = 0;
    ObjectRef Weapon;
  };
  std::vector<THit> Hits;

  int HitByProjectile(const EntityRef& projectile, float x, float y) override {
    auto p = std::static_pointer_cast<TProjectile>(projectile);
    Hits.push_back({"projectile", p->_damage, 0, x, y, p->_weapon});
    return 0;
  }
  int HitByAOE(const ObjectRef& weapon, float damage, float angle) override {
    Hits.push_back({"aoe", damage, angle, 0, 0, weapon});
    return 0;
  }
  int HitByExplosionDamage(float damage, float angle, const ObjectRef& weapon) override {
    Hits.push_back({"explosion", damage, angle, 0, 0, weapon});
    return 0;
  }
  int Count(const std::string& kind) const {
    int n = 0;
    for (const THit& h : Hits) n += h.Kind == kind;
    return n;
  }
};

class ShotsTest : public CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    ClearEffectPools();
  }
  void TearDown() override {
    ClearEffectPools();
    CurrentMap.reset();
    CollisionTest::TearDown();
  }

  // A 40 x 20 cell map of floor walled all round, plus extra rows when given.
  MapRef Room(std::vector<std::string> rows = {}) {
    if (rows.empty()) {
      rows.assign(20, std::string(40, '.'));
      rows.front() = rows.back() = std::string(40, '#');
      for (auto& r : rows) r.front() = r.back() = '#';
    }
    return Use(MakeTextMap(rows));
  }

  // A bullet weapon: one projectile per shot flying 4 pixels an update.
  static WeaponRef Gun() {
    auto w = NewObject<TWeapon>();
    w->Settings_Name = "Test Gun";
    w->Settings_Bullet_mode = "Projectile";
    w->Settings_No_Offset = 1;
    w->Projectile_Image = MakeImage(2, 4);
    w->Projectile_Spawn_Min = w->Projectile_Spawn_Max = 1;
    w->Projectile_Speed_Min = w->Projectile_Speed_Max = 4;
    w->Projectile_Damage_Min = w->Projectile_Damage_Max = 10;
    w->BuildDirectionTables();
    return w;
  }

  // A hittable box with its bounding box at its corner.
  std::shared_ptr<TShotTarget> Target(float x, float y, int w = 16, int h = 16) {
    auto t = NewObject<TShotTarget>();
    t->X = x, t->Y = y;
    t->BoundingBoxWidth = t->CollisionBoxWidth = w;
    t->BoundingBoxHeight = t->CollisionBoxHeight = h;
    t->InProjectileTargetList = 1;
    t->IsSolid = 1;
    t->Collision = 1;
    ProjectileTargetList.Add(t);
    return t;
  }

  static std::vector<ProjectileRef> Projectiles() {
    std::vector<ProjectileRef> out;
    for (const EntityRef& e : EntityList.Items())
      if (e->IsA<TProjectile>()) out.push_back(std::static_pointer_cast<TProjectile>(e));
    return out;
  }

  // One update of every entity, the clock a millisecond on.
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      _clock.Advance(1);
      EntityList.ForEach([](const EntityRef& e) {
        e->Update();
        return true;
      });
    }
  }

  // Fires weapon from (x, y) at angle on layer 0 as client 0.
  int Fire(const WeaponRef& w, float x, float y, float angle, int dir = 0, EntityRef firer = nullptr,
           int client = 0) {
    return SpawnProjectile(w, x, y, 0, angle, dir, firer, client, -1, -1, -1, -1, 1.0f, nullptr);
  }
};
