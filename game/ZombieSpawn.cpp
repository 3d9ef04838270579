// Zombie spawning and the population cap: zones, single spawn points,
// ground and ceiling zombies, and the class-wide queries of TZombie that
// count, choose and place zombies.
#include "game/ZombieSpawn.h"
#include "game/ZombieKinds.h"
#include "game/Turret.h"

#include <algorithm>
#include <cmath>

#include "game/Zombie.h"
#include "game/ZombieLinks.h"
#include "core/GraphicsSetup.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "platform/Clock.h"
#include "platform/Graphics.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "game/GameState.h"
#include "world/AreaMarkers.h"
#include "world/KindImage.h"
#include "world/Map.h"
#include "world/WorldHost.h"

// One time shared by the whole map, set only after a ground or ceiling zombie has really been
// created.
int32_t NextGroundSpawnTime = 0;

namespace {
// now + delay / speed curve. The curve comes from map scripts: one of 0 or
// below (or not a number) makes spawns as slow as the slowest curve allowed
// rather than dividing by zero, and the time stays within an hour.
int32_t SpawnTimeAfter(int now, float delay, float speedCurve) {
  constexpr float SLOWEST_CURVE = 0.01f;
  // Written as a negated comparison because any comparison with NaN is false, so NaN lands on the
  // slowest curve too.
  if (!(speedCurve >= SLOWEST_CURVE)) speedCurve = SLOWEST_CURVE;
  // A delay of 2000 ms waits 1000 at curve 2 and 200000 at the slowest curve, 0.01. A delay of
  // 60000 at 0.01 would be 6000000 and is cut to the hour.
  double wait = static_cast<double>(delay) / speedCurve;
  if (!(wait >= 0)) wait = 0;
  // Added as unsigned numbers, so a clock close to the top of its range wraps round instead of
  // overflowing a signed int.
  return static_cast<int32_t>(static_cast<uint32_t>(now) + static_cast<uint32_t>(std::min(wait, 3600000.0)));
}
}  // namespace

RF_REGISTER(TZombieZone) {
  t.Field("EditorEnabled", &TZombieZone::EditorEnabled);
  t.Field("EditorName", &TZombieZone::EditorName);
  t.Field("_minimumDistance", &TZombieZone::_minimumDistance).Meta("name", "Minimum+Distance").Meta("mode", "int");
  t.Field("_maximumDistance", &TZombieZone::_maximumDistance).Meta("name", "Maximum+Distance").Meta("mode", "int");
  t.Field("_spawnInterval", &TZombieZone::_spawnInterval).Meta("name", "Spawn+Interval").Meta("mode", "int");
  t.Field("_spawnChance", &TZombieZone::_spawnChance).Meta("name", "Spawn+Chance").Meta("mode", "int");
  t.Field("_spawnTimer", &TZombieZone::_spawnTimer);
}

RF_REGISTER(TSingleZombieSpawnPoint) {
  t.Field("EditorEnabled", &TSingleZombieSpawnPoint::EditorEnabled);
  t.Field("EditorName", &TSingleZombieSpawnPoint::EditorName);
  t.Field("MinSpawnRadius", &TSingleZombieSpawnPoint::MinSpawnRadius);
  t.Field("MaxSpawnRadius", &TSingleZombieSpawnPoint::MaxSpawnRadius);
}

RF_REGISTER(TGroundZombieSpawnPoint) {
  t.Field("EditorEnabled", &TGroundZombieSpawnPoint::EditorEnabled);
  t.Field("EditorName", &TGroundZombieSpawnPoint::EditorName);
}

