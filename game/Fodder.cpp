/*
 * Runs a pool of zombies that are parked and reused instead of destroyed. On the server
 * SpawnFodderZombies makes one while the pool is below the game state's cap and otherwise picks a
 * parked or far-off one, and CalculateFodderZombiePosition finds it a tile. Parking and revival
 * travel as world events, which RecieveWorldEvent turns into Despawn and Respawn. Clients learn of
 * a relocation through _movedThisFrame in the snapshots, so the position has to be set before the
 * respawn event goes out.
 */
#include "game/Fodder.h"

#include <algorithm>
#include <cmath>

#include "game/Player.h"
#include "game/ZombieLinks.h"
#include "core/Log.h"
#include "net/NetHost.h"
#include "net/NetworkClient.h"
#include "net/WorldSnapshot.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "game/GameState.h"
#include "world/AreaMarkers.h"
#include "world/KindImage.h"
#include "world/Map.h"
#include "world/MapFunctions.h"
#include "world/WorldHost.h"

RF_REGISTER(TFodderZombieSnapshot) {
  t.Field("_movedThisFrame", &TFodderZombieSnapshot::_movedThisFrame).Meta("Bits", "1");
  t.Field("_attacking", &TFodderZombieSnapshot::_attacking).Meta("Bits", "1");
  t.Field("_isSpawned", &TFodderZombieSnapshot::_isSpawned).Meta("Bits", "1");
}

RF_REGISTER(TFodderZombie) {
  t.Field("_isSpawned", &TFodderZombie::_isSpawned);
  t.Field("_despawnTimer", &TFodderZombie::_despawnTimer);
  t.Field("_movedThisFrame", &TFodderZombie::_movedThisFrame);
  t.Field("_attacking", &TFodderZombie::_attacking);
  t.Field("_localDespawned", &TFodderZombie::_localDespawned);
}

RF_REGISTER(TNoFodderZombieZone) {
  t.Field("EditorEnabled", &TNoFodderZombieZone::EditorEnabled);
  t.Field("EditorName", &TNoFodderZombieZone::EditorName);
}

namespace {

struct TFodderMedia {
  bool loaded = false;
  ImageRef image, gibs;
};
TFodderMedia& FodderMedia() {
  static TFodderMedia media;
  return media;
}

// Runs during static initialisation and adds a resetter to the shared list. When that resetter
// runs, the pool lets go of its zombies and the next Constructed loads the pictures again.
const bool registered = [] {
  ZombieListResetters().push_back([] {
    FodderZombieList().clear();
    FodderMedia() = TFodderMedia{};
  });
  return true;
}();

}  // namespace

std::vector<FodderZombieRef>& FodderZombieList() {
  static std::vector<FodderZombieRef> list;
  return list;
}

void TFodderZombie::ApplyDifficulty() {
  START_HEALTH = 10;
  if (TGameState* game = ZombieGame()) {
    const float s = game->_difficultyCurveSpeed;
    _lurchSpeed = LURCH_SPEED + float(Rnd(-(LURCH_SPEED_RANDOM * s) / 2, LURCH_SPEED_RANDOM * s));
    // The boost is added before the scaling and the cap, so a fast zombie also stays within
    // LURCH_SPEED_MAX.
    if (Rand(0, 10) == 0) _lurchSpeed += FAST_ZOMBIE_BOOST;
    _lurchSpeed = std::min(_lurchSpeed * s, LURCH_SPEED_MAX);
    _maxHealth = 10 * game->_difficultyCurveHealth;
  } else {
    _lurchSpeed = TZombie::LURCH_SPEED + float(Rnd(0, TZombie::LURCH_SPEED_RANDOM));
    _maxHealth = 10;
  }
  // Respawn refills from _maxHealth and does not roll again by itself. A health curve of 1.5 gives
  // 15 here.
  _health = _maxHealth;
}

