/*
 * Shows the options menu and its key binding, audio and graphics pages. Each constructor builds
 * its widgets and fills them from the engine's settings or key bindings, and ProcessEvent tells
 * the widgets apart by the event's source. Back on a page activates a new options menu. The pages
 * store at different times: a key is bound as soon as its dialog closes, volumes follow each
 * change, the audio driver waits for Deactivate, and graphics settings wait for Back.
 */
#include "frontend/OptionsScreens.h"

#include <algorithm>

#include "core/Engine.h"
#include "core/GameINIFile.h"
#include "core/Input.h"
#include "core/Shader.h"
#include "core/Sound.h"
#include "platform/Audio.h"
#include "platform/Graphics.h"
#include "platform/Text.h"
#include "ui/MenuDraw.h"
#include "ui/MenuEvents.h"
#include "frontend/MenuHost.h"
#include "game/PauseMenu.h"

RF_REGISTER(TOptionsMenuScreen) {}
RF_REGISTER(TKeyBindingMenuScreen) {}
RF_REGISTER(TAudioMenuScreen) {}
RF_REGISTER(TGraphicsMenuScreen) { t.Field("_changed", &TGraphicsMenuScreen::_changed); }

namespace {

// Null without an engine or a settings file. The pages then keep their widgets' initial values and
// store nothing.
TGameINIFile* Settings() { return GameEngine ? GameEngine->_configFile.get() : nullptr; }

std::shared_ptr<TButtonMenuElement> BackButton(TMenuScreen* screen) {
  // The button ends 13 units short of the right edge (112 - 99), in line with the key list.
  return TButtonMenuElement::Create("Back", float(MenuGameWidth() - 112), 219, 99, 16, screen, nullptr);
}

std::string SelectedChoice(const TComboMenuElement& box) {
  // An index outside the choices gives an empty text, which ParseResolution refuses.
  int i = box.SelectedIndex;
  return i >= 0 && size_t(i) < box.Choices.size() ? box.Choices[size_t(i)] : "";
}

}  // namespace

// ---- options menu ----

TOptionsMenuScreen::TOptionsMenuScreen() {
  AddMenuTitle(this, ".Options");
  _controlsButton = TButtonMenuElement::Create("Key Bindings", 43, 39, 99, 16, this, nullptr);
  _audioButton = TButtonMenuElement::Create("Audio", 43, 57, 99, 16, this, nullptr);
  _graphicsButton = TButtonMenuElement::Create("Graphics", 43, 75, 99, 16, this, nullptr);
  _descriptionTextBox =
      TTextBlockMenuElement::Create("", 153, 38, float(MenuGameWidth() - 167), 163, this, 180, 180, 180);
  _backButton = BackButton(this);
}

int TOptionsMenuScreen::ProcessEvent() {
  // Focus only changes the description; a page opens on the action event.
  if (EventID() == EVENT_MENUFOCUS) {
    if (EventFrom(_controlsButton.get()))
      _descriptionTextBox->Text =
          "Re-bind the games controls to your own preferences.\n\nSupport is available for keyboard, mouse and "
          "joystick.";
    else if (EventFrom(_audioButton.get()))
      _descriptionTextBox->Text = "Configure how audio is played within the game.";
    else if (EventFrom(_graphicsButton.get()))
      _descriptionTextBox->Text = "Configure how graphics are rendered within the game.";
    else if (EventFrom(_backButton.get()))
      _descriptionTextBox->Text = "Go back to title screen.";
  } else if (EventID() == EVENT_MENUACTION) {
    if (EventFrom(_controlsButton.get())) std::make_shared<TKeyBindingMenuScreen>()->Activate(0);
    else if (EventFrom(_audioButton.get())) std::make_shared<TAudioMenuScreen>()->Activate(0);
    else if (EventFrom(_graphicsButton.get())) std::make_shared<TGraphicsMenuScreen>()->Activate(0);
    else if (EventFrom(_backButton.get())) ActivateMenuScreen("TStartMenuScreen");
  }
  return 0;
}

