/*
 * Carries framed messages over one TCP socket. Incoming bytes pass through Receive, which gathers
 * a header, then a payload, and hands the decoded message to ParseMessage for its reaction and any
 * waiting reply handler. On the game's side Send writes straight to the stream; on the master side
 * frames pass through Outbox, _queued and _source, and FlushOutbox moves them on as the socket
 * takes them. Process-wide counters of reserved payload and pending reply bytes are shared by the
 * connections, so a connection's charges must be given back exactly once, at the latest in
 * Dispose.
 */
#include "net/MasterConnection.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "core/Log.h"
#include "net/MasterServer.h"
#include "platform/Clock.h"

namespace {

// Bytes of unfinished frames that master-side peers hold together.
int64_t& PayloadInUse() {
  // Only frames above GUEST_PAYLOAD_LIMIT are charged, at the full size their header announces;
  // ReleasePayload takes the charge back.
  static int64_t used = 0;
  return used;
}

// Bytes of replies that master-side peers have not yet taken.
int64_t& OutboxBytes() {
  static int64_t used = 0;
  return used;
}

// Peers a flush left with something to send. The pointers are weak, so being listed does not keep
// a connection alive.
std::vector<std::weak_ptr<TMasterConnection>>& Backlogged() {
  static std::vector<std::weak_ptr<TMasterConnection>> peers;
  return peers;
}

// The same charges as PayloadInUse, split by RemoteHost. An entry is erased when it falls to zero,
// so the map does not grow with every address seen.
std::unordered_map<int32_t, int64_t>& PayloadInUseByAddress() {
  static std::unordered_map<int32_t, int64_t> used;
  return used;
}

}  // namespace

// The charge lasts as long as the object, however many peers share it. _bytes is not changed after
// this, so the destructor subtracts the same amount.
TOutboxBytes::TOutboxBytes(std::string bytes) : _bytes(std::move(bytes)) { OutboxBytes() += Size(); }

TOutboxBytes::~TOutboxBytes() { OutboxBytes() -= Size(); }

// Clamps the count to what is left: of 100 bytes, a read of 64 at offset 90 copies 10, and one at
// offset 100 returns -1.
int64_t TOutboxBytes::Read(int64_t offset, uint8_t* to, int64_t count) {
  count = std::min(count, Size() - offset);
  if (offset < 0 || count <= 0) return -1;
  std::memcpy(to, _bytes.data() + offset, static_cast<size_t>(count));
  return count;
}

// PingTimer starts at the present, so the first ping goes out as soon as the clock has moved on,
// while the pong timeout is counted from construction.
TMasterConnection::TMasterConnection() {
  int now = MilliSecs();
  LastQuickJoinTimer = now;
  LastPingRecievedTime = now;
  LastPongRecievedTime = now;
  PingTimer = now;
}

std::shared_ptr<TMasterConnection> TMasterConnection::Create(TcpSocketRef socket) {
  auto c = NewObject<TMasterConnection>();
  c->Socket = socket;
  c->SocketStream = TSocketStream::Create(socket);
  if (socket) {
    c->RemoteHost = static_cast<int32_t>(socket->RemoteIP());
    c->RemotePort = socket->RemotePort();
  }
  return c;
}

int TMasterConnection::IsAlive() {
  return DisposedOf != 1 && Socket && Socket->Connected() ? 1 : 0;
}

