/*
 * Talks to the master server over one shared connection. Waiting requests go through Await and
 * block for the matching reply; deferred ones register a callback with OnReply and then send; the
 * others are sent and their answer is not read here. Poll keeps all of this moving and, once
 * KeepConnected has named a target, also runs the way back after a loss. A single reconnect record
 * holds that target together with the last accepted log-in and the last server registration, so
 * both can be sent again. The service class at the end passes the engine's calls on to these
 * functions.
 */
#include "net/GameInfo.h"

#include <algorithm>
#include <cstdlib>

#include "core/Engine.h"
#include "core/Log.h"
#include "core/Services.h"
#include "core/Startup.h"
#include "core/Utils.h"
#include "core/Version.h"
#include "net/ConnectionTester.h"
#include "net/GeoIP.h"
#include "net/NAT.h"
#include "net/Network.h"
#include "net/Profile.h"
#include "platform/Clock.h"
#include "platform/System.h"
#include "platform/TcpSocket.h"
#include "platform/Text.h"
#include "net/Wiring.h"


namespace {

// A reply of the expected class with the request's id, else null.
template <class R>
std::shared_ptr<R> Await(const MasterMessageRef& request) {
  // A missing connection gives null just as a missing answer does, so callers need only one test.
  if (!TGameInfo::Connection) return nullptr;
  return ObjectCast<R>(TGameInfo::Connection->SendAndAwaitReply(request, TGameInfo::REPLY_TIMEOUT));
}

// Stricter than testing the pointer: a dead connection object stays in Connection until the next
// Poll drops it.
bool Connected() { return TGameInfo::Connection && TGameInfo::Connection->IsAlive(); }

// Without a connection the message is dropped silently, so callers that must report this test
// Connected() first.
void SendRequest(TMasterMessage& m) {
  if (TGameInfo::Connection) TGameInfo::Connection->Send(m);
}

void EndConnectionTests() { MasterClientHost().DisposeConnectionTests(); }

// The engine's way back to a lost master server: where it was, the attempt
// under way, and what to tell it again once it answers. The password stays
// in memory only, for logging in again.
struct TReconnect {
  bool active = false;
  std::string host;
  int port = 0;
  // The wait applied after the next failed attempt, in ms; it doubles with each failure up to
  // RECONNECT_MAX.
  int delay = TGameInfo::RECONNECT_FIRST;
  int nextAttempt = 0;
  int attemptStart = 0;
  // Set only while a connect attempt is under way; TryReconnect uses it to tell checking an
  // attempt from starting one.
  TcpSocketRef pending;
  std::string username, password;
  // The last registration RegisterServer built, null while no game is to be announced.
  std::shared_ptr<TServerRegistrationMessage> server;
};
TReconnect& Reconnect() {
  static TReconnect r;
  return r;
}

// Repeats what the master server was told before the loss: the client first, then the log-in, then
// the hosted game. Nothing here waits for a reply, because this runs inside Poll.
void Reregister() {
  TReconnect& r = Reconnect();
  TGameInfo::RegisterClient();
  if (!r.username.empty()) {
    TLoginProfileMessage login;
    login.Username = r.username;
    login.Password = r.password;
    SendRequest(login);
  }
  if (r.server) {
    Log("Registering server with master server again ...", 3);
    // The fields are copied one by one, so a field added to the registration must be added here
    // too or it is missing after a reconnect. IP and Port are those found when the server
    // registered; the NAT result is not read again.
    TServerRegistrationMessage again;
    again.Name = r.server->Name;
    again.Map = r.server->Map;
    again.Port = r.server->Port;
    again.IP = r.server->IP;
    again.CurrentPlayers = r.server->CurrentPlayers;
    again.TotalPlayers = r.server->TotalPlayers;
    again.Password = r.server->Password;
    again.DoNotAdvertise = r.server->DoNotAdvertise;
    again.Dedicated = r.server->Dedicated;
    again.FromLobby = r.server->FromLobby;
    SendRequest(again);
  }
}

// One step of the way back; never waits.
void TryReconnect() {
  TReconnect& r = Reconnect();
  const int now = MilliSecs();
  if (r.pending) {
    // 0 means still connecting and 1 connected. Any other value is a failure, and so is a 0 that
    // has lasted RECONNECT_ATTEMPT_TIMEOUT.
    const int done = r.pending->ConnectDone();
    if (done == 0 && now - r.attemptStart < TGameInfo::RECONNECT_ATTEMPT_TIMEOUT) return;
    // The record lets go of the socket before the outcome is handled, so whichever way it went the
    // next loss or retry starts a new attempt.
    TcpSocketRef socket = std::move(r.pending);
    r.pending.reset();
    if (done == 1) {
      TGameInfo::Connection = TMasterConnection::Create(socket);
      TGameInfo::MasterHostname = r.host;
      // Back to the short wait, so a later loss does not inherit the long delay this one had
      // reached.
      r.delay = TGameInfo::RECONNECT_FIRST;
      Log("Connection to master server is back.", 2);
      Reregister();
      return;
    }
    socket->Close();
    // The current delay is used first and doubled afterwards. Starting from 1000, successive
    // failures wait 1000, 2000, 4000, 8000 and then 16000 ms each time.
    r.nextAttempt = now + r.delay;
    r.delay = std::min(r.delay * 2, TGameInfo::RECONNECT_MAX);
    return;
  }
  if (now - r.nextAttempt < 0) return;
  r.attemptStart = now;
  // Only starts the attempt; its result is read by later calls. A null socket means it could not
  // even start, which counts as a failure with the same growing delay.
  r.pending = TTcpSocket::StartConnect(r.host, r.port);
  if (!r.pending) {
    r.nextAttempt = now + r.delay;
    r.delay = std::min(r.delay * 2, TGameInfo::RECONNECT_MAX);
  }
}

}  // namespace


