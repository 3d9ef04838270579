/*
 * Places mines on walls and runs them until they explode. The "placeable" fire mode probes ahead
 * of the muzzle for a wall; the server creates the real mine there and sends it to the clients
 * through Save and Load, while a client uses throwaway mines for checking and previewing. Each
 * Update lengthens the laser beam until it meets a wall and looks for zombies or enemy players in
 * it. A hit sends a world event, and its handler OnTripped shows the explosion, deals the damage,
 * sets off nearby mines and disposes of the mine. Direction ties all this together: 6 faces left,
 * 7 right, 0 towards larger y and 3 towards smaller y.
 */
#include "game/PlacedProjectile.h"

#include <algorithm>
#include <cmath>

#include "game/Projectile.h"
#include "game/ShotsShared.h"
#include "core/GraphicsSetup.h"
#include "core/Utils.h"
#include "net/NetworkClient.h"
#include "net/WorldSnapshot.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "script/ScriptList.h"
#include "game/GameState.h"
#include "game/MapObjectRules.h"
#include "world/Collision.h"
#include "world/Decal.h"
#include "world/Map.h"
#include "world/MapFunctions.h"
#include "world/MapRecord.h"

using namespace shots;

RF_REGISTER(TPlaceableProjectile) {
  t.Field("_weapon", &TPlaceableProjectile::_weapon);
  t.Field("_firer", &TPlaceableProjectile::_firer);
  t.Field("Direction", &TPlaceableProjectile::Direction);
  t.Field("_calculatingBeam", &TPlaceableProjectile::_calculatingBeam);
  t.Field("_beamLength", &TPlaceableProjectile::_beamLength);
  t.Field("_initialBeamCollision", &TPlaceableProjectile::_initialBeamCollision);
  t.Field("_tripped", &TPlaceableProjectile::_tripped);
  t.Field("_damage", &TPlaceableProjectile::_damage);
  t.Method("RenderBeam", &TPlaceableProjectile::RenderBeam);
  t.Method("InvokeOnTripped", &TPlaceableProjectile::InvokeOnTripped);
  t.Method("OnTripped", &TPlaceableProjectile::OnTripped);
  t.Method("MoveOutOfCollision", &TPlaceableProjectile::MoveOutOfCollision);
}

RF_REGISTER(TPlaceableProjectileSnapshot) {}

