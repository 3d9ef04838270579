// World snapshots (capture, delta against each client's first snapshot,
// decode with carry-over) and world events (raise, relay, dispatch).
#include <gtest/gtest.h>

#include "net/ReplHostFixture.h"
#include "net/ReplClasses.h"
#include "net/ClientEvents.h"
#include "net/WorldSnapshot.h"

using WorldSnapshotTest = ReplHostTest;

namespace {
// Creating the object and setting its id is enough for a capture to find it, as no test hands its
// crates to TWorldSnapshot::Create. Health is the value the tests change between snapshots.
std::shared_ptr<TReplCrate> Crate(int uid, float health) {
  auto c = NewObject<TReplCrate>();
  c->UniqueID = uid;
  c->Health = health;
  return c;
}
}  // namespace

TEST_F(WorldSnapshotTest, PacketHoldsChangedStatesAfterTheFirst) {
  // States come out in creation order here, so a is States[0] and b is States[1] in the checks
  // below.
  auto a = Crate(10, 1), b = Crate(11, 2);
  auto plain = NewObject<TReplPlain>();  // never captured
  plain->UniqueID = 12;
  Host.GameStateByte = 0xAB;

  auto first = TWorldSnapshot::Create(nullptr);
  ASSERT_EQ(first->States.size(), 2u);
  _clock.Advance(150);
  b->Health = 5;
  // Comparing with first marks b as changed (2 to 5) and a as unchanged, but both states are kept,
  // because a client without a snapshot needs them all.
  auto second = TWorldSnapshot::Create(first);
  ASSERT_EQ(second->States.size(), 2u);
  EXPECT_EQ(second->States[0]->Changed, 0);
  EXPECT_EQ(second->States[1]->Changed, 1);
  // The clock starts at 1000 in these tests, so advancing it by 150 gives 1150.
  EXPECT_EQ(second->Time, 1150);

  // A client that already has snapshots gets b only; a newcomer gets both.
  int seasoned = 3, newcomer = 0;
  // The counter is the client's number of snapshots so far, passed by reference and raised by
  // Send. Zero selects the full set, while 3 selects only the states marked changed.
  second->Send(1, seasoned);
  second->Send(2, newcomer);
  EXPECT_EQ(seasoned, 4);
  EXPECT_EQ(newcomer, 1);
  auto sent = SentWithID(16);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Target, 1);
  EXPECT_EQ(sent[0].Channel, 1);

  std::vector<uint8_t> bCopy;
  {
    TBankStream s;
    // b has not changed since second was captured, so saving it again yields the bytes the packet
    // should hold without spelling out the crate's own format here.
    b->CaptureSnapshot()->Save(s);
    bCopy = s.Bank()->Data();
  }
  TBytes expect;
  // The packet is the state count, the time and the host's game state byte, then for each state a
  // 16-bit length, the entity id and the data. The length covers the data only, not the four bytes
  // of the id.
  expect.I32(1).I32(1150).U8(0xAB).U16(static_cast<int>(bCopy.size())).I32(11).Raw(bCopy);
  EXPECT_EQ(sent[0].Bytes, expect.v);

  auto reader = sent[1].Reader();
  EXPECT_EQ(reader->ReadInt(), 2);
}

