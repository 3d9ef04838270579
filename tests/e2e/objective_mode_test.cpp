// The objective mode played by the shipped programs: a dedicated server
// started on the vault and two clients, driven by keys as players press
// them and read back from their screens and the server's log (see
// support/MatchPrograms.h). Both read the briefing, the objective line
// counts the chest, the key and the lock (whose map script does the
// counting), and the exit the last one opens ends the map.
//
// Where the avatars go: an avatar's feet (its collision box, 10 x 14, from
// 26, 43 of its position) walk the vault's hall (tiles 1-20) and vault
// (22-30) of 16 pixels; the inner wall (tile 21) is open only at rows 9-11.
// Held keys walk the avatars into walls, which put them where the objects
// are; from there short steps reach them. Walking speed varies with the
// machine's load, so every hold is long enough to end at its wall.
#include "support/MatchPrograms.h"

using namespace fixtures;

namespace {

const char* const kVault = "pak::Bin\\Maps\\vault.map";
const char* const kHub = "pak::Bin\\Maps\\hub.map";

class CoopMatchObjectives : public MatchPrograms {
 protected:
  // Both players joined the server, which runs the vault. They are
  // developers: once the lock wakes the dead, their aim bots keep them
  // alive on the way out however slowly a loaded machine walks them.
  void StartOnTheVault() {
    JoinTwoDevelopers(kVault);
  }

