/*
 * Runs a networked match in either role and turns connections, packets and world snapshots into
 * game state. Listen or ConnectToServer opens Socket and Stream, and Update does nothing beyond
 * timing and votes while Socket is null. As a server, Update takes in new connections, updates the
 * clients, loads a wanted map and then captures and sends a snapshot; as a client it feeds
 * incoming packets to ProcessPacket and sends pings. Both roles keep their snapshots in one queue,
 * from which CalcTimes picks the pair around the simulation time. The state is static, so one
 * process holds one role at a time, and Reset returns it to its starting values.
 */
#include "net/Network.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>

#include "core/BitmapFont.h"
#include "core/Engine.h"
#include "core/Input.h"
#include "core/Log.h"
#include "core/Pak.h"
#include "core/Serialize.h"
#include "core/Services.h"
#include "core/Utils.h"
#include "net/Chat.h"
#include "net/IRC.h"
#include "net/NAT.h"
#include "net/NetworkEntity.h"
#include "net/PingChecker.h"
#include "net/SpawnSlot.h"
#include "net/Vote.h"
#include "net/WorldSnapshot.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "world/Entity.h"
#include "net/Wiring.h"

RF_REGISTER(TPing) { t.Field("Latency", &TPing::Latency); }

std::shared_ptr<TPing> TPing::Create(float latency) {
  auto p = std::make_shared<TPing>();
  p->Latency = latency;
  return p;
}

// The listening socket on a server, the connection to the server on a client; null while neither
// is open.
ENetSocketRef TNetwork::Socket;
PacketStreamRef TNetwork::Stream;
std::shared_ptr<TJoinInfo> TNetwork::GameInfo;
int32_t TNetwork::MaxClients = 4;
NetworkClientRef TNetwork::LocalClient;
EntityRef TNetwork::LocalPlayer;
int32_t TNetwork::GameRunning = 0;
// CurrentMap is the map wanted and LoadedMap the map in the world. The server's Update calls
// ChangeMap whenever the two differ, so assigning CurrentMap is enough to request a map.
std::string TNetwork::CurrentMap;
std::string TNetwork::LoadedMap;
int32_t TNetwork::MapStartTime = 0;
int32_t TNetwork::ServerStartTime = 0;
int32_t TNetwork::StateReceived = 0;
// Server: accepted connections whose join handshake is still going on. They count towards the
// limit per address just as joined clients do.
std::vector<PendingSocketRef> TNetwork::PendingSockets;
// Oldest first: StoreSnapshot appends at the back and drops from the front once there are more
// than NetMaxSnaps.
std::deque<SnapshotRef> TNetwork::Snapshots;
// Raised by Listen and ConnectToServer before they know whether they succeed, and left alone by
// Close. While it is 0 the engine service takes the role from the configuration.
int32_t TNetwork::RoleChosen = 0;
int32_t TNetwork::ConnectTimeout = 20000;
std::string TNetwork::KeepOpenHost;
int32_t TNetwork::NextSnapshotTime = 0;

int32_t TNetwork::NextPingTime = 0;
int32_t TNetwork::PingsOutstanding = 0;
// A first-in, first-out queue: the first PingsOutstanding entries are valid and index 0 is the
// oldest unanswered ping.
int32_t TNetwork::PingSendTimes[TNetwork::MAX_PING_QUEUE] = {};
std::vector<std::shared_ptr<TPing>> TNetwork::PingSamples;
float TNetwork::Ping = 0;
// Server clock minus local clock, taken from the latest pong. With a server time of 50000 and a
// local time of 20000 it is 30000, which GetServerTime adds to the local clock.
int32_t TNetwork::ServerClockOffset = 0;
std::shared_ptr<TRunningAverage> TNetwork::SnapshotInterval = std::make_shared<TRunningAverage>();
int32_t TNetwork::SyncTime = 0;
int32_t TNetwork::SimTime = 0;

// Blocking waits (the connect, the join handshake) keep the window
// serviced; Escape held or the window closing ends them. A test that plays
// the peer answers from its own NetworkHooks().KeepWaiting instead.
bool KeepNetworkWaiting() { return NetworkHooks().KeepWaiting(); }

bool TNetSocketHost::KeepWaiting() { return KeepNetworkWaiting(); }

// The server's keep-open datagram and the hole punches ride on every
// servicing of the sockets.
void TNetSocketHost::SocketsServiced() {
  if (TNetwork::IsServer) TNetwork::SendListenPackets();
  THolePunch::PollAll();
}

// The host is a function-local static, so it is built by the first call, even one made during
// static initialisation, and later calls install the same object again.
void InstallNetSocketHost() {
  static TNetSocketHost host;
  SetENetSocketHost(&host);
}

