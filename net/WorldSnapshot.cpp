/*
 * Turns events and entity captures into length-prefixed byte records and back, and keeps the
 * results until they are applied. An event from this machine or from a packet lands in one shared
 * queue, and its handler runs when DispatchQueue empties that queue. A snapshot is captured,
 * compared with the one before it and encoded for each client; the receiving side matches records
 * to entities by id and fills gaps from its previous snapshot. Each reader must take the fields in
 * exactly the order its Encode writes them. Snapshots may share state objects, and Dispose depends
 * on that.
 */
#include "net/WorldSnapshot.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "core/Log.h"
#include "net/ClientEvents.h"
#include "net/NetHost.h"
#include "platform/Clock.h"
#include "world/EntityList.h"

RF_REGISTER(TWorldEvent) {
  t.Field("ID", &TWorldEvent::ID);
  t.Field("Time", &TWorldEvent::Time);
  t.Field("Entity", &TWorldEvent::Entity);
  t.Field("Bank", &TWorldEvent::Bank);
  t.Field("Stream", &TWorldEvent::Stream);
  t.Field("IsLocal", &TWorldEvent::IsLocal);
  t.Field("SenderID", &TWorldEvent::SenderID);
  t.Method("ProcessAndSend", &TWorldEvent::ProcessAndSend);
  t.Method("Send", &TWorldEvent::Send);
}

RF_REGISTER(TEntitySnapshotState) {
  t.Field("Entity", &TEntitySnapshotState::Entity);
  t.Field("EntitySnapshot", &TEntitySnapshotState::EntitySnapshot);
  t.Field("Bank", &TEntitySnapshotState::Bank);
  t.Field("Stream", &TEntitySnapshotState::Stream);
  t.Field("Changed", &TEntitySnapshotState::Changed);
  t.Field("IgnoredDueToOffscreen", &TEntitySnapshotState::IgnoredDueToOffscreen);
  t.Field("CopyCount", &TEntitySnapshotState::CopyCount);
}

RF_REGISTER(TWorldSnapshot) {
  t.Method("RebuildStatesMap", &TWorldSnapshot::RebuildStatesMap);
}

namespace {
std::vector<WorldEventRef> eventQueue;

// The live replicated entity with that id: the first (snapshots) or the
// last (events) of the entity list, as each record is looked up.
NetworkEntityRef FindNetworkEntity(int32_t uid, bool last) {
  TEntity* found = nullptr;
  EntityList.ForEachRaw([&](TEntity& e) {
    if (e.UniqueID != uid || e.Disposed || !e.IsA<TNetworkEntity>()) return;
    // With last false the first match stays; with last true each later match replaces it. The raw
    // pointer becomes an owning reference only after the pass.
    if (!found || last) found = &e;
  });
  if (!found) return nullptr;
  return std::static_pointer_cast<TNetworkEntity>(found->shared_from_this());
}
}  // namespace

// ---- TWorldEvent ----

WorldEventRef TWorldEvent::Create(int id, const NetworkEntityRef& entity) {
  auto e = NewObject<TWorldEvent>();
  // The id travels as one byte, so it is wrapped here already: 257 becomes 1 on this machine just
  // as it would on the others.
  e->ID = id & 0xFF;
  e->Time = NetSyncTime();
  e->Entity = entity;
  e->Bank = std::make_shared<TBank>();
  // Stream writes into Bank itself, so arguments added after Create are what Encode later sends.
  e->Stream = std::make_shared<TBankStream>(e->Bank);
  e->IsLocal = 1;
  return e;
}

int TWorldEvent::ProcessAndSend() {
  // The handler does not run here but at the next DispatchQueue. SenderID is still -1 for an event
  // made by Create, so dispatch applies it without the client check and without a second send.
  Queue().push_back(std::static_pointer_cast<TWorldEvent>(shared_from_this()));
  Send(-1, -1);
  return 0;
}

void TWorldEvent::Encode(TStream& s) const {
  // The length field has 16 bits. With 70000 bytes of arguments, 65535 is written as the length
  // and just as many bytes follow; uncapped, the field would hold 4464 and no longer match the
  // data behind it.
  const int64_t length = std::min<int64_t>(Bank ? Bank->Size() : 0, 0xFFFF);
  s.WriteByte(ID);
  s.WriteInt(Time);
  s.WriteInt(Entity ? Entity->UniqueID : -1);
  s.WriteShort(static_cast<int>(length));
  if (length > 0) s.WriteBytes(Bank->Buf(), length);
}

