// A match put together as the shipped programs do it: the engine and its
// settings, every subsystem's wiring (InstallSubsystemServices), the staged
// base archive (build/game/data/game.dat) and a real TGameState that loads
// the shipped maps. Only the clock is a fake one.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/GameNetworkHooks.h"
#include "game/Player.h"
#include "core/Engine.h"
#include "core/Image.h"
#include "core/Pak.h"
#include "core/Services.h"
#include "net/NetHost.h"
#include "net/Network.h"
#include "net/NetworkHooks.h"
#include "platform/Clock.h"
#include "platform/ENetSocket.h"
#include "script/Natives.h"
#include "game/GameState.h"
#include "game/GameStateHost.h"
#include "game/HUD.h"
#include "ui/Menu.h"
#include "frontend/MenuHost.h"
#include "world/Camera.h"
#include "world/Collision.h"
#include "world/EntityList.h"
#include "world/EffectsHost.h"
#include "world/WorldHost.h"

namespace match_fixture {

inline const std::string HUB = "pak::Bin\\maps\\hub.map";

class MatchTest : public ::testing::Test {
 protected:
  // The engine (a client or a "-server 1" process), the wiring and the
  // staged archive; call before making a state.
  void StartEngine(bool server) {
    ASSERT_EQ(ENet_Initialize(), 1);
    TNetwork::Reset();
    engine = std::make_shared<TGameEngine>();
    GameEngine = engine;
    engine->Config().Game_IsServer = server ? 1 : 0;
    engine->Config().Game_Port = 0;  // any free port
    InstallSubsystemServices();
    RegisterNatives();   // as the program's start-up does: the mode scripts call the rule natives
    const std::string archive = std::string(ROTFALL_BINARY_DIR) + "/game/data/game.dat";
    RegisterPakScheme();
    pak = LoadPakFile(archive);
    ASSERT_NE(pak, nullptr) << "the content step has not staged " << archive;
  }
  // No master server here: the program's hooks, but accounts are not looked up.
  void WithoutMasterAccounts() { SetNetworkHooks(&noMasterHooks); }
  // A new game state made the engine's current one, as the states do.
  std::shared_ptr<TGameState> StartState() {
    auto state = std::make_shared<TGameState>();
    state->Activate();
    return state;
  }
  void TearDown() override {
    if (engine && engine->_state) engine->_state->Deactivate();
    if (engine) engine->_state.reset();
    TNetwork::Reset();
    ResetServices();
    ResetNetworkHooks();
    ResetNetworkMenus();
    ResetNetHost();
    ResetGameStateHost();
    ResetWorldHost();
    ResetEditorHost();
    ResetEffectsHost();
    ResetMenuHost();
    TMenuScreen::Reset();
    ResetHUD();
    ResetCamera();
    ResetWorldState();
    ResetPlayerMedia();
    DisposeAllPakFiles();
    ClearImageCaches();
    GameEngine = nullptr;
    engine.reset();
  }

  class TNoMasterHooks : public TGameNetworkHooks {
   public:
    bool FetchAccount(const std::string&, std::function<void(GameProfileRef)>) override { return false; }
  };

  TFakeClock clock{1000};
  GameEngineRef engine;
  PakRef pak;
  TNoMasterHooks noMasterHooks;
};

}  // namespace match_fixture
