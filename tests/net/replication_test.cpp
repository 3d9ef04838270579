// The replication base: snapshot field serialisation, the state record and
// creation on clients, and interpolation between snapshots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/ReplHostFixture.h"
#include "net/ReplClasses.h"
#include "net/NetworkEntity.h"

namespace {

// Gives the bytes Save writes for a copy, so that tests can compare the whole layout instead of
// single fields.
std::vector<uint8_t> SaveBytes(TNetworkEntitySnapshot& s) {
  TBankStream out;
  s.Save(out);
  return out.Bank()->Data();
}

// The values are picked to expose conversion mistakes: Ammo is negative and too large for 16 bits,
// Big needs more than 32, and the fractions are exact in binary, so they can be compared bit for
// bit.
std::shared_ptr<TReplCrate> MakeCrate() {
  auto c = NewObject<TReplCrate>();
  c->Enabled = 1;
  c->Visible = 0;
  c->X = 12.5f;
  c->Y = -3.0f;
  c->Health = 80.0f;
  c->Ammo = -70000;
  c->Mode = 3;
  c->Small = -2;  // 0xFFFE on the wire
  c->Lit = 200;
  c->Big = 0x123456789ALL;
  c->Ratio = 0.125;
  c->Label = "ab";
  return c;
}

// The crate's copy as it must appear on the wire, field by field.
TBytes CrateCopy(const std::string& label, int noNamesake = 7) {
  // The order of these calls is the wire order, so a field added to the snapshot class needs its
  // bytes at the matching place here. MakeCrate sets nothing for the last integer; 7 is what a
  // captured copy holds there.
  TBytes b;
  b.U8(1).U8(0);                  // Enabled, Visible (root class first)
  b.F32(12.5f).F32(-3.0f);        // X, Y
  b.F32(80.0f).I32(-70000);       // Health, Ammo
  b.I32(3).U16(0xFFFE).U8(200);   // Mode, Small, Lit
  b.I64(0x123456789ALL);          // Big: all 64 bits
  b.F64(0.125);                   // Ratio
  b.Text16(label);
  b.I32(noNamesake);
  return b;
}

}  // namespace

using ReplicationTest = ReplHostTest;

TEST_F(ReplicationTest, SnapshotCopyIsBitExactRootFieldsFirst) {
  auto crate = MakeCrate();
  ASSERT_EQ(crate->SnapshotStateType, &TReplCrateSnapshot::StaticType());
  auto copy = crate->CaptureSnapshot();
  ASSERT_TRUE(copy);
  EXPECT_EQ(SaveBytes(*copy), CrateCopy("ab").v);

  const auto& fields = TReplCrateSnapshot::StaticType().Fields();
  ASSERT_GE(fields.size(), 3u);
  EXPECT_EQ(fields[0]->Name(), "Enabled");
  EXPECT_EQ(fields[1]->Name(), "Visible");
  EXPECT_EQ(fields[2]->Name(), "X");
  EXPECT_EQ(fields[0]->MetaData("DoNotInterpolate"), "1");
  EXPECT_EQ(fields[0]->MetaData("Bits"), "1");

  // Load mirrors Save.
  TReplCrateSnapshot back;
  // The last field is 9 here, not the usual 7, so a Load that skipped it could not pass by leaving
  // the value a copy has anyway.
  TBankStream in(std::make_shared<TBank>(CrateCopy("ab", 9).v));
  back.Load(in);
  EXPECT_EQ(SaveBytes(back), CrateCopy("ab", 9).v);
}

// The length travels in 16 bits, so 65535 characters is the most a text can carry. A text of 70000
// must be cut to that limit; a length that wrapped round would read 4464 and shift the fields
// behind it.
TEST_F(ReplicationTest, TextFieldsTravelWholeUpToTheirLengthField) {
  struct Case {
    size_t length, carried;
  } cases[] = {{0, 0}, {300, 300}, {65535, 65535}, {70000, 65535}};
  for (const Case& c : cases) {
    auto crate = MakeCrate();
    crate->Label = std::string(c.length, 'q');
    auto copy = crate->CaptureSnapshot();
    std::vector<uint8_t> bytes = SaveBytes(*copy);
    TReplCrateSnapshot back;
    TBankStream in(std::make_shared<TBank>(bytes));
    back.Load(in);
    EXPECT_EQ(back.Label.size(), c.carried) << c.length;
    EXPECT_EQ(back.NoNamesake, 7) << "the field after the text still lines up, length " << c.length;
    crate->Dispose();
  }
}

