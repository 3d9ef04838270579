// Connectivity tests that the master server orders before a matchmade match:
// can this player and another one reach each other over the game transport?
//
// One side listens and echoes packets back (server side); the other
// classifies its NAT, connects (directly, then through a hole punch the
// master server brokers), sends one packet and reports the round trip:
//
//   TNATConnectionTester::Create(address, port, isServer);   // master's order
//   TNATConnectionTester::PollAll();                          // TGameInfo.Poll
//
// The tester reaches the ENet socket layer and the master-server client
// through ConnectionTestHost(), which those subsystems fill in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/GameINIFile.h"
#include "net/NAT.h"
#include "platform/Object.h"
#include "platform/Stream.h"

// What a connection test needs of the game transport (the ENet socket
// layer: each member is the ENet_* function of the same name) and of the
// master-server client.
struct TConnectionTestHost {
  std::function<ObjectRef(int up, int down)> CreateSocket;                        // ENet_CreateTCPSocket
  std::function<int(const ObjectRef& socket, int port)> BindSocket;              // 1 when bound
  std::function<int(const ObjectRef& socket, uint32_t ip)> SocketListen;        // ip host order, 0: any
  std::function<ObjectRef(const ObjectRef& socket)> SocketAccept;               // null when none waits
  std::function<int(const ObjectRef& socket, int port)> PreAllocSocket;
  std::function<int(const ObjectRef& socket, uint32_t ip, int port, int localPort)> ConnectSocketAsync;
  std::function<int(const ObjectRef& socket)> SocketConnected;
  std::function<int(const ObjectRef& socket)> SocketReadAvailPackets;
  std::function<BankRef(const ObjectRef& socket)> ReadPacket;
  std::function<int(const ObjectRef& socket, const TBank& bank, int flags, int channel)> WritePacket;
  std::function<void(const ObjectRef& socket)> CloseSocket;
  // Sends a TMatchmakingCheckNatReplyMessage (Success as a byte, Ping).
  std::function<void(int success, float ping)> SendResult;
  // TGameInfo.RequestHolePunch (addresses host order); blocks up to 10 s.
  std::function<int(uint32_t serverHost, int serverPort, uint32_t localHost, int localPort)> RequestHolePunch;
  // TGameInfo.CurrentHolePunch: read, and clear.
  std::function<ObjectRef()> CurrentHolePunch;
  std::function<void()> ClearCurrentHolePunch;
};
// The transport members default to the ENet socket layer, the master-server
// members to the master-server client (TGameInfo); tests replace either edge.
TConnectionTestHost& ConnectionTestHost();
TConnectionTestHost DefaultConnectionTestHost();
void ResetConnectionTestHost();

// The settings the tests read ("Game:ListenIP", "Network:SendBuffer",
// "Network:RecvBuffer", "STUN:Hostname", "STUN:Port"): the engine's
// record, or a record of defaults when no engine runs.
TGameINIFile& ConnectionTestSettings();

class TNATConnectionTester : public TObject {
  RF_CLASS(TNATConnectionTester, TObject)
 public:
  static constexpr int TIMEOUT_DELAY = 120000;
  static constexpr int CONNECTION_ATTEMPT_TIMEOUT = 4000;

  TNATConnectionTester();

  std::string IP;               // the other player's address
  int32_t Port = 0;             // to listen on (server) or connect to (client)
  int32_t IsServer = 0;
  ObjectRef Socket;             // the test's game socket
  int32_t LocalPort = 0;        // client: the UDP port tested from
  int32_t Timeout = 0;          // MilliSecs() at creation
  std::vector<ObjectRef> Connections;  // server: accepted peers
  int32_t ConnectionAttempt = 0;       // client: 1 direct, 2 hole punch, 3 gave up
  int32_t ConnectionAttemptTimer = 0;
  int32_t PingSendTimer = 0;
  NATResultRef NATType;
  int32_t _calculatingPing = 0;

  // A new test, already in the running list.
  static std::shared_ptr<TNATConnectionTester> Create(const std::string& ip, int port, int isServer);
  void Dispose();
  void SendResult(int success, float ping);
  // 1 when the test has finished.
  int Poll();
  static void PollAll();
  static void DisposeAll();
  static std::vector<std::shared_ptr<TNATConnectionTester>>& Testers();

 private:
  int PollServer();
  int PollClient();
  bool _listening = false;
  bool _pingSent = false;
};
using ConnectionTesterRef = std::shared_ptr<TNATConnectionTester>;
