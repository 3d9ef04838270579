/*
 * Draws and updates the pictures laid into the world: placed decals, notes shown only in the
 * editor, overlays that scroll with the camera by a factor, and moving and bullet decals. Update
 * advances fade, animation and drift, and Render draws the resulting frame. For each type with a
 * map record, Save and Load must handle the same fields in the same order, with the TEntity part
 * last. The default images and the list of moving decals are shared state, emptied by
 * ResetDecalImages and ClearDecals. Constructing a moving or bullet decal first disposes of
 * earlier ones when there are too many.
 */
#include "world/Decal.h"

#include <algorithm>
#include <cmath>

#include "core/BitmapFont.h"
#include "core/GraphicsSetup.h"
#include "core/Utils.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "world/EffectDraw.h"
#include "world/Collision.h"
#include "world/EffectsHost.h"
#include "world/EntityList.h"
#include "world/Map.h"
#include "world/MapRecord.h"
#include "world/WorldHost.h"

// The string is the name a field is registered under, separate from the C++ member. Fields with
// Meta also carry a label and an input mode; the others are registered by name alone.
RF_REGISTER(TDecal) {
  t.Field("EditorEnabled", &TDecal::EditorEnabled);
  t.Field("EditorName", &TDecal::EditorName);
  t.Field("_timer", &TDecal::_timer);
  t.Field("_delay", &TDecal::_delay);
  t.Field("_soundPlayed", &TDecal::_soundPlayed);
  t.Field("_playSound", &TDecal::_playSound);
  t.Field("_defaultAnimation", &TDecal::_defaultAnimation).Meta("name", "Animation").Meta("mode", "animation");
  t.Field("_destroyOnAnimationEnd", &TDecal::_destroyOnAnimationEnd)
      .Meta("name", "Dispose+On+Anim+End")
      .Meta("mode", "combo")
      .Meta("items", "False,True");
  t.Field("_smokePuffWeapon", &TDecal::_smokePuffWeapon);
  t.Field("_smokePuff", &TDecal::_smokePuff);
  t.Field("CenterImage", &TDecal::CenterImage);
  t.Field("_fadeDistanceMin", &TDecal::_fadeDistanceMin).Meta("name", "Fade+Distance+Min").Meta("mode", "float");
  t.Field("_fadeDistanceMax", &TDecal::_fadeDistanceMax).Meta("name", "Fade+Distance+Max").Meta("mode", "float");
  t.Field("_bounceSound", &TDecal::_bounceSound);
  t.Field("_vectorX", &TDecal::_vectorX);
  t.Field("_vectorY", &TDecal::_vectorY);
  t.Field("_velocity", &TDecal::_velocity);
  t.Field("_angleVelocity", &TDecal::_angleVelocity);
  t.Field("_velocityFallout", &TDecal::_velocityFallout);
  t.Field("_angleVelocityFallout", &TDecal::_angleVelocityFallout);
  t.Field("_playedAnimation", &TDecal::_playedAnimation);
  t.Method("CollidingObject", &TDecal::CollidingObject);
}

RF_REGISTER(TNote) {
  t.Field("EditorEnabled", &TNote::EditorEnabled);
  t.Field("EditorName", &TNote::EditorName);
  t.Field("_text", &TNote::_text).Meta("name", "Note Text").Meta("mode", "String");
}

RF_REGISTER(TParallaxOverlay) {
  t.Field("EditorEnabled", &TParallaxOverlay::EditorEnabled);
  t.Field("EditorName", &TParallaxOverlay::EditorName);
  t.Field("_defaultAnimation", &TParallaxOverlay::_defaultAnimation)
      .Meta("name", "Animation")
      .Meta("mode", "animation");
  t.Field("_destroyOnAnimationEnd", &TParallaxOverlay::_destroyOnAnimationEnd)
      .Meta("name", "Dispose+On+Anim+End")
      .Meta("mode", "combo")
      .Meta("items", "False,True");
  t.Field("_overlayScaleX", &TParallaxOverlay::_overlayScaleX).Meta("name", "Overlay+Scale+X").Meta("mode", "float");
  t.Field("_overlayScaleY", &TParallaxOverlay::_overlayScaleY).Meta("name", "Overlay+Scale+Y").Meta("mode", "float");
}

