/*
 * Answers the network layer from the current game state. Without one, InGameState says false,
 * SaveGameState writes no bytes, LoadGameState leaves the stream where it was and a restart
 * request is dropped. PlayCue works without a state and ignores unknown cue names.
 */
#include "game/GameNetHost.h"

#include "game/GameState.h"
#include "ui/Menu.h"

bool TGameNetHost::InGameState() { return CurrentGameState() != nullptr; }

void TGameNetHost::SaveGameState(TStream& stream, int full, int flag) {
  if (TGameState* state = CurrentGameState()) state->SaveState(stream, full, flag);
}

void TGameNetHost::LoadGameState(TStream& stream, int full) {
  if (TGameState* state = CurrentGameState()) state->LoadState(stream, full);
}

void TGameNetHost::RestartMap() {
  if (TGameState* state = CurrentGameState()) state->RestartMap();
}

void TGameNetHost::PlayCue(const std::string& cue) {
  TMenuMedia& media = MenuMedia();
  if (cue == "popup") PlayMenuSound(media.PopupSound);
  else if (cue == "popup_close") PlayMenuSound(media.ClosePopupSound);
  else if (cue == "click") PlayMenuSound(media.ClickSound);
}
