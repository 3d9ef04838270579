// The armoury played over real sockets: the game server put together as the
// program does it (every subsystem's wiring, the staged archive, a real
// TGameState on the shipped armoury map, listening on 127.0.0.1), joined by
// players whose clients are raw sockets sending what a player's client
// sends: the join, the spawn request, input packets and the owner's world
// events (its shots' hits, its own damage, a prop picked up and put down, a
// weapon fired). What the server decided is read from its objects. Only the
// clock is a fake one; zombies are placed by the test, the map's own
// spawning and its sentry are switched off so nothing else interferes.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include "../ui/MatchFixture.h"
#include "game/Barricade.h"
#include "game/Destroyable.h"
#include "game/Pickup.h"
#include "game/Projectile.h"
#include "game/SpawnChamber.h"
#include "game/Turret.h"
#include "game/Weapon.h"
#include "game/Zombie.h"
#include "core/GraphicsSetup.h"
#include "core/Pak.h"
#include "platform/Graphics.h"
#include "core/Services.h"
#include "platform/Path.h"
#include "net/NetworkClient.h"
#include "net/Packet.h"
#include "net/PacketStream.h"
#include "net/WorldSnapshot.h"
#include "support/RawClient.h"

using namespace match_fixture;

namespace {

const char* const kArmoury = "pak::Bin\\Maps\\armoury.map";

// A world event as a client received it.
struct TSeenEvent {
  int id = 0, uid = 0;
  std::vector<uint8_t> args;
};

struct TPeer : TRawClient {
  std::string name;
  std::vector<TSeenEvent> events;
  NetworkClientRef client;  // the server's record of it
  int pingedAt = 0;
  PlayerRef Player() const { return client ? std::dynamic_pointer_cast<TPlayer>(client->_player) : nullptr; }
};

class ArmouryMatch : public MatchTest {
 protected:
  void SetUp() override {
    StartEngine(true);
    WithoutMasterAccounts();
    engine->Config().Game_StartMap = kArmoury;
    // The server's null drawing driver: pictures give the objects their sizes.
    ASSERT_EQ(engine->SetupGraphics(), 1);
    engine->Delta = 1;  // one fixed step a pass, as the main loop's
    // The definitions the loading step reads, through the game-data service.
    TGameDataService& data = *Services().Data;
    for (const std::string& name : TPakFile::GetFiles("pak::Bin\\Config\\Weapons\\"))
      data.LoadWeapon("pak::Bin\\Config\\Weapons\\" + name);
    for (const std::string& name : TPakFile::GetFiles("pak::Bin\\Config\\Weapon Modifiers\\"))
      data.LoadWeaponModifier("pak::Bin\\Config\\Weapon Modifiers\\" + name, StripAll(name));
    ASSERT_TRUE(TWeapon::GetByName("Pistol") && TWeapon::GetByName("Turret") && TWeapon::GetByName("Uzi"));
    state = StartState();
    ASSERT_NE(TNetwork::Socket, nullptr);
    port = TNetwork::GameInfo->Port;
  }
  void TearDown() override {
    for (auto& p : peers)
      if (p->socket) ENet_CloseSocket(p->socket);
    peers.clear();
    state.reset();
    MatchTest::TearDown();
    ResetWeapons();
    SetGraphics(nullptr);
    ResetGraphicsState();
  }

