/*
 * Runs two menu screens that are driven by events from their own controls. On the game menu a
 * focus event rewrites the description panel, an action event opens the next screen, and a closed
 * dialog decides whether hosting goes ahead despite a closed NAT. The chat screen refreshes its
 * user list on every update, sends the typed line on Enter, and draws messages through a static
 * callback that rebuilds a process-wide text cache only when new messages have come in. Both
 * screens look the chat client up at each use and cope with there being none.
 */
#include "game/PauseMenu.h"
#include "frontend//GameMenuScreen.h"

#include "core/BitmapFont.h"
#include "core/Engine.h"
#include "core/Utils.h"
#include "net/Achievement.h"
#include "net/IRC.h"
#include "net/NAT.h"
#include "net/Profile.h"
#include "platform/Text.h"
#include "frontend/AccountScreens.h"
#include "frontend/HostScreen.h"
#include "frontend/JoinScreens.h"
#include "frontend/LoadoutScreens.h"
#include "ui/MenuDraw.h"
#include "ui/MenuEvents.h"
#include "frontend/MenuHost.h"
#include "frontend/StartMenuScreen.h"

RF_REGISTER(TGameMenuScreen) {}
RF_REGISTER(TIRCMenuScreen) {}

namespace {

// With no NAT result yet this answers 0, so hosting asks for confirmation first.
int CanHostHere() {
  NATResultRef& nat = EngineNATResult();
  return nat && nat->CanHost() ? 1 : 0;
}

std::string NatText() {
  NATResultRef& nat = EngineNATResult();
  return nat ? nat->GetText() : TNATResult::NatTypeToString(-2);
}

}  // namespace

// ---- game menu ----

std::string TGameMenuScreen::AchievementsCaption(int unlocked, int total) {
  // The cast truncates, so 2 of 3 gives 66, and 199 of 200 gives 99 rather than a premature 100. A
  // total of 0 skips the division.
  const int percent = total > 0 ? static_cast<int>(static_cast<float>(unlocked) / static_cast<float>(total) * 100) : 0;
  return "Achievements (" + std::to_string(percent) + "%)";
}

std::string TGameMenuScreen::NatLine(int canHost, const std::string& natText) {
  if (canHost)
    return "Your NAT is: [c=0,255,0]" + ToUpper(natText) +
           "[/c]\n\nYour computers ports are open, games you host should be joinable by other players.";
  return "Your NAT is: [c=255,0,0]" + ToUpper(natText) +
         "[/c]\n\nYour computers ports are closed, games you host WILL Not be joinable by other players. (Single "
         "Player)";
}

TGameMenuScreen::TGameMenuScreen() {
  const float gw = static_cast<float>(MenuGameWidth());
  AddMenuTitle(this, ".Game Start");
  // "Achievements (100%)" fits the buttons in the menu font.
  constexpr float BUTTON_X = 23, BUTTON_W = 126;
  _joinButton = TButtonMenuElement::Create("Join Game", BUTTON_X, 39, BUTTON_W, 16, this, nullptr);
  _hostButton = TButtonMenuElement::Create("Private Game", BUTTON_X, 57, BUTTON_W, 16, this, nullptr);
  _ircButton = TButtonMenuElement::Create("IRC Chatroom", BUTTON_X, 85, BUTTON_W, 16, this, nullptr);
  _loadoutButton = TButtonMenuElement::Create("Loadout", BUTTON_X, 113, BUTTON_W, 16, this, nullptr);
  _statsButton = TButtonMenuElement::Create("Stats", BUTTON_X, 131, BUTTON_W, 16, this, nullptr);
  _shopButton = TButtonMenuElement::Create("Shop", BUTTON_X, 149, BUTTON_W, 16, this, nullptr);
  // The percentage is taken once, as the menu is built, unlike the panel's figures, which are read
  // again on each focus event.
  const int total = static_cast<int>(AchievementList().size());
  _achievementsButton = TButtonMenuElement::Create(AchievementsCaption(TAchievement::GetUnlockedCount(), total),
                                                   BUTTON_X, 177, BUTTON_W, 16, this, nullptr);
  _descriptionTextBox = TTextBlockMenuElement::Create("", 153, 38, gw - 167, 163, this, 180, 180, 180);
  _backButton = TButtonMenuElement::Create("Back", gw - 112, 219, 99, 16, this, nullptr);
}

