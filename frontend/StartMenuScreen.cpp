/*
 * Drives the title menu and the download of a mod, and whether _modDownloader is set decides which
 * of the two is on screen. DownloadModPrompt stores the location and asks; a "Yes" creates the
 * downloader, Update advances it and installs the result, and closing the success message restarts
 * the game. While a download runs, Update returns early, so the main-menu event, the automatic map
 * and the automatic connection wait until it is over.
 */
#include "frontend/StartMenuScreen.h"

#include <algorithm>

#include "core/AppArgs.h"
#include "core/BitmapFont.h"
#include "core/Engine.h"
#include "core/Log.h"
#include "core/Pak.h"
#include "core/Utils.h"
#include "net/Profile.h"
#include "platform/Graphics.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "frontend/AccountScreens.h"
#include "frontend/GameMenuScreen.h"
#include "frontend/HostScreen.h"
#include "frontend/JoinScreens.h"
#include "frontend/LoadingMenuScreen.h"
#include "frontend/MainMenuState.h"
#include "ui/MenuEvents.h"
#include "frontend/MenuHost.h"

RF_REGISTER(TStartMenuScreen) {
  t.Field("_modLocation", &TStartMenuScreen::_modLocation);
  t.Field("_modDownloadFailed", &TStartMenuScreen::_modDownloadFailed);
  t.Method("DownloadModPrompt", &TStartMenuScreen::DownloadModPrompt);
  t.Method("UpdateWindow", &TStartMenuScreen::UpdateWindow);
}

TStartMenuScreen::TStartMenuScreen() {
  CreateVersionLine(this);
  const float cx = static_cast<float>(MenuGameWidth() / 2) - 57.5f;
  _startButton = TButtonMenuElement::Create("Start Game", cx, 135, 115, 16, this, nullptr);
  _optionsButton = TButtonMenuElement::Create("Options", cx, 153, 115, 16, this, nullptr);
  _creditsButton = TButtonMenuElement::Create("Credits", cx, 171, 115, 16, this, nullptr);
  _quitButton = TButtonMenuElement::Create("Log Out", cx, 189, 115, 16, this, nullptr);
  for (auto* b : {&_startButton, &_optionsButton, &_creditsButton, &_quitButton}) (*b)->UseFade = 1;
  const float labelX = static_cast<float>(MenuGameWidth() / 2) - 100;
  // Label and bar are created without a parent, so they stay off the screen until UpdateWindow
  // attaches them.
  _updateLabel = TTextMenuElement::Create("[o]Downloading Update File ...[/o]", labelX, 169, nullptr, 180, 180, 180);
  _updateProgBar = TProgressMenuElement::Create(labelX, 179, 200, 16, nullptr);
  _updateProgBar->Text = "Starting Load...";
  TStartMenuScreenTitle::Start();
}

int TStartMenuScreen::Render(float fade) {
  if (auto g = CurrentGraphics()) {
    g->SetAlpha(fade);
    g->SetColor(255, 255, 255);
  }
  TStartMenuScreenTitle::Render(fade);
  return TMenuScreen::Render(fade);
}

int TStartMenuScreen::ProcessEvent() {
  if (EventID() == EVENT_MENUACTION) {
    if (EventFrom(_startButton.get())) std::make_shared<TGameMenuScreen>()->Activate(0);
    else if (EventFrom(_optionsButton.get())) ActivateMenuScreen("TOptionsMenuScreen");
    else if (EventFrom(_creditsButton.get())) ActivateMenuScreen("TCreditsMenuScreen");
    else if (EventFrom(_quitButton.get())) std::make_shared<TLoginMenuScreen>()->Activate(0);
    return 0;
  }
  if (EventID() != EVENT_MENUDIALOGCLOSED) return 0;
  if (_modMessageBox && EventFrom(_modMessageBox.get())) {
    // Index 0 is "Yes", the first button given to the dialog in DownloadModPrompt.
    if (_modMessageBox->SelectedIndex == 0) {
      _modDownloader = std::make_shared<TDownloader>();
      // A download that cannot even start ends as a failed one, so the buttons come back.
      if (!_modDownloader->StartDownload(_modLocation)) _modDownloader->Failed = _modDownloader->Completed = 1;
      // Called after the downloader is created, because UpdateWindow looks at that pointer to
      // choose what to show.
      UpdateWindow(0);
    }
    // Let go after either answer, so its closing is handled once.
    _modMessageBox.reset();
  } else if (_restartMessageBox && EventFrom(_restartMessageBox.get()) && _modDownloadFailed == 0) {
    // Reached only after a successful install. The failure notice uses the same dialog pointer,
    // and _modDownloadFailed tells the two apart.
    if (RestartGame) {
      RestartGame();
    } else {
      // A new copy from the same program file, on its own; this one ends.
      if (ProcessRef copy = TProcess::Create({AppFile()}, false)) copy->Detach();
      if (GameEngine) GameEngine->_close = 1;
    }
  }
  return 0;
}

