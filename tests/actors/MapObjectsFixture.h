// A running match for usable map objects: an engine whose current state is
// a real TGameState, a network host with clients and their avatars, the
// world host answering with those avatars, a fake clock, and maps saved to
// banks and loaded by the game state as a real map file.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/Player.h"
#include "game/UsableObject.h"
#include "core/Engine.h"
#include "core/Services.h"
#include "net/NetHost.h"
#include "net/NetworkClient.h"
#include "net/Profile.h"
#include "net/WorldSnapshot.h"
#include "script/VmTestHost.h"
#include "game/GameState.h"
#include "game/GameStateHost.h"
#include "world/EntityList.h"
#include "world/Map.h"
#include "world/MapFunctions.h"
#include "world/WorldHost.h"

// A real player avatar (it joins PlayerList(), where usable objects find
// players) that stands still: the test sets its input flags.
class TTestAvatar : public TPlayer {
  RF_CLASS(TTestAvatar, TPlayer)
 public:
  int32_t _typing = 0;
  int Update() override { return 0; }
};

// A profile whose rank perks the test sets.
class TTestProfile : public TProfile {
  RF_CLASS(TTestProfile, TProfile)
 public:
  float Price = 1.0f;
  std::vector<std::string> Extras;
  RankStatisticRef GetRankStats() override {
    auto s = TRankStatistic::Neutral();
    s->PriceModifier = Price;
    s->ExtraModifiers = Extras;
    return s;
  }
};

class MapObjectsTest : public VmTest {
 protected:
  std::shared_ptr<TGameEngine> _engine;
  std::shared_ptr<TGameState> _state;
  bool Server = true;
  int LocalID = -1;
  struct TSeat {
    int ID;
    std::shared_ptr<TNetworkClient> Client;
    std::shared_ptr<TTestAvatar> Avatar;  // null: the client has no player
  };
  std::vector<TSeat> Seats;
  std::vector<std::string> MapChanges;
  // The server's socket is the test's: it listens without one.
  struct TListening : TRealGameStateHost {
    int Listen(int) override { return 1; }
  } _listening;

  // The seats as the network sees them, and the map changes asked for.
  class TSeatsNetHost : public TNoNetHost {
   public:
    explicit TSeatsNetHost(MapObjectsTest& test) : _test(test) {}
    bool IsServer() override { return _test.Server; }
    int LocalClientID() override { return _test.LocalID; }
    std::vector<TNetPeer> Clients() override {
      std::vector<TNetPeer> peers;
      for (const TSeat& s : _test.Seats) {
        TNetPeer p;
        p.ID = s.ID;
        p.Client = s.Client;
        p.Player = s.Avatar && !s.Avatar->Disposed ? s.Avatar : nullptr;
        peers.push_back(p);
      }
      return peers;
    }
    void ChangeMap(const std::string& m) override { _test.MapChanges.push_back(m); }

   private:
    MapObjectsTest& _test;
  };
  TSeatsNetHost _netHost{*this};

  void SetUp() override {
    VmTest::SetUp();
    ResetWorldState();
    SetWorldHost(&_world);
    ResetNetHost();
    PlayerList().clear();
    TWorldEvent::ClearQueue();
    _engine = std::make_shared<TGameEngine>();
    GameEngine = _engine;
    _engine->Config().Game_IsServer = 1;
    SetGameStateHost(&_listening);
    _state = std::make_shared<TGameState>();
    _engine->_state = _state;
    SetNetHost(&_netHost);
  }
  // The world's view of the seats: the server role, the avatars, the local client.
  class TSeatsHost : public TNoWorldHost {
   public:
    explicit TSeatsHost(MapObjectsTest& test) : test(test) {}
    bool IsServer() override { return test.Server; }
    std::vector<EntityRef> Players() override {
      std::vector<EntityRef> out;
      for (const TSeat& s : test.Seats)
        if (s.Avatar && !s.Avatar->Disposed) out.push_back(s.Avatar);
      return out;
    }
    int LocalClientID() override { return test.LocalID; }
    EntityRef LocalAvatar() override {
      for (const TSeat& s : test.Seats)
        if (s.ID == test.LocalID && s.Avatar && !s.Avatar->Disposed) return s.Avatar;
      return nullptr;
    }
    MapObjectsTest& test;
  };
  TSeatsHost _world{*this};
  void TearDown() override {
    TWorldEvent::ClearQueue();
    Seats.clear();
    PlayerList().clear();
    _state.reset();
    if (_engine) _engine->_state.reset();
    GameEngine = nullptr;
    ResetGameStateHost();
    ResetServices();
    ResetNetHost();
    ResetWorldHost();
    ResetWorldState();
    VmTest::TearDown();
  }

