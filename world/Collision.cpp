/*
 * Answers what a rectangle, picture or line touches, using a shared list of painted shapes. For a
 * rectangle query the map clears that list, paints nearby tiles and entities into it, and then
 * tests the probe against it; the hits come back as the ids given when painting. Line and sight
 * queries skip the list: they walk the grid cells under the line and test entity boxes directly.
 * The painted list is process-wide, so a rectangle query destroys what was painted before it, and
 * its clear, paint and test must run without another query in between.
 */
#include "world/Collision.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "core/Utils.h"
#include "platform/Graphics.h"
#include "world/Entity.h"
#include "world/EntityList.h"
#include "world/Map.h"
#include "world/WorldHost.h"

namespace {

// Transformed frames larger than this (a script's huge scale) are not built.
constexpr int64_t MAX_TRANSFORMED_PIXELS = 16 << 20;

// An all-solid mask of a size, for rectangles tested against frames.
const TCollisionMask& SolidMask(int w, int h) {
  static std::unordered_map<uint64_t, std::unique_ptr<TCollisionMask>> cache;  // at most 4096 pixels each
  const uint64_t key = uint64_t(uint32_t(w)) << 32 | uint32_t(h);
  auto it = cache.find(key);
  if (it != cache.end()) return *it->second;
  // Emptying the cache destroys masks handed out earlier, so a returned reference is good only
  // until the next call; RectOverMask uses it at once.
  if (cache.size() > 512) cache.clear();
  auto mask = std::make_unique<TCollisionMask>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) mask->SetSolid(x, y, true);
  return *cache.emplace(key, std::move(mask)).first->second;
}

// Half-open boxes: one covering 0 to 9 and one starting at 10 touch but do not meet. The sums are
// made in 64 bits because positions near the int limit would overflow.
bool BoxesMeet(const TCollisionLayer::Shape& a, const TCollisionLayer::Shape& b) {
  return int64_t(a.x) < int64_t(b.x) + b.w && int64_t(a.x) + a.w > b.x && int64_t(a.y) < int64_t(b.y) + b.h &&
         int64_t(a.y) + a.h > b.y;
}

// The solid part of a rectangle shape that lies over the other shape's box.
bool RectOverMask(const TCollisionLayer::Shape& rect, const TCollisionLayer::Shape& masked) {
  // The overlap is not empty here, since Overlap has already passed BoxesMeet. A 40 by 40 overlap
  // has 1600 pixels and takes the cached mask; 100 by 100 is over the limit of 4096 and goes pixel
  // by pixel.
  const int x0 = std::max(rect.x, masked.x), y0 = std::max(rect.y, masked.y);
  const int x1 = int(std::min<int64_t>(int64_t(rect.x) + rect.w, int64_t(masked.x) + masked.w));
  const int y1 = int(std::min<int64_t>(int64_t(rect.y) + rect.h, int64_t(masked.y) + masked.h));
  if (int64_t(x1 - x0) * (y1 - y0) <= 64 * 64)
    return TCollisionMask::Overlap(SolidMask(x1 - x0, y1 - y0), x0, y0, *masked.mask, masked.x, masked.y);
  // Large overlaps are rare (scaled frames); look pixel by pixel rather than
  // keep big masks around.
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (masked.mask->Solid(x - masked.x, y - masked.y)) return true;
  return false;
}

