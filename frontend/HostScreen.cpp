#include "frontend/HostScreen.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/AppArgs.h"
#include "core/Engine.h"
#include "core/Log.h"
#include "core/Pak.h"
#include "core/Services.h"
#include "net/IRC.h"
#include "net/PingChecker.h"
#include "platform/Clock.h"
#include "platform/Path.h"
#include "platform/Stream.h"
#include "platform/Text.h"
#include "frontend/AccountScreens.h"
#include "frontend/GameMenuScreen.h"
#include "game/GameState.h"
#include "game/PauseMenu.h"
#include "game/GameStateHost.h"
#include "frontend/JoinScreens.h"
#include "frontend/MainMenuState.h"
#include "ui/MenuDialogs.h"
#include "ui/MenuDraw.h"
#include "ui/MenuEvents.h"

RF_REGISTER(THostMenuScreen) {}

ProcessRef ServerProcess;

TLocalServerHost& LocalServerHost() {
  static TLocalServerHost host;
  return host;
}

void StopServerProcess() {
  if (ServerProcess && ServerProcess->Status() != 0) ServerProcess->Terminate();
  ServerProcess.reset();
}

void CollectServerProcess() {
  if (!ServerProcess) return;
  for (int lines = 0; lines < 256 && ServerProcess->IOAvailable(); ++lines) ServerProcess->ReadLine();
  if (ServerProcess->Status() == 0 && !ServerProcess->IOAvailable()) ServerProcess.reset();
}

THostMenuScreen::THostMenuScreen() {
  const float gw = static_cast<float>(MenuGameWidth());
  const int cx = MenuGameWidth() / 2;
  const float x = static_cast<float>(cx - 79);
  AddMenuTitle(this, ".Host Game");
  // Each label ends a pixel above its box, whatever the menu font's height.
  TTextMenuElement::CreateAbove("Server Name:", x, 39, this, 255, 255, 255);
  _nameBox = TTextBoxMenuElement::Create(x, 39, 159, 17, this);
  _nameBox->Text = "RF Server";
  TTextMenuElement::CreateAbove("Port Number:", x, 73, this, 255, 255, 255);
  _portBox = TTextBoxMenuElement::Create(x, 73, 159, 17, this);
  _portBox->Text = std::to_string(GameEngine ? GameEngine->Config().Game_Port : 12345);
  TTextMenuElement::CreateAbove("Map:", x, 107, this, 255, 255, 255);
  _mapBox = TComboMenuElement::Create(x, 107, 159, 17, this);
  int hub = -1;
  for (const std::string& file : TPakFile::GetFiles("pak::Bin\\Maps\\")) {
    if (ToLower(ExtractExt(file)) != "map") continue;
    const std::string name = StripAll(file);
    if (name.empty()) continue;
    if (ToLower(name) == "hub") hub = static_cast<int>(_mapBox->Choices.size());
    _mapBox->AddItem(name, nullptr);
  }
  _mapBox->SelectedIndex = hub >= 0 ? hub : 0;
  TTextMenuElement::CreateAbove("Password:", x, 141, this, 255, 255, 255);
  _passwordBox = TTextBoxMenuElement::Create(x, 141, 159, 17, this);
  // Both labels side by side are wider than the boxes' column in the menu
  // font: one under the other, each as wide as its box and label, so that a
  // click lands on one only and neither runs past the form.
  auto checkWidth = [](const std::string& label) {
    return static_cast<float>(ImageWidth(MenuMedia().RadioButton.get()) + 2 + MenuTextWidth(label));
  };
  _ffCheckbox = TCheckBoxMenuElement::Create("Friendly Fire", x, 161, checkWidth("Friendly Fire"), 16, this);
  _advertiseCheckbox = TCheckBoxMenuElement::Create("Advertise", x, 178, checkWidth("Advertise"), 16, this);
  _hostButton = TButtonMenuElement::Create("Host", static_cast<float>(cx - 50), 198, 100, 16, this, nullptr);
  _backButton = TButtonMenuElement::Create("Back", gw - 112, 219, 99, 16, this, nullptr);
}

int THostMenuScreen::Update(float fade) { return TMenuScreen::Update(fade); }

int THostMenuScreen::ProcessEvent() {
  if (EventID() != EVENT_MENUACTION) return 0;
  if (EventFrom(_backButton.get())) {
    if (!ReturnInsideGame()) std::make_shared<TGameMenuScreen>()->Activate(0);
    return 0;
  }
  if (!EventFrom(_hostButton.get())) return 0;
  StopServerProcess();
  if (GameEngine) {
    TGameINIFile& cfg = GameEngine->Config();
    // With no map to choose from the configured start map stays.
    if (_mapBox->SelectedIndex >= 0 && _mapBox->SelectedIndex < static_cast<int>(_mapBox->Choices.size()))
      cfg.Game_StartMap = _mapBox->Choices[static_cast<size_t>(_mapBox->SelectedIndex)];
    cfg.Game_Port = TextToInt(_portBox->Text);
    cfg.Game_ServerName = _nameBox->Text;
    cfg.Game_Password = _passwordBox->Text;
    cfg.Game_ServerLobby = 0;
    cfg.Game_CloseOnNoClients = 1;
    cfg.Game_DoNotAdvertise = _advertiseCheckbox->Checked ? 0 : 1;
    cfg.Game_FriendlyFire = _ffCheckbox->Checked;
  }
  StartLocalServer();
  return 0;
}

