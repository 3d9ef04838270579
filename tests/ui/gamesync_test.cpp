/*
 * Checks the block of match state that a server writes and a client reads: its layout, when it
 * names the game mode, what the client rebuilds from it and how bad blocks are refused. A test
 * saves from one TGameState and usually loads into another. Both live in one process and share the
 * objective list, the entity list and the profile slots, so tests clear or change these between
 * saving and loading to show what the block itself carried. The recording host keeps the clients'
 * scores in a plain map.
 */
#include <gtest/gtest.h>

#include "core/Engine.h"
#include "platform/Text.h"
#include "net/NetworkHooks.h"
#include "net/Profile.h"
#include "script/VmTestHost.h"
#include "game/GameState.h"
#include "game/GameStateHost.h"
#include "world/EntityList.h"

namespace {

class GameSyncTest : public VmTest {
 protected:
  std::shared_ptr<TGameEngine> _engine;
  std::vector<TGameStateHost::TClientView> _clients;
  std::map<int, int> _clientScores;
  int _firstStates = 0;
  // The clients' records and the first state's arrival as this test keeps them.
  struct TRecordingHost : TRealGameStateHost {
    GameSyncTest& test;
    explicit TRecordingHost(GameSyncTest& t) : test(t) {}
    std::vector<TClientView> Clients() override { return test._clients; }
    // Writes two bytes for each client. An ID without a score gets an entry of 0, because
    // operator[] creates it.
    void SaveClientState(int id, TStream& s) override { s.WriteShort(test._clientScores[id]); }
    // For an unknown client this returns false without reading, so its two bytes are still in the
    // stream and the caller has to skip them to reach the next record.
    bool LoadClientState(int id, TStream& s) override {
      if (!test._clientScores.count(id)) return false;
      test._clientScores[id] = s.ReadShort();
      return true;
    }
    void SetFirstStateArrived() override { ++test._firstStates; }
  } _recording{*this};

