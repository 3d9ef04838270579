// The game menu behind "Start Game" (browse, host, chat room, loadout,
// stats, shop, achievements), whose side panel explains the focused entry
// with live figures, and the chat-room screen over the IRC client.
#pragma once

#include <memory>
#include <string>

#include "ui/Menu.h"
#include "ui/MenuDialogs.h"
#include "ui/MenuElements.h"

class TGameMenuScreen : public TMenuScreen {
  RF_CLASS(TGameMenuScreen, TMenuScreen)
 public:
  TGameMenuScreen();
  int ProcessEvent() override;

  // "Achievements (p%)" for unlocked of total (0% when there are none).
  static std::string AchievementsCaption(int unlocked, int total);
  // The host description's NAT line for the engine's NAT result.
  static std::string NatLine(int canHost, const std::string& natText);

  std::shared_ptr<TButtonMenuElement> _joinButton, _hostButton, _loadoutButton, _statsButton, _shopButton,
      _achievementsButton, _backButton;
  std::shared_ptr<TTextBlockMenuElement> _descriptionTextBox;
  std::shared_ptr<TButtonMenuElement> _ircButton;
  std::shared_ptr<TMessageBoxMenuDialog> _hostGameDialog;
};

class TIRCMenuScreen : public TMenuScreen {
  RF_CLASS(TIRCMenuScreen, TMenuScreen)
 public:
  TIRCMenuScreen();
  int ProcessEvent() override;
  int Update(float fade) override;
  int Deactivate() override;
  // The chat canvas's drawing: the newest messages that fit, bottom-aligned.
  static void RenderChatBox(TCanvasMenuElement& canvas, float fade, float x, float y, float width, float height);
  // The user panel's text for a user list (names coloured by their mode prefix).
  static std::string UserListText(const std::vector<std::string>& users);

  std::shared_ptr<TButtonMenuElement> _backButton;
  std::shared_ptr<TTextBlockMenuElement> _userTextBox;
  std::shared_ptr<TCanvasMenuElement> _chatTextBox;
  std::shared_ptr<TTextBoxMenuElement> _sayTextBox;
  std::shared_ptr<TCheckBoxMenuElement> _pipeCheckBox;

  // The rebuilt chat text, shared by every chat screen for the process.
  static inline std::string ChatCache;
  static inline float ChatCacheY = 0;
};