// ---- key bindings ----

std::vector<std::pair<std::string, std::string>> TKeyBindingMenuScreen::RebindableActions() {
  // The first text is the caption shown, the second the action that KeyFromAction and BindKey work
  // with.
  std::vector<std::pair<std::string, std::string>> actions = {
      {"Back", "escape"},         {"Fire", "fire"},         {"Alt Fire", "altfire"},
      {"Up", "up"},               {"Down", "down"},         {"Left", "left"},
      {"Right", "right"},         {"Strafe", "strafe"},     {"Talk", "say"},
      {"Interact", "interact"},   {"Vote Yes", "voteyes"},  {"Vote No", "voteno"},
      {"Open Console", "openconsole"}};
  // Captions count from 1 and actions from 0, so "Weapon Slot 1" belongs to "console weaponslot
  // 0".
  for (int slot = 0; slot < 6; ++slot)
    actions.emplace_back("Weapon Slot " + std::to_string(slot + 1), "console weaponslot " + std::to_string(slot));
  actions.emplace_back("Cycle Weapon Forward", "console cycleweaponforward");
  actions.emplace_back("Cycle Weapon Backward", "console cycleweaponbackward");
  return actions;
}

TKeyBindingMenuScreen::TKeyBindingMenuScreen() {
  AddMenuTitle(this, ".Key Bindings");
  _listBox = TListMenuElement::Create(41, 38, float(MenuGameWidth() - 54), 173, this);
  _listBox->AddColumn("Action", 0.5f);
  _listBox->AddColumn("Key", 0.5f);
  // Row n of the list is entry n of this vector. ProcessEvent relies on that, so the two must stay
  // in the same order.
  _optionsInputKeyData = RebindableActions();
  for (const auto& [caption, action] : _optionsInputKeyData)
    _listBox->AddItem(TListMenuRow::Create({caption, IdentFromKey(KeyFromAction(action))}));
  _backButton = BackButton(this);
}

int TKeyBindingMenuScreen::ProcessEvent() {
  // Read anew for each event, so the key goes to the row selected when the dialog closes. Both
  // containers are indexed with it, hence the check against both sizes.
  const int row = _listBox->SelectedIndex;
  const bool validRow = row >= 0 && size_t(row) < _optionsInputKeyData.size() && size_t(row) < _listBox->Items.size();
  if (EventID() == EVENT_MENUACTION) {
    if (EventFrom(_listBox.get()) && validRow) {
      _rebindDialog = TMessageBoxKeyBindDialog::CreateKeyBindDialog(
          "Please press the key you wish to rebind the action '" + _optionsInputKeyData[size_t(row)].first +
              "' to.",
          "Bind Key");
    } else if (EventFrom(_backButton.get())) {
      std::make_shared<TOptionsMenuScreen>()->Activate(0);
    }
  } else if (EventID() == EVENT_MENUDIALOGCLOSED && _rebindDialog && EventFrom(_rebindDialog.get())) {
    // Copied before the reset, which may destroy the dialog. Key 0 means none was given and leaves
    // the binding as it was.
    int key = _rebindDialog->Key;
    _rebindDialog.reset();
    if (key != 0 && validRow) {
      const std::string& action = _optionsInputKeyData[size_t(row)].second;
      // An action with no key has nothing to unbind (code 0 is no key).
      if (int old = KeyFromAction(action); old != 0) UnBindKey(old);
      if (auto cells = ObjectCast<TListMenuRow>(_listBox->Items[size_t(row)]); cells && cells->Cells.size() > 1)
        cells->Cells[1] = IdentFromKey(key);
      // Must come after the unbinding: if the player picks the key the action already has, the
      // other order would remove it again.
      BindKey(key, action);
    }
  }
  return 0;
}

// ---- audio ----

