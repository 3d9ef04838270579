// Client, player, inventory, pickup, weapon, zombie and map-object natives:
// the participants of a match and the actors they meet, the local player's
// rank, starting weapon and shop counts.
#include <algorithm>

#include "game/Door.h"
#include "game/Item.h"
#include "game/Lock.h"
#include "game/Pickup.h"
#include "game/Player.h"
#include "game/Switch.h"
#include "game/Weapon.h"
#include "game/Zombie.h"
#include "core/Services.h"
#include "net/GameProfile.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "net/Profile.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "script/NativeSupport.h"
#include "script/Natives.h"
#include "game/GameState.h"
#include "world/Entity.h"
#include "world/EntityList.h"

namespace {

// The natives below use the result without a null test, so a bad argument has to end the native
// inside ObjectArg.
NetworkClientRef ClientArg(TScriptThread& t, int i) { return ObjectArg<TNetworkClient>(t, i); }

// A running network object decides the role. Without one, the script side's own answer from
// ScriptOnServer() is used.
int IsServerRole() {
  if (Services().Network) return Services().Network->IsServer() ? 1 : 0;
  return ScriptOnServer() ? 1 : 0;
}

// Null both when the client has no player and when its entity is not a TPlayer, so callers test
// the result before using it.
std::shared_ptr<TPlayer> PlayerOf(const TNetworkClient& c) { return std::dynamic_pointer_cast<TPlayer>(c._player); }

// Compares the object's exact class name, ignoring case. An object of a derived class does not
// match the name of its base class.
bool ClassIs(const TObject& o, std::string_view name) { return EqualsNoCase(o.GetType().Name(), name); }

// The pickups of the common inventory the client's player carries.
std::vector<EntityRef> CarriedBy(const TNetworkClient& c, std::string_view className) {
  std::vector<EntityRef> found;
  TGameState* g = CurrentGameState();
  // A client without a player carries nothing: counting then gives 0 and fetching an item gives
  // null, without a script error.
  if (!g || !c._player) return found;
  for (const EntityRef& e : g->_inventory) {
    auto p = std::dynamic_pointer_cast<TPickup>(e);
    // Matches are added in the order of the common inventory, so the front of the result is the
    // earliest match in that list.
    if (p && p->_pickedUpByPlayer && p->_pickedUpByPlayer == c._player && ClassIs(*p, className)) found.push_back(e);
  }
  return found;
}

// --- Clients and players ---

int sf_GetLocalClient(TScriptThread& t) {
  t.CheckParameterCount(0);
  t.SetReturnValueObject(TNetwork::LocalClient);
  return 0;
}

int sf_GetLocalPlayer(TScriptThread& t) {
  t.CheckParameterCount(0);
  // A missing local client and a local client without a player both give the script null.
  t.SetReturnValueObject(TNetwork::LocalClient ? ObjectRef(TNetwork::LocalClient->_player) : nullptr);
  return 0;
}

int sf_GetClientCount(TScriptThread& t) {
  t.CheckParameterCount(0);
  t.SetReturnValueInteger(static_cast<int32_t>(TNetworkClient::Clients().size()));
  return 0;
}

int sf_GetClientByIndex(TScriptThread& t) {
  t.CheckParameterCount(1);
  const int32_t i = t.GetParameterInteger(0);
  const auto& clients = TNetworkClient::Clients();
  // With 4 clients the valid indices are 0 to 3; -1 and 4 both raise the error. The error has to
  // leave the function, because the element is read right after without another check.
  if (i < 0 || static_cast<size_t>(i) >= clients.size())
    t.Error("Client index " + std::to_string(i) + " is out of range (" + std::to_string(clients.size()) + " clients).");
  t.SetReturnValueObject(clients[static_cast<size_t>(i)]);
  return 0;
}

int sf_GetClientByID(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueObject(TNetworkClient::FindByID(t.GetParameterInteger(0)));
  return 0;
}

int sf_GetClientID(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueInteger(ClientArg(t, 0)->_id);
  return 0;
}

int sf_GetClientUsername(TScriptThread& t) {
  t.CheckParameterCount(1);
  NetworkClientRef c = ClientArg(t, 0);
  // A client that has no game profile yields an empty name, not an error.
  t.SetReturnValueString(c->_gameProfile ? c->_gameProfile->Username : std::string());
  return 0;
}

int sf_GetClientPlayer(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueObject(ClientArg(t, 0)->_player);
  return 0;
}

int sf_IsClientDead(TScriptThread& t) {
  t.CheckParameterCount(1);
  auto player = PlayerOf(*ClientArg(t, 0));
  // A client without a player counts as dead, so this also answers 1 for one that has not been
  // spawned yet.
  t.SetReturnValueInteger(!player || player->_dead == 1 ? 1 : 0);
  return 0;
}

int sf_GetClientDeathTime(TScriptThread& t) {
  t.CheckParameterCount(1);
  NetworkClientRef c = ClientArg(t, 0);
  // While the client has a player the answer is the current clock, so a script that subtracts it
  // from the time gets about 0. The test is for a player object, not for life: a player marked
  // _dead but still attached also gives the clock. Without a player the stored _deadTimer is
  // returned.
  t.SetReturnValueInteger(c->_player ? MilliSecs() : c->_deadTimer);
  return 0;
}

int sf_GetClientScore(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueInteger(ClientArg(t, 0)->_score);
  return 0;
}

int sf_SetClientScore(TScriptThread& t) {
  t.CheckParameterCount(2);
  NetworkClientRef c = ClientArg(t, 0);
  c->_score = t.GetParameterInteger(1);
  // The flag tells the game state that client data differs from before. The score itself is stored
  // even when no game state exists.
  if (TGameState* g = CurrentGameState()) g->_clientStateChanged = 1;
  return 0;
}

int sf_GetTotalScore(TScriptThread& t) {
  t.CheckParameterCount(0);
  int64_t total = 0;
  for (const NetworkClientRef& c : TNetworkClient::Clients()) total += c->_score;
  // The sum is kept in 64 bits and limited on the way out: two clients with 2000000000 points each
  // add up to 4000000000, which is returned as 2147483647, not as a wrapped negative number.
  t.SetReturnValueInteger(static_cast<int32_t>(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX)));
  return 0;
}

