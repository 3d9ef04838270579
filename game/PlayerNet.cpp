// What of the player crosses the network: the entity record, the entity
// state of the creation message and the seventeen world events.
#include <algorithm>
#include <cmath>

#include "game/Buff.h"
#include "game/Destroyable.h"
#include "game/HitClaims.h"
#include "game/MapObjectRules.h"
#include "game/Player.h"
#include "core/Log.h"
#include "core/Serialize.h"
#include "net/NetHost.h"
#include "net/ClientEvents.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "net/WorldSnapshot.h"
#include "platform/Text.h"
#include "world/Camera.h"

namespace {

// Texts of the entity record: a 32-bit length, then the characters.
constexpr int32_t MAX_RECORD_TEXT = 4096;

void WriteRecordText(TStream& s, const std::string& text) {
  s.WriteInt(static_cast<int32_t>(text.size()));
  s.WriteString(text);
}

std::string ReadRecordText(TStream& s) {
  const int32_t n = s.ReadInt();
  if (n < 0 || n > MAX_RECORD_TEXT) throw TStreamReadException("player record text of " + std::to_string(n) + " bytes");
  return s.ReadString(n);
}

std::string ReadEventName(TStream& s, int length) { return length > 0 ? s.ReadString(length) : std::string(); }

ObjectRef ClientByByte(int id) {
  if (id == TNetworkEntity::NO_CLIENT_BYTE) return nullptr;
  return TNetworkClient::FindByID(id);
}

// The receiver's own copy of a named definition, so that the owner and
// proxy carried by the event never touch the shared definition.
WeaponRef EventWeapon(const std::string& name) {
  WeaponRef def = TWeapon::GetByName(name);
  return def ? def->Copy() : nullptr;
}

// A client speaks for its own avatar only, and only of what its own machine
// decides: firing, its choice of slot, running dry, the hits it took, its
// death and carrying a prop within reach. Weapons, ammunition, health,
// armour and buffs come from pickups and vendors the server decides.
constexpr float MAX_CLIENT_DAMAGE = 100000.0f;  // one hit; far above any weapon
constexpr float CARRY_REACH = 64.0f;             // avatar to prop when it is picked up
constexpr float PLACE_REACH = 128.0f;            // avatar to where the prop is put down

bool KnownClientByte(int id) { return id == TNetworkEntity::NO_CLIENT_BYTE || TNetworkClient::FindByID(id) != nullptr; }

// The weapon part of events 6 and 8: a name, then the owner's client byte
// (and for 8 the proxy's id). A name no definition has counts as no weapon;
// a weapon's owner must be a client the server has.
bool ValidEventWeapon(TStream& s, bool proxy) {
  const int length = s.ReadByte();
  if (length == 0) return true;
  const std::string name = s.ReadString(length);
  const int owner = s.ReadByte();
  if (proxy) s.ReadInt();
  return !TWeapon::GetByName(name) || KnownClientByte(owner);
}

// The killer a damage event names: the sender itself, nobody, or a client
// that really has the weapon (held, or its turret's or mine's). Any other
// name is taken off the event, so that neither the kill message nor the
// game mode credits it; the damage stands.
void CheckCreditedOwner(TWorldEvent& e, int sender) {
  auto s = EventArguments(e);
  s->Seek(16);  // damage, direction, zombie
  const int length = s->ReadByte();
  if (length == 0) return;
  WeaponRef weapon = TWeapon::GetByName(s->ReadString(length));
  const int64_t at = s->Pos();
  const int owner = s->ReadByte();
  if (!weapon || owner == sender || owner == TNetworkEntity::NO_CLIENT_BYTE || OwnsDamageSource(owner, *weapon)) return;
  LogClientRefusal(sender, "kill credits",
                   "Ignored client " + std::to_string(sender) + "'s credit of its damage to client " +
                       std::to_string(owner) + ", which has no " + weapon->Settings_Name + ".");
  TBank unclaimed(e.Bank->Data());
  unclaimed.Buf()[at] = static_cast<uint8_t>(TNetworkEntity::NO_CLIENT_BYTE);
  ReplaceArguments(e, unclaimed);
}

bool CarriedByAnyone(const TEntity& prop) {
  for (const NetworkClientRef& c : TNetworkClient::Clients())
    if (auto* p = dynamic_cast<TPlayer*>(c->_player.get()); p && p->_movingObject.get() == &prop) return true;
  return false;
}

}  // namespace

