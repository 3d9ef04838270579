/*
 * Turns registered message objects into master-server frames and back, and holds the game's
 * reactions to what arrives. Sending walks a class's registered fields and writes each name's hash
 * and value behind an 8-byte header of class hash and payload size. Receiving takes two calls on
 * the same stream, in order: RecvHeader creates the object the id names, then RecvPayload, given
 * the size just read, fills its fields by hash. Process afterwards works on the filled object. The
 * registrations at the end drive both directions, so a field not listed there is neither sent nor
 * accepted.
 */
#include "net/MasterMessages.h"

#include <sodium.h>

#include <cstring>
#include <unordered_map>

#include "core/Utils.h"
#include "net/GameInfo.h"
#include "net/MasterConnection.h"
#include "net/Network.h"
#include "platform/Clock.h"
#include "platform/Text.h"

TMasterTraffic& MasterTraffic() {
  static TMasterTraffic traffic;
  return traffic;
}

namespace {

// The message classes by wire id, and each class's fields by field id (the
// first field in field order wins, as the decoder looks them up).
const std::unordered_map<int32_t, const TTypeId*>& MessageClasses() {
  // Built on the first call and kept, so a message class registered after that would not be found.
  static const auto classes = [] {
    std::unordered_map<int32_t, const TTypeId*> map;
    // emplace keeps the first entry: of two class names with the same hash, the later could never
    // be received.
    for (const TTypeId* t : TMasterMessage::StaticType().DerivedTypes())
      if (t->Base() == &TMasterMessage::StaticType()) map.emplace(StringToHashCode(t->Name()), t);
    return map;
  }();
  return classes;
}

// Builds a type's table on its first use. The returned reference stays good while other types are
// added, because unordered_map never moves its elements.
const std::unordered_map<int32_t, const TField*>& FieldIDs(const TTypeId& type) {
  static std::unordered_map<const TTypeId*, std::unordered_map<int32_t, const TField*>> cache;
  auto it = cache.find(&type);
  if (it != cache.end()) return it->second;
  std::unordered_map<int32_t, const TField*> map;
  for (const TField* f : type.Fields()) map.emplace(StringToHashCode(f->Name()), f);
  return cache.emplace(&type, std::move(map)).first->second;
}

// Encoder and decoder both ask this before they touch an object field. An object of another class
// travels as its name hash alone, so the two must agree or the decoder would lose its place.
bool IsBankField(const TField& f) {
  return f.Type() == FieldType::Object && f.ObjectType() && f.ObjectType()->IsType(TBank::StaticType());
}

// Reads from a bank without ever going past its end.
struct TPayloadReader {
  // Borrowed, not owned: the bytes must outlive the reader.
  const uint8_t* data;
  int64_t size;
  int64_t pos = 0;
  int64_t Left() const { return size - pos; }
  void Need(int64_t n) const {
    if (n > Left()) throw TMasterProtocolError("Message payload ends inside a field.");
  }
  // T must be a plain number type, as its bytes are copied straight in. A value that does not fit
  // throws before pos moves.
  template <class T>
  T Take() {
    Need(sizeof(T));
    T v;
    // Copied rather than read through a cast pointer, since values are not aligned: in a
    // TMatchmakingCheckNatReplyMessage, TransactionID takes 8 bytes and Success 5, so Ping's id
    // starts at byte 13.
    std::memcpy(&v, data + pos, sizeof v);
    pos += sizeof v;
    return v;
  }
};

}  // namespace

// Ids come from the system's generator, not the game's seeded one: two
// processes seeded alike would otherwise draw the same ids, so that one
// side's ping could pass for the other side's awaited reply, and every
// message would shift the game's own random sequence.
TMasterMessage::TMasterMessage() {
  // sodium_init returns 1 when the library is already running, so calling it for every message is
  // fine and only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  TransactionID = static_cast<int32_t>(randombytes_uniform(10000000));
}

// The bare class name is hashed, so renaming a message class changes its wire id and peers built
// with the old name no longer know it.
int32_t TMasterMessage::MessageID(const std::string& className) { return StringToHashCode(className); }

// With no field named, nothing is split off: the frame is whole and tail stays empty.
std::vector<uint8_t> TMasterMessage::Encode() const {
  std::vector<uint8_t> tail;
  return EncodeAround(nullptr, 0, tail);
}

