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
#include <functional>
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
#include "game/Player.h"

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
    Unload();
    ResetWorldState();
    _pak = LoadPakFile(archive);
    if (!_pak) return error = "no archive " + archive, false;
    RegisterPakScheme();
    _map = NewObject<TMap>();
    if (_map->Load(location, &error) != 1) return false;
    CurrentMap = _map;
    // Doors are walked through once they are open; what else stops a
    // player (machines, chests, a barricade nobody bought) the ways go round.
    EntityList.ForEach([](const EntityRef& e) {
      if (e->GetType().Name() == "TDoor") e->IsSolid = 0;
      else if (e->IsSolid == 1 && (e->Collision == 0 || e->Collision == 1) && !e->IsA<TPlayer>() &&
               !IsZombieEntity(e.get()) && !IsSurvivorEntity(e.get()))
        e->PathBlocker = 1, e->Collision = 0;
    });
    return true;
  }
  ~TCampaignMap() { Unload(); }
  // The map read before, let go (a match goes on to the next).
  void Unload() {
    CurrentMap = nullptr;
    if (_map) _map->Dispose();
    _map = nullptr;
    ResetPathScratch();
    ResetWorldState();
    if (_pak) DisposePakFile(*_pak);
    _pak = nullptr;
    DisposeAllPakFiles();
  }

  // A barricade bought or a door opened in the match: the ways go through.
  void Open(const std::string& name) {
    if (EntityRef e = TEntity::EntityByName(name)) e->IsSolid = 0, e->PathBlocker = 0;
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
  // becomes where the avatar ends (as this map's collision moves it). Held
  // keys alone drift (a loaded machine's uneven updates, a hurt or laden
  // avatar walks slower), so the way is made of moves whose end does not
  // depend on the time they are held: first into the nearest corner of the
  // room, and through every narrow way (a gap one or two cells wide) along
  // the wall beside it, holding the diagonal on into the next room's corner;
  // only the last stretch to the goal is timed. Empty when there is no way.
  std::vector<THold> Walk(TPoint& from, const TPoint& to) {
    std::vector<THold> holds;
    TPoint at = from;
    Anchor(at, holds);
    for (int passages = 0; passages < 16; ++passages) {
      std::vector<MapTileRef> path = _map->CalculatePath(at.x, at.y, to.x, to.y, _layer, {0}, 1, 1e9f);
      if (path.empty()) return {};
      // The first narrow cell of the way with a wide one after it (a goal
      // inside a gap is walked to), and the way's direction through it.
      size_t narrow = 0;
      int dx = 0, dy = 0;
      for (size_t i = 1; i < path.size() && !narrow; ++i) {
        const bool acrossX = Narrow(path[i]->X, path[i]->Y, true, false);
        const bool acrossY = Narrow(path[i]->X, path[i]->Y, false, true);
        if (acrossX == acrossY) continue;
        bool beyond = false;
        for (size_t j = i + 1; j < path.size() && !beyond; ++j)
          beyond = !Narrow(path[j]->X, path[j]->Y, true, false) && !Narrow(path[j]->X, path[j]->Y, false, true);
        if (!beyond) break;
        narrow = i;
        dx = acrossY ? (path[i]->X > path[i - 1]->X ? 1 : -1) : 0;
        dy = acrossX ? (path[i]->Y > path[i - 1]->Y ? 1 : -1) : 0;
      }
      if (!narrow) {
        for (size_t i = 1; i < path.size(); ++i) MoveTo(at, Centre(*path[i]), holds);
        MoveTo(at, to, holds);
        from = at;
        return holds;
      }
      // Walk to the cell before the gap, then aside along the wall, and
      // hold the diagonal back into the gap: the wall stops the avatar, it
      // slides along it into the gap and through it.
      for (size_t i = 1; i < narrow; ++i) MoveTo(at, Centre(*path[i]), holds);
      const MapTileRef& before = path[narrow - 1];
      // Of the two sides along the wall, the one whose hold ends soonest:
      // a long one slides on through other gaps.
      int side = 0, shortest = 0;
      for (int s : {1, -1}) {
        bool open = true;
        for (int k = 1; k <= 3 && open; ++k) {
          const int cx = before->X + (dy ? s * k : 0), cy = before->Y + (dx ? s * k : 0);
          open = !BlockedCell(cx, cy) && BlockedCell(cx + dx, cy + dy);
        }
        if (!open) continue;
        TPoint p = Centre(*before);
        (dy ? p.x : p.y) += float(s * kAside);
        int n = 0;
        while (n < 2000 && Step(p, dx ? dx : -s, dy ? dy : -s)) ++n;
        if (!side || n < shortest) side = s, shortest = n;
      }
      if (!side) return {};
      TPoint aside = Centre(*before);
      (dy ? aside.x : aside.y) += float(side * kAside);
      MoveTo(at, aside, holds);
      const TPoint gap = Centre(*path[narrow]);
      Hold(at, dx ? dx : -side, dy ? dy : -side, holds);
      // Through the gap, or something in it stops the avatar: no way.
      if ((dx && (at.x - gap.x) * float(dx) < kTile) || (dy && (at.y - gap.y) * float(dy) < kTile)) return {};
    }
    return {};
  }

 private:
  // How far aside of a narrow way the avatar starts its slide into it: the
  // drift a timed stretch may gather stays under it.
  static constexpr int kAside = 44;
  // The avatar's collision box around its feet.
  static constexpr float kHalfW = 5, kHalfH = 7;

  static TPoint Centre(const TMapTile& t) { return {float(t.X * kTile + kTile / 2), float(t.Y * kTile + kTile / 2)}; }

  bool BlockedCell(int cx, int cy) const {
    MapLayerRef layer = _map->LayerAt(_layer);
    MapTileRef t = layer ? layer->TileAt(cx, cy) : nullptr;
    return !t || (t->CollisionMode >= 0 && t->CollisionMode <= 5);
  }
  // A cell of a way at most two cells wide across the walking direction.
  bool Narrow(int cx, int cy, bool acrossX, bool acrossY) const {
    if (BlockedCell(cx, cy)) return false;
    int width = 1;
    for (int s : {1, -1})
      for (int k = 1; k <= 2; ++k) {
        if (BlockedCell(cx + (acrossX ? s * k : 0), cy + (acrossY ? s * k : 0))) break;
        ++width;
      }
    return width <= 2;
  }
  // Whether the avatar's feet fit at (x, y): the player's own test of what
  // stops it (walls and ledges; solid objects but players, zombies and
  // survivors).
  bool Free(float x, float y) const {
    for (const ObjectRef& hit : _map->RectCollide(x - kHalfW, y - kHalfH, 2 * kHalfW, 2 * kHalfH, _layer, 0, 0)) {
      if (!hit) continue;
      if (auto* tile = dynamic_cast<const TMapTile*>(hit.get())) {
        if (tile->CollisionMode >= 0 && tile->CollisionMode <= 5) return false;
        continue;
      }
      const auto* e = dynamic_cast<const TEntity*>(hit.get());
      if (!e || e->IsA<TPlayer>() || IsZombieEntity(e) || IsSurvivorEntity(e)) continue;
      if (e->Collision == 0 || e->Collision == 1) return false;
    }
    return true;
  }
  // One update of walking by (sx, sy): both axes, else either, as the
  // avatar slides along what stops it. False when nothing moved.
  bool Step(TPoint& p, int sx, int sy) const {
    for (auto [mx, my] : {std::pair{sx, sy}, std::pair{sx, 0}, std::pair{0, sy}}) {
      if (!mx && !my) continue;
      if (Free(p.x + float(mx), p.y + float(my))) {
        p.x += float(mx), p.y += float(my);
        return true;
      }
    }
    return false;
  }
  static std::string Keys(int sx, int sy) {
    std::string k;
    if (sy < 0) k += "w";
    if (sy > 0) k += "s";
    if (sx < 0) k += "a";
    if (sx > 0) k += "d";
    return k;
  }
  void Add(std::vector<THold>& holds, const std::string& keys, int updates) {
    const int ms = int(std::lround(updates * 1000.0 / kPixelsPerSecond));
    if (ms <= 0 || keys.empty()) return;
    if (!holds.empty() && holds.back().keys == keys) holds.back().ms += ms;
    else holds.push_back({keys, ms});
  }
  // A timed stretch: the diagonal first, then straight.
  void MoveTo(TPoint& at, const TPoint& goal, std::vector<THold>& holds) {
    const float dx = goal.x - at.x, dy = goal.y - at.y;
    const int sx = dx > 0.5f ? 1 : dx < -0.5f ? -1 : 0, sy = dy > 0.5f ? 1 : dy < -0.5f ? -1 : 0;
    const int diag = sx && sy ? int(std::lround(std::min(std::fabs(dx), std::fabs(dy)))) : 0;
    int n = 0;
    while (n < diag && Step(at, sx, sy)) ++n;
    Add(holds, Keys(sx, sy), n);
    const int rest = int(std::lround(std::max(std::fabs(goal.x - at.x), std::fabs(goal.y - at.y))));
    const int rx = std::fabs(goal.x - at.x) > 0.5f ? sx : 0, ry = std::fabs(goal.y - at.y) > 0.5f ? sy : 0;
    n = 0;
    while (n < rest && Step(at, rx, ry)) ++n;
    Add(holds, Keys(rx, ry), n);
  }
  // Held until the avatar stands still against what stops it, and half as
  // long again (a badly hurt avatar walks at 70%): where it ends does not
  // depend on its speed.
  void Hold(TPoint& at, int sx, int sy, std::vector<THold>& holds) {
    int n = 0;
    while (n < 2000 && Step(at, sx, sy)) ++n;
    Add(holds, Keys(sx, sy), n + n / 2 + 30);
  }
  // Into the room's corner nearest the estimate.
  void Anchor(TPoint& at, std::vector<THold>& holds) {
    int best = -1;
    int bx = 0, by = 0;
    for (int sx : {1, -1})
      for (int sy : {1, -1}) {
        TPoint p = at;
        int n = 0;
        while (n < 2000 && Step(p, sx, sy)) ++n;
        if (best < 0 || n < best) best = n, bx = sx, by = sy;
      }
    Hold(at, bx, by, holds);
  }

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
    ReadTheMap(name);
  }

  // The map and where each player starts on it, read from the archive.
  void ReadTheMap(const std::string& name) {
    std::string error;
    ASSERT_TRUE(map.Load(staged + "/data/game.dat", Location(name), error)) << error;
    for (size_t i = 0; i < clients.size(); ++i) {
      const int id = ClientId(clients[i]);
      ASSERT_TRUE(map.Start(id % 4, at[i])) << "no start for player " << id;
    }
  }

  // The exit took both on to the next map: each loads it, reads its
  // briefing and switches the aim bot on again (a new avatar has it off).
  // What the server says is counted from here on.
  void Arrive(const std::string& name, bool briefing) {
    for (size_t i = 0; i < clients.size(); ++i)
      ASSERT_TRUE(WaitFor([&] { return CountContaining(clients[i].Log(), "Finished loading map.") > loadsBefore[i]; },
                          90000))
          << "client " << i << " never loaded " << name;
    mark = ServerLog().size();
    for (TClient& c : clients) {
      InPlay(c, briefing);
      if (HasFatalFailure()) return;
    }
    ReadTheMap(name);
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
        // "interact" on the last stretch only: held all the way it would use
        // whatever is passed (a vending machine's panel takes the keys).
        for (size_t h = 0; h < routes[i].size(); ++h) {
          if (interact && h + 1 == routes[i].size()) c.x->Key("e", true);
          for (char k : routes[i][h].keys) c.x->Key(std::string(1, k), true);
          Sleep(routes[i][h].ms);
          for (char k : routes[i][h].keys) c.x->Key(std::string(1, k), false);
        }
        if (interact) Sleep(1500), c.x->Key("e", false);
      });
    for (std::thread& t : walkers) t.join();
  }

  // What the server logged on this map.
  std::vector<std::string> ServerLogHere() const {
    std::vector<std::string> lines = ServerLog();
    lines.erase(lines.begin(), lines.begin() + long(std::min(mark, lines.size())));
    return lines;
  }
  int ServerCount(const std::string& text) const { return CountContaining(ServerLogHere(), text); }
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
    for (size_t i = 0; i < clients.size(); ++i) loadsBefore[i] = CountContaining(clients[i].Log(), "Finished loading map.");
    WalkTo("exit", true);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ServerSays("Changing map to " + next, 1, 20000)) << "the exit never led on to " << next;
  }

  // Each map played to its end and left by its exit.
  void PlayTheYard() {
    HoldUntilTheThirdWave();
    if (HasFatalFailure()) return;
    // The warehouse's way west is the one not boarded up: its debris is bought.
    WalkTo("west debris", true);
    ASSERT_TRUE(ServerSays("interacted with object", 1, 5000)) << "the debris was never bought";
    map.Open("west debris");
    LeaveBy("sewers");
  }
  void PlayTheSewers() {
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
  }
  void PlayTheFoundry() {
    HoldUntilTheThirdWave();
    if (HasFatalFailure()) return;
    LeaveBy("rooftops");
  }
  void PlayTheRooftops() {
    WalkTo("beacon", true, 0, 24);
    ASSERT_TRUE(ServerSays("interacted with object", 1, 5000)) << "the beacon was never lit";
    WalkTo("helipad pad", false);
    ASSERT_TRUE(ServerSays(" fired.", 1, 5000)) << "the helipad never fired";
    LeaveBy("lab");
  }
  void PlayTheLaboratory() {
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
  }

  TCampaignMap map;
  TPoint at[2];
  size_t mark = 0;          // the server's log lines before this map
  int loadsBefore[2] = {};  // each client's map loads before the exit
};