// Builds a new mask covering the bounding box of the turned and scaled source, then fills it by
// mapping each target pixel back into the source. Going backwards leaves no holes when the picture
// is enlarged. Returns null for a transform that cannot be inverted, for non-finite or far-off
// corners and for a box that is empty or too large; outX and outY are set only on success.
std::shared_ptr<TCollisionMask> TransformMask(const TCollisionMask& src, float handleX, float handleY, int x, int y,
                                              const TCollisionTransform& t, int& outX, int& outY) {
  const float det = t.ix * t.jy - t.iy * t.jx;
  if (!std::isfinite(det) || det == 0) return nullptr;
  float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
  for (int c = 0; c < 4; ++c) {
    const float lx = (c & 1 ? src.Width() : 0) - handleX, ly = (c & 2 ? src.Height() : 0) - handleY;
    const float wx = lx * t.ix + ly * t.iy + x, wy = lx * t.jx + ly * t.jy + y;
    minX = std::min(minX, wx), maxX = std::max(maxX, wx);
    minY = std::min(minY, wy), maxY = std::max(maxY, wy);
  }
  if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY) || !std::isfinite(maxY)) return nullptr;
  const double bx = std::floor(minX), by = std::floor(minY);
  const double bw = std::ceil(maxX) - bx, bh = std::ceil(maxY) - by;
  if (bw <= 0 || bh <= 0 || bw * bh > double(MAX_TRANSFORMED_PIXELS) || std::abs(bx) > 1e9 || std::abs(by) > 1e9)
    return nullptr;
  auto mask = std::make_shared<TCollisionMask>(int(bw), int(bh));
  outX = int(bx), outY = int(by);
  // Each pixel takes the source pixel under its centre.
  for (int py = 0; py < int(bh); ++py) {
    for (int px = 0; px < int(bw); ++px) {
      const float dx = float(outX + px) + 0.5f - x, dy = float(outY + py) + 0.5f - y;
      // The inverse of the matrix. With scale 2 and no turn, det is 4 and the pixel centre at dx
      // 3.5 gives u = 2 * 3.5 / 4 = 1.75 plus the handle, which is source column 1 for handle 0.
      const float u = (t.jy * dx - t.iy * dy) / det + handleX, v = (-t.jx * dx + t.ix * dy) / det + handleY;
      if (src.Solid(int(std::floor(u)), int(std::floor(v)))) mask->SetSolid(px, py, true);
    }
  }
  return mask;
}

TCollisionTransform CurrentTransform() {
  auto g = CurrentGraphics();
  if (!g) return {};
  float sx, sy;
  g->GetScale(sx, sy);
  return TCollisionTransform::FromScaleRotation(sx, sy, g->GetRotation());
}

int Trunc(float v) {
  // Casting NaN or an out-of-range float to int is undefined in C++, so NaN becomes 0 and the rest
  // is clamped; 2147483520 is the largest float below 2^31. Other values lose their fraction
  // towards zero, -1.5 becoming -1.
  if (!(v == v)) return 0;
  return int(std::clamp(v, -2147483520.0f, 2147483520.0f));
}

}  // namespace

TCollisionTransform TCollisionTransform::FromScaleRotation(float scaleX, float scaleY, float degrees) {
  TCollisionTransform t;
  if (scaleX == 1 && scaleY == 1 && degrees == 0) return t;
  const double r = degrees * std::numbers::pi / 180.0;
  const float c = float(std::cos(r)), s = float(std::sin(r));
  t.ix = c * scaleX, t.iy = -s * scaleY, t.jx = s * scaleX, t.jy = c * scaleY;
  return t;
}

void TCollisionLayer::Clear() {
  _shapes.clear();
  _images.clear();
}

void TCollisionLayer::WriteRect(int x, int y, int w, int h, const ObjectRef& id) {
  if (w <= 0 || h <= 0) return;
  Shape s;
  s.x = x, s.y = y, s.w = w, s.h = h;
  s.id = id;
  _shapes.push_back(std::move(s));
}

// Fills out with the box and mask of one picture frame, or returns false when the frame or its
// mask cannot be used. An unchanged picture lends its own mask, while a transformed one gets a new
// mask that the shape owns.
bool TCollisionLayer::ImageShape(const ImageRef& image, int frame, int x, int y, const TCollisionTransform& t,
                                 Shape& out) {
  TPlatformImage* img;
  int f;
  if (!image || !image->ResolveFrame(frame, img, f)) return false;
  const TCollisionMask& mask = img->Mask(f);
  if (mask.Width() <= 0 || mask.Height() <= 0) return false;
  if (t.Identity()) {
    out.x = int(std::floor(x - img->HandleX));
    out.y = int(std::floor(y - img->HandleY));
    out.w = mask.Width(), out.h = mask.Height();
    out.mask = &mask;
    out.owned.reset();
    return true;
  }
  int bx, by;
  auto owned = TransformMask(mask, img->HandleX, img->HandleY, x, y, t, bx, by);
  if (!owned) return false;
  out.x = bx, out.y = by, out.w = owned->Width(), out.h = owned->Height();
  out.mask = owned.get();
  out.owned = std::move(owned);
  return true;
}

