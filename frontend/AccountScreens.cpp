/*
 * Lays out the account menu and its forms, and turns a press of Confirm into one request to
 * TGameInfo whose numeric answer picks a message box. A form's ProcessEvent runs in a fixed order:
 * ConfirmPressed filters the event, the boxes are checked, then the request is made. Success does
 * not change the screen by itself: the box is kept in _closeDIalog, and its closing event, seen by
 * a later ProcessEvent, opens the next screen. The log-in form also shares the saved user name and
 * password with the engine's config, reading them when built and rewriting them after a log-in.
 */
#include "frontend/AccountScreens.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/BitmapFont.h"
#include "core/Encoding.h"
#include "core/Engine.h"
#include "core/Version.h"
#include "core/GameINIFile.h"
#include "core/Services.h"
#include "net/Fingerprint.h"
#include "net/GameInfo.h"
#include "platform/Text.h"
#include "game/GameState.h"
#include "game/PauseMenu.h"
#include "frontend/LoadingMenuScreen.h"
#include "ui/MenuDraw.h"
#include "ui/MenuEvents.h"
#include "frontend/MenuHost.h"
#include "frontend/StartMenuScreen.h"

RF_REGISTER(TLoginMenuScreen) {}
RF_REGISTER(TLoginToAccountMenuScreen) {}
RF_REGISTER(TRegisterAccountMenuScreen) {}
RF_REGISTER(TRecoverAccountMenuScreen) {}

