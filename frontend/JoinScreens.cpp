/*
 * Shows the list of game servers and turns a chosen row, or an address typed by hand, into a
 * connection. The browser keeps the downloaded records in _gameServerList, builds list rows from
 * them and repeats both steps on timers in Update. A row for a password-protected server goes
 * through an input dialog first, and the others connect at once. The manual screen does not
 * connect itself: it fills a record, hands it to a new browser as ManualJoinServer, and that
 * browser's next Update joins it. ConnectToServer is the common end of these paths.
 */
#include "frontend/JoinScreens.h"

#include "core/BitmapFont.h"
#include "core/Engine.h"
#include "core/Image.h"
#include "core/Log.h"
#include "net/GeoIP.h"
#include "net/IRC.h"
#include "net/Network.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "frontend/AccountScreens.h"
#include "frontend/GameMenuScreen.h"
#include "game/GameState.h"
#include "game/PauseMenu.h"
#include "game/GameStateHost.h"
#include "frontend/MainMenuState.h"
#include "ui/MenuDraw.h"
#include "ui/MenuEvents.h"

RF_REGISTER(TJoinMenuScreen) {
  t.Field("_refreshTimer", &TJoinMenuScreen::_refreshTimer);
  t.Field("_fullRefreshTimer", &TJoinMenuScreen::_fullRefreshTimer);
}
RF_REGISTER(TServerListRow) {}
RF_REGISTER(TManualJoinMenuScreen) {}

// ---- browser ----

TJoinMenuScreen::TJoinMenuScreen() {
  // The flag is set before the load and is shared by all browsers, so the image is tried once per
  // process. A failed load is not repeated, which is why the row renderer tests LockImage before
  // drawing it.
  if (!LockImageLoaded) {
    LockImageLoaded = 1;
    LockImage = LoadImage("pak::Bin\\Graphics\\HUD\\lock.png", -1);
  }
  const float gw = static_cast<float>(MenuGameWidth());
  AddMenuTitle(this, ".Join Game");
  // Centred, with a gap the 320-pixel screen has room for in the menu font.
  CreateCentredText(
      "[s][o][c=0,200,255]This Color[/c][/o] = Dedicated   [c=255,255,255]This Color[/c] = User Hosted[/s]", 25,
      this, 120, 120, 120);
  _listBox = TListMenuElement::Create(41, 40, gw - 54, 165, this);
  // Each title, "4 / 8" and a three-digit ping within its column in the menu font.
  _listBox->AddColumn(" ", 0.08f);
  // The column order must match the cells of RowCells, since the renderer pairs them by index. The
  // fractions are shares of the row's width and add up to 1: 0.08 + 0.36 + 0.28 + 0.16 + 0.12.
  _listBox->AddColumn("Name", 0.36f);
  _listBox->AddColumn("Map", 0.28f);
  _listBox->AddColumn("Users", 0.16f);
  _listBox->AddColumn("Ping", 0.12f);
  _listBox->OnRenderItem = &TJoinMenuScreen::RenderServerListItem;
  _listBox->itemSpacing = 2;
  _listBox->itemHeight = 13;
  _refreshButton = TButtonMenuElement::Create("Refresh", 41, 217, 50, 16, this, nullptr);
  _manualButton = TButtonMenuElement::Create("Manual IP", 97, 217, 62, 16, this, nullptr);
  _backButton = TButtonMenuElement::Create("Back", gw - 112, 219, 99, 16, this, nullptr);
  _refreshTimer = _fullRefreshTimer = MilliSecs();
  // The download must come first, because UpdateServerList only turns what is already in
  // _gameServerList into rows.
  DownloadGameList();
  UpdateServerList();
}

// The first cell stays empty because the renderer draws the flag and the lock there. The name is
// escaped before the colour tags for a dedicated server go around it; the other way round those
// tags would be escaped too. A ping of -1 shows as "-", -2 as nothing, and another value such as
// 45 as "45".
std::vector<std::string> TJoinMenuScreen::RowCells(const TGameInfo& server) {
  std::string name = EscapeBBCode(server.Name);
  if (server.Dedicated == 1) name = "[o][c=0,200,255]" + name + "[/c][/o]";
  std::string ping = server.Ping == -1 ? "-" : server.Ping == -2 ? "" : std::to_string(server.Ping);
  // The map name is drawn with markup too, so it cannot bring its own.
  return {"", name, EscapeBBCode(server.MapName),
          std::to_string(server.PlayerCount) + " / " + std::to_string(server.MaxPlayerCount), ping};
}

// The present list is passed in and then replaced by the result. Rows and an open password dialog
// hold their own shared references, so their records outlive the replacement.
void TJoinMenuScreen::DownloadGameList() { _gameServerList = TGameInfo::GetGames(_gameServerList); }

// Each row gets freshly made text cells but shares the server record itself, so a click or the
// flag drawing reaches the current record and not a copy. Null entries are skipped.
void TJoinMenuScreen::UpdateServerList() {
  _listBox->Clear();
  for (const std::shared_ptr<TGameInfo>& server : _gameServerList) {
    if (!server) continue;
    auto row = std::make_shared<TServerListRow>();
    row->Cells = RowCells(*server);
    row->Server = server;
    _listBox->AddItem(row);
  }
}