void TCollisionLayer::WriteImage(const ImageRef& image, int frame, int x, int y, const TCollisionTransform& t,
                                 const ObjectRef& id) {
  Shape s;
  if (!ImageShape(image, frame, x, y, t, s)) return;
  s.id = id;
  _shapes.push_back(std::move(s));
  // Shapes may point into the picture's own mask, so the picture is kept alive until Clear.
  // Comparing with the last entry alone is enough to avoid one entry per tile when a whole tileset
  // is painted in a row.
  if (_images.empty() || _images.back() != image) _images.push_back(image);
}

bool TCollisionLayer::Overlap(const Shape& a, const Shape& b) {
  if (!BoxesMeet(a, b)) return false;
  if (!a.mask && !b.mask) return true;
  if (!a.mask) return RectOverMask(a, b);
  if (!b.mask) return RectOverMask(b, a);
  return TCollisionMask::Overlap(*a.mask, a.x, a.y, *b.mask, b.x, b.y);
}

// Hits come in painting order, and an object painted twice is reported twice.
void TCollisionLayer::Test(const Shape& probe, std::vector<ObjectRef>& out) const {
  for (const Shape& s : _shapes)
    if (Overlap(probe, s)) out.push_back(s.id);
}

void TCollisionLayer::TestRect(int x, int y, int w, int h, std::vector<ObjectRef>& out) const {
  if (w <= 0 || h <= 0) return;
  Shape probe;
  probe.x = x, probe.y = y, probe.w = w, probe.h = h;
  Test(probe, out);
}

void TCollisionLayer::TestImage(const ImageRef& image, int frame, int x, int y, const TCollisionTransform& t,
                                std::vector<ObjectRef>& out) const {
  Shape probe;
  if (ImageShape(image, frame, x, y, t, probe)) Test(probe, out);
}

TCollisionLayer& CollisionLayer() {
  static TCollisionLayer layer;
  return layer;
}

void ClearCollisionLayer() { CollisionLayer().Clear(); }

// Writing and testing share one entry point: with write set the shape is added under id and the
// list returned is empty, otherwise nothing is added and the hits are returned. Sizes are cut to
// whole pixels, so a width of 0.9 becomes 0 and finds nothing.
std::vector<ObjectRef> CollideRect(float x, float y, float w, float h, int write, int, const ObjectRef& id) {
  std::vector<ObjectRef> hits;
  if (write)
    CollisionLayer().WriteRect(Trunc(x), Trunc(y), Trunc(w), Trunc(h), id);
  else
    CollisionLayer().TestRect(Trunc(x), Trunc(y), Trunc(w), Trunc(h), hits);
  return hits;
}

std::vector<ObjectRef> CollideImage(const ImageRef& image, float x, float y, int frame, int write, int,
                                    const ObjectRef& id) {
  std::vector<ObjectRef> hits;
  const TCollisionTransform t = CurrentTransform();
  if (write)
    CollisionLayer().WriteImage(image, frame, Trunc(x), Trunc(y), t, id);
  else
    CollisionLayer().TestImage(image, frame, Trunc(x), Trunc(y), t, hits);
  return hits;
}

MapRef WorldMap() { return CurrentMap; }

int CollisionKindOf(const TObject& hit) {
  if (auto* tile = dynamic_cast<const TMapTile*>(&hit)) return tile->CollisionMode;
  if (auto* entity = dynamic_cast<const TEntity*>(&hit)) return entity->Collision;
  return -1;
}

// Asks the map about the entity's own layer and leaves itself out, since its own box may be
// painted along with the rest; without a map nothing collides.
int TEntity::RectCollide(float x, float y, float w, float h) {
  MapRef map = WorldMap();
  if (!map) return 0;
  for (const ObjectRef& hit : map->RectCollide(x, y, w, h, LayerIndex, 0, 0))
    if (hit.get() != this) return 1;
  return 0;
}

