// The scrolling credits: the lines of "pak::Bin\Config\Credits.txt" rise
// over black with their own music; "up" speeds them up, "down" slows them,
// "fire" (or their end) returns to the start menu.
#pragma once

#include <string>
#include <vector>

#include "core/BitmapFont.h"
#include "ui/Menu.h"
#include "ui/MenuElements.h"

class TCreditsMenuScreen : public TMenuScreen {
  RF_CLASS(TCreditsMenuScreen, TMenuScreen)
 public:
  static constexpr float CREDITS_SCROLL_SPEED = 0.35f;  // pixels per tick
  static constexpr const char* CREDITS_FILE = "pak::Bin\\Config\\Credits.txt";
  static constexpr const char* CREDITS_MUSIC = "pak::Bin\\Audio\\BGM\\fastbeat.it";
  static constexpr const char* MENU_MUSIC = "pak::Bin\\Audio\\BGM\\bommirific.it";

  TCreditsMenuScreen();
  int Render(float fade) override;
  int Update(float fade) override;
  int Activate(int instant) override;
  int Deactivate() override;

  // The height of all lines in the credits font (an empty line counts 0).
  int TotalHeight() const;

  std::vector<std::string> _creditsLines;
  float _creditsScroll = 0;
  FontRef _font;
};
