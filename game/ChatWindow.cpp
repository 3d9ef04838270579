/*
 * Draws the chat history and input line, handles their keys, and copies lobby messages into the
 * game's chat. Each frame runs in a fixed order: pipe IRC lines in, rebuild the wrapped lines if a
 * message changed, take keys, step the fade, then draw. The finished text is kept as one block in
 * the HUD state and rebuilt only after it has been cleared. Sizes start in game coordinates, while
 * text, scrolling and the input strip work in window pixels, so the two scales meet throughout.
 */
#include "game/ChatWindow.h"

#include <algorithm>
#include <cmath>

#include "core/Engine.h"
#include "core/GraphicsSetup.h"
#include "core/Input.h"
#include "net/Chat.h"
#include "net/IRC.h"
#include "platform/Clock.h"
#include "game/GameState.h"
#include "game/HUD.h"
#include "game/MessageBox.h"
#include "game/Overlays.h"
#include "core/BitmapFont.h"
#include "world/EffectsHost.h"

namespace {

TGraphics* G() { return CurrentGraphics().get(); }

int PipeSetting() { return GameEngine ? GameEngine->Config().IRC_Pipe : 1; }

// Looks at each IRC message once. PipedIn is set before the filter, so a line dropped because
// piping is off does not turn up later when the setting is switched on. ForcePipe lets a line
// through whatever the setting.
void PipeIRC() {
  IRCBotRef& irc = IRCClient();
  if (!irc) return;
  for (const IRCMessageRef& m : irc->Messages) {
    if (!m || m->PipedIn == 1) continue;
    m->PipedIn = 1;
    if ((PipeSetting() != 1 && m->ForcePipe != 1) || m->Format().empty()) continue;
    const std::string label =
        m->FromUser.empty() || m->FromUser == "Server" ? std::string("IRC") : "IRC - " + m->FromUser;
    // A user's words draw as typed; the IRC client's own lines already escape what they quote.
    const bool fromUser = !(m->FromUser.empty() || m->FromUser == "Server");
    auto line = TChatMessage::Create(fromUser ? EscapeBBCode(m->Message) : m->Message, -1, -1, m->MsgType == 1 ? TChatMessage::ACTION_ACTION
                                                                         : TChatMessage::ACTION_NORMAL);
    if (line) line->Username = label;
  }
}

// The window's scale from game coordinates to window pixels.
float ScaleY() {
  TGraphics* g = G();
  return g ? g->Height() / float(std::max(1, HUDGameHeight())) : 1;
}
int LineHeight(const FontRef& font) { return std::max(1, font ? font->TextHeight(" ", 1) : 13); }
// The history's height: whole text lines and a margin.
float HistoryHeight(float h, float sy, int lineH) { return std::trunc(h * sy / lineH) * lineH / sy + 1.5f; }

constexpr float kChatHeight = 55;

// From the window's top to the bottom of the input strip under it.
float ChatExtent() {
  // Must match the layout in RenderChatMessages, where the strip starts one unit above the
  // history's end and is lineH + 7 pixels high. If the two drift apart, the lifted window overlaps
  // the message box.
  const float sy = ScaleY();
  const int lineH = LineHeight(EffectsConsoleFont());
  return HistoryHeight(kChatHeight, sy, lineH) - 1 + std::ceil((lineH + 7 + 1) / sy);
}

}  // namespace

// Blends between the resting place and the lifted one by how far the box is shown. Resting at 380
// with a lifted top of 240, a half-open box gives 310. A negative box top means no box, and a box
// low enough to leave room causes no lift.
float ChatWindowY(TGameState& game) {
  const float y = float(HUDGameHeight() - 100);
  const float boxTop = MessageBoxTop(game);
  if (boxTop < 0) return y;
  // Up as far as the open box needs, in step with its opening and closing.
  const float lifted = std::max(0.0f, std::min(y, boxTop - 2 - ChatExtent()));
  return y - (y - lifted) * MessageBoxShown(game);
}

void RenderChatWindow(TGameState& game) {
  // It ends before the player's own panel (105 wide, 2 from the right edge).
  const float w = std::min(HUDGameWidth() / 1.5f, float(HUDGameWidth() - 105 - 2 - 5 - 5));
  RenderChatMessages(game, 5, ChatWindowY(game), w, kChatHeight);
}