TEST_F(ReplicationTest, ShortCopyFailsToLoadAtEveryCut) {
  const std::vector<uint8_t> full = CrateCopy("abc").v;
  // Each proper prefix is tried, the empty one included, so the cuts fall inside fields as well as
  // between them. A copy that ends cleanly after some field still has to throw, because there are
  // no optional fields at the end.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    TReplCrateSnapshot back;
    TBankStream in(std::make_shared<TBank>(std::vector<uint8_t>(full.begin(), full.begin() + cut)));
    EXPECT_THROW(back.Load(in), TStreamReadException) << cut;
  }
}

// A class without a snapshot class of its own takes the one of its base, as TReplCrateKind does.
// Where there is none at all the type stays null, and that is a valid state for a replicated
// entity.
TEST_F(ReplicationTest, SnapshotClassFoundByNameAndInheritedBySubclasses) {
  EXPECT_EQ(NewObject<TReplCrate>()->SnapshotStateType, &TReplCrateSnapshot::StaticType());
  EXPECT_EQ(NewObject<TReplCrateKind>()->SnapshotStateType, &TReplCrateSnapshot::StaticType());
  EXPECT_EQ(NewObject<TReplPlain>()->SnapshotStateType, nullptr);
  // Made by class name, as clients and map files do.
  auto byName = ObjectCast<TNetworkEntity>(TTypeId::ForName("TReplAvatar")->Create());
  EXPECT_EQ(byName->SnapshotStateType, &TReplAvatarSnapshot::StaticType());
}

// Plays both ends in one process: the server half captures the packet from CreateOnClients, then
// the world is emptied and CreateFromPacket rebuilds the entity from those bytes alone. TReplPlain
// has no snapshot class, yet its position, name and owner must arrive too.
TEST_F(ReplicationTest, CreateOnClientsCarriesTheStateRecordToTheClient) {
  struct Case {
    const char* cls;
    int client;       // -1 everyone
    int ownerID;      // the entity's _clientID
    int expectOwner;  // as it reads on the client
  } cases[] = {{"TReplCrate", -1, -1, -1}, {"TReplCrate", 2, 1, 1}, {"TReplPlain", -1, 3, 3}, {"TReplCrateKind", 0, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    ResetWorldState();
    Sent.clear();
    Server = true;
    NextDynamicID = 40;
    auto e = ObjectCast<TNetworkEntity>(TTypeId::ForName(c.cls)->Create());
    // Id 5 and the counter at 40 are far apart, so the check below can tell a kept id from a newly
    // drawn one. A broadcast draws 40; sending to client 2 or 0 keeps 5, since the others already
    // know the entity by it.
    e->UniqueID = 5;
    e->_clientID = c.ownerID;
    e->X = 64;
    e->Name = "crate-a";
    if (auto crate = ObjectCast<TReplCrate>(e)) crate->Health = 33;
    e->CreateOnClients(c.client);
    // A fresh id for everyone, the same id for one newcomer.
    EXPECT_EQ(e->UniqueID, c.client == -1 ? 40 : 5);
    auto sent = SentWithID(13);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Target, c.client);
    EXPECT_EQ(sent[0].Channel, 0);

    // The client: a fresh world, the packet builds the entity.
    const int uid = e->UniqueID;
    // Without this reset the server's entity would still be listed and the checks could not tell
    // it from the one the packet makes.
    ResetWorldState();
    Server = false;
    auto reader = sent[0].Reader();
    auto made = TNetworkEntity::CreateFromPacket(*reader);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetType().Name(), c.cls);
    EXPECT_EQ(made->UniqueID, uid);
    EXPECT_EQ(made->_clientID, c.expectOwner);
    EXPECT_EQ(made->X, 64);
    EXPECT_EQ(made->Name, "crate-a");
    if (auto crate = ObjectCast<TReplCrate>(made)) {
      EXPECT_EQ(crate->Health, 33);
      EXPECT_EQ(crate->Initialized, 1);
    }
    EXPECT_TRUE(EntityList.Contains(made.get()));
    // The entity takes its id from the packet, so building it must not use up a number from the
    // local counter.
    EXPECT_EQ(NextDynamicID, 1);
    EXPECT_TRUE(reader->Eof());
  }
}

