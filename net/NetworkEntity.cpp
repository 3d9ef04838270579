/*
 * Carries entity state from the server to its clients by walking registered fields instead of
 * hand-written lists per class. On the sending side an entity's fields are copied into a snapshot
 * object, which is written into a creation record along with the ids and the map record. On the
 * receiving side that record rebuilds the entity, and each update then writes values between the
 * previous and next world snapshots into the same fields. Both directions share one cached table
 * that pairs snapshot fields with entity fields. Reads must follow the order of the writes
 * exactly, because the stream holds values without field names or type tags.
 */
#include "net/NetworkEntity.h"

#include <cmath>
#include <map>
#include <utility>

#include "core/Log.h"
#include "core/Utils.h"
#include "net/NetHost.h"
#include "net/Packet.h"
#include "net/WorldSnapshot.h"
#include "platform/Text.h"
#include "world/EntityList.h"

RF_REGISTER(TNetworkEntitySnapshot) {
  t.Field("Enabled", &TNetworkEntitySnapshot::Enabled).Meta("DoNotInterpolate", "1").Meta("Bits", "1");
  t.Field("Visible", &TNetworkEntitySnapshot::Visible).Meta("DoNotInterpolate", "1").Meta("Bits", "1");
}

// Snapshot fields are paired with entity fields through the registry, so a member that is not
// registered can be neither captured nor applied.
RF_REGISTER(TNetworkEntity) {
  t.Field("EditorEnabled", &TNetworkEntity::EditorEnabled);
  t.Field("EditorName", &TNetworkEntity::EditorName);
  t.Field("_clientID", &TNetworkEntity::_clientID);
  t.Field("_client", &TNetworkEntity::_client);
  t.Field("_broadcastDispose", &TNetworkEntity::_broadcastDispose);
  t.Field("_doNotInterpolateState", &TNetworkEntity::_doNotInterpolateState);
  t.Field("_oldX", &TNetworkEntity::_oldX);
  t.Field("_oldY", &TNetworkEntity::_oldY);
  t.Method("CreateOnClients", &TNetworkEntity::CreateOnClients);
  t.Method("Initialize", &TNetworkEntity::Initialize);
  t.Method("UpdateNetworkState", &TNetworkEntity::UpdateNetworkState);
  t.Method("InterpolateState", &TNetworkEntity::InterpolateState);
}

namespace {

bool Flag(const TField& f, std::string_view key) { return f.MetaData(key) == "1"; }

// The entity field that each snapshot field mirrors, per pair of classes:
// exact names for the server's capture, names ignoring case (an exact one
// first) for what clients apply.
struct FieldMatch {
  // The three lists run in parallel: index i in each concerns the same snapshot field, and a null
  // in exact or loose means the entity has no such field.
  std::vector<const TField*> snapshot;
  std::vector<const TField*> exact;
  std::vector<const TField*> loose;
};

const TField* FirstExact(const TTypeId& type, const std::string& name) {
  for (const TField* f : type.Fields())
    if (f->Name() == name) return f;
  return nullptr;
}

// The pairing is worked out once per pair of classes and then reused. The returned reference stays
// valid when later pairs are added, since a std::map does not move its elements.
const FieldMatch& MatchFields(const TTypeId& entityType, const TTypeId& snapshotType) {
  static std::map<std::pair<const TTypeId*, const TTypeId*>, FieldMatch> cache;
  auto [it, fresh] = cache.try_emplace({&entityType, &snapshotType});
  if (fresh) {
    FieldMatch& m = it->second;
    m.snapshot = snapshotType.Fields();
    for (const TField* sf : m.snapshot) {
      const TField* exact = FirstExact(entityType, sf->Name());
      m.exact.push_back(exact);
      m.loose.push_back(exact ? exact : entityType.FindField(sf->Name()));
    }
  }
  return it->second;
}

// Relies on the declared order of FieldType: everything up to String counts as a plain value, and
// anything after it is left uncopied.
bool Copyable(FieldType t) { return t <= FieldType::String; }

// Copies a value between fields of possibly different types through the
// kind of the field that decides (to for a capture, the entity field when
// applying).
void CopyValue(const TField& from, const TObject& src, const TField& to, TObject& dst, FieldType kind) {
  if (!Copyable(from.Type()) || !Copyable(to.Type()) || !Copyable(kind)) return;
  const TValue v = from.Get(src);
  // The deciding kind picks the route: whole numbers go through a 64-bit integer, so they never
  // pass through a double and lose digits.
  if (kind <= FieldType::Long) to.Set(dst, ValueToLong(v));
  else if (kind == FieldType::Float || kind == FieldType::Double) to.Set(dst, ValueToDouble(v));
  else to.Set(dst, ValueToText(v));
}

// An entity and the children its record made, which point at it as parent.
void DisposeWithChildren(TEntity& entity) {
  // Children are gathered first and disposed afterwards, so no Dispose runs inside the list walk.
  // The references also keep each child alive until its own turn.
  std::vector<EntityRef> children;
  EntityList.ForEachRaw([&](TEntity& e) {
    if (e.Parent.get() == &entity) children.push_back(std::static_pointer_cast<TEntity>(e.shared_from_this()));
  });
  for (const EntityRef& child : children) DisposeWithChildren(*child);
  // The qualified call bypasses the virtual override, so clearing away a failed creation goes
  // straight to the base class and raises no dispose event.
  entity.TEntity::Dispose();
}

bool IsXOrY(const std::string& name) { return EqualsNoCase(name, "X") || EqualsNoCase(name, "Y"); }

}  // namespace

