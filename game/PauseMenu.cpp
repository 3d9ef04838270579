/*
 * Builds the in-game menu screens from elements created in their constructors and answers them in
 * ProcessEvent, which matches the source of a menu action against the stored buttons. Captions,
 * map texts and combo choices are filled in at construction, so a screen shows the moment it was
 * made, while the player list is read afresh from the connected clients each time it is drawn. The
 * vote screens form a chain from pause menu to vote menu to kick or map choice, with a new screen
 * object at every step. A submitted vote goes to TNetworkVote::CallVote, and then CloseInGameMenus
 * hides the layer.
 */
#include "game/PauseMenu.h"

#include <algorithm>
#include <cmath>

#include "core/BitmapFont.h"
#include "core/Engine.h"
#include "core/Image.h"
#include "core/Pak.h"
#include "core/Services.h"
#include "core/Version.h"
#include "net/Achievement.h"
#include "net/Chat.h"
#include "net/GameProfile.h"
#include "net/GeoIP.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "net/Profile.h"
#include "net/Vote.h"
#include "platform/ENetSocket.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "game/FrontEnd.h"
#include "game/GameState.h"
#include "ui/MenuDraw.h"
#include "ui/MenuEvents.h"

RF_REGISTER(TSubMenuScreen) {}
RF_REGISTER(TVoteMenuScreen) {}
RF_REGISTER(TKickVoteMenuScreen) {}
RF_REGISTER(TChangeMapVoteMenuScreen) {}

// ---- shared helpers ----

std::shared_ptr<TTextMenuElement> AddMenuTitle(TMenuScreen* screen, const std::string& text) {
  // The screens name their titles with a leading "."; a player would read it
  // as a stray dot, so it is not drawn.
  const std::string shown = !text.empty() && text[0] == '.' ? text.substr(1) : text;
  return AddCentredText(screen, shown, 8, 120, 120, 120);
}

std::shared_ptr<TTextMenuElement> AddCentredText(TMenuScreen* screen, const std::string& text, float y, int r, int g,
                                                 int b) {
  // Half the text's width is taken from the middle of the screen: on a width of 400 a text 100
  // wide starts at 200 - 50 = 150.
  float x = float(MenuGameWidth() / 2 - MenuTextWidth(text) / 2);
  return TTextMenuElement::Create(text, x, y, screen, r, g, b);
}

bool InGame() { return CurrentGameState() != nullptr; }

// Gives false when there is no game state, so a caller needs no InGame() test first.
bool OpenedDirectlyInGame() {
  TGameState* state = CurrentGameState();
  return state && state->_menuFromSubMenu == 0;
}

// Goes through the service table instead of the overlay functions; the default request names no
// screen, and 1 is passed as fromSubMenu.
void CloseInGameMenus() { Services().States->ToggleSubMenu(TSubMenuRequest{}, 1); }

namespace {

// "Achievements (p%)": the share of unlocked achievements, truncated.
std::string AchievementsCaption() {
  int total = int(AchievementList().size());
  int unlocked = TAchievement::GetUnlockedCount();
  // An empty achievement list gives 0 instead of a division by zero. With 7 of 30 unlocked, 23.33
  // is cut to 23.
  int pct = total > 0 ? int(float(unlocked) / float(total) * 100.0f) : 0;
  return "Achievements (" + std::to_string(pct) + "%)";
}

std::shared_ptr<TButtonMenuElement> BackButton(TMenuScreen* screen) {
  // Aligned to the right: 99 wide and starting 112 before the edge, it leaves a margin of 13.
  return TButtonMenuElement::Create("Back", float(MenuGameWidth() - 112), 219, 99, 16, screen, nullptr);
}

}  // namespace

// ---- pause menu ----

