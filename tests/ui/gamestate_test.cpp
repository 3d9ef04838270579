/*
 * Runs a TGameState through a match without a network: difficulty, server adverts, script events,
 * map loading and disposal, checkpoints, restarts and the pause menu. A recording host stands
 * between the state and the network game; tests set the clients it reports and read back the
 * adverts, broadcasts and map changes it was asked for. Maps are saved to a bank first and loaded
 * from it. The engine, its configuration and the host must be set before a state is created,
 * because a server state advertises itself in its constructor. Tests that call Update install
 * their state in the engine first.
 */
#include "game/GameState.h"

#include <gtest/gtest.h>

#include "game/GameWorldHost.h"
#include "game/Player.h"
#include "game/SpawnChamber.h"
#include "game/VendingMachine.h"
#include "core/Input.h"
#include "core/Console.h"
#include "actors/AvatarHooks.h"
#include "net/NetworkHooks.h"
#include "world/WorldHost.h"
#include "net/NetworkClient.h"
#include "core/Engine.h"
#include "core/Services.h"
#include "script/VmTestHost.h"
#include "game/GameStateHost.h"
#include "world/EntityList.h"
#include "world/MapFunctions.h"
#include "world/ScoreNotice.h"
#include "net/Profile.h"

namespace {

// A server-side game state with recording hooks and scripts in memory.
class GameStateTest : public VmTest {
 protected:
  std::shared_ptr<TGameEngine> _engine;
  std::vector<TServerAdvert> _adverts;
  int _broadcasts = 0;
  // Answers ClientCount, while _clientViews answers Clients. The two are not kept in step, so a
  // test sets the one that the code it calls reads.
  int _clients = 0;
  std::vector<TGameStateHost::TClientView> _clientViews;
  std::vector<std::string> _mapChanges;
  // The network game and the master server as this test records them.
  struct TRecordingHost : TRealGameStateHost {
    GameStateTest& test;
    explicit TRecordingHost(GameStateTest& t) : test(t) {}
    // Opens no port; the state just gets 1 as its answer.
    int Listen(int) override { return 1; }
    int ClientCount() override { return test._clients; }
    void RegisterServer(const TServerAdvert& a) override { test._adverts.push_back(a); }
    void BroadcastState(TGameState&) override { ++test._broadcasts; }
    std::vector<TClientView> Clients() override { return test._clientViews; }
    void ChangeMap(const std::string& m) override { test._mapChanges.push_back(m); }
    std::string CurrentMapName() override { return "pak::bin\\maps\\hub.map"; }
  } _recording{*this};

