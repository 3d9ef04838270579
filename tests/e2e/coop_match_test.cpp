// One co-op match played end to end by the shipped programs: our master
// server, a dedicated server started from a copy of the staged installation
// (build/game) on the depot map, and two clients (three for the kick), each
// in an Xvfb display of its own (so each has its own keyboard) with its own
// installation copy and its own per-user folder ($XDG_DATA_HOME). The
// clients are played by keys injected through XTEST as a player would press
// them; what they show is read back from their screens, what the server did
// from its log.
//
// Each case starts its own match.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../net/ScriptedServer.h"
#include "core/Pak.h"
#include "support/MatchPrograms.h"

namespace fs = std::filesystem;

namespace {

using namespace fixtures;
using CoopMatch = MatchPrograms;

// The server loads the depot for the first player and its zones release
// zombies; the load names no missing file.
TEST_F(CoopMatch, TheDepotLoadsAndReleasesZombies) {
  StartServer();
  if (HasFatalFailure()) return;
  TClient& a = StartClient();
  CreateProfile(a, "nico", "pilot7");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitFor([&] { return CountContaining(ServerLog(), "Finished loading map.") > 0; }, 30000))
      << "the server never loaded the map";
  EXPECT_TRUE(WaitFor([&] { return CountContaining(ServerLog(), "Sending object creation TZombie") > 0; }, 40000))
      << "no zombie was released";
  const std::vector<std::string> lines = ServerLog();
  EXPECT_GT(CountContaining(lines, std::string("Loading map '") + kDepot + "'"), 0);
  for (const std::string& line : lines) EXPECT_FALSE(NamesMissingFile(line)) << line;
}

// The server's advert reaches the master server, so both browsers list it
// within 5 s of opening them.
TEST_F(CoopMatch, TheServerIsListedInBothBrowsersWithinFiveSeconds) {
  StartServer();
  if (HasFatalFailure()) return;
  TClient& a = StartClient(false);
  TClient& b = StartClient(false);
  CreateProfile(a, "nico", "pilot7");
  CreateProfile(b, "bruno", "lupin9");
  for (TClient* c : {&a, &b}) {
    Press(*c, "space", 1000);  // "Start Game"
    Press(*c, "space", 0);     // the first choice: the server browser
    PixmapRef empty = c->Window();
    // A listed server adds a row under the column heads.
    EXPECT_TRUE(WaitFor(
        [&] {
          PixmapRef w = c->Window();
          return w && empty && Changed(*empty, *w) > 0.01;
        },
        5000))
        << c->x->Name();
  }
}