int TWorldEvent::Send(int target, int exclude) {
  if (Bank && Bank->Size() > 0xFFFF) Log("World event " + std::to_string(ID) + " arguments cut to 65535 bytes.", 1);
  TBankStream payload;
  Encode(payload);
  NetSendPacket(PACKET_ID, *payload.Bank(), CHANNEL, target, exclude);
  if (Stream) Stream->Seek(0);
  return 0;
}

WorldEventRef TWorldEvent::Decode(TStream& s) {
  auto e = NewObject<TWorldEvent>();
  int32_t uid = 0;
  try {
    e->ID = s.ReadByte();
    e->Time = s.ReadInt();
    uid = s.ReadInt();
    const int length = s.ReadShort();
    e->Bank = std::make_shared<TBank>(static_cast<size_t>(length));
    if (length > 0) s.ReadBytes(e->Bank->Buf(), length);
  } catch (const TStreamReadException& ex) {
    Log(std::string("Dropped a malformed world event: ") + ex.what(), 2);
    return nullptr;
  }
  e->Stream = std::make_shared<TBankStream>(e->Bank);
  e->IsLocal = 0;
  // The entity is looked up on arrival, so an event that comes before its entity exists here is
  // dropped, not held back until later.
  e->Entity = FindNetworkEntity(uid, true);
  if (!e->Entity) {
    Log("Dropped world event " + std::to_string(e->ID) + " for unknown entity " + std::to_string(uid) + ".", 3);
    return nullptr;
  }
  return e;
}

WorldEventRef TWorldEvent::Recieve(TStream& payload) {
  WorldEventRef e = Decode(payload);
  if (e) Queue().push_back(e);
  return e;
}

WorldEventRef TWorldEvent::RecieveFromClient(TStream& payload, int senderID) {
  WorldEventRef e = Decode(payload);
  if (!e) return nullptr;
  // Removing an entity everywhere is the server's decision alone; relayed,
  // a client's 254 would delete the entity on every other client.
  if (e->ID == TNetworkEntity::WORLD_EVENT_ID_DISPOSE) {
    LogDroppedClientEvent(senderID, "dispose of entity " + std::to_string(e->Entity->UniqueID) + ".");
    return nullptr;
  }
  // The sender comes from the caller, not from the payload. A value of 0 or more is what makes
  // DispatchQueue check the event, relay it and leave this client out of the relay.
  e->SenderID = senderID;
  Queue().push_back(e);
  return e;
}

std::vector<WorldEventRef>& TWorldEvent::Queue() { return eventQueue; }

void TWorldEvent::DispatchQueue() {
  const bool server = NetIsServer();
  // Handlers may raise new events; those wait for the next update.
  std::vector<WorldEventRef> due;
  // The swap leaves the shared queue empty, so a handler that raises an event appends to a
  // different vector than the one being walked; appending to the same one could invalidate the
  // loop.
  due.swap(eventQueue);
  for (const WorldEventRef& e : due) {
    if (!e->Entity) continue;
    if (e->Stream) e->Stream->Seek(0);
    if (server && e->SenderID >= 0) {
      // A client's event: only what its entity's class lets a client raise,
      // checked against the world as it is now, reaches anyone.
      if (e->Entity->Disposed) continue;
      std::string reason;
      if (!ClientEventAllowed(*e, e->SenderID, &reason)) {
        LogDroppedClientEvent(e->SenderID, "event " + std::to_string(e->ID) + " on " +
                                               e->Entity->GetType().Name() + " " +
                                               std::to_string(e->Entity->UniqueID) + ": " + reason + ".");
        continue;
      }
      TBankStream relay;
      e->Encode(relay);
      // The sender is left out because ProcessAndSend already queued the event on its own machine.
      // Encode reads Bank and keeps the original Time, so the stream's read position does not
      // affect the relay.
      NetSendPacket(PACKET_ID, *relay.Bank(), CHANNEL, -1, e->SenderID);
      // Rewound again in case the check read some of the arguments; the handler must start at the
      // first one.
      if (e->Stream) e->Stream->Seek(0);
    }
    if (server) e->Entity->RecieveWorldEvent(e);
    else e->Entity->RecieveWorldEventInternal(e);
  }
}

void TWorldEvent::ClearQueue() { eventQueue.clear(); }

// ---- queries ----

NetworkEntitySnapshotRef GetEntitySnapshot(const TNetworkEntity* entity, const WorldSnapshotRef& snapshot) {
  return snapshot ? snapshot->SnapshotOf(entity) : nullptr;
}

