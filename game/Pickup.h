// Pickups: items lying in the map that give something to a player.
//
// TPickup is either touched (not mounted: it bobs, and walking into it takes
// it for free) or mounted (it stands still and is bought through the usable
// object rules at its price). The server alone decides when a pickup is
// taken, despawned and respawned, and the giving itself (GivePickup) runs on
// the server too, through the player's Invoke operations, so a pickup is
// applied once whatever the number of connected clients:
//
//   auto drink = NewObject<TDrinkPickup>();
//   drink->_mounted = 0;            // walk over it
//   drink->CreateOnClients(-1);
//
// The families: health and armour (TDrinkPickup ... TLargeArmourPickup),
// inventory items kept in the game state's common inventory (TKeyPickup,
// TChestKeyPickup, TKeycardPickup, TBagPickup), weapons (TShotgunPickup ...
// TTurretPickup) and ammunition modifiers (TExplosiveAmmoPickup ...).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/UsableObject.h"
#include "game/Weapon.h"

class TPlayer;
using PlayerRef = std::shared_ptr<TPlayer>;

class TPickupSnapshot : public TInteractiveEntitySnapshot {
  RF_CLASS(TPickupSnapshot, TInteractiveEntitySnapshot)
 public:
  int32_t _active = 0;
  int32_t _isSpawned = 0;
};

class TPickup : public TInteractiveEntity {
  RF_CLASS(TPickup, TInteractiveEntity)
 public:
  static constexpr int WORLD_EVENT_ID_PICKUP = 1;
  static constexpr int WORLD_EVENT_ID_RESPAWN = 2;
  static constexpr int WORLD_EVENT_ID_DESPAWN = 3;

  TPickup();

  int32_t _respawnInterval = 60000;
  int32_t _instantRespawn = 0;
  int32_t _spawnChance = 0;  // percent; 0 always
  int32_t _mounted = 1;
  int32_t _disposeOnPickup = 0;
  int32_t _canRespawn = 1;
  int32_t _spawnTimer = 0;
  int32_t _isSpawned = 1;
  int32_t _touchingLastFrame = 0;
  int32_t _moveDirection = 0;
  float _moveVelocity = 0.25f;
  int32_t _moveAmount = 0;
  int32_t _maxMoveAmount = 40;
  float _originalX = 0, _originalY = 0;
  int32_t _active = 1;
  EntityRef _pickedUpByPlayer;              // holder of an inventory pickup
  std::vector<EntityRef> _collisionList;    // players that must step off first

  virtual int InvokePickup(const PlayerRef& player);
  virtual int Pickup(const PlayerRef& player);
  virtual int CanPlayerPickup(const PlayerRef& player) { return 1; }
  virtual float DoesPlayerWant(const PlayerRef& player) { return 1.0f; }
  virtual int GivePickup(const PlayerRef& player) { return 0; }
  virtual int InvokeDespawn();
  virtual int Despawn();
  virtual int InvokeRespawn();
  virtual int Respawn(float x, float y);

  int RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) override;
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
  int Render() override;
  int Update() override;
  int CanInteract(const EntityRef& player) override;
  int Interact(const EntityRef& player) override;

  // Moves the pickup to rest at (x, y) and restarts its bobbing.
  void PlaceAt(float x, float y);
  bool InCollisionList(const TEntity& player) const;
  // The pickup's collision box overlaps the entity's (truncated positions).
  bool Overlaps(const TEntity& other) const;
};
using PickupRef = std::shared_ptr<TPickup>;

// ---- health and armour ----

class THealthPickup : public TPickup {
  RF_CLASS(THealthPickup, TPickup)
 public:
  float _amount = 0;      // health or armour given
  float _threshold = 0;   // the bots' want threshold
  int32_t _armour = 0;    // 1 gives armour
  SoundRef _pickupSound;
  int CanPlayerPickup(const PlayerRef& player) override;
  float DoesPlayerWant(const PlayerRef& player) override;
  int GivePickup(const PlayerRef& player) override;
};

#define RF_HEALTH_PICKUP(Name) \
  class Name : public THealthPickup { \
    RF_CLASS(Name, THealthPickup) \
   public: \
    Name(); \
  };
RF_HEALTH_PICKUP(TDrinkPickup)
RF_HEALTH_PICKUP(TNachosPickup)
RF_HEALTH_PICKUP(TMedipackPickup)
RF_HEALTH_PICKUP(TPillContainerPickup)
RF_HEALTH_PICKUP(TPillPickup)
RF_HEALTH_PICKUP(TSmallArmourPickup)
RF_HEALTH_PICKUP(TMediumArmourPickup)
RF_HEALTH_PICKUP(TLargeArmourPickup)
#undef RF_HEALTH_PICKUP

// ---- inventory items ----

