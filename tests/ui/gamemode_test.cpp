/*
 * Checks a scripted game mode and the objective records by running real scripts and real streams
 * in memory. The fixture puts a script's text into the host's file table, loads it as a TGameMode,
 * and the tests then fire events at it and read its script variables. State is checked by saving
 * to a TBank and loading from the same bank through a second stream. The entity and objective
 * lists are shared by the whole process, so they are emptied before and after a test. The log goes
 * to a real file, which the tests read back for the messages.
 */
#include "game/GameMode.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "core/Log.h"
#include "script/VmTestHost.h"
#include "world/EntityList.h"

namespace {

class GameModeTest : public VmTest {
 protected:
  std::string _dir;
  void SetUp() override {
    VmTest::SetUp();
    ResetWorldState();
    ClearObjectives();
    std::string pattern = (std::filesystem::temp_directory_path() / "rfmode.XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters in place, so pattern holds the real
    // directory name only after this call succeeds.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    _dir = pattern;
    InitializeLog(_dir + "/test.Log");
  }
  // Undoes SetUp in reverse. The log is closed before its directory is deleted, and the base class
  // goes last because the world and scripts were set up on top of it.
  void TearDown() override {
    DeinitializeLog();
    std::filesystem::remove_all(_dir);
    ClearObjectives();
    ResetWorldState();
    VmTest::TearDown();
  }
  // Reads the whole file at every call, so messages logged earlier in the same test are still in
  // the text.
  std::string LogText() {
    std::ifstream in(_dir + "/test.Log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Stores the script under the lower-cased location but loads it by the location as written, so a
  // test may pass mixed case. The returned mode has no script thread when the text does not
  // compile.
  std::shared_ptr<TGameMode> Mode(const std::string& script, const std::string& location = "pak::maps\\mode.mc") {
    _host.Files[ToLower(location)] = script;
    auto mode = std::make_shared<TGameMode>();
    mode->Load(location);
    return mode;
  }
  static std::vector<TRuntimeValue> Ints(std::initializer_list<int> values) {
    std::vector<TRuntimeValue> out;
    for (int v : values) out.push_back(*TRuntimeValue::CreateInteger(v));
    return out;
  }
};

// Only the bare names are mapped, in any case. A value that already looks like a file, even
// "wave.mc", comes back unchanged.
TEST_F(GameModeTest, BuiltInNamesMapWithoutRegardToCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"wave", TGameMode::WAVE_SCRIPT},           {"WAVE", TGameMode::WAVE_SCRIPT},
      {"Wave", TGameMode::WAVE_SCRIPT},           {"objective", TGameMode::OBJECTIVE_SCRIPT},
      {"OBJECTIVE", TGameMode::OBJECTIVE_SCRIPT}, {"wave.mc", "wave.mc"},
      {"pak::maps\\x\\mode.mc", "pak::maps\\x\\mode.mc"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(TGameMode::MapLocation(in), out) << in;
}

TEST_F(GameModeTest, LoadRunsOnInitReadsDescriptionAndDeliversEvents) {
  auto mode = Mode(
      "var Description = \"Hold out\"; var inits = 0; var sum = 0;\n"
      "function OnInit() { inits++; Description = Description + \"!\"; }\n"
      "function OnZombieKilled(a, b) { sum = sum + a * b; }");
  ASSERT_TRUE(mode->ScriptThread());
  EXPECT_EQ(mode->URL, "pak::maps\\mode.mc");
  // The "!" is added by OnInit, so this text shows that the description is read after OnInit has
  // run, not straight after compiling.
  EXPECT_EQ(mode->Description, "Hold out!");
  TScriptThread& t = *mode->ScriptThread();
  EXPECT_EQ(t.GetVariableInteger("inits"), 1);
  // The handler is found although the case differs, and 6 x 7 gives the 42 checked below. The
  // event without a handler must leave no script error behind.
  mode->InvokeScriptEvent("onzombiekilled", Ints({6, 7}));
  mode->InvokeScriptEvent("OnNotHandled", Ints({1}));
  EXPECT_EQ(t.GetVariableInteger("sum"), 42);
  const std::string log = LogText();
  EXPECT_NE(log.find("Compiling game map script 'pak::maps\\mode.mc'."), std::string::npos);
  EXPECT_NE(log.find("Finished compiling in "), std::string::npos);
  EXPECT_TRUE(_errors.empty());
}

TEST_F(GameModeTest, EventsDroppedOnlyWhileTheirOwnHandlerHoldsTheThread) {
  auto mode = Mode(
      "var hits = 0; var other = 0; var ticks = 0;\n"
      "function OnHit() { hits++; Sleep(100); }\n"
      "function OnOther() { other++; }\n"
      "function OnTick() { ticks++; Sleep(100); }");
  TScriptThread& t = *mode->ScriptThread();
  // OnHit counts once and then stops in its Sleep, which leaves the thread paused for the next
  // events.
  mode->InvokeScriptEvent("OnHit", {});
  ASSERT_EQ(t.IsPaused(), 1);
  mode->InvokeScriptEvent("OnHit", {});    // its own handler waits: lost
  mode->InvokeScriptEvent("OnOther", {});  // runs on top of the wait
  EXPECT_EQ(t.GetVariableInteger("hits"), 1);
  EXPECT_EQ(t.GetVariableInteger("other"), 1);
  EXPECT_EQ(t.IsPaused(), 1) << "the wait goes on";
  // Moving the clock by the full 100 ends the sleep, but the handler only finishes when the
  // virtual machine runs again.
  _clock.Advance(100);
  TVirtualMachine::Execute(10);
  ASSERT_EQ(t.IsPaused(), 0);
  mode->InvokeScriptEvent("OnOther", {});
  EXPECT_EQ(t.GetVariableInteger("other"), 2);

  // A tick that waits lets other events through, but not another tick.
  mode->InvokeScriptEvent("OnTick", {});
  ASSERT_EQ(t.IsPaused(), 1);
  mode->InvokeScriptEvent("OnTick", {});
  // OnOther goes from 2 to 3 while ticks stays at 1: the waiting handler blocks its own event and
  // no other.
  mode->InvokeScriptEvent("OnOther", {});
  EXPECT_EQ(t.GetVariableInteger("ticks"), 1);
  EXPECT_EQ(t.GetVariableInteger("other"), 3);
}

TEST_F(GameModeTest, MissingScriptLeavesAModeWithoutEventsOrState) {
  auto mode = std::make_shared<TGameMode>();
  mode->Load("Wave");
  EXPECT_EQ(mode->URL, TGameMode::WAVE_SCRIPT);
  EXPECT_FALSE(mode->ScriptThread());
  EXPECT_EQ(mode->CompileFailed, 0) << "missing is not failed: the match runs without events";
  mode->InvokeScriptEvent("OnTick", {});
  auto bank = std::make_shared<TBank>();
  // Without a script nothing is written, so loading must read nothing either; the empty bank would
  // have no byte to give it.
  TBankStream out(bank);
  mode->SaveState(out);
  EXPECT_EQ(bank->Size(), 0u);
  TBankStream in(bank);
  mode->LoadState(in);
  EXPECT_NE(LogText().find("Unable to compile game mode script 'pak::bin\\config\\game modes\\wave.mc', file dosen't exist."),
            std::string::npos);
}

// A map or a server names the mode: only a script of an archive is taken;
// a disk file, a climb out or another kind of file is refused and logged,
// and the host is never asked for it.
TEST_F(GameModeTest, OnlyArchiveScriptsBecomeTheMode) {
  const char* refused[] = {"/etc/hostname", "pak::/etc/passwd.mc", "pak::maps\\..\\..\\x.mc", "pak::maps\\mode.ini",
                           "C:\\mode.mc", "maps\\mode.mc", "pak::", "pak::c:\\mode.mc"};
  for (const char* location : refused) {
    // The script is present under the refused name, so a refusal cannot be confused with a missing
    // file, which would leave CompileFailed at 0.
    _host.Files[ToLower(location)] = "var Description = \"evil\";";
    auto mode = std::make_shared<TGameMode>();
    mode->Load(location);
    EXPECT_FALSE(mode->ScriptThread()) << location;
    EXPECT_EQ(mode->CompileFailed, 1) << location;
    // The log grows over the loop. The closing quote in the searched text keeps the bare "pak::"
    // from matching the longer locations logged before it.
    EXPECT_NE(LogText().find("Refused game mode script '" + std::string(location) + "'"), std::string::npos) << location;
  }
  // Prefix and extension are accepted in any case.
  EXPECT_TRUE(Mode("var Description = \"fine\";", "PAK::Maps\\Mode.MC")->ScriptThread());
}

TEST_F(GameModeTest, ScriptThatDoesNotCompileLeavesTheMatchWithoutOne) {
  // The location comes from the map or the server: never the end of the program.
  auto mode = Mode("function OnInit( {");
  EXPECT_FALSE(mode->ScriptThread());
  EXPECT_EQ(mode->CompileFailed, 1);
  EXPECT_NO_THROW(mode->InvokeScriptEvent("OnTick", {}));
}

TEST_F(GameModeTest, SyncVariablesTravelToTheSameScriptOnly) {
  const std::string script = "var sync Wave = 3; var sync Label = \"a\"; var sync Ratio = 0.5;\n";
  auto server = Mode(script);
  server->ScriptThread()->SetVariableInteger("Wave", 9);
  server->ScriptThread()->SetVariableString("Label", "boss");
  auto bank = std::make_shared<TBank>();
  TBankStream out(bank);
  server->SaveState(out);
  out.WriteByte(0x5A);  // what follows the record in the block

  // The client loads the same text from another location, so the record is matched by the script's
  // sync variables and not by where the script came from.
  auto client = Mode(script, "pak::maps\\client.mc");
  TBankStream in(bank);
  client->LoadState(in);
  EXPECT_EQ(client->ScriptThread()->GetVariableInteger("Wave"), 9);
  EXPECT_EQ(client->ScriptThread()->GetVariableString("Label"), "boss");
  EXPECT_EQ(in.ReadByte(), 0x5A) << "the reader stops at the record's end";

  // One sync variable named Other does not fit a record of three. The load throws, and Other still
  // has its starting value afterwards.
  auto other = Mode("var sync Other = 1;", "pak::maps\\other.mc");
  TBankStream wrong(bank);
  EXPECT_THROW(other->LoadState(wrong), TStreamReadException);
  EXPECT_EQ(other->ScriptThread()->GetVariableInteger("Other"), 1);
}

TEST_F(GameModeTest, ObjectivesNumberAndTravelWithTheirTargets) {
  auto byId = NewObject<TEntity>();
  byId->UniqueID = 77;
  byId->Name = "generator";
  auto byName = NewObject<TEntity>();
  byName->Name = "gate";
  // Adds an entity only if creating it has not listed it already, so no entity is in the list
  // twice.
  if (!EntityList.Contains(byId.get())) EntityList.Add(byId);
  if (!EntityList.Contains(byName.get())) EntityList.Add(byName);

  auto first = TObjective::Create();
  auto second = TObjective::Create();
  EXPECT_EQ(first->ID, 0);
  EXPECT_EQ(second->ID, 1);
  EXPECT_EQ(first->Changed, 1);
  ASSERT_EQ(ObjectiveList.size(), 2u);

  auto gone = NewObject<TEntity>();
  gone->UniqueID = 500;
  gone->Name = "gone";
  // The pointer keeps the entity alive, so it can still be saved as a target, but a load can no
  // longer find it in the world.
  EntityList.Remove(gone.get());
  second->Description = "Restart the generator";
  // Of these four entries two come back, in their order: the null and the removed entity are lost.
  second->Targets = {byId, nullptr, byName, gone};
  auto bank = std::make_shared<TBank>();
  TBankStream out(bank);
  second->Save(out);

  // Made directly and not through Create, so the copy does not join ObjectiveList, whose size is
  // checked at the end.
  auto copy = std::make_shared<TObjective>();
  TBankStream in(bank);
  copy->Load(in);
  EXPECT_TRUE(in.Eof()) << "the count matches the records written";
  EXPECT_EQ(copy->ID, 1);
  EXPECT_EQ(copy->Description, "Restart the generator");
  ASSERT_EQ(copy->Targets.size(), 2u) << "the target no longer in the world is dropped";
  EXPECT_EQ(copy->Targets[0], byId);
  EXPECT_EQ(copy->Targets[1], byName);

  // Cut short: an error, never a crash.
  bank->Resize(bank->Size() - 3);
  TBankStream cut(bank);
  EXPECT_THROW(std::make_shared<TObjective>()->Load(cut), TStreamReadException);

  first->Dispose();
  ASSERT_EQ(ObjectiveList.size(), 1u);
  EXPECT_EQ(ObjectiveList[0], second);
}

// IDs start at 0, so 256 objectives take 0 to 255 and the next gets 256. The ID is whole in
// memory, but the record's first byte keeps only its low eight bits, and 256 becomes 0. Clearing
// the list also starts the numbering again at 0.
TEST_F(GameModeTest, ObjectiveIdsWrapInTheirByte) {
  for (int i = 0; i < 256; ++i) TObjective::Create();
  auto o = TObjective::Create();
  EXPECT_EQ(o->ID, 256);
  auto bank = std::make_shared<TBank>();
  TBankStream out(bank);
  o->Save(out);
  EXPECT_EQ(bank->PeekByte(0), 0);
  ClearObjectives();
  EXPECT_TRUE(ObjectiveList.empty());
  EXPECT_EQ(TObjective::Create()->ID, 0);
}

}  // namespace
