/*
 * Reads a loot table for a chest, lets one player open it, and pays out after a short delay. Load
 * picks the picture and rolls the coin amount; Interact marks the chest open, starts the timers
 * and tells the map script. Update does the paying: the opener's own machine rolls for an item,
 * while the server releases the coins in portions. The two are tied by _unlockGiveTimer, which
 * must return to 0 before the first coins appear.
 */
#include "game/LootChest.h"

// The "name" meta gives section and key: "Money:Min" is Min under [Money].
RF_REGISTER(TLootINIFile) {
  t.Field("Money_Spawn_Min", &TLootINIFile::Money_Spawn_Min).Meta("name", "Money:Min");
  t.Field("Money_Spawn_Max", &TLootINIFile::Money_Spawn_Max).Meta("name", "Money:Max");
  t.Field("Items_Spawn_Chance", &TLootINIFile::Items_Spawn_Chance).Meta("name", "Items:Spawn_Chance");
  t.Field("Items_Price_Min", &TLootINIFile::Items_Price_Min).Meta("name", "Items:Price_Min");
  t.Field("Items_Price_Max", &TLootINIFile::Items_Price_Max).Meta("name", "Items:Price_Max");
}

std::string LootFileLocation(const std::string& lootType) { return "pak::Bin\\Config\\Loot\\" + lootType + ".ini"; }

// ---- TChest ----

#include "game/Item.h"
#include "game/MapObjectRules.h"
#include "game/Pickup.h"
#include "game/Coin.h"
#include "core/GraphicsSetup.h"
#include "core/Log.h"
#include "core/Pak.h"
#include "net/Profile.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "game/GameState.h"
#include "game/MessageBox.h"
#include "world/MapRecord.h"
#include "world/WorldHost.h"

RF_REGISTER(TChestSnapshot) { t.Field("_unlocked", &TChestSnapshot::_unlocked).Meta("DoNotInterpolate", "1").Meta("Bits", "1"); }

RF_REGISTER(TChest) {
  t.Field("_lootType", &TChest::_lootType).Meta("name", "Loot+Type").Meta("mode", "string");
  t.Field("_requireKey", &TChest::_requireKey).Meta("name", "Require+Key").Meta("mode", "combo").Meta("items", "False,True");
  t.Field("_coinsToGive", &TChest::_coinsToGive);
  t.Field("_giveItem", &TChest::_giveItem);
  t.Field("_unlocked", &TChest::_unlocked);
  t.Field("_oldUnlocked", &TChest::_oldUnlocked);
  t.Field("_unlockGiveTimer", &TChest::_unlockGiveTimer);
  t.Field("_unlocker", &TChest::_unlocker);
  t.Field("_spawnCoinTimer", &TChest::_spawnCoinTimer);
  t.Field("_openAnimation", &TChest::_openAnimation);
}

namespace {
const char* kChestStandard = "pak::Bin\\Graphics\\Objects\\Chests\\standard.ini";
const char* kChestSpecial = "pak::Bin\\Graphics\\Objects\\Chests\\special.ini";
const char* kChestOpen = "pak::Bin\\Audio\\SFX\\Objects\\Chests\\open.wav";
const char* kChestReward = "pak::Bin\\Audio\\SFX\\Objects\\Chests\\open_2.wav";

// A loot type names a file in the loot folder, nothing outside it.
bool SafeLootType(const std::string& type) {
  if (type.empty()) return false;
  return type.find_first_of("\\/:") == std::string::npos && type != ".." && type != ".";
}
}  // namespace

TChest::TChest() {
  EditorEnabled = 1;
  EditorName = "Chest";
  Image = ObjectImage(kChestStandard);
  CollisionBoxWidth = FrameWidth();
  CollisionBoxHeight = FrameHeight();
  InteractAppendPrice = 0;
  InteractDescription = "Open Chest";
  InteractPrice = 0;
  InteractDelay = 0;
  InteractRadius = 32;
  InteractSound = ObjectSound(kChestOpen);
  InteractInterval = 0;
  IntervalPrefix = "Unlocking";
  _spawnCoinTimer = MilliSecs();
  _loot = NewObject<TLootINIFile>();
  if (Image) _openAnimation = Image->FindAnimation("open");
}

// The inventory is shared, so a key counts only if the player who picked it up is this very
// object, compared by address. A key picked up by a teammate does not open the chest for this
// player.
EntityRef TChest::ChestKeyOf(const TEntity& player) const {
  TGameState* game = CurrentGameState();
  if (!game) return nullptr;
  for (const EntityRef& e : game->_inventory)
    if (auto key = dynamic_cast<const TChestKeyPickup*>(e.get()); key && key->_pickedUpByPlayer.get() == &player) return e;
  return nullptr;
}

int TChest::CanInteract(const EntityRef& player) {
  if (_unlocked == 1 || !player) return 0;
  return _requireKey == 0 || ChestKeyOf(*player) ? 1 : 0;
}

// CanInteract is asked again here, so a second call on an open chest returns 0 and neither
// restarts the timers nor spends another key.
int TChest::Interact(const EntityRef& player) {
  if (!CanInteract(player)) return 0;
  _unlocked = 1;
  // Opened at 10000, the reward step runs in the first Update after 10500. The coin timer is
  // already due by then, so coins can follow in that same Update.
  _unlockGiveTimer = MilliSecs() + OPEN_GIVE_DELAY;
  _spawnCoinTimer = MilliSecs();
  _unlocker = player;
  TGameState* game = CurrentGameState();
  if (NetIsServer() && _requireKey == 1 && game)
    if (EntityRef key = ChestKeyOf(*player)) game->InventoryRemove(key);
  if (game && game->_mapScriptThread) {
    game->_mapScriptThread->PassParameterObject(shared_from_this());
    game->_mapScriptThread->Invoke("OnChestUnlocked", 0);
  }
  return TInteractiveEntity::Interact(player);
}

