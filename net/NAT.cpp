/*
 * Classifies the NAT between this machine and a STUN server, and sends timed datagrams to peers
 * for hole punching. DetermineNATType runs up to four STUN exchanges in a fixed order; for each,
 * ToBytes builds the request, Transact resends it and Parse reads the answer. Which exchanges were
 * answered, and with what mapped address, decides the numeric code in the TNATResult. Punches are
 * separate: Create adds one to a shared list, and PollAll drives the list through the single
 * installed sender until each punch's time is up.
 */
#include "net/NAT.h"

#include <algorithm>
#include <utility>
#include <random>

#include "platform/Clock.h"

RF_REGISTER(TNATResult) {
  t.Field("NatType", &TNATResult::NatType);
  t.Field("ExternalHost", &TNATResult::ExternalHost);
  t.Field("ExternalPort", &TNATResult::ExternalPort);
  t.Field("LocalHost", &TNATResult::LocalHost);
  t.Field("LocalPort", &TNATResult::LocalPort);
  t.Method("CanHost", &TNATResult::CanHost);
  t.Method("GetText", &TNATResult::GetText);
}

RF_REGISTER(TSTUNMessage) {
  t.Field("MsgType", &TSTUNMessage::MsgType);
  t.Field("TransactionID", &TSTUNMessage::TransactionID);
  t.Field("MappedAddress", &TSTUNMessage::MappedAddress);
  t.Field("MappedAddressHost", &TSTUNMessage::MappedAddressHost);
  t.Field("MappedAddressPort", &TSTUNMessage::MappedAddressPort);
  t.Field("ResponseAddress", &TSTUNMessage::ResponseAddress);
  t.Field("ResponseAddressHost", &TSTUNMessage::ResponseAddressHost);
  t.Field("ResponseAddressPort", &TSTUNMessage::ResponseAddressPort);
  t.Field("ChangeRequest", &TSTUNMessage::ChangeRequest);
  t.Field("ChangeRequestIP", &TSTUNMessage::ChangeRequestIP);
  t.Field("ChangeRequestPort", &TSTUNMessage::ChangeRequestPort);
  t.Field("SourceAddress", &TSTUNMessage::SourceAddress);
  t.Field("SourceAddressHost", &TSTUNMessage::SourceAddressHost);
  t.Field("SourceAddressPort", &TSTUNMessage::SourceAddressPort);
  t.Field("ChangedAddress", &TSTUNMessage::ChangedAddress);
  t.Field("ChangedAddressHost", &TSTUNMessage::ChangedAddressHost);
  t.Field("ChangedAddressPort", &TSTUNMessage::ChangedAddressPort);
  t.Field("Username", &TSTUNMessage::Username);
  t.Field("Password", &TSTUNMessage::Password);
  t.Field("ErrorCode", &TSTUNMessage::ErrorCode);
  t.Field("ErrorCodeReason", &TSTUNMessage::ErrorCodeReason);
  t.Field("ErrorCodeCode", &TSTUNMessage::ErrorCodeCode);
  t.Field("ReflectedAddress", &TSTUNMessage::ReflectedAddress);
  t.Field("ReflectedAddressHost", &TSTUNMessage::ReflectedAddressHost);
  t.Field("ReflectedAddressPort", &TSTUNMessage::ReflectedAddressPort);
  t.Field("ServerName", &TSTUNMessage::ServerName);
}

RF_REGISTER(THolePunch) {
  t.Field("IP", &THolePunch::IP);
  t.Field("Port", &THolePunch::Port);
  t.Field("StartTime", &THolePunch::StartTime);
  t.Field("LastPunchTimer", &THolePunch::LastPunchTimer);
  t.Method("IsOpen", &THolePunch::IsOpen);
}

