// The participants of a networked game and the join handshake.
//
// On the server a TNetworkClient is one connected player: it owns the peer
// socket and packet stream and its ProcessPacket dispatches what that player
// sends. On a client there is one record per known player (its own, with
// _isSelf 1, among them), kept in step by the server's client packets.
// TPendingSocket runs the server side of the handshake (packet 100) for each
// accepted peer; TPendingSocket::ConnectToServer runs the client side.
//
//   auto c = TNetworkClient::Create();       // joins TNetworkClient::Clients()
//   TNetworkClient::FindByID(3);             // null when unknown
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "net/GameProfile.h"
#include "net/Packet.h"
#include "net/PacketStream.h"
#include "platform/ENetSocket.h"
#include "platform/Object.h"

class TEntity;
using EntityRef = std::shared_ptr<TEntity>;
class TNetworkClient;
using NetworkClientRef = std::shared_ptr<TNetworkClient>;

// Handshake result codes (byte 0 of the server's packet 100).
enum : int {
  CONNECT_OK = 0,
  CONNECT_FULL = 1,
  CONNECT_NO_ANSWER = 2,
  CONNECT_WRONG_PASSWORD = 3,
  CONNECT_WRONG_VERSION = 4,
  CONNECT_DATA_DIFFERS = 5,
  CONNECT_BANNED = 6,
  // Later than the codes above, which older games show as they always did;
  // these show the default "Unable to connect" text there.
  CONNECT_MASTER_UNREACHABLE = 7,  // the server has no master server to ask
  CONNECT_NOT_CONFIRMED = 8,       // the master server did not confirm the account
  // The account the master server confirmed already plays on this server.
  CONNECT_ALREADY_JOINED = 9,
};

class TNetworkClient : public TObject {
  RF_CLASS(TNetworkClient, TObject)
 public:
  static constexpr int KICK_DISCONNECT_DELAY = 10000;
  // A silent client is dropped at the same grace its own game gives the server.
  static constexpr int TIMEOUT_DURATION = TENetSocket::PEER_TIMEOUT;
  static constexpr int CLOSE_DELAY = 5000;
  // A seat nothing was heard from for this long is given up when its account
  // joins again: its game crashed or lost the line, and the player is back.
  static constexpr int SILENT_SEAT_MS = 5000;

  TNetworkClient();
  // A new client appended to Clients().
  static NetworkClientRef Create();
  // Every known client in join order.
  static std::vector<NetworkClientRef>& Clients();
  // The first client with that id, or null.
  static NetworkClientRef FindByID(int id);
  // The map's spawn window and spawn delay, ms (set by the game state).
  static int32_t SpawnTime;
  static int32_t IntroDelay;

  // Server: tells the client why and drops it after KICK_DISCONNECT_DELAY.
  int Kick(const std::string& reason);
  // Server, once per network update: 1 keep, 0 drop.
  int Update();
  // Client: sends the own record to the server (packet 44).
  int UpdateClientState();
  // Server: handles one packet this client sent; throws on a short payload.
  int ProcessPacket(TPacket& packet);
  int SpawnAtStart();
  // 0 when the client has a living player (or avatars are not in the build).
  int SpawnPlayer(float x, float y, int layer, int direction, TNetworkClient* spawner);
  int InvokeDespawnPlayer();
  int DespawnPlayer();
  // Server: packet 7 to this client (and shown here when showLocally).
  int SendChat(const std::string& message, int toID, int fromID, int showLocally, int action);
  int FromSocket(const ENetSocketRef& socket);
  // The smallest id from 0 that no other client holds.
  int GenerateUniqueID();
  // The client record: Byte id, Text(Byte) remote IP, account record, Short
  // score, progress state. Load throws TStreamReadException on a short one.
  void Save(TStream& stream);
  void Load(TStream& stream);
  void SaveState(TStream& stream);
  void LoadState(TStream& stream);
  void ResetState() { _score = 0; }
  // immediate 1: closes the socket and leaves Clients() now; 0: closes
  // after CLOSE_DELAY (the refusal answer still gets out). Despawns.
  int Close(int immediate);
  int InUsergroup(std::string_view name) const;
  // The account name, "No-Name-Assigned" without one.
  std::string Name() const;

