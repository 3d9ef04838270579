/*
 * Runs connectivity tests between two players, advanced step by step through PollAll. The server
 * side binds its port, reports whether it listens, then echoes packets until the test times out or
 * is disposed. The client side picks a local port, has its NAT classified, tries a direct
 * connection and then a hole punch, and times one echoed packet. Results and punch requests go
 * through ConnectionTestHost(). A test stays in Testers() from Create until PollAll or DisposeAll
 * takes it out.
 */
#include "net/ConnectionTester.h"

#include <algorithm>

#include "core/Engine.h"
#include "net/GameInfo.h"
#include "net/MasterMessages.h"
#include "platform/Clock.h"
#include "platform/ENetSocket.h"
#include "platform/UdpSocket.h"

RF_REGISTER(TNATConnectionTester) {
  t.Field("IP", &TNATConnectionTester::IP);
  t.Field("Port", &TNATConnectionTester::Port);
  t.Field("IsServer", &TNATConnectionTester::IsServer);
  t.Field("Socket", &TNATConnectionTester::Socket);
  t.Field("LocalPort", &TNATConnectionTester::LocalPort);
  t.Field("Timeout", &TNATConnectionTester::Timeout);
  t.Field("ConnectionAttempt", &TNATConnectionTester::ConnectionAttempt);
  t.Field("ConnectionAttemptTimer", &TNATConnectionTester::ConnectionAttemptTimer);
  t.Field("PingSendTimer", &TNATConnectionTester::PingSendTimer);
  t.Field("NATType", &TNATConnectionTester::NATType);
  t.Field("_calculatingPing", &TNATConnectionTester::_calculatingPing);
}

namespace {
ENetSocketRef AsENet(const ObjectRef& o) { return ObjectCast<TENetSocket>(o); }
}  // namespace

void TConnectionTestHost::SendResult(int success, float ping) {
  if (!TGameInfo::Connection) return;
  TMatchmakingCheckNatReplyMessage reply;
  reply.Success = static_cast<uint8_t>(success);
  reply.Ping = ping;
  TGameInfo::Connection->Send(reply);
}

int TConnectionTestHost::RequestHolePunch(uint32_t serverHost, int serverPort, uint32_t localHost, int localPort) {
  return TGameInfo::RequestHolePunch(static_cast<int>(serverHost), serverPort, static_cast<int>(localHost), localPort);
}

ObjectRef TConnectionTestHost::CurrentHolePunch() { return TGameInfo::CurrentHolePunch; }

void TConnectionTestHost::ClearCurrentHolePunch() { TGameInfo::CurrentHolePunch.reset(); }

namespace {
TConnectionTestHost* installedHost = nullptr;
}  // namespace

// An installed host is only pointed to, so whoever installs it must keep it alive until the
// pointer is reset.
TConnectionTestHost& ConnectionTestHost() {
  static TConnectionTestHost master;
  return installedHost ? *installedHost : master;
}
void SetConnectionTestHost(TConnectionTestHost* host) { installedHost = host; }
void ResetConnectionTestHost() { SetConnectionTestHost(nullptr); }

TGameINIFile& ConnectionTestSettings() {
  if (GameEngine) return GameEngine->Config();
  // One record serves all calls without an engine, so a change made through the reference is seen
  // by later callers.
  static TGameINIFile defaults;
  return defaults;
}

namespace {
uint32_t Resolve(const std::string& host) { return LookupIPv4(host).value_or(0); }
}  // namespace

// Both timers take the same clock reading. This relies on Timeout being declared before
// ConnectionAttemptTimer in the class, as members are initialised in declaration order.
TNATConnectionTester::TNATConnectionTester() : Timeout(MilliSecs()), ConnectionAttemptTimer(Timeout) {}

std::vector<ConnectionTesterRef>& TNATConnectionTester::Testers() {
  static std::vector<ConnectionTesterRef> testers;
  return testers;
}

ConnectionTesterRef TNATConnectionTester::Create(const std::string& ip, int port, int isServer) {
  auto tester = NewObject<TNATConnectionTester>();
  tester->IP = ip;
  tester->Port = port;
  tester->IsServer = isServer;
  Testers().push_back(tester);
  return tester;
}

// Leaves the tester in Testers(); PollAll and DisposeAll take it out themselves. A second call
// finds nothing left to close.
void TNATConnectionTester::Dispose() {
  for (const ObjectRef& c : Connections) ENet_CloseSocket(AsENet(c));
  Connections.clear();
  if (Socket) ENet_CloseSocket(AsENet(Socket));
  Socket = nullptr;
  _listening = false;
}

void TNATConnectionTester::SendResult(int success, float ping) {
  ConnectionTestHost().SendResult(success, ping);
}

// The 120 seconds count from creation, and running out sends no result. For the server side this
// is the usual end, as PollServer never returns 1.
int TNATConnectionTester::Poll() {
  if (MilliSecs() - Timeout > TIMEOUT_DELAY) return 1;
  return IsServer ? PollServer() : PollClient();
}

