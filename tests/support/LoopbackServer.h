// A server run in this process (TNetwork on a free port with the replication
// layer installed) and clients made by hand over ENet on 127.0.0.1 that join
// as the game does and keep what the server sends them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../net/NetFixture.h"
#include "net/NetHost.h"
#include "support/RawClient.h"

class LoopbackServerTest : public NetTest {
 protected:
  using Client = TRawClient;

  // Fresh world, network and chat state, replication installed, an engine
  // configured as a server of the map "nowhere" in a temporary folder dir;
  // BeforeListen, then the server listens on a free port.
  void SetUp() override;
  void TearDown() override;
  virtual void BeforeListen() {}

  // Connects and waits for the server's CONNECT_OK.
  TRawClient& Join(const std::string& name);
  // Runs the server (and services every socket) until the client holds a
  // packet with this id (passing test), and takes the oldest such.
  PacketRef Await(TRawClient& client, int id, const std::function<bool(TPacket&)>& test = {}, int ms = 3000);
  void Collect();
  // Runs the server for ms of real time.
  void Run(int ms);
  bool RunUntil(const std::function<bool()>& done, int ms = 3000);

  std::string dir;
  int port = 0;
  TNetworkOnlyHost network;  // the server runs without a game above it
  std::vector<std::unique_ptr<TRawClient>> clients;
};
