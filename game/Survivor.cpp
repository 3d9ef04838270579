/*
 * Runs survivors that follow a player to a safe zone, can be hurt and killed on the way, and come
 * back after a delay. The server decides: its Invoke methods create world events,
 * RecieveWorldEvent turns them into Damage, Kill, Respawn, Safe or LostPlayer, and those methods
 * change score and health on the server but show blood, notices and sounds on clients. Update ties
 * it together: respawn wait, choice of the followed player, movement, then animation. Living and
 * dead survivors stay in the shared SurvivorList until they are disposed or the list is reset.
 */
#include "game/Survivor.h"

#include <algorithm>
#include <cmath>

#include "game/MapObjectRules.h"
#include "game/Player.h"
#include "game/Zombie.h"
#include "game/ZombieLinks.h"
#include "core/BitmapFont.h"
#include "core/Engine.h"
#include "core/GraphicsSetup.h"
#include "core/Log.h"
#include "net/NetHost.h"
#include "net/NetworkClient.h"
#include "net/WorldSnapshot.h"
#include "platform/Clock.h"
#include "platform/Graphics.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "game/GameState.h"
#include "game/HUD.h"
#include "world/Camera.h"
#include "world/Collision.h"
#include "world/Decal.h"
#include "world/EntityList.h"
#include "world/Gib.h"
#include "world/KindImage.h"
#include "world/Map.h"
#include "world/MapFunctions.h"
#include "world/ScoreNotice.h"
#include "world/WorldHost.h"

RF_REGISTER(TSurvivorSnapshot) {
  t.Field("X", &TSurvivorSnapshot::X).Meta("Bits", "32");
  t.Field("Y", &TSurvivorSnapshot::Y).Meta("Bits", "32");
  // Direction codes run from 0 to 7 and fit in 4 bits. They must not be interpolated: halfway
  // between 0 (n) and 3 (s) would come out as 1 (ne).
  t.Field("_direction", &TSurvivorSnapshot::_direction).Meta("Bits", "4").Meta("DoNotInterpolate", "1");
  t.Field("_dead", &TSurvivorSnapshot::_dead).Meta("DoNotInterpolate", "1");
  t.Field("_health", &TSurvivorSnapshot::_health);
  t.Field("_name", &TSurvivorSnapshot::_name).Meta("DoNotInterpolate", "1");
}

RF_REGISTER(TSurvivor) {
  t.Field("_name", &TSurvivor::_name);
  t.Field("_followingPlayer", &TSurvivor::_followingPlayer);
  t.Field("_followingPlayerObject", &TSurvivor::_followingPlayerObject);
  t.Field("_radiusAlpha", &TSurvivor::_radiusAlpha);
  t.Field("_inLOS", &TSurvivor::_inLOS);
  t.Field("_direction", &TSurvivor::_direction);
  t.Field("_health", &TSurvivor::_health);
  t.Field("_maxHealth", &TSurvivor::_maxHealth);
  t.Field("_dead", &TSurvivor::_dead);
  t.Field("_startX", &TSurvivor::_startX);
  t.Field("_startY", &TSurvivor::_startY);
}

RF_REGISTER(TSurvivorSafeZone) {
  t.Field("EditorEnabled", &TSurvivorSafeZone::EditorEnabled);
  t.Field("EditorName", &TSurvivorSafeZone::EditorName);
}

