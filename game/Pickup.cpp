/*
 * Runs the items that lie in the world, from touch to gift to comeback, and holds the media caches
 * and event helpers that map objects share. The server decides: Update finds a touching player and
 * raises a world event, and RecieveWorldEvent turns it into Pickup, Despawn or Respawn. These
 * steps share _isSpawned, which keeps an item from being given twice, and _spawnTimer, which holds
 * the time of its return. Clients follow the events and add the bobbing. Save and Load must handle
 * the same fields in the same order.
 */
#include "game/Pickup.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "game/MapObjectRules.h"
#include "game/Player.h"
#include "core/GraphicsSetup.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "net/ClientEvents.h"
#include "net/NetworkClient.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "game/GameState.h"
#include "world/WorldHost.h"

RF_REGISTER(TPickupSnapshot) {
  // Both fields are flags, so one bit holds each, and a value between two snapshots would have no
  // meaning.
  t.Field("_active", &TPickupSnapshot::_active).Meta("DoNotInterpolate", "1").Meta("Bits", "1");
  t.Field("_isSpawned", &TPickupSnapshot::_isSpawned).Meta("DoNotInterpolate", "1").Meta("Bits", "1");
}

RF_REGISTER(TPickup) {
  t.Field("_respawnInterval", &TPickup::_respawnInterval).Meta("name", "Respawn+Interval").Meta("mode", "int");
  t.Field("_instantRespawn", &TPickup::_instantRespawn)
      .Meta("name", "Instant+Respawn")
      .Meta("mode", "combo")
      .Meta("items", "False,True");
  t.Field("_spawnChance", &TPickup::_spawnChance).Meta("name", "Spawn+Chance").Meta("mode", "int");
  t.Field("_mounted", &TPickup::_mounted).Meta("name", "Mounted?").Meta("mode", "combo").Meta("items", "False,True");
  t.Field("_disposeOnPickup", &TPickup::_disposeOnPickup);
  t.Field("_canRespawn", &TPickup::_canRespawn);
  t.Field("_spawnTimer", &TPickup::_spawnTimer);
  t.Field("_isSpawned", &TPickup::_isSpawned);
  t.Field("_touchingLastFrame", &TPickup::_touchingLastFrame);
  t.Field("_moveDirection", &TPickup::_moveDirection);
  t.Field("_moveVelocity", &TPickup::_moveVelocity);
  t.Field("_moveAmount", &TPickup::_moveAmount);
  t.Field("_maxMoveAmount", &TPickup::_maxMoveAmount);
  t.Field("_originalX", &TPickup::_originalX);
  t.Field("_originalY", &TPickup::_originalY);
  t.Field("_active", &TPickup::_active);
  t.Field("_pickedUpByPlayer", &TPickup::_pickedUpByPlayer);
}

// ---- shared media of the map objects ----

namespace {
// The caches are local statics, built on first use, so it does not matter in which order the
// program's other statics are set up.
std::map<std::string, ImageRef>& ObjectImageCache() {
  static std::map<std::string, ImageRef> cache;
  return cache;
}
std::map<std::string, SoundRef>& ObjectSoundCache() {
  static std::map<std::string, SoundRef> cache;
  return cache;
}
}  // namespace

const ImageRef& ObjectImage(const std::string& location) {
  auto& cache = ObjectImageCache();
  auto it = cache.find(location);
  // Whatever the loader returns is stored, even if it is empty, so a location is tried once until
  // ResetObjectMedia. The returned reference survives later insertions, as map nodes do not move.
  if (it == cache.end()) it = cache.emplace(location, LoadINIImage(location)).first;
  return it->second;
}

const SoundRef& ObjectSound(const std::string& location) {
  static const SoundRef none;
  // A server loads no sounds and gets the shared empty reference, so callers must expect an empty
  // sound.
  if (NetIsServer()) return none;
  auto& cache = ObjectSoundCache();
  auto it = cache.find(location);
  if (it == cache.end()) it = cache.emplace(location, LoadSound(location, 0)).first;
  return it->second;
}

