// One update tick of the map: root entities update, owned or disabled
// replicated ones keep only their network state, the tileset animates.
#include <gtest/gtest.h>

#include "WorldFixture.h"
#include "world/Map.h"

namespace {

// Counts its updates and, as replicated objects do, its network-state updates.
class TTickCounter : public TEntity {
  RF_CLASS(TTickCounter, TEntity)
 public:
  int Updates = 0, NetworkUpdates = 0;
  int Update() override {
    ++Updates;
    return 0;
  }
  int UpdateNetworkState() {
    ++NetworkUpdates;
    return 0;
  }
};
RF_REGISTER(TTickCounter) { t.Method("UpdateNetworkState", &TTickCounter::UpdateNetworkState); }

using MapUpdateTest = WorldTest;

TEST_F(MapUpdateTest, OwnedAndDisabledObjectsKeepOnlyTheirNetworkState) {
  auto map = NewObject<TMap>();
  auto root = NewObject<TTickCounter>(), child = NewObject<TTickCounter>(), off = NewObject<TTickCounter>();
  auto plain = NewObject<TEntity>();
  plain->Enabled = 0;  // neither updated nor replicated: nothing happens
  child->Parent = root;
  off->Enabled = 0;
  map->Update();
  map->Update();
  EXPECT_EQ(root->Updates, 2);
  EXPECT_EQ(root->NetworkUpdates, 0);
  EXPECT_EQ(child->Updates, 0);
  EXPECT_EQ(child->NetworkUpdates, 2);
  EXPECT_EQ(off->Updates, 0);
  EXPECT_EQ(off->NetworkUpdates, 2);
}

TEST_F(MapUpdateTest, TilesetAnimationsStepOnTheGameClock) {
  auto map = NewObject<TMap>();
  map->Tileset = MakeImage(16, 16);
  auto water = TAnimation::Create("water", 4, 7, 100, TAnimation::LOOP);
  map->Tileset->AddAnimation(water);
  map->Update();
  const int first = water->Frame;
  _clock.Advance(101);
  map->Update();
  EXPECT_NE(water->Frame, first);
}

}  // namespace