namespace {

// The position in this table is the direction code, so _direction picks the matching entry of
// _walkAnimations and _hurtAnimations. Reordering it would make survivors face the wrong way.
const char* const DIRECTION_SUFFIX[8] = {"n", "ne", "nw", "s", "se", "sw", "e", "w"};
constexpr const char* BASE = "pak::Bin\\Graphics\\Objects\\NPC\\Survivor\\";

struct TSurvivorMedia {
  bool Loaded = false;
  ImageRef Image, Gibs, Blood, Splat, Puff;
  SoundRef Die;
};
TSurvivorMedia& SurvivorMedia() {
  static TSurvivorMedia m;
  return m;
}

const bool registered = [] {
  // Assigning a fresh TSurvivorMedia also sets Loaded back to false, so the next survivor
  // constructed loads the images again.
  ZombieListResetters().push_back([] {
    SurvivorList().clear();
    SurvivorMedia() = TSurvivorMedia{};
  });
  return true;
}();

// Puts the handle in the middle, so effect images are placed by their centre. The survivor's own
// image is loaded without this, which is why its centre is computed as X plus half the frame
// width.
ImageRef MidHandled(const std::string& location) {
  ImageRef image = LoadINIImage(location);
  if (image && image->_image) image->_image->MidHandle();
  return image;
}

const TSurvivorMedia& LoadSurvivorMedia() {
  TSurvivorMedia& m = SurvivorMedia();
  if (m.Loaded) return m;
  // Set before loading, so the files are tried once per reset; an image that fails stays null, and
  // Kill and Safe test for that before using the gibs and the puff.
  m.Loaded = true;
  const std::string base = BASE;
  m.Image = LoadINIImage(base + "Survivor.ini");
  m.Gibs = MidHandled(base + "gibs.ini");
  m.Blood = MidHandled(base + "blood.ini");
  m.Splat = MidHandled(base + "splat.ini");
  m.Puff = MidHandled(base + "Puff.ini");
  m.Die = LoadSound("pak::Bin\\Audio\\SFX\\Objects\\NPC\\Survivor\\die.wav");
  return m;
}

float CollisionCentreX(const TEntity& e) { return e.X + e.CollisionBoxX + e.CollisionBoxWidth / 2.0f; }
float CollisionCentreY(const TEntity& e) { return e.Y + e.CollisionBoxY + e.CollisionBoxHeight / 2.0f; }

// Each survivor floats its score over its head.
void SurvivorNotice(const TEntity& s, int amount) {
  CreateScoreNotice(0, amount, int(s.X + s.BoundingBoxX + s.BoundingBoxWidth / 2), int(s.Y + s.BoundingBoxY),
                    s.LayerIndex + 1, nullptr, "", 0, 0);
}

// Score changes on the server through this function, while clients show the same amount through
// SurvivorNotice. Without a game state nothing is counted.
void ChangeScore(int amount) {
  if (TGameState* game = ZombieGame()) AddScore(*game, amount);
}

}  // namespace

// The list shares ownership, so a survivor lives at least until Dispose or the resetter takes it
// out. The static inside the function exists from the first call on, whatever the order in which
// globals are set up.
std::vector<SurvivorRef>& SurvivorList() {
  static std::vector<SurvivorRef> list;
  return list;
}

const std::vector<std::string>& SurvivorNames() {
  // Single names and titles (some twice, as people share them) and full names.
  static const std::vector<std::string> names = {
      "Gary", "Barbara", "Doris", "Colin", "Maud", "Gary", "The Vicar", "Nurse Ada", "Ivor", "Barbara",
      "Old Tom", "Edna", "Percy", "Mavis", "Cyril", "The Postman", "Dot", "Reg", "Sister Agnes", "Norm",
      "Vera", "Dr. Pike", "Stan", "Hilda", "Gus", "The Milkman", "Ruth", "Wilf", "Constable Bray", "Irene",
      "Dot", "Frank Mulberry", "Agatha Crane", "Desmond Holt", "Winifred Stokes", "Albert Penrose",
      "Lorna Fitch", "Herbert Quill", "Marjorie Dunn", "Clifford Ashby", "Peggy Lowe", "Rupert Vane",
      "Gwen Tillman", "Harold Bishop", "Enid Marsh", "Bernard Crisp", "Olive Hatch", "Leonard Pryce",
      "Muriel Sands", "Walter Greaves", "Sybil Thorne", "Duncan Reeve", "Florence Kemp", "Arthur Lyle",
      "Beryl Cotton", "Ernest Gale"};
  return names;
}

// ---- survivor ----

TSurvivor::TSurvivor() {
  const int now = MilliSecs();
  EditorEnabled = 1;
  EditorName = "Survivor";
  const auto& names = SurvivorNames();
  _name = names[size_t(Rand(0, int(names.size()) - 1))];
  _directionChangeTimer = now;
  // This timer is a moment in the future until which the survivor is held up, so now means not
  // held up. _respawnTimer, by contrast, stores when the wait began.
  _hitStopMovementTimer = now;
  _respawnTimer = now;
  InteractDescription = "Ask To Follow?";
  InteractPrice = 0;
  InteractDelay = 3000;
  InteractRadius = 32;
  InteractInterval = 3000;
  IntervalPrefix = "Convincing";
  Collision = 0;
  IsSolid = 1;
  RenderOnAllLayers = 1;
}

