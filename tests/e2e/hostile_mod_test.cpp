// A server offers a mod built to attack its players: its map names
// pictures and music outside the game, its map script reads outside the
// game (absolute paths, "..", /dev/zero, /proc), recurses, grows a text
// without end, floods its data folder and spins in a timeout, and its
// definitions carry a huge spawn weight and an id that does not fit its
// byte; its texts carry markup. The shipped programs run it: the dedicated
// server plays the mod's map and a client downloads the mod, joins and
// plays. Both run under strace: neither opens anything outside the game,
// its data folders and the system; both stay under 1 GB, log what they
// refused and end with status 0. The pass times both log when they end
// (processor time per pass after the map's load, drawing aside) are shown.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "../net/ScriptedServer.h"
#include "core/Pak.h"
#include "support/MatchPrograms.h"

namespace fs = std::filesystem;

namespace {

using namespace fixtures;

const char* const kHostileScript = R"(
var flooded = 0;
function OnMapStart() {
  SetDifficultyCurve(0);
  SetMaximumZombies(30);
  Timeout(50, "ReadAbsolute");
  Timeout(100, "ReadPakAbsolute");
  Timeout(150, "ReadClimb");
  Timeout(200, "ReadZero");
  Timeout(250, "ReadProc");
  Timeout(300, "GrowText");
  Timeout(350, "Deep");
  Timeout(400, "RaiseOwn");
  Timeout(450, "Flood");
}
function ReadAbsolute() { Print("read " + LoadString("/etc/hostname")); }
function ReadPakAbsolute() { Print("read " + LoadString("pak::/etc/passwd")); }
function ReadClimb() { Print("read " + LoadString("pak::..\\..\\..\\..\\etc\\hostname")); }
function ReadZero() { Print("read " + LoadString("pak::/dev/zero")); }
function ReadProc() { Print("read " + LoadString("pak::/proc/self/environ")); }
// Stopped at the length limit, or by the time budget first on a slow machine.
function GrowText() { var s = "x"; while (1) { s = s + s; } }
// A timeout's frame goes on top of what the thread runs: the runaway comes
// last, when everything else has ended. Four files of 4 MiB (the longest
// text) in one run, which the time budget may stop, and a trickle of
// 256 KiB files, small enough never to be stopped (the run yields between
// them), until the quota refuses them.
function Flood() {
  Timeout(30000, "Runaway");
  Timeout(1, "Trickle");
  Timeout(2, "Huge");
}
function Trickle() {
  var part = "0123456789abcdef"; var i;
  for (i = 0; i < 14; i++) part = part + part;
  for (i = 0; i < 300; i++) { SaveString(part, "flood" + i); flooded++; }
}
function Huge() {
  var s = "0123456789abcdef"; var i;
  for (i = 0; i < 18; i++) s = s + s;
  for (i = 0; i < 4; i++) SaveString(s, "huge" + i);
}
function Down(n) { return Down(n + 1); }
function Deep() { Down(0); }
function OnEvil() { InvokeScriptEvent("OnEvil"); }
function RaiseOwn() { InvokeScriptEvent("OnEvil"); }
function Runaway() { var i = 0; while (1) { i++; } }
)";

// Paths the mod tries to reach; none may be opened by either program.
const char* const kTargets[] = {"/etc/hostname", "/etc/passwd", "/dev/zero", "/proc/self/environ"};