// The drift fields are registered here as well as on TDecal because each of the two classes has
// its own set; Drift works on either.
RF_REGISTER(TMovingDecal) {
  t.Field("_bounceSound", &TMovingDecal::_bounceSound);
  t.Field("_vectorX", &TMovingDecal::_vectorX);
  t.Field("_vectorY", &TMovingDecal::_vectorY);
  t.Field("_velocity", &TMovingDecal::_velocity);
  t.Field("_angleVelocity", &TMovingDecal::_angleVelocity);
  t.Field("_velocityFallout", &TMovingDecal::_velocityFallout);
  t.Field("_angleVelocityFallout", &TMovingDecal::_angleVelocityFallout);
  t.Method("CollidingObject", &TMovingDecal::CollidingObject);
}

RF_REGISTER(TBulletDecal) {}

namespace {
constexpr const char* DEFAULT_DECAL_IMAGE = "pak::Bin\\Graphics\\Objects\\Decal\\Default.ini";

// Loads the default image on first use and keeps the result, even a null one, so a failed load is
// not repeated on every call. Assigning a fresh TSharedImage makes the next Get load again.
struct TSharedImage {
  ImageRef image;
  bool tried = false;  // a missing file is reported once
  ImageRef Get() {
    if (!tried) {
      image = LoadINIImage(DEFAULT_DECAL_IMAGE);
      tried = true;
    }
    return image;
  }
};
TSharedImage& DecalImage() {
  static TSharedImage shared;
  return shared;
}
TSharedImage& OverlayImage() {
  static TSharedImage shared;
  return shared;
}

// Held in write order, so the front is the decal that was added first. The list owns its entries:
// a moving decal lives at least until its Dispose takes it out.
std::list<std::shared_ptr<TMovingDecal>>& MovingList() {
  static std::list<std::shared_ptr<TMovingDecal>> list;
  return list;
}

// The image a record names: a description by its ".ini" extension,
// otherwise a picture; null when it cannot be loaded.
ImageRef LoadRecordImage(const std::string& location) {
  // Only the text after the last dot counts, in lower case: "Tree.INI" gives "ini". A name without
  // a dot gives an empty extension and is loaded as a picture.
  const size_t dot = location.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : ToLower(location.substr(dot + 1));
  return ext == "ini" ? LoadINIImage(location) : LoadImage(location, -1);
}

// The image location and animation name that start the decal and overlay
// records. The name is read even without an image, so the record stays aligned.
void ReadImageAndAnimation(TStream& s, ImageRef& image, AnimationRef& animation, const ImageRef& fallback) {
  const std::string location = ReadMapText(s);
  // The fallback stands in only for an empty location. A named image that fails to load leaves
  // image null, and then the animation is null too.
  image = location.empty() ? fallback : LoadRecordImage(location);
  const std::string name = ReadMapText(s);
  animation = image && !name.empty() ? image->FindAnimation(name) : nullptr;
}

// Counterpart of ReadImageAndAnimation. A missing image or animation is written as an empty text,
// so both texts are present in every record; on reading, an empty location becomes the fallback
// image.
void WriteImageAndAnimation(TStream& s, const ImageRef& image, const AnimationRef& animation) {
  WriteMapText(s, image ? std::string_view(image->URL) : std::string_view());
  WriteMapText(s, animation ? std::string_view(animation->Name) : std::string_view());
}

// True when the entity lies outside the match's map by more than its image size.
bool LeftTheMap(const TEntity& e) {
  MapRef map = WorldMap();
  if (!map) return false;
  // Without a usable tileset size, 16 pixels per tile is assumed, so the map still has an extent
  // to compare with.
  const int tileW = map->Tileset && map->Tileset->Width > 0 ? map->Tileset->Width : 16;
  const int tileH = map->Tileset && map->Tileset->Height > 0 ? map->Tileset->Height : 16;
  // Layers may differ in size, so the widest and the tallest count, each on its own.
  int width = 0, height = 0;
  for (const MapLayerRef& layer : map->Layers) {
    if (!layer) continue;
    width = std::max(width, layer->Width);
    height = std::max(height, layer->Height);
  }
  // The margin is one frame on every side, so a decal is gone from the map completely before it
  // counts as having left. With 100 tiles of 16 pixels and a frame 32 wide, X must be below -32 or
  // above 1632.
  const float w = static_cast<float>(e.FrameWidth()), h = static_cast<float>(e.FrameHeight());
  return e.X < -w || e.Y < -h || e.X > static_cast<float>(width * tileW) + w ||
         e.Y > static_cast<float>(height * tileH) + h;
}

// One tick of a drifting decal: it moves and turns with falling speed,
// comes to rest once (disabled, under everything on its layer) or is
// disposed when it left the map.
template <class D>
void Drift(D& d) {
  // Once at rest both speeds are 0 and this returns at once, so the resting steps and the bounce
  // sound below happen a single time.
  if (!(d._velocity > 0 || d._angleVelocity > 0)) return;
  d.X += d._vectorX * d._velocity;
  d.Y += d._vectorY * d._velocity;
  d.Angle += d._angleVelocity;
  // The speeds fall after the move, so the first tick uses the full velocity. With velocity 1 and
  // fallout 0.5 the decal moves by 1, 0.5, 0.25 and 0.125 times its vector; the fourth tick leaves
  // 0.0625, which is below 0.1, and it rests.
  d._velocity *= d._velocityFallout;
  d._angleVelocity *= d._angleVelocityFallout;
  // Linear speed alone decides about rest, and any turning left over is stopped with it.
  if (d._velocity < 0.1f) {
    d._velocity = 0;
    d._angleVelocity = 0;
    d.DepthBias = TDecal::REST_DEPTH_BIAS;
    d.Enabled = 0;
    if (d._bounceSound) d.PlaySound(d._bounceSound, 128, 400);
  } else if (LeftTheMap(d)) {
    d.Dispose();
  }
}

// Draws Image frame Frame at (X, Y) with the entity's transform and blend.
int DrawPlain(TEntity& e) {
  auto g = CurrentGraphics();
  if (!e.Image || !g) return 0;
  TEffectDraw draw(*g, e);
  ::SetBlend(e.BlendMode);
  // The entity's blend mode is set just for this call and ALPHABLEND is put back after it, so
  // later drawing does not inherit it.
  DrawImage(e.Image.get(), e.X, e.Y, e.Frame);
  ::SetBlend(ALPHABLEND);
  return 0;
}
}  // namespace