int TMasterConnection::Dispose() {
  if (DisposedOf) return 0;
  // Set before anything is torn down, so a call that comes back into Dispose from the steps below
  // returns at once.
  DisposedOf = 1;
  TMatchmakingLobby::Leave(std::static_pointer_cast<TMasterConnection>(shared_from_this()));
  Matchmaking = 0;
  if (ModFile) {
    // An upload that never completed is not kept.
    ModFile->Close();
    ModFile.reset();
    // With an error code, a file that is already gone or cannot be removed does not throw out of
    // the teardown.
    std::error_code ec;
    std::filesystem::remove(ModFileInternalURL + ".part", ec);
  }
  ReleasePayload();
  Payload = std::make_shared<TBank>();
  PayloadStream = std::make_shared<TBankStream>(Payload);
  // Must run before Outbox and _queuedBytes are cleared, since OutboxPending is computed from
  // them. Streamed values are not part of it; a TOutboxBytes gives back its own charge when its
  // last holder lets go.
  if (MasterSide) OutboxBytes() -= OutboxPending();
  Outbox.clear();
  Outbox.shrink_to_fit();
  OutboxPos = 0;
  _queued.clear();
  _queuedBytes = 0;
  _source.reset();
  _streams = 0;
  HeaderBytes.clear();
  // Replies still awaited are given up: their handlers are dropped without being called.
  _replyHandlers.clear();
  if (Socket) {
    SocketStream->Close();
    Socket.reset();
    SocketStream.reset();
  }
  return 0;
}

void TMasterConnection::Send(TMasterMessage& message, const TMasterMessage* replyTo) {
  if (!SocketStream || !IsAlive()) return;
  if (!MasterSide) {
    message.Send(*SocketStream, replyTo);
    return;
  }
  // The master server never waits for one peer: the frame joins the outbox.
  if (replyTo) message.TransactionID = replyTo->TransactionID;
  std::vector<uint8_t> frame = message.Encode();
  // Tested before queuing, against this peer's bytes alone. Values being streamed do not count, as
  // OutboxPending leaves them out.
  if (OutboxPending() + static_cast<int64_t>(frame.size()) > OUTBOX_LIMIT) {
    Log("Master-server connection from " + IPToText(static_cast<uint32_t>(RemoteHost)) + ":" +
            std::to_string(RemotePort) + " dropped: it does not read its replies.",
        2);
    Dispose();
    return;
  }
  MasterTraffic().MessagesSent++;
  MasterTraffic().BytesSent += static_cast<int64_t>(frame.size());
  Queue(std::string(reinterpret_cast<const char*>(frame.data()), frame.size()));
  FlushOutbox();
}

void TMasterConnection::SendStreamed(TMasterMessage& message, const TMasterMessage* replyTo, const char* field,
                                     const OutboxSourceRef& source) {
  if (!SocketStream || !IsAlive()) return;
  if (replyTo) message.TransactionID = replyTo->TransactionID;
  std::vector<uint8_t> tail;
  // Splits the frame around the streamed field: head is what precedes the value, tail what follows
  // it. The source's size is passed in so that the encoding can account for bytes it does not
  // hold.
  std::vector<uint8_t> head = message.EncodeAround(field, source ? source->Size() : 0, tail);
  if (head.empty() || !source || !MasterSide) {
    // Nothing to stream, or the game's side: the value goes whole.
    Send(message);
    return;
  }
  MasterTraffic().MessagesSent++;
  MasterTraffic().BytesSent += static_cast<int64_t>(head.size() + tail.size()) + source->Size();
  Queue(std::string(reinterpret_cast<const char*>(head.data()), head.size()));
  // The source must directly follow its head. On an idle peer, a 40-byte head, a 150000-byte file
  // and a 5-byte tail leave 40 bytes in Outbox, two entries in _queued, _streams at 1 and
  // OutboxPending at 45.
  _queued.push_back({{}, source});
  ++_streams;
  if (!tail.empty()) {
    _queued.push_back({std::string(reinterpret_cast<const char*>(tail.data()), tail.size()), nullptr});
    _queuedBytes += static_cast<int64_t>(tail.size());
    OutboxBytes() += static_cast<int64_t>(tail.size());
  }
  FlushOutbox();
}

