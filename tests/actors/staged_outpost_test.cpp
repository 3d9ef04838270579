// The real program as a game server on the outpost map (a copy of the
// staged installation started with "-server 1 -map ..."), joined over a real
// socket by a client made here through the client side of the network
// service. The client walks its avatar by input packets as a player's
// client does; what the server decided is read from its log: the exploder
// that comes for the player charges and bursts, a survivor asked to follow
// walks with the player into the camp and counts, and once the pit is open
// its trailer comes out leaving acid behind.
#include <algorithm>
#include <chrono>
#include <climits>
#include <map>
#include <cmath>
#include <functional>
#include <regex>

#include "../ui/MatchFixture.h"
#include "game/HitClaims.h"
#include "game/DamageZone.h"
#include "game/Door.h"
#include "game/Weapon.h"
#include "game/ZombieKinds.h"
#include "core/GraphicsSetup.h"
#include "platform/Graphics.h"
#include "platform/Path.h"
#include "script/Natives.h"
#include "script/VirtualMachine.h"
#include "support/StagedServer.h"

namespace {

class StagedOutpost : public StagedServerTest {
 protected:
  std::string Prefix() const override { return "rfoutpost"; }
  int Count(const std::string& text) { return staged.Count(text); }
  std::string Tail() { return staged.Tail(); }

  // Walks from x0 to x1 along y at `speed` pixels a tenth of a second.
  void WalkEast(float x0, float x1, float y, float speed) {
    float x = x0;
    int last = 0;
    Pump(
        [&] {
          const int now = MilliSecs();
          if (now - last > 100) {
            last = now;
            x = std::min(x1, x + speed);
            StandAt(x, y, false);
          }
          return x >= x1;
        },
        60000, [] { TNetwork::Update(); });
  }
};

TEST_F(StagedOutpost, AnExploderBurstsASurvivorWalksIntoTheCampAndTheTrailerLeavesAcidOverARealSocket) {
  ASSERT_NO_FATAL_FAILURE(StartAndJoin("pak::Bin\\Maps\\outpost.map"));

  // The exploder in the hall comes for the player, charges and bursts.
  ASSERT_TRUE(StandUntil(150, 124, false, ") exploded", 1, 60000)) << "no exploder burst" << Tail();
  EXPECT_EQ(Count("Damaged Survivor"), 0);

  // Beside the west survivor (its feet at 304,124), holding interact for its three seconds.
  ASSERT_TRUE(StandUntil(282, 124, true, "interacted with object", 1, 15000)) << "the survivor never agreed" << Tail();
  // Walking slowly east the survivor keeps up, and the camp takes it in.
  WalkEast(282, 520, 124, 3);
  ASSERT_TRUE(StandUntil(520, 124, false, "reached safety", 1, 20000))
      << "the survivor was not rescued" << staged.Lines("Survivor") << Tail();
  std::smatch m;
  const std::string safe = staged.Find("reached safety");
  ASSERT_TRUE(std::regex_search(safe, m, std::regex("score (\\d+)"))) << safe;
  EXPECT_GE(std::stoi(m[1]), 5000) << safe;
  EXPECT_EQ(Count("reached safety"), 1);
  EXPECT_EQ(Count("lost its player"), 0);

  // The switch opens the pit; the trailer comes out for the player, leaving its acid.
  ASSERT_TRUE(StandUntil(264, 208, true, "interacted with object", 2, 15000)) << "the pit stayed shut" << Tail();
  ASSERT_TRUE(StandUntil(304, 180, false, "left acid of range 16", 1, 30000)) << "no acid" << Tail();
}

}  // namespace

// The boss of the outpost seen by a real client: the game state, its
// wiring and its HUD in this process (the null drawing driver, real time),
// joined to the real server program over a real socket. The client's own
// player hurts the boss as its shots' hits do (the struck zombie is told
// and reports the hit of the local player's weapon to the server); the
// server decides. The HUD's boss bar follows the health the server logged,
// and the boss's fall is announced on the HUD.
namespace {

class StagedOutpostClient : public match_fixture::MatchTest {
 protected:
  void SetUp() override {
    SetClockSource(nullptr);  // the server keeps real time, and so does this client
    StartEngine(false);
    TVirtualMachine::ClearFunctions();
    RegisterNatives();  // as the program's start-up does
    ASSERT_TRUE(staged.Install("rfoutboss"));
    SetGraphics(CreateNullGraphics());
    TGameDataService& data = *Services().Data;
    for (const std::string& name : TPakFile::GetFiles("pak::Bin\\Config\\Weapons\\"))
      data.LoadWeapon("pak::Bin\\Config\\Weapons\\" + name);
    for (const std::string& name : TPakFile::GetFiles("pak::Bin\\Config\\Weapon Modifiers\\"))
      data.LoadWeaponModifier("pak::Bin\\Config\\Weapon Modifiers\\" + name, StripAll(name));
    ASSERT_NO_FATAL_FAILURE(staged.Start("pak::Bin\\Maps\\outpost.map"));
  }
  void TearDown() override {
    TNetwork::Close();
    staged.Stop();
    MatchTest::TearDown();
    TVirtualMachine::Processes().clear();
    TVirtualMachine::ClearFunctions();
    ResetWeapons();
    SetGraphics(nullptr);
    ResetGraphicsState();
  }