// ---- TNetworkEntitySnapshot ----

int TNetworkEntitySnapshot::Save(TStream& s) {
  // Field order is the wire format. Adding, removing or reordering a snapshot field changes the
  // layout, so both ends need the same registration.
  for (const TField* f : GetType().Fields()) {
    switch (f->Type()) {
      case FieldType::Byte: s.WriteByte(static_cast<int>(f->GetLong(*this))); break;
      case FieldType::Short: s.WriteShort(static_cast<int>(f->GetLong(*this))); break;
      case FieldType::Int: s.WriteInt(static_cast<int32_t>(f->GetLong(*this))); break;
      // The whole value: a 64-bit field cut to 32 bits would arrive wrong.
      case FieldType::Long: s.WriteLong(f->GetLong(*this)); break;
      case FieldType::Float: s.WriteFloat(static_cast<float>(f->GetDouble(*this))); break;
      case FieldType::Double: s.WriteDouble(f->GetDouble(*this)); break;
      case FieldType::String: WritePacketText(s, ValueToText(f->Get(*this)), 2); break;
      default: break;
    }
  }
  return 0;
}

// Values are set as they are read, so when the stream ends early the fields before that point
// already hold new values.
int TNetworkEntitySnapshot::Load(TStream& s) {
  for (const TField* f : GetType().Fields()) {
    switch (f->Type()) {
      case FieldType::Byte: f->Set(*this, int64_t{s.ReadByte()}); break;
      case FieldType::Short: f->Set(*this, int64_t{s.ReadShort()}); break;
      case FieldType::Int: f->Set(*this, int64_t{s.ReadInt()}); break;
      case FieldType::Long: f->Set(*this, s.ReadLong()); break;
      case FieldType::Float: f->Set(*this, double{s.ReadFloat()}); break;
      case FieldType::Double: f->Set(*this, s.ReadDouble()); break;
      case FieldType::String: f->Set(*this, ReadPacketText(s, 2)); break;
      default: break;
    }
  }
  return 0;
}

int TNetworkEntitySnapshot::LoadFromEntity(const TEntity& entity) {
  const FieldMatch& m = MatchFields(entity.GetType(), GetType());
  for (size_t i = 0; i < m.snapshot.size(); ++i) {
    // The snapshot field's own type decides the conversion, which keeps the captured value in the
    // form that Save will write.
    if (m.exact[i]) CopyValue(*m.exact[i], entity, *m.snapshot[i], *this, m.snapshot[i]->Type());
  }
  return 0;
}

// ---- TNetworkEntity ----

void TNetworkEntity::Constructed() {
  TEntity::Constructed();
  // A class that adds no replicated fields keeps its base class's snapshot class.
  const TTypeId& base = TNetworkEntitySnapshot::StaticType();
  // Tries the object's own class first and then each base, stopping before TNetworkEntity. If TBox
  // derives from TCrate and only TCrateSnapshot exists, a TBox uses TCrateSnapshot; with no match
  // SnapshotStateType stays null.
  for (const TTypeId* type = &GetType(); type && type != &TNetworkEntity::StaticType(); type = type->Base()) {
    const TTypeId* snap = TTypeId::ForName(type->Name() + "Snapshot");
    if (snap && snap->IsType(base) && snap->CanCreate()) {
      SnapshotStateType = snap;
      break;
    }
  }
}

bool TNetworkEntity::OwnedLocally() const {
  const int local = NetLocalClientID();
  // The check for a negative local id matters because unowned entities carry -1: without it, a
  // local id of -1 would claim all of them.
  return local >= 0 && _clientID == local;
}

int TNetworkEntity::Update() {
  // Network values are applied before the base update, which therefore works with this frame's
  // state.
  UpdateNetworkState();
  return TEntity::Update();
}

int TNetworkEntity::Dispose() {
  // Testing Disposed keeps a repeated call from raising a second event. The event is raised before
  // the base class disposes the entity.
  if (!Disposed && NetIsServer() && _broadcastDispose == 1) {
    auto self = std::static_pointer_cast<TNetworkEntity>(shared_from_this());
    TWorldEvent::Create(WORLD_EVENT_ID_DISPOSE, self)->ProcessAndSend();
  }
  return TEntity::Dispose();
}