// References handed out by ObjectImage and ObjectSound end here, so none may be held across this
// call.
void ResetObjectMedia() {
  ObjectImageCache().clear();
  ObjectSoundCache().clear();
}

namespace {

// Looks at the text alone. One leading "pak::" in any case is dropped; then a leading slash, any
// further colon (a drive letter, for example) and any path part that is exactly ".." are refused.
// "pak::Bin\..\x" fails, "a..b\x" passes, and an empty location passes too.
bool MediaLocationInside(const std::string& location) {
  std::string rest = location;
  if (ToLower(rest.substr(0, 5)) == "pak::") rest = rest.substr(5);
  if (rest.empty()) return true;
  if (rest[0] == '\\' || rest[0] == '/') return false;
  if (rest.find(':') != std::string::npos) return false;
  std::string part;
  // Runs one step past the end so that the last part, which no separator closes, is checked as
  // well.
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == '\\' || rest[i] == '/') {
      if (part == "..") return false;
      part.clear();
    } else {
      part += rest[i];
    }
  }
  return true;
}

}  // namespace

bool SafeMediaLocation(const std::string& location) {
  if (MediaLocationInside(location)) return true;
  static std::set<std::string> told;
  // Each refused location is logged once, and at most 256 of them, so a map full of bad records
  // cannot flood the log or grow the set without end. The refusal itself does not depend on this.
  if (told.size() < 256 && told.insert(location).second)
    Log("Refused the media location \"" + location + "\" of a map record: it is outside the game's folders.", 2);
  return false;
}

// Writes two bytes in every case, with 255 standing for none, so that ReadEventWeapon can always
// read two. Only the low byte of an ID travels, so IDs must stay below 255 to arrive unchanged.
void WriteEventWeapon(TStream& s, const WeaponRef& weapon) {
  s.WriteByte(weapon ? weapon->UniqueID & 0xFF : 255);
  s.WriteByte(weapon ? weapon->UniqueModifierID & 0xFF : 255);
}

WeaponRef ReadEventWeapon(TStream& s) {
  // Both bytes are read before the lookup, so the stream stands behind the weapon even when the ID
  // is unknown and null is returned.
  const int id = s.ReadByte(), modifierID = s.ReadByte();
  WeaponRef definition = TWeapon::GetByID(id);
  if (!definition) return nullptr;
  // The modifier is merged into a copy; merging into the definition would change it for everyone
  // who looks it up later.
  WeaponRef weapon = definition->Copy();
  if (WeaponRef modifier = TWeapon::GetModifierByID(modifierID)) weapon->Merge(*modifier);
  return weapon;
}

bool OwnerIsSender(TWorldEvent& event, TStream& arguments, int sender) {
  // The caller must have read everything before the owner byte, which has to be the last: bytes
  // left over after it refuse the event.
  const int owner = arguments.ReadByte();
  if (arguments.Pos() != arguments.Size()) return false;
  // A hit the sender's machine decided is the sender's: one that names
  // another client for the credit is refused; one that names nobody is
  // stamped with the sender.
  if (owner != sender && owner != TNetworkEntity::NO_CLIENT_BYTE && owner != 255) {
    LogClientRefusal(sender, "hits", "Refused a hit from client " + std::to_string(sender) + " credited to client " +
                                         std::to_string(owner) + ".");
    return false;
  }
  TBank stamped(event.Bank->Data());
  // The sender goes into the last byte of a copy, which then replaces the arguments. From sender
  // 3, an owner of 3 or of nobody ends up as 3, while an owner of 5 was refused above.
  stamped.Buf()[stamped.Size() - 1] = static_cast<uint8_t>(sender);
  ReplaceArguments(event, stamped);
  return true;
}

// ---- TPickup ----

namespace {
// Needs an entity already owned by a shared pointer, so it cannot be used from a constructor.
NetworkEntityRef SelfOf(TNetworkEntity& e) { return std::static_pointer_cast<TNetworkEntity>(e.shared_from_this()); }
}  // namespace

TPickup::TPickup() {
  EditorName = "Pickup";
  InteractUnableText = "Unavailable";
  ZoneSeperator = 0;
  _spawnTimer = MilliSecs();
}