namespace {
// The wall search never looks further than this, whatever the file says.
constexpr int MAX_PLACE_RADIUS = 1024;

// Tests a single pixel of the layer. With no map loaded nothing is solid, so a wall search finds
// nothing.
bool TileAt(int layer, float x, float y) {
  MapRef map = WorldMap();
  return map && !map->RectCollide(x, y, 1, 1, layer, 0, 1).empty();
}

// The first probe ahead of the muzzle that finds the wall; false when none
// within reach. (x, y) ends at the last probe either way.
bool FindWall(TPlaceableProjectile& mine, const TShot& shot, float& x, float& y) {
  const TWeapon& w = *shot.Weapon;
  const int dir = Dir(shot.Direction);
  const float mx = shot.X + w.Settings_Muzzle_Offset_X[size_t(dir)];
  const float my = shot.Y + w.Settings_Muzzle_Offset_Y[size_t(dir)];
  const int reach = int(std::min<float>(w.Placeable_Place_Radius, MAX_PLACE_RADIUS));
  // The first probe is made even when the radius is 0, so x and y are set for callers that pass
  // them uninitialised.
  for (int d = 1; d == 1 || d <= reach; ++d) {
    // One pixel per step along the shot. At angle 0 the probe moves towards larger y;
    // MoveOutOfCollision uses the opposite signs to walk back.
    x = mx - SinD(shot.Angle) * float(d);
    y = my + CosD(shot.Angle) * float(d);
    if (mine.IsColliding(x, y)) return true;
  }
  return false;
}

std::shared_ptr<TPlaceableProjectile> MakeMine(const TShot& shot) {
  auto mine = NewObject<TPlaceableProjectile>();
  mine->_broadcastDispose = 0;  // a mine that is not placed leaves only this machine
  mine->Angle = shot.Angle;
  mine->LayerIndex = shot.Layer;
  mine->Image = shot.Weapon->Projectile_Image;
  mine->_firer = shot.Firer;
  mine->_clientID = shot.ClientID;
  mine->_weapon = shot.Weapon;
  // The mine faces back towards the shooter. Direction and Image are both needed before FindWall,
  // because IsColliding uses them to choose the point it tests.
  mine->Direction = AngleToOppositeDir4(int(shot.Angle));
  return mine;
}

int Place(const TShot& shot) {
  auto mine = MakeMine(shot);
  // Rolled once when the mine is placed. The server's value travels in the record, so clients end
  // up with that one and not with a roll of their own.
  mine->_damage = float(Rnd(shot.Weapon->Projectile_Damage_Min, shot.Weapon->Projectile_Damage_Max)) * shot.DamageFactor;
  float x, y;
  if (!FindWall(*mine, shot, x, y)) {
    mine->Dispose();
    return 0;
  }
  if (IsServer()) {
    // From here the mine is a real one, so its disposal has to reach the clients again; MakeMine
    // had switched that off.
    mine->_broadcastDispose = 1;
    mine->X = x, mine->Y = y;
    // The search starts from X and Y, so they are set first. The weapon's offset for this
    // direction is added afterwards, measured from the free spot next to the wall.
    mine->MoveOutOfCollision();
    mine->X += shot.Weapon->Placeable_Place_Offset_X[size_t(Dir(mine->Direction))];
    mine->Y += shot.Weapon->Placeable_Place_Offset_Y[size_t(Dir(mine->Direction))];
    // Position, direction and frame are all settled before the mine is created on the clients.
    mine->Initialize();
    mine->CreateOnClients(-1);
  } else {
    mine->Dispose();  // the server's mine arrives with its record
  }
  return 1;
}

int CanPlaceMine(const TShot& shot) {
  // The server does not test here; Place makes its own wall search and returns 0 when it fails.
  if (IsServer()) return 1;
  auto mine = MakeMine(shot);
  float x, y;
  const bool found = FindWall(*mine, shot, x, y);
  mine->Dispose();
  return found ? 1 : 0;
}

int PreviewMine(const TShot& shot) {
  auto g = CurrentGraphics();
  auto mine = MakeMine(shot);
  float x, y;
  const bool found = FindWall(*mine, shot, x, y);
  // Without a wall this is the last probe, so the red, half transparent picture appears at the end
  // of the reach.
  mine->X = x, mine->Y = y;
  if (found) {
    mine->MoveOutOfCollision();
    mine->X += shot.Weapon->Placeable_Place_Offset_X[size_t(Dir(mine->Direction))];
    mine->Y += shot.Weapon->Placeable_Place_Offset_Y[size_t(Dir(mine->Direction))];
  }
  if (g && mine->Image) {
    if (found) {
      g->SetColor(255, 255, 255);
      ::SetAlpha(1);
    } else {
      g->SetColor(255, 0, 0);
      ::SetAlpha(0.5f);
    }
    // The mine's position is its centre, so the picture is drawn around its middle.
    if (mine->Image->_image) mine->Image->_image->MidHandle();
    AnimationRef a = mine->Image->FindAnimation(DirectionNames[size_t(Dir(mine->Direction))]);
    DrawImage(mine->Image.get(), mine->X, mine->Y, a ? a->StartFrame : 0);
    g->SetColor(255, 255, 255);
    ::SetAlpha(1);
  }
  mine->Dispose();
  return 1;
}

// The variable exists for its initialiser, which adds the mode to the table while the program's
// statics are set up. The three functions are the firing, the check and the preview, in that
// order.
const bool registered = [] {
  FireModes().push_back({"placeable", TFireMode{Place, CanPlaceMine, PreviewMine}});
  return true;
}();
}  // namespace

TPlaceableProjectile::TPlaceableProjectile() { ForceRender = 1; }

