// The campaign played by the shipped programs: for each play map a
// dedicated server and two clients (support/MatchPrograms), whose players
// are developers with the aim bot on. The ways they walk come from the
// world's path finder on the map itself, loaded here from the staged
// archive: each path is turned into held keys, for the time an avatar
// takes to walk it. Where a player stands is read off its screen: the
// console's statistics overlay prints the camera's place (the clients'
// console script binds F9 and F10 to show and hide it), and the name tag
// tells where the avatar is in the view. What the server decided is read
// from its log.
//
// Each map's start in play is compared with a reference picture in
// tests/e2e/campaign/ (the view between the score box and the player's
// panel), and so is each screen the hub's corners open. To make them again after an intended change, run with
// ROTFALL_CAMPAIGN_SHOTS_OUT=<folder>, look at the pictures and copy them.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/CameraReadout.h"
#include "support/MapWalk.h"
#include "support/MatchPrograms.h"
#include "support/ReferencePicture.h"
#include "support/ViewTrack.h"

using namespace fixtures;

namespace {

class CoopMatchCampaign : public MatchPrograms {
 protected:
  CoopMatchCampaign() {
    // Twice the virtual screen: the statistics overlay's boxes overlap in
    // a window 320 wide.
    windowScale = 2;
    clientArgs = {"-fps", "20"};
    consoleLines = {"bind F9 console sys_stats 1", "bind F10 console sys_stats 0"};
  }

  static std::string Location(const std::string& map) { return "pak::Bin\\Maps\\" + map + ".map"; }

  // The server id the client got, which chooses its start.
  static int ClientId(const TClient& c) {
    int id = -1;
    const std::string marker = "Successfully connected, id is ";
    for (const std::string& line : c.Log())
      if (const size_t at = line.find(marker); at != std::string::npos) id = std::atoi(line.c_str() + at + marker.size());
    return id;
  }