// ---- connection ----

int TGameInfo::Connect(const std::string& host, int port) {
  if (Connection) Disconnect();
  TcpSocketRef socket = TTcpSocket::Connect(host, port);
  if (!socket) return 0;
  // Reached only with an open socket. After a failed attempt Connection stays null, because the
  // previous one was already closed, while MasterHostname keeps its old value.
  Connection = TMasterConnection::Create(socket);
  MasterHostname = host;
  return 1;
}

int TGameInfo::Disconnect() {
  // Disposed explicitly because reset only gives up this reference. The reconnect record is left
  // alone: after KeepConnected, the next Poll starts working its way back even from a deliberate
  // disconnect.
  if (Connection) Connection->Dispose();
  Connection.reset();
  return 0;
}

// May be called while connected: Poll looks at this record only when the connection is missing or
// dead.
void TGameInfo::KeepConnected(const std::string& host, int port) {
  TReconnect& r = Reconnect();
  r.active = true;
  r.host = host;
  r.port = port;
  r.delay = RECONNECT_FIRST;
  r.nextAttempt = MilliSecs() + RECONNECT_FIRST;
}

bool TGameInfo::Reachable() { return Connected(); }

int TGameInfo::Poll() {
  if (!Connection || !Connection->IsAlive()) {
    // True only on the first Poll after a loss, since Disconnect clears the pointer. It keeps the
    // reconnect message and the restart of the delay to once per loss; repeating the restart on
    // every Poll would push the next attempt away for ever.
    bool had = Connection != nullptr;
    Disconnect();
    TReconnect& r = Reconnect();
    if (!r.active) {
      // Nobody asked to keep it: a player's game cannot go on without its
      // accounts, a server goes on as a local game (its joins say so).
      if (TNetwork::IsServer) {
        if (had) Log("Connection to master server went away: this server runs as a local game only.", 2);
        return 1;
      }
      Log("Connection to master server went away.", 0);
      return 1;
    }
    if (had) {
      Log(TNetwork::IsServer ? "Connection to master server went away: players of other machines cannot join until "
                               "it is back; connecting again ..."
                             : "Connection to master server went away; connecting again ...",
          2);
      r.delay = RECONNECT_FIRST;
      r.nextAttempt = MilliSecs() + RECONNECT_FIRST;
    }
    TryReconnect();
    // An attempt can complete within this very call, in which case 0 is returned and the new
    // connection is first serviced by the next Poll.
    return Connected() ? 0 : 1;
  }
  // Callbacks given to OnReply run from inside this call, so they must not block the main loop.
  // The hole punches and NAT tests below are reached only while the master connection is alive.
  Connection->Poll(0);
  THolePunch::PollAll();
  TNATConnectionTester::PollAll();
  return 0;
}