int TGameMenuScreen::ProcessEvent() {
  if (EventID() == EVENT_MENUFOCUS) {
    // The figures are gathered before the focused control is known. A missing profile or chat
    // client counts as 0, so each description can be built without further checks.
    const std::string nat = NatLine(CanHostHere(), NatText());
    ProfileRef& profile = LocalProfile();
    const std::string points = FormatNumber(profile ? profile->StatPoints() : 0);
    const std::string coins = FormatNumber(profile ? profile->Coins() : 0);
    const int users = IRCClient() ? static_cast<int>(IRCClient()->Users.size()) : 0;
    const TObject* focused = EventSource().get();
    // A reference into the text box: assigning to it changes the panel directly. If the focus goes
    // to a control not listed below, the previous description stays.
    std::string& text = _descriptionTextBox->Text;
    if (focused == _joinButton.get()) text = "Browse for and join games already in progress.";
    else if (focused == _hostButton.get()) text = "Host a new game for your friends and public players to join.\n\n" + nat;
    else if (focused == _ircButton.get())
      text = "Chat with other people playing the game, in the IRC chatroom!\n\nActive Users: [c=0,255,0]" +
             std::to_string(users) + "[/c]";
    else if (focused == _loadoutButton.get())
      text = "Customize your characters default loadout that is equipped when joining games.";
    else if (focused == _statsButton.get())
      text = "Spend stat points gained from leveling up on improving your player.\n\nYou have [c=0,255,0]" + points +
             "[/c] points to spend!";
    else if (focused == _shopButton.get())
      text = "Spend coins obtained from playing on cool new items to equip your player with.\n\nYou have "
             "[c=255,255,255]$[/c][c=0,255,0]" +
             coins + "[/c] coins to spend!";
    else if (focused == _achievementsButton.get())
      text = "View all unlocked achievements and your progress towards locked ones.";
    else if (focused == _backButton.get()) text = "Go back to title screen.";
    return 0;
  }
  if (EventID() == EVENT_MENUDIALOGCLOSED) {
    // Only the host warning is handled here; the closing of any other dialog is ignored. Index 0
    // is "Yes" and opens the host screen. The pointer is dropped for either answer, so a later
    // warning starts afresh.
    if (_hostGameDialog && EventFrom(_hostGameDialog.get())) {
      if (_hostGameDialog->SelectedIndex == 0) std::make_shared<THostMenuScreen>()->Activate(0);
      _hostGameDialog.reset();
    }
    return 0;
  }
  if (EventID() != EVENT_MENUACTION) return 0;
  if (EventFrom(_joinButton.get())) std::make_shared<TJoinMenuScreen>()->Activate(0);
  else if (EventFrom(_ircButton.get())) std::make_shared<TIRCMenuScreen>()->Activate(0);
  else if (EventFrom(_loadoutButton.get())) std::make_shared<TLoadoutMenuScreen>()->Activate(0);
  else if (EventFrom(_statsButton.get())) ActivateMenuScreen("TStatsMenuScreen");
  else if (EventFrom(_shopButton.get())) ActivateMenuScreen("TShopMenuScreen");
  else if (EventFrom(_achievementsButton.get())) ActivateMenuScreen("TAchievementsMenuScreen");
  else if (EventFrom(_backButton.get())) std::make_shared<TStartMenuScreen>()->Activate(0);
  else if (EventFrom(_hostButton.get())) {
    if (CanHostHere()) {
      std::make_shared<THostMenuScreen>()->Activate(0);
    } else {
      // The dialog is kept in a member because its answer arrives later, as a closed event whose
      // source is compared with this pointer. Nothing is hosted at this point.
      _hostGameDialog = TMessageBoxMenuDialog::Create(
          "Your NAT type is currently [c=255,0,0]" + NatText() +
              "[/c]. Unless you forward this games ports And whitelist it with any AV's / Firewall's then no others "
              "users will be able to connect to you!\n\nAre you sure you want to host a game?\n\n(tl;dr Do you want "
              "to play singleplayer?)",
          "", {"Yes", "No"}, 1);
      // Preselects "No", so confirming without moving the selection does not start hosting.
      _hostGameDialog->SelectedIndex = 1;
    }
  }
  return 0;
}

// ---- chat room ----

TIRCMenuScreen::TIRCMenuScreen() {
  const float gw = static_cast<float>(MenuGameWidth());
  AddMenuTitle(this, ".IRC Chatroom");
  // The two lines of the pipe box's label lie between the say box and "Back"'s row, left of it.
  _chatTextBox = TCanvasMenuElement::Create(10, 25, gw - 123, 141, this);
  // The canvas only displays messages, so it is kept out of the focus order.
  _chatTextBox->CanFocus = 0;
  _chatTextBox->OnRender = &TIRCMenuScreen::RenderChatBox;
  _sayTextBox = TTextBoxMenuElement::Create(10, 170, gw - 123, 16, this);
  // Keeps the focus in the say box after Enter, so that several lines can be typed in a row.
  _sayTextBox->ShiftFocusOnEnter = 0;
  _userTextBox = TTextBlockMenuElement::Create("", gw - 98, 25, 83, 181, this, 180, 180, 180);
  _pipeCheckBox =
      TCheckBoxMenuElement::Create("Pipe into game chat?\n(Use /irc to send chat in-game)", 10, 193, 203, 16, this);
  _pipeCheckBox->Checked = GameEngine ? GameEngine->Config().IRC_Pipe : 1;
  _backButton = TButtonMenuElement::Create("Back", gw - 112, 219, 99, 16, this, nullptr);
}

