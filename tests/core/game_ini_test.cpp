/*
 * Checks the program's settings record against real files in a temporary folder: its field table,
 * its switches, the first-start copy into a profile, saving, and the sealing of the saved
 * password. The fixture plants a default settings file and replaces the process-wide arguments and
 * program path that loading depends on. A typical test writes a profile file, calls Load with some
 * switches, then looks at the fields, the log or the saved text. Because the arguments are global,
 * a test that reads a second record sets them again where the first switches must not count.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/AppArgs.h"
#include "core/Encoding.h"
#include "core/GameINIFile.h"
#include "core/Log.h"
#include "platform/Path.h"
#include "platform/System.h"
#include "platform/Stream.h"
#include "platform/TempDir.h"

namespace {

// A program named "Rotfall" in a temporary folder with its default settings
// file, a profile folder beside it and a log to read back.
class GameINITest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Arguments and program path are shared by the whole process, so the real ones are kept before
    // being replaced; TearDown puts them back for later tests.
    savedArgs = AppArgs();
    savedFile = AppFile();
    SetAppArgs({"Rotfall"});
    SetAppFile(root + "/Rotfall");
    profile = root + "/profile/Rotfall";
    // Port 2000 is what later tests expect when no switch or profile file overrides it. The key
    // binding is needed too, since SaveConfig refuses a record without bindings.
    Put("cfg/Rotfall.ini", "[Game]\r\nPort=2000\r\n[Keys]\r\nKey=A|fire\r\n");
    InitializeLog("test.Log");
  }
  void TearDown() override {
    DeinitializeLog();
    SetAppArgs(savedArgs);
    SetAppFile(savedFile);
    TempDirTest::TearDown();
  }
  // Adds the program name as the first argument, so callers pass only switches. The returned path
  // is that of the profile's settings file, which the tests hand on to SaveConfig.
  std::string Load(std::vector<std::string> args) {
    args.insert(args.begin(), "Rotfall");
    SetAppArgs(args);
    return cfg.LoadFromProfile(profile);
  }
  std::string LogText() { return Get("test.Log"); }

  TGameINIFile cfg;
  std::string profile;
  std::vector<std::string> savedArgs;
  std::string savedFile;
};

TEST_F(GameINITest, HasSixtyFourBoundFieldsWithTheirDefaults) {
  const auto& fields = TGameINIFile::StaticType().Fields();
  ASSERT_EQ(fields.size(), 64u);
  int withSwitch = 0;
  for (const TField* f : fields) {
    EXPECT_NE(f->MetaData("name").find(':'), std::string::npos) << f->Name();
    withSwitch += !f->MetaData("cmdline").empty();
  }
  EXPECT_EQ(withSwitch, 63);  // all but the key bindings
  EXPECT_EQ(cfg.Master_Hostname, "127.0.0.1");
  EXPECT_EQ(cfg.STUN_Hostname, "127.0.0.1");
  EXPECT_EQ(cfg.HUB_Hostname, "127.0.0.1");
  EXPECT_EQ(cfg.IRC_Host, "127.0.0.1");
  EXPECT_EQ(cfg.Game_StartMap, "pak::Bin\\maps\\hub.map");
  EXPECT_EQ(cfg.Game_TickRate, 150);
  EXPECT_EQ(cfg.Game_FakeJitter, -1);
}

// The arguments leave out the program name, the field is given by its C++ member name, and the
// expected value is text, so one table can cover numbers and strings.
struct SwitchCase {
  std::vector<std::string> args;
  const char* field;
  const char* expected;
};

class GameINISwitchTest : public GameINITest, public ::testing::WithParamInterface<SwitchCase> {};

// The size switches set the size they name; the crossed buffer switches are kept.
TEST_P(GameINISwitchTest, SetsTheFieldItNames) {
  Load(GetParam().args);
  EXPECT_EQ(TGameINIFile::StaticType().FindField(GetParam().field)->GetText(cfg), GetParam().expected);
}

// Edge cases among these: switch names ignore case, "-port" without a value leaves the 2000 from
// the file, and floats print with nine decimals. "-password a b" puts the second value into
// Saved_Password, but in "-password x -port 9000" the next switch is not taken as that second
// value, so the port is 9000 and Saved_Password stays empty.
INSTANTIATE_TEST_SUITE_P(
    Switches, GameINISwitchTest,
    ::testing::Values(SwitchCase{{"-width", "1024"}, "Graphics_Width", "1024"},
                      SwitchCase{{"-height", "1280"}, "Graphics_Height", "1280"},
                      SwitchCase{{"-width", "1024", "-height", "768"}, "Graphics_Height", "768"},
                      SwitchCase{{"-width", "1024", "-height", "768"}, "Graphics_Width", "1024"},
                      SwitchCase{{"-gameh", "400"}, "Graphics_GameHeight", "400"},
                      SwitchCase{{"-gamew", "300"}, "Graphics_GameWidth", "300"},
                      SwitchCase{{"-sendbuf", "1"}, "Game_RecvBuffer", "1"},
                      SwitchCase{{"-recvbuf", "2"}, "Game_SendBuffer", "2"},
                      SwitchCase{{"-fakehitter", "30"}, "Game_FakeJitter", "30"},
                      SwitchCase{{"-server", "1"}, "Game_IsServer", "1"},
                      SwitchCase{{"-tickrate", "50"}, "Game_TickRate", "50"},
                      SwitchCase{{"-QUALITY", "0.5"}, "Graphics_Quality", "0.500000000"},
                      SwitchCase{{"-port"}, "Game_Port", "2000"},
                      SwitchCase{{"-password", "a", "b"}, "Saved_Password", "b"},
                      SwitchCase{{"-password", "x", "-port", "9000"}, "Game_Port", "9000"},
                      SwitchCase{{"-password", "x", "-port", "9000"}, "Saved_Password", ""}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(GameINITest, FirstStartCopiesTheDefaultFileIntoTheProfile) {
  std::string path = Load({});
  EXPECT_EQ(path, profile + "\\cfg\\Rotfall.ini");
  EXPECT_EQ(Get("profile/Rotfall/cfg/Rotfall.ini"), Get("cfg/Rotfall.ini"));
  EXPECT_EQ(cfg.Game_Port, 2000);
  EXPECT_NE(LogText().find("Loaded config file from '" + path + "'\r\n"), std::string::npos);
}

TEST_F(GameINITest, MissingDefaultFileIsFatal) {
  DeleteFile("cfg\\Rotfall.ini");
  SetHeadless(true);  // the error box would wait for a click
  // Neither the profile nor the program folder has a settings file now, so the copy has no source.
  // EXPECT_EXIT runs the load in a child process, which lets the exit code and error text be
  // checked without ending the test run.
  EXPECT_EXIT(Load({}), ::testing::ExitedWithCode(1), "Failed to copy default configuration file to profile directory: ");
}

TEST_F(GameINITest, ServerRoleAndTickRateComeOnlyFromTheCommandLine) {
  // Both values differ from the defaults 0 and 150, so a value taken from the file would show.
  Put("profile/Rotfall/cfg/Rotfall.ini", "[Game]\r\nIsServer=1\r\n[Network]\r\nTickRate=50\r\n");
  Load({});
  EXPECT_EQ(cfg.Game_IsServer, 0);
  EXPECT_EQ(cfg.Game_TickRate, 150);
  EXPECT_NE(LogText().find("Ignoring value for 'Game:IsServer' in INI file, due to metadata flag."), std::string::npos);
  // The log names section and key as the file spells them, so the member Game_TickRate appears
  // under "Network".
  EXPECT_NE(LogText().find("Ignoring value for 'Network:TickRate' in INI file, due to metadata flag."), std::string::npos);
}

TEST_F(GameINITest, AutoUpdateFollowsTheStandaloneMarkerOnly) {
  Put("profile/Rotfall/cfg/Rotfall.ini", "[Game]\r\nAutoUpdate=1\r\n");
  Load({"-autoupdate", "1"});
  EXPECT_EQ(cfg.Game_AutoUpdate, 0);
  Put("cfg/standalone.cfg");
  Put("profile/Rotfall/cfg/Rotfall.ini", "[Game]\r\nAutoUpdate=0\r\n");
  // A fresh record, so nothing from the first load can linger. File and switch now both say 0
  // while the marker exists, the reverse of the first half, and the field must still be 1.
  TGameINIFile other;
  SetAppArgs({"Rotfall", "-autoupdate", "0"});
  other.LoadFromProfile(profile);
  EXPECT_EQ(other.Game_AutoUpdate, 1);
}

TEST_F(GameINITest, SaveConfigNeedsKeyBindings) {
  Put("profile/Rotfall/cfg/Rotfall.ini", "[Game]\r\nPort=3\r\n");
  std::string path = Load({});
  cfg.Game_Port = 4;
  // The profile text has no key bindings, so the save returns 0 and must leave the file's bytes as
  // they were, even though the port has changed.
  EXPECT_EQ(cfg.SaveConfig(path), 0);
  EXPECT_EQ(Get("profile/Rotfall/cfg/Rotfall.ini"), "[Game]\r\nPort=3\r\n");
  cfg.Keys_Key.push_back("A|fire");
  EXPECT_EQ(cfg.SaveConfig(path), 1);
  EXPECT_NE(Get("profile/Rotfall/cfg/Rotfall.ini").find("port=4\r\n"), std::string::npos);
}

// A child server started with "-server 1 -port 9000 -password x" must not
// rewrite the client's settings with its one-off values.
TEST_F(GameINITest, SaveConfigKeepsOneOffSwitchesOut) {
  std::string path = Load({"-server", "1", "-port", "9000", "-password", "x", "-map", "m.map"});
  EXPECT_EQ(cfg.Game_Port, 9000);
  cfg.Graphics_Width = 1024;  // changed in the options screen
  cfg.SaveConfig(path);
  TGameINIFile back;
  // With the switches cleared, the values read back can come only from the file.
  SetAppArgs({"Rotfall"});
  back.Load(path);
  // The port in the file is still the 2000 copied from the defaults, not the 9000 of the switch,
  // while the width changed after loading is saved.
  EXPECT_EQ(back.Game_Port, 2000);
  EXPECT_EQ(back.Game_IsServer, 0);
  EXPECT_EQ(back.Game_Password, "");
  EXPECT_EQ(back.Game_StartMap, "pak::Bin\\maps\\hub.map");
  EXPECT_EQ(back.Graphics_Width, 1024);
}

TEST_F(GameINITest, SaveThenLoadMatchesTheGoldenFile) {
  cfg.Game_Port = 23456;
  cfg.Game_ServerName = "Night Shift";
  cfg.Audio_BGMVolume = 0.25f;
  cfg.Graphics_Quality = 0.1f;
  cfg.Saved_Username = "104,105";
  cfg.Keys_Key = {"W|up", "S|down", "Mouse1|fire"};
  cfg.Save("saved.ini");
  // Binary mode keeps the CRLF line ends for the byte comparison. A missing golden file reads as
  // empty text, which the assertion below catches.
  std::ifstream in(std::string(ROTFALL_SOURCE_DIR) + "/tests/data/settings_golden.ini", std::ios::binary);
  std::string golden(std::istreambuf_iterator<char>(in), {});
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(Get("saved.ini"), golden);

  TGameINIFile back;
  back.Load("saved.ini");
  for (const TField* f : TGameINIFile::StaticType().Fields())
    EXPECT_EQ(f->GetText(back), f->GetText(cfg)) << f->Name();
  // Saving what was just loaded must give the same bytes again, so repeated load and save cycles
  // do not drift.
  back.Save("again.ini");
  EXPECT_EQ(Get("again.ini"), golden);
}

TEST_F(GameINITest, PasswordIsSealedWithAPrivateUserKey) {
  // Nothing has been loaded here, so the profile folder that will hold login.key does not exist
  // yet.
  CreateDir(profile, true);
  std::string sealed = ProtectPassword("hunter2", profile);
  ASSERT_EQ(sealed.rfind("sb1:", 0), 0u);
  EXPECT_EQ(sealed.find("hunter2"), std::string::npos);
  EXPECT_NE(sealed, ProtectPassword("hunter2", profile));  // fresh nonce each time
  EXPECT_EQ(FileMode(profile + "/login.key") & 0777, 0600);
  EXPECT_EQ(UnprotectPassword(sealed, profile, "fp"), "hunter2");

  // Another user's folder has another key; a tampered value opens to nothing.
  std::string other = root + "/other";
  CreateDir(other);
  // Sealing something first gives this folder a key of its own, so the next line tries a different
  // key rather than none.
  ProtectPassword("x", other);
  EXPECT_EQ(UnprotectPassword(sealed, other, "fp"), "");
  std::string tampered = sealed;
  // The swap picks a digit that differs from the present one, so the text is certain to change.
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  EXPECT_EQ(UnprotectPassword(tampered, profile, "fp"), "");
  EXPECT_EQ(UnprotectPassword("sb1:zz", profile, "fp"), "");

  // A loosened key file is tightened again.
  chmod((profile + "/login.key").c_str(), 0644);
  EXPECT_EQ(UnprotectPassword(sealed, profile, "fp"), "hunter2");
  EXPECT_EQ(FileMode(profile + "/login.key") & 0777, 0600);
}

TEST_F(GameINITest, OlderPasswordFormIsStillRead) {
  // Builds the older form by hand: encrypted under a fingerprint, then written as character codes.
  // Reading it back needs the same fingerprint as the third argument.
  std::string old = StringToCharCodes(EncryptString("hunter2", "fingerprint"));
  EXPECT_EQ(UnprotectPassword(old, profile, "fingerprint"), "hunter2");
}

// Whatever put a plain password into the record, the file gets it sealed;
// an older form read from the file is kept until the log-in code replaces it.
TEST_F(GameINITest, APlainSavedPasswordNeverReachesTheFile) {
  Put("profile/Rotfall/cfg/Rotfall.ini", "[Profile]\r\nSavedPassword=104,105\r\n[Keys]\r\nKey=A|fire\r\n");
  std::string path = Load({});
  cfg.SaveConfig(path);
  EXPECT_NE(Get("profile/Rotfall/cfg/Rotfall.ini").find("savedpassword=104,105\r\n"), std::string::npos);

  // "98,76" looks like the older form but was set after loading, so it must be sealed as a plain
  // password. Its looks alone cannot decide; what was read from the file counts.
  for (std::string plain : {"hunter2", "98,76"}) {
    cfg.Saved_Password = plain;
    cfg.SaveConfig(path);
    std::string text = Get("profile/Rotfall/cfg/Rotfall.ini");
    EXPECT_EQ(text.find(plain), std::string::npos) << text;
    EXPECT_NE(text.find("savedpassword=sb1:"), std::string::npos);
    TGameINIFile back;
    back.Load(path);
    EXPECT_EQ(UnprotectPassword(back.Saved_Password, profile, "fp"), plain);
  }
}

}  // namespace
