/*
 * Runs the gun turret and the "turret" weapon mode that puts one on the map. On the server
 * UpdateTargeting moves _state between scanning and firing, and the snapshot carries the state to
 * the clients; every machine then fires from that state, but only the server's projectiles decide
 * hits. Picking a turret up hands its ammo to the player in a TTurretMetaData and disposes it;
 * PlaceTurret passes that object to InitializeMeta, so the new turret goes on with the same ammo.
 * _direction indexes the muzzle, angle and animation tables alike.
 */
#include "game/Turret.h"

#include <algorithm>
#include <cmath>

#include "game/MapObjectRules.h"
#include "game/Player.h"
#include "game/Projectile.h"
#include "game/WeaponEffects.h"
#include "game/Zombie.h"
#include "game/ZombieLinks.h"
#include "core/Engine.h"
#include "core/GraphicsSetup.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "net/ClientEvents.h"
#include "net/NetworkClient.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "game/GameState.h"
#include "world/Camera.h"
#include "world/Collision.h"
#include "world/Decal.h"
#include "world/EntityList.h"
#include "world/Map.h"
#include "world/MapFunctions.h"
#include "world/MapRecord.h"
#include "world/WorldHost.h"

RF_REGISTER(TTurretMetaData) { t.Field("Ammo", &TTurretMetaData::Ammo); }

RF_REGISTER(TTurretSnapshot) {
  t.Field("X", &TTurretSnapshot::X);
  t.Field("Y", &TTurretSnapshot::Y);
  // Four bits are enough for the eight directions 0 to 7; a blend of two directions would point
  // somewhere else altogether, so it is switched off.
  t.Field("_direction", &TTurretSnapshot::_direction).Meta("DoNotInterpolate", "1").Meta("Bits", "4");
  t.Field("_state", &TTurretSnapshot::_state).Meta("DoNotInterpolate", "1").Meta("Bits", "2");
  t.Field("_ammo", &TTurretSnapshot::_ammo).Meta("DoNotInterpolate", "1");
  t.Field("_startAmmo", &TTurretSnapshot::_startAmmo).Meta("DoNotInterpolate", "1");
  t.Field("_placedByPlayer", &TTurretSnapshot::_placedByPlayer).Meta("DoNotInterpolate", "1");
  t.Field("_sweepMotionIndex", &TTurretSnapshot::_sweepMotionIndex);
}

RF_REGISTER(TTurret) {
  t.Field("_controller", &TTurret::_controller)
      .Meta("name", "Controller")
      .Meta("mode", "combo")
      .Meta("items", "Player+1,Player+2,Player+3,Player+4");
  t.Field("_serverControlled", &TTurret::_serverControlled)
      .Meta("name", "Server+Controlled")
      .Meta("mode", "combo")
      .Meta("items", "False,True");
  t.Field("_radius", &TTurret::_radius).Meta("name", "Radius").Meta("mode", "float");
  t.Field("_spread", &TTurret::_spread).Meta("name", "Spread").Meta("mode", "float");
  t.Field("_weaponName", &TTurret::_weaponName).Meta("name", "Weapon Name").Meta("mode", "string");
  t.Field("_weaponModifierName", &TTurret::_weaponModifierName).Meta("name", "Weapon Modifier Name").Meta("mode", "string");
  t.Field("_direction", &TTurret::_direction)
      .Meta("name", "Direction")
      .Meta("mode", "combo")
      .Meta("items", "North,North East,North West,South,South Eash,South West,East,West");
  t.Field("_stationary", &TTurret::_stationary).Meta("name", "Stationary").Meta("mode", "combo").Meta("items", "False,True");
  t.Field("_targetPlayer", &TTurret::_targetPlayer)
      .Meta("name", "Target+Player")
      .Meta("mode", "combo")
      .Meta("items", "False,True");
  t.Field("_state", &TTurret::_state);
  t.Field("_ammo", &TTurret::_ammo);
  t.Field("_startAmmo", &TTurret::_startAmmo);
  t.Field("_placedByPlayer", &TTurret::_placedByPlayer);
  t.Field("_sweepMotionIndex", &TTurret::_sweepMotionIndex);
  t.Field("_trackingTarget", &TTurret::_trackingTarget);
}

