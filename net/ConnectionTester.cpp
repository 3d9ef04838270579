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

TConnectionTestHost DefaultConnectionTestHost() {
  TConnectionTestHost h;
  h.CreateSocket = [](int up, int down) -> ObjectRef { return ENet_CreateTCPSocket(up, down); };
  h.BindSocket = [](const ObjectRef& s, int port) { return ENet_BindSocket(AsENet(s), port); };
  h.SocketListen = [](const ObjectRef& s, uint32_t ip) { return ENet_SocketListen(AsENet(s), 0, ip); };
  h.SocketAccept = [](const ObjectRef& s) -> ObjectRef { return ENet_SocketAccept(AsENet(s), 0); };
  h.PreAllocSocket = [](const ObjectRef& s, int port) { return ENet_PreAllocSocket(AsENet(s), port); };
  h.ConnectSocketAsync = [](const ObjectRef& s, uint32_t ip, int port, int localPort) {
    return ENet_ConnectSocketAsync(AsENet(s), ip, port, localPort, 1);
  };
  h.SocketConnected = [](const ObjectRef& s) { return ENet_SocketConnected(AsENet(s)); };
  h.SocketReadAvailPackets = [](const ObjectRef& s) { return ENet_SocketReadAvailPackets(AsENet(s)); };
  h.ReadPacket = [](const ObjectRef& s) { return ENet_ReadPacket(AsENet(s)); };
  h.WritePacket = [](const ObjectRef& s, const TBank& bank, int flags, int channel) {
    return ENet_WritePacket(AsENet(s), bank, flags, channel);
  };
  h.CloseSocket = [](const ObjectRef& s) { ENet_CloseSocket(AsENet(s)); };
  h.SendResult = [](int success, float ping) {
    if (!TGameInfo::Connection) return;
    TMatchmakingCheckNatReplyMessage reply;
    reply.Success = static_cast<uint8_t>(success);
    reply.Ping = ping;
    TGameInfo::Connection->Send(reply);
  };
  h.RequestHolePunch = [](uint32_t serverHost, int serverPort, uint32_t localHost, int localPort) {
    return TGameInfo::RequestHolePunch(static_cast<int>(serverHost), serverPort, static_cast<int>(localHost), localPort);
  };
  h.CurrentHolePunch = [] { return TGameInfo::CurrentHolePunch; };
  h.ClearCurrentHolePunch = [] { TGameInfo::CurrentHolePunch.reset(); };
  return h;
}

TConnectionTestHost& ConnectionTestHost() {
  static TConnectionTestHost host = DefaultConnectionTestHost();
  return host;
}

void ResetConnectionTestHost() { ConnectionTestHost() = DefaultConnectionTestHost(); }

TGameINIFile& ConnectionTestSettings() {
  if (GameEngine) return GameEngine->Config();
  static TGameINIFile defaults;
  return defaults;
}

namespace {
uint32_t Resolve(const std::string& host) { return LookupIPv4(host).value_or(0); }
}  // namespace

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

void TNATConnectionTester::Dispose() {
  TConnectionTestHost& h = ConnectionTestHost();
  for (const ObjectRef& c : Connections)
    if (h.CloseSocket) h.CloseSocket(c);
  Connections.clear();
  if (Socket && h.CloseSocket) h.CloseSocket(Socket);
  Socket = nullptr;
  _listening = false;
}

void TNATConnectionTester::SendResult(int success, float ping) {
  if (ConnectionTestHost().SendResult) ConnectionTestHost().SendResult(success, ping);
}

int TNATConnectionTester::Poll() {
  if (MilliSecs() - Timeout > TIMEOUT_DELAY) return 1;
  return IsServer ? PollServer() : PollClient();
}

int TNATConnectionTester::PollServer() {
  TConnectionTestHost& h = ConnectionTestHost();
  if (!Socket) {
    Socket = h.CreateSocket ? h.CreateSocket(0, 0) : nullptr;
    if (Socket && h.BindSocket && h.BindSocket(Socket, Port))
      _listening = h.SocketListen && h.SocketListen(Socket, Resolve(ConnectionTestSettings().Game_ListenIP));
    // The master server hears at once that this side is ready, bound or not.
    SendResult(1, 50.0f);
  }
  if (!_listening) return 0;
  if (ObjectRef peer = h.SocketAccept(Socket)) Connections.push_back(peer);
  for (const ObjectRef& c : Connections) {
    if (h.SocketReadAvailPackets(c) <= 0) continue;
    if (BankRef packet = h.ReadPacket(c)) h.WritePacket(c, *packet, 1, 0);
  }
  return 0;
}

int TNATConnectionTester::PollClient() {
  TConnectionTestHost& h = ConnectionTestHost();
  TGameINIFile& cfg = ConnectionTestSettings();
  if (!Socket) {
    Socket = h.CreateSocket ? h.CreateSocket(cfg.Game_SendBuffer, cfg.Game_RecvBuffer) : nullptr;
    TUdpSocket probe;
    if (!Socket || !probe.Bind(0)) {
      SendResult(0, 50.0f);
      return 1;
    }
    LocalPort = probe.LocalPort();
    probe.Close();
    NATType = TNATPunch::DetermineNATType(cfg.STUN_Hostname, cfg.STUN_Port, nullptr, LocalPort);
    if (h.PreAllocSocket) h.PreAllocSocket(Socket, LocalPort);
    ConnectionAttemptTimer = MilliSecs() - CONNECTION_ATTEMPT_TIMEOUT;
  }

  if (!_calculatingPing) {
    if (ConnectionAttempt == 2 && h.CurrentHolePunch) {
      auto punch = ObjectCast<THolePunch>(h.CurrentHolePunch());
      if (punch && punch->IsOpen()) {
        h.ConnectSocketAsync(Socket, uint32_t(punch->IP), punch->Port, LocalPort);
        punch->Dispose();
        if (h.ClearCurrentHolePunch) h.ClearCurrentHolePunch();
      }
    }
    if (h.SocketConnected(Socket)) {
      _calculatingPing = 1;
    } else {
      if (MilliSecs() - ConnectionAttemptTimer > CONNECTION_ATTEMPT_TIMEOUT) {
        ++ConnectionAttempt;
        ConnectionAttemptTimer = MilliSecs();
        if (ConnectionAttempt == 1) {
          h.ConnectSocketAsync(Socket, Resolve(IP), Port, LocalPort);
        } else if (ConnectionAttempt == 2) {
          if (h.RequestHolePunch)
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
    frame.Resize(7);
    frame.PokeByte(0, 1);
    frame.PokeShort(1, 4);
    frame.PokeInt(3, MilliSecs());
    h.WritePacket(Socket, frame, 1, 0);
  }
  if (h.SocketReadAvailPackets(Socket) > 0) {
    SendResult(1, float(MilliSecs() - PingSendTimer));
    return 1;
  }
  return 0;
}

void TNATConnectionTester::PollAll() {
  std::vector<ConnectionTesterRef> running = Testers();
  for (const ConnectionTesterRef& t : running) {
    if (!t->Poll()) continue;
    t->Dispose();
    auto& list = Testers();
    list.erase(std::remove(list.begin(), list.end(), t), list.end());
  }
}

void TNATConnectionTester::DisposeAll() {
  std::vector<ConnectionTesterRef> running;
  running.swap(Testers());
  for (const ConnectionTesterRef& t : running) t->Dispose();
}
