// The options menu and its pages: key bindings, audio and graphics. The
// pages edit the engine's settings record and the key-binding table in
// place; the engine writes both to the settings file when it saves its
// configuration.
//
//   std::make_shared<TOptionsMenuScreen>()->Activate(0);
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/Menu.h"
#include "ui/MenuDialogs.h"
#include "ui/MenuElements.h"

class TOptionsMenuScreen : public TMenuScreen {
  RF_CLASS(TOptionsMenuScreen, TMenuScreen)
 public:
  TOptionsMenuScreen();
  int ProcessEvent() override;
  std::shared_ptr<TButtonMenuElement> _controlsButton, _audioButton, _graphicsButton, _backButton;
  std::shared_ptr<TTextBlockMenuElement> _descriptionTextBox;
};

class TKeyBindingMenuScreen : public TMenuScreen {
  RF_CLASS(TKeyBindingMenuScreen, TMenuScreen)
 public:
  TKeyBindingMenuScreen();
  int ProcessEvent() override;
  std::shared_ptr<TListMenuElement> _listBox;
  std::shared_ptr<TButtonMenuElement> _backButton;
  std::shared_ptr<TMessageBoxKeyBindDialog> _rebindDialog;
  // (caption, action) of every rebindable action, in list order.
  std::vector<std::pair<std::string, std::string>> _optionsInputKeyData;
  static std::vector<std::pair<std::string, std::string>> RebindableActions();
};

class TAudioMenuScreen : public TMenuScreen {
  RF_CLASS(TAudioMenuScreen, TMenuScreen)
 public:
  TAudioMenuScreen();
  int ProcessEvent() override;
  int Deactivate() override;
  // Stores the volumes (and the music channel's volume at once); with
  // confirmDriver 1 a changed driver is stored and the restart notice shown.
  void UpdateSettings(int confirmDriver);
  // The choice naming the system's default output, and what the setting
  // holds for it (its own default).
  static constexpr const char* DEFAULT_OUTPUT = "Default";
  static constexpr const char* DEFAULT_OUTPUT_SETTING = "audio";
  std::shared_ptr<TComboMenuElement> _driverBox;
  std::vector<std::string> _outputs;  // the device of each choice; empty: the default
  std::shared_ptr<TSliderMenuElement> _bgmBox, _sfxBox;
  std::shared_ptr<TButtonMenuElement> _backButton;
};

class TGraphicsMenuScreen : public TMenuScreen {
  RF_CLASS(TGraphicsMenuScreen, TMenuScreen)
 public:
  TGraphicsMenuScreen();
  int ProcessEvent() override;
  // Writes every choice to the settings; re-creates the graphics when a
  // combo box or the quality changed.
  void SaveSettings();
  std::shared_ptr<TComboMenuElement> _resolutionBox, _aspectBox, _depthBox;
  std::shared_ptr<TSliderMenuElement> _qualityBox;
  std::shared_ptr<TCheckBoxMenuElement> _smoothBox, _shaderBox;
  std::shared_ptr<TButtonMenuElement> _backButton;
  int32_t _changed = 0;
  // "w x h" split at "x" into width and height; false when not two numbers.
  static bool ParseResolution(const std::string& text, int& width, int& height);
  // "16:9", "16:10" or "4:3" for a resolution (integer divisions by 16, 9 and 10).
  static std::string AspectFor(int width, int height);
};
