/*
 * Scrolls lines of text upwards over black until the scroll runs out or the player skips it. The
 * constructor loads and splits the text, Update advances the scroll offset, and Render turns that
 * offset into line positions and covers the edges with fading bands. Activate and Deactivate swap
 * the music, each before handing over to the base class.
 */
#include "frontend/CreditsScreen.h"

#include "core/Console.h"
#include "core/GraphicsSetup.h"
#include "core/Input.h"
#include "core/Log.h"
#include "core/Sound.h"
#include "core/Utils.h"
#include "platform/Graphics.h"
#include "platform/Stream.h"
#include "ui/MenuDraw.h"
#include "frontend/MenuHost.h"
#include "game/PauseMenu.h"

RF_REGISTER(TCreditsMenuScreen) { t.Field("_creditsScroll", &TCreditsMenuScreen::_creditsScroll); }

TCreditsMenuScreen::TCreditsMenuScreen() {
  _font = TConsole::Font() ? TConsole::Font() : LoadFont("pak::Bin\\Fonts\\Console\\font.ini");
  try {
    // A failed load is only logged: the screen then opens with no lines and ends after scrolling
    // one screen height.
    std::string text = LoadText(CREDITS_FILE);
    // Lines end with CR LF or LF.
    for (std::string& line : SplitString(text, "\n", 0)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      _creditsLines.push_back(line);
    }
  } catch (const std::exception& e) {
    Log(std::string("Unable to read the credits: ") + e.what(), 2);
  }
  AddMenuTitle(this, ".Credits");
  const std::string hint = "Press Action Key To Skip";
  AddCentredText(this, hint, float(MenuGameHeight() - MenuTextHeight(hint) - 8), 70, 70, 70);
}

int TCreditsMenuScreen::TotalHeight() const {
  int total = 0;
  for (const std::string& line : _creditsLines)
    if (!line.empty()) total += TextHeight(line, _font.get(), 1);
  return total;
}

int TCreditsMenuScreen::Activate(int instant) {
  PlayBGM(CREDITS_MUSIC);
  return TMenuScreen::Activate(instant);
}

int TCreditsMenuScreen::Deactivate() {
  PlayBGM(MENU_MUSIC);
  return TMenuScreen::Deactivate();
}

int TCreditsMenuScreen::Update(float fade) {
  // At 0.35, holding "up" gives 1.4 a tick and "down" 0.0875; holding both cancels out.
  float speed = CREDITS_SCROLL_SPEED;
  if (BindedKeyDown("up") != 0) speed *= 4;
  if (BindedKeyDown("down") != 0) speed /= 4;
  if (fade >= 1) _creditsScroll += speed;
  const bool active = ActiveScreen.get() == this;
  // The active check keeps a screen that is still updated after being replaced from opening the
  // start menu again. With a total of 600 and a screen height of 240 the end comes past 840, after
  // about 2400 ticks.
  if (active && (BindedKeyDown("fire") != 0 || _creditsScroll > float(TotalHeight() + MenuGameHeight()))) {
    ActivateMenuScreen("TStartMenuScreen");
    FlushKeys();
    return 0;
  }
  return TMenuScreen::Update(fade);
}

int TCreditsMenuScreen::Render(float fade) {
  const int gw = MenuGameWidth(), gh = MenuGameHeight();
  const float alpha0 = GetAlpha();
  SetAlpha(fade);
  MenuSetColor(0, 0, 0);
  MenuDrawRect(0, 0, float(gw), float(gh));
  MenuSetColor(255, 255, 255);
  TBitmapFont* font = _font.get();
  const int blank = TextHeight(" ", font, 1);
  float y = float(gh) - _creditsScroll;
  for (const std::string& line : _creditsLines) {
    const int height = line.empty() ? blank : TextHeight(line, font, 1);
    if (y > -2.0f * float(height) && y < float(gh + 2 * height) && !line.empty())
      DrawText(line, float(gw / 2 - TextWidth(line, font, 1) / 2), y, font, 1);
    y += float(height);
  }
  // Black bands with soft edges, so that the lines fade in and out.
  MenuSetColor(0, 0, 0);
  MenuDrawRect(0, 0, float(gw), 24);
  // Opacity falls from full at row 24 to half at row 40 (i = 16) and 1/32 at row 55.
  for (int i = 0; i < 32; ++i) {
    SetAlpha((1.0f - float(i) / 32.0f) * fade);
    MenuDrawRect(0, float(24 + i), float(gw), 1);
  }
  SetAlpha(fade);
  MenuDrawRect(0, float(gh - 25), float(gw), 25);
  for (int i = 0; i < 31; ++i) {
    SetAlpha((1.0f - float(i) / 32.0f) * fade);
    MenuDrawRect(0, float(gh - 25 - (i + 1)), float(gw), 1);
  }
  // The screen's own elements are drawn after the bands, which would otherwise cover the skip hint
  // near the bottom.
  SetAlpha(1);
  MenuSetColor(255, 255, 255);
  TMenuScreen::Render(fade);
  SetAlpha(alpha0);
  return 0;
}
