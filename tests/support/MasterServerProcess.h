// A real master server (the shipped program, build/game/master_server) on a
// free 127.0.0.1 port, keeping nothing, for tests that run the game or its
// master-server client:
//
//   fixtures::MasterServerProcess master;            // started, or Port() == 0
//   args.insert(args.end(), master.GameArgs().begin(), master.GameArgs().end());
//   LocalGameProfile() = master.LogIn("Tester");     // a logged-in player that may join
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/GameInfo.h"
#include "platform/Process.h"
#include "platform/UdpSocket.h"

namespace fixtures {

// The staged installation the programs under test come from: this build's,
// or another build's named by ROTFALL_E2E_GAME (tools/sanitize-match.sh
// plays the sanitizer build's programs with these tests).
inline std::string StagedGame() {
  const char* other = std::getenv("ROTFALL_E2E_GAME");
  return other && *other ? std::string(other) : std::string(ROTFALL_BINARY_DIR) + "/game";
}

class MasterServerProcess {
 public:
  // hostCommand runs the program on another host of a test network (e.g.
  // {"ip", "netns", "exec", name}); listen is that host's address.
  explicit MasterServerProcess(std::vector<std::string> extra = {}, std::vector<std::string> hostCommand = {},
                               std::string listen = "127.0.0.1")
      : _listen(std::move(listen)) {
    const bool hostless = hostCommand.empty();
    std::vector<std::string> argv = std::move(hostCommand);
    for (const std::string& a : {StagedGame() + "/master_server", std::string("--listen"), _listen,
                                 std::string("--port"), std::string("0"), std::string("--db"), std::string(":memory:")})
      argv.push_back(a);
    argv.insert(argv.end(), extra.begin(), extra.end());
    _process = TProcess::Create(argv);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (_process && _process->Status() && _port == 0 && std::chrono::steady_clock::now() < deadline) {
      if (!_process->IOAvailable()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      std::string line = _process->ReadLine();
      if (line.rfind("listening on ", 0) == 0) _port = std::stoi(line.substr(13));
    }
    if (hostless && _listen == "127.0.0.1") StartStun();
  }
  ~MasterServerProcess() {
    if (_stun) _stun->Terminate();
    if (_process) _process->Terminate();
  }
  MasterServerProcess(const MasterServerProcess&) = delete;
  MasterServerProcess& operator=(const MasterServerProcess&) = delete;

  int Port() const { return _port; }
  const ProcessRef& Process() const { return _process; }
  // Registers an account on this master server over a connection of its
  // own (the client's connection, if any, is left as it was) and gives its
  // record, as a logged-in game keeps it; null when registering failed.
  GameProfileRef Account(const std::string& user, const std::string& password = "pw") const {
    MasterConnectionRef saved = TGameInfo::Connection;
    const std::string savedHost = TGameInfo::MasterHostname;
    TGameInfo::Connection.reset();
    GameProfileRef account;
    int id = -1;
    if (TGameInfo::Connect("127.0.0.1", _port) && TGameInfo::RegisterProfile(user, password, "", id) == 0)
      account = TGameInfo::GetProfileData(id);
    TGameInfo::Disconnect();
    TGameInfo::Connection = saved;
    TGameInfo::MasterHostname = savedHost;
    return account;
  }
  // Registers the account (see Account) and logs this process's client in
  // with it (TGameInfo::Connection, which stays open), as a player's game
  // does; joins then carry the account's join token. Null when it failed.
  // An account registered before is logged in as it is.
  GameProfileRef LogIn(const std::string& user, const std::string& password = "pw") const {
    Account(user, password);
    int id = 0;
    if (!TGameInfo::Connect("127.0.0.1", _port) || TGameInfo::LoginProfile(user, password, id) != 0) return nullptr;
    return TGameInfo::GetProfileData(id);
  }
  // The game's switches that point it at this master server.
  std::vector<std::string> GameArgs() const {
    std::vector<std::string> args{"-msthost", _listen, "-mstport", std::to_string(_port)};
    if (_stunPort != 0)
      for (const std::string& a : {std::string("-stunhost"), _listen, std::string("-stunport"), std::to_string(_stunPort)})
        args.push_back(a);
    return args;
  }

 private:
  // A real STUN server (stund, from stun-server) beside the master, as a
  // master's host runs one: its second address is 127.0.0.2, loopback too.
  // Without an answer every game start and join waits out the NAT check's
  // timeouts (seconds each); without stund the games do just that.
  void StartStun() {
    if (access("/usr/sbin/stund", X_OK) != 0) return;
    for (int attempt = 0; attempt < 3 && _stunPort == 0; ++attempt) {
      const int primary = FreePort(), other = FreePort();
      if (primary == 0 || other == 0 || primary == other) continue;
      _stun = TProcess::Create({"/usr/sbin/stund", "-h", "127.0.0.1", "-a", "127.0.0.2", "-p", std::to_string(primary),
                                "-o", std::to_string(other)},
                               false);
      if (_stun && Answers(primary)) {
        _stunPort = primary;
      } else if (_stun) {
        _stun->Terminate();
        _stun.reset();
      }
    }
  }
  static int FreePort() {
    TUdpSocket s;
    return s.Bind(0, 0x7F000001) ? s.LocalPort() : 0;
  }
  // A binding request answered within two seconds.
  static bool Answers(int port) {
    TUdpSocket s;
    if (!s.Bind(0, 0x7F000001)) return false;
    std::vector<uint8_t> request(20, 0);
    request[1] = 1;  // binding request, no attributes
    for (size_t i = 4; i < 20; ++i) request[i] = uint8_t(i * 7);
    uint8_t buffer[512];
    for (int i = 0; i < 20; ++i) {
      s.SendTo(0x7F000001, port, request);
      if (s.Readable(100)) {
        uint32_t ip = 0;
        int from = 0;
        if (s.ReceiveFrom(buffer, ip, from) >= 20) return true;
      }
    }
    return false;
  }

  std::string _listen;
  ProcessRef _process;
  ProcessRef _stun;
  int _port = 0;
  int _stunPort = 0;
};

}  // namespace fixtures