  // The client's avatar in play with its aim bot on: an objective map's
  // briefing (a cut-scene that holds the player while the dead walk) is
  // read to its end with "interact" at once. A map begun again after the
  // team fell may have had its briefing closed by a walk's "interact"
  // under way: the player in play for three seconds counts too.
  void InPlay(TClient& c, bool briefing) {
    const int since = AimBotLines(c);
    auto shown = [&] {
      PixmapRef w = c.Window();
      return w && HealthBarShown(c, *w);
    };
    if (briefing) {
      int inPlay = 0;
      bool bars = false;
      ASSERT_TRUE(WaitFor(
          [&] {
            PixmapRef w = c.Window();
            if (w && (bars = CutsceneBars(c, *w))) return true;
            inPlay = w && HealthBarShown(c, *w) ? inPlay + 1 : 0;
            return inPlay >= 25;
          },
          60000))
          << c.x->Name() << ": no briefing";
      // Closed once the HUD shows: its health bar, or its score when a
      // notice (an achievement) covers the bar; twice, as thunder's flash
      // whitens the view for a moment.
      auto hud = [&] {
        PixmapRef w = c.Window();
        return w && (HealthBarShown(c, *w) || ScoreShown(c, *w));
      };
      if (bars) {
        // The keyboard goes to the window again: the map's load may have
        // taken it away.
        c.x->FocusLargestWindow();
        ASSERT_TRUE(PressUntil(c, "e", [&] { return hud() && (Sleep(600), hud()); }, 20))
            << c.x->Name() << ": the briefing never closed";
      }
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
    ASSERT_TRUE(camera.Load(staged + "/data/game.dat", error)) << error;
    ReadTheMap(name);
    if (HasFatalFailure()) return;
    for (size_t i = 0; i < clients.size(); ++i) {
      const TPoint start = at[i];
      if ((known[i] = PlaceFromTheCamera(i)))
        Mark("player " + std::to_string(i) + " starts at (" + std::to_string(int(start.x)) + ", " +
             std::to_string(int(start.y)) + "), its camera says (" + std::to_string(int(at[i].x)) + ", " +
             std::to_string(int(at[i].y)) + ")");
    }
  }

  // The map and where each player starts on it, read from the archive.
  void ReadTheMap(const std::string& name) {
    here = name;
    restarts = Changes(here);
    std::string error;
    ASSERT_TRUE(map.Load(staged + "/data/game.dat", Location(name), error)) << error;
    for (size_t i = 0; i < clients.size(); ++i) {
      const int id = ClientId(clients[i]);
      ASSERT_TRUE(map.Start(id % 4, at[i])) << "no start for player " << id;
      known[i] = false;
      kills[i] = ServerCount(KilledLine(id));
      fallen[i] = false;
      loadsHere[i] = CountContaining(clients[i].Log(), "Finished loading map.");
    }
  }

  // The aim bot fires whatever is in hand at the nearest of the dead, 80
  // pixels off at most: a launcher taken from a fallen zombie's drop blew
  // up its own player. The developer keeps a gun in hand: the shotgun if
  // held, else the automatic, else the pistol (a slot's key does nothing
  // while the slot is empty).
  static void GunInHand(TClient& c) {
    for (const char* slot : {"1", "4", "3"}) c.x->Tap(slot, 40), Sleep(40);
  }

  static std::string KilledLine(int id) { return "Killed player(id:" + std::to_string(id) + ")"; }
  static std::string CheckpointLine(int id) { return "Player " + std::to_string(id) + " spawned at checkpoint"; }
  // Times a fallen player came back at the chamber: by its checkpoint, or
  // brought back by the other at the chamber (two players: the other
  // brings back nobody else).
  int AtTheChamber(int id) const {
    int n = ServerCount(CheckpointLine(id));
    for (const TClient& c : clients)
      if (const int other = ClientId(c); other != id)
        n += ServerCount("Player " + std::to_string(other) + " used spawn machine");
    return n;
  }

  // A fallen player comes back with a new avatar, whose aim bot is off: its
  // developer presses F12 again once it is in play. Its walks start where it
  // came back: the checkpoint's chamber, or its start (a wave's clear).
  void Rearm() {
    for (size_t i = 0; i < clients.size(); ++i) {
      TClient& c = clients[i];
      const int id = ClientId(c);
      if (const int k = ServerCount(KilledLine(id)); k > kills[i]) {
        kills[i] = k;
        fallen[i] = true;
        aimBotSince[i] = AimBotLines(c);
        checkpoints[i] = AtTheChamber(id);
        fellAt[i] = Clock::now();
      }
      if (!fallen[i] || !SwitchOnTheAimBot(c, aimBotSince[i])) continue;
      fallen[i] = false;
      if (AtTheChamber(id) <= checkpoints[i] || !map.ChamberSpawn("chamber", at[i])) map.Start(id % 4, at[i]);
      known[i] = false;
    }
  }

  // The map begun again after the team fell: each loads it, reads its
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

  // The HUD's score digits (white) at the top of the view, which the
  // black band of an in-game screen covers.
  static bool ScoreShown(const TClient& c, const TPixmap& w) {
    for (int y = 1; y < 8; ++y)
      for (int x = 137; x < 202; ++x) {
        const uint32_t p = c.Virtual(w, x, y);
        if (std::min({p >> 16 & 255, p >> 8 & 255, p & 255}) > 170) return true;
      }
    return false;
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
  // a share of the view may differ. Thunder whitens and shakes the view for
  // a moment: the closest of a few looks counts.
  void CompareTheStart(const std::string& name) {
    const std::string path = "tests/e2e/campaign/" + name + ".png";
    PixmapRef want = LoadReferencePicture(path);
    ASSERT_TRUE(want) << path << " is missing";
    PixmapRef best;
    double closest = 2;
    for (int look = 0; look < 8 && closest >= 0.3; ++look) {
      if (look) Sleep(400);
      PixmapRef w = clients[0].Window();
      if (!w) continue;
      PixmapRef view = Shrunk(clients[0], *w, 50, 180);
      if (view->Width() != want->Width() || view->Height() != want->Height()) continue;
      if (const double d = PixelMismatch(*view, *want); d < closest) closest = d, best = view;
    }
    ASSERT_TRUE(best);
    const char* out = std::getenv("ROTFALL_CAMPAIGN_SHOTS_OUT");
    ExpectLikeReference(best, path, 0.3, out ? std::string(out) + "/" + name + ".png" : "");
  }

  // Both players walk the path finder's way to the named object at once,
  // each in its own window, "interact" held at the end when asked. With
  // `used`, one player alone (`user`) uses it (the other's "interact" would
  // buy whatever its walk ends by) and goes on holding "interact", and its
  // last move too when the object is solid (it stops the avatar), until
  // `used` holds: a hurt avatar walks short.
  // With `reached`, no walk goes on to a goal either player has had.
  void WalkTo(const std::string& target, bool interact, float dx = 0, float dy = 0,
              const std::function<bool()>& used = nullptr, size_t user = 0,
              const std::function<bool()>& reached = nullptr) {
    CloseMessageBoxes();
    Rearm();
    // One nobody saw arrive (a walk gone astray, a player back at the
    // chamber) is read where it stands.
    for (size_t i = 0; i < clients.size(); ++i)
      if (!known[i] && !fallen[i]) known[i] = PlaceFromTheCamera(i);
    TPoint goal;
    ASSERT_TRUE(map.Centre(target, goal)) << "no " << target << " on the map";
    goal.x += dx, goal.y += dy;
    const bool solid = map.Blocked(goal);
    std::string tag = target;
    std::replace(tag.begin(), tag.end(), ' ', '_');
    WalkBoth(target, tag, goal, solid, interact, used, user, reached);
    if (HasFatalFailure()) return;
    // Where each walk ended, when ROTFALL_E2E_SHOTS asks: a walk that missed shows where.
    for (TClient& c : clients) DebugShot(c, "walk-" + tag);
  }
  // How far from its goal a walk may end.
  static constexpr float kCloseEnough = 20;
  // How long a walk is held before the player is read, and how far off
  // its plan it may be found before the rest is planned anew.
  static constexpr int kReplanMs = 12000;
  static constexpr float kOnCourse = 24;
  static constexpr int kReplans = 8;  // the rooftops' longest walk took seven
  // The map's queries share the world's scratch: one at a time.
  std::mutex mapLock;

  // A place read from the view may lie a few pixels into what stopped the
  // avatar (a chest, a wall's face): the path finder starts from the
  // nearest free place.
  void Unblock(TPoint& at) const {
    if (!map.Blocked(at)) return;
    for (int r = 2; r <= 32; r += 2)
      for (int a = 0; a < 16; ++a) {
        const TPoint p = {at.x + float(r * std::cos(a * M_PI / 8)), at.y + float(r * std::sin(a * M_PI / 8))};
        if (!map.Blocked(p)) {
          at = p;
          return;
        }
      }
  }

  // Both players walk the path finder's way from where they stand to the
  // goal, at once.
  void WalkBoth(const std::string& target, const std::string& tag, const TPoint& goal, bool solid, bool interact,
                const std::function<bool()>& used, size_t user, const std::function<bool()>& reached) {
    std::vector<std::vector<THold>> routes(clients.size());
    TPoint from[2];
    for (size_t i = 0; i < clients.size(); ++i) {
      if (fallen[i]) continue;  // down, it walks nowhere
      Unblock(at[i]);
      from[i] = at[i];
      routes[i] = map.Walk(at[i], goal, nullptr, known[i]);
      // From inside a narrow way only a corner first leads on.
      if (routes[i].empty() && known[i]) routes[i] = map.Walk(at[i] = from[i], goal);
      ASSERT_FALSE(routes[i].empty()) << "no way to " << target << " for player " << i;
    }
    std::vector<std::thread> walkers;
    for (size_t i = 0; i < clients.size(); ++i) {
      if (routes[i].empty()) continue;
      walkers.emplace_back([&, i] {
        TClient& c = clients[i];
        c.x->FocusLargestWindow();
        // The walk's end is read from the view: the next walk starts there.
        TViewTrack track(c);
        auto hold = [&](const std::function<bool()>& until, int ms) {
          const auto end = Clock::now() + std::chrono::milliseconds(ms);
          while (Clock::now() < end && !(until && until())) track.For(100);
        };
        // "interact" on the last steps only: held longer it would use
        // whatever is passed (a vending machine's panel takes the keys, a
        // start room's way back to the hub takes the team there).
        const bool uses = interact && (!used || i == user);
        std::vector<THold> route = routes[i];
        int legs = 0;
        TPoint start = from[i];
        // A walk is held keys for the time an unhurt avatar takes: one
        // pushed by the dead or slowed by a loaded machine ends short or
        // past. A long way is read on the way and planned on from where the
        // player stands (pushed aside early, the rest of a walk held blind
        // leads it into walls), and one that ended away from its goal walks
        // the rest, twice at most.
        for (int round = 0;; ++round) {
          int walked = 0, replans = 0;
          for (size_t h = 0; h < route.size(); ++h, ++legs) {
            GunInHand(c);
            const int ms = route[h].ms;
            const bool last = uses && h + 1 == route.size();
            for (char k : route[h].keys) c.x->Key(std::string(1, k), true);
            track.For(last ? std::max(0, ms - kInteractMs) : ms);
            if (last) c.x->Key("e", true), track.For(std::min(ms, kInteractMs));
            if (last && used && solid) hold(used, kPushOnMs);
            for (char k : route[h].keys) c.x->Key(std::string(1, k), false);
            // Where each leg ended, when ROTFALL_E2E_SHOTS asks.
            DebugShot(c, "walk-" + tag + "-" + std::to_string(legs));
            // Had (the map may have changed under a walk to the exit), or
            // the team fell: the rest of the way leads nowhere.
            if ((used && used()) || (reached && reached()) || Restarted()) break;
            walked += ms;
            if (walked < kReplanMs || h + 1 >= route.size() || replans >= kReplans) continue;
            walked = 0;
            // On course, the rest of the plan holds.
            if (!PlaceFromTheCamera(i) || std::hypot(at[i].x - route[h].end.x, at[i].y - route[h].end.y) <= kOnCourse)
              continue;
            std::lock_guard<std::mutex> lock(mapLock);
            Unblock(at[i]);
            std::vector<THold> rest = map.Walk(at[i], goal, nullptr, true);
            if (rest.empty()) break;
            route = std::move(rest), h = size_t(-1), ++replans;
          }
          if (uses && used) hold(used, kPushOnMs);
          if (uses) hold(nullptr, 1500), c.x->Key("e", false);
          int mx = 0, my = 0;
          const TPoint planned = route.empty() ? at[i] : route.back().end;
          // The camera's row is read once two looks agree (it has caught
          // up); the view's track needs the camera still first.
          const bool read = PlaceFromTheCamera(i);
          if (!read) track.Settle();
          known[i] = read || (track.Moved(mx, my) && Place(from[i], mx, my, at[i]));
          auto text = [](const TPoint& p) {
            return "(" + std::to_string(int(p.x)) + ", " + std::to_string(int(p.y)) + ")";
          };
          Mark("walk to " + target + (round ? " again" : "") + ": player " + std::to_string(i) + " from " +
               text(start) + " planned to " + text(planned) + ", " +
               (read ? "read at " : known[i] ? "seen at " : "unseen, at ") + text(at[i]) + " (planned anew " +
               std::to_string(replans) + " times); " + track.Looks());
          // Done, or stuck where the last walk began.
          if (round >= 2 || !read || solid || std::hypot(at[i].x - goal.x, at[i].y - goal.y) <= kCloseEnough ||
              std::hypot(at[i].x - start.x, at[i].y - start.y) < 8 || (used && used()) || (reached && reached()) ||
              Restarted())
            break;
          std::lock_guard<std::mutex> lock(mapLock);
          Unblock(at[i]);
          start = at[i];
          route = map.Walk(at[i], goal, nullptr, true);
          if (route.empty()) break;
        }
      });
    }
    for (std::thread& t : walkers) t.join();
  }

  // Where an avatar that stood at `start` stands after its camera moved by
  // (mx, my), on each axis where the camera was free to follow it (inside
  // the map's edges at both ends, as the camera stays in the map): `at`
  // keeps the walk's own estimate on an axis where it was not. False when
  // neither was.
  bool Place(const TPoint& start, int mx, int my, TPoint& at) const {
    const TPoint extent = map.Extent();
    // The camera centres the avatar's 64-pixel frame, whose feet are 31
    // and 50 pixels in.
    const float x0 = start.x + 1 - 160, y0 = start.y - 18 - 120;
    auto free = [](float v, float limit) { return v > 2 && v < limit - 2; };
    const bool onX = free(x0, extent.x - 320) && free(x0 + float(mx), extent.x - 320);
    const bool onY = free(y0, extent.y - 240) && free(y0 + float(my), extent.y - 240);
    if (onX) at.x = start.x + float(mx);
    if (onY) at.y = start.y + float(my);
    return onX && onY;
  }

  // What a player's view shows over its avatar: within the exit's reach
  // the game tells it "Waiting For Other Players" in a wide cream box;
  // elsewhere its name tag (a cream box 14 high, centred over the feet and
  // its top 48 above them: at 159 across and 90 down over an avatar in the
  // view's middle) is out of the middle by as much as the avatar stands
  // past where the map's edge stopped the camera.
  static constexpr int kTagWidths[2] = {24, 31};  // "nico" and "bruno"
  struct TOverAvatar {
    bool waiting = false, tag = false;
    int ox = 0, oy = 0;  // the tag's offset from its place in the middle
  };
  bool OverAvatar(size_t i, TOverAvatar& over) {
    TClient& c = clients[i];
    PixmapRef w = c.Window();
    if (!w) return false;
    const TView v = ViewOf(c, *w);
    auto cream = [&](int x, int y) {
      const uint32_t p = v.At(x, y);
      return std::abs(int(p >> 16 & 255) - 232) < 8 && std::abs(int(p >> 8 & 255) - 216) < 8 &&
             std::abs(int(p & 255) - 176) < 8;
    };
    // Boxes: a cream run of 12 and more under no cream, and its two ends
    // cream down ten rows and more (the text inside breaks the rows).
    struct TBox {
      int x0, x1, y0, y1;
    };
    std::vector<TBox> boxes;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320;) {
        if (!cream(x, y)) {
          ++x;
          continue;
        }
        int x1 = x;
        while (x1 + 1 < 320 && cream(x1 + 1, y)) ++x1;
        if (x1 - x >= 11 && !(y > 0 && cream(x, y - 1) && cream(x1, y - 1))) {
          int y1 = y;
          while (y1 + 1 < 240 && cream(x, y1 + 1) && cream(x1, y1 + 1)) ++y1;
          if (y1 - y >= 9) boxes.push_back({x, x1, y, y1});
        }
        x = x1 + 1;
      }
    // The other player's tag may show too: the name tells them apart. A
    // bubble the avatar says something in ("Reloading", an object's
    // answer) takes its tag's place, as high and centred alike: one box of
    // neither tag's width stands for it when the tag is not there.
    const int tagWidth = i == 0 ? kTagWidths[0] : kTagWidths[1];
    over = {};
    const TBox* tag = nullptr;
    const TBox* bubble = nullptr;
    int bubbles = 0;
    for (const TBox& b : boxes) {
      const int width = b.x1 - b.x0 + 1;
      if (width >= 100) {
        over.waiting = true;
        return true;
      }
      if (b.y1 - b.y0 > 18) continue;
      if (std::abs(width - tagWidth) <= 1) {
        if (tag) return false;
        tag = &b;
      } else if (std::abs(width - kTagWidths[1 - i]) > 1) {
        bubble = &b, ++bubbles;
      }
    }
    if (!tag && bubbles == 1) tag = bubble;
    if (!tag) return false;
    over.tag = true;
    over.ox = (tag->x0 + tag->x1) / 2 - 159, over.oy = tag->y0 - 90;
    return true;
  }

  // Where player i stands, from its camera's place as the statistics
  // overlay prints it (F9 shows it, F10 hides it: the developers' console
  // lines the clients run): the camera centres the avatar's feet at
  // (159, 138) of the view, and where the map's edge stops it the name tag
  // tells how far past the avatar stands. False when the overlay could not
  // be read, or the camera stopped and the tag did not show.
  bool PlaceFromTheCamera(size_t i) {
    TClient& c = clients[i];
    TOverAvatar over;
    const bool seen = OverAvatar(i, over);
    float cx = 0, cy = 0, lx = -1e9f, ly = -1e9f;
    bool read = false;
    c.x->FocusLargestWindow();
    // Thunder shakes the view: two looks that agree.
    for (int tries = 0; tries < 3 && !read; ++tries) {
      c.x->Tap("F9", 80);
      read = WaitFor(
          [&] {
            PixmapRef w = c.Window();
            if (!w || !camera.Read(*w, cx, cy)) return false;
            const bool same = std::abs(cx - lx) < 1.5f && std::abs(cy - ly) < 1.5f;
            lx = cx, ly = cy;
            return same;
          },
          2500);
    }
    if (!read) DebugShot(c, "camera-unread");
    for (int tries = 0; tries < 3; ++tries) {
      c.x->Tap("F10", 80);
      if (WaitFor(
              [&] {
                PixmapRef w = c.Window();
                float x, y;
                return w && !camera.Read(*w, x, y);
              },
              1500))
        break;
    }
    if (!read) return false;
    const TPoint extent = map.Extent();
    const bool stoppedX = cx < 1 || cx > extent.x - 321, stoppedY = cy < 1 || cy > extent.y - 241;
    // A bubble over the avatar ("Reloading") hides its tag for a moment.
    bool tagged = seen && !over.waiting;
    if (!tagged && (stoppedX || stoppedY))
      tagged = WaitFor([&] { return OverAvatar(i, over) && !over.waiting; }, 3000);
    if (!tagged && (stoppedX || stoppedY)) return false;
    // The tag tells where the avatar stands in the view. A camera that
    // follows has it in the middle, or a little behind: a tag far from
    // there is something else's.
    TPoint p = {cx + 159, cy + 138};
    if (tagged) {
      if (stoppedX || std::abs(over.ox) <= 24) p.x += float(over.ox);
      if (stoppedY || std::abs(over.oy) <= 24) p.y += float(over.oy);
    }
    if (p.x < 0 || p.y < 0 || p.x >= extent.x || p.y >= extent.y) return false;
    {
      // Nor is it found inside a wall.
      std::lock_guard<std::mutex> lock(mapLock);
      TPoint free = p;
      Unblock(free);
      if (map.Blocked(free)) return false;
    }
    at[i] = p;
    return true;
  }

  // A done objective's message holds its reader for a few seconds and
  // closes by itself; one that waits for its reader (a note walked over, a
  // chest's find) holds the avatar until "interact" has typed it out and
  // closed it.
  void CloseMessageBoxes() {
    if (Restarted()) return;
    auto shown = [](const TClient& c) {
      PixmapRef w = c.Window();
      return w && MessageBoxShown(c, *w);
    };
    WaitFor([&] { return std::none_of(clients.begin(), clients.end(), shown); }, 6000);
    for (TClient& c : clients)
      if (shown(c)) {
        c.x->FocusLargestWindow();
        PressUntil(c, "e", [&] { return !shown(c); }, 6);
        DebugShot(c, "closed-message");
      }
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
  // The team walks in the breather after it: the dead of the third wave
  // are down and the fallen are back.
  // Since the map last began (a team that died starts again at wave 0),
  // the wave came and was cleared; the fallen are rearmed on the way.
  bool WaveCleared(int wave) {
    Rearm();
    // What a fallen zombie dropped is taken where the team holds.
    if (Clock::now() - gunsChecked > std::chrono::seconds(3)) {
      gunsChecked = Clock::now();
      for (TClient& c : clients) GunInHand(c);
    }
    const std::vector<std::string> lines = ServerLogHere();
    auto begun = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& l) {
      return l.find("Syncing flag \"wave.number\" To \"0\".") != std::string::npos;
    });
    const std::string came = "Syncing flag \"wave.number\" To \"" + std::to_string(wave) + "\".";
    auto it = std::find_if(begun.base(), lines.end(),
                           [&](const std::string& l) { return l.find(came) != std::string::npos; });
    return it != lines.end() && std::any_of(it, lines.end(), [](const std::string& l) {
             return l.find("Syncing flag \"wave.phase\" To \"2\".") != std::string::npos;
           });
  }
  void HoldUntilTheThirdWave() {
    ASSERT_TRUE(WaitFor([&] { return WaveCleared(3); }, 360000)) << "the third wave never came or was never cleared; the server loaded the map "
                                          << ServerCount("Unloading map...") << " more times (the team died)";
    // The fallen are back at the clear.
    WaitFor([&] { return Rearm(), !fallen[0] && !fallen[1]; }, 8000);
  }
  // The exit leads on to the next map. It waits for every living player
  // within its reach, and the dead rising around a player at the end of a
  // map can hold it off a walk or two.
  void LeaveBy(const std::string& next) {
    for (size_t i = 0; i < clients.size(); ++i) loadsBefore[i] = CountContaining(clients[i].Log(), "Finished loading map.");
    const bool left = Reach("exit", true, 0, 0, Said("Changing map to " + next, 1), true, "", 3000, 6, true);
    if (HasFatalFailure() || (!left && Restarted())) return;
    ASSERT_TRUE(left || ServerSays("Changing map to " + next, 1, 20000)) << "the exit never led on to " << next;
  }