  // The client's main loop until done() or ms of real time.
  bool Play(const std::function<bool()>& done, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      engine->MainLoopPass();
      if (done()) return true;
    }
    return done();
  }
  // A wall of the map (a tile a shot stops at) at (x, y) on the layer.
  // Walls, and the pit's gate while it is shut: the server refuses a hit
  // claimed through either.
  static bool ShotWallAt(float x, float y, int layer) {
    for (const ObjectRef& hit : CurrentMap->RectCollide(x - 3, y - 3, 6, 6, layer, 0, 0)) {
      if (auto* tile = dynamic_cast<const TMapTile*>(hit.get()); tile && tile->CollisionMode == 0) return true;
      if (auto* door = dynamic_cast<const TDoor*>(hit.get()); door && door->Collision == 0) return true;
    }
    return false;
  }
  static bool Sees(float x0, float y0, float x1, float y1, int layer) {
    const float d = std::hypot(x1 - x0, y1 - y0);
    for (float t = 8; t < d - 16; t += 8)
      if (ShotWallAt(x0 + (x1 - x0) * t / d, y0 + (y1 - y0) * t / d, layer)) return false;
    return true;
  }
  // Walks the client's player with the developer movement flags (as its
  // bot does, so the server sees an honest walk) to the nearest place from
  // which its shots reach the target.
  bool WalkIntoSightOf(const TEntity& target, int ms) {
    PlayerRef p = LocalPlayer();
    if (!p || !CurrentMap) return false;
    constexpr float STEP = 4;
    const float tx = target.X + target.CollisionBoxX + target.CollisionBoxWidth / 2.0f;
    const float ty = target.Y + target.CollisionBoxY + target.CollisionBoxHeight / 2.0f;
    auto centre = [&](float x, float y) { return std::pair{x + 31.0f, y + 50.0f}; };
    const float sx = p->X, sy = p->Y;
    std::map<std::pair<int, int>, std::pair<int, int>> cameFrom{{{0, 0}, {0, 0}}};
    std::vector<std::pair<int, int>> queue{{0, 0}};
    std::pair<int, int> goal{INT32_MIN, 0};
    for (size_t head = 0; head < queue.size() && head < 200000; ++head) {
      auto [i, j] = queue[head];
      auto [cx, cy] = centre(sx + float(i) * STEP, sy + float(j) * STEP);
      // Clear sight with room to spare: the server's view of both lags a little.
      bool clear = std::hypot(tx - cx, ty - cy) < 500;
      for (auto [ox, oy] : {std::pair{0.0f, 0.0f}, {8.0f, 0.0f}, {-8.0f, 0.0f}, {0.0f, 8.0f}, {0.0f, -8.0f}})
        clear = clear && Sees(cx + ox, cy + oy, tx, ty, p->LayerIndex);
      if (clear) {
        goal = {i, j};
        break;
      }
      for (auto [di, dj] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        const std::pair<int, int> next{i + di, j + dj};
        if (cameFrom.count(next) || !p->CanMoveTo(sx + float(next.first) * STEP, sy + float(next.second) * STEP)) continue;
        cameFrom[next] = {i, j};
        queue.push_back(next);
      }
    }
    if (goal.first == INT32_MIN) return false;
    std::vector<std::pair<float, float>> path;
    for (auto c = goal; c != std::pair{0, 0}; c = cameFrom[c]) path.push_back({sx + float(c.first) * STEP, sy + float(c.second) * STEP});
    std::reverse(path.begin(), path.end());
    size_t next = 0;
    const bool arrived = Play(
        [&] {
          while (next < path.size() && std::hypot(path[next].first - p->X, path[next].second - p->Y) < 1.5f) ++next;
          const bool done = next >= path.size();
          const float dx = done ? 0 : path[next].first - p->X, dy = done ? 0 : path[next].second - p->Y;
          p->_moveBotRight = dx > 0.75f, p->_moveBotLeft = dx < -0.75f;
          p->_moveBotDown = dy > 0.75f, p->_moveBotUp = dy < -0.75f;
          return done;
        },
        ms);
    p->_moveBotRight = p->_moveBotLeft = p->_moveBotDown = p->_moveBotUp = 0;
    return arrived;
  }
  TGameState* Game() { return dynamic_cast<TGameState*>(engine->_state.get()); }
  std::shared_ptr<TBossType1Zombie> Boss() {
    for (const ZombieRef& z : ZombieList())
      if (auto boss = std::dynamic_pointer_cast<TBossType1Zombie>(z); boss && !boss->Disposed) return boss;
    return nullptr;
  }
  PlayerRef LocalPlayer() {
    return TNetwork::LocalClient ? std::dynamic_pointer_cast<TPlayer>(TNetwork::LocalClient->_player) : nullptr;
  }
  template <class T>
  std::shared_ptr<T> Find() {
    for (const EntityRef& e : EntityList.Items())
      if (auto t = std::dynamic_pointer_cast<T>(e); t && !t->Disposed) return t;
    return nullptr;
  }
  // The zombie's health after each hit the server logged, in order, with
  // the weapon credited.
  std::vector<std::pair<std::string, float>> ServerHits(int uid) {
    const std::regex line("Damaged Zombie\\(id:" + std::to_string(uid) +
                          "\\) with (.+), by [0-9.]+ taking health To ([0-9.]+)");
    std::vector<std::pair<std::string, float>> hits;
    std::smatch m;
    for (const std::string& l : staged.Log())
      if (std::regex_search(l, m, line)) hits.emplace_back(m[1], std::stof(m[2]));
    return hits;
  }
  // The health the server last logged for the zombie, whatever hurt it.
  float ServerHealth(int uid, float full) {
    const auto hits = ServerHits(uid);
    return hits.empty() ? full : hits.back().second;
  }
  // The health before and after the n-th hit of the weapon; -1s before it.
  std::pair<float, float> ServerHit(int uid, const std::string& weapon, int n, float full) {
    float before = full;
    int seen = 0;
    for (const auto& [with, health] : ServerHits(uid)) {
      if (with == weapon && ++seen == n) return {before, health};
      before = health;
    }
    return {-1, -1};
  }