  void SetUp() override {
    VmTest::SetUp();
    ResetWorldState();
    ClearObjectives();
    _engine = std::make_shared<TGameEngine>();
    GameEngine = _engine;
    _engine->Config().Game_IsServer = 1;
    _engine->Config().Game_ServerName = "Test server";
    _engine->Config().Game_StartMap = "hub";
    _engine->Config().Game_Port = 23555;
    SetGameStateHost(&_recording);
  }
  // The engine's state is released first, while the engine, the recording host and the services it
  // may use are still set. The globals are reset afterwards, since the host is a member of this
  // fixture and ends with it.
  void TearDown() override {
    if (_engine) _engine->_state.reset();
    GameEngine = nullptr;
    ResetGameStateHost();
    ResetServices();
    ClearObjectives();
    ResetWorldState();
    VmTest::TearDown();
  }
  // A map saved to a bank: one layer and the given entities.
  BankRef SaveMap(const std::function<void(TMap&)>& fill) {
    auto map = NewObject<TMap>();
    map->AddLayer(CreateLayer());
    // Entities that fill creates need not be handed to the map: they join the world on creation,
    // and Save takes them from there.
    fill(*map);
    auto bank = std::make_shared<TBank>();
    TBankStream out(bank);
    std::string error;
    EXPECT_EQ(map->Save(out, &error), 1) << error;
    // Clears the entities just saved, so a later lookup by name can only find what a load brought
    // back.
    ResetWorldState();
    return bank;
  }
  // A state the engine runs, so its Update goes past the state-switch check.
  std::shared_ptr<TGameState> Current() {
    auto state = std::make_shared<TGameState>();
    _engine->_state = state;
    return state;
  }
  // Callers may ignore the result, as the world's list keeps the entity. A group and its
  // exceptions decide which entities a map load removes.
  EntityRef Entity(const std::string& name, const std::string& group = "", const std::string& except = "") {
    auto e = NewObject<TEntity>();
    e->Name = name;
    e->DynamicGroup = group;
    e->ExceptDynamicGroups = except;
    return e;
  }
};

// The expected curves fit level x (clients + 1) / 2: level 2 with 3 clients gives 2 x 4 / 2 = 4,
// and level 1 with none gives 0.5. Above 1 only a tenth of the excess goes into the derived speed,
// so 4 becomes 1 + 0.3 = 1.3; a curve of 0.5 is taken as it is.
TEST_F(GameStateTest, DifficultyCurveFollowsLevelAndPlayers) {
  struct Case {
    int level, clients;
    float curve;
    int zombies, fodder;
    float derived;
  } cases[] = {
      {1, 1, 1.0f, 3, 5, 1.0f},
      {2, 3, 4.0f, 16, 27, 1.3f},
      {10, 4, 25.0f, 30, 35, 3.4f},  // 25 - 24 x 0.9
      {2, 0, 1.0f, 3, 5, 1.0f},  // no client: half the level
      {1, 0, 0.5f, 1, 2, 0.5f},
  };
  // One state serves all rows, from hard back to easy, so each call must work its values out
  // afresh and not build on the last ones.
  TGameState state;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << ", clients " << c.clients);
    _clients = c.clients;
    state.UpdateDifficultyCurve(c.level);
    EXPECT_FLOAT_EQ(state._difficultyCurve, c.curve);
    EXPECT_EQ(state._maximumZombies, c.zombies);
    EXPECT_EQ(state._maximumFodderZombies, c.fodder);
    EXPECT_NEAR(state._difficultyCurveSpeed, c.derived, 1e-5);
    // Health and spawn speed are compared exactly, since they take the same derived value as the
    // speed.
    EXPECT_EQ(state._difficultyCurveHealth, state._difficultyCurveSpeed);
    EXPECT_EQ(state._zombieSpawnSpeedCurve, state._difficultyCurveSpeed);
  }
}

TEST_F(GameStateTest, ServerAdvertisesOnStartCountChangeAndHeartbeat) {
  TGameState state;
  // This advert comes from the constructor alone; no update has run yet.
  ASSERT_EQ(_adverts.size(), 1u);
  EXPECT_EQ(_adverts[0].Name, "Test server");
  EXPECT_EQ(_adverts[0].Map, "hub") << "the start map while none is loaded";
  EXPECT_EQ(_adverts[0].Port, 23555);
  EXPECT_EQ(_adverts[0].MaxPlayers, 4);
  EXPECT_EQ(_adverts[0].Dedicated, 1);
  _clock.Advance(1);
  state.UpdateServerInfo();  // heartbeat due at start
  // Later checks count from here. The clock stands still for the next calls, so an extra advert
  // can only come from a change.
  const size_t afterFirst = _adverts.size();
  state.UpdateServerInfo();
  EXPECT_EQ(_adverts.size(), afterFirst) << "nothing changed";
  _clients = 2;
  state.UpdateServerInfo();
  EXPECT_EQ(_adverts.size(), afterFirst + 1);
  EXPECT_EQ(_adverts.back().Clients, 2);
  // The client count stays at 2, so this advert is due to time alone. One millisecond past the
  // interval avoids depending on how the exact limit is treated.
  _clock.Advance(TGameState::HEARTBEAT_INTERVAL + 1);
  state.UpdateServerInfo();
  EXPECT_EQ(_adverts.size(), afterFirst + 2);
}

