// The HUD tests' fixture: the menu fixture's staged archive, fake clock and
// drawing driver (or a real window), an in-game state on a client, network
// clients made as the network layer makes them, and the HUD's sounds heard.
#pragma once

#include "MenuFixture.h"

#include "core/Engine.h"
#include "net/Chat.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "net/Vote.h"
#include "ui/GameState.h"
#include "ui/GameStateHost.h"
#include "ui/HUD.h"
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
    HUDHost().ActionHit = [this](const char* action) { return hits.count(action) > 0; };
    game = std::make_shared<TGameState>();
    LoadHUDMedia();
  }
  void TearDown() override {
    game.reset();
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
  NetworkClientRef AddClient(int id, bool self, bool withPlayer) {
    NetworkClientRef c = TNetworkClient::Create();
    c->_id = id;
    c->_isSelf = self ? 1 : 0;
    if (withPlayer) {
      auto p = NewObject<TEntity>();
      c->_player = p;
    }
    if (self) TNetwork::LocalClient = c;
    return c;
  }
  std::shared_ptr<TGameState> game;
  std::set<std::string> hits;
};