TSubMenuScreen::TSubMenuScreen() {
  const int gw = MenuGameWidth(), gh = MenuGameHeight();
  if (ImageRef logo = FrontEnd().TitleImage()) {
    float lw = float(logo->Width / 4), lh = float(logo->Height / 4);
    // The black copy is created before the coloured one and sits 2 units right of and below it,
    // which makes it a drop shadow. Without a title image both are left out.
    auto shadow = TImageMenuElement::Create(logo, 34, 8, lw, lh, this);
    shadow->Red = shadow->Green = shadow->Blue = 0;
    TImageMenuElement::Create(logo, 32, 6, lw, lh, this);
  }
  const std::string version = "Version " + std::to_string(VERSION);
  TTextMenuElement::Create(version, float(gw / 2 - MenuTextWidth(version) / 2),
                           float(gh - MenuTextHeight(version) - 8), this, 180, 180, 180);
  const std::string address = ServerAddressText();
  // The measured width is subtracted so that the text ends 20 units before the right edge, however
  // long the address is.
  _addressText = TTextMenuElement::Create(address, float(gw - 20 - MenuTextWidth(address)), 8, this, 180, 180, 180);

  // "Achievements (100%)" fits the buttons in the menu font, left of the panel at 143.
  constexpr float BUTTON_X = 13, BUTTON_W = 126;
  _joinButton = TButtonMenuElement::Create("Join Game", BUTTON_X, 65, BUTTON_W, 16, this, nullptr);
  _hostButton = TButtonMenuElement::Create("Private Game", BUTTON_X, 83, BUTTON_W, 16, this, nullptr);
  _voteButton = TButtonMenuElement::Create("Call Vote", BUTTON_X, 108, BUTTON_W, 16, this, nullptr);
  // With a vote already running the button is created and then disposed, so _voteButton is still a
  // real pointer when ProcessEvent compares it. The test is made once, when the menu is built.
  if (TNetworkVote::VoteActive == 1) _voteButton->Dispose();
  _ircButton = TButtonMenuElement::Create("IRC Chatroom", BUTTON_X, 133, BUTTON_W, 16, this, nullptr);
  _achievementsButton = TButtonMenuElement::Create(AchievementsCaption(), BUTTON_X, 151, BUTTON_W, 16, this, nullptr);
  _backToGameButton = TButtonMenuElement::Create("Back To Game", BUTTON_X, 176, BUTTON_W, 16, this, nullptr);
  _exitToMenuButton = TButtonMenuElement::Create("Exit To Menu", BUTTON_X, 194, BUTTON_W, 16, this, nullptr);

  // Map, mode and the mode's description, a line of the menu font apart
  // inside the panel; a long name is cut to the panel's edge.
  const float line = float(MenuTextHeight("Ag")) - (MenuFont() ? float(MenuFont()->HeightExtra) : 0);
  // Three lines with 3 units of padding above and below. With a line of 12 the panel is 42 high
  // and ends at 81, clear of the player list at 89; a line of 15 would run into it.
  auto panel = TCanvasMenuElement::Create(143, 39, float(gw - 162), 3 * line + 6, this);
  panel->CanFocus = 0;
  // The right limit lies 5 units inside the panel, and each fitted text gets the distance from its
  // own left edge to it. On a width of 400 the limit is 143 + 238 - 5 = 376, leaving 193 for the
  // map name and 228 for the description.
  const float top = panel->Y + 3, right = panel->X + panel->Width - 5;
  TTextMenuElement::Create("Map", 148, top, this, 180, 180, 180);
  TTextMenuElement::Create("Mode", 148, top + line, this, 180, 180, 180);
  std::string mapName, modeName, description;
  // Without a game state, a map or a mode the matching texts stay empty and their elements are
  // still created.
  if (TGameState* state = CurrentGameState()) {
    mapName = StripAll(state->_mapURL);
    if (state->_map) modeName = StripAll(state->_map->GameModeName);
    if (state->_gameMode) description = state->_gameMode->Description;
  }
  _mapText = TTextMenuElement::Create(MenuFitText(mapName, right - 183), 183, top, this, 180, 180, 180);
  _modeText = TTextMenuElement::Create(MenuFitText(modeName, right - 183), 183, top + line, this, 180, 180, 180);
  _descriptionText =
      TTextMenuElement::Create(MenuFitText(description, right - 148), 148, top + 2 * line, this, 180, 180, 180);

  _playerList = TListMenuElement::Create(143, 89, float(gw - 162), 115, this);
  _playerList->CanFocus = 0;
  // Two-digit levels and three-digit pings within their columns in the menu
  // font; the flag column is narrow (no flag pictures ship).
  _playerList->AddColumn(" ", 0.06f);
  // Widths are shares of the row width and the five add up to 1, so widening one means narrowing
  // another. In a row 200 wide, Name starts at 40 and is 74 wide.
  _playerList->AddColumn("lvl", 0.14f);
  _playerList->AddColumn("Name", 0.37f);
  _playerList->AddColumn("HP", 0.24f);
  _playerList->AddColumn("Ping", 0.19f);
  _playerList->itemSpacing = 2;
  _playerList->itemHeight = 13;
  _playerList->OnRenderItem = RenderServerListItem;
  // The render callback draws all clients by itself, so the list needs exactly one row: without a
  // row there is nothing to draw for, and a second one would repeat the whole table.
  _playerList->AddItem(TListMenuRow::Create({""}));
}