// Negative when a has the higher score, which puts the highest score first in the sort below.
int CompareClientScores(const TNetworkClient& a, const TNetworkClient& b) { return b._score - a._score; }

int sf_GetClientScoreRanking(TScriptThread& t) {
  t.CheckParameterCount(1);
  NetworkClientRef c = ClientArg(t, 0);
  // Sorts a copy, because the order of the client list itself is what GetClientByIndex exposes to
  // scripts.
  std::vector<NetworkClientRef> sorted = TNetworkClient::Clients();
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const NetworkClientRef& a, const NetworkClientRef& b) { return CompareClientScores(*a, *b) < 0; });
  const auto at = std::find(sorted.begin(), sorted.end(), c);
  // The rank counts from 0 for the leader. The stable sort leaves equal scores in client list
  // order: scores 50, 80, 50 give ranks 1, 0, 2. A client no longer in the list gets the number of
  // clients as its rank.
  t.SetReturnValueInteger(static_cast<int32_t>(at - sorted.begin()));
  return 0;
}

// Players are made by the server; its copy reaches every client.
int sf_RespawnClient(TScriptThread& t) {
  t.CheckParameterCount(1);
  NetworkClientRef c = ClientArg(t, 0);
  // A client that already has a player keeps it. Away from the server the call does nothing and
  // reports no error, so a script can run the same line on both sides.
  if (!c->_player && IsServerRole()) c->SpawnAtStart();
  return 0;
}

int sf_DespawnClient(TScriptThread& t) {
  t.CheckParameterCount(1);
  NetworkClientRef c = ClientArg(t, 0);
  if (c->_player) c->InvokeDespawnPlayer();
  return 0;
}

int sf_KillClient(TScriptThread& t) {
  t.CheckParameterCount(1);
  // A client without a player is passed over in silence, so killing an already despawned client is
  // harmless to the script.
  if (auto player = PlayerOf(*ClientArg(t, 0))) player->InvokeKill(nullptr, nullptr);
  return 0;
}

int sf_SetPlayerDirection(TScriptThread& t) {
  t.CheckParameterCount(2);
  auto player = ObjectArg<TPlayer>(t, 0);
  const int32_t d = t.GetParameterInteger(1);
  // Eight facings index the animation arrays.
  if (d < 0 || d > 7) t.Error("Function was called with an argument out of range (index 1).");
  player->_direction = d;
  return 0;
}

int sf_GetRank(TScriptThread& t) {
  t.CheckParameterCount(0);
  const ProfileRef& profile = LocalProfile();
  // Without a local profile the rank reads as 0.
  t.SetReturnValueInteger(profile ? profile->Rank : 0);
  return 0;
}

int sf_SetStartingWeapon(TScriptThread& t) {
  t.CheckParameterCount(1);
  // DefaultWeaponName() hands out a reference, so this replaces the shared name in place. Whether
  // a weapon of that name exists is not looked up here.
  DefaultWeaponName() = t.GetParameterString(0);
  return 0;
}