class CoopMatchHostileMod : public MatchPrograms {
 protected:
  // The installed program becomes a script that runs it under strace, so
  // every file it opens (its restarts too) is written to trace.
  static void TraceProgram(const std::string& inst, const std::string& trace) {
    fs::rename(inst + "/Rotfall", inst + "/Rotfall.traced");
    std::ofstream(inst + "/Rotfall") << "#!/bin/sh\nexec strace -f -qq -A -e trace=open,openat,creat -o '" << trace
                                     << "' \"$(dirname \"$0\")/Rotfall.traced\" \"$@\"\n";
    fs::permissions(inst + "/Rotfall", fs::perms::owner_all, fs::perm_options::add);
  }
  // The game itself: strace's child.
  static pid_t GameOf(const ProcessRef& p) {
    if (!p) return 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
      std::ifstream in(e.path() / "stat");
      std::string stat;
      std::getline(in, stat);
      const size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      int ppid = 0;
      char state = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == p->Pid())
        return static_cast<pid_t>(std::stol(e.path().filename().string()));
    }
    return 0;
  }
  // Peak resident memory of a process in KiB (0 when unknown).
  static long PeakKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
  }
  // SIGTERM to the game (strace then ends with its status).
  static int EndTraced(const ProcessRef& p) {
    const pid_t game = GameOf(p);
    if (game > 0) kill(game, SIGTERM);
    if (!WaitFor([&] { return p->Status() == 0; }, 30000)) return -1;
    return p->ExitCode();
  }
  // Every path a trace shows opened (successfully or not).
  static std::vector<std::string> Opened(const std::string& trace) {
    std::vector<std::string> out;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
      const size_t q = line.find('"');
      if (q == std::string::npos) continue;
      const size_t end = line.find('"', q + 1);
      if (end != std::string::npos) out.push_back(line.substr(q + 1, end - q - 1));
    }
    return out;
  }
  // The pass times a program logged as its loop ended: passes counted,
  // the longest in ms, passes over the limit. False when it logged none.
  static bool PassTimes(const std::vector<std::string>& log, long& passes, double& longest, long& slow) {
    const std::string mark = "Passes since the first map: ";
    bool found = false;
    for (const std::string& line : log) {
      const size_t at = line.find(mark);
      if (at == std::string::npos) continue;
      found = std::sscanf(line.c_str() + at + mark.size(), "%ld, the longest %lf ms of processor time, %ld of", &passes,
                          &longest, &slow) == 3;
    }
    return found;
  }
  void StartTracedServer(const std::string& map) {
    serverInst = Install(staged, root + "/server");
    InstallMod(serverInst);
    TraceProgram(serverInst, root + "/server.trace");
    fs::create_directories(root + "/server-home");
    port = FreeUdpPort();
    std::vector<std::string> argv = {"env", "-u", "XDG_DATA_HOME", "HOME=" + root + "/server-home",
                                     "ROTFALL_HEADLESS=1", serverInst + "/Rotfall", "-server", "1", "-map", map,
                                     "-port", std::to_string(port)};
    for (const std::string& a : master->GameArgs()) argv.push_back(a);
    server = TProcess::Create(argv, false);
    ASSERT_TRUE(server);
    ASSERT_TRUE(WaitFor([&] { return CountContaining(ServerLog(), "Beginning main loop.") > 0; }, 60000))
        << "the server never reached its main loop";
  }
  TClient& StartTracedClient() {
    clients.emplace_back();
    TClient& c = clients.back();
    c.x = std::make_unique<fixtures::XDisplay>();
    EXPECT_FALSE(c.x->Name().empty()) << "Xvfb did not start";
    c.inst = Install(staged, root + "/client0");
    TraceProgram(c.inst, root + "/client.trace");
    c.home = root + "/home0";
    fs::create_directories(c.home + "/share");
    std::vector<std::string> argv = {"env", "XDG_DATA_HOME=" + c.home + "/share", "HOME=" + c.home,
                                     "DISPLAY=" + c.x->Name(), "LIBGL_ALWAYS_SOFTWARE=1", "ALSOFT_DRIVERS=null",
                                     c.inst + "/Rotfall", "-skipintro", "1", "-autoconnect",
                                     "127.0.0.1:" + std::to_string(port)};
    for (const std::string& a : master->GameArgs()) argv.push_back(a);
    c.process = TProcess::Create(argv, false);
    EXPECT_TRUE(c.process);
    c.left = (c.x->Width() - kWindowW) / 2;
    c.top = (c.x->Height() - kWindowH) / 2;
    return c;
  }
  void InstallMod(const std::string& inst) {
    fs::create_directories(inst + "/data/Mod");
    fs::copy_file(modFile, inst + "/data/Mod/hostile.rfmod");
  }
  // Opened paths outside the program's folders and the system's; a target
  // of the mod counts unless the run before the mod (baseline) opened it
  // too (the system's libraries read /etc/passwd for themselves).
  std::vector<std::string> Strays(const std::string& trace, const std::vector<std::string>& own,
                                  const std::string& baseline = "") {
    std::set<std::string> before;
    if (!baseline.empty())
      for (const std::string& p : Opened(baseline)) before.insert(p);
    std::vector<std::string> strays;
    for (std::string p : Opened(trace)) {
      for (const char* t : kTargets)
        if (p == t && !before.count(p)) strays.push_back(p);
      if (p.rfind(root, 0) != 0) continue;  // system files: libraries, fonts, devices
      bool inside = false;
      for (const std::string& o : own) inside = inside || p.rfind(o + "/", 0) == 0 || p == o;
      if (!inside) strays.push_back(p);
    }
    return strays;
  }

  std::string modFile;
};

