// What the in-game panels ask of the front end, which stands above the game:
// the title picture the pause menu shows and the way back to the main menu.
// The front end implements it once (frontend/MainMenuState.cpp) and the
// program's composition root installs it.
#pragma once

#include "core/Image.h"

class TFrontEnd {
 public:
  virtual ~TFrontEnd() = default;
  // The main menu's title picture, loaded on first use; null when it is
  // missing. Called by the pause menu as it builds itself.
  virtual ImageRef TitleImage() = 0;
  // Makes the main menu the engine's state; the caller has closed the
  // network game before.
  virtual void ShowMainMenu() = 0;
};

// The absent front end: no title picture, and leaving for the main menu does
// nothing. Used until the program installs the real one and by tests of the
// game layer alone.
class TNoFrontEnd : public TFrontEnd {
 public:
  ImageRef TitleImage() override { return nullptr; }
  void ShowMainMenu() override {}
};

// The installed front end, else the absent one.
TFrontEnd& FrontEnd();
// The composition root and tests; not owned; nullptr puts the absent one back.
void SetFrontEnd(TFrontEnd* frontEnd);
bool FrontEndInstalled();