namespace {

// lastMeasured is the newest snapshot whose interval is already in the average. The cached pair
// holds from one CalcTimes to the next, so all readers within a pass interpolate between the same
// two snapshots.
SnapshotRef lastMeasured, cachedPrev, cachedNext;
// An end of the game asked for through EndGameLater, carried out at the start of the next Update.
std::optional<TNetworkError> pendingEnd;
int32_t lastListenPacket = 0;
int32_t listenTried = 0;

// Null without an engine or without its configuration file. Each caller has to supply its own
// fallback, as the port 12345 in Listen.
TGameINIFile* Config() { return GameEngine && GameEngine->_configFile ? GameEngine->_configFile.get() : nullptr; }

// A text from a peer that is shown as a line of its own.
std::string CutPeerText(std::string text) {
  constexpr size_t MAX_PEER_TEXT = 256;
  if (text.size() > MAX_PEER_TEXT) text.resize(MAX_PEER_TEXT);
  return text;
}

// A map name comes from the server: it may name an archive entry and
// nothing else, so only a name that begins with the scheme is a location.
std::string MapLocation(const std::string& name) {
  // For example, "arena" becomes "pak::Bin\Maps\arena.map", while a name already starting with
  // "pak::" is used as it stands.
  return name.rfind("pak::", 0) == 0 ? name : "pak::Bin\\Maps\\" + name + ".map";
}

WorldSnapshotRef AsWorld(const SnapshotRef& s) { return ObjectCast<TWorldSnapshot>(s); }

// Server: a world snapshot against the newest stored one.
SnapshotRef CaptureWorldSnapshot() {
  return SnapshotRef(TWorldSnapshot::Create(AsWorld(TNetwork::GetLastSnapshot())));
}

// Server: the snapshot to one client (packet 16, channel 1).
void SendWorldSnapshot(const SnapshotRef& s, TNetworkClient& client) {
  // The client's own _snapshotCount goes along with the shared snapshot; ChangeMap sets that count
  // back to 0 for every client.
  if (WorldSnapshotRef w = AsWorld(s)) w->Send(client._id, client._snapshotCount);
}

// The socket closes first: the menu that shows the error starts without a
// game connection.
void EndGame(const TNetworkError& error) {
  TNetwork::Close();
  NetworkMenus().ShowError(error);
}

// The sockets ask the network game from the program's start.
const bool socketHost = [] {
  InstallNetSocketHost();
  return true;
}();

}  // namespace

// Despite the name this is a period in milliseconds, not a frequency: Update adds it to the time
// of the next snapshot. The fallback of 150 gives between six and seven snapshots a second, and a
// larger value gives fewer.
int NetTickRate() { return Config() ? Config()->Game_TickRate : 150; }
int NetMaxSnaps() { return Config() ? Config()->Game_MaxSnaps : 50; }
// Milliseconds by which the simulation time stays behind the local clock, on top of the average
// snapshot interval.
int NetSimTimeOffset() { return Config() ? Config()->Game_SimTimeOffset : 50; }

// ---- roles ----

int TNetwork::Listen() {
  // Returns 1 once the port is open and 0 when it is not. An earlier game is closed first, because
  // Socket and Stream are replaced below.
  if (Socket) Close();
  SnapshotInterval->Clear();
  RoleChosen = 1;
  int port = Config() ? Config()->Game_Port : 12345;
  GameInfo = std::make_shared<TJoinInfo>();
  GameInfo->Port = port;
  GameInfo->IP = "127.0.0.1";
  if (Config()) NetworkHooks().DetermineNATType(Config()->STUN_Hostname, Config()->STUN_Port, port);
  if (Config() && Config()->Is_HUB == 1) MaxClients = 120;

  Socket = ENet_CreateTCPSocket(0, 0);
  Stream = TAuxSocketStream::CreateAux(Socket, 1);
  Stream->_processingRaw = 0;
  std::string listenIP = Config() ? Config()->Game_ListenIP : "";
  uint32_t ip = 0;
  bool resolved = true;
  if (!listenIP.empty() && listenIP != "0.0.0.0") {
    ip = ENet_ResolveHost(listenIP);
    resolved = ip != 0;
  }
  // The first failing step skips the rest, and IsServer is raised only after all of them have
  // passed.
  if (!ENet_BindSocket(Socket, port) || !resolved || !ENet_SocketListen(Socket, 0, ip)) {
    Log("Unable to listen on port " + std::to_string(port) + ".", 1);
    Close();
    return 0;
  }
  IsServer = 1;
  // A port of 0 takes any free one; the line names the real one.
  int bound = ENet_SocketHostPort(Socket);
  if (bound) GameInfo->Port = bound;
  std::string line = "Hosting server on port " + std::to_string(bound ? bound : port) + "...";
  Log(line, 3);
  std::printf("%s\n", line.c_str());
  // Standard output may be a buffered pipe; without the flush a process waiting for this line
  // could see it much later.
  std::fflush(stdout);
  return 1;
}

// Joins in two stages: the socket connect, with a hole punch as the second chance, and then the
// join handshake with the password. A result other than CONNECT_OK leaves Socket and Stream null.
// A failed lookup of the address is reported only after the old game is closed and GameInfo
// replaced.
int TNetwork::ConnectToServer(const TJoinInfo& info) {
  uint32_t ip = ENet_ResolveHost(info.IP);
  if (Socket) Close();
  SnapshotInterval->Clear();
  RoleChosen = 1;
  Socket = ENet_CreateTCPSocket(Config() ? Config()->Game_SendBuffer : 0, Config() ? Config()->Game_RecvBuffer : 0);
  Stream = TAuxSocketStream::CreateAux(Socket, 1);
  IsServer = 0;
  GameInfo = std::make_shared<TJoinInfo>(info);
  Log("Connecting to server '" + info.Name + "' (" + info.IP + ":" + std::to_string(info.Port) + ")...", 3);
  StateReceived = 0;

  auto fail = [] {
    Close();
    Log("Failed to connect.", 3);
    return CONNECT_FAILED;
  };
  // One local port serves the NAT check, the preallocated socket and each connect attempt, so that
  // an opening made in the router for one of them also fits the others.
  int localPort = ENet_FreeUDPPort();
  if (!localPort || !ip) return fail();
  if (Config()) NetworkHooks().DetermineNATType(Config()->STUN_Hostname, Config()->STUN_Port, localPort);
  ENet_PreAllocSocket(Socket, localPort);
  int connected = ENet_ConnectSocket(Socket, ip, info.Port, localPort, 1, ConnectTimeout);
  if (!connected) {
    Log("No answer from " + info.IP + ":" + std::to_string(info.Port) + ", asking the master server for a hole punch ...",
        3);
    std::string punchIP;
    int punchPort = 0;
    // Open connects to the endpoint the hook filled in, Closed tries the original address once
    // more, and NoBroker leaves connected at 0, which ends the join. A retry can wait for the full
    // ConnectTimeout again.
    switch (NetworkHooks().HolePunch(info.IP, info.Port, punchIP, punchPort)) {
      case THolePunchResult::Open:
        Log("Hole punch to " + punchIP + ":" + std::to_string(punchPort) + " sent, connecting ...", 3);
        if (uint32_t at = ENet_ResolveHost(punchIP)) connected = ENet_ConnectSocket(Socket, at, punchPort, localPort, 1, ConnectTimeout);
        break;
      case THolePunchResult::Closed:
        connected = ENet_ConnectSocket(Socket, ip, info.Port, localPort, 1, ConnectTimeout);
        break;
      case THolePunchResult::NoBroker: break;
    }
  }
  if (!connected) return fail();

  int code = TPendingSocket::ConnectToServer(Socket, Stream, info.Password);
  // Both references are cleared after a refused handshake, so that Update sees no connection and
  // returns early.
  if (code != CONNECT_OK) {
    if (Socket) ENet_CloseSocket(Socket);
    Socket = nullptr;
    Stream = nullptr;
  }
  return code;
}

