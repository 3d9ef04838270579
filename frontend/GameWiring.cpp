// Joins the in-game state to the engine: its first server state and the
// state and content services.
#include "core/Engine.h"
#include "core/Services.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "net/Achievement.h"
#include "net/GameInfo.h"
#include "net/Update.h"
#include "net/Packet.h"
#include "net/Profile.h"
#include "game/GameState.h"
#include "game/Overlays.h"
#include "frontend/HostScreen.h"
#include "frontend/LoadingMenuScreen.h"
#include "frontend/MainMenuState.h"
#include "ui/MenuDialogs.h"
#include "ui/GUI.h"
#include "ui/Menu.h"
#include "ui/MenuEvents.h"
#include "world/Camera.h"
#include "frontend/Wiring.h"
#include "world/WorldHost.h"

namespace {

// The states the engine starts in and asks about.
class TGameStateService : public TStateService {
 public:
  StateRef CreateServerState() override { return std::make_shared<TGameState>(); }
  StateRef CreateClientState(const std::string& autoMap) override {
    if (GameEngine && GameEngine->Config().Game_SkipIntro == 1) {
      auto menu = std::make_shared<TMainMenuState>();
      menu->AutoMap = autoMap;
      return menu;
    }
    auto intro = std::make_shared<TPreviewEntryState>();
    intro->_autoMap = autoMap;
    return intro;
  }
  void LoadMenuMedia() override { TMainMenuState::LoadMedia(); }
  void ProcessEvents() override { ProcessMenuEvents(); }
  int UpdateLoadingScreen(const std::string& text, int step, int count) override {
    auto loading = std::dynamic_pointer_cast<TLoadingMenuScreen>(TMenuScreen::ActiveScreen);
    if (!loading) return 0;
    loading->UpdateLoading(text, step, count);
    return 1;
  }
  void FinishLoadingScreen() override {
    if (auto loading = std::dynamic_pointer_cast<TLoadingMenuScreen>(TMenuScreen::ActiveScreen)) loading->FinishLoading();
  }
  void CloseServerProcess() override { ::CloseServerProcess(); }
  bool IsGameState(const TState& state) override { return dynamic_cast<const TGameState*>(&state) != nullptr; }
  void UpdateServerInfo(TState& state) override {
    if (auto* game = dynamic_cast<TGameState*>(&state)) game->UpdateServerInfo();
  }
  void SetInteractableText(const std::string& text) override {
    if (TGameState* state = CurrentGameState()) state->_interactableText = text;
  }
  int ToggleSubMenu(const TSubMenuRequest& screen, int flag) override {
    TGameState* state = CurrentGameState();
    return state ? ::ToggleSubMenu(*state, screen, flag) : 0;
  }
};

// Takes the window's events (its close button requests the end); 1 when
// the window asked to close.
int PollGameWindow() {
  if (!GameEngine) return 0;
  std::vector<TWindowEvent>& events = GameEngine->PendingEvents;
  const size_t first = events.size();
  GameEngine->PollWindow();
  for (size_t i = first; i < events.size(); ++i)
    if (events[i].Kind == TWindowEventKind::Close) return 1;
  return 0;
}

// The engine's media and content service, with the profile's auto-save and
// the window pump of every blocking wait (map loading, master replies, the
// update download, a local server's start).
class TGameContentService : public TContentService {
 public:
  void AutoSaveProfile() override { AutoSaveLocalProfile(); }
  void PrepareProfileCrashSave() override { PrepareLocalProfileCrashSave(); }
  int PollSystem() override { return PollGameWindow(); }
  void UpdateClient() override {
    CollectServerProcess();
    UpdateCamera();
    TGUIManager::Update();
  }
  void RenderCameraOverlays() override { RenderCamera(); }
  void CameraPosition(float& x, float& y) override {
    x = WorldCameraX();
    y = WorldCameraY();
  }
};
}  // namespace

void InstallGameWiring(TEngineServices& s) {
  AchievementMenuFont() = [] { return MenuMedia().MenuFont; };
  s.States = CreateGameStateService();
  s.Content = CreateGameContentService();
}

std::shared_ptr<TContentService> CreateGameContentService() { return std::make_shared<TGameContentService>(); }

std::shared_ptr<TStateService> CreateGameStateService() { return std::make_shared<TGameStateService>(); }