// The pool entry needs shared_from_this, so the zombie must already be owned by a shared pointer
// when this runs; a constructor could not do it.
void TFodderZombie::Constructed() {
  TZombie::Constructed();
  TFodderMedia& m = FodderMedia();
  // The flag is set before loading, so a missing picture is tried once and not again for every new
  // zombie.
  if (!m.loaded) {
    m.loaded = true;
    m.image = LoadINIImage("pak::Bin\\Graphics\\Objects\\Enemies\\Fodder\\Zombie.ini");
    m.gibs = LoadINIImage("pak::Bin\\Graphics\\Objects\\Enemies\\Fodder\\Gibs.ini");
    if (m.gibs && m.gibs->_image) m.gibs->_image->MidHandle();
  }
  if (m.image) Image = m.image;
  if (m.gibs) _gibsImage = m.gibs;
  SLASH_INTERVAL = 600;
  SLASH_DAMAGE = 2.0f;
  _killScore = 10, _hitScore = 1, _decapitateScore = 2, _igniteScore = 2;
  _hasBrokenBarricade = 1;
  _disposeOnNoPath = 0;
  max_coins = 40, min_coins = 10;
  FodderZombieList().push_back(std::static_pointer_cast<TFodderZombie>(shared_from_this()));
}

// A parked zombie stays as it is. For one in play the server sends the despawn event, except while
// a map is loading, when nothing happens; a client parks its own copy at once.
int TFodderZombie::Dispose() {
  if (_isSpawned == 0) {
    // One that never came into play (made by name) has no place in the pool to keep.
    if (_localDespawned == 0 && _despawnTimer == 0) return RealDispose();
    return 0;
  }
  if (ZombieIsServer()) {
    TGameState* game = ZombieGame();
    if (!game || game->_loadingMap == 0) InvokeDespawn();
  } else {
    Despawn();
  }
  return 0;
}

// The erase gives up the pool's reference while this method is still running, so the caller has to
// hold one of its own, as SpawnFodderZombies does with z.
int TFodderZombie::RealDispose() {
  auto& list = FodderZombieList();
  list.erase(std::remove_if(list.begin(), list.end(), [&](const FodderZombieRef& z) { return z.get() == this; }),
             list.end());
  return TZombie::Dispose();
}

// Changes nothing on the zombie directly; Despawn runs where RecieveWorldEvent gets this ID.
int TFodderZombie::InvokeDespawn() {
  TWorldEvent::Create(WORLD_EVENT_ID_DESPAWN, std::static_pointer_cast<TNetworkEntity>(shared_from_this()))
      ->ProcessAndSend();
  return 0;
}

int TFodderZombie::InvokeRespawn() {
  TWorldEvent::Create(WORLD_EVENT_ID_RESPAWN, std::static_pointer_cast<TNetworkEntity>(shared_from_this()))
      ->ProcessAndSend();
  return 0;
}

// Starts the wait before reuse: parked at 10000, the zombie is due once the clock passes 10500.
// _localDespawned keeps it hidden in Update until Respawn clears it, whatever _isSpawned says
// meanwhile.
int TFodderZombie::Despawn() {
  Visible = 0;
  _isSpawned = 0;
  _dead = 1;
  _localDespawned = 1;
  _despawnTimer = MilliSecs() + DELAY_BEFORE_RECYCLE;
  return 0;
}

int TFodderZombie::Respawn() {
  Visible = 1;
  _isSpawned = 1;
  _dead = 0;
  _decapitated = 0;
  // A recycled zombie is a new one: no fire, ice or ricochet kill of the
  // last one carries over.
  _ignited = 0;
  _ignitedWeapon.reset();
  _ignitePredicted = 0;
  _frozen = 0;
  _frozenWeapon.reset();
  _playedUnfreezeSound = 0;
  _rirochetKillEventFired = 0;
  _killPredicted = 0;
  _decapPredicted = 0;
  _localDespawned = 0;
  _health = _maxHealth;
  _underOutsideContol = 0;
  _spawnedCoins = 0;
  _onZombieKilledTriggered = 0;
  _hasBeenOnScreen = 0;
  Animation.reset();
  AnimationImportant = 0;
  Frame = 0;
  // The clamp keeps the table index within 0 to 7; a negative direction cast to size_t would
  // become a huge index.
  PlayAnimation(_walkAnimations[size_t(std::clamp(_direction, 0, 7))], 0);
  return 0;
}