  // The most one hit of the player's weapon deals, 40 at most.
  float OneHit() {
    const WeaponRef& w = LocalPlayer()->_activeWeapon;
    return std::min(40.0f, std::floor(MostShotDamage(*w, 1.0f)));
  }

  fixtures::StagedServer staged;
};

TEST_F(StagedOutpostClient, TheBossBarFollowsTheServersHealthAndTheBossFallIsAnnounced) {
  TJoinInfo info;
  info.Name = "staged";
  info.IP = "127.0.0.1";
  info.Port = staged.port;
  ASSERT_EQ(TNetwork::ConnectToServer(info), CONNECT_OK);
  std::make_shared<TGameState>()->Activate();  // as the join screen does

  // The map comes, the boss in its pit with it, and the client's player spawns.
  ASSERT_TRUE(Play([&] { return Boss() && LocalPlayer() && LocalPlayer()->_activeWeapon; }, 30000))
      << "no boss or no player" << staged.Tail();
  auto boss = Boss();
  const int uid = boss->UniqueID;
  EXPECT_EQ(boss->IsBoss, 1);
  EXPECT_FLOAT_EQ(boss->_maxHealth, 150);
  ASSERT_TRUE(Play([&] { return Game()->_bossHUDAlpha >= 1 && Game()->_bossHUDHealth >= 1; }, 20000))
      << "the bar never showed full: alpha " << Game()->_bossHUDAlpha << ", value " << Game()->_bossHUDHealth;
  EXPECT_EQ(Game()->_objectiveHudText, "");

  // The trailer shares the pit with the boss and its acid hurts whatever
  // stands in it, the boss too, as long as the trailer walks about: it is
  // put down first and its pools left to dry. Whatever else may still hurt
  // the boss (an exploder from the pit bursting beside it), the bar follows
  // the health the server logged last, and each of the player's hits takes
  // its damage off the health before it.
  if (auto trailer = Find<TTrailerZombie>()) {
    const std::string killed = "Killed zombie(id:" + std::to_string(trailer->UniqueID) + ")";
    for (int shot = 0; shot < 40 && staged.Count(killed) == 0 && !trailer->Disposed; ++shot) {
      ASSERT_TRUE(LocalPlayer()) << "the player fell" << staged.Tail();
      WalkIntoSightOf(*trailer, 20000);
      const size_t told = ServerHits(trailer->UniqueID).size();
      const int refused = staged.Count("Refused");
      trailer->HitByExplosionDamage(OneHit(), 0, LocalPlayer()->_activeWeapon);
      Play([&] { return ServerHits(trailer->UniqueID).size() > told || staged.Count("Refused") > refused; }, 5000);
    }
    ASSERT_TRUE(Play([&] { return staged.Count(killed) == 1; }, 20000)) << "the trailer lives" << staged.Tail();
  }
  ASSERT_TRUE(Play([&] { return !Find<TDamageZone>(); }, 20000)) << "the acid stayed";
  ASSERT_TRUE(LocalPlayer()) << "the player fell" << staged.Tail();

  // The player's shots must reach the boss: it walks to where it sees it.
  ASSERT_TRUE(WalkIntoSightOf(*boss, 60000)) << "no way to the boss" << staged.Tail();
  const std::string where = " (the player at " + std::to_string(LocalPlayer()->X) + ", " +
                            std::to_string(LocalPlayer()->Y) + ", the boss at " + std::to_string(boss->X) + ", " +
                            std::to_string(boss->Y) + ")";
  Play([] { return false; }, 300);
  const std::string weapon = LocalPlayer()->_activeWeapon->Settings_Name;
  auto bar = [&](float health) {
    return std::abs(Game()->_bossHUDHealth - health / 150) < 0.001f && std::abs(HUDBoss().Health - health) < 0.001f;
  };

  // Each hit takes its damage off the server's health; the bar comes down
  // to it. A hit is one the weapon really deals: the server takes no more.
  const float damage = OneHit();
  int hits = 0;
  for (int hit = 1; ServerHealth(uid, 150) > damage; ++hit) {
    ASSERT_LT(hit, 40) << "the boss never came down";
    ASSERT_TRUE(LocalPlayer()) << "the player fell before hit " << hit << staged.Tail();
    hits = hit;
    boss->HitByExplosionDamage(damage, 0, LocalPlayer()->_activeWeapon);
    std::pair<float, float> told{-1, -1};
    ASSERT_TRUE(Play([&] { return (told = ServerHit(uid, weapon, hit, 150)).second >= 0; }, 20000))
        << "hit " << hit << " never reached the server" << where << staged.Lines("Refused") << staged.Lines("Corrected") << staged.Tail();
    EXPECT_FLOAT_EQ(told.second, told.first - damage);
    // The bar is followed through the first three hits; the rest only
    // bring the boss down to its last, the player standing in its reach.
    if (hit > 3) continue;
    float health = -1;
    ASSERT_TRUE(Play([&] { return bar(health = ServerHealth(uid, 150)); }, 20000))
        << "hit " << hit << ": the bar shows " << Game()->_bossHUDHealth << ", the server has " << health;
    // Half a second after the bar came to rest its damage trail follows.
    auto trail = [&] { return std::abs(Game()->_bossHUDDamage - (health = ServerHealth(uid, 150)) / 150) < 0.001f; };
    EXPECT_TRUE(Play(trail, 20000))
        << "hit " << hit << ": the trail stays at " << Game()->_bossHUDDamage << ", the server has " << health;
  }

  // The last hit kills it: the server says so, the boss bursts on the
  // client, the bar goes and the HUD announces the fall.
  ASSERT_TRUE(LocalPlayer()) << "the player fell before the last hit" << staged.Tail();
  boss->HitByExplosionDamage(damage, 0, LocalPlayer()->_activeWeapon);
  ASSERT_TRUE(Play([&] { return staged.Count("Killed boss zombie(id:" + std::to_string(uid) + ")") == 1; }, 20000))
      << staged.Tail();
  ASSERT_TRUE(Play([&] { return boss->Disposed && !HUDBoss().Exists; }, 20000)) << "the client's boss stayed";
  EXPECT_EQ(boss->_dead, 1);
  ASSERT_TRUE(Play([&] { return Game()->_objectiveHudText == "The boss is dead!"; }, 20000))
      << "announced: \"" << Game()->_objectiveHudText << "\"";
  EXPECT_EQ(Game()->_bossHUDAlpha, 0) << "the bar is gone";
  EXPECT_EQ(staged.Count("Damaged Zombie(id:" + std::to_string(uid) + ") with " + weapon), hits + 1);
}

}  // namespace
