// The master-server messages on the wire: golden frames, every class's
// field list (the wire format), round trips and hostile payloads.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "core/Utils.h"
#include "net/GameInfo.h"
#include "net/MasterMessages.h"
#include "platform/Random.h"

namespace {

// Takes ints, so hex bytes and plain zeros can be mixed in one list, and keeps the low eight bits
// of each.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int b : list) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// Decodes one frame as the connection does.
MasterMessageRef Decode(const std::vector<uint8_t>& frame) {
  // The header has to be read first: it picks the message class and fills in size, which tells
  // RecvPayload how many bytes belong to this message. Nothing is caught here, so a
  // TMasterProtocolError from either step reaches the test.
  auto bank = std::make_shared<TBank>(frame.data(), frame.size());
  TBankStream in(bank);
  int size = 0;
  MasterMessageRef m = TMasterMessage::RecvHeader(in, size);
  m->RecvPayload(in, size);
  return m;
}

// Builds a frame by hand, so a test can send ids and payloads that Encode would not produce. The
// eight header bytes are the hash of the class name, then the payload's length without the header:
// a payload of 5 bytes gives a frame of 13 whose length field says 5.
std::vector<uint8_t> Frame(const std::string& cls, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out(8);
  int32_t header[2] = {StringToHashCode(cls), static_cast<int32_t>(payload.size())};
  std::memcpy(out.data(), header, 8);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Appends the four bytes as they lie in memory, as Frame does with its header. The golden ping
// frame has the low byte first, so these helpers match the wire only on a little-endian machine.
void PutInt(std::vector<uint8_t>& out, int32_t v) {
  uint8_t b[4];
  std::memcpy(b, &v, 4);
  out.insert(out.end(), b, b + 4);
}

TEST(MasterMessages, PingFrameIsTheDocumentedSixteenBytes) {
  TPingMessage ping;
  ping.TransactionID = 5;
  // Four ints, low byte first: the message id, the payload length 8, the field id of TransactionID
  // and its value 5. A change to the hash, the byte order or the header breaks this even where a
  // round trip would still pass.
  EXPECT_EQ(ping.Encode(), Bytes({0x41, 0xDD, 0x05, 0x5D, 0x08, 0, 0, 0, 0x59, 0xCC, 0x56, 0x4A, 0x05, 0, 0, 0}));
}

// The wire format of every class: its name (the id) and its fields in order.
TEST(MasterMessages, EveryClassHasItsWireFields) {
  const std::map<std::string, std::string> expected = {
      {"TPingMessage", ""},
      {"TPongMessage", ""},
      {"TClientRegistrationMessage",
       "GameName:s GameVersion:i Platform:s Username:s Fingerprint:s LocalIP:s LocalPort:i RemoteIP:s RemotePort:i "
       "NatType:i"},
      {"TCrashUploadMessage", "Data:s"},
      {"TBannedMessage", ""},
      {"TPlayerUsergroupMessage", "Fingerprint:s"},
      {"TPlayerUsergroupReplyMessage", "Usergroups:s"},
      {"TUpdateInfoMessage", ""},
      {"TUpdateInfoReplyMessage", "Version:i File:s"},
      {"TModLinkMessage", ""},
      {"TModLinkReplyMessage", "Link:s"},
      {"TModLinkChunkMessage", "Data:s Completed:i"},
      {"TServerRegistrationMessage",
       "Name:s Map:s Port:i IP:s CurrentPlayers:i TotalPlayers:i Password:s DoNotAdvertise:i Dedicated:i FromLobby:i"},
      {"TServerDeregistrationMessage", ""},
      {"TServerListMessage", ""},
      {"TServerListReplyMessage", "ServerList:s"},
      {"TStatisticMessage", "Data:b"},
      {"TRetrieveStatsMessage", ""},
      {"TRetrieveStatsReplyMessage", "Data:b"},
      {"TRegisterProfileMessage", "Username:s Password:s Email:s"},
      {"TRegisterProfileReplyMessage", "Result:i ProfileID:i"},
      {"TLoginProfileMessage", "Username:s Password:s"},
      {"TLoginProfileReplyMessage", "Result:i ProfileID:i"},
      {"TRecoverProfileMessage", "Email:s"},
      {"TRecoverProfileReplyMessage", "Result:i"},
      {"TGetProfileDataMessage", "ProfileID:i"},
      {"TGetProfileDataReplyMessage",
       "Exists:i Profile_ID:i Hardware_ID:s Last_Active_IP:s Last_Active_Time:i Last_Active_Platform:s "
       "Last_Active_Nat:i Is_Banned:i Username:s Register_Time:i User_Groups:s Progress_Exists:i Progress:b"},
      {"TGetProfileCloudMessage", "Name:s"},
      {"TGetProfileCloudReplyMessage", "Version:i Data:b Exists:i"},
      {"TSetProfileCloudMessage", "Name:s Data:b Version:i"},
      {"TSetProfileCloudReplyMessage", "NewEntry:i Refused:i"},
      {"TJoinTokenMessage", "ServerIP:s ServerPort:i"},
      {"TJoinTokenReplyMessage", "Token:s"},
      {"TConfirmJoinTokenMessage", "Token:s"},
      {"TMatchmakingStartMessage", "Map:s MinPlayers:i MaxPlayers:i"},
      {"TMatchmakingCancelMessage", ""},
      {"TMatchmakingVoteForEarlyStartMessage", ""},
      {"TMatchmakingStatusMessage",
       "Status:i CurrentPlayers:i MinPlayers:i MaxPlayers:i EarlyStartVotes:i YouHaveVoted:i"},
      {"TMatchmakingCheckNATMessage", "IP:s Port:i IsServer:i"},
      {"TMatchmakingCheckNatReplyMessage", "Success:B Ping:f"},
      {"TMatchmakingJoinGameMessage", "IP:s Port:i IsServer:i Map:s MinPlayers:i MaxPlayers:i"},
      {"THolePunchRequestMessage", "ServerExternalHost:i ServerExternalPort:i LocalExternalHost:i LocalExternalPort:i"},
      {"TStartPunchRequestMessage", "ExternalHost:i ExternalPort:i Success:i"},
  };
  std::map<std::string, std::string> actual;
  for (const TTypeId* t : TMasterMessage::StaticType().DerivedTypes()) {
    // Only direct children of TMasterMessage count as wire messages here; a class derived from one
    // of them is passed over.
    if (t->Base() != &TMasterMessage::StaticType()) continue;
    std::string fields;
    for (const TField* f : t->Fields()) {
      // Left out of the expected strings because each message carries it; the check after the loop
      // requires it to be the first field instead.
      if (f->Name() == "TransactionID") continue;
      // A field type the switch does not know stays '?', which no expected entry contains, so the
      // comparison fails. Note that 'B' is a byte and 'b' a bank of bytes.
      char kind = '?';
      switch (f->Type()) {
        case FieldType::Byte: kind = 'B'; break;
        case FieldType::Int: kind = 'i'; break;
        case FieldType::Float: kind = 'f'; break;
        case FieldType::String: kind = 's'; break;
        case FieldType::Object: kind = 'b'; break;
        default: break;
      }
      fields += (fields.empty() ? "" : " ") + f->Name() + ":" + kind;
    }
    ASSERT_EQ(t->Fields().front()->Name(), "TransactionID") << t->Name();
    actual[t->Name()] = fields;
  }
  // The maps must match both ways: a new message class, a removed one, or a field renamed, retyped
  // or moved fails until the table above is changed with it.
  EXPECT_EQ(actual, expected);
}

// Every class, every field set to a value of its own, survives a round trip.
TEST(MasterMessages, EveryClassRoundTripsEveryField) {
  for (const TTypeId* t : TMasterMessage::StaticType().DerivedTypes()) {
    if (t->Base() != &TMasterMessage::StaticType()) continue;
    SCOPED_TRACE(t->Name());
    auto m = ObjectCast<TMasterMessage>(t->Create());
    ASSERT_TRUE(m);
    int n = 0;
    for (const TField* f : t->Fields()) {
      ++n;
      switch (f->Type()) {
        // The values depend on the field's position n, so two swapped fields of one type show. A
        // byte in second place gets 202, above 127, which would reveal a sign error.
        case FieldType::Byte: f->Set(*m, int64_t(200 + n)); break;
        // Negative, so the sign has to survive too: the third field gets -3007.
        case FieldType::Int: f->Set(*m, int64_t(-1000 * n - 7)); break;
        // Multiples of a quarter are exact in a float, so the texts compared later cannot differ
        // by rounding.
        case FieldType::Float: f->Set(*m, 0.25 * n); break;
        // A byte outside ASCII, a '|' and a line break: text must travel by its count, not up to
        // some separator.
        case FieldType::String: f->Set(*m, std::string("v\xe9|\n") + std::to_string(n)); break;
        // Starts with a zero byte, so a bank cut at a terminator would show. The length is 4 or 5;
        // at 5 it takes in the literal's own closing zero, the last byte that may be read.
        case FieldType::Object: f->Set(*m, ObjectRef(std::make_shared<TBank>("\0\1\2x", 4 + n % 2))); break;
        default: break;
      }
    }
    MasterMessageRef back = Decode(m->Encode());
    // Compares the addresses of the type objects. It must stop the test on a mismatch, since the
    // fields of t are used on back below.
    ASSERT_EQ(&back->GetType(), t);
    for (const TField* f : t->Fields()) {
      if (f->Type() == FieldType::Object) {
        auto a = ObjectCast<TBank>(f->GetObject(*m)), b = ObjectCast<TBank>(f->GetObject(*back));
        ASSERT_TRUE(b);
        // The decoded bank is another object, so the contents are compared, not the references.
        EXPECT_EQ(a->Data(), b->Data()) << f->Name();
      } else {
        EXPECT_EQ(f->GetText(*m), f->GetText(*back)) << f->Name();
      }
    }
  }
}

TEST(MasterMessages, AReplyCarriesTheRequestsTransactionID) {
  TLoginProfileMessage request;
  request.TransactionID = 4242;
  TLoginProfileReplyMessage reply;
  TBankStream out;
  // Passing the request makes Send copy its TransactionID into the reply before encoding,
  // replacing the one the constructor drew. Both the object and the bytes sent are checked.
  reply.Send(out, &request);
  EXPECT_EQ(reply.TransactionID, 4242);
  EXPECT_EQ(Decode(out.Bank()->Data())->TransactionID, 4242);
}

TEST(MasterMessages, ConstructorsDrawTransactionIDsInRange) {
  for (int i = 0; i < 200; ++i) {
    TPingMessage m;
    EXPECT_GE(m.TransactionID, 0);
    EXPECT_LE(m.TransactionID, 9999999);
  }
}

// Seeds twice alike and makes two messages in between. If a constructor drew its TransactionID
// from the game's generator, the second Rand would give a later number of the sequence.
TEST(MasterMessages, MakingMessagesLeavesTheGamesRandomSequenceAlone) {
  SeedRnd(77);
  int first = Rand(0, 1 << 30);
  SeedRnd(77);
  TPingMessage a, b;
  EXPECT_EQ(Rand(0, 1 << 30), first);
}

TEST(MasterMessages, ATextWhoseCountDoesNotFitIsSkippedAndDecodingGoesOn) {
  // Link with count -1, then TransactionID 77: the count is not applied and
  // the next four bytes are read as the next field id.
  std::vector<uint8_t> payload;
  PutInt(payload, StringToHashCode("Link"));
  PutInt(payload, -1);
  PutInt(payload, StringToHashCode("TransactionID"));
  PutInt(payload, 77);
  // The count's own four bytes must still be consumed: otherwise -1 would be taken for the next
  // field id, and an unknown field id is an error.
  auto m = ObjectCast<TModLinkReplyMessage>(Decode(Frame("TModLinkReplyMessage", payload)));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Link, "");
  EXPECT_EQ(m->TransactionID, 77);
}

TEST(MasterMessages, UndecodableFramesAreProtocolErrors) {
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
  };
  std::vector<uint8_t> unknownField, bankTooLong, bankNegative, cutInt;
  // A whole int follows the unknown id, so the id alone is at fault.
  PutInt(unknownField, StringToHashCode("NoSuchField"));
  PutInt(unknownField, 1);
  PutInt(bankTooLong, StringToHashCode("Data"));
  // Claims 1000 bytes where one follows.
  PutInt(bankTooLong, 1000);
  bankTooLong.push_back(1);
  PutInt(bankNegative, StringToHashCode("Data"));
  // Unlike a text's count of -1, which is skipped, a negative bank length ends the decoding.
  PutInt(bankNegative, -5);
  PutInt(cutInt, StringToHashCode("TransactionID"));
  // One byte of the four an int needs.
  cutInt.push_back(1);
  const Case cases[] = {
      {"unknown message id", Frame("TNoSuchMessage", {})},
      {"derived from a message class, not from the base", Frame("TMasterMessage", {})},
      {"unknown field id", Frame("TPingMessage", unknownField)},
      {"bank longer than the payload", Frame("TStatisticMessage", bankTooLong)},
      {"bank of negative length", Frame("TStatisticMessage", bankNegative)},
      {"payload ends inside an int", Frame("TPingMessage", cutInt)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Another exception type fails as well as none. EXPECT lets the remaining cases run, and the
    // trace names the one that failed.
    EXPECT_THROW(Decode(c.frame), TMasterProtocolError);
  }
}

// A length of zero is valid: no field is read, so the constructor's values stand, with Version at
// -1 rather than 0.
TEST(MasterMessages, AMessageWithoutPayloadKeepsItsDefaults) {
  auto m = ObjectCast<TUpdateInfoReplyMessage>(Decode(Frame("TUpdateInfoReplyMessage", {})));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Version, -1);
  EXPECT_EQ(m->File, "");
}

TEST(MasterMessages, ProfileDataGivesAProfileOnlyWhenItExists) {
  TGetProfileDataReplyMessage m;
  m.Username = "alice";
  m.User_Groups = "a|b|";
  // Exists is still at its default here, so no profile is made although Username and User_Groups
  // are filled in.
  EXPECT_EQ(m.CreateProfile(), nullptr);
  m.Exists = 1;
  GameProfileRef p = m.CreateProfile();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Username, "alice");
  // The closing '|' ends the last group and does not start an empty third one.
  EXPECT_EQ(p->User_Groups, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