namespace {

// The distance FindClosestPlayerToPosition reports when there are no players, chosen to lie beyond
// real distances.
constexpr int FAR_AWAY = 100000000;

// Picture with a collision box of its size; placed furniture.
void UseMarkerImage(TEntity& e, TKindImage& icon) {
  e.Image = icon.Get();
  e.CollisionBoxX = e.CollisionBoxY = 0;
  // The box is more than an outline: its width and height are the area in which SpawnRandom
  // scatters zombies for zones and single points.
  e.CollisionBoxWidth = ImageWidth(e.Image.get());
  e.CollisionBoxHeight = ImageHeight(e.Image.get());
  e.Anchored = 1;
}

void MarkerFlags(TEntity& e) {
  e.ZoneSeperator = 0;
  e.BlockZombieSpawns = 0;
  e.BlockFodderSpawns = 1;
}

// Always writes both sizes, as 0 without a tileset, and returns 1 only if both are usable.
int TileSize(const TMap& map, int& w, int& h) {
  w = map.Tileset ? map.Tileset->Width : 0;
  h = map.Tileset ? map.Tileset->Height : 0;
  return w > 0 && h > 0;
}

MapLayerRef Layer(const TMap& map, int index) {
  return index >= 0 && size_t(index) < map.Layers.size() ? map.Layers[size_t(index)] : nullptr;
}

bool ZoneIsActive(const std::shared_ptr<TInsideMapMarker>& zone) { return zone && zone->ZoneActive == 1; }

}  // namespace

// ---- class-wide functions of TZombie ----

int TZombie::CanSpawn() {
  TGameState* game = ZombieGame();
  if (!game || !game->_map || game->_map->SpawnZombies == 0 || game->_gameModeChanged != 0) return 0;
  // Fodder is left out of CountZombies, so it does not use up the cap.
  if (CountZombies() >= game->_maximumZombies) return 0;
  return ZombiePlayers().empty() ? 0 : 1;
}

int TZombie::CountZombies() {
  int n = 0;
  for (const ZombieRef& z : ZombieList())
    if (z && !z->IsFodder()) ++n;
  return n;
}

ZombieRef TZombie::FindFurthestOffScreenZombieFromPlayers() {
  const std::vector<EntityRef> players = ZombiePlayers();
  if (players.empty()) return nullptr;
  ZombieRef best;
  float bestDistance = 0;
  for (const ZombieRef& z : ZombieList()) {
    if (!z || z->IsFodder()) continue;
    // Each zombie is rated by its nearest player, and the highest rating wins. One at 500 and 100
    // from two players rates 100 and loses to one at 400 and 350, which rates 350.
    float nearest = 0;
    bool any = false;
    for (const EntityRef& p : players) {
      const float d = CentreDistance(*z, *p);
      if (!any || d < nearest) nearest = d, any = true;
    }
    if (!best || nearest > bestDistance) best = z, bestDistance = nearest;
  }
  // Distance alone decides; no screen rectangle is consulted. If even the best zombie is closer
  // than 340 to a player, none is offered.
  if (!best || bestDistance < 340) return nullptr;
  return best;
}

ZombieRef TZombie::CreateRandomZombieType(int noExploder) {
  MapRef map = ZombieMap();
  // Thirty in a hundred, and only on a map that allows exploders; without a map the result is a
  // plain zombie.
  if (Rand(1, 100) <= 30 && noExploder == 0 && map && map->ExploderZombiesEnabled == 1) {
    return NewObject<TExploderZombie>();
  }
  return NewObject<TZombie>();
}

ZombieRef TZombie::SpawnRandom(int x, int y, int layer, int width, int height) {
  ZombieRef z = CreateRandomZombieType(0);
  // The upper bound keeps the collision box inside the area. In one 100 wide, a box at 24 with
  // width 16 leaves offsets 0 to 60, so its right edge ends at x + 100 at most.
  z->X = float(x + Rand(0, width - (z->CollisionBoxX + z->CollisionBoxWidth)));
  z->Y = float(y + Rand(0, height - (z->CollisionBoxY + z->CollisionBoxHeight)));
  z->LayerIndex = layer;
  // The kind, place and layer are settled before this call, so clients are told of a finished
  // zombie. The role and the cap are not checked here; that is up to the caller.
  z->CreateOnClients(-1);
  if (TGameState* game = ZombieGame()) game->OnZombieSpawned(z);
  return z;
}

int TZombie::SpawnFromCeiling() { return 0; }

// Gathered once into a list so that a search over many points need not walk all entities for each
// one. Every circle is 20 wider than the turret's own radius.
std::vector<TZombie::TTurretCircle> TZombie::TurretCircles() {
  std::vector<TTurretCircle> turrets;
  EntityList.ForEachRaw([&](TEntity& e) {
    auto* turret = dynamic_cast<TTurret*>(&e);
    if (e.Disposed || !turret) return;
    turrets.push_back({e.X + e.CollisionBoxX + e.CollisionBoxWidth / 2.0f,
                       e.Y + e.CollisionBoxY + e.CollisionBoxHeight / 2.0f, turret->_radius + 20});
  });
  return turrets;
}