// One match from the join to the players' deaths, step by step as the two
// players live it: both join and see their health (StartMatch); each sees the map and
// the other move; a wall stops an avatar; the first player opens the hall
// door and the zombies that come through kill the first player, whose
// window shows the waiting screen. The second player plays over a long
// link (a relay holds its datagrams 150 ms each way) and walks the bay as
// players do, from rest, in straight runs and turns, into corners and
// sliding along walls: the server never corrects its position.
TEST_F(CoopMatch, APlayedMatchFromTheJoinToADeath) {
  dialAddress = [this](int client) { return client == 1 ? DelayingRelay(150) : std::string(); };
  StartMatch();
  if (HasFatalFailure()) return;
  TClient& a = clients[0];
  TClient& b = clients[1];
  ASSERT_EQ(relays.size(), 1u);
  EXPECT_EQ(CountContaining(ServerLog(), "connected from 127.0.0.1"), 2);

  // The hall door stays shut until the switch is thrown, so nothing
  // reaches the loading bay yet.
  for (TClient& c : clients) EXPECT_GT(Colours(*MapView(*c.Window())), 12) << c.x->Name() << ": no map drawn";
  a.x->FocusLargestWindow();
  PixmapRef before = MapView(*b.Window());
  a.x->Tap("d", 800);
  Sleep(500);
  EXPECT_GT(Changed(*before, *MapView(*b.Window())), 0.001) << "the other window did not see the move";

  // South of a step east of the starts is the bay's wall beside the door:
  // the camera follows the avatar, so a walk through it would scroll the view.
  b.x->FocusLargestWindow();
  b.x->Tap("d", 1000);
  b.x->Tap("s", 3000);
  Sleep(500);
  PixmapRef atWall = MapView(*b.Window());
  b.x->Tap("s", 1500);
  Sleep(500);
  EXPECT_LT(Changed(*atWall, *MapView(*b.Window()), 40), 0.1) << "the avatar walked on through the wall";

  // Back to its start's column, against the south wall, the second player
  // walks west into the wall, slides north along it into the corner, a step
  // east under the north wall, down and east over the crates, sliding along
  // their top and round their corner, east again, short starts and turns,
  // and slides along the south wall, with pauses between; then a long
  // diagonal across the open bay to the north-east and back (a diagonal
  // step is longer than a straight one).
  b.x->Tap("a", 1000);
  const std::vector<std::pair<std::string, int>> walk = {
      {"a", 4500}, {"w", 600}, {"wa", 1200}, {"w", 600}, {"d", 500}, {"sd", 1500}, {"d", 2000}, {"a", 150},
      {"d", 150},  {"s", 150}, {"w", 150},   {"d", 100}, {"a", 100}, {"s", 800},  {"sd", 600},  {"a", 600},
      {"wd", 3500}, {"sa", 3500}};
  for (const auto& [keys, ms] : walk) {
    for (char k : keys) b.x->Key(std::string(1, k), true);
    Sleep(ms);
    for (char k : keys) b.x->Key(std::string(1, k), false);
    Sleep(ms > 200 ? 300 : 0);
  }
  Sleep(1000);  // the last reports reach the server
  std::string id;
  for (const std::string& line : b.Log())
    if (const size_t at = line.find("Successfully connected, id is "); at != std::string::npos)
      id = line.substr(at + 30, line.find('.', at + 30) - at - 30);
  ASSERT_FALSE(id.empty());
  const std::string corrected = "Corrected the position of client " + id + ":";
  EXPECT_EQ(CountContaining(ServerLog(), corrected), 0) << "the server corrected an honest player behind a long link";
  EXPECT_EQ(CountContaining(b.Log(), "The server put our avatar back"), 0);

  // Both back to their starts: the first player opens the hall door.
  a.x->FocusLargestWindow();
  a.x->Tap("a", 800);
  OpenTheHallAndStandBack(a, b);

  // Standing still, the first player is found, hurt and killed; the dead
  // text sits in the middle of the view. (When both players died meanwhile
  // the map began again, with the hall door shut: it is opened again from
  // the start.)
  a.x->Tap("e", 400);
  PixmapRef alive = a.Window();
  ASSERT_TRUE(WaitFor(
      [&] {
        PixmapRef w = a.Window();
        return w && !HealthBarShown(a, *w);
      },
      120000))
      << "the player was never hurt to death";
  EXPECT_GT(Changed(*MapView(*alive), *MapView(*a.Window())), 0.01);
  // Nor while it stood through the fight.
  EXPECT_EQ(CountContaining(ServerLog(), corrected), 0);
  EXPECT_EQ(CountContaining(b.Log(), "The server put our avatar back"), 0);
}

// Both players fire at the zombies that come through the hall door: the
// pistol's hits reach the server, a kill pays, and its coins, collected by
// the players who walk to them, raise the common score on both HUDs.
TEST_F(CoopMatch, AShotKillsAZombieAndTheCommonScoreRisesOnBothHUDs) {
  StartMatch();
  if (HasFatalFailure()) return;
  TClient& a = clients[0];
  TClient& b = clients[1];
  std::vector<PixmapRef> scores;
  for (TClient& c : clients) scores.push_back(ScoreDigits(*c.Window()));
  OpenTheHallAndStandBack(a, b);
  ASSERT_TRUE(CollectACoin(a, b)) << "no coin of a kill was collected";
  // The pistol is their only weapon; a head shot may behead at once.
  const std::vector<std::string> lines = ServerLog();
  EXPECT_GT(CountContaining(lines, ") with Pistol, by ") + CountContaining(lines, "Decapitated zombie("), 0)
      << "no pistol hit reached the server";
  for (size_t i = 0; i < clients.size(); ++i)
    EXPECT_TRUE(ScoreRose(clients[i], *scores[i], 5000)) << "score unchanged on client " << i;
}

