// The game-rule natives through real scripts on the game's machine, acting
// on a client's game state: the natives corpus script (rules.mc) and what it
// leaves in the state, and a message box a script opens that the state's own
// tick types out and the player's "interact" closes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "HUDFixture.h"
#include "net/Packet.h"
#include "net/PacketStream.h"
#include "platform/ENetSocket.h"
#include "script/Compiler.h"
#include "script/Natives.h"
#include "script/VirtualMachine.h"
#include "support/ScriptRun.h"
#include "game/GameMode.h"
#include "game/MapRestart.h"
#include "game/MessageBox.h"
#include "game/Overlays.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(ROTFALL_SOURCE_DIR) / "tests" / "script" / "corpus";

class RuleNativesTest : public HUDTest {
 protected:
  void SetUp() override {
    HUDTest::SetUp();
    if (IsSkipped()) return;
    engine = std::make_shared<TGameEngine>();
    GameEngine = engine;
    engine->Delta = 1.0f;  // one tick at the game's rate
    engine->_state = game;
    ClearObjectives();
    TVirtualMachine::ClearFunctions();
    TVirtualMachine::Processes().clear();
    RegisterNatives();
    TVirtualMachine::SetErrorHandler([this](TScriptThread&, const TScriptError& e) { errors.push_back(e.what()); });
  }
  void TearDown() override {
    if (game) {
      game->_mapScriptThread.reset();
      game->_mapScriptProcess.reset();
    }
    TVirtualMachine::Processes().clear();
    TVirtualMachine::SetErrorHandler(nullptr);
    TVirtualMachine::ClearFunctions();
    ClearObjectives();
    if (engine) engine->_state.reset();
    GameEngine = nullptr;
    engine.reset();
    HUDTest::TearDown();
  }
  // Makes the script the state's map script and runs its Main; what it printed.
  std::string RunMapScript(TCompiledScriptPtr script) { return RunAsMapScript(*game, script); }
  int ScriptInt(const std::string& body) {
    auto script = TCompiler::CompileString("var result; function Main() { result = " + body + "; }");
    EXPECT_TRUE(script) << TCompiler::GetError();
    auto process = TVirtualMachine::CreateProcess(script);
    auto thread = process->CreateThread();
    thread->Invoke("Main", 0);
    return thread->GetVariableInteger("result");
  }

  GameEngineRef engine;
  std::vector<std::string> errors;
};

TEST_F(RuleNativesTest, CorpusScriptSetsTheRulesOfTheGameState) {
  auto crate = NewObject<TEntity>();
  crate->Name = "Crate";
  game->_mapURL = "pak::Bin\\Maps\\Big Hall.MAP";
  AddClient(2, true, true);
  AddClient(0, false, true);

  EXPECT_EQ(RunMapScript(TCompiler::Compile((kCorpus / "rules.mc").string())), "Script: rules: all passed\n");
  EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);

  EXPECT_EQ(engine->GetFlag("gate"), "open");
  ASSERT_EQ(ObjectiveList.size(), 2u);
  EXPECT_EQ(ObjectiveList[0]->Description, "Find the key");
  ASSERT_EQ(ObjectiveList[0]->Targets.size(), 1u);
  EXPECT_EQ(ObjectiveList[0]->Targets[0], crate);
  EXPECT_TRUE(ObjectiveList[1]->Targets.empty());
  EXPECT_EQ(game->_currentObjective, ObjectiveList[0]);
  EXPECT_EQ(game->_score, 75);
  EXPECT_EQ(game->_objectiveHudText, "Wave 1");
  EXPECT_FLOAT_EQ(game->_objectiveHudAlpha, 0.5f);
  EXPECT_EQ(game->_showScoreHud + game->_showRemotePlayerStatsHUD + game->_drawPlayerHUD + game->_drawPlayerCompassPips, 0);
  EXPECT_EQ(game->_drawZombieCompassPips, 1);
  EXPECT_EQ(game->_localCompassTarget, crate);
  EXPECT_EQ(engine->Config().Game_FriendlyFire, 1);
  EXPECT_EQ(game->_isPVP + game->_manualSpawning + game->_alwaysRespawn + game->_manualDeathScreen +
                game->_useRandomSpawning + game->_weaponsDisabled + game->_pickupDropsEnabled,
            7);
  const TMap& map = *game->_map;
  EXPECT_EQ(map.NightTime, 1);
  EXPECT_EQ(map.SpawnZombies + map.SpawnFodderZombies + map.SpawnGroundZombies + map.ExploderZombiesEnabled, 0);
  EXPECT_EQ(map.SpawnCeilingZombies, 1);
  // Level 2 with two players: 2 x 1.5; the caps the script set afterwards
  // stand, the fodder one kept within what the curve itself may reach.
  EXPECT_FLOAT_EQ(game->_difficultyCurve, 3.0f);
  EXPECT_EQ(game->_maximumZombies, 12);
  EXPECT_EQ(game->_maximumFodderZombies, TGameState::TOTAL_MAXIMUM_FODDER_ZOMBIES_AT_ONCE);
  EXPECT_EQ(game->_flashingBossName, "The Butcher");
  // The box shows this machine's portrait (its client id).
  EXPECT_EQ(game->_messageBoxState, MESSAGE_BOX_OPENING);
  EXPECT_EQ(HUDState(*game).MessageBoxIcon, 2);
  EXPECT_EQ(HUDState(*game).MessageBoxLines.size(), 2u);
  EXPECT_EQ(game->_inCutscene, 1);
  EXPECT_EQ(game->_cutsceneState, CUTSCENE_STATE_OPENING);

  // An unchanged description leaves the objective unmarked; a new one marks it.
  ObjectiveList[0]->Changed = 0;
  EXPECT_EQ(ScriptInt("0; SetObjectiveDescription(GetActiveObjective(), \"Find the key\")"), 0);
  EXPECT_EQ(ObjectiveList[0]->Changed, 0);
  EXPECT_EQ(ScriptInt("0; SetObjectiveDescription(GetActiveObjective(), \"Use the key\")"), 0);
  EXPECT_EQ(ObjectiveList[0]->Changed, 1);
  EXPECT_EQ(ObjectiveList[0]->Description, "Use the key");
  EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
}