  void SetUp() override {
    VmTest::SetUp();
    ResetWorldState();
    ClearObjectives();
    _engine = std::make_shared<TGameEngine>();
    GameEngine = _engine;
    SetGameStateHost(&_recording);
    _host.Files["pak::modes\\hold.mc"] = "var sync Wave = 1; var sync Title = \"start\";";
  }
  void TearDown() override {
    GameEngine = nullptr;
    ResetGameStateHost();
    ClearObjectives();
    ResetWorldState();
    VmTest::TearDown();
  }
  // Saving also changes the state: it uses up a pending mode change, so two saves in a row can
  // give different blocks.
  static BankRef Save(TGameState& s, int full, int force) {
    auto bank = std::make_shared<TBank>();
    TBankStream out(bank);
    s.SaveState(out, full, force);
    return bank;
  }
};

// The fourteenth byte, at index 13, is the full flag. A short block ends with it; in a full block
// more data follows.
TEST_F(GameSyncTest, BlockWithoutGameModeIsFourteenBytes) {
  TGameState state;
  EXPECT_EQ(Save(state, 0, 0)->Size(), 14u);
  auto full = Save(state, 1, 0);
  EXPECT_EQ(full->PeekByte(13), 1) << "full flag";
}

TEST_F(GameSyncTest, ModeLocationTravelsOnChangeAndAlwaysOnJoin) {
  TGameState server;
  server.ChangeGameMode("pak::modes\\hold.mc");
  // Byte 5 is 2 when the mode's location is in the block and 1 when only its variables are. The
  // first save after the change sends the location, the next one does not, and force brings it
  // back.
  EXPECT_EQ(Save(server, 0, 0)->PeekByte(5), 2);
  EXPECT_EQ(Save(server, 0, 0)->PeekByte(5), 1);
  EXPECT_EQ(Save(server, 1, 1)->PeekByte(5), 2) << "a joining client gets the location";
}

TEST_F(GameSyncTest, FullBlockCarriesTheMatchToAClient) {
  TGameState server;
  server.ChangeGameMode("pak::modes\\hold.mc");
  server._gameMode->ScriptThread()->SetVariableInteger("Wave", 7);
  server._score = 1200;
  auto pickup = NewObject<TEntity>();
  pickup->UniqueID = 40;
  auto gone = NewObject<TEntity>();
  gone->UniqueID = 41;
  server._inventory = {pickup, gone};
  auto first = TObjective::Create();
  first->Description = "Find the key";
  auto second = TObjective::Create();
  second->Description = "Open the gate";
  second->Targets = {pickup};
  server._currentObjective = second;
  _clients = {{1}, {9}};
  _clientScores = {{1, 300}, {9, 50}};
  // Switched off before saving and on again before loading, so the 0 expected at the end can only
  // come from the block.
  ProfileSlotEnabled[1] = 0;
  auto block = Save(server, 1, 1);
  // Removes the server's mode and objectives after the save, so what the client has later was
  // built from the block. Entity 41 leaves the world too and can no longer be found by its ID.
  server._gameMode.reset();
  ClearObjectives();
  EntityList.Remove(gone.get());

  // The client knows client 1 only and shows 1000 of the score.
  _clientScores = {{1, 0}};
  ProfileSlotEnabled[1] = 1;
  TGameState client;
  client._score = 1000;
  TBankStream in(block);
  client.LoadState(in);
  EXPECT_TRUE(in.Eof()) << "an unknown client's record is consumed";
  // The client does not jump to the server's score. The difference, 1200 - 1000 = 200, is set
  // aside to be added.
  EXPECT_EQ(client._scoreToAdd, 200);
  ASSERT_TRUE(client._gameMode && client._gameMode->ScriptThread());
  EXPECT_EQ(client._gameMode->ScriptThread()->GetVariableInteger("Wave"), 7);
  ASSERT_EQ(client._inventory.size(), 1u) << "a pickup the client lacks is dropped";
  EXPECT_EQ(client._inventory[0], pickup);
  ASSERT_EQ(ObjectiveList.size(), 2u);
  EXPECT_EQ(ObjectiveList[1]->Description, "Open the gate");
  // The current objective travels as a position in the list, here 1, and must point to the rebuilt
  // object at that position.
  EXPECT_EQ(client._currentObjective, ObjectiveList[1]);
  EXPECT_EQ(_clientScores[1], 300);
  EXPECT_EQ(ProfileSlotEnabled[1], 0);
  EXPECT_EQ(_firstStates, 1);
  ProfileSlotEnabled[1] = 1;
}

// A joining client's first block names the mode its own map load already
// runs: that mode goes on (what its map start began stays) and takes the
// server's variables; a block naming another mode starts that one.
TEST_F(GameSyncTest, AJoiningClientKeepsTheModeItRunsAndChangesToAnother) {
  // Declares the same variables as the first mode, so only the location tells the two apart.
  _host.Files["pak::modes\\other.mc"] = "var sync Wave = 1; var sync Title = \"start\";";
  TGameState server;
  server.ChangeGameMode("pak::modes\\hold.mc");
  server._gameMode->ScriptThread()->SetVariableInteger("Wave", 7);
  auto block = Save(server, 0, 1);

  TGameState client;
  client.ChangeGameMode("pak::modes\\hold.mc");
  const auto running = client._gameMode;
  TBankStream in(block);
  client.LoadState(in);
  // The pointer is unchanged, so the running mode was not loaded again; only its variables were
  // replaced.
  EXPECT_EQ(client._gameMode, running);
  EXPECT_EQ(client._gameMode->ScriptThread()->GetVariableInteger("Wave"), 7);

  client.ChangeGameMode("pak::modes\\other.mc");
  TBankStream again(block);
  client.LoadState(again);
  ASSERT_TRUE(client._gameMode);
  EXPECT_EQ(ToLower(client._gameMode->URL), "pak::modes\\hold.mc");
  // A newly started script would have Wave at 1. The 7 shows that the variables are read after the
  // switch.
  EXPECT_EQ(client._gameMode->ScriptThread()->GetVariableInteger("Wave"), 7);
}

// A game mode the server names but this client cannot compile: its sync
// variables cannot be read, so the block is dropped and the next tick takes
// the client back to the menu with the reason; the program goes on.
TEST_F(GameSyncTest, AGameModeTheClientCannotCompileTakesItBackToTheMenu) {
  TGameState server;
  server.ChangeGameMode("pak::modes\\hold.mc");
  auto block = Save(server, 1, 1);
  server._gameMode.reset();
  // Replaced after the block is saved: the server needed the working script, and the client
  // compiles this broken one from the same location.
  _host.Files["pak::modes\\hold.mc"] = "var sync Wave = 1; function OnInit( {";
  struct TMenus : TNetworkMenus {
    std::vector<TNetworkError> errors;
    void ShowError(const TNetworkError& e) override { errors.push_back(e); }
  } menus;
  SetNetworkMenus(&menus);
  auto client = std::make_shared<TGameState>();
  TBankStream in(block);
  EXPECT_THROW(client->LoadState(in), TStreamReadException);
  ASSERT_TRUE(client->_gameMode);
  EXPECT_EQ(client->_gameMode->CompileFailed, 1);
  EXPECT_EQ(client->Update(), 0);
  ASSERT_EQ(menus.errors.size(), 1u);
  EXPECT_EQ(menus.errors[0].Text, "Unable to run the server's game mode 'pak::modes\\hold.mc', disconnected.");
  // The menus object is local to this test, so the global pointer to it is reset before it goes
  // out of scope.
  ResetNetworkMenus();
}

TEST_F(GameSyncTest, CurrentObjectiveOutsideTheListClearsIt) {
  TGameState server;
  TObjective::Create();
  // The block holds one objective, so 0 is the only valid position and 1 is the first one past the
  // end.
  for (int index : {255, 1}) {
    auto block = Save(server, 1, 0);
    // current objective byte: after objectives, before the client count (0 clients)
    block->PokeByte(block->Size() - 2, index);
    TGameState client;
    // Set beforehand, so that clearing it is visible. This also adds a second objective to the
    // shared list; position 1 is out of range only because the load replaces that list with the
    // block's single objective.
    client._currentObjective = TObjective::Create();
    TBankStream in(block);
    client.LoadState(in);
    EXPECT_FALSE(client._currentObjective) << index;
  }
}

TEST_F(GameSyncTest, DamagedBlocksAreRefusedWithoutEndingTheClient) {
  TGameState server;
  server.ChangeGameMode("pak::modes\\hold.mc");
  // Uses up the pending location, so the next block carries the variables alone. A client without
  // a mode has no script to read them into and refuses that block.
  Save(server, 1, 0);
  auto kindOne = Save(server, 1, 0);
  ASSERT_EQ(kindOne->PeekByte(5), 1);
  TGameState client;  // no game mode
  TBankStream in(kindOne);
  EXPECT_THROW(client.LoadState(in), TStreamReadException);

  auto cut = Save(server, 1, 1);
  // A single missing byte at the end is enough for a refusal, and a refused block must not count
  // as the first state.
  cut->Resize(cut->Size() - 1);
  TGameState other;
  TBankStream cutIn(cut);
  EXPECT_THROW(other.LoadState(cutIn), TStreamReadException);
  EXPECT_EQ(_firstStates, 0);
}

}  // namespace