namespace {

// Used only as text inside the message about a banned account.
constexpr const char* WEB_FORUM_ADDRESS = "forum.rotfall.net";

// Horizontal centre of the virtual screen, 160 at a width of 320. It is read when a screen is
// built, so elements already placed do not move with a later change.
float Cx() { return static_cast<float>(MenuGameWidth()) / 2; }

// Text made of nothing but white space counts as blank. The trimmed copy is used for this test
// alone; the forms send the text as typed.
bool Blank(const std::string& text) { return Trim(text).empty(); }

// The common frame of the three forms: title, explanation lines from y 28,
// 10 apart or a line's height where the menu font is taller. Returns how far
// the inputs move down so that the first label (at firstLabelY) starts below
// the last line.
float FormHeader(TMenuScreen* screen, const std::string& title, std::initializer_list<const char*> lines,
                 float firstLabelY) {
  AddMenuTitle(screen, title);
  float y = 28;
  for (const char* line : lines) {
    CreateCentredText(line, y, screen, 255, 255, 255);
    y += std::max(10.0f, float(MenuTextHeight(line)));
  }
  // A label ends a pixel above its box, 10 below the label's place.
  const float labelTop = firstLabelY + 10 - float(MenuTextHeight("Ag")) - 1;
  // With three lines in a 24-pixel font y ends at 100; for firstLabelY 87 the label would start at
  // 72, so the inputs move down 101 - 72 = 29. With lines of up to 10 pixels y ends at 58, above
  // the label, and the result is 0.
  return std::max(0.0f, y + 1 - labelTop);
}

// y is the label's place and the box starts 10 below it: for y 87 the box covers 97 to 114. The
// layout sums in the register form count on this 10 and on the height of 17.
std::shared_ptr<TTextBoxMenuElement> LabelledBox(TMenuScreen* screen, const std::string& label, float y) {
  TTextMenuElement::CreateAbove(label, Cx() - 79, y + 10, screen, 255, 255, 255);
  return TTextBoxMenuElement::Create(Cx() - 79, y + 10, 159, 17, screen);
}

// Fills the caller's members, which ConfirmPressed later compares with the event's source. The
// forms' inputs have to end above y 219, where both buttons sit.
void FormButtons(TMenuScreen* screen, std::shared_ptr<TButtonMenuElement>& ok, std::shared_ptr<TButtonMenuElement>& back) {
  ok = TButtonMenuElement::Create("Confirm", 12, 219, 100, 16, screen, nullptr);
  back = TButtonMenuElement::Create("Back", static_cast<float>(MenuGameWidth()) - 112, 219, 99, 16, screen, nullptr);
}

// Builds a new screen each time, so a form opened again starts from what its constructor puts in
// the boxes. No reference is kept here; the screen lives on through whatever Activate stores.
template <class T>
void Open() {
  std::make_shared<T>()->Activate(0);
}

// The events of a form other than Confirm: its success box closing opens
// Done, Back runs `back` (when set) and opens the log-in menu. True when
// Confirm was pressed and the form has its work to do.
template <class Done>
bool ConfirmPressed(const std::shared_ptr<TMessageBoxMenuDialog>& success, const TButtonMenuElement* backButton,
                    const TButtonMenuElement* okButton, const std::function<void()>& back = {}) {
  // success is null until a request has succeeded, and error boxes are never stored in it, so
  // closing an error box leaves the form open.
  if (EventID() == EVENT_MENUDIALOGCLOSED && success && EventFrom(success.get())) {
    Open<Done>();
    return false;
  }
  if (EventID() != EVENT_MENUACTION) return false;
  if (EventFrom(backButton)) {
    // Runs before the menu replaces this form, because the callback still reads the form's
    // elements.
    if (back) back();
    Open<TLoginMenuScreen>();
    return false;
  }
  // Actions of other elements, such as the tick box, end here as false.
  return EventFrom(okButton);
}

// A blank box takes the focus and the player is told what it needs; false then.
bool Filled(const std::shared_ptr<TTextBoxMenuElement>& box, const std::string& why) {
  if (!Blank(box->Text)) return true;
  TMenuScreen::FocusElement(box);
  ShowMenuMessage(why, "Username Required");
  return false;
}

// The log-in and register forms ask for both, in this order; doing is what
// the form does to a profile ("login to").
bool CredentialsFilled(const std::shared_ptr<TTextBoxMenuElement>& username,
                       const std::shared_ptr<TTextBoxMenuElement>& password, const std::string& doing) {
  // The && stops at the first blank box, so the player gets one message at a time and the password
  // is not looked at until there is a user name. With doing "create" the text reads "to create a
  // profile!".
  return Filled(username, "You need to enter a valid username to " + doing +
                              " a profile!\n\nA valid username is anything thats more than zero characters and less "
                              "than 20!") &&
         Filled(password, "You need to enter a valid password to " + doing +
                              " a profile!\n\nA valid password is anything thats made up of more than spaces and "
                              "less than 80 characters in length!");
}

// For a log-in the master server accepted but the engine could not take over.
const char* HANDOVER_FAILED =
    "Your account could not be loaded from the master server, you are not logged in.\n\nPlease try again later.";
// Shared by the three forms, though the answer number that leads to it differs between them.
const char* REJECTED = "One or more of the parameters you inserted were rejected by the server as being invalid.";

}  // namespace

// ---- helpers ----

std::shared_ptr<TTextMenuElement> CreateCentredText(const std::string& text, float y, TMenuScreen* screen, int r,
                                                    int g, int b) {
  TBitmapFont* font = MenuFont();
  // A text 100 wide on a 320 screen starts at 160 - 50 = 110. Without a font the width counts as 0
  // and the text starts at the centre.
  const float w = font ? static_cast<float>(TextWidth(text, font, 1)) : 0;
  return TTextMenuElement::Create(text, Cx() - w / 2, y, screen, r, g, b);
}

std::shared_ptr<TTextMenuElement> CreateVersionLine(TMenuScreen* screen) {
  const std::string version = "Version " + std::to_string(VERSION);
  TBitmapFont* font = MenuFont();
  const float h = font ? static_cast<float>(TextHeight(version, font, 1)) : 0;
  // Leaves 8 pixels under the text: on a screen 240 high, a 10-pixel line stands at y 222.
  auto line = CreateCentredText(version, static_cast<float>(MenuGameHeight()) - h - 8, screen, 180, 180, 180);
  line->UseFade = 1;
  return line;
}