// A client asks its socket for the remote end; a host, or a machine without a socket, falls back
// to its own game info. With neither, the result is "[s] : 0[/s]".
std::string TSubMenuScreen::ServerAddressText() {
  std::string ip;
  int port = 0;
  if (TNetwork::Socket && TNetwork::IsServer == 0) {
    ip = ENet_AddressToText(ENet_SocketRemoteIP(TNetwork::Socket));
    port = ENet_SocketRemotePort(TNetwork::Socket);
  } else if (TNetwork::GameInfo) {
    ip = TNetwork::GameInfo->IP;
    port = TNetwork::GameInfo->Port;
  }
  return "[s]" + ip + " : " + std::to_string(port) + "[/s]";
}

std::vector<std::string> TSubMenuScreen::PlayerCells(const ObjectRef& object) {
  auto client = ObjectCast<TNetworkClient>(object);
  // An object that is not a network client gives no cells, and the caller's cell loop then draws
  // nothing for it.
  if (!client) return {};
  int rank = client->_profileRank;
  // The rank in a loaded profile takes precedence over the one stored on the client.
  if (auto profile = ObjectCast<TProfile>(client->_profile)) rank = profile->Rank;
  std::string level = std::to_string(rank);
  // Pads to two digits: 7 becomes "07", while 12 and 105 stay as they are. The size test must
  // stay, because 2 - size is unsigned and would wrap for three digits.
  if (level.size() < 2) level.insert(0, 2 - level.size(), '0');
  // Escaped so that square brackets in a player's name are drawn as text and not read as
  // formatting tags.
  std::string name = EscapeBBCode(client->_gameProfile ? client->_gameProfile->Username : "");
  // Kept when the client has no avatar at all. An avatar with no health left shows "0%" instead.
  std::string health = "[c=255,0,0][o]DEAD[/o][/c]";
  if (const EntityRef& player = client->_player) {
    // The avatar's health fields, read by name so that the list does not
    // depend on the avatar's class.
    const TTypeId& type = player->GetType();
    const TField* hp = type.FindField("_health");
    const TField* maxHp = type.FindField("_maxHealth");
    double value = hp ? hp->GetDouble(*player) : 0, maximum = maxHp ? maxHp->GetDouble(*player) : 0;
    // 45 of 60 gives 75%, and 1 of 300 is cut to 0%. A missing field or a maximum of 0 also gives
    // 0%, without dividing.
    int pct = maximum > 0 ? int(value / maximum * 100.0) : 0;
    health = std::to_string(pct) + "%";
  }
  int ping = int(client->_pingAverage);
  // The limits belong to the better colour: 100 is still green, 200 still yellow, 201 red.
  std::string colour = ping <= 100 ? "[c=0,255,0]" : ping <= 200 ? "[c=255,255,0]" : "[c=255,0,0]";
  return {" ", level, name, health, colour + std::to_string(ping) + "[/c]"};
}