// Bytes go behind whatever is under way: straight into the outbox when
// nothing streams, else after the streamed value.
void TMasterConnection::Queue(std::string bytes) {
  // The slow-peer clock restarts when an idle outbox gets work; otherwise a peer quiet for longer
  // than SLOW_PEER_TIMEOUT could be dropped on its first delayed reply.
  if (!OutboxBusy()) OutboxProgressTime = MilliSecs();
  OutboxBytes() += static_cast<int64_t>(bytes.size());
  if (!_source && _queued.empty()) {
    Outbox.append(bytes);
    return;
  }
  _queuedBytes += static_cast<int64_t>(bytes.size());
  // Joins bytes to a last entry that is also bytes, so many small replies share one entry. Behind
  // a source a new entry is needed, or the bytes would overtake the value.
  if (!_queued.empty() && !_queued.back().Source) _queued.back().Bytes.append(bytes);
  else _queued.push_back({std::move(bytes), nullptr});
}

// On true there is either unsent data in Outbox or, with Outbox empty, a _source to be sent from
// its own memory; FlushOutbox tells the two apart by that. The loop passes over finished sources
// until one of these holds or nothing is left.
bool TMasterConnection::NextOutboxPiece() {
  while (Outbox.size() == OutboxPos) {
    Outbox.clear();
    OutboxPos = 0;
    if (_source) {
      const int64_t left = _source->Size() - _sourcePos;
      if (left <= 0) {
        _source.reset();
        --_streams;
        continue;
      }
      // A value held in memory is sent from where it is.
      if (_source->Bytes()) return true;
      // A 150000-byte file goes out as pieces of 65536, 65536 and 18928 bytes, each read once the
      // one before has left Outbox.
      const int64_t want = std::min<int64_t>(left, STREAM_PIECE);
      Outbox.resize(static_cast<size_t>(want));
      const int64_t got = _source->Read(_sourcePos, reinterpret_cast<uint8_t*>(Outbox.data()), want);
      if (got <= 0) {
        // The room made for the piece was never charged to OutboxBytes, so it has to go before
        // Dispose subtracts OutboxPending.
        Outbox.clear();
        Log("Master-server connection from " + IPToText(static_cast<uint32_t>(RemoteHost)) + ":" +
                std::to_string(RemotePort) + " dropped: a stored value it was being sent is gone.",
            2);
        Dispose();
        return false;
      }
      // A short read is fine: only the bytes received are kept and charged, and the next piece
      // starts where they ended.
      Outbox.resize(static_cast<size_t>(got));
      _sourcePos += got;
      OutboxBytes() += got;
      continue;
    }
    if (_queued.empty()) return false;
    TQueued next = std::move(_queued.front());
    _queued.pop_front();
    if (next.Source) {
      _source = std::move(next.Source);
      _sourcePos = 0;
    } else {
      // Only _queuedBytes drops here. The bytes stay charged to OutboxBytes, because they move
      // into Outbox and are still unsent.
      _queuedBytes -= static_cast<int64_t>(next.Bytes.size());
      Outbox = std::move(next.Bytes);
    }
  }
  return true;
}

void TMasterConnection::FlushOutbox() {
  // Tested again on each round, because NextOutboxPiece or a failed send can dispose the
  // connection.
  while (Socket && !DisposedOf) {
    if (!NextOutboxPiece()) break;
    const bool held = Outbox.size() == OutboxPos;  // sent from the source's own bytes
    int64_t n = held ? Socket->SendSome(_source->Bytes() + _sourcePos, _source->Size() - _sourcePos)
                     : Socket->SendSome(Outbox.data() + OutboxPos, static_cast<int64_t>(Outbox.size() - OutboxPos));
    if (n < 0) {
      Dispose();
      return;
    }
    // The socket takes no more for now; the rest waits for a later flush.
    if (n == 0) break;
    if (held) {
      _sourcePos += n;
    } else {
      OutboxPos += static_cast<size_t>(n);
      // Bytes sent from a source's own memory are not subtracted: they were never charged to this
      // peer.
      if (MasterSide) OutboxBytes() -= n;
    }
    OutboxProgressTime = MilliSecs();
  }
  if (Outbox.size() == OutboxPos) {
    Outbox.clear();
    // Clearing a string keeps its storage, so one large reply would otherwise hold its memory for
    // the life of the connection.
    if (Outbox.capacity() > OUTBOX_READ_PAUSE) Outbox.shrink_to_fit();
    OutboxPos = 0;
  } else if (OutboxPos > Outbox.size() / 2) {
    // The sent part is cut off only when it is more than half, so the bytes moved are fewer than
    // those already sent: with 51 of 100 sent, 49 move.
    Outbox.erase(0, OutboxPos);
    OutboxPos = 0;
  }
  // The flag keeps a peer from being listed twice between two calls of TakeBacklogged.
  if (MasterSide && !DisposedOf && OutboxBusy() && !_backlogged) {
    _backlogged = true;
    Backlogged().push_back(std::static_pointer_cast<TMasterConnection>(shared_from_this()));
  }
}

