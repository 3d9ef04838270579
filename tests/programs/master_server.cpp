// A master server on 127.0.0.1 for tests that run the game or the client
// against a real one:
//
//   master_server [--db FILE] [--port N] [--log FILE] [--mods DIR URL]
//                 [--mail PROGRAM] [--game-port N] [--update GAME PLATFORM VERSION FILE]
//
// Prints "listening on PORT" once it accepts connections (port 0, the
// default, takes a free one) and serves until SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Log.h"
#include "net/MasterServer.h"
#include "platform/Clock.h"
#include "platform/Text.h"

namespace {
volatile std::sig_atomic_t stopping = 0;
void Stop(int) { stopping = 1; }
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  TMasterServerConfig cfg;
  cfg.Listen_Address = "127.0.0.1";
  cfg.Listen_Port = 0;
  cfg.Database = ":memory:";
  std::vector<std::vector<std::string>> updates;
  for (size_t i = 0; i < args.size(); ++i) {
    auto more = [&](size_t n) { return i + n < args.size(); };
    if (args[i] == "--db" && more(1)) cfg.Database = args[++i];
    else if (args[i] == "--port" && more(1)) cfg.Listen_Port = TextToInt(args[++i]);
    else if (args[i] == "--log" && more(1)) InitializeLog(args[++i]);
    else if (args[i] == "--mail" && more(1)) cfg.Mail_Program = args[++i];
    else if (args[i] == "--game-port" && more(1)) cfg.Game_Port = TextToInt(args[++i]);
    else if (args[i] == "--mods" && more(2)) {
      cfg.Mods_Internal = args[++i];
      cfg.Mods_External = args[++i];
    } else if (args[i] == "--update" && more(4)) {
      updates.push_back({args[i + 1], args[i + 2], args[i + 3], args[i + 4]});
      i += 4;
    } else {
      std::fprintf(stderr, "master_server: unknown argument '%s'\n", args[i].c_str());
      return 2;
    }
  }
  std::signal(SIGTERM, Stop);
  std::signal(SIGINT, Stop);
  TMasterServer server;
  if (!server.Start(cfg)) {
    std::fprintf(stderr, "master_server: cannot start\n");
    return 1;
  }
  for (const auto& u : updates) MasterSide().Store->AddUpdate(u[0], u[1], TextToInt(u[2]), u[3]);
  std::printf("listening on %d\n", server.Port());
  std::fflush(stdout);
  while (!stopping) {
    server.Update();
    Delay(1);
  }
  server.Stop();
  DeinitializeLog();
  return 0;
}