int TNetworkEntity::CreateOnClients(int clientID) {
  // The new id has to be in place before SaveState, which writes UniqueID as the first value of
  // the record. Sending to a single client keeps the id the others already know.
  if (clientID == -1) GenerateDynamicID();
  TBankStream payload;
  WritePacketText(payload, GetType().Name(), 4);
  SaveState(payload);
  NetSendPacket(PACKET_CREATE_OBJECT, *payload.Bank(), CHANNEL_CONTROL, clientID, -1);
  Log("Sending object creation " + GetType().Name() + " with UID " + std::to_string(UniqueID) + " to all clients.", 3);
  return 0;
}

void TNetworkEntity::CreateAllOnClients(int clientID) {
  EntityList.ForEach([&](const EntityRef& e) {
    if (!e->Disposed && e->IsA<TNetworkEntity>()) std::static_pointer_cast<TNetworkEntity>(e)->CreateOnClients(clientID);
  });
}

EntityRef TNetworkEntity::FindByUniqueID(int uid) {
  return EntityList.Find([&](const TEntity& e) { return e.UniqueID == uid && !e.Disposed && e.IsA<TNetworkEntity>(); });
}

NetworkEntityRef TNetworkEntity::CreateFromPacket(TStream& payload) {
  std::string name;
  try {
    name = ReadPacketText(payload, 4);
  } catch (const TStreamReadException& e) {
    Log(std::string("Ignored object creation: ") + e.what(), 2);
    return nullptr;
  }
  const TTypeId* type = TTypeId::ForName(name);
  // The name comes from the packet, so the class must exist, derive from TNetworkEntity and be
  // creatable before an object is made; the static cast below depends on this.
  if (!type || !type->IsType(TNetworkEntity::StaticType()) || !type->CanCreate()) {
    Log("Ignored object creation of unknown class '" + name + "'.", 2);
    return nullptr;
  }
  auto entity = std::static_pointer_cast<TNetworkEntity>(type->Create());
  try {
    entity->LoadState(payload);
    entity->Initialize();
  } catch (const std::exception& e) {
    // A half-read record would leave a broken object in the world.
    Log("Ignored object creation of " + name + ": " + e.what(), 2);
    DisposeWithChildren(*entity);
    return nullptr;
  }
  // Reached only by a successful creation; each rejected record returns earlier and leaves the
  // counter alone.
  ++NextDynamicID;
  Log("Created object " + name + " with UID " + std::to_string(entity->UniqueID), 3);
  return entity;
}

NetworkEntitySnapshotRef TNetworkEntity::CaptureSnapshot() const {
  if (!SnapshotStateType) return nullptr;
  auto snap = ObjectCast<TNetworkEntitySnapshot>(SnapshotStateType->Create());
  if (snap) snap->LoadFromEntity(*this);
  return snap;
}

int TNetworkEntity::SaveState(TStream& s) {
  s.WriteInt(UniqueID);
  // An owner of -1 is written as its low byte, 255, which LoadState turns back into -1.
  s.WriteByte(_clientID);
  // Nothing in the stream says whether a snapshot follows; the reader decides by its own
  // SnapshotStateType, so both ends must resolve the same class.
  if (auto snap = CaptureSnapshot()) snap->Save(s);
  Save(s);
  return 0;
}

int TNetworkEntity::LoadState(TStream& s) {
  UniqueID = s.ReadInt();
  const int id = s.ReadByte();
  // "No client" travels as the byte 255; ids never reach it.
  _clientID = id == 255 ? -1 : id;
  // Ownership is settled before the snapshot is applied, because LoadFromSnapshot uses _clientID
  // to decide whether RemoteOnly fields are skipped. When no client is found, _client keeps its
  // earlier value.
  if (_clientID >= 0) {
    TNetPeer peer = NetFindClient(_clientID);
    if (peer.Client) _client = peer.Client;
  }
  if (SnapshotStateType) {
    auto snap = ObjectCast<TNetworkEntitySnapshot>(SnapshotStateType->Create());
    if (snap) {
      snap->Load(s);
      LoadFromSnapshot(*snap);
    }
  }
  // The map record is read last, as it was written, so it can overwrite values the snapshot has
  // just set.
  Load(s);
  return 0;
}

int TNetworkEntity::LoadFromSnapshot(const TNetworkEntitySnapshot& snapshot) {
  if (!SnapshotStateType) return 0;
  const FieldMatch& m = MatchFields(GetType(), snapshot.GetType());
  const bool own = OwnedLocally();
  for (size_t i = 0; i < m.snapshot.size(); ++i) {
    const TField* ef = m.loose[i];
    if (!ef) continue;
    if (own && Flag(*m.snapshot[i], "RemoteOnly")) continue;
    // Here the entity field's type decides the conversion, the reverse of a capture.
    CopyValue(*m.snapshot[i], snapshot, *ef, *this, ef->Type());
  }
  return 0;
}

