/*
 * Measures the round trip to servers with ICMP echo requests and writes the result into each row's
 * "Ping" field. PingServer creates a checker whose Ping sends the request through Begin and puts
 * it on the static list, even when sending failed, so that UpdateAll retires every check the same
 * way. Update polls the socket without waiting and passes a datagram to Receive, which ignores
 * what does not answer this request. Success ends in Finish and failure in Error, which calls
 * Finish and then stores -1.
 */
#include "net/PingChecker.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/Log.h"
#include "net/NAT.h"
#include "platform/Clock.h"
#include "platform/UdpSocket.h"

RF_REGISTER(TPingChecker) {
  t.Field("Info", &TPingChecker::Info);
  t.Field("Completed", &TPingChecker::Completed);
  t.Field("RemoteIP", &TPingChecker::RemoteIP);
  t.Field("Data", &TPingChecker::Data);
  t.Field("Size", &TPingChecker::Size);
  t.Field("Timeout", &TPingChecker::Timeout);
  t.Field("ProcessID", &TPingChecker::ProcessID);
  t.Field("Buffer", &TPingChecker::Buffer);
  t.Field("Start", &TPingChecker::Start);
  t.Field("Stop", &TPingChecker::Stop);
  t.Field("Result", &TPingChecker::Result);
  t.Field("SenderIP", &TPingChecker::SenderIP);
  t.Field("SenderPort", &TPingChecker::SenderPort);
  t.Field("IPSize", &TPingChecker::IPSize);
  t.Field("SendSequence", &TPingChecker::SendSequence);
}

int32_t TPingChecker::SequenceCounter = 0;

namespace {

std::string RowText(const ObjectRef& row, const char* name) {
  // A null row or a missing field reads as empty text, so rows of any registered type can be
  // passed.
  const TField* f = row ? row->GetType().FindField(name) : nullptr;
  return f ? f->GetText(*row) : std::string();
}

int64_t RowInt(const ObjectRef& row, const char* name) {
  const TField* f = row ? row->GetType().FindField(name) : nullptr;
  return f ? f->GetLong(*row) : 0;
}

void SetRowPing(const ObjectRef& row, int64_t ping) {
  const TField* f = row ? row->GetType().FindField("Ping") : nullptr;
  if (f) f->Set(*row, ping);
}

}  // namespace

std::vector<PingCheckerRef>& TPingChecker::Checks() {
  // The list's references keep the checks alive, since PingServer drops its own as soon as Ping
  // returns.
  static std::vector<PingCheckerRef> checks;
  return checks;
}

void TPingChecker::Ping(const ObjectRef& row) {
  Info = row;
  Begin();
  Checks().push_back(std::static_pointer_cast<TPingChecker>(shared_from_this()));
}

void TPingChecker::Begin() {
  Timeout = 0;
  auto ip = LookupIPv4(RowText(Info, "IP"));
  RemoteIP = int32_t(ip.value_or(0));
  Data = PAYLOAD;
  Size = int32_t(Data.size());
  ++SequenceCounter;
  Start = MilliSecs();
  if (!ip) {
    Error();
    return;
  }
  _socket = std::make_unique<TIcmpSocket>();
  if (!_socket->Open()) {
    // Said once: without the rights every ping of the run fails alike.
    static bool told = false;
    if (!told) Log("Server pings are not available, " + _socket->LastError(), 2);
    told = true;
    Error();
    return;
  }
  SocketKind = _socket->GetKind();
  ProcessID = int32_t(::getpid());
  ICMP = TICMPHeader{};
  ICMP.Type = ICMP_ECHO_REQUEST;
  ICMP.Identifier = uint16_t(ProcessID);
  // Only the low 16 bits travel: counter 65537 is sent as 1. Receive cuts SendSequence the same
  // way before comparing.
  ICMP.Sequence = uint16_t(SequenceCounter);
  SendSequence = SequenceCounter;

  Buffer.assign(BUFFER_SIZE, 0);
  ICMP.Write(std::span<uint8_t, 8>(Buffer.data(), 8));
  std::memcpy(Buffer.data() + 8, Data.data(), size_t(Size));
  // The sum covers header and payload and is taken before its own field is filled in; it then goes
  // into bytes 2 and 3, high byte first.
  uint16_t sum = InternetChecksum(std::span<const uint8_t>(Buffer.data(), size_t(Size) + 8));
  Buffer[2] = uint8_t(sum >> 8);
  Buffer[3] = uint8_t(sum);
  if (!_socket->Writable() || !_socket->SendTo(uint32_t(RemoteIP), std::span<const uint8_t>(Buffer.data(), size_t(Size) + 8))) {
    Error();
    return;
  }
  // A datagram socket's replies carry the identifier the kernel chose.
  ExpectedIdentifier = SocketKind == TIcmpSocket::Kind::Datagram ? _socket->KernelIdentifier() : uint16_t(ProcessID);
  // Taken again after sending, so that opening the socket and building the request do not count as
  // ping time.
  Start = MilliSecs();
}

