// The pickup families: health and armour, inventory items, weapons and
// ammunition modifiers. Each concrete class only names its picture, sound,
// price, prompt and what it gives; the family classes hold the behaviour.
#include <algorithm>
#include <cmath>

#include "game/MapObjectRules.h"
#include "game/Pickup.h"
#include "game/Player.h"
#include "core/Log.h"
#include "net/NetHost.h"
#include "net/NetworkClient.h"
#include "platform/Text.h"
#include "game/GameState.h"

RF_REGISTER(THealthPickup) {
  t.Field("_amount", &THealthPickup::_amount);
  t.Field("_threshold", &THealthPickup::_threshold);
  t.Field("_armour", &THealthPickup::_armour);
}
RF_REGISTER(TInventoryPickup) {}
RF_REGISTER(TKeyPickup) {}
RF_REGISTER(TChestKeyPickup) {}
RF_REGISTER(TKeycardPickup) {
  // The value indexes the items list, so their order has to match the order of the frames in the
  // keycard picture; the OnSet entry names the method registered below, which turns a new colour
  // into a frame.
  t.Field("_colour", &TKeycardPickup::_colour)
      .Meta("name", "Colour")
      .Meta("mode", "combo")
      .Meta("items", "Red,Blue,Green,Yellow")
      .Meta("OnSet", "OnSet_Colour");
  t.Method("OnSet_Colour", &TKeycardPickup::OnSet_Colour);
}
RF_REGISTER(TBagPickup) {}
RF_REGISTER(TWeaponPickup) { t.Field("_shotgun", &TWeaponPickup::_shotgun); }
RF_REGISTER(TAmmoPickup) { t.Field("_shotgun", &TAmmoPickup::_shotgun); }

namespace {


// Picture, collision box, sound of one pickup class.
void Dress(TPickup& p, const std::string& editorName, const std::string& image, SoundRef& sound,
           const std::string& soundFile) {
  // Runs inside the constructors of the concrete classes. The image has to be set before the box,
  // because the box takes its width and height from the current picture's frame.
  p.EditorEnabled = 1;
  p.EditorName = editorName;
  p.Image = ObjectImage(image);
  p.CollisionBoxX = 0;
  p.CollisionBoxY = 0;
  p.CollisionBoxWidth = p.FrameWidth();
  p.CollisionBoxHeight = p.FrameHeight();
  sound = ObjectSound(soundFile);
}

// Heard on one machine: the server stays silent, and a client plays the sound if the player who
// took the pickup is its own. A null sound is skipped.
void PlayForLocal(TPickup& p, const TPlayer& player, const SoundRef& sound) {
  if (!NetIsServer() && sound && player.IsLocalPlayer()) p.PlaySound(sound, 128, 400);
}

}  // namespace

// ---- health and armour ----

namespace {
void HealthKind(THealthPickup& p, const char* editorName, const char* image, const char* sound, int price,
                const char* prompt, float amount, float threshold, int armour) {
  Dress(p, editorName, image, p._pickupSound, sound);
  p.InteractPrice = price;
  p.InteractDescription = prompt;
  p.InteractModifier = "";
  p._amount = amount;
  p._threshold = threshold;
  p._armour = armour;
}
}  // namespace

// Each use expands to an empty registration and a constructor that hands its arguments to
// HealthKind, so a new kind needs one line here and its declaration in the header.
#define RF_HEALTH(Name, Editor, Image, Sound, Price, Prompt, Amount, T, Armour) \
  RF_REGISTER(Name) {}                                                          \
  Name::Name() { HealthKind(*this, Editor, Image, Sound, Price, Prompt, Amount, T, Armour); }
// The last three values are the amount, the bots' threshold and the armour flag. Larger amounts go
// with lower thresholds: a bot wants a 10 point pill at 90 health or less, but a 100 point
// medipack at 25 or less.
RF_HEALTH(TDrinkPickup, "Drink Pickup", "pak::Bin\\Graphics\\Objects\\Pickups\\Drink.ini", "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\swallow.wav", 250, "Buy Drink <+50 Health>", 50, 50, 0)
RF_HEALTH(TNachosPickup, "Nachos Pickup", "pak::Bin\\Graphics\\Objects\\Pickups\\Nachos.ini", "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\eat.wav", 250, "Buy Nachos <+50 Health>", 50, 50, 0)
RF_HEALTH(TMedipackPickup, "Medipack Pickup", "pak::Bin\\Graphics\\Objects\\Pickups\\Medipack.ini", "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\swallow.wav", 500, "Buy Medipack <+100 Health>", 100, 25, 0)
RF_HEALTH(TPillContainerPickup, "Pill Container Pickup", "pak::Bin\\Graphics\\Objects\\Pickups\\PillContainer.ini", "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\swallow.wav", 125,
          "Buy Pill Container <+25 Health>", 25, 75, 0)