namespace {

// Falls back to 0x7F000001, the loopback address in host order, when the name does not resolve.
std::string LocalhostAddress() {
  auto ip = LookupIPv4("localhost");
  return IPv4ToText(ip.value_or(0x7F000001));
}

// Reads big-endian, as STUN sends it. There is no bounds check, so callers must know that pos + 1
// lies inside b.
uint16_t Get16(std::span<const uint8_t> b, size_t pos) { return uint16_t(b[pos] << 8 | b[pos + 1]); }

// Writes the high byte first and drops anything above 16 bits: 3478 (0x0D96) becomes 0x0D, 0x96.
void Put16(std::vector<uint8_t>& out, int v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

}  // namespace

// ---- TNATResult ----

TNATResult::TNATResult() : LocalHost(LocalhostAddress()) {}

// A symmetric NAT (5) is left out because it maps each destination differently, so the address the
// STUN server saw is no use to another player.
int TNATResult::CanHost() {
  switch (NatType) {
    case 1: case 4: case 6: case 7: return 1;
    default: return 0;
  }
}

std::string TNATResult::GetText() { return NatTypeToString(NatType); }

std::string TNATResult::NatTypeToString(int code) {
  switch (code) {
    case -2: return "Closed";
    case -1: return "Indeterminate";
    case 1: return "Open";
    case 2: return "UDP Block";
    case 3: return "Symmetric UDP Block";
    case 4: return "Full Cone";
    case 5: return "Symmetric";
    case 6: return "Restricted Cone";
    case 7: return "Restricted Port Cone";
    default: return "UNKNOWN";
  }
}

// LocalHost and LocalPort keep their constructor defaults here; DetermineNATType fills them in
// afterwards.
NATResultRef TNATResult::Create(int code, const std::string& externalHost, int externalPort) {
  auto r = NewObject<TNATResult>();
  r->NatType = code;
  r->ExternalHost = externalHost;
  r->ExternalPort = externalPort;
  return r;
}

// ---- TSTUNMessage ----

TSTUNMessage::TSTUNMessage() {
  // Unpredictable, so that nobody on the path can answer for the server.
  static std::random_device device;
  for (auto& b : TransactionID) b = uint8_t(device());
}

// The header is 20 bytes: type, body length, then the 16-byte transaction ID. The length leaves
// the header out, so a change request states 8 and takes 28 bytes.
std::vector<uint8_t> TSTUNMessage::ToBytes() const {
  std::vector<uint8_t> out;
  Put16(out, MsgType);
  Put16(out, ChangeRequest ? 8 : 0);
  out.insert(out.end(), TransactionID.begin(), TransactionID.end());
  if (ChangeRequest) {
    Put16(out, 0x0003);
    Put16(out, 4);
    // The flags sit in the last byte of the value: 4 asks for another address, 2 for another port,
    // 6 for both. ParseAttribute reads the same bits.
    out.insert(out.end(), {0, 0, 0, uint8_t((ChangeRequestIP ? 4 : 0) + (ChangeRequestPort ? 2 : 0))});
  }
  return out;
}

// Appends 12 bytes: a 4-byte attribute header and an 8-byte value. Whoever writes the message
// header has to count all 12 in its length.
void TSTUNMessage::StoreEndPoint(std::vector<uint8_t>& out, int type, uint32_t host, int port) {
  Put16(out, type);
  Put16(out, 8);
  out.push_back(0);
  out.push_back(1);
  Put16(out, port);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(host >> shift));
}

void TSTUNMessage::Parse(std::span<const uint8_t> bytes) {
  // Must come first, since Get16 and the copy of the ID rely on a full header being there.
  if (bytes.size() < 20) throw TSTUNError("Invalid STUN response!");
  int type = Get16(bytes, 0);
  switch (type) {
    case 0x0001: case 0x0101: case 0x0111: case 0x0002: case 0x0102: case 0x0112: break;
    default: throw TSTUNError("Invalid STUN message type!");
  }
  // Fields are filled as parsing goes on, so a message whose Parse threw may be half set and
  // should be discarded, as Transact does.
  MsgType = type;
  size_t length = Get16(bytes, 2);
  std::copy(bytes.begin() + 4, bytes.begin() + 20, TransactionID.begin());
  // The stated length may not reach past what arrived.
  if (length > bytes.size() - 20) throw TSTUNError("Invalid STUN response!");
  // Cutting the view to the stated length keeps trailing bytes from being read as attributes. With
  // 40 bytes received and a length of 12, pos runs from 20 to 32. Each attribute moves pos by at
  // least 4, so the loop ends.
  std::span<const uint8_t> body = bytes.first(20 + length);
  size_t pos = 20;
  while (pos - 20 < length) pos = ParseAttribute(body, pos);
}