int TPlaceableProjectile::IsColliding(float x, float y) {
  // Takes (x, y) as the mine's centre and tests one point at the side that sits on the wall,
  // opposite to the beam. For a 16 by 16 frame at (100, 100), direction 6 tests (107, 100) and
  // direction 0 tests (100, 92).
  const int w = FrameWidth(), h = FrameHeight();
  float px = x, py = y;
  switch (Direction) {
    case 6: px = x + float(w / 2 - 1); break;
    case 7: px = x - float(w / 2 - 1); break;
    case 0: py = y - float(h / 2); break;
    case 3: py = y + float(h / 2); break;
    default: break;
  }
  return TileAt(LayerIndex, px, py) ? 1 : 0;
}

int TPlaceableProjectile::MoveOutOfCollision() {
  // Walks back against the shot, at least one pixel. One step is usually enough after FindWall,
  // which stops at the first blocked probe; more are needed when the muzzle itself was in a wall.
  // If nothing is free within the limit, the position stays as it was and the result is 0.
  for (int d = 1; d <= MAX_PLACE_RADIUS; ++d) {
    const float x = X + float(d) * SinD(Angle), y = Y - float(d) * CosD(Angle);
    if (!IsColliding(x, y)) {
      X = x, Y = y;
      return 1;
    }
  }
  return 0;
}

int TPlaceableProjectile::Initialize() {
  // Clients skip this, as Load gives them the direction and the frame.
  if (!IsServer()) return 0;
  Direction = AngleToOppositeDir4(int(Angle));
  if (Image)
    if (AnimationRef a = Image->FindAnimation(DirectionNames[size_t(Dir(Direction))])) Frame = a->StartFrame;
  return 0;
}

void TPlaceableProjectile::GetBeamPosition(float& x1, float& y1, float& x2, float& y2, int length, int offset) {
  // For both arguments -1 stands for the default: the whole beam and no offset. RenderBeam passes
  // real values to get single pieces of it.
  const float L = float(length == -1 ? _beamLength : length), o = float(offset == -1 ? 0 : offset);
  const int W = FrameWidth(), H = FrameHeight();
  x1 = X, y1 = Y;
  float dx = 0, dy = 0;
  switch (Direction) {
    // The start lies 4 pixels in from the wall side, reckoned from the picture's corner and then
    // shifted by its handle. For direction 7, a 16 by 16 picture with handle (8, 8) at (100, 100)
    // and length 50, the beam runs from (96, 100) to (146, 100).
    case 6: x1 = X + float(W) - 4 - o, y1 = Y + float(H / 2), dx = -L; break;
    case 7: x1 = X + 4 + o, y1 = Y + float(H / 2), dx = L; break;
    case 0: x1 = X + float(W / 2), y1 = Y + 4 + o, dy = L; break;
    case 3: x1 = X + float(W / 2), y1 = Y + float(H) - 4 - o, dy = -L; break;
    default: break;
  }
  x1 -= ImageHandleX(Image), y1 -= ImageHandleY(Image);
  x2 = x1 + dx, y2 = y1 + dy;
}

void TPlaceableProjectile::GetBeamBox(float& x, float& y, float& w, float& h) {
  float x1, y1, x2, y2;
  GetBeamPosition(x1, y1, x2, y2, -1, -1);
  // Beams to the left or towards smaller y end at the lower coordinate, so the corners are sorted.
  // A beam has no thickness across its direction, and the 1 below gives the box an area to collide
  // with.
  x = std::min(x1, x2), y = std::min(y1, y2);
  w = std::fabs(x2 - x1), h = std::fabs(y2 - y1);
  if (w == 0) w = 1.0f;
  if (h == 0) h = 1.0f;
}

int TPlaceableProjectile::InvokeOnTripped() {
  // Several targets can stand in the beam at once; once the mine is marked as tripped, further
  // calls send nothing.
  if (_tripped) return 0;
  auto ev = TWorldEvent::Create(WORLD_EVENT_ID_TRIPPED, std::static_pointer_cast<TNetworkEntity>(shared_from_this()));
  ev->ProcessAndSend();
  _tripped = 1;
  return 0;
}