  // Each map played to its end and left by its exit.
  void PlayTheYard() {
    HoldUntilTheThirdWave();
    if (HasFatalFailure()) return;
    // The team gathers in the warehouse's south-east corner first: a walk
    // into a corner ends there from wherever the fight left each player.
    WalkTo("exit", false, kYardCorner.x, kYardCorner.y);
    if (HasFatalFailure()) return;
    LeaveBy("sewers");
  }
  // Either player may carry the key and the card: the carrier opens the
  // lock and the door.
  void PlayTheSewers() {
    if (!Goals({{"sluice key", false, 0, 0, "of Type TKeyPickup.", 1, false, "", "the key was never taken"},
                {"sluice lock", true, 0, 0, "interacted with object", 1, true, "TKeyPickup", "the lock never opened"},
                {"blue card", false, 0, 0, "of Type TKeycardPickup.", 1, false, "", "no blue card"},
                {"pump room door", true, 0, -24, "interacted with object", 2, true, "TKeycardPickup",
                 "the pump door stayed shut"},
                {"outfall", false, 0, 0, Fired("outfall"), 1, false, "", "the outfall never fired"}}))
      return;
    LeaveBy("foundry");
  }
  // The foundry's chute opens as the third wave comes, whose dead rise in
  // the room beside and are through the way in seconds: the team walks to
  // the chute in the breather before it (the fallen are back at the clear)
  // and holds "interact" there until it opens.
  void PlayTheFoundry() {
    ASSERT_TRUE(WaitFor([&] { return WaveCleared(2); }, 240000)) << "the second wave was never cleared; the server loaded the map "
                                           << ServerCount("Unloading map...") << " more times (the team died)";
    WaitFor([&] { return Rearm(), !fallen[0] && !fallen[1]; }, 3000);
    // The chute fills the first room's north-east corner: both run up and
    // right into it, held three times as long as an unhurt avatar takes (a
    // loaded client's avatar walks at half its speed and less; the corner
    // stops it), and hold "interact" there until the map changes.
    for (size_t i = 0; i < clients.size(); ++i) loadsBefore[i] = CountContaining(clients[i].Log(), "Finished loading map.");
    auto changed = [&] { return ServerCount("Changing map to rooftops") > 0; };
    // The map's collision queries share the world's scratch: each run is
    // worked out here, before the runners start.
    int runMs[2] = {};
    for (size_t i = 0; i < clients.size(); ++i) {
      TPoint p = at[i];
      const std::vector<THold> into = map.Anchored(p, {"wd"});
      runMs[i] = into.empty() ? 3000 : into[0].ms;
    }
    std::vector<std::thread> runners;
    for (size_t i = 0; i < clients.size(); ++i)
      runners.emplace_back([&, i] {
        TClient& c = clients[i];
        const int ms = runMs[i];
        c.x->FocusLargestWindow();
        c.x->Key("w", true), c.x->Key("d", true);
        if (!WaitFor(changed, 2 * ms)) {
          c.x->Key("e", true);
          WaitFor(changed, ms + 20000);
          c.x->Key("e", false);
        }
        c.x->Key("w", false), c.x->Key("d", false);
      });
    for (std::thread& t : runners) t.join();
    for (TClient& c : clients) DebugShot(c, "walk-chute");
    ASSERT_TRUE(ServerSays("Changing map to rooftops", 1, 5000)) << "the chute never led on to the rooftops";
  }
  // A goal walked to again (anchored anew where the last walk ended) until
  // the server has it: a hurt avatar walks short, the dead push it aside.
  // With `user`, one living player alone uses it (see WalkTo).
  // With `carried`, the player who took the last pickup of that kind uses it
  // (a lock held by one player tells the other "Another player is using this!").
  // Each walk is given `waitMs` for the server to have it, and `tries` walks
  // are made at most.
  // With `origins`, every other walk after a miss starts a player whose end
  // nobody saw from where the first walk began: one held off by the dead
  // on its way is often still there, and a walk planned from the goal
  // would take it round the wrong room.
  bool Reach(const std::string& target, bool interact, float dx, float dy, const std::function<bool()>& done,
             bool user = false, const std::string& carried = "", int waitMs = 3000, int tries = 3,
             bool origins = false) {
    TPoint origin[2] = {at[0], at[1]};
    bool originKnown[2] = {known[0], known[1]};
    int fell[2] = {kills[0], kills[1]};
    for (int walk = 0; walk < tries && !Restarted(); ++walk) {
      const TPoint before[2] = {at[0], at[1]};
      // The exit waits for the living only: the fallen need not be
      // brought back (the way back to the chamber crosses the map).
      if (!origins) ReviveTheFallen();
      else Rearm();
      if (HasFatalFailure()) return false;
      // A revive took the living to the chamber and brought the fallen back
      // there: the goal's walks set out from there now.
      for (size_t i = 0; i < clients.size(); ++i)
        if (at[i].x != before[i].x || at[i].y != before[i].y)
          for (size_t j = 0; j < clients.size(); ++j) origin[j] = at[j], originKnown[j] = known[j], fell[j] = kills[j];
      if (origins && walk % 2 == 1)
        for (size_t i = 0; i < clients.size(); ++i)
          // One who fell since comes back elsewhere (see Rearm).
          if (!known[i] && kills[i] == fell[i]) at[i] = origin[i], known[i] = originKnown[i];
      // At the exit, where each player stands is read (one walked on from
      // the exit would leave its reach); one the game tells it is waiting
      // for the other stands within the exit's reach. A guess from the
      // name tag alone was read 800 pixels off when something else's box
      // stood over the avatar.
      if (origins && walk > 0)
        for (size_t i = 0; i < clients.size(); ++i) {
          if (fallen[i]) continue;
          TOverAvatar over;
          if (PlaceFromTheCamera(i)) known[i] = true;
          else if (TPoint goal; map.Centre(target, goal) && OverAvatar(i, over) && over.waiting) at[i] = goal, known[i] = true;
        }
      // When a walk missed, the other player uses the object next.
      size_t who = fallen[0] || (!fallen[1] && walk % 2 == 1) ? 1 : 0;
      if (const int carrier = Carrier(carried); carrier >= 0 && !fallen[carrier]) who = size_t(carrier);
      // The one to reach it, unseen where the miss ended, walks the second
      // time from where it set out too: walked from the goal, the walk is
      // none (a carrier held off on its way never got a second try).
      if (walk == 1 && !known[who] && kills[who] == fell[who]) at[who] = origin[who], known[who] = originKnown[who];
      WalkTo(target, interact, dx, dy, user ? done : nullptr, who, done);
      if (HasFatalFailure()) return false;
      if (WaitFor(done, waitMs)) return true;
    }
    return false;
  }
  // The client whose player took the last pickup of the kind, or -1.
  int Carrier(const std::string& kind) const {
    if (kind.empty()) return -1;
    const std::vector<std::string> lines = ServerLogHere();
    const std::string marker = "Player(id:", taken = ") of Type " + kind + ".";
    for (auto l = lines.rbegin(); l != lines.rend(); ++l) {
      const size_t at = l->find(marker);
      if (at == std::string::npos || l->find(taken) == std::string::npos) continue;
      const int id = std::atoi(l->c_str() + at + marker.size());
      for (size_t i = 0; i < clients.size(); ++i)
        if (ClientId(clients[i]) == id) return int(i);
      return -1;
    }
    return -1;
  }
  // On an objective map the fallen stay down until the living hold
  // "interact" at the spawn chamber, which brings back the one who fell
  // first: the living walk there first, and the fallen comes back there.
  // On a wave map the fallen come back at the next clear: the living leave
  // by the exit alone rather than cross the fight to the chamber.
  void ReviveTheFallen() {
    Rearm();
    if (ServerCount("Syncing flag \"wave.number\"") > 0) return;
    for (size_t i = 0; i < clients.size(); ++i) {
      if (!fallen[i] || fallen[1 - i]) continue;
      const int id = ClientId(clients[i]);
      auto back = [&] { return AtTheChamber(id) > checkpoints[i]; };
      TPoint centre, spawn;
      ASSERT_TRUE(map.Centre("chamber", centre) && map.ChamberSpawn("chamber", spawn)) << "no spawn chamber";
      // The chamber brings back nobody dead for less than ten seconds.
      std::this_thread::sleep_until(fellAt[i] + std::chrono::milliseconds(10500));
      // A walker nobody saw arrive is often still by the fight it left: the
      // second walk starts from there, not from the chamber (see Reach).
      const size_t walker = 1 - i;
      const TPoint origin = at[walker];
      const bool originKnown = known[walker];
      for (int tries = 0; tries < 3 && !back() && !Restarted(); ++tries) {
        if (tries == 1 && !known[walker]) at[walker] = origin, known[walker] = originKnown;
        WalkTo("chamber", true, spawn.x - centre.x, spawn.y - centre.y, back, walker);
        if (HasFatalFailure()) return;
        WaitFor(back, 3000);
      }
      if (Restarted()) return;
      ASSERT_TRUE(back()) << "player " << i << " was never brought back at the chamber";
      ASSERT_TRUE(WaitFor([&] { return Rearm(), !fallen[i]; }, 15000)) << "player " << i << " came back unarmed";
    }
  }
  // The id the server gave the last object of the kind it made (and sent
  // to the clients): a map's objects are made as it loads, before the
  // lines counted since the team arrived.
  int Created(const std::string& kind) const {
    const std::string marker = "Sending object creation " + kind + " with UID ";
    const std::vector<std::string> lines = ServerLog();
    for (auto l = lines.rbegin(); l != lines.rend(); ++l)
      if (const size_t at = l->find(marker); at != std::string::npos) return std::atoi(l->c_str() + at + marker.size());
    return -1;
  }
  // What the server says as the named trigger fires (another trigger on
  // the way, a valve or a checkpoint, says it with its own number).
  std::string Fired(const std::string& trigger) const {
    return "Trigger " + std::to_string(map.NetworkId(trigger)) + " fired.";
  }
  std::function<bool()> Said(const std::string& text, int count) const {
    return [this, text, count] { return ServerCount(text) >= count; };
  }
  // The whole team fell: the server began the map again (see PlayFrom).
  bool Restarted() const { return Changes(here) > restarts; }
  // The server's changes to the map: named by its location when the server
  // began on it, by its name when an exit led to it.
  int Changes(const std::string& name) const {
    return ServerCount("Changing map to " + Location(name) + "...") + ServerCount("Changing map to " + name + "...");
  }
  // An objective map's goals in turn: each reached (see Reach) once the
  // server says `said` `count` times. One missed fails the test, unless the
  // map began again (the team fell); false then too.
  struct TGoalStep {
    const char* target;
    bool interact;
    float dx, dy;
    std::string said;
    int count;
    bool user;
    const char* carried;
    const char* missed;
  };
  bool Goals(const std::vector<TGoalStep>& steps) {
    for (const TGoalStep& g : steps) {
      if (Reach(g.target, g.interact, g.dx, g.dy, Said(g.said, g.count), g.user, g.carried)) continue;
      if (!Restarted()) [&] { FAIL() << g.missed; }();
      return false;
    }
    return true;
  }
  void PlayTheRooftops() {
    if (!Goals({{"beacon", true, 0, 24, "interacted with object", 1, true, "", "the beacon was never lit"},
                {"helipad pad", false, 0, 0, Fired("helipad pad"), 1, false, "", "the helipad never fired"}}))
      return;
    LeaveBy("lab");
  }
  // Either player may carry a card: its carrier opens its door.
  void PlayTheLaboratory() {
    if (!Goals({{"red card", false, 0, 0, "of Type TKeycardPickup.", 1, false, "", "no red card"},
                {"red ward door", true, 0, -24, "interacted with object", 1, true, "TKeycardPickup",
                 "the red ward stayed shut"},
                {"green card", false, 0, 0, "of Type TKeycardPickup.", 2, false, "", "no green card"},
                {"green ward door", true, 0, -24, "interacted with object", 2, true, "TKeycardPickup",
                 "the green ward stayed shut"},
                // The chest itself: the pickups on its stand are used by
                // "interact" as well.
                {"cold store", true, 0, 24, "interacted with object " + std::to_string(Created("TChest")) + " at", 1,
                 true, "", "the cold store was never searched"}}))
      return;
    // The Butcher drops as the team comes into the south ward: the team
    // walks up to where it drops and the aim bots put it down, which opens
    // the exit.
    auto down = [&] { return ServerCount("Killed boss zombie(id:") > 0 || Restarted(); };
    if (!Reach("the butcher", false, -64, 0, down, false, "", 30000) || Restarted()) {
      if (!Restarted()) [&] { FAIL() << "the Butcher was never put down"; }();
      return;
    }
    LeaveBy("hub");
  }