// Does the setup that the constructor cannot do: shared_from_this works only once a shared pointer
// owns the object, and SurvivorList needs one. A missing image leaves all animations null.
void TSurvivor::Constructed() {
  TInteractiveEntity::Constructed();
  const TSurvivorMedia& m = LoadSurvivorMedia();
  Image = m.Image;
  for (int d = 0; d < 8; ++d) {
    _walkAnimations[size_t(d)] = Image ? Image->FindAnimation(std::string("walk_") + DIRECTION_SUFFIX[d]) : nullptr;
    _hurtAnimations[size_t(d)] = Image ? Image->FindAnimation(std::string("hurt_") + DIRECTION_SUFFIX[d]) : nullptr;
  }
  const int w = FrameWidth(), h = FrameHeight();
  // Collision covers just the feet, 12 by 8 at the bottom middle: a frame of 48 by 48 gives a box
  // at 18, 40. The bounding box covers the whole frame and is used to place blood, gibs and
  // notices.
  CollisionBoxX = w / 2 - 6, CollisionBoxY = h - 8, CollisionBoxWidth = 12, CollisionBoxHeight = 8;
  BoundingBoxX = 0, BoundingBoxY = 0, BoundingBoxWidth = w, BoundingBoxHeight = h;
  SurvivorList().push_back(std::static_pointer_cast<TSurvivor>(shared_from_this()));
}

int TSurvivor::Save(TStream& stream) { return TInteractiveEntity::Save(stream); }

int TSurvivor::Load(TStream& stream) {
  const int result = TInteractiveEntity::Load(stream);
  const int w = FrameWidth(), h = FrameHeight();
  // The boxes are set again because the base Load may have read others from the record. In the
  // editor the whole frame is the collision box, in the game only the feet.
  if (!WorldIsEditor()) {
    CollisionBoxX = w / 2 - 6, CollisionBoxY = h - 8, CollisionBoxWidth = 12, CollisionBoxHeight = 8;
  } else {
    CollisionBoxX = 0, CollisionBoxY = 0, CollisionBoxWidth = w, CollisionBoxHeight = h;
  }
  // The map position becomes the place to respawn. _startKnown keeps Update from replacing it with
  // wherever the survivor stands by then.
  _startX = X, _startY = Y;
  _startKnown = 1;
  return result;
}

int TSurvivor::Dispose() {
  // The list may hold the last reference, so erasing the entry could destroy this object before
  // the base Dispose has run.
  auto self = shared_from_this();
  auto& list = SurvivorList();
  list.erase(std::remove_if(list.begin(), list.end(), [&](const SurvivorRef& s) { return s.get() == this; }),
             list.end());
  return TNetworkEntity::Dispose();
}

// ---- events ----

int TSurvivor::InvokeDamage(float amount) {
  if (!NetIsServer() || _dead == 1) return 0;
  auto e = TWorldEvent::Create(WORLD_EVENT_ID_DAMAGE, std::static_pointer_cast<TNetworkEntity>(shared_from_this()));
  e->Stream->WriteFloat(amount);
  e->ProcessAndSend();
  return 0;
}

int TSurvivor::InvokeKill() {
  if (!NetIsServer() || _dead == 1) return 0;
  TWorldEvent::Create(WORLD_EVENT_ID_KILL, std::static_pointer_cast<TNetworkEntity>(shared_from_this()))
      ->ProcessAndSend();
  return 0;
}

int TSurvivor::InvokeRespawn() {
  if (!NetIsServer()) return 0;
  auto e = TWorldEvent::Create(WORLD_EVENT_ID_RESPAWN, std::static_pointer_cast<TNetworkEntity>(shared_from_this()));
  // The start position travels with the event, x before y, and RecieveWorldEvent has to read it in
  // the same order. Clients therefore need not know _startX and _startY.
  e->Stream->WriteFloat(_startX);
  e->Stream->WriteFloat(_startY);
  e->ProcessAndSend();
  return 0;
}

int TSurvivor::InvokeSafe() {
  if (!NetIsServer()) return 0;
  TWorldEvent::Create(WORLD_EVENT_ID_SAFE, std::static_pointer_cast<TNetworkEntity>(shared_from_this()))
      ->ProcessAndSend();
  return 0;
}

