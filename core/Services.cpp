#include "core/Services.h"

#include <cstdio>

#include "core/Console.h"
#include "core/Engine.h"
#include "core/Log.h"
#include "platform/Clock.h"
#include "core/Tutorial.h"

RF_REGISTER(TIdleState) {
  t.Field("Ticks", &TIdleState::Ticks);
}

namespace {

TEngineServices StandIns() {
  TEngineServices s;
  s.Master = std::make_shared<TMasterService>();
  s.Network = std::make_shared<TNetworkService>();
  s.Content = std::make_shared<TContentService>();
  s.States = std::make_shared<TStateService>();
  s.Tools = std::make_shared<TToolService>();
  s.Data = std::make_shared<TGameDataService>();
  return s;
}

void NotBuilt(const char* what) { std::printf("%s is not part of this build.\n", what); }

}  // namespace

TEngineServices& Services() {
  // Never destroyed: exit hooks reach the services after static destruction began.
  static TEngineServices* services = new TEngineServices(StandIns());
  return *services;
}

// Assigns into the existing object, so references obtained from Services stay valid while the
// pointers inside them change.
void ResetServices() { Services() = StandIns(); }

int TNetworkService::IsServer() { return GameEngine && GameEngine->Config().Game_IsServer == 1 ? 1 : 0; }

void TContentService::InitializeConsole() { TConsole::Initialize(); }
void TContentService::UpdateConsole() { TConsole::Update(); }
void TContentService::RenderConsole() { TConsole::Render(); }
StateRef TStateService::CreateServerState() { return std::make_shared<TIdleState>(); }

StateRef TStateService::CreateClientState(const std::string&) { return std::make_shared<TIdleState>(); }

void TToolService::RunEditor() { NotBuilt("The map editor"); }

int TIdleState::Update() {
  ++Ticks;
  int ups = GameEngine ? GameEngine->UpdatesPerSecond() : 60;
  // At 60 updates per second this logs at ticks 60, 120 and so on.
  if (Ticks % ups == 0) Log("Idle state: " + std::to_string(Ticks) + " ticks at " + std::to_string(MilliSecs()) + " ms", 3);
  return 0;
}

void TGameDataService::LoadTutorial(const std::string& location) { LoadTutorialScript(location); }