  // The yard's gathering place from its exit: the warehouse's south-east corner.
  static constexpr TPoint kYardCorner = {40, 80};
  // How long before a walk's end "interact" is held: the last 48 pixels.
  static constexpr int kInteractMs = 800;
  // How long the player using an object goes on towards it at most.
  static constexpr int kPushOnMs = 6000;

  TCampaignMap map;
  TCameraReadout camera;
  TPoint at[2];
  bool known[2] = {};  // whether at[i] was read from the view
  // Each client's deaths on this map, whether it is down, and what the
  // logs held when it fell.
  int kills[2] = {}, checkpoints[2] = {}, aimBotSince[2] = {};
  Clock::time_point fellAt[2], gunsChecked;
  bool fallen[2] = {};
  size_t mark = 0;          // the server's log lines before this map
  int loadsBefore[2] = {};  // each client's map loads before the exit
  int loadsHere[2] = {};    // and when this map was in play
  std::string here;         // the map in play
  int restarts = 0;         // the server's changes to it since, when it was
};

// Each play map as two players play it from its start: its start in play
// against its picture, a wave map held until the third wave comes, an
// objective map's goals walked, and its exit taking the team on to the
// next map.
class CoopMatchCampaignPlayed : public CoopMatchCampaign {
 protected:
  void PlayTheMap(const std::string& name) {
    struct TStage {
      const char* map;
      bool briefing;
      std::function<void()> play;
    };
    const TStage stages[] = {{"yard", false, [this] { PlayTheYard(); }},
                             {"sewers", true, [this] { PlayTheSewers(); }},
                             {"foundry", false, [this] { PlayTheFoundry(); }},
                             {"rooftops", true, [this] { PlayTheRooftops(); }},
                             {"lab", true, [this] { PlayTheLaboratory(); }}};
    const TStage* stage = nullptr;
    for (const TStage& s : stages)
      if (s.map == name) stage = &s;
    ASSERT_TRUE(stage) << name;
    Begin(stage->map, stage->briefing);
    if (HasFatalFailure()) return;
    CompareTheStart(stage->map);
    stage->play();
    if (HasFatalFailure()) return;
    // An objective map the whole team fell on begins again, once: each
    // loads it again and reads its briefing.
    if (stage->briefing && Restarted()) {
      Mark(std::string("the team fell on ") + stage->map + "; it begins again");
      for (size_t i = 0; i < clients.size(); ++i) loadsBefore[i] = loadsHere[i];
      Arrive(stage->map, stage->briefing);
      if (HasFatalFailure()) return;
      stage->play();
      if (HasFatalFailure()) return;
      ASSERT_FALSE(Restarted()) << "the team fell twice on " << stage->map;
    }
    EXPECT_EQ(Errors(), "");
  }
};

TEST_F(CoopMatchCampaignPlayed, TheFreightYard) { PlayTheMap("yard"); }
TEST_F(CoopMatchCampaignPlayed, TheSewers) { PlayTheMap("sewers"); }
TEST_F(CoopMatchCampaignPlayed, TheFoundry) { PlayTheMap("foundry"); }
TEST_F(CoopMatchCampaignPlayed, TheRooftops) { PlayTheMap("rooftops"); }
TEST_F(CoopMatchCampaignPlayed, TheLaboratory) { PlayTheMap("lab"); }

// The hub as two players meet it when they join: the start in play, with
// its floor arrows, lamps and the way to the first map. Then its corners:
// each player walks one chain of them (the west store room's; the hall's
// depot quick match and the east store room's), opens each screen with
// "interact", and each is compared with its reference picture and closed.
TEST_F(CoopMatchCampaign, TheHubsStartInPlayAndItsCornersOpenTheirScreens) {
  Begin("hub", false);
  if (HasFatalFailure()) return;
  CompareTheStart("hub");
  const std::vector<TCornerWalk>* chains[2] = {&kHubWestCorners, &kHubEastCorners};
  // Each move held as long as the longest it takes from any start or stop.
  std::vector<std::vector<THold>> holds[2];
  for (int chain = 0; chain < 2; ++chain) {
    std::vector<TPoint> from(4);
    for (int id = 0; id < 4; ++id) ASSERT_TRUE(map.Start(id, from[size_t(id)]));
    for (const TCornerWalk& corner : *chains[chain]) {
      std::vector<THold> longest;
      for (TPoint& p : from) {
        const std::vector<THold> h = map.Anchored(p, corner.legs);
        ASSERT_EQ(h.size(), corner.legs.size()) << corner.trigger;
        if (longest.empty()) longest = h;
        for (size_t i = 0; i < h.size(); ++i) longest[i].ms = std::max(longest[i].ms, h[i].ms);
        map.FirstEntered(p, corner.into, {corner.trigger});
      }
      holds[chain].push_back(longest);
    }
  }
  const char* out = std::getenv("ROTFALL_CAMPAIGN_SHOTS_OUT");
  auto play = [&](int chain) {
    TClient& c = clients[size_t(chain)];
    c.x->FocusLargestWindow();
    for (size_t i = 0; i < chains[chain]->size(); ++i) {
      const TCornerWalk& corner = (*chains[chain])[i];
      SCOPED_TRACE(corner.trigger);
      // Each move held for about the time it takes an unhurt avatar, and
      // on (a loaded machine's stalled updates walk it less far) until the
      // view has stood still for two looks: the avatar is against the wall
      // (one still look may be a stalled frame). A step moves the view or,
      // where the view stops at the map's edge, the avatar's picture.
      for (const THold& h : holds[chain][i]) {
        for (char k : h.keys) c.x->Key(std::string(1, k), true);
        Sleep(h.ms * 4 / 5);
        PixmapRef last = MapView(*c.Window());
        for (int look = 0, still = 0; look < 40 + h.ms / 200 && still < 2; ++look) {
          Sleep(200);
          PixmapRef now = MapView(*c.Window());
          still = Changed(*last, *now) < 0.005 ? still + 1 : 0;
          last = now;
        }
        for (char k : h.keys) c.x->Key(std::string(1, k), false);
      }
      // The last move with "interact" held until the screen opens (which
      // stops the avatar); standing in the trigger, a press opens it too.
      // A screen's black band covers the HUD's score.
      auto opened = [&] {
        PixmapRef now = c.Window();
        return now && !ScoreShown(c, *now);
      };
      const std::string keys = std::string("e") + corner.into;
      for (char k : keys) c.x->Key(std::string(1, k), true);
      WaitFor(opened, 15000);
      for (char k : keys) c.x->Key(std::string(1, k), false);
      std::string name = corner.trigger;
      std::replace(name.begin(), name.end(), ' ', '_');
      ASSERT_TRUE(PressUntil(c, "e", opened, 3)) << "no screen";
      DebugShot(c, name + "-opened");
      PixmapRef screen = Settled(c);
      DebugShot(c, name + "-settled");
      ASSERT_TRUE(screen);
      ExpectLikeReference(Shrunk(c, *screen), "tests/e2e/campaign/hub_" + name + ".png", 0.1,
                          out ? std::string(out) + "/hub_" + name + ".png" : "");
      ASSERT_TRUE(PressUntil(c, "Escape", [&] {
        PixmapRef w = c.Window();
        return w && ScoreShown(c, *w) && HealthBarShown(c, *w);
      })) << "the screen did not close";
    }
  };
  std::thread east(play, 1);
  play(0);
  east.join();
  EXPECT_EQ(Errors(), "");
}

}  // namespace