// Both walk south from the bay, in line with the doors: through the hall
// door the first player opens, across the hall to the gate, whose switch
// the first player throws, and on to the grate, where the first player
// leaves: the server changes to the hub, both clients load it, and their
// maps go on updating there.
TEST_F(CoopMatch, TheMapExitLeadsBothPlayersToTheHub) {
  StartMatch();
  if (HasFatalFailure()) return;
  TClient& a = clients[0];
  TClient& b = clients[1];
  a.x->FocusLargestWindow();
  a.x->Tap("e", 400);
  // The shut gate stops both at the end of the hall, by its switch.
  for (TClient* c : {&a, &b}) c->x->FocusLargestWindow(), c->x->Key("s", true);
  Sleep(7000);
  a.x->Tap("e", 400);
  Sleep(3000);
  for (TClient* c : {&a, &b}) c->x->Key("s", false);
  a.x->Tap("e", 1500);
  ASSERT_TRUE(WaitFor([&] { return CountContaining(ServerLog(), "Loading map 'pak::Bin\\Maps\\hub.map'") > 0; },
                      15000))
      << "the server never left the depot";
  for (TClient& c : clients)
    EXPECT_TRUE(WaitFor([&] { return CountContaining(c.Log(), "Loading map 'pak::Bin\\Maps\\hub.map'") > 0; }, 15000))
        << c.x->Name();
  // In the hub the map updates again: the other's move shows.
  Sleep(5000);
  a.x->FocusLargestWindow();
  PixmapRef before = MapView(*b.Window());
  a.x->Tap("w", 800);
  Sleep(500);
  EXPECT_GT(Changed(*before, *MapView(*b.Window())), 0.001) << "the hub does not update after the change";
}

// A kick through the in-game menu ("Call Vote", "Kick Player", the first
// name, "Call Vote!") among three players: the second calls it against the
// first, the third votes yes with the vote key, the first (its target) no,
// and the first is dropped with the kick's message. A kick needs two players
// besides the one it names: among the two left the third's call is refused,
// and the server tells the caller why.
TEST_F(CoopMatch, AKickThroughTheMenuPassesAmongThreeAndIsRefusedAmongTwo) {
  // The first joins; the other two start together, and each makes its
  // account while the one before it boots or joins.
  StartServer();
  if (HasFatalFailure()) return;
  TClient& a = StartClient();
  CreateProfile(a, "nico", "pilot7");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitFor([&] { return Joined(a); }, 60000)) << "the first client did not join";
  TClient& b = StartClient();
  TClient& c = StartClient();
  CreateProfile(b, "bruno", "lupin9");
  if (HasFatalFailure()) return;
  CreateProfile(c, "pietro", "orbit5");
  if (HasFatalFailure()) return;
  for (TClient* each : {&b, &c}) ASSERT_TRUE(WaitFor([&] { return Joined(*each); }, 60000)) << each->x->Name();
  // Each join reloads the map on every client: play goes on when all three
  // show their health again.
  for (TClient& each : clients)
    ASSERT_TRUE(WaitFor(
        [&] {
          PixmapRef w = each.Window();
          return w && HealthBarShown(each, *w);
        },
        90000))
        << each.x->Name() << ": no health bar";
  Sleep(1000);

  auto callKickOfFirstName = [&](TClient& caller) {
    caller.x->FocusLargestWindow();
    // Each screen fades in before it takes keys.
    for (const auto& [key, pause] : std::vector<std::pair<std::string, int>>{{"Escape", 1500},
                                                                             {"Down", 800},
                                                                             {"Down", 800},
                                                                             {"space", 1500},  // "Call Vote"
                                                                             {"space", 1500},  // "Kick Player"
                                                                             {"Right", 800},   // the first name
                                                                             {"Down", 800},
                                                                             {"space", 800}})  // "Call Vote!"
      Press(caller, key, pause);
  };
  callKickOfFirstName(b);
  ASSERT_TRUE(WaitFor([&] { return CountContaining(ServerLog(), "bruno called a") > 0; }, 10000))
      << "the kick among three was not called";
  // The others vote with their vote keys (F1 yes, F2 no) once the vote's
  // panel shows, pressed again as a player would until the vote ends: a
  // second press of a player who has voted does nothing.
  c.x->FocusLargestWindow();
  a.x->FocusLargestWindow();
  auto ended = [&] {
    const std::vector<std::string> lines = ServerLog();
    return CountContaining(lines, "Vote Succeeded!") + CountContaining(lines, "Vote Failed!") > 0;
  };
  for (int i = 0; i < 8 && !ended(); ++i) {
    Press(c, "F1", 250);
    Press(a, "F2", 250);
  }
  ASSERT_TRUE(WaitFor([&] { return CountContaining(ServerLog(), "Vote Succeeded!") > 0; }, 40000))
      << "the kick did not pass";
  EXPECT_TRUE(WaitFor(
      [&] { return CountContaining(a.Log(), "Kicked from the server: You were vote-kicked from the game.") > 0; }, 10000))
      << "the first player was not kicked";
  // The kicked player's window leaves the match for the menu with the message.
  EXPECT_TRUE(WaitFor(
      [&] {
        PixmapRef w = a.Window();
        return w && !HealthBarShown(a, *w);
      },
      20000))
      << "the kicked player's window still shows the match";
  ASSERT_TRUE(WaitFor([&] { return CountContaining(ServerLog(), "(nico) disconnected.") > 0; }, 20000))
      << "the server kept the kicked player";
  DebugShot(a, "kicked");

  // Two are left: the third's kick of the first name (the second player) is
  // refused, and the caller is told why.
  callKickOfFirstName(c);
  ASSERT_TRUE(WaitFor([&] { return CountContaining(ServerLog(), "Ignored vote 3 ") > 0; }, 10000))
      << "a kick among two players was not refused";
  EXPECT_TRUE(WaitFor(
      [&] {
        return CountContaining(ServerLog(), std::string("Server(pietro): ") + "A kick vote needs at least three players") >
               0;
      },
      5000))
      << "the caller was not told why";
  EXPECT_EQ(CountContaining(ServerLog(), "Vote Succeeded!"), 1);
  EXPECT_EQ(CountContaining(b.Log(), "vote-kicked"), 0);
  DebugShot(c, "refused");
}