bool TPickup::InCollisionList(const TEntity& player) const {
  return std::any_of(_collisionList.begin(), _collisionList.end(), [&](const EntityRef& e) { return e.get() == &player; });
}

bool TPickup::Overlaps(const TEntity& o) const {
  // Each value is cut to a whole number before adding: X 10.9 with a box offset of 2.7 gives 12,
  // not 13.
  return RectsOverlap(int(X) + int(CollisionBoxX), int(Y) + int(CollisionBoxY), int(CollisionBoxWidth),
                      int(CollisionBoxHeight), int(o.X) + int(o.CollisionBoxX), int(o.Y) + int(o.CollisionBoxY),
                      int(o.CollisionBoxWidth), int(o.CollisionBoxHeight)) != 0;
}

// Sets the resting place along with the position and restarts the bob, so that shadow and image
// start out together.
void TPickup::PlaceAt(float x, float y) {
  X = _originalX = x;
  Y = _originalY = y;
  _moveAmount = 0;
  _moveDirection = 0;
}

int TPickup::InvokePickup(const PlayerRef& player) {
  if (!player) return 0;
  auto e = TWorldEvent::Create(WORLD_EVENT_ID_PICKUP, SelfOf(*this));
  // A player without a client has a negative ID, which a byte cannot hold, so NO_CLIENT_BYTE goes
  // in its place.
  e->Stream->WriteByte(player->_clientID < 0 ? NO_CLIENT_BYTE : player->_clientID);
  e->ProcessAndSend();
  return 1;
}

int TPickup::Pickup(const PlayerRef& player) {
  if (!player) return 0;
  if (NetIsServer()) {
    // Checked again here: between the decision and this event the pickup may
    // have been taken by somebody else in the same tick.
    if (!_isSpawned || !_active || !CanPlayerPickup(player)) return 0;
    Log("Player(id:" + std::to_string(player->_clientID) + ") picked up pickup(id:" + std::to_string(UniqueID) +
            ") of Type " + GetType().Name() + ".",
        3);
    // Where it was taken (the server does not bob): an inventory item
    // comes back here.
    _originalX = X;
    _originalY = Y;
    // Mounted and instantly respawning pickups stay spawned, so the next player can take them
    // straight away.
    if (!_instantRespawn && !_mounted) {
      // Despawned at once here so that nobody else takes it before the event arrives.
      Despawn();
      InvokeDespawn();
    }
  }
  GivePickup(player);
  if (TGameState* game = CurrentGameState()) game->OnPickupItem(player->Client(), SelfOf(*this));
  // A dropped key or keycard lives on, hidden, in the shared inventory: the
  // clients find it there by its id (a disposed one would vanish from their
  // inventory, and a lock would ask them for a key they hold).
  if (NetIsServer() && _disposeOnPickup == 1 && !dynamic_cast<TInventoryPickup*>(this)) Dispose();
  return 1;
}

int TPickup::InvokeDespawn() {
  auto e = TWorldEvent::Create(WORLD_EVENT_ID_DESPAWN, SelfOf(*this));
  e->ProcessAndSend();
  return 1;
}

int TPickup::Despawn() {
  if (NetIsServer() && _isSpawned) Log("Despawned pickup(id:" + std::to_string(UniqueID) + ").", 3);
  _isSpawned = 0;
  // Holds the moment of return, not of removal: an interval of 5000 ms at clock 12000 gives 17000.
  _spawnTimer = MilliSecs() + _respawnInterval;
  Visible = 0;
  return 1;
}

int TPickup::InvokeRespawn() {
  auto e = TWorldEvent::Create(WORLD_EVENT_ID_RESPAWN, SelfOf(*this));
  e->Stream->WriteFloat(X);
  e->Stream->WriteFloat(Y);
  e->ProcessAndSend();
  return 1;
}

int TPickup::Respawn(float x, float y) {
  // The coordinates may come from an event; a NaN or infinite position would spoil every later
  // overlap test, so the pickup stays as it was.
  if (!std::isfinite(x) || !std::isfinite(y)) return 0;
  if (NetIsServer()) Log("Respawned pickup(id:" + std::to_string(UniqueID) + ").", 3);
  _isSpawned = 1;
  Visible = 1;
  PlaceAt(x, y);
  return 1;
}