int TNetwork::SendListenPackets() {
  if (!IsServer || !Socket) return 0;
  int now = MilliSecs();
  // This runs on every servicing of the sockets, so the interval test is what limits the sending.
  if (now - lastListenPacket <= LISTEN_PACKET_INTERVAL) return 0;
  // The time is noted before the lookup, so a host that does not resolve is also tried just once
  // per interval.
  lastListenPacket = now;
  std::string host = !KeepOpenHost.empty() ? KeepOpenHost : Config() ? Config()->Master_Hostname : "";
  uint32_t ip = ENet_ResolveHost(host);
  // The datagram leaves through the game's own socket, because a router keeps its mapping per
  // local port and the game port is the one that has to stay reachable.
  if (ip) ENet_SendRawPacket(Socket, ip, Config() ? Config()->Game_Port : 12345, "UDPPunchthrough");
  return 0;
}

// Closes the clients first, then the unfinished handshakes, then the socket of this process. The
// loop walks a copy because closing a client may change the list. Role flags, map names and stored
// snapshots are not touched here; Reset clears those.
int TNetwork::Close() {
  std::vector<NetworkClientRef> clients = TNetworkClient::Clients();
  for (const NetworkClientRef& c : clients) c->Close(1);
  TNetworkClient::Clients().clear();
  for (const PendingSocketRef& p : PendingSockets) ENet_CloseSocket(p->Socket);
  PendingSockets.clear();
  if (Socket) ENet_CloseSocket(Socket);
  Socket = nullptr;
  Stream = nullptr;
  return 0;
}

int TNetwork::BeginGame() {
  Log("Begining new game ...", 3);
  NetworkHooks().ResetScoreAtStartOfMap();
  // Nothing is loaded here. With LoadedMap emptied below, the server's next Update finds the two
  // names different and calls ChangeMap. An empty start map equals the emptied LoadedMap, so no
  // load follows.
  CurrentMap = Config() ? Config()->Game_StartMap : "";
  // A new game loads its map afresh, also when the last one ended on it:
  // the map starts over and MapStartTime opens the spawn time slot again.
  LoadedMap.clear();
  GameRunning = 1;
  return 0;
}

// Goes back to the start map without clearing LoadedMap: the server loads the start map if another
// one was played and keeps the world as it is otherwise.
int TNetwork::FinishGame() {
  Log("Finishing game ...", 3);
  GameRunning = 0;
  CurrentMap = Config() ? Config()->Game_StartMap : "";
  return 0;
}

// ---- maps ----

int TNetwork::SendDynamicPathList(TNetworkClient* toClient) {
  std::vector<std::string> paths = NetworkHooks().GetDynamicPaths();
  auto p = TPacket::Create(PACKET_DYNAMIC_PATHS);
  p->Stream->WriteInt(int(paths.size()));
  // The last argument has to match the one ReadPacketText uses for the same field, here the 1 in
  // the PACKET_DYNAMIC_PATHS case of ProcessPacket.
  for (const std::string& path : paths) WritePacketText(*p->Stream, path, 1);
  if (toClient) p->Send(toClient->_stream);
  else p->Broadcast(-1, nullptr);
  return 0;
}