namespace {

// The walks the matches play, on the staged maps: every goal has a way from
// both players' starts that the walk can play without a look at the screen,
// and where "interact" is held (the last 48 pixels, more for a hurt avatar)
// no way to another map takes it (the yard's way back to the hub lies by
// the warehouse's conveyor). A change to a map that breaks a match's walk
// shows here in a second.
TEST(CampaignWalks, EveryGoalOfTheMatchesHasAWay) {
  const std::string staged = fixtures::StagedGame();
  if (!std::filesystem::is_regular_file(staged + "/data/game.dat")) GTEST_SKIP() << "the game is not staged";
  struct TGoal {
    std::string name;
    float dx = 0, dy = 0;
    bool opens = false;  // bought or opened on the way: walked through after
  };
  const std::vector<std::pair<std::string, std::vector<TGoal>>> walks = {
      {"yard", {{"exit", 40, 80}, {"exit"}}},
      {"sewers",
       {{"sluice key"}, {"sluice lock"}, {"blue card"}, {"pump room door", 0, -24}, {"outfall"}, {"exit"}}},
      {"foundry", {{"exit"}}},
      {"rooftops", {{"beacon", 0, 24}, {"helipad pad"}, {"exit"}}},
      {"lab",
       {{"red card"}, {"red ward door", 0, -24}, {"green card"}, {"green ward door", 0, -24}, {"cold store", 0, 24},
        {"the butcher", -64, 0}, {"exit"}}},
  };
  // Goals the matches walk to with "interact" held.
  const std::set<std::string> used = {"sluice lock", "pump room door", "beacon",    "red ward door",
                                      "green ward door", "cold store", "exit"};
  // The places of the last 800 ms for an avatar at 70% of its speed, or more.
  constexpr size_t kInteracting = 72;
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
        std::vector<TPoint> trail;
        // A walk goes on from where the last one ended as well (read off the
        // screen there): a doorway a walk ended in leads on, not back into
        // a corner.
        if (&g != &goals.front()) {
          TPoint from = at;
          EXPECT_FALSE(map.Walk(from, goal, nullptr, true).empty())
              << "player " << id << " has no way on from " << at.x << "," << at.y << " to " << g.name;
          EXPECT_LT(std::hypot(from.x - goal.x, from.y - goal.y), 24.0f)
              << "player " << id << " walks on from " << at.x << "," << at.y << " away from " << g.name;
        }
        EXPECT_FALSE(map.Walk(at, goal, &trail).empty()) << "player " << id << " has no way to " << g.name;
        if (used.count(g.name)) {
          for (size_t k = trail.size() > kInteracting ? trail.size() - kInteracting : 0; k < trail.size(); ++k)
            EXPECT_FALSE(map.ByAWayOut(trail[k])) << "player " << id << " holds interact by a way out at " << trail[k].x
                                                  << "," << trail[k].y << " on the way to " << g.name;
        }
        EXPECT_LT(std::hypot(at.x - goal.x, at.y - goal.y), 24.0f) << "player " << id << " ends away from " << g.name;
        if (g.opens) map.Open(g.name);
      }
    }
  }
}

}  // namespace

