// The player avatar: construction and media, the per-tick update with input
// sampling, walking with collision, ledge jumps, carrying a prop, zones and
// the owner's packets 14 and 15.
#include "game/Player.h"
#include "game/Survivor.h"
#include "game/Destroyable.h"
#include "game/Pickup.h"
#include "game/Turret.h"

#include <algorithm>
#include <cmath>

#include "game/Buff.h"
#include "game/HitClaims.h"
#include "game/InGameUI.h"
#include "game/Zombie.h"
#include "core/Engine.h"
#include "core/Input.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "net/NetHost.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "net/Profile.h"
#include "net/Ranks.h"
#include "net/WorldSnapshot.h"
#include "platform/Clock.h"
#include "game/GameState.h"
#include "game/GameStateHost.h"
#include "ui/Menu.h"
#include "world/AreaMarkers.h"
#include "world/Camera.h"
#include "world/Collision.h"
#include "world/EntityList.h"
#include "world/Map.h"
#include "world/MapFunctions.h"

// Every field except health and armour carries RemoteOnly. The Bits values have to cover a field's
// whole range: three bits hold a layer of 0 to 7, four hold a direction of 0 to 7 with room to
// spare, and one holds a flag that is only 0 or 1.
RF_REGISTER(TPlayerSnapshot) {
  t.Field("X", &TPlayerSnapshot::X).Meta("RemoteOnly", "1");
  t.Field("Y", &TPlayerSnapshot::Y).Meta("RemoteOnly", "1");
  t.Field("_health", &TPlayerSnapshot::_health);
  t.Field("_armour", &TPlayerSnapshot::_armour);
  t.Field("LayerIndex", &TPlayerSnapshot::LayerIndex).Meta("RemoteOnly", "1").Meta("Bits", "3");
  t.Field("_direction", &TPlayerSnapshot::_direction)
      .Meta("RemoteOnly", "1")
      .Meta("DoNotInterpolate", "1")
      .Meta("Bits", "4");
  // The braced list needs one common pair type, so a flag added here must be a member of the same
  // type as the other four. A member of another type needs its own Field call.
  for (auto [name, member] : {std::pair{"_readingMessageBox", &TPlayerSnapshot::_readingMessageBox},
                              std::pair{"_typingMessage", &TPlayerSnapshot::_typingMessage},
                              std::pair{"_reloading", &TPlayerSnapshot::_reloading},
                              std::pair{"_placingGrenade", &TPlayerSnapshot::_placingGrenade}})
    t.Field(name, member).Meta("RemoteOnly", "1").Meta("DoNotInterpolate", "1").Meta("Bits", "1");
}

RF_REGISTER(TPlayer) {
  t.Field("JUMP_SHADOW_SCALE", &TPlayer::JUMP_SHADOW_SCALE);
  t.Field("_dieScore", &TPlayer::_dieScore);
  t.Field("_underOutsideContol", &TPlayer::_underOutsideContol);
  t.Field("_spawnTimer", &TPlayer::_spawnTimer);
  t.Field("_spawnFrame", &TPlayer::_spawnFrame);
  t.Field("_spawnX", &TPlayer::_spawnX);
  t.Field("_spawnY", &TPlayer::_spawnY);
  t.Field("_headImage", &TPlayer::_headImage);
  t.Field("_legsImage", &TPlayer::_legsImage);
  t.Field("_gibsImage", &TPlayer::_gibsImage);
  t.Field("_state", &TPlayer::_state);
  t.Field("_direction", &TPlayer::_direction);
  t.Field("_headFrame", &TPlayer::_headFrame);
  t.Field("_legsFrame", &TPlayer::_legsFrame);
  t.Field("_lastFrameX", &TPlayer::_lastFrameX);
  t.Field("_lastFrameY", &TPlayer::_lastFrameY);
  t.Field("_idleFrameCount", &TPlayer::_idleFrameCount);
  t.Field("_maxHealth", &TPlayer::_maxHealth);
  t.Field("_health", &TPlayer::_health);
  t.Field("_maxArmour", &TPlayer::_maxArmour);
  t.Field("_armour", &TPlayer::_armour);
  t.Field("_currentWeapon", &TPlayer::_currentWeapon);
  t.Field("_activeWeapon", &TPlayer::_activeWeapon);
  t.Field("_firingLastFrame", &TPlayer::_firingLastFrame);
  t.Field("_altFiringLastFrame", &TPlayer::_altFiringLastFrame);
  t.Field("_fireIntervalTimer", &TPlayer::_fireIntervalTimer);
  t.Field("_muzzleFlashDuration", &TPlayer::_muzzleFlashDuration);
  t.Field("_muzzleFlashScale", &TPlayer::_muzzleFlashScale);
  t.Field("_muzzleFlashTimer", &TPlayer::_muzzleFlashTimer);
  t.Field("_reloadTimer", &TPlayer::_reloadTimer);
  t.Field("_reloading", &TPlayer::_reloading);
  t.Field("_firing", &TPlayer::_firing);
  t.Field("_dead", &TPlayer::_dead);
  t.Field("_activeWeaponSlot", &TPlayer::_activeWeaponSlot);
  t.Field("_placingGrenade", &TPlayer::_placingGrenade);
  t.Field("_grenadeWeaponPlaceable", &TPlayer::_grenadeWeaponPlaceable);
  t.Field("_weaponMetaData", &TPlayer::_weaponMetaData);
  t.Field("_oldWeaponMetaData", &TPlayer::_oldWeaponMetaData);
  t.Field("_reloadingState", &TPlayer::_reloadingState);
  t.Field("_initialZoneActivated", &TPlayer::_initialZoneActivated);
  t.Field("_aimbotEnabled", &TPlayer::_aimbotEnabled);
  t.Field("_aimbotFiring", &TPlayer::_aimbotFiring);
  t.Field("_aimbotTarget", &TPlayer::_aimbotTarget);
  t.Field("_moveBotUp", &TPlayer::_moveBotUp);
  t.Field("_moveBotDown", &TPlayer::_moveBotDown);
  t.Field("_moveBotLeft", &TPlayer::_moveBotLeft);
  t.Field("_moveBotRight", &TPlayer::_moveBotRight);
  t.Field("_leftDown", &TPlayer::_leftDown);
  t.Field("_rightDown", &TPlayer::_rightDown);
  t.Field("_upDown", &TPlayer::_upDown);
  t.Field("_downDown", &TPlayer::_downDown);
  t.Field("_fireDown", &TPlayer::_fireDown);
  t.Field("_altFireDown", &TPlayer::_altFireDown);
  t.Field("_interactDown", &TPlayer::_interactDown);
  t.Field("_strafeDown", &TPlayer::_strafeDown);
  t.Field("_timeSinceLastInputSend", &TPlayer::_timeSinceLastInputSend);
  t.Field("_readingMessageBox", &TPlayer::_readingMessageBox);
  t.Field("_typingMessage", &TPlayer::_typingMessage);
  t.Field("_lastMessageText", &TPlayer::_lastMessageText);
  t.Field("_lastMessageAction", &TPlayer::_lastMessageAction);
  t.Field("_lastMessageTimer", &TPlayer::_lastMessageTimer);
  t.Field("_buff", &TPlayer::_buff);
  t.Field("_buffDamageModifier", &TPlayer::_buffDamageModifier);
  t.Field("_buffUnlimitedAmmo", &TPlayer::_buffUnlimitedAmmo);
  t.Field("_buffStrengthModifier", &TPlayer::_buffStrengthModifier);
  t.Field("_buffSpeedModifier", &TPlayer::_buffSpeedModifier);
  t.Field("_buffWeaponModifier", &TPlayer::_buffWeaponModifier);
  t.Field("_buffMaxHealthModifier", &TPlayer::_buffMaxHealthModifier);
  t.Field("_movingObject", &TPlayer::_movingObject);
  t.Field("_movingObjectStart", &TPlayer::_movingObjectStart);
  t.Field("_movingObjectEnd", &TPlayer::_movingObjectEnd);
  t.Field("_playedSpawnSound", &TPlayer::_playedSpawnSound);
  t.Field("_jumping", &TPlayer::_jumping);
  t.Field("_jumpDelta", &TPlayer::_jumpDelta);
  t.Field("_jumpEndX", &TPlayer::_jumpEndX);
  t.Field("_jumpEndY", &TPlayer::_jumpEndY);
}