// Name and version are escaped because the dialog's text takes markup, and brackets in them would
// otherwise be read as tags. The location is kept for the download and for ModTarget.
int TStartMenuScreen::DownloadModPrompt(std::string name, std::string location, std::string version) {
  _modMessageBox = TMessageBoxMenuDialog::Create(
      "You've been disconnected because you are missing a mod that the server is currently using, or you have a "
      "corrupt version of the mod.\n\nDo you wish to download the mod?\n\nName: " +
          EscapeBBCode(name) + "\nVersion: " + EscapeBBCode(version) + "\n",
      "Download Mod?", {"Yes", "No"}, 0);
  _modLocation = location;
  return 0;
}

int TStartMenuScreen::UpdateWindow(int) {
  const MenuElementRef parts[] = {_startButton, _optionsButton, _creditsButton, _quitButton, _updateLabel,
                                  _updateProgBar};
  // Takes all six elements off first, so that a repeated call lists none of them twice. The
  // argument is not used.
  for (const MenuElementRef& e : parts) std::erase(Elements, e);
  if (_modDownloader) {
    _updateLabel->Attach(this);
    _updateProgBar->Attach(this);
    CursorVisible = 0;
  } else {
    // Relies on the order of parts: its first four entries are the buttons.
    for (int i = 0; i < 4; ++i) parts[i]->Attach(this);
    CursorVisible = 1;
  }
  return 0;
}

// For example, "files/Big.rfmod?v=2" loses its query, becomes "files\Big.rfmod", is stripped to
// "Big" and yields "Data\Mod\Big.rfmod".
std::string TStartMenuScreen::ModTarget(const std::string& location) {
  std::string path = location;
  // A download address: its query and fragment are not part of the name.
  path = path.substr(0, path.find_first_of("?#"));
  // Backslashes throughout, so that the folder part is recognised whichever slash the location
  // uses.
  std::replace(path.begin(), path.end(), '/', '\\');
  const std::string name = StripAll(path);
  // Refuses a name that is empty or made only of dots, one that IsSafeEntryName rejects, and one
  // that still holds a backslash. Update treats the empty result as a failed download.
  if (name.find_first_not_of('.') == std::string::npos || !IsSafeEntryName(name + ".rfmod") || name.find('\\') != std::string::npos) return "";
  return "Data\\Mod\\" + name + ".rfmod";
}

int TStartMenuScreen::InstallMod(const std::string& target, const TBank& data, int length) {
  // The length must lie within the bank, since that many bytes are copied from its start below.
  if (target.empty() || length < 1 || length > data.Size()) return 0;
  CreateDir("Data\\Mod", true);
  if (FileType(target) == 1) CopyFile(target, target + ".old");
  const std::string fileName = ToLower(StripDir(target));
  // Walks a copy of the list, because disposing of an archive may change the list itself.
  for (const PakRef& pak : std::vector<PakRef>(PakFileList())) {
    std::string source = pak->SourceURL;
    std::replace(source.begin(), source.end(), '/', '\\');
    // Compares bare file names without regard to case, so an open archive of the same name in
    // another folder is closed too.
    if (ToLower(StripDir(source)) == fileName) pak->Dispose();
  }
  // Takes just the first length bytes; anything the bank holds beyond them is not written.
  TBank bytes(std::vector<uint8_t>(data.Data().begin(), data.Data().begin() + length));
  // Written beside the target and moved over it, so a failed write keeps the old mod.
  return SaveBank(bytes, target);
}

