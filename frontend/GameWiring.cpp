// Joins the in-game state to the network game (the state's needs through
// GameStateHost) and the engine's first server state.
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
#include "game/GameStateHost.h"
#include "frontend/LoadingMenuScreen.h"
#include "frontend/MainMenuState.h"
#include "ui/MenuDialogs.h"
#include "ui/GUI.h"
#include "ui/Menu.h"
#include "ui/MenuEvents.h"
#include "world/Camera.h"
#include "frontend/MenuHost.h"
#include "frontend/Wiring.h"
#include "world/WorldHost.h"

namespace {

void InstallGameStateHost() {
  auto& host = GameStateHost();
  host.IsServer = [] { return Services().Network->IsServer(); };
  // Statistics go up at the end of every map, not only from the menus.
  host.UploadStats = [] { TGameInfo::UploadStats(); };
  host.ClientCount = [] { return static_cast<int>(TNetworkClient::Clients().size()); };
  host.Listen = [](int) { return TNetwork::Listen(); };
  host.FirstStateArrived = [] { return TNetwork::IsServer || TNetwork::StateReceived != 0; };
  host.SetFirstStateArrived = [] { TNetwork::StateReceived = 1; };
  host.BroadcastState = [](TGameState& state) {
    auto packet = TPacket::Create(PACKET_SYNC_STATE);
    state.SaveState(*packet->Stream, 1, 0);
    packet->Broadcast(-1, nullptr);
  };
  host.Clients = [] {
    std::vector<TGameStateHost::TClientView> views;
    for (const NetworkClientRef& c : TNetworkClient::Clients())
      views.push_back({c->_id, c->_player != nullptr, c->_hasSpawned != 0, c->_deadTimer});
    return views;
  };
  host.NetworkStartTime = [] { return TNetwork::ServerStartTime; };
  host.CurrentMapName = [] { return TNetwork::CurrentMap; };
  host.ChangeMap = [](const std::string& map) { TNetwork::ChangeMap(map, "", "", "", "", nullptr); };
  host.DisposeSnapshots = [] { TNetwork::ClearSnapshots(); };
  host.ForgetLocalPlayer = [] {
    if (TNetwork::LocalClient) TNetwork::LocalClient->_player.reset();
    TNetwork::LocalPlayer.reset();
  };
  host.ResetClientStates = [] {
    for (const NetworkClientRef& c : TNetworkClient::Clients()) c->ResetState();
  };
  host.SetSpawnTiming = [](int introDelay, int spawnTime) {
    TNetworkClient::IntroDelay = introDelay;
    TNetworkClient::SpawnTime = spawnTime;
  };
  host.SaveClientState = [](int id, TStream& s) {
    if (NetworkClientRef c = TNetworkClient::FindByID(id)) c->SaveState(s);
    else s.WriteShort(0);
  };
  host.LoadClientState = [](int id, TStream& s) {
    NetworkClientRef c = TNetworkClient::FindByID(id);
    if (!c) return false;
    c->LoadState(s);
    return true;
  };
  host.LocalClient = []() -> ObjectRef { return TNetwork::LocalClient; };
  host.SendAchievementStat = [](std::string_view event, const std::vector<TRuntimeValue>& args) {
    SendLocalAchievementStat(event, args);
  };
  host.IncStat = [](const std::string& stat, float amount) { IncLocalStat(stat, amount); };
  host.UpdateMenu = [] { TMenuScreen::UpdateActive(); };
  host.DeactivateMenu = [] { TMenuScreen::DeactivateActive(0); };
  host.RegisterServer = [](const TServerAdvert& a) {
    // The port the server really listens on ("Game:Port" 0 takes a free one).
    const int port = TNetwork::IsServer && TNetwork::GameInfo && TNetwork::GameInfo->Port > 0 ? TNetwork::GameInfo->Port
                                                                                                : a.Port;
    TGameInfo::RegisterServer(a.Name, a.Map, a.Lobby, a.Clients, a.MaxPlayers, port, a.Password, a.DoNotAdvertise,
                              a.Dedicated);
  };
  host.RetrieveTotalStats = [] { TGameInfo::RetrieveTotalStats(); };
}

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
    auto& host = GameStateHost();
    return state && host.ToggleSubMenu ? host.ToggleSubMenu(*state, screen, flag) : 0;
  }
};

// The loading screen drives the updater through this view.
class TUpdaterAdapter : public TUpdaterView {
 public:
  void Run(int noDialogue) override { _updater->Run(noDialogue); }
  void MainLoop() override { _updater->MainLoop(); }
  std::string CurrentStatus() override { return _updater->CurrentStatus; }
  float CurrentProgress() override { return _updater->CurrentProgress; }

 private:
  std::shared_ptr<TUpdater> _updater = std::make_shared<TUpdater>();
};

void InstallMenuHost() {
  auto& host = MenuHost();
  host.AutoSaveProfile = [] { AutoSaveLocalProfile(); };
  host.LoginProfile = [](const std::string& user, const std::string& password, int& id) {
    return TGameInfo::LoginProfile(user, password, id);
  };
  host.NewestVersion = [] { return UpdateDue() ? int(LatestVersion) : 0; };
  host.CreateUpdater = []() -> std::unique_ptr<TUpdaterView> { return std::make_unique<TUpdaterAdapter>(); };
  host.UploadStats = [] { TGameInfo::UploadStats(); };
}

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
  int PollSystem() override { return PollGameWindow(); }
  void UpdateClient() override {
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
  InstallGameStateHost();
  InstallMenuHost();
  AchievementMenuFont() = [] { return MenuMedia().MenuFont; };
  s.States = CreateGameStateService();
  s.Content = CreateGameContentService();
}

std::shared_ptr<TContentService> CreateGameContentService() { return std::make_shared<TGameContentService>(); }

std::shared_ptr<TStateService> CreateGameStateService() { return std::make_shared<TGameStateService>(); }