// No clients is not reason enough to close: the state must have seen one before. The counts here
// run 0, 0, 1, 0, and only the last step, from 1 to 0, asks the engine to close.
TEST_F(GameStateTest, ServerClosesOnlyAfterAClientCameAndWent) {
  _engine->Config().Game_CloseOnNoClients = 1;
  TGameState state;
  state.UpdateServerInfo();
  state.UpdateServerInfo();  // never had a client: keeps running
  _clients = 1;
  state.UpdateServerInfo();
  EXPECT_EQ(_engine->_close, 0);
  _clients = 0;
  state.UpdateServerInfo();
  // The main loop ends as by SIGTERM, not an exit from within this update.
  EXPECT_EQ(_engine->_close, 1);
}

TEST_F(GameStateTest, FanOutReachesGameModeAndMapScript) {
  _host.Files["pak::maps\\mode.mc"] = "var kills = 0; var ticks = 0;\n"
                                      "function OnZombieKilled(n) { kills = kills + n; }\n"
                                      "function OnTick() { ticks++; Sleep(50); }";
  TGameState state;
  state.ChangeGameMode("pak::maps\\mode.mc");
  EXPECT_EQ(state._gameModeChanged, 1);
  // The map script adds ten times the argument, so the two receivers can be told apart: an event
  // with 2 gives 2 in the mode and 20 here. It has no OnTick, which must not disturb the ticks
  // sent below.
  auto script = TCompiler::CompileString("var kills = 0; function OnZombieKilled(n) { kills = kills + 10 * n; }");
  // No map is loaded in this test, so the process and thread are put in place by hand for the
  // fan-out to find.
  state._mapScriptProcess = TVirtualMachine::CreateProcess(script);
  state._mapScriptThread = state._mapScriptProcess->CreateThread();

  state.InvokeScriptEvent("OnTick");
  state.InvokeScriptEvent("OnTick");  // the first still waits
  state.InvokeScriptEvent("OnZombieKilled", {*TRuntimeValue::CreateInteger(2)});
  TScriptThread& mode = *state._gameMode->ScriptThread();
  EXPECT_EQ(mode.GetVariableInteger("ticks"), 1);
  EXPECT_EQ(mode.GetVariableInteger("kills"), 2) << "delivered beside a waiting tick";
  EXPECT_EQ(state._mapScriptThread->GetVariableInteger("kills"), 20);
}

TEST_F(GameStateTest, DirectorResyncsOnceAndClearsEveryFlag) {
  TGameState state;
  // Cleared by hand, so that the first pass has nothing to resend.
  state._clientStateChanged = 0;
  state.UpdateGameModeAI();
  EXPECT_EQ(_broadcasts, 0);
  auto a = TObjective::Create();
  auto b = TObjective::Create();
  state.UpdateGameModeAI();
  EXPECT_EQ(_broadcasts, 1) << "two changed objectives, one resync";
  EXPECT_EQ(a->Changed, 0);
  EXPECT_EQ(b->Changed, 0);
  state.UpdateGameModeAI();
  EXPECT_EQ(_broadcasts, 1);
  // The flag of b is already 0, so this resync comes from the new current objective itself. No
  // flag has to be set for it.
  state._currentObjective = b;
  state.UpdateGameModeAI();
  EXPECT_EQ(_broadcasts, 2);
  state._inventoryChanged = 1;
  state.UpdateGameModeAI();
  EXPECT_EQ(_broadcasts, 3);
  EXPECT_EQ(state._inventoryChanged, 0);
}

