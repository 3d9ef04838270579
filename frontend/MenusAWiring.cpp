// Joins the host and join screens to the master-server client's
// matchmaking.
#include "core/Services.h"
#include "net/GameInfo.h"
#include "frontend/AccountScreens.h"
#include "frontend/HostScreen.h"
#include "frontend/JoinScreens.h"
#include "frontend/Wiring.h"

void InstallMenusWiring() {
  auto& master = MasterHost();
  master.StopLocalServer = [] { StopServerProcess(); };
  master.StartLocalServer = [] { THostMenuScreen::StartLocalServer(); };
  master.JoinServer = [](const std::shared_ptr<TGameInfo>& row) { return TJoinMenuScreen::ConnectToServer(row); };
}
