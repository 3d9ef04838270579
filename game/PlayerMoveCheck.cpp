// The server's check of the positions an avatar's owner reports (packet 14):
// the owner moves the avatar on its own machine, so the server takes a
// position only when the avatar could have walked there since the last one,
// and tells the owner where it really is otherwise.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/Engine.h"
#include "platform/Text.h"
#include "game/Player.h"
#include "game/Projectile.h"
#include "game/Trigger.h"
#include "game/Weapon.h"
#include "net/ClientEvents.h"
#include "net/NetworkClient.h"
#include "net/WorldSnapshot.h"
#include "platform/Clock.h"
#include "world/AreaMarkers.h"
#include "world/EntityList.h"
#include "world/Collision.h"
#include "world/Map.h"
#include "world/MapFunctions.h"
#include "world/PlayerStart.h"

namespace {

// Movement the budget may gather: half a second of walking plus the lag.
constexpr int MOVE_WINDOW_MS = 500;
// Float rounding and the slide along a wall corner.
constexpr float SLACK_PIXELS = 12.0f;
// The owner's reported ping is trusted up to this much.
constexpr int MOST_LAG_MS = 400;
// Reports already on their way when a correction went out: the round trip
// and a little more.
constexpr int GRACE_EXTRA_MS = 300;
// Steps of the path test.
constexpr float PATH_STEP = 4.0f;
// A ledge jump's curve runs at most twice its straight speed.
constexpr float MOST_JUMP_PIXELS_PER_MS = 2.0f / TPlayer::JUMP_DURATION_PER_PIXEL;
// Past the map's edge a ledge jump searches this far for its landing.
constexpr float OFF_MAP_REACH = 256.0f;
// A path over the limit: the rest of it is not walked.
constexpr float OVER_LIMIT = std::numeric_limits<float>::infinity();

enum class TGround { Free, Ledge, Wall };

// The map's collision under the avatar's box at (x, y), one pixel in from
// every side so that a straight line past a corner the avatar slid along
// does not count as through it.
TGround GroundAt(const TPlayer& p, float x, float y) {
  MapRef map = WorldMap();
  if (!map) return TGround::Free;
  const std::vector<ObjectRef> hits = map->RectCollide(x + p.CollisionBoxX + 1, y + p.CollisionBoxY + 1,
                                                       std::max(1.0f, p.CollisionBoxWidth - 2.0f),
                                                       std::max(1.0f, p.CollisionBoxHeight - 2.0f), p.LayerIndex, 0, 1);
  TGround ground = TGround::Free;
  for (const ObjectRef& hit : hits) {
    const auto* tile = dynamic_cast<const TMapTile*>(hit.get());
    if (!tile) continue;
    if (tile->CollisionMode == 0 || tile->CollisionMode == 1) return TGround::Wall;
    if (tile->CollisionMode >= 2 && tile->CollisionMode <= 5) ground = TGround::Ledge;
  }
  return ground;
}

// The walking length of the straight path from (x0, y0) to (x1, y1): what
// lies over ledges is a jump and costs nothing; -1 when a wall is in the way,
// OVER_LIMIT as soon as the walk costs more than limit. Every sample taken
// is counted in samples.
float PathCost(const TPlayer& p, float x0, float y0, float x1, float y1, float limit, int& samples) {
  const float length = std::hypot(x1 - x0, y1 - y0);
  const int steps = std::max(1, int(std::ceil(length / PATH_STEP)));
  const float each = length / float(steps);
  float cost = 0;
  for (int i = 1; i <= steps; ++i) {
    const float t = float(i) / float(steps);
    ++samples;
    switch (GroundAt(p, x0 + (x1 - x0) * t, y0 + (y1 - y0) * t)) {
      case TGround::Wall: return -1;
      case TGround::Ledge: break;
      case TGround::Free:
        cost += each;
        if (cost > limit) return OVER_LIMIT;
        break;
    }
  }
  return cost;
}

bool Overlaps(const TEntity& a, float ax, float ay, const TEntity& b, float margin) {
  const float l = b.X + b.CollisionBoxX - margin, t = b.Y + b.CollisionBoxY - margin;
  const float r = l + b.CollisionBoxWidth + 2 * margin, btm = t + b.CollisionBoxHeight + 2 * margin;
  const float x = ax + a.CollisionBoxX, y = ay + a.CollisionBoxY;
  return x < r && x + a.CollisionBoxWidth > l && y < btm && y + a.CollisionBoxHeight > t;
}

// A teleport trigger the avatar stands in moves it to a start on its own
// machine: the start it names is a position the owner may report.
bool TeleportDestination(const TPlayer& p, float fromX, float fromY, float x, float y) {
  bool found = false;
  EntityList.ForEach([&](const EntityRef& e) {
    auto* trigger = dynamic_cast<const TTrigger*>(e.get());
    if (found || !trigger || trigger->_teleportPlayerStart.empty()) return;
    if (!Overlaps(p, fromX, fromY, *trigger, 64) && !Overlaps(p, p.X, p.Y, *trigger, 64)) return;
    EntityList.ForEach([&](const EntityRef& s) {
      auto* start = dynamic_cast<const TPlayerStart*>(s.get());
      if (start && EqualsNoCase(start->Name, trigger->_teleportPlayerStart) && std::fabs(start->X - x) <= 1 &&
          std::fabs(start->Y - y) <= 1)
        found = true;
    });
  });
  return found;
}

// False when the avatar's box at (x, y) lies wholly outside the map, past
// where a ledge jump off its edge could land.
bool OnTheMap(const TPlayer& p, float x, float y) {
  MapRef map = WorldMap();
  if (!map) return true;
  const float w = float(GetMapWidth(*map, 1)), h = float(GetMapHeight(*map, 1));
  const float l = x + p.CollisionBoxX, t = y + p.CollisionBoxY;
  return l + p.CollisionBoxWidth >= -OFF_MAP_REACH && l <= w + OFF_MAP_REACH &&
         t + p.CollisionBoxHeight >= -OFF_MAP_REACH && t <= h + OFF_MAP_REACH;
}

}  // namespace

