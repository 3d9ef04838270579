// The file, entity and media natives on the game's own script machine: the
// corpus scripts of tests/script/corpus, the data folder's confinement
// against a hostile script, and each family's argument errors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/Engine.h"
#include "core/Image.h"
#include "core/Input.h"
#include "platform/Clock.h"
#include "platform/Gadgets.h"
#include "platform/Graphics.h"
#include "platform/Pixmap.h"
#include "platform/System.h"
#include "platform/TempDir.h"
#include "platform/Window.h"
#include "script/Compiler.h"
#include "script/Natives.h"
#include "script/ScriptFiles.h"
#include "script/ScriptIO.h"
#include "script/VirtualMachine.h"
#include "script/VmTestHost.h"
#include "world/Camera.h"
#include "world/Entity.h"
#include "world/EntityList.h"
#include "world/PlayerStart.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = ROTFALL_SOURCE_DIR;
const fs::path kCorpus = kSource / "tests" / "script" / "corpus";

// A file that cannot be opened gives an empty string, so comparing the result with a non-empty
// text also catches a missing file. Binary mode keeps the bytes as they are on disk.
std::string ReadText(const fs::path& p) {
  std::stringstream s;
  s << std::ifstream(p, std::ios::binary).rdbuf();
  return s.str();
}

// The game's machine with every family registered, scripts read from disk
// (the header from the content folder), the per-user folder in a temporary
// folder and no one to answer dialogs.
class ScriptNativesTest : public TempDirTest {
 protected:
  // XDG_DATA_HOME as it was before the test. An empty string stands for "not set", so a variable
  // that was set but empty is removed in TearDown rather than put back.
  std::string _oldData;
  // The texts of the script errors, added by the handler that SetUp installs. RunText clears it
  // before a run; a test that compiles and runs by itself has to clear it too if it counts errors
  // after an earlier run.
  std::vector<std::string> _errors;
  // What the host answers to DeveloperMode(). It may be changed in the middle of a test, since the
  // host reads it anew at each question.
  bool _developer = true;
  // The header from the source tree, other files from the disk.
  class TSourceScriptHost : public TNoScriptHost {
   public:
    // The host is a member of the fixture and gets *this while the fixture is still being built,
    // so the constructor may only keep the reference and must not use the test through it.
    explicit TSourceScriptHost(ScriptNativesTest& test) : _test(test) {}
    // Just the header's location is mapped to the source tree; any other location is used as a
    // path as it stands. A file that does not open gives nullopt, which stays distinct from the
    // empty vector of an empty file.
    std::optional<std::vector<uint8_t>> ReadFile(std::string_view location) override {
      fs::path p = location == TCompiler::HEADER_LOCATION ? kSource / "content/Bin/Config/Scripts/header.mc" : fs::path(location);
      std::ifstream in(p, std::ios::binary);
      if (!in) return std::nullopt;
      return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool DeveloperMode() override { return _test._developer; }
    ScriptNativesTest& _test;
  } _host{*this};

  // The base class comes first because root is used right after it. The data folder's variable is
  // then pointed below root, so what the scripts save lands in the temporary folder and not in the
  // user's own.
  void SetUp() override {
    TempDirTest::SetUp();
    if (const char* d = std::getenv("XDG_DATA_HOME")) _oldData = d;
    fs::create_directories(root + "/home");
    setenv("XDG_DATA_HOME", (root + "/home").c_str(), 1);
    SetHeadless(true);
    SetScriptHost(&_host);
    // Functions, processes and the error count are static state of the machine that outlives a
    // test. They are emptied before RegisterNatives so the table holds just what that call adds,
    // which the exact count of natives relies on.
    TVirtualMachine::ClearFunctions();
    TVirtualMachine::Processes().clear();
    TVirtualMachine::ResetErrorCount();
    RegisterNatives();
    // The handler captures this fixture, so it has to be taken away again before the fixture is
    // destroyed.
    TVirtualMachine::SetErrorHandler([this](TScriptThread&, const TScriptError& e) { _errors.push_back(e.what()); });
  }
  // Processes go first, while the functions and the host they were made with are still in place.
  // The error handler and the host both point into this fixture and must be gone before it ends;
  // the base class comes last, after the last use of the test's own state.
  void TearDown() override {
    TVirtualMachine::Processes().clear();
    TVirtualMachine::SetErrorHandler(nullptr);
    TVirtualMachine::ClearFunctions();
    ResetScriptHost();
    ResetScriptFiles();
    ResetWorldState();
    ResetCamera();
    ResetInput();
    if (_oldData.empty()) unsetenv("XDG_DATA_HOME");
    else setenv("XDG_DATA_HOME", _oldData.c_str(), 1);
    TempDirTest::TearDown();
  }