// Walks the columns while d adds up the shares already passed. With a row 200 wide the Map column
// starts at (0.08 + 0.36) * 200 = 88 and is 56 wide, of which 51 may be drawn on, leaving a gap of
// 5 before the next column.
void TJoinMenuScreen::RenderServerListItem(TListMenuElement& list, const ObjectRef& item, int selected, float x,
                                           float y, float w, float h) {
  auto row = ObjectCast<TServerListRow>(item);
  if (!row || !row->Server) return;
  if (selected) {
    MenuSetColor(57, 74, 98);
    MenuDrawRect(x - 1, y - 1, w + 2, h + 2);
  }
  MenuSetColor(255, 255, 255);
  float d = 0;
  const int halfSpace = MenuTextHeight(" ") / 2;
  for (size_t j = 0; j < row->Cells.size() && j < list.ColumnWidths.size(); ++j) {
    const float left = x + w * d;
    if (j == 0) {
      MenuResetClip();
      // The lookup result is read anew at each drawing, so a flag appears as soon as the record
      // has one, without rebuilding the row.
      auto geo = ObjectCast<TGeoIPResult>(row->Server->IPLookupResult);
      TImage* flag = geo ? geo->CountryFlag.get() : nullptr;
      if (flag) DrawImage(flag, left + 1, y, 0);
      // Without a flag the lock takes the flag's place.
      if (row->Server->PasswordProtected == 1 && LockImage)
        DrawImage(LockImage.get(), left + 1 + (flag ? static_cast<float>(flag->Width) + 2 : 0), y, 0);
    } else {
      MenuClip(left, y, w * list.ColumnWidths[j] - 5, h + 10);
      // Both halves are whole numbers, which keeps the text on full pixels: a row 13 high with
      // text 8 high gives 6 - 4 = 2 below the row's top.
      MenuDrawText(row->Cells[j], left, y + static_cast<float>(static_cast<int>(h) / 2 - halfSpace));
    }
    d += list.ColumnWidths[j];
  }
  MenuResetClip();
}

int TJoinMenuScreen::Update(float fade) {
  if (ManualJoinServer) {
    auto server = ManualJoinServer;
    // Cleared before connecting, so a refused attempt is not started again at the next update. The
    // normal update is skipped this time, as ConnectToServer may already have activated something
    // else.
    ManualJoinServer.reset();
    ConnectToServer(server);
    return 0;
  }
  const int now = MilliSecs();
  // The rows are rebuilt from the records in hand, without a download, so values that have changed
  // in them since, such as the ping, become visible between two full refreshes.
  if (now - _refreshTimer > REFRESH_INTERVAL) {
    UpdateServerList();
    _refreshTimer = now;
  }
  if (now - _fullRefreshTimer > FULL_REFRESH_INTERVAL) {
    DownloadGameList();
    UpdateServerList();
    _fullRefreshTimer = now;
  }
  return TMenuScreen::Update(fade);
}

int TJoinMenuScreen::ProcessEvent() {
  if (EventID() == EVENT_MENUDIALOGCLOSED) {
    if (_passwordDialog && EventFrom(_passwordDialog.get())) {
      // Both members are emptied before connecting and the work goes on with local references, so
      // no finished dialog or old server is left behind whatever the connection leads to. A choice
      // other than the first button, or a blank password, drops the attempt. Trim serves only this
      // test: the password is sent as typed.
      auto dialog = _passwordDialog;
      auto server = _passwordServer;
      _passwordDialog.reset();
      _passwordServer.reset();
      if (dialog->SelectedIndex == 0 && !Trim(dialog->Value).empty() && server) {
        server->Password = dialog->Value;
        ConnectToServer(server);
      }
    }
    return 0;
  }
  if (EventID() != EVENT_MENUACTION) return 0;
  if (EventFrom(_listBox.get())) {
    const int index = _listBox->SelectedIndex;
    // Covers both a list without a selection and an index that no longer fits the rows.
    if (index < 0 || index >= static_cast<int>(_listBox->Items.size())) return 0;
    auto row = ObjectCast<TServerListRow>(_listBox->Items[static_cast<size_t>(index)]);
    if (!row || !row->Server) return 0;
    if (row->Server->PasswordProtected == 1) {
      // The record is kept rather than the row's index: the list may be rebuilt while the dialog
      // is open, and an index could then mean another server.
      _passwordServer = row->Server;
      _passwordDialog = TMessageBoxInputDialog::CreateInputDialog(
          "This server is password protected, please enter the password:", "Password Required");
    } else {
      ConnectToServer(row->Server);
    }
  } else if (EventFrom(_refreshButton.get())) {
    DownloadGameList();
    UpdateServerList();
  } else if (EventFrom(_manualButton.get())) {
    std::make_shared<TManualJoinMenuScreen>()->Activate(0);
  } else if (EventFrom(_backButton.get())) {
    if (!ReturnInsideGame()) std::make_shared<TGameMenuScreen>()->Activate(0);
  }
  return 0;
}

