// The look of a shot on the clients: muzzle smoke, smoke trails behind
// projectiles and ejected casings, from the weapon's "Muzzle_Smoke",
// "Smoke_Trail" and "Bullet_Casing" sections. The particles are
// TParticleDecal and the casings TCasingDecal (world/Gib.h); they change no
// game state.
//
//   SpawnSmokePuff(*gun, x, y, layer, dir, -1, -1, -1);  // at the muzzle
//   SpawnCasing(*gun, x, y, layer, DirectionAngles[dir], dir, height);
#pragma once

class TWeapon;

// A puff of muzzle smoke; the caller runs it on clients only. startX /
// startY, each when not -1, replace the shooter's position plus the muzzle
// offset; scatter (not -1) shifts each particle up to that far at random.
// Returns 0.
int SpawnSmokePuff(const TWeapon& weapon, float x, float y, int layer, int direction, int startX, int startY,
                   int scatter);
// Smoke particles at (x, y) behind a flying projectile. Returns 0.
int SpawnSmokeTrail(const TWeapon& weapon, float x, float y, int layer);
// Casings ejected at the muzzle of direction, all of one shot at the same
// angle; nothing on the server. Returns 0.
int SpawnCasing(const TWeapon& weapon, float x, float y, int layer, float angle, int direction, float height);