int TSurvivor::InvokeLostPlayer() {
  // A client sees positions that are a snapshot old: only the server decides.
  if (!NetIsServer()) return 0;
  TWorldEvent::Create(WORLD_EVENT_ID_LOST_PLAYER, std::static_pointer_cast<TNetworkEntity>(shared_from_this()))
      ->ProcessAndSend();
  return 0;
}

// Handles the five survivor events and passes other ids to the base class, which deals with
// interaction. The extra reference keeps the object alive while Safe disposes it.
int TSurvivor::RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) {
  if (!event || Disposed) return 0;
  auto self = shared_from_this();
  const int id = event->ID;
  if (id != WORLD_EVENT_ID_LOST_PLAYER && id != WORLD_EVENT_ID_DAMAGE && id != WORLD_EVENT_ID_KILL &&
      id != WORLD_EVENT_ID_RESPAWN && id != WORLD_EVENT_ID_SAFE)
    return TInteractiveEntity::RecieveWorldEvent(event);
  // Every one of these is the server's decision.
  if (ServerIgnores(*event)) return 0;
  TStream& s = *event->Stream;
  // The stream may stand at its end after writing or an earlier read, so it is rewound before the
  // payload is taken out.
  s.Seek(0);
  try {
    switch (id) {
      case WORLD_EVENT_ID_LOST_PLAYER: LostPlayer(); break;
      case WORLD_EVENT_ID_DAMAGE: Damage(SafeDamage(s.ReadFloat())); break;
      case WORLD_EVENT_ID_KILL: Kill(); break;
      case WORLD_EVENT_ID_RESPAWN: {
        const float x = s.ReadFloat(), y = s.ReadFloat();
        // A position that is not finite would spoil every later distance and collision test, so
        // such a respawn is dropped and the survivor stays dead.
        if (std::isfinite(x) && std::isfinite(y)) Respawn(x, y);
        break;
      }
      case WORLD_EVENT_ID_SAFE: Safe(); break;
    }
  } catch (const TStreamReadException&) {
    Log("Dropped a malformed survivor event " + std::to_string(id) + ".", 2);
  }
  return 0;
}

// ---- actions ----

int TSurvivor::SlashedByZombie(float damage, const EntityRef& zombie) {
  (void)zombie;
  if (NetIsServer()) InvokeDamage(damage);
  return 0;
}

// On the server, lowers the health, counts the score for a hit and holds the survivor up for
// HIT_STOP_MOVEMENT_INTERVAL. Clients only show the hit; _health is a field of the snapshot.
int TSurvivor::Damage(float amount) {
  const bool server = NetIsServer();
  if (_dead == 1) return 0;
  if (server) {
    Log("Damaged Survivor(id:" + std::to_string(UniqueID) + ") by " + FloatToText(amount) + " taking health To " +
            FloatToText(std::max(0.0f, _health - amount)),
        3);
    _health -= amount;
    ChangeScore(_hitScore);
    _hitStopMovementTimer = MilliSecs() + HIT_STOP_MOVEMENT_INTERVAL;
    // Health may fall below 0, though the log shows 0: 15 damage at health 10 leaves -5. Exactly 0
    // kills too.
    if (_health <= 0) InvokeKill();
  } else {
    const TSurvivorMedia& m = SurvivorMedia();
    CreateBloodSplash(X + BoundingBoxX, Y + BoundingBoxY, float(BoundingBoxWidth), float(BoundingBoxHeight), LayerIndex,
                      1, m.Blood, 1.0f, 0, -1);
    SurvivorNotice(*this, _hitScore);
    PlayAnimation(_hurtAnimations[size_t(std::clamp(_direction, 0, 7))], 1);
  }
  return 0;
}

// Leaves at once if already dead, so a repeated event neither scores nor splashes twice. Both
// sides end in Despawn, which sets the flag tested here.
int TSurvivor::Kill() {
  if (_dead == 1) return 0;
  if (NetIsServer()) {
    ChangeScore(_killScore);
    Log("Killed Survivor(id:" + std::to_string(UniqueID) + ")", 3);
  } else {
    const TSurvivorMedia& m = SurvivorMedia();
    const float bx = X + BoundingBoxX, by = Y + BoundingBoxY, bw = float(BoundingBoxWidth),
                bh = float(BoundingBoxHeight);
    if (m.Gibs)
      for (const char* part : {"head", "meat", "limbs"})
        CreateGibSplash(bx, by, bw, bh, LayerIndex, 4, float(Rand(0, 360)), m.Gibs, m.Gibs->FindAnimation(part), m.Blood,
                        -1, 6, 1);
    CreateBloodSplash(bx, by, bw, bh, LayerIndex, 3, m.Blood, 1.0f, 0, -1);
    SurvivorNotice(*this, _killScore);
    CreateSplatterCloud(bx, by, bw, bh, LayerIndex, 8, m.Splat);
    PlayActorSound(*this, m.Die);
  }
  return Despawn();
}