int TPickup::RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) {
  if (event && event->Stream && !ServerIgnores(*event)) {
    TStream& s = *event->Stream;
    // Rewound because the stream's position depends on who wrote or read it before. Events too
    // short for their arguments are skipped below, and the base class is called in every case.
    s.Seek(0);
    switch (event->ID) {
      case WORLD_EVENT_ID_PICKUP:
        if (s.Size() >= 1)
          if (auto p = std::dynamic_pointer_cast<TPlayer>(PlayerOfClient(s.ReadByte()))) Pickup(p);
        break;
      case WORLD_EVENT_ID_RESPAWN:
        if (s.Size() >= 8) {
          // Read in separate statements, because C++ does not fix the order in which call
          // arguments are evaluated and x and y could be swapped.
          const float x = s.ReadFloat();
          const float y = s.ReadFloat();
          Respawn(x, y);
        }
        break;
      case WORLD_EVENT_ID_DESPAWN:
        // On the server Pickup may have despawned the item already; skipping the event then keeps
        // the respawn timer from being set again.
        if (!NetIsServer() || _isSpawned) Despawn();
        break;
      default:
        break;
    }
  }
  return TInteractiveEntity::RecieveWorldEvent(event);
}

int TPickup::CanInteract(const EntityRef& player) {
  auto p = std::dynamic_pointer_cast<TPlayer>(player);
  return p && CanPlayerPickup(p) && !InCollisionList(*p) ? 1 : 0;
}

int TPickup::Interact(const EntityRef& player) {
  auto p = std::dynamic_pointer_cast<TPlayer>(player);
  if (!p) return 0;
  // The server checks again, since the item may have gone by the time the interaction is handled.
  if (NetIsServer() && (!_isSpawned || !CanInteract(player))) return 0;
  if (!Pickup(p) && NetIsServer()) return 0;
  return TInteractiveEntity::Interact(player);
}

int TPickup::Update() {
  // An unmounted pickup is taken by touch in the loop below, so interaction is switched off for
  // it.
  if (_mounted == 0) Interactable = 0;
  const bool server = NetIsServer();
  if (_isSpawned && server && !_mounted) {
    for (const PlayerRef& p : PlayerList()) {
      if (!p || p->Disposed || p->_dead) continue;
      const bool counts = CanPlayerPickup(p) && Overlaps(*p) && !InCollisionList(*p);
      if (!counts) {
        _touchingLastFrame = 0;
        continue;
      }
      if (_touchingLastFrame == 0) {
        // Pickup is reached through the event, not called here. The loop stops after it, so one
        // update serves one player at most.
        InvokePickup(p);
        _touchingLastFrame = 1;
        break;
      }
    }
  }
  // Only the server brings an item back, once the timer is due and the spot is on no player's
  // screen, so that it does not appear in plain view.
  if (!_isSpawned && server && _canRespawn == 1 && _instantRespawn == 0 && MilliSecs() - _spawnTimer >= 0 &&
      !OnPlayerScreen(nullptr, 0))
    InvokeRespawn();
  // An entity leaves the list when it is gone or has stepped off the pickup; until then
  // InCollisionList keeps it from taking the item.
  std::erase_if(_collisionList, [&](const EntityRef& e) { return !e || e->Disposed || !Overlaps(*e); });
  if (!server && !_mounted && _isSpawned) {
    Y += _moveDirection == 0 ? -_moveVelocity : _moveVelocity;
    // Up and down take equally many steps, so the item does not drift: with a maximum of 10, the
    // eleventh step flips the direction.
    if (++_moveAmount > _maxMoveAmount) {
      _moveAmount = 0;
      _moveDirection = 1 - _moveDirection;
    }
  }
  return TInteractiveEntity::Update();
}

