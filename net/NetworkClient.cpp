#include "net/NetworkClient.h"

#include "core/BitmapFont.h"
#include "net/Chat.h"

#include <algorithm>
#include <exception>

#include "core/Engine.h"
#include "core/Log.h"
#include "core/Pak.h"
#include "net/GameInfo.h"
#include "net/GeoIP.h"
#include "net/Network.h"
#include "net/NetworkEntity.h"
#include "net/NetworkHooks.h"
#include "net/PingChecker.h"
#include "net/SpawnSlot.h"
#include "net/Vote.h"
#include "net/WorldSnapshot.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "platform/UdpSocket.h"
#include "world/Entity.h"
#include "world/EntityList.h"
#include "world/PlayerStart.h"

bool KeepNetworkWaiting();  // net/Network.cpp

RF_REGISTER(TNetworkClient) {
  t.Field("_id", &TNetworkClient::_id);
  t.Field("_gameProfileID", &TNetworkClient::_gameProfileID);
  t.Field("_ping", &TNetworkClient::_ping);
  t.Field("_pingAverage", &TNetworkClient::_pingAverage);
  t.Field("_remoteIP", &TNetworkClient::_remoteIP);
  t.Field("_isSelf", &TNetworkClient::_isSelf);
  t.Field("_clientClockOffset", &TNetworkClient::_clientClockOffset);
  t.Field("_fakePing", &TNetworkClient::_fakePing);
  t.Field("_fakeJitter", &TNetworkClient::_fakeJitter);
  t.Field("_fakeJitterCurrent", &TNetworkClient::_fakeJitterCurrent);
  t.Field("_snapshotCount", &TNetworkClient::_snapshotCount);
  t.Field("_deadTimer", &TNetworkClient::_deadTimer);
  t.Field("_spawnRequested", &TNetworkClient::_spawnRequested);
  t.Field("_dummy", &TNetworkClient::_dummy);
  t.Field("_hasSpawned", &TNetworkClient::_hasSpawned);
  t.Field("_score", &TNetworkClient::_score);
  t.Field("_kicked", &TNetworkClient::_kicked);
  t.Field("_kickTimer", &TNetworkClient::_kickTimer);
  t.Field("_closingConnection", &TNetworkClient::_closingConnection);
  t.Field("_closingConnectionTimer", &TNetworkClient::_closingConnectionTimer);
}

RF_REGISTER(TPendingSocket) {
  t.Field("ConnectTime", &TPendingSocket::ConnectTime);
  t.Field("_connectType", &TPendingSocket::_connectType);
  t.Field("_version", &TPendingSocket::_version);
}

int32_t TNetworkClient::SpawnTime = 45000;
int32_t TNetworkClient::IntroDelay = 15000;

namespace {

bool IsLoopback(const std::string& ip) { return ip == "localhost" || ip == "127.0.0.1"; }

std::string ExternalOr(const std::string& ip) {
  if (!IsLoopback(ip)) return ip;
  std::string external = GetIP();
  return external.empty() ? ip : external;
}

std::string PeerAddress(const ENetSocketRef& socket) { return ENet_AddressToText(ENet_SocketRemoteIP(socket)); }

}  // namespace

TNetworkClient::TNetworkClient()
    : _gameProfile(std::make_shared<TGameProfile>()),
      _deadTimer(MilliSecs()),
      _kickTimer(MilliSecs()),
      _closingConnectionTimer(MilliSecs()) {
  if (GameEngine && GameEngine->_configFile) {
    _fakePing = GameEngine->Config().Game_FakePing;
    _fakeJitter = GameEngine->Config().Game_FakeJitter;
  }
}

NetworkClientRef TNetworkClient::Create() {
  auto c = std::make_shared<TNetworkClient>();
  Clients().push_back(c);
  return c;
}

std::vector<NetworkClientRef>& TNetworkClient::Clients() {
  static auto* clients = new std::vector<NetworkClientRef>();
  return *clients;
}

NetworkClientRef TNetworkClient::FindByID(int id) {
  for (const NetworkClientRef& c : Clients())
    if (c->_id == id) return c;
  return nullptr;
}

std::string TNetworkClient::Name() const {
  return _gameProfile && !_gameProfile->Username.empty() ? _gameProfile->Username : "No-Name-Assigned";
}

