// The server browser (TJoinMenuScreen) and the manual join screen. Both end
// in the static TJoinMenuScreen::ConnectToServer, which hosting and
// matchmaking use too: it blocks while the network service connects and
// joins, activates a new game state on success and shows the refusal
// otherwise.
//
//   auto row = NewObject<TGameInfo>(); row->IP = "127.0.0.1"; row->Port = 12345;
//   if (TJoinMenuScreen::ConnectToServer(row)) ...   // now in the game state
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "net/GameInfo.h"
#include "ui/Menu.h"
#include "ui/MenuDialogs.h"
#include "ui/MenuElements.h"

class TJoinMenuScreen : public TMenuScreen {
  RF_CLASS(TJoinMenuScreen, TMenuScreen)
 public:
  static constexpr int REFRESH_INTERVAL = 1000;       // ms between rebuilding the rows
  static constexpr int FULL_REFRESH_INTERVAL = 5000;  // ms between downloads of the list

  TJoinMenuScreen();
  int ProcessEvent() override;
  int Update(float fade) override;

  // 1 when joined (a new game state is active), 0 after showing why not.
  static int ConnectToServer(const std::shared_ptr<TGameInfo>& server);
  virtual void UpdateServerList();
  virtual void DownloadGameList();
  static void RenderServerListItem(TListMenuElement& list, const ObjectRef& item, int selected, float x, float y,
                                   float w, float h);

  // The refusal text for a ConnectToServer result.
  static std::string RefusalText(int result);
  // The row cells for one server: name, map, users, ping text.
  static std::vector<std::string> RowCells(const TGameInfo& server);

  std::vector<std::shared_ptr<TGameInfo>> _gameServerList;
  std::shared_ptr<TListMenuElement> _listBox;
  std::shared_ptr<TButtonMenuElement> _backButton, _manualButton, _refreshButton;
  int32_t _refreshTimer = 0;
  std::shared_ptr<TMessageBoxInputDialog> _passwordDialog;
  std::shared_ptr<TGameInfo> _passwordServer;
  std::shared_ptr<TGameInfo> ManualJoinServer;  // joined at the next update
  int32_t _fullRefreshTimer = 0;

  static inline ImageRef LockImage;
  static inline int32_t LockImageLoaded = 0;
};

// One row of the browser: the cells drawn plus the server they stand for.
class TServerListRow : public TListMenuRow {
  RF_CLASS(TServerListRow, TListMenuRow)
 public:
  std::shared_ptr<TGameInfo> Server;
};

class TManualJoinMenuScreen : public TMenuScreen {
  RF_CLASS(TManualJoinMenuScreen, TMenuScreen)
 public:
  TManualJoinMenuScreen();
  int ProcessEvent() override;

  std::shared_ptr<TTextBoxMenuElement> _ipBox, _portBox, _passwordBox;
  std::shared_ptr<TButtonMenuElement> _backButton, _connectButton;
};
