/*
 * Turns the text of the rank table into rows and combines them into the perks a rank has earned.
 * LoadStats reads the text and ParseStats appends a row per accepted line to RankStatisticList;
 * LookupRankStatistics then hands out a single row or a cumulative one, made by merging rows into
 * a neutral row with AddToStatistic. The list and the cache are shared by the whole process. The
 * cache is filled once from what the list holds at that moment, so the table has to be loaded
 * before the first cached lookup.
 */
#include "net/Ranks.h"

#include <cmath>

#include "core/Utils.h"
#include "platform/Stream.h"
#include "platform/Text.h"

RF_REGISTER(TRankStatistic) {
  t.Field("Rank", &TRankStatistic::Rank);
  t.Field("Modifier", &TRankStatistic::Modifier);
  t.Field("AmmoCapacityModifier", &TRankStatistic::AmmoCapacityModifier);
  t.Field("HealthModifier", &TRankStatistic::HealthModifier);
  t.Field("SpeedModifier", &TRankStatistic::SpeedModifier);
  t.Field("RateOfFireModifier", &TRankStatistic::RateOfFireModifier);
  t.Field("DamageModifier", &TRankStatistic::DamageModifier);
  t.Field("PriceModifier", &TRankStatistic::PriceModifier);
  t.Field("ReloadSpeedModifier", &TRankStatistic::ReloadSpeedModifier);
  t.Field("Credits", &TRankStatistic::Credits);
  t.Field("XPModifier", &TRankStatistic::XPModifier);
  t.Field("ExtraModifiers", &TRankStatistic::ExtraModifiers);
  t.Method("ResetDefault", &TRankStatistic::ResetDefault);
}

std::vector<RankStatisticRef>& RankStatisticList() {
  static std::vector<RankStatisticRef> list;
  return list;
}

std::vector<RankStatisticRef>& RankStatisticsCache() {
  static std::vector<RankStatisticRef> cache(RANK_CACHE_SIZE);
  return cache;
}

RankStatisticRef TRankStatistic::Neutral(int rank) {
  auto row = NewObject<TRankStatistic>();
  row->ResetDefault();
  row->Rank = rank;
  return row;
}

// Leaves Rank and Modifier alone. The factors start at 0 in a fresh object, so a row that skipped
// this step would turn a cumulative product into 0.
int TRankStatistic::ResetDefault() {
  AmmoCapacityModifier = HealthModifier = SpeedModifier = RateOfFireModifier = 1;
  DamageModifier = PriceModifier = ReloadSpeedModifier = XPModifier = 1;
  Credits = 0;
  ExtraModifiers.clear();
  return 0;
}

int TRankStatistic::AddToStatistic(TRankStatistic& target) const {
  target.AmmoCapacityModifier *= AmmoCapacityModifier;
  target.HealthModifier *= HealthModifier;
  target.SpeedModifier *= SpeedModifier;
  target.RateOfFireModifier *= RateOfFireModifier;
  target.DamageModifier *= DamageModifier;
  target.PriceModifier *= PriceModifier;
  target.ReloadSpeedModifier *= ReloadSpeedModifier;
  target.Credits += Credits;
  // A copy first: a row merged into itself must not append while reading.
  const std::vector<std::string> extras = ExtraModifiers;
  target.ExtraModifiers.insert(target.ExtraModifiers.end(), extras.begin(), extras.end());
  return 0;
}

std::string TRankStatistic::FloatToPercent(float value) {
  // The fraction is cut, not rounded, and the sign is put in front separately: 1.25 gives "+125"
  // and -0.5 gives "-50".
  const double n = std::floor(std::fabs(static_cast<double>(value)) * 100.0);
  const long long whole = std::isfinite(n) ? static_cast<long long>(n) : 0;
  return (value <= 0 ? "-" : "+") + std::to_string(whole);
}

std::string TRankStatistic::GetDescription() const {
  const std::string key = ToLower(Modifier);
  if (key == "ammocapacity") return FloatToPercent(AmmoCapacityModifier) + "% Ammo Capacity";
  if (key == "health") return FloatToPercent(HealthModifier) + "% Health";
  if (key == "speed") return FloatToPercent(SpeedModifier) + "% Speed";
  if (key == "rateoffire") return FloatToPercent(RateOfFireModifier) + "% Rate of Fire";
  if (key == "reloadspeed") return FloatToPercent(ReloadSpeedModifier) + "% Reload Speed";
  if (key == "damage") return FloatToPercent(DamageModifier) + "% Damage";
  if (key == "price") return FloatToPercent(PriceModifier) + "% Price";
  if (key == "credits") return "+" + std::to_string(Credits) + " Stat Points";
  if (key == "none") return "No Perks";
  return Modifier + " Available";
}

