/*
 * Draws community totals as a fading sign and shows a decal for a completed achievement. On the
 * server, the sign's Update rolls for a statistic, PickStatistic turns the roll into a caption and
 * a key, and SetStatistic stores both texts if the total is not 0. _statName and _statValue hold
 * the wanted text; other machines copy them into _currentStatName and _currentStatValue while the
 * sign is invisible, and Render draws those copies with _delta as alpha. The decal finds its
 * achievement by file name, keeps the reference and derives Visible from it on every Update.
 */
#include "game/StatsDisplay.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "game/Item.h"
#include "core/BitmapFont.h"
#include "core/GraphicsSetup.h"
#include "core/Utils.h"
#include "net/Achievement.h"
#include "net/GameInfo.h"
#include "net/NetHost.h"
#include "platform/Clock.h"
#include "platform/Graphics.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "game/GameState.h"
#include "world/EffectsHost.h"
#include "world/MapRecord.h"
#include "world/WorldHost.h"

RF_REGISTER(TGameStatsDisplaySnapshot) {
  // A text has no halfway value between two snapshots, so both fields are marked as not to be
  // interpolated.
  t.Field("_statName", &TGameStatsDisplaySnapshot::_statName).Meta("DoNotInterpolate", "1");
  t.Field("_statValue", &TGameStatsDisplaySnapshot::_statValue).Meta("DoNotInterpolate", "1");
}

RF_REGISTER(TGameStatsDisplay) {
  t.Field("_statName", &TGameStatsDisplay::_statName);
  t.Field("_statValue", &TGameStatsDisplay::_statValue);
  t.Field("_currentStatName", &TGameStatsDisplay::_currentStatName);
  t.Field("_currentStatValue", &TGameStatsDisplay::_currentStatValue);
  t.Field("_delta", &TGameStatsDisplay::_delta);
  t.Field("DELTA_INCREMENT", &TGameStatsDisplay::DELTA_INCREMENT);
  t.Field("_state", &TGameStatsDisplay::_state);
  t.Field("_changeTimer", &TGameStatsDisplay::_changeTimer);
}

RF_REGISTER(TAchievementDecal) {
  t.Field("_achievementFileName", &TAchievementDecal::_achievementFileName)
      .Meta("name", "Achievement+File+Name")
      .Meta("mode", "file")
      .Meta("filter", "Script+Files:mc;All+Files:*");
}

namespace {

// The file name of a location without folder and extension, lower case.
std::string BareName(const std::string& location) {
  // The folder is cut first, so a dot in a folder name cannot be taken for the extension:
  // "v1.2/Kill.Ten.mc" gives "kill.ten". A text without slash or dot is just lowered.
  std::string s = location;
  const size_t slash = s.find_last_of("\\/");
  if (slash != std::string::npos) s = s.substr(slash + 1);
  const size_t dot = s.find_last_of('.');
  if (dot != std::string::npos) s = s.substr(0, dot);
  return ToLower(s);
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) { return ToLower(a) == ToLower(b); }

}  // namespace

// ---- statistics display ----

TGameStatsDisplay::TGameStatsDisplay() {
  EditorEnabled = 1;
  EditorName = "Game Statistics Display";
  // Starting 6000 ms in the past exceeds CHANGE_INTERVAL, so the server's first Update picks a
  // statistic at once.
  _changeTimer = MilliSecs() - 6000;
  Image = DefaultDecalImage();
  CollisionBoxX = CollisionBoxY = 0;
  CollisionBoxWidth = BoundingBoxWidth = FrameWidth();
  CollisionBoxHeight = BoundingBoxHeight = FrameHeight();
}

double TGameStatsDisplay::GetStatisticValue(const std::string& key) {
  // The key is reduced but the reported names are not, so a total has to be reported under the
  // reduced form to match: "achievement::First Blood" is looked up as "achievement::FirstBlood".
  // The first matching row that has a value wins.
  const std::string wanted = StripSpecialCharsExtended(key);
  for (const auto& row : TGameInfo::TotalStats) {
    if (row.size() < 2 || !SameTextIgnoringCase(row[0], wanted)) continue;
    // A value that is not a number counts as none.
    const double v = TextToDouble(row[1]);
    return std::isfinite(v) ? v : 0.0;
  }
  return 0;
}

int TGameStatsDisplay::SetStatistic(const std::string& caption, const std::string& key) {
  const double v = GetStatisticValue(key);
  // A total of 0 leaves both texts untouched, so the previous statistic stays on the sign.
  if (v == 0) return 0;
  _statName = caption;
  // Totals beyond an int are shown at the largest one rather than wrapped.
  const double clamped = std::clamp(v, -2147483648.0, 2147483647.0);
  _statValue = FormatNumber(int(clamped));
  return 0;
}