int TPlaceableProjectile::RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) {
  // The event carries no data of its own: whoever receives it works out the explosion from its own
  // copy of the mine.
  if (event && event->ID == WORLD_EVENT_ID_TRIPPED) OnTripped();
  return TNetworkEntity::RecieveWorldEvent(event);
}

int TPlaceableProjectile::Update() {
  if (_weapon && _weapon->Placeable_Use_Laser_Trip_Wire == 1) {
    if (_calculatingBeam == 1) {
      float sx, sy, ex, ey;
      GetBeamPosition(sx, sy, ex, ey, -1, -1);
      float stepX = 0, stepY = 0;  // one pixel towards the mine
      switch (Direction) {
        // The probe looks 6 pixels beyond the current end, so the wall is noticed before the beam
        // reaches it. The step points back to the mine for the shortening below.
        case 6: ex -= 6, stepX = 1; break;
        case 7: ex += 6, stepX = -1; break;
        case 0: ey += 6, stepY = -1; break;
        case 3: ey -= 6, stepY = 1; break;
        default: break;
      }
      const bool startInWall = TileAt(LayerIndex, sx, sy);
      const bool endInWall = TileAt(LayerIndex, ex, ey);
      bool free = !endInWall;
      // The beam may start inside the wall the mine sits on. Until its end has come out once, wall
      // tiles do not stop it; after that the flag is 1 and the next wall does.
      if (startInWall && _initialBeamCollision == 0) {
        if (!endInWall) _initialBeamCollision = 1;
        free = true;
      }
      _beamLength = int(float(_beamLength) + BEAM_LENGTH_INCREMENT);
      if (!free || _beamLength >= MAX_BEAM_LENGTH) {
        _calculatingBeam = 0;
        // Pulls the probe back out of the wall and shortens the beam by the same number of pixels,
        // 3 if it was 3 deep, but not below 0. When the length limit ended the growth in open
        // space, nothing is cut.
        while (_beamLength > 0 && TileAt(LayerIndex, ex, ey)) {
          ex += stepX, ey += stepY;
          --_beamLength;
        }
      }
    }
    float bx, by, bw, bh;
    GetBeamBox(bx, by, bw, bh);
    if (MapRef map = WorldMap()) {
      TGameState* game = CurrentGameState();
      const bool pvp = game && game->_isPVP == 1;
      // The box is taken from the present length, so the wire already works while it is still
      // growing.
      for (const ObjectRef& hit : map->RectCollide(bx, by, bw, bh, LayerIndex, 1, 0)) {
        auto* e = dynamic_cast<TEntity*>(hit.get());
        if (!e || e == this) continue;
        // Zombies set it off in every game mode; a player does so in PvP alone, and not when the
        // mine belongs to the same client.
        if (IsZombie(*e))
          InvokeOnTripped();
        else if (auto* player = dynamic_cast<TPlayer*>(e); player && pvp && player->_clientID != _clientID)
          InvokeOnTripped();
      }
    }
  }
  return TNetworkEntity::Update();
}