RF_CLIENT_EVENTS(TPlayer) {
  r.AllowOnOwn(TPlayer::WORLD_EVENT_ID_START_FIRE)
      .AllowOnOwn(TPlayer::WORLD_EVENT_ID_STOP_FIRE)
      .AllowOnOwn(TPlayer::WORLD_EVENT_ID_DROP_WEAPON)
      .AllowOnOwn(TPlayer::WORLD_EVENT_ID_CHANGE_WEAPON_SLOT);
  // The grenade slot fires on each press, so its interval is kept here; the
  // server's own clock would refuse presses that lag bunched together.
  r.Allow(TPlayer::WORLD_EVENT_ID_FIRE_WEAPON_SLOT, [](TPlayer& p, TWorldEvent& e, int sender) {
    if (!ClientOwns(p, sender)) return false;
    auto s = EventArguments(e);
    const int slot = s->ReadByte(), alt = s->ReadByte();
    if (alt != 0 || slot < 0 || slot >= TPlayer::WEAPON_SLOT_COUNT) return true;
    std::string why;
    if (AcceptSlotFire(sender, SlotPressInterval(p, slot), &why)) return true;
    LogClientRefusal(sender, RefusalKind(why), "Refused " + why + " from client " + std::to_string(sender) + ".");
    return false;
  });
  r.Allow(TPlayer::WORLD_EVENT_ID_DAMAGE, [](TPlayer& p, TWorldEvent& e, int sender) {
    if (!ClientOwns(p, sender)) return false;
    auto s = EventArguments(e);
    const float damage = s->ReadFloat(), dirX = s->ReadFloat(), dirY = s->ReadFloat();
    s->ReadInt();  // the zombie, looked up by the handler
    if (!InRange(damage, 0, MAX_CLIENT_DAMAGE) || !std::isfinite(dirX) || !std::isfinite(dirY) ||
        !ValidEventWeapon(*s, false))
      return false;
    CheckCreditedOwner(e, sender);
    return true;
  });
  // Death is the server's decision, from the damage it applied with the
  // armour counted; the owner's own prediction of it is not taken.
  r.Deny(TPlayer::WORLD_EVENT_ID_KILL);
  r.Allow(TPlayer::WORLD_EVENT_ID_MOVE_OBJECT, [](TPlayer& p, TWorldEvent& e, int sender) {
    if (!ClientOwns(p, sender) || p._dead || p._movingObject) return false;
    EntityRef prop = TEntity::EntityByUID(EventArguments(e)->ReadInt());
    auto* movable = dynamic_cast<TDestroyable*>(prop.get());
    return movable && !prop->Disposed && movable->_moveable == 1 && movable->_destroyed == 0 &&
           WithinReach(p, *prop, CARRY_REACH) && !CarriedByAnyone(*prop);
  });
  r.Allow(TPlayer::WORLD_EVENT_ID_END_MOVE_OBJECT, [](TPlayer& p, TWorldEvent& e, int sender) {
    if (!ClientOwns(p, sender) || !p._movingObject) return false;
    auto s = EventArguments(e);
    const float x = s->ReadFloat(), y = s->ReadFloat();
    return std::isfinite(x) && std::isfinite(y) && std::hypot(x - p.X, y - p.Y) <= PLACE_REACH;
  });
}