void TPingChecker::Finish() {
  Buffer.clear();
  // clear alone would keep the 64 KB allocated while the finished check waits to be retired.
  Buffer.shrink_to_fit();
  Data.clear();
  _socket.reset();
  Completed = 1;
}

void TPingChecker::Error() {
  Finish();
  SetRowPing(Info, -1);
}

int TPingChecker::Update() {
  // Also catches checks that already failed in Begin, which never had a reply to wait for.
  if (Completed) return 1;
  if (!_socket || !_socket->Readable()) {
    if (MilliSecs() - Start >= CHECK_TIMEOUT) {
      Error();
      return 1;
    }
    return 0;
  }
  uint32_t from = 0;
  Result = _socket->ReceiveFrom(Buffer, from);
  Stop = MilliSecs();
  if (Result < 0) {
    Error();
    return 1;
  }
  SenderIP = int32_t(from);
  // A datagram meant for someone else gives 0, and the check goes on waiting at the next pass.
  return Receive(std::span<const uint8_t>(Buffer.data(), size_t(Result)));
}

int TPingChecker::Receive(std::span<const uint8_t> datagram) {
  // A raw socket hands over the IP header too; a datagram socket does not.
  IPSize = 0;
  if (SocketKind == TIcmpSocket::Kind::Raw) {
    if (datagram.empty()) return 0;
    // The low four bits count 32-bit words: 5 means a header of 20 bytes, the smallest valid one.
    IPSize = (datagram[0] & 0x0F) * 4;
    if (IPSize < 20) return 0;
  }
  if (datagram.size() < size_t(IPSize) + 8) return 0;
  ICMP = TICMPHeader::Read(std::span<const uint8_t, 8>(datagram.data() + IPSize, 8));
  const uint16_t sequence = uint16_t(SendSequence);

  if (ICMP.Type == ICMP_DEST_UNREACHABLE) {
    // The error quotes our request after its own IP header: only an error
    // about this check's request counts.
    std::span<const uint8_t> quoted = datagram.subspan(size_t(IPSize) + 8);
    size_t inner = quoted.empty() ? 0 : size_t(quoted[0] & 0x0F) * 4;
    if (inner < 20 || quoted.size() < inner + 8) return 0;
    TICMPHeader sent = TICMPHeader::Read(std::span<const uint8_t, 8>(quoted.data() + inner, 8));
    if (SocketKind == TIcmpSocket::Kind::Raw && sent.Identifier != uint16_t(ExpectedIdentifier)) return 0;
    if (sent.Type != ICMP_ECHO_REQUEST || sent.Sequence != sequence) return 0;
    // Network and host unreachable end the check at once; other codes leave it to a reply or the
    // timeout.
    if (ICMP.Code == 0 || ICMP.Code == 1) {
      Error();
      return 1;
    }
    return 0;
  }
  if (ICMP.Identifier != uint16_t(ExpectedIdentifier)) return 0;
  // Only a reply counts: a raw socket also sees the request itself when
  // the server is this machine.
  if (ICMP.Type == ICMP_ECHO_REPLY && ICMP.Code == 0 && ICMP.Sequence == sequence) {
    SetRowPing(Info, MilliSecs() - Start);
    Finish();
    return 1;
  }
  return 0;
}

void TPingChecker::Dispose() {
  _socket.reset();
  auto& list = Checks();
  // Drops the list's reference, so the caller must hold one of its own or this object would be
  // destroyed inside its own method; UpdateAll keeps done for that.
  list.erase(std::remove_if(list.begin(), list.end(), [this](const PingCheckerRef& c) { return c.get() == this; }), list.end());
}

void TPingChecker::UpdateAll() {
  auto& list = Checks();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i]->Update()) {
      PingCheckerRef done = list[i];
      done->Dispose();
      // Dispose has just shifted the list under the index, so the remaining checks wait for the
      // next pass.
      return;
    }
  }
}

int TPingChecker::Exists(const ObjectRef& row) {
  std::string ip = RowText(row, "IP");
  int64_t port = RowInt(row, "Port");
  for (const PingCheckerRef& c : Checks())
    if (RowText(c->Info, "IP") == ip && RowInt(c->Info, "Port") == port) return 1;
  return 0;
}

int PingServer(const ObjectRef& row) {
  // ICMP knows no ports, but the port is part of the key, so two servers on one host each get
  // their own check and result.
  if (TPingChecker::Exists(row)) return 0;
  NewObject<TPingChecker>()->Ping(row);
  return 0;
}

std::string GetIP() {
  const NATResultRef& nat = EngineNATResult();
  return nat ? nat->ExternalHost : std::string("127.0.0.1");
}