// Callers keep the returned box only when closing it must lead to another screen; for errors they
// drop it.
std::shared_ptr<TMessageBoxMenuDialog> ShowMenuMessage(const std::string& text, const std::string& title, int style) {
  return TMessageBoxMenuDialog::Create(text, title, {}, style);
}

int ReturnInsideGame() {
  TGameState* game = CurrentGameState();
  if (!game) return 0;
  // The flag belongs to the running game, not to the screen, so it must already be set when a
  // screen is opened from the pause menu.
  if (game->_menuFromSubMenu == 0) Services().States->ToggleSubMenu(TSubMenuRequest{}, 1);
  else ActivateMenuScreen("TSubMenuScreen");
  return 1;
}

// ---- remembered log-in ----

TSavedLoginKeys& SavedLoginKeys() {
  // One object for the whole program, created at the first call. It is handed out by reference, so
  // a replaced member stays in force until it is cleared.
  static TSavedLoginKeys keys;
  return keys;
}

std::string SavedLoginFingerprint() {
  // Asked anew on each call. A name saved under one fingerprint can be read back only with the
  // same one, so writer and reader both have to come through here.
  if (SavedLoginKeys().Fingerprint) return SavedLoginKeys().Fingerprint();
  return GetHardwareFingerprint();
}

std::string SavedLoginProfileDir() {
  if (SavedLoginKeys().ProfileDir) return SavedLoginKeys().ProfileDir();
  // Without an engine the folder is an empty string.
  return GameEngine ? GameEngine->GetProfileDir() : std::string();
}

std::string EncodeSavedUsername(const std::string& username, const std::string& fingerprint) {
  // The XOR can give any byte, for example 0 where name and key have the same character, so the
  // result is turned into character codes that a text config can hold.
  return StringToCharCodes(EncryptString(username, fingerprint));
}

// An empty result means that no key could be made; the log-in form tests for it before saving.
std::string EncodeSavedPassword(const std::string& password, const std::string& profileDir) {
  return ProtectPassword(password, profileDir);
}

// Nothing tells here which form stored has, so both the folder and the fingerprint are passed on
// for user name and password alike.
std::string DecodeSavedLogin(const std::string& stored, const std::string& profileDir, const std::string& fingerprint) {
  return UnprotectPassword(stored, profileDir, fingerprint);
}

// ---- account menu ----

TLoginMenuScreen::TLoginMenuScreen() {
  CreateVersionLine(this);
  // Half of the button width of 115, so the buttons run from 102.5 to 217.5 on a 320 screen.
  const float x = Cx() - 57.5f;
  _loginButton = TButtonMenuElement::Create("Select Profile", x, 135, 115, 16, this, nullptr);
  _registerButton = TButtonMenuElement::Create("Create Profile", x, 153, 115, 16, this, nullptr);
  _passwordButton = TButtonMenuElement::Create("Recover Profile", x, 177, 115, 16, this, nullptr);
  _quitButton = TButtonMenuElement::Create("Quit", x, 194, 115, 16, this, nullptr);
  for (auto* b : {&_loginButton, &_registerButton, &_passwordButton, &_quitButton}) (*b)->UseFade = 1;
  // The title's state lives outside this screen; it is started here and then drawn by Render.
  TStartMenuScreenTitle::Start();
}

int TLoginMenuScreen::Render(float fade) {
  // Alpha and colour are set before the title is drawn, in case earlier drawing left others
  // behind. The title comes before the base class, so the buttons lie on top of it.
  if (auto g = CurrentGraphics()) {
    g->SetAlpha(fade);
    g->SetColor(255, 255, 255);
  }
  TStartMenuScreenTitle::Render(fade);
  return TMenuScreen::Render(fade);
}

