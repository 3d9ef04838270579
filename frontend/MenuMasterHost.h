// The master server's matchmaking orders reach the host and join screens
// (net/GameInfo.h). The program installs one TMenuMasterHost at start-up
// (SetMasterHost).
#pragma once

#include "net/GameInfo.h"

class TMenuMasterHost : public TMasterHost {
 public:
  void StopLocalServer() override;   // StopServerProcess
  void StartLocalServer() override;  // THostMenuScreen::StartLocalServer
  int JoinServer(const std::shared_ptr<TGameInfo>& row) override;  // TJoinMenuScreen::ConnectToServer
};