  // A client with an avatar whose 16 x 16 collision box has its centre at (cx, cy).
  std::shared_ptr<TTestAvatar> AddPlayer(int id, float cx, float cy, float priceModifier = 1.0f) {
    auto client = NewObject<TNetworkClient>();
    client->_id = id;
    auto profile = NewObject<TTestProfile>();
    profile->Price = priceModifier;
    client->_profile = profile;
    auto avatar = NewObject<TTestAvatar>();
    avatar->_clientID = id;
    // Its frame and collision box are one 16 x 16 square.
    avatar->CollisionBoxX = avatar->CollisionBoxY = 0;
    avatar->CollisionBoxWidth = avatar->CollisionBoxHeight = 16;
    avatar->Image = MakeFrame(16, 16);
    PlaceCentre(*avatar, cx, cy);
    Seats.push_back({id, client, avatar});
    return avatar;
  }
  static void PlaceCentre(TEntity& e, float cx, float cy) {
    e.X = cx - e.CollisionBoxX - e.CollisionBoxWidth / 2.0f;
    e.Y = cy - e.CollisionBoxY - e.CollisionBoxHeight / 2.0f;
  }
  static ImageRef MakeFrame(int w, int h) {
    auto image = NewObject<TImage>();
    image->Width = w;
    image->Height = h;
    return image;
  }
  std::shared_ptr<TTestProfile> ProfileOf(int id) {
    for (TSeat& s : Seats)
      if (s.ID == id) return std::static_pointer_cast<TTestProfile>(s.Client->_profile);
    return nullptr;
  }

  // One tick of the entity and then the network update that applies the
  // events it raised.
  void Tick(TEntity& e, int ms = 0) {
    if (ms) _clock.Advance(ms);
    e.Update();
    TWorldEvent::DispatchQueue();
  }
  // The events raised so far, delivered as a client receives them.
  void DeliverAsClient() {
    const bool was = Server;
    Server = false;
    TWorldEvent::DispatchQueue();
    Server = was;
  }

  // Saves a map with one layer holding what fill makes, then lets the game
  // state load it back: entities come from their map records.
  void LoadMapWith(const std::function<void(TMap&)>& fill) {
    // Avatars are not part of a map file.
    for (const TSeat& s : Seats)
      if (s.Avatar) EntityList.Remove(s.Avatar.get());
    auto map = NewObject<TMap>();
    map->AddLayer(CreateLayer());
    fill(*map);
    auto bank = std::make_shared<TBank>();
    TBankStream out(bank);
    std::string error;
    ASSERT_EQ(map->Save(out, &error), 1) << error;
    map.reset();
    TBankStream in(bank);
    // The map's teardown empties the actors' lists; the test's avatars stay.
    const std::vector<PlayerRef> players = PlayerList();
    _state->LoadMap(in, "test");
    PlayerList() = players;
  }
  template <class T>
  std::vector<std::shared_ptr<T>> All() {
    std::vector<std::shared_ptr<T>> out;
    for (const EntityRef& e : EntityList.Items())
      if (auto t = std::dynamic_pointer_cast<T>(e); t && !t->Disposed) out.push_back(t);
    return out;
  }
};