// Pixels from the turret's top left corner to the muzzle, indexed by direction in the order N, NE,
// NW, S, SE, SW, E, W. Facing east (6) at (100, 100), the muzzle is at (139, 119).
const std::array<std::array<int, 2>, 8> TTurret::MuzzleOffsets{
    {{24, 4}, {38, 13}, {9, 14}, {24, 30}, {37, 26}, {11, 26}, {39, 19}, {7, 20}}};

namespace {
const char* kTurretImage = "pak::Bin\\Graphics\\Objects\\Turrets\\turrets.ini";
const char* kBubble = "pak::Bin\\Graphics\\Objects\\Turrets\\ammo_bubble.ini";
const char* kPuff = "pak::Bin\\Graphics\\Objects\\Turrets\\Puff.ini";
const char* kDispose = "pak::Bin\\Audio\\SFX\\Objects\\Turrets\\dispose.wav";
// Scanning turns clockwise: N, NE, E, SE, S, SW, W, NW.
const int kClockwise[8] = {1, 6, 0, 5, 3, 7, 4, 2};

// The result indexes tables of eight, so a number outside 0 to 7 must not get through.
int Dir(int d) { return std::clamp(d, 0, 7); }
float SinD(float a) { return std::sin(a * float(M_PI) / 180.0f); }
float CosD(float a) { return std::cos(a * float(M_PI) / 180.0f); }
}  // namespace

void TTurret::LoadResources() {
  ObjectImage(kTurretImage);
  ObjectImage(kBubble);
  ObjectImage(kPuff);
  ObjectSound(kDispose);
}

TTurret::TTurret() {
  LoadResources();
  EditorEnabled = 1;
  EditorName = "Turret";
  Image = ObjectImage(kTurretImage);
  // The same box, 21 by 17 at (14, 24), is written out again in IsColliding and PlacePoint; all
  // three have to change together.
  CollisionBoxX = 14;
  CollisionBoxY = 24;
  CollisionBoxWidth = 21;
  CollisionBoxHeight = 17;
  IsSolid = 0;
  Collision = 0;
  InteractDescription = "Move";
  InteractPrice = 0;
  InteractDelay = 1000;
  InteractRadius = 45;
  InteractUnableText = "Controlled By Another Player";
  // The weapon given back when the turret is picked up; PlaceTurret replaces it with the one that
  // placed the turret.
  _fireWeapon = TWeapon::GetByName("Turret");
  // Both timers hold the moment something is due, so a new turret may fire at once.
  _fireIntervalTimer = _scanningTurnTimer = MilliSecs();
}

float TTurret::MuzzleX() const { return X + float(MuzzleOffsets[size_t(Dir(_direction))][0]); }
float TTurret::MuzzleY() const { return Y + float(MuzzleOffsets[size_t(Dir(_direction))][1]); }

// Call this after the controller, _serverControlled and the weapon names are set, since the weapon
// and the animations are chosen from them. A null meta means a full load; otherwise the ammo
// carries on from the turret that was picked up.
int TTurret::InitializeMeta(const std::shared_ptr<TTurretMetaData>& meta) {
  _weapon = TWeapon::GetByName(_weaponName);
  _weaponModifier = _weaponModifierName.empty() ? nullptr : TWeapon::GetModifierByName(_weaponModifierName);
  // Always a private copy: its owner and proxy are set when it fires.
  _activeWeapon = _weapon ? _weapon->Copy() : nullptr;
  // Merged before the ammo is worked out, so that a change the modifier makes to the initial ammo
  // is counted.
  if (_activeWeapon && _weaponModifier) _activeWeapon->Merge(*_weaponModifier);
  if (_activeWeapon) {
    _startAmmo = int(float(_activeWeapon->Settings_Initial_Ammo) * START_AMMO_MULTIPLIER);
    _ammo = meta ? meta->Ammo : _startAmmo;
  }
  LoadAnims();
  Initialize();
  return 0;
}

