// The fixture of the account, start, game, join and host screen tests: the
// menu fixture with an engine whose settings saves, profile id and profile
// folder are recorded in the temp dir, a fixed fingerprint, and helpers that
// press a screen's element or close its dialog the way the framework does.
#pragma once

#include "MenuFixture.h"

#include "core/Engine.h"
#include "net/GameInfo.h"
#include "net/MasterConnection.h"
#include "net/Network.h"
#include "platform/ENetSocket.h"

#include <chrono>
#include <thread>
#include "frontend/AccountScreens.h"
#include "game/GameStateHost.h"
#include "frontend/MainMenuState.h"
#include "ui/MenuDialogs.h"
#include "frontend/MenuHost.h"
#include "frontend/StartMenuScreen.h"

namespace menus_a {

// The loading screen's steps, recorded instead of drawn; the other answers of
// the in-game state are the real ones.
class TLoadingRecorder : public TRealGameStateHost {
 public:
  TLoadingRecorder(std::vector<std::string>& texts, int& finished) : _texts(texts), _finished(finished) {}
  void RenderLoading(const std::string& text) override { _texts.push_back(text); }
  void FinishRenderLoading() override { ++_finished; }

 private:
  std::vector<std::string>& _texts;
  int& _finished;
};

class TRecordingEngine : public TGameEngine {
 public:
  int saves = 0, profile = -1;
  std::string profileDir;
  std::string savedUsername, savedPassword;  // the settings as the last save left them
  int SaveConfig() override {
    ++saves;
    savedUsername = Config().Saved_Username;
    savedPassword = Config().Saved_Password;
    return 1;
  }
  // The engine's own hand-over; profile records the account it took.
  int SetProfileID(int id) override {
    const int taken = TGameEngine::SetProfileID(id);
    if (taken) profile = id;
    return taken;
  }
  std::string GetProfileDir() override { return profileDir; }
};

// A game server's connect wait on the fake clock still takes real time, so
// that the other process can answer; it never gives up.
class TPatientSockets : public TNetSocketHost {
 public:
  bool KeepWaiting() override {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    return true;
  }
};

}  // namespace menus_a

class MenusATest : public MenuTest {
 protected:
  std::shared_ptr<menus_a::TRecordingEngine> engine;
  menus_a::TPatientSockets sockets;
  void SetUp() override {
    MenuTest::SetUp();
    engine = std::make_shared<menus_a::TRecordingEngine>();
    engine->profileDir = root;
    GameEngine = engine;
    TMainMenuState::Reset();
    TStartMenuScreen::MainMenuEventRaised = 0;
    SavedLoginKeys().Fingerprint = [] { return std::string("0A1B2C3D4E5F"); };
    SavedLoginKeys().ProfileDir = [this] { return root; };
    // Waits for a master server or a game server on the fake clock still take
    // real time, so that the other process can answer.
    SetMasterWaitPump([] { std::this_thread::sleep_for(std::chrono::microseconds(500)); });
    SetENetSocketHost(&sockets);
  }
  void TearDown() override {
    SavedLoginKeys() = {};
    SetMasterWaitPump(nullptr);
    InstallNetSocketHost();
    TStartMenuScreen::RestartGame = nullptr;
    ResetMenuHost();
    ResetGameStateHost();
    TGameInfo::ResetClient();
    ResetMasterHost();
    ResetMasterClientHost();
    TMainMenuState::Reset();
    if (engine) engine->_state.reset();
    GameEngine = nullptr;
    engine.reset();
    MenuTest::TearDown();
  }
  // The element's action, delivered to the screens as a press delivers it.
  void Act(const MenuElementRef& element) {
    EmitMenuEvent(EVENT_MENUACTION, element);
    ProcessMenuEvents();
  }
  void Focused(const MenuElementRef& element) {
    EmitMenuEvent(EVENT_MENUFOCUS, element);
    ProcessMenuEvents();
  }
  // The active dialog as a message box (null when none).
  static std::shared_ptr<TMessageBoxMenuDialog> Box() {
    return std::dynamic_pointer_cast<TMessageBoxMenuDialog>(TMenuScreen::ActiveDialog);
  }
  // Closes the active dialog and lets its closed event arrive.
  void CloseBox(int choice = -1) {
    if (auto box = Box(); box && choice >= 0) box->SelectedIndex = choice;
    TMenuScreen::CloseDialog();
    Wait(TMenuScreen::DIALOG_TRANSITION_INTERVAL + 48);
  }
  template <class T>
  static std::shared_ptr<T> Active() {
    return std::dynamic_pointer_cast<T>(TMenuScreen::ActiveScreen);
  }
};