RF_HEALTH(TPillPickup, "Pill Pickup", "pak::Bin\\Graphics\\Objects\\Pickups\\Pill.ini", "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\swallow.wav", 50, "Buy Pill <+10 Health>", 10, 90, 0)
RF_HEALTH(TSmallArmourPickup, "Small Armour Pickup", "pak::Bin\\Graphics\\Objects\\Pickups\\armour_small.ini", "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\swallow.wav", 50, "Buy Armour <+25 Health>", 25, 90, 1)
RF_HEALTH(TMediumArmourPickup, "Medium Armour Pickup", "pak::Bin\\Graphics\\Objects\\Pickups\\armour_medium.ini", "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\swallow.wav", 125, "Buy Armour <+50 Armour>", 50, 75, 1)
RF_HEALTH(TLargeArmourPickup, "Large Armour Pickup", "pak::Bin\\Graphics\\Objects\\Pickups\\armour_large.ini", "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\swallow.wav", 505, "Buy Armour <+50 Armour>", 100, 25, 1)
#undef RF_HEALTH

int THealthPickup::CanPlayerPickup(const PlayerRef& player) {
  if (!player) return 0;
  // One missing point is enough to be let in; a player at or above the maximum is refused, so the
  // pickup stays in the map for someone else.
  return _armour ? (player->_armour < player->_maxArmour ? 1 : 0) : (player->_health < player->_maxHealth ? 1 : 0);
}

// The want grows as the player gets weaker. With a threshold of 50, a player at 51 gives 0, at 50
// gives 1.0 and at 25 gives 2.0.
float THealthPickup::DoesPlayerWant(const PlayerRef& player) {
  if (!player) return 0.0f;
  const float v = _armour ? player->_armour : player->_health;
  if (v > _threshold) return 0.0f;
  // At zero the division is avoided and the threshold itself is the answer, the same value that 1
  // point would give.
  return v > 0 ? _threshold / v : _threshold;
}

int THealthPickup::GivePickup(const PlayerRef& player) {
  if (!player) return 0;
  if (NetIsServer()) {
    // Given once, by the server; the player's event reaches every machine.
    if (_armour) player->InvokeGiveArmour(_amount);
    else player->InvokeGiveHealth(_amount);
    return 1;
  }
  // Clients do not change health or armour here; they play the sound and tell the game state. The
  // reported amount is the pickup's full amount, even when the player was missing less than that.
  PlayForLocal(*this, *player, _pickupSound);
  if (TGameState* game = CurrentGameState()) {
    if (_armour) game->OnPlayerPickupArmour(player->Client(), _amount);
    else game->OnPlayerPickupHealth(player->Client(), _amount);
  }
  return 1;
}

// ---- inventory items ----

namespace {
// Shared by keys, keycards and bags. They are carried rather than used up, so they do not respawn
// by themselves, and they start unmounted, to be taken by walking into them.
void InventoryKind(TInventoryPickup& p, const char* editorName, const char* image, const char* sound,
                   const char* prompt) {
  Dress(p, editorName, image, p._pickupSound, sound);
  p._canRespawn = 0;
  p._mounted = 0;
  p.InteractPrice = 5000;
  p.InteractDescription = prompt;
}
}  // namespace

TKeyPickup::TKeyPickup() { InventoryKind(*this, "Key Pickup", "pak::Bin\\Graphics\\Objects\\Pickups\\Key.ini", "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\key_pickup.wav", "Buy Key"); }
TChestKeyPickup::TChestKeyPickup() {
  // The TKeyPickup constructor has already run, so only the differences are set here. The box has
  // to be measured again because it still has the size of the ordinary key's picture; the sound,
  // price and prompt stay those of the key.
  EditorName = "Chest Key Pickup";
  Image = ObjectImage("pak::Bin\\Graphics\\Objects\\Pickups\\Chest_Key.ini");
  CollisionBoxWidth = FrameWidth();
  CollisionBoxHeight = FrameHeight();
}
TKeycardPickup::TKeycardPickup() {
  InventoryKind(*this, "Keycard Pickup", "pak::Bin\\Graphics\\Objects\\Pickups\\cardkeys.ini", "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\keycard_pickup.wav", "Buy Keycard");
}
TBagPickup::TBagPickup() { InventoryKind(*this, "Bag Pickup", "pak::Bin\\Graphics\\Objects\\Pickups\\bag.ini", "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\bag_pickup.wav", "Buy Bag"); }