namespace {

// The hub's walk to the depot's quick-match trigger, from each of the four
// starts: it never enters the tutorial's message (which holds the player)
// nor another quick-match trigger, and the depot's is the first trigger the
// last move meets. The anchored moves end in the same place from every start.
TEST(CampaignWalks, TheHubsWalkReachesTheDepotsQuickMatchFromEveryStart) {
  const std::string staged = fixtures::StagedGame();
  if (!std::filesystem::is_regular_file(staged + "/data/game.dat")) GTEST_SKIP() << "the game is not staged";
  TCampaignMap map;
  std::string error;
  ASSERT_TRUE(map.Load(staged + "/data/game.dat", "pak::Bin\\Maps\\hub.map", error)) << error;
  const std::vector<std::string> triggers = {"quick match yard", "quick match sewers", "quick match foundry",
                                             "quick match rooftops", "quick match lab", "quick match depot",
                                             "quick match vault", "quick match outpost", "loadout corner",
                                             "statistics corner", "achievements corner", "join corner", "host corner"};
  TPoint first;
  for (int id = 0; id < 4; ++id) {
    SCOPED_TRACE("start " + std::to_string(id + 1));
    TPoint at;
    ASSERT_TRUE(map.Start(id, at));
    std::vector<TPoint> trail;
    EXPECT_FALSE(map.Anchored(at, kHubToTheDepotCorner, &trail).empty());
    for (const TPoint& p : trail)
      ASSERT_FALSE(map.Inside("first steps", p)) << "the message stops the walk at " << p.x << "," << p.y;
    if (id == 0) first = at;
    EXPECT_EQ(at.x, first.x);
    EXPECT_EQ(at.y, first.y);
    EXPECT_EQ(map.FirstEntered(at, kHubIntoTheDepotCorner, triggers), "quick match depot") << at.x << "," << at.y;
  }
}

}  // namespace