// ---- process-wide state ----

std::vector<PlayerRef>& PlayerList() {
  // Handed out by reference and changed in place: Constructed appends, Dispose removes. The list
  // holds strong references, so an avatar stays alive at least until it is disposed or pruned.
  static std::vector<PlayerRef> list;
  return list;
}

std::vector<PlayerRef> LivePlayers() {
  // Builds a separate list, so a caller can dispose players while walking it. Doing that while
  // iterating PlayerList itself would invalidate the iterator, because Dispose erases from it.
  std::vector<PlayerRef> live;
  for (const PlayerRef& p : PlayerList())
    if (p && !p->Disposed) live.push_back(p);
  return live;
}

std::string& DefaultWeaponName() {
  static std::string name = "Pistol";
  return name;
}

std::string& DefaultWeaponModifierName() {
  static std::string name;
  return name;
}

void ResetDefaultWeapon() {
  DefaultWeaponName() = "Pistol";
  DefaultWeaponModifierName().clear();
}

TPlayerMedia& PlayerMedia() {
  static TPlayerMedia media;
  return media;
}

// Replaces the whole struct, Loaded included, so the next LoadPlayerMedia starts over. Avatars
// already initialised keep the image references they took.
void ResetPlayerMedia() { PlayerMedia() = TPlayerMedia{}; }

namespace {

// The handle goes on the main picture and on each sub-image, since frames drawn from a sub-image
// would otherwise sit at a different offset. The images are shared, so the change shows for every
// avatar using them.
void SetImageHandle(const ImageRef& image, float x, float y) {
  if (!image) return;
  auto set = [&](TPlatformImage* p) {
    if (!p) return;
    p->HandleX = x;
    p->HandleY = y;
  };
  set(image->_image.get());
  for (const ImageRef& sub : image->_subImages)
    if (sub) set(sub->_image.get());
}

void MidHandleImage(const ImageRef& image) {
  if (image) SetImageHandle(image, image->Width / 2.0f, image->Height / 2.0f);
}

}  // namespace

void LoadPlayerMedia() {
  TPlayerMedia& m = PlayerMedia();
  // Constructed calls this for each new avatar, so only the first call may do the loading. The
  // flag is set before the files are read: a picture that fails to load stays null and is not
  // tried again for the next player.
  if (m.Loaded) return;
  m.Loaded = true;
  const std::string avatars = "pak::Bin\\Graphics\\Objects\\Avatars\\";
  for (int n = 1; n <= TPlayer::BODY_SET_COUNT; ++n) {
    const std::string body = avatars + "Body " + std::to_string(n) + "\\";
    // Folders count from 1 and the arrays from 0, so "Body 1" ends up in Heads[0], Legs[0] and
    // Gibs[0].
    m.Heads[n - 1] = LoadINIImage(body + "head.ini");
    m.Legs[n - 1] = LoadINIImage(body + "legs.ini");
    m.Gibs[n - 1] = LoadINIImage(body + "gibs.ini");
  }
  m.Blood = LoadINIImage(avatars + "blood.ini");
  m.Splat = LoadINIImage(avatars + "splat.ini");
  for (const ImageRef& centred : {m.Blood, m.Splat})
    MidHandleImage(centred);
  const std::string sfx = "pak::Bin\\Audio\\SFX\\Objects\\Avatars\\";
  m.Die = LoadSound(sfx + "die.wav");
  m.Spawn = LoadSound(sfx + "spawn.wav");
  for (int n = 1; n <= 3; ++n) m.Hurt[n - 1] = LoadSound(sfx + "hurt_" + std::to_string(n) + ".wav");
  m.Flashlight = LoadINIImage(avatars + "flashlight.ini");
  // The handle is centred across the picture but sits 44 pixels above its bottom edge: a picture
  // 100 wide and 200 high gets (50, 156).
  if (m.Flashlight) SetImageHandle(m.Flashlight, m.Flashlight->Width / 2.0f, m.Flashlight->Height - 44.0f);
  // Loaded whole first, only to learn its size, then loaded again cut into cells: 48 by 48 pixels
  // gives cells of 16 by 16. A picture under 3 pixels wide or high would give an empty cell, so it
  // stays whole.
  m.BubbleBorders = LoadAnimImage("pak::Bin\\Graphics\\HUD\\Message Bubble\\borders.png", 0, 0, 0, 0, 0);
  if (m.BubbleBorders) {
    // 3 by 3 cells of the picture.
    const int w = m.BubbleBorders->FullWidth / 3, h = m.BubbleBorders->FullHeight / 3;
    if (w > 0 && h > 0)
      m.BubbleBorders = LoadAnimImage("pak::Bin\\Graphics\\HUD\\Message Bubble\\borders.png", w, h, 0, 0, 0);
  }
  m.BubbleArrow = LoadImage("pak::Bin\\Graphics\\HUD\\Message Bubble\\arrow.png", 0);
  m.SpawnBottom = LoadINIImage(avatars + "spawn_bottom.ini");
  m.SpawnTop = LoadINIImage(avatars + "spawn_top.ini");
  if (m.SpawnBottom) m.SpawnBegin = m.SpawnBottom->FindAnimation("begin");
  m.Smoke = LoadINIImage("pak::Bin\\Graphics\\Objects\\Weapons\\Generic\\smoke.ini");
  MidHandleImage(m.Smoke);
}

