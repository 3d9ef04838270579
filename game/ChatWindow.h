// The in-game chat window in the lower left: the chat history (game lines,
// and lobby lines from the IRC network when piping is on), scrolling, and the
// input line whose text goes to the chat parser. Drawn each frame from the
// game state's top layer, where it also handles its keys:
//
//   RenderChatMessages(*game, 5, GraphicsHeight() - 100, GraphicsWidth() / 1.5f, 55);
#pragma once

class TGameState;

constexpr float CHAT_WINDOW_ALPHA_INC = 0.05f;

// x, y, width, height in game coordinates; handles input, then draws.
void RenderChatMessages(TGameState& game, float x, float y, float width, float height);
