// The map editor as a program: "Rotfall -editor" started for real from a
// staged installation under the test run's X server, its settings file
// (first-start copy, switches, round trip) and the refusal to start
// without a "Bin" folder.
#include <gtest/gtest.h>

#include "support/LogLines.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "EditorFixture.h"
#include "core/AppArgs.h"
#include "core/INIFile.h"
#include "editor/MapEditor.h"
#include "platform/Process.h"

using namespace editor_test;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class EditorProgram : public StagedInstall {
 protected:
  ProcessRef Start(std::vector<std::string> args) {
    std::vector<std::string> argv = {"env", "-u", "XDG_DATA_HOME", "HOME=" + home, "ROTFALL_HEADLESS=1",
                                     inst + "/Rotfall", "-editor"};
    argv.insert(argv.end(), args.begin(), args.end());
    return TProcess::Create(argv);
  }
  std::vector<std::string> Log() { return fixtures::LogLinesIn(inst + "/logs"); }
  bool Logged(const std::string& text) {
    auto lines = Log();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  // Waits up to 30 s for a log line (or for the program to end).
  bool WaitFor(const ProcessRef& p, const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Logged(text)) return true;
      if (!p->Status()) return Logged(text);
      while (p->IOAvailable()) p->ReadLine();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::string ProfileSettings() { return home + "/.local/share/Rotfall/cfg/Rotfall.editor.ini"; }
};

TEST_F(EditorProgram, OpensTheStartMapRunsItsLoopAndSavesItsSettingsOnTheWayOut) {
  if (!HasDisplay()) GTEST_SKIP() << "no display";
  ProcessRef p = Start({"-map", "pak::Bin\\Maps\\hub.map"});
  ASSERT_TRUE(p);
  ASSERT_TRUE(WaitFor(p, "Opened map 'pak::Bin\\Maps\\hub.map'.")) << ::testing::PrintToString(Log());
  EXPECT_TRUE(Logged("Beginning main loop."));
  EXPECT_TRUE(p->Status()) << "the editor ended by itself";
  // SIGTERM ends the dialog loop like closing the window (sent by hand:
  // Terminate would not wait for the clean-up).
  ::kill(p->Pid(), SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (p->Status() && std::chrono::steady_clock::now() < deadline) {
    while (p->IOAvailable()) p->ReadLine();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto lines = Log();
  EXPECT_TRUE(Logged("Main loop exited successfully."))
      << "exit " << p->ExitCode() << ", last line: " << (lines.empty() ? "" : lines.back());
  EXPECT_TRUE(Logged("Cleaning up game engine."));
  EXPECT_EQ(p->ExitCode(), 0) << "an orderly end";
  EXPECT_FALSE(fs::exists(inst + "/crashes"));
  // The first start copied the settings beside the program; the one-off
  // "-map" switch is not made permanent.
  const std::string saved = ReadFile(ProfileSettings());
  ASSERT_FALSE(saved.empty());
  EXPECT_NE(saved.find("url=pak::Bin\\Graphics\\Tilesets\\Bunker.ini"), std::string::npos) << saved;
  EXPECT_NE(saved.find("startmap=\r\n"), std::string::npos) << saved;
}

TEST_F(EditorProgram, WithoutBinAndNoAnswerToTheUnpackOfferItEndsTouchingNothing) {
  fs::remove_all(inst + "/Bin");
  ProcessRef p = Start({});
  ASSERT_TRUE(p);
  std::string output;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((p->Status() || p->IOAvailable()) && std::chrono::steady_clock::now() < deadline) {
    while (p->IOAvailable()) output += p->ReadLine() + "\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(p->Status());
  EXPECT_FALSE(fs::exists(inst + "/Bin"));
  EXPECT_FALSE(fs::exists(home + "/.local/share/Rotfall"));
}

class EditorSettings : public StagedInstall {
 protected:
  void SetUp() override {
    StagedInstall::SetUp();
    if (HasFatalFailure()) return;
    SetProgramFolder(inst);
    oldData = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", (root + "/data-home").c_str(), 1);
  }
  void TearDown() override {
    if (oldData.empty()) unsetenv("XDG_DATA_HOME"); else setenv("XDG_DATA_HOME", oldData.c_str(), 1);
    StagedInstall::TearDown();
  }
  std::string oldData;
};

TEST_F(EditorSettings, FirstStartCopiesTheDefaultsAndALaterStartReadsTheUsersCopy) {
  // Audio off: a machine without a sound device still starts the editor.
  std::string defaults = ReadFile(inst + "/cfg/Rotfall.editor.ini");
  ASSERT_NE(defaults.find("Enabled=0"), std::string::npos);
  // The settings file is named after the program: the test runner here.
  fs::copy_file(inst + "/cfg/Rotfall.editor.ini", inst + "/cfg/" + AppName() + ".editor.ini");
  TMapEditor first;
  first.Initialize();
  const std::string profile = root + "/data-home\\Rotfall";
  const std::string settings = TMapEditor::SettingsLocation(profile);
  EXPECT_EQ(first._configURL, settings);
  EXPECT_EQ(settings, profile + "\\cfg\\" + AppName() + ".editor.ini");
  EXPECT_TRUE(fs::is_regular_file(root + "/data-home/Rotfall/cfg/" + std::string(AppName()) + ".editor.ini"));
  EXPECT_EQ(first._configFile->Tileset_URL, "pak::Bin\\Graphics\\Tilesets\\Bunker.ini");
  first._configFile->Tileset_URL = "pak::Bin\\Graphics\\Tilesets\\Other.ini";
  first._configFile->Master_Port = 4242;
  first.Cleanup();
  first.Cleanup();  // once only

  // The copy beside the program no longer matters.
  std::ofstream(inst + "/cfg/" + AppName() + ".editor.ini", std::ios::trunc) << "[Tileset]\nURL=ignored\n[Audio]\nEnabled=0\n";
  TMapEditor second;
  second.Initialize();
  EXPECT_EQ(second._configFile->Tileset_URL, "pak::Bin\\Graphics\\Tilesets\\Other.ini");
  EXPECT_EQ(second._configFile->Master_Port, 4242);
  EXPECT_EQ(second._configFile->Game_Name, "Rotfall");
  second.Cleanup();
}

TEST(EditorSettingsRecord, SwitchesOverrideTheFileAndDefaultsFillTheRest) {
  TEditorINIFile cfg;
  cfg.ParseText("[Game]\nName=Custom\nStartMap=a.map\n[Master]\nPort=1\n");
  cfg.ApplyCommandLine({"Rotfall", "-editor", "-map", "pak::Bin\\Maps\\hub.map", "-mstport", "99"});
  EXPECT_EQ(cfg.Game_Name, "Custom");
  EXPECT_EQ(cfg.Game_StartMap, "pak::Bin\\Maps\\hub.map");
  EXPECT_EQ(cfg.Master_Port, 99);
  EXPECT_EQ(cfg.Audio_Enabled, 1);
  EXPECT_EQ(cfg.Graphics_Driver, "opengl");
  EXPECT_EQ(cfg.Master_Hostname, EDITOR_MASTER_HOST);
  // Saved, the file keeps its own values, not the one-off switches.
  const std::string text = cfg.SaveText();
  EXPECT_NE(text.find("startmap=a.map"), std::string::npos) << text;
  EXPECT_NE(text.find("port=1\r\n"), std::string::npos) << text;
}

}  // namespace