// Writes the whole payload except the streamed value into one buffer, remembers where that value
// belongs, and cuts the buffer there. The caller must send the returned frame, then exactly
// streamedSize bytes, then tail.
std::vector<uint8_t> TMasterMessage::EncodeAround(const char* streamed, int64_t streamedSize,
                                                  std::vector<uint8_t>& tail) const {
  TBankStream body;
  int64_t split = -1;  // where the streamed bytes go
  for (const TField* f : GetType().Fields()) {
    // Written before the kind is looked at, so every registered field leaves at least its id.
    body.WriteInt(StringToHashCode(f->Name()));
    switch (f->Type()) {
      case FieldType::Byte: body.WriteByte(static_cast<int>(f->GetLong(*this))); break;
      case FieldType::Short: body.WriteShort(static_cast<int>(f->GetLong(*this))); break;
      case FieldType::Int: body.WriteInt(static_cast<int32_t>(f->GetLong(*this))); break;
      case FieldType::Long: body.WriteLong(f->GetLong(*this)); break;
      case FieldType::Float: body.WriteFloat(static_cast<float>(f->GetDouble(*this))); break;
      case FieldType::Double: body.WriteDouble(f->GetDouble(*this)); break;
      case FieldType::String: {
        // A text goes as a bank does: its length, then its bytes.
        if (streamed && split < 0 && f->Name() == streamed) {
          body.WriteInt(static_cast<int32_t>(streamedSize));
          // Taken right after the length, so whatever later fields write falls into the tail.
          split = body.Pos();
          break;
        }
        std::string s = ValueToText(f->Get(*this));
        body.WriteInt(static_cast<int32_t>(s.size()));
        body.WriteString(s);
        break;
      }
      case FieldType::Object:
        if (IsBankField(*f)) {
          // Tested before the field's own bank is looked at: what that bank holds is left out of
          // the frame.
          if (streamed && split < 0 && f->Name() == streamed) {
            body.WriteInt(static_cast<int32_t>(streamedSize));
            split = body.Pos();
            break;
          }
          auto bank = ObjectCast<TBank>(f->GetObject(*this));
          // A null bank goes out as length 0 and so arrives as an empty bank, not as null.
          int32_t n = bank ? static_cast<int32_t>(bank->Size()) : 0;
          body.WriteInt(n);
          if (n) body.WriteBytes(bank->Buf(), n);
        }
        break;
      default: break;  // a field of another kind carries its id only
    }
  }
  tail.clear();
  // The named field was never met. The empty result is the only sign of it, as a real frame has at
  // least its header.
  if (streamed && split < 0) return {};
  const auto& payload = body.Bank()->Data();
  const size_t head = split < 0 ? payload.size() : static_cast<size_t>(split);
  if (split >= 0) tail.assign(payload.begin() + static_cast<std::ptrdiff_t>(head), payload.end());
  std::vector<uint8_t> frame(HEADER_SIZE + head);
  // The size covers the streamed bytes and the tail, though neither is in this frame. Streaming
  // 1000 bytes as Data of a TGetProfileCloudReplyMessage: TransactionID 8, Version 8, Data's id
  // and length 8 make a head of 24; Exists leaves a tail of 8. The header says 32 + 1000 = 1032,
  // and the frame is 8 + 24 = 32 bytes long.
  int32_t header[2] = {MessageID(GetType().Name()), static_cast<int32_t>(payload.size() + (split < 0 ? 0 : streamedSize))};
  std::memcpy(frame.data(), header, sizeof header);  // the wire is little-endian, as is every target
  if (head) std::memcpy(frame.data() + HEADER_SIZE, payload.data(), head);
  return frame;
}

int TMasterMessage::Send(TStream& stream, const TMasterMessage* replyTo) {
  // Must come before Encode: the id is itself a payload field, and set later the reply would go
  // out under its own random one.
  if (replyTo) TransactionID = replyTo->TransactionID;
  std::vector<uint8_t> frame = Encode();
  // One write: a reader never sees a header without its payload following.
  stream.Write(frame.data(), static_cast<int64_t>(frame.size()));
  stream.Flush();
  MasterTraffic().MessagesSent++;
  MasterTraffic().BytesSent += static_cast<int64_t>(frame.size());
  return 0;
}

