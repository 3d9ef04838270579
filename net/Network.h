// The network game: makes a process a game server (Listen) or a client
// (ConnectToServer), keeps the game running from the main loop (Update),
// dispatches what a client receives, changes maps on server and clients,
// and keeps the ping, the server clock and the snapshot timing.
//
// TNetwork has no instances: its state is static and its operations are
// static functions, reachable from every subsystem. The engine reaches it
// through Services().Network (TNetworkGameService). Tests call
// TNetwork::Reset() between runs.
//
//   TNetwork::Listen();                             // server: 1 on success
//   int code = TNetwork::ConnectToServer(info);     // client: 0 joined
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/Services.h"
#include "core/Utils.h"
#include "core/Version.h"
#include "net/NetworkClient.h"
#include "net/NetworkHooks.h"
#include "net/Packet.h"
#include "net/PacketStream.h"
#include "platform/ENetSocket.h"

// The game being joined: address, port and the password the player typed.
// (The master-server client's server-list row carries the same fields.)
struct TJoinInfo {
  std::string Name;
  std::string IP;
  int Port = 0;
  std::string Password;
};

// Result codes of ConnectToServer besides the handshake's own.
inline constexpr int CONNECT_FAILED = 2;

// One round-trip sample.
class TPing : public TObject {
  RF_CLASS(TPing, TObject)
 public:
  static std::shared_ptr<TPing> Create(float latency);
  float Latency = 0;
};

class TNetwork {
 public:
  static constexpr int PING_SEND_INTERVAL = 1000;
  static constexpr int MAX_PING_QUEUE = 100;
  static constexpr int VOTE_TIMEOUT = 30000;
  static constexpr int VOTE_END_INTERVAL = 2000;
  static constexpr int LISTEN_PACKET_INTERVAL = 5000;
  // Game peers (joined or shaking hands) one address may hold on a server,
  // and connections a server takes per update.
  static constexpr int MAX_PEERS_PER_ADDRESS = 8;
  static constexpr int MAX_ACCEPTS_PER_UPDATE = 64;
  static constexpr int PROTOCOL_VERSION = VERSION;

  // ---- role and connection ----
  static int32_t IsServer;
  static ENetSocketRef Socket;
  static PacketStreamRef Stream;
  static std::shared_ptr<TJoinInfo> GameInfo;
  static int32_t MaxClients;
  static NetworkClientRef LocalClient;
  static EntityRef LocalPlayer;
  static int32_t GameRunning;
  static std::string CurrentMap;
  static std::string LoadedMap;
  static int32_t MapStartTime;
  static int32_t ServerStartTime;
  static int32_t StateReceived;
  static std::vector<PendingSocketRef> PendingSockets;
  static std::deque<SnapshotRef> Snapshots;
  // 1 once Listen or ConnectToServer ran in this process.
  static int32_t RoleChosen;
  // Connect wait of ConnectToServer (ms).
  static int32_t ConnectTimeout;
  // The public host that receives the server's keep-open datagram.
  static std::string KeepOpenHost;
  static int32_t NextSnapshotTime;

  // ---- ping, clock and snapshot timing ----
  static int32_t NextPingTime;
  static int32_t PingsOutstanding;
  static int32_t PingSendTimes[MAX_PING_QUEUE];
  static std::vector<std::shared_ptr<TPing>> PingSamples;
  static float Ping;
  static int32_t ServerClockOffset;
  static std::shared_ptr<TRunningAverage> SnapshotInterval;
  static int32_t SyncTime;
  static int32_t SimTime;

  // Server: opens the listening socket on "Game:Port" ("Game:ListenIP", empty
  // or "0.0.0.0": any). 1 on success; 0 when bind or listen failed.
  static int Listen();
  // Client: connects, runs the handshake; 0 joined, 2 no connection,
  // otherwise the server's refusal code.
  static int ConnectToServer(const TJoinInfo& info);
  // Server: the keep-open datagram every LISTEN_PACKET_INTERVAL ms.
  static int SendListenPackets();
  // Closes every client at once and the game socket. Keeps the role.
  static int Close();
  static int BeginGame();
  static int FinishGame();
  // Loads a map on this machine and, on the server, orders the clients to
  // (everyone, or only toClient). A client leaves the game when the map is
  // missing or its MD5 differs from md5.
  static int ChangeMap(const std::string& name, const std::string& md5, const std::string& downloadLocation,
                       const std::string& downloadVersion, const std::string& downloadName,
                       TNetworkClient* toClient);
  static int SendDynamicPathList(TNetworkClient* toClient);
  // Client: the game ends at the start of the next Update (socket closed,
  // NetworkMenus().ShowError told), not inside the state that asks.
  static void EndGameLater(const TNetworkError& error);
  // Once per main-loop pass.
  static int Update();
  // Client: handles one packet from the server; throws on a short payload.
  static int ProcessPacket(TPacket& packet);
  // Server: delivers a chat line (to -1: everyone) from a client (-1 the
  // server) to every addressed client but the sender; client: to the server.
  static int SendChat(const std::string& message, int toID, int fromID, int action);
  static int ChangeRank(int rank);
  static int AchievementUnlocked(const std::string& name);
  static int64_t GetRecievedBytes();
  static int GetRecvRate();
  static int64_t GetSendBytes();
  static int GetSendRate();

  static int SendPing();
  static int RecievePong(TPacket& packet);
  static int SortPingList(const TPing& a, const TPing& b) { return a.Latency > b.Latency ? 1 : 0; }
  static int CalcTimes();
  static int GetServerTime();
  static int GetSyncTime() { return SyncTime; }
  static int GetSimTime() { return SimTime; }
  static SnapshotRef GetPrevSnapshot();
  static SnapshotRef GetNextSnapshot();
  static SnapshotRef GetLastSnapshot();
  static float GetSnapshotDelta();
  // Stores a snapshot (oldest dropped and disposed past "Network:MaxSnaps").
  static void StoreSnapshot(const SnapshotRef& snapshot);
  // Forgets the snapshots and the cached pair.
  static void ClearSnapshots();

  // Back to the state of a fresh process: sockets disposed, clients and
  // every global reset (tests).
  static void Reset();
};

// Services().Network for the engine.
class TNetworkGameService : public TNetworkService {
 public:
  void Update() override;
  void UpdateSockets() override;
  void Close() override;
  void CloseSockets() override;
  // The role flag; before Listen or ConnectToServer ran, "Game:IsServer".
  int IsServer() override;
  // The server idles its tick until the game has begun; a server whose
  // first state is not the in-game state (none is in the build) runs it.
  int GameRunning() override;
  void BroadcastFlag(const std::string& name, const std::string& value) override;
};

// Settings the network reads, with their defaults when no engine runs.
// The network game's answer to the sockets (platform/ENetSocket.h):
// blocking waits ask KeepNetworkWaiting, servicing sends the server's
// keep-open datagram and the hole punches.
class TNetSocketHost : public TENetSocketHost {
 public:
  bool KeepWaiting() override;
  void SocketsServiced() override;
};
// Installs it; done once at the program's start (and by tests after a fake).
void InstallNetSocketHost();

int NetTickRate();
int NetMaxSnaps();
int NetSimTimeOffset();
