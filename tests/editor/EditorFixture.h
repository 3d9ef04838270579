// A staged installation (build/game) copied into a temporary folder with
// its base archive unpacked into "Bin" (as the editor's unpack offer
// does), for the map editor's tests: the program folder of the test
// process while it lives. EditorWindowFixture adds the gadget toolkit and the
// editor's window on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/Pak.h"
#include "editor/EditorWindow.h"
#include "editor/MapEditor.h"
#include "platform/Gadgets.h"
#include "platform/Path.h"
#include "platform/System.h"
#include "platform/TempDir.h"
#include "world/EntityList.h"
#include "world/WorldHost.h"

namespace editor_test {

namespace fs = std::filesystem;

inline bool HasDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

class StagedInstall : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    const std::string staged = std::string(ROTFALL_BINARY_DIR) + "/game";
    ASSERT_TRUE(fs::is_regular_file(staged + "/data/game.dat")) << "the game is not staged in " << staged;
    RegisterPakScheme();
    inst = root + "/inst";
    home = root + "/home";
    fs::create_directories(home);
    fs::copy(staged, inst, fs::copy_options::recursive);
    fs::remove_all(inst + "/logs");
    fs::create_directories(inst + "/logs");
    if (unpack) {
      PakRef pak = LoadPakFile(inst + "/data/game.dat");
      ASSERT_TRUE(pak);
      UnpackPakFile(*pak, inst);
      pak->Dispose();
      ASSERT_TRUE(fs::is_regular_file(inst + "/Bin/Maps/hub.map"));
    }
  }
  bool unpack = true;
  std::string inst, home;
};

// The toolkit up (skipped without a display), headless, the copy as the
// program and working folder; OpenEditorWindow makes the editor and shows
// its window. A subclass's SetUp returns when this one skipped or failed.
class EditorWindowFixture : public StagedInstall {
 protected:
  void SetUp() override {
    StagedInstall::SetUp();
    if (HasFatalFailure()) return;
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    std::string error;
    ASSERT_TRUE(InitGadgets(error)) << error;
    SetHeadless(true);
    SetProgramFolder(inst);
    ChangeDir(inst);
    SetEditorHost(&editorHost);
  }
  bool Ready() const { return !IsSkipped() && !HasFatalFailure(); }
  void OpenEditorWindow() {
    MapEditor = std::make_shared<TMapEditor>();
    MapEditor->_configFile->Tileset_URL = "pak::Bin\\Graphics\\Tilesets\\Bunker.ini";
    w = std::make_shared<TEditorWindow>();
    MapEditor->_window = w;
    w->Create();
    ShowGadget(*w->_window);
  }
  void TearDown() override {
    SetFileRequester(nullptr);
    if (MapEditor) MapEditor->_window.reset();
    w.reset();
    MapEditor.reset();
    EntityList.Clear();
    ResetWorldHost();
    ResetEditorHost();
    FlushGadgetEvents();
    StagedInstall::TearDown();
  }
  // The toolkit's pending events, without the paint timer's ticks (the
  // tests take the tool step themselves).
  void Drain() {
    PollGadgetSystem();
    TGadgetEvent e;
    while (PollGadgetEvent(e))
      if (e.Id != EVENT_TIMERTICK) w->ProcessEvent(e);
  }

  EditorWindowRef w;
  TMapEditorHost editorHost;
};

}  // namespace editor_test
