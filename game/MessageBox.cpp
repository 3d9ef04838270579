/*
 * Runs the message box as a small state machine kept in the game state: OPENING, OPENED, CLOSING,
 * CLOSED. Opening wraps the text into lines and puts the first three into the visible text; the
 * update then types them out, appends further lines on a key hit, scrolls and closes. Rendering
 * only reads what the update left in the HUD state, so the update must run each tick for the box
 * to move. Text, typed count and next line index belong together and are reset together on
 * opening.
 */
#include "game/MessageBox.h"

#include <algorithm>

#include "core/Engine.h"
#include "core/GraphicsSetup.h"
#include "core/Input.h"
#include "platform/Clock.h"
#include "game/GameState.h"
#include "game/HUD.h"
#include "world/EffectsHost.h"

namespace {

float Delta() { return EffectsDelta(); }

bool InteractHit() {
  return BindedKeyHit("interact") != 0;
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would match at every step and the
// loop would not end.
std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
  size_t at = 0;
  while ((at = text.find(what, at)) != std::string::npos) {
    text.replace(at, what.size(), with);
    at += with.size();
  }
  return text;
}

// Counts the bytes of the text let in so far, line breaks included, not the characters already
// typed.
int Visible(const THUDState& st) { return int(st.MessageBoxText.size()); }

}  // namespace

// Client 5 gets frame 1. Negative ids need their own test, because -4 % 4 is 0 and would show a
// face.
int MessageBoxClientIcon(int clientId) { return clientId < 0 ? -1 : clientId % 4; }

void OpenMessageBox(TGameState& game, const std::string& raw, int icon, const ObjectRef& item, int autoCloseMs) {
  THUDState& st = HUDState(game);
  LoadHUDMedia();
  const THUDMedia& m = HUDMedia();
  std::string text = ReplaceAll(ReplaceAll(raw, "~n", "\n"), "\\n", "\n");
  // The width the text cannot use: margins plus the icon or picture. With the fallback sizes and
  // an icon, the lines wrap at 300 - (20 + 48) = 232.
  int reserved = 20;
  if (icon >= 0) reserved += m.MessageBoxIcons ? ImageWidth(m.MessageBoxIcons.get()) : 48;
  if (item) reserved += ImageWidth(HUDItemPicture(item).get());
  game._messageBoxState = MESSAGE_BOX_OPENING;
  const int bgW = m.MessageBoxBackground ? ImageWidth(m.MessageBoxBackground.get()) : 300;
  FontRef font = EffectsConsoleFont();
  st.MessageBoxLines = SplitLines(font ? WordWrap(text, bgW - reserved, font.get()) : text);
  st.MessageBoxProgress = 0;
  st.MessageBoxCharIndex = 0;
  st.MessageBoxIcon = icon;
  st.MessageBoxLineIndex = 3;
  st.MessageBoxLineOffset = 0;
  st.MessageBoxItem = item;
  // 0 marks a box the player closes; otherwise this is the moment of closing. Opened at 10000 with
  // 3000 ms, it closes on the first update after 13000.
  st.MessageBoxAutoCloseTimer = autoCloseMs == -1 ? 0 : MilliSecs() + autoCloseMs;
  st.MessageBoxCharTimer = MilliSecs();
  st.MessageBoxText.clear();
  for (size_t i = 0; i < std::min<size_t>(3, st.MessageBoxLines.size()); ++i)
    st.MessageBoxText += (i ? "\n" : "") + st.MessageBoxLines[i];
  PlayHUDSound(m.MessageBoxOpen);
}

// Progress is left alone, so a box closed while still opening shrinks from the height it had
// reached.
void CloseMessageBox(TGameState& game) { game._messageBoxState = MESSAGE_BOX_CLOSING; }

// Opening and closing count as open too, so whoever waits for the box waits until its animation
// has ended.
int IsMessageBoxOpen(TGameState& game) { return game._messageBoxState != MESSAGE_BOX_CLOSED ? 1 : 0; }