// Works in three ways. A server given toClient only tells that client about the map and returns. A
// server without it tells everyone, loads the map and creates the entities on the clients. A
// client checks that it has the same file before it loads, and ends the game if it does not. The
// download values matter to the client's error; on the server an archive holding the map overrides
// them.
int TNetwork::ChangeMap(const std::string& name, const std::string& md5, const std::string& downloadLocation,
                        const std::string& downloadVersion, const std::string& downloadName, TNetworkClient* toClient) {
  TNetworkHooks& hooks = NetworkHooks();
  std::string location = MapLocation(name);
  Log("Changing map to " + name + "...", 3);
  std::string hash = FileMD5(location, FILE_MD5_BUFFER);
  std::string dlLocation = downloadLocation, dlVersion = downloadVersion, dlName = downloadName;

  if (IsServer) {
    // The first archive in the list that contains the map supplies the download details. When none
    // does, the caller's values are sent.
    for (const PakRef& pak : PakFileList())
      if (pak->ContainsFile(location)) {
        dlLocation = pak->DownloadLocation;
        dlVersion = pak->PakVersion;
        dlName = pak->Description;
        break;
      }
    auto p = TPacket::Create(PACKET_MAP_CHANGED);
    // The order of these fields and their text arguments form the packet's layout. The
    // PACKET_MAP_CHANGED case of ProcessPacket reads them in the same order, so a change here
    // needs the same change there.
    WritePacketText(*p->Stream, name, 4);
    p->Stream->WriteInt(hooks.GetScore());
    WritePacketText(*p->Stream, hash, 1);
    WritePacketText(*p->Stream, dlLocation, 2);
    WritePacketText(*p->Stream, dlVersion, 2);
    WritePacketText(*p->Stream, dlName, 2);
    if (toClient) {
      // A joining client loads the map being played.
      p->Send(toClient->_stream);
      SendDynamicPathList(toClient);
      return 0;
    }
    p->Broadcast(-1, nullptr);
    // Players are despawned while the old world still exists, and each stream is serviced before
    // LoadMap, which holds up the whole loop until it returns.
    for (const NetworkClientRef& c : std::vector<NetworkClientRef>(TNetworkClient::Clients())) {
      c->DespawnPlayer();
      c->_snapshotCount = 0;
      if (c->_stream) c->_stream->Update(1);
    }
  } else {
    // Filled before the checks because a missing file and a wrong hash report the same details.
    // The codes set in this method are 3 for a missing map, 4 for a wrong hash and 5 for a failed
    // load.
    TNetworkError error;
    error.Text = name;
    error.DownloadLocation = dlLocation;
    error.DownloadVersion = dlVersion;
    error.DownloadName = dlName;
    if (!FileExists(location)) {
      Log("Disconnected, could not find map '" + name + "'.", 3);
      error.Code = 3;
      EndGame(error);
      return 0;
    }
    // A missing hash counts as a mismatch. Case is ignored because the two sides may spell the
    // hexadecimal digits differently.
    if (md5.empty() || !EqualsNoCase(md5, hash)) {
      Log("Disconnected, wrong file hash for map '" + name + "'.", 3);
      error.Code = 4;
      EndGame(error);
      return 0;
    }
  }

  if (!hooks.LoadMap(location)) {
    if (IsServer) {
      // No match runs on an empty world: the server stops, its clients are
      // told the same by their own load of the map.
      Log("Unable to load map '" + name + "', the server stops: it runs no match without its map.", 1);
      FinishGame();
      // FinishGame has just set CurrentMap to the start map. Making the names equal keeps a
      // further Update from starting another map change while the program is ending.
      LoadedMap = CurrentMap;
      RequestAppTerminate();
      return 0;
    }
    Log("Disconnected, unable to load map '" + name + "'.", 1);
    TNetworkError error;
    error.Code = 5;
    error.Text = name;
    EndGame(error);
    return 0;
  }

  if (IsServer) {
    // Sent only after the load has succeeded, and before the entities are created on the clients.
    SendDynamicPathList(nullptr);
    TNetworkEntity::CreateAllOnClients(-1);
  } else {
    // The spawn is requested once the map is loaded, so the player's entity arrives in a world
    // that is ready for it.
    TPacket::Create(PACKET_PLAYER_SPAWN_REQUEST)->Send(Stream);
  }
  // Queued events and stored snapshots describe the previous map. Without snapshots, the next
  // capture or decode starts from a null base instead of comparing with entities that are gone.
  TWorldEvent::ClearQueue();
  ClearSnapshots();
  // Both names are set together, otherwise the server's Update would load the map again on its
  // next pass. The start time is read after the load, so loading does not count as playing time.
  CurrentMap = LoadedMap = name;
  MapStartTime = MilliSecs();
  if (IsServer) ForgetSpawnSlots();
  Log("Map successfully changed.", 3);
  return 0;
}

// ---- the update ----

void TNetwork::EndGameLater(const TNetworkError& error) {
  // The first error is kept and later ones are dropped until Update has handled it. Waiting for
  // Update lets the caller finish with the stream and the client list, which EndGame takes away.
  if (!pendingEnd) pendingEnd = error;
}

