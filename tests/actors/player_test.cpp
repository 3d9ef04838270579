// The player avatar on a real map: walking, wall sliding, ledge jumps, the
// input gate, weapon slots, firing, damage and death, and its record and
// world events, with the network host in the test's hands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "../net/ReplHostFixture.h"
#include "../world/CollisionFixture.h"
#include "game/HitClaims.h"
#include "game/InGameUI.h"
#include "game/Turret.h"
#include "net/ClientEvents.h"
#include "world/EntityList.h"
#include "game/Player.h"
#include "game/Projectile.h"
#include "core/Engine.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "platform/Text.h"
#include "game/GameState.h"
#include "ui/Menu.h"
#include "world/AreaMarkers.h"

namespace {

WeaponRef AddWeapon(const std::string& name, int slot, const std::string& mode, float interval, int maxAmmo,
                    int initialAmmo, int unlimited, int reloadInterval = 0,
                    std::vector<std::string> modifiers = {}) {
  auto w = std::make_shared<TWeapon>();
  w->Settings_Name = name;
  w->Settings_Slot = slot;
  w->Settings_Fire_Mode = mode;
  w->Settings_Fire_Interval = interval;
  w->Settings_Max_Ammo = maxAmmo;
  w->Settings_Initial_Ammo = initialAmmo;
  w->Settings_Unlimited_Ammo = unlimited;
  w->Settings_Reload_Interval = reloadInterval;
  w->Settings_Reload_Duration = 500;
  w->Settings_Speed_Scale = 1.0f;
  w->Settings_Bullet_mode = "counted";
  w->Modifiers_Modifier = std::move(modifiers);
  WeaponList().push_back(w);
  return w;
}

WeaponRef AddModifier(const std::string& name) {
  auto m = std::make_shared<TWeapon>();
  m->Settings_Name = name;
  m->Settings_Modifier_Name = ToLower(name);
  WeaponModifierList().push_back(m);
  return m;
}

class PlayerTest : public ReplHostTest {
 protected:
  void SetUp() override {
    ReplHostTest::SetUp();
    Server = false;
    TNetwork::Reset();
    ClearCollisionLayer();
    ResetWeapons();
    ResetDefaultWeapon();
    // The avatar's shots go through the firing module to the weapon's fire
    // mode; this mode only counts them.
    FireModes().push_back({"counted", TFireMode{[this](const TShot&) {
                                                  ++Shots;
                                                  return 1;
                                                },
                                                nullptr, nullptr}});
    AddWeapon("Pistol", 0, "semi", 250, 120, 60, 1, 12);
    client = TNetworkClient::Create();
    client->_id = 0;
    client->_gameProfile->Username = "Ann";
  }
  void TearDown() override {
    for (const PlayerRef& p : std::vector<PlayerRef>(PlayerList())) p->Dispose();
    PlayerList().clear();
    auto& modes = FireModes();
    modes.erase(std::remove_if(modes.begin(), modes.end(), [](const auto& m) { return m.first == "counted"; }),
                modes.end());
    ResetWeapons();
    ResetDefaultWeapon();
    CurrentMap = nullptr;
    ScriptControlActive = 0;
    TMenuScreen::ActiveDialog = nullptr;
    ClearCollisionLayer();
    TNetwork::Reset();
    ReplHostTest::TearDown();
  }

  // A player of client 0 on layer 0 at (x, y), initialised.
  PlayerRef Spawn(float x = 32, float y = 32) {
    auto p = NewObject<TPlayer>();
    p->_clientID = 0;
    p->_client = client;
    p->LayerIndex = 0;
    p->X = x;
    p->Y = y;
    p->Initialize();
    p->_lastFrameX = x;
    p->_lastFrameY = y;
    return p;
  }
  // Applies the queued world events the way the network update does.
  static void Dispatch() { TWorldEvent::DispatchQueue(); }