int THostMenuScreen::StartLocalServer() {
  if (!GameEngine) return 0;
  TGameINIFile& cfg = GameEngine->Config();
  GameStateHost().RenderLoading("Starting " + GetIP() + ":" + std::to_string(cfg.Game_Port) + "...");
  Log("Saving server configuration ...", 3);
  // The child reads what it hosts from the settings file: a value a switch
  // of this run gave (a "-port" or "-map" the host kept) must reach it too.
  for (const char* name : {"Game_StartMap", "Game_Port", "Game_ServerName", "Game_Password", "Game_CloseOnNoClients",
                           "Game_DoNotAdvertise", "Game_FriendlyFire", "Game_ServerLobby", "Game_ServerLobbyMinPlayers",
                           "Game_ServerLobbyMaxPlayers"})
    if (const TField* field = cfg.GetType().FindField(name)) cfg.Keep(*field);
  cfg.Game_RunCount += 1;
  GameEngine->SaveConfig();
  // Without the switch the child would start as a second client: no file, no child.
  try {
    if (FileType("cfg") != 2) CreateDir("cfg", true);
    // The master, NAT-check and chat hosts are switches only: the child takes the parent's.
    std::string args = "-server 1";
    for (const std::string& word : NetworkSwitches()) args += " " + word;
    SaveText(args, "cfg/args.cfg");
  } catch (const std::exception& e) {
    Log(std::string("Unable to hand the server switch to the server process: ") + e.what(), 1);
    TMessageBoxMenuDialog::Create(TJoinMenuScreen::RefusalText(2), "", {"Ok"}, 1);
    return 0;
  }

  Log("Starting server executable: " + AppFile() + " ...", 3);
  auto& host = LocalServerHost();
  // The program file itself, no shell and no arguments: the switch travels in the file above.
  ServerProcess = host.StartProcess ? host.StartProcess() : TProcess::Create({AppFile()});
  // Only the host screen and the exit hook end it, not the platform's clean-up.
  if (ServerProcess) ServerProcess->Detach();

  const int start = MilliSecs();
  bool hosting = false;
  std::string fatal;  // the server's own reason when it ended
  // Its last lines may still wait in the pipe after it ended.
  while (ServerProcess && (ServerProcess->Status() != 0 || ServerProcess->IOAvailable())) {
    if (ServerProcess->IOAvailable()) {
      const std::string line = ServerProcess->ReadLine();
      if (ToLower(line).find("hosting server") != std::string::npos) {
        Log("Server is now running...", 3);
        hosting = true;
        break;
      }
      const size_t mark = line.find("[FATAL]");
      if (mark != std::string::npos && fatal.empty()) fatal = line.substr(mark + 7);
      continue;
    }
    if (MilliSecs() - start > SERVER_START_TIMEOUT) {
      Log("Aborting, failed to create server!", 3);
      TMessageBoxMenuDialog::Create("Timeout occured while trying to create local server.", "", {"Ok"}, 1);
      return 0;
    }
    if (host.Wait) {
      host.Wait();
    } else {
      Services().Content->PollSystem();
      std::this_thread::sleep_for(std::chrono::milliseconds(SERVER_POLL_INTERVAL));
    }
  }

  if (!hosting) {
    // Never join whatever else answers on that port.
    if (fatal.empty()) fatal = "The server ended before it could host.";
    Log("Aborting, failed to create server: " + fatal, 1);
    StopServerProcess();
    TMessageBoxMenuDialog::Create("Unable to start the local server.\n\n" + fatal, "", {"Ok"}, 1);
    return 0;
  }

  if (cfg.Game_DoNotAdvertise == 0 && IRCClient())
    IRCClient()->SendInternal("{username} is hosting on [c=0,200,0]" + GetIP() + ":" + std::to_string(cfg.Game_Port) +
                              "[/c].");
  if (cfg.Game_CloseOnNoClients == 1) {
    Log("Connecting to localhosted server...", 3);
    GameStateHost().RenderLoading("Connecting to server ...");
    auto server = NewObject<TGameInfo>();
    server->IP = "localhost";
    server->Port = cfg.Game_Port;
    server->Password = cfg.Game_Password;
    if (!TJoinMenuScreen::ConnectToServer(server) && CurrentGameState()) std::make_shared<TMainMenuState>()->Activate();
  } else {
    Log("Terminating to allow dedicated server...", 3);
    GameEngine->_close = 1;
  }
  return 0;
}
