// The account hand-over after a log-in or a registration: the engine takes
// the account's record, its cloud profile and its user groups, registers
// again under the account's name and takes the name into the chat room.
#include "core/Engine.h"
#include "core/Log.h"
#include "net/GameData.h"
#include "net/GameInfo.h"
#include "net/GameProfile.h"
#include "net/IRC.h"
#include "net/Profile.h"

int TNetGameDataService::TakeOverAccount(int id) {
  GameProfileRef account = TGameInfo::GetProfileData(id);
  if (!account) return 0;
  LocalGameProfile() = account;
  if (ProfileRef profile = LocalProfile()) {
    profile->LoadFromCloud();
    profile->ValidateForUsergroup(account->User_Groups);
  }
  TGameInfo::RegisterClient();
  AutoBuyItems();
  if (IRCBotRef irc = IRCClient()) {
    // Already in the room as "LoggingIn": a new nick is enough. Neither
    // does anything without a connection.
    if (irc->LoggedIn) irc->ChangeNick(account->Username);
    else irc->Login(account->Username);
  }
  // The progress the account brings, as the menus show it.
  std::string progress;
  if (ProfileRef profile = LocalProfile())
    progress = ": level " + std::to_string(profile->Rank) + ", " + std::to_string(profile->XP) + " XP, " +
               std::to_string(profile->Coins()) + " coins, " + std::to_string(profile->StatPoints()) + " stat points";
  Log("Logged in as '" + account->Username + "' (account " + std::to_string(id) + ")" + progress + ".", 3);
  // Crash reports waited for an account the master server takes them from.
  if (GameEngine) GameEngine->UploadCrashes();
  return 1;
}