TEST_F(GameStateTest, LoadMapRunsScriptsAndRemovesExclusiveDynamicGroups) {
  _host.Files["pak::maps\\mode.mc"] = "var started = 0; function OnMapStart() { started++; }";
  _host.Files["pak::maps\\map.mc"] = "var started = 0; function OnMapStart() { started++; }";
  auto bank = SaveMap([&](TMap& map) {
    map.GameModeName = "pak::maps\\mode.mc";
    map.ScriptPath = "pak::maps\\map.mc";
    Entity("keep");
    Entity("always", "loner");
    Entity("left", "west", "east");
    Entity("right", "east", "west");
  });
  // The check below accepts either survivor of the exclusive pair, so the load is repeated to give
  // both outcomes a chance. The bank is reused; each run reads it from the start through a new
  // stream.
  for (int run = 0; run < 8; ++run) {
    SCOPED_TRACE(run);
    TGameState state;
    TBankStream in(bank);
    state.LoadMap(in, "PAK::BIN\\MAPS\\yard.map");
    // The map is known by its file name alone; the folder is dropped even when it is written in
    // capitals.
    EXPECT_EQ(state._mapUID, "yard.map");
    ASSERT_EQ(state._map->Layers.size() > 0, true);
    EXPECT_TRUE(TEntity::EntityByName("keep"));
    EXPECT_FALSE(TEntity::EntityByName("always")) << "a group without exceptions is always removed";
    // The negations turn the two pointers into truth values, so this holds only when one entity
    // exists and the other does not.
    EXPECT_NE(!TEntity::EntityByName("left"), !TEntity::EntityByName("right")) << "exactly one of two exclusive groups";
    ASSERT_TRUE(state._gameMode && state._gameMode->ScriptThread());
    EXPECT_EQ(state._gameMode->ScriptThread()->GetVariableInteger("started"), 1);
    ASSERT_TRUE(state._mapScriptThread);
    EXPECT_EQ(state._mapScriptThread->GetVariableInteger("started"), 1);
    EXPECT_EQ(state._clientStateChanged, 1);
    state.DisposeMap();
    // Disposing the map must empty the world, or entities of this run would satisfy the lookups of
    // the next one. The mode goes with the map.
    EXPECT_EQ(EntityList.Count(), 0u);
    EXPECT_FALSE(state._gameMode);
  }
}

// A coin or XP still flying to the score when the map goes (the player
// quits, or the team moves on) is paid, and only once.
TEST_F(GameStateTest, NoticesOnTheirWayToTheScoreArePaidWhenTheMapGoes) {
  TGameEffectsHost effects;
  SetEffectsHost(&effects);
  // The profile is global, so it is set aside and put back at the end. The test's own profile
  // starts without coins, which makes the expected total exactly the notice's 20.
  ProfileRef saved = LocalProfile();
  LocalProfile() = NewObject<TProfile>();
  auto bank = SaveMap([](TMap&) {});
  TGameState state;
  TBankStream in(bank);
  state.LoadMap(in, "pak::bin\\maps\\yard.map");
  CreateScoreNotice(1, 20, 100, 100, 1, nullptr, "", 0, 1);  // this player's coin
  CreateScoreNotice(0, 50, 100, 100, 1, nullptr, "", 0, 1);  // another player's coin
  // The notice is picked out of the world's list, and this pointer keeps it alive after the map is
  // gone, so that it can be settled a second time. A total of 70 would mean that the other
  // player's 50 was paid too, and 40 that this one was paid twice.
  std::shared_ptr<TScoreNotice> mine;
  for (const EntityRef& e : EntityList.Items())
    if (auto n = std::dynamic_pointer_cast<TScoreNotice>(e); n && n->_removeCoins == 1) mine = n;
  ASSERT_TRUE(mine);
  state.DisposeMap();
  EXPECT_EQ(LocalProfile()->Coins(), 20);
  mine->SettleNow();
  EXPECT_EQ(LocalProfile()->Coins(), 20) << "paid twice";
  LocalProfile() = saved;
  ResetEffectsHost();
}

