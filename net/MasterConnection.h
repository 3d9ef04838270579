// One TCP connection of the master-server protocol: the game's connection
// to the master server (TGameInfo::Connection), or on the master server one
// connection per peer.
//
// Poll advances a two-state receive machine by one step (a header, or one
// piece of a payload) and dispatches each whole message to its Process;
// SendAndAwaitReply sends a request and services the connection until the
// message with the same TransactionID arrives. Keep-alive: a ping every
// PING_INTERVAL ms, the connection disposed after PONG_TIMEOUT ms without a
// pong. A frame that cannot be decoded drops the connection with a log line.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "net/MasterMessages.h"
#include "platform/TcpSocket.h"

class TMatchmakingLobby;

// Master side: the bytes of a large value (a stored file) that a reply
// carries; read piece by piece as its peer takes them, never whole.
class TOutboxSource {
 public:
  virtual ~TOutboxSource() = default;
  virtual int64_t Size() const = 0;
  // Copies up to count bytes from offset; the count copied, or -1 when the
  // value can no longer be read (the peer is then dropped: its frame cannot
  // be finished).
  virtual int64_t Read(int64_t offset, uint8_t* to, int64_t count) = 0;
  // The whole value when it is held in memory (sent from there, no piece
  // copied), else null.
  virtual const uint8_t* Bytes() const { return nullptr; }
};
using OutboxSourceRef = std::shared_ptr<TOutboxSource>;

// Master side: bytes held once in memory for every peer sent them (a long
// server list), counted once in the outbox budget while any peer holds them.
class TOutboxBytes : public TOutboxSource {
 public:
  explicit TOutboxBytes(std::string bytes);
  ~TOutboxBytes() override;
  TOutboxBytes(const TOutboxBytes&) = delete;
  TOutboxBytes& operator=(const TOutboxBytes&) = delete;
  int64_t Size() const override { return static_cast<int64_t>(_bytes.size()); }
  int64_t Read(int64_t offset, uint8_t* to, int64_t count) override;
  const uint8_t* Bytes() const override { return reinterpret_cast<const uint8_t*>(_bytes.data()); }
  const std::string& Text() const { return _bytes; }

 private:
  std::string _bytes;
};

class TMasterConnection : public TObject {
  RF_CLASS(TMasterConnection, TObject)
 public:
  static constexpr int WAITING_FOR_MESSAGE = 0;
  static constexpr int WAITING_FOR_MESSAGE_PAYLOAD = 1;
  static constexpr int PING_INTERVAL = 30000;
  static constexpr int PONG_TIMEOUT = 60000;
  // Master side: a peer not logged in sends only small requests; frames above
  // this drop it before anything is buffered.
  static constexpr int GUEST_PAYLOAD_LIMIT = 64 * 1024;
  // Master side: replies wait in the outbox; while more than this waits, the
  // peer's next requests are not read (it must read first).
  static constexpr int64_t OUTBOX_READ_PAUSE = 256 * 1024;
  // Master side: an outbox past this drops the peer at once.
  static constexpr int64_t OUTBOX_LIMIT = 20ll * 1024 * 1024;
  // Master side: a peer whose outbox has not moved for this long is dropped.
  static constexpr int SLOW_PEER_TIMEOUT = 20000;
  // Master side: bytes of unfinished frames all peers together may hold.
  static constexpr int64_t PAYLOAD_BUDGET = 96ll * 1024 * 1024;
  // Master side: of which the peers of one address may hold this much.
  static constexpr int64_t PAYLOAD_BUDGET_PER_ADDRESS = 32ll * 1024 * 1024;
  // Master side: replies all peers together may hold unread; past it, a
  // peer with replies of its own waiting is not read until they have gone.
  static constexpr int64_t OUTBOX_BUDGET = 32ll * 1024 * 1024;
  // Master side: a streamed value is read from its source this much at a
  // time, the next piece once the peer has taken the last.
  static constexpr int64_t STREAM_PIECE = 64 * 1024;

  TMasterConnection();

  // Master side: matchmaking state of the peer.
  int32_t Matchmaking = 0;
  std::shared_ptr<TMatchmakingLobby> MatchmakingLobby;
  std::string MatchmakingMap;
  int32_t MatchmakingMinPlayers = 0, MatchmakingMaxPlayers = 0;
  int32_t LastQuickJoinTimer = 0;
  int32_t MatchmakingNATResultRecieved = 0, MatchmakingNATResultSuccess = 0;
  float MatchmakingNATResultPing = 0;
  int32_t MatchmakingNATTested = 0, MatchmakingNATConnectable = 0;
  float MatchmakingNATAveragePing = 0;
  int32_t MatchmakingNatTestIsServer = 0, MatchmakingVotedForEarlyStart = 0;

  TcpSocketRef Socket;
  SocketStreamRef SocketStream;  // owns Socket
  MasterMessageRef Message;      // header read, payload awaited
  int32_t MessagePayloadSize = 0;
  int32_t State = WAITING_FOR_MESSAGE;
  int32_t DisposedOf = 0;
  int32_t LastPingRecievedTime = 0, LastPongRecievedTime = 0;
  int32_t PingTimer = 0;  // game clock after which the next ping is due
  int32_t RemoteHost = 0; // peer IPv4, host order
  int32_t RemotePort = 0;
  MasterMessageRef LastMessage;
  int32_t WaitingForReplyID = 0;  // TransactionID awaited, 0 for none
  MasterMessageRef ReplyMessage;