// ---- server list ----

int TGameInfo::CompareGameInfo(const TGameInfo& a, const TGameInfo& b) {
  // The offset puts every dedicated server first as long as pings stay below 100000. A dedicated
  // server at 250 ms has key 250 and a player's at 20 ms has 100020; the difference, -99770, sorts
  // the dedicated one ahead. An unmeasured ping of -2 leads its group.
  auto key = [](const TGameInfo& x) { return static_cast<double>(x.Ping) + (x.Dedicated == 0 ? 100000.0 : 0.0); };
  return static_cast<int>(key(a) - key(b));
}

std::vector<GameInfoRef> TGameInfo::GetGames(const std::vector<GameInfoRef>& earlier) {
  std::vector<GameInfoRef> result;
  if (!Connection) return result;
  Log("Downloading servers list ...", 3);
  auto reply = Await<TServerListReplyMessage>(NewObject<TServerListMessage>());
  if (!reply || reply->ServerList.empty()) return result;
  TMasterClientHost& host = MasterClientHost();
  const std::string& masterHost = MasterHostname;
  std::string ownIP = host.ExternalIP();
  for (const std::string& line : SplitString(reply->ServerList, "\n", 1)) {
    std::vector<std::string> f = SplitString(line, "|", 0);
    // A row is address, name, maximum players, current players, map, port, password flag,
    // dedicated flag and NAT type. Lines with any other number of fields are skipped, so a new
    // field must be introduced on both sides together.
    if (f.size() != 9) continue;
    std::string address = f[0];
    if (address == "127.0.0.1") address = masterHost;
    GameInfoRef row;
    // Reusing the caller's object keeps what the list does not carry, such as the measured Ping
    // and the typed Password. The port is compared as text with the received field.
    for (const GameInfoRef& e : earlier)
      if (e && e->IP == address && std::to_string(e->Port) == f[5]) {
        row = e;
        break;
      }
    if (!row) row = NewObject<TGameInfo>();
    row->IP = address;
    row->Name = f[1];
    row->MaxPlayerCount = TextToInt(f[2]);
    row->PlayerCount = TextToInt(f[3]);
    row->MapName = f[4];
    row->Port = TextToInt(f[5]);
    row->PasswordProtected = TextToInt(f[6]);
    row->Dedicated = TextToInt(f[7]);
    row->NatType = TextToInt(f[8]);
    // Must come before the next line, which may replace the public address with the loopback one
    // and leave nothing to look up.
    row->IPLookupResult = TGeoIP::LookupIP(row->IP);
    if (!ownIP.empty() && row->IP == ownIP) row->IP = "127.0.0.1";
    // Started once IP is final, so this machine's own server is pinged over loopback.
    host.PingServer(row);
    result.push_back(row);
  }
  // Pings just started fill in later, so this order rests on earlier measurements, and rows not
  // yet measured count as -2. Rows with equal keys keep the master server's order.
  std::stable_sort(result.begin(), result.end(),
                   [](const GameInfoRef& a, const GameInfoRef& b) { return CompareGameInfo(*a, *b) < 0; });
  return result;
}

std::string TGameInfo::GetUpdateInfo() {
  try {
    auto reply = Await<TUpdateInfoReplyMessage>(NewObject<TUpdateInfoMessage>());
    // An equal version is no update. With VERSION at 100, a reply of 101 and "setup.zip" gives
    // "101,setup.zip", while a reply of 100 gives "".
    if (!reply || reply->Version <= VERSION) return "";
    return std::to_string(reply->Version) + "," + reply->File;
  } catch (...) {
    return "";
  }
}

// ---- accounts ----