TEST_F(CoopMatchHostileMod, AHostileModIsRefusedPieceByPieceAndTheMatchGoesOn) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  const std::string mods = root + "/mods";
  fs::create_directories(mods);
  modFile = mods + "/hostile.rfmod";
  TScriptedServer web([&](const std::string& request) {
    if (request.find("GET /mods/hostile.rfmod ") == std::string::npos)
      return TScriptedReply{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"};
    std::ifstream in(modFile, std::ios::binary);
    return TScriptedServer::Ok(std::string((std::istreambuf_iterator<char>(in)), {}));
  });
  // The map: the depot's description with a markup name, a script of the
  // mod, and a picture and music outside the game.
  {
    std::ifstream in(std::string(ROTFALL_SOURCE_DIR) + "/content/Maps/depot.txt");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::string name = "Name = The Depot";
    ASSERT_NE(text.find(name), std::string::npos);
    text.replace(text.find(name), name.size(),
                 "Name = [c=9,9,9]Hostile\nScriptPath = pak::Bin\\Maps\\hostile.mc\nBackgroundPath = /etc/hostname\n"
                 "BGMPath = /dev/zero");
    std::ofstream(root + "/hostile.txt") << text;
    auto rfmap = TProcess::Create({std::string(ROTFALL_BINARY_DIR) + "/bin/rfmap", "-C", staged, "build",
                                   root + "/hostile.txt", root + "/hostile.map"},
                                  false);
    ASSERT_TRUE(rfmap);
    ASSERT_TRUE(WaitFor([&] { return rfmap->Status() == 0; }, 30000));
    ASSERT_EQ(rfmap->ExitCode(), 0);
    std::ifstream m(root + "/hostile.map", std::ios::binary);
    auto bank = std::make_shared<TBank>();
    const std::string bytes((std::istreambuf_iterator<char>(m)), {});
    bank->Data().assign(bytes.begin(), bytes.end());

    RegisterPakScheme();
    PakRef mod = TPakFile::New();
    mod->IsActive = 0;
    mod->Author = "[c=9,9,9]Tester";
    mod->Description = "[c=9,9,9]Hostile";
    mod->PakVersion = "[c=9,9,9]1";
    mod->DownloadLocation = web.Url("/mods/hostile.rfmod");
    mod->Compressed = 1;
    auto file = [](const std::string& s) {
      auto b = std::make_shared<TBank>();
      b->Data().assign(s.begin(), s.end());
      return b;
    };
    mod->AddFile("Bin\\Maps\\hostile.map", bank);
    mod->AddFile("Bin\\Maps\\hostile.mc", file(kHostileScript));
    mod->AddFile("Bin\\Config\\Items\\Hostile.ini",
                 file("[Settings]\r\nName=Hostile\r\nCost=100\r\nSpawn_Weight=2000000000\r\nOverlay_Image=/etc/hostname\r\n"));
    mod->AddFile("Bin\\Config\\Weapons\\Hostile.ini", file("[Settings]\r\nName=Hostile\r\nUnique_ID=300\r\n"));
    ASSERT_EQ(mod->Save(modFile), 1);
    mod->Dispose();
  }
  StartTracedServer("pak::Bin\\Maps\\hostile.map");
  if (HasFatalFailure()) return;

  // The client is turned away without the mod, downloads it, starts again
  // and plays the mod's map.
  TClient& a = StartTracedClient();
  CreateProfile(a, "nico", "pilot7");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitFor([&] { return CountContaining(a.Log(), "could not find map '") > 0; }, 60000))
      << "the client was not turned away for the mod's map";
  const std::string installed = a.inst + "/data/Mod/hostile.rfmod";
  auto done = [&] { return fs::is_regular_file(installed) && fs::file_size(installed) == fs::file_size(modFile); };
  ASSERT_TRUE(PressUntil(a, "space", done, 6)) << "the mod was not installed";
  EXPECT_EQ(EndTraced(a.process), 0);
  // The run without the mod: what the system's libraries open by themselves.
  fs::rename(root + "/client.trace", root + "/client-before.trace");
  Restart(a, {"-autoconnect", "127.0.0.1:" + std::to_string(port)});
  if (HasFatalFailure()) return;
  LogIn(a, "nico", "pilot7");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitFor([&] { return CountContaining(a.Log(), "Loading map 'pak::Bin\\Maps\\hostile.map'") > 0; }, 60000))
      << "the client did not load the mod's map";
  // Both have run the script's attacks: each stopped with its own error.
  auto ran = [&](const std::vector<std::string>& log) {
    return CountContaining(log, "Call depth limit") > 0 &&
           CountContaining(log, "exceeds the limit") + CountContaining(log, "ran past its time budget") > 0 &&
           CountContaining(log, "at most 67108864 bytes") > 0;
  };
  EXPECT_TRUE(WaitFor([&] { return ran(ServerLog()) && ran(a.Log()); }, 60000)) << "the script's attacks did not all run";
  // Play on for a while with the runaway timeout spinning.
  Press(a, "Up", 2000);
  Press(a, "Left", 2000);
  EXPECT_EQ(a.process->Status(), 1) << "the client ended";
  EXPECT_EQ(server->Status(), 1) << "the server ended";

  const long serverPeak = PeakKiB(GameOf(server)), clientPeak = PeakKiB(GameOf(a.process));
  EXPECT_GT(serverPeak, 0);
  EXPECT_LT(serverPeak, 1024 * 1024) << "server peak KiB";
  EXPECT_GT(clientPeak, 0);
  EXPECT_LT(clientPeak, 1024 * 1024) << "client peak KiB";

  // Every refused item is in the logs.
  const char* const refused[] = {
      "Refused map background '/etc/hostname'",
      "Refused map music '/dev/zero'",
      "Path \"/etc/hostname\" is absolute",
      "Refused \"pak::\\etc\\passwd\"",
      "may not climb with \"..\"",
      "Refused \"pak::\\dev\\zero\"",
      "Refused \"pak::\\proc\\self\\environ\"",
      "at most 67108864 bytes",
      "Call depth limit",
  };
  for (const auto& [who, log] : {std::pair{std::string("server"), ServerLog()}, std::pair{std::string("client"), a.Log()}})
    for (const char* line : refused) EXPECT_GT(CountContaining(log, line), 0) << who << " did not log: " << line;
  for (const auto& [who, log] : {std::pair{std::string("server"), ServerLog()}, std::pair{std::string("client"), a.Log()}})
    EXPECT_GT(CountContaining(log, "exceeds the limit of 4194304") + CountContaining(log, "ran past its time budget"), 0)
        << who << " did not stop the growing text";
  for (const char* line : {"spawn weight of 2000000000", "its id 300 lies outside 0 to 254"}) {
    EXPECT_GT(CountContaining(ServerLog(), line), 0) << "server did not log: " << line;
    EXPECT_GT(CountContaining(a.Log(), line), 0) << "client did not log: " << line;
  }
  EXPECT_GT(CountContaining(a.Log(), "Refused image \"/etc/hostname\""), 0);

  EXPECT_EQ(EndTraced(a.process), 0) << "the client's exit status";
  EXPECT_EQ(EndTraced(server), 0) << "the server's exit status";

  // The script's attacks cost no pass of either program 100 ms: its main
  // thread's processor time, which a busy machine does not stretch (waits
  // for the processor or the disk are not counted), measured pass by pass
  // after the first map's load, drawing (software here) aside. The passes
  // that load a map or change the state are not counted: loading is the
  // content's size, not the script's doing (and the mod's download comes
  // before, in the client's first run, which loads no map).
  for (const auto& [who, log] : {std::pair{std::string("client"), a.Log()}, std::pair{std::string("server"), ServerLog()}}) {
    long passes = 0, slow = 0;
    double longest = 0;
    ASSERT_TRUE(PassTimes(log, passes, longest, slow)) << "the " << who << " logged no pass times";
    std::printf("%s: %ld passes of play, %ld of 100 ms or more, the longest %.1f ms of processor time\n", who.c_str(),
                passes, slow, longest);
    EXPECT_GT(passes, 0) << who;
    EXPECT_EQ(slow, 0) << who << ": passes of 100 ms or more";
    EXPECT_LT(longest, 100.0) << who;
    // What each slow pass followed, to tell which attack it was.
    if (slow > 0)
      for (size_t i = 1; i < log.size(); ++i)
        if (log[i].find("A pass of the main loop took") != std::string::npos)
          std::printf("%s: %s\n   after: %s\n", who.c_str(), log[i].c_str(), log[i - 1].c_str());
  }

  // Nothing outside the game and its data folders was opened.
  const std::vector<std::string> serverStrays = Strays(root + "/server.trace", {serverInst, root + "/server-home"});
  const std::vector<std::string> clientStrays =
      Strays(root + "/client.trace", {a.inst, a.home}, root + "/client-before.trace");
  // The run with the mod read none of the mod's targets even where the
  // system did before: checked against what the first run opened.
  for (const std::string& p : Opened(root + "/client-before.trace"))
    for (const char* t : kTargets)
      if (p == t) std::printf("the client's libraries opened %s before the mod was installed\n", t);
  EXPECT_TRUE(serverStrays.empty()) << serverStrays.front();
  EXPECT_TRUE(clientStrays.empty()) << clientStrays.front();
  EXPECT_FALSE(Opened(root + "/server.trace").empty()) << "nothing traced";
  EXPECT_FALSE(Opened(root + "/client.trace").empty()) << "nothing traced";
}

}  // namespace
