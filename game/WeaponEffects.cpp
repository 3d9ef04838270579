/*
 * Turns the Min/Max keys of a weapon into smoke particles and shell casings. Both smoke functions
 * gather their section's pairs into one key set, draw a particle count, then let a shared builder
 * roll each particle's look before they place it and add it to its list. Casings take a separate
 * path through CreateCasingDecal and are made only on a client. The weapon is only read, but its
 * direction tables must already be filled, since puffs and casings start from the muzzle offset of
 * the facing.
 */
#include "game/WeaponEffects.h"

#include "game/ShotsShared.h"
#include "game/Weapon.h"
#include "platform/Random.h"
#include "world/Gib.h"

using namespace shots;

namespace {
// A few hundred particles is already more than the pools keep.
constexpr int MAX_PARTICLES_PER_CALL = 256;

// Both bounds lose their fraction before the draw, so keys of 1.9 and 4.9 draw between 1 and 4. A
// negative result becomes 0, which skips the caller's loop, and 1000 becomes 256.
int Count(float a, float b) {
  const int n = Rand(int(a), int(b));
  return n < 0 ? 0 : (n > MAX_PARTICLES_PER_CALL ? MAX_PARTICLES_PER_CALL : n);
}

float R(float a, float b) { return float(Rnd(a, b)); }

// The values every smoke particle draws from its section's pairs.
struct TSmokeKeys {
  // A reference into the weapon, so a key set must not outlive the weapon it was built from. The
  // float pairs below are filled by position: swapping two in an initialiser still compiles and
  // merely mixes up the effect.
  const ImageRef& Image;
  float ScaleStart[2], ScaleEnd[2], RotStart[2], RotEnd[2], Duration[2];
  float RS[2], RE[2], GS[2], GE[2], BS[2], BE[2], AS[2], AE[2];
};

// Rolls each property on its own, so start and end values are independent. Position, layer and
// AddToList are left to the caller.
std::shared_ptr<TParticleDecal> MakeParticle(const TSmokeKeys& k) {
  auto p = NewObject<TParticleDecal>();
  p->Image = k.Image;
  p->StartScale = R(k.ScaleStart[0], k.ScaleStart[1]);
  p->EndScale = R(k.ScaleEnd[0], k.ScaleEnd[1]);
  p->StartRotation = R(k.RotStart[0], k.RotStart[1]);
  p->EndRotation = R(k.RotEnd[0], k.RotEnd[1]);
  p->Duration = int(R(k.Duration[0], k.Duration[1]));
  p->StartRed = R(k.RS[0], k.RS[1]);
  p->EndRed = R(k.RE[0], k.RE[1]);
  p->StartGreen = R(k.GS[0], k.GS[1]);
  p->EndGreen = R(k.GE[0], k.GE[1]);
  p->StartBlue = R(k.BS[0], k.BS[1]);
  p->EndBlue = R(k.BE[0], k.BE[1]);
  p->StartAlpha = R(k.AS[0], k.AS[1]);
  p->EndAlpha = R(k.AE[0], k.AE[1]);
  p->_useCollision = 0;
  return p;
}
}  // namespace

// A startX or startY of -1 means "use the muzzle", and a scatter of -1 means none.
int SpawnSmokePuff(const TWeapon& w, float x, float y, int layer, int direction, int startX, int startY,
                   int scatter) {
  const int dir = Dir(direction);
  const TSmokeKeys keys{w.Muzzle_Smoke_Image,
                        {w.Muzzle_Smoke_Scale_Start_Min, w.Muzzle_Smoke_Scale_Start_Max},
                        {w.Muzzle_Smoke_Scale_End_Min, w.Muzzle_Smoke_Scale_End_Max},
                        {w.Muzzle_Smoke_Rotation_Start_Min, w.Muzzle_Smoke_Rotation_Start_Max},
                        {w.Muzzle_Smoke_Rotation_End_Min, w.Muzzle_Smoke_Rotation_End_Max},
                        {w.Muzzle_Smoke_Duration_Min, w.Muzzle_Smoke_Duration_Max},
                        {w.Muzzle_Smoke_R_Start_Min, w.Muzzle_Smoke_R_Start_Max},
                        {w.Muzzle_Smoke_R_End_Min, w.Muzzle_Smoke_R_End_Max},
                        {w.Muzzle_Smoke_G_Start_Min, w.Muzzle_Smoke_G_Start_Max},
                        {w.Muzzle_Smoke_G_End_Min, w.Muzzle_Smoke_G_End_Max},
                        {w.Muzzle_Smoke_B_Start_Min, w.Muzzle_Smoke_B_Start_Max},
                        {w.Muzzle_Smoke_B_End_Min, w.Muzzle_Smoke_B_End_Max},
                        {w.Muzzle_Smoke_A_Start_Min, w.Muzzle_Smoke_A_Start_Max},
                        {w.Muzzle_Smoke_A_End_Min, w.Muzzle_Smoke_A_End_Max}};
  const int n = Count(w.Muzzle_Smoke_Spawn_Min, w.Muzzle_Smoke_Spawn_Max);
  for (int i = 0; i < n; ++i) {
    int xs = int(R(w.Muzzle_Smoke_X_Start_Min, w.Muzzle_Smoke_X_Start_Max));
    int ys = int(R(w.Muzzle_Smoke_Y_Start_Min, w.Muzzle_Smoke_Y_Start_Max));
    int xe = int(R(w.Muzzle_Smoke_X_End_Min, w.Muzzle_Smoke_X_End_Max));
    int ye = int(R(w.Muzzle_Smoke_Y_End_Min, w.Muzzle_Smoke_Y_End_Max));
    if (scatter != -1) {
      // One random offset is added to both ends, so the puff moves as a whole and keeps its drift,
      // give or take the rounding to int. With xs 3, xe 10 and a sideways shift of 5 they become 8
      // and 15, still 7 apart.
      const float d = R(0, float(scatter)), theta = R(0, 360);
      xs = int(xs + SinD(theta) * d), xe = int(xe + SinD(theta) * d);
      ys = int(ys - CosD(theta) * d), ye = int(ye - CosD(theta) * d);
    }
    auto p = MakeParticle(keys);
    // Each axis is chosen separately; a given start replaces both the position and the muzzle
    // offset.
    const float bx = startX != -1 ? float(startX) : x + w.Settings_Muzzle_Offset_X[size_t(dir)];
    const float by = startY != -1 ? float(startY) : y + w.Settings_Muzzle_Offset_Y[size_t(dir)];
    // Offsets are subtracted: a base of 100 with xs 4 starts at 96.
    p->StartX = bx - xs, p->EndX = bx - xe;
    p->StartY = by - ys, p->EndY = by - ye;
    p->X = p->StartX, p->Y = p->StartY;
    p->LayerIndex = layer + 1;
    p->AddToList();
  }
  return 0;
}