// A map that cannot be read is reported to the caller (the network game,
// which ends the match) and runs nothing of itself: no script, no map start.
TEST_F(GameStateTest, AMapThatCannotBeReadIsReportedAndRunsNothing) {
  auto good = SaveMap([&](TMap& map) { map.ScriptPath = "pak::maps\\missing.mc"; });
  // The second bank begins with the bytes of a real map but stops after twelve. The whole map
  // shows that the failures come from the damage, and that a missing map script does not make a
  // load fail.
  struct Case {
    const char* what;
    BankRef bank;
    bool loaded;
  } cases[] = {
      {"not a map", std::make_shared<TBank>(std::vector<uint8_t>{'n', 'o', 'p', 'e'}), false},
      {"cut short", std::make_shared<TBank>(std::vector<uint8_t>(good->Data().begin(), good->Data().begin() + 12)),
       false},
      {"whole", good, true},
  };
  for (const Case& c : cases) {
    TGameState state;
    TBankStream in(c.bank);
    EXPECT_EQ(state.LoadMap(in, "pak::bin\\maps\\yard.map"), c.loaded) << c.what;
    EXPECT_EQ(state._mapLoadCOunter, c.loaded ? 1 : 0) << c.what << ": the map started";
    // The loading flag must be down on the failing path as well as on the good one.
    EXPECT_EQ(state._loadingMap, 0) << c.what;
  }
}

TEST_F(GameStateTest, MissingMapScriptIsNotFatal) {
  auto bank = SaveMap([&](TMap& map) { map.ScriptPath = "pak::maps\\missing.mc"; });
  TGameState state;
  TBankStream in(bank);
  state.LoadMap(in, "pak::bin\\maps\\yard.map");
  // The load goes on without a script thread and still sets the map's name, so code that uses the
  // thread has to allow for null.
  EXPECT_FALSE(state._mapScriptThread);
  EXPECT_EQ(state._mapUID, "yard.map");
}

// A map begins with the common score it names, also when the team restarts
// it; friendly fire that a script switched on goes back to the start's value.
TEST_F(GameStateTest, AMapStartsWithItsScoreAndTheStartsFriendlyFire) {
  // A negative start score counts as 0.
  struct Case {
    int startScore, expected;
  } cases[] = {{5000, 5000}, {0, 0}, {-70, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startScore);
    auto bank = SaveMap([&](TMap& map) { map.StartScore = c.startScore; });
    _engine->OriginalFriendlyFire = 0;
    _engine->Config().Game_FriendlyFire = 1;  // as a map script leaves it
    TGameState state;
    // A leftover score that matches no expected value. The load must replace it, also when the map
    // asks for 0, and not add to it: 5000, not 5123.
    state._score = 123;
    TBankStream in(bank);
    state.LoadMap(in, "pak::bin\\maps\\yard.map");
    EXPECT_EQ(state._score, c.expected);
    EXPECT_EQ(_engine->Config().Game_FriendlyFire, 0);
    state.DisposeMap();
  }
}

