// The replication base: TNetworkEntity and its snapshot classes.
//
// Every replicated world object derives from TNetworkEntity. Its continuous
// state is the set of fields named in its snapshot class, a class derived
// from TNetworkEntitySnapshot and named after the entity class plus
// "Snapshot". The snapshot fields mirror entity fields by name; the type
// registry copies them, serialises them and blends them on clients:
//
//   class TCrate : public TNetworkEntity { RF_CLASS(TCrate, TNetworkEntity) public: float Health = 100; };
//   class TCrateSnapshot : public TNetworkEntitySnapshot {
//     RF_CLASS(TCrateSnapshot, TNetworkEntitySnapshot) public: float X = 0, Y = 0, Health = 0;
//   };
//   RF_REGISTER(TCrateSnapshot) {
//     t.Field("X", &TCrateSnapshot::X).Meta("Bits", "32");
//     t.Field("Health", &TCrateSnapshot::Health).Meta("DoNotInterpolate", "1");
//   }
//
// Field metadata: "DoNotInterpolate" = "1" switches the value from the
// previous to the next snapshot at the midpoint instead of blending it;
// "RemoteOnly" = "1" leaves the field alone on the entity the receiving
// machine owns (its own simulation is authoritative); "Bits" documents the
// width and is not read.
//
// A networked action is a pair of methods, InvokeX (raises a world event
// where the decision is taken) and X (applies it); RecieveWorldEvent reads
// the event's arguments back and calls X on every machine. Event 254
// (WORLD_EVENT_ID_DISPOSE) disposes the entity on every client.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Object.h"
#include "platform/Stream.h"
#include "world/Entity.h"

class TNetworkEntity;
class TWorldEvent;
class TWorldSnapshot;
using NetworkEntityRef = std::shared_ptr<TNetworkEntity>;

class TNetworkEntitySnapshot : public TObject {
  RF_CLASS(TNetworkEntitySnapshot, TObject)
 public:
  uint8_t Enabled = 0;
  uint8_t Visible = 0;

  // Every field in registry order, by its type: Byte, Short, Int, Long (8
  // bytes), Float, Double, text as a 16-bit count and the characters; other
  // types write nothing. Load reads the same and throws
  // TStreamReadException when the data ends early.
  virtual int Save(TStream& stream);
  virtual int Load(TStream& stream);
  // Each field takes the value of the entity's field of exactly the same
  // name; fields without a namesake keep their value.
  virtual int LoadFromEntity(const TEntity& entity);
};
using NetworkEntitySnapshotRef = std::shared_ptr<TNetworkEntitySnapshot>;

class TNetworkEntity : public TEntity {
  RF_CLASS(TNetworkEntity, TEntity)
 public:
  static constexpr int WORLD_EVENT_ID_DISPOSE = 254;
  static constexpr int IDLE_INTERPOLATE_TIME = -1;
  // The byte a client id travels as when no client is meant.
  static constexpr int NO_CLIENT_BYTE = 254;

  // Looks up the snapshot class once the object is fully made; an override
  // calls TNetworkEntity::Constructed first.
  void Constructed() override;

  int32_t EditorEnabled = 0;
  std::string EditorName = "Network Entity";
  int32_t _clientID = -1;  // owning client, -1 for none
  ObjectRef _client;       // the owning network client, null for none
  int32_t _broadcastDispose = 1;  // 1: disposing on the server disposes every client's copy
  const TTypeId* SnapshotStateType = nullptr;  // the snapshot class, null for none
  int32_t _doNotInterpolateState = 0;  // 1: clients do not interpolate this entity
  float _oldX = 0, _oldY = 0;  // position when the current previous snapshot began

  int Update() override;
  // On the server with _broadcastDispose 1 it raises event 254 first.
  int Dispose() override;

  // Server: sends packet 13 (class name and state record) to the client
  // with that id, or to every client for -1, which first gives the entity a
  // fresh UniqueID.
  virtual int CreateOnClients(int clientID);
  // Client: builds the entity that a packet 13 payload names and loads its
  // state; null for an unknown class, a class that is not replicated or a
  // malformed record (then nothing is left in the world), with a log line.
  static NetworkEntityRef CreateFromPacket(TStream& payload);
  // Server: every network entity of the world CreateOnClients(clientID); -1 everyone.
  static void CreateAllOnClients(int clientID);
  // The network entity of the world with that UniqueID, or null.
  static EntityRef FindByUniqueID(int uid);
  // After creation or loading; subclasses set up media and derived state.
  virtual int Initialize() { return 0; }
  // Client: interpolation from the snapshots, unless switched off.
  virtual int UpdateNetworkState();
  // The state record: Int UniqueID, Byte client id, the snapshot copy when
  // the class has a snapshot class, then the map record (Save). Subclasses
  // append their own fields after it.
  virtual int SaveState(TStream& stream);
  // Reads the state record back; throws TStreamReadException when short.
  virtual int LoadState(TStream& stream);
  // Each subclass switches on the event's ID and reads its arguments.
  virtual int RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) { return 0; }
  // Client: copies the snapshot's fields into the entity (RemoteOnly ones
  // not into the local client's own entity).
  virtual int LoadFromSnapshot(const TNetworkEntitySnapshot& snapshot);
  // Client: blends the fields between the previous and the next snapshot.
  virtual int InterpolateState();
  // Client dispatch: 254 disposes, anything else goes to RecieveWorldEvent.
  virtual int RecieveWorldEventInternal(const std::shared_ptr<TWorldEvent>& event);

  // A new object of the snapshot class filled from this entity; null without one.
  NetworkEntitySnapshotRef CaptureSnapshot() const;
  // True when this is an entity the local client owns.
  bool OwnedLocally() const;

 private:
  std::weak_ptr<TWorldSnapshot> _lastPrevState;  // previous snapshot of the last interpolation
  bool _interpolatedOnce = false;  // a previous snapshot has been remembered
};