TEST_F(WorldSnapshotTest, ClientCarriesUnchangedStatesOver) {
  auto a = Crate(10, 1), b = Crate(11, 2);
  auto first = TWorldSnapshot::Create(nullptr);
  b->Health = 9;
  auto second = TWorldSnapshot::Create(first);
  // Both sends share one counter: the first finds 0 and sends both crates, the second finds 1 and
  // sends only b, whose health went from 2 to 9.
  int count = 0;
  first->Send(1, count);
  second->Send(1, count);
  auto sent = SentWithID(16);

  // The client's world holds the same entities under the same ids.
  Server = false;
  // With the live values zeroed, the 9 and 1 checked below can only have come out of the packets.
  a->Health = b->Health = 0;
  // The packets carry the sending time of 1000, so 5000 shows that the client stamps a snapshot
  // with its own clock.
  _clock.Set(5000);
  auto r1 = sent[0].Reader();
  auto c1 = TWorldSnapshot::Recieve(*r1, nullptr);
  ASSERT_TRUE(c1);
  EXPECT_EQ(c1->Time, 5000);  // arrival time
  ASSERT_EQ(c1->States.size(), 2u);
  auto r2 = sent[1].Reader();
  auto c2 = TWorldSnapshot::Recieve(*r2, c1);
  ASSERT_TRUE(c2);
  // The game state is read once for each packet, however few entity states the packet holds.
  EXPECT_EQ(Host.GameStateReads, 2);
  ASSERT_EQ(c2->States.size(), 2u);
  // b arrived, a was carried over as the same state object.
  EXPECT_EQ(c2->States[0]->Entity, b);
  EXPECT_EQ(c2->States[0]->CopyCount, 0);
  EXPECT_EQ(c2->StateOf(a.get()), c1->StateOf(a.get()));
  // The count sits in the shared state and goes up when a snapshot takes it over from its
  // predecessor. b came fresh from the packet and still has 0.
  EXPECT_EQ(c2->StateOf(a.get())->CopyCount, 1);
  EXPECT_EQ(ObjectCast<TReplCrateSnapshot>(c2->SnapshotOf(b.get()))->Health, 9);
  EXPECT_EQ(ObjectCast<TReplCrateSnapshot>(c2->SnapshotOf(a.get()))->Health, 1);

  // Dropping the older snapshot keeps the shared state's entity.
  c1->Dispose({c1, c2});
  // Both snapshots hold a's state, so disposing c1 must not clear the entity in it while c2, also
  // in the list passed to Dispose, still uses it.
  EXPECT_EQ(c2->StateOf(a.get())->Entity, a);
  EXPECT_TRUE(c1->States.empty());

  // A disposed entity is not carried over.
  _clock.Advance(100);
  // The qualified call runs TEntity's version directly, bypassing any override in the crate class.
  a->TEntity::Dispose();
  TBankStream empty;
  // A count of 0 and a time of 0 make a packet without states, so whatever c3 holds was carried
  // over from c2.
  empty.WriteInt(0);
  empty.WriteInt(0);
  // Writing left the position at the end, so decoding needs the stream rewound first.
  empty.Seek(0);
  auto c3 = TWorldSnapshot::Recieve(empty, c2);
  ASSERT_TRUE(c3);
  EXPECT_EQ(c3->States.size(), 1u);
  EXPECT_EQ(c3->StateOf(b.get())->CopyCount, 1);
}

TEST_F(WorldSnapshotTest, EntityQueriesFollowTheSnapshot) {
  auto a = Crate(10, 1), b = Crate(11, 2);
  auto first = TWorldSnapshot::Create(nullptr);
  auto second = TWorldSnapshot::Create(first);
  EXPECT_EQ(GetEntitySnapshot(a.get(), nullptr), nullptr);
  EXPECT_EQ(GetEntitySnapshotState(a.get(), nullptr), nullptr);
  EXPECT_EQ(GetEntitySnapshotState(a.get(), first), first->States[0]);
  EXPECT_EQ(GetEntitySnapshotState(a.get(), first), first->States[0]);  // the cached answer
  // Asking for the same entity in another snapshot must not return the remembered answer, so a
  // cache has to take the snapshot into account as well as the entity.
  EXPECT_EQ(GetEntitySnapshotState(a.get(), second), second->States[0]);
  EXPECT_EQ(GetEntitySnapshotState(b.get(), second), second->States[1]);
  EXPECT_EQ(GetEntitySnapshot(b.get(), second), second->States[1]->EntitySnapshot);
  auto plain = NewObject<TReplPlain>();
  EXPECT_EQ(GetEntitySnapshotState(plain.get(), second), nullptr);
}