int TTurret::LoadAnims() {
  // Animation sets 1 to 4 belong to controllers and set 5 to the server. The double modulo keeps
  // negative numbers in range: controller 5 gives 1 and so "2_", and -1 gives 3 and so "4_".
  const int colour = _serverControlled == 1 ? 4 : ((_controller % 4) + 4) % 4;
  for (size_t d = 0; d < 8; ++d)
    _turnAnimations[d] = Image ? Image->FindAnimation(std::to_string(colour + 1) + "_" + DirectionNames[d]) : nullptr;
  return 0;
}

// _fireIntervalTimer is the time the next shot is due, not the time of the last one.
int TTurret::CanFire() { return MilliSecs() - _fireIntervalTimer >= 0 ? 1 : 0; }

int TTurret::CanInteract(const EntityRef& player) {
  return player && PlayerClientID(*player) == _controller && _serverControlled == 0 ? 1 : 0;
}

// Picks the turret up: the ammo is copied to the player before the turret goes, because the
// player's meta is what the next placement reads it from.
int TTurret::Interact(const EntityRef& player) {
  auto p = std::dynamic_pointer_cast<TPlayer>(player);
  if (!p || Disposed || !CanInteract(player)) return 0;
  if (NetIsServer() && _fireWeapon) p->InvokeChangeWeapon(_fireWeapon->Settings_Name, 1);
  auto meta = NewObject<TTurretMetaData>();
  meta->Ammo = _ammo;
  p->_weaponMetaData = meta;
  TInteractiveEntity::Interact(player);
  // Cleared before Dispose is called, so that Dispose already sees it.
  _broadcastDispose = 0;
  Dispose();
  return 1;
}

int TTurret::RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) {
  return TInteractiveEntity::RecieveWorldEvent(event);
}

// Tests the turret's box at (x, y) without moving the turret. The layer comes from LayerIndex,
// which has to be set beforehand; with no map loaded every place is free.
int TTurret::IsColliding(float x, float y) {
  MapRef map = WorldMap();
  if (!map) return 0;
  return map->RectCollide(x + 14, y + 24, 21, 17, LayerIndex, 0, 0).empty() ? 0 : 1;
}

int TTurret::StartFiring() {
  if (NetIsServer() || !_activeWeapon) return 0;
  if (_activeWeapon->Sounds_Fire_Start) PlaySound(_activeWeapon->Sounds_Fire_Start, 128, 400);
  // A loop still playing is stopped first, since its channel would be lost when the field is
  // overwritten and the sound could no longer be stopped from here.
  if (_firingChannel) _firingChannel->Stop();
  _firingChannel = _activeWeapon->Sounds_Loop ? PlaySound(_activeWeapon->Sounds_Loop, 128, 400) : nullptr;
  return 1;
}

int TTurret::StopFiring() {
  if (_firingChannel) _firingChannel->Stop();
  _firingChannel = nullptr;
  return 1;
}

// Decides whether the turret may start shooting at an entity. The distance and angle are filled in
// only once the kind and visibility checks have passed, so read them only after a true result.
bool TTurret::Qualifies(TEntity& e, float& distance, float& angle) {
  if (auto* player = dynamic_cast<TPlayer*>(&e)) {
    TGameState* game = CurrentGameState();
    // Players are targets only in a PVP game with _targetPlayer on, and never the turret's own
    // controller.
    if (_targetPlayer != 1 || !game || game->_isPVP != 1 || player->_clientID == _controller || player->_dead) return false;
  } else if (auto* zombie = dynamic_cast<TZombie*>(&e)) {
    if (zombie->_decapitated == 1 || zombie->_dead == 1) return false;
  } else {
    return false;
  }
  if (!e.Visible || e.Disposed) return false;
  const float mx = MuzzleX(), my = MuzzleY();
  const float tx = e.X + e.BoundingBoxX + e.BoundingBoxWidth / 2.0f, ty = e.Y + e.BoundingBoxY + e.BoundingBoxHeight / 2.0f;
  distance = DistanceBetweenPoints(mx, my, tx, ty);
  angle = AngleBetweenPoints(mx, my, tx, ty);
  if (distance > _radius) return false;
  // Within the inner radius a target counts whichever way the turret faces, with no line of sight
  // test. Farther out it must lie in the faced eighth of the circle and be in plain view.
  if (distance < _innerRadius) return true;
  return AngleToDir8(angle) == _direction && InLineOfSight(mx, my, tx, ty, {0}, 0);
}

