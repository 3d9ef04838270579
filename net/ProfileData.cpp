// The loading steps of the rank table, the achievements and the profile.
#include "net/Achievement.h"
#include "net/GameData.h"
#include "net/Profile.h"
#include "net/Ranks.h"

void TNetGameDataService::LoadRankStats(const std::string& location) { TRankStatistic::LoadStats(location); }

void TNetGameDataService::LoadAchievement(const std::string& location) { LoadAchievementScript(location); }

void TNetGameDataService::LoadProfile(const std::string& path, bool client) { LoadLocalProfile(path, client); }