namespace {
// Tile size and frame count of the map's tileset; false without one.
bool TileSize(const TMap& map, int& tw, int& th, int& frames) {
  if (!map.Tileset) return false;
  tw = map.Tileset->Width, th = map.Tileset->Height;
  frames = ImageFrameCount(map.Tileset.get());
  return tw > 0 && th > 0;
}

// Entities that qualify for painting around a rectangle, collected before
// any of them runs code.
std::vector<TEntity*>& PaintCandidates() {
  static std::vector<TEntity*> list;
  return list;
}
}  // namespace

// --- map layer queries ---

MapTileRef TMapLayer::CheckAndGetTile(TMap& map, int column, int row) {
  if (!TileData.Contains(column, row)) return nullptr;
  const MapTileRef& tile = TileData(column, row);
  if (!tile || tile->CollisionMode == -1) return nullptr;
  if (tile->CollisionFrame < 0 || tile->CollisionFrame >= ImageFrameCount(map.Tileset.get())) return nullptr;
  return tile;
}

int TMapLayer::PaintRectCollision(TMap& map, float x, float y, float w, float h, int layerIndex, int skipTiles,
                                  int skipObjects) {
  int tw, th, frames;
  if (!TileSize(map, tw, th, frames)) return 0;
  // The layer's own grid bounds the cells, whatever size the map claims.
  const int width = TileData.Width(), height = TileData.Height();
  if (width <= 0 || height <= 0) return 0;
  const float ftw = float(tw), fth = float(th);
  // The search reaches past the rectangle by its longer side in tiles plus one. For 32-pixel tiles
  // and a 32 by 32 rectangle at x 320, pad is 2, c0 is 10 - 2 = 8 and c1 is 8 + 1 + 4 = 13, so
  // columns 8 to 13 are painted.
  const float pad = std::max(w / ftw, h / fth) + 1.0f;
  const int c0 = Trunc(std::min(float(width - 1), std::max(0.0f, x / ftw - pad)));
  const int r0 = Trunc(std::min(float(height - 1), std::max(0.0f, y / fth - pad)));
  const int c1 = Trunc(std::min(float(width - 1), std::max(0.0f, c0 + w / ftw + pad * 2.0f)));
  const int r1 = Trunc(std::min(float(height - 1), std::max(0.0f, r0 + h / fth + pad * 2.0f)));
  TCollisionLayer& layer = CollisionLayer();
  if (!skipTiles) {
    const TCollisionTransform t = CurrentTransform();
    for (int c = c0; c <= c1; ++c) {
      for (int r = r0; r <= r1; ++r) {
        const MapTileRef& tile = TileData(c, r);
        if (!tile || tile->CollisionFrame < 0 || tile->CollisionFrame >= frames) continue;
        layer.WriteImage(map.Tileset, tile->CollisionFrame, c * tw, r * th, t, tile);
      }
    }
  }
  if (!skipObjects) {
    const int ax = tw * (c0 - 1), ay = th * (r0 - 1), aw = (c1 - c0 + 2) * tw, ah = (r1 - r0 + 2) * th;
    std::vector<TEntity*>& candidates = PaintCandidates();
    candidates.clear();
    // Most objects are far away: the box test comes before the flags.
    const int64_t ax1 = int64_t(ax) + aw, ay1 = int64_t(ay) + ah;
    EntityList.ForEachRaw([&](TEntity& e) {
      if (e.Collision == -1) return;
      const int64_t ex = Trunc(e.X + e.CollisionBoxX), ey = Trunc(e.Y + e.CollisionBoxY);
      // RectsOverlap, written out: this loop visits every object.
      if (!(ex < ax1 && ex + e.CollisionBoxWidth > ax && ey < ay1 && ey + e.CollisionBoxHeight > ay)) return;
      if (e.Enabled != 1 || e.Visible != 1 || e.LayerIndex != layerIndex) return;
      candidates.push_back(&e);
    });
    if (!candidates.empty()) {
      auto g = CurrentGraphics();
      const float rotation = g ? g->GetRotation() : 0.0f;
      // An override that paints a picture through CollideImage would otherwise pick up the
      // caller's rotation. The old value is put back afterwards, and the tiles above keep the
      // transform read before this.
      if (g) g->SetRotation(0);
      // Held while painting: a subclass's painting may touch the lists.
      std::vector<EntityRef> held;
      held.reserve(candidates.size());
      for (TEntity* e : candidates)
        if (auto ref = std::static_pointer_cast<TEntity>(e->weak_from_this().lock())) held.push_back(std::move(ref));
      for (const EntityRef& e : held) e->PaintCollision(COLLISION_LAYER_MASK);
      if (g) g->SetRotation(rotation);
    }
  }
  return 0;
}