// One step of the scan-and-fire state machine. While scanning it turns and looks for a target;
// while firing it follows the target, moves the sweep and goes back to scanning as soon as a
// condition fails.
void TTurret::UpdateTargeting() {
  const int now = MilliSecs();
  if (_state == STATE_SCANNING) {
    if (now - _scanningTurnTimer > 0 && _stationary == 0) {
      // The table gives the next direction for the current one: from N (0) it goes 1, 6, 4, 3, 5,
      // 7, 2 and back to 0.
      _direction = kClockwise[Dir(_direction)];
      _scanningTurnTimer = now + SCANNING_TURN_INTERVAL;
    }
    EntityRef found;
    float foundAngle = 0;
    EntityList.ForEach([&](const EntityRef& e) {
      float d = 0, a = 0;
      if (e && Qualifies(*e, d, a)) {
        // Each match overwrites the one before it, so the last one in list order is taken,
        // whatever its distance.
        found = e;
        foundAngle = a;
      }
    });
    if (found) {
      _trackingTarget = found;
      _state = STATE_FIRING;
      // Half the spread is the middle of the sweep, where Fire adds no offset, so the first shot
      // goes straight ahead.
      _sweepMotionIndex = _spread / 2;
      _sweepMotionTimer = now + SWEEP_MOTION_INTERVAL;
      // The sweep first moves toward larger angles when the target's angle is at or beyond the
      // facing angle, otherwise toward smaller ones.
      _sweepMotionDir = foundAngle >= float(DirectionAngles[size_t(Dir(_direction))]) ? 0 : 1;
    }
    return;
  }
  EntityRef target = _trackingTarget;
  // Returns to scanning. After a target ran out of range the next turn is also put off, so the
  // turret keeps watching that direction for a while.
  auto lose = [&](bool far) {
    _state = STATE_SCANNING;
    _trackingTarget = nullptr;
    if (far) _scanningTurnTimer = now + SCANNING_TURN_LOSE_PLAYER_INTERVAL;
  };
  if (!target || target->Disposed) return lose(false);
  const float tx = target->X + target->BoundingBoxX + target->BoundingBoxWidth / 2.0f;
  const float ty = target->Y + target->BoundingBoxY + target->BoundingBoxHeight / 2.0f;
  _angleToTarget = AngleBetweenPoints(MuzzleX(), MuzzleY(), tx, ty);
  if (DistanceBetweenPoints(MuzzleX(), MuzzleY(), tx, ty) > _radius) return lose(true);
  if (_stationary == 0) _direction = AngleToDir8(_angleToTarget);
  if (now - _sweepMotionTimer > 0) {
    // The sweep swings between 0 and _spread. It turns around only after passing an end, so the
    // index can briefly lie up to one increment outside.
    if (_sweepMotionDir == 0) {
      _sweepMotionIndex += SWEEP_MOTION_INCREMENT;
      if (_sweepMotionIndex > _spread) _sweepMotionDir = 1;
    } else {
      _sweepMotionIndex -= SWEEP_MOTION_INCREMENT;
      if (_sweepMotionIndex < 0) _sweepMotionDir = 0;
    }
  }
  // A stationary turret cannot turn after its target, so it lets go once the target leaves the
  // faced eighth.
  if (_stationary == 1 && AngleToDir8(_angleToTarget) != _direction) return lose(false);
  // The muzzle is worked out again because _direction may have changed above, and the muzzle point
  // moves with it.
  const float mx = MuzzleX(), my = MuzzleY();
  if (!InLineOfSight(mx, my, tx, ty, {0}, 0)) return lose(false);
  if (auto* z = dynamic_cast<TZombie*>(target.get()); z && (z->_decapitated == 1 || z->_dead == 1)) return lose(false);
  if (auto* p = dynamic_cast<TPlayer*>(target.get()); p && p->_dead) return lose(false);
}

