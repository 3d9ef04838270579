// Joins the account, start, game, join and host screens to the loading
// screen and the exit hook.
#include "core/Services.h"
#include "net/GameInfo.h"
#include "frontend/AccountScreens.h"
#include "frontend/HostScreen.h"
#include "frontend/JoinScreens.h"
#include "frontend/MenuHost.h"
#include "frontend/Wiring.h"

void InstallMenusWiring() {
  auto& menu = MenuHost();
  menu.DecodeSavedLogin = [](const std::string& stored) {
    return DecodeSavedLogin(stored, SavedLoginProfileDir(), SavedLoginFingerprint());
  };
  menu.CloseServerProcess = [] { StopServerProcess(); };
}