TEST_F(WorldSnapshotTest, OutsideTheGameNothingIsDecoded) {
  Server = false;
  Host.InGame = false;
  // Three bytes cannot hold even the count. Inside the game such a packet gives null, so the empty
  // snapshot expected here shows that the bytes were not decoded.
  TBankStream junk(std::make_shared<TBank>(std::vector<uint8_t>{1, 2, 3}));
  auto snap = TWorldSnapshot::Recieve(junk, nullptr);
  ASSERT_TRUE(snap);
  EXPECT_TRUE(snap->States.empty());
}

TEST_F(WorldSnapshotTest, MalformedSnapshotsNeverCrash) {
  auto a = Crate(10, 1);
  auto plain = NewObject<TReplPlain>();
  plain->UniqueID = 30;
  std::vector<uint8_t> copy;
  {
    TBankStream s;
    a->CaptureSnapshot()->Save(s);
    copy = s.Bank()->Data();
  }
  Server = false;
  // A bad count or a length past the end rejects the whole packet, while trouble inside one state
  // costs only that state. With ids 99 and 10 in one packet, the length of 3 lets the reader step
  // over 99 and still find 10, leaving one state.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool decodes;
    size_t states;
  } cases[] = {
      {"empty", {}, false, 0},
      {"negative count", TBytes().I32(-1).I32(0).v, false, 0},
      {"huge count, no states", TBytes().I32(0x7FFFFFFF).I32(0).v, false, 0},
      {"state longer than the packet", TBytes().I32(1).I32(0).U16(500).I32(10).v, false, 0},
      {"unknown entity dropped", TBytes().I32(2).I32(0).U16(3).I32(99).Raw({1, 2, 3}).U16(static_cast<int>(copy.size())).I32(10).Raw(copy).v, true, 1},
      {"copy too short for its class", TBytes().I32(1).I32(0).U16(2).I32(10).Raw({1, 1}).v, true, 0},
      {"no snapshot class: stored undecoded", TBytes().I32(1).I32(0).U16(2).I32(30).Raw({1, 1}).v, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBankStream in(std::make_shared<TBank>(c.bytes));
    // Without a previous snapshot nothing can be carried over, so the state counts come from the
    // packet alone.
    auto snap = TWorldSnapshot::Recieve(in, nullptr);
    EXPECT_EQ(snap != nullptr, c.decodes);
    if (snap) {
      EXPECT_EQ(snap->States.size(), c.states);
    }
  }
}

// ---- world events ----

using WorldEventTest = ReplHostTest;