// The cast also succeeds for derived classes, so a chest key and an ordinary key count as one
// family and replace each other. Keycards are a separate family, so a player can hold one key and
// one keycard together.
bool TKeyPickup::SameFamily(const TPickup& other) const { return dynamic_cast<const TKeyPickup*>(&other) != nullptr; }
bool TKeycardPickup::SameFamily(const TPickup& other) const {
  return dynamic_cast<const TKeycardPickup*>(&other) != nullptr;
}

int TKeycardPickup::OnSet_Colour() {
  // The frame is clamped to the picture while _colour keeps its value: with four frames, colour 5
  // shows frame 3. Without an image the frame is 0.
  const int frames = Image ? std::max(1, int(Image->FrameCount)) : 1;
  Frame = std::clamp(_colour, 0, frames - 1);
  return 0;
}

int TKeycardPickup::Save(TStream& stream) {
  // The colour byte goes ahead of the base record, and Load reads it in the same place; the two
  // have to change together.
  stream.WriteByte(_colour);
  return TPickup::Save(stream);
}

int TKeycardPickup::Load(TStream& stream) {
  _colour = stream.ReadByte();
  const int r = TPickup::Load(stream);
  // Frame is worked out again after the base class has read its part, so the colour decides which
  // card is shown.
  OnSet_Colour();
  return r;
}

int TInventoryPickup::GivePickup(const PlayerRef& player) {
  if (!player) return 0;
  // The holder is recorded on clients as well as on the server; the inventory itself is changed
  // further down, on the server alone.
  _pickedUpByPlayer = player;
  if (!NetIsServer()) {
    PlayForLocal(*this, *player, _pickupSound);
    return 1;
  }
  TGameState* game = CurrentGameState();
  if (!game) return 1;
  if (OnePerPlayer()) {
    for (const auto& held : InventoryOf(*player)) {
      // Passes over this very pickup and items of other families, so the swap below can only
      // concern a different key or a different keycard.
      if (held.get() == this || !SameFamily(*held)) continue;
      // The one already held is dropped where the new one lay; the player
      // has to step off it before taking it again.
      const float oldX = held->_originalX, oldY = held->_originalY;
      // InventoryOf returns a vector of its own, so removing the item here does not disturb the
      // loop, and held keeps the object alive until it lies in the map again.
      game->InventoryRemove(held);
      // The two pickups trade places. If the held key came from (100, 100) and the new one lies at
      // (500, 300), the held one is put at (500, 300) and the new one gets (100, 100) as its
      // resting place.
      held->PlaceAt(_originalX, _originalY);
      held->_collisionList.clear();
      held->_collisionList.push_back(player);
      // Others still standing on this spot must step off first too. This pickup's own box is used
      // for the test, so it has to happen before PlaceAt moves this pickup away.
      for (const EntityRef& e : _collisionList)
        if (e && e != player && Overlaps(*e)) held->_collisionList.push_back(e);
      // The holder is cleared before the respawn is announced, so the dropped item comes back
      // belonging to nobody.
      held->_pickedUpByPlayer = nullptr;
      held->InvokeRespawn();
      PlaceAt(oldX, oldY);
      // One swap is enough, since this rule leaves a player with at most one item of the family.
      break;
    }
  }
  // Reached directly by bags, which have no limit, and after the swap by keys and keycards.
  // shared_from_this needs the pickup to be owned by a shared_ptr already.
  game->InventoryAdd(std::static_pointer_cast<TEntity>(shared_from_this()), player);
  return 1;
}

// ---- weapons and ammunition ----

namespace {
void WeaponKind(TWeaponPickup& p, const char* editorName, const char* name, int price, const char* image,
                const char* sound, int preferOther) {
  Dress(p, editorName, image, p._pickupSound, sound);
  p._name = name;
  // The definition is looked up once, at construction, so the weapons have to be loaded before a
  // pickup is made; with a null definition CanPlayerPickup refuses everyone. The same name also
  // completes the prompt and is sent when the weapon is given.
  p._shotgun = TWeapon::GetByName(name);
  p.InteractPrice = price;
  p.InteractDescription = std::string("Buy ") + name;
  p.InteractModifier = "";
  p._preferOther = preferOther;
}
void AmmoKind(TAmmoPickup& p, const char* editorName, const char* name, int price, const char* image,
              const char* sound, const char* prompt) {
  Dress(p, editorName, image, p._pickupSound, sound);
  p._name = name;
  // Modifiers have their own lookup. The name is kept as well, because it is matched against the
  // modifiers listed by the player's weapon.
  p._shotgun = TWeapon::GetModifierByName(name);
  p.InteractPrice = price;
  p.InteractDescription = prompt;
  p.InteractModifier = "";
}
}  // namespace