int TNetwork::Update() {
  // The error is copied and cleared before EndGame runs, so it is handled once and an error raised
  // during EndGame stays for the next pass.
  if (pendingEnd) {
    const TNetworkError error = *pendingEnd;
    pendingEnd.reset();
    EndGame(error);
  }
  // Clock and votes are updated before the socket test, so they also run without a connection.
  CalcTimes();
  TNetworkVote::UpdateVoteing();
  if (!Socket) return 0;
  int now = MilliSecs();

  if (IsServer) {
    Stream->Update(0);
    // Every waiting connection is taken, but no address holds more than
    // MAX_PEERS_PER_ADDRESS game peers (joined or shaking hands): a flood
    // from one machine is closed at once and never waits in the queue.
    for (int accepted = 0; accepted < MAX_ACCEPTS_PER_UPDATE; ++accepted) {
      ENetSocketRef peer = ENet_SocketAccept(Socket, 0);
      if (!peer) break;
      const uint32_t address = ENet_SocketRemoteIP(peer);
      int held = 0;
      for (const PendingSocketRef& p : PendingSockets) held += ENet_SocketRemoteIP(p->Socket) == address;
      for (const NetworkClientRef& c : TNetworkClient::Clients())
        held += c->_socket && ENet_SocketRemoteIP(c->_socket) == address;
      if (held >= MAX_PEERS_PER_ADDRESS) {
        // One time for all addresses: at most one refusal is logged in ten seconds, however many
        // machines are turned away. The far negative start lets the first refusal be logged.
        static int lastLog = -1000000;
        if (now - lastLog >= 10000) {
          Log("Refused a connection from " + ENet_AddressToText(address) + ": it holds " + std::to_string(held) +
                  " game connections already.",
              2);
          lastLog = now;
        }
        ENet_CloseSocket(peer);
        continue;
      }
      auto pending = std::make_shared<TPendingSocket>();
      pending->ConnectTime = now;
      pending->FromSocket(peer);
      PendingSockets.push_back(pending);
    }
    // One handshake finishes per pass; the rest wait for the next.
    for (size_t i = 0; i < PendingSockets.size(); ++i) {
      PendingSocketRef pending = PendingSockets[i];
      int result = pending->Update();
      // 0 means the handshake is still waiting, a negative result is a refusal and any other one a
      // finished join. The entry leaves the queue in both final cases, and the loop ends there
      // because the erase has shifted the indices.
      if (result == 0) continue;
      PendingSockets.erase(PendingSockets.begin() + long(i));
      if (result < 0) {
        // A refusal after the checks closes the client made for them after
        // its delay; a peer that sent nothing usable is let go now (its
        // answer is sent before the goodbye).
        bool checked = false;
        for (const NetworkClientRef& c : TNetworkClient::Clients()) checked |= c->_socket == pending->Socket;
        if (!checked) ENet_CloseSocket(pending->Socket);
      }
      break;
    }

    // A copy again, since closing a client or ending the game may change the list during the loop.
    for (const NetworkClientRef& c : std::vector<NetworkClientRef>(TNetworkClient::Clients())) {
      int keep = 0;
      // An exception while handling one client drops that client and leaves the others running.
      try {
        keep = c->Update();
      } catch (const std::exception& e) {
        Log("Client " + std::to_string(c->_id) + " (" + c->Name() + ") update failed, exception occured!\n\n" + e.what(),
            1);
        keep = 0;
      }
      if (keep) continue;
      Log("Client " + std::to_string(c->_id) + " (" + c->Name() + ") disconnected.", 3);
      c->Close(1);
      // A refused connection never joined: nobody heard of it.
      if (c->_admitted) {
        // Chat text may contain markup, so the name is escaped to appear as plain characters.
        SendChat(EscapeBBCode(c->Name()) + " left the game.", -1, -1, 2);
        auto p = TPacket::Create(PACKET_CLIENT_DISCONNECTED);
        p->Stream->WriteInt(c->_id);
        p->Broadcast(-1, nullptr);
      }
      // The match ends when the last client has gone. This can change CurrentMap, which the test
      // after the loop picks up in the same pass.
      if (TNetworkClient::Clients().empty() && GameRunning) FinishGame();
    }

    // Comes before the capture, so the snapshot taken in this pass already shows the new map.
    if (CurrentMap != LoadedMap) ChangeMap(CurrentMap, "", "", "", "", nullptr);

    // The next due time is advanced from the previous one to keep an even rhythm: with a period of
    // 150, one due at 1000 and taken at 1010 is followed at 1150. After a long stall, say at 1400,
    // 1150 is already past and the next is set to 1550, so missed snapshots are skipped and not
    // sent in a burst.
    if (now >= NextSnapshotTime) {
      SnapshotRef snapshot = CaptureWorldSnapshot();
      NextSnapshotTime += NetTickRate();
      if (NextSnapshotTime < now) NextSnapshotTime = now + NetTickRate();
      if (snapshot) {
        for (const NetworkClientRef& c : std::vector<NetworkClientRef>(TNetworkClient::Clients()))
          if (c->_stream) SendWorldSnapshot(snapshot, *c);
        // Stored even without clients, since the newest stored snapshot is the base for the next
        // capture. Storing may dispose of the oldest one.
        StoreSnapshot(snapshot);
      }
    }
    TWorldEvent::DispatchQueue();
    return 0;
  }

  if (!ENet_SocketConnected(Socket)) {
    Log("Server disconnected.", 3);
    TNetworkError error;
    error.Code = 1;
    EndGame(error);
    return 0;
  }
  Stream->Update(0);
  // Stream is tested on every round because handling a packet can close the game.
  while (Stream && Stream->PacketCount() > 0) {
    PacketRef p = Stream->PopPacket();
    try {
      ProcessPacket(*p);
    } catch (const std::exception& e) {
      Log("Dropped packet " + std::to_string(p->ID) + " from the server, exception occured!\n\n" + e.what(), 2);
    }
    // A kick or a failed map change has already run EndGame by now, so the rest of the pass, which
    // uses the connection, must not run.
    if (!Socket || !ENet_SocketConnected(Socket)) return 0;
  }
  TWorldEvent::DispatchQueue();
  if (now > NextPingTime) SendPing();
  return 0;
}