int TRankStatistic::ParseStats(std::string_view text) {
  int added = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = Trim(text.substr(at, end - at));
    at = end + 1;
    if (line.empty() || line[0] == ';') continue;
    const std::vector<std::string> pieces = SplitString(line, ",", 1);
    // A line that does not split into exactly three pieces is skipped without an error, so "5,
    // health" adds no row.
    if (pieces.size() != 3) continue;
    auto row = Neutral(TextToInt(pieces[0]));
    row->Modifier = pieces[1];
    const std::string key = ToLower(pieces[1]);
    const float value = TextToFloat(pieces[2]);
    // The value goes into the one field its key names and the others stay neutral. Credits are
    // limited to two billion either way before the cast, so the result fits 32 bits. A "none" line
    // is dropped, and an unknown key becomes an unlock whose number is not used.
    if (key == "ammocapacity") row->AmmoCapacityModifier = value;
    else if (key == "health") row->HealthModifier = value;
    else if (key == "speed") row->SpeedModifier = value;
    else if (key == "rateoffire") row->RateOfFireModifier = value;
    else if (key == "reloadspeed") row->ReloadSpeedModifier = value;
    else if (key == "damage") row->DamageModifier = value;
    else if (key == "price") row->PriceModifier = value;
    else if (key == "credits") row->Credits = static_cast<int32_t>(std::trunc(std::fmax(-2e9, std::fmin(2e9, TextToDouble(pieces[2])))));
    else if (key == "xp") row->XPModifier = value;
    else if (key == "none") continue;
    else row->ExtraModifiers.push_back(pieces[1]);
    RankStatisticList().push_back(row);
    ++added;
  }
  return added;
}

int TRankStatistic::LoadStats(std::string_view url) {
  StreamRef in = OpenStream(url, true, false);
  if (!in) return 0;
  BankRef bank = ReadAll(*in);
  in->Close();
  // The view points into the bank's buffer, so bank has to live until ParseStats returns; the rows
  // keep their own strings.
  ParseStats(std::string_view(reinterpret_cast<const char*>(bank->Buf()), static_cast<size_t>(bank->Size())));
  return 0;
}

// The exact and cached branches can return the shared row itself, so a caller that changes it
// changes later lookups too. The last branch builds a new row: with health rows of 1.25 at rank 5
// and 2 at rank 10, rank 7 gives 1.25 and rank 12 gives 2.5.
RankStatisticRef LookupRankStatistics(int rank, int exact, int cached) {
  if (exact == 1) {
    for (const RankStatisticRef& row : RankStatisticList())
      if (row->Rank == rank) return row;
    auto none = TRankStatistic::Neutral(rank);
    none->Modifier = "none";
    return none;
  }
  if (cached == 1) {
    // Ranks only come from outside through a network block; keep them in the table.
    const int index = rank < 0 ? 0 : rank >= RANK_CACHE_SIZE ? RANK_CACHE_SIZE - 1 : rank;
    FillRankStatisticsCache();
    return RankStatisticsCache()[static_cast<size_t>(index)];
  }
  auto sum = TRankStatistic::Neutral(rank);
  for (const RankStatisticRef& row : RankStatisticList())
    if (row->Rank <= rank) row->AddToStatistic(*sum);
  return sum;
}

void FillRankStatisticsCache() {
  std::vector<RankStatisticRef>& cache = RankStatisticsCache();
  if (cache[0]) return;
  // The lookup must run with cached 0 here. With 1 it would call this function again while entry 0
  // is still empty and never end.
  for (int i = 0; i < RANK_CACHE_SIZE; ++i) cache[static_cast<size_t>(i)] = LookupRankStatistics(i, 0, 0);
}

void ResetRankStatistics() {
  RankStatisticList().clear();
  // Only the pointers are dropped. The vector keeps its 100 slots because the fill and the lookup
  // index it directly.
  for (RankStatisticRef& row : RankStatisticsCache()) row.reset();
}