int TNetworkClient::InUsergroup(std::string_view name) const { return _gameProfile ? _gameProfile->InUsergroup(name) : 0; }

int TNetworkClient::GenerateUniqueID() {
  for (int id = 0;; ++id) {
    bool taken = false;
    for (const NetworkClientRef& c : Clients()) taken |= c.get() != this && c->_id == id;
    if (!taken) {
      _id = id;
      return id;
    }
  }
}

// ---- records ----

void TNetworkClient::Save(TStream& stream) {
  stream.WriteByte(_id);
  WritePacketText(stream, _remoteIP, 1);
  _gameProfile->Save(stream);
  SaveState(stream);
  NetworkHooks().SaveProfileState(*this, stream);
}

void TNetworkClient::Load(TStream& stream) {
  _id = stream.ReadByte();
  _remoteIP = ReadPacketText(stream, 1);
  // A peer's text is never looked up: a dotted address, "localhost" or none.
  if (!_remoteIP.empty() && _remoteIP != "localhost" && !ParseIPv4(_remoteIP))
    throw TStreamReadException("a client record's address is not numeric");
  auto account = std::make_shared<TGameProfile>();
  account->Load(stream);
  _gameProfile = account;
  LoadState(stream);
  NetworkHooks().LoadProfileState(*this, stream);
  _gameProfileID = _gameProfile->Profile_ID;
  _remoteIP = ExternalOr(_remoteIP);
  _geoIPResult = TGeoIP::LookupIP(_remoteIP);
}

void TNetworkClient::SaveState(TStream& stream) { stream.WriteShort(_score & 0xffff); }

void TNetworkClient::LoadState(TStream& stream) { _score = stream.ReadShort(); }

// ---- connection ----

int TNetworkClient::FromSocket(const ENetSocketRef& socket) {
  _socket = socket;
  _stream = TAuxSocketStream::CreateAux(socket, 1);
  _remoteIP = PeerAddress(socket);
  return 1;
}

int TNetworkClient::Close(int immediate) {
  if (immediate) {
    if (_socket) ENet_CloseSocket(_socket);
    _socket = nullptr;
    _stream = nullptr;
    auto& all = Clients();
    all.erase(std::remove_if(all.begin(), all.end(), [this](const NetworkClientRef& c) { return c.get() == this; }),
              all.end());
  } else {
    _closingConnection = 1;
    _closingConnectionTimer = MilliSecs();
  }
  DespawnPlayer();
  return 0;
}

int TNetworkClient::Kick(const std::string& reason) {
  _kicked = 1;
  _kickTimer = MilliSecs();
  auto p = TPacket::Create(PACKET_KICK);
  WritePacketText(*p->Stream, reason, 4);
  p->Send(_stream);
  if (_stream) _stream->Update(1);
  return 0;
}

int TNetworkClient::Update() {
  if (!_socket || _dummy) return 1;
  if (!ENet_SocketConnected(_socket)) return 0;
  int now = MilliSecs();
  if (_kicked) {
    if (now - _kickTimer > KICK_DISCONNECT_DELAY) {
      Close(0);
      return 0;
    }
    return 1;
  }
  if (now - _socket->_lastPacketTime > TIMEOUT_DURATION) {
    Close(0);
    return 0;
  }
  _stream->_fakePing = _fakePing;
  _stream->_fakeJitter = _fakeJitterCurrent;
  _stream->Update(0);
  if (_stream->OverInflateBudget) {
    Log("Client " + std::to_string(_id) + " sent more compressed data than it may unpack, dropping it.", 2);
    return 0;
  }
  // A peer that sends frames that do not decode is not a game client.
  if (_stream->Malformed) {
    Log("Client " + std::to_string(_id) + " sent a malformed packet, dropping it.", 2);
    return 0;
  }
  while (PacketRef p = _stream->PopPacket()) {
    ProcessPacket(*p);
    if (!_stream) return 0;  // the handler closed this client
  }
  if (_closingConnection) {
    if (now - _closingConnectionTimer > CLOSE_DELAY && _socket) {
      _closingConnection = 0;
      return 0;
    }
    return 1;
  }
  if (_fakeJitterCurrent != -1) _fakeJitterCurrent = _fakeJitter > 0 ? Rand(0, _fakeJitter) : 0;
  if (_spawnRequested && now - TNetwork::MapStartTime > IntroDelay) {
    TSpawnRules rules = NetworkHooks().SpawnRules();
    if (!rules.ManualSpawning) {
      SpawnAtStart();
      _spawnRequested = 0;
    }
  }
  return 1;
}

