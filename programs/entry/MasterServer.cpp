// The master server program: accounts, the server list, matchmaking, cloud
// profiles, statistics, crash reports and update information for the game.
//
//   master_server --listen 0.0.0.0 --port 57898 --db /srv/rotfall/master.db --log /srv/rotfall/master.log
//
// Prints "listening on PORT" once it accepts connections (port 0 takes a
// free one) and serves until SIGTERM or SIGINT, then exits with status 0.
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Log.h"
#include "net/MasterServer.h"
#include "platform/Clock.h"
#include "platform/Text.h"

namespace {

// The handler does nothing but set this flag, since little else is allowed inside a signal
// handler; the loop in main reads it between passes and does the real shutdown.
volatile std::sig_atomic_t stopping = 0;
extern "C" void Stop(int) { stopping = 1; }

// Goes to stdout for --help and to stderr after a bad argument. The defaults it names are plain
// text, so a default changed in the configuration must be changed here too.
const char* const USAGE =
    "Usage: master_server [options]\n"
    "  --listen ADDRESS     address to listen on (default 0.0.0.0: every interface)\n"
    "  --port N             TCP port (default 57898; 0 takes a free one)\n"
    "  --db FILE            SQLite database of accounts and records (default master.db;\n"
    "                       \":memory:\" keeps nothing)\n"
    "  --log FILE           log file (default: none)\n"
    "  --mail PROGRAM       sendmail-compatible program for recovery mails (default /usr/sbin/sendmail)\n"
    "  --mail-sender ADDR   sender address of those mails\n"
    "  --game-port N        game port players host matchmaking games on (default 12345)\n"
    "  --mods DIR URL       folder uploaded mods are written to, and its public address\n"
    "  --update GAME PLATFORM VERSION FILE\n"
    "                       announces an update archive (FILE: its download address)\n"
    "  --max-connections N  peers at once (default 2000)\n"
    "  --max-per-address N  peers at once from one address (default 32)\n"
    "  --reserved-slots N   slots only logged-in players and game servers take (default 500)\n"
    "  --guests-per-address N, --guests-per-subnet N\n"
    "                       peers not logged in at once from one address (default 16), one /24 (64)\n"
    "  --handshake-seconds N  time a peer has to log in before it may be dropped (default 10)\n"
    "  --max-per-account N  connections of one account at once (default 4)\n"
    "  --mods-cap-mib N     disk space of all uploaded mods together (default 20480)\n"
    "  --help               this text\n";

// Accepts decimal digits only, so "-1", "+5" and "8x" fail, and out keeps its old value on
// failure. The cap of nine digits limits the value to 999999999, which fits an int before the
// range is compared.
bool Number(const std::string& text, int lo, int hi, int32_t& out) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) return false;
  int v = static_cast<int>(TextToInt(text));
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

// Every peer is a file descriptor: take what the system allows.
void RaiseDescriptorLimit() {
  // Raises the soft limit to the hard one, which needs no special rights. When a call fails, the
  // process goes on with the limit it has.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  TMasterServerConfig cfg;
  cfg.Database = "master.db";
  std::string logFile;
  std::vector<std::vector<std::string>> updates;
  for (size_t i = 0; i < args.size(); ++i) {
    // Tells whether n values follow the option at i. With "--port" as the last argument more(1) is
    // false, so the chain falls through to the final else and the option is reported as bad.
    auto more = [&](size_t n) { return i + n < args.size(); };
    // Stays bound to the option itself, so the error message still names "--port" after ++i has
    // moved on to its value.
    const std::string& a = args[i];
    bool ok = true;
    if (a == "--help" || a == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    } else if (a == "--listen" && more(1)) {
      cfg.Listen_Address = args[++i];
    } else if (a == "--port" && more(1)) {
      ok = Number(args[++i], 0, 65535, cfg.Listen_Port);
    } else if (a == "--db" && more(1)) {
      cfg.Database = args[++i];
    } else if (a == "--log" && more(1)) {
      logFile = args[++i];
    } else if (a == "--mail" && more(1)) {
      cfg.Mail_Program = args[++i];
    } else if (a == "--mail-sender" && more(1)) {
      cfg.Mail_Sender = args[++i];
    } else if (a == "--game-port" && more(1)) {
      ok = Number(args[++i], 1, 65535, cfg.Game_Port);
    } else if (a == "--max-connections" && more(1)) {
      ok = Number(args[++i], 1, 1000000, cfg.Max_Connections);
    } else if (a == "--max-per-address" && more(1)) {
      ok = Number(args[++i], 1, 1000000, cfg.Max_Connections_Per_Address);
    } else if (a == "--reserved-slots" && more(1)) {
      ok = Number(args[++i], 0, 1000000, cfg.Reserved_Slots);
    } else if (a == "--guests-per-address" && more(1)) {
      ok = Number(args[++i], 1, 1000000, cfg.Max_Guests_Per_Address);
    } else if (a == "--guests-per-subnet" && more(1)) {
      ok = Number(args[++i], 1, 1000000, cfg.Max_Guests_Per_Subnet);
    } else if (a == "--handshake-seconds" && more(1)) {
      ok = Number(args[++i], 1, 86400, cfg.Handshake_Seconds);
    } else if (a == "--max-per-account" && more(1)) {
      ok = Number(args[++i], 1, 1000000, cfg.Max_Connections_Per_Account);
    } else if (a == "--mods-cap-mib" && more(1)) {
      ok = Number(args[++i], 0, 100000000, cfg.Mods_Disk_Cap_MiB);
    } else if (a == "--mods" && more(2)) {
      cfg.Mods_Internal = args[++i];
      cfg.Mods_External = args[++i];
    } else if (a == "--update" && more(4)) {
      // Reads the four values by index and then skips them: with the option at 0, i becomes 4 and
      // the loop goes on at 5.
      updates.push_back({args[i + 1], args[i + 2], args[i + 3], args[i + 4]});
      i += 4;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "master_server: bad argument '%s'\n\n%s", a.c_str(), USAGE);
      return 2;
    }
  }
  // Opened only after the whole command line was accepted, so --help or a bad argument never
  // touches the log.
  if (!logFile.empty()) InitializeLog(logFile);
  RaiseDescriptorLimit();
  struct sigaction action {};
  action.sa_handler = Stop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // Without this, writing to a connection the peer has closed would end the whole process; now the
  // write just fails with an error.
  std::signal(SIGPIPE, SIG_IGN);
  int status = 0;
  {
    // The inner block destroys the server before the log is closed after a normal run, so its
    // clean-up can still write there.
    TMasterServer server;
    if (!server.Start(cfg)) {
      std::fprintf(stderr, "master_server: cannot start (see the log)\n");
      DeinitializeLog();
      return 1;
    }
    // Held back until now because the store is used only once Start has succeeded.
    for (const auto& u : updates) MasterSide().Store->AddUpdate(u[0], u[1], TextToInt(u[2]), u[3]);
    // Prints the port the server reports, not the configured one, which may be 0. The flush
    // matters when stdout is a pipe: the line would otherwise sit in the buffer while a waiting
    // parent sees nothing.
    std::printf("listening on %d\n", server.Port());
    std::fflush(stdout);
    // Each pass sleeps until a peer has something (or a timer is due).
    while (!stopping) server.Update(50);
    server.Stop();
  }
  DeinitializeLog();
  return status;
}
