// The campaign played by the shipped programs: for each play map a
// dedicated server and two clients (support/MatchPrograms), whose players
// are developers with the aim bot on. The ways they walk come from the
// world's path finder on the map itself, loaded here from the staged
// archive: each path is turned into held keys, for the time an avatar
// takes to walk it. What the server decided is read from its log.
//
// Each map's start in play is compared with a reference picture in
// tests/e2e/campaign/ (the view between the score box and the player's
// panel). To make them again after an intended change, run with
// ROTFALL_CAMPAIGN_SHOTS_OUT=<folder>, look at the pictures and copy them.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/Pak.h"
#include "platform/Object.h"
#include "support/MatchPrograms.h"
#include "support/ReferencePicture.h"
#include "world/Entity.h"
#include "world/EntityList.h"
#include "world/Map.h"
#include "world/PathFinding.h"
#include "world/WorldHost.h"

using namespace fixtures;

namespace {

constexpr int kTile = 16;
// An avatar walks one pixel per update, 60 updates a second, along each
// axis its keys press.
constexpr double kPixelsPerSecond = 60.0;
// The avatar's feet (its collision box) from its position.
constexpr float kFeetX = 26 + 5, kFeetY = 43 + 7;

struct TPoint {
  float x = 0, y = 0;
};

// One hold of keys: "d", "ws", ...
struct THold {
  std::string keys;
  int ms = 0;
};

// The campaign map as the test reads it: its objects' places and the
// paths between them.
class TCampaignMap {
 public:
  bool Load(const std::string& archive, const std::string& location, std::string& error) {
    ResetWorldState();
    _pak = LoadPakFile(archive);
    if (!_pak) return error = "no archive " + archive, false;
    RegisterPakScheme();
    _map = NewObject<TMap>();
    if (_map->Load(location, &error) != 1) return false;
    CurrentMap = _map;
    // Doors are walked through once they are open.
    EntityList.ForEach([](const EntityRef& e) {
      if (e->GetType().Name() == "TDoor") e->IsSolid = 0;
    });
    return true;
  }
  ~TCampaignMap() {
    CurrentMap = nullptr;
    if (_map) _map->Dispose();
    ResetPathScratch();
    ResetWorldState();
    if (_pak) DisposePakFile(*_pak);
    DisposeAllPakFiles();
  }

  // The middle of the named object's collision box (its position when it
  // has none).
  bool Centre(const std::string& name, TPoint& at) const {
    EntityRef e = TEntity::EntityByName(name);
    if (!e) return false;
    at.x = e->X + e->CollisionBoxX + e->CollisionBoxWidth / 2.0f;
    at.y = e->Y + e->CollisionBoxY + e->CollisionBoxHeight / 2.0f;
    return true;
  }
  // Where the avatar that spawns at the start for that player stands.
  bool Start(int playerId, TPoint& at) {
    bool found = false;
    EntityList.ForEach([&](const EntityRef& e) {
      if (found || e->GetType().Name() != "TPlayerStart") return;
      const TField* id = e->GetType().FindField("_playerID");
      if (id && id->GetLong(*e) == playerId) {
        at = {float(int(e->X)) + kFeetX, float(int(e->Y)) + kFeetY};
        _layer = e->LayerIndex;
        found = true;
      }
    });
    return found;
  }

  // The path finder's way from one place to another as held keys; `from`
  // becomes where it ends (the middle of the last cell). Empty when there
  // is no way.
  std::vector<THold> Walk(TPoint& from, const TPoint& to) {
    std::vector<MapTileRef> path = _map->CalculatePath(from.x, from.y, to.x, to.y, _layer, {0}, 1, 1e9f);
    std::vector<THold> holds;
    if (path.empty()) return holds;
    auto keysFor = [](int dx, int dy) {
      std::string k;
      if (dy < 0) k += "w";
      if (dy > 0) k += "s";
      if (dx < 0) k += "a";
      if (dx > 0) k += "d";
      return k;
    };
    TPoint at = from;
    auto step = [&](float x, float y) {
      float dx = x - at.x, dy = y - at.y;
      // A move that is neither straight nor diagonal: the diagonal first.
      const float diag = std::min(std::fabs(dx), std::fabs(dy));
      auto add = [&](float mx, float my) {
        const int sx = mx > 0.5f ? 1 : mx < -0.5f ? -1 : 0, sy = my > 0.5f ? 1 : my < -0.5f ? -1 : 0;
        if (!sx && !sy) return;
        const int ms = int(std::lround(std::max(std::fabs(mx), std::fabs(my)) * 1000.0 / kPixelsPerSecond));
        const std::string k = keysFor(sx, sy);
        if (!holds.empty() && holds.back().keys == k) holds.back().ms += ms;
        else holds.push_back({k, ms});
      };
      if (diag > 0.5f) add(std::copysign(diag, dx), std::copysign(diag, dy));
      add(dx - (diag > 0.5f ? std::copysign(diag, dx) : 0), dy - (diag > 0.5f ? std::copysign(diag, dy) : 0));
      at = {x, y};
    };
    for (size_t i = 1; i < path.size(); ++i) step(float(path[i]->X * kTile + kTile / 2), float(path[i]->Y * kTile + kTile / 2));
    from = at;
    return holds;
  }