bool TNetworkClient::AllowRelay(int packetID) {
  // (most per window, window in ms): a ping report a second, rank-ups and
  // achievements in bursts, chat at typing speed.
  int most = 4, window = 2000;
  if (packetID == PACKET_RANK_CHANGE) most = 5, window = 10000;
  else if (packetID == PACKET_ACHIEVEMENT_UNLOCKED) most = 10, window = 10000;
  else if (packetID == PACKET_CHAT) most = 8, window = 4000;
  const int now = MilliSecs();
  auto& [start, count] = _relayWindows[packetID];
  if (count == 0 || now - start >= window) start = now, count = 0;
  if (++count <= most) return true;
  if (count == most + 1)
    Log("Client " + std::to_string(_id) + " sends packet " + std::to_string(packetID) + " too often; dropping them.", 2);
  return false;
}

int TNetworkClient::ProcessPacket(TPacket& packet) {
  TStream& in = *packet.Stream;
  TNetworkHooks& hooks = NetworkHooks();
  switch (packet.ID) {
    case PACKET_PING: {
      auto p = TPacket::Create(PACKET_PONG);
      p->Stream->WriteInt(MilliSecs());
      p->Send(_stream);
      break;
    }
    case PACKET_CLIENT_PING: {
      const int ping = in.ReadInt();
      if (!AllowRelay(packet.ID)) break;
      _ping = float(std::clamp(ping, 0, 999999));
      auto p = TPacket::Create(PACKET_CLIENT_PING);
      p->Stream->WriteInt(_id);
      p->Stream->WriteInt(int32_t(_ping));
      p->Broadcast(-1, nullptr);
      break;
    }
    case PACKET_CHAT: {
      TChatPacket line = ReadChatPacket(in);
      // A line that names another speaker, or that takes the server's notice
      // style, is not this client's to send.
      const bool ownStyle = line.Action == TChatMessage::ACTION_NORMAL || line.Action == TChatMessage::ACTION_ACTION;
      if (line.From != _id || !ownStyle) {
        Log("Dropped a chat line from client " + std::to_string(_id) + " (speaker " + std::to_string(line.From) +
                ", style " + std::to_string(line.Action) + ").",
            2);
        break;
      }
      if (!AllowRelay(packet.ID)) break;
      if (line.Text.size() > TChatMessage::MAX_CHAT_TEXT) line.Text.resize(TChatMessage::MAX_CHAT_TEXT);
      TNetwork::SendChat(line.Text, line.To, line.From, line.Action);
      break;
    }
    case PACKET_PLAYER_SPAWN_REQUEST: {
      int now = MilliSecs();
      TSpawnRules rules = hooks.SpawnRules();
      int s = SpawnTime, d = IntroDelay;
      // The slot opens with the map, and for a player who joined the map in
      // progress and had no avatar on it yet, with the join: a late joiner,
      // or one whose machine took long to load, is not left out for the
      // rest of the map. One who comes back after losing an avatar waits.
      const int opened = SpawnSlotOpened(Name(), TNetwork::MapStartTime);
      if (now - opened <= s || s <= 0 || rules.AlwaysRespawn) {
        if (now - TNetwork::ServerStartTime <= d && (d > 0 || rules.AlwaysRespawn))
          _spawnRequested = 1;
        else if (!rules.ManualSpawning)
          SpawnAtStart();
      } else {
        Log("Client " + std::to_string(_id) + " (" + Name() +
                ") asked to spawn after the map's spawn time slot; it waits for the map's next start.",
            3);
      }
      break;
    }
    case PACKET_PLAYER_INPUT:
      if (_player) hooks.ReadPlayerInput(_player, packet);
      break;
    case PACKET_PLAYER_STATE:
      if (_player) hooks.ReadPlayerState(_player, packet);
      break;
    case PACKET_WORLD_EVENT:
      TWorldEvent::RecieveFromClient(*packet.Stream, _id);
      break;
    case PACKET_RANK_CHANGE: {
      int rank = in.ReadInt();
      if (rank < 0 || rank > MAX_RANK || !AllowRelay(packet.ID)) break;
      _profileRank = rank;
      hooks.SetProfileRank(*this, rank);
      auto p = TPacket::Create(PACKET_RANK_CHANGE);
      p->Stream->WriteInt(_id);
      p->Stream->WriteInt(rank);
      p->Broadcast(-1, nullptr);
      TNetwork::SendChat(EscapeBBCode(Name()) + " ranked up to [c=200,0,0]level " + std::to_string(rank) + "[/c].", -1,
                         -1, 2);
      break;
    }
    case PACKET_ACHIEVEMENT_UNLOCKED: {
      std::string name = ReadPacketText(in, 4);
      if (name.empty() || name.size() > MAX_ACHIEVEMENT_NAME || !AllowRelay(packet.ID)) break;
      TNetwork::SendChat(EscapeBBCode(Name()) + " unlocked [c=0,200,0]" + EscapeBBCode(name) + "[/c].", -1, -1, 2);
      break;
    }
    case PACKET_VOTE_CALL:
    case PACKET_VOTE_YES:
    case PACKET_VOTE_NO:
      TNetworkVote::RecieveVoteFromClient(packet.ID, *packet.Stream, _id);
      break;
    case PACKET_CLIENT_STATE: {
      // The id, address, account and score stay what the server holds: only
      // the player's loadout (the progress state) is taken from the record.
      in.ReadInt();
      in.ReadByte();
      ReadPacketText(in, 1);
      TGameProfile().Load(in);
      in.ReadShort();
      hooks.LoadProfileState(*this, in);
      // The new loadout passes the join's checks: owned items (above) and
      // the account's groups.
      hooks.ValidateProfile(*this, _gameProfile->User_Groups);
      auto p = TPacket::Create(PACKET_CLIENT_STATE);
      p->Stream->WriteInt(_id);
      Save(*p->Stream);
      p->Broadcast(-1, this);
      break;
    }
    default:
      break;
  }
  return 0;
}