namespace {

// Without an engine a tick counts as one full step, so movement still works.
float EngineDelta() { return GameEngine ? GameEngine->Delta : 1.0f; }

}  // namespace

// A dynamic_cast of null gives null, so these three tests answer false for a missing entity and
// callers need no check of their own.
bool IsZombieEntity(const TObject* entity) { return dynamic_cast<const TZombie*>(entity) != nullptr; }
bool IsSurvivorEntity(const TObject* entity) { return dynamic_cast<const TSurvivor*>(entity) != nullptr; }
bool IsTurretEntity(const TObject* entity) { return dynamic_cast<const TTurret*>(entity) != nullptr; }
EntityRef AsZombie(const EntityRef& entity) { return IsZombieEntity(entity.get()) ? entity : nullptr; }

// Stand-ins for the classes that are not built yet (Player.h).
void PropBeginMove(const EntityRef& prop, TPlayer& player) {
  if (auto p = dynamic_cast<TDestroyable*>(prop.get())) p->BeginMove(player);
}
void PropEndMove(const EntityRef& prop, TPlayer& player) {
  if (auto p = dynamic_cast<TDestroyable*>(prop.get())) p->EndMove(player);
}
void PropDestroy(const EntityRef& prop, TPlayer&) {
  // A carried prop goes with its carrier; the server decides it for everyone.
  // Its blast is the ownerless pistol's, so the server applies it to the
  // zombies around (with no weapon it would hurt none).
  auto p = std::dynamic_pointer_cast<TDestroyable>(prop);
  if (!p || !NetIsServer() || p->_destroyed) return;
  WeaponRef pistol = TWeapon::GetByName("Pistol");
  if (pistol) {
    // The owner is cleared on a copy, so the weapon that GetByName returned keeps its own owner
    // for its other users.
    pistol = pistol->Copy();
    pistol->Owner = nullptr;
  }
  p->InvokeDestroy(pistol);
}
bool PropDestroyed(const EntityRef& prop) {
  auto p = dynamic_cast<const TDestroyable*>(prop.get());
  return p && p->_destroyed != 0;
}
bool PropCanBePlaced(const EntityRef& prop) {
  auto p = dynamic_cast<const TDestroyable*>(prop.get());
  return p && p->_canBePlaced != 0;
}
void DisposeTurretsOf(int clientID) { DisposeTurretsOfClient(clientID); }
void RespawnInventoryOf(TPlayer& player) {
  if (!NetIsServer()) return;
  TGameState* game = CurrentGameState();
  for (const auto& item : InventoryOf(player)) {
    // Back where it was taken (or where a swap left it).
    if (game) game->InventoryRemove(item);
    // The carrier is cleared and the position put back before InvokeRespawn, so the item is
    // already free and in its old place when the respawn runs.
    item->_pickedUpByPlayer = nullptr;
    item->X = item->_originalX;
    item->Y = item->_originalY;
    item->InvokeRespawn();
  }
}
std::vector<std::pair<ImageRef, int>> CarriedIcons(const TPlayer& player) {
  std::vector<std::pair<ImageRef, int>> icons;
  for (const auto& item : InventoryOf(player))
    if (item->Image) icons.emplace_back(item->Image, item->Frame);
  return icons;
}
void ClosePanel() { TInGameUI::CloseActive(); }

// ---- construction ----

TPlayer::TPlayer() {
  EditorEnabled = 0;
  EditorName = "Local-Only Player";
  // The collision box is a small patch low in the sprite, measured from X and Y. An avatar at
  // (100, 200) collides from (126, 243) to (136, 257), and the centre of that box, at (131, 250),
  // is the point UpdateZone looks up.
  CollisionBoxX = 26;
  CollisionBoxY = 43;
  CollisionBoxWidth = 10;
  CollisionBoxHeight = 14;
  BoundingBoxX = 19;
  BoundingBoxY = 19;
  BoundingBoxWidth = 25;
  BoundingBoxHeight = 39;
  Collision = 0;
  LayerIndex = 2;
  IsSolid = 1;
  InProjectileTargetList = 1;
  // Both timers start at the present time. Starting from zero, the first ledge touched would count
  // as pushed for longer than JUMP_DELAY and the avatar would jump at once.
  const int now = MilliSecs();
  _spawnTimer = now;
  _jumpDelayTimer = now;
}

void TPlayer::Constructed() {
  TNetworkEntity::Constructed();
  // This work can't be done in the constructor, because shared_from_this needs a shared pointer
  // that already owns the object.
  auto self = std::static_pointer_cast<TPlayer>(shared_from_this());
  ProjectileTargetList.Add(self);
  auto& list = PlayerList();
  list.erase(std::remove_if(list.begin(), list.end(), [](const PlayerRef& p) { return !p || p->Disposed; }),
             list.end());
  list.push_back(self);
  LoadPlayerMedia();
}

// Can run more than once. Images and walk animations are set on each call; health and armour get
// their starting values only on the first, and a later call just rebuilds the active weapon.
int TPlayer::Initialize() {
  const TPlayerMedia& m = PlayerMedia();
  // The second modulo keeps the index in range for a negative client ID, where C++ gives a
  // negative remainder. With four body sets, -1 gives -1, then 3, so set 3 is used instead of
  // reading before the array.
  const int index = ((_clientID % BODY_SET_COUNT) + BODY_SET_COUNT) % BODY_SET_COUNT;
  _headImage = m.Heads[index];
  _legsImage = m.Legs[index];
  _gibsImage = m.Gibs[index];
  for (int i = 0; i < 8; ++i)
    _legsImage_WalkAnimations[i] = _legsImage ? _legsImage->FindAnimation("walk_" + DirectionNames[i]) : nullptr;
  Image = _headImage;
  if (_initialized) {
    // A client builds the player from its record first; what the record
    // carried (health, slots) stays.
    BuildActiveWeapon();
    return 0;
  }
  _initialized = 1;
  if (NetIsServer()) InitializeWeapons();
  // The rank perk scales the base of 100, so a modifier of 1.1 starts the avatar at 110 of 110.
  // Update works the maximum out again on each tick, then with the buff included.
  _maxHealth = 100.0f * RankHealthModifier();
  _health = _maxHealth;
  _maxArmour = 100.0f;
  std::shared_ptr<TProfile> profile = OwnerProfile();
  // The profile gives a fraction: 0.25 becomes 25 points. An avatar without a profile starts with
  // no armour.
  _armour = 100.0f * (profile ? profile->GetStartingArmour() : 0.0f);
  return 0;
}

