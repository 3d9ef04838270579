// The editor's save question over every command that lets the edited map
// go (New, Open, Exit, closing the window, SIGTERM), for every answer (Yes,
// No, Cancel, no display to ask on): nothing unsaved is lost. Commands are
// the toolkit's own menu and close events and a real SIGTERM, taken by the
// editor's dialog loop.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "EditorFixture.h"
#include "core/Engine.h"
#include "editor/EditorWindow.h"
#include "editor/MapEditor.h"
#include "platform/Clock.h"
#include "platform/Gadgets.h"
#include "platform/System.h"
#include "world/EntityList.h"
#include "world/MapFunctions.h"
#include "world/WorldHost.h"

using namespace editor_test;

namespace {

enum class Command { New, Open, Exit, Close, Terminate };
enum class Answer { Yes, No, Cancel, NoDisplay };

const char* Name(Command c) {
  switch (c) {
    case Command::New: return "New";
    case Command::Open: return "Open";
    case Command::Exit: return "Exit";
    case Command::Close: return "Close";
    case Command::Terminate: return "SIGTERM";
  }
  return "";
}
const char* Name(Answer a) {
  switch (a) {
    case Answer::Yes: return "Yes";
    case Answer::No: return "No";
    case Answer::Cancel: return "Cancel";
    case Answer::NoDisplay: return "no display";
  }
  return "";
}

class SaveQuestionTest : public EditorWindowFixture {
 protected:
  void SetUp() override {
    EditorWindowFixture::SetUp();
    if (!Ready()) return;
    InstallTerminateSignals();
  }
  void TearDown() override {
    SetProceedAnswerer(nullptr);
    AppTerminate();
    EditorWindowFixture::TearDown();
  }
  void Pump(TEditorWindow& w) {
    for (int i = 0; i < 20 && w.Pump(); ++i) Delay(2);
  }
};

TEST_F(SaveQuestionTest, NoAnswerButYesOrNoLetsAModifiedMapGo) {
  const std::string mapPath = inst + "/Bin/Maps/edited.map";
  const std::string otherPath = inst + "/Bin/Maps/hub.map";
  for (Command command : {Command::New, Command::Open, Command::Exit, Command::Close, Command::Terminate}) {
    for (Answer answer : {Answer::Yes, Answer::No, Answer::Cancel, Answer::NoDisplay}) {
      SCOPED_TRACE(std::string(Name(command)) + " / " + Name(answer));
      std::filesystem::remove(mapPath);
      for (auto& f : std::filesystem::directory_iterator(inst + "/Bin/Maps"))
        if (f.path().string().find(".recovery") != std::string::npos) std::filesystem::remove(f.path());
      OpenEditorWindow();
      w->NewMap();
      // A saved map, then an unsaved change to it.
      SetFileRequester([&](std::string_view, std::string_view, bool) { return mapPath; });
      ASSERT_EQ(w->SaveMap(0), 1);
      MapEditor->_map->Name = "Saved";
      ASSERT_EQ(w->SaveMap(0), 1);
      MapEditor->_map->Name = "Unsaved change";
      w->_mapModified = 1;

      int asked = 0;
      if (answer == Answer::NoDisplay) {
        SetProceedAnswerer(nullptr);  // headless: no box can be shown
      } else {
        SetProceedAnswerer([&](std::string_view) {
          ++asked;
          return answer == Answer::Yes ? 1 : answer == Answer::No ? 0 : -1;
        });
      }
      SetFileRequester([&](std::string_view, std::string_view, bool) { return otherPath; });
      switch (command) {
        case Command::New: InjectMenuCommand(*w->_window, MENU_NEW); break;
        case Command::Open: InjectMenuCommand(*w->_window, MENU_OPEN); break;
        case Command::Exit: InjectMenuCommand(*w->_window, MENU_EXIT); break;
        case Command::Close: InjectWindowClose(*w->_window); break;
        case Command::Terminate: std::raise(SIGTERM); break;
      }
      Pump(*w);

      auto onDisk = CreateMap();
      ASSERT_EQ(onDisk->Load(mapPath), 1);
      const bool lets_go = answer == Answer::Yes || answer == Answer::No || command == Command::Terminate;
      if (command == Command::Terminate) {
        // Nobody is asked; the change goes into a copy beside the map.
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(onDisk->Name, "Saved");
        const std::string recovery = inst + "/Bin/Maps/edited.recovery.map";
        auto copy = CreateMap();
        ASSERT_EQ(copy->Load(recovery), 1) << recovery;
        EXPECT_EQ(copy->Name, "Unsaved change");
        EXPECT_EQ(w->_closed, 1);
      } else if (answer == Answer::Yes) {
        EXPECT_EQ(onDisk->Name, "Unsaved change");
      } else {
        EXPECT_EQ(onDisk->Name, "Saved");
      }
      if (command != Command::Terminate) {
        EXPECT_EQ(asked, answer == Answer::NoDisplay ? 0 : 1);
        if (!lets_go) {
          // The command did not happen: the change is still being edited.
          EXPECT_EQ(w->_closed, 0);
          EXPECT_EQ(w->_mapURL, mapPath);
          EXPECT_EQ(w->_mapModified, 1);
          EXPECT_EQ(MapEditor->_map->Name, "Unsaved change");
        } else if (command == Command::New) {
          EXPECT_EQ(w->_mapURL, "");
        } else if (command == Command::Open) {
          EXPECT_EQ(w->_mapURL, otherPath);
        } else {
          EXPECT_EQ(w->_closed, 1);
        }
      }
      SetProceedAnswerer(nullptr);
      MapEditor->_window.reset();
      w.reset();
      MapEditor.reset();
      EntityList.Clear();
      FlushGadgetEvents();
    }
  }
}

}  // namespace
