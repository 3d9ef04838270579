/*
 * Builds a hidden window with two tabs and fills it from the network's client list, the running
 * game and the engine's timings. The constructor creates the gadgets and ends with one SyncWindow;
 * after that the owner has to hand events to ProcessEvent, where the window's own timer tick
 * starts the next SyncWindow. The gadget handles are the state the methods share: if the toolkit
 * was not started they stay null and each method returns without doing anything. A close request
 * is merely reported, so hiding or disposing of the window is left to the owner.
 */
#include "editor/ServerWindow.h"

#include "core/Engine.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "platform/Clock.h"
#include "game/GameState.h"

RF_REGISTER(TServerWindow) {
  t.Field("_lastSelectedTab", &TServerWindow::_lastSelectedTab);
  t.Field("_playerLastCount", &TServerWindow::_playerLastCount);
  t.Method("Dispose", &TServerWindow::Dispose);
  t.Method("SyncWindow", &TServerWindow::SyncWindow);
  t.Method("ShowDialog", &TServerWindow::ShowDialog);
}

namespace {
// Cuts first and fills second, so the result has exactly width characters: "17" at width 4 gets
// two blanks, a longer text loses its end.
std::string Pad(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}
}  // namespace

// The id starts at column 0, the name at 4 and the ping at 29, 34 characters in all. There is no
// separator, so a name of 25 or more characters touches the ping.
std::string TServerWindow::Row(const std::string& id, const std::string& name, const std::string& ping) {
  return Pad(id, 4) + Pad(name, 25) + Pad(ping, 5);
}

TServerWindow::TServerWindow() {
  // Gadgets exist only once the editor's toolkit runs; without it the window stays empty.
  if (!GadgetsStarted()) return;
  const std::string name = GameEngine ? GameEngine->_configFile->Game_Name : std::string("Rotfall");
  // Stays hidden until ShowDialog, by which time the SyncWindow below has filled the labels.
  _window = CreateWindowGadget(name + " Server", 0, 0, 400, 200, nullptr,
                               WINDOW_TITLEBAR | WINDOW_HIDDEN | WINDOW_CLIENTCOORDS | WINDOW_CENTER);
  _tabber = CreateTabber(0, 0, ClientWidth(*_window), ClientHeight(*_window), _window);
  SetGadgetLayout(*_tabber, EDGE_ALIGNED, EDGE_ALIGNED, EDGE_ALIGNED, EDGE_ALIGNED);
  // The order of these two calls fixes the indices used below: panel 0 holds the players, panel 1
  // the statistics.
  AddGadgetItem(*_tabber, "Players");
  AddGadgetItem(*_tabber, "Statistics");
  _panels = {TabberPanel(*_tabber, 0), TabberPanel(*_tabber, 1)};
  _playerListBox = CreateListBox(0, 0, ClientWidth(*_panels[0]), ClientHeight(*_panels[0]), _panels[0]);
  // Row lines its columns up with blanks, which works only if every character has the same width.
  SetGadgetFixedFont(*_playerListBox, "Lucida Console", 9);
  GadgetRef stats = _panels[1];
  _currentMapLabel = CreateLabel("Current Map: ", 5, 5, 400, 15, stats);
  _currentPlayerLabel = CreateLabel("Players: ", 5, 25, 300, 15, stats);
  _dataSentLabel = CreateLabel("Data Sent: ", 5, 45, 300, 15, stats);
  _dataRecvLabel = CreateLabel("Data Recv: ", 5, 60, 300, 15, stats);
  _networkTimeLabel = CreateLabel("Network Time: ", 5, 80, 300, 15, stats);
  _updateTimeLabel = CreateLabel("Update Time: ", 5, 95, 300, 15, stats);
  _pathTimeLabel = CreateLabel("Path Time: ", 5, 110, 300, 15, stats);
  _timeLabel = CreateLabel("Millisecs: ", 5, 125, 300, 15, stats);
  _timer = CreateTimer(10);
  // Has to stay last, because it writes to the list and labels created above.
  SyncWindow();
}