void UpdateMessageBox(TGameState& game) {
  THUDState& st = HUDState(game);
  const THUDMedia& m = HUDMedia();
  switch (game._messageBoxState) {
    case MESSAGE_BOX_OPENING:
      // At a Delta of 1 the box takes about ten ticks to open. The key is not read before it is
      // open.
      st.MessageBoxProgress += MESSAGE_BOX_OPEN_PROGRESS_INC * Delta();
      if (st.MessageBoxProgress >= 1) {
        st.MessageBoxProgress = 1;
        game._messageBoxState = MESSAGE_BOX_OPENED;
      }
      return;
    case MESSAGE_BOX_CLOSING:
      st.MessageBoxProgress -= MESSAGE_BOX_OPEN_PROGRESS_INC * Delta();
      if (st.MessageBoxProgress <= 0) {
        st.MessageBoxProgress = 0;
        game._messageBoxState = MESSAGE_BOX_CLOSED;
      }
      return;
    case MESSAGE_BOX_OPENED:
      break;
    default:
      return;
  }
  // The pip pulses between 0.8 and 1 by two percent a tick, about twelve ticks each way. It keeps
  // pulsing while the text is typed.
  if (st.MessageBoxScaleDir == 0) {
    st.MessageBoxNextPipScale *= 0.98f;
    if (st.MessageBoxNextPipScale < 0.8f) {
      st.MessageBoxNextPipScale = 0.8f;
      st.MessageBoxScaleDir = 1;
    }
  } else {
    st.MessageBoxNextPipScale *= 1.02f;
    if (st.MessageBoxNextPipScale > 1.0f) {
      st.MessageBoxNextPipScale = 1.0f;
      st.MessageBoxScaleDir = 0;
    }
  }
  const int now = MilliSecs();
  // The key is not even asked for in a box that closes by itself.
  const bool manual = st.MessageBoxAutoCloseTimer == 0;
  // One hit either completes the window or advances it, never both.
  const bool hit = manual && InteractHit();
  if (st.MessageBoxCharIndex < Visible(st)) {
    // At most one character per tick, however long the tick took. Every second one makes a sound.
    if (now - st.MessageBoxCharTimer > MESSAGE_BOX_CHAR_INTERVAL) {
      ++st.MessageBoxCharIndex;
      st.MessageBoxCharTimer = now;
      if (st.MessageBoxCharIndex % 2 == 0) PlayHUDSound(m.MessageBoxChar);
    }
    if (hit) st.MessageBoxCharIndex = Visible(st);
  } else if (hit) {
    if (st.MessageBoxLineIndex >= int(st.MessageBoxLines.size())) {
      PlayHUDSound(m.MessageBoxClose);
      CloseMessageBox(game);
    } else {
      // The typed count stays, so typing goes on with the first new line. With 7 lines the index
      // goes 3, 6, 7 on two hits, and the third hit closes the box.
      for (int i = 0; i < 3 && st.MessageBoxLineIndex < int(st.MessageBoxLines.size()); ++i)
        st.MessageBoxText += "\n" + st.MessageBoxLines[size_t(st.MessageBoxLineIndex++)];
      st.MessageBoxCharTimer = now;
      PlayHUDSound(m.MessageBoxNext);
    }
  }
  FontRef font = EffectsConsoleFont();
  const int lineH = font ? font->TextHeight(" ", 1) : 13;
  const int textH = font ? font->TextHeight(st.MessageBoxText, 1) : lineH;
  // Scrolls until the last three lines fit. If six lines measure 78 at a line height of 13, the
  // offset grows by 2 a tick up to 40. The whole text is measured, so scrolling starts before the
  // new lines are typed.
  if (textH - st.MessageBoxLineOffset > 3 * lineH) st.MessageBoxLineOffset += MESSAGE_BOX_LINE_SCROLL_SPEED;
  if (!manual && now - st.MessageBoxAutoCloseTimer > 0) CloseMessageBox(game);
}

float MessageBoxTop(TGameState& game) {
  if (game._messageBoxState == MESSAGE_BOX_CLOSED) return -1;
  TImage* bg = HUDMedia().MessageBoxBackground.get();
  if (!bg) return -1;
  // The same place RenderMessageBox uses, and the edge of the full box even while it is still
  // opening.
  return float(HUDGameHeight() - ImageHeight(bg) - 30);
}