TAudioMenuScreen::TAudioMenuScreen() {
  // Centres the 159-wide widgets: at a menu width of 320 they run from 81 to 240.
  const float x = float(MenuGameWidth() / 2 - 79);
  AddMenuTitle(this, ".Audio Settings");
  TGameINIFile* cfg = Settings();
  TTextMenuElement::Create("Driver:", x, 48, this, 255, 255, 255);
  _driverBox = TComboMenuElement::Create(x, 62, 159, 17, this);
  // The outputs this machine has: the system's default, then each device
  // OpenAL Soft reports, shown as they stand and cut to the box.
  const float room = _driverBox->Width - 2 * float(ImageWidth(MenuMedia().Arrows.get())) - 4;
  const std::string current = cfg ? AudioOutputOf(cfg->Audio_Driver) : "";
  // Holds the full device names in step with the box's entries, whose texts may be cut and so
  // cannot be used to find the device. The empty name at index 0 is the default output.
  _outputs = {""};
  _driverBox->AddItem(DEFAULT_OUTPUT, nullptr);
  // Stays selected when the setting names an output that is not among the devices.
  _driverBox->SelectedIndex = 0;
  for (const std::string& device : AudioOutputDevices()) {
    // The size before the push is the index this device is about to get, so the first device is 1.
    if (device == current) _driverBox->SelectedIndex = int(_outputs.size());
    _outputs.push_back(device);
    _driverBox->AddItem(MenuFitText(device, room), nullptr);
  }
  TTextMenuElement::Create("BGM Volume:", x, 90, this, 255, 255, 255);
  _bgmBox = TSliderMenuElement::Create(x, 104, 159, 12, this);
  TTextMenuElement::Create("SFX Volume:", x, 132, this, 255, 255, 255);
  _sfxBox = TSliderMenuElement::Create(x, 146, 159, 12, this);
  if (cfg) {
    _bgmBox->Value = cfg->Audio_BGMVolume;
    _sfxBox->Value = cfg->Audio_SFXVolume;
  }
  _backButton = BackButton(this);
}

int TAudioMenuScreen::ProcessEvent() {
  if (EventID() != EVENT_MENUACTION) return 0;
  // Back stores nothing here; Deactivate does the saving on the way out.
  if (EventFrom(_backButton.get())) std::make_shared<TOptionsMenuScreen>()->Activate(0);
  else if (EventFrom(_driverBox.get()) || EventFrom(_bgmBox.get()) || EventFrom(_sfxBox.get())) UpdateSettings(0);
  return 0;
}

int TAudioMenuScreen::Deactivate() {
  // The driver is compared only here, so trying several entries in the box brings one message at
  // most.
  UpdateSettings(1);
  return 0;
}

void TAudioMenuScreen::UpdateSettings(int confirmDriver) {
  TGameINIFile* cfg = Settings();
  if (!cfg) return;
  // A change is a different output than the setting names now: the default
  // stays the default whatever older name the setting holds.
  const int index = _driverBox->SelectedIndex;
  // Without this check an invalid index would pass for the empty name and switch the setting to
  // the default output.
  const bool chosen = index >= 0 && size_t(index) < _outputs.size();
  const std::string output = chosen ? _outputs[size_t(index)] : "";
  if (confirmDriver == 1 && chosen && output != AudioOutputOf(cfg->Audio_Driver)) {
    TMessageBoxMenuDialog::Create("Audio driver changes will not take effect until the game has been restarted.",
                                  "Restart Required", {"Ok"}, 0);
    // The empty name is this page's own mark for the default; the setting holds
    // DEFAULT_OUTPUT_SETTING for it.
    cfg->Audio_Driver = output.empty() ? DEFAULT_OUTPUT_SETTING : output;
  }
  cfg->Audio_BGMVolume = _bgmBox->Value;
  cfg->Audio_SFXVolume = _sfxBox->Value;
  // Music already playing changes at once. The fade and duck factors stay in the product, so a
  // volume of 0.5 halfway through a fade gives 0.25 and the fade is not disturbed.
  if (BGMChannel) {
    BGMVolume = cfg->Audio_BGMVolume;
    SetChannelVolume(BGMChannel, BGMVolume * BGMFadeValue * BGMDuckA * BGMDuckB);
  }
}