std::vector<std::weak_ptr<TMasterConnection>> TMasterConnection::TakeBacklogged() {
  std::vector<std::weak_ptr<TMasterConnection>> peers;
  // The swap empties the shared list, and clearing the flags lets the next flush list a peer
  // again. Entries may have expired, so the caller has to lock each one.
  peers.swap(Backlogged());
  for (const auto& w : peers)
    if (auto c = w.lock()) c->_backlogged = false;
  return peers;
}

int64_t TMasterConnection::OutboxInUse() { return OutboxBytes(); }

void TMasterConnection::OnReply(int32_t transactionID, std::function<void(const MasterMessageRef&)> done) {
  _replyHandlers.emplace_back(transactionID, std::move(done));
}

void TMasterConnection::ReleasePayload() {
  // Makes repeated calls harmless: small frames reserve nothing, and Dispose may follow a release
  // already made.
  if (PayloadReserved == 0) return;
  PayloadInUse() -= PayloadReserved;
  auto it = PayloadInUseByAddress().find(RemoteHost);
  if (it != PayloadInUseByAddress().end() && (it->second -= PayloadReserved) <= 0) PayloadInUseByAddress().erase(it);
  PayloadReserved = 0;
}

int TMasterConnection::ParseMessage(const MasterMessageRef& message) {
  try {
    message->Process(*this);
  } catch (const std::exception& e) {
    // A reaction's error drops that reaction only; the message still counts.
    // The master server tells its operator; the game stays silent.
    if (MasterSide) Log(std::string("Master server: ") + message->GetType().Name() + " failed: " + e.what(), 1);
  } catch (...) {
  }
  // Done even when Process threw, so a failed reaction does not leave a waiter without its reply.
  if (message->TransactionID == WaitingForReplyID) ReplyMessage = message;
  LastMessage = message;
  if (!MasterSide)
    for (size_t i = 0; i < _replyHandlers.size(); ++i)
      if (_replyHandlers[i].first == message->TransactionID) {
        // Moved out and erased before the call, because the handler may itself call OnReply or
        // Dispose, which change the vector. One message runs at most one handler, the earliest
        // registered for its ID.
        auto done = std::move(_replyHandlers[i].second);
        _replyHandlers.erase(_replyHandlers.begin() + static_cast<std::ptrdiff_t>(i));
        done(message);
        break;
      }
  return 0;
}