int sf_SetProfileSlotEnabled(TScriptThread& t) {
  t.CheckParameterCount(2);
  const int32_t slot = t.GetParameterInteger(0);
  const int32_t flag = t.GetParameterInteger(1);
  // The range test has to come before the write, since the slot indexes ProfileSlotEnabled
  // directly. The flag is stored as given and not reduced to 0 or 1.
  if (slot < 0 || slot > 2) t.Error("Profile slot " + std::to_string(slot) + " does not exist (slots are 0 to 2).");
  ProfileSlotEnabled[slot] = flag;
  return 0;
}

// --- Carried items and pickups ---

int sf_CountClientInventory(TScriptThread& t) {
  t.CheckParameterCount(2);
  NetworkClientRef c = ClientArg(t, 0);
  t.SetReturnValueInteger(static_cast<int32_t>(CarriedBy(*c, t.GetParameterString(1)).size()));
  return 0;
}

int sf_GetClientInventoryItem(TScriptThread& t) {
  t.CheckParameterCount(2);
  NetworkClientRef c = ClientArg(t, 0);
  auto found = CarriedBy(*c, t.GetParameterString(1));
  // Returns the first match, or null when the client carries none of that class. The rest can be
  // counted with CountClientInventory but not fetched here.
  t.SetReturnValueObject(found.empty() ? nullptr : found.front());
  return 0;
}

int sf_AddClientInventoryItem(TScriptThread& t) {
  t.CheckParameterCount(2);
  NetworkClientRef c = ClientArg(t, 0);
  auto pickup = ObjectArg<TPickup>(t, 1);
  TGameState* g = CurrentGameState();
  if (!g) return 0;
  // For a client without a player the holder becomes null. The pickup then still enters the common
  // inventory, where CarriedBy finds it for no client but PickupAvailable does count it.
  pickup->_pickedUpByPlayer = c->_player;
  // Held once: a second add only changes the holder.
  if (std::find(g->_inventory.begin(), g->_inventory.end(), pickup) == g->_inventory.end()) g->_inventory.push_back(pickup);
  // Set even when the pickup was already in the list, because its holder may have changed.
  g->_inventoryChanged = 1;
  return 0;
}

int sf_RemoveClientInventoryItem(TScriptThread& t) {
  t.CheckParameterCount(2);
  // Called for the argument check alone. The client is not compared with the holder, so the pickup
  // leaves the inventory whoever carries it.
  ClientArg(t, 0);
  auto pickup = ObjectArg<TPickup>(t, 1);
  TGameState* g = CurrentGameState();
  if (!g) return 0;
  // Clearing the holder goes together with the erase: a pickup that kept its holder would still
  // look carried to code that reads the field. Erasing one that is not in the list changes
  // nothing.
  pickup->_pickedUpByPlayer.reset();
  std::erase(g->_inventory, EntityRef(pickup));
  g->_inventoryChanged = 1;
  return 0;
}

int sf_PickupAvailable(TScriptThread& t) {
  t.CheckParameterCount(1);
  const std::string name = t.GetParameterString(0);
  bool found = false;
  // First search: pickups standing spawned in the world. The callback returns false after a match,
  // since one is enough for the answer.
  EntityList.ForEach([&](const EntityRef& e) {
    auto p = std::dynamic_pointer_cast<TPickup>(e);
    if (p && p->_isSpawned == 1 && ClassIs(*p, name)) found = true;
    return !found;
  });
  // Second search, made when the world holds none: a carried item counts as available too. The
  // holder does not matter here, unlike in CarriedBy.
  if (TGameState* g = CurrentGameState(); g && !found)
    for (const EntityRef& e : g->_inventory)
      if (e && ClassIs(*e, name)) found = true;
  t.SetReturnValueInteger(found ? 1 : 0);
  return 0;
}

int sf_RespawnPickup(TScriptThread& t) {
  t.CheckParameterCount(1);
  ObjectArg<TPickup>(t, 0)->InvokeRespawn();
  return 0;
}

// --- Weapons ---

int sf_GetWeaponOwner(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueObject(ObjectArg<TWeapon>(t, 0)->Owner);
  return 0;
}

int sf_GetWeaponName(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueString(ObjectArg<TWeapon>(t, 0)->Settings_Name);
  return 0;
}

int sf_GetWeaponModifierName(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueString(ObjectArg<TWeapon>(t, 0)->Settings_Modifier_Name);
  return 0;
}