// Hides the survivor but does not dispose it, since the same object returns through Respawn.
// _respawnTimer starts the wait that Update checks, and dropping the player reference ends the
// following.
int TSurvivor::Despawn() {
  _dead = 1;
  Visible = 0;
  IsSolid = 0;
  _respawnTimer = MilliSecs();
  _followingPlayer = 0;
  _followingPlayerObject.reset();
  _radiusAlpha = 0;
  return 0;
}

int TSurvivor::Respawn(float x, float y) {
  X = x, Y = y;
  _dead = 0;
  _health = START_HEALTH;
  Visible = 1;
  IsSolid = 1;
  return 0;
}

// Unlike a killed survivor, a rescued one does not come back: it is disposed after the score or
// the notice. Update has to check Disposed after this may have run.
int TSurvivor::Safe() {
  auto self = shared_from_this();
  if (NetIsServer()) {
    ChangeScore(_safeScore);
    TGameState* game = ZombieGame();
    Log("Survivor(id:" + std::to_string(UniqueID) + ") " + _name + " reached safety; score " +
            std::to_string(game ? game->_score : 0),
        3);
  } else {
    SurvivorNotice(*this, _safeScore);
    const TSurvivorMedia& m = SurvivorMedia();
    if (m.Puff) {
      auto puff = NewObject<TDecal>();
      puff->Image = m.Puff;
      // The puff image has its handle in the middle, so it goes to the frame's centre rather than
      // to X, Y. It removes itself when its animation ends.
      puff->X = X + FrameWidth() / 2.0f, puff->Y = Y + FrameHeight() / 2.0f;
      puff->LayerIndex = LayerIndex + 1;
      puff->_defaultAnimation = m.Puff->FindAnimation("begin");
      puff->_destroyOnAnimationEnd = 1;
    }
  }
  // Every machine runs this event: the server need not broadcast the disposal.
  if (NetIsServer()) _broadcastDispose = 0;
  return Dispose();
}

int TSurvivor::LostPlayer() {
  if (NetIsServer() && _followingPlayer == 1)
    Log("Survivor(id:" + std::to_string(UniqueID) + ") " + _name + " lost its player at " + FloatToText(X) + "," +
            FloatToText(Y),
        3);
  _followingPlayer = 0;
  _followingPlayerObject.reset();
  IsMoving = 0;
  return 0;
}

// Following starts here and ends in LostPlayer, Despawn or Safe. UpdateFollowing may later replace
// the player chosen here by a nearer one.
int TSurvivor::Interact(const EntityRef& player) {
  _followingPlayer = 1;
  _followingPlayerObject = player;
  return TInteractiveEntity::Interact(player);
}

// Someone who already follows cannot be asked again, so a second player cannot take a survivor
// over by interacting.
int TSurvivor::CanInteract(const EntityRef& player) {
  (void)player;
  return _followingPlayer == 0 && _dead == 0 ? 1 : 0;
}

// Tests the feet box as it would lie at x, y, without moving anything. A CollisionMode or
// Collision of 0 means blocking here; zombies, other survivors and players do not block, so a
// crowd cannot wedge a survivor in. Without a map every place is free.
int TSurvivor::CanMoveTo(float x, float y) {
  MapRef map = ZombieMap();
  if (!map) return 1;
  const std::vector<ObjectRef> hits = map->RectCollide(x + CollisionBoxX, y + CollisionBoxY, float(CollisionBoxWidth),
                                                       float(CollisionBoxHeight), LayerIndex, 0, 0);
  for (const ObjectRef& hit : hits) {
    if (!hit || hit.get() == this) continue;
    if (auto tile = std::dynamic_pointer_cast<TMapTile>(hit)) {
      if (tile->CollisionMode == 0) return 0;
    } else if (auto e = std::dynamic_pointer_cast<TEntity>(hit)) {
      if (e->Collision == 0 && !IsZombieEntity(e.get()) && !dynamic_cast<TSurvivor*>(e.get()) &&
          !dynamic_cast<TPlayer*>(e.get()))
        return 0;
    }
  }
  return 1;
}

