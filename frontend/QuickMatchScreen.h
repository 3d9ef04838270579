// The quick-match screen: the player's view of matchmaking on the master
// server. A start-game trigger of the hub map sets Map, MinPlayers and
// MaxPlayers and shows it through the in-game menu layer; activating it
// starts matchmaking, deactivating it stops matchmaking, and each tick it
// mirrors the last status the master server sent (TGameInfo::Matchmaking*).
#pragma once

#include <memory>
#include <string>

#include "ui/Menu.h"
#include "ui/MenuElements.h"

class TQuickMatchMenuScreen : public TMenuScreen {
  RF_CLASS(TQuickMatchMenuScreen, TMenuScreen)
 public:
  TQuickMatchMenuScreen();
  int Activate(int instant) override;
  int Deactivate() override;
  int ProcessEvent() override;
  int Update(float fade) override;

  std::string Map;
  int32_t MinPlayers = 0;
  int32_t MaxPlayers = 0;
  std::shared_ptr<TTextMenuElement> _textBox;
  std::shared_ptr<TProgressMenuElement> _progressBox, _progressBox2;
  std::shared_ptr<TButtonMenuElement> _backButton, _earlyStartButton;

  // The status line's phase text and the bar's percentage for a status.
  static std::string PhaseText(int status, int currentPlayers, int maxPlayers, int& percent);
};