float TPlayer::MostWalkingPixelsPerMs() const {
  float s = WALKING_SPEED * RankSpeedModifier() * std::max(1.0f, _buffSpeedModifier);
  const int ups = GameEngine ? GameEngine->UpdatesPerSecond() : 60;
  float recoil = 0;
  if (_activeWeapon) {
    s *= std::max(1.0f, _activeWeapon->Settings_Speed_Scale);
    // A shot at most every update tick, however fast the rank fires.
    const float interval = std::max(1000.0f / float(ups),
                                    _activeWeapon->Settings_Fire_Interval * RankRateOfFireModifier());
    recoil = std::fabs(_activeWeapon->Settings_Recoil) / interval;
  }
  // Each key moves its axis by the full speed (MoveBasedOnDelta): a
  // diagonal step is sqrt(2) times as long.
  return s * std::sqrt(2.0f) * float(ups) / 1000.0f + recoil;
}

float TPlayer::MostPushPixelsPerMs(float fromX, float fromY, float x, float y) const {
  const int ups = GameEngine ? GameEngine->UpdatesPerSecond() : 60;
  // The box swept from the last position taken to the reported one.
  const float l = std::min(fromX, x) + CollisionBoxX - SLACK_PIXELS;
  const float t = std::min(fromY, y) + CollisionBoxY - SLACK_PIXELS;
  const float r = std::max(fromX, x) + CollisionBoxX + CollisionBoxWidth + SLACK_PIXELS;
  const float b = std::max(fromY, y) + CollisionBoxY + CollisionBoxHeight + SLACK_PIXELS;
  float push = 0;
  EntityList.ForEach([&](const EntityRef& e) {
    // Zones push on every update tick, each on its own: overlapping ones add up.
    if (auto* zone = dynamic_cast<const TMoveZone*>(e.get())) {
      const float zl = zone->X + zone->CollisionBoxX, zt = zone->Y + zone->CollisionBoxY;
      if (zl < r && zl + zone->CollisionBoxWidth > l && zt < b && zt + zone->CollisionBoxHeight > t)
        push += std::hypot(zone->_xVelocity, zone->_yVelocity) * float(ups) / 1000.0f;
      return;
    }
    // A projectile that carries the avatar pushes it back on every machine.
    if (auto* shot = dynamic_cast<const TProjectile*>(e.get()); shot && shot->_victim.get() == this)
      push += std::fabs(shot->_pushVictimBackSpeed) * float(ups) / 1000.0f;
  });
  return std::isfinite(push) ? push : 0.0f;
}