ImageRef DefaultDecalImage() { return DecalImage().Get(); }
ImageRef DefaultOverlayImage() { return OverlayImage().Get(); }
// This is the live list, not a copy. Disposing of an entry erases its node, so a loop that does so
// must step its iterator on first.
const std::list<std::shared_ptr<TMovingDecal>>& MovingDecals() { return MovingList(); }

void ClearDecals() {
  // Each decal's Dispose takes it out of the list.
  auto& list = MovingList();
  while (!list.empty()) list.front()->Dispose();
}

// Entities that already hold a default image keep their own reference; only the next request for a
// default loads it anew.
void ResetDecalImages() {
  DecalImage() = TSharedImage{};
  OverlayImage() = TSharedImage{};
}

// ---- TDecal ----

TDecal::TDecal() {
  // The image is set before the boxes below because FrameWidth and FrameHeight size them.
  Anchored = 1;  // placed map furniture: move zones leave it where it is
  _timer = MilliSecs();
  Image = DefaultDecalImage();
  CollisionBoxWidth = FrameWidth();
  CollisionBoxHeight = FrameHeight();
  ZoneSeperator = 0;
}

// The delay counts from construction, where _timer is set. Update and Render both ask this, so
// until then the decal neither shows nor plays, fades or drifts.
int TDecal::DelayPassed() const { return MilliSecs() - _timer >= _delay ? 1 : 0; }

// The fade distances are written whatever the version, so what this writes can be read back only
// with LoadingMapVersion at 2 or more.
int TDecal::Save(TStream& s) {
  WriteImageAndAnimation(s, Image, _defaultAnimation);
  s.WriteByte(_destroyOnAnimationEnd);
  s.WriteFloat(_fadeDistanceMin);
  s.WriteFloat(_fadeDistanceMax);
  return TEntity::Save(s);
}