void TSubMenuScreen::RenderServerListItem(TListMenuElement& list, const ObjectRef&, int, float x, float y, float w,
                                          float h) {
  float lineY = y;
  const int textHeight = MenuTextHeight(" ");
  for (const NetworkClientRef& client : TNetworkClient::Clients()) {
    std::vector<std::string> cells = PlayerCells(client);
    float d = 0;
    for (size_t j = 0; j < cells.size() && j < list.ColumnWidths.size(); ++j) {
      if (j == 0) {
        // The previous client's last cell left its clip set, which would cut off this flag.
        MenuResetClip();
        if (auto geo = ObjectCast<TGeoIPResult>(client->_geoIPResult); geo && geo->CountryFlag) {
          MenuSetColor(255, 255, 255);
          DrawImage(geo->CountryFlag.get(), x + w * d + 1, lineY, 0);
        }
      } else {
        // The clip ends 5 units before the next column, so a long name cannot run into the level
        // or health beside it.
        MenuClip(x + w * d, lineY, w * list.ColumnWidths[j] - 5, h + 10);
        MenuSetColor(255, 255, 255);
        // Centred in whole units: a row 13 high with text 9 high starts 6 - 4 = 2 below the line's
        // top.
        MenuDrawText(cells[j], x + w * d, lineY + float(int(h) / 2 - textHeight / 2));
      }
      d += list.ColumnWidths[j];
    }
    // Steps by 13 + 2 = 15 per client with the values set in the constructor, so the third line
    // lies 30 below the first.
    lineY += float(list.itemHeight) + list.itemSpacing;
  }
  // Lifts the last cell's clip, which would otherwise cut whatever is drawn next.
  MenuResetClip();
}

int TSubMenuScreen::ProcessEvent() {
  if (EventID() != EVENT_MENUACTION) return 0;
  if (EventFrom(_joinButton.get())) {
    ActivateMenuScreen("TJoinMenuScreen");
  } else if (EventFrom(_hostButton.get())) {
    ActivateMenuScreen("THostMenuScreen");
  } else if (EventFrom(_achievementsButton.get())) {
    ActivateMenuScreen("TAchievementsMenuScreen");
  } else if (EventFrom(_ircButton.get())) {
    ActivateMenuScreen("TIRCMenuScreen");
  } else if (EventFrom(_voteButton.get())) {
    std::make_shared<TVoteMenuScreen>()->Activate(0);
  } else if (EventFrom(_backToGameButton.get())) {
    CloseInGameMenus();
  } else if (EventFrom(_exitToMenuButton.get())) {
    // The connection is closed before the front end takes over the screen.
    TNetwork::Close();
    FrontEnd().ShowMainMenu();
  }
  return 0;
}

// ---- vote screens ----

TVoteMenuScreen::TVoteMenuScreen() {
  const int gw = MenuGameWidth(), gh = MenuGameHeight();
  AddMenuTitle(this, ".Call Vote");
  float x = float(gw / 2 - 75), y = float(gh / 2 - 30);
  if (TNetworkClient::Clients().size() > 1) {
    _kickButton = TButtonMenuElement::Create("Kick Player", x, y, 150, 16, this, nullptr);
    // Moves down only when the kick button exists, so no gap is left without it. On a height of
    // 240 the buttons stand at 90, 110 and 130 with it, or at 90 and 110.
    y += 20;
  }
  _changeMapButton = TButtonMenuElement::Create("Change Map", x, y, 150, 16, this, nullptr);
  _restartButton = TButtonMenuElement::Create("Restart Map", x, y + 20, 150, 16, this, nullptr);
  _backButton = BackButton(this);
}

int TVoteMenuScreen::ProcessEvent() {
  if (EventID() != EVENT_MENUACTION) return 0;
  // Tested for null first, since the constructor skips this button when fewer than two clients are
  // connected.
  if (_kickButton && EventFrom(_kickButton.get())) {
    std::make_shared<TKickVoteMenuScreen>()->Activate(0);
  } else if (EventFrom(_changeMapButton.get())) {
    std::make_shared<TChangeMapVoteMenuScreen>()->Activate(0);
  } else if (EventFrom(_restartButton.get())) {
    TNetworkVote::CallVote(TNetworkVote::VOTE_RESTART_MAP, "", -1);
    CloseInGameMenus();
  } else if (EventFrom(_backButton.get())) {
    std::make_shared<TSubMenuScreen>()->Activate(0);
  }
  return 0;
}