// The base class gets the event as well, including the two handled here.
int TFodderZombie::RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) {
  if (!event || Disposed) return 0;
  if (event->ID == WORLD_EVENT_ID_DESPAWN) Despawn();
  if (event->ID == WORLD_EVENT_ID_RESPAWN) Respawn();
  return TZombie::RecieveWorldEvent(event);
}

// Ends the relocation mark set by SpawnFodderZombies, so that later snapshots do not make clients
// jump again.
int TFodderZombie::SnapshotSent() {
  _movedThisFrame = 0;
  return 0;
}

// Load reads these four bytes in the same order before the base record, so a change here needs the
// same change there.
int TFodderZombie::Save(TStream& s) {
  s.WriteByte(_isSpawned);
  s.WriteByte(_dead);
  s.WriteByte(_decapitated);
  s.WriteByte(_ignited);
  return TZombie::Save(s);
}

int TFodderZombie::Load(TStream& s) {
  _isSpawned = s.ReadByte();
  _dead = s.ReadByte();
  _decapitated = s.ReadByte();
  _ignited = s.ReadByte();
  return TZombie::Load(s);
}

int TFodderZombie::Update() {
  // Both switches must be set before TZombie::Update, which runs for parked zombies too.
  _dontUpdateZombie = DoNotUpdatePaths = _isSpawned == 0 ? 1 : 0;
  Visible = _isSpawned;
  TZombie::Update();
  if (_localDespawned == 1) Visible = 0;
  if (!ZombieIsServer()) {
    auto prev = GetEntitySnapshot(this, NetHost().PrevSnapshot());
    auto next = GetEntitySnapshot(this, NetHost().NextSnapshot());
    auto p = std::dynamic_pointer_cast<TFodderZombieSnapshot>(prev);
    auto n = std::dynamic_pointer_cast<TFodderZombieSnapshot>(next);
    // Old and current position both take the newer snapshot's value, so the zombie is not drawn
    // sliding across the map. A move from x 100 to 400 shows at 400 at once.
    if (p && n && (p->_movedThisFrame == 1 || n->_movedThisFrame == 1)) {
      // A recycled zombie jumps; it shows again once the snapshots say it is spawned.
      _oldX = X = n->X;
      _oldY = Y = n->Y;
      _isSpawned = 0;
    }
  }
  return 0;
}

// The server alone works out _attacking. Below 65 it starts and beyond 85 it stops; in between the
// last choice holds, so at 70 an attacker goes on and an idle zombie stays idle. The gap prevents
// flickering at a single limit.
int TFodderZombie::UpdateAI() {
  const int now = MilliSecs();
  if (ZombieIsServer()) {
    float d = 0;
    FindClosestPlayerToPosition(X + CollisionBoxX + CollisionBoxWidth / 2.0f,
                                Y + CollisionBoxY + CollisionBoxHeight / 2.0f, d);
    if (d < ATTACK_DISTANCE_FROM_PLAYER) {
      _attacking = 1;
    } else if (d > IDLE_DISTANCE_FROM_PLAYER) {
      _attacking = 0;
      ClearPath();
      CancelMoveTo();
    }
  }
  if (_attacking == 1) return TZombie::UpdateAI();
  // A headless or burning zombie staggers up to 128 pixels each way at most every 300 ms. Here
  // _lurchTimer holds the time of the last step, while in the calm branch below it holds the time
  // of the next.
  if (_decapitated == 1 || _ignited == 1) {
    if (now - _lurchTimer > 300) {
      RequestMoveTo(X + Rand(-128, 128), Y + Rand(-128, 128), 0.8f);
      _lurchTimer = now;
    }
  } else {
    if (now > _turnAroundTimer) {
      _direction = RndDir4();
      _turnAroundTimer = now + Rand(MIN_TURN_AROUND_INTERVAL, MAX_TURN_AROUND_INTERVAL);
    }
    if (now > _lurchTimer) {
      RequestMoveTo(X + Rand(-LURCH_RADIUS, LURCH_RADIUS), Y + Rand(-LURCH_RADIUS, LURCH_RADIUS), _lurchSpeed);
      _lurchTimer = now + Rand(MIN_LURCH_INTERVAL, MAX_LURCH_INTERVAL);
    }
  }
  // An idle zombie still strikes, though it does not chase.
  SlashClosestTarget();
  return 0;
}