// ---- avatar ----

int TNetworkClient::SpawnAtStart() {
  TSpawnRules rules = NetworkHooks().SpawnRules();
  std::shared_ptr<TPlayerStart> chosen;
  std::vector<std::shared_ptr<TPlayerStart>> starts;
  EntityList.ForEach([&](const EntityRef& e) {
    if (auto s = std::dynamic_pointer_cast<TPlayerStart>(e)) starts.push_back(s);
  });
  if (rules.UseRandomSpawning) {
    // A map without starts has nothing to choose from: the corner, as below.
    if (!starts.empty()) chosen = starts[size_t(Rand(0, int(starts.size()) - 1))];
  } else {
    for (const auto& s : starts) {
      if (!s->_mapStart) continue;
      chosen = s;
      if (s->_playerID == _id % 4) break;
    }
  }
  if (!chosen) return SpawnPlayer(0, 0, 0, 0, nullptr);
  return SpawnPlayer(float(int(chosen->X)), float(int(chosen->Y)), chosen->LayerIndex, chosen->_direction, nullptr);
}

int TNetworkClient::SpawnPlayer(float x, float y, int layer, int direction, TNetworkClient* spawner) {
  TNetworkHooks& hooks = NetworkHooks();
  if (_player && !hooks.PlayerDead(_player)) return 0;
  EntityRef player = hooks.CreatePlayer(*this, x, y, layer, direction);
  if (!player) return 0;
  _player = player;
  auto p = TPacket::Create(PACKET_PLAYER_SPAWN);
  p->Stream->WriteInt(player->UniqueID);
  p->Stream->WriteByte(spawner ? spawner->_id : NO_CLIENT_ID);
  p->Broadcast(-1, nullptr);
  hooks.OnPlayerSpawned(*this, spawner);
  _spawnRequested = 0;
  _hasSpawned = 1;
  NoteAvatar(Name());
  return 1;
}

int TNetworkClient::DespawnPlayer() {
  if (_player) _player->Dispose();
  _player = nullptr;
  _hasSpawned = 0;
  _spawnRequested = 0;
  return 0;
}

int TNetworkClient::InvokeDespawnPlayer() {
  if (!TNetwork::IsServer) return 0;
  auto p = TPacket::Create(PACKET_PLAYER_DESPAWN);
  p->Stream->WriteByte(_id);
  p->Broadcast(-1, nullptr);
  return 0;
}