// ---- owner, profile and perks ----

std::shared_ptr<TNetworkClient> TPlayer::Client() const {
  // The stored client wins; the lookup by ID covers an avatar whose reference is not set. A
  // negative ID means no client, so the result can be null and callers have to check.
  if (auto c = ObjectCast<TNetworkClient>(_client)) return c;
  return _clientID >= 0 ? TNetworkClient::FindByID(_clientID) : nullptr;
}

std::string TPlayer::OwnerName() const {
  auto c = Client();
  return c && c->_gameProfile ? c->_gameProfile->Username : std::string();
}

std::shared_ptr<TProfile> TPlayer::OwnerProfile() const {
  auto c = Client();
  if (!c) return nullptr;
  // The client's own profile comes first. LocalProfile stands in only for this process's own
  // client, so another player's perks are never read from the local profile.
  if (auto p = ObjectCast<TProfile>(c->_profile)) return p;
  if (c->_isSelf || (TNetwork::LocalClient && TNetwork::LocalClient == c)) return LocalProfile();
  return nullptr;
}

namespace {

// Shared by the rank modifiers below: the callable picks one statistic. Without a profile or rank
// statistics the answer is 1, which leaves the multiplied value unchanged.
template <class F>
float Perk(const TPlayer& player, F field) {
  std::shared_ptr<TProfile> profile = player.OwnerProfile();
  if (!profile) return 1.0f;
  RankStatisticRef stats = profile->GetRankStats();
  return stats ? field(*stats) : 1.0f;
}

}  // namespace

float TPlayer::RankHealthModifier() const {
  return Perk(*this, [](const TRankStatistic& s) { return s.HealthModifier; });
}
float TPlayer::RankSpeedModifier() const {
  return Perk(*this, [](const TRankStatistic& s) { return s.SpeedModifier; });
}
float TPlayer::RankRateOfFireModifier() const {
  return Perk(*this, [](const TRankStatistic& s) { return s.RateOfFireModifier; });
}
float TPlayer::RankDamageModifier() const {
  return Perk(*this, [](const TRankStatistic& s) { return s.DamageModifier; });
}
float TPlayer::RankReloadSpeedModifier() const {
  return Perk(*this, [](const TRankStatistic& s) { return s.ReloadSpeedModifier; });
}
float TPlayer::RankAmmoCapacityModifier() const {
  return Perk(*this, [](const TRankStatistic& s) { return s.AmmoCapacityModifier; });
}

bool TPlayer::IsLocalPlayer() const {
  // A server has no local player, whatever the IDs say. The ID from NetLocalClientID is used only
  // while LocalClient is not set.
  if (NetIsServer() || _clientID < 0) return false;
  if (TNetwork::LocalClient) return TNetwork::LocalClient->_id == _clientID;
  return NetLocalClientID() == _clientID;
}

bool TPlayer::LocalOwnerSide() const { return NetIsServer() || IsLocalPlayer(); }

// ---- the update tick ----