// Handles what a client receives from its server. Fields have to be read in the order the sender
// wrote them, and unknown packet ids are ignored. An exception leaves this method and is caught in
// Update, which drops the one packet and goes on.
int TNetwork::ProcessPacket(TPacket& packet) {
  TStream& in = *packet.Stream;
  TNetworkHooks& hooks = NetworkHooks();
  switch (packet.ID) {
    case PACKET_PONG:
      RecievePong(packet);
      break;
    case PACKET_CLIENT_PING: {
      int id = in.ReadInt();
      int ping = in.ReadInt();
      // The server sends a single figure, so it fills both the current and the average ping.
      if (NetworkClientRef c = TNetworkClient::FindByID(id)) c->_ping = c->_pingAverage = float(ping);
      break;
    }
    case PACKET_CLIENT_CONNECTED: {
      auto c = std::make_shared<TNetworkClient>();
      c->Load(in);
      TNetworkClient::Clients().push_back(c);
      Log("Notified of client " + std::to_string(c->_id) + " (" + c->Name() + ") connection.", 3);
      break;
    }
    case PACKET_CLIENT_DISCONNECTED: {
      int id = in.ReadInt();
      if (NetworkClientRef c = TNetworkClient::FindByID(id)) {
        // The client is closed before it leaves the list, and c keeps it alive for the log line
        // after that.
        c->Close(0);
        auto& all = TNetworkClient::Clients();
        all.erase(std::remove(all.begin(), all.end(), c), all.end());
        Log("Notified of client " + std::to_string(id) + " (" + c->Name() + ") disconnection.", 3);
      }
      break;
    }
    case PACKET_CLIENT_LIST: {
      int n = in.ReadInt();
      Log("Recieved client list contained " + std::to_string(n) + " clients.", 3);
      // Records are read whole before any joins the list.
      std::vector<NetworkClientRef> loaded;
      for (int i = 0; i < n; ++i) {
        auto c = std::make_shared<TNetworkClient>();
        c->Load(in);
        loaded.push_back(c);
      }
      for (const NetworkClientRef& c : loaded) {
        TNetworkClient::Clients().push_back(c);
        Log("- Loaded client " + std::to_string(c->_id) + " (" + c->Name() + ").", 3);
      }
      break;
    }
    case PACKET_CHAT: {
      const TChatPacket line = ReadChatPacket(in);
      TChatMessage::Create(line.Text, line.To, line.From, line.Action);
      break;
    }
    case PACKET_MAP_CHANGED: {
      std::string name = ReadPacketText(in, 4);
      int score = in.ReadInt();
      std::string md5 = ReadPacketText(in, 1);
      // The download's texts reach dialogs: a server gets a line each.
      std::string location = CutPeerText(ReadPacketText(in, 2));
      std::string version = CutPeerText(ReadPacketText(in, 2));
      std::string mod = CutPeerText(ReadPacketText(in, 2));
      hooks.SetScore(score);
      ChangeMap(name, md5, location, version, mod, nullptr);
      break;
    }
    case PACKET_PLAYER_SPAWN: {
      int uid = in.ReadInt();
      int spawnerID = in.ReadByte();
      EntityRef e = TNetworkEntity::FindByUniqueID(uid);
      // The entity has to exist here already, so a spawn for an unknown id is dropped.
      if (!e) break;
      int ownerID = hooks.PlayerClientID(e);
      NetworkClientRef owner = ownerID < 0 ? nullptr : TNetworkClient::FindByID(ownerID);
      // Only this machine's own avatar becomes LocalPlayer; spawns of other clients just reach the
      // general hook below.
      if (owner && owner == LocalClient) {
        LocalPlayer = e;
        owner->_player = e;
        hooks.LocalPlayerSpawned(e);
      }
      if (owner) {
        // The spawner's id travels as one byte, in which NO_CLIENT_ID stands for no spawner.
        NetworkClientRef spawner = spawnerID == NO_CLIENT_ID ? nullptr : TNetworkClient::FindByID(spawnerID);
        hooks.OnPlayerSpawned(*owner, spawner.get());
      }
      break;
    }
    case PACKET_CREATE_OBJECT:
      TNetworkEntity::CreateFromPacket(*packet.Stream);
      break;
    case PACKET_WORLD_STATE:
      // Decoded against the newest stored snapshot, so the order of arrival matters. A null result
      // is not stored and the old base remains.
      if (SnapshotRef s = TWorldSnapshot::Recieve(*packet.Stream, AsWorld(GetLastSnapshot()))) StoreSnapshot(s);
      break;
    case PACKET_WORLD_EVENT:
      TWorldEvent::Recieve(*packet.Stream);
      break;
    case PACKET_SYNC_STATE:
      hooks.LoadGameState(in);
      // Set after the load, so a state that fails to load is not marked as received.
      StateReceived = 1;
      break;
    case PACKET_SET_FLAG: {
      std::string name = ReadPacketText(in, 4);
      std::string value = ReadPacketText(in, 4);
      if (GameEngine) GameEngine->SetFlag(name, value);
      break;
    }
    case PACKET_RANK_CHANGE: {
      int id = in.ReadInt();
      int rank = in.ReadInt();
      // Ranks outside 0 to MAX_RANK are ignored before they reach the client record or the hook.
      if (rank < 0 || rank > TNetworkClient::MAX_RANK) break;
      if (NetworkClientRef c = TNetworkClient::FindByID(id)) {
        c->_profileRank = rank;
        hooks.SetProfileRank(*c, rank);
      }
      break;
    }
    case PACKET_DYNAMIC_PATHS: {
      int n = in.ReadInt();
      // A negative count would skip the loop and replace the paths with an empty list. The throw
      // drops the packet and keeps the current paths, as does a failure halfway through the loop.
      if (n < 0) throw TStreamReadException("negative path count");
      std::vector<std::string> paths;
      for (int i = 0; i < n; ++i) paths.push_back(ReadPacketText(in, 1));
      hooks.SetDynamicPaths(paths);
      break;
    }
    case PACKET_PLAYER_DESPAWN: {
      // This id is read as one byte, unlike the four-byte ids of the other client packets.
      int id = in.ReadByte();
      if (NetworkClientRef c = TNetworkClient::FindByID(id)) c->DespawnPlayer();
      break;
    }
    case PACKET_KICK: {
      TNetworkError error;
      error.Code = 0;
      error.Text = CutPeerText(ReadPacketText(in, 4));
      Log("Kicked from the server: " + error.Text, 3);
      EndGame(error);
      break;
    }
    case PACKET_VOTE_CALL:
    case PACKET_VOTE_YES:
    case PACKET_VOTE_NO:
    case PACKET_VOTE_RESULT:
      TNetworkVote::RecieveVotePacket(packet.ID, *packet.Stream);
      break;
    case PACKET_CLIENT_STATE: {
      int id = in.ReadInt();
      if (NetworkClientRef c = TNetworkClient::FindByID(id)) c->Load(in);
      break;
    }
    default:
      break;
  }
  return 0;
}

// A client only forwards the line to its server, which does the distribution. As a recipient -1
// means everyone, and as a sender it means the server itself.
int TNetwork::SendChat(const std::string& message, int toID, int fromID, int action) {
  if (!IsServer) {
    ChatPacket(message, toID, fromID, action)->Send(Stream);
    return 0;
  }
  NetworkClientRef from = TNetworkClient::FindByID(fromID);
  NetworkClientRef to = toID == -1 ? nullptr : TNetworkClient::FindByID(toID);
  Log((fromID == -1 ? std::string("Server") : from ? from->Name() : "Unknown") + "(" +
          (to ? to->Name() : "Broadcast") + "): " + message,
      3);
  for (const NetworkClientRef& c : std::vector<NetworkClientRef>(TNetworkClient::Clients())) {
    // The sender gets no copy of its own line, and a connection that has not been admitted gets no
    // chat at all.
    if (!c->_stream || !c->_admitted || c->_id == fromID) continue;
    if (toID != -1 && c->_id != toID) continue;
    c->SendChat(message, toID, fromID, 0, action);
  }
  return 0;
}