float MessageBoxShown(TGameState& game) {
  if (game._messageBoxState == MESSAGE_BOX_CLOSED) return 0;
  if (game._messageBoxState == MESSAGE_BOX_OPENED) return 1;
  return std::clamp(HUDState(game).MessageBoxProgress, 0.0f, 1.0f);
}

void RenderMessageBox(TGameState& game) {
  if (game._messageBoxState == MESSAGE_BOX_CLOSED || !HUDDraws()) return;
  THUDState& st = HUDState(game);
  const THUDMedia& m = HUDMedia();
  TImage* bg = m.MessageBoxBackground.get();
  if (!bg) return;
  auto g = CurrentGraphics();
  const int W = HUDGameWidth(), H = HUDGameHeight();
  const int bgW = ImageWidth(bg), bgH = ImageHeight(bg);
  const int bx = W / 2 - bgW / 2, by = H - bgH - 30;
  g->SetColor(255, 255, 255);
  SetAlpha(1);
  ImageRef itemPicture = HUDItemPicture(st.MessageBoxItem);
  int indent = 10;
  // An icon goes before an item picture: when both are given, only the icon is drawn and indents
  // the text.
  if (st.MessageBoxIcon >= 0) indent = (m.MessageBoxIcons ? ImageWidth(m.MessageBoxIcons.get()) : 48) + 10;
  else if (itemPicture) indent = ImageWidth(itemPicture.get()) + 15;
  if (game._messageBoxState != MESSAGE_BOX_OPENED) {
    // Squashes the background vertically and leaves out the text. The scale must go back to 1, or
    // later drawing would be squashed too.
    g->SetScale(1, st.MessageBoxProgress);
    DrawImage(bg, float(bx), float(by + bgH / 2), 0);
    g->SetScale(1, 1);
    return;
  }
  DrawImage(bg, float(bx), float(by + bgH / 2), 0);
  FontRef font = EffectsConsoleFont();
  const int lineH = font ? font->TextHeight(" ", 1) : 13;
  // Clips the text to three lines so that scrolled lines vanish at the edge. The full viewport has
  // to return before the icon and pip are drawn.
  SetViewport(bx + indent - 10, by + 10, bgW, 3 * lineH);
  const std::string typed = st.MessageBoxText.substr(0, size_t(std::max(0, st.MessageBoxCharIndex)));
  // The outline tags are added after the cut, so they do not count as typed characters.
  DrawText("[o]" + typed + "[/o]", float(bx + indent), by + 10 - st.MessageBoxLineOffset, font.get(), 1);
  SetViewport(0, 0, W, H);
  if (st.MessageBoxIcon >= 0 && m.MessageBoxIcons) {
    DrawImage(m.MessageBoxIcons.get(), float(bx + 8), float(by + bgH / 2 - ImageHeight(m.MessageBoxIcons.get()) / 2),
              st.MessageBoxIcon);
  } else if (itemPicture) {
    const int pw = ImageWidth(itemPicture.get()), ph = ImageHeight(itemPicture.get());
    DrawHUDItemIcon(st.MessageBoxItem, float(bx + 8), float(by + bgH / 2 - ph / 2), float(pw), float(ph));
  }
  // The pip and key hint appear only when a hit would move the box on: typing is done and the
  // player closes it.
  if (st.MessageBoxAutoCloseTimer == 0 && st.MessageBoxCharIndex >= int(st.MessageBoxText.size())) {
    const bool more = st.MessageBoxLineIndex < int(st.MessageBoxLines.size());
    g->SetScale(st.MessageBoxNextPipScale, st.MessageBoxNextPipScale);
    TImage* pip = (more ? m.MessageBoxNextPip : m.MessageBoxClosePip).get();
    DrawImage(pip, float(bx + bgW / 2), float(by + bgH - 2), 0);
    g->SetScale(1, 1);
    // The key that moves the box on, as the player has it bound.
    if (font) {
      const std::string hint = "[o][key:interact][/o]";
      DrawText(hint, float(bx + bgW / 2 + ImageWidth(pip) + 4), float(by + bgH - 2 - lineH / 2), font.get(), 1);
    }
  }
}