// Runs on every machine while _state is firing. It returns 0 when the next shot is not due yet or
// there is no weapon.
int TTurret::Fire() {
  if (!CanFire() || !_activeWeapon) return 0;
  const bool server = NetIsServer();
  const float mx = MuzzleX(), my = MuzzleY();
  // The sweep becomes an offset on both sides of the facing direction: with a spread of 45, index
  // 0 gives -22.5 degrees, 22.5 gives 0 and 45 gives +22.5.
  const float a = float(DirectionAngles[size_t(Dir(_direction))]) + 180.0f + (_sweepMotionIndex - _spread / 2);
  // The owner and proxy must be on the weapon before SpawnProjectile gets it. A server-controlled
  // turret has no owner and shoots under id 255.
  _activeWeapon->Owner = _serverControlled == 1 ? nullptr : ClientByID(_controller);
  _activeWeapon->Proxy = shared_from_this();
  const EntityRef self = std::static_pointer_cast<TEntity>(shared_from_this());
  // Every machine flies the shots; the server's projectiles decide the hits
  // (the proxy makes them the server's), the clients' are only seen.
  SpawnProjectile(_activeWeapon, X, Y, LayerIndex, a, _direction, self, _serverControlled == 1 ? 255 : _controller, mx, my,
                  mx, my, 1.0f, nullptr);
  const int now = MilliSecs();
  _muzzleFlashDuration = Rand(int(_activeWeapon->Muzzle_Flash_Duration_Min), int(_activeWeapon->Muzzle_Flash_Duration_Max));
  _muzzleFlashScale = float(Rnd(_activeWeapon->Muzzle_Flash_Scale_Min, _activeWeapon->Muzzle_Flash_Scale_Max));
  // The timer holds the end of the flash; a flash still running is not prolonged by the next shot.
  if (_muzzleFlashTimer - now < 0) _muzzleFlashTimer = now + _muzzleFlashDuration;
  if (!server) {
    if (_activeWeapon->Sounds_Fire) PlaySound(_activeWeapon->Sounds_Fire, 128, 400);
    const float a2 = float(DirectionAngles[size_t(Dir(_direction))]);
    const int d = Dir(_direction);
    // The casing's offset turns with the facing: at angle 0 it is 5 pixels right of the muzzle and
    // 15 below, before the weapon's own muzzle offset is taken off.
    SpawnCasing(*_activeWeapon, mx - 15 * SinD(a2) + 5 * CosD(a2) - _activeWeapon->Settings_Muzzle_Offset_X[size_t(d)],
                my + 15 * CosD(a2) - 5 * SinD(a2) - _activeWeapon->Settings_Muzzle_Offset_Y[size_t(d)], LayerIndex, a2, d,
                float(FrameHeight()));
  }
  // Server-controlled turrets never run out. For the others each machine counts down, but only the
  // server removes the empty turret.
  if (_serverControlled == 0) {
    --_ammo;
    if (_ammo <= 0 && server) {
      Dispose();
      return 1;
    }
  }
  _fireIntervalTimer = int(float(now) + _activeWeapon->Settings_Fire_Interval);
  return 1;
}

int TTurret::Update() {
  if (NetIsServer() && !WorldIsEditor()) UpdateTargeting();
  if (_state == STATE_FIRING && !WorldIsEditor()) Fire();
  // Fire may just have disposed the turret with its last round; going on would start the firing
  // loop for something already gone.
  if (Disposed) return 0;
  // Sounds follow the change of state, so they work the same whether the state was set here or
  // came from a snapshot.
  if (_state != _lastState) {
    if (_state == STATE_FIRING) StartFiring();
    else StopFiring();
    _lastState = _state;
  }
  if (_firingChannel) {
    // Worked out anew in each call, so a changed volume setting also reaches a loop that is
    // already playing.
    const float volume = GameEngine ? GameEngine->Config().Audio_SFXVolume : 1.0f;
    _firingChannel->SetVolume(WorkOutSoundVolume(128, 400) * volume);
  }
  if (const AnimationRef& anim = _turnAnimations[size_t(Dir(_direction))]) Frame = anim->StartFrame;
  return TInteractiveEntity::Update();
}