 private:
  PakRef _pak;
  MapRef _map;
  int _layer = 0;  // where the avatars walk
};

class CoopMatchCampaign : public MatchPrograms {
 protected:
  static std::string Location(const std::string& map) { return "pak::Bin\\Maps\\" + map + ".map"; }

  // The server id the client got, which chooses its start.
  static int ClientId(const TClient& c) {
    int id = -1;
    const std::string marker = "Successfully connected, id is ";
    for (const std::string& line : c.Log())
      if (const size_t at = line.find(marker); at != std::string::npos) id = std::atoi(line.c_str() + at + marker.size());
    return id;
  }

  // The cut-scene's black bars over the top and bottom 25 lines of the view.
  static bool CutsceneBars(const TClient& c, const TPixmap& w) {
    for (int x = 4; x < 320; x += 12)
      for (int y : {3, 20, 219, 236}) {
        const uint32_t p = c.Virtual(w, x, y);
        if (std::max({p >> 16 & 255, p >> 8 & 255, p & 255}) > 24) return false;
      }
    return true;
  }

  // The client's avatar in play with its aim bot on: an objective map's
  // briefing (a cut-scene that holds the player while the dead walk) is
  // read to its end with "interact" at once.
  void InPlay(TClient& c, bool briefing) {
    const int since = AimBotLines(c);
    auto shown = [&] {
      PixmapRef w = c.Window();
      return w && HealthBarShown(c, *w);
    };
    if (briefing) {
      ASSERT_TRUE(WaitFor(
          [&] {
            PixmapRef w = c.Window();
            return w && CutsceneBars(c, *w);
          },
          60000))
          << c.x->Name() << ": no briefing";
      ASSERT_TRUE(PressUntil(c, "e", [&] { return shown() && (Sleep(600), shown()); }, 20))
          << c.x->Name() << ": the briefing never closed";
    } else {
      ASSERT_TRUE(WaitFor(shown, 90000)) << c.x->Name() << ": no health bar";
    }
    ASSERT_TRUE(WaitFor([&] { return SwitchOnTheAimBot(c, since); }, 15000)) << c.x->Name() << ": no aim bot";
  }

  // Both developers joined on the map and in play; the map and each
  // player's place read from the archive.
  void Begin(const std::string& name, bool briefing) {
    // The first plays while the second logs in.
    JoinTwoDevelopers(Location(name), [&](TClient& c) {
      if (&c == &clients[0]) InPlay(c, briefing);
    });
    if (HasFatalFailure()) return;
    // A second join may load the map again on the first.
    TClient& a = clients[0];
    const int loads = CountContaining(a.Log(), "Finished loading map.");
    InPlay(clients[1], briefing);
    if (HasFatalFailure()) return;
    if (CountContaining(a.Log(), "Finished loading map.") > loads) InPlay(a, briefing);
    if (HasFatalFailure()) return;
    std::string error;
    ASSERT_TRUE(map.Load(staged + "/data/game.dat", Location(name), error)) << error;
    for (size_t i = 0; i < clients.size(); ++i) {
      const int id = ClientId(clients[i]);
      ASSERT_TRUE(map.Start(id % 4, at[i])) << "no start for player " << id;
    }
  }

  // The window at the virtual screen's size (one pixel of each enlarged
  // one), rows y0 to y1: what reference pictures keep.
  static PixmapRef Shrunk(const TClient& c, const TPixmap& w, int y0 = 0, int y1 = 240) {
    PixmapRef out = TPixmap::Create(320, y1 - y0);
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < 320; ++x) out->WritePixel(x, y - y0, c.Virtual(w, x, y));
    return out;
  }