  int Shots = 0;
  NetworkClientRef client;
};

// ---- walking ----

TEST_F(PlayerTest, DiagonalStepIsNotNormalisedAndAWallLeavesTheOtherAxis) {
  Server = false;
  CurrentMap = MakeTextMap({
      "..........",
      "..........",
      "..........",
      "......#...",
      "......#...",
      "......#...",
      "..........",
  });
  // Collision box (26, 43, 10, 14): at (60, 10) it spans x 86..95, y 53..66,
  // just left of the wall column at x 96..111.
  PlayerRef open = Spawn(20, 10);
  open->_upDown = open->_rightDown = 1;
  open->MoveBasedOnDelta(1.0f);
  EXPECT_FLOAT_EQ(open->X, 21);
  EXPECT_FLOAT_EQ(open->Y, 9);

  PlayerRef walled = Spawn(60, 10);
  walled->_upDown = walled->_rightDown = 1;
  walled->MoveBasedOnDelta(1.0f);
  EXPECT_FLOAT_EQ(walled->X, 60);
  EXPECT_FLOAT_EQ(walled->Y, 9);
}

TEST_F(PlayerTest, SpeedFallsWithHealthToSevenTenthsAndHalvesWhileCarrying) {
  PlayerRef p = Spawn();
  struct Case {
    float health;
    bool carrying;
    float speed;
  } cases[] = {{100, false, 1.0f}, {150, false, 1.0f}, {0, false, 0.7f}, {0, true, 0.35f}, {99.5f, false, 1.0f}};
  for (const Case& c : cases) {
    p->_maxHealth = 100;
    p->_health = c.health;
    p->_movingObject = c.carrying ? NewObject<TEntity>() : nullptr;
    EXPECT_NEAR(p->GetSpeed(), c.speed, 1e-4) << "health " << c.health;
  }
  p->_movingObject = nullptr;
  p->_health = 0;
  p->_maxHealth = 0.5f;  // no room for the loss term: the full loss, never a division by zero
  EXPECT_NEAR(p->GetSpeed(), 0.7f, 1e-4);
}

// Pushing down against a ledge row: it jumps only after more than 350 ms of
// contact, and only when the ledge faces the way the player walks.
TEST_F(PlayerTest, LedgeJumpsAfterContactLongerThanTheDelayOnlyWhenFacingMatches) {
  Server = false;
  LocalID = 0;
  for (int mode : {2, 3}) {
    SCOPED_TRACE(mode);
    MapRef map = MakeTextMap({
        "..........",
        "..........",
        "..........",
        "..........",
        "kkkkkkkkkk",
        "..........",
        "..........",
        "..........",
    });
    for (int x = 0; x < 10; ++x) map->Layers[0]->TileAt(x, 4)->CollisionMode = mode;
    CurrentMap = map;
    // Box bottom at row 63: one step more touches the ledge at row 64.
    PlayerRef p = Spawn(20, 7);
    p->_moveBotDown = 1;
    for (int t = 0; t <= 300; t += 100) {
      _clock.Set(1000 + t);
      p->Update();
      EXPECT_EQ(p->_jumping, 0) << t;
    }
    EXPECT_FLOAT_EQ(p->Y, 7);
    EXPECT_EQ(p->_direction, 3);
    _clock.Set(1400);
    p->Update();
    if (mode == 3) {
      EXPECT_EQ(p->_jumping, 0);
      EXPECT_FLOAT_EQ(p->Y, 7);
    } else {
      ASSERT_EQ(p->_jumping, 1);
      // Lands on the first free position below the ledge (box top at 80).
      EXPECT_FLOAT_EQ(p->_jumpEndY, 37);
      EXPECT_FLOAT_EQ(p->_jumpEndX, 20);
      _clock.Set(1500);
      p->Update();
      EXPECT_EQ(p->_jumping, 1);
      EXPECT_EQ(p->SampledInputBits(), 0);  // no input during the jump
      _clock.Set(1400 + 30 * 8);
      p->Update();
      EXPECT_EQ(p->_jumping, 0);
      EXPECT_FLOAT_EQ(p->Y, 37);
    }
    p->Dispose();
    _clock.Set(1000);
  }
}

TEST_F(PlayerTest, InputGateClearsEveryBitAndTheStep) {
  Server = false;
  LocalID = 0;
  CurrentMap = MakeTextMap({"..........", "..........", "..........", "..........", ".........."});
  // A running game, whose message box and cut-scene hold the player too.
  auto engine = std::make_shared<TGameEngine>();
  GameEngine = engine;
  engine->Delta = 1.0f;
  auto game = std::make_shared<TGameState>();
  struct Gate {
    const char* name;
    std::function<void(TPlayer&)> close;
  } gates[] = {
      {"open", [](TPlayer&) {}},
      {"outside control", [](TPlayer& p) { p._underOutsideContol = 1; }},
      {"script control", [](TPlayer&) { ScriptControlActive = 1; }},
      {"menu dialog", [](TPlayer&) { TMenuScreen::ActiveDialog = std::make_shared<TMenuElement>(); }},
      {"message box", [&](TPlayer&) { engine->_state = game, game->_messageBoxState = 1; }},
      {"cut-scene", [&](TPlayer&) { engine->_state = game, game->_inCutscene = 1; }},
      {"in-game panel", [](TPlayer&) { NewObject<TInGameUI>()->Open(0, 0, 32, 48, nullptr); }},
  };
  for (const Gate& g : gates) {
    SCOPED_TRACE(g.name);
    PlayerRef p = Spawn(20, 10);
    p->_moveBotRight = 1;
    g.close(*p);
    p->Update();
    const bool open = std::string(g.name) == "open";
    EXPECT_EQ(p->SampledInputBits(), open ? TPlayer::INPUT_RIGHT : 0);
    EXPECT_FLOAT_EQ(p->X, open ? 21 : 20);
    TBankStream packet;
    p->WriteInputPacket(packet);
    packet.Seek(0);
    EXPECT_EQ(packet.ReadByte(), open ? TPlayer::INPUT_RIGHT : 0);
    ScriptControlActive = 0;
    TMenuScreen::ActiveDialog = nullptr;
    game->_messageBoxState = game->_inCutscene = 0;
    TInGameUI::Active().reset();
    engine->_state.reset();
    p->Dispose();
  }
  engine->_state.reset();
  GameEngine = nullptr;
}

TEST_F(PlayerTest, InputPacketSetsFlagsAndPositionIgnoringAltFireAndBadValues) {
  PlayerRef p = Spawn();
  TBankStream in;
  in.WriteByte(TPlayer::INPUT_LEFT | TPlayer::INPUT_FIRE | TPlayer::INPUT_ALTFIRE);
  in.WriteFloat(100.5f);
  in.WriteFloat(-3.25f);
  in.WriteByte(7);
  in.WriteByte(TPlayer::INPUT_DOWN);
  in.WriteFloat(std::numeric_limits<float>::quiet_NaN());
  in.WriteFloat(5);
  in.WriteByte(200);
  in.Seek(0);
  p->ReadInputPacket(in);
  EXPECT_EQ(p->_leftDown, 1);
  EXPECT_EQ(p->_fireDown, 1);
  EXPECT_EQ(p->_altFireDown, 0);
  EXPECT_FLOAT_EQ(p->X, 100.5f);
  EXPECT_FLOAT_EQ(p->Y, -3.25f);
  EXPECT_EQ(p->_direction, 7);
  p->ReadInputPacket(in);
  EXPECT_EQ(p->_leftDown, 0);
  EXPECT_EQ(p->_downDown, 1);
  EXPECT_FLOAT_EQ(p->X, 100.5f);  // a position that is not a number is not taken
  EXPECT_EQ(p->_direction, 7);    // nor a facing outside the eight
}

// The server takes a reported position only when the avatar could have
// walked there since the last one: a step at walking speed is taken, a leap
// or a path through a wall is refused, the avatar stays where the server has
// it and everyone is told (event 18); reports already on their way when the
// correction went out are dropped quietly, and walking on from the corrected
// place is taken again.
TEST_F(PlayerTest, ReportedPositionsTheAvatarCannotReachAreCorrected) {
  Server = true;
  CurrentMap = MakeTextMap({
      "..............................",
      "..............................",
      "..............................",
      "..........#...................",
      "..........#...................",
      "..........#...................",
      "..........#...................",
      "..............................",
  });
  PlayerRef p = Spawn(40, 10);
  _clock.Set(10000);
  auto report = [&](float x, float y) {
    TBankStream in;
    in.WriteByte(TPlayer::INPUT_RIGHT);
    in.WriteFloat(x);
    in.WriteFloat(y);
    in.WriteByte(6);
    in.Seek(0);
    p->ReadInputPacket(in);
  };
  auto corrections = [&] {
    size_t n = 0;
    for (const WorldEventRef& e : TWorldEvent::Queue()) n += e->ID == TPlayer::WORLD_EVENT_ID_CORRECT_POSITION;
    return n;
  };
  // Walking right at one pixel per tick (60 ticks a second), reported every 25 ms.
  float x = 40;
  for (int i = 0; i < 20; ++i) {
    _clock.Advance(25);
    x += 1.5f;
    report(x, 10);
    EXPECT_FLOAT_EQ(p->X, x);
  }
  EXPECT_EQ(corrections(), 0u);
  EXPECT_EQ(p->PositionCorrections(), 0);

  // A leap of 400 pixels in one report.
  _clock.Advance(25);
  report(x + 400, 10);
  EXPECT_FLOAT_EQ(p->X, x);
  EXPECT_EQ(corrections(), 1u);
  EXPECT_EQ(p->PositionCorrections(), 1);
  // The reports the owner sent before the correction reached it.
  _clock.Advance(25);
  report(x + 401, 10);
  EXPECT_FLOAT_EQ(p->X, x);
  EXPECT_EQ(corrections(), 1u);
  // The owner snapped back and walks on.
  _clock.Advance(400);
  report(x + 1.5f, 10);
  EXPECT_FLOAT_EQ(p->X, x + 1.5f);
  x += 1.5f;

  // Through the wall column (x 160..175; the box spans X + 26..35): from
  // the left of it to the right of it in small steps of the allowance.
  PlayerRef walled = Spawn(120, 30);
  _clock.Advance(1000);
  TBankStream in;
  in.WriteByte(0);
  in.WriteFloat(150);
  in.WriteFloat(30);
  in.WriteByte(6);
  in.Seek(0);
  walled->ReadInputPacket(in);  // first report: the budget starts full
  EXPECT_FLOAT_EQ(walled->X, 120);
  EXPECT_EQ(walled->PositionCorrections(), 1) << "30 pixels are within a start's allowance, but not through a wall";

  // Down the wall's west face and on east under it: a stalled owner's one
  // report for both legs is a walk round the corner, not through it.
  PlayerRef sliding = Spawn(123, 50);
  _clock.Advance(1000);
  auto slide = [&](float sx, float sy) {
    TBankStream step;
    step.WriteByte(0);
    step.WriteFloat(sx);
    step.WriteFloat(sy);
    step.WriteByte(6);
    step.Seek(0);
    sliding->ReadInputPacket(step);
  };
  slide(123, 50);
  _clock.Advance(600);
  slide(140, 70);
  EXPECT_FLOAT_EQ(sliding->X, 140);
  EXPECT_FLOAT_EQ(sliding->Y, 70);
  EXPECT_EQ(sliding->PositionCorrections(), 0);
}

// Hostile reports cost the server a bounded walk whatever they say: a leap
// past the allowance, a huge or non-finite position and one off the map are
// refused before any path is walked; one through a wall walks the straight
// path and the two corner paths once at most. Each is corrected and the
// avatar stays put.
TEST_F(PlayerTest, HostileReportsAreRefusedWithABoundedWalk) {
  Server = true;
  // 60 by 12 tiles of 16 pixels (960 by 192) with a wall column at x 160..175.
  std::vector<std::string> rows(12, std::string(60, '.'));
  for (int r = 3; r < 9; ++r) rows[size_t(r)][10] = '#';
  CurrentMap = MakeTextMap(rows);
  using R = TPlayer::TPositionRefusal;
  constexpr float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    float fromX, fromY, x, y;
    R refusal;
    bool walked;  // the path test ran
  };
  const Case cases[] = {
      {"a leap along the map", 40, 10, 440, 10, R::TooFar, false},
      {"a leap to the map's far corner", 40, 10, 900, 150, R::TooFar, false},
      {"huge", 40, 10, 3e7f, 3e7f, R::OffTheMap, false},
      {"huge, the other way", 40, 10, -3e7f, 10, R::OffTheMap, false},
      {"the largest float", 40, 10, 3.4e38f, -3.4e38f, R::OffTheMap, false},
      {"off the map's west edge", 40, 10, -600, 10, R::OffTheMap, false},
      {"not a number", 40, 10, nan, 10, R::NotANumber, false},
      {"infinite", 40, 10, inf, -inf, R::NotANumber, false},
      {"through the wall", 120, 60, 150, 60, R::ThroughAWall, true},
      {"past the walk, within a jump", 200, 10, 320, 10, R::TooFar, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerRef p = Spawn(c.fromX, c.fromY);
    _clock.Advance(1000);
    TBankStream in;
    in.WriteByte(TPlayer::INPUT_RIGHT);
    in.WriteFloat(c.x);
    in.WriteFloat(c.y);
    in.WriteByte(6);
    in.Seek(0);
    p->ReadInputPacket(in);
    EXPECT_FLOAT_EQ(p->X, c.fromX);
    EXPECT_FLOAT_EQ(p->Y, c.fromY);
    EXPECT_EQ(p->LastPositionRefusal(), c.refusal);
    EXPECT_EQ(p->PositionCorrections(), 1);
    if (!c.walked) {
      EXPECT_EQ(p->LastPathSamples(), 0) << "a path was walked";
    } else {
      // The straight path and the two corner paths, one sample per 4 pixels.
      const float straight = std::hypot(c.x - c.fromX, c.y - c.fromY);
      const float corners = 2 * (std::fabs(c.x - c.fromX) + std::fabs(c.y - c.fromY));
      EXPECT_GE(p->LastPathSamples(), 1);
      EXPECT_LE(p->LastPathSamples(), int((straight + corners) / 4) + 5);
    }
  }
}

// An honest owner is never corrected: walking diagonally at full speed for
// seconds (each key moves its axis by the whole speed), riding a conveyor
// (0.75 pixels a tick, as in the yard), knocked on by its own shots'
// recoil, and behind the most lag the check trusts, with its reports far
// apart (the others lost or held up) or arriving in bunches.
TEST_F(PlayerTest, HonestWalksAreNeverCorrected) {
  Server = true;
  // 60 by 40 tiles of 16 pixels, open.
  CurrentMap = MakeTextMap(std::vector<std::string>(40, std::string(60, '.')));
  struct Case {
    const char* what;
    float conveyor;  // the zone's push along x, pixels a tick
    float recoil;    // pixels each 250 ms shot knocks the avatar on
    int ping;        // ms, as the owner reports it
    int every;       // ms between the reports that reach the server
    int bunch;       // ms between their arrivals; 0: each at once
  };
  const Case cases[] = {
      {"a report every 25 ms", 0, 0, 0, 25, 0},
      {"a report every half second", 0, 0, 0, 500, 0},
      {"behind the most lag, a report every 900 ms", 0, 0, 400, 900, 0},
      {"behind the most lag, reports in bunches", 0, 0, 400, 25, 400},
      {"on the conveyor, a report every half second", 0.75f, 0, 0, 500, 0},
      {"on the conveyor behind the most lag, a report every 900 ms", 0.75f, 0, 400, 900, 0},
      {"firing, knocked on by the recoil, a report every 600 ms", 0, 4, 150, 600, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    client->_ping = float(c.ping);
    std::shared_ptr<TMoveZone> zone;
    if (c.conveyor != 0) {
      zone = NewObject<TMoveZone>();
      zone->X = zone->Y = 0;
      zone->CollisionBoxWidth = 960, zone->CollisionBoxHeight = 640;
      zone->_xVelocity = c.conveyor, zone->_yVelocity = 0;
    }
    PlayerRef p = Spawn(20, 0);
    ASSERT_TRUE(p->_activeWeapon);
    p->_activeWeapon->Settings_Recoil = c.recoil;
    // The owner's ticks, 60 a second for six seconds, down and right at one
    // pixel a tick on each axis.
    float x = 20, y = 0;
    const int start = MilliSecs();
    std::vector<std::pair<float, float>> sent;
    int ticks = 0, taken = 0;
    for (int ms = 1; ms <= 6000; ++ms) {
      _clock.Set(start + ms);
      for (; ticks < ms * 60 / 1000; ++ticks) {
        x += 1 + c.conveyor, y += 1;
        if (c.recoil != 0 && ticks % 15 == 0) x += c.recoil / std::sqrt(2.0f), y += c.recoil / std::sqrt(2.0f);
      }
      if (ms % c.every == 0) sent.emplace_back(x, y);
      if (c.bunch != 0 && ms % c.bunch != 0) continue;
      for (auto [rx, ry] : sent) {
        if (p->PositionCorrections() != 0) break;
        TBankStream in;
        in.WriteByte(TPlayer::INPUT_RIGHT | TPlayer::INPUT_DOWN);
        in.WriteFloat(rx);
        in.WriteFloat(ry);
        in.WriteByte(2);
        in.Seek(0);
        p->ReadInputPacket(in);
        EXPECT_EQ(p->PositionCorrections(), 0) << "corrected at " << ms << " ms: reported (" << rx << ", " << ry
                                               << "), refused as " << int(p->LastPositionRefusal());
        EXPECT_FLOAT_EQ(p->X, rx);
        EXPECT_FLOAT_EQ(p->Y, ry);
        ++taken;
      }
      sent.clear();
    }
    EXPECT_EQ(taken, 6000 / c.every);
    if (zone) zone->Dispose();
  }
  client->_ping = 0;
}

// Health 10 and armour 100: a hit of 20 takes armour only, on the server and
// in the owner's prediction, which raises no kill.
TEST_F(PlayerTest, ArmourIsCountedBeforeDeathOnTheServerAndInThePrediction) {
  Server = true;
  PlayerRef p = Spawn();
  client->_player = p;
  p->_health = 10;
  p->_armour = 100;
  p->ReduceHealth(20, nullptr, nullptr);
  EXPECT_FLOAT_EQ(p->_armour, 80);
  EXPECT_FLOAT_EQ(p->_health, 10);
  EXPECT_TRUE(TWorldEvent::Queue().empty());

  Server = false;
  LocalID = 0;
  PlayerRef own = Spawn();
  own->_health = 10;
  own->_armour = 100;
  own->Damage(20, nullptr, nullptr, -1, -1);
  for (const WorldEventRef& e : TWorldEvent::Queue()) EXPECT_NE(e->ID, TPlayer::WORLD_EVENT_ID_KILL);
  own->_armour = 5;
  own->Damage(20, nullptr, nullptr, -1, -1);
  EXPECT_EQ(std::count_if(TWorldEvent::Queue().begin(), TWorldEvent::Queue().end(),
                          [](const WorldEventRef& e) { return e->ID == TPlayer::WORLD_EVENT_ID_KILL; }),
            1);
}

// ---- weapons ----

TEST_F(PlayerTest, SecondCopyTopsUpToTheMaximumAndKeepsTheModifier) {
  AddWeapon("Shotgun", 2, "semi", 500, 40, 16, 0, 0, {"explosive"});
  AddModifier("Explosive");
  PlayerRef p = Spawn();
  p->ChangeWeapon("Shotgun", 0);
  EXPECT_EQ(p->_weaponAmmoSlots[2], 16);
  EXPECT_EQ(p->_activeWeaponSlot, 2);
  p->ChangeWeaponModifier("explosive", 2);
  ASSERT_TRUE(p->_weaponModifiersSlots[2]);
  p->ChangeAmmo(30, 2);
  p->ChangeWeapon("shotgun", 0);
  EXPECT_EQ(p->_weaponAmmoSlots[2], 40);
  EXPECT_TRUE(p->_weaponModifiersSlots[2]);
  p->ChangeWeapon("No Such Gun", 0);
  EXPECT_EQ(p->_activeWeaponSlot, 2);
}

TEST_F(PlayerTest, OnlyAListedModifierIsTakenAndItEndsUnlimitedAmmunition) {
  AddModifier("Explosive");
  AddModifier("Freezing");
  WeaponList()[0]->Modifiers_Modifier = {"explosive"};
  PlayerRef p = Spawn();
  Server = true;
  p->InitializeWeapons();
  ASSERT_TRUE(p->_activeWeapon);
  EXPECT_EQ(p->_activeWeapon->Settings_Unlimited_Ammo, 1);
  p->ChangeWeaponModifier("freezing", 0);
  EXPECT_FALSE(p->_weaponModifiersSlots[0]);
  // The list is matched without regard to case, the rule pickups use too.
  p->ChangeWeaponModifier("EXPLOSIVE", 0);
  EXPECT_TRUE(p->_weaponModifiersSlots[0]);
  EXPECT_EQ(p->_activeWeapon->Settings_Unlimited_Ammo, 0);
  EXPECT_EQ(WeaponList()[0]->Settings_Unlimited_Ammo, 1);  // the definition is left alone
}

TEST_F(PlayerTest, SemiFiresOncePerPressAutoEveryInterval) {
  Server = true;  // the server fires without an owner's client
  AddWeapon("Uzi", 3, "auto", 100, 100, 100, 0);
  PlayerRef p = Spawn();
  p->ChangeWeaponSlot(0);
  ASSERT_EQ(p->_activeWeaponSlot, 0);
  p->_fireIntervalTimer = 0;
  p->FireWeapon();
  _clock.Set(2000);
  p->FireWeapon();  // trigger still held
  EXPECT_EQ(Shots, 1);
  p->StopFiring();
  p->FireWeapon();
  EXPECT_EQ(Shots, 2);

  p->ChangeWeapon("Uzi", 0);
  Shots = 0;
  for (int t : {3000, 3050, 3100, 3199, 3200}) {
    _clock.Set(t);
    p->FireWeapon();
  }
  EXPECT_EQ(Shots, 3);
  EXPECT_EQ(p->_weaponAmmoSlots[3], 97);
}

TEST_F(PlayerTest, GrenadeSlotShowsThePreviewFirstAndThrowsOnTheNextPress) {
  Server = true;
  AddWeapon("Grenade", 5, "semi", 0, 5, 5, 0);
  PlayerRef p = Spawn();
  p->ChangeWeapon("Grenade", 0);
  p->FireWeapon();
  EXPECT_EQ(Shots, 0);
  EXPECT_EQ(p->_placingGrenade, 1);
  p->FireWeapon();  // not released yet
  EXPECT_EQ(Shots, 0);
  p->StopFiring();
  p->FireWeapon();
  EXPECT_EQ(Shots, 1);
  EXPECT_EQ(p->_placingGrenade, 0);
  EXPECT_EQ(p->_weaponAmmoSlots[5], 4);
}

// The server keeps the grenade slot's interval on the presses its owner
// sends: presses the owner's machine spaced by the interval pass however the
// network bunches them; a client pressing faster gets no more than the
// interval allows, after a burst the size of a late packet's backlog.
TEST_F(PlayerTest, GrenadePressesFasterThanTheIntervalAreRefusedOnTheServer) {
  Server = true;
  AddWeapon("Grenade", 5, "semi", 500, 200, 200, 0);
  PlayerRef p = Spawn();
  p->ChangeWeapon("Grenade", 0);
  p->ChangeWeaponSlot(0);
  auto press = [&](int at) {
    _clock.Set(at);
    auto e = TWorldEvent::Create(TPlayer::WORLD_EVENT_ID_FIRE_WEAPON_SLOT, p);
    e->Stream->WriteByte(5);
    e->Stream->WriteByte(0);
    e->IsLocal = 0;
    e->SenderID = 0;
    e->Stream->Seek(0);
    std::string why;
    const bool taken = ClientEventAllowed(*e, 0, &why);
    if (taken) p->RecieveWorldEvent(e);
    return taken;
  };
  struct TCase {
    const char* what;
    std::vector<int> arrivals;  // ms
    int most;                   // presses the server may take
  };
  std::vector<int> steady, jittered, stalled, hammered;
  for (int i = 0; i < 20; ++i) {
    steady.push_back(10000 + 500 * i);
    jittered.push_back(10000 + 500 * i + (i % 2 ? 380 : 0));  // 120 and 880 ms apart
    hammered.push_back(10000 + 50 * i);
  }
  // Those sent in 1.4 s behind a lost packet arrive together with its resend.
  for (int i = 0; i < 12; ++i) {
    const int sent = 10000 + 500 * i;
    stalled.push_back(sent >= 12000 && sent < 13400 ? 13400 : sent);
  }
  const TCase cases[] = {
      {"steady at the interval", steady, 20},
      {"jittered by the network", jittered, 20},
      {"bunched behind a late packet", stalled, 12},
      {"twenty in a second", hammered, 6},  // a burst of four, two more as the second passes
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ResetHitClaims();
    Shots = 0;
    p->_placingGrenade = 0;
    int taken = 0;
    for (int at : c.arrivals) taken += press(at) ? 1 : 0;
    if (c.most == int(c.arrivals.size())) EXPECT_EQ(taken, c.most) << "an honest press was refused";
    else EXPECT_LE(taken, c.most);
    EXPECT_EQ(Shots, taken / 2) << "every second press taken throws";
  }
  ResetHitClaims();
}

// The server places a player's turret only where it stands free of walls,
// as the owner's machine checks before it sends the press. The owner's place
// counts though the server has the avatar a few steps nearer the wall.
TEST_F(PlayerTest, ATurretIsPlacedOnlyWhereItStandsFreeOfWalls) {
  std::vector<std::string> rows(16, std::string(40, '.'));
  for (std::string& row : rows)
    for (int x = 20; x < 40; ++x) row[size_t(x)] = '#';  // a thick wall from x 320 on
  CurrentMap = MakeTextMap(rows);
  auto turretGun = AddWeapon("Turret", 5, "semi", 1000, 3, 3, 0);
  turretGun->Settings_Bullet_mode = "turret";
  const TFireMode* mode = FindFireMode("turret");
  ASSERT_TRUE(mode);
  auto shotFrom = [&](float x) {
    TShot shot;
    shot.Weapon = turretGun;
    shot.X = x;
    shot.Y = 100;
    shot.Direction = 6;
    shot.Angle = float(DirectionAngles[6]) + 180.0f;
    shot.ClientID = 0;
    return shot;
  };
  auto turrets = [] {
    std::vector<std::shared_ptr<TTurret>> live;
    for (const EntityRef& e : EntityList.Items())
      if (auto t = std::dynamic_pointer_cast<TTurret>(e); t && !t->Disposed) live.push_back(t);
    return live;
  };
  // The nearest the owner's machine lets its avatar place one to the wall.
  Server = false;
  float edge = 200;
  while (mode->CanPlace(shotFrom(edge + 1)) == 1 && edge < 400) edge += 1;
  ASSERT_LT(edge, 320) << "the wall stops the place";
  ASSERT_EQ(mode->CanPlace(shotFrom(edge + 6)), 0);
  struct TCase {
    const char* what;
    float serverX;  // where the server has the avatar
    bool placed;
  };
  const TCase cases[] = {
      {"the open floor", 150, true},
      {"the owner's last free place", edge, true},
      {"the owner's place, the avatar six pixels on", edge + 6, true},
      {"deep in the wall", 360, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    Server = true;
    mode->Spawn(shotFrom(c.serverX));
    auto live = turrets();
    ASSERT_EQ(live.size(), c.placed ? 1u : 0u);
    if (c.placed) {
      EXPECT_EQ(live[0]->IsColliding(live[0]->X, live[0]->Y), 0) << "a turret stands in a wall";
      EXPECT_LE(std::fabs(live[0]->X - (shotFrom(c.serverX).X - 4)), 32.0f);
      live[0]->Dispose();
    }
  }
}

TEST_F(PlayerTest, RunningDryDropsTheWeaponAndTheDefaultComesBack) {
  Server = true;
  AddWeapon("Shotgun", 2, "semi", 0, 10, 1, 0);
  struct Case {
    bool holdsPistol;
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    Server = false;
    PlayerRef p = Spawn();
    Server = true;
    if (c.holdsPistol) p->InitializeWeapons();
    p->ChangeWeapon("Shotgun", 0);
    ASSERT_EQ(p->_activeWeaponSlot, 2);
    ASSERT_EQ(c.holdsPistol, p->_weaponSlots[0] != nullptr);
    p->FireWeapon();
    EXPECT_EQ(p->_weaponAmmoSlots[2], 0);
    Dispatch();
    EXPECT_FALSE(p->_weaponSlots[2]);
    ASSERT_TRUE(p->_weaponSlots[0]);
    EXPECT_EQ(p->_weaponSlots[0]->Settings_Name, "Pistol");
    EXPECT_EQ(p->_activeWeaponSlot, 0);
    EXPECT_EQ(p->_firing, 0);
    p->Dispose();
  }
}

TEST_F(PlayerTest, DroppingATakenWeaponRestoresTheKeptOne) {
  AddWeapon("Flamer", 4, "auto", 50, 100, 50, 0);
  AddWeapon("Launcher", 4, "semi", 800, 10, 4, 0);
  PlayerRef p = Spawn();
  p->ChangeWeapon("Flamer", 0);
  p->ChangeAmmo(7, 4);
  p->ChangeWeapon("Launcher", 1);
  EXPECT_EQ(p->_weaponSlots[4]->Settings_Name, "Launcher");
  p->DropWeapon(4);
  ASSERT_TRUE(p->_weaponSlots[4]);
  EXPECT_EQ(p->_weaponSlots[4]->Settings_Name, "Flamer");
  EXPECT_EQ(p->_weaponAmmoSlots[4], 7);
  EXPECT_FALSE(p->_oldWeaponSlots[4]);
}

TEST_F(PlayerTest, ArmourAbsorbsFirstAndTheRestComesOffHealth) {
  Server = true;
  PlayerRef p = Spawn();
  p->_health = 100;
  p->_armour = 30;
  p->ReduceHealth(50, nullptr, nullptr);
  EXPECT_FLOAT_EQ(p->_armour, 0);
  EXPECT_FLOAT_EQ(p->_health, 80);
  p->_buffDamageModifier = 0.5f;
  p->Damage(40, nullptr, nullptr, -1, -1);
  EXPECT_FLOAT_EQ(p->_health, 60);
  EXPECT_EQ(p->_dead, 0);
}

TEST_F(PlayerTest, DamageToTheLocalPlayerClosesItsPanel) {
  Server = false;
  LocalID = 0;
  PlayerRef p = Spawn();
  auto panel = NewObject<TInGameUI>();
  panel->Open(0, 0, 32, 48, nullptr);
  p->Damage(5, nullptr, nullptr, -1, -1);
  EXPECT_EQ(panel->State, TInGameUI::STATE_CLOSING);
  TInGameUI::Active().reset();
}

TEST_F(PlayerTest, AKillHappensOnceAndASecondKillChangesNothing) {
  Server = true;
  PlayerRef p = Spawn();
  client->_player = p;
  _clock.Set(5000);
  p->_health = 10;
  p->ReduceHealth(20, nullptr, nullptr);
  ASSERT_EQ(TWorldEvent::Queue().size(), 1u);  // event 8
  Dispatch();
  EXPECT_EQ(p->_dead, 1);
  EXPECT_EQ(p->Disposed, 1);
  EXPECT_FALSE(client->_player);
  EXPECT_EQ(client->_deadTimer, 5000);
  EXPECT_TRUE(PlayerList().empty());
  _clock.Set(6000);
  const size_t queued = TWorldEvent::Queue().size();
  p->InvokeKill(nullptr, nullptr);
  EXPECT_EQ(TWorldEvent::Queue().size(), queued);
  p->Kill(-1, nullptr, nullptr);
  EXPECT_EQ(client->_deadTimer, 5000);
}

// Events naming a slot beyond the six, and events cut short, change nothing.
TEST_F(PlayerTest, SlotBytesBeyondTheSixAndShortEventsAreIgnored) {
  AddModifier("Explosive");
  WeaponList()[0]->Modifiers_Modifier = {"explosive"};
  PlayerRef p = Spawn();
  Server = true;
  p->InitializeWeapons();
  const int ammo = p->_weaponAmmoSlots[0];
  auto raise = [&](int id, const std::vector<int>& bytes, const std::string& name = {}) {
    auto e = TWorldEvent::Create(id, p);
    if (!name.empty()) {
      e->Stream->WriteByte(int(name.size()));
      e->Stream->WriteString(name);
    }
    for (int b : bytes) e->Stream->WriteByte(b);
    e->Stream->Seek(0);
    p->RecieveWorldEvent(e);
  };
  raise(TPlayer::WORLD_EVENT_ID_CHANGE_WEAPON_MODIFIER, {9}, "explosive");
  raise(TPlayer::WORLD_EVENT_ID_DROP_WEAPON, {6, 0});
  raise(TPlayer::WORLD_EVENT_ID_CHANGE_WEAPON_SLOT, {255});
  raise(TPlayer::WORLD_EVENT_ID_FIRE_WEAPON_SLOT, {7, 0});
  {
    auto e = TWorldEvent::Create(TPlayer::WORLD_EVENT_ID_CHANGE_AMMO, p);
    e->Stream->WriteInt(3);
    e->Stream->WriteByte(200);
    e->Stream->Seek(0);
    p->RecieveWorldEvent(e);
  }
  raise(TPlayer::WORLD_EVENT_ID_DAMAGE, {1, 2});  // cut short
  raise(TPlayer::WORLD_EVENT_ID_FORCE_FIRE, {1});
  raise(TPlayer::WORLD_EVENT_ID_JUMP, {});
  EXPECT_FALSE(p->_weaponModifiersSlots[0]);
  ASSERT_TRUE(p->_weaponSlots[0]);
  EXPECT_EQ(p->_activeWeaponSlot, 0);
  EXPECT_EQ(p->_weaponAmmoSlots[0], ammo);
  EXPECT_FLOAT_EQ(p->_health, 100);
  EXPECT_EQ(Shots, 0);
}

// ---- replication ----

TEST_F(PlayerTest, DamageEventWithoutAWeaponEndsWithOneZeroByte) {
  Server = false;
  LocalID = 0;
  PlayerRef p = Spawn();
  p->InvokeDamage(12.5f, nullptr, nullptr, 1, 2);
  ASSERT_EQ(TWorldEvent::Queue().size(), 1u);
  const WorldEventRef& e = TWorldEvent::Queue()[0];
  ASSERT_EQ(e->Bank->Size(), 4 + 4 + 4 + 4 + 1);
  EXPECT_EQ(e->Bank->Data().back(), 0);
  e->Stream->Seek(12);
  EXPECT_EQ(e->Stream->ReadInt(), -1);

  p->InvokeDamage(5, nullptr, WeaponList()[0], 0, 0);
  const WorldEventRef& named = TWorldEvent::Queue()[1];
  named->Stream->Seek(16);
  EXPECT_EQ(named->Stream->ReadByte(), 6);
  EXPECT_EQ(named->Stream->ReadString(6), "Pistol");
  EXPECT_EQ(named->Stream->ReadByte(), TNetworkEntity::NO_CLIENT_BYTE);
}

TEST_F(PlayerTest, AJoiningClientGetsEverySlotTheActiveOneAndTheDefaultWeapon) {
  AddWeapon("Shotgun", 2, "semi", 500, 40, 16, 0, 0, {"explosive"});
  AddModifier("Explosive");
  DefaultWeaponName() = "Shotgun";
  PlayerRef p = Spawn();
  p->ChangeWeapon("Pistol", 0);
  p->ChangeWeapon("Shotgun", 0);
  p->ChangeWeaponModifier("explosive", 2);
  p->ChangeAmmo(12, 2);
  p->ChangeWeaponSlot(0);
  p->_health = 55;
  p->_armour = 10;
  p->_direction = 6;
  Server = true;
  p->CreateOnClients(-1);
  std::vector<TSentPacket> created = SentWithID(PACKET_CREATE_OBJECT);
  ASSERT_EQ(created.size(), 1u);

  Server = false;
  ResetDefaultWeapon();
  auto reader = created[0].Reader();
  NetworkEntityRef made = TNetworkEntity::CreateFromPacket(*reader);
  auto copy = std::dynamic_pointer_cast<TPlayer>(made);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), p.get());
  EXPECT_EQ(DefaultWeaponName(), "Shotgun");
  EXPECT_EQ(copy->_clientID, 0);
  EXPECT_EQ(copy->_activeWeaponSlot, 0);
  ASSERT_TRUE(copy->_weaponSlots[0] && copy->_weaponSlots[2]);
  EXPECT_EQ(copy->_weaponSlots[2]->Settings_Name, "Shotgun");
  ASSERT_TRUE(copy->_weaponModifiersSlots[2]);
  EXPECT_EQ(copy->_weaponAmmoSlots[2], 12);
  EXPECT_FLOAT_EQ(copy->_health, 55);
  EXPECT_FLOAT_EQ(copy->_armour, 10);
  EXPECT_EQ(copy->_direction, 6);
  EXPECT_EQ(client->_player, copy);

  // A record whose text length runs past the data makes no player.
  std::vector<uint8_t> bytes = created[0].Bytes;
  bytes.resize(bytes.size() - 40);
  auto cut = std::make_shared<TBankStream>(std::make_shared<TBank>(bytes));
  const size_t before = LivePlayers().size();
  EXPECT_FALSE(TNetworkEntity::CreateFromPacket(*cut));
  EXPECT_EQ(LivePlayers().size(), before);
  EXPECT_EQ(client->_player, copy);
}

}  // namespace