void TGameStatsDisplay::PickStatistic(int r, int second) {
  static const char* const ROWS[17][2] = {
      {"Global\nXP Earnt", "profile::xp"},
      {"Global\nRanks Gained", "profile::rank"},
      {"Global\nCoins Spent", "profile::total_spent_coins"},
      {"Global\nCoins Picked Up", "profile::total_picked_up_coins"},
      {"Global\nBoxes Destroyed", "internal::destroyable:destroyed"},
      {"Global\nBullets Shot", "internal::player::bullets_shot"},
      {"Global\nRicochet Kills", "internal::zombie::ricochet_kill_count"},
      {"Global\nZombies Ignited", "internal::zombie::ignite_count"},
      {"Global\nZombies Frozen", "internal::zombie::freeze_count"},
      {"Global\nZombies Exploded", "internal::zombie::explode_count"},
      {"Global\nZombies Killed", "internal::zombie::kill_count"},
      {"Global\nPlayers Killed", "internal::player::kill_count"},
      {"Global\nTotal Play Time", "internal::player::play_time"},
      {"Global\nDamage Taken", "internal::player::damage_amount"},
      {"Global\nPickups Obtained", "internal::player::weapon_pickup_count"},
      {"Global\nPlayers Spawned", "internal::player::spawn_count"},
      {"Global\nPixels Moved", "internal::player::pixels_moved"},
  };
  // Play time is kept in seconds and shown as days:hours:minutes:seconds without zero padding:
  // 93784 gives 1:2:3:4. Less than one second counts as no value.
  if (r == 12) {
    const double v = std::clamp(GetStatisticValue(ROWS[12][1]), 0.0, 2147483647.0);
    const int s = int(v);
    if (s == 0) return;
    _statName = ROWS[12][0];
    _statValue = std::to_string(s / 86400) + ":" + std::to_string((s / 3600) % 24) + ":" +
                 std::to_string((s / 60) % 60) + ":" + std::to_string(s % 60);
  } else if (r >= 0 && r < 17) {
    SetStatistic(ROWS[r][0], ROWS[r][1]);
  } else if (second == 0) {
    const auto& list = AchievementList();
    // Rolls 17 to 25, 9 of the 26, come to this branch or to the item branch by the second roll.
    // An empty list has to leave here, since the upper bound size - 1 would be -1.
    if (list.empty()) return;
    const AchievementRef& a = list[size_t(Rand(0, int(list.size()) - 1))];
    if (a) SetStatistic(a->Name + "'s\nUnlocked", "achievement::" + a->Name);
  } else {
    const auto& list = ItemList();
    if (list.empty()) return;
    const ItemRef& item = list[size_t(Rand(0, int(list.size()) - 1))];
    if (item) SetStatistic(item->Settings_Name + "'s\nBought", "profile::items::" + std::to_string(item->UniqueID));
  }
}

int TGameStatsDisplay::Save(TStream& stream) {
  // Load reads the two texts back in this order, ahead of the entity's record, so both methods
  // must change together.
  WriteShortMapText(stream, _statName);
  WriteShortMapText(stream, _statValue);
  return TNetworkEntity::Save(stream);
}

int TGameStatsDisplay::Load(TStream& stream) {
  _statName = ReadShortMapText(stream);
  _statValue = ReadShortMapText(stream);
  const int result = TNetworkEntity::Load(stream);
  // The record keeps no bounding box: a designer sizes the sign by its collision box.
  BoundingBoxX = CollisionBoxX, BoundingBoxY = CollisionBoxY;
  BoundingBoxWidth = CollisionBoxWidth, BoundingBoxHeight = CollisionBoxHeight;
  // The server keeps asking the master server for the totals while a display is on the map.
  if (NetIsServer())
    if (TGameState* game = CurrentGameState()) game->_requireMasterStats = 1;
  return result;
}

