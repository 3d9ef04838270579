// The client and actor natives through real scripts on a server put
// together as the program does (the natives corpus script actors.mc on the
// shipped hub), a zombie spawned by class at an entity, argument checks,
// and a map restart a script asks for, done by the state's next tick.
#include <gtest/gtest.h>

#include <filesystem>

#include "MatchFixture.h"
#include "game/Door.h"
#include "game/Item.h"
#include "game/Lock.h"
#include "game/Pickup.h"
#include "game/Switch.h"
#include "game/Weapon.h"
#include "game/Zombie.h"
#include "net/GameProfile.h"
#include "net/NetworkClient.h"
#include "net/Profile.h"
#include "platform/Text.h"
#include "script/Compiler.h"
#include "script/Natives.h"
#include "script/VirtualMachine.h"
#include "support/ScriptRun.h"
#include "game/GameMode.h"
#include "game/MapRestart.h"

using namespace match_fixture;

namespace {

namespace fs = std::filesystem;

// Built from the ROTFALL_SOURCE_DIR macro, so the script is read from the source tree and not from
// the staged archive.
const fs::path kCorpus = fs::path(ROTFALL_SOURCE_DIR) / "tests" / "script" / "corpus";

// Runs scripts as the map script of a real server state. Script errors are gathered in a list
// instead of failing the test by themselves, so a test has to look at that list, and the script's
// thread is kept so that its global variables can be read after Main returns.
class ActorNativesTest : public MatchTest {
 protected:
  void SetUp() override {
    StartEngine(true);
    // Functions and processes belong to the whole virtual machine, so leftovers are cleared before
    // the natives are registered. Both the natives and the error handler are in place before the
    // map change, so scripts started by the hub find their functions and their errors are recorded
    // too.
    TVirtualMachine::ClearFunctions();
    TVirtualMachine::Processes().clear();
    RegisterNatives();
    TVirtualMachine::SetErrorHandler([this](TScriptThread&, const TScriptError& e) { errors.push_back(e.what()); });
    state = StartState();
    TNetwork::ChangeMap("hub", "", "", "", "", nullptr);
    ASSERT_EQ(CurrentGameState(), state.get());
  }
  // Nearly everything here is global and would leak into the next test. The script thread goes
  // first, then the processes, and the error handler is removed because it captures this fixture.
  void TearDown() override {
    thread.reset();
    TVirtualMachine::Processes().clear();
    TVirtualMachine::SetErrorHandler(nullptr);
    TVirtualMachine::ClearFunctions();
    ClearObjectives();
    ResetWeapons();
    ResetDefaultWeapon();
    ItemList().clear();
    LocalGameProfile().reset();
    std::fill(std::begin(ProfileSlotEnabled), std::end(ProfileSlotEnabled), 1);
    // The loop walks a copy of the list, so a Dispose that takes its player off the list cannot
    // upset the iteration.
    for (const PlayerRef& p : std::vector<PlayerRef>(PlayerList())) p->Dispose();
    PlayerList().clear();
    state.reset();
    MatchTest::TearDown();
  }
  // Runs Main of the script as the state's map script; what it printed.
  std::string RunMapScript(TCompiledScriptPtr script) {
    // Each call replaces the kept thread, so variables of an earlier script must be read before
    // the next one is run.
    const std::string printed = RunAsMapScript(*state, script);
    thread = state->_mapScriptThread;
    return printed;
  }
  // The id is set by the caller and need not follow the order of creation: the corpus test uses 0
  // and 2, so an index mistaken for an id shows up.
  NetworkClientRef Client(int id, const std::string& name, int score) {
    NetworkClientRef c = TNetworkClient::Create();
    c->_id = id;
    c->_gameProfile = std::make_shared<TGameProfile>();
    c->_gameProfile->Username = name;
    c->_score = score;
    return c;
  }
  // Scripts find the entity through the name given here, with GetEntityByName.
  template <class T>
  std::shared_ptr<T> Placed(const std::string& name, float x = 0, float y = 0) {
    auto e = NewObject<T>();
    e->Name = name;
    e->X = x;
    e->Y = y;
    return e;
  }
  ItemRef Item(int autoBought, int bought, const std::string& group) {
    auto i = std::make_shared<TItem>();
    i->Settings_AutoBought = autoBought;
    i->Bought = bought;
    i->Settings_Usergroup = group;
    ItemList().push_back(i);
    return i;
  }