class TInventoryPickup : public TPickup {
  RF_CLASS(TInventoryPickup, TPickup)
 public:
  SoundRef _pickupSound;
  int GivePickup(const PlayerRef& player) override;
  // The holder may carry only one of this family (keys, keycards).
  virtual bool OnePerPlayer() const { return false; }
  // The other pickup is of this pickup's family.
  virtual bool SameFamily(const TPickup& other) const { return false; }
  // An image icon for the holder's HUD.
  ImageRef Icon() const { return Image; }
};

class TKeyPickup : public TInventoryPickup {
  RF_CLASS(TKeyPickup, TInventoryPickup)
 public:
  TKeyPickup();
  bool OnePerPlayer() const override { return true; }
  bool SameFamily(const TPickup& other) const override;
};

class TChestKeyPickup : public TKeyPickup {
  RF_CLASS(TChestKeyPickup, TKeyPickup)
 public:
  TChestKeyPickup();
};

class TKeycardPickup : public TInventoryPickup {
  RF_CLASS(TKeycardPickup, TInventoryPickup)
 public:
  TKeycardPickup();
  int32_t _colour = 0;  // 0 red, 1 blue, 2 green, 3 yellow
  bool OnePerPlayer() const override { return true; }
  bool SameFamily(const TPickup& other) const override;
  int OnSet_Colour();
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
};

class TBagPickup : public TInventoryPickup {
  RF_CLASS(TBagPickup, TInventoryPickup)
 public:
  TBagPickup();
};

// ---- weapons and ammunition modifiers ----

class TWeaponPickup : public TPickup {
  RF_CLASS(TWeaponPickup, TPickup)
 public:
  WeaponRef _shotgun;       // the weapon (or modifier) definition given
  std::string _name;        // its lookup name
  SoundRef _pickupSound;
  int32_t _preferOther = 0; // bots: 1.0 for another current weapon (flamethrower, freeze ray, tripmine, turret)
  int CanPlayerPickup(const PlayerRef& player) override;
  float DoesPlayerWant(const PlayerRef& player) override;
  int GivePickup(const PlayerRef& player) override;
};

class TAmmoPickup : public TPickup {
  RF_CLASS(TAmmoPickup, TPickup)
 public:
  WeaponRef _shotgun;  // the modifier definition
  std::string _name;   // the modifier's lookup name
  SoundRef _pickupSound;
  // Shots given: floor(current weapon's initial ammo x ammo capacity x the modifier's factor).
  int AmountFor(TPlayer& player) const;
  int CanPlayerPickup(const PlayerRef& player) override;
  float DoesPlayerWant(const PlayerRef&) override { return 0.0f; }
  int GivePickup(const PlayerRef& player) override;
};

#define RF_WEAPON_PICKUP(Name, Base) \
  class Name : public Base { \
    RF_CLASS(Name, Base) \
   public: \
    Name(); \
  };
RF_WEAPON_PICKUP(TShotgunPickup, TWeaponPickup)
RF_WEAPON_PICKUP(TDoubleBarrelShotgunPickup, TWeaponPickup)
RF_WEAPON_PICKUP(TScatterGunPickup, TWeaponPickup)
RF_WEAPON_PICKUP(TBaseballBatPickup, TWeaponPickup)
RF_WEAPON_PICKUP(TUziPickup, TWeaponPickup)
RF_WEAPON_PICKUP(TMagnumPickup, TWeaponPickup)
RF_WEAPON_PICKUP(TGrenadeLauncherPickup, TWeaponPickup)
RF_WEAPON_PICKUP(TStickyLauncherPickup, TWeaponPickup)
RF_WEAPON_PICKUP(TRocketLauncherPickup, TWeaponPickup)
RF_WEAPON_PICKUP(TRPCPickup, TWeaponPickup)
RF_WEAPON_PICKUP(TFlamethrowerPickup, TWeaponPickup)
RF_WEAPON_PICKUP(TFreezeRayPickup, TWeaponPickup)
RF_WEAPON_PICKUP(TTripminePickup, TWeaponPickup)
RF_WEAPON_PICKUP(TTurretPickup, TWeaponPickup)
RF_WEAPON_PICKUP(TExplosiveAmmoPickup, TAmmoPickup)
RF_WEAPON_PICKUP(TIncendiaryAmmoPickup, TAmmoPickup)
RF_WEAPON_PICKUP(TFreezeAmmoPickup, TAmmoPickup)
#undef RF_WEAPON_PICKUP

// The pickups of the common inventory held by the player (keys, keycards, bags).
std::vector<std::shared_ptr<TInventoryPickup>> InventoryOf(const TEntity& player);
// A pickup made by class name (the zombies' drop table), unmounted, its image
// centred on (cx, cy), created on every client; null when no pickup has
// that name.
PickupRef SpawnDropPickup(const std::string& className, float cx, float cy, int layer);
