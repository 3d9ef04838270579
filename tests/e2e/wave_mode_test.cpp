// The wave mode played by the shipped programs: a dedicated server on the
// depot, whose two zombie zones run the waves, and two clients (the match of
// support/MatchPrograms). What the server's script did is read from the
// flags it syncs to the clients ("Syncing flag ..." in its log), what the
// players see from their screens: the wave's HUD text under the score box
// and the team's death screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/MatchPrograms.h"

namespace {

using namespace fixtures;

class CoopMatchWaves : public MatchPrograms {
 protected:
  // Both players join, one after the other; the second may come after the
  // map's spawn time and then waits for the next start.
  void JoinBoth() {
    JoinTwoPlayers();
    if (HasFatalFailure()) return;
    Sleep(2000);
  }

  // The server's log since it last began loading the map: the match as it
  // is now (the second join, and a restart, load the map again).
  std::vector<std::string> SinceTheLastLoad() const {
    std::vector<std::string> lines = ServerLog();
    for (size_t i = lines.size(); i-- > 0;)
      if (lines[i].find("Unloading map...") != std::string::npos) return {lines.begin() + long(i), lines.end()};
    return lines;
  }
  // The server's log has wave 1 begun before the last client connected.
  bool JoinedMidWave() const {
    const std::vector<std::string> lines = ServerLog();
    size_t began = lines.size(), joined = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (began == lines.size() && lines[i].find("Syncing flag \"wave.phase\" To \"1\".") != std::string::npos) began = i;
      if (lines[i].find(" connected from ") != std::string::npos) joined = i;
    }
    return began < joined;
  }
  // How often the server synced a wave flag ("number", "phase") to value.
  int Synced(const std::string& flag, const std::string& value) const {
    return CountContaining(SinceTheLastLoad(), "Syncing flag \"wave." + flag + "\" To \"" + value + "\".");
  }
  // The most zombies that walked at once in this wave 1 with its quota of
  // 8, from the server's log: those created less those gone, which the
  // wave's count ("wave.left", still to come or walking) has lost.
  int MostAtOnce() const {
    constexpr int kQuota = 8;
    const std::string left = "Syncing flag \"wave.left\" To \"";
    int created = 0, stillToCome = kQuota, most = 0;
    for (const std::string& line : SinceTheLastLoad()) {
      if (line.find("Sending object creation TZombie ") != std::string::npos) ++created;
      else if (const size_t at = line.find(left); at != std::string::npos)
        stillToCome = std::atoi(line.c_str() + at + left.size());
      else
        continue;
      most = std::max(most, stillToCome - kQuota + created);
    }
    return most;
  }

  // The width (virtual pixels) of the box of the mode's HUD text, under the
  // score box in the middle of the top of the screen; both have red frames,
  // so the longest red run in the rows below the score box's frame is the
  // text box's bottom edge. 0 when there is no text.
  static int HudTextWidth(const TClient& c, const TPixmap& w) {
    int longest = 0;
    for (int y = 16; y < 26; ++y)
      for (int x = 20, run = 0; x < 300; ++x) {
        const uint32_t p = c.Virtual(w, x, y);
        const bool red = (p >> 16 & 255) > 170 && (p >> 8 & 255) < 70 && (p & 255) < 70;
        run = red ? run + 1 : 0;
        longest = std::max(longest, run);
      }
    return longest;
  }
  // "Wave N (K left)" is short; the texts between waves ("Get ready: the
  // dead are coming ...", "Wave N cleared! ...", "Game over: ...") are long.
  static bool ShowsAWave(const TClient& c, const TPixmap& w) {
    const int width = HudTextWidth(c, w);
    return width > 40 && width < 110;
  }
  bool BothShowAWave() {
    for (TClient& c : clients) {
      PixmapRef w = c.Window();
      if (!w || !ShowsAWave(c, *w)) return false;
    }
    return true;
  }

  // The team's death screen: no health bar and, in the middle of the dimmed
  // view, the outlined white "Your Team Is Dead" ("You Are Dead", while
  // the other lives, is narrower) over the restart's line.
  static bool ShowsTheTeamDead(const TClient& c, const TPixmap& w) {
    if (HealthBarShown(c, w)) return false;
    int left = 320, right = -1;
    for (int y = 60; y < 74; ++y)
      for (int x = 40; x < 280; ++x) {
        const uint32_t p = c.Virtual(w, x, y);
        if ((p >> 16 & 255) > 220 && (p >> 8 & 255) > 220 && (p & 255) > 220) left = std::min(left, x), right = std::max(right, x);
      }
    return right - left > 105;
  }
};

