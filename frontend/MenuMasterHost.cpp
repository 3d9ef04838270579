/*
 * Passes the master server's matchmaking orders on to the host and join screens, one plain call
 * each.
 */
#include "frontend/MenuMasterHost.h"

#include "frontend/HostScreen.h"
#include "frontend/JoinScreens.h"

void TMenuMasterHost::StopLocalServer() { StopServerProcess(); }

void TMenuMasterHost::StartLocalServer() { THostMenuScreen::StartLocalServer(); }

int TMenuMasterHost::JoinServer(const std::shared_ptr<TGameInfo>& row) { return TJoinMenuScreen::ConnectToServer(row); }