// Collects every tile that passes all tests and picks one at random. On success x and y are the
// tile's centre in pixels; on 0 they are left untouched.
int TFodderZombie::CalculateFodderZombiePosition(const ZombieRef& zombie, float& x, float& y) {
  MapRef map = ZombieMap();
  if (!zombie || !ZombieGame() || !map || !map->Tileset || map->Layers.size() < 3) return 0;
  const int tw = map->Tileset->Width, th = map->Tileset->Height;
  if (tw <= 0 || th <= 0) return 0;
  const MapLayerRef& layer = map->Layers[2];
  // Offset from the entity's position to the middle of its collision box. With a box at 4 that is
  // 24 wide it is 16, so a tile centre of 336 puts the entity at 320.
  const float ox = zombie->CollisionBoxX + zombie->CollisionBoxWidth / 2.0f;
  const float oy = zombie->CollisionBoxY + zombie->CollisionBoxHeight / 2.0f;
  std::vector<MapTileRef> tiles;
  const std::vector<TTurretCircle> turrets = TurretCircles();
  for (int i = 0; i < layer->TileData.Width(); ++i) {
    for (int j = 0; j < layer->TileData.Height(); ++j) {
      const MapTileRef& t = layer->TileData(i, j);
      if (!t || t->InsideArea == 0 || t->NoFodder != 0 || t->StaticEntityOnTop != 0 || !t->InsideAreaMarker ||
          t->InsideAreaMarker->ZoneActive != 1)
        continue;
      float d = 0;
      EntityRef p = FindClosestPlayerToPosition(float(i * tw), float(j * th), d);
      if (!p || d > MAX_DISTANCE_FROM_PLAYER) continue;
      const float cx = float(i * tw + tw / 2), cy = float(j * th + th / 2);
      const float zx = cx - ox, zy = cy - oy;
      float margin = 16;
      // The off-screen margin grows with the closest player's ping: 16 pixels up to a ping of 75,
      // 32 at 150. A slower connection thus needs a tile further out of view.
      if (const auto* player = dynamic_cast<const TPlayer*>(p.get()))
        if (NetworkClientRef client = player->Client()) margin = 16 * std::max(1.0f, client->_ping / 75);
      if (ZombieOnPlayerScreen(p, *zombie, zx, zy, margin)) continue;
      if (InTurretRadius(cx, cy, turrets)) continue;
      bool crowded = false;
      // Parked zombies count as neighbours too, since they stay in the list. The zombie being
      // placed is skipped, or its own old spot would rule out tiles.
      for (const FodderZombieRef& other : FodderZombieList())
        if (other.get() != zombie.get() && std::hypot(other->X - zx, other->Y - zy) < DISTANCE_FROM_EACH_OTHER)
          crowded = true;
      if (!crowded) tiles.push_back(t);
    }
  }
  if (tiles.empty()) return 0;
  const MapTileRef& t = tiles[size_t(Rand(0, int(tiles.size()) - 1))];
  x = float(t->X * tw + tw / 2);
  y = float(t->Y * th + th / 2);
  return 1;
}

