// Each play map's start in play, drawn by the shipped game program as a
// player meets it: one client logs in and hosts the first map ("-map"),
// then each other map in turn from the pause menu's host screen, which
// starts a local server of its own each time. The view between the score
// box and the player's panel (lights, night, weather, overlays, shader
// entities) is compared with tests/content/map_starts/NAME.png, taken a
// moment after the player is in play, the aim held on a fixed point.
//
// To make them again after an intended change, run with
// ROTFALL_MAP_STARTS_OUT=<folder>, look at the pictures and copy them.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Pak.h"
#include "platform/Text.h"
#include "support/MatchPrograms.h"
#include "support/ReferencePicture.h"

using namespace fixtures;

namespace {

class MapStarts : public MatchPrograms {
 protected:
  // The host screen's map choices, in its order: the archive's maps.
  std::vector<std::string> HostedMaps() {
    std::vector<std::string> names;
    PakRef pak = LoadPakFile(staged + "/data/game.dat");
    if (!pak) return names;
    RegisterPakScheme();
    for (const std::string& file : TPakFile::GetFiles("pak::Bin\\Maps\\"))
      if (ToLower(ExtractExt(file)) == "map" && !StripAll(file).empty()) names.push_back(ToLower(StripAll(file)));
    DisposePakFile(*pak);
    return names;
  }

  // The map loaded (by the hosted server and the client) and the player in
  // play, a briefing read to its end with "interact"; false after a failure.
  bool InPlay(TClient& c, const std::string& name, int loadsBefore, bool briefing) {
    const std::string loading = "Loading map 'pak::Bin\\Maps\\" + name + ".map'.";
    if (!WaitFor([&] { return CountContaining(c.Log(), loading) >= loadsBefore + 2; }, 90000)) {
      std::string last = "none";
      for (const std::string& line : c.Log())
        if (line.find("Loading map '") != std::string::npos) last = line;
      ADD_FAILURE() << name << " was never loaded; the last map loaded: " << last;
      return false;
    }
    auto shown = [&] {
      PixmapRef w = c.Window();
      return w && HealthBarShown(c, *w) && !CutsceneBars(c, *w);
    };
    if (!briefing) {
      if (WaitFor(shown, 60000)) return true;
      ADD_FAILURE() << name << ": no health bar";
      return false;
    }
    if (!WaitFor(
            [&] {
              PixmapRef w = c.Window();
              return w && CutsceneBars(c, *w);
            },
            60000)) {
      ADD_FAILURE() << name << ": no briefing";
      return false;
    }
    // Each press turns a page; the player is in play when the bar holds.
    if (WaitFor(
            [&] {
              if (shown() && (Sleep(600), shown())) return true;
              c.x->Tap("e", 80);
              return false;
            },
            40000))
      return true;
    ADD_FAILURE() << name << ": the briefing never closed";
    return false;
  }

  // The start against its picture: the aim held below the player, so the
  // torch points the same way every time. A passing moment (a zombie
  // walking through, a hit's flash) can cover the view: the closest of a
  // few looks counts, and a failing one is kept in the build folder.
  void CompareTheStart(TClient& c, const std::string& name) {
    c.x->MoveTo(c.left + kWindowW / 2, c.top + kWindowH - 60);
    PixmapRef want = LoadReferencePicture("tests/content/map_starts/" + name + ".png");
    ASSERT_TRUE(want) << name << " has no picture";
    PixmapRef best;
    double bestMismatch = 2;
    for (int look = 0; look < 5 && bestMismatch >= 0.1; ++look) {
      Sleep(1000);
      PixmapRef w = c.Window();
      ASSERT_TRUE(w);
      PixmapRef view = TPixmap::Create(320, 130);
      for (int y = 50; y < 180; ++y)
        for (int x = 0; x < 320; ++x) view->WritePixel(x, y - 50, c.Virtual(*w, x, y));
      const double mismatch = PixelMismatch(*view, *want);
      if (mismatch < bestMismatch) best = view, bestMismatch = mismatch;
    }
    if (const char* out = std::getenv("ROTFALL_MAP_STARTS_OUT")) SavePictureFile(*best, std::string(out) + "/" + name + ".png");
    if (bestMismatch >= 0.1) {
      const std::string kept = std::string(ROTFALL_BINARY_DIR) + "/map_start_" + name + ".png";
      SavePictureFile(*best, kept);
      ADD_FAILURE() << name << ": " << bestMismatch << " of the view differs from its picture; the closest look is " << kept;
    }
  }

  // Presses key and waits until the screen changed (a menu opened), then
  // for the menu's fade-in, before it takes keys.
  static void Open(TClient& c, const std::string& key) {
    PixmapRef before = c.Window();
    Press(c, key, 0);
    WaitFor([&] { return before && Changed(*before, *c.Window()) > 0.1; }, 5000);
    Sleep(700);
  }

  // The pause menu's "Private Game", the map `steps` choices from the
  // preselected one, "Host".
  void Host(TClient& c, int steps) {
    c.x->FocusLargestWindow();
    Open(c, "Escape");
    // A menu takes one press a frame: each press gets frames of a loaded
    // machine before the next.
    Press(c, "Down", 300);
    Open(c, "space");
    Press(c, "Down", 300);
    Press(c, "Down", 300);
    for (int i = 0; i < std::abs(steps); ++i) Press(c, steps < 0 ? "Left" : "Right", 300);
    for (int i = 0; i < 4; ++i) Press(c, "Down", 300);
    Press(c, "space", 0);
  }
};

TEST_F(MapStarts, EachPlayMapsStartInPlayMatchesItsPicture) {
  struct TStart {
    const char* map;
    bool briefing;
  };
  const TStart starts[] = {{"yard", false}, {"foundry", false}, {"sewers", true}, {"rooftops", true}, {"lab", true}};
  const std::vector<std::string> maps = HostedMaps();
  const auto hub = std::find(maps.begin(), maps.end(), "hub");
  ASSERT_NE(hub, maps.end()) << "the host screen preselects the hub";

  ASSERT_TRUE(master->Account("nico", "pilot7"));
  clientArgs = {"-port", std::to_string(FreeUdpPort()), "-map", std::string("pak::Bin\\Maps\\") + starts[0].map + ".map"};
  TClient& c = StartClient(false);
  LogIn(c, "nico", "pilot7");
  if (HasFatalFailure()) return;
  for (const TStart& start : starts) {
    SCOPED_TRACE(start.map);
    const std::string loading = std::string("Loading map 'pak::Bin\\Maps\\") + start.map + ".map'.";
    const int loads = &start == &starts[0] ? 0 : CountContaining(c.Log(), loading);
    if (&start != &starts[0]) {
      const auto at = std::find(maps.begin(), maps.end(), start.map);
      ASSERT_NE(at, maps.end()) << "the host screen offers no " << start.map;
      Host(c, int(at - hub));
    }
    if (!InPlay(c, start.map, loads, start.briefing)) return;
    CompareTheStart(c, start.map);
  }
}

}  // namespace
