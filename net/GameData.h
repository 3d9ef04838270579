// The game data that the engine's loading reads which the network and
// online-services subsystem serves (ranks, achievements, chat, GeoIP,
// profile); the game's data service (game/GameData.h) adds the weapons,
// items and avatars. Each method is implemented next to the subsystem it
// loads into.
#pragma once

#include <string>

#include "core/Services.h"

class TNetGameDataService : public TGameDataService {
 public:
  // net/Ranks.cpp, net/Achievement.cpp, net/Profile.cpp (net/ProfileData.cpp).
  void LoadRankStats(const std::string& location) override;
  void LoadAchievement(const std::string& location) override;
  void LoadProfile(const std::string& path, bool client) override;
  // net/IRC.cpp: the engine's chat client (IRCClient()).
  void ConnectIRC(const std::string& host, int port, const std::string& channel) override;
  // net/GeoIP.cpp
  void LoadGeoIP(const std::string& location) override;
  // net/AccountHandOver.cpp: the account record, the cloud profile, the
  // registration under the account's name, the items and the chat nick.
  int TakeOverAccount(int id) override;
  // The automatic purchases for the logged-in account; the game's data
  // service (game/GameData.h) makes them.
  virtual void AutoBuyItems() {}
};