#define RF_WEAPON(Name, Editor, Weapon, Price, Image, Sound, Prefer) \
  RF_REGISTER(Name) {}                                               \
  Name::Name() { WeaponKind(*this, Editor, Weapon, Price, Image, Sound, Prefer); }
// The final argument is _preferOther; it is 1 for the flamethrower, freeze ray, tripmine and
// turret, which bots may want just because they hold something else.
RF_WEAPON(TShotgunPickup, "Shotgun Pickup", "Shotgun", 500, "pak::Bin\\Graphics\\Objects\\Pickups\\Shotgun.ini", "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\shotgun_pickup.wav", 0)
RF_WEAPON(TDoubleBarrelShotgunPickup, "Double Barrel Shotgun Pickup", "Double Barrel Shotgun", 1000,
          "pak::Bin\\Graphics\\Objects\\Pickups\\DoubleBarrelShotgun.ini", "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\doublebarrelshotgun_pickup.wav", 0)
RF_WEAPON(TScatterGunPickup, "Scatter Gun Pickup", "Scatter Gun", 1500, "pak::Bin\\Graphics\\Objects\\Pickups\\Scatter_Gun.ini", "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\scattergun_pickup.wav", 0)
RF_WEAPON(TBaseballBatPickup, "Baseball Bat Pickup", "Baseball Bat", 500, "pak::Bin\\Graphics\\Objects\\Pickups\\Baseball_Bat.ini", "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\melee_pickup.wav", 0)
RF_WEAPON(TUziPickup, "Uzi Pickup", "Uzi", 500, "pak::Bin\\Graphics\\Objects\\Pickups\\uzi.ini", "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\uzi_pickup.wav", 0)
RF_WEAPON(TMagnumPickup, "Magnum Pickup", "Magnum", 1500, "pak::Bin\\Graphics\\Objects\\Pickups\\magnum.ini", "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\magnum_pickup.wav", 0)
RF_WEAPON(TGrenadeLauncherPickup, "Grenade Launcher Pickup", "Grenade Launcher", 1500, "pak::Bin\\Graphics\\Objects\\Pickups\\grenade_launcher.ini",
          "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\grenade_launcher_pickup.wav", 0)
RF_WEAPON(TStickyLauncherPickup, "Sticky Launcher Pickup", "Sticky Launcher", 1500, "pak::Bin\\Graphics\\Objects\\Pickups\\sticky_launcher.ini",
          "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\sticky_launcher_pickup.wav", 0)
RF_WEAPON(TRocketLauncherPickup, "Rocket Launcher Pickup", "Rocket Launcher", 3000, "pak::Bin\\Graphics\\Objects\\Pickups\\rocket_launcher.ini",
          "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\rocket_launcher_pickup.wav", 0)
RF_WEAPON(TRPCPickup, "RPC Pickup", "RPC", 3000, "pak::Bin\\Graphics\\Objects\\Pickups\\rpc.ini", "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\rpc_pickup.wav", 0)
RF_WEAPON(TFlamethrowerPickup, "Flamethrower Pickup", "Flamethrower", 2000, "pak::Bin\\Graphics\\Objects\\Pickups\\Flamethrower.ini",
          "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\Flamethrower_pickup.wav", 1)
RF_WEAPON(TFreezeRayPickup, "Freeze Ray Pickup", "Freeze Ray", 2000, "pak::Bin\\Graphics\\Objects\\Pickups\\Freeze_Ray.ini", "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\FreezeRay_pickup.wav", 1)
RF_WEAPON(TTripminePickup, "Tripmine Pickup", "Tripmine", 1000, "pak::Bin\\Graphics\\Objects\\Pickups\\Tripmine.ini", "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\Tripmine_pickup.wav", 1)
RF_WEAPON(TTurretPickup, "Turret Pickup", "Turret", 2000, "pak::Bin\\Graphics\\Objects\\Pickups\\Turret.ini", "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\Turret_pickup.wav", 1)
#undef RF_WEAPON

#define RF_AMMO(Name, Editor, Modifier, Price, Image, Sound, Prompt) \
  RF_REGISTER(Name) {}                                               \
  Name::Name() { AmmoKind(*this, Editor, Modifier, Price, Image, Sound, Prompt); }
RF_AMMO(TExplosiveAmmoPickup, "Explosive Ammo Pickup", "Explosive", 1000, "pak::Bin\\Graphics\\Objects\\Pickups\\ExplosiveAmmo.ini",
        "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\ExplosiveAmmo_pickup.wav", "Buy Explosive Ammo")