  // One pass of the server (sockets, network, the match) with the clock
  // 16 ms on; every peer reads what arrived and keeps what the test waits for.
  void Pass() {
    clock.Advance(16);
    ENet_UpdateSockets();
    Services().Network->Update();
    if (Services().Network->GameRunning() && engine->_state) engine->_state->Update();
    for (auto& p : peers) {
      // A client pings every second, so the server knows it is there.
      if (MilliSecs() - p->pingedAt >= 1000) {
        p->pingedAt = MilliSecs();
        auto ping = TPacket::Create(PACKET_PING);
        ping->Stream->WriteInt(MilliSecs());
        ping->Send(p->stream);
      }
      p->stream->Update(0);
      while (PacketRef packet = p->stream->PopPacket()) {
        if (packet->ID == PACKET_CONNECT || packet->ID == PACKET_MAP_CHANGED || packet->ID == PACKET_PLAYER_SPAWN)
          p->got.push_back(packet);
        if (packet->ID == PACKET_WORLD_EVENT) {
          TStream& s = *packet->Stream;
          TSeenEvent e;
          e.id = s.ReadByte();
          s.ReadInt();
          e.uid = s.ReadInt();
          e.args.resize(size_t(s.ReadShort()));
          if (!e.args.empty()) s.ReadBytes(e.args.data(), int64_t(e.args.size()));
          p->events.push_back(std::move(e));
        }
      }
    }
  }
  // Passes until done() or 20 s of real time; each runs `each` first.
  bool Pump(const std::function<bool()>& done, const std::function<void()>& each = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (each) each();
      Pass();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return done();
  }
  // Game time passing.
  void Wait(int ms) {
    const int until = MilliSecs() + ms;
    Pump([&] { return MilliSecs() >= until; });
  }
  PacketRef Await(TPeer& c, int id) {
    PacketRef found;
    Pump([&] { return (found = TakePacket(c, id)) != nullptr; });
    return found;
  }
  // Joins as the game's client does and asks to be spawned once the map is in.
  TPeer& Join(const std::string& name) {
    peers.push_back(std::make_unique<TPeer>());
    TPeer& c = *peers.back();
    c.name = name;
    ConnectRawClient(c, port, name);
    PacketRef answer = Await(c, PACKET_CONNECT);
    EXPECT_TRUE(answer && answer->Stream->ReadByte() == CONNECT_OK);
    EXPECT_TRUE(Await(c, PACKET_MAP_CHANGED));
    TPacket::Create(PACKET_PLAYER_SPAWN_REQUEST)->Send(c.stream);
    EXPECT_TRUE(Await(c, PACKET_PLAYER_SPAWN));
    for (const auto& rc : TNetworkClient::Clients())
      if (rc->_gameProfile && rc->_gameProfile->Username == name) c.client = rc;
    EXPECT_TRUE(c.Player()) << name << " has no avatar on the server";
    if (peers.size() == 1 && state->_map) {
      // The test places its own zombies; the map's sentry would shoot them.
      state->_map->SpawnZombies = 0;
      if (EntityRef sentry = TEntity::EntityByName("sentry")) sentry->Dispose();
    }
    return c;
  }

  // The server puts the avatar with its collision box centred on (cx, cy)
  // (the walk there is not what these tests are about), and packet 14 as
  // the owner's client then sends it: there, facing `facing`, interact held
  // when asked.
  void StandAt(TPeer& c, float cx, float cy, bool interact, int facing = 3) {
    PlayerRef p = c.Player();
    if (!p) return;
    const float x = cx - p->CollisionBoxX - p->CollisionBoxWidth / 2.0f;
    const float y = cy - p->CollisionBoxY - p->CollisionBoxHeight / 2.0f;
    p->TeleportTo(x, y, p->LayerIndex, facing, 0);
    auto packet = TPacket::Create(PACKET_PLAYER_INPUT);
    packet->Stream->WriteByte(interact ? TPlayer::INPUT_INTERACT : 0);
    packet->Stream->WriteFloat(x);
    packet->Stream->WriteFloat(y);
    packet->Stream->WriteByte(facing);
    packet->Send(c.stream);
  }
  // Keeps standing there (every fourth pass) until done().
  bool StandUntil(TPeer& c, float cx, float cy, bool interact, const std::function<bool()>& done, int facing = 3) {
    int n = 0;
    return Pump(done, [&] {
      if (n++ % 4 == 0) StandAt(c, cx, cy, interact, facing);
    });
  }
  // Stands there for ms of game time.
  void StandFor(TPeer& c, float cx, float cy, bool interact, int ms, int facing = 3) {
    const int until = MilliSecs() + ms;
    StandUntil(c, cx, cy, interact, [&] { return MilliSecs() >= until; }, facing);
  }
  // A world event raised by the peer's client on an entity of the server.
  void Raise(TPeer& c, int entityUID, int id, const TBankStream& arguments) {
    auto packet = TPacket::Create(PACKET_WORLD_EVENT);
    TStream& s = *packet->Stream;
    s.WriteByte(id);
    s.WriteInt(MilliSecs());
    s.WriteInt(entityUID);
    const auto& bank = *arguments.Bank();
    s.WriteShort(int(bank.Size()));
    if (bank.Size() > 0) s.WriteBytes(bank.Buf(), int64_t(bank.Size()));
    packet->Send(c.stream, PACKET_RELIABLE, TWorldEvent::CHANNEL);
  }
  // What the owner's client reports when its shot with `weapon` hits a zombie.
  void ShotHits(TPeer& c, const TZombie& z, const WeaponRef& weapon, float damage) {
    TBankStream a;
    a.WriteFloat(damage);
    a.WriteFloat(90);
    a.WriteByte(0);
    a.WriteByte(weapon->UniqueID);
    a.WriteByte(255);
    a.WriteFloat(z.X);
    a.WriteFloat(z.Y);
    a.WriteByte(c.client->_id);
    Raise(c, z.UniqueID, TZombie::WORLD_EVENT_ID_DAMAGE, a);
  }
  // What the owner's client reports when something hurts its own avatar.
  void Hurt(TPeer& c, float damage) {
    TBankStream a;
    a.WriteFloat(damage);
    a.WriteFloat(-1);
    a.WriteFloat(-1);
    a.WriteInt(-1);
    a.WriteByte(0);
    Raise(c, c.Player()->UniqueID, TPlayer::WORLD_EVENT_ID_DAMAGE, a);
  }
  void PlayerEvent(TPeer& c, int id, const std::function<void(TStream&)>& args = nullptr) {
    TBankStream a;
    if (args) args(a);
    Raise(c, c.Player()->UniqueID, id, a);
  }