  // The start in play against its reference picture: the map, its lights,
  // weather and overlays around the first player. Zombies and rain move:
  // a share of the view may differ.
  void CompareTheStart(const std::string& name) {
    PixmapRef w = clients[0].Window();
    ASSERT_TRUE(w);
    const char* out = std::getenv("ROTFALL_CAMPAIGN_SHOTS_OUT");
    ExpectLikeReference(Shrunk(clients[0], *w, 50, 180), "tests/e2e/campaign/" + name + ".png", 0.3,
                        out ? std::string(out) + "/" + name + ".png" : "");
  }

  // Both players walk the path finder's way to the named object at once,
  // each in its own window, "interact" held on the way when asked.
  void WalkTo(const std::string& target, bool interact, float dx = 0, float dy = 0) {
    TPoint goal;
    ASSERT_TRUE(map.Centre(target, goal)) << "no " << target << " on the map";
    goal.x += dx, goal.y += dy;
    std::vector<std::vector<THold>> routes;
    for (size_t i = 0; i < clients.size(); ++i) {
      routes.push_back(map.Walk(at[i], goal));
      ASSERT_FALSE(routes.back().empty()) << "no way to " << target << " for player " << i;
    }
    std::vector<std::thread> walkers;
    for (size_t i = 0; i < clients.size(); ++i)
      walkers.emplace_back([&, i] {
        TClient& c = clients[i];
        c.x->FocusLargestWindow();
        if (interact) c.x->Key("e", true);
        for (const THold& h : routes[i]) {
          for (char k : h.keys) c.x->Key(std::string(1, k), true);
          Sleep(h.ms);
          for (char k : h.keys) c.x->Key(std::string(1, k), false);
        }
        if (interact) c.x->Key("e", false);
      });
    for (std::thread& t : walkers) t.join();
  }

  int ServerCount(const std::string& text) const { return CountContaining(ServerLog(), text); }
  bool ServerSays(const std::string& text, int count, int ms) const {
    return WaitFor([&] { return ServerCount(text) >= count; }, ms);
  }
  // Every error the programs logged.
  std::string Errors() const {
    std::string out;
    auto add = [&](const std::string& who, const std::vector<std::string>& lines) {
      for (const std::string& l : lines)
        if (l.find("[ERROR]") != std::string::npos) out += who + ": " + l + "\n";
    };
    add("server", ServerLog());
    for (size_t i = 0; i < clients.size(); ++i) add("client " + std::to_string(i), clients[i].Log());
    return out;
  }
  // A wave map: the aim bots hold the start until the third wave comes,
  // which opens the exit.
  void HoldUntilTheThirdWave() {
    ASSERT_TRUE(ServerSays("Syncing flag \"wave.number\" To \"3\".", 1, 240000))
        << "the third wave never came; the server loaded the map "
        << ServerCount("Unloading map...") << " more times (the team died)";
  }
  // The exit leads on to the next map.
  void LeaveBy(const std::string& next) {
    WalkTo("exit", true);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(ServerSays("Changing map to " + next, 1, 20000)) << "the exit never led on to " << next;
  }

  TCampaignMap map;
  TPoint at[2];
};

// The walks below are played on held keys alone and drift off their ways;
// on the sewers the first player, alone while the second logs in, falls to
// the ground zombies at the start. Run them by name
// (--gtest_also_run_disabled_tests) while their ways are made sure.
TEST_F(CoopMatchCampaign, DISABLED_TheFreightYardIsHeldToTheLastTrain) {
  Begin("yard", false);
  if (HasFatalFailure()) return;
  CompareTheStart("yard");
  HoldUntilTheThirdWave();
  if (HasFatalFailure()) return;
  LeaveBy("sewers");
  EXPECT_EQ(Errors(), "");
}

TEST_F(CoopMatchCampaign, DISABLED_TheSewersArePlayedToTheOutfall) {
  Begin("sewers", true);
  if (HasFatalFailure()) return;
  CompareTheStart("sewers");
  WalkTo("sluice key", false);
  ASSERT_TRUE(ServerSays("of Type TKeyPickup.", 1, 5000)) << "the key was never taken";
  WalkTo("sluice lock", true);
  ASSERT_TRUE(ServerSays("interacted with object", 1, 5000)) << "the lock never opened";
  WalkTo("blue card", false);
  ASSERT_TRUE(ServerSays("of Type TKeycardPickup.", 1, 5000)) << "no blue card";
  WalkTo("pump room door", true, 0, -24);
  ASSERT_TRUE(ServerSays("interacted with object", 2, 5000)) << "the pump door stayed shut";
  WalkTo("outfall", false);
  ASSERT_TRUE(ServerSays(" fired.", 1, 5000)) << "the outfall never fired";
  LeaveBy("foundry");
  EXPECT_EQ(Errors(), "");
}