  // Master side: what the peer registered and advertises.
  int32_t ProfileID = 0;
  std::string GameName;
  int32_t GameVersion = 0;
  std::string Platform, Username, Fingerprint, ClientLocalIP;
  int32_t ClientLocalPort = 0;
  std::string ClientRemoteIP;
  int32_t ClientRemotePort = 0, NatType = 0, IsServer = 0;
  std::string ServerName, ServerMap, ServerIP;
  int32_t ServerPort = 0, ServerCurrentPlayers = 0, ServerTotalPlayers = 0;
  std::string ServerPassword;
  int32_t ServerDoNotAdvertise = 0, ServerDedicated = 0, ServerFromLobby = 0;
  std::string UserGroups;
  StreamRef ModFile;
  std::string ModFileInternalURL, ModFileExternalURL;
  int64_t ModFileSize = 0;  // bytes written into ModFile

  // Master side: encoded replies not yet taken by the system, from OutboxPos;
  // behind them, while a streamed value is under way, what comes after it.
  std::string Outbox;
  size_t OutboxPos = 0;
  int32_t OutboxProgressTime = 0;
  int64_t PayloadReserved = 0;  // this peer's share of PAYLOAD_BUDGET
  std::string HeaderBytes;      // master side: a header's bytes so far
  int32_t ConnectTime = 0;      // master side: MilliSecs at accept
  uint64_t PollKey = 0;         // master side: its key in the server's readiness set

  BankRef Payload = std::make_shared<TBank>();
  std::shared_ptr<TBankStream> PayloadStream = std::make_shared<TBankStream>(Payload);

  // 1 on a connection the master server accepted: only there do the
  // requests of players run their master-side handling; 0 on the game's
  // connection, where only the master server's messages take effect.
  int32_t MasterSide = 0;

  // A connection over a connected socket, which it then owns.
  static std::shared_ptr<TMasterConnection> Create(TcpSocketRef socket);
  int IsAlive();
  // Once: leaves the matchmaking lobby (master side) and closes the socket.
  int Dispose();
  int ParseMessage(const MasterMessageRef& message);
  // Sends message and services the connection until the message with its
  // TransactionID arrives (returned) or timeoutMs pass (null). Messages that
  // arrive meanwhile are dispatched as usual.
  MasterMessageRef SendAndAwaitReply(const MasterMessageRef& message, int timeoutMs);
  // One receive step; with noPing 0 also the keep-alive. A frame that cannot
  // be decoded disposes the connection (logged at level 1). Returns 0.
  int Poll(int noPing = 0);
  // Sends a message on this connection (as a reply when replyTo is set);
  // nothing when the connection is gone.
  void Send(TMasterMessage& message, const TMasterMessage* replyTo = nullptr);
  // Master side: sends message with the bank field named field carrying
  // source's bytes, read as the peer takes them (the same frame as Send
  // would make with those bytes in the field).
  void SendStreamed(TMasterMessage& message, const TMasterMessage* replyTo, const char* field,
                    const OutboxSourceRef& source);
  // Master side: hands waiting replies to the system without blocking.
  void FlushOutbox();
  // Master side: bytes of replies held in memory for this peer.
  int64_t OutboxPending() const { return static_cast<int64_t>(Outbox.size() - OutboxPos) + _queuedBytes; }
  // Master side: true while anything waits to be sent, a streamed value included.
  bool OutboxBusy() const { return OutboxPending() > 0 || _streams > 0; }
  // Master side: replies of every peer not yet taken by the system (bytes;
  // shared bytes counted once).
  static int64_t OutboxInUse();
  // Master side: the peers whose outbox a flush left waiting since the last
  // call (their sockets are full: the server waits until they take more).
  static std::vector<std::weak_ptr<TMasterConnection>> TakeBacklogged();
  // Master side, the parts of Poll the server runs by readiness: up to
  // steps receive steps (a closed or broken peer is disposed), and the
  // timers (slow reader, keep-alive), which cost nothing for an idle peer.
  void ServeReadable(int steps);
  void ServeTimers();
  // Master side: false while this peer must not be read (a value streams
  // to it, or replies of its own wait past their share).
  bool ReadingAllowed() const;
  // The TransactionID a later reply will carry, and what runs when it
  // arrives (from Poll, on the caller's thread). The game's side only.
  void OnReply(int32_t transactionID, std::function<void(const MasterMessageRef&)> done);

  // Master side (net/MasterServer.cpp).
  static void UpdateStats();
  int SetProfileID(int id);
  int LoadUserInfo();
  int Setup() { return 0; }

 private:
  void Receive();
  void ReleasePayload();
  // Master side: moves the next bytes to send into Outbox; false when none.
  bool NextOutboxPiece();
  void Queue(std::string bytes);
  // Master side: what waits behind a streamed value under way: bytes, or
  // the next value to stream.
  struct TQueued {
    std::string Bytes;
    OutboxSourceRef Source;
  };
  std::deque<TQueued> _queued;
  int64_t _queuedBytes = 0;
  OutboxSourceRef _source;  // the value under way
  int64_t _sourcePos = 0;
  int _streams = 0;  // values under way or queued
  bool _backlogged = false;  // listed for TakeBacklogged
  std::vector<std::pair<int32_t, std::function<void(const MasterMessageRef&)>>> _replyHandlers;
};
using MasterConnectionRef = std::shared_ptr<TMasterConnection>;

// Called while SendAndAwaitReply waits, once per millisecond: services the
// system event queue. Default: the engine's window messages.
// Test seam with a working default (a plain call into core); null restores it.
void SetMasterWaitPump(std::function<void()> pump);