int TTurret::Render() {
  auto g = CurrentGraphics();
  if (!g || !Image) return 0;
  g->SetColor(255, 255, 255);
  SetAlpha(1);
  DrawImage(Image.get(), X, Y, Frame);
  const int now = MilliSecs();
  if (_activeWeapon && _activeWeapon->Muzzle_Flash_Image && _muzzleFlashTimer - now > 0 && _muzzleFlashDuration > 0) {
    // The flash grows from nothing to full size as its time runs out: with 25 of 100 ms left it is
    // drawn at 0.75 of its scale.
    const float s = (1.0f - float(_muzzleFlashTimer - now) / float(_muzzleFlashDuration)) * _muzzleFlashScale;
    g->SetRotation(float(DirectionAngles[size_t(Dir(_direction))]) - 180.0f);
    g->SetScale(s, s);
    DrawImage(_activeWeapon->Muzzle_Flash_Image.get(), MuzzleX(), MuzzleY(), 0);
    // Scale and rotation belong to the shared graphics object, so they are reset for whatever is
    // drawn next.
    g->SetScale(1, 1);
    g->SetRotation(0);
  }
  return 0;
}

int TTurret::RenderHUD() {
  // The check for a zero _startAmmo has to stand before the division. Below 5 percent the bubble
  // is hidden: out of 200 rounds, 9 hide it and 10 still show it.
  if (_controller == 4 || _startAmmo == 0 || float(_ammo) / float(_startAmmo) < 0.05f) return 0;
  auto g = CurrentGraphics();
  const ImageRef& bubble = ObjectImage(kBubble);
  if (!g || !bubble) return 0;
  const int bw = bubble->Width, bh = bubble->Height;
  const float bx = X + FrameWidth() / 2.0f - bw / 2.0f - GetCameraRenderX();
  const float by = Y - float(bh - 6) - GetCameraRenderY();
  g->SetColor(255, 255, 255);
  SetAlpha(1);
  DrawImage(bubble.get(), bx, by, 0);
  g->SetColor(255, 194, 14);
  // The bar is 15 pixels wide when full, so half the ammo gives 7.5.
  g->DrawRect(bx + 12, by + 3, 15.0f * float(_ammo) / float(_startAmmo), 2);
  g->SetColor(255, 255, 255);
  return 0;
}

int TTurret::Dispose() {
  // A second call ends here, so the sound and the puff come only once.
  if (Disposed) return 0;
  StopFiring();
  // The farewell effects are for players in a running game; turrets cleared away on the server, in
  // the editor or during a map load go quietly.
  if (!NetIsServer() && !WorldIsEditor() && !(CurrentGameState() && CurrentGameState()->_loadingMap)) {
    PlaySound(ObjectSound(kDispose), 128, 400);
    if (const ImageRef& puff = ObjectImage(kPuff)) {
      auto decal = NewObject<TDecal>();
      decal->Image = puff;
      decal->X = X + FrameWidth() / 2.0f;
      decal->Y = Y + FrameHeight() / 2.0f;
      decal->LayerIndex = LayerIndex;
      decal->_defaultAnimation = puff->FindAnimation("begin");
      decal->_destroyOnAnimationEnd = 1;
    }
  }
  return TInteractiveEntity::Dispose();
}

int TTurret::Save(TStream& stream) {
  stream.WriteByte(_controller);
  stream.WriteFloat(_radius);
  WriteShortMapText(stream, _weaponName);
  WriteShortMapText(stream, _weaponModifierName);
  stream.WriteByte(_direction);
  stream.WriteFloat(_spread);
  stream.WriteByte(_stationary);
  stream.WriteByte(_targetPlayer);
  stream.WriteByte(_serverControlled);
  // The record has one byte for ammo, so 300 rounds are written as 255.
  stream.WriteByte(std::clamp(_ammo, 0, 255));
  return TInteractiveEntity::Save(stream);
}