// Wave 1 begins with its HUD text, on the second player's too, who joined
// while it ran; F12 does nothing for these players; with the hall door
// open the zombies kill the team (a second player who joined after the
// map's spawn time waits for the next start, so counts as dead), both
// clients show the team's death screen, and the server's restart begins
// wave 1 again for both, with its HUD text on both and its zombies up to
// the curve's cap.
TEST_F(CoopMatchWaves, TheTeamsDeathRestartsTheMapAtWaveOne) {
  JoinBoth();
  if (HasFatalFailure()) return;
  TClient& a = clients[0];
  TClient& b = clients[1];
  ASSERT_TRUE(WaitFor([&] { return Synced("number", "1") > 0 && Synced("phase", "1") > 0; }, 60000))
      << "wave 1 never began";
  // The second player came while wave 1 ran (making a profile takes longer
  // than the first wave's wait) and sees its text too.
  EXPECT_TRUE(JoinedMidWave()) << "the second player joined before wave 1 began";
  EXPECT_TRUE(WaitFor([&] { return BothShowAWave(); }, 10000)) << "no wave text on both HUDs";
  for (TClient& c : clients) DebugShot(c, "wave1");
  // These players are no developers: F12 leaves the aim bot off.
  a.x->FocusLargestWindow();
  a.x->Tap("F12", 80);
  Sleep(1500);
  EXPECT_EQ(AimBotLines(a), 0) << "the aim bot switched for a player outside the \"DEVELOPER\" group";

  // The door open and the players still, the zombies come through.
  const int unloads = CountContaining(ServerLog(), "Unloading map...");
  OpenTheHallAndStandBack(a, b);
  bool seen[2] = {false, false};
  ASSERT_TRUE(WaitFor(
      [&] {
        for (int i = 0; i < 2; ++i)
          if (PixmapRef w = clients[i].Window(); w && ShowsTheTeamDead(clients[i], *w)) {
            if (!seen[i]) DebugShot(clients[i], "team-dead");
            seen[i] = true;
          }
        return CountContaining(ServerLog(), "Unloading map...") > unloads;
      },
      240000))
      << "the team was never killed, or the server never restarted the map";
  EXPECT_TRUE(seen[0] && seen[1]) << "the death screen did not show on both clients";
  EXPECT_GT(CountContaining(ServerLog(), "Syncing flag \"wave.phase\" To \"3\"."), 0)
      << "the script never saw the team dead";

  // The restarted map spawns both and begins at wave 1.
  for (TClient& c : clients)
    ASSERT_TRUE(WaitFor(
        [&] {
          PixmapRef w = c.Window();
          return w && HealthBarShown(c, *w);
        },
        90000))
        << c.x->Name() << ": not spawned after the restart";
  ASSERT_TRUE(WaitFor([&] { return Synced("number", "1") > 0 && Synced("phase", "1") > 0; }, 30000))
      << "the restart did not begin wave 1";
  EXPECT_TRUE(WaitFor([&] { return BothShowAWave(); }, 10000)) << "no wave text on both HUDs";
  for (TClient& c : clients) DebugShot(c, "wave1-again");

  // Two players raise the curve's level 1 to 1.5: 3 x 1.75 zombies at once.
  // The hall door is shut again: none dies, though one seen at the door and
  // then lost from view is taken away and the zones make another.
  constexpr int kCap = 5;
  EXPECT_TRUE(WaitFor([&] { return MostAtOnce() >= kCap; }, 120000)) << "the zones stopped short of the cap";
  Sleep(12000);  // three of the zones' tries
  EXPECT_EQ(MostAtOnce(), kCap) << "more zombies at once than the cap";
}

// Both players, developers, switch on the aim bot and hold the bay (the
// pistol never runs dry) against the zombies coming through the hall door;
// when the last of wave 1 is down the HUDs say so and wave 2 follows.
TEST_F(CoopMatchWaves, WaveTwoFollowsWhenWaveOneIsCleared) {
  JoinTwoDevelopers();
  if (HasFatalFailure()) return;
  Sleep(2000);
  TClient& a = clients[0];
  TClient& b = clients[1];
  ASSERT_TRUE(WaitFor([&] { return Synced("phase", "1") > 0; }, 30000)) << "wave 1 never began";
  OpenTheHallAndStandBack(a, b);
  int restarts = CountContaining(ServerLog(), "Unloading map...");
  // A new avatar (after the team's death restarts the map) has its aim bot off.
  int since[2] = {AimBotLines(a), AimBotLines(b)};
  bool on[2] = {false, false};
  ASSERT_TRUE(WaitFor(
      [&] {
        if (const int now = CountContaining(ServerLog(), "Unloading map..."); now > restarts) {
          restarts = now;
          Sleep(4000);  // both load the map again and respawn
          OpenTheHallAndStandBack(a, b);
          for (int i = 0; i < 2; ++i) since[i] = AimBotLines(clients[i]), on[i] = false;
        }
        for (int i = 0; i < 2; ++i)
          if (!on[i]) on[i] = SwitchOnTheAimBot(clients[i], since[i]);
        return Synced("phase", "2") > 0;
      },
      300000))
      << "wave 1 was never cleared";
  EXPECT_TRUE(on[0] || on[1]) << "no aim bot came on";
  EXPECT_TRUE(WaitFor([&] { return Synced("number", "2") > 0 && Synced("phase", "1") > 1; }, 20000)) << "no wave 2";
  EXPECT_TRUE(WaitFor([&] { return BothShowAWave(); }, 10000)) << "no wave text for wave 2";
  for (TClient& c : clients) DebugShot(c, "wave2");
}

}  // namespace