EntitySnapshotStateRef GetEntitySnapshotState(const TNetworkEntity* entity, const WorldSnapshotRef& snapshot) {
  // Weak, so the cache keeps neither the snapshot nor the entity alive.
  static std::weak_ptr<TWorldSnapshot> cachedSnapshot;
  static const TNetworkEntity* cachedEntity = nullptr;
  static std::weak_ptr<TEntitySnapshotState> cachedState;
  if (!snapshot) return nullptr;
  // One entry serves all callers, so asking about snapshots A, B and A again does three full
  // lookups. A null result is never answered from the cache, as there is no state to lock.
  if (cachedEntity == entity && cachedSnapshot.lock() == snapshot) {
    EntitySnapshotStateRef state = cachedState.lock();
    // Dispose may have cleared the state's entity since it was cached, so the match is confirmed
    // on the state itself.
    if (state && state->Entity.get() == entity) return state;
  }
  EntitySnapshotStateRef state = snapshot->StateOf(entity);
  cachedSnapshot = snapshot;
  cachedEntity = entity;
  cachedState = state;
  return state;
}

// ---- TEntitySnapshotState ----

int TEntitySnapshotState::IsEqual(const EntitySnapshotStateRef& other) const {
  // A missing side counts as different, which makes Create mark an entity without an earlier state
  // as changed.
  if (!other || !Bank || !other->Bank) return 0;
  return Bank->Data() == other->Bank->Data() ? 1 : 0;
}

// ---- TWorldSnapshot ----

WorldSnapshotRef TWorldSnapshot::Create(const WorldSnapshotRef& previous) {
  auto snap = NewObject<TWorldSnapshot>();
  snap->Time = NetSyncTime();
  EntityList.ForEach([&](const EntityRef& e) {
    if (e->Disposed || !e->IsA<TNetworkEntity>()) return;
    auto entity = std::static_pointer_cast<TNetworkEntity>(e);
    NetworkEntitySnapshotRef copy = entity->CaptureSnapshot();
    if (!copy) return;
    auto state = NewObject<TEntitySnapshotState>();
    state->Entity = entity;
    state->EntitySnapshot = copy;
    state->Bank = std::make_shared<TBank>();
    state->Stream = std::make_shared<TBankStream>(state->Bank);
    copy->Save(*state->Stream);
    if (state->Bank->Size() > MAX_SNAPSHOT_STATE_SIZE) {
      Log("Snapshot of " + e->GetType().Name() + " " + std::to_string(e->UniqueID) + " is larger than 65535 bytes; left out.", 1);
      // Leaves only the lambda: this entity is skipped and the capture goes on with the next one.
      // Every state kept therefore has a size that fits the 16-bit field in Encode.
      return;
    }
    state->Changed = state->IsEqual(previous ? previous->StateOf(entity.get()) : nullptr) ? 0 : 1;
    snap->States.push_back(state);
  });
  return snap;
}

void TWorldSnapshot::Encode(TStream& s, bool everything) {
  // Collected first because the count goes ahead of the records. An entity disposed between
  // capture and sending is left out of both.
  std::vector<EntitySnapshotStateRef> included;
  for (const EntitySnapshotStateRef& st : States)
    if (st->Entity && !st->Entity->Disposed && (st->Changed || everything)) included.push_back(st);
  // Runs on every Encode, so once for each client packet and not once per capture.
  for (const EntitySnapshotStateRef& st : included) st->Entity->SnapshotSent();
  s.WriteInt(static_cast<int32_t>(included.size()));
  s.WriteInt(Time);
  NetHost().SaveGameState(s, 0, 0);
  for (const EntitySnapshotStateRef& st : included) {
    s.WriteShort(static_cast<int>(st->Bank->Size()));
    s.WriteInt(st->Entity->UniqueID);
    if (st->Bank->Size() > 0) s.WriteBytes(st->Bank->Buf(), st->Bank->Size());
  }
}

int TWorldSnapshot::Send(int clientID, int& snapshotCount) {
  TBankStream payload;
  Encode(payload, snapshotCount == 0);
  ++snapshotCount;
  NetSendPacket(PACKET_ID, *payload.Bank(), CHANNEL, clientID, -1);
  return 0;
}

