/*
 * Round-trips an entity through an in-memory bank, then feeds the loader broken records. Loaded
 * entities register in EntityList, so the tests count that list to see what a load created or left
 * behind, and reset the world wherever older entities would spoil the count.
 */
#include <gtest/gtest.h>

#include "platform/Stream.h"
#include "world/Entity.h"
#include "world/EntityList.h"
#include "world/MapRecord.h"
#include "world/WorldHost.h"
#include "WorldFixture.h"

namespace {

using EntityRecordTest = WorldTest;

TEST_F(EntityRecordTest, BaseRecordKeepsLowBitsAndChildren) {
  auto parent = NewObject<TEntity>();
  parent->Name = "door";
  parent->X = 12.5f;
  parent->Frame = -1;
  parent->LayerIndex = 256;
  parent->IsSolid = 1;
  parent->BoundingBoxWidth = 20;
  parent->BoundingBoxHeight = 10;
  auto child = NewObject<TEntity>();
  child->Name = "knob";
  child->Parent = parent;

  auto bank = std::make_shared<TBank>();
  TBankStream out(bank);
  parent->Save(out);
  // Empties EntityList, so the two items counted below are exactly the loaded parent and its
  // child.
  ResetWorldState();

  TBankStream in(bank);
  auto loaded = NewObject<TEntity>();
  loaded->Load(in);
  EXPECT_EQ(in.Pos(), in.Size());
  EXPECT_EQ(loaded->Name, "door");
  EXPECT_FLOAT_EQ(loaded->X, 12.5f);
  // Only the low 16 bits of Frame are stored, so -1 returns as 65535; LayerIndex keeps 8 bits, so
  // 256 returns as 0.
  EXPECT_EQ(loaded->Frame, 65535);
  EXPECT_EQ(loaded->LayerIndex, 0);
  EXPECT_EQ(loaded->Collision, 0);
  EXPECT_EQ(loaded->PathBlocker, 1);
  // In the game an empty collision box takes the bounding box's size.
  EXPECT_EQ(loaded->CollisionBoxWidth, 20);
  EXPECT_EQ(loaded->CollisionBoxHeight, 10);
  auto items = EntityList.Items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1]->Name, "knob");
  EXPECT_EQ(items[1]->Parent, loaded);
}

TEST_F(EntityRecordTest, HostileRecordsFailCleanly) {
  struct Case {
    const char* what;
    void (*write)(TStream&);
  };
  const Case cases[] = {
      {"negative text count", [](TStream& s) { s.WriteInt(-5); }},
      {"text past the end", [](TStream& s) { s.WriteInt(1000); }},
      {"unknown child class",
       [](TStream& s) {
         TEntity e;
         auto tmp = std::make_shared<TBank>();
         TBankStream t(tmp);
         e.Save(t);
         // A childless record ends in its four-byte child count. Replacing that with 1 and a class
         // that is no entity makes the loader fail while creating the child.
         s.WriteBytes(tmp->Data().data(), tmp->Size() - 4);
         s.WriteInt(1);
         WriteMapText(s, "TMapLayer");
       }},
  };
  for (const auto& c : cases) {
    auto bank = std::make_shared<TBank>();
    TBankStream out(bank);
    c.write(out);
    TBankStream in(bank);
    auto e = NewObject<TEntity>();
    EXPECT_THROW(e->Load(in), TStreamReadException) << c.what;
    // Only e itself may be listed; a second entry would be a half-loaded child.
    EXPECT_EQ(EntityList.Count(), 1u) << c.what;
    ResetWorldState();
  }
}

TEST_F(EntityRecordTest, CreatesOnlyEntities) {
  EXPECT_EQ(CreateEntityByName("TMapLayer"), nullptr);
  EXPECT_EQ(CreateEntityByName("NoSuchClass"), nullptr);
  auto e = CreateEntityByName("TEntity");
  ASSERT_NE(e, nullptr);
  ResetWorldState();
}

}  // namespace
