#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EffectsFixture.h"

namespace {

using GibTest = EffectsTest;

// One member of a pool, made by the effect function that fills it.
void MakeOne(int kind, const ImageRef& image) {
  switch (kind) {
    case GIB_POOL: CreateCorpseDecal(10, 10, 0, 0, image, 0, 0, nullptr); break;
    case CASING_POOL: CreateCasingDecal(10, 10, 4, 4, 0, 90, image, -1, 0, nullptr); break;
    case PARTICLE_POOL: CreateDirtCloud(10, 10, 4, 4, 0, image, 1, 1, 200, 150, 100); break;
    case BLOOD_POOL: CreateBloodSplash(10, 10, 4, 4, 0, 1, image, 1.0f, 0, -1); break;
  }
}

TEST_F(GibTest, PoolsKeepTheirLimitPlusOneScaledByQuality) {
  struct Case {
    float quality;
    int kind;
    size_t kept;  // members after many creations
  };
  const Case cases[] = {
      {1.0f, GIB_POOL, 51},       {1.0f, CASING_POOL, 51}, {1.0f, PARTICLE_POOL, 201}, {1.0f, BLOOD_POOL, 201},
      {0.5f, GIB_POOL, 26},       {0.5f, BLOOD_POOL, 101}, {0.0f, GIB_POOL, 1},        {0.0f, PARTICLE_POOL, 1},
      {0.0f, CASING_POOL, 1},     {0.3f, CASING_POOL, 16},  // limit 15: a 16th is admitted, a 17th evicts
      {NAN, BLOOD_POOL, 201},     // an undefined quality counts as 1
  };
  auto image = MakeImage(8, 8);
  image->FrameCount = 1;
  for (const Case& c : cases) {
    End();
    Begin();
    engine->Config().Graphics_Quality = c.quality;
    std::vector<EntityRef> made;
    for (int i = 0; i < 300; ++i) {
      MakeOne(c.kind, image);
      made.push_back(EntityList.Items().back());
      ASSERT_LE(EffectPoolSize(c.kind), c.kept) << c.quality << " " << c.kind;
    }
    EXPECT_EQ(EffectPoolSize(c.kind), c.kept) << c.quality << " " << c.kind;
    EXPECT_EQ(EntityList.Count(), c.kept) << c.quality << " " << c.kind;
    // The oldest went first.
    EXPECT_EQ(made.front()->Disposed, 1);
    EXPECT_EQ(made[300 - c.kept]->Disposed, 0);
    EXPECT_EQ(made[299 - c.kept]->Disposed, 1);
  }
}

TEST_F(GibTest, WithoutAnEngineSubclassesAppendAndPlainGibsStayOut) {
  GameEngine = nullptr;  // the map editor
  auto image = MakeImage(8, 8);
  for (int i = 0; i < 60; ++i) {
    MakeOne(CASING_POOL, image);
    MakeOne(GIB_POOL, image);
  }
  EXPECT_EQ(EffectPoolSize(CASING_POOL), 60u);
  EXPECT_EQ(EffectPoolSize(GIB_POOL), 0u);
  EXPECT_EQ(EntityList.Count(), 120u);
}

TEST_F(GibTest, GibsLiveFiveSecondsAndFadeDuringTheSixth) {
  auto gib = NewObject<TGib>();  // frozen: only the fade runs
  clock.Advance(5000);
  gib->Update();
  EXPECT_EQ(gib->FadingOut, 0);
  EXPECT_FLOAT_EQ(gib->Alpha, 1.0f);
  clock.Advance(1);
  gib->Update();
  EXPECT_EQ(gib->FadingOut, 1);
  clock.Advance(250);
  gib->Update();
  EXPECT_NEAR(gib->Alpha, 0.75f, 1e-4);
  clock.Advance(750);
  gib->Update();
  EXPECT_EQ(gib->Disposed, 0);  // alpha 0 is not below 0
  clock.Advance(1);
  gib->Update();
  EXPECT_EQ(gib->Disposed, 1);
  EXPECT_FALSE(EntityList.Contains(gib.get()));
}

TEST_F(GibTest, BloodSplatsGoAfterSixSecondsAndCorpsesAfterThirty) {
  auto image = MakeImage(8, 8);
  image->FrameCount = 1;
  CreateBloodSplash(0, 0, 0, 0, 0, 1, image, 1.0f, 0, -1);
  CreateCorpseDecal(50, 50, 4, 0, image, 0, 0, image);
  ASSERT_EQ(EffectPoolSize(BLOOD_POOL), 1u);
  ASSERT_EQ(EffectPoolSize(GIB_POOL), 1u);
  int bloodGone = -1, corpseGone = -1;
  for (int ms = 0; ms <= 32000; ms += 10) {
    Tick(1, 10);
    if (bloodGone < 0 && EffectPoolSize(BLOOD_POOL) == 0) bloodGone = ms + 10;
    if (corpseGone < 0 && EffectPoolSize(GIB_POOL) == 0) corpseGone = ms + 10;
  }
  EXPECT_GE(bloodGone, 6000);
  EXPECT_LE(bloodGone, 6030);
  EXPECT_GE(corpseGone, 31000);
  EXPECT_LE(corpseGone, 31030);
}

TEST_F(GibTest, BouncesEndAfterAtMostFiveLandingsEachLeavingBlood) {
  struct Case {
    float start;
    int landings;
  };
  // A landing count n ends the bounce once start / n drops below 0.6; the
  // largest start a splash makes is just under 3.
  const Case cases[] = {{1.5f, 3}, {2.2f, 4}, {2.999f, 5}};
  auto blood = MakeImage(4, 4);
  blood->FrameCount = 1;
  for (const Case& c : cases) {
    End();
    Begin();
    auto gib = NewObject<TGib>();
    gib->Height = 20;
    gib->Bouncing = 1;
    gib->BounceAccelerationStart = c.start;
    gib->DontUpdate = 0;
    gib->_velocity = 0.3f;  // soon below 0.1: it keeps bouncing in place
    gib->BloodImage = blood;
    gib->_useCollision = 0;
    for (int i = 0; i < 400 && gib->DontUpdate == 0; ++i) {
      clock.Advance(5);
      gib->Update();
      ASSERT_GE(gib->Height, 0.0f);
    }
    EXPECT_EQ(gib->BounceCount, c.landings) << c.start;
    EXPECT_EQ(gib->Bouncing, 0) << c.start;
    EXPECT_EQ(gib->DontUpdate, 1) << c.start;  // came to rest after the bounce ended
    EXPECT_EQ(EffectPoolSize(BLOOD_POOL), static_cast<size_t>(c.landings)) << c.start;
  }
}

TEST_F(GibTest, CasingWithAGivenStartHeightPopsUpFromTheGround) {
  auto image = MakeImage(4, 2);
  CreateCasingDecal(100, 100, 0, 10, 0, 0, image, 7, 0, nullptr);
  auto casing = std::static_pointer_cast<TCasingDecal>(EntityList.Items().back());
  EXPECT_FLOAT_EQ(casing->Height, 0.0f);
  EXPECT_FLOAT_EQ(casing->Y, 110.0f);
  Tick(2);
  EXPECT_EQ(casing->BounceCount, 1);
  Tick(5);
  EXPECT_GT(casing->Height, 1.0f);
}

TEST_F(GibTest, GibsBounceOffSolidTilesButNotOffEntities) {
  // A wall at x 80..95, y 32..47; a half wall (left half solid) below it.
  InstallMap({"", "", ".....#", ".....h"});
  auto wall = MakeBox(40, 30, 20, 20, 0);  // a solid entity the gibs ignore

  // Near the tile's top edge, so the rule (horizontal against vertical
  // distance from the tile's corner) turns the gib round.
  auto gib = NewObject<TGib>();
  gib->X = gib->previousX = 70;
  gib->Y = gib->previousY = 33;
  gib->_vectorX = 1;
  gib->_velocity = 4;
  gib->_velocityFallout = 1;
  gib->DontUpdate = 0;
  float furthest = 0;
  for (int i = 0; i < 16; ++i) {
    clock.Advance(16);
    gib->Update();
    furthest = std::max(furthest, gib->X);
  }
  EXPECT_LT(furthest, 80.0f);
  EXPECT_FLOAT_EQ(gib->_vectorX, -1.0f);
  EXPECT_LT(gib->X, 40.0f);  // flew back through the solid entity

  // The tile's pixels decide: down the free half of the half wall it passes.
  auto through = NewObject<TGib>();
  through->X = through->previousX = 90;
  through->Y = through->previousY = 50;
  through->_vectorY = 1;
  through->_velocity = 4;
  through->_velocityFallout = 1;
  through->DontUpdate = 0;
  for (int i = 0; i < 4; ++i) through->Update();
  EXPECT_FLOAT_EQ(through->Y, 66.0f);
  EXPECT_FLOAT_EQ(through->_vectorY, 1.0f);

  // Spawned inside the wall, it stays where it was made instead of jumping
  // to the map's corner.
  auto image = MakeImage(4, 4);
  CreateCasingDecal(84, 36, 0, 0, 0, -90, image, 0, 0, nullptr);
  auto casing = std::static_pointer_cast<TGib>(EntityList.Items().back());
  casing->Update();
  EXPECT_NEAR(casing->X, 84.0f, 0.001f);
  EXPECT_NEAR(casing->Y, 36.0f, 0.001f);
}

TEST_F(GibTest, SplashCountsCoverTheirRanges) {
  struct Case {
    int count;
    bool blood;
    int low, high;
  };
  const Case cases[] = {{1, false, 0, 1}, {5, false, 2, 5}, {0, true, 0, 1}, {3, true, 1, 3}};
  auto image = MakeImage(4, 4);
  image->FrameCount = 2;
  auto animation = TAnimation::Create("fly", 0, 1, 50, TAnimation::LOOP);
  for (const Case& c : cases) {
    std::vector<bool> seen(c.high + 1, false);
    for (int i = 0; i < 200; ++i) {
      ResetEffects();
      ResetWorldState();
      if (c.blood) {
        CreateBloodSplash(0, 0, 10, 10, 0, c.count, image, 1.0f, 0, -1);
      } else {
        CreateGibSplash(0, 0, 10, 10, 0, c.count, 0, image, animation, nullptr, -1, 0, 1.0f);
      }
      const int n = static_cast<int>(EntityList.Count());
      ASSERT_GE(n, c.low) << c.count;
      ASSERT_LE(n, c.high) << c.count;
      seen[n] = true;
    }
    for (int n = c.low; n <= c.high; ++n) EXPECT_TRUE(seen[n]) << c.count << " never made " << n;
  }
}

TEST_F(GibTest, EffectsWithoutImagesOrAnimationsAreSafe) {
  CreateGibSplash(0, 0, 10, 10, 0, 8, 0, nullptr, nullptr, nullptr, -1, 0, 1);
  CreateBloodSplash(0, 0, 10, 10, 0, 8, nullptr, 1, 0, -1);
  CreateCasingDecal(0, 0, 10, 10, 0, 0, nullptr, -1, 0, nullptr);
  CreateCorpseDecal(0, 0, 0, 0, nullptr, 0, 0, nullptr);
  CreateSplatterCloud(0, 0, 10, 10, 0, 3, nullptr);
  CreateDirtCloud(0, 0, 10, 10, 0, nullptr, 3, 3, 255, 255, 255);
  EXPECT_EQ(EntityList.Count(), 0u);

  // A gib splash without its animation picks any frame of the image.
  auto image = MakeImage(4, 4);
  image->FrameCount = 3;
  CreateGibSplash(0, 0, 10, 10, 0, 20, 0, image, nullptr, nullptr, -1, 0, 1);
  ASSERT_GT(EntityList.Count(), 0u);
  for (const auto& e : EntityList.Items()) {
    EXPECT_GE(e->Frame, 0);
    EXPECT_LT(e->Frame, 3);
  }

  // A splatter cloud of an image without a "main" animation goes on its
  // first updates instead of failing.
  ResetEffects();
  ResetWorldState();
  CreateSplatterCloud(0, 0, 10, 10, 2, 3, image);
  ASSERT_EQ(EntityList.Count(), 3u);
  auto first = std::static_pointer_cast<TDecal>(EntityList.Items().front());
  EXPECT_EQ(first->LayerIndex, 3);
  EXPECT_FLOAT_EQ(first->DepthBias, 999999.0f);
  Tick(2);
  EXPECT_EQ(EntityList.Count(), 0u);
}

TEST_F(GibTest, ParticlesTweenFromTheirFirstFrameAndEndAfterTheirDuration) {
  auto image = MakeImage(4, 4);
  CreateDirtCloud(100, 100, 20, 20, 1, image, 4, 4, 200, 100, 50);
  ASSERT_EQ(EffectPoolSize(PARTICLE_POOL), 4u);
  auto p = std::static_pointer_cast<TParticleDecal>(EntityList.Items().front());
  // Visible with its start values before the first tick.
  EXPECT_FLOAT_EQ(p->Alpha, 0.75f);
  EXPECT_FLOAT_EQ(p->X, p->StartX);
  EXPECT_FLOAT_EQ(p->Y, p->StartY);
  EXPECT_LE(DistanceBetweenPoints(p->StartX, p->StartY, 110, 110), 11.5f);
  EXPECT_GE(DistanceBetweenPoints(p->EndX, p->EndY, 110, 110), 18.5f);
  EXPECT_GE(p->Red, 160);
  EXPECT_LE(p->Red, 200);
  EXPECT_GE(p->Duration, 500);
  EXPECT_LE(p->Duration, 1000);

  clock.Advance(p->Duration / 2);
  p->Update();
  EXPECT_NEAR(p->Alpha, 0.375f, 0.01f);
  EXPECT_NEAR(p->X, (p->StartX + p->EndX) / 2, 0.1f);
  clock.Advance(p->Duration - p->Duration / 2);
  p->Update();
  EXPECT_EQ(p->Disposed, 0);
  EXPECT_NEAR(p->Alpha, 0.0f, 1e-5);
  clock.Advance(1);
  p->Update();
  EXPECT_EQ(p->Disposed, 1);
  EXPECT_EQ(EffectPoolSize(PARTICLE_POOL), 3u);

  // A particle without a duration shows its end values, never undefined ones.
  auto q = NewObject<TParticleDecal>();
  q->EndX = 5;
  q->AddToList();
  EXPECT_FLOAT_EQ(q->X, 5.0f);
}

// 10,000 splashes of every kind, with the world ticking between them: the
// pools and the entity list stay bounded and the memory they hold flat.
TEST_F(GibTest, SoakOfTenThousandSplashesStaysWithinEveryCap) {
  InstallMap();
  auto gibImage = MakeImage(8, 8);
  gibImage->FrameCount = 4;
  auto gibAnimation = TAnimation::Create("fly", 0, 3, 50, TAnimation::LOOP);
  auto bloodImage = MakeImage(8, 8);
  bloodImage->FrameCount = 4;
  auto cloudImage = MakeImage(16, 16);
  cloudImage->FrameCount = 3;
  cloudImage->AddAnimation(TAnimation::Create("main", 0, 2, 20, TAnimation::ONCE));

  size_t peakFirstHalf = 0, peakSecondHalf = 0;
  const float limits[4] = {EffectPoolLimit(GIB_POOL), EffectPoolLimit(CASING_POOL), EffectPoolLimit(PARTICLE_POOL),
                           EffectPoolLimit(BLOOD_POOL)};
  for (int i = 0; i < 10000; ++i) {
    const float x = static_cast<float>(Rand(0, 250)), y = static_cast<float>(Rand(0, 220));
    CreateGibSplash(x, y, 16, 16, 0, 6, 0, gibImage, gibAnimation, bloodImage, -1, 0, 1.5f);
    CreateBloodSplash(x, y, 16, 16, 0, 4, bloodImage, 1.0f, i % 2, -1);
    CreateCasingDecal(x, y, 4, 4, 0, static_cast<float>(Rand(0, 360)), gibImage, -1, 0, nullptr);
    CreateDirtCloud(x, y, 16, 16, 0, cloudImage, 2, 5, 120, 100, 80);
    CreateSplatterCloud(x, y, 16, 16, 0, 2, cloudImage);
    if (i % 10 == 0) CreateCorpseDecal(static_cast<int>(x), static_cast<int>(y), 8, 0, gibImage, 1, 0, bloodImage);
    Tick(1, 16);
    for (int kind = 0; kind < 4; ++kind) ASSERT_LE(static_cast<float>(EffectPoolSize(kind)), limits[kind] + 1) << i;
    size_t& peak = i < 5000 ? peakFirstHalf : peakSecondHalf;
    peak = std::max(peak, EntityList.Count());
  }
  // Only the splatter clouds live outside the pools, for their short animation.
  EXPECT_LE(peakSecondHalf, static_cast<size_t>(51 + 51 + 201 + 201 + 20));
  EXPECT_LE(peakSecondHalf, peakFirstHalf + 10);
  ClearEffectPools();
  Tick(10, 50);
  EXPECT_EQ(EntityList.Count(), 0u);
}

}  // namespace