int TSurvivor::PaintCollision(int mask) {
  CollideRect(X + CollisionBoxX, Y + CollisionBoxY, float(CollisionBoxWidth), float(CollisionBoxHeight), 1, mask,
              shared_from_this());
  return 0;
}

// Adds one unit vector away from each close survivor and moves by their average, so a step is at
// most 1 pixel long. One neighbour to the left and one above give (1, 1) / 2, a step of 0.5 right
// and 0.5 down. The step is dropped if CanMoveTo refuses it.
int TSurvivor::PushAwayFromSurvivors() {
  const float cx = X + FrameWidth() / 2.0f, cy = Y + FrameHeight() / 2.0f;
  float sx = 0, sy = 0;
  int count = 0;
  for (const SurvivorRef& other : SurvivorList()) {
    if (!other || other.get() == this || other->Disposed || &other->GetType() != &GetType()) continue;
    const float dx = cx - (other->X + other->FrameWidth() / 2.0f), dy = cy - (other->Y + other->FrameHeight() / 2.0f);
    const float d = std::sqrt(dx * dx + dy * dy);
    // A distance of 0 has no direction and would divide by zero, so a survivor at exactly the same
    // spot is left out.
    if (d >= PUSH_AWAY_DISTANCE || d <= 0) continue;
    sx += dx / d, sy += dy / d;
    ++count;
  }
  if (count == 0) return 0;
  const float nx = X + sx / count, ny = Y + sy / count;
  if (CanMoveTo(nx, ny) == 1) X = nx, Y = ny;
  return 0;
}

// ---- update ----

void TSurvivor::UpdateFollowing() {
  if (_followingPlayer == 0 || !NetIsServer()) return;
  bool safe = false;
  EntityList.ForEachRaw([&](TEntity& e) {
    if (!safe && !e.Disposed && dynamic_cast<TSurvivorSafeZone*>(&e) && CollidesWith(e)) safe = true;
  });
  // The zone is only noted during the walk over the entities; the event comes afterwards, because
  // Safe disposes this survivor.
  if (safe) {
    InvokeSafe();
    return;
  }
  const float cx = X + FrameWidth() / 2.0f, cy = Y + FrameHeight() / 2.0f;
  EntityRef nearest;
  float nearestDistance = 0;
  bool followedNear = false;
  for (const NetworkClientRef& client : TNetworkClient::Clients()) {
    const EntityRef& avatar = client ? client->_player : nullptr;
    if (!avatar || avatar->Disposed) continue;
    const float d = std::hypot(CollisionCentreX(*avatar) - cx, CollisionCentreY(*avatar) - cy);
    // Players beyond KEEP_FOLLOWING_DISTANCE do not count, and exactly that distance still does.
    // The followed player is kept while in range, even if another is nearer.
    if (d > KEEP_FOLLOWING_DISTANCE) continue;
    if (avatar == _followingPlayerObject) followedNear = true;
    if (!nearest || d < nearestDistance) nearest = avatar, nearestDistance = d;
  }
  if (!nearest) {
    InvokeLostPlayer();
    return;
  }
  // The followed player is out of range or gone but another is close: the survivor goes over to
  // the nearest without an event.
  if (!followedNear) _followingPlayerObject = nearest;
}