int TPlayer::Save(TStream& s) {
  s.WriteByte(std::clamp(_direction, 0, 7));
  s.WriteFloat(_health);
  s.WriteFloat(_armour);
  s.WriteByte(_clientID);
  s.WriteByte(_readingMessageBox);
  s.WriteByte(_typingMessage);
  s.WriteByte(_reloadingState);
  for (int i = 0; i < WEAPON_SLOT_COUNT; ++i) {
    WriteRecordText(s, _weaponSlots[i] ? _weaponSlots[i]->Settings_Name : std::string());
    WriteRecordText(s, _weaponModifiersSlots[i] ? _weaponModifiersSlots[i]->Settings_Name : std::string());
    s.WriteInt(_weaponAmmoSlots[i]);
  }
  s.WriteByte(_activeWeaponSlot);
  return TNetworkEntity::Save(s);
}

int TPlayer::Load(TStream& s) {
  if (!_headImage) Initialize();
  const int direction = s.ReadByte();
  const float health = s.ReadFloat(), armour = s.ReadFloat();
  const int clientByte = s.ReadByte();
  const int reading = s.ReadByte(), typing = s.ReadByte(), reloading = s.ReadByte();
  std::array<WeaponRef, WEAPON_SLOT_COUNT> weapons{}, modifiers{};
  std::array<int32_t, WEAPON_SLOT_COUNT> ammo{};
  for (int i = 0; i < WEAPON_SLOT_COUNT; ++i) {
    const std::string weapon = ReadRecordText(s), modifier = ReadRecordText(s);
    ammo[i] = std::max(0, s.ReadInt());
    weapons[i] = weapon.empty() ? nullptr : TWeapon::GetByName(weapon);
    modifiers[i] = modifier.empty() ? nullptr : TWeapon::GetModifierByName(modifier);
  }
  const int active = s.ReadByte();
  // The whole record was read: only now does it change the player.
  if (direction < 8) _direction = direction;
  _health = health;
  _armour = armour;
  _clientID = clientByte == 255 ? -1 : clientByte;
  _readingMessageBox = reading;
  _typingMessage = typing;
  _reloadingState = reloading;
  _weaponSlots = weapons;
  _weaponModifiersSlots = modifiers;
  _weaponAmmoSlots = ammo;
  if (ValidSlot(active) && _weaponSlots[active]) ChangeWeaponSlot(active);
  else BuildActiveWeapon();
  // The base record first: a record cut short must not leave the client
  // linked to a player that is then thrown away.
  TNetworkEntity::Load(s);
  auto self = std::static_pointer_cast<TPlayer>(shared_from_this());
  if (NetworkClientRef c = _clientID >= 0 ? TNetworkClient::FindByID(_clientID) : nullptr) {
    c->_player = self;
    _client = c;
  }
  if (!NetIsServer() && !GetCameraTarget()) SetCameraTarget(self, 0);
  return 0;
}

int TPlayer::SaveState(TStream& s) {
  TNetworkEntity::SaveState(s);
  const std::string name = DefaultWeaponName().substr(0, 255);
  s.WriteByte(static_cast<int>(name.size()));
  s.WriteString(name);
  return 0;
}

int TPlayer::LoadState(TStream& s) {
  TNetworkEntity::LoadState(s);
  const int n = s.ReadByte();
  DefaultWeaponName() = s.ReadString(n);
  return 0;
}