// A packet that cannot be read in full must give null and also take back whatever was already
// built, children included, or half-loaded entities would stay in EntityList.
TEST_F(ReplicationTest, BadCreationPacketsLeaveNothingBehind) {
  auto crate = MakeCrate();
  // Children in the record: a cut after the first leaves no orphan behind.
  for (int i = 0; i < 2; ++i) NewObject<TEntity>()->Parent = crate;
  crate->CreateOnClients(-1);
  const std::vector<uint8_t> good = SentWithID(13).at(0).Bytes;
  ResetWorldState();
  Server = false;

  // Builds a creation packet by hand: a four-byte name length, the class name, then the given
  // bytes as the record.
  auto packet = [](const std::string& cls, const std::vector<uint8_t>& rest) {
    TBytes b;
    b.I32(static_cast<int32_t>(cls.size()));
    b.v.insert(b.v.end(), cls.begin(), cls.end());
    return b.Raw(rest).v;
  };
  std::vector<std::vector<uint8_t>> bad = {
      {},                                           // nothing at all
      packet("TNoSuchClass", {}),                   // unknown class
      packet("TEntity", {0, 0, 0, 0, 0}),           // a class that is not replicated
      packet("TBank", {}),                          // not an entity
      TBytes().I32(-5).v,                           // negative name length
      TBytes().I32(1000000).Raw({'T'}).v,           // name longer than the packet
  };
  // The first cut is one byte past the name length, so it falls inside the class name; the later
  // ones move on through the record in steps of three.
  for (size_t cut = 5; cut < good.size(); cut += 3) bad.emplace_back(good.begin(), good.begin() + cut);
  {
    // The uncut packet has to load first, giving the crate and its two children. Otherwise the cut
    // ones might be refused for a reason that has nothing to do with the cut.
    TBankStream whole(std::make_shared<TBank>(good));
    auto made = TNetworkEntity::CreateFromPacket(whole);
    ASSERT_TRUE(made);
    EXPECT_EQ(EntityList.Count(), 3u);
    ResetWorldState();
  }
  for (const auto& bytes : bad) {
    TBankStream in(std::make_shared<TBank>(bytes));
    EXPECT_EQ(TNetworkEntity::CreateFromPacket(in), nullptr);
    // The world is not reset between packets, so anything one of them leaves behind fails this
    // check.
    EXPECT_EQ(EntityList.Count(), 0u);
  }
}

// ---- interpolation ----

class InterpolationTest : public ReplHostTest {
 protected:
  // Interpolation runs on clients only, hence Server is off. LocalID 1 makes entities whose
  // _clientID is 1 count as this client's own. Tests fill Prev and Next through StateIn and set
  // Delta, the position between them from 0 to 1.
  void SetUp() override {
    ReplHostTest::SetUp();
    Server = false;
    LocalID = 1;
    Prev = NewObject<TWorldSnapshot>();
    Next = NewObject<TWorldSnapshot>();
  }
  // Puts the entity's state into a snapshot.
  template <class S>
  std::shared_ptr<S> StateIn(const WorldSnapshotRef& snap, const NetworkEntityRef& e) {
    // The snapshot shares this copy with the caller, so values a test sets after the call are the
    // ones interpolation sees.
    auto copy = NewObject<S>();
    auto st = NewObject<TEntitySnapshotState>();
    st->Entity = e;
    st->EntitySnapshot = copy;
    snap->States.push_back(st);
    // The state was pushed into the list directly, so the map made from that list has to be
    // brought up to date.
    snap->RebuildStatesMap();
    return copy;
  }
};