// Without a player to follow a survivor only turns on the spot from time to time. With one it
// walks straight while it sees the player and along a path otherwise.
void TSurvivor::UpdateMovement(int now) {
  const bool hitStopped = now < _hitStopMovementTimer;
  if (_followingPlayer == 0 || hitStopped) {
    if (now > _directionChangeTimer) {
      // While held up by a hit it turns more often: a drawn interval of 2000 ms shrinks to about
      // 300.
      const float k = hitStopped ? 0.15f : 1.0f;
      _directionChangeTimer = int(float(now) + float(Rnd(DIR_CHANGE_INTERVAL_MIN, DIR_CHANGE_INTERVAL_MAX)) * k);
      _direction = RndDir4();
    }
  }
  if (_followingPlayer == 1 && _followingPlayerObject && !_followingPlayerObject->Disposed) {
    const EntityRef player = _followingPlayerObject;
    const float d = std::hypot(CollisionCentreX(*player) - (X + FrameWidth() / 2.0f),
                               CollisionCentreY(*player) - (Y + FrameHeight() / 2.0f));
    const int wasInLOS = _inLOS;
    _inLOS = InLineOfSightEntities(*this, *player, {0}, 1);
    if (_inLOS == 1) {
      // A path left from the time without sight would pull against the direct walk, so it is
      // removed once the player is visible.
      if (wasInLOS == 0 || PathExists() == 1) ClearPath();
      // The target is the top left corner at which both centres meet: a player at X 100 with a
      // width of 40 and a survivor 30 wide give 100 + 20 - 15 = 105.
      const float tx = player->X + player->FrameWidth() / 2.0f - FrameWidth() / 2.0f;
      const float ty = player->Y + player->FrameHeight() / 2.0f - FrameHeight() / 2.0f;
      if (d > FOLLOW_DISTANCE_MIN) {
        RequestMoveTo(tx, ty, MOVE_SPEED);
      } else {
        // Close enough: it stops and just faces the player. If both already share the same spot
        // there is no direction, so the old one stays.
        const float vx = tx - X, vy = ty - Y, len = std::hypot(vx, vy);
        if (len > 0) _direction = DetermineDirection(_direction, vx / len, vy / len, 1);
        CancelMoveTo();
      }
    } else if (wasInLOS == 1 || PathExists() == 0) {
      RegeneratePath(player, MOVE_SPEED, 0);
    }
    // Comes after the requests above so that the hold after a hit wins over them.
    if (hitStopped) CancelMoveTo();
  } else {
    ClearPath();
    CancelMoveTo();
  }
}

int TSurvivor::Update() {
  auto self = shared_from_this();
  const int now = MilliSecs();
  const bool server = NetIsServer();
  if (_startKnown == 0) {
    // Made by a script rather than a map: it comes back where it first stood.
    _startKnown = 1;
    _startX = X, _startY = Y;
  }
  // A dead survivor skips following, movement and the interactive update; it just waits until the
  // server's RESPAWN_DELAY has passed.
  if (_dead == 1) {
    if (server && now - _respawnTimer > RESPAWN_DELAY) InvokeRespawn();
    return TNetworkEntity::Update();
  }
  Interactable = _followingPlayer == 0 ? 1 : 0;
  InteractDescription = "Ask " + _name + " To Follow?";

  UpdateFollowing();
  // UpdateFollowing may have brought the survivor to safety and disposed it, so nothing below may
  // run then.
  if (Disposed) return 0;

  _radiusAlpha = _followingPlayer == 1 ? std::min(1.0f, _radiusAlpha + RADIUS_ALPHA_INC)
                                       : std::max(0.0f, _radiusAlpha - RADIUS_ALPHA_INC);
  if (server) UpdateMovement(now);
  PushAwayFromSurvivors();

  PlayAnimation(_walkAnimations[size_t(std::clamp(_direction, 0, 7))], 0);
  const float dx = X - _lastFrameX, dy = Y - _lastFrameY;
  if (dx != 0 || dy != 0) {
    // A last position of 0 counts as not yet known; otherwise the first update would take the way
    // from the map's corner for a movement. Clients leave _direction alone, as it is a field of
    // the snapshot.
    if (server && _lastFrameX != 0 && _lastFrameY != 0) _direction = DetermineDirection(_direction, dx, dy, 1);
  } else {
    // Restarting on each update without movement holds the walk animation at its beginning, so a
    // waiting survivor does not walk on the spot.
    RestartAnimation();
  }
  _lastFrameX = X, _lastFrameY = Y;
  return TInteractiveEntity::Update();
}

// ---- drawing ----