int TLoginMenuScreen::ProcessEvent() {
  if (EventID() != EVENT_MENUACTION) return 0;
  // Each choice replaces this menu with a new form; Quit only raises the engine's _close flag and
  // leaves the shutting down to the engine.
  if (EventFrom(_loginButton.get())) Open<TLoginToAccountMenuScreen>();
  else if (EventFrom(_registerButton.get())) Open<TRegisterAccountMenuScreen>();
  else if (EventFrom(_passwordButton.get())) Open<TRecoverAccountMenuScreen>();
  else if (EventFrom(_quitButton.get()) && GameEngine) GameEngine->_close = 1;
  return 0;
}

// ---- log-in form ----

TLoginToAccountMenuScreen::TLoginToAccountMenuScreen() {
  const float down = FormHeader(this, ".Select Profile",
                                {"Here you can login to a pre-created profile.", "If you don't have one, go back and select",
                                 "'Create Profile' to make one for yourself!"},
                                87);
  _usernameBox = LabelledBox(this, "Username:", 87 + down);
  _passwordBox = LabelledBox(this, "Password:", 124 + down);
  _passwordBox->FillChar = "*";
  _rememberBox = TCheckBoxMenuElement::Create("[o]Remember login?[/o]", Cx() - 79, 161 + down, 100, 16, this);
  FormButtons(this, _okButton, _backButton);
  if (GameEngine) {
    const TGameINIFile& cfg = GameEngine->Config();
    // Both halves must be there; a lone user name or password is ignored and the form starts
    // empty.
    if (!cfg.Saved_Username.empty() && !cfg.Saved_Password.empty()) {
      const std::string fingerprint = SavedLoginFingerprint(), dir = SavedLoginProfileDir();
      // A value that cannot be opened comes back empty, which leaves the box blank, and
      // CredentialsFilled then asks for it on Confirm.
      _usernameBox->Text = DecodeSavedLogin(cfg.Saved_Username, dir, fingerprint);
      _passwordBox->Text = DecodeSavedLogin(cfg.Saved_Password, dir, fingerprint);
      _rememberBox->Checked = 1;
    }
  }
}

// The focus is set after the base class has activated the screen, so that its own choice cannot
// replace it. A ticked box at this point means the constructor found a saved log-in, so Confirm is
// the next step. The argument is ignored and 0 passed on.
int TLoginToAccountMenuScreen::Activate(int) {
  TMenuScreen::Activate(0);
  if (_rememberBox->Checked) FocusElement(_okButton);
  return 0;
}

int TLoginToAccountMenuScreen::ProcessEvent() {
  // Lets the player forget a saved log-in without logging in: untick the box and press Back. With
  // the tick left on, the stored values stay as they were, and edits in the boxes are not saved.
  const auto back = [this] {
    if (!GameEngine) return;
    if (!_rememberBox->Checked) {
      GameEngine->Config().Saved_Username.clear();
      GameEngine->Config().Saved_Password.clear();
    }
    GameEngine->SaveConfig();
  };
  if (!ConfirmPressed<TStartMenuScreen>(_closeDIalog, _backButton.get(), _okButton.get(), back)) return 0;
  if (!CredentialsFilled(_usernameBox, _passwordBox, "login to")) return 0;
  const std::string username = _usernameBox->Text;
  // Filled in by the request and read only after answer 0.
  int profileId = -1;
  // 0 is accepted, 1 and 2 point at the user name and the password, 3 is a refused parameter and 4
  // a ban. Other values show nothing and leave the form as it is.
  switch (TGameInfo::LoginProfile(username, _passwordBox->Text, profileId)) {
    case 0:
      // The account is only ours once the engine took it over.
      if (!GameEngine || !GameEngine->SetProfileID(profileId)) {
        ShowMenuMessage(HANDOVER_FAILED, "Login Failed");
        break;
      }
      // Set only after the engine has the profile, since closing this box is what opens the start
      // menu.
      _closeDIalog = ShowMenuMessage("You were successfully logged in!\n\nWelcome to Rotfall, " + username + ".",
                                     "Registration Success");
      {
        TGameINIFile& cfg = GameEngine->Config();
        // Reached only after a successful log-in, so a mistyped password never replaces a saved
        // one.
        if (_rememberBox->Checked) {
          cfg.Saved_Username = EncodeSavedUsername(username, SavedLoginFingerprint());
          cfg.Saved_Password = EncodeSavedPassword(_passwordBox->Text, SavedLoginProfileDir());
          // No key could be made for the password: remember nothing rather than half a log-in.
          if (cfg.Saved_Password.empty()) cfg.Saved_Username.clear();
        } else {
          // Logging in with the box unticked also wipes what an earlier log-in had saved.
          cfg.Saved_Username.clear();
          cfg.Saved_Password.clear();
        }
        GameEngine->SaveConfig();
      }
      break;
    case 1:
      FocusElement(_usernameBox);
      ShowMenuMessage("The username you specified was invalid.", "Registration Failed");
      break;
    case 2:
      FocusElement(_passwordBox);
      ShowMenuMessage("The password you specified was invalid.", "Registration Failed");
      break;
    case 3: ShowMenuMessage(REJECTED, "Registration Failed"); break;
    case 4:
      ShowMenuMessage(std::string("Your account has been banned by an administrator.\n\nIf you believe this is unjust "
                                  "then come chat to us on the ") +
                          WEB_FORUM_ADDRESS + " forums.",
                      "Registration Failed");
      break;
    default: break;  // no answer: the player may try again
  }
  return 0;
}