int TGameInfo::RegisterProfile(const std::string& username, const std::string& password, const std::string& email,
                               int& profileID) {
  auto m = NewObject<TRegisterProfileMessage>();
  m->Username = username;
  m->Password = password;
  m->Email = email;
  auto reply = Await<TRegisterProfileReplyMessage>(m);
  if (!reply) return -1;
  // Written for a refusal as well, so callers must go by the result code and not by the id.
  profileID = reply->ProfileID;
  // A new account is logged in as it is made.
  if (reply->Result == 0) {
    Reconnect().username = username;
    Reconnect().password = password;
  }
  return reply->Result;
}

int TGameInfo::LoginProfile(const std::string& username, const std::string& password, int& profileID) {
  auto m = NewObject<TLoginProfileMessage>();
  m->Username = username;
  m->Password = password;
  auto reply = Await<TLoginProfileReplyMessage>(m);
  if (!reply) return -1;
  profileID = reply->ProfileID;
  // Only an accepted log-in is remembered; a mistyped password does not replace the one Reregister
  // will send.
  if (reply->Result == 0) {
    Reconnect().username = username;
    Reconnect().password = password;
  }
  return reply->Result;
}

int TGameInfo::RecoverProfile(const std::string& email) {
  auto m = NewObject<TRecoverProfileMessage>();
  m->Email = email;
  auto reply = Await<TRecoverProfileReplyMessage>(m);
  return reply ? reply->Result : -1;
}

GameProfileRef TGameInfo::GetProfileData(int profileID) {
  auto m = NewObject<TGetProfileDataMessage>();
  m->ProfileID = profileID;
  auto reply = Await<TGetProfileDataReplyMessage>(m);
  return reply ? reply->CreateProfile() : nullptr;
}

std::string TGameInfo::RequestJoinToken(const std::string& serverIP, int serverPort) {
  auto m = NewObject<TJoinTokenMessage>();
  m->ServerIP = serverIP;
  m->ServerPort = serverPort;
  auto reply = Await<TJoinTokenReplyMessage>(m);
  return reply ? reply->Token : "";
}

bool TGameInfo::ConfirmJoinToken(const std::string& token, std::function<void(GameProfileRef)> done) {
  if (!Connected()) return false;
  auto m = NewObject<TConfirmJoinTokenMessage>();
  m->Token = token;
  // The handler is registered before the request goes out, so the reply cannot arrive without one.
  // done is called without a test and must not be empty.
  Connection->OnReply(m->TransactionID, [done = std::move(done)](const MasterMessageRef& reply) {
    auto account = ObjectCast<TGetProfileDataReplyMessage>(reply);
    done(account ? account->CreateProfile() : nullptr);
  });
  Connection->Send(*m);
  return true;
}

int TGameInfo::GetProfileCloudFile(const std::string& name, BankRef& data, int& version) {
  auto m = NewObject<TGetProfileCloudMessage>();
  m->Name = name;
  auto reply = Await<TGetProfileCloudReplyMessage>(m);
  if (!reply) return -1;
  if (reply->Exists == 0) return 0;
  // A file that exists but came without data yields an empty bank, so a caller that gets 1 never
  // receives null. With 0 or -1, data and version are left untouched.
  data = reply->Data ? reply->Data : std::make_shared<TBank>();
  version = reply->Version;
  return 1;
}

int TGameInfo::SetProfileCloudFile(const std::string& name, const BankRef& data, int version) {
  if (!Connection) return 0;
  auto m = NewObject<TSetProfileCloudMessage>();
  m->Name = name;
  // Null data is sent as an empty bank, so it stores an empty file.
  m->Data = data ? data : std::make_shared<TBank>();
  m->Version = version;
  // Stored only when the master server says so: no answer or a refusal is a failed save.
  auto reply = Await<TSetProfileCloudReplyMessage>(m);
  return reply && reply->Refused == 0 ? 1 : 0;
}