// The views tell the state who is dead and since when, and the chamber then spawns the matching
// TNetworkClient by its ID. Client 1 exists only as a living view; client 2 has both. Type 1 waits
// until nobody lives, type 0 looks at the delay alone.
TEST_F(GameStateTest, CheckpointRespawnsByTypeDelayAndPrice) {
  auto current = Current();
  TGameState& state = *current;
  // A real chamber respawns the real client of the dead player, with the
  // player the program makes, which the world sees as the program shows it
  // (this process no server to it).
  class TAvatarsHost : public TGameWorldHost {
   public:
    bool IsServer() override { return false; }
  } world;
  SetWorldHost(&world);
  TAvatarHooks avatars;
  SetNetworkHooks(&avatars);
  auto chamber = NewObject<TSpawnChamber>();
  chamber->InteractPrice = 0;
  TSpawnChamber::BasePrice = 0;
  auto dead = TNetworkClient::Create();
  dead->_id = 2;
  state._checkpointSpawnChamber = chamber;
  state._score = 100;
  // Lists the IDs of the clients that have a player. None is given one by the test, so an entry
  // here is a spawn by the chamber.
  auto spawned = [&] {
    std::vector<int> ids;
    for (const auto& c : TNetworkClient::Clients())
      if (c->_player) ids.push_back(c->_id);
    return ids;
  };
  // Ages are counted back from this one reading.
  const int now = MilliSecs();
  _clientViews = {{1, true, true, 0}, {2, false, true, now - 3000}};
  state._checkpointSpawnType = 1;
  state.Update();
  EXPECT_TRUE(spawned().empty()) << "type 1 waits while anyone lives";
  state._checkpointSpawnType = 0;
  _clientViews[1].DeadTimer = now - 1000;
  state.Update();
  EXPECT_TRUE(spawned().empty()) << "died less than 2500 ms ago";
  // Exactly 2500 ms is enough, so the limit itself is included; the 1000 ms before was too short.
  _clientViews[1].DeadTimer = now - 2500;
  state.Update();
  EXPECT_EQ(spawned(), std::vector<int>{2});
  EXPECT_EQ(state._score, 100) << "a chamber placed with price 0 revives for free";
  // Players are disposed while their clients still point to them, and then both lists are emptied.
  // These lists and the base price are shared by the process and would carry over into later
  // tests.
  for (const auto& c : TNetworkClient::Clients())
    if (c->_player) c->_player->Dispose();
  TNetworkClient::Clients().clear();
  PlayerList().clear();
  TSpawnChamber::BasePrice = 10000;
  ResetNetworkHooks();
  ResetWorldHost();
  ResetConsoleHost();
}

// A dead client that is gone by the time the checkpoint spawns it pays
// nothing; the one that is there pays once.
TEST_F(GameStateTest, CheckpointTakesItsPriceOnlyForASpawnThatHappened) {
  auto current = Current();
  TGameState& state = *current;
  class TAvatarsHost : public TGameWorldHost {
   public:
    bool IsServer() override { return false; }
  } world;
  SetWorldHost(&world);
  TAvatarHooks avatars;
  SetNetworkHooks(&avatars);
  // The chamber's own tick lowers its price towards the minimum: both 40.
  const int32_t minimum = TSpawnChamber::MinimumPrice;
  TSpawnChamber::BasePrice = TSpawnChamber::MinimumPrice = 40;
  auto chamber = NewObject<TSpawnChamber>();
  chamber->InteractPrice = 40;
  state._checkpointSpawnChamber = chamber;
  state._checkpointSpawnType = 0;
  state._score = 100;
  const int now = MilliSecs();
  // The view still reports client 3 as dead for 3000 ms, long enough to spawn, but no
  // TNetworkClient has that ID yet. The price must therefore be taken after the spawn is known to
  // have worked.
  _clientViews = {{1, true, true, 0}, {3, false, true, now - 3000}};
  state.Update();
  EXPECT_EQ(state._score, 100) << "client 3 has left: no spawn, no price";

  auto back = TNetworkClient::Create();
  back->_id = 3;
  back->_deadTimer = now - 20000;  // long enough that the price is down to its minimum
  state.Update();
  EXPECT_NE(back->_player, nullptr);
  // The chamber's 40 is taken once: 100 - 40 = 60.
  EXPECT_EQ(state._score, 60);
  for (const auto& c : TNetworkClient::Clients())
    if (c->_player) c->_player->Dispose();
  TNetworkClient::Clients().clear();
  PlayerList().clear();
  TSpawnChamber::BasePrice = 10000;
  TSpawnChamber::MinimumPrice = minimum;
  ResetNetworkHooks();
  ResetWorldHost();
  ResetConsoleHost();
}