RF_AMMO(TIncendiaryAmmoPickup, "Incendiary Ammo Pickup", "Incendiary", 1000, "pak::Bin\\Graphics\\Objects\\Pickups\\IncendiaryAmmo.ini",
        "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\IncendiaryAmmo_pickup.wav", "Buy Incendiary Ammo")
RF_AMMO(TFreezeAmmoPickup, "Freeze Ammo Pickup", "Freeze", 1000, "pak::Bin\\Graphics\\Objects\\Pickups\\FreezeAmmo.ini", "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\FreezeAmmo_pickup.wav",
        "Buy Freeze Ammo")
#undef RF_AMMO

int TWeaponPickup::CanPlayerPickup(const PlayerRef& player) {
  if (!player || !_shotgun) return 0;
  const int a = player->GetAmmoForWeapon(_shotgun);
  const int capacity =
      static_cast<int>(std::floor(float(_shotgun->Settings_Max_Ammo) * player->RankAmmoCapacityModifier()));
  // A negative count is accepted whatever the capacity. Otherwise the count must be below the
  // rounded down capacity: 30 rounds with a rank factor of 1.25 make 37, so 36 is accepted and 37
  // refused.
  return a < 0 || a < capacity ? 1 : 0;
}

float TWeaponPickup::DoesPlayerWant(const PlayerRef& player) {
  if (!player || !_shotgun) return 0.0f;
  const WeaponRef& current = player->_currentWeapon;
  // The rules are tried in order and the first match decides, so a bot with no weapon or just the
  // pistol gives the highest score before ammunition is looked at. Names are compared without
  // regard to case.
  if (!current || ToLower(current->Settings_Name) == "pistol") return 4.0f;
  if (float(player->GetAmmoForWeapon(_shotgun)) < float(current->Settings_Initial_Ammo) / 3.0f) return 2.0f;
  if (_preferOther) return ToLower(current->Settings_Name) != ToLower(_name) ? 1.0f : 0.0f;
  return 0.0f;
}

int TWeaponPickup::GivePickup(const PlayerRef& player) {
  if (!player) return 0;
  if (NetIsServer()) {
    // Decided before the weapon change is invoked, because that call may replace _currentWeapon
    // and make the comparison true for everyone.
    const bool refill = _instantRespawn == 1 && player->_currentWeapon &&
                        ToLower(player->_currentWeapon->Settings_Name) == ToLower(_name);
    player->InvokeChangeWeapon(_name, 0);
    // Comes after the weapon change, so that the ammunition goes to the weapon just given. It is
    // sent for pickups with _instantRespawn set to 1, when the player already held this weapon.
    if (refill && _shotgun) player->InvokeChangeAmmo(_shotgun->Settings_Initial_Ammo);
    return 1;
  }
  PlayForLocal(*this, *player, _pickupSound);
  return 1;
}

int TAmmoPickup::AmountFor(TPlayer& player) const {
  if (!player._currentWeapon) return 0;
  const float factor = _shotgun ? _shotgun->Settings_Initial_Ammo_Factor : 1.0f;
  // Rounded down once, after both factors: 7 initial shots with a capacity factor of 1.5 and a
  // modifier factor of 0.5 are 5.25, so 5 are given. No current weapon gives 0, and a missing
  // definition counts as factor 1.
  return static_cast<int>(
      std::floor(float(player._currentWeapon->Settings_Initial_Ammo) * player.RankAmmoCapacityModifier() * factor));
}

int TAmmoPickup::CanPlayerPickup(const PlayerRef& player) {
  if (!player || !player->_currentWeapon || !_shotgun) return 0;
  // The modifier has to be listed by the weapon in hand, so the answer can change when the player
  // switches weapons.
  if (!WeaponListsModifier(*player->_currentWeapon, _name)) return 0;
  // Refused once the player has as many shots as the pickup would give: with 15 on offer, 14 is
  // accepted and 15 is not.
  return player->GetAmmoForWeaponModifier(_shotgun) < AmountFor(*player) ? 1 : 0;
}

int TAmmoPickup::GivePickup(const PlayerRef& player) {
  if (!player) return 0;
  if (NetIsServer()) {
    // The amount is taken from the current weapon before any change is invoked, and sent after the
    // modifier, so that it applies to the new kind of ammunition.
    const int amount = AmountFor(*player);
    player->InvokeChangeWeaponModifier(_name);
    player->InvokeChangeAmmo(amount);
    return 1;
  }
  PlayForLocal(*this, *player, _pickupSound);
  return 1;
}