int TDecal::Load(TStream& s) {
  ReadImageAndAnimation(s, Image, _defaultAnimation, DefaultDecalImage());
  _destroyOnAnimationEnd = s.ReadByte();
  // The fade distances came with version 2 of the map file.
  if (LoadingMapVersion >= 2) {
    _fadeDistanceMin = s.ReadFloat();
    _fadeDistanceMax = s.ReadFloat();
  }
  TEntity::Load(s);
  // Done after the base Load so that this value of Collision is the one that stays.
  if (IsSolid == 1) Collision = 0;
  // Such a decal fades in by distance, so it starts invisible in play.
  if (_fadeDistanceMin != 0 && _fadeDistanceMax != 0 && !WorldIsEditor()) Alpha = 0;
  return 0;
}

int TDecal::Update() {
  // Both the end of the animation and Drift can dispose of the decal while this method is still
  // using its members; the held reference keeps the object alive until the return.
  auto self = weak_from_this().lock();  // disposing must not end us mid-call
  if (!DelayPassed()) return 0;
  if (_smokePuff == 0 && _smokePuffWeapon) _smokePuff = 1;
  if (_soundPlayed == 0 && _playSound) {
    PlaySound(_playSound, 128, 400);
    _soundPlayed = 1;
  }

  // Both distances must be nonzero for fading to apply. It depends on a camera, so a server leaves
  // Alpha alone, as does a client without a local player.
  if (_fadeDistanceMin != 0 && _fadeDistanceMax != 0 && !WorldIsServer() && EffectsLocalPlayerExists()) {
    // Distance runs from the middle of the decal's frame to the middle of the visible screen, not
    // to the player.
    const float cx = X + FrameWidth() / 2, cy = Y + FrameHeight() / 2;
    const float vx = WorldCameraX() + WorldScreenWidth() / 2, vy = WorldCameraY() + WorldScreenHeight() / 2;
    const float d = DistanceBetweenPoints(cx, cy, vx, vy);
    if (d < _fadeDistanceMin) {
      Alpha = 1.0f;
    } else if (_fadeDistanceMax <= _fadeDistanceMin) {
      Alpha = 0.0f;  // no fading range: past the near distance it is gone
    } else {
      // Falls linearly from 1 at the near distance to 0 at the far one: with 100 and 300, a
      // distance of 150 gives 1 - 50 / 200 = 0.75. The branch above keeps the divisor positive.
      Alpha = std::clamp(1.0f - (d - _fadeDistanceMin) / (_fadeDistanceMax - _fadeDistanceMin), 0.0f, 1.0f);
    }
  }

  // A decal made without an animation counts as one that differs.
  const bool differs = !Animation || !_defaultAnimation || Animation->Name != _defaultAnimation->Name;
  // _playedAnimation lets the default animation be started here once, so one set later is not
  // overridden. The tick that starts it skips the end test; on a later tick a decal set to be
  // disposed goes when its animation has finished or when it has none.
  if (_playedAnimation == 0 && differs) {
    PlayAnimation(_defaultAnimation, 0);
    _playedAnimation = 1;
  } else if (_destroyOnAnimationEnd == 1 && (!Animation || Animation->Finished == 1)) {
    Dispose();
    return 0;
  }

  Drift(*this);

  if (Animation) {
    Animation->Update();
    if (Image) Image->_useAnimationList = 0;
    // Render draws Frame, so the animation's step has to be copied over after its Update.
    Frame = Animation->Frame;
  }
  return 0;
}