namespace {

// The hub's corner walks the start-in-play match plays, one player on each
// chain, from each of the four starts and from every place in a corner
// where its screen may stop the avatar: every move that ends against a
// wall ends in one place, the last move's first trigger is the corner's
// (and it walks well inside, not past an edge), "interact" is never held
// within reach of a way to another map (which would take the match
// there), and the tutorial's message is never entered. No menu or
// quick-match trigger lies within a way's reach.
TEST(CampaignWalks, TheHubsCornerWalksMeetTheirTriggersFromEveryStart) {
  const std::string staged = fixtures::StagedGame();
  if (!std::filesystem::is_regular_file(staged + "/data/game.dat")) GTEST_SKIP() << "the game is not staged";
  TCampaignMap map;
  std::string error;
  ASSERT_TRUE(map.Load(staged + "/data/game.dat", "pak::Bin\\Maps\\hub.map", error)) << error;
  struct TWay {
    TPoint at;
    float reach = 0;
  };
  std::vector<std::string> triggers = {"first steps"};
  std::vector<TWay> ways;
  EntityList.ForEach([&](const EntityRef& e) {
    const std::string type = e->GetType().Name();
    if (type == "TMenuTrigger" || type == "TStartGameTrigger") triggers.push_back(e->Name);
    if (type != "TMapChangeTrigger") return;
    TWay w;
    ASSERT_TRUE(map.Centre(e->Name, w.at));
    w.reach = float(e->GetType().FindField("InteractRadius")->GetLong(*e));
    ways.push_back(w);
  });
  ASSERT_FALSE(ways.empty());
  auto withinReach = [&](const TPoint& p) {
    return std::any_of(ways.begin(), ways.end(),
                       [&](const TWay& w) { return std::hypot(p.x - w.at.x, p.y - w.at.y) <= w.reach + 4; });
  };
  // Every place where the avatar stands in a trigger is out of every way's reach.
  for (const std::string& name : triggers) {
    if (name == "first steps") continue;
    EntityRef e = TEntity::EntityByName(name);
    ASSERT_TRUE(e);
    const float l = e->X + e->CollisionBoxX, t = e->Y + e->CollisionBoxY;
    for (const TWay& w : ways) {
      const float nx = std::clamp(w.at.x, l - 5, l + e->CollisionBoxWidth + 5);
      const float ny = std::clamp(w.at.y, t - 7, t + e->CollisionBoxHeight + 7);
      EXPECT_GT(std::hypot(nx - w.at.x, ny - w.at.y), w.reach) << name << " is within a way's reach";
    }
  }
  for (const auto* chain : {&kHubWestCorners, &kHubEastCorners}) {
    std::vector<TPoint> starts(4);
    for (int id = 0; id < 4; ++id) ASSERT_TRUE(map.Start(id, starts[size_t(id)]));
    for (const TCornerWalk& corner : *chain) {
      SCOPED_TRACE(corner.trigger);
      std::vector<TPoint> ends, stops;
      for (TPoint at : starts) {
        std::vector<TPoint> trail;
        map.Anchored(at, corner.legs, &trail);
        for (const TPoint& p : trail) ASSERT_FALSE(map.Inside("first steps", p)) << p.x << "," << p.y;
        ends.push_back(at);
        EXPECT_EQ(at.x, ends[0].x);
        EXPECT_EQ(at.y, ends[0].y);
        trail.clear();
        const TPoint from = at;
        EXPECT_EQ(map.FirstEntered(at, corner.into, triggers, &trail), corner.trigger) << from.x << "," << from.y;
        for (const TPoint& p : trail) ASSERT_FALSE(withinReach(p)) << "interact held by a way at " << p.x << "," << p.y;
        // Well inside: the move goes on in the trigger for a while.
        TPoint on = at;
        std::vector<TPoint> further;
        map.Anchored(on, {corner.into}, &further);
        size_t inside = 0;
        while (inside < further.size() && map.Inside(corner.trigger, further[inside])) ++inside;
        EXPECT_GE(inside, 12u) << "the move only grazes " << corner.trigger;
        // The avatar stops a few updates late.
        for (size_t k = 0; k < 4 && k < further.size(); ++k) stops.push_back(further[k]);
        stops.push_back(at);
      }
      starts = stops;
    }
  }
}

}  // namespace

