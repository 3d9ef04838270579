/*
 * Stores entities in slot vectors where each entity remembers its own index per list, so
 * membership tests and removal need no search. Removal leaves a hole instead of shifting later
 * entries, which keeps indices steady for passes under way; holes are squeezed out when no pass
 * runs. An entity added from its constructor has no owning reference until Adopt supplies one.
 * Sorting compacts first and renumbers afterwards, because each stored index must match its slot
 * again.
 */
#include "world/EntityList.h"

#include <stdexcept>

#include "world/Camera.h"
#include "world/Entity.h"
#include "world/Map.h"

// The argument is an index into _listSlot and must differ per list, or two lists would overwrite
// each other's positions.
TEntityList EntityList(0);
TEntityList ProjectileTargetList(1);
TEntityList RenderEntityList(2);

int32_t NextDynamicID = 0;
int32_t ScriptControlActive = 0;
int32_t LoadingMapVersion = 0;

TEntityList::TEntityList(int slot) : _slot(slot) {}

TEntityList::~TEntityList() { Clear(); }

void TEntityList::Add(TEntity* entity) {
  if (!entity || entity->_listSlot[_slot] >= 0) return;
  Slot s;
  s.entity = entity;
  // Null while the entity is still in its constructor; Adopt fills it.
  s.ref = std::static_pointer_cast<TEntity>(entity->weak_from_this().lock());
  entity->_listSlot[_slot] = static_cast<int32_t>(_slots.size());
  _slots.push_back(std::move(s));
  ++_changes;
}

void TEntityList::Adopt(TEntity* entity) {
  const int32_t i = entity->_listSlot[_slot];
  // Does nothing for an entity that never joined this list or is already owned by it.
  if (i < 0 || _slots[i].ref) return;
  _slots[i].ref = std::static_pointer_cast<TEntity>(entity->shared_from_this());
  ++_changes;  // fully made now: its class answers as itself
}

bool TEntityList::Remove(TEntity* entity) {
  if (!entity) return false;
  const int32_t i = entity->_listSlot[_slot];
  if (i < 0) return false;
  entity->_listSlot[_slot] = -1;
  ++_changes;
  // Keep the reference until the slot is updated: releasing it may run the
  // entity's destructor, which must find the list consistent.
  EntityRef keep = std::move(_slots[i].ref);
  _slots[i].entity = nullptr;
  ++_holes;
  if (_passes == 0) {
    // Trailing holes go at once: with slots A, hole, B, removing B drops two slots and leaves only
    // A.
    while (!_slots.empty() && !_slots.back().entity) {
      _slots.pop_back();
      --_holes;
    }
    MaybeCompact();
  }
  return true;
}

bool TEntityList::Contains(const TEntity* entity) const { return entity && entity->_listSlot[_slot] >= 0; }

void TEntityList::Clear() {
  ++_generation;
  ++_changes;
  std::vector<Slot> old;
  old.swap(_slots);
  _holes = 0;
  for (Slot& s : old) {
    if (s.entity) s.entity->_listSlot[_slot] = -1;
  }
  // old releases its references here, after every entity has left.
}

std::vector<EntityRef> TEntityList::Items() const {
  std::vector<EntityRef> out;
  // Count() is an upper bound: an entity that no shared_ptr owns yet is counted but left out of
  // the copy.
  out.reserve(Count());
  for (size_t i = 0; i < _slots.size(); ++i) {
    if (EntityRef e = At(i)) out.push_back(std::move(e));
  }
  return out;
}

void TEntityList::Assign(const std::vector<EntityRef>& entities) {
  // The caller's vector keeps its entities alive while the list lets go of them.
  Clear();
  for (const EntityRef& e : entities) Add(e);
}

EntityRef TEntityList::At(size_t i) const {
  const Slot& s = _slots[i];
  if (s.ref) return s.ref;
  if (!s.entity) return nullptr;
  // Not adopted: made without NewObject, or still in its constructor.
  return std::static_pointer_cast<TEntity>(s.entity->weak_from_this().lock());
}

void TEntityList::MaybeCompact() {
  // Compacts when at least half the slots are holes: with 10 slots, the fifth hole triggers it.
  if (_passes == 0 && _holes > 0 && _holes * 2 >= _slots.size()) Compact();
}

void TEntityList::Compact() {
  size_t out = 0;
  for (size_t i = 0; i < _slots.size(); ++i) {
    if (!_slots[i].entity) continue;
    if (out != i) _slots[out] = std::move(_slots[i]);
    _slots[out].entity->_listSlot[_slot] = static_cast<int32_t>(out);
    ++out;
  }
  _slots.resize(out);
  _holes = 0;
}

void TEntityList::BeginSort() {
  if (_passes > 0) throw std::logic_error("entity list sorted while it is being walked");
  Compact();
}

void TEntityList::EndSort() {
  ++_changes;
  // Needs no null check, since BeginSort has removed the holes.
  for (size_t i = 0; i < _slots.size(); ++i) _slots[i].entity->_listSlot[_slot] = static_cast<int32_t>(i);
}

void ResetWorldState() {
  EntityList.Clear();
  ProjectileTargetList.Clear();
  RenderEntityList.Clear();
  NextDynamicID = 0;
  ScriptControlActive = 0;
  LoadingMapVersion = 0;
  EntityFrameTimes.clear();
  CollectEntityFrameTimes = 0;
  RenderAllEntities = 0;
  CurrentMap.reset();
  ShowTileCollision = 0;
  ShowTileZones = 0;
  ResetCamera();
}