TEST_F(CoopMatchCampaign, DISABLED_TheFoundryIsHeldToTheSlagChute) {
  Begin("foundry", false);
  if (HasFatalFailure()) return;
  CompareTheStart("foundry");
  HoldUntilTheThirdWave();
  if (HasFatalFailure()) return;
  LeaveBy("rooftops");
  EXPECT_EQ(Errors(), "");
}

TEST_F(CoopMatchCampaign, DISABLED_TheRooftopsArePlayedToTheHelipad) {
  Begin("rooftops", true);
  if (HasFatalFailure()) return;
  CompareTheStart("rooftops");
  WalkTo("beacon", true, 0, 24);
  ASSERT_TRUE(ServerSays("interacted with object", 1, 5000)) << "the beacon was never lit";
  WalkTo("helipad pad", false);
  ASSERT_TRUE(ServerSays(" fired.", 1, 5000)) << "the helipad never fired";
  LeaveBy("lab");
  EXPECT_EQ(Errors(), "");
}

TEST_F(CoopMatchCampaign, DISABLED_TheLaboratoryIsPlayedToTheButchersEnd) {
  Begin("lab", true);
  if (HasFatalFailure()) return;
  CompareTheStart("lab");
  WalkTo("red card", false);
  ASSERT_TRUE(ServerSays("of Type TKeycardPickup.", 1, 5000)) << "no red card";
  WalkTo("red ward door", true, 0, -24);
  WalkTo("green card", false);
  ASSERT_TRUE(ServerSays("of Type TKeycardPickup.", 2, 5000)) << "no green card";
  WalkTo("green ward door", true, 0, -24);
  WalkTo("cold store", true, 0, 24);
  ASSERT_TRUE(ServerSays("OnChestUnlocked", 1, 5000) || ServerSays("interacted with object", 3, 5000))
      << "the cold store was never searched";
  WalkTo("the butcher", false, -64, 0);
  ASSERT_TRUE(ServerSays("TBossType1Zombie", 1, 30000));
  LeaveBy("hub");
  EXPECT_EQ(Errors(), "");
}

// The hub as two players meet it when they join: the start in play, with
// its floor arrows, lamps and the way to the first map.
TEST_F(CoopMatchCampaign, TheHubsStartInPlay) {
  Begin("hub", false);
  if (HasFatalFailure()) return;
  CompareTheStart("hub");
  EXPECT_EQ(Errors(), "");
}

// The hub's corners: the first player walks into each menu trigger and
// uses it; the screen it opens is compared with its reference picture and
// closed again.
TEST_F(CoopMatchCampaign, DISABLED_TheHubsCornersOpenTheirMenus) {
  Begin("hub", false);
  if (HasFatalFailure()) return;
  CompareTheStart("hub");
  TClient& a = clients[0];
  const char* out = std::getenv("ROTFALL_CAMPAIGN_SHOTS_OUT");
  for (const char* corner : {"loadout corner", "statistics corner", "achievements corner", "join corner", "host corner",
                             "quick match yard"}) {
    SCOPED_TRACE(corner);
    TPoint goal;
    ASSERT_TRUE(map.Centre(corner, goal));
    std::vector<THold> route = map.Walk(at[0], goal);
    ASSERT_FALSE(route.empty()) << "no way to " << corner;
    a.x->FocusLargestWindow();
    for (const THold& h : route) {
      for (char k : h.keys) a.x->Key(std::string(1, k), true);
      Sleep(h.ms);
      for (char k : h.keys) a.x->Key(std::string(1, k), false);
    }
    PixmapRef before = Settled(a, 3000);
    ASSERT_TRUE(PressUntil(a, "e", [&] { return Changed(*before, *a.Window()) > 0.3; }, 4)) << "no menu";
    PixmapRef menu = Settled(a);
    ASSERT_TRUE(menu);
    std::string name = corner;
    std::replace(name.begin(), name.end(), ' ', '_');
    ExpectLikeReference(Shrunk(a, *menu), "tests/e2e/campaign/hub_" + name + ".png", 0.1,
                        out ? std::string(out) + "/hub_" + name + ".png" : "");
    ASSERT_TRUE(PressUntil(a, "Escape", [&] {
      PixmapRef w = a.Window();
      return w && HealthBarShown(a, *w);
    })) << "the menu did not close";
  }
  EXPECT_EQ(Errors(), "");
}

}  // namespace