int TPlaceableProjectile::OnTripped() {
  // Any other event text leaves the mine in place and undamaged; the comparison ignores case.
  if (!_weapon || !EqualsNoCase(_weapon->Placeable_Laser_Trip_Wire_Event, "explode")) return 0;
  const TWeapon& w = *_weapon;
  if (IsClient()) {
    if (w.Explosion_Image_Large) {
      auto big = NewObject<TDecal>();
      big->Image = w.Explosion_Image_Large;
      big->X = X, big->Y = Y, big->LayerIndex = LayerIndex;
      big->_defaultAnimation = w.Explosion_Image_Large->FindAnimation("explode");
      big->_destroyOnAnimationEnd = 1;
      big->_playSound = w.Sounds_Explode;
    }
    // The clamp bounds the number of decals whatever the weapon's settings say.
    const int n = std::clamp(Rand(w.Explosion_Small_Spawn_Min, w.Explosion_Small_Spawn_Max), 0, 256);
    for (int i = 0; i < n && w.Explosion_Image_Small; ++i) {
      auto small = NewObject<TDecal>();
      small->Image = w.Explosion_Image_Small;
      // A random point around the mine at half the rolled radius: a range of 40 to 120 scatters
      // the small blasts 20 to 60 pixels away. The random delay sets them off one after another.
      const float theta = float(Rnd(0, 360)), r = float(Rnd(w.Explosion_Radius_Min, w.Explosion_Radius_Max)) / 2;
      small->X = X - SinD(theta) * r, small->Y = Y + CosD(theta) * r, small->LayerIndex = LayerIndex;
      small->_defaultAnimation = w.Explosion_Image_Small->FindAnimation("explode");
      small->_destroyOnAnimationEnd = 1;
      small->_playSound = w.Sounds_Explode;
      small->_delay = Rand(int(w.Explosion_Small_Delay_Min), int(w.Explosion_Small_Delay_Max));
    }
    WorldHost().ShakeCamera(5.0f, 500);
  }
  const bool firerIsPlayer = _firer && IsPlayer(*_firer);
  const bool friendly = FriendlyFire();
  for (const EntityRef& e : EntityList.Items()) {
    if (e->Disposed || e == _firer) continue;
    const bool player = IsPlayer(*e);
    if (!player && !IsZombie(*e)) continue;
    // With friendly fire off, a player's mine spares other players; zombies are hit either way.
    // The firer was already passed over above.
    if (player && !friendly && firerIsPlayer) continue;
    const float cx = e->X + e->BoundingBoxX + e->BoundingBoxWidth / 2.0f;
    const float cy = e->Y + e->BoundingBoxY + e->BoundingBoxHeight / 2.0f;
    // Distance to the middle of the target's bounding box decides, and the damage does not fall
    // off: with a radius of 120, a target 119 away takes all of it and one at 120 none.
    if (DistanceBetweenPoints(X, Y, cx, cy) < w.Explosion_Radius_Max && e->Enabled == 1 && e->Visible == 1)
      e->HitByExplosionDamage(_damage, AngleBetweenPoints(X, Y, cx, cy), _weapon);
  }
  auto chain = std::make_shared<TScriptList>();
  for (const EntityRef& e : EntityList.Items()) {
    if (e.get() == this || e->Disposed || !e->IsA<TPlaceableProjectile>()) continue;
    auto other = std::static_pointer_cast<TPlaceableProjectile>(e);
    if (!other->_weapon || other->_weapon->Placeable_Use_Laser_Trip_Wire != 1) continue;
    // Mines react within half the blast radius, so 60 for a radius of 120. Every machine lists
    // them for the game state, but the server alone trips them.
    if (DistanceBetweenPoints(X, Y, other->X, other->Y) < w.Explosion_Radius_Max / 2 && other->Enabled == 1 &&
        other->Visible == 1) {
      chain->Items.push_back(TRuntimeValue::CreateObject(other));
      if (IsServer()) other->InvokeOnTripped();
    }
  }
  if (TGameState* game = CurrentGameState()) game->OnProjectileDaisyChain(_weapon, chain);
  // Each machine that handles the event disposes of its own copy, so the disposal is not sent as
  // well.
  _broadcastDispose = 0;
  Dispose();
  return 0;
}

int TPlaceableProjectile::RenderBeam() {
  if (!_weapon || _weapon->Placeable_Use_Laser_Trip_Wire != 1) return 0;
  auto g = CurrentGraphics();
  if (!g) return 0;
  // Player colours by client id modulo 4, as the HUD draws them.
  static const int colours[4][3] = {{200, 60, 60}, {60, 110, 200}, {70, 170, 70}, {210, 180, 50}};
  float x1, y1, x2, y2;
  GetBeamPosition(x1, y1, x2, y2, -1, -1);
  g->SetLineWidth(2);
  // A negative id gets plain red, which also keeps it away from the modulo, where it would give a
  // negative index. Client 5 gets the second colour.
  if (_clientID < 0)
    g->SetColor(255, 0, 0);
  else
    g->SetColor(colours[_clientID % 4][0], colours[_clientID % 4][1], colours[_clientID % 4][2]);
  g->DrawLine(x1, y1, x2, y2);
  g->SetColor(255, 255, 255);
  int offset = 0;
  bool dash = false;
  // Lays white flecks of 1 to 2 pixels over the coloured line, with gaps of 5 to 20, starting with
  // a gap. The lengths are rolled on each draw, so the beam flickers; the min keeps the last piece
  // within the beam.
  while (offset < _beamLength) {
    int piece = dash ? int(Rnd(1, 2)) : int(Rnd(5, 20));
    piece = std::min(piece, _beamLength - offset);
    if (dash) {
      GetBeamPosition(x1, y1, x2, y2, piece, offset);
      g->DrawLine(x1, y1, x2, y2);
    }
    offset += piece + 1;
    dash = !dash;
  }
  g->SetLineWidth(1);
  return 0;
}