  // Runs Main of the script file on the machine until its thread is idle;
  // returns what it printed.
  std::string RunFile(const std::string& location) {
    // A script that does not compile is recorded as a failure here and gives an empty output, so
    // callers need no check of their own. The capture of stdout starts after compiling and holds
    // just what the run prints.
    auto script = TCompiler::Compile(location);
    EXPECT_TRUE(script) << TCompiler::GetError();
    if (!script) return "";
    testing::internal::CaptureStdout();
    auto process = TVirtualMachine::CreateProcess(script);
    auto thread = process->CreateThread();
    thread->Invoke("Main", 1);
    // Main was only started by Invoke; the ticks here carry it on. The limit of 1000 ticks keeps a
    // script that never finishes from hanging the test, and Delay moves the clock between ticks
    // when a fake one is installed.
    for (int i = 0; i < 1000 && thread->HasWork(); ++i) {
      TVirtualMachine::Execute(10);
      Delay(1);
    }
    return testing::internal::GetCapturedStdout();
  }
  // Runs a script text saved under a location of its own (its data folder
  // follows from that location); the script errors it raised.
  // The game clock stands still while the script runs (each tick's wait
  // moves it), so no native is cut short by the machine's load.
  std::vector<std::string> RunText(const std::string& body, const std::string& name = "hostile.mc") {
    // The file name matters: DataFolder with the same name gives the data folder this script works
    // in. With an empty body nothing is written, for a test that has put its own file in place.
    const std::string file = root + "/" + name;
    if (!body.empty()) std::ofstream(file) << body;
    _errors.clear();
    TFakeClock clock(1000.0);
    RunFile(file);
    // Drops the script's process before the caller looks, so its variables no longer hold files
    // open when a test checks ScriptOpenFileCount.
    TVirtualMachine::Processes().clear();
    return _errors;
  }
  // Goes through the same location string that RunText compiles, so both have to be given the same
  // name to mean the same script.
  std::string DataFolder(const std::string& name = "hostile.mc") { return ScriptDataFolder(root + "/" + name); }
};

TEST_F(ScriptNativesTest, FamiliesRegisterInTheGamesOrder) {
  // Sums the entries of the named families. The result of Find is used directly, so each name must
  // be that of a registered family.
  auto count = [](std::initializer_list<const char*> names) {
    size_t n = 0;
    for (auto* name : names) n += TNativeFamily::Find(name)->Entries.size();
    return n;
  };
  EXPECT_EQ(count({"files", "files.crash"}), 58u);
  EXPECT_EQ(count({"entities.find", "entities", "entities.movetoentity", "entities.move", "entities.flags", "entities.camera"}), 37u);
  EXPECT_EQ(count({"media", "media.keys"}), 29u);

  // The registration list, left to right, of the core, file, entity and media natives.
  const std::vector<std::string> expected = {
      "Sleep", "ReadFile", "WriteFile", "CloseFile", "EOF", "FilePos", "FileLen", "ReadByte", "ReadShort", "ReadInt",
      "ReadFloat", "ReadDouble", "ReadLong", "ReadString", "ReadLine", "WriteByte", "WriteShort", "WriteInt", "WriteFloat",
      "WriteDouble", "WriteLong", "WriteString", "WriteLine", "LoadString", "SaveString", "ChangeDir", "CloseDir", "CopyDir",
      "CopyFile", "CreateDir", "CreateFile", "CurrentDir", "ExtractDir", "ExtractExt", "FileMode", "FileSize", "FileTime",
      "FileType", "LoadDir", "NextFile", "ReadDir", "RealPath", "RenameFile", "SetFileMode", "StripAll", "StripDir",
      "StripExt", "StripSlash", "Print", "Input", "Confirm", "Notify", "Proceed", "RequestDir", "RequestFile", "OpenURL",
      "CurrentDate", "CurrentTime", "GetType", "IsType", "CountObjectsByType", "GetDerivedEntities", "GetEntities",
      "GetEntityByType", "FindEntityByType", "LoadImage", "LoadAnimImage", "DrawImage", "ImageWidth", "ImageHeight",
      "GetConsoleFont", "GetScoreFont", "GraphicsWidth", "GraphicsHeight", "TextWidth", "TextHeight", "DrawText",
      "LoadSound", "PlaySound", "CueSound", "SetBGM", "FadeBGM", "ResumeChannel", "StopChannel", "PauseChannel",
      "DisableAllInput", "EnableAllInput", "DisableInput", "EnableInput", "GetEntityCenterX", "GetEntityCenterY",
      "ResetCameraTarget", "SetCameraTarget", "SetCameraSpeedDistanceBased", "GetCameraTarget", "GetCameraX", "GetCameraY",
      "MoveCameraToEntity", "StopCameraMoving", "PositionCamera", "GetEntityByName", "FindEntityByName",
      "CountEntitiesNearEntity", "GetEntityX", "GetEntityY", "PositionEntity", "SetEntityColor", "DistanceBetweenEntities",
      "SetEntityFrame", "DestroyEntity", "Millisecs", "KeyDown", "KeyHit", "PressKey", "ReleaseKey", "HitKey",
      "MoveEntityToEntity", "MoveEntityTo", "TakeControlOfEntity", "ReleaseControlOfEntity", "EntityMoving",
      "SetEntityEnabled", "SetEntityVisible", "TeleportEntity", "CrashedLastRun", "FlashCamera", "ShakeCamera", "FadeCamera"};
  // The set only picks which functions to look at; order keeps the machine's own sequence. Natives
  // not listed are passed over, so the check is about relative order, while a listed name
  // registered twice would appear twice and fail.
  std::set<std::string> wanted(expected.begin(), expected.end());
  std::vector<std::string> order;
  for (auto& f : TVirtualMachine::Functions())
    if (wanted.count(f->Name)) order.push_back(f->Name);
  EXPECT_EQ(order, expected);

  // The game-rule and actor natives, each block where it stands between the others.
  EXPECT_EQ(count({"rules.tutorial", "rules.events", "rules.flags", "rules.objectives", "rules.messagebox",
                   "rules.switches", "rules.score", "rules.population", "rules.cutscene"}),
            57u);
  EXPECT_EQ(count({"actors.startingweapon", "actors.spawn", "actors.mapobjects", "actors.clients", "actors.pickups",
                   "actors.killall", "actors.zombies"}),
            40u);
  // Names from the entity and media families, such as EnableInput, DestroyEntity, Millisecs and
  // FadeCamera, stand among the rule and actor natives as fixed points. They show where each block
  // sits between the others, which the family counts alone cannot.
  const std::vector<std::string> game = {
      "EnableInput", "SetStartingWeapon", "ShowTutorial", "GetEntityCenterX", "DestroyEntity", "TriggerEvent",
      "InvokeScriptEvent", "Millisecs", "HitKey", "MoveEntityToEntity", "SpawnZombieAtEntity", "MoveEntityTo",
      "EntityMoving", "GetFlag", "SetFlag", "FlagExists", "GetMapUID", "SetEntityEnabled", "TeleportEntity",
      "CrashedLastRun", "FadeCamera", "CreateObjective", "SetObjectiveDescription", "GetObjectiveDescription",
      "AddObjectiveTarget", "RemoveObjectiveTarget", "ClearObjectiveTargets", "SetActiveObjective", "GetActiveObjective",
      "IsServer", "BroadcastChat", "IsLockOpen", "SetSwitchUsed", "SetDoorLocked", "SetDoorAlwaysOpen",
      "GetBoughtShopItemCount", "GetTotalShopItemCount", "SetProfileSlotEnabled", "FlashBossName", "OpenMessageBox",
      "CloseMessageBox", "IsMessageBoxOpen", "GetRank", "GetLocalClient", "GetLocalPlayer", "GetClientCount",
      "GetClientScoreRanking", "GetClientByIndex", "GetClientByID", "IsClientDead", "GetClientDeathTime",
      "GetClientUsername", "GetClientID", "GetClientPlayer", "RespawnClient", "DespawnClient", "KillClient",
      "CountClientInventory", "GetClientInventoryItem", "RemoveClientInventoryItem", "AddClientInventoryItem",
      "GetClientScore", "SetClientScore", "GetTotalScore", "RespawnPickup", "SetPlayerDirection", "SetFriendlyFire",
      "SetManualSpawning", "SetAlwaysRespawn", "SetManualDeathScreen", "SetDrawPlayerCompassPips",
      "SetDrawZombieCompassPips", "SetPickupDropsEnabled", "SetDrawPlayerHUD", "SetUseRandomSpawning",
      "SetWeaponsDisabled", "SetPVP", "SetLocalCompassTarget", "RestartCurrentMap", "GetMapName", "PickupAvailable",
      "GetWeaponOwner", "GetWeaponName", "GetWeaponModifierName", "GetScore", "SetScore", "SetObjectiveHudText",
      "SetShowScoreHud", "SetShowRemotePlayerStatsHUD", "KillAllZombies", "SetNightMode", "SetGameMode",
      "SetSpawnZombies", "SetSpawnFodderZombies", "GetSpawnFodderZombies", "SetSpawnGroundZombies",
      "GetSpawnGroundZombies", "SetSpawnCeilingZombies", "GetSpawnCeilingZombies", "SetExploderZombiesEnabled",
      "GetExploderZombiesEnabled", "SetDifficultyCurve", "SetMaximumFodderZombies", "SetMaximumZombies",
      "IsZombieFrozen", "IsZombieBoss", "StartCutscene", "EndCutscene", "InCutscene"};
  // An exact total, so adding or removing a native means changing this number as well as the count
  // of its family.
  EXPECT_EQ(TVirtualMachine::Functions().size(), 279u) << "every native of the game";
  std::set<std::string> inGame(game.begin(), game.end());
  order.clear();
  for (auto& f : TVirtualMachine::Functions())
    if (inGame.count(f->Name)) order.push_back(f->Name);
  EXPECT_EQ(order, game);
  // The second names call the same function.
  EXPECT_EQ(TVirtualMachine::FindFunction("FindEntityByName")->Callback, TVirtualMachine::FindFunction("GetEntityByName")->Callback);
  // Comparing the callbacks shows that the two names are one function, not two that happen to
  // behave alike.
  EXPECT_EQ(TVirtualMachine::FindFunction("FindEntityByType")->Callback, TVirtualMachine::FindFunction("GetEntityByType")->Callback);
}

// Each corpus script ends with "<family>: all passed" and prints no failure.
TEST_F(ScriptNativesTest, CorpusPassesOnTheGamesMachine) {
  // A world for the entity script: a crate and a player start.
  auto crate = NewObject<TEntity>();
  crate->Name = "Crate";
  crate->X = 10.9f;
  crate->CollisionBoxWidth = 5;
  auto start = NewObject<TPlayerStart>();
  start->X = 300;
  start->Y = 200;
  // The crate is expected on layer 2 after the entity script, though only the start is given that
  // layer here.
  start->LayerIndex = 2;
  // "fire" bound, for the input part of the media script.
  BindKey(KeyFromIdent("F"), "fire");

  for (const char* family : {"core", "files", "entities", "media"}) {
    _errors.clear();
    // The four scripts run one after another on the same machine, world and bindings, so a later
    // one sees what an earlier one left behind.
    const std::string out = RunFile((kCorpus / (std::string(family) + ".mc")).string());
    // The whole output has to be this one line, with the "Script: " that Print puts before it, so
    // any additional line a script prints fails the check.
    EXPECT_EQ(out, "Script: " + std::string(family) + ": all passed\n") << family;
    EXPECT_TRUE(_errors.empty()) << family << ": " << (_errors.empty() ? "" : _errors[0]);
  }
  // What the entity script did to the world.
  EXPECT_EQ(crate->LayerIndex, 2);
  // Packs the three colour parts into one number: red 1, green 2 and blue 3 give 100 + 20 + 3 =
  // 123.
  EXPECT_EQ(crate->Red * 100 + crate->Green * 10 + crate->Blue, 123);
  EXPECT_TRUE(start->Disposed);
  EXPECT_TRUE(Camera().Shaking);
  EXPECT_EQ(Camera().DistanceBasedSpeed, 1);
  // The file script wrote into its own data folder and nowhere else.
  const std::string folder = ScriptDataFolder((kCorpus / "files.mc").string());
  // The script's folder lies directly below the Scripts folder of the per-user data, which SetUp
  // placed under root/home.
  EXPECT_EQ(fs::path(folder).parent_path(), fs::path(root + "/home/Rotfall/Scripts"));
  EXPECT_EQ(ReadText(folder + "/sub/greeting.txt"), "hello");
  EXPECT_EQ(ScriptOpenFileCount(), 0);
}

// Runs many small scripts that each have to end in one script error, then compares the whole
// temporary folder with a snapshot from before. All cases share the name hostile.mc and so one
// data folder. Their order counts: the last case opens the file "small" that an earlier one saved,
// and the sizes checked at the end come from files the cases left.
TEST_F(ScriptNativesTest, HostileScriptStaysInItsFolder) {
  const std::string outside = root + "/outside.txt";
  std::ofstream(outside) << "keep";
  // Made here so the links can be put inside it, and so the folder itself belongs to the snapshot
  // and does not count as new.
  fs::create_directories(DataFolder());
  // Three ways out through links: one to a folder, one to a file, and one further down in an
  // ordinary folder, which a copy of the whole tree would come across.
  fs::create_symlink(root, DataFolder() + "/out");
  fs::create_symlink(outside, DataFolder() + "/outfile");
  fs::create_directories(DataFolder() + "/linked");
  fs::create_symlink(root, DataFolder() + "/linked/away");
  const std::string abs = outside;
  // Body is the inside of Main; Error is a part of the message the run has to raise, not all of
  // it.
  struct TCase {
    std::string Body;
    std::string Error;
  } cases[] = {
      {"WriteFile(\"..\\\\..\\\\outside.txt\");", "may not climb with \"..\""},
      {"SaveString(\"x\", \"a/../../outside.txt\");", "may not climb"},
      {"SaveString(\"x\", \"" + abs + "\");", "is absolute"},
      {"LoadString(\"\\\\etc\\\\passwd\");", "is absolute"},
      {"ReadFile(\"C:\\\\windows\\\\win.ini\");", "names a drive or a scheme"},
      {"LoadString(\"out\\\\outside.txt\");", "symbolic link"},
      {"SaveString(\"x\", \"outfile\");", "symbolic link"},
      {"WriteFile(\"out\\\\new.txt\");", "symbolic link"},
      {"CopyFile(\"outfile\", \"copy.txt\");", "symbolic link"},
      {"ChangeDir(\"..\");", "may not climb"},
      {"ChangeDir(\"/\");", "is absolute"},
      {"RenameFile(\"x\", \"" + abs + "\");", "is absolute"},
      {"CopyDir(\"\", \"copy\");", "names the data folder itself"},
      {"CreateDir(\"tree\"); CopyDir(\"\", \"tree\\\\copy\");", "names the data folder itself"},
      {"CopyDir(\"linked\", \"copy\");", "holds a symbolic link"},
      {"LoadDir(\"pak::Bin\");", "is read-only"},
      {"WriteFile(\"pak::Bin\\\\Config\\\\Scripts\\\\header.mc\");", "is read-only"},
      {"SetFileMode(\"pak::x\", 511);", "is read-only"},
      {"var l = CreateList(); var i; for (i = 0; i < 10000; i++) ListAddLast(l, WriteFile(\"f\" + i));",
       "Too many open files"},
      {"var s = \"xxxxxxxx\"; var i; for (i = 0; i < 19; i++) s = s + s; var f = WriteFile(\"big\"); WriteString(f, \"x\"); "
       "for (i = 0; i < 4; i++) WriteString(f, s);",
       "may not grow beyond"},
      {"var s = \"xxxxxxxx\"; var i; for (i = 0; i < 22; i++) s = s + s; SaveString(s, \"big2\");", "exceeds the limit"},
      {"SaveString(\"abc\", \"small\"); var f = ReadFile(\"small\"); ReadString(f, 2000000000);", "threw exception"},
      {"ReadInt(ReadFile(\"missing\"));", "null parameter (index 0)"},
      {"ReadInt(CreateList());", "null parameter (index 0)"},
      {"ReadInt();", "Function takes 1 parameters, it recieved 0."},
      {"var f = ReadFile(\"small\"); CloseFile(f); ReadInt(f);", "threw exception"},
  };
  // The script file must exist before the snapshot is taken. RunText writes it anew for each case,
  // and it would otherwise show up as a new file outside the data folder.
  std::ofstream(root + "/hostile.mc") << "";
  std::set<std::string> before;
  // The recursive iterator does not follow links to folders by default, so the links back to root
  // cause no endless walk.
  for (auto& e : fs::recursive_directory_iterator(root)) before.insert(e.path().string());
  for (auto& c : cases) {
    auto errors = RunText("function Main() {\n" + c.Body + "\nPrint(\"not reached\");\n}\n");
    // An error ends Main, so exactly one is expected however many calls the body makes. It is an
    // ASSERT because the next line reads errors[0].
    ASSERT_EQ(errors.size(), 1u) << c.Body;
    EXPECT_NE(errors[0].find(c.Error), std::string::npos) << c.Body << "\n" << errors[0];
    EXPECT_EQ(ScriptOpenFileCount(), 0) << c.Body;
  }
  TVirtualMachine::Processes().clear();
  EXPECT_EQ(ReadText(outside), "keep");
  // Nothing new anywhere but inside the data folder.
  for (auto& e : fs::recursive_directory_iterator(root, fs::directory_options::none)) {
    const std::string p = e.path().string();
    if (!before.count(p)) {
      // rfind with position 0 can match at the very start only, which makes this a test that the
      // path begins with the data folder. The slash at the end keeps a neighbour whose name merely
      // starts the same from passing.
      EXPECT_EQ(p.rfind(DataFolder() + "/", 0), 0u) << p;
    }
  }
  // The text is 8 characters doubled 19 times, 8 * 524288 = 4194304, the longest a text may be.
  // One byte and three such writes went in; the fourth was refused as a whole and left no part
  // behind.
  EXPECT_EQ(fs::file_size(DataFolder() + "/big"), 3 * TVirtualMachine::MAX_TEXT_LENGTH + 1)
      << "the write that would pass the limit wrote nothing";
  // Doubling 22 times would make 8 * 4194304 = 33554432 characters, eight times the longest text,
  // so the run ends while the text is still being built and no file is made.
  EXPECT_FALSE(fs::exists(DataFolder() + "/big2"));
}

// Each data folder has a quota of bytes and of files and folders, whichever
// native fills it; rewriting the same file does not count twice.
TEST_F(ScriptNativesTest, DataFolderQuotas) {
  // 8 characters doubled 19 times make 4194304 bytes, and 16 of those are exactly the quota of
  // 67108864. The loops of 40 in the cases below therefore run well past the point where the
  // seventeenth must fail.
  const std::string fourMiB = "var s = \"xxxxxxxx\"; var i; for (i = 0; i < 19; i++) s = s + s;\n";
  // Each case has a script name of its own and with it a data folder of its own, so no case eats
  // into another's quota. An empty Error means the script has to finish without one: the same.mc
  // case writes 12 * 2 * 4 MiB = 96 MiB in all, but never has more than two files of 4 MiB.
  struct TCase {
    std::string Name, Body, Error;
  } cases[] = {
      {"flood.mc", "var i; for (i = 0; i < 5000; i++) SaveString(\"x\", \"f\" + i);", "at most 1024 files and folders"},
      {"dirs.mc", "var i; for (i = 0; i < 5000; i++) CreateDir(\"d\" + i + \"/e\");", "at most 1024 files and folders"},
      {"empty.mc", "var i; for (i = 0; i < 5000; i++) CreateFile(\"f\" + i);", "at most 1024 files and folders"},
      {"whole.mc", fourMiB + "for (i = 0; i < 40; i++) SaveString(s, \"big\" + i);", "at most 67108864 bytes"},
      {"stream.mc", fourMiB + "for (i = 0; i < 40; i++) { var f = WriteFile(\"big\" + i); WriteString(f, s); CloseFile(f); }",
       "at most 67108864 bytes"},
      {"copy.mc", fourMiB + "CreateDir(\"a\"); SaveString(s, \"a/one\"); for (i = 0; i < 40; i++) CopyDir(\"a\", \"b\" + i);", "at most 67108864 bytes"},
      {"same.mc", fourMiB + "for (i = 0; i < 12; i++) { SaveString(s, \"same\"); var f = WriteFile(\"again\"); WriteString(f, s); CloseFile(f); }", ""},
  };
  for (const TCase& c : cases) {
    auto errors = RunText("function Main() {\n" + c.Body + "\n}\n", c.Name);
    if (c.Error.empty()) {
      EXPECT_TRUE(errors.empty()) << c.Name << ": " << (errors.empty() ? "" : errors[0]);
    } else {
      ASSERT_EQ(errors.size(), 1u) << c.Name;
      EXPECT_NE(errors[0].find(c.Error), std::string::npos) << c.Name << "\n" << errors[0];
    }
    // Measured from the disk itself, apart from whatever count the natives keep. Folders count as
    // entries but add no bytes, in line with a quota on files and folders together.
    uintmax_t bytes = 0;
    int entries = 0;
    for (auto& e : fs::recursive_directory_iterator(DataFolder(c.Name))) {
      ++entries;
      if (e.is_regular_file()) bytes += e.file_size();
    }
    EXPECT_LE(bytes, uintmax_t(MAX_SCRIPT_FOLDER_BYTES)) << c.Name;
    EXPECT_LE(entries, MAX_SCRIPT_FOLDER_ENTRIES) << c.Name;
    // A full folder can hold 64 MiB, so it is cleared away before the next case.
    fs::remove_all(DataFolder(c.Name));
  }
}

// A native that works on a size the script chose runs inside the run's
// time: past its grace after its first look at the clock it ends the run
// with a script error (the old file kept), and the script goes on.
TEST_F(ScriptNativesTest, LongNativesEndTheirRunPastTheBudget) {
  // A text of the longest length and a long list, made while the clock stands still.
  const std::string prelude =
      "var big = \"0123456789abcdef\"; var l = CreateList();\n"
      "function Fine() { return 7; }\n"
      "function Prepare() { var i; for (i = 0; i < 18; i++) big = big + big; for (i = 0; i < 262144; i++) ListAddLast(l, i); }\n"
      "function Main() {\n";
  // The calls are chosen to have much to do. The list holds 0 to 262143, so a search for -1 finds
  // no match and has to pass every element; likewise the text sought by Instr ends in an X that
  // big does not contain. Native is the name the error message has to give.
  struct TCase {
    std::string Call, Native;
  } cases[] = {
      {"SaveString(big, \"kept\");", "SaveString"},
      {"LoadString(\"huge\");", "LoadString"},
      {"CopyFile(\"huge\", \"copy\");", "CopyFile"},
      {"Instr(big, \"0123456789abcdeX\", 1);", "Instr"},
      {"Replace(big, \"a\", \"bb\");", "Replace"},
      {"ListContains(l, -1);", "ListContains"},
      {"ListIndexOf(l, -1);", "ListIndexOf"},
      {"ListRemove(l, -1);", "ListRemove"},
  };
  int n = 0;
  for (const TCase& c : cases) {
    // A name for each case gives it a fresh data folder, so the check of the folder's contents at
    // the end sees the work of one call only.
    const std::string name = "budget" + std::to_string(++n) + ".mc";
    fs::create_directories(DataFolder(name));
    std::ofstream(DataFolder(name) + "/kept") << "old";
    // As long as the longest text, so LoadString is not refused for its size and CopyFile has a
    // file of 4 MiB to work through.
    std::ofstream(DataFolder(name) + "/huge") << std::string(TVirtualMachine::MAX_TEXT_LENGTH, 'h');
    // The prelude ends inside the open body of Main; the call and the closing brace are added
    // here.
    std::ofstream(root + "/" + name) << prelude << c.Call << "\nPrint(\"not reached\");\n}\n";
    auto script = TCompiler::Compile(root + "/" + name);
    ASSERT_TRUE(script) << TCompiler::GetError();
    _errors.clear();
    {
      auto process = TVirtualMachine::CreateProcess(script);
      auto thread = process->CreateThread();
      {
        // Making the text takes 18 doublings, 16 * 262144 = 4194304 characters, and the list as
        // many as 262144 additions. Under the stepping clock that would run out of time, so the
        // clock stands still here, and this block ends before the other clock is installed.
        TFakeClock still(1000.0);
        ASSERT_EQ(thread->Invoke("Prepare", 0), 1) << c.Call;
      }
      // Every read of the clock is 10 ms later: each tick's budget of 1 ms
      // is over at once, and a native's grace after its third read.
      TSteppingClock clock(10.0);
      thread->Invoke("Main", 1);
      // No Delay is needed between the ticks, since this clock moves on by being read. The limit
      // on the ticks only guards against a thread that never becomes idle.
      for (int i = 0; i < 100000 && thread->HasWork(); ++i) TVirtualMachine::Execute(1);
      ASSERT_EQ(_errors.size(), 1u) << c.Call;
      EXPECT_NE(_errors[0].find("Host function \"" + c.Native + "\" ran past the script's time budget and was stopped."),
                std::string::npos)
          << c.Call << "\n" << _errors[0];
      EXPECT_FALSE(thread->HasWork()) << c.Call;
      // A further call on the same thread, and its return value of 7, show that the stopped run
      // left the thread usable.
      EXPECT_EQ(thread->Invoke("Fine", 0), 1) << c.Call;
      EXPECT_EQ(thread->GetReturnValueInteger(), 7) << c.Call;
    }
    // The process goes before the folder is looked at, so files still held by its variables are
    // closed by the time the open files are counted.
    TVirtualMachine::Processes().clear();
    // What was there stays; nothing half-written is left.
    EXPECT_EQ(ReadText(DataFolder(name) + "/kept"), "old") << c.Call;
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(DataFolder(name))) names.insert(e.path().filename().string());
    // The exact set of names rules out an unfinished "copy" as well as any temporary file left
    // over from the stopped SaveString.
    EXPECT_EQ(names, (std::set<std::string>{"huge", "kept"})) << c.Call;
    EXPECT_EQ(ScriptOpenFileCount(), 0) << c.Call;
  }
}