// payloadSize is the peer's number as it came, perhaps negative or above MAX_PAYLOAD_SIZE. The
// limit is not applied here, and RecvPayload allocates what it is told, so the caller checks in
// between.
std::shared_ptr<TMasterMessage> TMasterMessage::RecvHeader(TStream& stream, int& payloadSize) {
  int32_t id = stream.ReadInt();
  payloadSize = stream.ReadInt();
  MasterTraffic().MessagesReceived++;
  MasterTraffic().BytesReceived += 4;
  auto it = MessageClasses().find(id);
  if (it == MessageClasses().end()) throw TMasterProtocolError("Invalid message ID recieved.");
  auto message = ObjectCast<TMasterMessage>(it->second->Create());
  // A class that yields no message object is reported like an unknown id.
  if (!message) throw TMasterProtocolError("Invalid message ID recieved.");
  return message;
}

// Takes the whole payload off the stream before decoding, so a decoding error leaves the stream at
// the next frame. Fields the payload does not name keep their values, a field named twice ends
// with the last one, and those set before an error stay set.
int TMasterMessage::RecvPayload(TStream& stream, int size) {
  if (size <= 0) return 0;
  std::vector<uint8_t> bank(static_cast<size_t>(size));
  stream.ReadBytes(bank.data(), size);
  MasterTraffic().BytesReceived += size;
  const auto& fields = FieldIDs(GetType());
  TPayloadReader in{bank.data(), size};
  while (in.pos < in.size) {
    int32_t id = in.Take<int32_t>();
    auto it = fields.find(id);
    // An unknown field cannot be skipped: its kind, and with it the length of its value, is not on
    // the wire.
    if (it == fields.end()) throw TMasterProtocolError("Invalid field ID hash code recieved.");
    const TField& f = *it->second;
    switch (f.Type()) {
      // Byte and Short are read unsigned, Int and Long signed: a Short sent as -1 is handed to Set
      // as 65535.
      case FieldType::Byte: f.Set(*this, static_cast<int64_t>(in.Take<uint8_t>())); break;
      case FieldType::Short: f.Set(*this, static_cast<int64_t>(in.Take<uint16_t>())); break;
      case FieldType::Int: f.Set(*this, static_cast<int64_t>(in.Take<int32_t>())); break;
      case FieldType::Long: f.Set(*this, in.Take<int64_t>()); break;
      case FieldType::Float: f.Set(*this, static_cast<double>(in.Take<float>())); break;
      case FieldType::Double: f.Set(*this, in.Take<double>()); break;
      case FieldType::String: {
        int32_t count = in.Take<int32_t>();
        // A count that does not fit is not applied; decoding goes on after it.
        if (count < 0 || count > in.Left()) break;
        f.Set(*this, std::string(reinterpret_cast<const char*>(in.data + in.pos), static_cast<size_t>(count)));
        in.pos += count;
        break;
      }
      case FieldType::Object:
        if (IsBankField(f)) {
          int32_t length = in.Take<int32_t>();
          // Unlike a text that does not fit, a bad bank length ends the decoding.
          if (length < 0 || length > in.Left()) throw TMasterProtocolError("Invalid bank length recieved.");
          f.Set(*this, ObjectRef(std::make_shared<TBank>(in.data + in.pos, static_cast<size_t>(length))));
          in.pos += length;
        }
        break;
      default: break;
    }
  }
  return 0;
}

// ---- The game's reactions to the master server's messages ----
//
// They run only on the game's own connection (MasterSide 0); the master
// server's reactions to players' requests live in net/MasterServer.cpp.

int TPingMessage::Process(TMasterConnection& connection) {
  // No MasterSide test: a ping is answered on either end.
  connection.LastPingRecievedTime = MilliSecs();
  TPongMessage pong;
  // Passing the ping along lets the pong carry its TransactionID.
  connection.Send(pong, this);
  return 0;
}

int TPongMessage::Process(TMasterConnection& connection) {
  connection.LastPongRecievedTime = MilliSecs();
  return 0;
}

int TBannedMessage::Process(TMasterConnection& connection) {
  // Without this, a game sending the message to the master server would end that process.
  if (connection.MasterSide) return 0;
  const std::string text = "You have been banned from this game, your access has been revoked.";
  MasterHost().EndProgram(text);
  return 0;
}

// These replies do nothing on arrival; their fields are there for whoever asked. The overrides are
// still needed, because Process is pure virtual and RecvHeader must be able to create the classes.
int TPlayerUsergroupReplyMessage::Process(TMasterConnection&) { return 0; }
int TUpdateInfoReplyMessage::Process(TMasterConnection&) { return 0; }
int TModLinkReplyMessage::Process(TMasterConnection&) { return 0; }
int TServerListReplyMessage::Process(TMasterConnection&) { return 0; }
int TRegisterProfileReplyMessage::Process(TMasterConnection&) { return 0; }
int TLoginProfileReplyMessage::Process(TMasterConnection&) { return 0; }
int TRecoverProfileReplyMessage::Process(TMasterConnection&) { return 0; }
int TGetProfileDataReplyMessage::Process(TMasterConnection&) { return 0; }
int TGetProfileCloudReplyMessage::Process(TMasterConnection&) { return 0; }
int TSetProfileCloudReplyMessage::Process(TMasterConnection&) { return 0; }
int TJoinTokenReplyMessage::Process(TMasterConnection&) { return 0; }