int TZombie::InTurretRadius(float x, float y, const std::vector<TTurretCircle>& turrets) {
  for (const TTurretCircle& t : turrets)
    if (std::hypot(t.X - x, t.Y - y) <= t.Radius) return 1;
  return 0;
}

// Walks the entity list on each call; inside a loop, collect TurretCircles() once and use the
// other overload.
int TZombie::InTurretRadius(float x, float y) { return InTurretRadius(x, y, TurretCircles()); }

EntityRef TZombie::FindClosestPlayerToPosition(float x, float y, float& distance) {
  distance = float(FAR_AWAY);
  EntityRef best;
  for (const EntityRef& p : ZombiePlayers()) {
    const float d = std::hypot(ImageCentreX(*p) - x, ImageCentreY(*p) - y);
    if (!best || d < distance) best = p, distance = d;
  }
  return best;
}

int TZombie::ZombieOnPlayerScreen(const EntityRef& player, const TEntity& zombie, float x, float y, float margin) {
  if (!player) return 0;
  const int w = WorldGameWidth(), h = WorldGameHeight();
  int mapW = 0, mapH = 0;
  if (MapRef map = ZombieMap()) {
    int tw = 0, th = 0;
    TileSize(*map, tw, th);
    if (MapLayerRef layer = Layer(*map, 2)) mapW = layer->Width * tw, mapH = layer->Height * th;
  }
  // The view is centred on the player and then held inside layer 2 of the map. With a view 800
  // wide on a map of 2000, a player at 100 gives a left edge of 0 and one at 1900 gives 1200, not
  // 1500.
  float left = ImageCentreX(*player) - w / 2, top = ImageCentreY(*player) - h / 2;
  if (left < 0) left = 0;
  if (left > float(mapW - w)) left = float(mapW - w);
  if (top < 0) top = 0;
  if (top > float(mapH - h)) top = float(mapH - h);
  // The margin is added on both sides: 50 turns a view 800 wide into 900.
  return RectsOverlap(int(left - margin), int(top - margin), int(w + 2 * margin), int(h + 2 * margin), int(x), int(y),
                      zombie.FrameWidth(), zombie.FrameHeight())
             ? 1
             : 0;
}

// Collects two kinds of place, hand-placed points and free indoor tiles, and prefers the points.
// The x and y it returns are where the centre of the collision box should go, not the zombie's
// corner. It leaves them untouched when it returns 0.
int TZombie::CalculateGroundZombiePosition(const ZombieRef& zombie, float& x, float& y, int& jitter) {
  MapRef map = ZombieMap();
  if (!zombie || !map) return 0;
  int tw = 0, th = 0;
  MapLayerRef layer = Layer(*map, 2);
  if (!layer || !TileSize(*map, tw, th)) return 0;
  const std::vector<EntityRef> players = ZombiePlayers();
  auto inReach = [](float d) { return d >= MIN_GROUND_DISTANCE_FROM_PLAYER && d <= MAX_GROUND_DISTANCE_FROM_PLAYER; };

  std::vector<MapTileRef> tiles;
  for (int i = 0; i < layer->TileData.Width(); ++i) {
    for (int j = 0; j < layer->TileData.Height(); ++j) {
      // A tile needs an active zone and nothing static on it, and the check below also wants a
      // player in that same zone, so zombies do not rise in rooms nobody is in.
      const MapTileRef& tile = layer->TileData(i, j);
      if (!tile || tile->InsideArea == 0 || tile->StaticEntityOnTop != 0 || !ZoneIsActive(tile->InsideAreaMarker))
        continue;
      bool occupied = false;
      for (const EntityRef& p : players)
        if (p->Zone == tile->InsideAreaMarker) occupied = true;
      if (!occupied) continue;
      float d = 0;
      if (FindClosestPlayerToPosition(float(i * tw), float(j * th), d) && inReach(d)) tiles.push_back(tile);
    }
  }

  // Turns a marker's corner into the centre of this zombie's box, and the caller subtracts the
  // same offset again. With a box at 24 and width 16 the offset is 32: a marker at 300 gives 332,
  // and the zombie stands at 300.
  const float ox = zombie->CollisionBoxX + zombie->CollisionBoxWidth / 2;
  const float oy = zombie->CollisionBoxY + zombie->CollisionBoxHeight / 2;
  std::vector<std::pair<float, float>> points;
  const std::vector<TTurretCircle> turrets = TurretCircles();
  if (const TTypeId* type = &TGroundZombieSpawnPoint::StaticType()) {
    EntityList.ForEachRaw([&](TEntity& e) {
      if (e.Disposed || !e.IsA(*type)) return;
      const float px = e.X + ox, py = e.Y + oy;
      float d = 0;
      if (FindClosestPlayerToPosition(px, py, d) && inReach(d) && !InTurretRadius(px, py, turrets)) points.emplace_back(px, py);
    });
  }

  if (!points.empty()) {
    const auto& p = points[size_t(Rand(0, int(points.size()) - 1))];
    x = p.first, y = p.second;
    // A hand-placed point is meant exactly, so the caller must not shift it. The tile branch
    // leaves jitter as the caller set it.
    jitter = 0;
    return 1;
  }
  if (!tiles.empty()) {
    const MapTileRef& t = tiles[size_t(Rand(0, int(tiles.size()) - 1))];
    x = float(t->X * tw + tw / 2);
    y = float(t->Y * th + th / 2);
    return 1;
  }
  return 0;
}