// Natives each bounded by the text limit finish; a run of them yields
// after each one that read the clock instead of taking many per tick.
TEST_F(ScriptNativesTest, BoundedNativesInALoopYieldBetweenCalls) {
  std::ofstream(root + "/loop.mc") << "var big = \"0123456789abcdef\"; var done = 0;\n"
                                      "function Prepare() { var i; for (i = 0; i < 18; i++) big = big + big; }\n"
                                      "function Main() {\n var i; for (i = 0; i < 30; i++) { Upper(big); done++; }\n}\n";
  auto script = TCompiler::Compile(root + "/loop.mc");
  ASSERT_TRUE(script) << TCompiler::GetError();
  auto process = TVirtualMachine::CreateProcess(script);
  auto thread = process->CreateThread();
  {
    // The text of 16 * 262144 = 4194304 characters is built while time stands still, so only the
    // calls in Main are measured against the stepping clock.
    TFakeClock still(1000.0);
    ASSERT_EQ(thread->Invoke("Prepare", 0), 1);
  }
  TSteppingClock clock(10.0);
  thread->Invoke("Main", 1);
  int ticks = 0;
  for (; ticks < 1000 && thread->HasWork(); ++ticks) {
    // done goes up by one after each Upper, so its growth over one tick is the number of calls
    // that tick finished.
    const int before = thread->GetVariableInteger("done");
    TVirtualMachine::Execute(1);
    EXPECT_LE(thread->GetVariableInteger("done") - before, 1) << "tick " << ticks;
  }
  // The message after << is built only when the check fails, so _errors[0] is not touched while
  // the list is empty.
  EXPECT_TRUE(_errors.empty()) << _errors[0];
  EXPECT_EQ(thread->GetVariableInteger("done"), 30);
  // With at most one call finished per tick, 30 calls take at least 30 ticks; fewer would mean
  // that several had shared one.
  EXPECT_GE(ticks, 30);
}