int TPlayer::Update() {
  if (!Enabled) return TNetworkEntity::Update();
  const int now = MilliSecs();
  const bool server = NetIsServer();
  const float delta = EngineDelta();
  TGameState* game = CurrentGameState();
  // Besides the adoption below, this reference keeps the avatar alive to the end of the tick, even
  // if something in it disposes the player and drops it from PlayerList.
  auto self = std::static_pointer_cast<TPlayer>(shared_from_this());

  // Buff.
  if (auto buff = ObjectCast<TBuff>(_buff); buff && buff->Update(*this) == 1) {
    buff->Finish(*this);
    // Finish may have put another buff in place, so the field is cleared only if it still holds
    // the one that just ended.
    if (_buff == buff) _buff = nullptr;
  }

  // The server keeps what the avatar holds for the check of its owner's hits.
  if (server) NoteHeldWeapons(*this);

  // This process's own client adopts its avatar once it shows up.
  if (NetworkClientRef local = TNetwork::LocalClient; local && !server && !local->_player && _clientID == local->_id) {
    local->_player = self;
    TNetwork::LocalPlayer = self;
    SetCameraTarget(self, 1);
  }

  // Developer aim bot, toggled on the owner's machine.
  if (IsLocalPlayer() && KeyHit(KEY_F12)) {
    NetworkClientRef c = Client();
    if (c && c->InUsergroup("DEVELOPER")) {
      _aimbotEnabled = _aimbotEnabled ? 0 : 1;
      Log(_aimbotEnabled ? "Aim bot on." : "Aim bot off.", 3);
    }
  }
  if (_aimbotEnabled == 1 && IsLocalPlayer()) UpdateAimbot();

  // Worked out again each tick, so the maximum falls back by itself once a buff's modifier is
  // gone. Rank 1.1 with buff 1.5 gives 165. The current health is not touched here.
  _maxHealth = 100.0f * RankHealthModifier() * _buffMaxHealthModifier;

  // Input gate.
  bool gate = _underOutsideContol != 1 && _typingMessage == 0 && !(GameEngine && GameEngine->_inputDisabled) &&
              _jumping != 1 && !TMenuScreen::ActiveScreen && !TMenuScreen::ActiveDialog && ScriptControlActive != 1;
  if (gate && TInGameUI::AnyActive()) gate = false;
  // A message box being read and a running cut-scene hold the player still.
  if (gate && !server && game && (game->_messageBoxState != 0 || game->_inCutscene == 1)) gate = false;

  // Gives exactly 0 or 1, which the subtraction of opposite directions further down relies on. A
  // closed gate silences the bot's input as well as the keys.
  auto held = [&](const char* action, int bot) { return gate && (BindedKeyDown(action) != 0 || bot != 0) ? 1 : 0; };
  const int left = held("left", _moveBotLeft), right = held("right", _moveBotRight);
  const int up = held("up", _moveBotUp), down = held("down", _moveBotDown);
  const int fire = held("fire", _aimbotFiring);
  const int alt = held("altfire", 0), interact = held("interact", 0), strafe = held("strafe", 0);
  const bool weaponsDisabled = game && game->_weaponsDisabled != 0;
  _sampledBits = (left ? INPUT_LEFT : 0) | (right ? INPUT_RIGHT : 0) | (up ? INPUT_UP : 0) | (down ? INPUT_DOWN : 0) |
                 (fire ? INPUT_FIRE : 0) | (interact ? INPUT_INTERACT : 0) | (strafe ? INPUT_STRAFE : 0) |
                 (alt ? INPUT_ALTFIRE : 0);
  // The keys above are sampled for each avatar this process updates, not just its own. Walking and
  // firing may use them only under this flag; other avatars go by the key fields that
  // ReadInputPacket stored.
  const bool own = !server && IsLocalPlayer();

  // The owner's interface state; a change of reload state alone is not sent.
  if (own) {
    _readingMessageBox = game && game->_messageBoxState != 0 ? 1 : 0;
    // The gate above has already run with the value from the tick before, so opening or closing
    // the chat affects the keys one tick later.
    _typingMessage = game && game->_chatWindowInvisible == 0 ? 1 : 0;
    _reloadingState = now < _reloadTimer ? 1 : 0;
    // Compared with the previous tick, so the packet goes out on a change and not on every tick.
    // The reload state travels along with it.
    if (_readingMessageBox != _readingMessageBoxOld || _typingMessage != _typingMessageOld) SendStatePacket();
    _readingMessageBoxOld = _readingMessageBox;
    _typingMessageOld = _typingMessage;
    _reloadingStateOld = _reloadingState;
    _leftDown = left;
    _rightDown = right;
    _upDown = up;
    _downDown = down;
    _fireDown = fire;
    _interactDown = interact;
    _strafeDown = strafe;
    _altFireDown = alt;
  }

  UpdateSpawnEffect();
  UpdateMovingObject(interact);

  if (_state == STATE_WALKING) {
    if (server) {
      // The server walks the avatar with the key bits from its owner's last packet, so a held key
      // keeps it moving between packets.
      if (!weaponsDisabled && _firing == 1) FireWeapon();
      MoveBasedOnDelta(delta);
    } else if (own) {
      if (left || right || up || down) {
        MoveBasedOnDelta(delta);
        if (!strafe && _aimbotEnabled != 1) {
          // The intended step is added to the motion so far, so pushing against a wall still turns
          // the avatar: with X unchanged and a step of 3, pressing right gives (3, 0) rather than
          // (0, 0). Strafing skips this and keeps the facing.
          const float s = GetSpeed();
          _direction = DetermineDirection(_direction, X + s * float(right - left) * delta - _lastFrameX,
                                          Y + s * float(down - up) * delta - _lastFrameY, 1);
        }
      }
      if (!weaponsDisabled) {
        if (fire) {
          if (!_firing && CanFire()) InvokeStartFiring();
          if (_firing == 1) FireWeapon();
        } else {
          if (_firingLastFrame == 1) InvokeStopFiring();
          _firingLastFrame = 0;
        }
        if (alt) {
          // Alternate fire acts on the press only. Holding the button does nothing more until it
          // has been released.
          if (!_altFiringLastFrame) StartAltFireWeapon();
          _altFiringLastFrame = 1;
        } else {
          _altFiringLastFrame = 0;
        }
      }
      // The result is compared with milliseconds, so a NetTickRate of 50 lets a packet out every
      // 25 ms at most. It comes after the walking step, so the packet carries the position just
      // reached.
      if (now - _timeSinceLastInputSend >= static_cast<int>(NetTickRate() * 0.5f)) {
        SendInputPacket();
        _timeSinceLastInputSend = now;
      }
    } else if (!weaponsDisabled && _firing == 1) {
      FireWeapon();
    }
  }

  // Ledge probe: pushing against a ledge for more than JUMP_DELAY ms jumps.
  if (!server && _jumping != 1) {
    // The probe repeats the walking step only to let CanMoveTo raise _jumpCollisionThisFrame.
    // Position and layer are put back afterwards, or the owner would walk twice as far per tick.
    const float sx = X, sy = Y;
    const int layer = LayerIndex;
    if (own) MoveBasedOnDelta(delta);
    X = sx;
    Y = sy;
    LayerIndex = layer;
    if (_jumpCollisionThisFrame) {
      if (now - _jumpDelayTimer > JUMP_DELAY) {
        _jumpDelayTimer = now;
        // CalculateJump leaves its result in the _jumpStart and _jumpEnd fields, which are then
        // passed to Jump, so the two calls must stay in this order.
        CalculateJump();
        Jump(_jumpStartX, _jumpStartY, _jumpEndX, _jumpEndY);
      }
    } else {
      // A tick without ledge contact restarts the delay, so the push has to be unbroken to count.
      _jumpDelayTimer = now;
    }
  }
  // Must come after the probe, which reads the flag. CalculateJump's search also calls CanMoveTo
  // and can raise it again; left standing, it would count as ledge contact in the next tick.
  _jumpCollisionThisFrame = 0;

  UpdateJumping();

  if (_reloadTimer < now && _reloading == 1) {
    _reloading = 0;
    if (ValidSlot(_activeWeaponSlot)) _weaponReloadCounter[_activeWeaponSlot] = 0;
  }

  if (_firing == 1 && _activeWeapon && OnScreen(45))
    if (MapRef map = WorldMap()) map->TargetLightPercentage = _activeWeapon->Settings_Screen_Lightness;

  if (server && _aoeWeaponLastFrame)
    if (auto weapon = ObjectCast<TWeapon>(_aoeWeaponLastFrame)) ReduceHealth(weapon->Settings_Aoe_Damage, weapon, nullptr);

  if (_firingChannel) _firingChannel->SetVolume(WorkOutSoundVolume(128, 400));

  UpdateZone();

  if (_jumping != 1) TNetworkEntity::Update();
  // Something earlier in the tick can have disposed the avatar, and the movement report and
  // animation below are meant for a live one.
  if (Disposed) return 0;

  // Facing and animation: the legs follow the motion, the head the facing.
  const float dx = X - _lastFrameX, dy = Y - _lastFrameY;
  // The legs take their direction from the distance really covered since the last tick, while the
  // head keeps _direction. That is how a strafing avatar walks one way and looks another.
  const int m = DetermineDirection(_direction, dx, dy, 1);
  if (ScriptControlActive == 1) _direction = m;
  // The animation arrays have eight entries, so the direction is clamped before it is used as an
  // index.
  const int facing = std::clamp(_direction, 0, 7);
  PlayHeadAnimation(weaponsDisabled ? _headImage_IdleWalkAnimations[facing] : _headImage_WeaponWalkAnimations[facing], 0);
  PlayLegsAnimation(_legsImage_WalkAnimations[std::clamp(m, 0, 7)], 0);
  const bool moved = dx != 0 || dy != 0;
  if (!moved) {
    // The restart begins with the third tick in a row without motion: the counter is 0 on the
    // first, 1 on the second and 2 on the third. A pause of one or two ticks therefore doesn't
    // break the walk cycle.
    if (_idleFrameCount > 1) {
      RestartHeadAnimation();
      RestartLegsAnimation();
    }
    ++_idleFrameCount;
  } else {
    _idleFrameCount = 0;
  }

  // A last position of zero is taken as none recorded yet, so the leap from there to the spawn
  // point is not reported as walking.
  if (_lastFrameX != 0 && _lastFrameY != 0 && moved && game && IsLocalPlayer()) game->OnPlayerMoved(Client(), dx, dy);

  if (_headAnimation) {
    _headAnimation->Update();
    _headFrame = _headAnimation->Frame;
  }
  if (_legsAnimation) {
    bool hold;
    // The owner's legs follow the keys, so they keep walking against a wall; under script control
    // they follow the motion. For any other avatar a drift of up to a quarter pixel on each axis
    // counts as standing, which stops small position changes from making the legs twitch.
    if (own) hold = ScriptControlActive == 1 ? !moved : !(left || right || up || down);
    else hold = std::fabs(dx) <= 0.25f && std::fabs(dy) <= 0.25f;
    if (hold) {
      _legsAnimation->Restart();
    } else {
      _legsAnimation->Update();
    }
    _legsFrame = _legsAnimation->Frame;
  }
  // Has to stay at the end of the tick: facing, animation and the movement report all measure from
  // the previous position.
  _lastFrameX = X;
  _lastFrameY = Y;
  return 0;
}