bool TPlayer::AcceptReportedPosition(float x, float y) {
  const int now = MilliSecs();
  TMoveCheck& m = _moveCheck;
  m.Samples = 0;
  m.Refused = TPositionRefusal::None;
  auto client = Client();
  const int lag = std::clamp(client ? int(client->_ping) : 0, 0, MOST_LAG_MS);
  const bool fresh = !m.Started;
  if (fresh) m = TMoveCheck{true, X, Y, 0, now, 0, m.Corrections};
  const bool finite = std::isfinite(x) && std::isfinite(y);
  // Walking at the best speed in any direction, plus what pushes the avatar
  // on the way: move zones it stood in or passed, knock-back.
  const float rate = MostWalkingPixelsPerMs() + MostPushPixelsPerMs(m.X, m.Y, finite ? x : m.X, finite ? y : m.Y);
  const float most = rate * float(MOVE_WINDOW_MS + lag) + SLACK_PIXELS;
  m.Budget = fresh ? most : std::min(most, m.Budget + rate * float(std::max(0, now - m.Time)));
  m.Time = now;

  float cost = -1;
  if (!finite) {
    m.Refused = TPositionRefusal::NotANumber;
  } else if (!OnTheMap(*this, x, y)) {
    m.Refused = TPositionRefusal::OffTheMap;
  } else if (ScriptControlActive == 1 || !Enabled) {
    // While a script moves things, or the map is being left, the server does
    // not second-guess positions.
    m.X = x, m.Y = y;
    return true;
  } else {
    const float limit = m.Budget + SLACK_PIXELS;
    // Ledges cost nothing: a jump over them may reach farther than the walk.
    const float reach = limit + MOST_JUMP_PIXELS_PER_MS * float(MOVE_WINDOW_MS + lag);
    if (std::hypot(x - m.X, y - m.Y) > reach) {
      m.Refused = TPositionRefusal::TooFar;
    } else {
      cost = PathCost(*this, m.X, m.Y, x, y, limit, m.Samples);
      // An avatar that slid round a corner between two reports (a stalled
      // owner's are far apart) walked along both faces, not across the
      // corner; each leg is walked only while the pair can still fit.
      for (const auto& [cx, cy] : {std::pair{x, m.Y}, std::pair{m.X, y}}) {
        if (cost >= 0) break;
        const float first = PathCost(*this, m.X, m.Y, cx, cy, limit, m.Samples);
        if (first < 0 || first > limit) continue;
        const float second = PathCost(*this, cx, cy, x, y, limit - first, m.Samples);
        if (second >= 0 && second <= limit - first) cost = first + second;
      }
      if (cost >= 0 && cost <= limit) {
        m.Budget = std::max(0.0f, m.Budget - cost);
        m.X = x, m.Y = y;
        return true;
      }
      m.Refused = cost < 0 ? TPositionRefusal::ThroughAWall : TPositionRefusal::TooFar;
    }
    if (TeleportDestination(*this, m.X, m.Y, x, y)) {
      m.Refused = TPositionRefusal::None;
      m.X = x, m.Y = y;
      return true;
    }
  }
  // Reports sent before the owner had the correction say nothing new.
  if (now - m.GraceUntil < 0) return false;
  static constexpr const char* WHY[] = {".", ", not a number.", ", off the map.", ", too far.", ", through a wall."};
  ++m.Corrections;
  LogClientRefusal(_clientID, "positions",
                   "Corrected the position of client " + std::to_string(_clientID) + ": it reported (" +
                       FloatToText(x) + ", " + FloatToText(y) + ") from (" + FloatToText(m.X) + ", " +
                       FloatToText(m.Y) + ")" + WHY[int(m.Refused)]);
  m.X = X, m.Y = Y;
  m.Budget = most;
  m.GraceUntil = now + 2 * lag + GRACE_EXTRA_MS;
  InvokeCorrectPosition();
  return false;
}

void TPlayer::InvokeCorrectPosition() {
  auto e = TWorldEvent::Create(WORLD_EVENT_ID_CORRECT_POSITION, std::static_pointer_cast<TNetworkEntity>(shared_from_this()));
  e->Stream->WriteFloat(X);
  e->Stream->WriteFloat(Y);
  e->Stream->WriteByte(std::clamp(LayerIndex, 0, 255));
  e->ProcessAndSend();
}