// One process plays sender, server and second client in turn by switching Server and LocalID, with
// the same crate standing in for each side's copy.
TEST_F(WorldEventTest, ClientEventReachesServerAndOtherClientsOnce) {
  auto crate = Crate(21, 0);

  // Raised on client 1: queued there and sent to the server.
  Server = false;
  LocalID = 1;
  auto e = TWorldEvent::Create(7, crate);
  e->Stream->WriteByte(0x11);
  e->Stream->WriteByte(0x22);
  e->ProcessAndSend();
  // Sending rewinds the arguments, so the handler later reads them from the start.
  EXPECT_EQ(e->Stream->Pos(), 0);
  ASSERT_EQ(SentWithID(17).size(), 1u);
  // Kept as a copy because Sent is cleared before the server side reads this packet.
  const TSentPacket toServer = SentWithID(17)[0];
  EXPECT_EQ(toServer.Channel, 2);
  TBytes wire;
  // An event is its id, the time, the entity id, a 16-bit argument length and the arguments: 1 + 4
  // + 4 + 2 + 2 = 13 bytes here.
  wire.U8(7).I32(1000).I32(21).U16(2).U8(0x11).U8(0x22);
  EXPECT_EQ(toServer.Bytes, wire.v);
  EXPECT_TRUE(crate->Events.empty());  // applied at the next network update, not at once
  TWorldEvent::DispatchQueue();
  ASSERT_EQ(crate->Events.size(), 1u);
  EXPECT_EQ(crate->Args[0], (std::vector<uint8_t>{0x11, 0x22}));
  TWorldEvent::DispatchQueue();
  EXPECT_EQ(crate->Events.size(), 1u);  // never twice

  // The server queues it with its sender; at dispatch the crate's rules let
  // its owner raise 7, so it is applied and relayed to everyone but the sender.
  crate->Events.clear();
  crate->_clientID = 1;
  Sent.clear();
  Server = true;
  LocalID = -1;
  auto r = toServer.Reader();
  auto got = TWorldEvent::RecieveFromClient(*r, 1);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->IsLocal, 0);
  EXPECT_EQ(got->SenderID, 1);
  // Receiving only queues the event. The class's rules are applied at dispatch, and the relay
  // waits for them.
  EXPECT_TRUE(SentWithID(17).empty());
  TWorldEvent::DispatchQueue();
  EXPECT_EQ(crate->Events, std::vector<int>{7});
  auto relay = SentWithID(17);
  ASSERT_EQ(relay.size(), 1u);
  // Target -1 addresses all clients and Exclude takes out the one that raised the event, which has
  // already applied it.
  EXPECT_EQ(relay[0].Target, -1);
  EXPECT_EQ(relay[0].Exclude, 1);
  EXPECT_EQ(relay[0].Bytes, wire.v);

  // Another client applies the relayed copy.
  crate->Events.clear();
  Server = false;
  LocalID = 2;
  auto r2 = relay[0].Reader();
  ASSERT_TRUE(TWorldEvent::Recieve(*r2));
  TWorldEvent::DispatchQueue();
  EXPECT_EQ(crate->Events, std::vector<int>{7});
  EXPECT_EQ(crate->Args[0], (std::vector<uint8_t>{0x11, 0x22}));
}

TEST_F(WorldEventTest, EventsForUnknownEntitiesOrMalformedAreDropped) {
  auto crate = Crate(21, 0);
  Server = false;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"unknown entity", TBytes().U8(7).I32(0).I32(99).U16(0).v},
      {"arguments past the end", TBytes().U8(7).I32(0).I32(21).U16(10).U8(1).v},
      {"cut inside the header", TBytes().U8(7).I32(0).v},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBankStream in(std::make_shared<TBank>(c.bytes));
    EXPECT_EQ(TWorldEvent::Recieve(in), nullptr);
    // The first call has moved its stream on, so the server path gets a fresh one over the same
    // bytes.
    TBankStream in2(std::make_shared<TBank>(c.bytes));
    Server = true;
    EXPECT_EQ(TWorldEvent::RecieveFromClient(in2, 1), nullptr);
    Server = false;
  }
  EXPECT_TRUE(TWorldEvent::Queue().empty());
  EXPECT_TRUE(SentWithID(17).empty());
}