void TMasterConnection::Receive() {
  int available = Socket->ReadAvail();
  if (available <= 0) return;
  if (State == WAITING_FOR_MESSAGE) {
    int size = 0;
    if (MasterSide) {
      // The header is gathered as it comes: bytes left waiting would keep
      // the peer readable on every pass.
      char part[TMasterMessage::HEADER_SIZE];
      // Asks for no more than the header still lacks, so payload bytes stay in the socket for the
      // next step.
      int64_t n = SocketStream->Read(
          part, std::min<int64_t>(available, TMasterMessage::HEADER_SIZE - static_cast<int64_t>(HeaderBytes.size())));
      if (n > 0) HeaderBytes.append(part, static_cast<size_t>(n));
      if (HeaderBytes.size() < static_cast<size_t>(TMasterMessage::HEADER_SIZE)) return;
      TBankStream header(std::make_shared<TBank>(HeaderBytes.data(), HeaderBytes.size()));
      HeaderBytes.clear();
      Message = TMasterMessage::RecvHeader(header, size);
    } else {
      // The game's side leaves a partial header in the socket until all of it can be read at once.
      if (available < TMasterMessage::HEADER_SIZE) return;
      Message = TMasterMessage::RecvHeader(*SocketStream, size);
    }
    MessagePayloadSize = size;
    if (MessagePayloadSize > TMasterMessage::MAX_PAYLOAD_SIZE)
      throw TMasterProtocolError("Message payload of " + std::to_string(size) + " bytes is over the limit.");
    if (MasterSide && ProfileID <= 0 && MessagePayloadSize > GUEST_PAYLOAD_LIMIT)
      throw TMasterProtocolError("Message payload of " + std::to_string(size) + " bytes from a peer not logged in.");
    if (MasterSide && MessagePayloadSize > GUEST_PAYLOAD_LIMIT) {
      // What all large unfinished frames may hold together is bounded (small
      // ones are bounded by the connection caps).
      int64_t& fromThere = PayloadInUseByAddress()[RemoteHost];
      if (PayloadInUse() + MessagePayloadSize > PAYLOAD_BUDGET ||
          fromThere + MessagePayloadSize > PAYLOAD_BUDGET_PER_ADDRESS) {
        // The lookup above created an entry for an address that had none; a refused frame must not
        // leave it behind.
        if (fromThere == 0) PayloadInUseByAddress().erase(RemoteHost);
        throw TMasterProtocolError("Message payload of " + std::to_string(size) + " bytes: the server is busy.");
      }
      // The whole announced size is reserved before any of it arrives. With 30 MB held by an
      // address, a 4 MB frame would make 34 MB and is refused, though the peer has sent only its
      // header.
      PayloadReserved = MessagePayloadSize;
      PayloadInUse() += PayloadReserved;
      fromThere += PayloadReserved;
    }
    if (MessagePayloadSize > 0) {
      State = WAITING_FOR_MESSAGE_PAYLOAD;
      Payload->Resize(0);
      PayloadStream->Seek(0);
    } else {
      // A message without payload is complete already. It is moved out of Message first, so the
      // connection is ready for the next header while the reaction runs.
      MasterMessageRef m = std::move(Message);
      Message.reset();
      ParseMessage(m);
    }
    return;
  }
  // Stops at the end of this frame, leaving the next header in the socket: with 6000 of 10000
  // bytes stored and 9000 available, 4000 are read.
  int64_t want = std::min<int64_t>(MessagePayloadSize - Payload->Size(), available);
  uint8_t buffer[4096];
  while (want > 0) {
    int64_t n = SocketStream->Read(buffer, std::min<int64_t>(want, sizeof buffer));
    if (n <= 0) break;
    PayloadStream->WriteBytes(buffer, n);
    want -= n;
  }
  if (Payload->Size() >= MessagePayloadSize) {
    PayloadStream->Seek(0);
    MasterMessageRef m = std::move(Message);
    Message.reset();
    State = WAITING_FOR_MESSAGE;
    // If decoding throws, the reservation is still held; Poll and ServeReadable catch the error
    // and call Dispose, which releases it.
    m->RecvPayload(*PayloadStream, static_cast<int>(Payload->Size()));
    ReleasePayload();
    if (MasterSide && Payload->Size() > GUEST_PAYLOAD_LIMIT) {
      // A large frame's buffer is not kept for the small ones after it.
      Payload = std::make_shared<TBank>();
      PayloadStream = std::make_shared<TBankStream>(Payload);
    }
    ParseMessage(m);
  }
}