int TChest::RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) {
  return TInteractiveEntity::RecieveWorldEvent(event);
}

int TChest::Update() {
  int keys = 0;
  if (TGameState* game = CurrentGameState())
    for (const EntityRef& e : game->_inventory)
      if (dynamic_cast<const TChestKeyPickup*>(e.get())) ++keys;
  // Comparing with the previous value starts the animation once, not on every tick that the chest
  // stays open.
  if (_unlocked != _oldUnlocked && _unlocked == 1 && _openAnimation) PlayAnimation(_openAnimation, 0);
  _oldUnlocked = _unlocked;
  const int now = MilliSecs();
  if (_unlocked == 1) {
    // 0 means nothing is pending. The timer is cleared below, so the reward is rolled once for an
    // opening.
    if (_unlockGiveTimer != 0 && now - _unlockGiveTimer > 0) {
      if (!NetIsServer() && _unlocker && _unlocker == WorldLocalAvatar()) {
        // With a chance of 4 the roll gives 0 to 3 and only 0 wins, one in four. The test for 0
        // comes first because it means no items at all.
        if (_loot && _loot->Items_Spawn_Chance != 0 && Rand(0, _loot->Items_Spawn_Chance - 1) == 0) {
          _giveItem = 1;
          _itemToGive = TItem::ChooseSpawnItem();
        }
        if (_itemToGive) {
          _itemToGive->Bought = 1;
          // Clamped because the slot comes from the item's settings and is used as an index into
          // the colour table.
          const int slot = std::clamp(int(_itemToGive->Settings_Slot), 0, 3);
          const auto& c = TItem::SLOT_COLOURS[slot];
          if (TGameState* game = CurrentGameState())
            OpenMessageBox(*game,
                           "You found a new item: \"[c=" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," +
                               std::to_string(c[2]) + "]" + _itemToGive->Settings_Name + "[/c]\"",
                           -1, _itemToGive, -1);
          AutoSaveLocalProfile();
        }
        // Played for the opener whether or not an item was found.
        PlaySound(ObjectSound(kChestReward), 128, 400);
      }
      // Cleared on every machine, not only the opener's: the server's coin step below waits for
      // this 0.
      _unlockGiveTimer = 0;
    }
    // Coins leave in portions of at most COINS_PER_SPAWN, 150 ms apart. With 700 coins the
    // splashes are 300, 300 and 100; the remainder then stands at -200, which ends the spilling.
    if (NetIsServer() && now - _spawnCoinTimer > 0 && _unlockGiveTimer == 0 && _coinsToGive > 0) {
      CreateCoinSplash(X + BoundingBoxX + 5, Y + BoundingBoxY + BoundingBoxHeight - 30, BoundingBoxWidth - 10,
                       BoundingBoxHeight, LayerIndex, std::min(_coinsToGive, COINS_PER_SPAWN), -1.0f, 1);
      _spawnCoinTimer = now + SPAWN_COIN_INTERVAL;
      _coinsToGive -= COINS_PER_SPAWN;
    }
  }
  if (_unlocked == 1) InteractDescription = "Unlocked";
  else if (_requireKey == 1 && keys == 0) InteractDescription = "Key Required";
  else if (_requireKey == 1) InteractDescription = "Open Chest - (1 Key)";
  else InteractDescription = "Open Chest";
  return TInteractiveEntity::Update();
}

int TChest::Render() { return TEntity::Render(); }

// The order of the fields is the map file's format: Load must read the loot type, the key byte and
// the base data in this same order.
int TChest::Save(TStream& stream) {
  WriteMapText(stream, _lootType);
  stream.WriteByte(_requireKey);
  return TInteractiveEntity::Save(stream);
}

int TChest::Load(TStream& stream) {
  _lootType = ReadMapText(stream);
  _requireKey = stream.ReadByte();
  const int r = TInteractiveEntity::Load(stream);
  // The picture depends on the _requireKey just read. The open animation has to be looked up again
  // because the constructor took it from the standard picture.
  Image = ObjectImage(_requireKey == 1 ? kChestSpecial : kChestStandard);
  _openAnimation = Image ? Image->FindAnimation("open") : nullptr;
  IsSolid = 1;
  Collision = 0;
  if (Image) {
    // The lower half of the picture; without one the stored box stays.
    const int w = FrameWidth(), h = FrameHeight();
    CollisionBoxX = 0;
    CollisionBoxWidth = w;
    CollisionBoxHeight = h / 2;
    // Subtracting h / 2 rather than using it directly keeps the box on the bottom edge for odd
    // heights: 65 gives a box of 32 starting at 33.
    CollisionBoxY = h - h / 2;
  }
  // These defaults stand when the loot type is refused or has no file: 2000 coins and, with a
  // spawn chance of 0, no item.
  _coinsToGive = 2000;
  _loot = NewObject<TLootINIFile>();
  const std::string location = LootFileLocation(_lootType);
  if (SafeLootType(_lootType) && FileExists(location)) {
    try {
      _loot->Load(location);
      _coinsToGive = Rand(_loot->Money_Spawn_Min, _loot->Money_Spawn_Max);
    } catch (const TStreamReadException& e) {
      Log("Chest loot file " + location + " could not be read: " + e.what(), 2);
      // A read that failed halfway may have filled some fields, so the table is replaced by a
      // fresh one. The coin amount is still 2000, since the roll comes after the read.
      _loot = NewObject<TLootINIFile>();
    }
  }
  return r;
}