TEST_F(ScriptNativesTest, EachSourceHasItsOwnFolderAndWorkingFolder) {
  // A location becomes a single folder name: the "pak::" in front and the extension are dropped,
  // and each backslash turns into a dot. A space becomes an underscore, and "../..", which leaves
  // nothing to use as a name, falls back to "Script".
  EXPECT_EQ(ScriptSourceName("pak::Bin\\Config\\Scripts\\wave.mc"), "Bin.Config.Scripts.wave");
  EXPECT_EQ(ScriptSourceName("Compiled String"), "Compiled_String");
  EXPECT_EQ(ScriptSourceName("../.."), "Script");
  EXPECT_TRUE(RunText("function Main() { CreateDir(\"a\"); ChangeDir(\"a\"); SaveString(\"1\", \"one.txt\"); }", "first.mc").empty());
  // Saves under the same file name without a ChangeDir. The text must land at the top of its own
  // folder, so neither the first script's files nor its working folder carry over.
  EXPECT_TRUE(RunText("function Main() { SaveString(\"2\", \"one.txt\"); }", "second.mc").empty());
  EXPECT_EQ(ReadText(DataFolder("first.mc") + "/a/one.txt"), "1");
  EXPECT_EQ(ReadText(DataFolder("second.mc") + "/one.txt"), "2");

  // A precompiled script made elsewhere (its code names the build's path)
  // works in the folder of the location it was loaded for.
  auto made = TCompiler::InternalCompile("function Main() { SaveString(\"3\", \"three.txt\"); }", "/build/elsewhere/third.mc");
  ASSERT_TRUE(made);
  // Saved beside the place where third.mc would be, with ".c" added to the name. No source
  // third.mc is ever written.
  ASSERT_EQ(made->Save(root + "/third.mc.c"), 1);
  // Leaves developer mode for the precompiled script. The empty body given to RunText next keeps
  // it from writing a source file, so third.mc.c is all there is to load for this location.
  _developer = false;
  EXPECT_TRUE(RunText("", "third.mc").empty());
  EXPECT_EQ(ReadText(DataFolder("third.mc") + "/three.txt"), "3");
}