// ---- walking ----

float TPlayer::ApplySpeedModifiers(float s) const {
  // Health at or above the maximum less the threshold costs no speed; below that the loss grows
  // evenly. With a maximum of 100 and a threshold of 20, health 40 gives 1 - 40/80 = 0.5, half of
  // MAX_HEALTH_SPEED_LOSS. If the threshold eats up the whole maximum, the full loss applies and
  // the division is avoided.
  const float room = _maxHealth - HEALTH_SPEED_LOSS_THRESHOLD;
  const float loss = room > 0 ? std::clamp(1.0f - _health / room, 0.0f, 1.0f) : 1.0f;
  s = (s - s * MAX_HEALTH_SPEED_LOSS * loss) * _buffSpeedModifier;
  if (_movingObject) s *= 0.5f;
  return s;
}

float TPlayer::GetSpeed() {
  float s = WALKING_SPEED * RankSpeedModifier();
  if (_activeWeapon) s *= _activeWeapon->Settings_Speed_Scale;
  return ApplySpeedModifiers(s);
}

int TPlayer::MoveBasedOnDelta(float delta) {
  // Opposite keys cancel out. Each axis gets the full step, so with a step of 3 a diagonal moves 3
  // across and 3 down, about 4.2 pixels in all.
  const int dxKeys = (_rightDown ? 1 : 0) - (_leftDown ? 1 : 0);
  const int dyKeys = (_downDown ? 1 : 0) - (_upDown ? 1 : 0);
  if (!_leftDown && !_rightDown && !_upDown && !_downDown) return 0;
  const float s = GetSpeed();
  const float nx = X + s * float(dxKeys) * delta, ny = Y + s * float(dyKeys) * delta;
  // A blocked diagonal is tried again along each axis alone, sideways first, which makes the
  // avatar slide along walls. A result of 1 means a position was accepted, which can be the one it
  // already had when a single key pushes against a wall.
  if (CanMoveTo(nx, ny)) return RequestMovement(nx, ny, LayerIndex), 1;
  if (CanMoveTo(nx, Y)) return RequestMovement(nx, Y, LayerIndex), 1;
  if (CanMoveTo(X, ny)) return RequestMovement(X, ny, LayerIndex), 1;
  return 0;
}

int TPlayer::RequestMovement(float x, float y, int layer) {
  X = x;
  Y = y;
  LayerIndex = layer;
  return 0;
}

int TPlayer::TeleportTo(float x, float y, int layer, int direction, int) {
  // A shift of half a pixel or less doesn't count as a move and sends no correction; a change of
  // layer does, even on the spot.
  const bool moved = std::fabs(X - x) > 0.5f || std::fabs(Y - y) > 0.5f || LayerIndex != layer;
  X = x;
  Y = y;
  LayerIndex = layer;
  // A value outside 0 to 7, such as -1, keeps the present facing.
  if (direction >= 0 && direction < 8) _direction = direction;
  // The server moved the avatar: the owner is told, and its reports count
  // from here.
  if (NetIsServer() && moved) {
    _moveCheck.Started = false;
    InvokeCorrectPosition();
  }
  return 0;
}

int TPlayer::CanMoveTo(float x, float y) {
  MapRef map = WorldMap();
  // Without a map nothing blocks.
  if (!map) return 1;
  const std::vector<ObjectRef> hits =
      map->RectCollide(x + CollisionBoxX, y + CollisionBoxY, CollisionBoxWidth, CollisionBoxHeight, LayerIndex, 0, 0);
  for (const ObjectRef& hit : hits) {
    if (!hit || hit.get() == this) continue;
    if (auto* tile = dynamic_cast<const TMapTile*>(hit.get())) {
      // Modes 0 and 1 are plain walls, 2 to 5 are ledges, and any other mode lets the avatar
      // through. A ledge matches one facing each: 3 with direction 0, 2 with 3, 5 with 6 and 4
      // with 7. Raising the flag is a side effect, so even a mere test of a position can start the
      // jump delay's count.
      const int mode = tile->CollisionMode;
      if (mode == 0 || mode == 1) return 0;
      if (mode >= 2 && mode <= 5) {
        // A ledge is a wall; facing down it, it can be jumped.
        if ((_direction == 0 && mode == 3) || (_direction == 3 && mode == 2) || (_direction == 6 && mode == 5) ||
            (_direction == 7 && mode == 4))
          _jumpCollisionThisFrame = 1;
        return 0;
      }
      continue;
    }
    const auto* entity = dynamic_cast<const TEntity*>(hit.get());
    if (!entity) continue;
    // Players, zombies and survivors never block the way, so a crowd cannot pin the avatar. Other
    // entities block if their collision mode is 0 or 1.
    if (entity->IsA<TPlayer>() || IsZombieEntity(entity) || IsSurvivorEntity(entity)) continue;
    if (entity->Collision == 0 || entity->Collision == 1) return 0;
  }
  return 1;
}

