// A running match for the zombie tests: the engine with a current game
// state, a real map with collision and paths, the server role, player
// avatars (real players joined as the program joins them), and weapon
// definitions with ids.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../world/CollisionFixture.h"
#include "game/GameWorldHost.h"
#include "game/Player.h"
#include "game/Weapon.h"
#include "game/Zombie.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/Services.h"
#include "net/Network.h"
#include "actors/AvatarHooks.h"
#include "net/NetworkHooks.h"
#include "world/EffectsHost.h"
#include "net/NetHost.h"
#include "net/NetworkClient.h"
#include "net/WorldSnapshot.h"
#include "platform/Random.h"
#include "game/GameState.h"
#include "game/GameStateHost.h"
#include "game/HUD.h"
#include "world/Gib.h"
#include "world/EntityList.h"

// A real player avatar (it joins the player list zombies chase) that also
// notes when and how hard it is slashed.
class TZombieTestPlayer : public TPlayer {
  RF_CLASS(TZombieTestPlayer, TPlayer)
 public:
  std::vector<int> slashTimes;
  float slashDamage = 0;
  int SlashedByZombie(float damage, const EntityRef&) override {
    slashTimes.push_back(MilliSecs());
    slashDamage += damage;
    return 0;
  }
};

// A game state that records the hooks zombies report through.
class TZombieTestState : public TGameState {
  RF_CLASS(TZombieTestState, TGameState)
 public:
  std::vector<std::string> calls;
  int killKind = -1;
  void OnZombieKilled(const ObjectRef&, const EntityRef&, int kind) override {
    calls.push_back("killed");
    killKind = kind;
  }
  void OnZombieDamaged(const ObjectRef&, const EntityRef&, int, float) override { calls.push_back("damaged"); }
  void OnZombieIgnited(const ObjectRef&, const EntityRef&) override { calls.push_back("ignited"); }
  void OnZombieFrozen(const ObjectRef&, const EntityRef&) override { calls.push_back("frozen"); }
  void OnZombieSpawned(const EntityRef&) override { calls.push_back("spawned"); }
  void OnDisposeOffscreenZombie(const EntityRef&) override { calls.push_back("offscreen"); }
  void OnRicochetZombieKill(const EntityRef&, const ObjectRef&, int) override { calls.push_back("ricochet"); }
  int Count(const std::string& what) const {
    int n = 0;
    for (const std::string& c : calls) n += c == what;
    return n;
  }
};

// The program's answers to the world, with the server role the test's.
class TRoleWorldHost : public TGameWorldHost {
 public:
  explicit TRoleWorldHost(const bool& server) : server(server) {}
  bool IsServer() override { return server; }
  const bool& server;
};