// Rebuilds the totals from the reply and replaces the old list as a whole; a reply without data
// leaves it empty.
int TRetrieveStatsReplyMessage::Process(TMasterConnection& connection) {
  if (connection.MasterSide) return 0;
  std::vector<std::vector<std::string>> totals;
  if (Data) {
    TPayloadReader in{Data->Buf(), Data->Size()};
    // Entries until the data ends; a broken last entry is dropped whole.
    while (in.Left() > 0) {
      // Stops here instead of letting Take throw, which would lose the entries already read.
      if (in.Left() < 4) break;
      int32_t length = in.Take<int32_t>();
      // The 8 is the Double behind the name. For a 5-letter name with 12 bytes left after the
      // length, 12 - 5 = 7 is too few and the entry is dropped.
      if (length < 0 || length > in.Left() || in.Left() - length < 8) break;
      std::string name(reinterpret_cast<const char*>(in.data + in.pos), static_cast<size_t>(length));
      in.pos += length;
      double value = in.Take<double>();
      totals.push_back({name, DoubleToText(value)});
    }
  }
  TGameInfo::TotalStats = std::move(totals);
  return 0;
}

std::shared_ptr<TGameProfile> TGetProfileDataReplyMessage::CreateProfile() {
  if (Exists == 0) return nullptr;
  auto p = std::make_shared<TGameProfile>();
  p->Profile_ID = Profile_ID;
  p->Hardware_ID = Hardware_ID;
  p->Last_Active_IP = Last_Active_IP;
  p->Last_Active_Time = Last_Active_Time;
  p->Last_Active_Platform = Last_Active_Platform;
  p->Last_Active_Nat = Last_Active_Nat;
  p->Is_Banned = Is_Banned;
  p->Username = Username;
  p->Register_Time = Register_Time;
  p->User_Groups = SplitString(User_Groups, "|", 1);
  // The flag decides, not the pointer: Progress starts as an empty bank, so it is set even when
  // the account has no copy.
  if (Progress_Exists == 1 && Progress) p->Progress = Progress;
  return p;
}

// While Status is 2 the player numbers count check results instead. With 4 members, the second one
// under test and 3 results in, the master sends CurrentPlayers 3 + 4 * (2 - 1) = 7 and MaxPlayers
// 4 * 4 = 16.
int TMatchmakingStatusMessage::Process(TMasterConnection& connection) {
  if (connection.MasterSide) return 0;
  // CurrentPlayers comes after the limits here but before them on the wire. All are plain
  // integers, so a mix-up would still compile.
  TGameInfo::OnMatchmakingStatus(Status, MinPlayers, MaxPlayers, CurrentPlayers, EarlyStartVotes, YouHaveVoted);
  return 0;
}

int TMatchmakingCheckNATMessage::Process(TMasterConnection& connection) {
  if (connection.MasterSide) return 0;
  // Every lobby member gets the same address; IsServer is 1 only for the one being tested, which
  // has to listen while the others try to reach it.
  TGameInfo::OnMatchmakingCheckConnectivity(IP, Port, IsServer);
  return 0;
}

int TMatchmakingJoinGameMessage::Process(TMasterConnection& connection) {
  if (connection.MasterSide) return 0;
  // IsServer 1 tells this player to host the game, 0 to join the one at IP and Port.
  TGameInfo::OnMatchmakingJoinGame(IP, Port, IsServer, Map, MinPlayers, MaxPlayers);
  return 0;
}

int TStartPunchRequestMessage::Process(TMasterConnection& connection) {
  if (connection.MasterSide || Success != 1) return 0;
  ObjectRef punch = MasterClientHost().StartHolePunch(static_cast<uint32_t>(ExternalHost), ExternalPort);
  // Only the answer to this game's own request is the punch its join or
  // check waits for; one the master orders towards a peer that asked (a
  // check's listening side) runs on its own and must not be taken later
  // for the way to somewhere else.
  const bool ours = connection.WaitingForReplyID != 0 && TransactionID == connection.WaitingForReplyID;
  // A game that is itself a server leaves CurrentHolePunch alone even when the answer is its own.
  if (!TNetwork::IsServer && ours) TGameInfo::CurrentHolePunch = punch;
  return 0;
}