// ---- ledge jumps ----

int TPlayer::CalculateJump() {
  // Walks from the avatar in the facing direction until its collision box fits again, and takes
  // that point as the landing place. A sideways jump drops half a pixel per pixel: facing 6 from
  // (100, 100), a gap of 40 steps ends at (140, 120). For the other directions nothing is written
  // and the fields keep their old values.
  float stepX = 0, stepY = 0;
  switch (_direction) {
    case 0: stepY = -1; break;
    case 3: stepY = 1; break;
    case 6: stepX = 1; stepY = 0.5f; break;
    case 7: stepX = -1; stepY = 0.5f; break;
    default: return 0;
  }
  // Beyond the map's edge nothing blocks, so the search ends there at the
  // latest; the bound also covers entities placed past the edge.
  int limit = 4096;
  if (MapRef map = WorldMap()) limit = std::max(GetMapWidth(*map, 1), GetMapHeight(*map, 1)) + 256;
  float x = X, y = Y;
  int i = 0;
  // The step comes before the test, so the landing point always differs from the start. On a map
  // of 1000 by 800 pixels the search gives up after 1256 steps and uses the last point reached.
  do {
    x += stepX;
    y += stepY;
  } while (++i < limit && !CanMoveTo(x, y));
  _jumpStartX = X;
  _jumpStartY = Y;
  _jumpEndX = x;
  _jumpEndY = y;
  return 0;
}

int TPlayer::Jump(float sx, float sy, float ex, float ey) {
  // A jump under way is never restarted, so its start, end and timer stay consistent.
  if (_jumping == 1) return 0;
  _jumpStartX = sx;
  _jumpStartY = sy;
  _jumpEndX = ex;
  _jumpEndY = ey;
  _jumping = 1;
  _jumpingTimer = MilliSecs();
  _jumpDelta = 0;
  // The time grows with the distance, giving short and long jumps the same pace: at 8 ms per
  // pixel, 50 pixels take 400 ms.
  _jumpDuration = DistanceBetweenPoints(sx, sy, ex, ey) * JUMP_DURATION_PER_PIXEL;
  return 0;
}

int TPlayer::UpdateJumping() {
  if (_jumping != 1) return 0;
  // Progress comes from the clock, not from the number of ticks: 300 ms into a 400 ms jump gives
  // 0.75. The cap at 1 stops a late tick from overshooting the landing point, and a jump of no
  // length finishes at once.
  const float t =
      _jumpDuration > 0 ? std::min(1.0f, float(MilliSecs() - _jumpingTimer) / _jumpDuration) : 1.0f;
  _jumpDelta = t;
  float cx, cy;
  // The control point bends the path, with Y growing downwards. Facing up it lies 8 pixels behind
  // the start, facing down 8 pixels above it, and sideways halfway along and 16 pixels above the
  // start, which makes an arc.
  switch (_direction) {
    case 0: cx = _jumpStartX; cy = _jumpStartY + 8; break;
    case 3: cx = _jumpStartX; cy = _jumpStartY - 8; break;
    default:
      cx = _jumpStartX + (_jumpEndX - _jumpStartX) * 0.5f;
      cy = _jumpStartY - 16;
      break;
  }
  float x, y;
  Curve3(_jumpStartX, _jumpStartY, cx, cy, _jumpEndX, _jumpEndY, t, x, y);
  X = x;
  Y = y;
  // Cleared only after the final position is written, so the avatar lands before the input gate
  // opens again on the next tick.
  if (t >= 1.0f) _jumping = 0;
  return 0;
}

// ---- carrying a prop ----

int TPlayer::InvokeMoveObject(const EntityRef& prop) {
  if (!prop) return 0;
  auto e = TWorldEvent::Create(WORLD_EVENT_ID_MOVE_OBJECT, std::static_pointer_cast<TNetworkEntity>(shared_from_this()));
  // The event carries the prop's ID, since a pointer means nothing in another process.
  e->Stream->WriteInt(prop->UniqueID);
  e->ProcessAndSend();
  return 0;
}

int TPlayer::MoveObject(const EntityRef& prop) {
  // One prop at a time: a second request is ignored while something is carried.
  if (_movingObject || !prop) return 0;
  PropBeginMove(prop, *this);
  _movingObject = prop;
  _movingObjectStart = MilliSecs();
  return 0;
}

int TPlayer::InvokeEndMoveObject(float x, float y) {
  auto e =
      TWorldEvent::Create(WORLD_EVENT_ID_END_MOVE_OBJECT, std::static_pointer_cast<TNetworkEntity>(shared_from_this()));
  // X goes before Y, and whoever reads the event must take them in that order.
  e->Stream->WriteFloat(x);
  e->Stream->WriteFloat(y);
  e->ProcessAndSend();
  return 0;
}

int TPlayer::EndMoveObject(float x, float y) {
  if (!_movingObject) return 0;
  EntityRef prop = _movingObject;
  // The prop is moved to its resting place before PropEndMove, so it is already there when its own
  // end-of-move code runs.
  prop->X = x;
  prop->Y = y;
  PropEndMove(prop, *this);
  _movingObject = nullptr;
  _movingObjectEnd = MilliSecs();
  return 0;
}

