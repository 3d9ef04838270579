// Pixel collision of the world: the collision layer that tiles and objects
// are painted into when a question is asked, and the wrappers the game uses.
//
// A layer holds shapes (rectangles and image frames, each with an id); a
// rectangle or frame tested against it yields the ids of the shapes it shares
// a pixel with, in the order they were written. Masks come from the images'
// pixels in memory, so a server on the null drawing driver answers exactly as
// a client does. The game uses layer bit 30 only:
//
//   ClearCollisionLayer();
//   CollideImage(tileset, 32, 16, 2, 1, 0, tile);     // write frame 2 with tile
//   auto hits = CollideRect(40, 20, 8, 8, 0, 0, nullptr);  // -> {tile}
//
// The map and entity queries on top (TMap::RectCollide, TMap::LineCollide,
// TEntity::CanMoveTo, InLineOfSight, ...) are declared in world/Map.h and
// world/Entity.h and built in Collision.cpp.
#pragma once

#include <memory>
#include <vector>

#include "core/Image.h"
#include "platform/Object.h"
#include "platform/Pixmap.h"

class TMap;
class TEntity;
using MapRef = std::shared_ptr<TMap>;

constexpr int COLLISION_LAYER = 30;
constexpr int COLLISION_LAYER_MASK = 1 << COLLISION_LAYER;
// Most objects a line query on one layer returns.
constexpr int MAX_LINE_COLLIDE_RESULTS = 2056;

// Placement of an image frame: handle and the drawing scale and rotation.
struct TCollisionTransform {
  float ix = 1, iy = 0, jx = 0, jy = 1;  // world = (x, y) + M * (local - handle)
  bool Identity() const { return ix == 1 && iy == 0 && jx == 0 && jy == 1; }
  static TCollisionTransform FromScaleRotation(float scaleX, float scaleY, float degrees);
};

class TCollisionLayer {
 public:
  // A rectangle or frame placed in the world; masks are null for a solid box.
  struct Shape {
    int x = 0, y = 0, w = 0, h = 0;
    const TCollisionMask* mask = nullptr;
    std::shared_ptr<const TCollisionMask> owned;  // a scaled or rotated frame
    ObjectRef id;
  };

  void Clear();
  size_t Count() const { return _shapes.size(); }
  void WriteRect(int x, int y, int w, int h, const ObjectRef& id);
  // Frame of image with its handle at (x, y); nothing for a frame the image lacks.
  void WriteImage(const ImageRef& image, int frame, int x, int y, const TCollisionTransform& t, const ObjectRef& id);
  // Appends the ids of the shapes the probe shares a pixel with, in write order.
  void TestRect(int x, int y, int w, int h, std::vector<ObjectRef>& out) const;
  void TestImage(const ImageRef& image, int frame, int x, int y, const TCollisionTransform& t,
                 std::vector<ObjectRef>& out) const;

  // The shape of an image frame as placed; false when there is none.
  static bool ImageShape(const ImageRef& image, int frame, int x, int y, const TCollisionTransform& t, Shape& out);
  static bool Overlap(const Shape& a, const Shape& b);

 private:
  void Test(const Shape& probe, std::vector<ObjectRef>& out) const;
  std::vector<Shape> _shapes;
  std::vector<ImageRef> _images;  // keep the written frames' masks alive
};

// The layer of a bit (only COLLISION_LAYER exists; others read as it).
TCollisionLayer& CollisionLayer();
void ClearCollisionLayer();

// Coordinates are truncated to integers. write 1 writes the shape with id into
// layer 30 and returns nothing; write 0 returns the ids it hits. layerMask is
// not used. Images use the current drawing scale and rotation.
std::vector<ObjectRef> CollideRect(float x, float y, float w, float h, int write, int layerMask, const ObjectRef& id);
std::vector<ObjectRef> CollideImage(const ImageRef& image, float x, float y, int frame, int write, int layerMask,
                                    const ObjectRef& id);

// The map entities ask their questions of: CurrentMap, which the running
// match's game state keeps pointing at its map.
MapRef WorldMap();
// The collision kind of a query result: a tile's CollisionMode or an entity's
// Collision; -1 for anything else.
int CollisionKindOf(const TObject& hit);