// ---- Registration: the fields are the wire format, in this order ----

RF_REGISTER(TMasterMessage) {
  // Registered on the base, so every message carries it: a ping has 8 payload bytes, 4 of hash and
  // 4 of value, and a frame of 16.
  t.Field("TransactionID", &TMasterMessage::TransactionID);
}

// The member's C++ name becomes its wire name, so renaming a member changes its field id and older
// peers reject the message.
#define RF_F(Cls, Member) t.Field(#Member, &Cls::Member)

RF_REGISTER(TPingMessage) {}
RF_REGISTER(TPongMessage) {}
RF_REGISTER(TClientRegistrationMessage) {
  using C = TClientRegistrationMessage;
  RF_F(C, GameName); RF_F(C, GameVersion); RF_F(C, Platform); RF_F(C, Username); RF_F(C, Fingerprint);
  RF_F(C, LocalIP); RF_F(C, LocalPort); RF_F(C, RemoteIP); RF_F(C, RemotePort); RF_F(C, NatType);
}
RF_REGISTER(TCrashUploadMessage) { RF_F(TCrashUploadMessage, Data); }
RF_REGISTER(TBannedMessage) {}
RF_REGISTER(TPlayerUsergroupMessage) { RF_F(TPlayerUsergroupMessage, Fingerprint); }
RF_REGISTER(TPlayerUsergroupReplyMessage) { RF_F(TPlayerUsergroupReplyMessage, Usergroups); }
RF_REGISTER(TUpdateInfoMessage) {}
RF_REGISTER(TUpdateInfoReplyMessage) { RF_F(TUpdateInfoReplyMessage, Version); RF_F(TUpdateInfoReplyMessage, File); }
RF_REGISTER(TModLinkMessage) {}
RF_REGISTER(TModLinkReplyMessage) { RF_F(TModLinkReplyMessage, Link); }
RF_REGISTER(TModLinkChunkMessage) { RF_F(TModLinkChunkMessage, Data); RF_F(TModLinkChunkMessage, Completed); }
RF_REGISTER(TServerRegistrationMessage) {
  using C = TServerRegistrationMessage;
  RF_F(C, Name); RF_F(C, Map); RF_F(C, Port); RF_F(C, IP); RF_F(C, CurrentPlayers); RF_F(C, TotalPlayers);
  RF_F(C, Password); RF_F(C, DoNotAdvertise); RF_F(C, Dedicated); RF_F(C, FromLobby);
}
RF_REGISTER(TServerDeregistrationMessage) {}
RF_REGISTER(TServerListMessage) {}
// The master server streams long lists by naming this field in a string; a rename must reach that
// call too, or EncodeAround finds nothing to split. The same holds for Progress and the cloud
// reply's Data.
RF_REGISTER(TServerListReplyMessage) { RF_F(TServerListReplyMessage, ServerList); }
RF_REGISTER(TStatisticMessage) { RF_F(TStatisticMessage, Data); }
RF_REGISTER(TRetrieveStatsMessage) {}
RF_REGISTER(TRetrieveStatsReplyMessage) { RF_F(TRetrieveStatsReplyMessage, Data); }
RF_REGISTER(TRegisterProfileMessage) {
  RF_F(TRegisterProfileMessage, Username); RF_F(TRegisterProfileMessage, Password); RF_F(TRegisterProfileMessage, Email);
}
RF_REGISTER(TRegisterProfileReplyMessage) {
  RF_F(TRegisterProfileReplyMessage, Result); RF_F(TRegisterProfileReplyMessage, ProfileID);
}
RF_REGISTER(TLoginProfileMessage) { RF_F(TLoginProfileMessage, Username); RF_F(TLoginProfileMessage, Password); }
RF_REGISTER(TLoginProfileReplyMessage) {
  RF_F(TLoginProfileReplyMessage, Result); RF_F(TLoginProfileReplyMessage, ProfileID);
}
RF_REGISTER(TRecoverProfileMessage) { RF_F(TRecoverProfileMessage, Email); }
RF_REGISTER(TRecoverProfileReplyMessage) { RF_F(TRecoverProfileReplyMessage, Result); }
RF_REGISTER(TGetProfileDataMessage) { RF_F(TGetProfileDataMessage, ProfileID); }
RF_REGISTER(TGetProfileDataReplyMessage) {
  using C = TGetProfileDataReplyMessage;
  RF_F(C, Exists); RF_F(C, Profile_ID); RF_F(C, Hardware_ID); RF_F(C, Last_Active_IP); RF_F(C, Last_Active_Time);
  RF_F(C, Last_Active_Platform); RF_F(C, Last_Active_Nat); RF_F(C, Is_Banned); RF_F(C, Username);
  RF_F(C, Register_Time); RF_F(C, User_Groups); RF_F(C, Progress_Exists); RF_F(C, Progress);
  // A method, not a field: it never appears in the payload.
  t.Method("CreateProfile", &C::CreateProfile);
}
RF_REGISTER(TGetProfileCloudMessage) { RF_F(TGetProfileCloudMessage, Name); }
RF_REGISTER(TGetProfileCloudReplyMessage) {
  RF_F(TGetProfileCloudReplyMessage, Version); RF_F(TGetProfileCloudReplyMessage, Data);
  RF_F(TGetProfileCloudReplyMessage, Exists);
}
RF_REGISTER(TSetProfileCloudMessage) {
  RF_F(TSetProfileCloudMessage, Name); RF_F(TSetProfileCloudMessage, Data); RF_F(TSetProfileCloudMessage, Version);
}
RF_REGISTER(TSetProfileCloudReplyMessage) {
  RF_F(TSetProfileCloudReplyMessage, NewEntry); RF_F(TSetProfileCloudReplyMessage, Refused);
}
RF_REGISTER(TJoinTokenMessage) { RF_F(TJoinTokenMessage, ServerIP); RF_F(TJoinTokenMessage, ServerPort); }
RF_REGISTER(TJoinTokenReplyMessage) { RF_F(TJoinTokenReplyMessage, Token); }
RF_REGISTER(TConfirmJoinTokenMessage) { RF_F(TConfirmJoinTokenMessage, Token); }
RF_REGISTER(TMatchmakingStartMessage) {
  // The master server clamps these, the minimum to 1..64 and the maximum to minimum..64: a request
  // for 8 and 4 becomes 8 and 8.
  RF_F(TMatchmakingStartMessage, Map); RF_F(TMatchmakingStartMessage, MinPlayers);
  RF_F(TMatchmakingStartMessage, MaxPlayers);
}
RF_REGISTER(TMatchmakingCancelMessage) {}
RF_REGISTER(TMatchmakingVoteForEarlyStartMessage) {}
RF_REGISTER(TMatchmakingStatusMessage) {
  using C = TMatchmakingStatusMessage;
  RF_F(C, Status); RF_F(C, CurrentPlayers); RF_F(C, MinPlayers); RF_F(C, MaxPlayers); RF_F(C, EarlyStartVotes);
  RF_F(C, YouHaveVoted);
}
RF_REGISTER(TMatchmakingCheckNATMessage) {
  RF_F(TMatchmakingCheckNATMessage, IP); RF_F(TMatchmakingCheckNATMessage, Port);
  RF_F(TMatchmakingCheckNATMessage, IsServer);
}
RF_REGISTER(TMatchmakingCheckNatReplyMessage) {
  RF_F(TMatchmakingCheckNatReplyMessage, Success); RF_F(TMatchmakingCheckNatReplyMessage, Ping);
}
RF_REGISTER(TMatchmakingJoinGameMessage) {
  using C = TMatchmakingJoinGameMessage;
  RF_F(C, IP); RF_F(C, Port); RF_F(C, IsServer); RF_F(C, Map); RF_F(C, MinPlayers); RF_F(C, MaxPlayers);
}
RF_REGISTER(THolePunchRequestMessage) {
  using C = THolePunchRequestMessage;
  // The Server pair selects the peer to punch. LocalExternalPort is where that peer punches back,
  // with the connection's own port used when it is outside 1..65535; the address is always the
  // connection's, not LocalExternalHost.
  RF_F(C, ServerExternalHost); RF_F(C, ServerExternalPort); RF_F(C, LocalExternalHost); RF_F(C, LocalExternalPort);
}
RF_REGISTER(TStartPunchRequestMessage) {
  // Serves both as the answer to a request and as the master's order to the other peer. A refused
  // request is answered with all three at 0.
  RF_F(TStartPunchRequestMessage, ExternalHost); RF_F(TStartPunchRequestMessage, ExternalPort);
  RF_F(TStartPunchRequestMessage, Success);
}

#undef RF_F