  // The objective line under the score counter, which the mode draws in red.
  static PixmapRef ObjectiveLine(const TPixmap& w) { return Cut(w, 100 * kScale, 10 * kScale, 120 * kScale, 14 * kScale); }
  static bool Red(uint32_t q) { return (q >> 16 & 255) > 180 && (q >> 8 & 255) < 60 && (q & 255) < 60; }
  static int RedPixels(const TPixmap& p) {
    int n = 0;
    for (int y = 0; y < p.Height(); ++y)
      for (int x = 0; x < p.Width(); ++x) n += Red(p.ReadPixel(x, y)) ? 1 : 0;
    return n;
  }
  // Pixels of the red text that differ between two looks at the line (the
  // map behind it may move).
  static int RedChanged(const TPixmap& a, const TPixmap& b) {
    int n = 0;
    for (int y = 0; y < a.Height(); ++y)
      for (int x = 0; x < a.Width(); ++x) n += Red(a.ReadPixel(x, y)) != Red(b.ReadPixel(x, y)) ? 1 : 0;
    return n;
  }
  // The map between the cut-scene's bars, above the message box.
  static PixmapRef Scene(const TPixmap& w) { return Cut(w, 0, 30 * kScale, kWindowW, 120 * kScale); }
  // The unique id the server gave the map's object of that class.
  std::string ObjectUID(const std::string& kind) const {
    const std::string marker = "Sending object creation " + kind + " with UID ";
    std::string id;
    for (const std::string& line : ServerLog())
      if (const size_t at = line.find(marker); at != std::string::npos)
        id = line.substr(at + marker.size(), line.find(' ', at + marker.size()) - at - marker.size());
    return id;
  }
  // The server let a player use the object.
  bool Used(const std::string& uid) const {
    return !uid.empty() && CountContaining(ServerLog(), "interacted with object " + uid + " ") > 0;
  }
  static void Hold(TClient& c, const std::string& keys, int ms) {
    c.x->FocusLargestWindow();
    for (size_t i = 0; i < keys.size(); ++i) c.x->Key(std::string(1, keys[i]), true);
    Sleep(ms);
    for (size_t i = 0; i < keys.size(); ++i) c.x->Key(std::string(1, keys[i]), false);
  }
};

TEST_F(CoopMatchObjectives, TheVaultIsPlayedFromTheBriefingToItsExit) {
  StartOnTheVault();
  if (HasFatalFailure()) return;
  TClient& a = clients[0];
  TClient& b = clients[1];

  // The briefing: a message box in a cut-scene on both, and nobody moves
  // while it is open.
  for (TClient* c : {&a, &b})
    EXPECT_TRUE(WaitFor(
        [&] {
          PixmapRef w = c->Window();
          return w && CutsceneBars(*c, *w) && MessageBoxShown(*c, *w);
        },
        60000))
        << c->x->Name() << ": no briefing";
  for (TClient* c : {&a, &b}) DebugShot(*c, "o1-briefing");
  // The chat slides up above the box as it opens: read the scene once it
  // has come to rest.
  PixmapRef still = Scene(*a.Window());
  for (const auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
    Sleep(300);
    PixmapRef now = Scene(*a.Window());
    const bool rest = Changed(*still, *now) < 0.002;
    still = now;
    if (rest) break;
  }
  Hold(b, "d", 1000);
  Sleep(500);
  EXPECT_LT(Changed(*still, *Scene(*a.Window())), 0.002) << "a player walked during the briefing";
  DebugShot(b, "o2-held");
  // "interact" reads it to its end and closes it; the cut-scene ends with it.
  for (TClient* c : {&a, &b})
    ASSERT_TRUE(PressUntil(*c, "e", [&] {
      PixmapRef w = c->Window();
      return w && HealthBarShown(*c, *w);
    })) << c->x->Name() << ": the briefing never closed";
  Sleep(1000);
  for (TClient* c : {&a, &b})
    EXPECT_TRUE(WaitFor([&] { return SwitchOnTheAimBot(*c, 0); }, 15000)) << c->x->Name() << ": no aim bot";
  for (TClient* c : {&a, &b}) DebugShot(*c, "o3-play");

  // The objective list on both: the mode's line under the score counter.
  std::vector<PixmapRef> lines;
  for (TClient* c : {&a, &b}) {
    lines.push_back(ObjectiveLine(*c->Window()));
    EXPECT_GT(RedPixels(*lines.back()), 20) << c->x->Name() << ": no objective line";
  }
  auto progressed = [&] {
    return WaitFor(
        [&] {
          for (size_t i = 0; i < 2; ++i)
            if (RedChanged(*lines[i], *ObjectiveLine(*clients[i].Window())) < 40) return false;
          return true;
        },
        20000);
  };
  auto nextLines = [&] {
    Sleep(4000);  // the notice's box closes by itself
    for (size_t i = 0; i < 2; ++i) lines[i] = ObjectiveLine(*clients[i].Window());
  };

  // The chest first (the lock wakes the vault's dead): the second player
  // walks to the hall's north-east corner, slides down the inner wall and
  // through the opening to the vault's south-east corner, up its east wall
  // and, holding "interact", west along its north wall past the chest
  // (never into it: it is solid); then back east along the north wall and
  // down the east wall to the south-east corner by the exit (a diagonal
  // into the chest would stop there).
  PixmapRef before = Scene(*b.Window());
  const std::string chest = ObjectUID("TChest");
  Hold(b, "w", 7000);
  EXPECT_GT(Changed(*before, *Scene(*b.Window())), 0.01) << "the player is still held";
  Hold(b, "d", 9000);
  Hold(b, "ds", 12000);
  Hold(b, "w", 9000);
  b.x->Key("e", true);
  Hold(b, "a", 3000);
  b.x->Key("e", false);
  ASSERT_TRUE(WaitFor([&] { return Used(chest); }, 5000)) << "the chest was never opened";
  ASSERT_TRUE(progressed()) << "the chest did not count";
  for (TClient* c : {&a, &b}) DebugShot(*c, "o4-chest");
  nextLines();
  // A box still open on a slow client holds the player: "interact" closes
  // it, and the walk is tried again.
  for (int i = 0; i < 4; ++i) {
    PixmapRef at = Scene(*b.Window());
    Hold(b, "d", 5000);
    Hold(b, "s", 9000);
    if (Changed(*at, *Scene(*b.Window())) > 0.01) break;
    Press(b, "e", 1000);
  }

  // The key: the first player walks to the hall's north wall, a step back
  // (in line with the key) and east along it.
  Hold(a, "w", 7000);
  Hold(a, "s", 200);
  Hold(a, "d", 9000);
  ASSERT_TRUE(progressed()) << "the key did not count";
  for (TClient* c : {&a, &b}) DebugShot(*c, "o5-key");
  nextLines();

  // The lock: from the hall's north-east corner the first player, holding
  // "interact", walks south along the inner wall and steps past the lock;
  // where the first walk already took it past (a fast avatar), it steps
  // back north the same way.
  const std::string lock = ObjectUID("TLock");
  auto stepPastTheLock = [&](const char* key, int steps) {
    // Short steps: however fast the avatar walks, several end within reach.
    for (int i = 0; i < steps && !Used(lock); ++i) {
      Hold(a, key, 100);
      WaitFor([&] { return Used(lock); }, 1500);
    }
  };
  a.x->Key("e", true);
  Hold(a, "s", 1800);
  stepPastTheLock("s", 24);
  stepPastTheLock("w", 48);
  a.x->Key("e", false);
  if (!Used(lock)) DebugShot(a, "o6-no-lock");
  ASSERT_TRUE(Used(lock)) << "the lock was never opened";
  // Its map script counts it, and that was the last.
  ASSERT_TRUE(progressed()) << "the lock's script did not run";
  for (TClient* c : {&a, &b}) DebugShot(*c, "o6-lock");
  Sleep(5000);

  // Every objective done, the exit works and ends the map: the first
  // player walks through the opening towards the vault's south-east corner
  // holding "interact" (the dead are up now: no time is lost); sliding east
  // along the south wall passes within reach of the exit, and from the
  // corner steps back reach it too.
  auto ended = [&] { return CountContaining(ServerLog(), std::string("Loading map '") + kHub + "'") > 0; };
  a.x->FocusLargestWindow();
  a.x->Key("e", true);
  a.x->Key("d", true), a.x->Key("s", true);
  WaitFor(ended, 20000);
  a.x->Key("d", false), a.x->Key("s", false);
  for (TClient* c : {&a, &b}) DebugShot(*c, "o7-corner");
  for (int i = 0; i < 10 && !ended(); ++i) {
    Hold(a, "wa", 150);
    WaitFor(ended, 1500);
  }
  a.x->Key("e", false);
  EXPECT_TRUE(WaitFor(ended, 20000)) << "the map did not end; the server loaded the vault "
                                     << CountContaining(ServerLog(), std::string("Loading map '") + kVault + "'")
                                     << " times (more than once: the team died)";
  for (TClient& c : clients)
    EXPECT_TRUE(WaitFor([&] { return CountContaining(c.Log(), std::string("Loading map '") + kHub + "'") > 0; }, 20000))
        << c.x->Name();
}

}  // namespace