std::vector<ObjectRef> TMapLayer::RectCollide(TMap& map, float x, float y, float w, float h, int layerIndex,
                                              int skipTiles, int skipObjects) {
  ClearCollisionLayer();
  PaintRectCollision(map, x, y, w, h, layerIndex, skipTiles, skipObjects);
  return CollideRect(x, y, w, h, 0, COLLISION_LAYER_MASK, nullptr);
}

namespace {
// Walks the cells of a line as the system does, calling visit(column, row)
// for the first cell and every cell stepped onto; visit returns false to stop.
template <class Visit>
void WalkLineCells(const TMap& map, float x1, float y1, float x2, float y2, int gridWidth, int gridHeight,
                   Visit&& visit) {
  int tw, th, frames;
  if (!TileSize(map, tw, th, frames)) return;
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return;
  // Far-off ends are pulled in to a distance no map reaches; the walk from
  // there ends as soon as it has left the grid.
  auto cell = [](float v, int size) { return int64_t(std::clamp(std::floor(double(v) / size), -1e12, 1e12)); };
  int64_t ax = cell(x1, tw), ay = cell(y1, th), bx = cell(x2, tw), by = cell(y2, th);
  // Steep lines are walked along rows instead of columns by swapping the axes, so each step moves
  // one cell along the longer axis and at most one along the shorter.
  const bool steep = std::llabs(by - ay) > std::llabs(bx - ax);
  if (steep) std::swap(ax, ay), std::swap(bx, by);
  const int64_t major = std::llabs(bx - ax), minor = std::llabs(by - ay);
  const int64_t xStep = ax >= bx ? -1 : 1, yStep = ay >= by ? -1 : 1;
  // Cells past the grid on a side the walk moves away from never come back.
  const int64_t majorSize = steep ? gridHeight : gridWidth, minorSize = steep ? gridWidth : gridHeight;
  // True once the walk is off the grid and its direction can never bring it back; a straight line
  // beside the grid is given up at once.
  auto gone = [&](int64_t x, int64_t y) {
    if (xStep > 0 ? x >= majorSize : x < 0) return true;
    if (minor == 0) return y < 0 || y >= minorSize;
    return yStep > 0 ? y >= minorSize : y < 0;
  };
  int64_t error = 0, y = ay, x = ax;
  // A start far off the grid: jump to the step where the major coordinate
  // reaches it, with the minor coordinate and error the steps would leave.
  const int64_t skip = xStep > 0 ? -ax : ax - (majorSize - 1);
  // For a line from cell (-3, 0) to (5, 4), major is 8, minor 4 and skip 3. Then twice is 2*3*4 -
  // 8 = 16, m is 31/16 = 1, and the walk starts at (0, 1) with error 12 - 8 = 4, just as three
  // single steps would leave it.
  if (skip > 0 && major > 0) {
    if (skip > major) return;
    // Cell distances reach about 2e12, so their products need more than 64 bits.
    const __int128 twice = __int128(2) * skip * minor - major;
    const int64_t m = twice <= 0 ? 0 : int64_t((twice + 2 * __int128(major) - 1) / (2 * __int128(major)));
    x = ax + xStep * skip;
    y = ay + yStep * m;
    error = int64_t(__int128(skip) * minor - __int128(m) * major);
  }
  // From (0, 0) to (4, 2) error grows by 2 per step and the row changes once twice the error
  // exceeds 4: the cells are (0, 0), (1, 0), (2, 1), (3, 1), (4, 2). A tie stays in the row it is
  // in.
  for (const int64_t first = x;; x += xStep) {
    if (x != first) {
      error += minor;
      if (2 * error > major) {
        y += yStep;
        error -= major;
      }
    }
    const int64_t c = steep ? y : x, r = steep ? x : y;
    // Cells before the grid is entered are passed over without a visit, so visit may index the
    // grid freely.
    if (c >= 0 && r >= 0 && c < gridWidth && r < gridHeight && !visit(int(c), int(r))) return;
    if (x == bx || gone(x, y)) return;
  }
}

bool LineBlocker(const TEntity& e, int layerIndex, float x1, float y1, float x2, float y2) {
  return e.PathBlocker == 1 && e.Collision != -1 && e.IsSolid == 1 && e.Enabled == 1 && e.Visible == 1 &&
         e.LayerIndex == layerIndex &&
         RectLineIntersect(x1, y1, x2, y2, e.X + e.CollisionBoxX, e.Y + e.CollisionBoxY, float(e.CollisionBoxWidth),
                           float(e.CollisionBoxHeight));
}
}  // namespace