int TGameStatsDisplay::Update() {
  const int now = MilliSecs();
  if (NetIsServer()) {
    if (now - _changeTimer > CHANGE_INTERVAL) {
      const int r = Rand(0, 25);
      PickStatistic(r, r >= 17 ? Rand(0, 1) : 0);
      // Until a first total other than 0 is found there is no caption, the timer stays old and
      // every Update picks again. Later a pick that finds 0 still uses up its interval while the
      // old text stays.
      if (!_statName.empty()) _changeTimer = now;
    }
  } else {
    // New text is copied only in STATE_FADED_OUT, at _delta 0, so it cannot jump while visible.
    // With 0.05 per step a fade takes 20 updates; if several texts arrive meanwhile, only the
    // latest is shown.
    switch (_state) {
      case STATE_FADED_OUT:
        if (!_statName.empty() && !_statValue.empty()) {
          _currentStatName = _statName;
          _currentStatValue = _statValue;
          _state = STATE_FADING_IN;
        }
        break;
      case STATE_FADING_IN:
        // Twenty steps of 0.05 may add up to a hair under 1: close enough is there.
        _delta = std::min(1.0f, _delta + DELTA_INCREMENT);
        if (_delta > 0.999f) _delta = 1, _state = STATE_FADED_IN;
        break;
      case STATE_FADED_IN:
        if (_statName != _currentStatName || _statValue != _currentStatValue) _state = STATE_FADING_OUT;
        break;
      case STATE_FADING_OUT:
        _delta = std::max(0.0f, _delta - DELTA_INCREMENT);
        // Repeated subtraction may leave a tiny remainder as well, so nearly 0 is snapped to 0.
        if (_delta < 0.001f) _delta = 0, _state = STATE_FADED_OUT;
        break;
    }
  }
  return TNetworkEntity::Update();
}

int TGameStatsDisplay::Render() {
  GraphicsRef g = CurrentGraphics();
  if (!g) return 0;
  if (WorldIsEditor()) {
    if (Image) TEntity::Render();
    return 0;
  }
  FontRef font = EffectsConsoleFont();
  if (!font || _currentStatName.empty()) return 0;
  ::SetBlend(3);
  ::SetAlpha(_delta);
  g->SetColor(Red, Green, Blue);
  g->SetRotation(0);
  const float bw = float(BoundingBoxWidth), bh = float(BoundingBoxHeight);
  const int nameWidth = TextWidth(_currentStatName, font.get(), 1);
  // A caption wider than the sign shrinks to fit and a narrower one is not enlarged: 400 wide on a
  // sign of 200 gives 0.5. The value below is drawn at scale 1.
  const float s = nameWidth > 0 ? std::min(1.0f, bw / float(nameWidth)) : 1.0f;
  g->SetScale(s, s);
  const float lineHeight = float(TextHeight(" ", font.get(), 1));
  size_t start = 0;
  for (int i = 0;; ++i) {
    const size_t end = _currentStatName.find('\n', start);
    const std::string line = _currentStatName.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The width is measured at scale 1 and must be multiplied by s before centring. Row i starts i
    // scaled line heights below Y.
    DrawText("[o]" + line + "[/o]", X + bw / 2 - (float(TextWidth(line, font.get(), 1)) * s) / 2, Y + lineHeight * s * i,
             font.get(), 1);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  g->SetScale(1, 1);
  const std::string value = "[c=183,219,255][o]" + _currentStatValue + "[/o][/c]";
  // The value hangs from the bottom edge, independent of how many rows the caption has.
  DrawText(value, X + float(int(bw) / 2 - TextWidth(value, font.get(), 1) / 2), Y + bh - TextHeight(value, font.get(), 1),
           font.get(), 1);
  ::SetAlpha(1);
  // Colour and alpha are shared drawing state, so they go back to opaque white for whatever is
  // drawn next.
  g->SetColor(255, 255, 255);
  return 0;
}

// ---- achievement decal ----

TAchievementDecal::TAchievementDecal() { EditorName = "Achievement Decal"; }

int TAchievementDecal::Save(TStream& stream) {
  WriteShortMapText(stream, _achievementFileName);
  return TDecal::Save(stream);
}

int TAchievementDecal::Load(TStream& stream) {
  _achievementFileName = ReadShortMapText(stream);
  return TDecal::Load(stream);
}

int TAchievementDecal::Update() {
  // The search repeats on each Update until an achievement matches. Containment is enough:
  // "kill_ten_gold" matches the type name "kill_ten", and the first match in list order is kept.
  // An empty type name would be contained in every text, so it is passed over.
  if (!_achievement) {
    const std::string wanted = BareName(_achievementFileName);
    for (const AchievementRef& a : AchievementList()) {
      if (!a) continue;
      const std::string name = BareName(a->TypeName);
      if (!name.empty() && wanted.find(name) != std::string::npos) {
        _achievement = a;
        break;
      }
    }
  }
  // Recomputed on every Update, so the decal appears as soon as the achievement is completed;
  // without a match it stays hidden.
  Visible = _achievement && _achievement->Completed == 1 ? 1 : 0;
  return 0;
}
