// World snapshots and world events: how replicated entities reach clients.
//
// Every "Network:TickRate" ms the server captures a TWorldSnapshot: one
// serialised copy of every replicated entity's snapshot fields. Each client
// gets packet 16 with the copies that changed since the previous capture
// (all of them in its first snapshot after joining or a map change); the
// client decodes it, carries over the unchanged states of its newest stored
// snapshot and interpolates between two stored snapshots.
//
// Discrete actions travel as TWorldEvent (packet 17, channel 2): raised with
// Create and ProcessAndSend on the deciding machine, relayed by the server,
// queued and applied on every machine by DispatchQueue at its next network
// update:
//
//   auto e = TWorldEvent::Create(7, zombie);
//   e->Stream->WriteByte(attacker);
//   e->ProcessAndSend();
//
// The network service calls: TWorldSnapshot::Create / Send / Recieve for
// packet 16, TWorldEvent::Recieve (client) and RecieveFromClient (server)
// for packet 17, TWorldEvent::DispatchQueue once per network update and
// TWorldEvent::ClearQueue on a map change.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "net/NetworkEntity.h"
#include "net/NetworkHooks.h"
#include "net/Packet.h"
#include "platform/Object.h"
#include "platform/Stream.h"

class TWorldEvent;
using WorldEventRef = std::shared_ptr<TWorldEvent>;

class TWorldEvent : public TObject {
  RF_CLASS(TWorldEvent, TObject)
 public:
  static constexpr int PACKET_ID = PACKET_WORLD_EVENT;
  static constexpr int CHANNEL = CHANNEL_EVENTS;

  int32_t ID = 0;    // action id 0..255, its meaning belongs to the entity class
  int32_t Time = 0;  // sync time of the machine that raised it
  NetworkEntityRef Entity;
  BankRef Bank;
  std::shared_ptr<TBankStream> Stream;  // arguments; handlers read from position 0
  int32_t IsLocal = 0;  // 1 when raised on this machine
  int32_t SenderID = -1;  // server: the client it came from, -1 for its own events

  // A new event for the entity with an empty argument stream.
  static WorldEventRef Create(int id, const NetworkEntityRef& entity);
  // Queues the event here and sends it: a client to the server, the server
  // to every client. The argument stream is rewound for the local handler.
  int ProcessAndSend();
  // Sends packet 17: on the server to target (-1 every client) but exclude;
  // on a client to the server.
  int Send(int target, int exclude);
  // The packet 17 payload.
  void Encode(TStream& stream) const;
  // Client: decodes packet 17 and queues the event; null (with a log line)
  // for an unknown entity or a malformed payload.
  static WorldEventRef Recieve(TStream& payload);
  // Server: decodes a client's packet 17 and queues it with its sender.
  // Null when dropped: unknown entity, malformed payload, or the dispose
  // event, which only the server may raise. Whether the client may raise it
  // is decided at dispatch (net/ClientEvents.h).
  static WorldEventRef RecieveFromClient(TStream& payload, int senderID);

  // The events waiting for dispatch, in arrival order.
  static std::vector<WorldEventRef>& Queue();
  // Applies every queued event in order and empties the queue: on the
  // server through RecieveWorldEvent, on a client through
  // RecieveWorldEventInternal (254 disposes). On the server a client's event
  // is first checked against the rules its entity's class declares
  // (net/ClientEvents.h): dropped with a log line, or relayed to every other
  // client and applied.
  static void DispatchQueue();
  static void ClearQueue();

 private:
  static WorldEventRef Decode(TStream& payload);
};

class TEntitySnapshotState : public TObject {
  RF_CLASS(TEntitySnapshotState, TObject)
 public:
  NetworkEntityRef Entity;
  NetworkEntitySnapshotRef EntitySnapshot;  // the decoded copy, null without a snapshot class
  BankRef Bank;                             // the serialised copy
  std::shared_ptr<TBankStream> Stream;
  int32_t Changed = 0;  // bytes differ from the previous capture, or decoded from a packet
  int32_t IgnoredDueToOffscreen = 0;
  int32_t CopyCount = 0;  // times a client carried it into a later snapshot

  // 1 when both copies have the same bytes; 0 for null.
  int IsEqual(const std::shared_ptr<TEntitySnapshotState>& other) const;
};
using EntitySnapshotStateRef = std::shared_ptr<TEntitySnapshotState>;

// The network service stores and times snapshots as TSnapshotRecord.
class TWorldSnapshot : public TSnapshotRecord {
  RF_CLASS(TWorldSnapshot, TSnapshotRecord)
 public:
  static constexpr int PACKET_ID = PACKET_WORLD_STATE;
  static constexpr int CHANNEL = CHANNEL_SNAPSHOTS;

  // Time (the record's): server, sync time of the capture; client, arrival time.
  std::vector<EntitySnapshotStateRef> States;

  // Server: captures every replicated entity with a snapshot class,
  // comparing with previous (the newest stored snapshot, or null).
  static std::shared_ptr<TWorldSnapshot> Create(const std::shared_ptr<TWorldSnapshot>& previous);
  // Server: sends packet 16 to one client: the changed states, or all of
  // them while snapshotCount (the client's count of snapshots received since
  // it joined or the map changed) is 0; then snapshotCount grows by 1.
  int Send(int clientID, int& snapshotCount);
  // The packet 16 payload for a client.
  void Encode(TStream& stream, bool everything);
  // Client: decodes packet 16; previous is the newest stored snapshot. A
  // state for an unknown entity, or whose copy does not decode, is dropped
  // with a log line; a malformed payload gives null.
  static std::shared_ptr<TWorldSnapshot> Recieve(TStream& payload, const std::shared_ptr<TWorldSnapshot>& previous);

  // The entity's state, null when it has none here.
  EntitySnapshotStateRef StateOf(const TNetworkEntity* entity);
  NetworkEntitySnapshotRef SnapshotOf(const TNetworkEntity* entity);
  void RebuildStatesMap();
  // Client, when the snapshot leaves the stored list: states that no other
  // stored snapshot holds forget their entity; the lists are emptied.
  void Dispose(const std::vector<std::shared_ptr<TWorldSnapshot>>& stored);
  // The same against the stored list of the network service.
  void Dispose() override;

 private:
  std::unordered_map<const TNetworkEntity*, EntitySnapshotStateRef> _statesMap;
  bool _mapBuilt = false;
};
using WorldSnapshotRef = std::shared_ptr<TWorldSnapshot>;

// The entity's decoded copy in the snapshot, null for a null snapshot or
// when the entity has no state there (TNetwork.GetEntitySnapshot).
NetworkEntitySnapshotRef GetEntitySnapshot(const TNetworkEntity* entity, const WorldSnapshotRef& snapshot);
// The same lookup answering with the state; a repeated question about the
// same entity and snapshot comes from a one-entry cache.
EntitySnapshotStateRef GetEntitySnapshotState(const TNetworkEntity* entity, const WorldSnapshotRef& snapshot);

// Server: the size a serialised copy may reach (its length travels in 16 bits).
constexpr int MAX_SNAPSHOT_STATE_SIZE = 0xFFFF;