// ---- graphics ----

bool TGraphicsMenuScreen::ParseResolution(const std::string& text, int& width, int& height) {
  // "1280 x 720" is cut at the x and trimmed to 1280 and 720. No x, an empty side or a size not
  // above 0 gives false; width and height may have been written by then, so callers must go by the
  // result.
  size_t cut = text.find('x');
  if (cut == std::string::npos) return false;
  std::string w = Trim(text.substr(0, cut)), h = Trim(text.substr(cut + 1));
  if (w.empty() || h.empty()) return false;
  width = TextToInt(w);
  height = TextToInt(h);
  return width > 0 && height > 0;
}

std::string TGraphicsMenuScreen::AspectFor(int width, int height) {
  // Whole-number division lets near sizes match: 1366x768 gives 85 and 85, so 16:9. 1280x800 gives
  // 80 against 88, then 80 against 80, so 16:10. Whatever matches neither, such as 1280x1024,
  // counts as 4:3.
  if (width / 16 == height / 9) return "16:9";
  if (width / 16 == height / 10) return "16:10";
  return "4:3";
}

TGraphicsMenuScreen::TGraphicsMenuScreen() {
  const float x = float(MenuGameWidth() / 2 - 79);
  AddMenuTitle(this, ".Graphics Settings");
  TGameINIFile* cfg = Settings();

  TTextMenuElement::Create("Resolution:", x, 28, this, 255, 255, 255);
  _resolutionBox = TComboMenuElement::Create(x, 42, 159, 17, this);
  if (GraphicsRef graphics = CurrentGraphics()) {
    for (const TGraphicsMode& mode : graphics->Driver().GraphicsModes()) {
      std::string text = std::to_string(mode.Width) + " x " + std::to_string(mode.Height);
      // The text holds only width and height, so modes that differ in something else would appear
      // twice.
      if (std::find(_resolutionBox->Choices.begin(), _resolutionBox->Choices.end(), text) !=
          _resolutionBox->Choices.end())
        continue;
      if (cfg && mode.Width == cfg->Graphics_Width && mode.Height == cfg->Graphics_Height)
        _resolutionBox->SelectedIndex = int(_resolutionBox->Choices.size());
      _resolutionBox->AddItem(text, nullptr);
    }
  }
  // A window size that is no display mode (a resized window, a hand-edited
  // file) is offered as it is, so that leaving the page keeps it.
  if (cfg && cfg->Graphics_Width > 0 && cfg->Graphics_Height > 0) {
    // Written in the same form as the modes above, so that the search can match it and
    // ParseResolution can read it back.
    const std::string current = std::to_string(cfg->Graphics_Width) + " x " + std::to_string(cfg->Graphics_Height);
    auto it = std::find(_resolutionBox->Choices.begin(), _resolutionBox->Choices.end(), current);
    if (it == _resolutionBox->Choices.end()) {
      _resolutionBox->SelectedIndex = int(_resolutionBox->Choices.size());
      _resolutionBox->AddItem(current, nullptr);
    }
  }

  TTextMenuElement::Create("Aspect Ratio:", x, 66, this, 255, 255, 255);
  _aspectBox = TComboMenuElement::Create(x, 80, 159, 17, this);
  // These texts must equal what AspectFor returns, since ProcessEvent looks its result up among
  // them.
  for (const char* aspect : {"4:3", "16:9", "16:10"}) {
    if (cfg && cfg->Graphics_Aspect == aspect) _aspectBox->SelectedIndex = int(_aspectBox->Choices.size());
    _aspectBox->AddItem(aspect, nullptr);
  }

  TTextMenuElement::Create("Graphics Depth:", x, 104, this, 255, 255, 255);
  _depthBox = TComboMenuElement::Create(x, 118, 159, 17, this);
  _depthBox->AddItem("Windowed", nullptr);
  _depthBox->AddItem("16bit Fullscreen", nullptr);
  _depthBox->AddItem("32bit Fullscreen", nullptr);
  // Entries 0, 1 and 2 stand for depths 0, 16 and 32, and SaveSettings turns them back by
  // multiplying by 16, so their order matters. Another depth shows as Windowed and is saved as 0.
  if (cfg) _depthBox->SelectedIndex = cfg->Graphics_Depth == 16 ? 1 : cfg->Graphics_Depth == 32 ? 2 : 0;

  TTextMenuElement::Create("Graphics Quality:", x, 142, this, 255, 255, 255);
  _qualityBox = TSliderMenuElement::Create(x, 156, 159, 12, this);
  if (cfg) _qualityBox->Value = cfg->Graphics_Quality;

  _smoothBox = TCheckBoxMenuElement::Create("Use hq2x Smoothing?", x, 180, 100, 16, this);
  _shaderBox = TCheckBoxMenuElement::Create("Enable Shaders?", x, 198, 100, 16, this);
  if (cfg) {
    _smoothBox->Checked = cfg->Graphics_Smooth;
    _shaderBox->Checked = cfg->Graphics_Shaders;
  }
  _backButton = BackButton(this);
}