// Sends the rank alone. In the other direction the packet has the client's id before the rank, as
// ProcessPacket reads it.
int TNetwork::ChangeRank(int rank) {
  auto p = TPacket::Create(PACKET_RANK_CHANGE);
  p->Stream->WriteInt(rank);
  p->Send(Stream);
  AnnounceOnIRC("{username} ranked up to [c=200,0,0]level " + std::to_string(rank) + "[/c].");
  return 0;
}

int TNetwork::AchievementUnlocked(const std::string& name) {
  auto p = TPacket::Create(PACKET_ACHIEVEMENT_UNLOCKED);
  WritePacketText(*p->Stream, name, 4);
  p->Send(Stream);
  AnnounceOnIRC("{username} unlocked [c=0,200,0]" + name + "[/c].");
  return 0;
}

int64_t TNetwork::GetRecievedBytes() { return TAuxSocketStream::RecievedBytes; }
int TNetwork::GetRecvRate() { return int(TAuxSocketStream::RecvRate); }
int64_t TNetwork::GetSendBytes() { return TAuxSocketStream::SentBytes; }
int TNetwork::GetSendRate() { return int(TAuxSocketStream::SendRate); }

// ---- ping, clock and snapshot timing ----

int TNetwork::SendPing() {
  // Keeps the index inside PingSendTimes. When the queue is full NextPingTime stays as it is, so
  // Update tries again on each pass until a pong frees a place.
  if (PingsOutstanding >= MAX_PING_QUEUE) return 0;
  int now = MilliSecs();
  PingSendTimes[PingsOutstanding++] = now;
  NextPingTime = now + PING_SEND_INTERVAL;
  auto p = TPacket::Create(PACKET_PING);
  p->Stream->WriteInt(now);
  p->Send(Stream);
  return 0;
}

int TNetwork::RecievePong(TPacket& packet) {
  // A pong without an outstanding ping has no send time to compare with and is ignored.
  if (PingsOutstanding <= 0) return 0;
  // The server answers every ping in order on one reliable channel: the
  // oldest outstanding ping is the one answered.
  int sent = PingSendTimes[0];
  // Moves the remaining send times down one place, so the next oldest is at index 0. With a single
  // outstanding ping nothing is copied.
  std::copy(PingSendTimes + 1, PingSendTimes + PingsOutstanding, PingSendTimes);
  --PingsOutstanding;
  int serverTime = packet.Stream->ReadInt();
  int now = MilliSecs();
  PingSamples.push_back(TPing::Create(float(now - sent)));
  while (PingSamples.size() >= 5) PingSamples.erase(PingSamples.begin());

  std::vector<std::shared_ptr<TPing>> sorted = PingSamples;
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return SortPingList(*b, *a) == 1; });
  // With an even number of samples this takes the upper of the two middle ones: 40, 42, 44 and 200
  // give 44.
  float median = sorted[sorted.size() / 2]->Latency;
  std::vector<float> latencies;
  for (const auto& s : PingSamples) latencies.push_back(s->Latency);
  // Dividing by 0.5 below doubles this value. With a median of 44 and a spread of 10, only samples
  // from 24 to 64 enter the average, so a single slow answer does not distort the ping.
  float spread = std::fabs(StdDiv(latencies));
  float total = 0;
  int kept = 0;
  for (float l : latencies)
    if (std::fabs(l - median) <= spread / 0.5f) {
      total += l;
      ++kept;
    }
  // The median stands in when no sample was kept, which avoids a division by zero.
  Ping = kept ? total / float(kept) : median;
  ServerClockOffset = serverTime - now;

  auto p = TPacket::Create(PACKET_CLIENT_PING);
  p->Stream->WriteInt(int32_t(Ping));
  p->Send(Stream);
  return 0;
}

int TNetwork::CalcTimes() {
  // An average of 0 means nothing has been measured yet. The configured period fills in, so the
  // simulation time has a sensible delay from the first pass on.
  if (SnapshotInterval->GetAverage() == 0) SnapshotInterval->Add(float(NetTickRate()));
  if (Snapshots.size() > 2) {
    const SnapshotRef& newest = Snapshots.back();
    // Update can run many times between two snapshots; comparing with lastMeasured counts each
    // interval once.
    if (newest != lastMeasured) {
      SnapshotInterval->Add(float(newest->Time - Snapshots[Snapshots.size() - 2]->Time));
      lastMeasured = newest;
    }
  }
  SyncTime = MilliSecs();
  // Playback stays behind the clock so that a later snapshot is usually there to blend towards.
  // With a clock of 10000, an average of 150 and an offset of 50, the simulation time is 9800.
  SimTime = int32_t(float(SyncTime) - (SnapshotInterval->GetAverage() + float(NetSimTimeOffset())));
  // The getters return a cached value when there is one, so both must be emptied before they are
  // asked for the new pair.
  cachedPrev = cachedNext = nullptr;
  cachedPrev = GetPrevSnapshot();
  cachedNext = GetNextSnapshot();
  return 0;
}

int TNetwork::GetServerTime() { return MilliSecs() + ServerClockOffset; }

// The latest snapshot before the simulation time. Fewer than three stored ones give null, and when
// none is early enough the second newest is used.
SnapshotRef TNetwork::GetPrevSnapshot() {
  if (cachedPrev) return cachedPrev;
  if (Snapshots.size() < 3) return nullptr;
  SnapshotRef best;
  for (const SnapshotRef& s : Snapshots)
    if (s->Time < SimTime && (!best || s->Time > best->Time)) best = s;
  return best ? best : Snapshots[Snapshots.size() - 2];
}

