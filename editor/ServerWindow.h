// A small status window for a dedicated server: the connected clients and
// the server's traffic and timings, refreshed ten times a second. Dormant:
// nothing in the game creates one; it is built on the editor's gadgets
// (platform/Gadgets.h), so only a program that started them can show it.
//
//   auto w = NewObject<TServerWindow>();   // window, tabs, list, labels, timer
//   w->ShowDialog();
//   ... if (w->ProcessEvent(event) == 1) quit;
#pragma once

#include <string>
#include <vector>

#include "platform/Gadgets.h"
#include "platform/Object.h"

class TServerWindow : public TObject {
  RF_CLASS(TServerWindow, TObject)
 public:
  TServerWindow();

  GadgetRef _window, _tabber;
  std::vector<GadgetRef> _panels;
  int32_t _lastSelectedTab = 0;
  GadgetRef _timer, _playerListBox;
  int32_t _playerLastCount = 0;
  GadgetRef _currentMapLabel, _currentPlayerLabel, _dataSentLabel, _dataRecvLabel, _networkTimeLabel,
      _updateTimeLabel, _pathTimeLabel, _timeLabel;

  virtual int Dispose();
  virtual int SyncWindow();
  // 1 when the window asks to close; a timer tick refreshes it.
  virtual int ProcessEvent(const TGadgetEvent& event);
  virtual int ShowDialog();

  // One row of the client list: id, name and ping padded (or cut) to 4, 25 and 5 characters.
  static std::string Row(const std::string& id, const std::string& name, const std::string& ping);
};
