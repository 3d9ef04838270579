// The in-game message box: a text typed out character by character at the
// bottom of the screen, three lines at a time, with an optional icon or item
// picture. The player advances it with "interact", or it closes by itself.
// Scripts and triggers open it on the client's current game state; the
// avatar holds its input while it is open:
//
//   OpenMessageBox(*game, "The gate is locked.~nFind the key.", 2, nullptr, -1);
//   if (IsMessageBoxOpen(*game)) ...
#pragma once

#include <string>

#include "platform/Object.h"

class TGameState;

constexpr int MESSAGE_BOX_CLOSED = 0, MESSAGE_BOX_OPENED = 1, MESSAGE_BOX_CLOSING = 2, MESSAGE_BOX_OPENING = 3;
constexpr int MESSAGE_BOX_CHAR_INTERVAL = 40;  // ms per typed character
constexpr float MESSAGE_BOX_OPEN_PROGRESS_INC = 0.1f;
constexpr float MESSAGE_BOX_LINE_SCROLL_SPEED = 2.0f;

// icon -1: none; item: a TItem or null; autoCloseMs -1: the player closes it.
// Opening while a box is open restarts it with the new text.
void OpenMessageBox(TGameState& game, const std::string& text, int icon, const ObjectRef& item, int autoCloseMs);
// The icon of a client's portrait: the strip holds one face per client
// colour, and a client of any id wears its colour's face (as on the HUD).
// -1 (no client) gives no icon.
int MessageBoxClientIcon(int clientId);
// Starts closing (no sound).
void CloseMessageBox(TGameState& game);
int IsMessageBoxOpen(TGameState& game);
// Once per tick on clients.
void UpdateMessageBox(TGameState& game);
// Once per frame from the HUD.
void RenderMessageBox(TGameState& game);
// The top edge of the open box in game coordinates, -1 while closed; and
// how far it is open now (0 to 1: it opens and closes about its centre line).
float MessageBoxTop(TGameState& game);
float MessageBoxShown(TGameState& game);