int TNetworkEntity::UpdateNetworkState() {
  if (!NetIsServer() && _doNotInterpolateState == 0 && ScriptControlActive == 0) InterpolateState();
  return 0;
}

int TNetworkEntity::InterpolateState() {
  TNetHost& host = NetHost();
  WorldSnapshotRef prev = host.PrevSnapshot();
  WorldSnapshotRef next = host.NextSnapshot();
  if (!prev || !next) return 0;
  EntitySnapshotStateRef sa = prev->StateOf(this), sb = next->StateOf(this);
  if (!sa || !sb) return 0;
  const NetworkEntitySnapshotRef& a = sa->EntitySnapshot;
  const NetworkEntitySnapshotRef& b = sb->EntitySnapshot;
  float t = host.SnapshotDelta();

  bool first = false;
  // A changed previous snapshot marks the start of a new interval. The position is remembered now,
  // before the loop below overwrites X and Y, and then stays fixed for the rest of the interval.
  if (_lastPrevState.lock() != prev) {
    first = !_interpolatedOnce;
    _interpolatedOnce = true;
    _oldX = X;
    _oldY = Y;
    _lastPrevState = prev;
  }
  // Both sides must be of one class, because the field table is built from a's type and is used to
  // read b as well.
  if (!a || !b || !SnapshotStateType || &a->GetType() != &b->GetType()) return 0;
  const bool late = t >= 0.5f;
  const TNetworkEntitySnapshot& source = late ? *b : *a;

  const FieldMatch& m = MatchFields(GetType(), a->GetType());
  const bool own = OwnedLocally();
  for (size_t i = 0; i < m.snapshot.size(); ++i) {
    const TField* ef = m.loose[i];
    const TField& sf = *m.snapshot[i];
    if (!ef) continue;
    if (own && Flag(sf, "RemoteOnly")) continue;
    const bool dni = Flag(sf, "DoNotInterpolate");
    switch (ef->Type()) {
      case FieldType::Byte:
      case FieldType::Short:
      case FieldType::Int: {
        if (dni) {
          ef->Set(*this, sf.GetLong(source));
        } else {
          const float v = Interpolate(static_cast<float>(sf.GetDouble(*a)), static_cast<float>(sf.GetDouble(*b)), t);
          // Truncation goes toward zero: a blend of 3.75 is stored as 3, and -3.75 as -3.
          ef->Set(*this, static_cast<int64_t>(std::trunc(v)));
        }
        break;
      }
      case FieldType::Float: {
        const float va = static_cast<float>(sf.GetDouble(*a)), vb = static_cast<float>(sf.GetDouble(*b));
        if (dni && IsXOrY(ef->Name())) {
          float& old = EqualsNoCase(ef->Name(), "X") ? _oldX : _oldY;
          // An unblended position normally holds its value from the start of the interval until t
          // reaches 0.5, then jumps to the next one. On the entity's first interval, a gap above
          // 32 makes it hold the previous snapshot's value instead. With X at 0 and snapshots 100
          // and 200 it shows 100, then 200; with 100 and 110 it stays at 0, then shows 110.
          if (std::fabs(va - vb) > 32.0f && first) old = va;
          ef->Set(*this, double{late ? vb : old});
        } else {
          ef->Set(*this, double{Interpolate(va, vb, t)});
        }
        break;
      }
      case FieldType::Double:
      case FieldType::Long: {
        if (dni) {
          CopyValue(sf, source, *ef, *this, ef->Type());
        } else {
          const double va = sf.GetDouble(*a), vb = sf.GetDouble(*b);
          // Computed in double to keep more digits than a float blend. From 10 to 20 at t 0.25
          // this gives 12.5, which a Long field stores as 12.
          const double v = va + (vb - va) * t;
          if (ef->Type() == FieldType::Long) ef->Set(*this, static_cast<int64_t>(v));
          else ef->Set(*this, v);
        }
        break;
      }
      // Text cannot be blended, so it is taken whole from the previous snapshot before t 0.5 and
      // from the next one after that, whatever its metadata says.
      case FieldType::String: CopyValue(sf, source, *ef, *this, ef->Type()); break;
      default: break;
    }
  }
  return 0;
}

int TNetworkEntity::RecieveWorldEventInternal(const std::shared_ptr<TWorldEvent>& event) {
  // Dispose is virtual, so a subclass's cleanup runs too. On a client it raises no further event,
  // since only the server does that.
  if (event->ID == WORLD_EVENT_ID_DISPOSE) return Dispose();
  return RecieveWorldEvent(event);
}