class ZombieTest : public CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    ResetZombies();
    ResetWeapons();
    TWorldEvent::ClearQueue();
    SeedRnd(7);
    SetNetHost(&_netHost);
    // The avatars reach the world and the network as the program joins them.
    SetWorldHost(&_world);
    SetNetworkHooks(&_avatarHooks);
    _engine = std::make_shared<TGameEngine>();
    _engine->Delta = 1;
    GameEngine = _engine;
  }
  void TearDown() override {
    TWorldEvent::ClearQueue();
    if (_engine) _engine->_state.reset();
    _state.reset();
    GameEngine = nullptr;
    for (const auto& p : _players) p->Dispose();
    _players.clear();
    PlayerList().clear();
    ResetZombies();
    ResetWeapons();
    ResetNetHost();
    ResetGameStateHost();
    ResetNetworkHooks();
    ResetConsoleHost();
    ResetEffectsHost();
    ResetWorldHost();
    CurrentMap = nullptr;
    CollisionTest::TearDown();
  }

  // A match on an open floor of w x h tiles (16 pixels), layer 0.
  MapRef Floor(int w = 60, int h = 40) {
    std::vector<std::string> rows(size_t(h), std::string(size_t(w), '.'));
    return Use(MakeTextMap(rows));
  }
  // Makes a game state current with the map.
  std::shared_ptr<TZombieTestState> Match(const MapRef& map) {
    _state = std::make_shared<TZombieTestState>();
    _state->_map = map;
    _engine->_state = _state;
    return _state;
  }
  std::shared_ptr<TZombieTestPlayer> Player(float x, float y) {
    auto p = NewObject<TZombieTestPlayer>();
    p->Image = MakeImage(32, 32);
    p->LayerIndex = 0;
    p->X = x, p->Y = y;
    _players.push_back(p);
    return p;
  }
  // A zombie with a 32 x 32 frame, so image centres are X + 16, Y + 16.
  template <class T = TZombie>
  std::shared_ptr<T> Zombie(float x, float y) {
    auto z = NewObject<T>();
    z->Image = MakeImage(32, 32);
    z->CollisionBoxX = 10, z->CollisionBoxY = 24, z->CollisionBoxWidth = 12, z->CollisionBoxHeight = 8;
    z->BoundingBoxX = 8, z->BoundingBoxY = 0, z->BoundingBoxWidth = 17, z->BoundingBoxHeight = 32;
    z->X = x, z->Y = y;
    return z;
  }
  // A weapon definition with an id, as the definitions list holds it.
  WeaponRef Weapon(int id, const std::string& type = "Bullet") {
    auto w = NewObject<TWeapon>();
    w->UniqueID = id;
    w->Settings_Name = "Test " + std::to_string(id);
    w->Settings_Damage_Type = type;
    WeaponList().push_back(w);
    return w;
  }
  // Every live entity of a class.
  template <class T>
  std::vector<std::shared_ptr<T>> Live() {
    std::vector<std::shared_ptr<T>> out;
    for (const EntityRef& e : EntityList.Items())
      if (auto t = std::dynamic_pointer_cast<T>(e); t && !t->Disposed) out.push_back(t);
    return out;
  }
  void Advance(int ms) { _clock.Advance(ms); }
  int Now() { return MilliSecs(); }
  // Applies the raised world events as the network update would.
  void Dispatch() {
    for (int i = 0; i < 8 && !TWorldEvent::Queue().empty(); ++i) TWorldEvent::DispatchQueue();
  }

  // The network role as the test sets it; a local client once a match is joined.
  class TZombieNetHost : public TNoNetHost {
   public:
    explicit TZombieNetHost(ZombieTest& test) : _test(test) {}
    bool IsServer() override { return _test._server; }
    int LocalClientID() override { return LocalID; }
    int LocalID = -1;

   private:
    ZombieTest& _test;
  };

  bool _server = true;
  TRoleWorldHost _world{_server};
  TZombieNetHost _netHost{*this};
  TAvatarHooks _avatarHooks;
  std::shared_ptr<TGameEngine> _engine;
  std::shared_ptr<TZombieTestState> _state;
  std::vector<std::shared_ptr<TZombieTestPlayer>> _players;
};

// A match in which this process is the server and the local player, client
// 0; Role switches which side of the network game it plays.
class LocalMatchTest : public ZombieTest {
 protected:
  void SetUp() override {
    ZombieTest::SetUp();
    JoinMatch();
  }
  void TearDown() override {
    LeaveMatch();
    ZombieTest::TearDown();
  }
  void JoinMatch() {
    ResetHUD();
    ClearEffectPools();
    _netHost.LocalID = 0;
    client = TNetworkClient::Create();
    client->_id = 0;
    TNetwork::LocalClient = client;
    state = Match(Floor());
    Role(true);
  }
  void LeaveMatch() {
    ClearEffectPools();
    ResetHUD();
    ResetEffectsHost();
    ResetServices();
    TNetwork::Reset();
  }
  // The process plays the server or the client.
  void Role(bool server) {
    _server = server;
    _engine->Config().Game_IsServer = server ? 1 : 0;
  }

  NetworkClientRef client;
  std::shared_ptr<TZombieTestState> state;
};