int TTurret::Load(TStream& stream) {
  _controller = stream.ReadByte();
  _radius = stream.ReadFloat();
  _weaponName = ReadShortMapText(stream);
  _weaponModifierName = ReadShortMapText(stream);
  _direction = Dir(stream.ReadByte());
  _spread = stream.ReadFloat();
  _stationary = stream.ReadByte();
  _targetPlayer = stream.ReadByte();
  // Records before version 4 lack this byte; reading it anyway would shift every value after it.
  if (LoadingMapVersion >= 4) _serverControlled = stream.ReadByte();
  _ammo = stream.ReadByte();
  // With a NaN radius the test "distance > _radius" would be false at any distance and nothing
  // would be out of range, so bad numbers fall back to defaults.
  if (!std::isfinite(_radius) || _radius < 0) _radius = 150.0f;
  if (!std::isfinite(_spread) || _spread < 0) _spread = 45.0f;
  const int r = TInteractiveEntity::Load(stream);
  // Comes last because it needs the controller and the weapon names read above.
  InitializeMeta(nullptr);
  return r;
}

void DisposeTurretsOfClient(int clientID) {
  std::vector<EntityRef> going;
  EntityList.ForEach([&](const EntityRef& e) {
    auto* t = dynamic_cast<TTurret*>(e.get());
    // Turrets that came with the map stay, even when they are under this client's control.
    if (t && !t->Disposed && t->_serverControlled == 0 && t->_placedByPlayer == 1 && t->_controller == clientID)
      going.push_back(e);
  });
  // Disposed only after the walk is over, so the entity list is not changed while it is being
  // walked.
  for (const EntityRef& e : going) e->Dispose();
}

// ---- the "turret" firing mode ----