bool TGameInfo::SetProfileCloudFileLater(const std::string& name, const BankRef& data, int version,
                                         std::function<void(int stored)> done) {
  if (!Connected()) return false;
  auto m = NewObject<TSetProfileCloudMessage>();
  m->Name = name;
  m->Data = data ? data : std::make_shared<TBank>();
  m->Version = version;
  Connection->OnReply(m->TransactionID, [done = std::move(done)](const MasterMessageRef& reply) {
    auto answer = ObjectCast<TSetProfileCloudReplyMessage>(reply);
    // Unlike in ConfirmJoinToken, done may be empty here, for a caller that does not care about
    // the outcome. A reply of another class counts as not stored.
    if (done) done(answer && answer->Refused == 0 ? 1 : 0);
  });
  Connection->Send(*m);
  return true;
}

// ---- matchmaking ----

int TGameInfo::MatchmakingStart(const std::string& map, int minPlayers, int maxPlayers) {
  TMatchmakingStartMessage m;
  m.Map = map;
  m.MinPlayers = minPlayers;
  m.MaxPlayers = maxPlayers;
  // The 0 returned says nothing about delivery; without a connection the request is simply
  // dropped.
  SendRequest(m);
  return 0;
}

int TGameInfo::MatchmakingStop() {
  TMatchmakingCancelMessage m;
  SendRequest(m);
  // The tests run on this machine, so they are ended even when the cancel message could not be
  // sent.
  EndConnectionTests();
  return 0;
}

int TGameInfo::MatchmakingEarlyStartVote() {
  TMatchmakingVoteForEarlyStartMessage m;
  SendRequest(m);
  return 0;
}


// ---- registration, uploads ----

int TGameInfo::RegisterClient() {
  TClientRegistrationMessage m;
  m.GameName = GameEngine && GameEngine->_configFile ? GameEngine->Config().Game_Name : "";
  m.GameVersion = VERSION;
  m.Platform = "LINUX";
  m.Username = LocalGameProfile() ? LocalGameProfile()->Username : "";
  m.Fingerprint = MasterClientHost().Fingerprint();
  // Without a classification the address fields keep the message's defaults, so the NAT type has
  // to be determined before this call for them to be sent.
  if (const NATResultRef& nat = EngineNATResult()) {
    m.LocalIP = nat->LocalHost;
    m.LocalPort = nat->LocalPort;
    m.RemoteIP = nat->ExternalHost;
    m.RemotePort = nat->ExternalPort;
    m.NatType = nat->NatType;
  }
  SendRequest(m);
  return 0;
}

int TGameInfo::UploadCrash(const std::string& report) {
  if (!Connected()) return 0;
  // The start's upload comes before any log-in, and a dedicated server has
  // no account: without one a report goes in the smaller size the master
  // server takes from anyone.
  const bool account = LocalGameProfile() && LocalGameProfile()->Profile_ID > 0;
  TCrashUploadMessage m;
  // The master server refuses longer ones; the start of a report says most.
  m.Data = report.substr(0, account ? 256 * 1024 : 64 * 1024);
  SendRequest(m);
  // 1 means the report was handed to the connection, not that the master server accepted it.
  return 1;
}

int TGameInfo::UploadStats() {
  // A server process plays no one's profile: it has nothing to report.
  if (!Connected() || TNetwork::IsServer) return 0;
  // Nothing is sent when there is no local profile or SaveStats gives null; both return 0.
  BankRef stats = LocalProfile() ? LocalProfile()->SaveStats() : nullptr;
  if (!stats) return 0;
  TStatisticMessage m;
  m.Data = stats;
  SendRequest(m);
  return 1;
}

int TGameInfo::RetrieveTotalStats() {
  if (!Connected()) return 0;
  TRetrieveStatsMessage m;
  SendRequest(m);
  return 1;
}