// Code 0 means success and is not asked for by ConnectToServer. A code without its own case, for
// instance 2, gets the general text at the end.
std::string TJoinMenuScreen::RefusalText(int result) {
  switch (result) {
    case 1: return "Server is currently full!";
    case 3: return "The password given was invalid, server refused connection.";
    case 4: return "Your version of the game does not match the servers.";
    case 5:
      return "Your data files appears to be corrupt, if you are making mods, check our website for further "
             "information.";
    case 6: return "Your computer has been banned (either from this server or globally).";
    case 7:
      return "The server cannot reach the master server just now, so it cannot confirm who you are.\n\nTry again in "
             "a minute.";
    case 8: return "The server could not confirm your account with the master server.\n\nLog in again and retry.";
    case 9: return "Your account is already playing on this server.";
    default:
      return "Unable to connect to server.\n\nServer may be down for maintenance or an update is currently in "
             "progress, try restarting your game or trying again in a few minutes.";
  }
}

// Blocks until the attempt is decided, so the loading picture is drawn before the network call. A
// null server returns 0 without a message.
int TJoinMenuScreen::ConnectToServer(const std::shared_ptr<TGameInfo>& server) {
  if (!server) return 0;
  auto& host = GameStateHost();
  const std::string address = server->IP + ":" + std::to_string(server->Port);
  const std::string connecting = "Connecting to " + address + "...";
  host.RenderLoading(connecting);
  Log(connecting, 3);
  TJoinInfo info;
  info.Name = server->Name;
  info.IP = server->IP;
  info.Port = server->Port;
  info.Password = server->Password;
  const int result = TNetwork::ConnectToServer(info);
  if (result == 0) {
    // The chat announcement carries the address, so it is left out when the player joins a server
    // on the same machine.
    if (server->IP != "127.0.0.1" && server->IP != "localhost" && IRCClient())
      IRCClient()->SendInternal("{username} connected to [c=0,200,0]" + address + "[/c].");
    Log("Saving server configuration ...", 3);
    if (GameEngine) {
      // Counts successful joins, as a refused one does not get here. The configuration is saved
      // before the game state starts.
      GameEngine->Config().Game_RunCount += 1;
      GameEngine->SaveConfig();
    }
    Log("Starting map...", 3);
    std::make_shared<TGameState>()->Activate();
    return 1;
  }
  // A refused handshake may leave its socket open; the next attempt starts clean.
  TNetwork::Close();
  TMessageBoxMenuDialog::Create(RefusalText(result), "", {"Ok"}, 1);
  host.FinishRenderLoading();
  // With a game state still current there is no menu behind the message, so the main menu is
  // activated.
  if (GameEngine && CurrentGameState()) std::make_shared<TMainMenuState>()->Activate();
  return 0;
}

// ---- manual join ----

TManualJoinMenuScreen::TManualJoinMenuScreen() {
  const float gw = static_cast<float>(MenuGameWidth());
  // Half of the 159-pixel box, rounded down, puts it in the middle: on a 320-pixel screen it runs
  // from 81 to 240.
  const float x = static_cast<float>(MenuGameWidth() / 2) - 79;
  AddMenuTitle(this, ".Manual Join");
  TTextMenuElement::Create("IP Address:", x, 48, this, 255, 255, 255);
  _ipBox = TTextBoxMenuElement::Create(x, 62, 159, 17, this);
  TTextMenuElement::Create("Port Number:", x, 90, this, 255, 255, 255);
  _portBox = TTextBoxMenuElement::Create(x, 104, 159, 17, this);
  _portBox->Text = std::to_string(GameEngine ? GameEngine->Config().Game_Port : 12345);
  TTextMenuElement::Create("Password:", x, 132, this, 255, 255, 255);
  _passwordBox = TTextBoxMenuElement::Create(x, 146, 159, 17, this);
  _connectButton =
      TButtonMenuElement::Create("Connect", static_cast<float>(MenuGameWidth() / 2) - 50, 190, 100, 16, this, nullptr);
  _backButton = TButtonMenuElement::Create("Back", gw - 112, 219, 99, 16, this, nullptr);
}

int TManualJoinMenuScreen::ProcessEvent() {
  if (EventID() != EVENT_MENUACTION) return 0;
  if (EventFrom(_backButton.get())) {
    std::make_shared<TJoinMenuScreen>()->Activate(0);
  } else if (EventFrom(_connectButton.get())) {
    auto browser = std::make_shared<TJoinMenuScreen>();
    auto server = NewObject<TGameInfo>();
    server->IP = _ipBox->Text;
    server->Port = TextToInt(_portBox->Text);
    server->Password = _passwordBox->Text;
    // Set before the browser is activated, so its first update already finds the server and joins
    // it.
    browser->ManualJoinServer = server;
    browser->Activate(0);
  }
  return 0;
}