int TNetworkClient::SendChat(const std::string& message, int toID, int fromID, int showLocally, int action) {
  if (showLocally) TChatMessage::Create(message, toID, _id, action);
  ChatPacket(message, toID, fromID, action)->Send(_stream);
  return 0;
}

int TNetworkClient::UpdateClientState() {
  auto p = TPacket::Create(PACKET_CLIENT_STATE);
  p->Stream->WriteInt(_id);
  Save(*p->Stream);
  p->Send(TNetwork::Stream);
  return 0;
}

// ---- the handshake, server side ----

int TPendingSocket::FromSocket(const ENetSocketRef& socket) {
  Socket = socket;
  Stream = TAuxSocketStream::CreateAux(socket, 1);
  // A player's frames are small: what they unpack to is bounded per second,
  // checked before anything is inflated.
  Stream->InflatePerSecond = INFLATE_PER_SECOND;
  Stream->InflateBurst = INFLATE_BURST;
  // Until it is admitted the peer may be one of many from an address or a
  // botnet: its hello is small, and what it unpacks is charged to its
  // address and to every peer shaking hands.
  Stream->MaxInflate = MAX_HELLO_SIZE;
  Stream->SharedInflateBudgets = {PendingInflateBudget(ENet_SocketRemoteIP(socket)), PendingInflateBudget()};
  return 1;
}

InflateBudgetRef TPendingSocket::PendingInflateBudget(std::optional<uint32_t> address) {
  static auto* all = new InflateBudgetRef(std::make_shared<TInflateBudget>(PENDING_INFLATE_PER_SECOND, PENDING_INFLATE_BURST));
  if (!address) return *all;
  static auto* perAddress = new std::unordered_map<uint32_t, InflateBudgetRef>();
  if (perAddress->size() >= 4096)
    // A budget refilled to its burst says nothing more than a new one.
    for (auto it = perAddress->begin(); it != perAddress->end();)
      it = it->second.use_count() == 1 && it->second->Refill() >= double(it->second->Burst) ? perAddress->erase(it)
                                                                                             : std::next(it);
  InflateBudgetRef& budget = (*perAddress)[*address];
  if (!budget)
    budget = std::make_shared<TInflateBudget>(PENDING_INFLATE_PER_SECOND_PER_ADDRESS, PENDING_INFLATE_BURST_PER_ADDRESS);
  return budget;
}

namespace {

void Answer(const PacketStreamRef& stream, int code) {
  auto p = TPacket::Create(PACKET_CONNECT);
  p->Stream->WriteByte(code);
  p->Send(stream);
}

}  // namespace

int TPendingSocket::Update() {
  if (_awaitingAccount) {
    // The join waits for the master server's word; the server loop does not.
    int result = 0;
    const std::string id = std::to_string(_client->_id);
    if (_awaitingAccount == 2) {
      if (_account && _account->Is_Banned)
        result = Refuse(CONNECT_BANNED,
                        "Client " + id + " connection was ignored as master server indicates they are banned.");
      else if (!_account)
        result = Refuse(CONNECT_NOT_CONFIRMED,
                        "Client " + id + " connection was ignored as master server did not confirm its account.");
      else
        result = Admit();
    } else if (MilliSecs() - _accountAskTime > ACCOUNT_TIMEOUT || !ENet_SocketConnected(Socket)) {
      // No answer because the master server went away is not the player's fault.
      result = Refuse(TGameInfo::Reachable() ? CONNECT_NOT_CONFIRMED : CONNECT_MASTER_UNREACHABLE,
                      "Client " + id + " connection was ignored, the master server did not confirm its account in time.");
    }
    if (result != 0) Stream->Update(1);
    return result;
  }
  if (ENet_SocketReadAvailPackets(Socket) > 0) {
    PacketRef packet = Stream->RecievePacket();
    if (!packet) {
      // Its first frame did not decode: not a game client.
      Log("Client " + PeerAddress(Socket) + ":" + std::to_string(ENet_SocketRemotePort(Socket)) +
              " connection was ignored, its connection packet was malformed.",
          3);
      return -1;
    }
    if (packet->ID == PACKET_PING) {
      auto p = TPacket::Create(PACKET_PONG);
      p->Stream->WriteInt(MilliSecs());
      p->Send(Stream);
      Stream->Update(1);
      return 0;
    }
    int result = -1;
    try {
      _connectType = packet->Stream->ReadByte();
      _version = packet->Stream->ReadInt();
      if (_version != TNetwork::PROTOCOL_VERSION) {
        Log("Client " + PeerAddress(Socket) + ":" + std::to_string(ENet_SocketRemotePort(Socket)) +
                " connection was ignored, version was incorrect (client version:'" + std::to_string(_version) + "').",
            3);
        Answer(Stream, CONNECT_WRONG_VERSION);
        Stream->Update(1);
        return -1;
      }
      result = PerformConnect(*packet);
    } catch (const std::exception& e) {
      Log("Client " + PeerAddress(Socket) + " connection was ignored, its connection packet was malformed.", 3);
      result = -1;
    }
    Stream->Update(1);
    return result;
  }
  if (MilliSecs() - ConnectTime > TIMEOUT_DELAY || !ENet_SocketConnected(Socket)) {
    Log("Client disconnected, failed to send connection packet before timeout (or socket closed!)", 3);
    return -1;
  }
  return 0;
}