// Unlike a puff, the trail starts from the given point without a muzzle offset and stays on the
// given layer.
int SpawnSmokeTrail(const TWeapon& w, float x, float y, int layer) {
  const TSmokeKeys keys{w.Smoke_Trail_Image,
                        {w.Smoke_Trail_Scale_Start_Min, w.Smoke_Trail_Scale_Start_Max},
                        {w.Smoke_Trail_Scale_End_Min, w.Smoke_Trail_Scale_End_Max},
                        {w.Smoke_Trail_Rotation_Start_Min, w.Smoke_Trail_Rotation_Start_Max},
                        {w.Smoke_Trail_Rotation_End_Min, w.Smoke_Trail_Rotation_End_Max},
                        {w.Smoke_Trail_Duration_Min, w.Smoke_Trail_Duration_Max},
                        {w.Smoke_Trail_R_Start_Min, w.Smoke_Trail_R_Start_Max},
                        {w.Smoke_Trail_R_End_Min, w.Smoke_Trail_R_End_Max},
                        {w.Smoke_Trail_G_Start_Min, w.Smoke_Trail_G_Start_Max},
                        {w.Smoke_Trail_G_End_Min, w.Smoke_Trail_G_End_Max},
                        {w.Smoke_Trail_B_Start_Min, w.Smoke_Trail_B_Start_Max},
                        {w.Smoke_Trail_B_End_Min, w.Smoke_Trail_B_End_Max},
                        {w.Smoke_Trail_A_Start_Min, w.Smoke_Trail_A_Start_Max},
                        {w.Smoke_Trail_A_End_Min, w.Smoke_Trail_A_End_Max}};
  const int n = Count(w.Smoke_Trail_Spawn_Min, w.Smoke_Trail_Spawn_Max);
  for (int i = 0; i < n; ++i) {
    auto p = MakeParticle(keys);
    p->StartX = x - R(w.Smoke_Trail_X_Start_Min, w.Smoke_Trail_X_Start_Max);
    p->EndX = x - R(w.Smoke_Trail_X_End_Min, w.Smoke_Trail_X_End_Max);
    p->StartY = y - R(w.Smoke_Trail_Y_Start_Min, w.Smoke_Trail_Y_Start_Max);
    p->EndY = y - R(w.Smoke_Trail_Y_End_Min, w.Smoke_Trail_Y_End_Max);
    p->X = p->StartX, p->Y = p->StartY;
    p->LayerIndex = layer;
    p->AddToList();
  }
  return 0;
}

int SpawnCasing(const TWeapon& w, float x, float y, int layer, float angle, int direction, float height) {
  if (!IsClient()) return 0;
  const int dir = Dir(direction);
  const float spread = w.Bullet_Casing_Spread;
  // Drawn once, before the loop, so all casings of one call share the angle. A spread of 20 gives
  // up to 10 either side.
  const float a = angle + R(-spread / 2, spread / 2);
  const float ox = w.Settings_Muzzle_Offset_X[size_t(dir)], oy = w.Settings_Muzzle_Offset_Y[size_t(dir)];
  const int n = Count(float(w.Bullet_Casing_Spawn_Min), float(w.Bullet_Casing_Spawn_Max));
  // The height gives back what the muzzle offset took from y, so their sum stays y + height. With
  // y 100, oy -12 and height 20, the casing starts at 88 with height 32, again 120.
  for (int i = 0; i < n; ++i)
    CreateCasingDecal(x + ox, y + oy, 0, 0, layer, a, w.Bullet_Casing_Image, height - oy, 0, w.Sounds_Casing_Bounce);
  return 0;
}
