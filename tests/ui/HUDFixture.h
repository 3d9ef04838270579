// The HUD tests' fixture: the menu fixture's staged archive, fake clock and
// drawing driver (or a real window), an in-game state on a client, network
// clients made as the network layer makes them, and the HUD's sounds heard.
#pragma once

#include "MenuFixture.h"

#include "game/Player.h"
#include "game/Zombie.h"
#include "core/Engine.h"
#include "core/Input.h"
#include "net/Chat.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "net/Vote.h"
#include "game/GameState.h"
#include "game/GameStateHost.h"
#include "game/HUD.h"
#include "world/Camera.h"
#include "world/EntityList.h"
#include "world/MapFunctions.h"

class HUDTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    if (IsSkipped()) return;
    TNetwork::Reset();
    TChatMessage::Reset();
    TNetworkVote::Reset();
    ResetHUD();
    ResetCamera();
    ResetWorldState();
    SetHUDSoundSink([this](const SoundRef& s) { sounds.push_back(SoundName(s)); });
    // The HUD reads the bound actions; real keys press them.
    BindKey(KeyFromIdent("F"), "fire");
    BindKey(KeyFromIdent("E"), "interact");
    game = std::make_shared<TGameState>();
    LoadHUDMedia();
  }
  void TearDown() override {
    game.reset();
    for (const PlayerRef& p : std::vector<PlayerRef>(PlayerList())) p->Dispose();
    PlayerList().clear();
    ResetZombieLists();
    ResetHUD();
    TNetwork::Reset();
    TChatMessage::Reset();
    TNetworkVote::Reset();
    ResetCamera();
    ResetWorldState();
    ResetGameStateHost();
    MenuTest::TearDown();
  }
  // A client as the network layer keeps it; self marks this process's own.
  // Its avatar is a real player.
  NetworkClientRef AddClient(int id, bool self, bool withPlayer) {
    NetworkClientRef c = TNetworkClient::Create();
    c->_id = id;
    c->_isSelf = self ? 1 : 0;
    if (withPlayer) {
      auto p = NewObject<TPlayer>();
      p->_clientID = id;
      p->_client = c;
      c->_player = p;
    }
    if (self) TNetwork::LocalClient = c;
    return c;
  }
  // The bound action's key is pressed before the next tick's poll, which
  // the HUD then sees as a hit ("fire" on F, "interact" on E).
  static void HitAction(const char* action) {
    BindedKeyHit(action);  // arms the key, as the HUD's own query does
    Press(std::string(action) == "fire" ? SDL_SCANCODE_F : SDL_SCANCODE_E);
    PollInput();
  }
  std::shared_ptr<TGameState> game;
};