TKickVoteMenuScreen::TKickVoteMenuScreen() {
  const int gw = MenuGameWidth();
  AddMenuTitle(this, ".Kick Player");
  TTextMenuElement::Create("Player To Kick:", float(gw / 2 - 79), 80, this, 255, 255, 255);
  _textbox = TComboMenuElement::Create(float(gw / 2 - 79), 97, 159, 17, this);
  for (const NetworkClientRef& client : TNetworkClient::Clients()) {
    std::string name = client->_gameProfile ? client->_gameProfile->Username : "";
    // The client itself travels with the entry, so submitting does not depend on the shown text
    // and two players with the same name stay distinct.
    _textbox->AddItem("[c=" + TChatMessage::ColorText(client->_id) + "]" + EscapeBBCode(name) + "[/c]", client);
  }
  _submitButton = TButtonMenuElement::Create("Call Vote!", float(gw / 2 - 49), 128, 99, 16, this, nullptr);
  _backButton = BackButton(this);
}

int TKickVoteMenuScreen::ProcessEvent() {
  if (EventID() != EVENT_MENUACTION) return 0;
  if (EventFrom(_submitButton.get())) {
    int index = _textbox->SelectedIndex;
    // With nothing selected, or an entry without a client, no vote is called and the screen stays
    // open.
    if (index >= 0 && size_t(index) < _textbox->ChoicesMetaData.size()) {
      if (auto client = ObjectCast<TNetworkClient>(_textbox->ChoicesMetaData[size_t(index)])) {
        TNetworkVote::CallVote(TNetworkVote::VOTE_KICK_PLAYER, std::to_string(client->_id), -1);
        CloseInGameMenus();
      }
    }
  } else if (EventFrom(_backButton.get())) {
    std::make_shared<TSubMenuScreen>()->Activate(0);
  }
  return 0;
}

std::vector<std::string> TChangeMapVoteMenuScreen::VoteMaps() {
  std::vector<std::string> maps;
  for (const std::string& file : TPakFile::GetFiles("pak::Bin\\Maps\\")) {
    // Compared in lower case, so "Arena.MAP" counts as a map too; the hub is left out in the same
    // way, whatever its spelling in capitals.
    if (ToLower(ExtractExt(file)) != "map") continue;
    std::string name = StripAll(file);
    if (name.empty() || ToLower(name) == "hub") continue;
    maps.push_back(name);
  }
  return maps;
}

TChangeMapVoteMenuScreen::TChangeMapVoteMenuScreen() {
  const int gw = MenuGameWidth();
  AddMenuTitle(this, ".Change Map");
  TTextMenuElement::Create("Change Map To:", float(gw / 2 - 79), 80, this, 255, 255, 255);
  _textbox = TComboMenuElement::Create(float(gw / 2 - 79), 97, 159, 17, this);
  // The bare map name is both the shown choice and the argument ProcessEvent hands to the vote, so
  // adding tags or decoration here would change what is voted on.
  for (const std::string& map : VoteMaps()) _textbox->AddItem(map, nullptr);
  _submitButton = TButtonMenuElement::Create("Call Vote!", float(gw / 2 - 49), 128, 99, 16, this, nullptr);
  _backButton = BackButton(this);
}

int TChangeMapVoteMenuScreen::ProcessEvent() {
  if (EventID() != EVENT_MENUACTION) return 0;
  if (EventFrom(_submitButton.get())) {
    int index = _textbox->SelectedIndex;
    if (index >= 0 && size_t(index) < _textbox->Choices.size()) {
      TNetworkVote::CallVote(TNetworkVote::VOTE_CHANGE_MAP, _textbox->Choices[size_t(index)], -1);
      CloseInGameMenus();
    }
  } else if (EventFrom(_backButton.get())) {
    // Back leads to a new pause menu, not to the vote menu this screen was opened from.
    std::make_shared<TSubMenuScreen>()->Activate(0);
  }
  return 0;
}