int TPendingSocket::Refuse(int code, const std::string& line) {
  // The joining client never entered the list: its socket closes once the
  // answer is out.
  Log(line, 3);
  Answer(Stream, code);
  return -1;
}

int TPendingSocket::PerformConnect(TPacket& packet) {
  TStream& in = *packet.Stream;
  TNetworkHooks& hooks = NetworkHooks();
  Log("New client connecting ...", 3);

  // Everything the peer sent is read and checked before anything changes.
  auto client = std::make_shared<TNetworkClient>();
  client->Load(in);
  std::string password = ReadPacketText(in, 4);
  int pakCount = in.ReadInt();
  if (pakCount < 0) throw TStreamReadException("negative pak count");
  std::vector<std::pair<std::string, std::string>> paks;
  for (int i = 0; i < pakCount; ++i) {
    std::string location = ReadPacketText(in, 1);
    std::string hash = ReadPacketText(in, 1);
    paks.emplace_back(location, hash);
  }
  // The join token the master server gave the player (none from a peer
  // without an account).
  std::string token = in.Eof() ? "" : ReadPacketText(in, 1);

  client->_socket = Socket;
  client->_stream = Stream;
  client->_remoteIP = ExternalOr(PeerAddress(Socket));
  client->GenerateUniqueID();
  _client = client;
  std::string id = std::to_string(client->_id);

  for (const auto& [location, hash] : paks)
    for (const PakRef& pak : PakFileList())
      if (EqualsNoCase(pak->SourceURL, location) && !EqualsNoCase(pak->Hash, hash))
        return Refuse(CONNECT_DATA_DIFFERS, "Client " + id + " connection was ignored, pak file hashs did not match.");

  std::string required = GameEngine && GameEngine->_configFile ? GameEngine->Config().Game_Password : "";
  if (!required.empty() && !EqualsNoCase(required, password))
    return Refuse(CONNECT_WRONG_PASSWORD, "Client " + id + " connection was ignored as the password was incorrect.");

  if (int(TNetworkClient::Clients().size()) >= TNetwork::MaxClients)
    return Refuse(CONNECT_FULL, "Client " + id + " connection was ignored as maximum clients have already connected.");

  // Who the player is comes from the master server, never from the record
  // the player sent: name, groups and ban state are the master's.
  std::weak_ptr<TPendingSocket> self = std::static_pointer_cast<TPendingSocket>(shared_from_this());
  auto answered = [self](GameProfileRef account) {
    if (auto pending = self.lock()) {
      pending->_account = std::move(account);
      pending->_awaitingAccount = 2;
    }
  };
  if (hooks.FetchAccount(token, answered)) {
    if (_awaitingAccount != 2) _awaitingAccount = 1;
    _accountAskTime = MilliSecs();
    return Update();
  }

  // Without a master server nobody's identity can be proven: a local game
  // for the players of this machine, who hold no user groups.
  static bool told = false;
  if (!told) Log("No master server connection: this server runs as a local game only.", 2);
  told = true;
  if (!IsLoopback(PeerAddress(Socket)))
    return Refuse(CONNECT_MASTER_UNREACHABLE, "Client " + id +
                                      " connection was ignored, without a master server only players of this machine "
                                      "may join.");
  client->_gameProfile->User_Groups.clear();
  client->_gameProfile->Is_Banned = 0;
  return Admit();
}