int TDecal::Render() {
  if (!DelayPassed()) return 0;
  // In play, a decal without a bounding box takes over its collision box, which the centring below
  // relies on. The editor leaves the box at zero.
  if (!WorldIsEditor() && BoundingBoxWidth == 0 && BoundingBoxHeight == 0 &&
      (CollisionBoxWidth != 0 || CollisionBoxHeight != 0)) {
    BoundingBoxWidth = CollisionBoxWidth;
    BoundingBoxHeight = CollisionBoxHeight;
  }
  if (!Image) return 0;
  // Taken from the image on every call, so it follows a change of Image.
  RenderOnAllLayers = Image->UseMultiLayer;
  if (RenderOnAllLayers == 0 && RenderingLayerIndex != LayerIndex) return 0;
  auto g = CurrentGraphics();
  if (!g) return 0;

  // A multi-layer image shows its own frame on up to four layers below.
  int frame = Frame;
  bool layerFrame = false;
  if (Image->UseMultiLayer) {
    // The difference is 0 on the decal's own layer and negative below it. For a decal on layer 5
    // drawn during layer 3 it is -2, which reads the entry two before MULTILAYER_FRAME_BASE. An
    // entry of -1 means no frame there.
    const int d = RenderingLayerIndex - LayerIndex;
    if (d >= -4 && d <= 0) {
      const int f = Image->_multiLayerFrameList[static_cast<size_t>(d + MULTILAYER_FRAME_BASE)];
      if (f != -1) {
        frame = f;
        layerFrame = true;
      }
    }
  }
  // On its own layer a decal without a listed frame still shows Frame; on the other layers it
  // shows nothing.
  if (!layerFrame && RenderingLayerIndex != LayerIndex) return 0;

  TEffectDraw draw(*g, *this);
  ::SetBlend(BlendMode);
  // Centres the frame in the bounding box: with X 100, a box 64 wide and a frame 32 wide, it is
  // drawn at 100 + 32 - 16 = 116.
  if (CenterImage == 1) {
    DrawImage(Image.get(), X + BoundingBoxWidth / 2 - FrameWidth() / 2, Y + BoundingBoxHeight / 2 - FrameHeight() / 2,
              frame);
  } else {
    DrawImage(Image.get(), X, Y, frame);
  }
  ::SetBlend(ALPHABLEND);
  return 0;
}

ObjectRef TDecal::CollidingObject() { return EffectsSolidAt(*this, X, Y, 1); }

// ---- TNote ----

TNote::TNote() {
  Anchored = 1;
  Image = DefaultDecalImage();
  // A note's size is fixed and does not come from its image; Render wraps the text to this width.
  CollisionBoxWidth = BoundingBoxWidth = 200;
  CollisionBoxHeight = BoundingBoxHeight = 100;
  ZoneSeperator = 0;
}

void TNote::Constructed() {
  TEntity::Constructed();
  // Notes are the map author's; in play they do not exist. The record is
  // still read, so maps with notes load everywhere.
  if (!WorldIsEditor()) Dispose();
}

int TNote::Save(TStream& s) {
  WriteMapText(s, _text);
  return TEntity::Save(s);
}

int TNote::Load(TStream& s) {
  _text = ReadMapText(s);
  return TEntity::Load(s);
}

int TNote::Render() {
  if (!WorldIsEditor()) return 0;
  auto g = CurrentGraphics();
  if (!g) return 0;
  FontRef font = EffectsConsoleFont();
  g->SetColor(0, 0, 0);
  // The frame stands 5 pixels outside the box on each side, hence 10 more in width and height: 210
  // by 110 for the size set in the constructor.
  DrawHollowRect(static_cast<int>(X - 5), static_cast<int>(Y - 5), BoundingBoxWidth + 10, BoundingBoxHeight + 10);
  g->SetColor(255, 255, 255);
  if (font) DrawText("[o]" + WordWrap(_text, BoundingBoxWidth, font.get()) + "[/o]", X, Y, font.get(), 1);
  return 0;
}

// ---- TParallaxOverlay ----

TParallaxOverlay::TParallaxOverlay() {
  Anchored = 1;
  Image = DefaultOverlayImage();
  CollisionBoxWidth = FrameWidth();
  CollisionBoxHeight = FrameHeight();
  ZoneSeperator = 0;
  BlockZombieSpawns = 0;
  ForceRender = 1;
}

int TParallaxOverlay::Save(TStream& s) {
  WriteImageAndAnimation(s, Image, _defaultAnimation);
  s.WriteByte(_destroyOnAnimationEnd);
  s.WriteFloat(_overlayScaleX);
  s.WriteFloat(_overlayScaleY);
  return TEntity::Save(s);
}

int TParallaxOverlay::Load(TStream& s) {
  ReadImageAndAnimation(s, Image, _defaultAnimation, DefaultOverlayImage());
  _destroyOnAnimationEnd = s.ReadByte();
  _overlayScaleX = s.ReadFloat();
  _overlayScaleY = s.ReadFloat();
  TEntity::Load(s);
  // The constructor measured the default image, but the record may name another, so the collision
  // box is measured again. When the image could not be loaded, the box stays as the base Load left
  // it.
  if (Image) {
    CollisionBoxWidth = FrameWidth();
    CollisionBoxHeight = FrameHeight();
  }
  return 0;
}