int TPlayer::UpdateMovingObject(int interactDown) {
  if (!_movingObject) return 0;
  // A copy of the reference, because placing the prop below can clear _movingObject while this
  // method is still using it.
  const EntityRef prop = _movingObject;
  if (prop->Disposed || PropDestroyed(prop)) {
    _movingObject = nullptr;
    return 0;
  }
  const int facing = std::clamp(_direction, 0, 7);
  const float a = float(DirectionAngles[facing]) * float(M_PI) / 180.0f;
  float mx = 0, my = 0;
  if (_activeWeapon) {
    mx = _activeWeapon->Settings_Muzzle_Offset_X[facing];
    my = _activeWeapon->Settings_Muzzle_Offset_Y[facing];
  }
  // Puts the centre of the prop's collision box, not its corner, 20 pixels in front of the muzzle.
  // An angle of 0 points up and 90 to the right. With X 100, a muzzle offset of 30 and a box at 4
  // that is 32 wide, facing right gives 100 + 30 - 20 + 20 = 130.
  prop->X = X + mx - float(prop->CollisionBoxX + prop->CollisionBoxWidth / 2) + 20.0f * std::sin(a);
  prop->Y = Y + my - float(prop->CollisionBoxY + prop->CollisionBoxHeight / 2) - 20.0f * std::cos(a);
  // Only the owner's machine asks for the prop to be put down. The delay keeps the key press that
  // picked it up from dropping it again at once.
  if (!NetIsServer() && IsLocalPlayer() && interactDown && PropCanBePlaced(prop) &&
      MilliSecs() - _movingObjectStart > MOVE_OBJECT_END_DELAY)
    InvokeEndMoveObject(prop->X, prop->Y);
  return 0;
}

// ---- spawn effect and zones ----

int TPlayer::UpdateSpawnEffect() {
  const TPlayerMedia& m = PlayerMedia();
  const int delay = m.SpawnBegin ? m.SpawnBegin->FrameDelay : 0;
  const int now = MilliSecs();
  if (now - _spawnTimer <= delay) return 0;
  ++_spawnFrame;
  _spawnTimer = now;
  // The position is noted on the first step of the effect and not in the constructor, where the
  // avatar has no place yet. The effect can then stay there while the player walks off.
  if (!_playedSpawnSound) {
    _playedSpawnSound = 1;
    PlaySound(m.Spawn, 128, 400);
    _spawnX = X;
    _spawnY = Y;
  }
  return 0;
}

void TPlayer::UpdateZone() {
  MapRef map = WorldMap();
  if (!map) return;
  // Looks at the single tile under the centre of the collision box, so the avatar changes zone
  // when its middle crosses the border, not when its edge does.
  MapTileRef tile = map->FindTileByPosition(static_cast<int>(X + CollisionBoxX + CollisionBoxWidth / 2),
                                            static_cast<int>(Y + CollisionBoxY + CollisionBoxHeight / 2), LayerIndex);
  Zone = tile ? tile->InsideAreaMarker : nullptr;
  if (!Zone) return;
  // The first zone an avatar stands in is switched on without further conditions. A later one must
  // be inactive, and the tile must lie inside the area with no static entity on top and no
  // NoFodder mark.
  if (!_initialZoneActivated ||
      (Zone->ZoneActive == 0 && tile->InsideArea == 1 && !tile->StaticEntityOnTop && !tile->NoFodder)) {
    Zone->ZoneActive = 1;
    _initialZoneActivated = 1;
    Log("Player " + std::to_string(UniqueID) + " activated new zone " + std::to_string(Zone->UniqueID), 3);
  }
}

// ---- the owner's packets ----

void TPlayer::WriteInputPacket(TStream& s) const {
  // ReadInputPacket takes the fields in this same order, so a change here needs the same change
  // there. The mask keeps the key bits within one byte.
  s.WriteByte(_sampledBits & 0xFF);
  s.WriteFloat(X);
  s.WriteFloat(Y);
  s.WriteByte(_direction);
}

void TPlayer::ReadInputPacket(TStream& s) {
  // The whole packet is read before anything is applied, so a refused position still leaves the
  // stream at the packet's end and the keys and direction are used all the same.
  const int bits = s.ReadByte();
  const float x = s.ReadFloat(), y = s.ReadFloat();
  const int direction = s.ReadByte();
  _leftDown = bits & INPUT_LEFT ? 1 : 0;
  _rightDown = bits & INPUT_RIGHT ? 1 : 0;
  _upDown = bits & INPUT_UP ? 1 : 0;
  _downDown = bits & INPUT_DOWN ? 1 : 0;
  _fireDown = bits & INPUT_FIRE ? 1 : 0;
  _interactDown = bits & INPUT_INTERACT ? 1 : 0;
  _strafeDown = bits & INPUT_STRAFE ? 1 : 0;
  // A position that is not a number would poison every later sum; one the
  // avatar cannot have walked to is corrected.
  if (NetIsServer() ? AcceptReportedPosition(x, y) : std::isfinite(x) && std::isfinite(y)) {
    X = x;
    Y = y;
  }
  // The direction serves as an index into tables of eight, so a larger value is dropped and the
  // old facing stays.
  if (direction < 8) _direction = direction;
}

void TPlayer::WriteStatePacket(TStream& s) const {
  // Three bytes in the order ReadStatePacket expects them.
  s.WriteByte(_readingMessageBox);
  s.WriteByte(_typingMessage);
  s.WriteByte(_reloadingState);
}

void TPlayer::ReadStatePacket(TStream& s) {
  const int box = s.ReadByte(), typing = s.ReadByte(), reloading = s.ReadByte();
  _readingMessageBox = box;
  _typingMessage = typing;
  _reloadingState = reloading;
}

void TPlayer::SendInputPacket() {
  // Without a connection the packet is simply not built; the position goes out with the next one
  // that is.
  if (!TNetwork::Stream) return;
  auto p = TPacket::Create(PACKET_PLAYER_INPUT);
  WriteInputPacket(*p->Stream);
  p->Send(TNetwork::Stream);
}

void TPlayer::SendStatePacket() {
  if (!TNetwork::Stream) return;
  auto p = TPacket::Create(PACKET_PLAYER_STATE);
  WriteStatePacket(*p->Stream);
  p->Send(TNetwork::Stream);
}

// ---- disposal ----

int TPlayer::Dispose() {
  // A second call does nothing, so turrets, inventory and the carried prop are handled once.
  if (Disposed) return 0;
  if (_movingObject) {
    PropDestroy(_movingObject, *this);
    _movingObject = nullptr;
  }
  if (NetIsServer()) {
    if (_clientID >= 0) DisposeTurretsOf(_clientID);
    RespawnInventoryOf(*this);
  } else if (_firingChannel) {
    _firingChannel->Stop();
    _firingChannel = nullptr;
  }
  auto& list = PlayerList();
  // Compared by address, as only the bare this pointer is at hand. The base class goes last, so
  // the steps above still work on an avatar that is not yet disposed.
  list.erase(std::remove_if(list.begin(), list.end(), [this](const PlayerRef& p) { return p.get() == this; }),
             list.end());
  return TNetworkEntity::Dispose();
}