int TStartMenuScreen::Update(float fade) {
  if (_modDownloader) {
    TDownloader& d = *_modDownloader;
    // A connection that ends before the whole file arrived is a failed download, not an endless one.
    if (d.Update() == 1) d.Failed = d.Completed = 1;
    _updateLabel->Text = "Downloaded " + FormatBytes(d.DataOffset) + " of " + FormatBytes(d.DataLength) + " (" +
                         FormatBytes(d.Speed) + "/s)...";
    // Progress is a fraction: 0.25 puts the bar at 25 and the text at "25 %".
    _updateProgBar->Value = d.Progress * 100;
    _updateProgBar->Text = std::to_string(static_cast<int>(d.Progress * 100)) + " %";
    if (d.Completed == 1) {
      const std::string target = ModTarget(_modLocation);
      // The order matters: the data pointer is tested before it is dereferenced, and InstallMod
      // runs only when every earlier check has passed.
      if (d.Failed || d.DataLength < 1 || !d.Data || target.empty() || !InstallMod(target, *d.Data, d.DataLength)) {
        _restartMessageBox = TMessageBoxMenuDialog::Create(
            "Failed to download MOD\n\nMOD file link does not appear to be valid, or the actual mod file is zero "
            "length or in an invalid format.",
            "Mod Downloaded", {"Ok"}, 0);
        _modDownloadFailed = 1;
      } else {
        _restartMessageBox = TMessageBoxMenuDialog::Create(
            "Mod has successfully been downloaded.\n\nGame will now be restarted to finish installation.",
            "Mod Downloaded", {"Ok"}, 0);
        _modDownloadFailed = 0;
      }
      // The reference d points into this object, so it is released only after its last use.
      // UpdateWindow then finds no downloader and brings the buttons back.
      _modDownloader.reset();
      UpdateWindow(0);
    }
    return 0;
  }
  if (LoadingFinished == 1 && MainMenuEventRaised == 0) {
    const bool server = GameEngine && GameEngine->Config().Game_IsServer == 1;
    if (!server && LocalProfile()) SendLocalAchievementStat("OnMainMenu", {});
    // Set even when nothing was sent, on a server or without a profile, so a profile that appears
    // later does not raise the event.
    MainMenuEventRaised = 1;
  }
  if (GameEngine) {
    if (auto menu = std::dynamic_pointer_cast<TMainMenuState>(GameEngine->_state)) {
      // A reference to the engine's own configuration: the values set below replace the configured
      // ones and are not a private copy for this start.
      TGameINIFile& cfg = GameEngine->Config();
      if (!menu->AutoMap.empty()) {
        DeactivateActive(1);
        cfg.Game_StartMap = menu->AutoMap;
        // One attempt per run, like the automatic connection.
        menu->AutoMap.clear();
        cfg.Game_ServerName = "RF Server";
        cfg.Game_Password.clear();
        cfg.Game_DoNotAdvertise = 1;
        cfg.Game_FriendlyFire = 0;
        cfg.Game_CloseOnNoClients = 1;
        THostMenuScreen::StartLocalServer();
        return 0;
      }
      if (!cfg.Game_AutoConnect.empty()) {
        const std::string target = cfg.Game_AutoConnect;
        // The target was copied first, as this empties the setting. Clearing it before the attempt
        // keeps a failed connection from being tried again on every tick.
        cfg.Game_AutoConnect.clear();
        auto server = NewObject<TGameInfo>();
        const size_t colon = target.find(':');
        server->IP = target.substr(0, colon);
        // "host:2500" gives port 2500; "host" alone takes the configured port, and the substr
        // above then returns the whole text.
        server->Port = colon == std::string::npos ? cfg.Game_Port : TextToInt(target.substr(colon + 1));
        // The menu is taken down only when the call succeeds, so after a failure the player still
        // has it.
        if (TJoinMenuScreen::ConnectToServer(server)) DeactivateActive(1);
        return 0;
      }
    }
  }
  return TMenuScreen::Update(fade);
}