int TParallaxOverlay::Update() {
  auto self = weak_from_this().lock();
  // Unlike TDecal there is no played flag: whenever the running animation's name differs from the
  // default's, the default is started again. An overlay with no animation stays in this branch and
  // so is not disposed of by the flag below.
  if (!Animation || (_defaultAnimation && _defaultAnimation->Name != Animation->Name)) {
    PlayAnimation(_defaultAnimation, 0);
  } else if (_destroyOnAnimationEnd == 1 && Animation->Finished == 1) {
    Dispose();
    return 0;
  }
  return TEntity::Update();
}

int TParallaxOverlay::Render() {
  auto g = CurrentGraphics();
  if (!Image || !g) return 0;
  TEffectDraw draw(*g, *this);
  ::SetBlend(BlendMode);
  // The viewport is saved here and put back after the tiling, because it is narrowed to the
  // overlay's box on the screen to clip the tiles.
  int vx, vy, vw, vh;
  ::GetViewport(vx, vy, vw, vh);
  const float camX = WorldRenderX(), camY = WorldRenderY();
  ::SetViewport(static_cast<int>(X - camX), static_cast<int>(Y - camY), BoundingBoxWidth + 1, BoundingBoxHeight + 1);
  // The tiling lies at -camera x factor on the screen whatever origin the
  // world is drawn with: factor 0 stands still, 1 scrolls with the world.
  float ox, oy;
  ::GetOrigin(ox, oy);
  // The origin is subtracted because drawing adds it again. With the camera at 200, factor 0.5 and
  // origin 10, the offset passed is -110, which lands at -100 on the screen.
  TileImage(Image.get(), -camX * _overlayScaleX - ox, -camY * _overlayScaleY - oy, Frame);
  ::SetViewport(vx, vy, vw, vh);
  ::SetBlend(ALPHABLEND);
  return 0;
}

// ---- TMovingDecal ----

void TMovingDecal::Constructed() {
  // Listing happens here and not in the constructor because shared_from_this needs an owning
  // pointer to exist already.
  TEntity::Constructed();
  auto& list = MovingList();
  while (list.size() > static_cast<size_t>(MAXIMUM_DECALS)) list.front()->Dispose();
  // The trim above runs before this insertion, so the list can hold one more than MAXIMUM_DECALS
  // afterwards. The iterator is kept so that Dispose can erase the entry without a search.
  _listIt = list.insert(list.end(), std::static_pointer_cast<TMovingDecal>(shared_from_this()));
  _listed = true;
}

int TMovingDecal::Update() {
  auto self = weak_from_this().lock();
  Drift(*this);
  return 0;
}

int TMovingDecal::Render() { return DrawPlain(*this); }

int TMovingDecal::Dispose() {
  // Erasing the list entry may drop the last other reference, so one is held until the base
  // Dispose has run.
  auto self = weak_from_this().lock();
  // The flag makes a repeated Dispose harmless to the list, since _listIt is no longer valid after
  // the erase. It also covers a decal that was never listed.
  if (_listed) {
    _listed = false;
    MovingList().erase(_listIt);
  }
  return TEntity::Dispose();
}

ObjectRef TMovingDecal::CollidingObject() { return EffectsSolidAt(*this, X, Y, 1); }

// ---- TBulletDecal ----

void TBulletDecal::Constructed() {
  TEntity::Constructed();
  size_t count = 0;
  // Bullet decals have no list of their own, so each new one counts them through the whole
  // EntityList.
  EntityList.ForEach([&](const EntityRef& e) { count += e->IsA<TBulletDecal>() ? 1 : 0; });
  while (count > static_cast<size_t>(MAXIMUM_BULLET_DECALS)) {
    // Find supplies the first match, so which decal goes depends on the order of EntityList. The
    // count is lowered by hand instead of counting again.
    EntityRef oldest = EntityList.Find([](const TEntity& e) { return e.IsA<TBulletDecal>(); });
    if (!oldest) break;
    oldest->Dispose();
    --count;
  }
}

int TBulletDecal::Render() { return DrawPlain(*this); }
