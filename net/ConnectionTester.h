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
// The tester runs on the ENet socket layer; it answers the master server
// through ConnectionTestHost().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/GameINIFile.h"
#include "net/NAT.h"
#include "platform/Object.h"
#include "platform/Stream.h"

// The master server's side of a connection test. Not a join the program
// installs: the bodies are the master-server client's own (TGameInfo), and
// the class is a test seam where tests stand in for the master server.
class TConnectionTestHost {
 public:
  virtual ~TConnectionTestHost() = default;
  // Sends a TMatchmakingCheckNatReplyMessage (Success as a byte, Ping in ms);
  // nothing without a connection.
  virtual void SendResult(int success, float ping);
  // TGameInfo::RequestHolePunch (addresses host order): its Success, 0
  // without a connection or an answer; blocks up to 10 s.
  virtual int RequestHolePunch(uint32_t serverHost, int serverPort, uint32_t localHost, int localPort);
  // TGameInfo::CurrentHolePunch, the punch the master server ordered (null
  // when none): read, and clear once used.
  virtual ObjectRef CurrentHolePunch();
  virtual void ClearCurrentHolePunch();
};
TConnectionTestHost& ConnectionTestHost();  // the installed stand-in, else the master-server client
// Tests; not owned; nullptr puts the master-server client back.
void SetConnectionTestHost(TConnectionTestHost* host);
void ResetConnectionTestHost();  // = SetConnectionTestHost(nullptr)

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
  // The bound socket of a running test (null when none): a hole punch the
  // master orders meanwhile is for it.
  static ObjectRef PunchSocket();

 private:
  int PollServer();
  int PollClient();
  bool _listening = false;
  bool _pingSent = false;
};
using ConnectionTesterRef = std::shared_ptr<TNATConnectionTester>;