// A client started again after a match, from the same folders, keeps its
// settings and key bindings.
TEST_F(CoopMatch, ARestartedClientKeepsItsSettingsAndKeyBindings) {
  StartMatch();
  if (HasFatalFailure()) return;
  TClient& a = clients[0];
  Sleep(5000);
  RestartAfterTheMatch(a);
}

// The account's progress from the match (the XP the hits earned, the stat
// points, the coins) comes back with each restarted client's log-in. Either
// player may have made the hits and collected the coins.
TEST_F(CoopMatch, ARestartedClientKeepsTheProgressOfItsMatch) {
  StartMatch();
  if (HasFatalFailure()) return;
  TClient& a = clients[0];
  TClient& b = clients[1];
  OpenTheHallAndStandBack(a, b);
  ASSERT_TRUE(CollectACoin(a, b)) << "no coin of a kill was collected";
  Sleep(3000);  // the coins' notices fly to the score and pay into the profile
  const std::pair<std::string, std::string> accounts[] = {{"nico", "pilot7"}, {"bruno", "lupin9"}};
  std::array<int, 3> earned{0, 0, 0};
  for (size_t i = 0; i < 2; ++i) {
    TClient& c = clients[i];
    const auto& [user, password] = accounts[i];
    const std::vector<std::array<int, 3>> fresh = LoggedInProgress(c, user);
    ASSERT_EQ(fresh.size(), 1u) << user;
    EXPECT_EQ(fresh[0][0], 0) << "a new account has no XP";
    RestartAfterTheMatch(c);
    if (HasFatalFailure()) return;
    LogIn(c, user, password);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor([&] { return LoggedInProgress(c, user).size() == 2; }, 30000)) << user << ": no log-in";
    // The log files are read in no particular order: the restart's line is the other one.
    std::vector<std::array<int, 3>> both = LoggedInProgress(c, user);
    both.erase(std::find(both.begin(), both.end(), fresh[0]) != both.end() ? std::find(both.begin(), both.end(), fresh[0])
                                                                           : both.begin());
    const std::array<int, 3>& restarted = both.front();
    EXPECT_GE(restarted[0], fresh[0][0]) << user << ": XP were lost";
    EXPECT_GE(restarted[1], fresh[0][1]) << user << ": coins were lost";
    EXPECT_GE(restarted[2], fresh[0][2]) << user << ": stat points were lost";
    for (size_t k = 0; k < 3; ++k) earned[k] += restarted[k] - fresh[0][k];
  }
  EXPECT_GT(earned[0], 0) << "the XP of the match were lost";
  EXPECT_GT(earned[1], 0) << "the coins collected in the match were lost";
}