// The campaign as two players play it, on the same programs from map to
// map: each map's start in play against its picture, the wave maps held
// until the third wave comes, the objective maps' goals walked, each map
// left by its exit for the next. Two matches share the five maps, each
// within a test's time.
class CoopMatchCampaignPlayed : public CoopMatchCampaign {
 protected:
  // The maps from first up to (not including) end, then the arrival on end.
  void PlayFrom(const std::string& first, const std::string& end) {
    struct TStage {
      const char* map;
      bool briefing;
      std::function<void()> play;
    };
    const TStage stages[] = {{"yard", false, [this] { PlayTheYard(); }},
                             {"sewers", true, [this] { PlayTheSewers(); }},
                             {"foundry", false, [this] { PlayTheFoundry(); }},
                             {"rooftops", true, [this] { PlayTheRooftops(); }},
                             {"lab", true, [this] { PlayTheLaboratory(); }},
                             {"hub", false, nullptr}};
    bool begun = false;
    for (const TStage& stage : stages) {
      if (!begun && stage.map != first) continue;
      SCOPED_TRACE(stage.map);
      if (!begun) Begin(stage.map, stage.briefing);
      else Arrive(stage.map, stage.briefing);
      begun = true;
      if (HasFatalFailure()) return;
      CompareTheStart(stage.map);
      if (stage.map == end) break;
      stage.play();
      if (HasFatalFailure()) return;
    }
    EXPECT_EQ(Errors(), "");
  }
};