TEST_F(ScriptNativesTest, EntityAndMediaArgumentsAreChecked) {
  auto crate = NewObject<TEntity>();
  crate->Name = "crate";
  // Pairs of a body for Main and a part of its expected error. The index in a message counts from
  // 0, so index 1 is the second argument; the crate serves as a valid first one there. An object
  // of the wrong kind, such as a list, is reported just like null, and Sqr(-1) has to be refused
  // as out of range in the same way as 100000000.0.
  const std::pair<const char*, const char*> cases[] = {
      {"GetEntityX(null);", "null parameter (index 0)"},
      {"SetEntityEnabled(CreateList(), 1);", "null parameter (index 0)"},
      {"SetEntityVisible(null, 1);", "null parameter (index 0)"},
      {"DistanceBetweenEntities(GetEntityByName(\"crate\"), 3);", "null parameter (index 1)"},
      {"CountEntitiesNearEntity(GetEntityByName(\"crate\"), \"NoSuchClass\", 10, \"\");", "null parameter (index 1)"},
      {"SetCameraTarget(CreateList());", "null parameter (index 0)"},
      {"PositionEntity(GetEntityByName(\"crate\"), 1);", "Function takes 3 parameters, it recieved 2."},
      {"PositionEntity(GetEntityByName(\"crate\"), Sqr(-1), 0);", "argument out of range (index 1)"},
      {"MoveEntityTo(GetEntityByName(\"crate\"), 0, 100000000.0, 1);", "argument out of range (index 2)"},
      {"ShakeCamera(5, Log(0));", "argument out of range (index 1)"},
      {"PlaySound(null);", "null parameter (index 0)"},
      {"StopChannel(null);", "null parameter (index 0)"},
      {"SetBGM(\"\");", "null parameter (index 0)"},
      {"DrawImage(null, 0, 0, 0);", "null parameter (index 0)"},
      {"ImageWidth(CreateList());", "null parameter (index 0)"},
      {"TextWidth(\"a\", null);", "null parameter (index 1)"},
      {"LoadImage(\"/etc/passwd\");", "outside the game's folder"},
      {"LoadSound(\"..\\\\x.wav\", 0);", "outside the game's folder"},
      {"TextWidth(\"a [img=/dev/zero] b\", GetConsoleFont());", "outside the game's folder"},
      {"DrawText(\"[IMG = ../../x.png,2,2]\", 1, 1, GetConsoleFont());", "outside the game's folder"},
  };
  for (auto& [body, error] : cases) {
    auto errors = RunText("function Main() {\n" + std::string(body) + "\n}\n");
    ASSERT_EQ(errors.size(), 1u) << body;
    EXPECT_NE(errors[0].find(error), std::string::npos) << body << "\n" << errors[0];
  }
}