  ENetSocketRef _socket;
  PacketStreamRef _stream;
  int32_t _id = 0;
  int32_t _gameProfileID = 0;
  GameProfileRef _gameProfile;
  // Server: the relayed packets this client sent in the current window,
  // per packet id (see AllowRelay).
  std::unordered_map<int, std::pair<int32_t, int32_t>> _relayWindows;
  // Server: true while the client stays within the rate of packet id (ping
  // reports, rank-ups, achievements, chat); the rest are dropped with a log line.
  bool AllowRelay(int packetID);
  // The profiles' top rank (TProfile::MAX_RANK): a higher one is no rank-up.
  static constexpr int MAX_RANK = 99;
  // The rates a server may set on a joining client.
  static constexpr int MIN_SERVER_TICK_RATE = 10, MAX_SERVER_TICK_RATE = 5000;
  static constexpr int MIN_SERVER_UPS = 10, MAX_SERVER_UPS = 240;
  static constexpr size_t MAX_ACHIEVEMENT_NAME = 64;
  float _ping = 0;
  float _pingAverage = 0;
  ObjectRef _geoIPResult;
  std::string _remoteIP;
  int32_t _isSelf = 0;
  EntityRef _player;
  int32_t _clientClockOffset = 0;
  int32_t _fakePing = -1;
  int32_t _fakeJitter = -1;
  int32_t _fakeJitterCurrent = 0;
  int32_t _snapshotCount = 0;  // snapshots since the last map change; 0: next is complete
  int32_t _deadTimer = 0;
  int32_t _spawnRequested = 0;
  ObjectRef _profile;          // the player's progress profile (the profile subsystem's)
  int32_t _profileRank = 0;    // its rank as last reported
  int32_t _dummy = 0;
  int32_t _hasSpawned = 0;
  int32_t _score = 0;
  int32_t _kicked = 0;
  int32_t _kickTimer = 0;
  int32_t _closingConnection = 0;
  int32_t _closingConnectionTimer = 0;
  int32_t _admitted = 0;  // server: 1 once the handshake admitted it (a refused one never joined)
};

class TPendingSocket : public TObject {
  RF_CLASS(TPendingSocket, TObject)
 public:
  static constexpr int TIMEOUT_DELAY = 4000;
  static constexpr int CONNECT_TYPE_JOIN = 1;
  // Bytes a client's compressed frames may unpack to: per second, and at
  // once (a hello with its pak list fits).
  static constexpr int64_t INFLATE_PER_SECOND = 512 * 1024;
  static constexpr int64_t INFLATE_BURST = 4 * 1024 * 1024 + 64 * 1024;
  static constexpr int HANDSHAKE_TIMEOUT = 30000;
  // Largest a hello may unpack to: a record, a password, the pak list and a
  // token take a few KiB; anything a plain frame holds still fits.
  static constexpr int64_t MAX_HELLO_SIZE = 64 * 1024;
  // What compressed frames of peers not yet admitted may unpack to, per
  // address and over all of them: a flood of handshakes from many addresses
  // costs the server no more than this.
  static constexpr int64_t PENDING_INFLATE_PER_SECOND_PER_ADDRESS = 64 * 1024;
  static constexpr int64_t PENDING_INFLATE_BURST_PER_ADDRESS = 256 * 1024;
  static constexpr int64_t PENDING_INFLATE_PER_SECOND = 512 * 1024;
  static constexpr int64_t PENDING_INFLATE_BURST = 2 * 1024 * 1024;
  // Packets that may come before the join's answer (see ConnectToServer).
  static constexpr size_t MAX_HELD_BEFORE_ANSWER = 1024;
  // How long a join waits for the master server's word on its account.
  static constexpr int ACCOUNT_TIMEOUT = 10000;

  // Takes the accepted peer socket and makes its packet stream.
  int FromSocket(const ENetSocketRef& socket);
  // The inflate budget of peers shaking hands from this address, or of all
  // of them.
  static InflateBudgetRef PendingInflateBudget(std::optional<uint32_t> address = std::nullopt);
  // 1 admitted, 0 still waiting, -1 refused or failed.
  int Update();
  int PerformConnect(TPacket& packet);
  // Client side, once the ENet connection stands: sends the handshake and
  // waits for the answer; the result code.
  static int ConnectToServer(const ENetSocketRef& socket, const PacketStreamRef& stream, const std::string& password,
                             int timeoutMs = HANDSHAKE_TIMEOUT);

  int32_t ConnectTime = 0;
  ENetSocketRef Socket;
  PacketStreamRef Stream;
  int32_t _connectType = 0;
  int32_t _version = 0;
  // The joining client while the master server confirms its token.
  std::shared_ptr<TNetworkClient> _client;
  int32_t _awaitingAccount = 0;  // 1 asked, 2 answered
  int32_t _accountAskTime = 0;
  GameProfileRef _account;       // the answer; null: refused

 private:
  // Admits _client: the answer, the client list, the state. Returns 1.
  int Admit();
  int Refuse(int code, const std::string& line);
};
using PendingSocketRef = std::shared_ptr<TPendingSocket>;
