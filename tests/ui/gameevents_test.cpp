/*
 * Calls the event hooks of a bare TGameState, with no map loaded, and watches both of their
 * outlets. Statistics go through a recording host into a map of sums, while events go to a small
 * map script that notes them in global variables, which the tests read back. The hooks tell the
 * local player from others by the weapon's owner or the client passed in. State, host and script
 * are set up anew for each test, but within a test the notes and sums accumulate.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/Engine.h"
#include "script/VmTestHost.h"
#include "game/GameState.h"
#include "game/GameStateHost.h"
#include "world/EntityList.h"

// A weapon as the hooks see it: an object with an owning client.
class TEventTestWeapon : public TObject {
  RF_CLASS(TEventTestWeapon, TObject)
 public:
  ObjectRef Owner;
};
// The game code does not know this class, so a hook can reach the owner only by its registered
// field name; renaming it here would break the link.
RF_REGISTER(TEventTestWeapon) { t.Field("Owner", &TEventTestWeapon::Owner); }

class TEventTestZombie : public TEntity {
  RF_CLASS(TEventTestZombie, TEntity)
 public:
  int32_t _decapitated = 0;
  int32_t triggered = 0;
  // Counts its calls, so a test can tell one trigger from two. The counter is not registered, as
  // only the tests read it.
  int OnTriggered(const EntityRef&) override { return ++triggered; }
};
// Registered by name for the same reason as the weapon's owner: the damage hook looks for this
// flag on a class it does not know.
RF_REGISTER(TEventTestZombie) { t.Field("_decapitated", &TEventTestZombie::_decapitated); }

namespace {

class GameEventsTest : public VmTest {
 protected:
  std::shared_ptr<TGameEngine> _engine;
  std::shared_ptr<TGameState> _state;
  std::map<std::string, float> _stats;
  // Two plain objects serve as clients, since only their identity is compared.
  ObjectRef _local = std::make_shared<TObject>(), _other = std::make_shared<TObject>();
  // The local profile's statistics and this process's client, as the test keeps them.
  struct TRecordingHost : TRealGameStateHost {
    GameEventsTest& test;
    explicit TRecordingHost(GameEventsTest& t) : test(t) {}
    // The entry comes into being with the first booking, so a count of zero for a name proves that
    // the statistic was never touched.
    void IncStat(const std::string& s, float a) override { test._stats[s] += a; }
    ObjectRef LocalClient() override { return test._local; }
  } _recording{*this};

  // The engine and the host are in place before the state is built, so the state finds both from
  // its construction on.
  void SetUp() override {
    VmTest::SetUp();
    ResetWorldState();
    _engine = std::make_shared<TGameEngine>();
    GameEngine = _engine;
    SetGameStateHost(&_recording);
    _state = std::make_shared<TGameState>();
    // The map script records each event as "name:argument count".
    auto script = TCompiler::CompileString(
        "var seen = \"\"; var count = 0; var kind = 0;\n"
        "function OnZombieKilled(w, z, k) { seen = seen + \"killed;\"; kind = k; }\n"
        "function OnPlayerPickupCoin(c, n) { seen = seen + \"coin;\"; count = n; }\n"
        "function OnBulletPenetration(w, p, l) { seen = seen + \"pen;\"; count = CountList(l); }\n"
        "function OnZombieDamaged(w, d, z, k) { seen = seen + \"damaged;\"; count = d; kind = k; }\n"
        "function BossDoor(source) { seen = seen + \"door;\"; }\n"
        "function OnPlayerSpawn(c, r) { seen = seen + \"spawn;\"; if (r == null) count = 1; else count = 2; }\n");
    ASSERT_TRUE(script);
    // Loading a map would normally fill in these two members. Here they are set directly, and the
    // hooks deliver their events through this thread.
    _state->_mapScriptProcess = TVirtualMachine::CreateProcess(script);
    _state->_mapScriptThread = _state->_mapScriptProcess->CreateThread();
  }
  // The state goes while engine and host still exist. The host is a member of the fixture, so it
  // must be taken out of use before the fixture is destroyed.
  void TearDown() override {
    _state.reset();
    GameEngine = nullptr;
    ResetGameStateHost();
    ResetWorldState();
    VmTest::TearDown();
  }
  std::shared_ptr<TEventTestWeapon> Weapon(const ObjectRef& owner) {
    auto w = std::make_shared<TEventTestWeapon>();
    w->Owner = owner;
    return w;
  }
  // The text grows with every event, so a test that raises several sees them all in order.
  std::string Seen() { return _state->_mapScriptThread->GetVariableString("seen"); }
  int Count() { return _state->_mapScriptThread->GetVariableInteger("count"); }
};

TEST_F(GameEventsTest, StatisticsOnlyForTheLocalPlayerEventsForEveryone) {
  auto zombie = NewObject<TEventTestZombie>();
  _state->OnZombieKilled(Weapon(_other), zombie, 2);
  EXPECT_EQ(Seen(), "killed;");
  EXPECT_EQ(_stats.count("zombie::kill_count"), 0u) << "another player's bullet";
  _state->OnZombieKilled(Weapon(_local), zombie, 2);
  // A weapon without an owner is not taken for the local player's: of the three kills only the
  // second is booked.
  _state->OnZombieKilled(Weapon(nullptr), zombie, 2);
  EXPECT_EQ(_stats["zombie::kill_count"], 1.0f);
  EXPECT_EQ(_state->_mapScriptThread->GetVariableInteger("kind"), 2);

  _state->OnPlayerPickupCoin(_local, 25);
  EXPECT_EQ(_stats["player::coin_pickup_count"], 25.0f);
  EXPECT_EQ(Count(), 25);
  _state->OnPlayerPickupCoin(_other, 5);
  EXPECT_EQ(_stats["player::coin_pickup_count"], 25.0f);
}

// An absent object keeps its place as null, so the handler's count still matches.
TEST_F(GameEventsTest, AnAbsentObjectArrivesAsNull) {
  // The handler stores 1 for a null reviver and 2 for a real one, so the count tells the two calls
  // apart.
  _state->OnPlayerSpawned(_local, nullptr);
  EXPECT_EQ(Seen(), "spawn;");
  EXPECT_EQ(Count(), 1);
  _state->OnPlayerSpawned(_local, _other);
  EXPECT_EQ(Count(), 2);
}

TEST_F(GameEventsTest, PenetrationCountsEachTargetAndPassesThem) {
  std::vector<EntityRef> targets = {NewObject<TEventTestZombie>(), NewObject<TEventTestZombie>(),
                                    NewObject<TEventTestZombie>()};
  _state->OnBulletPenetration(Weapon(_local), NewObject<TEntity>(), targets);
  // One call with three targets adds three to the statistic but raises a single event, which
  // carries the targets as a list.
  EXPECT_EQ(_stats["weapon::penetration_count"], 3.0f);
  EXPECT_EQ(Seen(), "pen;");
  EXPECT_EQ(Count(), 3);
}

TEST_F(GameEventsTest, DamageBooksHeadshotsOfDecapitatedZombiesAndReordersArguments) {
  auto zombie = NewObject<TEventTestZombie>();
  // The hook takes weapon, zombie, kind, damage, while the script handler takes weapon, damage,
  // zombie, kind. Different values for kind and damage, 1 and 7 or 3, make a swap visible.
  _state->OnZombieDamaged(Weapon(_local), zombie, 1, 7.0f);
  EXPECT_EQ(_stats["zombie::damage_amount"], 7.0f);
  EXPECT_EQ(_stats.count("zombie::headshot_count"), 0u);
  // The headshot comes from the zombie's flag at the time of the hit and not from the kind, which
  // is 1 both times.
  zombie->_decapitated = 1;
  _state->OnZombieDamaged(Weapon(_local), zombie, 1, 3.0f);
  EXPECT_EQ(_stats["zombie::headshot_count"], 1.0f);
  EXPECT_EQ(Count(), 3) << "damage second";
  EXPECT_EQ(_state->_mapScriptThread->GetVariableInteger("kind"), 1) << "kind last";
}

TEST_F(GameEventsTest, InventoryKeepsPickupsAndTheirHolder) {
  auto pickup = NewObject<TEntity>();
  auto player = NewObject<TEntity>();
  // Cleared before each step, so that adding and removing are each shown to raise the flag on
  // their own.
  _state->_inventoryChanged = 0;
  _state->InventoryAdd(pickup, player);
  ASSERT_EQ(_state->_inventory.size(), 1u);
  EXPECT_EQ(_state->_inventoryChanged, 1);
  _state->_inventoryChanged = 0;
  _state->InventoryRemove(pickup);
  EXPECT_TRUE(_state->_inventory.empty());
  EXPECT_EQ(_state->_inventoryChanged, 1);
}

TEST_F(GameEventsTest, TriggerEventByScriptPrefixOrByNames) {
  auto door = NewObject<TEventTestZombie>();
  door->Name = "Gate";
  auto lamp = NewObject<TEventTestZombie>();
  lamp->Name = "lamp";
  auto other = NewObject<TEventTestZombie>();
  other->Name = "other";
  // After the prefix comes the name of a function in the map script, which gets the source as its
  // argument; no entity is looked up.
  _state->TriggerEvent("SCRIPT::BossDoor", door);
  EXPECT_EQ(Seen(), "door;");
  // The list is split at semicolons, blanks around a name are dropped, case is ignored and the
  // empty entry is skipped, so the text yields gate, lamp and gate again.
  _state->TriggerEvent(" gate ; LAMP;;gate", nullptr);
  EXPECT_EQ(door->triggered, 2) << "named twice, triggered twice";
  EXPECT_EQ(lamp->triggered, 1);
  EXPECT_EQ(other->triggered, 0);
  // An empty list and an unknown name must simply return; there is nothing to check afterwards but
  // that the test gets past them.
  _state->TriggerEvent("", nullptr);
  _state->TriggerEvent("nobody", nullptr);
}

}  // namespace
