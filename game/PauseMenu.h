// The in-game pause menu (TSubMenuScreen) shown over the running world, and
// the three screens that start a vote (restart map, change map, kick).
//
// The in-game menu layer of the game state shows and hides these screens:
// its ToggleSubMenu reaches them through Services().States. Screens that
// can be opened either from the pause menu or straight from a menu map
// ask OpenedDirectlyInGame() to choose where "Back" leads.
//
//   auto pause = std::make_shared<TSubMenuScreen>();
//   pause->Activate(0);
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/Menu.h"
#include "ui/MenuElements.h"

// ---- Shared by the in-game and options screens ----

// The screen's title centred at y 8 in grey (120, 120, 120).
std::shared_ptr<TTextMenuElement> AddMenuTitle(TMenuScreen* screen, const std::string& text);
// A text centred horizontally on the virtual screen.
std::shared_ptr<TTextMenuElement> AddCentredText(TMenuScreen* screen, const std::string& text, float y, int r, int g,
                                                 int b);
// 1 while an in-game state is the engine's state.
bool InGame();
// In a game, and the menu layer was opened on this screen directly (not
// from the pause menu): "Back" closes the menus.
bool OpenedDirectlyInGame();
// The game state's ToggleSubMenu(null, 1): hides the in-game menu layer.
void CloseInGameMenus();

class TSubMenuScreen : public TMenuScreen {
  RF_CLASS(TSubMenuScreen, TMenuScreen)
 public:
  TSubMenuScreen();
  int ProcessEvent() override;

  std::shared_ptr<TButtonMenuElement> _joinButton, _hostButton, _achievementsButton, _backToGameButton,
      _exitToMenuButton, _ircButton, _voteButton;
  std::shared_ptr<TListMenuElement> _playerList;
  std::shared_ptr<TTextMenuElement> _mapText, _modeText, _descriptionText, _addressText;

  // Draws one line per network client over the list's placeholder row.
  static void RenderServerListItem(TListMenuElement& list, const ObjectRef& row, int selected, float x, float y,
                                   float w, float h);
  // The cells of one client's line: blank, level, name, health, ping.
  static std::vector<std::string> PlayerCells(const ObjectRef& client);
  // "[s]" + address + " : " + port + "[/s]" of the server connection.
  static std::string ServerAddressText();
};

class TVoteMenuScreen : public TMenuScreen {
  RF_CLASS(TVoteMenuScreen, TMenuScreen)
 public:
  TVoteMenuScreen();
  int ProcessEvent() override;
  std::shared_ptr<TButtonMenuElement> _kickButton, _changeMapButton, _restartButton, _backButton;
};

class TKickVoteMenuScreen : public TMenuScreen {
  RF_CLASS(TKickVoteMenuScreen, TMenuScreen)
 public:
  TKickVoteMenuScreen();
  int ProcessEvent() override;
  std::shared_ptr<TComboMenuElement> _textbox;
  std::shared_ptr<TButtonMenuElement> _submitButton, _backButton;
};

class TChangeMapVoteMenuScreen : public TMenuScreen {
  RF_CLASS(TChangeMapVoteMenuScreen, TMenuScreen)
 public:
  TChangeMapVoteMenuScreen();
  int ProcessEvent() override;
  std::shared_ptr<TComboMenuElement> _textbox;
  std::shared_ptr<TButtonMenuElement> _submitButton, _backButton;
  // The maps a vote may change to: every "pak::Bin\Maps\" file with the
  // extension "map", without the hub and without empty names.
  static std::vector<std::string> VoteMaps();
};