// Handles at most one zombie per call and returns 1 when it was placed.
int TFodderZombie::SpawnFodderZombies() {
  TGameState* game = ZombieGame();
  MapRef map = ZombieMap();
  if (!game || !map || map->InsideAreaEncapsulated == 0 || game->_gameModeChanged != 0 || !ZombieIsServer()) return 0;
  const int now = MilliSecs();
  FodderZombieRef z;
  bool fresh = false;
  // The list includes parked zombies, so the cap limits all that exist: with a cap of 20 and 3 of
  // 20 parked, one is reused and none is made.
  if (int(FodderZombieList().size()) < game->_maximumFodderZombies) {
    z = NewObject<TFodderZombie>();
    z->_isSpawned = 1;
    z->LayerIndex = 2;
    fresh = true;
  } else {
    const std::vector<TTurretCircle> turrets = TurretCircles();
    for (const FodderZombieRef& f : FodderZombieList()) {
      float d = 0;
      f->FindClosestPlayer(d);
      // A zombie still in play is taken as well when it is 305 or more away. New tiles lie within
      // 245, so one just placed is not due at once. The loop has no break, so the last match wins.
      const bool due = d >= DISPOSE_DISTANCE_FROM_PLAYER || (f->_isSpawned == 0 && now > f->_despawnTimer);
      if (due && !InTurretRadius(f->X + f->CollisionBoxX + f->CollisionBoxWidth / 2.0f,
                                 f->Y + f->CollisionBoxY + f->CollisionBoxHeight / 2.0f, turrets))
        z = f;
    }
    if (!z) return 0;
  }
  float x = 0, y = 0;
  if (!CalculateFodderZombiePosition(z, x, y)) {
    // Clients have not been told of this zombie yet, so its removal is not broadcast. Dispose
    // would not remove it, because _isSpawned is already 1.
    if (fresh) {
      z->_broadcastDispose = 0;
      z->RealDispose();
    }
    return 0;
  }
  // Turns the wanted centre of the collision box back into the entity's position.
  z->X = x - (z->CollisionBoxX + z->CollisionBoxWidth / 2.0f);
  z->Y = y - (z->CollisionBoxY + z->CollisionBoxHeight / 2.0f);
  z->_direction = RndDir4();
  z->_movedThisFrame = 1;
  // Tries up to 11 random shifts of at most 8 pixels each way to break up the tile grid. If none
  // is free, the tile's centre stays.
  if (z->CanMoveTo(z->X, z->Y) == 1) {
    for (int i = 0; i < 11; ++i) {
      const float nx = z->X + float(Rnd(-8, 8)), ny = z->Y + float(Rnd(-8, 8));
      if (z->CanMoveTo(nx, ny) == 1) {
        z->X = nx, z->Y = ny;
        break;
      }
    }
  }
  // Clients must have the entity before the respawn event names it, so creation comes first.
  if (fresh) {
    Log("Creating fodder zombie at: " + FloatToText(z->X) + "," + FloatToText(z->Y), 3);
    z->CreateOnClients(-1);
  }
  z->InvokeRespawn();
  return 1;
}

// The icon is static and shared by all zones, and its size becomes the collision box.
TNoFodderZombieZone::TNoFodderZombieZone() {
  static TKindImage icon("pak::Bin\\Graphics\\Objects\\Zombie Zone\\NoFodderZombieZone.ini");
  Image = icon.Get();
  CollisionBoxWidth = ImageWidth(Image.get());
  CollisionBoxHeight = ImageHeight(Image.get());
  ZoneSeperator = 0;
  BlockZombieSpawns = 0;
  BlockFodderSpawns = 1;
  Enabled = 0;
  Anchored = 1;
}

// Shown in the editor alone; in play the zone is invisible.
int TNoFodderZombieZone::Render() { return WorldIsEditor() ? TEntity::Render() : 0; }