// Health, Ammo, Big, Ratio and X blend, while Mode, Lit, Visible and Label jump from the old value
// to the new one at 0.5. Blended integers lose their fraction: at 0.4999 Ammo is 1.4997 and
// becomes 1, and Big is 149.99 and becomes 149.
TEST_F(InterpolationTest, FieldsBlendOrSwitchAtTheMidpoint) {
  auto crate = NewObject<TReplCrate>();
  auto a = StateIn<TReplCrateSnapshot>(Prev, crate);
  auto b = StateIn<TReplCrateSnapshot>(Next, crate);
  a->Health = 0, b->Health = 10;
  a->Ammo = 0, b->Ammo = 3;
  a->Mode = 1, b->Mode = 2;
  a->Lit = 5, b->Lit = 9;
  a->Big = 100, b->Big = 200;
  a->Ratio = 1.0, b->Ratio = 3.0;
  a->Label = "before", b->Label = "after";
  a->X = 0, b->X = 100;
  a->Visible = 0, b->Visible = 1;

  struct Case {
    float t;
    float health;
    int ammo, mode, lit, visible;
    int64_t big;
    double ratio;
    const char* label;
    float x;
  } cases[] = {
      {0.0f, 0.0f, 0, 1, 5, 0, 100, 1.0, "before", 0.0f},
      {0.25f, 2.5f, 0, 1, 5, 0, 125, 1.5, "before", 25.0f},  // 0.75 ammo truncates to 0
      {0.4999f, 4.999f, 1, 1, 5, 0, 149, 1.9998, "before", 49.99f},
      {0.5f, 5.0f, 1, 2, 9, 1, 150, 2.0, "after", 50.0f},     // switch exactly at 0.5
      {1.0f, 10.0f, 3, 2, 9, 1, 200, 3.0, "after", 100.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    Delta = c.t;
    // The result depends on the two copies and Delta, not on what the crate held before, so one
    // crate can serve all cases in turn.
    crate->InterpolateState();
    EXPECT_NEAR(crate->Health, c.health, 1e-3);
    EXPECT_EQ(crate->Ammo, c.ammo);
    EXPECT_EQ(crate->Mode, c.mode);
    EXPECT_EQ(crate->Lit, c.lit);
    EXPECT_EQ(crate->Visible, c.visible);
    EXPECT_EQ(crate->Big, c.big);
    EXPECT_NEAR(crate->Ratio, c.ratio, 1e-3);
    EXPECT_EQ(crate->Label, c.label);
    EXPECT_NEAR(crate->X, c.x, 1e-2);
  }
}

// Both avatars get the same pair of states and differ only in their owner. The local one keeps X
// 500 and direction 4; the other moves to X 50, halfway from 0 to 100, and switches to direction
// 2.
TEST_F(InterpolationTest, RemoteOnlyFieldsStayWithTheOwner) {
  auto mine = NewObject<TReplAvatar>();
  auto theirs = NewObject<TReplAvatar>();
  mine->_clientID = LocalID;
  theirs->_clientID = 2;
  for (const auto& e : {mine, theirs}) {
    e->X = 500;
    e->_direction = 4;
    auto a = StateIn<TReplAvatarSnapshot>(Prev, e);
    auto b = StateIn<TReplAvatarSnapshot>(Next, e);
    a->X = 0, b->X = 100;
    a->_direction = 1, b->_direction = 2;
    a->Health = 10, b->Health = 20;
  }
  Delta = 0.5f;
  mine->InterpolateState();
  theirs->InterpolateState();
  EXPECT_EQ(mine->X, 500);
  EXPECT_EQ(mine->_direction, 4);
  EXPECT_EQ(mine->Health, 15);  // not RemoteOnly: blended on the owner too
  EXPECT_EQ(theirs->X, 50);
  EXPECT_EQ(theirs->_direction, 2);
  EXPECT_EQ(theirs->Health, 15);

  // The same rule when a whole copy is applied (creation, late join).
  TReplAvatarSnapshot copy;
  // A whole copy is applied without blending, so the values arrive as they are, and only the
  // owner's X and direction are held back.
  copy.X = 7;
  copy._direction = 6;
  copy.Health = 99;
  mine->LoadFromSnapshot(copy);
  theirs->LoadFromSnapshot(copy);
  EXPECT_EQ(mine->X, 500);
  EXPECT_EQ(mine->Health, 99);
  EXPECT_EQ(theirs->X, 7);
  EXPECT_EQ(theirs->_direction, 6);
}

TEST_F(InterpolationTest, NothingWithoutBothSnapshotsOrStates) {
  auto crate = NewObject<TReplCrate>();
  crate->Health = 42;
  auto b = StateIn<TReplCrateSnapshot>(Next, crate);
  b->Health = 1;
  // At 1 the newer state would count in full, so a state applied by mistake would turn Health from
  // 42 into 1.
  Delta = 1;
  crate->InterpolateState();  // no state in the previous snapshot
  EXPECT_EQ(crate->Health, 42);
  Prev = nullptr;
  crate->InterpolateState();
  EXPECT_EQ(crate->Health, 42);

  // The server never interpolates; a client does unless switched off.
  StateIn<TReplCrateSnapshot>(Prev = NewObject<TWorldSnapshot>(), crate)->Health = 1;
  // Each condition that stops interpolation is tried alone and undone before the next: being the
  // server, the entity's own switch, then ScriptControlActive. The last call, with none of them
  // set, shows that the states were usable all along.
  Server = true;
  crate->UpdateNetworkState();
  EXPECT_EQ(crate->Health, 42);
  Server = false;
  crate->_doNotInterpolateState = 1;
  crate->UpdateNetworkState();
  EXPECT_EQ(crate->Health, 42);
  crate->_doNotInterpolateState = 0;
  ScriptControlActive = 1;
  crate->UpdateNetworkState();
  EXPECT_EQ(crate->Health, 42);
  ScriptControlActive = 0;
  crate->UpdateNetworkState();
  EXPECT_EQ(crate->Health, 1);
}
