// The base entity record of map files.
#include <string>
#include <vector>

#include "world/Entity.h"
#include "world/EntityList.h"
#include "world/MapRecord.h"
#include "world/WorldHost.h"

namespace {
// Children nested deeper than this are refused: a hostile file could
// otherwise recurse until the stack runs out.
constexpr int MAX_CHILD_DEPTH = 64;
// Sanity cap on a child count; each child takes at least its class name.
constexpr int32_t MAX_CHILDREN = 1 << 16;
thread_local int childDepth = 0;

struct DepthGuard {
  DepthGuard() {
    if (++childDepth > MAX_CHILD_DEPTH) {
      --childDepth;
      throw TStreamReadException("entity children nested too deeply");
    }
  }
  ~DepthGuard() { --childDepth; }
};
}  // namespace

int TEntity::Save(TStream& s) {
  WriteMapText(s, Name);
  WriteMapText(s, Event);
  WriteMapText(s, DynamicGroup);
  WriteMapText(s, ExceptDynamicGroups);
  s.WriteFloat(X);
  s.WriteFloat(Y);
  s.WriteFloat(Z);
  s.WriteByte(LayerIndex);
  s.WriteByte(IsSolid);
  for (int32_t v : {CollisionBoxX, CollisionBoxY, CollisionBoxWidth, CollisionBoxHeight, BoundingBoxX, BoundingBoxY,
                    BoundingBoxWidth, BoundingBoxHeight})
    s.WriteInt(v);
  s.WriteShort(Frame);
  s.WriteFloat(ScaleX);
  s.WriteFloat(ScaleY);
  s.WriteFloat(Angle);
  s.WriteByte(Red);
  s.WriteByte(Green);
  s.WriteByte(Blue);
  s.WriteFloat(Alpha);
  s.WriteByte(BlendMode);

  // A raw scan: saving runs this for every entity, and copying the list
  // each time made saving a large map slow. Saving changes no list.
  std::vector<TEntity*> children;
  EntityList.ForEachRaw([&](TEntity& e) {
    if (e.Parent.get() == this) children.push_back(&e);
  });
  s.WriteInt(static_cast<int32_t>(children.size()));
  for (TEntity* child : children) {
    WriteMapText(s, child->GetType().Name());
    child->Save(s);
  }
  return 0;
}

int TEntity::Load(TStream& s) {
  Name = ReadMapText(s);
  Event = ReadMapText(s);
  DynamicGroup = ReadMapText(s);
  ExceptDynamicGroups = ReadMapText(s);
  X = s.ReadFloat();
  Y = s.ReadFloat();
  Z = s.ReadFloat();
  LayerIndex = s.ReadByte();
  IsSolid = s.ReadByte();
  CollisionBoxX = s.ReadInt();
  CollisionBoxY = s.ReadInt();
  CollisionBoxWidth = s.ReadInt();
  CollisionBoxHeight = s.ReadInt();
  BoundingBoxX = s.ReadInt();
  BoundingBoxY = s.ReadInt();
  BoundingBoxWidth = s.ReadInt();
  BoundingBoxHeight = s.ReadInt();

  if (IsSolid) {
    Collision = 0;
    PathBlocker = 1;
  }
  const int imageW = Image ? FrameWidth() : 16;
  const int imageH = Image ? FrameHeight() : 16;
  if (!WorldIsEditor()) {
    if (CollisionBoxWidth == 0 || CollisionBoxHeight == 0) {
      CollisionBoxWidth = BoundingBoxWidth;
      CollisionBoxHeight = BoundingBoxHeight;
    }
    if (BoundingBoxWidth == 0 || BoundingBoxHeight == 0) {
      BoundingBoxWidth = imageW;
      BoundingBoxHeight = imageH;
    }
  } else if (BoundingBoxWidth == 0 && BoundingBoxHeight == 0) {
    BoundingBoxWidth = imageW;
    BoundingBoxHeight = imageH;
  }

  Frame = s.ReadShort();
  ScaleX = s.ReadFloat();
  ScaleY = s.ReadFloat();
  Angle = s.ReadFloat();
  Red = s.ReadByte();
  Green = s.ReadByte();
  Blue = s.ReadByte();
  Alpha = s.ReadFloat();
  BlendMode = s.ReadByte();

  const int32_t count = s.ReadInt();
  if (count < 0 || count > MAX_CHILDREN) throw TStreamReadException("child count " + std::to_string(count) + " out of range");
  DepthGuard guard;
  for (int32_t i = 0; i < count; ++i) {
    const std::string className = ReadMapText(s);
    EntityRef child = CreateEntityByName(className);
    // A child has no size to skip by, so an unknown class ends the load.
    if (!child) throw TStreamReadException("unknown child entity class '" + className + "'");
    try {
      child->Load(s);
    } catch (...) {
      child->Dispose();
      throw;
    }
    child->Parent = std::static_pointer_cast<TEntity>(shared_from_this());
  }
  return 0;
}