int TGameInfo::RegisterServer(const std::string& name, const std::string& map, int fromLobby, int currentPlayers,
                              int totalPlayers, int port, const std::string& password, int doNotAdvertise,
                              int dedicated) {
  Log("Registering server with master server ...", 3);
  TServerRegistrationMessage m;
  m.Name = name;
  m.Map = map;
  m.CurrentPlayers = currentPlayers;
  m.TotalPlayers = totalPlayers;
  m.Password = password;
  m.DoNotAdvertise = doNotAdvertise;
  m.Dedicated = dedicated;
  m.FromLobby = fromLobby;
  // The game socket's NAT classification names the address players reach;
  // without one (no STUN answer, the check not run) the master server takes
  // the address this connection comes from, and the listening port.
  m.Port = port;
  // Both parts must be usable before either is taken. A server listening on 7000 that is seen from
  // outside on 41000 registers 41000, the port that players can reach.
  if (const NATResultRef& nat = GameSocketNATResult(); nat && !nat->ExternalHost.empty() && nat->ExternalPort > 0) {
    m.IP = nat->ExternalHost;
    m.Port = nat->ExternalPort;
  }
  // Kept whether or not a connection exists, so a server started while the master server is away
  // is announced once Reregister runs. Each call replaces the previous record.
  Reconnect().server = std::make_shared<TServerRegistrationMessage>(m);
  SendRequest(m);
  return 0;
}

int TGameInfo::UnregisterServer() {
  Log("Unregistering server with master server ...", 3);
  TServerDeregistrationMessage m;
  // Forgotten even when the message cannot be sent; otherwise a reconnect would announce a game
  // that has ended.
  Reconnect().server.reset();
  SendRequest(m);
  return 0;
}

std::string TGameInfo::GetModLink() {
  try {
    auto reply = Await<TModLinkReplyMessage>(NewObject<TModLinkMessage>());
    return reply ? reply->Link : "";
  } catch (...) {
    return "";
  }
}

int TGameInfo::RequestHolePunch(int serverHost, int serverPort, int localHost, int localPort) {
  auto m = NewObject<THolePunchRequestMessage>();
  m->ServerExternalHost = serverHost;
  m->ServerExternalPort = serverPort;
  m->LocalExternalHost = localHost;
  m->LocalExternalPort = localPort;
  // The awaited answer is the start-punch message itself, matched by the request's id.
  auto reply = Await<TStartPunchRequestMessage>(m);
  return reply ? reply->Success : 0;
}

void TGameInfo::ResetClient() {
  Disconnect();
  // A fresh record clears active and drops a pending attempt, the remembered log-in and the server
  // registration, so a later Poll does not reconnect.
  Reconnect() = TReconnect{};
  MatchmakingStatus = MatchmakingMinPlayers = MatchmakingMaxPlayers = MatchmakingCurrentPlayers = 0;
  MatchmakingEarlyStartVotes = MatchmakingYouHaveVoted = 0;
  TotalStats.clear();
  CurrentHolePunch.reset();
}

// ---- the engine's master service ----

namespace {

// Adapts the static client to the interface the engine calls. It holds no state of its own, so
// every instance works on the same connection.
class TMasterClientService : public TMasterService {
 public:
  int Connect(const std::string& host, int port) override {
    const int connected = TGameInfo::Connect(host, port);
    // A server without its master at start, or any game that loses it later, tries again.
    TGameInfo::KeepConnected(host, port);
    // Reports the first attempt only; after a 0, later Polls may still bring the connection up.
    return connected;
  }
  void DetermineNATType(const std::string& host, int port) override {
    DetermineEngineNATType(host, port);
    // Whether others can reach this machine decides hosting: worth a line when players ask why.
    if (const NATResultRef& nat = EngineNATResult())
      Log("NAT type: " + nat->GetText() + ", seen from outside as " + nat->ExternalHost + ":" +
              std::to_string(nat->ExternalPort) + ".",
          3);
  }
  void RegisterClient() override { TGameInfo::RegisterClient(); }
  int UploadCrash(const std::string& text) override { return TGameInfo::UploadCrash(text); }
  std::string GetUpdateInfo() override { return TGameInfo::GetUpdateInfo(); }
  void Poll() override { TGameInfo::Poll(); }
  void UploadStats() override { TGameInfo::UploadStats(); }
  void UnregisterServer() override {
    if (TGameInfo::Connection && TGameInfo::Connection->IsAlive()) TGameInfo::UnregisterServer();
  }
};

}  // namespace

std::shared_ptr<TMasterService> CreateMasterClientService() { return std::make_shared<TMasterClientService>(); }