int TSurvivor::Render() {
  GraphicsRef g = CurrentGraphics();
  if (!g) return TInteractiveEntity::Render();
  const float cx = X + FrameWidth() / 2.0f, cy = Y + FrameHeight() / 2.0f;
  if (RenderingLayerIndex == LayerIndex - 1) {
    if (_followingPlayer == 1 || _radiusAlpha > 0) {
      // FOLLOW_RADIUS is used as the full width of the circle, so half of it is the radius here.
      const float r = FOLLOW_RADIUS / 2;
      ::SetBlend(3);
      g->SetColor(64, 64, 255);
      ::SetAlpha(_radiusAlpha * 0.1f);
      g->DrawOval(cx - r, cy - r, FOLLOW_RADIUS, FOLLOW_RADIUS);
      g->SetColor(255, 255, 255);
      ::SetAlpha(_radiusAlpha);
      g->SetLineWidth(8);
      constexpr int SEGMENTS = 48;
      for (int i = 0; i < SEGMENTS; ++i) {
        // The outline is made of 48 straight lines of 7.5 degrees each; the last one ends at the
        // full turn and closes the ring.
        const float a0 = 6.2831853f * i / SEGMENTS, a1 = 6.2831853f * (i + 1) / SEGMENTS;
        g->DrawLine(cx + std::cos(a0) * r, cy + std::sin(a0) * r, cx + std::cos(a1) * r, cy + std::sin(a1) * r);
      }
      g->SetLineWidth(1);
      ::SetAlpha(1);
    }
    return 0;
  }
  if (RenderingLayerIndex != LayerIndex) return 0;
  if (Visible == 1) {
    g->SetColor(0, 0, 0);
    ::SetAlpha(0.2f);
    g->DrawOval(X + 15, Y + 28, 16, 11);
    g->SetColor(255, 255, 255);
    ::SetAlpha(1);
  }
  return TInteractiveEntity::Render();
}

// Draws the name bubble in screen pixels, with the border and arrow images of the player. It draws
// nothing until those are loaded, or while the survivor is dead or hidden.
int TSurvivor::RenderHUD() {
  if (_dead == 1 || Visible == 0 || !PlayerMedia().Loaded) return 0;
  GraphicsRef g = CurrentGraphics();
  TBitmapFont* font = GameEngine && GameEngine->_hudFont ? GameEngine->_hudFont.get() : nullptr;
  if (!g || !font) return 0;
  const TPlayerMedia& m = PlayerMedia();
  const std::string text = "[o][c=255,255,255]" + _name + "[/c][/o]";
  const int tw = TextWidth(text, font, 1), th = TextHeight(text, font, 1);
  // The lower bound of 1 keeps an unset game size from dividing by zero below.
  const float gw = float(std::max(1, GraphicsConfig().GameWidth)), gh = float(std::max(1, GraphicsConfig().GameHeight));
  const float fx = float(GraphicsWidth()) / gw, fy = float(GraphicsHeight()) / gh;
  // World to screen: subtract the camera, then scale by window over game size. A centre at 300
  // with the camera at 100, a game width of 960 and a window of 1920 gives (300 - 100) * 2 = 400.
  // The text itself is not scaled.
  const float cx = (X + FrameWidth() / 2.0f - GetCameraRenderX()) * fx;
  const float bottom = (Y - 24 - GetCameraRenderY()) * fy;
  const float left = cx - tw / 2.0f, top = bottom - th;
  ::SetBlend(3);
  ::SetAlpha(1);
  if (m.BubbleBorders)
    DrawBorderImage(m.BubbleBorders.get(), int(left - 4), int(top - 4), tw + 8, th + 8);
  if (m.BubbleArrow) DrawImage(m.BubbleArrow.get(), cx - m.BubbleArrow->Width / 2.0f, (Y - 18 - GetCameraRenderY()) * fy);
  g->SetColor(128, 128, 128);
  DrawText(text, left, top, font, 1);
  g->SetColor(255, 255, 255);
  return 0;
}

// ---- safe zone ----

TSurvivorSafeZone::TSurvivorSafeZone() {
  // The icon is static and so shared by all zones. Its size is the default collision box, which
  // UpdateFollowing tests with CollidesWith to detect an arrival.
  static TKindImage icon("pak::Bin\\Graphics\\Objects\\NPC\\Survivor\\survivor_zone.ini");
  Image = icon.Get();
  CollisionBoxX = CollisionBoxY = 0;
  CollisionBoxWidth = ImageWidth(Image.get());
  CollisionBoxHeight = ImageHeight(Image.get());
  ZoneSeperator = 0;
  BlockZombieSpawns = 0;
  BlockFodderSpawns = 1;
  Enabled = 0;
}

// The icon is drawn just in the editor; in the game the zone works unseen.
int TSurvivorSafeZone::Render() { return WorldIsEditor() ? TEntity::Render() : 0; }