int TPlayer::RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) {
  if (!event || !event->Stream || Disposed) return 0;
  TStream& s = *event->Stream;
  try {
    switch (event->ID) {
      case WORLD_EVENT_ID_START_FIRE: {
        const int direction = s.ReadByte();
        if (direction < 8) _direction = direction;
        FireWeapon();
        break;
      }
      case WORLD_EVENT_ID_STOP_FIRE:
        StopFiring();
        break;
      case WORLD_EVENT_ID_CHANGE_WEAPON: {
        const std::string name = ReadEventName(s, s.ReadByte());
        const int keepOld = s.ReadByte();
        ChangeWeapon(name, keepOld);
        break;
      }
      case WORLD_EVENT_ID_CHANGE_WEAPON_MODIFIER: {
        const std::string name = ReadEventName(s, s.ReadByte());
        ChangeWeaponModifier(name, s.ReadByte());
        break;
      }
      case WORLD_EVENT_ID_DROP_WEAPON: {
        const int slot = s.ReadByte();
        const int keptOld = s.ReadByte();
        if (ValidSlot(slot) && (keptOld == 0 || _oldWeaponSlots[slot])) DropWeapon(slot);
        break;
      }
      case WORLD_EVENT_ID_DAMAGE: {
        const float damage = s.ReadFloat(), dirX = s.ReadFloat(), dirY = s.ReadFloat();
        const int zombieID = s.ReadInt();
        WeaponRef weapon;
        if (const int length = s.ReadByte(); length > 0) {
          const std::string name = ReadEventName(s, length);
          const int owner = s.ReadByte();
          if ((weapon = EventWeapon(name))) weapon->Owner = ClientByByte(owner);
        }
        Damage(SafeDamage(damage), AsZombie(TEntity::EntityByUID(zombieID)), weapon, dirX, dirY);
        break;
      }
      case WORLD_EVENT_ID_GIVE_HEALTH:
        GiveHealth(SafeDamage(s.ReadFloat()));
        break;
      case WORLD_EVENT_ID_KILL: {
        const float angle = s.ReadFloat();
        WeaponRef weapon;
        if (const int length = s.ReadByte(); length > 0) {
          const std::string name = ReadEventName(s, length);
          const int owner = s.ReadByte();
          const int proxy = s.ReadInt();
          if ((weapon = EventWeapon(name))) {
            weapon->Owner = ClientByByte(owner);
            weapon->Proxy = proxy >= 0 ? TEntity::EntityByUID(proxy) : nullptr;
          }
        }
        const int zombieID = s.ReadInt();
        Kill(angle, weapon, zombieID > 0 ? AsZombie(TEntity::EntityByUID(zombieID)) : nullptr);
        break;
      }
      case WORLD_EVENT_ID_CHANGE_AMMO: {
        const int amount = s.ReadInt();
        ChangeAmmo(amount, s.ReadByte());
        break;
      }
      case WORLD_EVENT_ID_CHANGE_WEAPON_SLOT:
        ChangeWeaponSlot(s.ReadByte());
        break;
      case WORLD_EVENT_ID_FIRE_WEAPON_SLOT: {
        const int slot = s.ReadByte();
        FireWeaponSlot(slot, s.ReadByte());
        break;
      }
      case WORLD_EVENT_ID_GIVE_BUFF: {
        GiveBuff(ReadObject(s, TBuff::StaticType()));
        break;
      }
      case WORLD_EVENT_ID_GIVE_ARMOUR:
        GiveArmour(SafeDamage(s.ReadFloat()));
        break;
      case WORLD_EVENT_ID_MOVE_OBJECT: {
        EntityRef prop = TEntity::EntityByUID(s.ReadInt());
        // Only movable props can be carried: a peer's event cannot make the
        // avatar drag a zombie or a door around.
        auto* p = dynamic_cast<TDestroyable*>(prop.get());
        if (p && p->_moveable == 1 && p->_destroyed == 0 && p->_pickedUp == 0) MoveObject(prop);
        break;
      }
      case WORLD_EVENT_ID_END_MOVE_OBJECT: {
        const float x = s.ReadFloat(), y = s.ReadFloat();
        if (_movingObject) EndMoveObject(x, y);
        break;
      }
      case WORLD_EVENT_ID_CORRECT_POSITION: {
        const float x = s.ReadFloat(), y = s.ReadFloat();
        const int layer = s.ReadByte();
        if (!std::isfinite(x) || !std::isfinite(y)) break;
        // The owner snaps back: a jump in progress ends where the server is.
        X = _lastFrameX = x;
        Y = _lastFrameY = y;
        LayerIndex = layer;
        _jumping = 0;
        if (!NetIsServer() && IsLocalPlayer())
          Log("The server put our avatar back at (" + FloatToText(x) + ", " + FloatToText(y) + ").", 2);
        break;
      }
      default:
        break;  // 12 and 13 are declared, never handled
    }
  } catch (const std::exception& e) {
    Log("Ignored player event " + std::to_string(event->ID) + ": " + e.what(), 2);
  }
  return 0;
}
