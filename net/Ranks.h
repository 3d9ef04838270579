// The rank table and the perks it grants.
//
// "pak::Bin\Config\Ranks.ini" is plain text, one perk per line:
//
//   rank, key, value        ; e.g. "5, health, 1.25" or "10, Shotgun, 1"
//
// The engine reads it once during loading (LoadStats), before any profile
// exists; the profile combines every row up to its rank into the cumulative
// perks (RankStatisticsCache, net/Profile.h) and shows one row's text when
// the player ranks up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"

class TRankStatistic : public TObject {
  RF_CLASS(TRankStatistic, TObject)
 public:
  int32_t Rank = 0;
  std::string Modifier = "credits";  // the row's key as written in the file
  float AmmoCapacityModifier = 0;
  float HealthModifier = 0;
  float SpeedModifier = 0;
  float RateOfFireModifier = 0;
  float DamageModifier = 0;
  float PriceModifier = 0;
  float ReloadSpeedModifier = 0;
  int32_t Credits = 0;  // stat points granted
  float XPModifier = 0;
  std::vector<std::string> ExtraModifiers;  // unlocks granted

  // A new row made neutral (what every creator does).
  static std::shared_ptr<TRankStatistic> Neutral(int rank = 0);

  // Every factor 1, no credits, no unlocks. Returns 0.
  virtual int ResetDefault();
  // Multiplies target's factors by this row's (not XPModifier), adds the
  // credits and appends the unlocks. Returns 0.
  virtual int AddToStatistic(TRankStatistic& target) const;
  // The perk text of the row ("+125% Health", "+2 Stat Points", ...).
  virtual std::string GetDescription() const;
  // "+" or "-" (0 and below) and the whole percent of |value| * 100.
  static std::string FloatToPercent(float value);

  // Appends the rows of the rank table at url to RankStatisticList. A
  // location that cannot be opened leaves the list as it was. Returns 0.
  static int LoadStats(std::string_view url);
  // The same over text already read; the count of rows added.
  static int ParseStats(std::string_view text);
};
using RankStatisticRef = std::shared_ptr<TRankStatistic>;

// Every row of the rank table, in file order.
std::vector<RankStatisticRef>& RankStatisticList();

// The table lookup: exact 1 the first row of that rank (else a neutral row
// "none" of that rank, not added); exact 0 with cached 1 the cumulative row
// of the cache (net/Profile.h); otherwise a new cumulative row of every row
// up to rank. Ranks outside 0..99 are brought into it for the cache.
RankStatisticRef LookupRankStatistics(int rank, int exact, int cached);

// The cumulative row of each rank 0..99, filled by the first profile made
// (FillRankStatisticsCache) and kept for the process.
constexpr int RANK_CACHE_SIZE = 100;
std::vector<RankStatisticRef>& RankStatisticsCache();
// Fills the cache from RankStatisticList when its entry 0 is still empty.
void FillRankStatisticsCache();
// Empties the table and the cache (tests).
void ResetRankStatistics();
