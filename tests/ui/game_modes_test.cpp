// The shipped game modes on the shipped maps, run by a real game state with
// the program's wiring, the staged archive and the game's natives: the wave
// mode's waves on the depot and the objective mode on the vault with its
// map script. Only the clock is a fake one.
#include "MatchFixture.h"
#include "game/Lock.h"
#include "game/LootChest.h"
#include "game/MapExit.h"
#include "game/Fodder.h"
#include "game/Zombie.h"
#include "net/NetworkClient.h"
#include "script/Natives.h"
#include "game/GameMode.h"
#include "game/MessageBox.h"
#include "game/Overlays.h"

using namespace match_fixture;

namespace {

const std::string DEPOT = "pak::Bin\\Maps\\depot.map";
const std::string VAULT = "pak::Bin\\Maps\\vault.map";

class GameModes : public MatchTest {
 protected:
  void Start(bool server) {
    StartEngine(server);
    TVirtualMachine::ClearFunctions();
    RegisterNatives();  // as the program's start-up does
    // The modes are written against the game-rule natives; a build without
    // them cannot run them.
    for (const char* native : {"IsServer", "SetDifficultyCurve", "SetSpawnZombies", "SetObjectiveHudText",
                               "InvokeScriptEvent", "CreateObjective", "SetActiveObjective", "OpenMessageBox",
                               "StartCutscene", "GetClientCount"})
      if (!TVirtualMachine::FindFunction(native)) GTEST_SKIP() << "the native " << native << " is not in this build";
    state = StartState();
  }
  void TearDown() override {
    TNetworkClient::Clients().clear();
    state.reset();
    TVirtualMachine::Processes().clear();
    TVirtualMachine::ClearFunctions();
    MatchTest::TearDown();
  }
  // Update ticks as the engine runs them (the script machine, then the
  // state), and on a client the cut-scene bars' part of each frame.
  void Run(int ms) {
    for (int t = 0; t < ms; t += 16) {
      clock.Advance(16);
      TVirtualMachine::Execute(10);
      state->Update();
      if (!TNetwork::IsServer) RenderCutscene(*state);
    }
  }
  int ModeInt(const char* name) { return state->_gameMode->ScriptThread()->GetVariableInteger(name); }
  // Every zombie in the world but the fodder is put down, as the weapons
  // report it.
  void KillAllZombies() {
    std::vector<EntityRef> zombies;
    EntityList.ForEach([&](const EntityRef& e) {
      if (dynamic_cast<TZombie*>(e.get()) && !dynamic_cast<TFodderZombie*>(e.get())) zombies.push_back(e);
    });
    for (const EntityRef& z : zombies) {
      state->OnZombieKilled(nullptr, z, 0);
      z->Dispose();
    }
  }

