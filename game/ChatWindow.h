// The in-game chat window in the lower left: the chat history (game lines,
// and lobby lines from the IRC network when piping is on), scrolling, and the
// input line whose text goes to the chat parser. Drawn each frame from the
// game state's top layer, where it also handles its keys:
//
//   RenderChatWindow(*game);  // in its place, clear of an open message box
#pragma once

class TGameState;

constexpr float CHAT_WINDOW_ALPHA_INC = 0.05f;

// x, y, width, height in game coordinates; handles input, then draws.
void RenderChatMessages(TGameState& game, float x, float y, float width, float height);
// The window in its place: lower left, ending before the player's own panel,
// and lifted above a message box while one shows (with it as it opens and
// closes), so that neither covers the other.
void RenderChatWindow(TGameState& game);
// The top of the window's rectangle that RenderChatWindow uses this frame.
float ChatWindowY(TGameState& game);