int TGraphicsMenuScreen::ProcessEvent() {
  if (EventID() != EVENT_MENUACTION) return 0;
  if (EventFrom(_resolutionBox.get())) {
    _changed = 1;
    int width = 0, height = 0;
    if (ParseResolution(SelectedChoice(*_resolutionBox), width, height)) {
      // A new resolution also selects its aspect ratio, 16:9 for 1920x1080; the player can still
      // pick another afterwards.
      const std::string aspect = AspectFor(width, height);
      auto it = std::find(_aspectBox->Choices.begin(), _aspectBox->Choices.end(), aspect);
      if (it != _aspectBox->Choices.end()) _aspectBox->SelectedIndex = int(it - _aspectBox->Choices.begin());
    }
  } else if (EventFrom(_aspectBox.get()) || EventFrom(_depthBox.get()) || EventFrom(_qualityBox.get())) {
    // The two check boxes do not set this mark, so on their own they are saved without a new
    // graphics set-up.
    _changed = 1;
  } else if (EventFrom(_backButton.get())) {
    // Saved before the next screen is made, because its constructor reads the menu width for its
    // layout.
    SaveSettings();
    std::make_shared<TOptionsMenuScreen>()->Activate(0);
  }
  return 0;
}

void TGraphicsMenuScreen::SaveSettings() {
  TGameINIFile* cfg = Settings();
  if (!cfg) return;
  int width = 0, height = 0;
  // A list without modes (no display) leaves the window size alone.
  if (ParseResolution(SelectedChoice(*_resolutionBox), width, height)) {
    cfg->Graphics_Width = width;
    cfg->Graphics_Height = height;
  }
  cfg->Graphics_Aspect = SelectedChoice(*_aspectBox);
  cfg->Graphics_Depth = _depthBox->SelectedIndex * 16;
  cfg->Graphics_Quality = _qualityBox->Value;
  cfg->Graphics_Smooth = _smoothBox->Checked;
  cfg->Graphics_Shaders = _shaderBox->Checked;
  // Both run on each save, even with _changed at 0, so a change to a check box alone also drops
  // the cached shaders.
  ClearShaderCache(0);
  ClearShaderEntityList();
  // SetupGraphics is given no arguments, so the settings are stored before this call.
  if (_changed == 1 && GameEngine) GameEngine->SetupGraphics();
}
