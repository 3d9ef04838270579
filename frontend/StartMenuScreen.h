// The title menu under the game's logo once the player is logged in. Besides
// its buttons it raises the script event "OnMainMenu" once per run, hosts a
// map given on the command line or joins the server of "Game:AutoConnect"
// (once per run), and downloads and installs a mod a server asked for, then
// starts the game anew.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "net/Http.h"
#include "ui/Menu.h"
#include "ui/MenuDialogs.h"
#include "ui/MenuElements.h"

class TStartMenuScreen : public TMenuScreen {
  RF_CLASS(TStartMenuScreen, TMenuScreen)
 public:
  TStartMenuScreen();
  int ProcessEvent() override;
  int Update(float fade) override;
  int Render(float fade) override;
  // Asks whether to download the mod a server refused us for (the main-menu
  // state calls it, by name, with the download location it was given).
  virtual int DownloadModPrompt(std::string name, std::string location, std::string version);
  // Shows the four buttons, or the download's label and bar while one runs.
  virtual int UpdateWindow(int flag);

  std::shared_ptr<TButtonMenuElement> _startButton, _optionsButton, _creditsButton, _quitButton;
  std::shared_ptr<TTextMenuElement> _updateLabel;
  std::shared_ptr<TProgressMenuElement> _updateProgBar;
  std::shared_ptr<TMessageBoxMenuDialog> _modMessageBox, _restartMessageBox;
  std::shared_ptr<TDownloader> _modDownloader;
  std::string _modLocation;
  int32_t _modDownloadFailed = 0;

  // "OnMainMenu" was raised in this process.
  static inline int32_t MainMenuEventRaised = 0;

  // Where a downloaded mod is installed: "Data\Mod\" + the location's file
  // name without folder and extension + ".rfmod"; "" for a location whose
  // name could leave that folder or is empty.
  static std::string ModTarget(const std::string& location);
  // Writes a downloaded mod over target (backing an existing one up as
  // target + ".old" and closing its archive first); 1 when it was saved.
  static int InstallMod(const std::string& target, const TBank& data, int length);
  // Starts a new copy of the game in place of the restart after a mod's
  // install. A test seam with a working default: empty, the screen starts a
  // copy from the program file and ends this one.
  static inline std::function<void()> RestartGame;
};