// ---- register form ----

TRegisterAccountMenuScreen::TRegisterAccountMenuScreen() {
  const float down = FormHeader(this, ".Create Profile",
                                // Wrapped to the 320-pixel screen in the menu font.
                                {"Enter details here to register a new profile.",
                                 "Your new profile uniquely identifies you within",
                                 "the game world. You can login to this account on",
                                 "any computer and continue from where you left of."},
                                78);
  // The note under the e-mail box ends above the buttons at 219: in a tall
  // menu font the three boxes close up, down to a pixel between a box and
  // the next label.
  const std::string noteText = "Not required, but account recovery\nwill not be possible without one.";
  // HeightExtra is taken off both heights before they enter the sums below; without a font it
  // counts as 0.
  const float extra = MenuFont() ? float(MenuFont()->HeightExtra) : 0;
  const float label = float(MenuTextHeight("Ag")) - extra, note = float(MenuTextHeight(noteText)) - extra;
  // room is what remains between the first box with the note's height and y 218, to be shared by
  // two steps and the gap. With a 14-pixel label and a 28-pixel note, down is 12 and first 90, so
  // room is 218 - (90 + 27 + 28) = 73.
  const float first = 78 + down, room = 218 - (first + 10 + 17 + note);
  // The step from one label to the next: at most 37, less when room is short, but never under
  // label, pixel, box and pixel. For room 73 and label 14 that is max(33, min(37, 36)) = 36. The
  // lower bound wins over room, so that boxes and labels do not overlap.
  const float pitch = std::max(label + 1 + 17 + 1, std::min(37.0f, std::floor((room - 1) / 2)));
  // What the two steps leave over, held between 1 and 5: 73 - 72 = 1 in the example, which puts
  // the note at 190 to 218.
  const float gap = std::clamp(room - 2 * pitch, 1.0f, 5.0f);
  _usernameBox = LabelledBox(this, "Username:", first);
  _passwordBox = LabelledBox(this, "Password:", first + pitch);
  _passwordBox->FillChar = "*";
  _emailBox = LabelledBox(this, "Email Address:", first + 2 * pitch);
  // Placed from the box itself, so it follows any change to the steps above.
  TTextMenuElement::Create(noteText, Cx() - 79, _emailBox->Y + _emailBox->Height + gap, this, 120, 120, 120);
  FormButtons(this, _okButton, _backButton);
}