  // A zombie of the server's, standing with its collision box centred on (cx, cy).
  ZombieRef ZombieAt(float cx, float cy) {
    ZombieRef z = TZombie::CreateRandomZombieType(1);
    z->LayerIndex = 0;
    z->X = cx - z->CollisionBoxX - z->CollisionBoxWidth / 2.0f;
    z->Y = cy - z->CollisionBoxY - z->CollisionBoxHeight / 2.0f;
    z->CreateOnClients(-1);
    return z;
  }
  template <class T>
  std::shared_ptr<T> Named(const std::string& name) {
    auto e = std::dynamic_pointer_cast<T>(TEntity::EntityByName(name));
    EXPECT_TRUE(e) << "the armoury has no " << name;
    return e;
  }
  static float CentreX(const TEntity& e) { return e.X + e.CollisionBoxX + e.CollisionBoxWidth / 2.0f; }
  static float CentreY(const TEntity& e) { return e.Y + e.CollisionBoxY + e.CollisionBoxHeight / 2.0f; }
  // The events of an entity that a peer received.
  static std::vector<TSeenEvent> EventsOf(const TPeer& c, int uid, int id) {
    std::vector<TSeenEvent> out;
    for (const TSeenEvent& e : c.events)
      if (e.uid == uid && e.id == id) out.push_back(e);
    return out;
  }
  static std::set<TEntity*> Pickups() {
    std::set<TEntity*> out;
    for (const EntityRef& e : EntityList.Items())
      if (e->IsA<TPickup>() && !e->Disposed) out.insert(e.get());
    return out;
  }

