/*
 * Checks entity behaviour tick by tick: movement, animation, explosions, drawing order, culling,
 * sound and lifetime. The fixture's clock and host stand in for time, screen, camera and players,
 * so a test sets those first, then calls Update or the function under test and reads the entity's
 * fields. Small subclasses replace collision and hit handling where a test needs to steer or
 * record them. Several tests go through process-wide state such as the entity lists, GameEngine
 * and the graphics settings, and tests that install an engine, graphics or game size put it back
 * at the end.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "WorldFixture.h"
#include "core/Engine.h"
#include "core/GraphicsSetup.h"
#include "platform/Graphics.h"
#include "world/MapFunctions.h"

namespace {

// A hit target that records explosion damage.
class TTestTarget : public TEntity {
  RF_CLASS(TTestTarget, TEntity)
 public:
  // Explosions find their victims through ProjectileTargetList, so a target has to join it. List
  // and flag are set together because the dispose test expects both to be cleared.
  TTestTarget() {
    ProjectileTargetList.Add(this);
    InProjectileTargetList = 1;
  }
  // Sums damage without lowering Health, so a target's zombie health stays the same across several
  // blasts in one test.
  int HitByExplosionDamage(float damage, float angle, const ObjectRef& weapon) override {
    Damage += damage;
    ++Hits;
    LastAngle = angle;
    return 0;
  }
  float Damage = 0;
  int Hits = 0;
  float LastAngle = 0;
  float Health = 0;  // a zombie when above 0
  bool Player = false;
};

// An entity that meets a wall right of WallX, or walls everywhere.
class TWalledEntity : public TEntity {
  RF_CLASS(TWalledEntity, TEntity)
 public:
  // Only the right edge counts; y and height are ignored. With WallX 50 and a width of 10, x = 40
  // just touches and is free, while x = 45 reaches 55 and collides.
  int RectCollide(float x, float, float w, float) override { return Everywhere || x + w > WallX ? 1 : 0; }
  float WallX = 1e9f;
  bool Everywhere = false;
};

// Players, zombies and the weapon's owner as the test targets tell.
class TBlastHost : public TFakeWorldHost {
 public:
  // The cast is unchecked, so this host may only be installed where each entity it is asked about
  // is a TTestTarget.
  bool IsPlayer(const TEntity& e) override { return static_cast<const TTestTarget&>(e).Player; }
  std::optional<float> ZombieHealth(const TEntity& e) override {
    float h = static_cast<const TTestTarget&>(e).Health;
    return h > 0 ? std::optional<float>(h) : std::nullopt;
  }
  // The avatar is filled in even for a foreign weapon; the return value alone tells whether the
  // weapon has an owner.
  bool WeaponOwner(const ObjectRef& w, EntityRef& avatar) override {
    avatar = shooter;
    return w == weapon;
  }
  // Overwrites the previous report, so read it before the next blast.
  void OnZombieExploded(const ObjectRef& w, const std::vector<EntityRef>& z) override {
    reportedWeapon = w;
    reported = z;
  }
  EntityRef shooter;
  ObjectRef weapon;
  std::vector<EntityRef> reported;
  ObjectRef reportedWeapon;
};

}  // namespace

RF_REGISTER(TTestTarget) {}
RF_REGISTER(TWalledEntity) {}

namespace {

class EntityTest : public WorldTest {};

TEST_F(EntityTest, EntityByNameIgnoresCaseAndPrefersTheOlder) {
  auto a = NewObject<TEntity>();
  auto b = NewObject<TEntity>();
  auto c = NewObject<TEntity>();
  a->Name = "Door";
  b->Name = "gate";
  c->Name = "GATE";
  EXPECT_EQ(TEntity::EntityByName("GaTe"), b);
  EXPECT_EQ(TEntity::EntityByName("door"), a);
  EXPECT_FALSE(TEntity::EntityByName("window"));
  b->Dispose();
  EXPECT_EQ(TEntity::EntityByName("gate"), c);

  // IDs are handed out from the NextDynamicID counter: a takes 0, c takes 1, and 2 is left for the
  // next caller.
  a->GenerateDynamicID();
  c->GenerateDynamicID();
  EXPECT_EQ(a->UniqueID, 0);
  EXPECT_EQ(c->UniqueID, 1);
  EXPECT_EQ(NextDynamicID, 2);
  EXPECT_EQ(TEntity::EntityByUID(1), c);
  EXPECT_FALSE(TEntity::EntityByUID(7));
}

TEST_F(EntityTest, MoveToStepsPerTickAndArrivesWithinTwoSteps) {
  struct Case {
    float distance, speed, afterOneTick;
    // An entity closer than two steps lands on its goal at once. At speed 3 the limit is 6: a
    // distance of 5 is covered in one tick, while exactly 6 still takes a normal step of 3 and
    // keeps moving. Distance 0 also needs one tick to clear IsMoving.
    int moving;
  } cases[] = {{5, 3, 5, 0}, {6, 3, 3, 1}, {20, 3, 3, 1}, {0, 3, 0, 0}};
  for (const Case& c : cases) {
    auto e = NewObject<TEntity>();
    e->X = 10;
    e->Y = 20;
    e->MoveTo(10 + c.distance, 20, c.speed);
    EXPECT_EQ(e->IsMoving, 1);
    e->Update();
    EXPECT_FLOAT_EQ(e->X, 10 + c.afterOneTick) << c.distance;
    EXPECT_FLOAT_EQ(e->Y, 20);
    EXPECT_EQ(e->IsMoving, c.moving) << c.distance;
  }
  auto e = NewObject<TEntity>();
  e->MoveToRelative(0, 30, 4);
  // Six steps of 4 reach 24; the remaining 6 is below two steps, so the seventh tick arrives. The
  // bound of 10 only stops a move that never ends.
  for (int i = 0; i < 10 && e->IsMoving; ++i) e->Update();
  EXPECT_FLOAT_EQ(e->Y, 30);
  EXPECT_EQ(e->IsMoving, 0);
}

TEST_F(EntityTest, MovementSlidesAlongWalls) {
  auto e = NewObject<TWalledEntity>();
  e->CollisionBoxWidth = e->CollisionBoxHeight = 10;
  // A wall right of x = 50.
  e->WallX = 50;
  e->X = 35;
  // The full move would put the right edge at 45 + 10 = 55, past the wall at 50. Keeping x at 35
  // puts it at 45, which is free, so only y changes and the move still counts as made.
  EXPECT_EQ(e->MoveToWithCollision(45, 5), 1);
  EXPECT_FLOAT_EQ(e->X, 35);
  EXPECT_FLOAT_EQ(e->Y, 5);
  e->Everywhere = true;
  // With both axes blocked nothing moves and the result is 0.
  EXPECT_EQ(e->MoveToWithCollision(0, 0), 0);
  EXPECT_FLOAT_EQ(e->Y, 5);
  e->Collision = 0;  // solid objects never collide when they move
  EXPECT_EQ(e->MoveToWithCollision(0, 0), 1);
  EXPECT_FLOAT_EQ(e->X, 0);
}

TEST_F(EntityTest, ImportantAnimationLocksUntilFinished) {
  auto e = NewObject<TEntity>();
  auto attack = TAnimation::Create("attack", 4, 6, 10, TAnimation::ONCE);
  auto walk = TAnimation::Create("walk", 0, 3, 10, TAnimation::LOOP);
  e->PlayAnimation(attack, 1);
  ASSERT_TRUE(e->Animation);
  EXPECT_NE(e->Animation, attack) << "plays a private copy";
  EXPECT_EQ(e->Frame, 4);

  e->PlayAnimation(walk, 0);
  EXPECT_EQ(e->Animation->Name, "attack") << "a running important animation blocks";
  e->StopAnimation();
  EXPECT_TRUE(e->Animation) << "and cannot be stopped";

  // Set by hand in place of playing to the end; this is possible because the entity holds its own
  // copy.
  e->Animation->Finished = 1;
  e->StopAnimation();
  EXPECT_FALSE(e->Animation);
  // StopAnimation cleared Animation but left AnimationImportant at 1, and that flag alone refuses
  // the new animation.
  e->PlayAnimation(walk, 0);
  EXPECT_FALSE(e->Animation) << "locked until the subclass clears AnimationImportant";
  e->AnimationImportant = 0;
  e->PlayAnimation(walk, 0);
  ASSERT_TRUE(e->Animation);
  EXPECT_EQ(e->Animation->Name, "walk");

  // Comparing pointers shows that a repeated request neither copies nor restarts the animation.
  auto playing = e->Animation;
  e->PlayAnimation(walk, 0);
  EXPECT_EQ(e->Animation, playing) << "same name keeps the playing copy";

  // A finished important animation may be replaced.
  e->AnimationImportant = 0;
  e->PlayAnimation(attack, 1);
  e->Animation->Finished = 1;
  // Here the finished animation is still attached, unlike after StopAnimation above, so the
  // request replaces it directly and clears the important flag.
  e->PlayAnimation(walk, 0);
  EXPECT_EQ(e->Animation->Name, "walk");
  EXPECT_EQ(e->AnimationImportant, 0);
}

TEST_F(EntityTest, AnimationWithoutImageStillDrivesTheFrame) {
  auto e = NewObject<TEntity>();
  e->PlayAnimation(TAnimation::Create("spin", 2, 5, 0, TAnimation::LOOP), 0);
  _clock.Advance(10);
  e->Update();
  EXPECT_EQ(e->Frame, e->Animation->Frame);
  e->Image = MakeImage(8, 8);
  e->Update();
  EXPECT_EQ(e->Image->_useAnimationList, 0);
}

TEST_F(EntityTest, ExplosionDamageFallsOffWithDistance) {
  auto source = NewObject<TEntity>();
  source->Angle = 30;
  struct Case {
    float distance, fraction;
    // Expected fractions follow 0.84 - distance / 100, floored at 0, where 100 is twice the third
    // argument of the call. At 50 that gives 0.34. Between 84 and 100 the target is still hit,
    // with zero damage; at 101 it is not hit at all.
    int hits;
  } cases[] = {{0, 0.84f, 1}, {50, 0.34f, 1}, {84, 0.0f, 1}, {90, 0.0f, 1}, {100, 0.0f, 1}, {101, 0.0f, 0}};
  for (const Case& c : cases) {
    // Starts each case without the earlier targets. The local pointer keeps source usable after
    // the reset.
    ResetWorldState();
    auto t = NewObject<TTestTarget>();
    t->X = c.distance;
    TEntity::ApplyExplosionDamage(*source, 100, 50, nullptr);
    EXPECT_NEAR(t->Damage, 100 * c.fraction, 1e-3) << c.distance;
    EXPECT_EQ(t->Hits, c.hits) << c.distance;
    if (c.hits) {
      EXPECT_FLOAT_EQ(t->LastAngle, 30);
    }
  }
  ResetWorldState();
  auto t = NewObject<TTestTarget>();
  // Zero damage at the source skips the hit entirely, unlike damage that distance has reduced to
  // zero.
  TEntity::ApplyExplosionDamage(*source, 0, 50, nullptr);
  EXPECT_EQ(t->Hits, 0);
  t->Visible = 0;
  TEntity::ApplyExplosionDamage(*source, 10, 50, nullptr);
  EXPECT_EQ(t->Hits, 0);
}

TEST_F(EntityTest, ExplosionSparesOtherPlayersWithoutFriendlyFireAndReportsKilledZombies) {
  auto source = NewObject<TEntity>();
  auto shooter = NewObject<TTestTarget>();
  auto other = NewObject<TTestTarget>();
  auto zombie = NewObject<TTestTarget>();
  auto tough = NewObject<TTestTarget>();
  shooter->Player = other->Player = true;
  zombie->Health = 10;
  // All targets stand on the blast's centre and take 84. That exceeds the first zombie's 10 but
  // not 500, so only the first may be reported as killed.
  tough->Health = 500;
  auto weapon = std::make_shared<TObject>();
  auto engine = std::make_shared<TGameEngine>();
  GameEngine = engine;
  ASSERT_EQ(engine->Config().Game_FriendlyFire, 0) << "the setting's default";
  TBlastHost host;
  host.shooter = shooter;
  host.weapon = weapon;
  SetWorldHost(&host);
  TEntity::ApplyExplosionDamage(*source, 100, 50, weapon);
  EXPECT_EQ(shooter->Hits, 1) << "the shooter's own avatar is hit";
  EXPECT_EQ(other->Hits, 0);
  ASSERT_EQ(host.reported.size(), 1u);
  EXPECT_EQ(host.reported[0], zombie);
  EXPECT_EQ(host.reportedWeapon, weapon);

  // A weapon without an owner spares no one.
  TEntity::ApplyExplosionDamage(*source, 100, 50, std::make_shared<TObject>());
  EXPECT_EQ(other->Hits, 1);
  // "Game:FriendlyFire" 1: the owner's blast hits the other player too.
  engine->Config().Game_FriendlyFire = 1;
  TEntity::ApplyExplosionDamage(*source, 100, 50, weapon);
  EXPECT_EQ(other->Hits, 2);
  // The engine is global; leaving it set would pass its changed friendly-fire setting on to later
  // code.
  GameEngine = nullptr;
}

TEST_F(EntityTest, DepthSortIsStableAndUsesTheImageBias) {
  std::vector<EntityRef> made;
  const float ys[] = {50, 10, 50, 30, 10, 50};
  for (float y : ys) {
    auto e = NewObject<TEntity>();
    e->Y = y;
    made.push_back(e);
  }
  NewObject<TMap>()->CalculateRenderEntities();  // no images: none is culled
  // Ascending by y, with equal values in creation order: 1 and 4 at 10, 3 at 30, then 0, 2 and 5
  // at 50.
  std::vector<EntityRef> expected = {made[1], made[4], made[3], made[0], made[2], made[5]};
  EXPECT_EQ(RenderEntityList.Items(), expected);

  auto e = NewObject<TEntity>();
  e->Y = 100;
  e->CollisionBoxY = 4;
  e->CollisionBoxHeight = 7;  // integer half: 3
  e->DepthBias = 0.5f;
  // 100 for Y, 4 for the box offset, 3 for half its height and 0.5 for the entity's own bias.
  EXPECT_FLOAT_EQ(e->DepthKey(), 107.5f);
  e->Image = MakeImage(16, 16, 10);
  // The image's bias of 10 takes the place of the smaller box offset 4, which adds 6.
  EXPECT_FLOAT_EQ(e->DepthKey(), 113.5f);
  e->Image->DepthBias = 2;  // below the box offset: no extra depth
  EXPECT_FLOAT_EQ(e->DepthKey(), 107.5f);
  auto f = NewObject<TEntity>();
  f->Y = 107;
  // The result is 1 when the first entity sorts behind the second in the list: 107.5 against 107.
  EXPECT_EQ(TEntity::DepthSortCompare(*e, *f), 1);
  EXPECT_EQ(TEntity::DepthSortCompare(*f, *e), 0);
}

TEST_F(EntityTest, RenderListCullsByImageSizeAndSkipsHiddenAndChildren) {
  _host.screenWidth = 640;
  _host.screenHeight = 480;
  auto near = NewObject<TEntity>(), far = NewObject<TEntity>(), forced = NewObject<TEntity>();
  auto hidden = NewObject<TEntity>(), child = NewObject<TEntity>();
  for (auto& e : {near, far, forced}) e->Image = MakeImage(64, 64);
  // At x = 700 it lies inside 640 + 64, its image width, so it is kept; 940 lies outside.
  near->X = 640 + 60;   // within its own size of the view
  far->X = 640 + 300;   // 300 pixels off-screen
  forced->X = 5000;
  forced->ForceRender = 1;
  hidden->Visible = 0;
  child->Parent = near;
  auto map = NewObject<TMap>();
  map->CalculateRenderEntities();
  EXPECT_EQ(RenderEntityList.Items(), (std::vector<EntityRef>{near, forced}));
  RenderAllEntities = 1;
  map->CalculateRenderEntities();
  // The switch lifts culling and also lets in the hidden entity and the child.
  EXPECT_EQ(RenderEntityList.Count(), 5u);
}

TEST_F(EntityTest, SoundVolumeFallsOffAndNeverTurnsIntoNaN) {
  // A screen of size zero puts the listening point at the origin, so X is the distance itself.
  _host.screenWidth = 0;
  _host.screenHeight = 0;
  _host.sfx = 0.5f;
  auto e = NewObject<TEntity>();
  struct Case {
    // Volume is full up to nearD, silent from farD on and linear between: 200 within 100 to 300
    // gives 0.5, then the host's sfx of 0.5 halves it. Equal or swapped distances leave no span to
    // divide by, so they must give plain full or zero volume.
    float distance, nearD, farD, volume;
  } cases[] = {{50, 100, 300, 1.0f}, {200, 100, 300, 0.5f}, {400, 100, 300, 0.0f}, {100, 100, 300, 1.0f},
               {50, 100, 100, 1.0f}, {100, 100, 100, 0.0f}, {150, 100, 100, 0.0f}, {150, 200, 100, 1.0f},
               {250, 200, 100, 0.0f}};
  for (const Case& c : cases) {
    e->X = c.distance;
    const float v = e->WorkOutSoundVolume(c.nearD, c.farD);
    EXPECT_FALSE(std::isnan(v));
    EXPECT_NEAR(v, c.volume * 0.5f, 1e-5) << c.distance << " " << c.nearD << " " << c.farD;
  }
}

TEST_F(EntityTest, ServerAndNullSoundsPlayNothing) {
  auto e = NewObject<TEntity>();
  auto sound = NewObject<TSound>();
  _host.server = true;
  EXPECT_FALSE(e->PlaySound(sound, 128, 400));
  // Turned off again so that the null sound, not the server check, is what stops playback.
  _host.server = false;
  EXPECT_FALSE(e->PlaySound(nullptr, 128, 400));
}

TEST_F(EntityTest, DrawingWithoutAnImageIsSafe) {
  auto g = CreateNullGraphics();
  SetGraphics(g);
  auto e = NewObject<TEntity>();
  e->Event = "target";
  auto target = NewObject<TEntity>();
  target->Name = "TARGET";
  EXPECT_EQ(e->Render(), 0);
  EXPECT_EQ(e->RenderNormalMap(), 0);
  EXPECT_EQ(e->DrawEventLines(), 0);
  e->ScaleX = 3;
  e->Image = MakeImage(16, 16);
  e->Render();
  float sx, sy;
  g->GetScale(sx, sy);
  // ScaleX is 3, so a scale of 1 afterwards shows that drawing did not leak its transform into the
  // next draw.
  EXPECT_FLOAT_EQ(sx, 1) << "Render restores the transform";
  EXPECT_EQ(g->GetBlend(), 3);
  SetGraphics(nullptr);
}

TEST_F(EntityTest, ScreenTestsUseTheImageElseTheCollisionBox) {
  _host.cameraX = 100.0f;
  _host.cameraY = 0.0f;
  _host.screenWidth = 640;
  _host.screenHeight = 480;
  auto e = NewObject<TEntity>();
  e->X = 60;
  EXPECT_EQ(e->OnScreen(0), 0) << "no image, empty box";
  e->CollisionBoxWidth = e->CollisionBoxHeight = 50;
  // The box spans 60 to 110 and overlaps the view, which starts at the camera's x of 100.
  EXPECT_EQ(e->OnScreen(0), 1);
  e->CollisionBoxWidth = e->CollisionBoxHeight = 0;
  e->Image = MakeImage(32, 32);
  EXPECT_EQ(e->OnScreen(0), 0);
  // The image ends at 60 + 32 = 92, short of 100; a margin of 10 carries it to 102.
  EXPECT_EQ(e->OnScreen(10), 1);

  auto player = NewObject<TEntity>();
  player->X = 1000;
  player->Image = MakeImage(32, 32);
  _host.players = {player};
  const TGraphicsConfig saved = GraphicsConfig();
  GraphicsConfig().GameWidth = 200;  // no engine: the graphics start-up's game size
  GraphicsConfig().GameHeight = 100;
  // The player's screen spans x 916 .. 1116.
  EXPECT_EQ(TEntity::RectOnPlayerScreen(900, 0, 20, 20), 1);
  EXPECT_EQ(TEntity::RectOnPlayerScreen(880, 0, 20, 20), 0);
  e->X = 870;
  EXPECT_EQ(e->OnPlayerScreen(nullptr, 0), 0);
  // The right edge at 870 + 32 = 902 misses 916, but a margin of 20 reaches 922. Passing null
  // instead of a player makes the check use the host's players.
  EXPECT_EQ(e->OnPlayerScreen(player, 20), 1);
  e->Image.reset();
  e->CollisionBoxX = 40;
  e->CollisionBoxWidth = e->CollisionBoxHeight = 8;
  // Without an image the box decides: it spans 910 to 918 and so crosses the screen's left edge at
  // 916.
  EXPECT_EQ(e->OnPlayerScreen(nullptr, 0), 1);
  GraphicsConfig() = saved;
}

TEST_F(EntityTest, ObjectiveFlashTogglesForItsDuration) {
  auto e = NewObject<TEntity>();
  e->FlashObjective(1000);
  int toggles = 0, last = e->_objectiveFlash;
  // Runs 200 ms past the flash's duration, so the final check sees the state after it has ended.
  // The toggle count is a range because changes are only noticed on 10 ms steps.
  for (int t = 0; t < 1200; t += 10) {
    _clock.Advance(10);
    e->Update();
    if (e->_objectiveFlash != last) ++toggles;
    last = e->_objectiveFlash;
  }
  EXPECT_GE(toggles, 8);
  EXPECT_LE(toggles, 10);
  EXPECT_EQ(e->_objectiveFlash, 0);
}

TEST_F(EntityTest, AreaWeaponIsRememberedForThreeTicks) {
  auto e = NewObject<TEntity>();
  e->_aoeWeaponLastFrame = std::make_shared<TObject>();
  e->Update();
  e->Update();
  EXPECT_TRUE(e->_aoeWeaponLastFrame);
  // The third update drops the weapon and sets the counter back to 0, ready for the next one.
  e->Update();
  EXPECT_FALSE(e->_aoeWeaponLastFrame);
  EXPECT_EQ(e->_aoeWeaponLastFrameCounter, 0);
}

TEST_F(EntityTest, DisabledEntityDoesNotUpdate) {
  auto e = NewObject<TEntity>();
  e->Enabled = 0;
  e->MoveTo(100, 0, 5);
  e->Update();
  EXPECT_FLOAT_EQ(e->X, 0);
}

TEST_F(EntityTest, DisposeLeavesTheListsButKeepsTheObject) {
  auto e = NewObject<TTestTarget>();
  RenderEntityList.Add(e);
  EXPECT_TRUE(EntityList.Contains(e.get()));
  EXPECT_TRUE(ProjectileTargetList.Contains(e.get()));
  std::weak_ptr<TEntity> weak = e;
  e->Dispose();
  EXPECT_FALSE(EntityList.Contains(e.get()));
  EXPECT_FALSE(ProjectileTargetList.Contains(e.get()));
  EXPECT_FALSE(RenderEntityList.Contains(e.get()));
  EXPECT_EQ(e->Disposed, 1);
  EXPECT_EQ(e->InProjectileTargetList, 0);
  e->Update();  // still a valid object
  // The lists let go of the entity in Dispose, so this local pointer is the last owner and
  // releasing it destroys the object.
  e.reset();
  EXPECT_TRUE(weak.expired());
}

TEST_F(EntityTest, EveryEntityClassIsCreatableByNameAndOwnedByTheList) {
  int created = 0;
  std::vector<const TTypeId*> types = TEntity::StaticType().DerivedTypes();
  // DerivedTypes leaves out the base class itself, so it is added by hand.
  types.push_back(&TEntity::StaticType());
  for (const TTypeId* type : types) {
    if (!type->CanCreate()) continue;
    std::weak_ptr<TObject> weak;
    {
      // The inner scope ends the creator's ownership, which leaves EntityList as the only thing
      // keeping the object alive when the weak pointer is locked below.
      ObjectRef o = TTypeId::ForName(type->Name())->Create();
      ASSERT_TRUE(o) << type->Name();
      ASSERT_TRUE(o->IsA<TEntity>());
      if (std::static_pointer_cast<TEntity>(o)->Disposed) continue;  // gave itself up while constructed
      weak = o;
    }
    auto e = std::static_pointer_cast<TEntity>(weak.lock());
    ASSERT_TRUE(e) << type->Name() << " lives on in EntityList";
    EXPECT_TRUE(EntityList.Contains(e.get()));
    e->Dispose();
    e.reset();
    EXPECT_TRUE(weak.expired()) << type->Name();
    ++created;
  }
  // Keeps the test from passing when the type list is empty or each class was skipped.
  EXPECT_GE(created, 2);
}

TEST_F(EntityTest, FlatFunctionsForwardToTheFields) {
  auto e = NewObject<TEntity>();
  PositionEntity(*e, 1, 2, 3);
  MoveEntity(*e, 1, 1, 1);
  float x, y, z;
  GetEntityPosition(*e, x, y, z);
  EXPECT_FLOAT_EQ(x, 2);
  EXPECT_FLOAT_EQ(z, 4);
  // Box values are cut towards zero, not rounded down: -2.7 becomes -2 and 1.9 becomes 1.
  SetEntityCollisionBox(*e, 1.9f, -2.7f, 10.5f, 3.2f);
  float bx, by, bw, bh;
  GetEntityCollisionBox(*e, bx, by, bw, bh);
  EXPECT_FLOAT_EQ(bx, 1);
  EXPECT_FLOAT_EQ(by, -2);
  EXPECT_FLOAT_EQ(bw, 10);
  EXPECT_FLOAT_EQ(bh, 3);
  FreeEntity(*e);
  EXPECT_EQ(e->Disposed, 1);
  auto a = NewObject<TEntity>(), b = NewObject<TEntity>();
  b->X = 30;
  b->Y = 40;
  EXPECT_FLOAT_EQ(TEntity::DistanceBetweenEntities(*a, *b), 50);
  a->Image = MakeImage(10, 10);  // centre (5, 5)
  b->CollisionBoxX = 5;          // centre (35, 40) + half of an empty box
  b->CollisionBoxY = 5;
  // Centres (5, 5) and (35, 45) differ by 30 and 40, which again gives 50.
  EXPECT_FLOAT_EQ(TEntity::DistanceBetweenEntities(*a, *b), 50);
}

}  // namespace