// Not run by default until both have run green against the shipped
// programs and their start pictures are made (ROTFALL_CAMPAIGN_SHOTS_OUT):
// run them by name (--gtest_also_run_disabled_tests).
TEST_F(CoopMatchCampaignPlayed, DISABLED_FromTheFreightYardThroughTheSewers) { PlayFrom("yard", "foundry"); }

TEST_F(CoopMatchCampaignPlayed, DISABLED_FromTheFoundryOverTheRooftopsAndThroughTheLaboratory) {
  PlayFrom("foundry", "hub");
}

// One map alone, from a start of its own, for a map's ways being made: run
// it by name (--gtest_also_run_disabled_tests).
TEST_F(CoopMatchCampaign, DISABLED_TheSewersArePlayedToTheOutfall) {
  Begin("sewers", true);
  if (HasFatalFailure()) return;
  PlayTheSewers();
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

namespace {

// The walks the matches play, on the staged maps: every goal has a way from
// both players' starts that the walk can play without a look at the screen.
// A change to a map that breaks a match's walk shows here in a second.
TEST(CampaignWalks, EveryGoalOfTheMatchesHasAWay) {
  const std::string staged = fixtures::StagedGame();
  if (!std::filesystem::is_regular_file(staged + "/data/game.dat")) GTEST_SKIP() << "the game is not staged";
  struct TGoal {
    std::string name;
    float dx = 0, dy = 0;
    bool opens = false;  // bought or opened on the way: walked through after
  };
  const std::vector<std::pair<std::string, std::vector<TGoal>>> walks = {
      {"yard", {{"west debris", 0, 0, true}, {"exit"}}},
      {"sewers",
       {{"sluice key"}, {"sluice lock"}, {"blue card"}, {"pump room door", 0, -24}, {"outfall"}, {"exit"}}},
      {"foundry", {{"exit"}}},
      {"rooftops", {{"beacon", 0, 24}, {"helipad pad"}, {"exit"}}},
      {"lab",
       {{"red card"}, {"red ward door", 0, -24}, {"green card"}, {"green ward door", 0, -24}, {"cold store", 0, 24},
        {"the butcher", -64, 0}, {"exit"}}},
  };
  for (const auto& [name, goals] : walks) {
    SCOPED_TRACE(name);
    TCampaignMap map;
    std::string error;
    ASSERT_TRUE(map.Load(staged + "/data/game.dat", "pak::Bin\\Maps\\" + name + ".map", error)) << error;
    for (int id = 0; id < 2; ++id) {
      TPoint at;
      ASSERT_TRUE(map.Start(id, at)) << "no start for player " << id;
      for (const TGoal& g : goals) {
        TPoint goal;
        ASSERT_TRUE(map.Centre(g.name, goal)) << "no " << g.name;
        goal.x += g.dx, goal.y += g.dy;
        EXPECT_FALSE(map.Walk(at, goal).empty()) << "player " << id << " has no way to " << g.name;
        EXPECT_LT(std::hypot(at.x - goal.x, at.y - goal.y), 24.0f) << "player " << id << " ends away from " << g.name;
        if (g.opens) map.Open(g.name);
      }
    }
  }
}

}  // namespace