// Lists tiles in walking order, then entities in list order, with one cap for both together. When
// the tiles alone fill it, the entity list is not walked.
std::vector<ObjectRef> TMapLayer::LineCollide(TMap& map, float x1, float y1, float x2, float y2, int layerIndex) {
  std::vector<ObjectRef> hits;
  WalkLineCells(map, x1, y1, x2, y2, TileData.Width(), TileData.Height(), [&](int c, int r) {
    if (MapTileRef tile = CheckAndGetTile(map, c, r)) hits.push_back(std::move(tile));
    return hits.size() < size_t(MAX_LINE_COLLIDE_RESULTS);
  });
  std::vector<TEntity*> found;
  if (hits.size() < size_t(MAX_LINE_COLLIDE_RESULTS)) {
    EntityList.ForEachRaw([&](TEntity& e) {
      if (hits.size() + found.size() < size_t(MAX_LINE_COLLIDE_RESULTS) && LineBlocker(e, layerIndex, x1, y1, x2, y2))
        found.push_back(&e);
    });
  }
  for (TEntity* e : found)
    if (auto ref = e->weak_from_this().lock()) hits.push_back(std::move(ref));
  return hits;
}

// Paints all the tiles with a valid frame but only the entities whose box meets the camera view,
// and adds to what the layer already holds. The caller clears it first when a fresh start is
// wanted.
int TMapLayer::PaintCollision(TMap& map, int mask, int solidOnly) {
  int tw, th, frames;
  if (!TileSize(map, tw, th, frames)) return 0;
  const TCollisionTransform t = CurrentTransform();
  for (int c = 0; c < TileData.Width(); ++c) {
    for (int r = 0; r < TileData.Height(); ++r) {
      const MapTileRef& tile = TileData(c, r);
      if (tile && tile->CollisionFrame >= 0 && tile->CollisionFrame < frames)
        CollisionLayer().WriteImage(map.Tileset, tile->CollisionFrame, c * tw, r * th, t, tile);
    }
  }
  const float vx = WorldCameraX(), vy = WorldCameraY();
  const int vw = WorldScreenWidth(), vh = WorldScreenHeight();
  for (const EntityRef& e : EntityList.Items()) {
    if (e->LayerIndex != LayerIndex || e->Enabled != 1 || e->Visible != 1) continue;
    if (solidOnly && !(e->Collision != -1 && e->IsSolid == 1)) continue;
    if (!RectsOverlap(Trunc(e->X), Trunc(e->Y), e->CollisionBoxWidth, e->CollisionBoxHeight, Trunc(vx), Trunc(vy), vw,
                      vh))
      continue;
    e->PaintCollision(mask);
  }
  return 0;
}

// --- map queries ---

int TMap::PaintRectCollision(float x, float y, float w, float h, int layerIndex, int skipTiles, int skipObjects) {
  ClearCollisionLayer();
  // A missing layer paints nothing.
  if (MapLayerRef layer = LayerAt(layerIndex))
    layer->PaintRectCollision(*this, x, y, w, h, layerIndex, skipTiles, skipObjects);
  return 0;
}