  std::shared_ptr<TGameState> state;
  TScriptThreadPtr thread;
  // Filled by the error handler with the text of each script error, in the order they were raised.
  std::vector<std::string> errors;
};

TEST_F(ActorNativesTest, CorpusScriptWorksWithClientsPlayersPickupsAndMapObjects) {
  NetworkClientRef ann = Client(0, "Ann", 10);
  NetworkClientRef bob = Client(2, "Bob", 30);
  bob->_deadTimer = 5000;
  TNetwork::LocalClient = bob;
  auto player = NewObject<TPlayer>();
  // Player and client are linked in both directions, by id and by reference, because natives may
  // start from either end.
  player->_clientID = 0;
  player->_client = ann;
  ann->_player = player;
  auto key = Placed<TPickup>("key");
  auto lock = Placed<TLock>("lock");
  lock->_unlocked = 1;
  auto sw = Placed<TSwitch>("switch");
  // The switch starts with both flags set, so the zero checked at the end can only come from the
  // script.
  sw->_used = sw->_active = 1;
  auto door = Placed<TDoor>("door");
  auto marker = Placed<TEntity>("marker", 100, 100);
  marker->CollisionBoxWidth = marker->CollisionBoxHeight = 32;
  marker->LayerIndex = 1;
  auto pistol = std::make_shared<TWeapon>();
  pistol->Settings_Name = "Pistol";
  pistol->Settings_Modifier_Name = "laser";
  pistol->Owner = ann;
  WeaponList().push_back(pistol);
  // The four items mix bought, automatically bought and group-bound ones. The profile's group is
  // spelled DEVELOPER and the item's Developer, so the two match only if case is ignored; admin
  // matches no group of the profile.
  Item(0, 1, "");
  Item(0, 0, "Developer");
  Item(1, 1, "");
  Item(0, 0, "admin");
  LocalGameProfile() = std::make_shared<TGameProfile>();
  LocalGameProfile()->User_Groups = {"DEVELOPER"};

  // The whole output is compared, so a single extra line from a failed check inside the script
  // breaks the test.
  EXPECT_EQ(RunMapScript(TCompiler::Compile((kCorpus / "actors.mc").string())), "Script: actors: all passed\n");
  EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
  // The parameter is put on the thread before the call that takes it. Weapon runs after the output
  // was compared, so its result is read from the script's own failures counter.
  thread->PassParameterObject(pistol);
  thread->Invoke("Weapon", 0);
  EXPECT_EQ(thread->GetVariableInteger("failures"), 0);

  EXPECT_EQ(ann->_score, 50);
  EXPECT_EQ(player->_direction, 5);
  EXPECT_FALSE(key->_pickedUpByPlayer);
  EXPECT_TRUE(state->_inventory.empty());
  // Flags are added up to check several in one line: with values of 0 or 1, a sum of 2 means both
  // are set and a sum of 0 means neither is.
  EXPECT_EQ(state->_inventoryChanged + state->_clientStateChanged, 2);
  EXPECT_EQ(sw->_used + sw->_active, 0);
  EXPECT_EQ(door->_locked + door->_alwaysOpen, 2);
  EXPECT_EQ(DefaultWeaponName(), "Shotgun");
  // Each slot takes one decimal digit, slot 0 the lowest: 1 + 0 * 10 + 1 * 100 = 101 means that
  // only slot 1 was switched off.
  EXPECT_EQ(ProfileSlotEnabled[0] + ProfileSlotEnabled[1] * 10 + ProfileSlotEnabled[2] * 100, 101);
  // The zombie stands by the marker's box and its own, half its width taken
  // twice; then every zombie, the boss too, is killed.
  ASSERT_EQ(ZombieList().size(), 2u);
  ZombieRef z = ZombieList()[0];
  EXPECT_EQ(ZombieList()[1]->GetType().Name(), "TBossType1Zombie");
  EXPECT_EQ(ZombieList()[1]->_dead, 1);
  // The marker's box is 32 wide from x 100, so its middle is 116. For a zombie box of, say, width
  // 20 and offset 2, x becomes 116 - 10 - 2 - 10 = 94.
  EXPECT_FLOAT_EQ(z->X, float(100 + 16 - z->CollisionBoxWidth / 2 - z->CollisionBoxX - z->CollisionBoxWidth / 2));
  EXPECT_FLOAT_EQ(z->Y, float(100 + 16 - z->CollisionBoxHeight / 2 - z->CollisionBoxY - z->CollisionBoxHeight / 2));
  EXPECT_EQ(z->LayerIndex, 1);
  EXPECT_EQ(z->_dead, 1);
}

TEST_F(ActorNativesTest, ArgumentsAreChecked) {
  auto marker = Placed<TEntity>("marker");
  // Each pair holds a statement and a piece of the error it must raise. An object of the wrong
  // class gives the same message as null, the slots -1 and 3 lie just outside the valid 0 to 2,
  // and GetClientByIndex(0) is out of range because this test creates no client.
  const std::pair<const char*, const char*> cases[] = {
      {"SpawnZombieAtEntity(\"NoSuchClass\", GetEntityByName(\"marker\"));", "null parameter (index 0)"},
      {"SpawnZombieAtEntity(\"TEntity\", GetEntityByName(\"marker\"));", "is not a zombie class"},
      {"SpawnZombieAtEntity(\"TPlayer\", GetEntityByName(\"marker\"));", "is not a zombie class"},
      {"SpawnZombieAtEntity(\"TZombie\", null);", "null parameter (index 1)"},
      {"SpawnZombieAtEntity(\"TZombie\");", "Function takes 2 parameters, it recieved 1."},
      {"SetProfileSlotEnabled(3, 1);", "does not exist"},
      {"SetProfileSlotEnabled(-1, 1);", "does not exist"},
      {"GetClientByIndex(0);", "out of range"},
      {"GetClientID(null);", "null parameter (index 0)"},
      {"GetClientScore(GetEntityByName(\"marker\"));", "null parameter (index 0)"},
      {"SetClientScore(null, 1);", "null parameter (index 0)"},
      {"CountClientInventory(null, \"TPickup\");", "null parameter (index 0)"},
      {"AddClientInventoryItem(GetLocalClient(), null);", "null parameter (index 0)"},
      {"RespawnPickup(GetEntityByName(\"marker\"));", "null parameter (index 0)"},
      {"SetPlayerDirection(null, 1);", "null parameter (index 0)"},
      {"IsLockOpen(GetEntityByName(\"marker\"));", "null parameter (index 0)"},
      {"SetSwitchUsed(null, 0);", "null parameter (index 0)"},
      {"SetDoorLocked(GetEntityByName(\"marker\"), 1);", "null parameter (index 0)"},
      {"IsZombieFrozen(GetEntityByName(\"marker\"));", "null parameter (index 0)"},
      {"IsZombieBoss(null);", "null parameter (index 0)"},
      {"GetWeaponName(null);", "null parameter (index 0)"},
      {"GetWeaponOwner(CreateList());", "null parameter (index 0)"},
      {"KillClient(null);", "null parameter (index 0)"},
      {"KillAllZombies(1);", "Function takes 0 parameters, it recieved 1."},
  };
  // A fatal failure inside the helper only returns from the helper; the macro stops the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(ExpectOneErrorEach(cases, errors));
  EXPECT_TRUE(ZombieList().empty()) << "nothing but a zombie class is made";
  // A sum of 3 shows that the two refused slot calls left all three slots enabled.
  EXPECT_EQ(ProfileSlotEnabled[0] + ProfileSlotEnabled[1] + ProfileSlotEnabled[2], 3);
}

// The dedicated server draws no frames: a cut-scene a server script ends is
// over at once, and no message box opens there.
TEST_F(ActorNativesTest, TheServersCutsceneEndsAtOnceAndItOpensNoMessageBox) {
  // The script stores each answer in a global variable at the moment it asks, so the state inside
  // the cut-scene can still be checked after Main has ended.
  auto script = TCompiler::CompileString(
      "var during; var after; var box;\n"
      "function Main() { StartCutscene(); during = InCutscene(); EndCutscene(); after = InCutscene();\n"
      "  OpenMessageBox(\"hello\", -1); box = IsMessageBoxOpen(); }\n");
  RunMapScript(script);
  EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
  EXPECT_EQ(thread->GetVariableInteger("during"), 1);
  EXPECT_EQ(thread->GetVariableInteger("after"), 0);
  EXPECT_EQ(thread->GetVariableInteger("box"), 0);
}

// Reloading the map clears the script machine: the map script that asks is
// still running, so the next tick reloads it.
TEST_F(ActorNativesTest, RestartCurrentMapReloadsTheMapOnTheNextTick) {
  // The marker belongs to the world before the restart, so its Disposed flag tells whether the map
  // was really loaded again.
  auto marker = Placed<TEntity>("marker");
  EXPECT_EQ(RunMapScript(TCompiler::CompileString("function Main() { RestartCurrentMap(); Print(\"still here\"); }")),
            "Script: still here\n");
  EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
  EXPECT_FALSE(marker->Disposed);
  // The native only leaves a request on the state; the script goes on to its Print, and the marker
  // is still alive.
  EXPECT_EQ(MapRestartRequested(*state), 1);
  // The reload clears the script machine, so the fixture lets go of the old thread first.
  thread.reset();
  state->Update();
  EXPECT_EQ(MapRestartRequested(*state), 0);
  EXPECT_TRUE(marker->Disposed) << "the map was loaded again";
  EXPECT_NE(ToLower(state->_mapURL).find("hub"), std::string::npos) << state->_mapURL;
}

}  // namespace