TEST_F(RuleNativesTest, AScriptsMessageBoxRunsOnTheStatesTickUntilThePlayerClosesIt) {
  AddClient(1, true, true);
  auto script = TCompiler::CompileString(
      "var open;\n"
      "function Main() { OpenMessageBox(\"Behind you!~nRun.\", -1); }\n"
      "function OnTick() { open = IsMessageBoxOpen(); }\n");
  RunMapScript(script);
  TScriptThread& thread = *game->_mapScriptThread;
  auto& hud = HUDState(*game);
  EXPECT_EQ(hud.MessageBoxIcon, 1);
  // The state's own tick opens the box and types it out.
  auto tick = [&] {
    game->Update();
    PollInput();
    clock->Advance(16);
  };
  for (int i = 0; i < 200 && !(game->_messageBoxState == MESSAGE_BOX_OPENED &&
                               hud.MessageBoxCharIndex == int(hud.MessageBoxText.size()));
       ++i)
    tick();
  ASSERT_EQ(game->_messageBoxState, MESSAGE_BOX_OPENED);
  EXPECT_EQ(thread.GetVariableInteger("open"), 1);
  HitAction("interact");
  for (int i = 0; i < 40 && game->_messageBoxState != MESSAGE_BOX_CLOSED; ++i) tick();
  EXPECT_EQ(game->_messageBoxState, MESSAGE_BOX_CLOSED);
  tick();
  EXPECT_EQ(thread.GetVariableInteger("open"), 0);
  EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
}

// The box a script opens shows the portrait of the client it names (-1:
// this machine's): the face of that client's colour, which an id beyond the
// four faces of the icon strip has as well.
TEST_F(RuleNativesTest, AScriptsMessageBoxShowsTheNamedClientsFace) {
  struct TCase {
    int localId;
    const char* client;
    int icon;
  } cases[] = {{1, "-1", 1}, {1, "3", 3}, {1, "5", 1}, {6, "-1", 2}, {1, "-4", -1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.client) + " with local id " + std::to_string(c.localId));
    TNetworkClient::Clients().clear();
    AddClient(c.localId, true, true);
    EXPECT_EQ(ScriptInt(std::string("0; OpenMessageBox(\"Hello.\", ") + c.client + ")"), 0);
    EXPECT_EQ(HUDState(*game).MessageBoxIcon, c.icon);
    CloseMessageBox(*game);
  }
  EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
}

// A script's cut-scene: the bars come in over the frames, hide the HUD, and
// go when the script ends it; InCutscene follows.
TEST_F(RuleNativesTest, AScriptsCutsceneFadesInAndOutWithTheFrames) {
  EXPECT_EQ(ScriptInt("0; StartCutscene()"), 0);
  EXPECT_EQ(ScriptInt("InCutscene()"), 1);
  for (int i = 0; i < 25; ++i) RenderCutscene(*game);
  EXPECT_EQ(game->_cutsceneState, CUTSCENE_STATE_OPENED);
  EXPECT_FLOAT_EQ(game->_cutsceneAlpha, 1.0f);
  EXPECT_EQ(ScriptInt("0; EndCutscene()"), 0);
  EXPECT_EQ(ScriptInt("InCutscene()"), 1) << "until the bars are gone";
  for (int i = 0; i < 25; ++i) RenderCutscene(*game);
  EXPECT_EQ(ScriptInt("InCutscene()"), 0);
  EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
}

// A mode that changes the mode while it loads (to itself) stops with a script
// error after a few loads instead of loading for ever.
TEST_F(RuleNativesTest, AModeThatKeepsChangingTheModeStops) {
  // A script of the game's content, as a mode must be.
  const std::string mode = "pak::loop.mc";
  Put("loop.mc", "function OnInit() { SetGameMode(\"pak::loop.mc\"); }\n");
  EXPECT_EQ(ScriptInt("0; SetGameMode(\"" + mode + "\")"), 0);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("keep changing the game mode"), std::string::npos) << errors[0];
  ASSERT_TRUE(game->_gameMode);
  EXPECT_EQ(game->_gameMode->URL, mode);
}