int TNATConnectionTester::PollServer() {
  if (!Socket) {
    Socket = ENet_CreateTCPSocket(0, 0);
    if (Socket && ENet_BindSocket(AsENet(Socket), Port))
      _listening = ENet_SocketListen(AsENet(Socket), 0, Resolve(ConnectionTestSettings().Game_ListenIP)) != 0;
    // The master server hears at once whether this side is ready: a port
    // it could not take can be reached by nobody.
    SendResult(_listening ? 1 : 0, 50.0f);
  }
  if (!_listening) return 0;
  if (ObjectRef peer = ENet_SocketAccept(AsENet(Socket), 0)) Connections.push_back(peer);
  for (const ObjectRef& c : Connections) {
    // At most one packet per connection is echoed in each poll; further ones wait for the next.
    if (ENet_SocketReadAvailPackets(AsENet(c)) <= 0) continue;
    if (BankRef packet = ENet_ReadPacket(AsENet(c))) ENet_WritePacket(AsENet(c), *packet, 1, 0);
  }
  return 0;
}

int TNATConnectionTester::PollClient() {
  TConnectionTestHost& h = ConnectionTestHost();
  TGameINIFile& cfg = ConnectionTestSettings();
  if (!Socket) {
    Socket = ENet_CreateTCPSocket(cfg.Game_SendBuffer, cfg.Game_RecvBuffer);
    // Binding to port 0 lets the system pick a free UDP port. The probe is closed before the
    // number is used again, so the NAT test and the game socket can both work from that port and
    // the external port found fits the later connection.
    TUdpSocket probe;
    if (!Socket || !probe.Bind(0)) {
      SendResult(0, 50.0f);
      return 1;
    }
    LocalPort = probe.LocalPort();
    probe.Close();
    NATType = TNATPunch::DetermineNATType(cfg.STUN_Hostname, cfg.STUN_Port, nullptr, LocalPort);
    ENet_PreAllocSocket(AsENet(Socket), LocalPort);
    // Set back by the full delay, so the first attempt is due as soon as the clock moves on
    // instead of 4 seconds later.
    ConnectionAttemptTimer = MilliSecs() - CONNECTION_ATTEMPT_TIMEOUT;
  }

  if (!_calculatingPing) {
    // The punch opens some time after it was requested, so each poll looks for it. It is cleared
    // once used; otherwise the next poll would start the connection again.
    if (ConnectionAttempt == 2) {
      auto punch = ObjectCast<THolePunch>(h.CurrentHolePunch());
      if (punch && punch->IsOpen()) {
        ENet_ConnectSocketAsync(AsENet(Socket), uint32_t(punch->IP), punch->Port, LocalPort, 1);
        punch->Dispose();
        h.ClearCurrentHolePunch();
      }
    }
    if (ENet_SocketConnected(AsENet(Socket))) {
      _calculatingPing = 1;
    } else {
      // Each step gets 4 seconds. If nothing connects and no call blocks, the direct attempt
      // starts at about 0 s, the punch is requested after 4 s and failure is reported after 8 s.
      if (MilliSecs() - ConnectionAttemptTimer > CONNECTION_ATTEMPT_TIMEOUT) {
        ++ConnectionAttempt;
        ConnectionAttemptTimer = MilliSecs();
        if (ConnectionAttempt == 1) {
          ENet_ConnectSocketAsync(AsENet(Socket), Resolve(IP), Port, LocalPort, 1);
        } else if (ConnectionAttempt == 2) {
          h.RequestHolePunch(Resolve(IP), Port, Resolve(NATType ? NATType->ExternalHost : ""),
                             NATType ? NATType->ExternalPort : 0);
        } else {
          SendResult(0, 0.0f);
          return 1;
        }
      }
      return 0;
    }
  }

  if (!_pingSent) {
    _pingSent = true;
    PingSendTimer = MilliSecs();
    // One game packet, id 1, whose payload is the send time.
    TBank frame;
    // Seven bytes: the id in byte 0, the payload length 4 in bytes 1 and 2, and the time in bytes
    // 3 to 6.
    frame.Resize(7);
    frame.PokeByte(0, 1);
    frame.PokeShort(1, 4);
    frame.PokeInt(3, MilliSecs());
    ENet_WritePacket(AsENet(Socket), frame, 1, 0);
  }
  if (ENet_SocketReadAvailPackets(AsENet(Socket)) > 0) {
    // The echo's content is not read; the time runs from PingSendTimer to the poll that finds the
    // packet, so it includes the wait between polls.
    SendResult(1, float(MilliSecs() - PingSendTimer));
    return 1;
  }
  return 0;
}

void TNATConnectionTester::PollAll() {
  // The loop walks a copy because finished tests are erased from the real list; the copy also
  // keeps each tester alive through its Dispose.
  std::vector<ConnectionTesterRef> running = Testers();
  for (const ConnectionTesterRef& t : running) {
    if (!t->Poll()) continue;
    t->Dispose();
    auto& list = Testers();
    list.erase(std::remove(list.begin(), list.end(), t), list.end());
  }
}

ObjectRef TNATConnectionTester::PunchSocket() {
  // Only a socket that holds its port: a punch from one that never bound
  // (a test server whose port was taken) is sent from nowhere.
  for (const ConnectionTesterRef& t : Testers())
    if (t->Socket && ENet_SocketHostPort(AsENet(t->Socket)) != 0) return t->Socket;
  return nullptr;
}

void TNATConnectionTester::DisposeAll() {
  std::vector<ConnectionTesterRef> running;
  // The list is emptied before the sockets close, so PunchSocket can no longer hand out one of
  // them.
  running.swap(Testers());
  for (const ConnectionTesterRef& t : running) t->Dispose();
}