  std::shared_ptr<TGameState> state;
  int port = 0;
  std::vector<std::unique_ptr<TPeer>> peers;
};

// Zombies shot down by a player's client drop what the table names; the
// drop is collected by the player who walks onto it, once, while another
// player is connected too.
TEST_F(ArmouryMatch, ShotZombiesDropHealthAndArmourThatAPlayerCollectsOnce) {
  TPeer& grim = Join("Grim");
  TPeer& hale = Join("Hale");
  ASSERT_TRUE(grim.Player() && hale.Player());
  StandFor(hale, 600, 380, false, 100);
  WeaponRef pistol = TWeapon::GetByName("Pistol");
  ASSERT_TRUE(pistol);

  struct Case {
    const char* drop;
    bool armour;
  } cases[] = {{"TMedipackPickup", false}, {"TSmallArmourPickup", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drop);
    Hurt(grim, 40);
    PlayerRef p = grim.Player();
    ASSERT_TRUE(StandUntil(grim, 120, 380, false, [&] { return p->_health <= p->_maxHealth - 40; }));
    const std::set<TEntity*> before = Pickups();
    std::shared_ptr<TPickup> drop;
    // A zombie drops something one time in four or so: shoot them until one does.
    for (int i = 0; i < 60 && !drop; ++i) {
      ZombieRef z = ZombieAt(240, 300);
      z->_pickupDropTable = {{"1000", c.drop}};
      // One honest pistol hit puts it down: the server takes no more than
      // the pistol deals.
      z->_health = std::min(z->_health, pistol->Projectile_Damage_Max);
      Pass();
      ShotHits(grim, *z, pistol, pistol->Projectile_Damage_Max);
      ASSERT_TRUE(Pump([&] { return z->Disposed; })) << "the shot zombie never died";
      for (const EntityRef& e : EntityList.Items())
        if (e->IsA<TPickup>() && !e->Disposed && !before.count(e.get())) drop = std::static_pointer_cast<TPickup>(e);
    }
    ASSERT_TRUE(drop) << "no zombie dropped anything";
    ASSERT_GT(drop->CollisionBoxWidth, 0) << "a drop the size of its picture";
    EXPECT_EQ(drop->GetType().Name(), c.drop);
    EXPECT_EQ(drop->_mounted, 0);

    const float health = p->_health, armour = p->_armour;
    const float other = hale.Player()->_health + hale.Player()->_armour;
    ASSERT_TRUE(StandUntil(grim, CentreX(*drop), CentreY(*drop), false, [&] { return drop->Disposed; }))
        << "the drop was never collected: spawned " << drop->_isSpawned << " active " << drop->_active << " can "
        << drop->CanPlayerPickup(p) << " overlaps " << drop->Overlaps(*p) << " drop " << drop->X << "," << drop->Y << " "
        << drop->CollisionBoxWidth << "x" << drop->CollisionBoxHeight << " player " << p->X << "," << p->Y << " box "
        << p->CollisionBoxX << "," << p->CollisionBoxY << " " << p->CollisionBoxWidth << "x" << p->CollisionBoxHeight
        << " health " << p->_health << "/" << p->_maxHealth;
    // Taken, a drop is gone for good (it does not come back at the spot).
    Wait(500);
    const float amount = static_cast<THealthPickup&>(*drop)._amount;
    if (c.armour)
      EXPECT_FLOAT_EQ(p->_armour, std::min(armour + amount, p->_maxArmour));
    else
      EXPECT_FLOAT_EQ(p->_health, std::min(health + amount, p->_maxHealth));
    const int gift = c.armour ? TPlayer::WORLD_EVENT_ID_GIVE_ARMOUR : TPlayer::WORLD_EVENT_ID_GIVE_HEALTH;
    EXPECT_EQ(EventsOf(grim, p->UniqueID, gift).size(), 1u) << "given once";
    EXPECT_EQ(EventsOf(hale, p->UniqueID, gift).size(), 1u) << "and every client told once";
    grim.events.clear();
    hale.events.clear();
    EXPECT_EQ(hale.Player()->_health + hale.Player()->_armour, other) << "the other player got nothing";
  }
}

// Zombies at the boards tear them down; a player holding the interact key
// at them builds them up again, ten points a go for the boards' price.
TEST_F(ArmouryMatch, ZombiesBreakTheBoardsAndAPlayerRebuildsThem) {
  TPeer& grim = Join("Grim");
  auto boards = Named<TZombieBarricade>("boards");
  ASSERT_TRUE(boards);
  EXPECT_FLOAT_EQ(boards->_health, boards->MAX_HEALTH);
  ZombieRef z = ZombieAt(CentreX(*boards), CentreY(*boards));
  ASSERT_TRUE(StandUntil(grim, 120, 380, false, [&] { return boards->_health <= 0; }))
      << "the zombie left the boards at " << boards->_health;
  Wait(1000);
  EXPECT_EQ(z->_hasBrokenBarricade, 1) << "a broken barricade is left behind";
  z->Dispose();

  state->_score = 1000;
  const int score = state->_score;
  ASSERT_TRUE(StandUntil(grim, CentreX(*boards), CentreY(*boards) + 24, true, [&] { return boards->_health >= 20; }))
      << "the boards were never rebuilt";
  EXPECT_FLOAT_EQ(boards->_health, 20) << "ten a go";
  EXPECT_EQ(state->_score, score - 2 * boards->InteractPrice);
}

// A prop is picked up, carried off and put down elsewhere by its carrier's
// client, and destroyed by the hits that client reports, once.
TEST_F(ArmouryMatch, APropIsCarriedPutDownElsewhereAndDestroyed) {
  TPeer& grim = Join("Grim");
  auto barrel = Named<TDestroyable>("crate barrel");
  ASSERT_TRUE(barrel);
  PlayerRef p = grim.Player();
  const float bx = CentreX(*barrel), by = CentreY(*barrel);
  StandUntil(grim, bx + 30, by, false, [&] { return std::abs(CentreX(*p) - (bx + 30)) < 1; });
  PlayerEvent(grim, TPlayer::WORLD_EVENT_ID_MOVE_OBJECT, [&](TStream& s) { s.WriteInt(barrel->UniqueID); });
  ASSERT_TRUE(Pump([&] { return p->_movingObject == barrel; })) << "the server never let the player take it";
  EXPECT_EQ(barrel->_pickedUp, 1);

  // Carried 80 pixels east, then put down (thrown) ahead of the carrier.
  StandUntil(grim, bx + 110, by, false, [&] { return std::abs(CentreX(*p) - (bx + 110)) < 1; });
  const float tx = p->X + 40, ty = p->Y;
  PlayerEvent(grim, TPlayer::WORLD_EVENT_ID_END_MOVE_OBJECT, [&](TStream& s) {
    s.WriteFloat(tx);
    s.WriteFloat(ty);
  });
  ASSERT_TRUE(Pump([&] { return !p->_movingObject; }));
  EXPECT_EQ(barrel->_pickedUp, 0);
  EXPECT_FLOAT_EQ(barrel->X, tx);
  EXPECT_FLOAT_EQ(barrel->Y, ty);

  WeaponRef pistol = TWeapon::GetByName("Pistol");
  ASSERT_TRUE(pistol);
  const float health = barrel->_health;
  for (int i = 0; i < 3; ++i) {
    TBankStream a;
    a.WriteFloat(health / 2 + 1);
    a.WriteByte(pistol->UniqueID);
    a.WriteByte(255);
    a.WriteByte(grim.client->_id);
    Raise(grim, barrel->UniqueID, TDestroyable::WORLD_EVENT_ID_DAMAGE, a);
  }
  ASSERT_TRUE(Pump([&] { return barrel->_destroyed == 1; })) << "the prop stands at " << barrel->_health;
  Wait(500);
  EXPECT_TRUE(barrel->Disposed);
  EXPECT_EQ(EventsOf(grim, barrel->UniqueID, TDestroyable::WORLD_EVENT_ID_DESTROY).size(), 1u) << "destroyed once";
}

// A dead player is brought back at the chamber by another who holds the
// interact key there and pays the price, which falls the longer the dead
// one has waited (the armoury's chamber asks 1000 at most, 500 at least).
TEST_F(ArmouryMatch, TheChamberRevivesADeadPlayerForItsPrice) {
  TPeer& grim = Join("Grim");
  TPeer& hale = Join("Hale");
  PlayerRef dead = hale.Player();
  ASSERT_TRUE(dead);
  // Hale's client finds its avatar's health gone and says so.
  Hurt(hale, dead->_health + dead->_armour);
  PlayerEvent(hale, TPlayer::WORLD_EVENT_ID_KILL, [](TStream& s) {
    s.WriteFloat(-1);
    s.WriteByte(0);
    s.WriteInt(0);
  });
  ASSERT_TRUE(Pump([&] { return dead->_dead == 1 || dead->Disposed || hale.client->_player != dead; }))
      << "Hale never died";
  const int diedAt = hale.client->_deadTimer;

  auto chamber = Named<TSpawnChamber>("chamber");
  ASSERT_TRUE(chamber);
  state->_score = 5000;
  // Too soon after the death nothing happens.
  StandFor(grim, CentreX(*chamber), CentreY(*chamber) + 30, true, 3000);
  EXPECT_TRUE(!hale.Player() || hale.Player()->_dead) << "brought back too soon";
  EXPECT_EQ(state->_score, 5000);
  // Thirteen seconds dead, then at the chamber: the map's price (1000) less
  // 100 a second past the first ten seconds, never below half of it.
  ASSERT_LT(MilliSecs() - diedAt, 12000);
  StandFor(grim, 120, 380, false, 13000 - (MilliSecs() - diedAt));
  const int score = state->_score;
  grim.got.clear();
  hale.got.clear();
  ASSERT_TRUE(StandUntil(grim, CentreX(*chamber), CentreY(*chamber) + 30, true, [&] {
    PlayerRef back = hale.Player();
    return back && back->_dead == 0 && !back->Disposed;
  })) << "Hale was never brought back; price " << chamber->InteractPrice << " dead client "
     << (chamber->_lastDeadClient ? chamber->_lastDeadClient->_id : -1) << " score " << state->_score << " grim "
     << (grim.Player() ? (grim.Player()->_dead ? "dead" : "alive") : "gone");
  const int price = score - state->_score;
  const int deadFor = MilliSecs() - diedAt;
  EXPECT_NEAR(price, std::max(1000 - (deadFor - 10000) / 10, 500), 10) << "dead for " << deadFor << " ms";
  EXPECT_LT(price, 700);
  EXPECT_TRUE(Await(hale, PACKET_PLAYER_SPAWN)) << "Hale's client was told";
  PlayerRef back = hale.Player();
  EXPECT_LT(std::hypot(CentreX(*back) - CentreX(*chamber), CentreY(*back) - CentreY(*chamber)), 96)
      << "in front of the chamber";
}

// A turret bought as a weapon and placed by its player fires at a zombie in
// its range and kills it: the server's own projectiles decide the hits, and
// the kill is the player's.
TEST_F(ArmouryMatch, APlacedTurretShootsAZombieDead) {
  TPeer& grim = Join("Grim");
  PlayerRef p = grim.Player();
  state->_score = 100000;
  auto pickup = Named<TPickup>("turret");
  ASSERT_TRUE(pickup);
  ASSERT_TRUE(StandUntil(grim, CentreX(*pickup), CentreY(*pickup), true, [&] {
    return p->_activeWeapon && p->_activeWeapon->Settings_Name == "Turret";
  })) << "the turret was never bought";

  // Two presses, as the client's grenade slot needs: one to aim, one to place.
  StandUntil(grim, 140, 380, false, [&] { return std::abs(CentreX(*p) - 140) < 1; }, 6);
  for (int press = 0; press < 2; ++press) {
    PlayerEvent(grim, TPlayer::WORLD_EVENT_ID_START_FIRE, [](TStream& s) { s.WriteByte(6); });
    Wait(100);
    PlayerEvent(grim, TPlayer::WORLD_EVENT_ID_STOP_FIRE);
    Wait(1100);
  }
  std::shared_ptr<TTurret> turret;
  for (const EntityRef& e : EntityList.Items())
    if (auto t = std::dynamic_pointer_cast<TTurret>(e); t && !t->Disposed) turret = t;
  ASSERT_TRUE(turret) << "no turret was placed";
  EXPECT_EQ(turret->_placedByPlayer, 1);
  EXPECT_EQ(turret->_controller, grim.client->_id);
  const int ammo = turret->_ammo;
  EXPECT_GT(ammo, 0);

  ZombieRef z = ZombieAt(turret->MuzzleX() + 90, turret->MuzzleY());
  StandUntil(grim, 60, 400, false, [&] { return z->Disposed || z->_dead == 1; });
  EXPECT_TRUE(z->Disposed || z->_dead == 1) << "the zombie stands at " << z->_health << " at " << CentreX(*z) << ","
                                            << CentreY(*z) << " visible " << z->Visible << "; the turret at "
                                            << turret->MuzzleX() << "," << turret->MuzzleY() << " state " << turret->_state
                                            << " facing " << turret->_direction << " disposed " << turret->Disposed << " ammo "
                                            << turret->_ammo << " of " << ammo << " beheaded " << z->_decapitated
                                            << " hits " << EventsOf(grim, z->UniqueID, TZombie::WORLD_EVENT_ID_DAMAGE).size();
  EXPECT_LT(turret->_ammo, ammo) << "the turret fired";
  // Every client is told of the kill, with the turret's player as its owner.
  ASSERT_TRUE(Pump([&] { return !EventsOf(grim, z->UniqueID, TZombie::WORLD_EVENT_ID_KILL).empty(); }));
  const auto kill = EventsOf(grim, z->UniqueID, TZombie::WORLD_EVENT_ID_KILL);
  ASSERT_EQ(kill.size(), 1u);
  EXPECT_EQ(kill[0].args.back(), grim.client->_id);
  EXPECT_TRUE(EventsOf(grim, z->UniqueID, TZombie::WORLD_EVENT_ID_DAMAGE).size() >= 1);
}

}  // namespace