// A client's script speaks only for this client: the line goes to the server
// under the local id whatever sender the script names.
TEST_F(RuleNativesTest, BroadcastChatFromAClientNamesTheLocalClient) {
  ASSERT_EQ(ENet_Initialize(), 1);
  ENetSocketRef listener = ENet_CreateTCPSocket(0, 0);
  ENet_BindSocket(listener, 0);
  ASSERT_EQ(ENet_SocketListen(listener, 0, 0x7f000001), 1);
  const int port = ENet_SocketHostPort(listener);
  ENetSocketRef toServer = ENet_CreateTCPSocket(0, 0);
  ASSERT_EQ(ENet_ConnectSocket(toServer, 0x7f000001, port, 0, 1, 5000), 1);
  ENetSocketRef accepted;
  for (int i = 0; i < 5000 && !accepted; ++i) {
    ENet_UpdateSockets();
    accepted = ENet_SocketAccept(listener, 0);
    if (!accepted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(accepted);
  auto server = TAuxSocketStream::CreateAux(accepted, 1);
  TNetwork::Stream = TAuxSocketStream::CreateAux(toServer, 1);
  AddClient(2, true, false);

  EXPECT_EQ(ScriptInt("IsServer(); BroadcastChat(\"hello\", -1, 3, 0); BroadcastChat(\"again\", 1, -1, 1)"), 0);
  std::vector<PacketRef> got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    ENet_UpdateSockets();
    TNetwork::Stream->Update(0);
    server->Update(0);
    while (PacketRef p = server->PopPacket()) got.push_back(p);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(got.size(), 2u);
  const std::pair<int, const char*> expected[] = {{-1, "hello"}, {1, "again"}};
  for (size_t i = 0; i < 2; ++i) {
    TStream& in = *got[i]->Stream;
    EXPECT_EQ(got[i]->ID, PACKET_CHAT);
    EXPECT_EQ(in.ReadInt(), expected[i].first);
    EXPECT_EQ(in.ReadInt(), 2) << "the local client speaks";
    EXPECT_EQ(ReadPacketText(in, 4), expected[i].second);
  }
  EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
  TNetwork::Reset();
  ENet_CloseSocket(listener);
}

// Without a game state (a script in the menus) the rules do nothing and read
// nothing, and every argument is still checked.
TEST_F(RuleNativesTest, ArgumentsAreCheckedAndTheMenusAreLeftAlone) {
  auto crate = NewObject<TEntity>();
  crate->Name = "crate";
  const std::pair<const char*, const char*> cases[] = {
      {"SetFlag(\"a\", \"b\");", "Function takes 3 parameters, it recieved 2."},
      {"InvokeScriptEvent();", "needs the name of the event"},
      {"OpenMessageBox(\"x\");", "takes 2 or 3 parameters"},
      {"OpenMessageBox(\"x\", 1, 2, 3);", "takes 2 or 3 parameters"},
      {"SetObjectiveDescription(null, \"x\");", "null parameter (index 0)"},
      {"GetObjectiveDescription(GetEntityByName(\"crate\"));", "null parameter (index 0)"},
      {"AddObjectiveTarget(CreateList(), null);", "null parameter (index 0)"},
      {"AddObjectiveTarget(CreateObjective(\"o\"), CreateList());", "null parameter (index 1)"},
      {"RemoveObjectiveTarget(null, GetEntityByName(\"crate\"));", "null parameter (index 0)"},
      {"ClearObjectiveTargets(null);", "null parameter (index 0)"},
      {"SetActiveObjective(GetEntityByName(\"crate\"));", "null parameter (index 0)"},
      {"SetLocalCompassTarget(CreateList());", "null parameter (index 0)"},
      {"SetDifficultyCurve(Log(0));", "argument out of range (index 0)"},
      {"SetMaximumZombies();", "Function takes 1 parameters, it recieved 0."},
      {"StartCutscene(1);", "Function takes 0 parameters, it recieved 1."},
  };
  ASSERT_NO_FATAL_FAILURE(ExpectOneErrorEach(cases, errors));
  // In the menus: nothing to set, nothing to read.
  engine->_state.reset();
  errors.clear();
  EXPECT_EQ(ScriptInt("GetScore() + InCutscene() + IsMessageBoxOpen() + GetSpawnFodderZombies()"), 0);
  EXPECT_EQ(ScriptInt("0; SetScore(5); StartCutscene(); OpenMessageBox(\"x\", -1); SetMaximumZombies(9); RestartCurrentMap()"), 0);
  EXPECT_EQ(game->_score, 0);
  EXPECT_EQ(game->_inCutscene + game->_messageBoxState + MapRestartRequested(*game), 0);
  EXPECT_EQ(game->_maximumZombies, 3);
  EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
}

}  // namespace