int TZombie::SpawnFromGround() {
  const int now = MilliSecs();
  if (now < NextGroundSpawnTime) return 0;
  // Passes once in GROUND_SPAWN_CHANCE + 1 calls on average. It stands before the search, so most
  // calls stay cheap.
  if (Rand(0, GROUND_SPAWN_CHANCE) != 0) return 0;
  MapRef map = ZombieMap();
  TGameState* game = ZombieGame();
  if (!map || map->InsideAreaEncapsulated == 0 || !CanSpawn() || !ZombieIsServer() || !game) return 0;

  // A probe finds the place; it is never sent to the clients.
  ZombieRef probe = CreateRandomZombieType(1);
  probe->LayerIndex = 2;
  float x = 0, y = 0;
  int jitter = 1;
  const int found = CalculateGroundZombiePosition(probe, x, y, jitter);
  // Done before the result is looked at, so the probe goes away whether or not a place was found.
  probe->_broadcastDispose = 0;
  probe->Dispose();
  if (!found) return 0;

  // The disposed probe lives on through this pointer and now only measures how far the nearest
  // player is from the chosen place.
  probe->X = x - (probe->CollisionBoxX + probe->CollisionBoxWidth / 2);
  probe->Y = y - (probe->CollisionBoxY + probe->CollisionBoxHeight / 2);
  float nearest = 0;
  probe->FindClosestPlayer(nearest);
  const int nearPlayer = nearest < 300 ? 1 : 0;

  int ceiling = 0;
  if (map->SpawnCeilingZombies == 1 && Rand(0, SPAWN_CEILING_ZOMBIE_CHANCE) == 0) ceiling = 1;
  // On a map without ground zombies the roll above does not matter: everything comes from the
  // ceiling.
  if (map->SpawnGroundZombies == 0) ceiling = 1;

  // An exploder may not climb out of the ground within 300 of a player, but it may still drop from
  // the ceiling there.
  ZombieRef z = CreateRandomZombieType(nearPlayer == 1 && ceiling == 0 ? 1 : 0);
  z->LayerIndex = 2;
  // Worked out afresh from z's own box, because the probe was always a plain zombie and an
  // exploder's box may differ.
  z->X = x - (z->CollisionBoxX + z->CollisionBoxWidth / 2);
  z->Y = y - (z->CollisionBoxY + z->CollisionBoxHeight / 2);
  z->_direction = 3;
  z->_hasBrokenBarricade = 1;
  if (ceiling == 1)
    z->_fallingFromCeiling = 1;
  else
    z->_crawlingUpFromGround = nearPlayer;
  // Moves a tile spawn off the exact tile centre. Up to 11 random shifts of at most 8 each way are
  // tried and the first walkable one is taken; if none fits, the zombie stays where it is.
  if (z->CanMoveTo(z->X, z->Y) == 1 && jitter == 1) {
    for (int i = 0; i < 11; ++i) {
      const float nx = z->X + float(Rnd(-8, 8)), ny = z->Y + float(Rnd(-8, 8));
      if (z->CanMoveTo(nx, ny) == 1) {
        z->X = nx, z->Y = ny;
        break;
      }
    }
  }
  Log("Creating ground zombie at: " + FloatToText(z->X) + "," + FloatToText(z->Y), 3);
  z->CreateOnClients(-1);
  game->OnZombieSpawned(z);
  // Reached only on success, so an attempt that found no place does not start the delay.
  NextGroundSpawnTime =
      SpawnTimeAfter(now, float(Rand(DELAY_BETWEEN_GROUND_SPAWNS_MIN, DELAY_BETWEEN_GROUND_SPAWNS_MAX)), game->_zombieSpawnSpeedCurve);
  return 1;
}