size_t TSTUNMessage::ParseAttribute(std::span<const uint8_t> bytes, size_t pos) {
  if (bytes.size() - pos < 4) throw TSTUNError("Invalid STUN response!");
  int type = Get16(bytes, pos);
  size_t length = Get16(bytes, pos + 2);
  pos += 4;
  // Has to precede subspan, which does not check its range.
  if (bytes.size() - pos < length) throw TSTUNError("Invalid STUN response!");
  std::span<const uint8_t> v = bytes.subspan(pos, length);
  auto text = [&](size_t from) { return std::string(v.begin() + std::ptrdiff_t(std::min(from, v.size())), v.end()); };
  switch (type) {
    case 0x0001: MappedAddress = 1; ParseEndPoint(v, MappedAddressHost, MappedAddressPort); break;
    case 0x0002: ResponseAddress = 1; ParseEndPoint(v, ResponseAddressHost, ResponseAddressPort); break;
    case 0x0003:
      if (v.empty()) throw TSTUNError("Invalid STUN response!");
      ChangeRequest = 1;
      // A last byte of 6 (binary 110) sets both flags, 4 only the address flag, 2 only the port
      // flag.
      ChangeRequestIP = (v.back() >> 2) & 1;
      ChangeRequestPort = (v.back() >> 1) & 1;
      break;
    case 0x0004: SourceAddress = 1; ParseEndPoint(v, SourceAddressHost, SourceAddressPort); break;
    case 0x0005: ChangedAddress = 1; ParseEndPoint(v, ChangedAddressHost, ChangedAddressPort); break;
    case 0x0006: Username = text(0); break;
    case 0x0007: Password = text(0); break;
    case 0x0009:
      if (v.size() < 4) throw TSTUNError("Invalid STUN response!");
      ErrorCode = 1;
      // The hundreds digit and the remainder come in separate bytes: 4 and 20 give 420.
      ErrorCodeCode = (v[2] & 7) * 100 + v[3];
      ErrorCodeReason = text(4);
      break;
    case 0x000B: ReflectedAddress = 1; ParseEndPoint(v, ReflectedAddressHost, ReflectedAddressPort); break;
    case 0x8022: ServerName = text(0); break;
    // Unknown attributes are stepped over by their length instead of failing the whole message.
    default: break;
  }
  return pos + length;
}

// The port is in bytes 2 and 3, the address in bytes 4 to 7. Widening to uint32_t before the shift
// matters for a first byte of 128 or more, which would overflow int. Such a host is stored as a
// negative number, so users cast it back to uint32_t.
void TSTUNMessage::ParseEndPoint(std::span<const uint8_t> value, int32_t& host, int32_t& port) {
  if (value.size() < 8) throw TSTUNError("Invalid STUN response!");
  port = Get16(value, 2);
  host = int32_t(uint32_t(value[4]) << 24 | uint32_t(value[5]) << 16 | uint32_t(value[6]) << 8 | value[7]);
}

bool TSTUNMessage::CompareTransactionID(const TSTUNMessage& a, const TSTUNMessage& b) {
  return a.TransactionID == b.TransactionID;
}

// ---- TNATPunch ----

int TNATPunch::TransactionTimeout = TNATPunch::TIMEOUT;