// --- Zombies ---

// Only zombie classes, and only on the server (its zombie reaches every
// client); elsewhere the result is null.
int sf_SpawnZombieAtEntity(TScriptThread& t) {
  t.CheckParameterCount(2);
  const TTypeId* type = TTypeId::ForName(t.GetParameterString(0));
  // An unknown class name gives a null type, which has to be turned away before the class tests
  // below read it.
  if (!type) t.ThrowNullParameterError(0);
  // The name must belong to TZombie or a class derived from it, and to one that can be
  // instantiated.
  if (!type->IsType(TZombie::StaticType()) || !type->CanCreate())
    t.Error("SpawnZombieAtEntity: \"" + type->Name() + "\" is not a zombie class.");
  // Read before the role test, so a wrong entity argument is reported on clients as well as on the
  // server.
  EntityRef at = ObjectArg<TEntity>(t, 1);
  if (!IsServerRole()) {
    t.SetReturnValueObject(nullptr);
    return 0;
  }
  auto z = std::dynamic_pointer_cast<TZombie>(type->Create());
  if (!z) t.Error("SpawnZombieAtEntity: \"" + type->Name() + "\" is not a zombie class.");
  z->X = static_cast<float>(double(at->X) + at->CollisionBoxWidth / 2 - z->CollisionBoxWidth / 2 - z->CollisionBoxX -
                            z->CollisionBoxWidth / 2);
  z->Y = static_cast<float>(double(at->Y) + at->CollisionBoxHeight / 2 - z->CollisionBoxHeight / 2 - z->CollisionBoxY -
                            z->CollisionBoxHeight / 2);
  // Position and layer are set before CreateOnClients, so the zombie is already placed when the
  // clients are told of it.
  z->LayerIndex = at->LayerIndex;
  z->CreateOnClients(-1);
  // The game state hears of the zombie last, when it is placed and announced; without a game state
  // the zombie is still spawned and returned.
  if (TGameState* g = CurrentGameState()) g->OnZombieSpawned(z);
  t.SetReturnValueObject(z);
  return 0;
}

int sf_KillAllZombies(TScriptThread& t) {
  t.CheckParameterCount(0);
  // With no weapon loaded at all the variable stays null, and the kills below are raised with a
  // null weapon.
  WeaponRef pistol = TWeapon::GetByName("Pistol");
  // A kill needs a weapon to name; without the pistol, the first one loaded.
  if (!pistol && !WeaponList().empty()) pistol = WeaponList().front();
  // Copied first, so that a kill which takes its zombie out of the live list cannot disturb the
  // loop.
  const std::vector<ZombieRef> zombies = ZombieList();
  for (const ZombieRef& z : zombies)
    if (z) z->InvokeKill(0, pistol, 0);
  return 0;
}

int sf_IsZombieFrozen(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueInteger(ObjectArg<TZombie>(t, 0)->_frozen);
  return 0;
}

int sf_IsZombieBoss(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueInteger(ObjectArg<TZombie>(t, 0)->IsBoss);
  return 0;
}

// --- Map objects and the shop ---

int sf_IsLockOpen(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueInteger(ObjectArg<TLock>(t, 0)->_unlocked);
  return 0;
}

int sf_SetSwitchUsed(TScriptThread& t) {
  t.CheckParameterCount(2);
  auto s = ObjectArg<TSwitch>(t, 0);
  const int32_t v = t.GetParameterInteger(1);
  // Both fields take the same value: a switch marked used is active as well, and 0 clears both.
  s->_used = v;
  s->_active = v;
  return 0;
}

int sf_SetDoorLocked(TScriptThread& t) {
  t.CheckParameterCount(2);
  auto d = ObjectArg<TDoor>(t, 0);
  d->_locked = t.GetParameterInteger(1);
  return 0;
}

int sf_SetDoorAlwaysOpen(TScriptThread& t) {
  t.CheckParameterCount(2);
  auto d = ObjectArg<TDoor>(t, 0);
  d->_alwaysOpen = t.GetParameterInteger(1);
  return 0;
}

int sf_GetBoughtShopItemCount(TScriptThread& t) {
  t.CheckParameterCount(0);
  int32_t n = 0;
  // Items with Settings_AutoBought of 1 are left out here and in the total below, so neither count
  // includes them. The user group is not looked at here, unlike in the total.
  for (const ItemRef& i : ItemList())
    if (i && i->Settings_AutoBought != 1 && i->Bought) ++n;
  t.SetReturnValueInteger(n);
  return 0;
}