int TPendingSocket::Admit() {
  TNetworkHooks& hooks = NetworkHooks();
  NetworkClientRef client = _client;
  _awaitingAccount = 0;
  if (_account) {
    client->_gameProfile = _account;
    client->_gameProfileID = _account->Profile_ID;
    // Rank, stat points and owned items are the account's, as the master
    // server holds them: the progress block the player sent is not taken.
    hooks.TakeAccountProgress(*client, _account->Progress);
  }
  if (int(TNetworkClient::Clients().size()) >= TNetwork::MaxClients)
    return Refuse(CONNECT_FULL, "Client " + std::to_string(client->_id) +
                                    " connection was ignored as maximum clients have already connected.");
  // One seat per proven account: a second machine (or a replayed join) of
  // the same account stays out while the first plays; a seat gone silent
  // (a crashed game) is given up at once rather than after the time-out.
  if (_account && client->_gameProfileID > 0)
    for (const NetworkClientRef& other : std::vector<NetworkClientRef>(TNetworkClient::Clients())) {
      if (other == client || other->_gameProfileID != client->_gameProfileID || other->_kicked ||
          other->_closingConnection)
        continue;
      if (other->_socket && MilliSecs() - other->_socket->_lastPacketTime > TNetworkClient::SILENT_SEAT_MS) {
        Log("Client " + std::to_string(other->_id) + " (" + other->Name() +
                ") went silent; its account joins again, so its seat is given up.",
            3);
        other->Close(0);
        continue;
      }
      return Refuse(CONNECT_ALREADY_JOINED, "Client " + std::to_string(client->_id) + " (" + client->Name() +
                                                  ") connection was ignored, that account is already playing here.");
    }
  if (!hooks.ValidateProfile(*client, client->_gameProfile->User_Groups))
    return Refuse(CONNECT_DATA_DIFFERS, "Client " + std::to_string(client->_id) + " (" + client->Name() +
                                            ") connection was ignored due to invalid profile settings.");

  if (TNetworkClient::Clients().empty()) TNetwork::BeginGame();
  TNetworkClient::Clients().push_back(client);
  ENet_AdmitPeer(Socket);
  // A player's frames are bounded by its own budget from now on.
  Stream->MaxInflate = 0;
  Stream->SharedInflateBudgets.clear();
  client->GenerateUniqueID();
  Log("Client " + std::to_string(client->_id) + " connected from " + PeerAddress(Socket) + ":" +
          std::to_string(ENet_SocketRemotePort(Socket)) + ".",
      3);

  // Admitted.
  auto answer = TPacket::Create(PACKET_CONNECT);
  answer->Stream->WriteByte(CONNECT_OK);
  client->Save(*answer->Stream);
  answer->Stream->WriteInt(NetTickRate());
  answer->Stream->WriteInt(GameEngine && GameEngine->_configFile ? GameEngine->Config().System_UPS : 60);
  answer->Stream->WriteInt(TNetwork::MapStartTime);
  answer->Stream->WriteInt(TNetwork::ServerStartTime);
  answer->Send(Stream);
  Stream->_processingRaw = 0;
  client->_admitted = 1;
  NoteJoin(client->Name(), MilliSecs());

  TNetwork::SendChat(EscapeBBCode(client->Name()) + " joined the game.", -1, -1, 2);

  auto list = TPacket::Create(PACKET_CLIENT_LIST);
  list->Stream->WriteInt(int(TNetworkClient::Clients().size()) - 1);
  for (const NetworkClientRef& c : TNetworkClient::Clients())
    if (c != client) c->Save(*list->Stream);
  list->Send(Stream);

  auto joined = TPacket::Create(PACKET_CLIENT_CONNECTED);
  client->Save(*joined->Stream);
  joined->Broadcast(-1, client.get());

  if (TNetwork::CurrentMap == TNetwork::LoadedMap)
    TNetwork::ChangeMap(TNetwork::CurrentMap, "", "", "", "", client.get());
  TNetworkEntity::CreateAllOnClients(client->_id);

  auto sync = TPacket::Create(PACKET_SYNC_STATE);
  hooks.SaveGameState(*sync->Stream);
  sync->Send(Stream);
  _client.reset();
  return 1;
}