namespace {

using TEndPoint = std::pair<uint32_t, int>;

// Sends the request to ip:port until the matching response arrives from
// ip:port or one of alsoFrom (the server's other address, which answers a
// change request), or the wait ends.
STUNMessageRef Transact(const TSTUNMessage& request, TUdpSocket& socket, uint32_t ip, int port,
                        const std::vector<TEndPoint>& alsoFrom) {
  // Built once, so every resend carries the same transaction ID and a late answer to an earlier
  // send still matches.
  std::vector<uint8_t> bytes = request.ToBytes();
  const int start = MilliSecs();
  uint8_t buffer[512];
  while (MilliSecs() - start < TNATPunch::TransactionTimeout) {
    socket.SendTo(ip, port, bytes);
    const int waitStart = MilliSecs();
    // Each send gets up to 100 ms before the next, so a silent server sees about 30 requests in
    // the default 3000 ms. The breaks below leave only this inner loop and so lead to an immediate
    // resend.
    while (MilliSecs() - waitStart < 100 && MilliSecs() - start < TNATPunch::TransactionTimeout) {
      if (!socket.Readable(0)) {
        Delay(1);
        continue;
      }
      uint32_t fromIp = 0;
      int fromPort = 0;
      int n = socket.ReceiveFrom(buffer, fromIp, fromPort);
      if (n < 0) break;
      // Only the server asked answers: a datagram from anyone else is
      // dropped unread, whatever it claims.
      const TEndPoint from{fromIp, fromPort};
      if (from != TEndPoint{ip, port} && std::find(alsoFrom.begin(), alsoFrom.end(), from) == alsoFrom.end()) break;
      auto response = NewObject<TSTUNMessage>();
      try {
        response->Parse(std::span<const uint8_t>(buffer, size_t(n)));
      } catch (const TSTUNError&) {
        break;
      }
      // The socket is shared by successive tests, so a late answer to an earlier one can turn up
      // here; its different ID rules it out.
      if (TSTUNMessage::CompareTransactionID(*response, request)) return response;
      break;  // someone else's datagram: ask again at once
    }
  }
  return nullptr;
}

}  // namespace

STUNMessageRef TNATPunch::DoTransaction(const TSTUNMessage& request, TUdpSocket& socket, uint32_t ip, int port) {
  return Transact(request, socket, ip, port, {});
}

// The slowest ordinary path is code 7: the first and third exchanges are answered, the second and
// fourth each run out their wait, about six seconds at the default timeout.
NATResultRef TNATPunch::DetermineNATType(const std::string& stunHost, int stunPort, TUdpSocket* socket, int localPort) {
  const uint32_t server = LookupIPv4(stunHost).value_or(0);
  TUdpSocket own;
  if (!socket) {
    if (!own.Bind(localPort)) return TNATResult::Create(-1, "127.0.0.1", 0);
    socket = &own;
  }
  // The address this host is known by on the way to the STUN server: the
  // mapping matches it exactly when no NAT sits between (an "Open" host).
  const std::string localHost = IPv4ToText(LocalAddressTowards(server, stunPort).value_or(0x7F000001));
  // Asked of the socket because localPort may be 0, and the mapped port is compared with the real
  // one below.
  const int boundPort = socket->LocalPort();
  // Closes only the socket made here; one passed in by the caller stays open.
  auto finish = [&](int code, const std::string& host, int port) {
    own.Close();
    NATResultRef r = TNATResult::Create(code, host, port);
    r->LocalHost = localHost;
    r->LocalPort = boundPort;
    return r;
  };

  TSTUNMessage test1;
  STUNMessageRef first = DoTransaction(test1, *socket, server, stunPort);
  if (!first || !first->MappedAddress) return finish(2, localHost, boundPort);
  const std::string mappedHost = IPv4ToText(uint32_t(first->MappedAddressHost));
  const int mappedPort = first->MappedAddressPort;

  // A change request is answered from the server's other address and
  // port, or one of them, as its first answer named them.
  std::vector<TEndPoint> changed;
  const uint32_t changedHost = first->ChangedAddress ? uint32_t(first->ChangedAddressHost) : 0;
  const int changedPort = first->ChangedAddress ? first->ChangedAddressPort : 0;
  if (first->ChangedAddress)
    changed = {{changedHost, changedPort}, {changedHost, stunPort}, {server, changedPort}, {server, stunPort}};

  TSTUNMessage test2;
  // Asks for an answer from an address and port this host has not sent to. It arrives only if
  // nothing on the way filters by sender.
  test2.ChangeRequest = test2.ChangeRequestIP = test2.ChangeRequestPort = 1;
  if (mappedHost == localHost && mappedPort == boundPort) {
    STUNMessageRef second = Transact(test2, *socket, server, stunPort, changed);
    // The address is not translated, so an answer means open (1) and silence means something
    // blocks unsolicited datagrams (3).
    return finish(second ? 1 : 3, mappedHost, mappedPort);
  }
  if (Transact(test2, *socket, server, stunPort, changed)) return finish(4, mappedHost, mappedPort);

  // Without a changed address there is nowhere to ask the second time.
  if (!first->ChangedAddress) return finish(-1, localHost, boundPort);
  // The same plain question to a different destination. If the first mapping used port 40000 and
  // this one 40001, the NAT maps per destination and the code is 5.
  TSTUNMessage test1b;
  STUNMessageRef again = DoTransaction(test1b, *socket, changedHost, changedPort);
  if (!again || !again->MappedAddress) return finish(-1, localHost, boundPort);
  if (again->MappedAddressHost != first->MappedAddressHost || again->MappedAddressPort != first->MappedAddressPort)
    return finish(5, mappedHost, mappedPort);

  TSTUNMessage test3;
  test3.ChangeRequest = test3.ChangeRequestPort = 1;
  // Only the port changes this time. An answer shows that the NAT filters by address alone (6);
  // silence means it filters by port as well (7).
  STUNMessageRef third = Transact(test3, *socket, changedHost, changedPort, changed);
  return finish(third ? 6 : 7, mappedHost, mappedPort);
}