namespace {

// Where a turret placed by this shot stands: its box centred 20 pixels
// ahead of the shooter's muzzle point along the shot.
void PlacePoint(const TShot& shot, float& px, float& py) {
  const int d = Dir(shot.Direction);
  const float mx = shot.Weapon ? shot.Weapon->Settings_Muzzle_Offset_X[size_t(d)] : 0;
  const float my = shot.Weapon ? shot.Weapon->Settings_Muzzle_Offset_Y[size_t(d)] : 0;
  // Integer halves put the box centre at (24, 32) from the turret's corner. A shot from (200, 100)
  // at angle 0 with no muzzle offset places the corner at (176, 88): 24 to the left, 32 up and 20
  // down.
  px = shot.X + mx - float(14 + 21 / 2) - 20 * SinD(shot.Angle);
  py = shot.Y + my - float(24 + 17 / 2) + 20 * CosD(shot.Angle);
}

// How far the server looks for a free place around the one it worked out:
// the avatar's steps between its last position report and the press.
constexpr float PLACE_SLACK = 32.0f;
// The search grid's pitch: 32 / 4 gives 8 steps each way, and a gap that lies between grid points
// is not found.
constexpr float PLACE_STEP = 4.0f;

// Moves (x, y) to the nearest place within the slack where the turret
// stands free; false when there is none.
bool FreePlaceNear(TTurret& turret, float& x, float& y) {
  // The wanted place is used unchanged whenever it is free; the search is only for the other case.
  if (!turret.IsColliding(x, y)) return true;
  const int steps = int(PLACE_SLACK / PLACE_STEP);
  float best = -1, bx = x, by = y;
  for (int i = -steps; i <= steps; ++i)
    for (int j = -steps; j <= steps; ++j) {
      const float d = std::hypot(float(i), float(j)) * PLACE_STEP;
      // Cheap tests come before the collision query. The grid's corners, about 45 pixels away,
      // fall outside the circle of 32, and of two equally near places the first one found is kept.
      if (d > PLACE_SLACK || (best >= 0 && d >= best)) continue;
      if (turret.IsColliding(x + float(i) * PLACE_STEP, y + float(j) * PLACE_STEP)) continue;
      best = d, bx = x + float(i) * PLACE_STEP, by = y + float(j) * PLACE_STEP;
    }
  if (best < 0) return false;
  x = bx, y = by;
  return true;
}

int PlaceTurret(const TShot& shot) {
  float px = 0, py = 0;
  PlacePoint(shot, px, py);
  if (!NetIsServer()) {
    // The server's turret arrives through its record; here only the place is tested.
    auto probe = NewObject<TTurret>();
    probe->LayerIndex = shot.Layer;
    const int colliding = probe->IsColliding(px, py);
    probe->_broadcastDispose = 0;
    // The probe exists only to ask IsColliding, so it is taken off the entity list again and no
    // turret is left behind by the test.
    EntityList.Remove(probe.get());
    return colliding ? 0 : 1;
  }
  auto turret = NewObject<TTurret>();
  turret->LayerIndex = shot.Layer;
  // The owner's machine let it stand free of walls where its avatar was; the
  // server has the avatar a few steps off that, so the nearest free place
  // within that allowance is taken, and none means the owner's claim was false.
  if (!FreePlaceNear(*turret, px, py)) {
    turret->_broadcastDispose = 0;
    turret->Dispose();
    LogClientRefusal(shot.ClientID, "turret places",
                     "Refused a turret of client " + std::to_string(shot.ClientID) + " at (" +
                         std::to_string(int(px)) + ", " + std::to_string(int(py)) + "), inside a wall.");
    return 0;
  }
  turret->_controller = shot.ClientID;
  turret->_direction = Dir(shot.Direction);
  turret->_clientID = shot.ClientID;
  turret->_fireWeapon = shot.Weapon ? TWeapon::GetByName(shot.Weapon->Settings_Name) : nullptr;
  turret->_placedByPlayer = 1;
  turret->X = px;
  turret->Y = py;
  // A meta that is not a turret's turns into null here and gives a full load. The controller must
  // already be set, as it picks the colour.
  turret->InitializeMeta(std::dynamic_pointer_cast<TTurretMetaData>(shot.Meta));
  // Sent last, when position, owner, weapon and ammo are complete.
  turret->CreateOnClients(-1);
  return 1;
}

// On a client this makes the same test at the same point as PlaceTurret, so what the preview shows
// agrees with what the press will do.
int CanPlaceTurret(const TShot& shot) {
  if (NetIsServer()) return 1;  // the server checks where it places (PlaceTurret)
  float px = 0, py = 0;
  PlacePoint(shot, px, py);
  auto probe = NewObject<TTurret>();
  probe->LayerIndex = shot.Layer;
  const int colliding = probe->IsColliding(px, py);
  EntityList.Remove(probe.get());
  return colliding ? 0 : 1;
}

// Draws the turret where it would stand, solid when it fits and half transparent red when it does
// not. The answer is returned even when nothing can be drawn.
int PreviewTurret(const TShot& shot) {
  const int ok = CanPlaceTurret(shot);
  auto g = CurrentGraphics();
  const ImageRef& image = ObjectImage(kTurretImage);
  if (!g || !image) return ok;
  float px = 0, py = 0;
  PlacePoint(shot, px, py);
  const AnimationRef anim =
      image->FindAnimation(std::to_string((((shot.ClientID % 5) + 5) % 5) + 1) + "_" + DirectionNames[size_t(Dir(shot.Direction))]);
  if (ok) {
    g->SetColor(255, 255, 255);
    SetAlpha(1);
  } else {
    g->SetColor(255, 0, 0);
    SetAlpha(0.5f);
  }
  DrawImage(image.get(), px, py, anim ? anim->StartFrame : 0);
  g->SetColor(255, 255, 255);
  SetAlpha(1);
  return ok;
}

// The initialiser runs for its side effect alone, adding the three functions to the list of firing
// modes under the name "turret"; the value itself is not read.
const bool registered = [] {
  FireModes().push_back({"turret", TFireMode{PlaceTurret, CanPlaceTurret, PreviewTurret}});
  return true;
}();

}  // namespace