int TServerWindow::SyncWindow() {
  // Without a tabber the constructor returned early and the gadgets dereferenced below are null
  // too.
  if (!_tabber) return 0;
  // A negative answer from the tabber is stored as tab 0.
  _lastSelectedTab = std::max(0, SelectedGadgetItem(*_tabber));

  const auto& clients = TNetworkClient::Clients();
  const int count = int(clients.size());
  if (count != _playerLastCount) {
    while (CountGadgetItems(*_playerListBox) < count + 1) AddGadgetItem(*_playerListBox, "");
    // Row 0 is the heading, so client n stands in row n and is read from clients[n - 1]; two
    // clients need three rows.
    ModifyGadgetItem(*_playerListBox, 0, Row("ID", "NAME", "PING"));
    for (int n = 1; n < CountGadgetItems(*_playerListBox); ++n) {
      if (n <= count) {
        const auto& c = clients[size_t(n - 1)];
        // A client without a game profile is listed with a blank name.
        const std::string user = c->_gameProfile ? c->_gameProfile->Username : std::string();
        ModifyGadgetItem(*_playerListBox, n, Row(std::to_string(c->_id), user, std::to_string(int(c->_ping))));
      } else {
        // Rows are added but not removed: when three clients become one, rows 2 and 3 are blanked
        // here.
        ModifyGadgetItem(*_playerListBox, n, " ");
      }
    }
    _playerLastCount = count;
  }

  TGameState* game = CurrentGameState();
  const std::string map = game && game->_map ? game->_map->Name : std::string();
  SetGadgetText(*_currentMapLabel, "Current Map: " + map);
  SetGadgetText(*_currentPlayerLabel, "Players: " + std::to_string(count) + "/4");
  SetGadgetText(*_dataSentLabel, "Data Sent: " + std::to_string(TNetwork::GetSendBytes() / 1024) + "kb");
  SetGadgetText(*_dataRecvLabel, "Data Recv: " + std::to_string(TNetwork::GetRecievedBytes() / 1024) + "kb");
  // Without an engine the timings print as zero instead of being read through a null pointer.
  const float networkTime = GameEngine ? GameEngine->_networkTime : 0;
  const float updateTime = GameEngine ? GameEngine->_updateTime : 0;
  const int ups = GameEngine ? GameEngine->_ups : 0;
  SetGadgetText(*_networkTimeLabel, "Network Time: " + std::to_string(networkTime) + "ms");
  SetGadgetText(*_updateTimeLabel,
                "Update Time: " + std::to_string(updateTime) + "ms (" + std::to_string(ups) + "UPS)");
  // Written only while a game runs; otherwise the label keeps the text it had.
  if (game && GameEngine)
    SetGadgetText(*_pathTimeLabel, "Path Gen Time: " + std::to_string(GameEngine->_pathTime) + "ms");
  SetGadgetText(*_timeLabel, "Millisecs: " + std::to_string(MilliSecs()));
  return 0;
}

// The source is compared with this window's own gadgets, so events of other windows or timers fall
// through to 0.
int TServerWindow::ProcessEvent(const TGadgetEvent& event) {
  if (event.Id == EVENT_WINDOWCLOSE && _window && event.Source == _window.get()) return 1;
  if (event.Id == EVENT_TIMERTICK && _timer && event.Source == _timer.get()) SyncWindow();
  return 0;
}

int TServerWindow::ShowDialog() {
  if (_window) ShowGadget(*_window);
  return 0;
}

// Clearing both handles makes a second call harmless, and ProcessEvent then matches no event any
// more.
int TServerWindow::Dispose() {
  if (_timer) FreeGadget(_timer);
  if (_window) FreeGadget(_window);
  _timer = _window = nullptr;
  return 0;
}