TEST_F(WorldEventTest, DisposeIsTheServersDecision) {
  auto crate = Crate(21, 0);
  // A client's dispose event is neither applied nor relayed by the server.
  Server = true;
  // 254 is the id that Dispose sends, as checked below. Entity 21 exists, so the refusal is due to
  // the id and not to a failed lookup.
  TBankStream forged(std::make_shared<TBank>(TBytes().U8(254).I32(0).I32(21).U16(0).v));
  EXPECT_EQ(TWorldEvent::RecieveFromClient(forged, 1), nullptr);
  EXPECT_TRUE(SentWithID(17).empty());
  EXPECT_EQ(crate->Disposed, 0);

  // Disposing on the server tells every client.
  crate->Dispose();
  auto sent = SentWithID(17);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Target, -1);
  EXPECT_EQ(sent[0].Bytes[0], 254);
  TWorldEvent::DispatchQueue();  // the server's own copy goes to the handler only
  EXPECT_EQ(crate->Events, std::vector<int>{254});

  // A client's copy of the entity goes at its next network update.
  ResetWorldState();
  TWorldEvent::ClearQueue();
  Server = false;
  // It takes the same id, 21, so the server's packet finds this object.
  auto copy = Crate(21, 0);
  auto r = sent[0].Reader();
  ASSERT_TRUE(TWorldEvent::Recieve(*r));
  EXPECT_EQ(copy->Disposed, 0);
  TWorldEvent::DispatchQueue();
  EXPECT_EQ(copy->Disposed, 1);
  // On a client the event disposes the entity and does not reach its handler, unlike on the
  // server, where the handler gets 254.
  EXPECT_TRUE(copy->Events.empty());

  // Disposing on a client removes its copy only.
  Sent.clear();
  auto local = Crate(22, 0);
  local->Dispose();
  EXPECT_EQ(local->Disposed, 1);
  EXPECT_TRUE(Sent.empty());

  // With _broadcastDispose 0 the server keeps it to itself as well.
  Server = true;
  auto quiet = Crate(23, 0);
  quiet->_broadcastDispose = 0;
  quiet->Dispose();
  EXPECT_TRUE(Sent.empty());
}

TEST_F(WorldEventTest, ServerAppliesOnlyWhatTheClassLetsAClientRaise) {
  // TReplCrate: 7 on an entity the sender owns, 6 anywhere with its argument
  // rewritten to the sender, nothing else; TReplCrateKind takes 7 back.
  auto crate = Crate(21, 0);
  crate->_clientID = 2;
  auto kind = NewObject<TReplCrateKind>();
  kind->UniqueID = 22;
  // Client 1 owns this entity, so the base class would let it raise 7 here. The refusal in the
  // table therefore comes from the derived class.
  kind->_clientID = 1;
  Server = true;
  LocalID = -1;
  struct Case {
    const char* what;
    int id, uid, sender;
    std::vector<uint8_t> args;
    bool applied;
    std::vector<uint8_t> relayedArgs;
  } cases[] = {
      {"own entity", 7, 21, 2, {0x11}, true, {0x11}},
      {"someone else's entity", 7, 21, 1, {0x11}, false, {}},
      {"an id the class does not declare", 9, 21, 2, {}, false, {}},
      {"the server's dispose", 254, 21, 2, {}, false, {}},
      {"arguments rewritten to the sender", 6, 21, 1, {0x77}, true, {0x01}},
      {"taken back by the derived class", 7, 22, 1, {}, false, {}},
      {"inherited by the derived class", 6, 22, 3, {0x00}, true, {0x03}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    crate->Events.clear();
    crate->Args.clear();
    kind->Events.clear();
    kind->Args.clear();
    Sent.clear();
    TBankStream in(std::make_shared<TBank>(
        TBytes().U8(c.id).I32(0).I32(c.uid).U16(static_cast<int>(c.args.size())).Raw(c.args).v));
    // The result is ignored, since what counts is what has been applied and relayed after
    // dispatch.
    TWorldEvent::RecieveFromClient(in, c.sender);
    TWorldEvent::DispatchQueue();
    TReplCrate& target = c.uid == 21 ? *crate : *kind;
    auto relay = SentWithID(17);
    EXPECT_EQ(target.Events.size(), c.applied ? 1u : 0u);
    ASSERT_EQ(relay.size(), c.applied ? 1u : 0u);
    if (!c.applied) continue;
    // The handler sees the rewritten argument, and the relay carries it too: 0x77 from client 1
    // becomes 0x01 in both.
    EXPECT_EQ(target.Args[0], c.relayedArgs);
    EXPECT_EQ(relay[0].Exclude, c.sender);
    // The arguments are the last part of a packet, so its tail of the same length must equal them.
    EXPECT_EQ(std::vector<uint8_t>(relay[0].Bytes.end() - c.relayedArgs.size(), relay[0].Bytes.end()), c.relayedArgs);
  }
  EXPECT_EQ(crate->Disposed, 0);
}