int sf_GetTotalShopItemCount(TScriptThread& t) {
  t.CheckParameterCount(0);
  const GameProfileRef& account = LocalGameProfile();
  int32_t n = 0;
  for (const ItemRef& i : ItemList()) {
    if (!i || i->Settings_AutoBought == 1) continue;
    // An item without a user group counts for everybody, one with a group only for its members.
    // Given two open items and one group item, a player outside the group or without an account
    // gets 2, a member gets 3.
    if (i->Settings_Usergroup.empty() || (account && account->InUsergroup(i->Settings_Usergroup))) ++n;
  }
  t.SetReturnValueInteger(n);
  return 0;
}

// The strings in these tables are the names scripts call, so changing one breaks the scripts that
// use it. The C++ function names can change freely.
const TNativeEntry kStartingWeapon[] = {{"SetStartingWeapon", sf_SetStartingWeapon}};
const TNativeEntry kSpawn[] = {{"SpawnZombieAtEntity", sf_SpawnZombieAtEntity}};
const TNativeEntry kMapObjects[] = {
    {"IsLockOpen", sf_IsLockOpen}, {"SetSwitchUsed", sf_SetSwitchUsed}, {"SetDoorLocked", sf_SetDoorLocked},
    {"SetDoorAlwaysOpen", sf_SetDoorAlwaysOpen}, {"GetBoughtShopItemCount", sf_GetBoughtShopItemCount},
    {"GetTotalShopItemCount", sf_GetTotalShopItemCount}, {"SetProfileSlotEnabled", sf_SetProfileSlotEnabled},
};
// Entries share the order key of their table, so a table is a block of neighbours in the
// registration list and not a topic: RespawnPickup and SetPlayerDirection stand here among the
// client natives.
const TNativeEntry kClients[] = {
    {"GetRank", sf_GetRank}, {"GetLocalClient", sf_GetLocalClient}, {"GetLocalPlayer", sf_GetLocalPlayer},
    {"GetClientCount", sf_GetClientCount}, {"GetClientScoreRanking", sf_GetClientScoreRanking},
    {"GetClientByIndex", sf_GetClientByIndex}, {"GetClientByID", sf_GetClientByID}, {"IsClientDead", sf_IsClientDead},
    {"GetClientDeathTime", sf_GetClientDeathTime}, {"GetClientUsername", sf_GetClientUsername},
    {"GetClientID", sf_GetClientID}, {"GetClientPlayer", sf_GetClientPlayer}, {"RespawnClient", sf_RespawnClient},
    {"DespawnClient", sf_DespawnClient}, {"KillClient", sf_KillClient},
    {"CountClientInventory", sf_CountClientInventory}, {"GetClientInventoryItem", sf_GetClientInventoryItem},
    {"RemoveClientInventoryItem", sf_RemoveClientInventoryItem}, {"AddClientInventoryItem", sf_AddClientInventoryItem},
    {"GetClientScore", sf_GetClientScore}, {"SetClientScore", sf_SetClientScore}, {"GetTotalScore", sf_GetTotalScore},
    {"RespawnPickup", sf_RespawnPickup}, {"SetPlayerDirection", sf_SetPlayerDirection},
};
const TNativeEntry kPickupsWeapons[] = {
    {"PickupAvailable", sf_PickupAvailable}, {"GetWeaponOwner", sf_GetWeaponOwner},
    {"GetWeaponName", sf_GetWeaponName}, {"GetWeaponModifierName", sf_GetWeaponModifierName},
};
const TNativeEntry kKillAll[] = {{"KillAllZombies", sf_KillAllZombies}};
const TNativeEntry kZombies[] = {{"IsZombieFrozen", sf_IsZombieFrozen}, {"IsZombieBoss", sf_IsZombieBoss}};

// Order keys place each block where it stands in the game's registration list.
const TNativeFamily kStartingWeaponFamily("actors.startingweapon", 60, kStartingWeapon);
// Nothing refers to these objects again; constructing them at program start is what hands the
// tables over. The gaps between the keys leave room for blocks registered elsewhere.
const TNativeFamily kSpawnFamily("actors.spawn", 130, kSpawn);
const TNativeFamily kMapObjectsFamily("actors.mapobjects", 200, kMapObjects);
const TNativeFamily kClientsFamily("actors.clients", 220, kClients);
const TNativeFamily kPickupsWeaponsFamily("actors.pickups", 240, kPickupsWeapons);
const TNativeFamily kKillAllFamily("actors.killall", 260, kKillAll);
const TNativeFamily kZombiesFamily("actors.zombies", 280, kZombies);

}  // namespace
