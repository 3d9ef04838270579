// Game packet frames: compression, the refusal of malformed frames, texts
// and the broadcast filter.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/Encoding.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "net/Packet.h"
#include "net/PacketStream.h"
#include "platform/ENetSocket.h"

namespace {

// Writes a packet as a whole frame and returns its bytes; a packet that cannot be framed fails the
// calling test.
std::vector<uint8_t> Frame(TPacket& p) {
  TBankStream out;
  EXPECT_EQ(p.WriteFrame(out), 1);
  return out.Bank()->Data();
}

// Reads one frame into a new packet. The packet is returned even when the frame is refused, so
// callers can check that its payload stayed empty; ok receives 1 or 0.
PacketRef Decode(const std::vector<uint8_t>& bytes, int* ok = nullptr) {
  auto p = std::make_shared<TPacket>();
  TBankStream in(std::make_shared<TBank>(bytes));
  int r = p->Recieve(in);
  if (ok) *ok = r;
  return p;
}

TEST(Packet, EmptyPayloadIsThreeBytesUncompressed) {
  auto p = TPacket::Create(PACKET_PLAYER_SPAWN_REQUEST);
  // A frame starts with the id and a two-byte payload length, here 10 and a length of 0.
  EXPECT_EQ(Frame(*p), (std::vector<uint8_t>{10, 0, 0}));
}

TEST(Packet, PayloadsTooShortToShrinkAreNotOfferedToZlib) {
  // Framing skips zlib up to MIN_COMPRESSED_SIZE: that is only sound while
  // no payload that short could come out smaller.
  std::mt19937 rng(5);
  // Runs of one value are the easiest input to shrink, random bytes the hardest. If not even the
  // runs get smaller at these lengths, skipping zlib loses nothing.
  for (size_t n = 1; n <= TPacket::MIN_COMPRESSED_SIZE; ++n)
    for (int fill : {0, int('a'), -1}) {
      std::vector<uint8_t> payload(n);
      for (auto& b : payload) b = fill < 0 ? uint8_t(rng()) : uint8_t(fill);
      EXPECT_GE(CompressBank(payload, TPacket::COMPRESSION_LEVEL).size(), n) << n;
    }
}

TEST(Packet, CompressedOnlyWhenSmaller) {
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    bool compressed;
  };
  std::mt19937 rng(7);
  std::vector<uint8_t> noise(8);
  for (auto& b : noise) b = uint8_t(rng());
  const Case cases[] = {
      {"8 random bytes", noise, false},
      {"1000 equal bytes", std::vector<uint8_t>(1000, 'x'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = TPacket::Create(PACKET_CHAT);
    p->Stream->WriteBytes(c.payload.data(), int64_t(c.payload.size()));
    std::vector<uint8_t> frame = Frame(*p);
    // The length is stored low byte first: 44 and 1 would mean 44 + 256 = 300.
    size_t length = frame[1] | frame[2] << 8;
    EXPECT_EQ(frame.size(), 3 + length);
    // Compression is marked by adding 128 to the id, which is why the id read back below must be
    // free of it again.
    EXPECT_EQ(frame[0], c.compressed ? PACKET_CHAT + 128 : PACKET_CHAT);
    if (c.compressed) EXPECT_EQ(length, CompressBank(c.payload, TPacket::COMPRESSION_LEVEL).size());
    else EXPECT_EQ(length, c.payload.size());

    int ok = 0;
    PacketRef back = Decode(frame, &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(back->ID, PACKET_CHAT);
    EXPECT_EQ(back->_compressed, c.compressed ? 1 : 0);
    // DataLength stays the length on the wire, so for the compressed case it is smaller than the
    // 1000 bytes in Data.
    EXPECT_EQ(back->DataLength, int(length));
    EXPECT_EQ(back->Data->Data(), c.payload);
    EXPECT_EQ(back->Stream->Pos(), 0);
  }
}

TEST(Packet, MalformedFramesAreRefusedWithAnEmptyPayload) {
  std::vector<uint8_t> bomb = CompressBank(std::vector<uint8_t>(100, 0), 5);
  // Announce 1 GiB: refused before anything is inflated.
  bomb[0] = 0, bomb[1] = 0, bomb[2] = 0, bomb[3] = 0x40;
  std::vector<uint8_t> bombFrame = {PACKET_CHAT + 128, uint8_t(bomb.size()), uint8_t(bomb.size() >> 8)};
  bombFrame.insert(bombFrame.end(), bomb.begin(), bomb.end());
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
  };
  const Case cases[] = {
      {"empty", {}},
      {"id only", {7}},
      {"shorter than its length", {7, 10, 0, 1, 2, 3}},
      {"compressed flag, garbage payload", {7 + 128, 6, 0, 5, 0, 0, 0, 0xde, 0xad}},
      {"compressed flag, payload under 4 bytes", {7 + 128, 2, 0, 1, 2}},
      {"decompression bomb", bombFrame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts as the opposite of the expected value, so a result that was not written shows up.
    int ok = 1;
    PacketRef p = Decode(c.frame, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(p->Data->Size(), 0);
  }
}

// A compressed frame of id with a payload of n bytes of one letter.
std::vector<uint8_t> Packed(int id, size_t n) {
  // One repeated letter packs very small, so even a payload of 1 MiB fits the frame's two-byte
  // length.
  std::vector<uint8_t> packed = CompressBank(std::vector<uint8_t>(n, 'a'), 5);
  std::vector<uint8_t> frame = {uint8_t(id + 128), uint8_t(packed.size()), uint8_t(packed.size() >> 8)};
  frame.insert(frame.end(), packed.begin(), packed.end());
  return frame;
}

// The size a frame may unpack to depends on its id. Chat is taken at 60000 bytes but refused at
// 200000, and player input at 70000, just over the 65535 a plain frame can hold. World state and
// connect frames may be larger and are taken at 1 MiB.
TEST(Packet, EachIdUnpacksOnlyAsFarAsItsOwnPayloadsGo) {
  struct Case {
    int id;
    size_t size;
    bool taken;
  } cases[] = {
      {PACKET_CHAT, 60000, true},
      {PACKET_CHAT, 200000, false},  // chat is never larger than a plain frame
      {PACKET_VOTE_CALL, 100000, false},
      {PACKET_PLAYER_INPUT, 70000, false},
      {PACKET_WORLD_STATE, 1 << 20, true},
      {PACKET_CONNECT, 1 << 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " of " + std::to_string(c.size));
    int ok = -1;
    PacketRef p = Decode(Packed(c.id, c.size), &ok);
    EXPECT_EQ(ok, c.taken ? 1 : 0);
    EXPECT_EQ(p->Data->Size(), c.taken ? int64_t(c.size) : 0);
  }
}

// What a peer's compressed frames unpack to is bounded per second: past
// the budget the frame is not inflated and the stream says so.
TEST(Packet, APeersUnpackedBytesAreBudgetedBeforeInflating) {
  auto socket = std::make_shared<TENetSocket>();
  auto stream = TAuxSocketStream::CreateAux(socket, 0);
  // The two frames below unpack to 120000 bytes, which the burst of 150000 covers. About 30000
  // remain, too little for a third frame of 60000, and the refill in the short time between the
  // updates does not make up the difference.
  stream->InflatePerSecond = 100000;
  stream->InflateBurst = 150000;
  // Frames are put straight into the socket's queue, so no connection or peer is needed.
  for (int i = 0; i < 2; ++i) socket->_packets.push_back(std::make_shared<TBank>(Packed(PACKET_CHAT, 60000)));
  stream->Update(1);
  EXPECT_EQ(stream->PacketCount(), 2);
  EXPECT_EQ(stream->OverInflateBudget, 0);
  // Plain frames cost nothing; the third compressed one is past the burst.
  TPacket plain;
  plain.ID = PACKET_CHAT;
  plain.Stream->WriteString("hello");
  socket->_packets.push_back(std::make_shared<TBank>(Frame(plain)));
  socket->_packets.push_back(std::make_shared<TBank>(Packed(PACKET_CHAT, 60000)));
  // Its ten bytes would still fit the budget, but it stands behind the refused frame. The count of
  // 3 shows that the stream does not go on to it.
  socket->_packets.push_back(std::make_shared<TBank>(Packed(PACKET_CHAT, 10)));
  stream->Update(1);
  EXPECT_EQ(stream->PacketCount(), 3) << "the plain frame only";
  EXPECT_EQ(stream->OverInflateBudget, 1);
}

TEST(Packet, PayloadTooLargeForAFrameIsNotSent) {
  std::mt19937 rng(3);
  auto p = TPacket::Create(PACKET_WORLD_STATE);
  // Random bytes do not shrink, so 70000 of them stay above the 65535 that the length field can
  // express.
  for (int i = 0; i < 70000; ++i) p->Stream->WriteByte(int(rng()));
  TBankStream out;
  EXPECT_EQ(p->WriteFrame(out), 0);
  // A refused packet must leave no partial frame in the stream, or the reader would lose its
  // place.
  EXPECT_EQ(out.Size(), 0);
}

TEST(Packet, TextsByWidthAndHostileCounts) {
  TBankStream s;
  // The last argument is the width of the count in bytes, and the reader must use the same one. A
  // width of 1 counts up to 255, so 45 of the 300 letters are dropped and the next text still
  // starts where the reader expects it.
  WritePacketText(s, "abc", 1);
  WritePacketText(s, std::string(300, 'z'), 1);  // cut to what a byte can count
  WritePacketText(s, "\xe9t\xe9", 2);
  WritePacketText(s, "", 4);
  s.Seek(0);
  EXPECT_EQ(ReadPacketText(s, 1), "abc");
  EXPECT_EQ(ReadPacketText(s, 1), std::string(255, 'z'));
  EXPECT_EQ(ReadPacketText(s, 2), "\xe9t\xe9");
  EXPECT_EQ(ReadPacketText(s, 4), "");

  // A negative count and one far beyond the two bytes that follow must both end in the stream's
  // exception, not in a huge or wrapped read.
  for (int32_t count : {-1, 1000000000}) {
    TBankStream bad;
    bad.WriteInt(count);
    bad.WriteString("ab");
    bad.Seek(0);
    EXPECT_THROW(ReadPacketText(bad, 4), TStreamReadException) << count;
  }
}

TEST(Packet, NamesOfIds) {
  EXPECT_EQ(PacketIDToString(1), "ping");
  EXPECT_EQ(PacketIDToString(9), "map_changed");
  EXPECT_EQ(PacketIDToString(21), "achievement_unlocked");
  // An id without a name gives an empty text, also for 8, which lies between named ones, and for
  // values outside a byte.
  for (int id : {0, 8, 22, 30, 100, -1, 255}) EXPECT_EQ(PacketIDToString(id), "") << id;
}

TEST(GameProfileRecord, RoundTripsAndRefusesAShortRecord) {
  TGameProfile a;
  a.Profile_ID = 42;
  a.Hardware_ID = "ab12";
  a.Username = "Grim";
  a.Is_Banned = 1;
  a.User_Groups = {"Admin", "Tester"};
  TBankStream s;
  a.Save(s);
  s.Seek(0);
  TGameProfile b;
  b.Load(s);
  EXPECT_EQ(b.Profile_ID, 42);
  EXPECT_EQ(b.Hardware_ID, "ab12");
  EXPECT_EQ(b.Username, "Grim");
  EXPECT_EQ(b.Is_Banned, 1);
  EXPECT_EQ(b.User_Groups, a.User_Groups);
  // The stored group is "Admin", so the comparison ignores case.
  EXPECT_EQ(b.InUsergroup("admin"), 1);
  EXPECT_EQ(b.InUsergroup("mod"), 0);

  std::vector<uint8_t> bytes = s.Bank()->Data();
  // Without its last three bytes the record ends too early, and loading it must throw instead of
  // passing for a complete profile.
  bytes.resize(bytes.size() - 3);
  TBankStream cut(std::make_shared<TBank>(bytes));
  EXPECT_THROW(TGameProfile().Load(cut), TStreamReadException);
}

}  // namespace