bool TMasterConnection::ReadingAllowed() const {
  if (!MasterSide) return true;
  const int64_t pending = OutboxPending();
  // With 300 KB pending the peer is not read. With 1 KB it is, unless all peers together exceed
  // OUTBOX_BUDGET; with nothing pending that total does not matter, so a peer owing no reads is
  // not held up by others.
  return _streams == 0 && pending <= OUTBOX_READ_PAUSE && (pending == 0 || OutboxBytes() <= OUTBOX_BUDGET);
}

void TMasterConnection::ServeReadable(int steps) {
  // The conditions are tested before each step, since handling one message can fill the outbox,
  // start a stream or dispose the peer.
  for (int i = 0; i < steps && Socket && Socket->Connected() && ReadingAllowed() && !DisposedOf; ++i) {
    try {
      if (State == WAITING_FOR_MESSAGE && Socket->ReadAvail() <= 0) break;
      Receive();
    } catch (const std::exception& e) {
      // The stream cannot be trusted past a frame it could not read.
      Log(std::string("Master-server connection from ") + IPToText(static_cast<uint32_t>(RemoteHost)) + ":" +
              std::to_string(RemotePort) + " dropped: " + e.what(),
          1);
      Dispose();
      return;
    }
  }
}

void TMasterConnection::ServeTimers() {
  if (MasterSide && Socket) {
    FlushOutbox();
    // Tested after the flush, which renews OutboxProgressTime if the peer took even one byte.
    if (OutboxBusy() && MilliSecs() - OutboxProgressTime > SLOW_PEER_TIMEOUT) {
      Log("Master-server connection from " + IPToText(static_cast<uint32_t>(RemoteHost)) + ":" +
              std::to_string(RemotePort) + " dropped: it reads too slowly.",
          2);
      Dispose();
      return;
    }
  }
  if (DisposedOf) return;
  int now = MilliSecs();
  if (now > PingTimer) {
    PingTimer = now + PING_INTERVAL;
    TPingMessage ping;
    Send(ping);
  }
  // At one ping every 30 seconds, a peer is given up after about two unanswered ones. If the ping
  // above already disposed the connection, this second Dispose does nothing.
  if (now - LastPongRecievedTime > PONG_TIMEOUT) Dispose();
}

int TMasterConnection::Poll(int noPing) {
  if (MasterSide && Socket) {
    FlushOutbox();
    if (OutboxBusy() && MilliSecs() - OutboxProgressTime > SLOW_PEER_TIMEOUT) {
      Log("Master-server connection from " + IPToText(static_cast<uint32_t>(RemoteHost)) + ":" +
              std::to_string(RemotePort) + " dropped: it reads too slowly.",
          2);
      Dispose();
      return 0;
    }
  }
  // A peer with many replies waiting is read again once it has taken them.
  if (Socket && Socket->Connected() && ReadingAllowed()) {
    try {
      Receive();
    } catch (const std::exception& e) {
      // The stream cannot be trusted past a frame it could not read.
      Log(std::string("Master-server connection from ") + IPToText(static_cast<uint32_t>(RemoteHost)) + ":" +
              std::to_string(RemotePort) + " dropped: " + e.what(),
          1);
      Dispose();
      return 0;
    }
  }
  // The receive step may have disposed the connection, so this is checked before a ping is sent.
  if (noPing == 0 && !DisposedOf) {
    int now = MilliSecs();
    if (now > PingTimer) {
      PingTimer = now + PING_INTERVAL;
      TPingMessage ping;
      Send(ping);
    }
    if (now - LastPongRecievedTime > PONG_TIMEOUT) Dispose();
  }
  return 0;
}

