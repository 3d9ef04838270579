// Replication, world events and chat through the network service over real
// ENet sockets: a server run in this process (TNetwork on a free port with
// this layer installed) joined by two hand-made clients.

#include "support/LoopbackServer.h"
#include "core/Engine.h"
#include "core/Log.h"
#include "net/Chat.h"
#include "net/NetHost.h"
#include "net/NetworkClient.h"
#include "net/ReplClasses.h"
#include "net/Vote.h"
#include "net/WorldSnapshot.h"
#include "world/EntityList.h"

namespace {

class ReplicationSocketTest : public LoopbackServerTest {
 protected:
  void BeforeListen() override {
    crate = NewObject<TReplCrate>();
    crate->Health = 50;
  }

  static int Count(const Client& c, int id) {
    return static_cast<int>(std::count_if(c.got.begin(), c.got.end(), [&](const PacketRef& p) { return p->ID == id; }));
  }

  std::shared_ptr<TReplCrate> crate;
};

}  // namespace

TEST_F(ReplicationSocketTest, OwnersEventReachesServerAndIsRelayedOthersAreDropped) {
  Client& a = Join("Ann");
  Client& b = Join("Ben");
  Run(200);  // the map change re-creates the entities under fresh ids
  const int uid = crate->UniqueID;

  // Both clients were told to create the crate under its current id.
  for (Client* c : {&a, &b}) {
    int lastUID = -1;
    for (const PacketRef& p : c->got) {
      if (p->ID != PACKET_CREATE_OBJECT) continue;
      p->Stream->Seek(0);
      EXPECT_EQ(ReadPacketText(*p->Stream, 4), "TReplCrate");
      lastUID = p->Stream->ReadInt();
    }
    EXPECT_EQ(lastUID, uid);
    c->got.clear();
  }

  // The crate is Ann's: its class lets its owner raise 7 (and nobody else).
  ASSERT_EQ(TNetworkClient::Clients().size(), 2u);
  crate->_clientID = TNetworkClient::Clients()[0]->_id;

  // Ann raises event 7 with two argument bytes.
  auto event = TPacket::Create(PACKET_WORLD_EVENT);
  event->Stream->WriteByte(7);
  event->Stream->WriteInt(1234);
  event->Stream->WriteInt(uid);
  event->Stream->WriteShort(2);
  event->Stream->WriteByte(0xAA);
  event->Stream->WriteByte(0xBB);
  event->Send(a.stream, PACKET_RELIABLE, CHANNEL_EVENTS);

  PacketRef relayed = Await(b, PACKET_WORLD_EVENT);
  ASSERT_TRUE(relayed);
  EXPECT_EQ(relayed->Data->Data(), event->Data->Data());
  EXPECT_EQ(crate->Events, std::vector<int>{7});
  EXPECT_EQ(crate->Args.at(0), (std::vector<uint8_t>{0xAA, 0xBB}));
  Run(100);
  EXPECT_EQ(Count(a, PACKET_WORLD_EVENT), 0) << "never echoed to its sender";
  EXPECT_EQ(crate->Events.size(), 1u);

  // Ben raising it on Ann's crate changes nothing and reaches nobody.
  event->Send(b.stream, PACKET_RELIABLE, CHANNEL_EVENTS);
  Run(100);
  EXPECT_EQ(Count(a, PACKET_WORLD_EVENT), 0);
  EXPECT_EQ(crate->Events.size(), 1u);

  // A forged dispose from a client goes nowhere; the server's own reaches both.
  auto forged = TPacket::Create(PACKET_WORLD_EVENT);
  forged->Stream->WriteByte(254);
  forged->Stream->WriteInt(0);
  forged->Stream->WriteInt(uid);
  forged->Stream->WriteShort(0);
  forged->Send(a.stream, PACKET_RELIABLE, CHANNEL_EVENTS);
  Run(100);
  EXPECT_EQ(Count(b, PACKET_WORLD_EVENT), 0);
  EXPECT_EQ(crate->Disposed, 0);
  crate->Dispose();
  for (Client* c : {&a, &b}) {
    PacketRef gone = Await(*c, PACKET_WORLD_EVENT);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->Stream->ReadByte(), 254);
  }
}

TEST_F(ReplicationSocketTest, SnapshotsCarryTheCrateAndThenOnlyItsChanges) {
  Client& a = Join("Ann");
  Run(200);
  a.got.clear();
  crate->Health = 75;
  // The first snapshot captured after the change holds the crate (one
  // captured before it may still be on its way); the next one is empty.
  bool sawChange = false;
  for (int i = 0; i < 6 && !sawChange; ++i) {
    PacketRef snap = Await(a, PACKET_WORLD_STATE);
    ASSERT_TRUE(snap);
    if (snap->Stream->ReadInt() != 1) continue;
    sawChange = true;
    snap->Stream->ReadInt();  // capture time
    EXPECT_GT(snap->Stream->ReadShort(), 0);
    EXPECT_EQ(snap->Stream->ReadInt(), crate->UniqueID);
    TReplCrateSnapshot copy;
    copy.Load(*snap->Stream);
    EXPECT_EQ(copy.Health, 75);
    EXPECT_TRUE(snap->Stream->Eof());
  }
  ASSERT_TRUE(sawChange);
  PacketRef next = Await(a, PACKET_WORLD_STATE);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->Stream->ReadInt(), 0);
}

TEST_F(ReplicationSocketTest, ChatGoesToEveryoneButTheSpeakerAndForgeriesAreDropped) {
  Client& a = Join("Ann");
  Client& b = Join("Ben");
  Run(100);
  a.got.clear();
  b.got.clear();
  const int annID = TNetworkClient::Clients().at(0)->_id;

  auto line = [&](int from, const std::string& text) {
    auto p = TPacket::Create(PACKET_CHAT);
    p->Stream->WriteInt(-1);
    p->Stream->WriteInt(from);
    WritePacketText(*p->Stream, text, 4);
    p->Stream->WriteByte(0);
    p->Send(a.stream);
  };
  line(annID + 1, "I am Ben");  // names another sender: dropped
  line(annID, "hello");
  Run(300);
  auto texts = [](const Client& c) {
    std::vector<std::string> out;
    for (const PacketRef& p : c.got) {
      if (p->ID != PACKET_CHAT) continue;
      p->Stream->Seek(0);
      p->Stream->ReadInt();
      const int from = p->Stream->ReadInt();
      out.push_back(std::to_string(from) + ":" + ReadPacketText(*p->Stream, 4));
    }
    return out;
  };
  EXPECT_EQ(texts(b), std::vector<std::string>{std::to_string(annID) + ":hello"});
  EXPECT_TRUE(texts(a).empty());
}
