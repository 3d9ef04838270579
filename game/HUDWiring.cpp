// Joins the HUD to the profile's achievement notices and to the score
// notices' experience and coins.
#include "core/Engine.h"
#include "core/Services.h"
#include "net/Achievement.h"
#include "net/Profile.h"
#include "game/ChatWindow.h"
#include "game/GameState.h"
#include "game/HUD.h"
#include "game/MessageBox.h"
#include "game/Overlays.h"
#include "core/GraphicsSetup.h"
#include "platform/Clock.h"
#include "game/Wiring.h"

void InstallHUDWiring() {
  ProfileHost().AchievementUnlocked = [](TAchievement& a) {
    if (TGameState* game = CurrentGameState()) AchievementUnlocked(*game, a.shared_from_this());
  };
  ProfileHost().AchievementStatus = [](TAchievement& a) {
    if (TGameState* game = CurrentGameState()) AchievementStatus(*game, a.shared_from_this());
  };
}