  std::shared_ptr<TGameState> state;
};

// Wave 1 starts a little after the first player with its HUD text and the curve's
// caps, releases its quota of zombies and ends when they are all down; the
// next, larger wave follows after the breather.
TEST_F(GameModes, WavesFollowEachOtherOnTheDepot) {
  Start(true);
  if (IsSkipped()) return;
  state->LoadMap(DEPOT);
  ASSERT_TRUE(state->_gameMode && state->_gameMode->ScriptThread()) << "the wave mode runs";
  EXPECT_EQ(ToLower(state->_gameMode->URL), TGameMode::WAVE_SCRIPT);
  Run(1000);
  EXPECT_EQ(ModeInt("Wave"), 0);
  EXPECT_EQ(state->_map->SpawnZombies, 0) << "nothing spawns before the first player";
  state->OnPlayerSpawned(NewObject<TEntity>(), nullptr);  // a first spawn has no reviver
  Run(1000);
  EXPECT_EQ(ModeInt("Wave"), 0);
  EXPECT_EQ(state->_map->SpawnZombies, 0);

  Run(2500);
  ASSERT_EQ(ModeInt("Wave"), 1);
  EXPECT_EQ(state->_map->SpawnZombies, 1);
  EXPECT_EQ(state->_objectiveHudText, "Wave 1 (8 left)");
  const int caps = state->_maximumZombies;
  state->UpdateDifficultyCurve(1);
  EXPECT_EQ(state->_maximumZombies, caps) << "wave 1 runs at curve level 1";

  // The spawners report each zombie they make until the quota is out.
  for (int i = 0; i < 20 && state->_map->SpawnZombies == 1; ++i) state->OnZombieSpawned(NewObject<TZombie>());
  EXPECT_EQ(state->_map->SpawnZombies, 0) << "the wave's quota is out";
  // Fodder is the map's crowd, no part of a wave: one standing about and one
  // parked (a dead one lives on in the pool) neither count nor hold it open.
  auto standing = NewObject<TFodderZombie>();
  standing->_isSpawned = 1;
  NewObject<TFodderZombie>()->Despawn();
  Run(100);
  EXPECT_EQ(ModeInt("Phase"), 1) << "its zombies still walk";
  EXPECT_EQ(ModeInt("Left"), 8);
  KillAllZombies();
  Run(100);
  EXPECT_EQ(ModeInt("Phase"), 2);
  EXPECT_EQ(state->_objectiveHudText, "Wave 1 cleared! Get ready ...");
  // A player who falls in the breather (a client without an avatar) is
  // back when the next wave comes, not left out of it.
  NetworkClientRef fallen = TNetworkClient::Create();
  fallen->_id = 1;
  Run(6200);
  EXPECT_TRUE(fallen->_player) << "the fallen are back for wave 2";
  EXPECT_EQ(ModeInt("Wave"), 2);
  EXPECT_EQ(state->_map->SpawnZombies, 1);
  EXPECT_EQ(state->_objectiveHudText, "Wave 2 (12 left)");
}

// The vault's script declares three objectives; the key, the lock and the
// chest each finish one, and only then does the exit work, which ends the map.
TEST_F(GameModes, TheVaultsObjectivesOpenTheWayOut) {
  Start(true);
  if (IsSkipped()) return;
  state->LoadMap(VAULT);
  ASSERT_TRUE(state->_gameMode && state->_gameMode->ScriptThread());
  EXPECT_EQ(ToLower(state->_gameMode->URL), TGameMode::OBJECTIVE_SCRIPT);
  ASSERT_TRUE(state->_mapScriptThread) << "the map script runs";
  ASSERT_EQ(ObjectiveList.size(), 3u);
  EXPECT_EQ(ObjectiveList[0]->Description, "Find the key");
  EXPECT_EQ(state->_currentObjective, ObjectiveList[0]);
  Run(50);
  auto exit = std::dynamic_pointer_cast<TMapExitTrigger>(TEntity::EntityByName("exit"));
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->Enabled, 0) << "shut until the objectives are done";

  auto someone = NewObject<TEntity>();
  state->InventoryAdd(TEntity::EntityByName("key"), someone);
  EXPECT_EQ(ObjectiveList[0]->Description, "Find the key (done)");
  EXPECT_EQ(state->_currentObjective, ObjectiveList[1]);

  auto lock = std::dynamic_pointer_cast<TLock>(TEntity::EntityByName("lock"));
  ASSERT_TRUE(lock);
  lock->Interact(someone);
  EXPECT_EQ(ObjectiveList[1]->Description, "Open the lock (done)") << "the lock's map script ran";
  EXPECT_EQ(state->_map->SpawnZombies, 1) << "the noise woke the vault";

  auto chest = std::dynamic_pointer_cast<TChest>(TEntity::EntityByName("chest"));
  ASSERT_TRUE(chest);
  chest->Interact(someone);
  EXPECT_EQ(ModeInt("Done"), 3);
  EXPECT_EQ(state->_currentObjective, nullptr);
  Run(50);
  EXPECT_EQ(exit->Enabled, 1);
  exit->Interact(someone);
  EXPECT_EQ(state->_finishingMapFadeOut, 1) << "the map ends at its exit";
}

// On a client the briefing opens the message box inside a cut-scene, which
// ends once the box is read.
TEST_F(GameModes, TheBriefingHoldsTheClientUntilRead) {
  Start(false);
  if (IsSkipped()) return;
  state->LoadMap(VAULT);
  ASSERT_TRUE(state->_mapScriptThread);
  EXPECT_EQ(state->_inCutscene, 1);
  EXPECT_EQ(IsMessageBoxOpen(*state), 1);
  Run(200);
  EXPECT_EQ(state->_inCutscene, 1) << "held while the box is open";
  CloseMessageBox(*state);
  Run(2000);
  EXPECT_EQ(IsMessageBoxOpen(*state), 0);
  EXPECT_EQ(state->_inCutscene, 0);
}

}  // namespace