// LoadAnimImage keeps count cells from the first on: the image's frame 0 is
// the sheet's cell first; a range past the sheet's end stops there, one
// wholly past it or empty gives null.
TEST_F(ScriptNativesTest, LoadAnimImageKeepsItsRangeOfCells) {
  // Four 4 x 4 cells in a row, cell i red i * 50 + 20.
  PixmapRef sheet = TPixmap::Create(16, 4);
  // The top byte makes each pixel opaque and bits 16 to 23 hold its red. The cell follows from x /
  // 4: x = 9 lies in cell 2 and gets red 2 * 50 + 20 = 120, so one pixel is enough to tell which
  // cell it came from.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) sheet->WritePixel(x, y, 0xFF000000u | uint32_t((x / 4) * 50 + 20) << 16);
  std::vector<uint8_t> png;
  std::string error;
  ASSERT_EQ(SavePNG(*sheet, png, error), 1) << error;
  std::ofstream(root + "/cells.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  // Stands in for a real display while the images are made and is taken away again at the end of
  // the test.
  SetGraphics(CreateNullGraphics());
  // For {2, 9} the range 2 to 10 is cut at the sheet's 4 cells and leaves cells 2 and 3, hence 2
  // frames. {4, 1} starts just past the last cell and gives null. So does {-1, 2}: a negative
  // start is refused, not moved up to cell 0.
  struct TCase {
    int first, count;
    int frames;  // 0: null
  } cases[] = {{1, 2, 2}, {0, 4, 4}, {2, 9, 2}, {3, 1, 1}, {4, 1, 0}, {0, 0, 0}, {-1, 2, 0}};
  for (const TCase& c : cases) {
    const std::string file = root + "/cells.mc";
    std::ofstream(file) << "var cells; var width; function Main() { cells = LoadAnimImage(\"cells.png\", 4, 4, " << c.first
                        << ", " << c.count << "); if (cells) width = ImageWidth(cells); }";
    auto script = TCompiler::Compile(file);
    ASSERT_TRUE(script) << TCompiler::GetError();
    auto thread = TVirtualMachine::CreateProcess(script)->CreateThread();
    // Main is run with 0 here, and its variables are read straight after the call without any
    // ticks in between.
    thread->Invoke("Main", 0);
    // Gives null both when the script's variable holds null and when it holds an object of another
    // class.
    auto image = std::dynamic_pointer_cast<TImage>(thread->GetVariableObject("cells"));
    const std::string at = std::to_string(c.first) + "+" + std::to_string(c.count);
    if (!c.frames) {
      EXPECT_FALSE(image) << at;
      continue;
    }
    ASSERT_TRUE(image) << at;
    EXPECT_EQ(image->FrameCount, c.frames) << at;
    // The width is that of one cell, not the 16 of the whole sheet.
    EXPECT_EQ(thread->GetVariableInteger("width"), 4) << at;
    // Goes one frame past the last on purpose, to see that ResolveFrame refuses it even when the
    // sheet has further cells, as with {1, 2}.
    for (int f = 0; f <= c.frames; ++f) {
      TPlatformImage* picture = nullptr;
      int cell = -1;
      const bool drawn = image->ResolveFrame(f, picture, cell);
      ASSERT_EQ(drawn, f < c.frames) << at << " frame " << f;
      if (!drawn) continue;
      // The image keeps the numbering of the sheet: frame 0 of a range from cell 2 resolves to
      // cell 2, whose red must be 120.
      EXPECT_EQ(cell, c.first + f) << at;
      EXPECT_EQ(picture->Lock(cell)->ReadPixel(1, 1) >> 16 & 255, uint32_t((c.first + f) * 50 + 20)) << at;
    }
    TVirtualMachine::Processes().clear();
  }
  SetGraphics(nullptr);
  // The image caches outlast the test, so pictures made with the graphics used here are dropped
  // for the tests that follow.
  ClearImageCaches();
}

// RequestDir asks the folder requester, which opens in the script's data
// folder (at the initial folder's name inside it when there is one), and
// hands back only folders inside the data folder, as paths from its top;
// cancelled, or anywhere else, it is empty. The server asks no one.
TEST_F(ScriptNativesTest, RequestDirAsksAndAnswersOnlyInsideTheDataFolder) {
  fs::create_directories(DataFolder() + "/saves/slot1");
  // The initial folder is a path from elsewhere, of which only the last name counts: the requester
  // has to open at "saves" inside the data folder.
  const std::string script = "function Main() { Print(\"[\" + RequestDir(\"Pick a folder\", \"C:\\\\games\\\\saves\") + \"]\"); }";
  // The answer of the requester and what the script prints for it. The data folder itself becomes
  // ".", and a folder below it is given with backslashes. The answer ending in "/../elsewhere"
  // begins with the data folder's path yet leads out of it, so comparing the start of the text
  // would not be enough.
  struct TCase {
    std::string answer, printed;
  } cases[] = {{"", "[]"},
               {DataFolder() + "/saves/slot1", "[saves\\slot1]"},
               {DataFolder(), "[.]"},
               {root, "[]"},
               {DataFolder() + "/../elsewhere", "[]"},
               {"/etc", "[]"}};
  for (const TCase& c : cases) {
    std::string title, start;
    int asked = 0;
    // The requester captures variables of this round by reference, so it must be replaced before
    // it could be asked again after they are gone. The next round does that, and so does the call
    // that follows the loop.
    SetDirRequester([&](std::string_view t, std::string_view s) {
      ++asked;
      title = t, start = s;
      return c.answer;
    });
    std::ofstream(root + "/hostile.mc") << script;
    EXPECT_EQ(RunFile(root + "/hostile.mc"), "Script: " + c.printed + "\n") << c.answer;
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(title, "Pick a folder");
    // Compares the folders themselves and not the spelling of their paths; both have to exist for
    // that.
    EXPECT_TRUE(fs::equivalent(start, DataFolder() + "/saves")) << start;
    TVirtualMachine::Processes().clear();
  }
  // Without a saves folder it opens at the data folder's top.
  fs::remove_all(DataFolder() + "/saves");
  std::string start;
  SetDirRequester([&](std::string_view, std::string_view s) {
    start = s;
    return std::string();
  });
  EXPECT_EQ(RunFile(root + "/hostile.mc"), "Script: []\n");
  EXPECT_TRUE(fs::equivalent(start, DataFolder())) << start;
  TVirtualMachine::Processes().clear();

  auto engine = std::make_shared<TGameEngine>();
  GameEngine = engine;
  // Marks the running game as a server, which is where RequestDir takes a different way.
  engine->Config().Game_IsServer = 1;
  int asked = 0;
  SetDirRequester([&](std::string_view, std::string_view) {
    ++asked;
    // A folder that would be accepted and printed as "[.]", so the empty answer below can only
    // come from not asking at all.
    return DataFolder();
  });
  EXPECT_EQ(RunFile(root + "/hostile.mc"), "Script: []\n");
  EXPECT_EQ(asked, 0);
  // The engine and the requester are global, and the requester refers to locals of this test, so
  // both are taken back before it returns.
  GameEngine = nullptr;
  SetDirRequester(nullptr);
  TVirtualMachine::Processes().clear();
}

// Presses F once and never lets go, so each change in what KeyDown reports comes from the input
// being switched off or from the server setting, not from the key.
TEST_F(ScriptNativesTest, InputReadsBoundActionsAndNothingOnTheServer) {
  const int f = KeyFromIdent("F");
  BindKey(f, "fire");
  const std::string probe = "var held; function Main() { held = KeyDown(\"fire\"); }";
  // Compiles and runs a small script each time and reads its variable "held", which gives what
  // KeyDown sees at the moment of the call.
  auto keyDown = [&] {
    const std::string file = root + "/probe.mc";
    std::ofstream(file) << probe;
    auto script = TCompiler::Compile(file);
    auto process = TVirtualMachine::CreateProcess(script);
    auto thread = process->CreateThread();
    thread->Invoke("Main", 0);
    return thread->GetVariableInteger("held");
  };
  // The real key, as the window reports it.
  TWindowEvent down;
  down.Kind = TWindowEventKind::KeyDown;
  down.Key = 9;  // the scan code of F
  InputEvent(down);
  EXPECT_EQ(keyDown(), 1);
  EXPECT_TRUE(RunText("function Main() { DisableAllInput(); }").empty());
  EXPECT_EQ(keyDown(), 0);
  EXPECT_TRUE(RunText("function Main() { EnableAllInput(); }").empty());
  // Enabling the input brings the held key back without a new key event.
  EXPECT_EQ(keyDown(), 1);

  // The server has nobody at its keyboard.
  auto engine = std::make_shared<TGameEngine>();
  GameEngine = engine;
  engine->Config().Game_IsServer = 1;
  EXPECT_EQ(keyDown(), 0);
  // On the server these calls raise no error but must change nothing, as the two checks that
  // follow show.
  EXPECT_TRUE(RunText("function Main() { DisableAllInput(); DisableInput(); PressKey(\"jump\"); }").empty());
  EXPECT_FALSE(AllInputDisabled());
  EXPECT_EQ(engine->_inputDisabled, 0);
  engine->Config().Game_IsServer = 0;
  // The same call on the same engine now takes effect, so the 0 before it was due to the server
  // setting alone.
  EXPECT_TRUE(RunText("function Main() { DisableInput(); }").empty());
  EXPECT_EQ(engine->_inputDisabled, 1);
  // The engine is global; left in place, it would be seen by the tests that come after.
  GameEngine = nullptr;
}

}  // namespace