// Makes the listed members reachable by name through the type's reflection. The outbox, the
// payload reservation, ModFileSize and MasterSide are not registered here.
RF_REGISTER(TMasterConnection) {
  using C = TMasterConnection;
  t.Field("Matchmaking", &C::Matchmaking);
  t.Field("MatchmakingLobby", &C::MatchmakingLobby);
  t.Field("MatchmakingMap", &C::MatchmakingMap);
  t.Field("MatchmakingMinPlayers", &C::MatchmakingMinPlayers);
  t.Field("MatchmakingMaxPlayers", &C::MatchmakingMaxPlayers);
  t.Field("LastQuickJoinTimer", &C::LastQuickJoinTimer);
  t.Field("MatchmakingNATResultRecieved", &C::MatchmakingNATResultRecieved);
  t.Field("MatchmakingNATResultSuccess", &C::MatchmakingNATResultSuccess);
  t.Field("MatchmakingNATResultPing", &C::MatchmakingNATResultPing);
  t.Field("MatchmakingNATTested", &C::MatchmakingNATTested);
  t.Field("MatchmakingNATConnectable", &C::MatchmakingNATConnectable);
  t.Field("MatchmakingNATAveragePing", &C::MatchmakingNATAveragePing);
  t.Field("MatchmakingNatTestIsServer", &C::MatchmakingNatTestIsServer);
  t.Field("MatchmakingVotedForEarlyStart", &C::MatchmakingVotedForEarlyStart);
  t.Field("Socket", &C::Socket);
  t.Field("SocketStream", &C::SocketStream);
  t.Field("Message", &C::Message);
  t.Field("MessagePayloadSize", &C::MessagePayloadSize);
  t.Field("State", &C::State);
  t.Field("DisposedOf", &C::DisposedOf);
  t.Field("LastPingRecievedTime", &C::LastPingRecievedTime);
  t.Field("LastPongRecievedTime", &C::LastPongRecievedTime);
  t.Field("PingTimer", &C::PingTimer);
  t.Field("RemoteHost", &C::RemoteHost);
  t.Field("RemotePort", &C::RemotePort);
  t.Field("LastMessage", &C::LastMessage);
  t.Field("WaitingForReplyID", &C::WaitingForReplyID);
  t.Field("ReplyMessage", &C::ReplyMessage);
  t.Field("ProfileID", &C::ProfileID);
  t.Field("GameName", &C::GameName);
  t.Field("GameVersion", &C::GameVersion);
  t.Field("Platform", &C::Platform);
  t.Field("Username", &C::Username);
  t.Field("Fingerprint", &C::Fingerprint);
  t.Field("ClientLocalIP", &C::ClientLocalIP);
  t.Field("ClientLocalPort", &C::ClientLocalPort);
  t.Field("ClientRemoteIP", &C::ClientRemoteIP);
  t.Field("ClientRemotePort", &C::ClientRemotePort);
  t.Field("NatType", &C::NatType);
  t.Field("IsServer", &C::IsServer);
  t.Field("ServerName", &C::ServerName);
  t.Field("ServerMap", &C::ServerMap);
  t.Field("ServerIP", &C::ServerIP);
  t.Field("ServerPort", &C::ServerPort);
  t.Field("ServerCurrentPlayers", &C::ServerCurrentPlayers);
  t.Field("ServerTotalPlayers", &C::ServerTotalPlayers);
  t.Field("ServerPassword", &C::ServerPassword);
  t.Field("ServerDoNotAdvertise", &C::ServerDoNotAdvertise);
  t.Field("ServerDedicated", &C::ServerDedicated);
  t.Field("ServerFromLobby", &C::ServerFromLobby);
  t.Field("UserGroups", &C::UserGroups);
  t.Field("ModFile", &C::ModFile);
  t.Field("ModFileInternalURL", &C::ModFileInternalURL);
  t.Field("ModFileExternalURL", &C::ModFileExternalURL);
  t.Field("Payload", &C::Payload);
  t.Field("PayloadStream", &C::PayloadStream);
  t.Method("IsAlive", &C::IsAlive);
  t.Method("Dispose", &C::Dispose);
}