int TPickup::Render() {
  auto g = CurrentGraphics();
  if (!g || !Image) return 0;
  if (!_mounted && !WorldIsEditor()) {
    // The shadow shrinks while the item rises and grows back as it sinks. With a maximum of 10, an
    // amount of 5 gives 0.96 either way, so there is no jump at the turn.
    const float s = _moveDirection == 0 ? 1 - _moveAmount * 0.008f : 1 - (_maxMoveAmount - _moveAmount) * 0.008f;
    const float w = float(FrameWidth()), h = float(FrameHeight());
    g->SetColor(0, 0, 0);
    SetAlpha(0.5f);
    g->SetScale(s, s);
    // Scaled about its centre: draw from the corner that keeps the centre in place.
    DrawImage(Image.get(), _originalX + w / 2 - w * s / 2, _originalY + h / 2 - h * s / 2, Frame);
    // Scale is restored here so that the item itself and later drawing keep their full size.
    g->SetScale(1, 1);
  }
  g->SetColor(255, 255, 255);
  SetAlpha(1);
  DrawImage(Image.get(), X, Y, Frame);
  return 0;
}

// The fields carry no names or tags, so a change of order or width here must be made in Load too,
// and data saved earlier would no longer fit.
int TPickup::Save(TStream& stream) {
  stream.WriteInt(_respawnInterval);
  stream.WriteByte(_instantRespawn);
  stream.WriteByte(_isSpawned);
  stream.WriteInt(_spawnChance);
  stream.WriteByte(_active);
  stream.WriteByte(_mounted);
  return TInteractiveEntity::Save(stream);
}

int TPickup::Load(TStream& stream) {
  _respawnInterval = stream.ReadInt();
  _instantRespawn = stream.ReadByte();
  _isSpawned = stream.ReadByte();
  _spawnChance = stream.ReadInt();
  _active = stream.ReadByte();
  _mounted = stream.ReadByte();
  const int r = TInteractiveEntity::Load(stream);
  // Taken after the base class has loaded, since the position comes with its part of the data.
  _originalX = X;
  _originalY = Y;
  // The server rolls anew and overrides the saved flag. A chance of 0 means always present; 25
  // keeps the item when the roll is below 25.
  if (NetIsServer()) _active = (_spawnChance == 0 || Rand(0, 100) < _spawnChance) ? 1 : 0;
  // In the editor an inactive pickup stays visible so that it can still be worked on.
  if (!_active && !WorldIsEditor()) {
    Enabled = 0;
    Visible = 0;
  }
  return r;
}

// ---- the common inventory and drops ----

std::vector<std::shared_ptr<TInventoryPickup>> InventoryOf(const TEntity& player) {
  std::vector<std::shared_ptr<TInventoryPickup>> out;
  TGameState* game = CurrentGameState();
  if (!game) return out;
  // One inventory holds the items of all players; the holder is matched by object identity.
  for (const EntityRef& e : game->_inventory)
    if (auto p = std::dynamic_pointer_cast<TInventoryPickup>(e); p && p->_pickedUpByPlayer.get() == &player)
      out.push_back(p);
  return out;
}

PickupRef SpawnDropPickup(const std::string& className, float cx, float cy, int layer) {
  const TTypeId* type = TTypeId::ForName(className);
  // The name must belong to a class that can be created and is a TPickup; otherwise the refusal is
  // logged and the caller gets null.
  if (!type || !type->CanCreate() || !type->IsType(TPickup::StaticType())) {
    Log("Zombies: no pickup class " + className + ".", 2);
    return nullptr;
  }
  auto pickup = std::dynamic_pointer_cast<TPickup>(type->Create());
  if (!pickup) return nullptr;
  pickup->LayerIndex = layer;
  pickup->_mounted = 0;
  // A drop is a single gift: once taken it leaves the world instead of
  // coming back at the spot, over and over, whenever nobody looks.
  pickup->_canRespawn = 0;
  pickup->_disposeOnPickup = 1;
  // The point given is the centre: cx 100 with a frame 32 wide puts the left edge at 84.
  pickup->PlaceAt(cx - pickup->FrameWidth() / 2, cy - pickup->FrameHeight() / 2);
  // Comes last, so that layer, flags and position are already set when the clients are told of the
  // drop.
  pickup->CreateOnClients(-1);
  return pickup;
}