int TPlaceableProjectile::Render() {
  auto g = CurrentGraphics();
  if (!g) return 0;
  g->SetScale(ScaleX, ScaleY);
  g->SetRotation(0);
  ::SetAlpha(Alpha);
  ::SetBlend(BlendMode);
  // For direction 0 the beam is drawn after the picture and lies on top of it; for the others it
  // goes first and the picture covers its start.
  if (Direction != 0) RenderBeam();
  g->SetColor(Red, Green, Blue);
  if (Image) {
    // In the editor X and Y are taken as the corner of the collision box, so half its size is
    // added to reach the centre.
    if (WorldIsEditor())
      DrawImage(Image.get(), X + CollisionBoxWidth / 2.0f, Y + CollisionBoxHeight / 2.0f, Frame);
    else
      DrawImage(Image.get(), X, Y, Frame);
  }
  if (Direction == 0) RenderBeam();
  g->SetScale(1, 1);
  ::SetAlpha(1);
  g->SetColor(255, 255, 255);
  ::SetBlend(3);
  return 0;
}

int TPlaceableProjectile::Save(TStream& s) {
  // Load reads these fields in exactly this order, with the base record last, so a change here
  // needs the same change there.
  WriteMapText(s, Image ? Image->URL : std::string());
  s.WriteByte(Frame);
  s.WriteFloat(Angle);
  s.WriteByte(Direction);
  WriteShortMapText(s, _weapon ? _weapon->Settings_Name : std::string());
  int owner = NO_CLIENT_BYTE;
  if (_weapon && _weapon->Owner)
    if (auto c = ObjectCast<TNetworkClient>(_weapon->Owner)) owner = c->_id;
  s.WriteByte(owner);
  // A byte cannot hold a negative id, so 255 stands for no client and Load turns it back into -1.
  s.WriteByte(_clientID < 0 ? 255 : _clientID);
  // The firer's id in full: in 16 bits it wraps after 65,535 entities and
  // names another (a teammate the mine would then hurt).
  s.WriteInt(_firer ? _firer->UniqueID : 0);
  s.WriteFloat(_damage);
  return TNetworkEntity::Save(s);
}

int TPlaceableProjectile::Load(TStream& s) {
  const std::string url = ReadMapText(s);
  Frame = s.ReadByte();
  Angle = s.ReadFloat();
  Direction = s.ReadByte();
  const std::string weapon = ReadShortMapText(s);
  const int owner = s.ReadByte();
  const int client = s.ReadByte();
  const int firer = s.ReadInt();
  _damage = s.ReadFloat();
  TNetworkEntity::Load(s);
  // The location comes from the stream, so it is checked before anything is loaded; an empty or
  // refused one leaves the mine without a picture.
  Image = url.empty() || !SafeMediaLocation(url) ? nullptr : LoadImage(url, -1);
  if (Image && Image->_image) Image->_image->MidHandle();
  // Our own copy: the owner set here must not reach the shared definition.
  WeaponRef def = TWeapon::GetByName(weapon);
  // An unknown weapon name leaves _weapon null, and the beam, the trip check and the explosion
  // then do nothing.
  _weapon = def ? def->Copy() : nullptr;
  if (_weapon) _weapon->Owner = owner == NO_CLIENT_BYTE ? nullptr : TNetworkClient::FindByID(owner);
  _clientID = client == 255 ? -1 : client;
  _firer = EntityByUID(firer);
  return 0;
}