// ---- TZombieZone ----

namespace {
TKindImage& ZoneImage() {
  static TKindImage icon("pak::Bin\\Graphics\\Objects\\Zombie Zone\\Default.ini");
  return icon;
}
}  // namespace

TZombieZone::TZombieZone() {
  UseMarkerImage(*this, ZoneImage());
  _spawnTimer = MilliSecs();
}

int TZombieZone::Render() {
  if (!WorldIsEditor()) return 0;
  TEntity::Render();
  auto g = CurrentGraphics();
  if (!g || !EditorHost().EditorSelected(*this)) return 0;
  const float cx = X + FrameWidth() / 2, cy = Y + FrameHeight() / 2;
  ::SetAlpha(0.25f);
  // A distance of 0 means no limit in SpawnZombies, so it gets no ring.
  if (_minimumDistance != 0) {
    g->SetColor(255, 0, 0);
    g->DrawOval(cx - _minimumDistance / 2.0f, cy - _minimumDistance / 2.0f, float(_minimumDistance),
                float(_minimumDistance));
  }
  if (_maximumDistance != 0) {
    g->SetColor(0, 255, 0);
    g->DrawOval(cx - _maximumDistance / 2.0f, cy - _maximumDistance / 2.0f, float(_maximumDistance),
                float(_maximumDistance));
  }
  // Colour and alpha carry over to whatever is drawn next, so both are put back.
  g->SetColor(255, 255, 255);
  ::SetAlpha(1);
  return 0;
}

int TZombieZone::Save(TStream& s) {
  // Load reads these four numbers in the same order, ahead of the base data; a change to one needs
  // the same change in the other.
  s.WriteInt(_minimumDistance);
  s.WriteInt(_maximumDistance);
  s.WriteInt(_spawnInterval);
  s.WriteInt(_spawnChance);
  return TEntity::Save(s);
}

int TZombieZone::Load(TStream& s) {
  _minimumDistance = s.ReadInt();
  _maximumDistance = s.ReadInt();
  _spawnInterval = s.ReadInt();
  _spawnChance = s.ReadInt();
  TEntity::Load(s);
  // A random first wait of up to one interval keeps zones loaded together from all spawning at
  // once. The max guards against a negative interval from the file.
  _spawnTimer = MilliSecs() + Rand(0, std::max(0, _spawnInterval));
  return 0;
}

// Gives the distances to the nearest and the furthest player, cut to whole numbers. Without
// players min stays 999999, max stays -999999 and anyPlayer is 0, so callers have to look at
// anyPlayer.
int TZombieZone::DistanceFromPlayer(int& min, int& max, int& anyPlayer, int& sameZone) {
  min = 999999, max = -999999, anyPlayer = 0, sameZone = 0;
  for (const EntityRef& p : ZombiePlayers()) {
    const int d = int(std::hypot(p->X - X, p->Y - Y));
    min = std::min(min, d);
    max = std::max(max, d);
    anyPlayer = 1;
    if (Zone && Zone == p->Zone) sameZone = 1;
  }
  return 0;
}

