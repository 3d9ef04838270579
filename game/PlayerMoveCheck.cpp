// The server's check of the positions an avatar's owner reports (packet 14):
// the owner moves the avatar on its own machine, so the server takes a
// position only when the avatar could have walked there since the last one,
// and tells the owner where it really is otherwise.
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/Engine.h"
#include "platform/Text.h"
#include "game/Player.h"
#include "game/Trigger.h"
#include "game/Weapon.h"
#include "net/ClientEvents.h"
#include "net/NetworkClient.h"
#include "net/WorldSnapshot.h"
#include "platform/Clock.h"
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
// lies over ledges is a jump and costs nothing; -1 when a wall is in the way.
float PathCost(const TPlayer& p, float x0, float y0, float x1, float y1) {
  const float length = std::hypot(x1 - x0, y1 - y0);
  const int steps = std::max(1, int(std::ceil(length / PATH_STEP)));
  int ledge = 0;
  for (int i = 1; i <= steps; ++i) {
    const float t = float(i) / float(steps);
    switch (GroundAt(p, x0 + (x1 - x0) * t, y0 + (y1 - y0) * t)) {
      case TGround::Wall: return -1;
      case TGround::Ledge: ++ledge; break;
      case TGround::Free: break;
    }
  }
  return length * float(steps - ledge) / float(steps);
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

}  // namespace

float TPlayer::MostWalkingPixelsPerMs() const {
  float s = WALKING_SPEED * RankSpeedModifier() * std::max(1.0f, _buffSpeedModifier);
  float recoil = 0;
  if (_activeWeapon) {
    s *= std::max(1.0f, _activeWeapon->Settings_Speed_Scale);
    recoil = std::fabs(_activeWeapon->Settings_Recoil) / std::max(16.0f, _activeWeapon->Settings_Fire_Interval);
  }
  const int ups = GameEngine ? GameEngine->UpdatesPerSecond() : 60;
  return s * float(ups) / 1000.0f + recoil;
}

bool TPlayer::AcceptReportedPosition(float x, float y) {
  const int now = MilliSecs();
  TMoveCheck& m = _moveCheck;
  auto client = Client();
  const int lag = std::clamp(client ? int(client->_ping) : 0, 0, MOST_LAG_MS);
  const float rate = MostWalkingPixelsPerMs();
  const float most = rate * float(MOVE_WINDOW_MS + lag) + SLACK_PIXELS;
  if (!m.Started) {
    m = TMoveCheck{true, X, Y, most, now, 0, m.Corrections};
  } else {
    m.Budget = std::min(most, m.Budget + rate * float(std::max(0, now - m.Time)));
    m.Time = now;
  }
  // While a script moves things, or the map is being left, the server does
  // not second-guess positions.
  if (ScriptControlActive == 1 || !Enabled) {
    m.X = x, m.Y = y;
    return true;
  }
  float cost = PathCost(*this, m.X, m.Y, x, y);
  // An avatar that slid round a corner between two reports (a stalled
  // owner's are far apart) walked along both faces, not across the corner.
  if (cost < 0)
    for (const auto& [cx, cy] : {std::pair{x, m.Y}, std::pair{m.X, y}}) {
      const float first = PathCost(*this, m.X, m.Y, cx, cy), second = PathCost(*this, cx, cy, x, y);
      if (first >= 0 && second >= 0 && (cost < 0 || first + second < cost)) cost = first + second;
    }
  if (cost >= 0 && cost <= m.Budget + SLACK_PIXELS) {
    m.Budget = std::max(0.0f, m.Budget - cost);
    m.X = x, m.Y = y;
    return true;
  }
  if (TeleportDestination(*this, m.X, m.Y, x, y)) {
    m.X = x, m.Y = y;
    return true;
  }
  // Reports sent before the owner had the correction say nothing new.
  if (now - m.GraceUntil < 0) return false;
  ++m.Corrections;
  LogClientRefusal(_clientID, "positions",
                   "Corrected the position of client " + std::to_string(_clientID) + ": it reported (" +
                       FloatToText(x) + ", " + FloatToText(y) + ") from (" + FloatToText(m.X) + ", " +
                       FloatToText(m.Y) + ")" + (cost < 0 ? ", through a wall." : ", too far."));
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
