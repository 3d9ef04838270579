// The packet stream over one ENet socket: frames outgoing TPackets into ENet
// packets and decodes received frames into a queue of packets, optionally
// holding them back to simulate latency (the server's per-client streams).
//
//   auto stream = TAuxSocketStream::CreateAux(socket, 1);
//   packet->Send(stream);                 // framed, compressed when smaller
//   stream->Update(0);                    // decode what arrived
//   while (stream->PacketCount()) Handle(stream->PopPacket());
//
// A received frame that does not decode is dropped with a log line and
// counted in Malformed; the owner decides what that means for the peer.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "net/Packet.h"
#include "platform/ENetSocket.h"
#include "platform/Stream.h"

// Bytes compressed frames may unpack to, shared by every stream that holds
// it: per second, with a burst.
struct TInflateBudget {
  TInflateBudget(int64_t perSecond, int64_t burst) : PerSecond(perSecond), Burst(burst) {}
  // Tops the tokens up to now; what is left.
  double Refill();
  int64_t PerSecond, Burst;
  double Tokens = -1;
  int32_t Time = 0;
};
using InflateBudgetRef = std::shared_ptr<TInflateBudget>;

class TAuxSocketStream : public TStream {
  RF_CLASS(TAuxSocketStream, TStream)
 public:
  // A stream over socket; autoClose closes the socket with the stream.
  static std::shared_ptr<TAuxSocketStream> CreateAux(ENetSocketRef socket, int autoClose);

  // The byte-stream operations are not for this stream: they throw.
  int64_t Read(void* buf, int64_t count) override;
  int64_t Write(const void* buf, int64_t count) override;
  int64_t Pos() override { return 0; }
  int64_t Seek(int64_t pos) override { return -1; }
  int64_t Size() override { return 0; }
  // Closes the socket when the stream was made with autoClose.
  void Close() override;

  // Frames the packet and queues it on the socket; 1 when queued.
  virtual int SendPacket(TPacket& packet, int flags, int channel);
  // Measures the rates once a second, decodes what the socket received and
  // releases packets whose simulated latency has passed (all when force is
  // 1, which also services the socket). Returns 0.
  virtual int Update(int force);
  // Decodes every bank the socket holds into the held-back list.
  virtual int RecievePackets();
  virtual void Initialize() {}
  // Decodes the socket's oldest bank directly (the join handshake); null
  // when there is none or it was malformed (logged and counted).
  virtual PacketRef RecievePacket();
  // The oldest released packet, or null.
  virtual PacketRef PopPacket();
  virtual int PacketCount() { return static_cast<int>(_recieveList.size()); }

  // Byte and packet totals of every stream, the byte rates over the last
  // whole second.
  static int64_t RecievedBytes, SentBytes;
  static int64_t RecievedPackets, SentPackets;
  static float RecvRate, SendRate;
  static void ResetCounters();

  int32_t _processingRaw = 1;
  std::deque<PacketRef> _recieveList;          // released to the reader, oldest first
  std::deque<PacketRef> _recieveListInternal;  // held back by the simulated latency
  PacketRef _waitPacket;
  int32_t _fakePing = -1;    // simulated extra latency, ms; -1 none
  int32_t _fakeJitter = -1;  // added to _fakePing
  ENetSocketRef _enetSocket;
  int32_t _autoClose = 0;
  int32_t Malformed = 0;  // frames dropped because they did not decode
  // Bytes compressed frames may unpack to per second (0: no limit), with a
  // burst of InflateBurst; checked before inflating. A frame past it is
  // dropped and OverInflateBudget set: the server drops such a client.
  int64_t InflatePerSecond = 0;
  int64_t InflateBurst = 0;
  int32_t OverInflateBudget = 0;
  // Largest size one compressed frame may announce (0: the frame's own
  // limit), and budgets it shares with other streams; both checked before
  // inflating, like the budget above.
  int64_t MaxInflate = 0;
  std::vector<InflateBudgetRef> SharedInflateBudgets;

 private:
  PacketRef Decode(const BankRef& bank);
  // False when the frame in bank would unpack past the budget.
  bool TakeInflateBudget(const TBank& bank);
  TInflateBudget _inflateBudget{0, 0};  // this stream's own, at InflatePerSecond and InflateBurst
};
using PacketStreamRef = std::shared_ptr<TAuxSocketStream>;
