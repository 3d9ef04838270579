// The process-wide entity lists and counters of the world model.
//
// EntityList holds every live entity in creation order; an entity joins it
// in its constructor and leaves it in Dispose. ProjectileTargetList holds
// the entities that projectiles and explosions can hit (the classes that can
// be hit add themselves), and RenderEntityList the entities drawn this frame.
//
// The lists own their entities (a map-loaded object lives because the list
// holds it) and survive change while they are walked: a pass sees entities
// appended during the pass, skips ones removed during it, and holds the
// entity it is visiting, so an entity that disposes itself in its Update
// finishes that call safely. Entities are made with NewObject<T>() or by
// class name through the type registry; the list adopts them as soon as
// they are fully constructed.
//
//   EntityList.ForEach([](const EntityRef& e) { e->Update(); });
//
// ResetWorldState puts every list and counter of the world back to its
// start-up value (map unload in tests; the game state clears the lists
// itself).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

class TEntity;
using EntityRef = std::shared_ptr<TEntity>;

class TEntityList {
 public:
  // slot: which of the entity's three list positions this list uses (0 to 2).
  explicit TEntityList(int slot);
  ~TEntityList();
  TEntityList(const TEntityList&) = delete;
  TEntityList& operator=(const TEntityList&) = delete;

  // Appends the entity; one already in the list stays where it is. Called
  // from a constructor, the list holds the entity weakly until Adopt.
  void Add(TEntity* entity);
  void Add(const EntityRef& entity) { Add(entity.get()); }
  // Takes ownership of an entity added from its constructor.
  void Adopt(TEntity* entity);
  // Removes the entity; false when it was not in the list.
  bool Remove(TEntity* entity);
  bool Contains(const TEntity* entity) const;
  // Empties the list; a pass under way ends after the entity it visits.
  void Clear();
  // Bumped by every change of membership or order: what a scan of the list
  // found stays true while this is unchanged.
  uint64_t Changes() const { return _changes; }
  // Live entities.
  size_t Count() const { return _slots.size() - _holes; }
  bool Empty() const { return Count() == 0; }
  // The live entities in order (a copy).
  std::vector<EntityRef> Items() const;
  // Replaces the contents (entities listed twice are kept once).
  void Assign(const std::vector<EntityRef>& entities);
  // Stable sort; less(a, b) true puts a before b. Not during a pass.
  template <class Less>
  void SortStable(Less less);

  // Calls f(const EntityRef&) for every live entity in order, including
  // those appended during the pass; f may return false to stop.
  template <class F>
  void ForEach(F&& f);
  // The first live entity for which pred is true, else null.
  template <class Pred>
  EntityRef Find(Pred&& pred);
  // Calls f(TEntity&) for every live entity in order without holding it:
  // for read-only scans; f must not add, remove or dispose entities.
  template <class F>
  void ForEachRaw(F&& f) const {
    for (const Slot& s : _slots)
      if (s.entity) f(*s.entity);
  }

 private:
  struct Slot {
    TEntity* entity = nullptr;  // null: removed
    EntityRef ref;              // empty while the entity is being constructed
  };
  struct Pass {
    explicit Pass(TEntityList& l) : list(l) { ++list._passes; }
    ~Pass() {
      if (--list._passes == 0) list.MaybeCompact();
    }
    TEntityList& list;
  };
  EntityRef At(size_t i) const;
  void MaybeCompact();
  void Compact();
  void BeginSort();  // throws during a pass; compacts
  void EndSort();    // renumbers

  int _slot;
  std::vector<Slot> _slots;
  size_t _holes = 0;
  int _passes = 0;
  uint64_t _generation = 0;  // bumped by Clear, so passes over the old contents stop
  uint64_t _changes = 0;
};

template <class F>
void TEntityList::ForEach(F&& f) {
  Pass pass(*this);
  const uint64_t generation = _generation;
  for (size_t i = 0; i < _slots.size() && generation == _generation; ++i) {
    EntityRef e = At(i);
    if (!e) continue;
    if constexpr (std::is_same_v<std::invoke_result_t<F&, const EntityRef&>, bool>) {
      if (!f(e)) break;
    } else {
      f(e);
    }
  }
}

template <class Pred>
EntityRef TEntityList::Find(Pred&& pred) {
  EntityRef found;
  ForEach([&](const EntityRef& e) {
    if (!pred(*e)) return true;
    found = e;
    return false;
  });
  return found;
}

template <class Less>
void TEntityList::SortStable(Less less) {
  BeginSort();
  std::stable_sort(_slots.begin(), _slots.end(),
                   [&](const Slot& a, const Slot& b) { return less(*a.entity, *b.entity); });
  EndSort();
}

extern TEntityList EntityList;            // every live entity, creation order
extern TEntityList ProjectileTargetList;  // what projectiles and explosions can hit
extern TEntityList RenderEntityList;      // drawn this frame, depth-sorted

extern int32_t NextDynamicID;        // next UniqueID GenerateDynamicID hands out
extern int32_t ScriptControlActive;  // 1 while a script controls an entity
extern int32_t LoadingMapVersion;    // format version of the map file being read

// Empties the three lists, the frame-time records and the current map, and
// puts the counters, the drawing flags and the camera back to their start.
void ResetWorldState();