// The earliest snapshot at or after the simulation time, with the same minimum and the same
// fallback. For snapshots at 9600, 9750 and 9900 and a simulation time of 9800, the pair is 9750
// and 9900.
SnapshotRef TNetwork::GetNextSnapshot() {
  if (cachedNext) return cachedNext;
  if (Snapshots.size() < 3) return nullptr;
  SnapshotRef best;
  for (const SnapshotRef& s : Snapshots)
    if (s->Time >= SimTime && (!best || s->Time < best->Time)) best = s;
  return best ? best : Snapshots[Snapshots.size() - 2];
}

SnapshotRef TNetwork::GetLastSnapshot() { return Snapshots.empty() ? nullptr : Snapshots.back(); }

// The blend factor from the previous snapshot to the next: for 9750 and 9900 at time 9800 it is 50
// / 150, about 0.33. Without two different snapshots it is 0.
float TNetwork::GetSnapshotDelta() {
  SnapshotRef prev = GetPrevSnapshot(), next = GetNextSnapshot();
  if (!prev || !next || prev == next) return 0.0f;
  float d = float(next->Time - prev->Time);
  float t = float(SimTime - prev->Time);
  float f = d == 0 ? 0.0f : t / d;
  // The clamp also settles the fallback cases, where the pair is in reverse order. At 9950, past
  // the newest snapshot at 9900, prev is 9900 and next 9750, so 50 / -150 becomes 0 and the newest
  // is shown. At 9500, before all of them, prev is 9750 and next 9600, so -250 / -150 becomes 1
  // and the oldest is shown.
  return std::clamp(f, 0.0f, 1.0f);
}

void TNetwork::StoreSnapshot(const SnapshotRef& snapshot) {
  Snapshots.push_back(snapshot);
  // Blending needs three stored snapshots, so a configured limit below three would turn it off.
  while (int(Snapshots.size()) > NetMaxSnaps()) {
    SnapshotRef old = Snapshots.front();
    Snapshots.pop_front();
    old->Dispose();
  }
}

void TNetwork::ClearSnapshots() {
  Snapshots.clear();
  // The cached pair has to go as well, or the getters would hand out snapshots of the old map
  // until the next CalcTimes.
  cachedPrev = cachedNext = lastMeasured = nullptr;
}

// Disposes of the sockets and empties the client list directly, without closing each client as
// Close does. PingSendTimes needs no clearing, because a count of 0 makes its entries invalid.
void TNetwork::Reset() {
  pendingEnd.reset();
  ENet_DisposeSockets();
  TNetworkClient::Clients().clear();
  IsServer = 0;
  Socket = nullptr;
  Stream = nullptr;
  GameInfo = nullptr;
  MaxClients = 4;
  LocalClient = nullptr;
  LocalPlayer = nullptr;
  GameRunning = 0;
  CurrentMap.clear();
  LoadedMap.clear();
  MapStartTime = ServerStartTime = MilliSecs();
  ForgetSpawnSlots();
  StateReceived = 0;
  PendingSockets.clear();
  ClearSnapshots();
  RoleChosen = 0;
  ConnectTimeout = 20000;
  KeepOpenHost.clear();
  NextSnapshotTime = 0;
  NextPingTime = 0;
  PingsOutstanding = 0;
  PingSamples.clear();
  Ping = 0;
  ServerClockOffset = 0;
  SnapshotInterval = std::make_shared<TRunningAverage>();
  SyncTime = SimTime = 0;
  lastListenPacket = 0;
  listenTried = 0;
  TAuxSocketStream::ResetCounters();
}

// ---- the engine's service ----

void TNetworkGameService::Update() {
  // The dedicated server's in-game state opens the port; until that state
  // is in the build, a process started as a server opens it here.
  if (!TNetwork::RoleChosen && !listenTried && Config() && Config()->Game_IsServer == 1) {
    // Marked before the attempt, so a port that cannot be opened is not tried again on every
    // update.
    listenTried = 1;
    TNetwork::Listen();
  }
  TNetwork::Update();
}

// Independent of a game connection: ping checks and IRC are serviced even when TNetwork has no
// socket.
void TNetworkGameService::UpdateSockets() {
  ENet_UpdateSockets();
  TPingChecker::UpdateAll();
  UpdateIRC();
}
void TNetworkGameService::Close() { TNetwork::Close(); }
void TNetworkGameService::CloseSockets() {
  // IRC is disconnected while its connection can still exist, before all sockets are closed.
  DisconnectIRC();
  ENet_CloseSockets();
}

// Once a role has been chosen, the actual role counts; before that, the configuration tells what
// the process is going to be.
int TNetworkGameService::IsServer() {
  if (TNetwork::RoleChosen) return TNetwork::IsServer;
  return Config() && Config()->Game_IsServer == 1 ? 1 : 0;
}

// Answers 0 only when a game state is active and no match is running. In a menu, or without any
// state, the answer is 1.
int TNetworkGameService::GameRunning() {
  if (TNetwork::GameRunning) return 1;
  StateRef state = GameEngine ? GameEngine->_state : nullptr;
  return state && Services().States->IsGameState(*state) ? 0 : 1;
}

// Name first, then value, both written with 4: the PACKET_SET_FLAG case of ProcessPacket reads
// them the same way.
void TNetworkGameService::BroadcastFlag(const std::string& name, const std::string& value) {
  auto p = TPacket::Create(PACKET_SET_FLAG);
  WritePacketText(*p->Stream, name, 4);
  WritePacketText(*p->Stream, value, 4);
  p->Broadcast(-1, nullptr);
}

std::shared_ptr<TNetworkService> CreateNetworkGameService() { return std::make_shared<TNetworkGameService>(); }
