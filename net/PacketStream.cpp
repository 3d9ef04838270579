/*
 * Frames outgoing TPackets into ENet packets and turns received banks back into packets. Update
 * drains the socket through RecievePackets into a held-back list, then moves packets whose
 * simulated delay is over to the released list that PopPacket reads; RecievePacket bypasses both
 * lists. Decode charges compressed frames to the inflate budgets before unpacking them, and once
 * OverInflateBudget is set it refuses whatever follows. The totals and rates are static, so all
 * streams add to the same numbers.
 */
#include "net/PacketStream.h"

#include <algorithm>

#include <stdexcept>

#include "core/Log.h"
#include "platform/Clock.h"

RF_REGISTER(TAuxSocketStream) {
  t.Field("_processingRaw", &TAuxSocketStream::_processingRaw);
  t.Field("_fakePing", &TAuxSocketStream::_fakePing);
  t.Field("_fakeJitter", &TAuxSocketStream::_fakeJitter);
}

int64_t TAuxSocketStream::RecievedBytes = 0;
int64_t TAuxSocketStream::SentBytes = 0;
int64_t TAuxSocketStream::RecievedPackets = 0;
int64_t TAuxSocketStream::SentPackets = 0;
float TAuxSocketStream::RecvRate = 0;
float TAuxSocketStream::SendRate = 0;

namespace {
// Totals at the last measurement. They are shared like the totals themselves, so whichever stream
// updates first after the second has passed measures for all of them.
int64_t lastRecieved = 0, lastSent = 0;
int32_t nextMeasure = 0;  // the first measurement one second after start-up
}  // namespace

void TAuxSocketStream::ResetCounters() {
  RecievedBytes = SentBytes = 0;
  RecievedPackets = SentPackets = 0;
  RecvRate = SendRate = 0;
  // Cleared together with the totals: an old snapshot against zeroed totals would give a negative
  // rate.
  lastRecieved = lastSent = 0;
  nextMeasure = MilliSecs() + 1000;
}

std::shared_ptr<TAuxSocketStream> TAuxSocketStream::CreateAux(ENetSocketRef socket, int autoClose) {
  auto s = std::make_shared<TAuxSocketStream>();
  s->_enetSocket = std::move(socket);
  s->_autoClose = autoClose;
  s->Initialize();
  return s;
}

int64_t TAuxSocketStream::Read(void*, int64_t) { throw std::runtime_error("ATTEMPT TO READ FROM AUX SOCKET STREAM"); }

int64_t TAuxSocketStream::Write(const void*, int64_t) {
  throw std::runtime_error("ATTEMPT TO WRITE TO AUX SOCKET STREAM");
}

void TAuxSocketStream::Close() {
  if (_autoClose && _enetSocket) ENet_CloseSocket(_enetSocket);
}

int TAuxSocketStream::SendPacket(TPacket& packet, int flags, int channel) {
  TBankStream frame;
  if (!packet.WriteFrame(frame)) return 0;
  // Counts the framed size, before ENet reports whether it took the packet; a packet that cannot
  // be framed is not counted.
  SentBytes += frame.Bank()->Size();
  ++SentPackets;
  return ENet_WritePacket(_enetSocket, *frame.Bank(), flags, channel);
}

double TInflateBudget::Refill() {
  const int now = MilliSecs();
  // Negative tokens mark a budget not used yet, which starts full. With PerSecond 1000, Burst 4000
  // and 500 tokens left, a call 250 ms later gives 750.
  if (Tokens < 0) Tokens = double(Burst), Time = now;
  Tokens = std::min(double(Burst), Tokens + double(now - Time) * double(PerSecond) / 1000.0);
  Time = now;
  return Tokens;
}

