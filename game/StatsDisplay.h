// The hub's trophy pieces: TGameStatsDisplay, a sign whose text the server
// picks every 3000 ms from the community totals the master server reports
// (clients fade the old text out and the new one in), and
// TAchievementDecal, a decal shown only while the local profile has
// completed its achievement.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/NetworkEntity.h"
#include "world/Decal.h"

class TAchievement;

class TGameStatsDisplaySnapshot : public TNetworkEntitySnapshot {
  RF_CLASS(TGameStatsDisplaySnapshot, TNetworkEntitySnapshot)
 public:
  std::string _statName, _statValue;
};

class TGameStatsDisplay : public TNetworkEntity {
  RF_CLASS(TGameStatsDisplay, TNetworkEntity)
 public:
  static constexpr int STATE_FADED_OUT = 0;
  static constexpr int STATE_FADING_OUT = 1;
  static constexpr int STATE_FADED_IN = 2;
  static constexpr int STATE_FADING_IN = 3;
  static constexpr int CHANGE_INTERVAL = 3000;

  TGameStatsDisplay();

  std::string _statName, _statValue;
  std::string _currentStatName, _currentStatValue;
  float _delta = 0;
  float DELTA_INCREMENT = 0.05f;
  int32_t _state = STATE_FADED_OUT;
  int32_t _changeTimer = 0;

  // The total named key (reduced to 0-9, A-Z, a-z, "_" and ":"), compared
  // without case; 0 when the master server reported none.
  static double GetStatisticValue(const std::string& key);
  // Shows the caption and the value of key unless that value is 0.
  int SetStatistic(const std::string& caption, const std::string& key);
  // Server: one pick by the roll r (0 to 25) and, for 17 to 25, the second roll.
  void PickStatistic(int r, int second);

  // Record: short texts _statName, _statValue, then the entity's record;
  // the text is fitted to the collision box.
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
  int Update() override;
  int Render() override;
};

class TAchievementDecal : public TDecal {
  RF_CLASS(TAchievementDecal, TDecal)
 public:
  TAchievementDecal();
  std::string _achievementFileName;
  std::shared_ptr<TAchievement> _achievement;

  // Record: short text _achievementFileName, then the decal's record.
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
  // Visible exactly while the bound achievement is completed.
  int Update() override;
};