void RenderChatMessages(TGameState& game, float x, float y, float w, float h) {
  THUDState& st = HUDState(game);
  TGraphics* g = G();
  FontRef font = EffectsConsoleFont();
  const float gameW = float(HUDGameWidth());
  const float sx = g ? g->Width() / gameW : 1, sy = ScaleY();
  const int lineH = LineHeight(font);
  // From here on h is the rounded height, not the one passed in; the scroll limits, border and
  // strip all depend on it.
  h = HistoryHeight(h, sy, lineH);

  PipeIRC();
  // History: newest line first.
  if (TChatMessage::Changed) {
    TChatMessage::Changed = 0;
    std::string text;
    bool first = true;
    for (const ChatMessageRef& m : TChatMessage::Messages) {
      const std::string wrapped = font ? WordWrap(m->GetDisplayText(), int((w - 20) * sx), font.get()) : m->GetDisplayText();
      std::vector<std::string> parts = SplitLines(wrapped);
      // Messages come newest first, so each one's wrapped parts are added last part first. The
      // whole list then runs from the bottom of the window upwards, the order in which the block
      // is built below.
      for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!first) text += "\n";
        text += *it;
        first = false;
      }
    }
    game._oldChatMessageFullText = text;
    std::vector<std::string> lines;
    for (std::string& l : SplitLines(text))
      if (!l.empty()) lines.push_back(std::move(l));
    const float oldHeight = st.ChatHistoryHeight;
    game._chatMessageLines = lines;
    st.ChatHistoryHeight = float(lineH * int(lines.size()) + 4);
    game._oldChatMessageFullTextHeight = int32_t(st.ChatHistoryHeight);
    // Keep the lines being read still unless the view was at the newest ones.
    if (game._chatScrollOffset > 32 && st.ChatHistoryHeight > oldHeight) {
      const float maxOffset = std::max(0.0f, st.ChatHistoryHeight - h * sy);
      game._chatScrollOffset = int32_t(std::min(maxOffset, float(game._chatScrollOffset + lineH)));
    }
    st.ChatBlock.clear();
  }

  const float layer = SubMenuLayerAlpha();
  const bool open = game._chatWindowInvisible == 0;
  // The "say" key is asked for every frame, so that its letter typed into
  // the chat line or the console is used up there and does not open the
  // chat once the line is sent or the console closed.
  const bool sayHit = BindedKeyHit("say") != 0;
  static bool consoleHadKeys = false;
  // An open chat sets _inputDisabled itself, so the flag points to another holder of the keys only
  // while the chat is closed. Last frame's value is kept as well, so the key press that closes the
  // console cannot open the chat in the same frame.
  const bool consoleHasKeys = !open && GameEngine && GameEngine->_inputDisabled != 0;
  const bool keysFree = !consoleHasKeys && !consoleHadKeys;
  consoleHadKeys = consoleHasKeys;
  if (game._showingSubMenu == 0) {
    if (!open && sayHit && keysFree) {
      game._chatWindowInvisible = 0;
      // Empties the typed characters, so the letter that opened the chat does not become the first
      // one in the line.
      while (GetChar() != 0) {
      }
    } else if (open) {
      if (GameEngine) GameEngine->_inputDisabled = 1;
      const float maxOffset = std::max(0.0f, st.ChatHistoryHeight - h * sy);
      // Letters bound to "up" and "down" are typed into the line, not scrolls.
      if (BindedKeyDownExceptText("down")) {
        game._chatScrollOffset = int32_t(std::max(0.0f, float(game._chatScrollOffset - 2)));
        st.ChatBlock.clear();
      } else if (BindedKeyDownExceptText("up")) {
        game._chatScrollOffset = int32_t(std::min(maxOffset, float(game._chatScrollOffset + 2)));
        st.ChatBlock.clear();
      }
      for (int c = GetChar(); c != 0; c = GetChar()) {
        if (c == 8) {
          if (!game._chatInput.empty()) game._chatInput.pop_back();
        } else if (c == 13 || c == 10) {
          game._chatWindowInvisible = 1;
          // The line is copied and cleared, and the keys given back, before parsing, so ParseChat
          // runs with the chat already closed. The break leaves characters typed after Enter in
          // the queue.
          const std::string said = game._chatInput;
          game._chatInput.clear();
          if (GameEngine) GameEngine->_inputDisabled = 0;
          TChatMessage::ParseChat(said);
          break;
        } else {
          game._chatInput += char(c);
          game._chatInput = EscapeBBCode(game._chatInput);
        }
      }
    }
  }

  // Taken before the alpha is stepped, so the border is drawn with the previous frame's value. The
  // step is per call, not per millisecond: 0.05 takes 20 frames from hidden to full.
  const float fa = (1 - layer) * game._chatWindowAlpha;
  if (game._chatWindowInvisible == 0) game._chatWindowAlpha = std::min(1.0f, game._chatWindowAlpha + CHAT_WINDOW_ALPHA_INC);
  else game._chatWindowAlpha = std::max(0.0f, game._chatWindowAlpha - CHAT_WINDOW_ALPHA_INC);
  // Keys and fading have been dealt with by now, so they keep working in frames where the HUD is
  // not drawn.
  if (!HUDDraws()) return;
  const THUDMedia& m = HUDMedia();

  if (game._chatWindowAlpha > 0) {
    g->SetColor(255, 255, 255);
    SetAlpha(fa);
    DrawBorderImage(m.ChatBorder.get(), int(x), int(y), int(w), int(h - 1));
    if (TImage* bar = m.ChatScrollBar.get()) {
      const int sbW = ImageWidth(bar), sbH = ImageHeight(bar);
      const int bx = int(x + w) - sbW - 2, top = int(y) + 2, length = int(h) - 4;
      DrawImage(bar, float(bx), float(top), 0);
      DrawImage(bar, float(bx), float(top + length - sbH), 2);
      const float scrollable = std::max(0.0f, st.ChatHistoryHeight - h * sy);
      // 0 at the newest line and 1 at the oldest. The thumb is placed by 1 - p, so it rests at the
      // bottom when nothing is scrolled; the test avoids dividing by zero when the history fits.
      const float p = scrollable > 0 ? game._chatScrollOffset / scrollable : 0;
      DrawImage(bar, float(bx), (y + 2 + 6) + (h - 4 - 12 - sbH) * (1 - p), 1);
    }
  }

  HUDWindowResolution();
  if (game._chatWindowInvisible == 0 || game._chatWindowAlpha > 0) {
    const int x0 = int(x * sx), y0 = int(std::ceil((y + h - 1) * sy)), w0 = int(std::floor(w * sx)), h0 = lineH + 7;
    g->SetColor(255, 255, 255);
    SetAlpha(fa);
    DrawBorderImage(m.ChatBorder.get(), x0, y0, w0, h0);
    SetAlpha(0.1f);
    g->DrawRect(float(x0), float(y0), float(w0), float(h0));
  }
  // History, also while hidden.
  const float areaTop = y * sy, areaBottom = (y + h) * sy;
  // The window moved (a message box came or went): the block moves with it.
  if (st.ChatBlockAreaTop != areaTop) st.ChatBlock.clear();
  if (st.ChatBlock.empty() && !game._chatMessageLines.empty()) {
    // Rows are placed from the newest upwards, and a larger offset pushes them all down. With the
    // bottom at 200, 13-pixel lines and no offset, the newest row is at 184 and the next at 171.
    float rowY = areaBottom - lineH + game._chatScrollOffset - 3;
    std::string block;
    float blockY = rowY;
    for (const std::string& line : game._chatMessageLines) {
      const int lh = font ? font->TextHeight(line, 1) : lineH;
      // Keeps rows that reach more than 4 pixels into the area. Each kept row goes in front of the
      // block, so the text ends in reading order and blockY holds the top row's position.
      if (rowY + lh - 4 > areaTop && rowY + 4 < areaBottom) {
        block = block.empty() ? line : line + "\n" + block;
        blockY = rowY;
      }
      rowY -= lh;
    }
    st.ChatBlock = block.empty() ? std::string() : "[o]" + block + "[/o]";
    st.ChatBlockY = blockY;
    st.ChatBlockAreaTop = areaTop;
  }
  g->SetColor(255, 255, 255);
  SetAlpha(1 - layer);
  if (!st.ChatBlock.empty()) {
    // Clips rows that are only partly inside the history area; the full viewport must be restored
    // afterwards, or later drawing would be cut too.
    g->SetViewport(0, int(areaTop), g->Width(), int(h * sy));
    DrawText(st.ChatBlock, (x + 2) * sx, st.ChatBlockY, font.get(), 1);
    g->SetViewport(0, 0, g->Width(), g->Height());
  }
  if (game._chatWindowInvisible == 0) {
    const std::string cursor = (MilliSecs() / 500) % 2 == 0 ? "_" : "";
    const std::string text = "> " + game._chatInput;
    // Measured without the blinking cursor, so the line does not shift twice a second. A text too
    // long for the strip slides left to keep its end in view: 500 pixels against a limit of 400
    // starts at -100, and the viewport cuts off the front.
    const int tw = font ? font->TextWidth(text, 1) : 0;
    int tx = int(x * sx) + 4;
    const int limit = int((x + w) * sx - 20);
    if (tx + tw >= limit) tx = limit - tw;
    SetAlpha(1);
    g->SetViewport(int(x * sx + 3), 0, int(w * sx - 6), g->Height());
    DrawText("[o]" + text + cursor + "[/o]", float(tx), (y + h) * sy, font.get(), 1);
    g->SetViewport(0, 0, g->Width(), g->Height());
  }
  SetAlpha(1);
  HUDGameResolution();
}