namespace {

// A world of blotches seen through a camera at (cx, cy), with the HUD's
// score band drawn over it where the screen keeps it; `stripes` draws a
// grating that repeats every four pixels down and never across.
TView Seen(int cx, int cy, bool stripes) {
  TView v;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      const int wx = x + cx, wy = y + cy;
      uint32_t shade = stripes ? (wy % 4 < 2 ? 40u : 200u) : (uint32_t(wx * 7919 ^ wy * 104729) * 2654435761u) >> 24;
      if (y < 12) shade = 255;
      v.p[size_t(y * 320 + x)] = 0xFF000000u | shade << 16 | shade << 8 | shade;
    }
  return v;
}

}  // namespace

TEST(CampaignWalks, TheCamerasMoveIsReadFromTwoLooksOrNotAtAll) {
  struct TCase {
    const char* what;
    int dx, dy;
    bool stripes;
    bool told;  // whether the look tells the move
  };
  const TCase cases[] = {
      {"still", 0, 0, false, true},
      {"a step right and up", 3, -2, false, true},
      {"a long step left", -6, 0, false, true},
      {"down from a guess of up", 0, 4, false, true},
      {"a grating that repeats", 0, 2, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TView before = Seen(100, 100, c.stripes), after = Seen(100 + c.dx, 100 + c.dy, c.stripes);
    const int guess = c.dy > 0 ? -2 : 0;
    const TViewShift s = ViewShift(before, after, 0, guess, 7);
    if (!c.told) {
      EXPECT_EQ(s.agree, 0);
      continue;
    }
    EXPECT_EQ(s.dx, c.dx);
    EXPECT_EQ(s.dy, c.dy);
    EXPECT_GT(s.agree, 0.9);
  }
}
