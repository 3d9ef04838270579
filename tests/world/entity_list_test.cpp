#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <set>

#include "WorldFixture.h"
#include "platform/Random.h"
#include "world/Map.h"

namespace {

// Runs a hook on each update and counts its updates per pass.
class TChurn : public TEntity {
  RF_CLASS(TChurn, TEntity)
 public:
  int Update() override {
    ++Updates;
    if (OnUpdate) OnUpdate(*this);
    return TEntity::Update();
  }
  int Updates = 0;
  std::function<void(TChurn&)> OnUpdate;
  const long Serial = ++Made;  // addresses get reused; serials do not
  static inline long Made = 0;
};

// Keeps at most POOL_SIZE alive: the constructor evicts the oldest.
class TPooled : public TChurn {
  RF_CLASS(TPooled, TChurn)
 public:
  static constexpr size_t POOL_SIZE = 4;
  // Never destroyed: pooled objects still alive at exit leave it then.
  static std::deque<TPooled*>& Pool() {
    static auto* pool = new std::deque<TPooled*>;
    return *pool;
  }
  TPooled() {
    if (Pool().size() >= POOL_SIZE) {
      TPooled* oldest = Pool().front();
      Pool().pop_front();
      oldest->Dispose();
    }
    Pool().push_back(this);
  }
  ~TPooled() override { std::erase(Pool(), this); }
  int Dispose() override {
    std::erase(Pool(), this);
    return TChurn::Dispose();
  }
};

// Gives up on itself while being constructed.
class TStillborn : public TChurn {
  RF_CLASS(TStillborn, TChurn)
 public:
  TStillborn() { Dispose(); }
};

}  // namespace

RF_REGISTER(TChurn) {}
RF_REGISTER(TPooled) {}
RF_REGISTER(TStillborn) {}

namespace {

class EntityListTest : public WorldTest {
 protected:
  void TearDown() override {
    WorldTest::TearDown();
    TPooled::Pool().clear();
  }
  static std::shared_ptr<TChurn> Make() { return NewObject<TChurn>(); }
  static void Pass() {
    EntityList.ForEach([](const EntityRef& e) { e->Update(); });
  }
};

TEST_F(EntityListTest, EntitiesMadeDuringAPassAreUpdatedInThatPass) {
  auto map = NewObject<TMap>();
  auto a = Make();
  std::shared_ptr<TChurn> child;
  a->OnUpdate = [&](TChurn& self) {
    if (!child) {
      child = Make();
      // Made by name, as a map load does.
      ObjectRef byName = TTypeId::ForName("TChurn")->Create();
      ASSERT_TRUE(byName);
    }
  };
  auto b = Make();
  map->Update();
  EXPECT_EQ(a->Updates, 1);
  EXPECT_EQ(b->Updates, 1);
  ASSERT_TRUE(child);
  EXPECT_EQ(child->Updates, 1);
  auto items = EntityList.Items();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[2], child);
  EXPECT_EQ(std::static_pointer_cast<TChurn>(items[3])->Updates, 1) << "the one made by name too";
}

TEST_F(EntityListTest, DisposalDuringAPassSkipsOnlyTheDisposed) {
  auto a = Make(), b = Make(), c = Make(), d = Make();
  std::weak_ptr<TChurn> weakC = c;
  b->OnUpdate = [&](TChurn& self) {
    weakC.lock()->Dispose();  // later in the list
    a->Dispose();     // earlier
    self.Dispose();   // itself, mid-update
  };
  c.reset();  // only the list held it
  Pass();
  EXPECT_TRUE(weakC.expired()) << "destroyed once disposed and unreferenced";
  EXPECT_EQ(a->Updates, 1);
  EXPECT_EQ(b->Updates, 1);
  EXPECT_EQ(d->Updates, 1) << "the entity after a self-disposal is not skipped";
  EXPECT_EQ(EntityList.Items(), std::vector<EntityRef>{d});
  EXPECT_EQ(b->Disposed, 1);
}

TEST_F(EntityListTest, ConstructorsThatDisposeDuringAPass) {
  std::vector<std::shared_ptr<TChurn>> pooled;
  for (int i = 0; i < 4; ++i) pooled.push_back(NewObject<TPooled>());
  auto spawner = Make();
  spawner->OnUpdate = [&](TChurn& self) {
    self.OnUpdate = nullptr;
    NewObject<TPooled>();      // evicts pooled[0], which comes later in the list
    NewObject<TStillborn>();   // never joins
  };
  // Move the spawner to the front by remaking the pool after it.
  for (auto& p : pooled) p->Dispose();
  pooled.clear();
  for (int i = 0; i < 4; ++i) pooled.push_back(NewObject<TPooled>());
  Pass();
  EXPECT_EQ(pooled[0]->Updates, 0);
  EXPECT_EQ(pooled[0]->Disposed, 1);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(pooled[i]->Updates, 1);
  EXPECT_EQ(EntityList.Count(), 5u);  // spawner, three pooled, the new one
  for (const EntityRef& e : EntityList.Items()) EXPECT_FALSE(e->IsA<TStillborn>());
}