// ---- the handshake, client side ----

int TPendingSocket::ConnectToServer(const ENetSocketRef& socket, const PacketStreamRef& stream,
                                    const std::string& password, int timeoutMs) {
  TNetworkHooks& hooks = NetworkHooks();
  TNetworkClient::Clients().clear();
  NetworkClientRef self = TNetworkClient::Create();
  self->_id = 0;
  if (GameProfileRef account = LocalGameProfile()) self->_gameProfile = account;
  self->_isSelf = 1;
  TNetwork::LocalClient = self;

  auto hello = TPacket::Create(PACKET_CONNECT);
  hello->Stream->WriteByte(CONNECT_TYPE_JOIN);
  hello->Stream->WriteInt(TNetwork::PROTOCOL_VERSION);
  self->Save(*hello->Stream);
  WritePacketText(*hello->Stream, password, 4);
  hello->Stream->WriteInt(int(PakFileList().size()));
  for (const PakRef& pak : PakFileList()) {
    WritePacketText(*hello->Stream, pak->SourceURL, 1);
    WritePacketText(*hello->Stream, pak->Hash, 1);
  }
  // The server learns who this player is from the master server, by the
  // token the master server gives for this join to this server only.
  WritePacketText(*hello->Stream, hooks.JoinToken(PeerAddress(socket), ENet_SocketRemotePort(socket)), 1);
  hello->Send(stream);
  socket->Flush();

  PacketRef answer;
  int start = MilliSecs();
  while (MilliSecs() - start < timeoutMs) {
    ENet_UpdateSockets();
    if (PacketRef p = stream->RecievePacket()) {
      if (p->ID == PACKET_CONNECT) {
        answer = p;
        break;
      }
      // Once admitted, the server's snapshots and events go out on channels
      // of their own and overtake an answer that was lost and is being sent
      // again: they wait in order for the game. A server that sends only
      // those is not answering.
      if (stream->_recieveListInternal.size() >= MAX_HELD_BEFORE_ANSWER) break;
      stream->_recieveListInternal.push_back(p);
      continue;
    }
    if (!ENet_SocketConnected(socket)) break;
    if (!KeepNetworkWaiting()) break;
    Delay(1);
  }
  if (!answer || answer->ID != PACKET_CONNECT) {
    Log("Failed to connect, no answer from the server.", 3);
    return CONNECT_NO_ANSWER;
  }
  try {
    TStream& in = *answer->Stream;
    int code = in.ReadByte();
    if (code != CONNECT_OK) {
      if (GameEngine && GameEngine->_configFile) GameEngine->Config().Game_AutoConnect.clear();
      Log("Failed to connect, error code " + std::to_string(code) + " was returned.", 3);
      ENet_CloseSocket(socket);
      return code;
    }
    self->Load(in);
    self->_isSelf = 1;
    hooks.ValidateProfile(*self, self->_gameProfile->User_Groups);
    int tickRate = in.ReadInt();
    int ups = in.ReadInt();
    TNetwork::MapStartTime = in.ReadInt();
    TNetwork::ServerStartTime = in.ReadInt();
    if (GameEngine && GameEngine->_configFile) {
      // The server's rates hold for this session only and within what this
      // machine can run; the saved settings keep the player's own.
      TGameINIFile& config = GameEngine->Config();
      const TTypeId& type = config.GetType();
      using C = TNetworkClient;
      if (const TField* f = type.FindField("Game_TickRate"))
        config.SetForSession(*f, std::to_string(std::clamp(tickRate, C::MIN_SERVER_TICK_RATE, C::MAX_SERVER_TICK_RATE)));
      if (const TField* f = type.FindField("System_UPS"))
        config.SetForSession(*f, std::to_string(std::clamp(ups, C::MIN_SERVER_UPS, C::MAX_SERVER_UPS)));
    }
  } catch (const std::exception&) {
    Log("Failed to connect, the server's answer was malformed.", 1);
    ENet_CloseSocket(socket);
    return CONNECT_NO_ANSWER;
  }
  TNetwork::ServerClockOffset = 0;
  Log("Syncronzied clock offset to " + std::to_string(TNetwork::ServerClockOffset), 3);
  Log("Successfully connected, id is " + std::to_string(self->_id) + ".", 3);
  return CONNECT_OK;
}