int TRegisterAccountMenuScreen::ProcessEvent() {
  // No callback for Back here: this form has no settings to save.
  if (!ConfirmPressed<TStartMenuScreen>(_closeDIalog, _backButton.get(), _okButton.get())) return 0;
  if (!CredentialsFilled(_usernameBox, _passwordBox, "create")) return 0;
  const std::string& email = _emailBox->Text;
  // The address is optional, so a blank one passes. Otherwise it needs an '@' and a '.' somewhere:
  // "player@host" is turned down for the missing dot. Finer checks are left to the request.
  if (!Blank(email) && (email.find('@') == std::string::npos || email.find('.') == std::string::npos)) {
    FocusElement(_emailBox);
    ShowMenuMessage("If you specify an email it must be in a valid format!", "Email Invalid");
    return 0;
  }
  const std::string username = _usernameBox->Text;
  int profileId = -1;
  // Here 1 and 2 mean that the name or the e-mail address is already taken, unlike in the log-in
  // form, so the focus goes to the box that has to change.
  switch (TGameInfo::RegisterProfile(username, _passwordBox->Text, email, profileId)) {
    case 0:
      // The account already exists on the server by now, so the text sends the player to the
      // log-in form; confirming again would ask for a name that is taken.
      if (!GameEngine || !GameEngine->SetProfileID(profileId)) {
        ShowMenuMessage("Your account was created, but it could not be loaded from the master server.\n\nPlease log "
                        "in to it later.",
                        "Registration Failed");
        break;
      }
      // As in the log-in form, closing this box opens the start menu. The saved log-in in the
      // config is not touched here.
      _closeDIalog = ShowMenuMessage("Your account was successfully created!\n\nWelcome to Rotfall, " + username + ".",
                                     "Registration Success");
      break;
    case 1:
      FocusElement(_usernameBox);
      ShowMenuMessage("The username you specified is already registered to an account.", "Registration Failed");
      break;
    case 2:
      FocusElement(_emailBox);
      ShowMenuMessage("The email you specified is already registered to an account.", "Registration Failed");
      break;
    case 3: ShowMenuMessage(REJECTED, "Registration Failed"); break;
    default: break;
  }
  return 0;
}

// ---- recover form ----

TRecoverAccountMenuScreen::TRecoverAccountMenuScreen() {
  // With lines of up to 10 pixels the four lines end at y 68, well above a label at 107, so down
  // is 0 and the box stays where it is.
  const float down = FormHeader(this, ".Recover Profile",
                                {"If you have forgotten a password or have", "had your account hijacked you can have",
                                 "the login details send to any email we have", "registered to your account."},
                                107);
  _emailBox = LabelledBox(this, "Email:", 107 + down);
  FormButtons(this, _okButton, _backButton);
}

int TRecoverAccountMenuScreen::ProcessEvent() {
  // Success leads back to the account menu, as Back does, because recovering does not log anyone
  // in.
  if (!ConfirmPressed<TLoginMenuScreen>(_closeDIalog, _backButton.get(), _okButton.get())) return 0;
  // Only a blank box is caught here; a malformed address is left to the request, which answers 1.
  if (!Filled(_emailBox, "You need to enter a valid email to recover a profile!\n\nA valid username is anything "
                         "thats conforms to the basic email syntax!"))
    return 0;
  // Numbered differently from the other two forms: a refused parameter is 2 here, and 3 means that
  // the mail could not be sent.
  switch (TGameInfo::RecoverProfile(_emailBox->Text)) {
    case 0:
      _closeDIalog = ShowMenuMessage(
          "If an account has this address, its login details have been emailed to your mailbox, they should arive "
          "in the next few minutes.\n\nIf you don't recieve them soon check your spam folder.",
          "Recovery Success");
      break;
    case 1:
      FocusElement(_emailBox);
      ShowMenuMessage("The email you specified was invalid.", "Registration Failed");
      break;
    case 2: ShowMenuMessage(REJECTED, "Recovery Failed"); break;
    case 3:
      ShowMenuMessage("Your account was found, but the mail with your login details could not be sent.\n\nPlease try "
                      "again later.",
                      "Recovery Failed");
      break;
    default: break;
  }
  return 0;
}