int TZombieZone::Spawn() {
  if (!ZombieIsServer() || !TZombie::CanSpawn()) return 0;
  const int now = MilliSecs();
  if (now <= _spawnTimer) return 0;
  // A chance of 0 always passes; 4 passes one time in five.
  if (Rand(0, _spawnChance) != 0) return 0;
  // A zone marker outside any area may spawn; one inside an area waits until that area is active.
  if (Zone && Zone->ZoneActive != 1) return 0;
  TGameState* game = ZombieGame();
  if (!game) return 0;
  TZombie::SpawnRandom(int(X), int(Y), LayerIndex, CollisionBoxWidth, CollisionBoxHeight);
  // Kept within an hour either way before it becomes an int: the curve is a script's.
  const int interval =
      int(std::clamp(float(_spawnInterval) - (game->_difficultyCurve * _spawnInterval - _spawnInterval), -3.6e6f, 3.6e6f));
  _spawnTimer = SpawnTimeAfter(now, float(interval + Rand(0, int(INTERVAL_RAND_MAX))), game->_zombieSpawnSpeedCurve);
  return 1;
}

int TZombieZone::SpawnZombies() {
  std::vector<std::shared_ptr<TZombieZone>> zones;
  EntityList.ForEach([&](const EntityRef& e) {
    if (auto z = std::dynamic_pointer_cast<TZombieZone>(e)) zones.push_back(z);
    return true;
  });
  if (zones.empty()) return 0;
  float f = SAME_ZONE_RANGE_MULTIPLIER;
  std::vector<std::shared_ptr<TZombieZone>> candidates;
  // If no zone fits, the upper limit is loosened by half of _maximumDistance per sweep, so a
  // maximum of 400 gains 200 each time. The minimum is never loosened, and the first sweep with a
  // match ends the search.
  for (int sweep = 0; sweep < 10 && candidates.empty(); ++sweep, f += 0.5f) {
    for (const auto& zone : zones) {
      int min = 0, max = 0, any = 0, same = 0;
      zone->DistanceFromPlayer(min, max, any, same);
      // The minimum is held against the nearest player and the maximum against the furthest, so
      // with several players all of them must be within reach.
      if ((min >= zone->_minimumDistance || zone->_minimumDistance == 0) &&
          (max <= zone->_maximumDistance * f || zone->_maximumDistance == 0) && min < TZombie::MAX_SPAWN_DISTANCE &&
          any == 1)
        candidates.push_back(zone);
    }
  }
  if (candidates.empty()) return 0;
  // The chosen zone still applies its own timer, chance and cap, so the 1 returned here means a
  // zone was picked, not that a zombie appeared.
  candidates[size_t(Rand(0, int(candidates.size()) - 1))]->Spawn();
  return 1;
}

// ---- TSingleZombieSpawnPoint ----

TSingleZombieSpawnPoint::TSingleZombieSpawnPoint() {
  static TKindImage icon("pak::Bin\\Graphics\\Objects\\Zombie Zone\\single.ini");
  UseMarkerImage(*this, icon);
  MarkerFlags(*this);
}

int TSingleZombieSpawnPoint::Render() { return WorldIsEditor() ? TEntity::Render() : 0; }

// Works once: when the nearest player is between the two radii, it spawns a zombie and removes
// itself.
int TSingleZombieSpawnPoint::Update() {
  if (!ZombieIsServer()) return 0;
  auto self = shared_from_this();
  EntityRef nearest;
  float distance = 0;
  for (const EntityRef& p : ZombiePlayers()) {
    const float d = CentreDistance(*this, *p);
    if (!nearest || d < distance) nearest = p, distance = d;
  }
  if (!nearest || distance < MinSpawnRadius || distance > MaxSpawnRadius) return 0;
  // Uses a fixed 30 and not the match's maximum. At that count the zombie furthest from the
  // players makes room; if all are too close, the point stays and tries again on a later update.
  if (TZombie::CountZombies() >= 30) {
    ZombieRef room = TZombie::FindFurthestOffScreenZombieFromPlayers();
    if (!room) return 0;
    room->Dispose();
  }
  TZombie::SpawnRandom(int(X), int(Y), LayerIndex, CollisionBoxWidth, CollisionBoxHeight);
  Dispose();
  return 0;
}

// ---- TGroundZombieSpawnPoint ----

TGroundZombieSpawnPoint::TGroundZombieSpawnPoint() {
  static TKindImage icon("pak::Bin\\Graphics\\Objects\\Zombie Zone\\default.ini");
  UseMarkerImage(*this, icon);
  MarkerFlags(*this);
  // The point does nothing by itself: CalculateGroundZombiePosition finds it by its type and reads
  // its position.
  Enabled = 0;
}

int TGroundZombieSpawnPoint::Render() { return WorldIsEditor() ? TEntity::Render() : 0; }