TEST_F(EntityListTest, ClearingDuringAPassEndsIt) {
  auto a = Make(), b = Make();
  a->OnUpdate = [&](TChurn&) {
    ResetWorldState();
    Make();  // the next map's first entity
  };
  Pass();
  EXPECT_EQ(b->Updates, 0);
  EXPECT_EQ(EntityList.Count(), 1u);
  EXPECT_FALSE(EntityList.Contains(b.get()));
  b->Update();  // still a valid object
}

TEST_F(EntityListTest, AnEntityMadeWithoutNewObjectLeavesWhenDestroyed) {
  {
    auto plain = std::make_shared<TChurn>();
    EXPECT_TRUE(EntityList.Contains(plain.get()));
    EXPECT_EQ(EntityList.Items().size(), 1u);
  }
  EXPECT_EQ(EntityList.Count(), 0u);
  EXPECT_TRUE(EntityList.Items().empty());
}

TEST_F(EntityListTest, SortingDuringAPassIsRefused) {
  Make();
  EXPECT_THROW(EntityList.ForEach([](const EntityRef&) {
    EntityList.SortStable([](const TEntity&, const TEntity&) { return false; });
  }),
               std::logic_error);
  EXPECT_EQ(EntityList.Count(), 1u);
}

// Thousands of random creations and disposals from inside Update: every
// entity that is live when the pass reaches it is updated exactly once, new
// ones included, and none after its disposal.
TEST_F(EntityListTest, RandomChurnNeverSkipsALiveEntity) {
  TRandom rng(20261214);
  std::vector<std::shared_ptr<TChurn>> model;  // creation order, live only
  std::set<long> disposedThisPass;
  std::map<long, int> updatesThisPass;
  std::function<void(TChurn&)> hook;

  auto add = [&](std::shared_ptr<TChurn> e) {
    if (e->Disposed) return;
    e->OnUpdate = hook;
    model.push_back(std::move(e));
  };
  auto dispose = [&](TChurn* e) {
    if (e->Disposed) return;
    e->Dispose();
    disposedThisPass.insert(e->Serial);
    std::erase_if(model, [&](const auto& m) { return m.get() == e; });
  };
  hook = [&](TChurn& self) {
    EXPECT_EQ(self.Disposed, 0);
    EXPECT_EQ(++updatesThisPass[self.Serial], 1);
    const int ops = rng.Rand(0, 3);
    for (int i = 0; i < ops; ++i) {
      switch (rng.Rand(0, 6)) {
        case 0:
        case 1:
          add(Make());
          break;
        case 2:
          add(std::static_pointer_cast<TChurn>(TTypeId::ForName("TChurn")->Create()));
          break;
        case 3: {
          // Pool constructors evict another pooled entity.
          auto p = NewObject<TPooled>();
          std::erase_if(model, [](const auto& m) { return m->Disposed; });
          add(p);
          break;
        }
        case 4:
          if (!model.empty()) dispose(model[rng.Rand(0, static_cast<int>(model.size()) - 1)].get());
          break;
        case 5:
          dispose(&self);
          break;
        default:
          NewObject<TStillborn>();
          break;
      }
    }
  };
  for (int i = 0; i < 50; ++i) add(Make());

  long total = 0;
  for (int pass = 0; pass < 200; ++pass) {
    std::vector<std::shared_ptr<TChurn>> before = model;
    disposedThisPass.clear();
    updatesThisPass.clear();
    Pass();
    for (const auto& e : before) {
      if (!disposedThisPass.count(e->Serial) && !e->Disposed) {
        EXPECT_EQ(updatesThisPass[e->Serial], 1) << "pass " << pass;
      }
    }
    for (const auto& e : model) {
      EXPECT_EQ(updatesThisPass[e->Serial], 1) << "live after pass " << pass << " but not updated";
    }
    std::vector<EntityRef> expected(model.begin(), model.end());
    ASSERT_EQ(EntityList.Items(), expected) << "pass " << pass;
    total += static_cast<long>(updatesThisPass.size());
    // Keep the population bounded.
    while (model.size() > 300) dispose(model.front().get());
    if (model.size() < 10) {
      for (int i = 0; i < 20; ++i) add(Make());
    }
  }
  EXPECT_GT(total, 5000);
}

}  // namespace