std::vector<ObjectRef> TMap::RectCollide(float x, float y, float w, float h, int layerIndex, int skipTiles,
                                         int skipObjects) {
  PaintRectCollision(x, y, w, h, layerIndex, skipTiles, skipObjects);
  return CollideRect(x, y, w, h, 0, COLLISION_LAYER_MASK, nullptr);
}

// Goes from the last layer to the first. The entity test does not depend on which layer is walked,
// so an entity on the line is listed once for each layer with room, and callers have to expect
// repeats.
std::vector<ObjectRef> TMap::LineCollide(float x1, float y1, float x2, float y2, int layerIndex) {
  std::vector<ObjectRef> hits;
  for (size_t i = Layers.size(); i-- > 0;) {
    if (!Layers[i]) continue;
    auto part = Layers[i]->LineCollide(*this, x1, y1, x2, y2, layerIndex);
    hits.insert(hits.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  return hits;
}

int TMap::PaintCollision(int mask, int solidOnly) {
  for (const MapLayerRef& layer : Layers)
    if (layer && layer->TileData.Width() > 0 && layer->TileData.Height() > 0)
      layer->PaintCollision(*this, mask, solidOnly);
  return 0;
}

// --- entity services ---

std::vector<int> TEntity::CollisionTypes(float x, float y, float w, float h) {
  std::vector<int> kinds;
  MapRef map = WorldMap();
  if (!map) return kinds;
  for (const ObjectRef& hit : map->RectCollide(x, y, w, h, LayerIndex, 0, 0))
    if (hit && hit.get() != this) kinds.push_back(CollisionKindOf(*hit));
  return kinds;
}

int TEntity::CheckForCollision(float x, float y, float w, float h, const std::vector<int>& kinds) {
  const std::vector<int> found = CollisionTypes(x, y, w, h);
  if (found.empty()) return 0;
  if (kinds.empty()) return 1;
  for (int k : found)
    if (std::find(kinds.begin(), kinds.end(), k) != kinds.end()) return 1;
  return 0;
}

// Paints a plain rectangle under this entity's own reference, which lets RectCollide recognise and
// skip it. An entity that is not solid paints nothing here and so is not hit by rectangle queries.
int TEntity::PaintCollision(int mask) {
  if (IsSolid == 1 && Collision != -1)
    CollideRect(X + CollisionBoxX, Y + CollisionBoxY, float(CollisionBoxWidth), float(CollisionBoxHeight), 1, mask,
                weak_from_this().lock());
  return 0;
}

namespace {
// LineBlocker without the line: what may block any sight line on the layer.
bool MayBlockSight(const TEntity& e, int layerIndex) {
  return e.PathBlocker == 1 && e.Collision != -1 && e.IsSolid == 1 && e.Enabled == 1 && e.Visible == 1 &&
         e.LayerIndex == layerIndex;
}

// Answers like the kinds of TMap::LineCollide's hits, without building the
// list: a blocking hit ends the walk, and the per-layer cap is honoured.
// Lines from one entity to one target share the walk over the entity list:
// the entities that may block any line, found when a line first needs them.
struct TSightBlockers {
  bool found = false;
  // Raw pointers, gathered for one layer index; a list must be used only within the call that made
  // it, for lines of the same entity.
  std::vector<const TEntity*> entities;  // in list order
};

// Returns 1 when nothing of a blocking kind lies on the line, and also when there is no map. Works
// down the layers, tiles first, and leaves at the first blocker.
int SightLine(TEntity& self, float x1, float y1, float x2, float y2, const std::vector<int>& blockingKinds,
              TSightBlockers* shared) {
  MapRef map = WorldMap();
  if (!map) return 1;
  auto blocks = [&](int kind) {
    return blockingKinds.empty() || std::find(blockingKinds.begin(), blockingKinds.end(), kind) != blockingKinds.end();
  };
  // The qualifying entities are the same for every layer; find them once.
  std::vector<const TEntity*> crossing;
  bool scanned = false;
  for (size_t i = map->Layers.size(); i-- > 0;) {
    TMapLayer* layer = map->Layers[i].get();
    if (!layer) continue;
    size_t count = 0;
    bool blocked = false;
    WalkLineCells(*map, x1, y1, x2, y2, layer->TileData.Width(), layer->TileData.Height(), [&](int c, int r) {
      if (MapTileRef tile = layer->CheckAndGetTile(*map, c, r)) {
        // Tiles that do not block still count, because in LineCollide they would take up places in
        // the list.
        ++count;
        if (blocks(tile->CollisionMode)) blocked = true;
      }
      return !blocked && count < size_t(MAX_LINE_COLLIDE_RESULTS);
    });
    if (blocked) return 0;
    if (count >= size_t(MAX_LINE_COLLIDE_RESULTS)) continue;
    if (!scanned) {
      if (shared) {
        // The first line to get here filters the list by flags and layer; later lines only test
        // those few for crossing.
        if (!shared->found) {
          EntityList.ForEachRaw([&](TEntity& e) {
            if (MayBlockSight(e, self.LayerIndex)) shared->entities.push_back(&e);
          });
          shared->found = true;
        }
        for (const TEntity* e : shared->entities)
          if (LineBlocker(*e, self.LayerIndex, x1, y1, x2, y2)) crossing.push_back(e);
      } else {
        EntityList.ForEachRaw([&](TEntity& e) {
          if (LineBlocker(e, self.LayerIndex, x1, y1, x2, y2)) crossing.push_back(&e);
        });
      }
      scanned = true;
    }
    const size_t room = size_t(MAX_LINE_COLLIDE_RESULTS) - count;
    // If the tiles took three places, room is the cap less 3, and crossing entities beyond that
    // are ignored. The entity itself uses up a place but never blocks its own view.
    for (size_t k = 0; k < crossing.size() && k < room; ++k)
      if (crossing[k] != &self && blocks(crossing[k]->Collision)) return 0;
  }
  return 1;
}
}  // namespace

int TEntity::InLineOfSight(float x1, float y1, float x2, float y2, const std::vector<int>& blockingKinds, int) {
  return SightLine(*this, x1, y1, x2, y2, blockingKinds, nullptr);
}

namespace {
struct TInsetCorners {
  float x[4], y[4];
  TInsetCorners(float bx, float by, float bw, float bh) {
    // A box at (10, 20) of 32 by 32 gives left 11, top 21, right 40 and bottom 50, so the corners
    // lie inside the box rather than on its edge.
    const float l = bx + 1, t = by + 1, r = bx + bw - 2, b = by + bh - 2;
    const float xs[4] = {l, r, l, r}, ys[4] = {t, t, b, b};
    std::copy(xs, xs + 4, x);
    std::copy(ys, ys + 4, y);
  }
};
}  // namespace

// Only b's box is passed on, so b itself can block the line if it qualifies; a alone is exempt.
int TEntity::InLineOfSightEntities(TEntity& a, const TEntity& b, const std::vector<int>& blockingKinds, int flag) {
  return InLineOfSightEntityRect(a, b.X + b.CollisionBoxX, b.Y + b.CollisionBoxY, float(b.CollisionBoxWidth),
                                 float(b.CollisionBoxHeight), blockingKinds, flag);
}

int TEntity::InLineOfSightEntityRect(TEntity& a, float x, float y, float w, float h,
                                     const std::vector<int>& blockingKinds, int flag) {
  const TInsetCorners from(a.X + a.CollisionBoxX, a.Y + a.CollisionBoxY, float(a.CollisionBoxWidth),
                           float(a.CollisionBoxHeight));
  const TInsetCorners to(x, y, w, h);
  TSightBlockers blockers;  // one walk over the entity list serves the four lines
  (void)flag;
  // Corner i of one box is joined to the same corner of the other, and a single blocked line is
  // enough to deny sight.
  for (int i = 0; i < 4; ++i)
    if (!SightLine(a, from.x[i], from.y[i], to.x[i], to.y[i], blockingKinds, &blockers)) return 0;
  return 1;
}
