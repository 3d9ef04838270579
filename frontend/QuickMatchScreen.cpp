/*
 * Mirrors the shared matchmaking values by polling: nothing tells the screen of a change, so
 * Update copies the TGameInfo figures into the widgets on each tick. Map, MinPlayers and
 * MaxPlayers must be set before Activate, which hands them to the matchmaking. The vote bar and
 * the vote button come and go with the status, and their presence in Elements is the only record
 * of whether they are shown.
 */
#include "frontend/QuickMatchScreen.h"

#include <algorithm>

#include "net/GameInfo.h"
#include "ui/MenuEvents.h"
#include "game/PauseMenu.h"

RF_REGISTER(TQuickMatchMenuScreen) {
  t.Field("Map", &TQuickMatchMenuScreen::Map);
  t.Field("MinPlayers", &TQuickMatchMenuScreen::MinPlayers);
  t.Field("MaxPlayers", &TQuickMatchMenuScreen::MaxPlayers);
}

namespace {

// Update asks this before each Attach or Dispose, so both run on a change only and no element is
// listed twice.
bool Listed(const TMenuScreen& screen, const MenuElementRef& element) {
  return std::find(screen.Elements.begin(), screen.Elements.end(), element) != screen.Elements.end();
}

}  // namespace

TQuickMatchMenuScreen::TQuickMatchMenuScreen() {
  const int w = MenuGameWidth();
  AddMenuTitle(this, ".Quick Match");
  _textBox = TTextMenuElement::Create("[o]Starting matchmaking ...[/o]", float(w / 2 - 89), 100, this, 255, 255, 255);
  _progressBox = TProgressMenuElement::Create(float(w / 2 - 89), 117, 179, 17, this);
  // A starting value only; Update overwrites it with the real percentage.
  _progressBox->Value = 50;
  // Listed only while early-start votes are shown.
  _progressBox2 = TProgressMenuElement::Create(float(w / 2 - 89), 137, 179, 17, nullptr);
  _progressBox2->Value = 50;
  _progressBox2->Red = 255;
  _progressBox2->Green = 32;
  _progressBox2->Blue = 32;
  _backButton = TButtonMenuElement::Create("Back To HUB", float(w - 112), 219, 99, 16, this, nullptr);
  _earlyStartButton = TButtonMenuElement::Create("Vote To Start Early", 13, 219, 120, 16, this, nullptr);
}

int TQuickMatchMenuScreen::Activate(int instant) {
  TGameInfo::MatchmakingStart(Map, MinPlayers, MaxPlayers);
  return TMenuScreen::Activate(instant);
}

int TQuickMatchMenuScreen::Deactivate() {
  TGameInfo::MatchmakingStop();
  return TMenuScreen::Deactivate();
}

int TQuickMatchMenuScreen::ProcessEvent() {
  if (EventID() != EVENT_MENUACTION) return 0;
  // Does not stop the matchmaking itself; that call sits in Deactivate.
  if (EventFrom(_backButton.get())) CloseInGameMenus();
  else if (EventFrom(_earlyStartButton.get())) TGameInfo::MatchmakingEarlyStartVote();
  return 0;
}

// The percentage is cut to a whole number and capped: 3 of 8 players gives 37, 9 of 8 gives 100.
// An unknown status sets it back to 0.
std::string TQuickMatchMenuScreen::PhaseText(int status, int currentPlayers, int maxPlayers, int& percent) {
  // No maximum yet (before the first status): an empty bar.
  percent = maxPlayers > 0 ? int(std::min(100.0f, float(currentPlayers) / float(maxPlayers) * 100.0f)) : 0;
  const std::string counts = std::to_string(currentPlayers) + "/" + std::to_string(maxPlayers);
  switch (status) {
    case 0: return "Waiting for players " + counts + " ...";
    case 1: return "Beginning connection check ...";
    case 2: return "Looking for best connection ...";
    case 3: return "Nobody can host, waiting for players " + counts + " ...";
    default: percent = 0; return "Waiting ...";
  }
}

int TQuickMatchMenuScreen::Update(float fade) {
  const int status = TGameInfo::MatchmakingStatus;
  const int current = TGameInfo::MatchmakingCurrentPlayers;
  int percent = 0;
  const std::string phase = PhaseText(status, current, TGameInfo::MatchmakingMaxPlayers, percent);
  _textBox->Text = "[o]" + phase + "[/o]";
  _progressBox->Text = "[o]" + std::to_string(percent) + " %[/o]";
  _progressBox->Value = float(percent);

  const int votes = TGameInfo::MatchmakingEarlyStartVotes;
  if (votes > 0 && status == 0) {
    if (!Listed(*this, _progressBox2)) _progressBox2->Attach(this);
    _progressBox2->Text =
        "[o]" + std::to_string(votes) + "/" + std::to_string(current) + " Votes To Start Early[/o]";
    // With no players counted the bar is full, which also avoids a division by zero; 1 vote of 4
    // players gives 25.
    _progressBox2->Value = current > 0 ? std::min(100.0f, float(votes) / float(current) * 100.0f) : 100.0f;
  } else if (Listed(*this, _progressBox2)) {
    _progressBox2->Dispose();
  }

  // The focus moves to the back button because the vote button, which may have held it, is gone.
  // When the flag returns to 0 the button is listed again.
  if (TGameInfo::MatchmakingYouHaveVoted == 1 && Listed(*this, _earlyStartButton)) {
    _earlyStartButton->Dispose();
    FocusElement(_backButton);
  } else if (TGameInfo::MatchmakingYouHaveVoted == 0 && !Listed(*this, _earlyStartButton)) {
    _earlyStartButton->Attach(this);
  }
  return TMenuScreen::Update(fade);
}