TEST_F(GameStateTest, WipeRestartNeedsSomeoneWhoSpawned) {
  auto current = Current();
  TGameState& state = *current;
  // With a spawn time of 0 and the clock moved on, the time for spawning is over, so only the
  // state of the clients decides. The state has a map object although none was loaded.
  state._map->SpawnTime = 0;
  _clock.Advance(10);
  _clientViews = {{1, false, false, 0}};
  state.Update();
  EXPECT_EQ(state._newMapLoadTimer, 0) << "a player who never spawned";
  // Only the third field differs from the view before: this dead player has spawned once, so the
  // team counts as wiped out and the restart timer is set.
  _clientViews = {{1, false, true, 0}};
  state.Update();
  EXPECT_NE(state._newMapLoadTimer, 0);
  // The restart waits out the intro delay. It then asks for the current map by the very name the
  // host reports, once.
  _clock.Advance(state._introDelay + 1);
  state.Update();
  EXPECT_EQ(_mapChanges, std::vector<std::string>{"pak::bin\\maps\\hub.map"});
}

TEST_F(GameStateTest, FinishedMapChangesToTheNextOrTheHub) {
  auto current = Current();
  TGameState& state = *current;
  // The folder and extension are removed for the change request, while the case of the name is
  // kept.
  state._map->NextMapPath = "pak::bin\\maps\\Sewers.map";
  state.FinishMap();
  EXPECT_EQ(state._doNotUpdate, 1);
  // Two updates follow one finish, to show that the request is not repeated at each tick.
  state.Update();
  state.Update();
  EXPECT_EQ(_mapChanges, std::vector<std::string>{"Sewers"}) << "once per finish";
  state._map->NextMapPath.clear();
  state.FinishMap();
  state.Update();
  EXPECT_EQ(_mapChanges.back(), "hub") << "a bare name, as for every other next map";
}

}  // namespace

namespace {

// The in-game menu layer: records what the state asks it to show.
class TRecordingLayer : public TStateService {
 public:
  std::vector<std::string> Shown;
  // Keeps only the screen's name, and answers 1 without opening anything.
  int ToggleSubMenu(const TSubMenuRequest& screen, int) override {
    Shown.push_back(screen.Screen);
    return 1;
  }
};

TEST_F(GameStateTest, EscapeClosesAnOpenPanelAndOpensThePauseMenuOnlyWithoutOne) {
  // The fixture sets up a server; the pause menu is tested as a playing client sees it.
  _engine->Config().Game_IsServer = 0;
  _engine->Delta = 1;
  auto layer = std::make_shared<TRecordingLayer>();
  // Pause menu requests go through the services, so the layer sees each one. TearDown resets the
  // services again.
  Services().States = layer;
  auto state = Current();
  state->_chatWindowInvisible = 1;
  ResetInput();
  BindKey(1, "escape");
  auto panel = NewObject<TSodaVendingMachineUI>();
  // The panel opens in steps, and the loop below carries it past the opening state, so that escape
  // meets a fully open panel.
  panel->Open(0, 0, 32, 48, nullptr);
  while (panel->State == TInGameUI::STATE_OPENING) TInGameUI::UpdateActive();

  PressKey("escape");
  HitKey("escape");
  // Input is polled before each Update, so that the state sees the key events of this frame.
  PollInput();
  state->Update();
  EXPECT_EQ(panel->State, TInGameUI::STATE_CLOSING) << "the panel takes escape";
  EXPECT_TRUE(layer->Shown.empty()) << "and no pause menu opens";
  ReleaseKey("escape");
  // The limit of 40 frames makes a panel that does not close fail the check below instead of
  // hanging the test. The key is up by now, so these frames must not open a menu by themselves.
  for (int i = 0; i < 40 && TInGameUI::AnyActive(); ++i) {
    PollInput();
    state->Update();
  }
  EXPECT_FALSE(TInGameUI::AnyActive());
  EXPECT_TRUE(layer->Shown.empty()) << "not even once the panel has gone";

  // The same key again, now without a panel: one request reaches the layer.
  HitKey("escape");
  PollInput();
  state->Update();
  EXPECT_EQ(layer->Shown.size(), 1u) << "without a panel escape pauses";
  ResetInput();
}

}  // namespace
