// Real ENet sockets on 127.0.0.1 for the network tests: a fresh network
// state per test and a pump that services the sockets until a condition
// holds.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>
#include <thread>

#include "core/Services.h"
#include "net/Network.h"
#include "net/NetworkHooks.h"
#include "platform/ENetSocket.h"

// The game and the menus as network tests play them: the map locations the
// network loads and the errors a game ends on are noted; the join token is
// the master server's once TokenFromMaster is set, else Token.
class TNetRecorder : public TNoNetworkHooks, public TNetworkMenus {
 public:
  bool LoadMap(const std::string& location) override {
    Loaded.push_back(location);
    return !Unreadable.count(location);
  }
  void ShowError(const TNetworkError& error) override { Errors.push_back(error); }
  std::string JoinToken(const std::string& ip, int port) override {
    return TokenFromMaster ? TNetworkHooks::JoinToken(ip, port) : Token;
  }
  // The last map loaded, "" for none; the last error, code -1 for none.
  std::string LastLoaded() const { return Loaded.empty() ? "" : Loaded.back(); }
  TNetworkError LastError() const { return Errors.empty() ? TNetworkError{-1} : Errors.back(); }

  std::vector<std::string> Loaded;
  std::set<std::string> Unreadable;  // locations whose load fails
  std::vector<TNetworkError> Errors;
  bool TokenFromMaster = false;
  std::string Token;
};

class NetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ENet_Initialize(), 1);
    TNetwork::Reset();
    SetNetworkHooks(&net);
    SetNetworkMenus(&net);
  }
  void TearDown() override {
    TNetwork::Reset();
    ResetNetworkHooks();
    ResetNetworkMenus();
    ResetServices();
  }

  TNetRecorder net;

  // Services every socket (and runs tick) until done() or ms of real time.
  static bool Pump(const std::function<bool()>& done, int ms = 5000, const std::function<void()>& tick = {}) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      ENet_UpdateSockets();
      if (tick) tick();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }

  // A listening socket on a free port.
  static ENetSocketRef ListenAnywhere(int& port) {
    ENetSocketRef s = ENet_CreateTCPSocket(0, 0);
    ENet_BindSocket(s, 0);
    EXPECT_EQ(ENet_SocketListen(s, 0, 0x7f000001), 1);
    port = ENet_SocketHostPort(s);
    EXPECT_NE(port, 0);
    return s;
  }

  static constexpr uint32_t LOCALHOST = 0x7f000001;
};