bool TAuxSocketStream::TakeInflateBudget(const TBank& bank) {
  // Too short to hold an announced size, so there is nothing to charge; Decode still judges the
  // frame.
  if (bank.Size() < TPacket::HEADER_SIZE + 4) return true;
  const uint8_t* b = bank.Data().data();
  if (b[0] < 128) return true;
  // Low byte first: 00 10 00 00 gives 4096. Widening each byte before the shift keeps a high top
  // byte from turning the size negative.
  int64_t announced = int64_t(b[3]) | int64_t(b[4]) << 8 | int64_t(b[5]) << 16 | int64_t(b[6]) << 24;
  if (MaxInflate > 0 && announced > MaxInflate) return false;
  // Every budget must hold it before any is charged.
  for (const InflateBudgetRef& shared : SharedInflateBudgets)
    if (double(announced) > shared->Refill()) return false;
  if (InflatePerSecond > 0) {
    // Copied on each check, so a change to the public limits applies from the next compressed
    // frame.
    _inflateBudget.PerSecond = InflatePerSecond;
    _inflateBudget.Burst = InflateBurst;
    if (double(announced) > _inflateBudget.Refill()) return false;
    _inflateBudget.Tokens -= double(announced);
  }
  // Charged last, so a frame refused by this stream's own budget costs the other streams nothing.
  for (const InflateBudgetRef& shared : SharedInflateBudgets) shared->Tokens -= double(announced);
  return true;
}

PacketRef TAuxSocketStream::Decode(const BankRef& bank) {
  if (OverInflateBudget) return nullptr;
  if (!TakeInflateBudget(*bank)) {
    OverInflateBudget = 1;
    Log("Dropped a compressed packet from " + ENet_AddressToText(ENet_SocketRemoteIP(_enetSocket)) + ":" +
            std::to_string(ENet_SocketRemotePort(_enetSocket)) + ": it unpacks past the peer's budget.",
        2);
    return nullptr;
  }
  auto packet = std::make_shared<TPacket>();
  TBankStream in(bank, true, false);
  // One ENet packet is exactly one frame: bytes after it are as wrong as
  // bytes missing from it.
  if (!packet->Recieve(in) || !in.Eof()) {
    ++Malformed;
    Log("Dropped a malformed packet of " + std::to_string(bank->Size()) + " bytes from " +
            ENet_AddressToText(ENet_SocketRemoteIP(_enetSocket)) + ":" +
            std::to_string(ENet_SocketRemotePort(_enetSocket)) + ".",
        2);
    return nullptr;
  }
  return packet;
}

int TAuxSocketStream::RecievePackets() {
  while (BankRef bank = ENet_ReadPacket(_enetSocket)) {
    // Counted before decoding, so dropped frames are part of the totals too.
    RecievedBytes += bank->Size();
    ++RecievedPackets;
    if (PacketRef p = Decode(bank)) _recieveListInternal.push_back(p);
  }
  return 0;
}

int TAuxSocketStream::Update(int force) {
  int now = MilliSecs();
  if (now >= nextMeasure) {
    RecvRate = float(RecievedBytes - lastRecieved);
    SendRate = float(SentBytes - lastSent);
    lastRecieved = RecievedBytes;
    lastSent = SentBytes;
    nextMeasure = now + 1000;
  }
  RecievePackets();
  // With _fakePing 100 and _fakeJitter 20 a packet is held until it is 120 ms old.
  int delay = _fakePing + _fakeJitter;
  while (!_recieveListInternal.empty()) {
    const PacketRef& p = _recieveListInternal.front();
    // Packets keep their order: a held packet holds the ones behind it.
    if (!(force == 1 || _fakePing == -1 || now - p->RecieveTime >= delay)) break;
    // The list takes its own reference before pop_front destroys the one p refers to.
    _recieveList.push_back(p);
    _recieveListInternal.pop_front();
  }
  if (force == 1 && _enetSocket) {
    // Sends what was queued now rather than at the next pass.
    _enetSocket->Flush();
    _enetSocket->Update();
  }
  return 0;
}

PacketRef TAuxSocketStream::RecievePacket() {
  // Passes over banks that do not decode and returns the first good packet.
  while (BankRef bank = ENet_ReadPacket(_enetSocket))
    if (PacketRef p = Decode(bank)) return p;
  return nullptr;
}

PacketRef TAuxSocketStream::PopPacket() {
  if (_recieveList.empty()) return nullptr;
  PacketRef p = _recieveList.front();
  _recieveList.pop_front();
  return p;
}