NATResultRef& EngineNATResult() {
  static NATResultRef result;
  return result;
}

NATResultRef& GameSocketNATResult() {
  static NATResultRef result;
  return result;
}

void DetermineEngineNATType(const std::string& stunHost, int stunPort) {
  // If the classification throws, the assignment does not happen and the earlier result stays.
  EngineNATResult() = TNATPunch::DetermineNATType(stunHost, stunPort, nullptr, 0);
}

void DetermineGameSocketNATType(const std::string& stunHost, int stunPort, int localPort) {
  GameSocketNATResult() = TNATPunch::DetermineNATType(stunHost, stunPort, nullptr, localPort);
}

// ---- THolePunch ----

namespace {
THolePunch::TSender& Sender() {
  static THolePunch::TSender sender;
  return sender;
}
}  // namespace

// Starting the timer at StartTime puts the first datagram one PACKET_INTERVAL after creation, not
// at once. StartTime must stay declared before LastPunchTimer, because members are initialised in
// declaration order.
THolePunch::THolePunch() : StartTime(MilliSecs()), LastPunchTimer(StartTime) {}

std::vector<HolePunchRef>& THolePunch::ActivePunches() {
  static std::vector<HolePunchRef> punches;
  return punches;
}

void THolePunch::SetSender(TSender sender) { Sender() = std::move(sender); }

// The list holds its own reference, so the caller may drop the returned one. A second call for the
// same peer adds a second punch.
HolePunchRef THolePunch::Create(uint32_t ip, int port) {
  auto punch = NewObject<THolePunch>();
  punch->IP = int32_t(ip);
  punch->Port = port;
  ActivePunches().push_back(punch);
  return punch;
}

// The list may hold the last reference, so a caller needs its own while this runs. Disposing twice
// is harmless.
void THolePunch::Dispose() {
  auto& list = ActivePunches();
  list.erase(std::remove_if(list.begin(), list.end(), [this](const HolePunchRef& p) { return p.get() == this; }), list.end());
}

// The clock alone decides; no reply from the peer is considered.
int THolePunch::IsOpen() { return MilliSecs() - StartTime >= PUNCH_DURATION ? 1 : 0; }

void THolePunch::SendPacket() {
  if (Sender()) Sender()(uint32_t(IP), Port, PUNCH_TEXT);
}

void THolePunch::Poll() {
  if (IsOpen()) {
    Dispose();
    return;
  }
  if (MilliSecs() - LastPunchTimer >= PACKET_INTERVAL) {
    SendPacket();
    // Restarts from the current time, so a late poll delays the next datagram and causes no burst.
    // Polled every 16 ms, sends fall at 112, 224 and so on, 17 in two seconds.
    LastPunchTimer = MilliSecs();
  }
}

void THolePunch::PollAll() {
  // A punch removes itself while it is polled; walk a copy.
  std::vector<HolePunchRef> punches = ActivePunches();
  // The copy also keeps each punch alive through its own Dispose. Punches created during the walk
  // wait for the next call.
  for (const HolePunchRef& p : punches) p->Poll();
}