WorldSnapshotRef TWorldSnapshot::Recieve(TStream& s, const WorldSnapshotRef& previous) {
  auto snap = NewObject<TWorldSnapshot>();
  snap->Time = MilliSecs();
  // Outside the game the payload stays unread and the result is an empty snapshot, not null, with
  // nothing carried over from previous.
  if (!NetHost().InGameState()) return snap;
  try {
    const int32_t count = s.ReadInt();
    s.ReadInt();  // the capture time; interpolation runs on arrival times
    if (count < 0) throw TStreamReadException("negative state count");
    // Must consume exactly what SaveGameState wrote, since the first state record follows
    // directly.
    NetHost().LoadGameState(s, 0);

    // One pass over the entity list instead of one per state.
    std::unordered_map<int32_t, TEntity*> byID;
    EntityList.ForEachRaw([&](TEntity& e) {
      // On a duplicate id try_emplace keeps the first entity, whereas Decode takes the last.
      if (!e.Disposed && e.IsA<TNetworkEntity>()) byID.try_emplace(e.UniqueID, &e);
    });
    for (int32_t i = 0; i < count; ++i) {
      const int size = s.ReadShort();
      const int32_t uid = s.ReadInt();
      auto bank = std::make_shared<TBank>(static_cast<size_t>(size));
      // Read before the entity is looked up, so that skipping an unknown one still leaves the
      // stream at the next record.
      if (size > 0) s.ReadBytes(bank->Buf(), size);
      auto found = byID.find(uid);
      if (found == byID.end()) {
        Log("Dropped snapshot state for unknown entity " + std::to_string(uid) + ".", 3);
        continue;
      }
      auto entity = std::static_pointer_cast<TNetworkEntity>(found->second->shared_from_this());
      auto state = NewObject<TEntitySnapshotState>();
      state->Entity = entity;
      state->Bank = bank;
      state->Stream = std::make_shared<TBankStream>(bank);
      state->Changed = 1;
      if (entity->SnapshotStateType) {
        auto copy = ObjectCast<TNetworkEntitySnapshot>(entity->SnapshotStateType->Create());
        // Load reads from the state's own bank, so a copy that fails to decode costs this one
        // state and cannot shift the position in the packet.
        try {
          if (copy) copy->Load(*state->Stream);
        } catch (const TStreamReadException& e) {
          Log("Dropped snapshot state of entity " + std::to_string(uid) + ": " + e.what(), 2);
          continue;
        }
        state->EntitySnapshot = copy;
      }
      snap->States.push_back(state);
    }
  } catch (const TStreamReadException& e) {
    Log(std::string("Dropped a malformed world snapshot: ") + e.what(), 2);
    return nullptr;
  }

  if (previous) {
    // The map covers just the received states while the loop tests against it. If previous holds
    // A, B and C and the packet brings B, the result is the new B plus the old A and C. An entity
    // whose new copy was dropped above also keeps its old state.
    snap->RebuildStatesMap();
    for (const EntitySnapshotStateRef& st : previous->States) {
      if (!st->Entity || st->Entity->Disposed || snap->StateOf(st->Entity.get())) continue;
      ++st->CopyCount;
      // The same object is shared, not copied, so both snapshots now hold it.
      snap->States.push_back(st);
    }
    // The carried states are not in the map yet; marking it stale makes the next StateOf rebuild
    // it.
    snap->_mapBuilt = false;
  }
  return snap;
}

void TWorldSnapshot::RebuildStatesMap() {
  _statesMap.clear();
  for (const EntitySnapshotStateRef& st : States)
    if (st->Entity) _statesMap[st->Entity.get()] = st;
  _mapBuilt = true;
}

EntitySnapshotStateRef TWorldSnapshot::StateOf(const TNetworkEntity* entity) {
  // Built on the first lookup. Code that changes States afterwards must clear _mapBuilt, or
  // lookups miss the change.
  if (!_mapBuilt) RebuildStatesMap();
  auto it = _statesMap.find(entity);
  return it == _statesMap.end() ? nullptr : it->second;
}

NetworkEntitySnapshotRef TWorldSnapshot::SnapshotOf(const TNetworkEntity* entity) {
  EntitySnapshotStateRef st = StateOf(entity);
  return st ? st->EntitySnapshot : nullptr;
}

void TWorldSnapshot::Dispose() {
  Dispose(NetHost().StoredSnapshots());
}

void TWorldSnapshot::Dispose(const std::vector<WorldSnapshotRef>& stored) {
  std::unordered_set<const TEntitySnapshotState*> kept;
  for (const WorldSnapshotRef& other : stored) {
    // The stored list may still contain this snapshot, which would otherwise protect all of its
    // own states.
    if (other.get() == this) continue;
    for (const EntitySnapshotStateRef& st : other->States) kept.insert(st.get());
  }
  // Compared by object, because Recieve shares states. If snapshots 1 and 2 both hold state A,
  // disposing 1 leaves A's entity alone, and disposing 2 later releases it; clearing it at once
  // would take the entity from snapshot 2.
  for (const EntitySnapshotStateRef& st : States)
    if (!kept.count(st.get())) st->Entity.reset();
  States.clear();
  _statesMap.clear();
  _mapBuilt = false;
}