// Builds one line per user and picks the colour by the first character of the raw name, which
// stays visible. "@bob" becomes "[c=0,255,0]@bob[/c]" and a newline, while "bob" has no known
// prefix and stays uncoloured. An empty name matches no case and leaves a blank line.
std::string TIRCMenuScreen::UserListText(const std::vector<std::string>& users) {
  std::string text;
  for (const std::string& user : users) {
    // Names come from the chat server: never markup of their own.
    const std::string name = EscapeBBCode(user);
    const char* colour = nullptr;
    switch (user.empty() ? '\0' : user[0]) {
      case '~': colour = "[c=255,0,0]"; break;
      case '&': colour = "[c=0,0,255]"; break;
      case '@': colour = "[c=0,255,0]"; break;
      case '%': colour = "[c=252,214,103]"; break;
      case '+': colour = "[c=288,52,66]"; break;
      default: break;
    }
    text += colour ? std::string(colour) + name + "[/c]\n" : name + "\n";
  }
  return text;
}

int TIRCMenuScreen::Update(float fade) {
  // The whole list is rebuilt on each update, so joins and leaves show without any event. With no
  // client the panel keeps its last text.
  if (IRCClient()) _userTextBox->Text = UserListText(IRCClient()->Users);
  return TMenuScreen::Update(fade);
}

int TIRCMenuScreen::ProcessEvent() {
  if (EventID() == EVENT_MENUACTION && EventFrom(_backButton.get())) {
    // ReturnInsideGame is tried first, as this screen can also be open during a game; the game
    // menu is opened only if it returns 0.
    if (!ReturnInsideGame()) std::make_shared<TGameMenuScreen>()->Activate(0);
  } else if (EventID() == EVENT_MENUTEXTENTER && EventFrom(_sayTextBox.get())) {
    // The box is cleared even with no client, in which case the typed line is dropped.
    if (IRCClient()) IRCClient()->Send(_sayTextBox->Text);
    _sayTextBox->Text.clear();
  }
  return 0;
}

// The checkbox reaches the config, and the config is saved, when the screen is left and not on
// each click.
int TIRCMenuScreen::Deactivate() {
  if (GameEngine) {
    GameEngine->Config().IRC_Pipe = _pipeCheckBox->Checked;
    GameEngine->SaveConfig();
  }
  return 0;
}

void TIRCMenuScreen::RenderChatBox(TCanvasMenuElement&, float, float x, float y, float w, float h) {
  IRCBotRef& irc = IRCClient();
  // Leaves before the clip is set, so every MenuClip below is matched by the reset at the end.
  if (!irc) return;
  bool fresh = false;
  // The loop goes on after the first new message: each one must be marked now, or those left over
  // would force another rebuild on the next frame.
  for (const IRCMessageRef& m : irc->Messages) {
    if (m && m->Prerendered == 0) {
      m->Prerendered = 1;
      fresh = true;
    }
  }
  TBitmapFont* font = MenuFont();
  MenuClip(static_cast<float>(static_cast<int>(x + 5)), static_cast<float>(static_cast<int>(y + 10)),
           static_cast<float>(static_cast<int>(w - 10)), static_cast<float>(static_cast<int>(h - 14)));
  // Wrapping and measuring happen only when something new has arrived; other frames draw the
  // cached text at its cached position.
  if (fresh && font) {
    const int lineHeight = TextHeight(" ", font, 1);
    // Tracks how far up the text reaches as older messages are added. For a canvas at y 25 with
    // height 141 it starts at 159, and the walk stops once it is more than one line height above
    // 25, so a long history is not wrapped in full.
    float bottom = y + h - 7;
    std::string text;
    for (auto it = irc->Messages.rbegin(); it != irc->Messages.rend(); ++it) {
      if (!*it) continue;
      // Wraps to the same width as the clip area, w - 10, so that lines are not cut off at the
      // right.
      const std::string line = WordWrap((*it)->Format(), static_cast<int>(w - 10), font);
      // The walk runs from newest to oldest, so each message goes in front of the text gathered so
      // far to restore reading order.
      text = text.empty() ? line : line + "\n" + text;
      bottom -= static_cast<float>(TextHeight(line, font, 1));
      if (bottom < y - static_cast<float>(lineHeight)) break;
    }
    ChatCache = text;
    ChatCacheY = (y + h - 7) - static_cast<float>(TextHeight(text, font, 1) - lineHeight);
  }
  MenuDrawText(ChatCache, x + 5, ChatCacheY);
  MenuResetClip();
}
