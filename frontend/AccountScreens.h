// The account screens shown after start-up loading: the account menu
// (TLoginMenuScreen) and its three forms, log-in, register and recover. The
// forms ask the master-server client (TGameInfo), which blocks until the
// master server answers or its wait runs out; a log-in or registration
// hands the profile id to the engine and, once its message box is closed,
// leads to the start menu.
//
//   std::make_shared<TLoginMenuScreen>()->Activate(0);
//
// The log-in form can remember the account on this machine: the user name
// in the scrambled character-code form keyed by the machine fingerprint, the
// password sealed with this user's key (ProtectPassword). DecodeSavedLogin
// reads both back for the loading screen.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/Menu.h"
#include "ui/MenuDialogs.h"
#include "ui/MenuElements.h"

class TLoginMenuScreen : public TMenuScreen {
  RF_CLASS(TLoginMenuScreen, TMenuScreen)
 public:
  TLoginMenuScreen();
  int Render(float fade) override;
  int ProcessEvent() override;

  std::shared_ptr<TButtonMenuElement> _loginButton, _registerButton, _passwordButton, _quitButton;
};

class TLoginToAccountMenuScreen : public TMenuScreen {
  RF_CLASS(TLoginToAccountMenuScreen, TMenuScreen)
 public:
  TLoginToAccountMenuScreen();
  int Activate(int instant) override;
  int ProcessEvent() override;

  std::shared_ptr<TTextBoxMenuElement> _usernameBox, _passwordBox;
  std::shared_ptr<TCheckBoxMenuElement> _rememberBox;
  std::shared_ptr<TButtonMenuElement> _backButton, _okButton;
  std::shared_ptr<TMessageBoxMenuDialog> _closeDIalog;  // the success box only
};

class TRegisterAccountMenuScreen : public TMenuScreen {
  RF_CLASS(TRegisterAccountMenuScreen, TMenuScreen)
 public:
  TRegisterAccountMenuScreen();
  int ProcessEvent() override;

  std::shared_ptr<TTextBoxMenuElement> _usernameBox, _passwordBox, _emailBox;
  std::shared_ptr<TButtonMenuElement> _backButton, _okButton;
  std::shared_ptr<TMessageBoxMenuDialog> _closeDIalog;
};

class TRecoverAccountMenuScreen : public TMenuScreen {
  RF_CLASS(TRecoverAccountMenuScreen, TMenuScreen)
 public:
  TRecoverAccountMenuScreen();
  int ProcessEvent() override;

  std::shared_ptr<TTextBoxMenuElement> _emailBox;
  std::shared_ptr<TButtonMenuElement> _backButton, _okButton;
  std::shared_ptr<TMessageBoxMenuDialog> _closeDIalog;
};

// The remembered log-in's stored forms. The user name: the character codes
// of its XOR with the fingerprint; the password: ProtectPassword's sealed
// form in profileDir. DecodeSavedLogin opens either (and the older
// character-code password); "" when it cannot.
std::string EncodeSavedUsername(const std::string& username, const std::string& fingerprint);
std::string EncodeSavedPassword(const std::string& password, const std::string& profileDir);
std::string DecodeSavedLogin(const std::string& stored, const std::string& profileDir, const std::string& fingerprint);

// The engine's fingerprint and profile folder for the remembered log-in
// (tests replace them; empty: GetHardwareFingerprint and the engine's
// GetProfileDir).
// Test seam with a working default: empty members use the engine's answers.
struct TSavedLoginKeys {
  std::function<std::string()> Fingerprint;
  std::function<std::string()> ProfileDir;
};
TSavedLoginKeys& SavedLoginKeys();
std::string SavedLoginFingerprint();
std::string SavedLoginProfileDir();

// ---- helpers of the out-of-game screens ----

// A text element centred across the virtual screen at y.
std::shared_ptr<TTextMenuElement> CreateCentredText(const std::string& text, float y, TMenuScreen* screen, int r,
                                                    int g, int b);
// The "Version <VERSION>" line at the bottom, fading in place.
std::shared_ptr<TTextMenuElement> CreateVersionLine(TMenuScreen* screen);
// A message box with the single choice "Ok" (style 0 or 1).
std::shared_ptr<TMessageBoxMenuDialog> ShowMenuMessage(const std::string& text, const std::string& title,
                                                       int style = 0);
// "Back" of a screen that can also be shown inside a game: 0 outside a game
// (the caller opens its own previous screen); inside one it closes the
// in-game menus when the screen was opened directly, otherwise it opens a
// new pause menu, and returns 1.
int ReturnInsideGame();