// A client frozen in the middle of a match (SIGSTOP) times out on the
// server, which plays on with the other; once it runs again it finds its
// game gone and returns to the menu. Every program then ends with status 0,
// and no sanitizer found anything (TearDown reads their reports).
TEST_F(CoopMatch, AFrozenClientTimesOutAndEveryProgramEndsCleanly) {
  StartMatch();
  if (HasFatalFailure()) return;
  TClient& a = clients[0];
  TClient& b = clients[1];
  ASSERT_EQ(kill(b.process->Pid(), SIGSTOP), 0);
  EXPECT_TRUE(WaitFor([&] { return CountContaining(ServerLog(), "(bruno) disconnected.") > 0; }, 180000))
      << "the frozen client never timed out";
  ASSERT_EQ(kill(b.process->Pid(), SIGCONT), 0);
  // The server still serves the first player: its map goes on updating.
  a.x->FocusLargestWindow();
  PixmapRef before = MapView(*a.Window());
  a.x->Tap("d", 800);
  Sleep(500);
  EXPECT_GT(Changed(*before, *MapView(*a.Window())), 0.001) << "the server stopped playing";
  EXPECT_TRUE(server->Status()) << "the server ended";
  EXPECT_TRUE(WaitFor(
      [&] {
        const std::vector<std::string> lines = b.Log();
        return CountContaining(lines, "Server disconnected.") > 0 || CountContaining(lines, "Returning to menu") > 0;
      },
      90000))
      << "the thawed client never noticed";
  for (TClient* c : {&b, &a}) EXPECT_EQ(EndGently(c->process), 0) << c->x->Name();
  EXPECT_EQ(EndGently(server), 0) << "server";
}

// A server that plays a map from a mod: a client without the mod is turned
// away, is offered the mod's download in its start menu, and the download
// from the link the mod carries is installed in its "Data\Mod" folder.
TEST_F(CoopMatch, AClientOfAModdedServerDownloadsAndInstallsTheMod) {
  const std::string mods = root + "/mods";
  fs::create_directories(mods);
  const std::string modFile = mods + "/moddepot.rfmod";
  TScriptedServer web([&](const std::string& request) {
    if (request.find("GET /mods/moddepot.rfmod ") == std::string::npos)
      return TScriptedReply{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"};
    std::ifstream in(modFile, std::ios::binary);
    return TScriptedServer::Ok(std::string((std::istreambuf_iterator<char>(in)), {}));
  });
  // The mod: the depot under a name of its own.
  {
    RegisterPakScheme();
    PakRef base = LoadPakFile(staged + "/data/game.dat");
    ASSERT_TRUE(base);
    BankRef depot = base->GetFileBank("Bin\\Maps\\depot.map");
    ASSERT_TRUE(depot);
    PakRef mod = TPakFile::New();
    mod->IsActive = 0;
    mod->Author = "Tester";
    mod->Description = "Mod Depot";
    mod->PakVersion = "1";
    mod->DownloadLocation = web.Url("/mods/moddepot.rfmod");
    mod->Compressed = 1;
    mod->AddFile("Bin\\Maps\\moddepot.map", depot);
    ASSERT_EQ(mod->Save(modFile), 1);
    mod->Dispose();
    base->Dispose();
  }
  fs::create_directories(root + "/server/data/Mod");
  fs::copy_file(modFile, root + "/server/data/Mod/moddepot.rfmod");
  StartServer("pak::Bin\\Maps\\moddepot.map");
  if (HasFatalFailure()) return;

  TClient& a = StartClient();
  CreateProfile(a, "nico", "pilot7");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitFor([&] { return CountContaining(a.Log(), "could not find map '") > 0; }, 30000))
      << "the client was not turned away for the mod's map";
  // "Yes" has the focus in the download question.
  const std::string installed = a.inst + "/data/Mod/moddepot.rfmod";
  auto done = [&] { return fs::is_regular_file(installed) && fs::file_size(installed) == fs::file_size(modFile); };
  ASSERT_TRUE(PressUntil(a, "space", done, 6)) << "the mod was not installed";
  std::ifstream got(installed, std::ios::binary), want(modFile, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(got)), {}), std::string((std::istreambuf_iterator<char>(want)), {}));

  // Started again (as the game restarts itself) and logged in, it joins and plays the mod's map.
  a.process->Terminate();
  Restart(a, {"-autoconnect", "127.0.0.1:" + std::to_string(port)});
  if (HasFatalFailure()) return;
  LogIn(a, "nico", "pilot7");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(WaitFor(
      [&] { return CountContaining(a.Log(), "Loading map 'pak::Bin\\Maps\\moddepot.map'") > 0; }, 60000))
      << "the client did not load the mod's map";
}

}  // namespace
