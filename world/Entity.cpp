/*
 * Implements the base behaviour of world objects: list membership, movement, animation, drawing,
 * sound volume and explosion damage. An entity enters EntityList in its constructor, is adopted by
 * the lists in Constructed, and leaves them in Dispose. PlayAnimation and MoveTo only record what
 * is wanted; Update then advances it tick by tick and leaves the current picture in Frame, which
 * Render draws. Screen tests, sound and damage take the camera, players and settings from the
 * world host functions.
 */
#include "world/Entity.h"

#include <algorithm>
#include <cmath>

#include "core/GraphicsSetup.h"
#include "core/Utils.h"
#include "platform/Clock.h"
#include "platform/Graphics.h"
#include "platform/Text.h"
#include "world/WorldHost.h"

// The strings are independent of the C++ identifiers, so renaming a member leaves its registered
// name as it was, and lookups by string keep working. Fields without Meta calls, such as MoveSpeed
// or UniqueID, are registered by name alone.
RF_REGISTER(TEntity) {
  t.Field("HasNormalMap", &TEntity::HasNormalMap);
  t.Field("InProjectileTargetList", &TEntity::InProjectileTargetList);
  t.Field("PathBlocker", &TEntity::PathBlocker);
  t.Field("RequirePreRender", &TEntity::RequirePreRender);
  t.Field("ForceRender", &TEntity::ForceRender);
  t.Field("RenderOnAllLayers", &TEntity::RenderOnAllLayers);
  t.Field("RenderingLayerIndex", &TEntity::RenderingLayerIndex);
  t.Field("Name", &TEntity::Name).Meta("name", "Name").Meta("mode", "string");
  t.Field("Event", &TEntity::Event).Meta("name", "Event").Meta("mode", "string");
  t.Field("DynamicGroup", &TEntity::DynamicGroup).Meta("name", "Dynamic+Group").Meta("mode", "string");
  t.Field("ExceptDynamicGroups", &TEntity::ExceptDynamicGroups)
      .Meta("name", "Except+Dynamic+Groups")
      .Meta("mode", "string");
  t.Field("IsSolid", &TEntity::IsSolid).Meta("name", "Solid").Meta("mode", "combo").Meta("items", "False,True");
  t.Field("Enabled", &TEntity::Enabled).Meta("name", "Enabled").Meta("mode", "combo").Meta("items", "False,True");
  t.Field("Visible", &TEntity::Visible).Meta("name", "Visible").Meta("mode", "combo").Meta("items", "False,True");
  t.Field("X", &TEntity::X).Meta("name", "X").Meta("mode", "float");
  t.Field("Y", &TEntity::Y).Meta("name", "Y").Meta("mode", "float");
  t.Field("Z", &TEntity::Z).Meta("name", "Z").Meta("mode", "float");
  t.Field("DepthBias", &TEntity::DepthBias).Meta("name", "DepthBias").Meta("mode", "float");
  t.Field("LayerIndex", &TEntity::LayerIndex).Meta("name", "Layer+Index").Meta("mode", "int");
  t.Field("ScaleX", &TEntity::ScaleX).Meta("name", "Scale+X").Meta("mode", "float");
  t.Field("ScaleY", &TEntity::ScaleY).Meta("name", "Scale+Y").Meta("mode", "float");
  t.Field("Angle", &TEntity::Angle).Meta("name", "Angle").Meta("mode", "float");
  t.Field("Red", &TEntity::Red).Meta("name", "Red").Meta("mode", "int");
  t.Field("Green", &TEntity::Green).Meta("name", "Green").Meta("mode", "int");
  t.Field("Blue", &TEntity::Blue).Meta("name", "Blue").Meta("mode", "int");
  t.Field("Alpha", &TEntity::Alpha).Meta("name", "Alpha").Meta("mode", "float");
  t.Field("BlendMode", &TEntity::BlendMode);
  t.Field("NormalImage", &TEntity::NormalImage);
  t.Field("Image", &TEntity::Image)
      .Meta("name", "Image")
      .Meta("mode", "image")
      .Meta("filter", "Image+Files:ini;All Files:*");
  t.Field("Frame", &TEntity::Frame).Meta("name", "Frame").Meta("mode", "int");
  t.Field("ZoneSeperator", &TEntity::ZoneSeperator);
  t.Field("BlockZombieSpawns", &TEntity::BlockZombieSpawns);
  t.Field("BlockFodderSpawns", &TEntity::BlockFodderSpawns);
  t.Field("Parent", &TEntity::Parent);
  t.Field("Collision", &TEntity::Collision);
  // The editor shows the integer box fields with the "float" mode.
  t.Field("CollisionBoxX", &TEntity::CollisionBoxX).Meta("name", "Collision+Box+X").Meta("mode", "float");
  t.Field("CollisionBoxY", &TEntity::CollisionBoxY).Meta("name", "Collision+Box+Y").Meta("mode", "float");
  t.Field("CollisionBoxWidth", &TEntity::CollisionBoxWidth)
      .Meta("name", "Collision+Box+Width")
      .Meta("mode", "float");
  t.Field("CollisionBoxHeight", &TEntity::CollisionBoxHeight)
      .Meta("name", "Collision+Box+Height")
      .Meta("mode", "float");
  t.Field("BoundingBoxX", &TEntity::BoundingBoxX);
  t.Field("BoundingBoxY", &TEntity::BoundingBoxY);
  t.Field("BoundingBoxWidth", &TEntity::BoundingBoxWidth);
  t.Field("BoundingBoxHeight", &TEntity::BoundingBoxHeight);
  t.Field("IsMoving", &TEntity::IsMoving);
  t.Field("MoveSpeed", &TEntity::MoveSpeed);
  t.Field("MoveTargetX", &TEntity::MoveTargetX);
  t.Field("MoveTargetY", &TEntity::MoveTargetY);
  t.Field("Animation", &TEntity::Animation);
  t.Field("AnimationImportant", &TEntity::AnimationImportant);
  t.Field("UniqueID", &TEntity::UniqueID);
  t.Field("_objectiveFlash", &TEntity::_objectiveFlash);
  t.Field("_objectiveFlashDurationTimer", &TEntity::_objectiveFlashDurationTimer);
  t.Field("_objectiveFlashDuration", &TEntity::_objectiveFlashDuration);
  t.Field("_objectiveFlashTimer", &TEntity::_objectiveFlashTimer);
  t.Field("_aoeWeaponLastFrame", &TEntity::_aoeWeaponLastFrame);
  t.Field("_aoeWeaponLastFrameCounter", &TEntity::_aoeWeaponLastFrameCounter);
  t.Field("DoNotUpdateBase", &TEntity::DoNotUpdateBase);
  t.Field("_currentPathIndex", &TEntity::_currentPathIndex);
  t.Field("_currentPathSpeed", &TEntity::_currentPathSpeed);
  t.Field("_pathTarget", &TEntity::_pathTarget);
  t.Field("_targetPositionX", &TEntity::_targetPositionX);
  t.Field("_targetPositionY", &TEntity::_targetPositionY);
  t.Field("_lastMoveRequest", &TEntity::_lastMoveRequest);
  t.Field("_moveVectorX", &TEntity::_moveVectorX);
  t.Field("_moveVectorY", &TEntity::_moveVectorY);
  t.Field("_moveVelocity", &TEntity::_moveVelocity);
  t.Field("_disposeOnNoPath", &TEntity::_disposeOnNoPath);
  t.Field("DoNotUpdatePaths", &TEntity::DoNotUpdatePaths);
  t.Field("_pathRegenFailedTimer", &TEntity::_pathRegenFailedTimer);
  t.Field("Disposed", &TEntity::Disposed);

  t.Method("OnScreen", &TEntity::OnScreen);
  t.Method("PlayAnimation", &TEntity::PlayAnimation);
  t.Method("StopAnimation", &TEntity::StopAnimation);
  t.Method("RestartAnimation", &TEntity::RestartAnimation);
  t.Method("PreRender", &TEntity::PreRender);
  t.Method("Render", &TEntity::Render);
  t.Method("RenderNormalMap", &TEntity::RenderNormalMap);
  t.Method("RenderHUD", &TEntity::RenderHUD);
  t.Method("DrawEventLines", &TEntity::DrawEventLines);
  t.Method("SnapshotSent", &TEntity::SnapshotSent);
  t.Method("GenerateLighting", &TEntity::GenerateLighting);
  t.Method("RenderLighting", &TEntity::RenderLighting);
  t.Method("Update", &TEntity::Update);
  t.Method("FlashObjective", &TEntity::FlashObjective);
  t.Method("MoveToWithCollision", &TEntity::MoveToWithCollision);
  t.Method("PostLoad", &TEntity::PostLoad);
  t.Method("RectCollide", &TEntity::RectCollide);
  t.Method("CanMoveTo", &TEntity::CanMoveTo);
  t.Method("MoveTo", &TEntity::MoveTo);
  t.Method("CanMoveToRelative", &TEntity::CanMoveToRelative);
  t.Method("MoveToRelative", &TEntity::MoveToRelative);
  t.Method("Dispose", &TEntity::Dispose);
  t.Method("OnTriggered", &TEntity::OnTriggered);
  t.Method("GenerateDynamicID", &TEntity::GenerateDynamicID);
  t.Method("WorkOutSoundVolume", &TEntity::WorkOutSoundVolume);
}

namespace {
// The order matters: the destructor pairs entry i here with _listSlot[i], so the array and the
// slots have to be changed together.
TEntityList* const AllLists[3] = {&EntityList, &ProjectileTargetList, &RenderEntityList};
}

// Only the raw pointer can be listed at this point, because no shared pointer owns the object
// while its constructor runs. Constructed completes the step through Adopt.
TEntity::TEntity() {
  const int now = MilliSecs();
  _objectiveFlashDurationTimer = now;
  _objectiveFlashTimer = now;
  _lastMoveRequest = now;
  EntityList.Add(this);
}

TEntity::~TEntity() {
  // Only an entity the lists never owned (made without NewObject, or whose
  // constructor threw) can still be listed here.
  for (int i = 0; i < 3; ++i) {
    // A slot of 0 or more marks the entity as still listed. Leaving it there would keep a dangling
    // pointer in the list.
    if (_listSlot[i] >= 0) AllLists[i]->Remove(this);
  }
}

void TEntity::Constructed() {
  for (TEntityList* list : AllLists) list->Adopt(this);
}

// Without an image both sizes are 0, so centre calculations built on them fall back to the plain
// X, Y position.
int TEntity::FrameWidth() const { return Image ? Image->Width : 0; }
int TEntity::FrameHeight() const { return Image ? Image->Height : 0; }

int TEntity::DetermineDirection(int current, float vx, float vy, int eight) {
  // Components under 0.1 count as zero, so a slight sideways drift does not select a diagonal:
  // (0.05, -1) becomes (0, -1) and gives 0 in the eight-way case.
  if (std::fabs(vx) < 0.1f) vx = 0;
  if (std::fabs(vy) < 0.1f) vy = 0;
  if (eight == 1) {
    // The diagonals are tested first, so each single-axis test below can rely on the other
    // component being zero. With both zero the current direction is kept, and an entity that stops
    // goes on facing the same way.
    if (vx > 0 && vy > 0) return 4;
    if (vx > 0 && vy < 0) return 1;
    if (vx < 0 && vy > 0) return 5;
    if (vx < 0 && vy < 0) return 2;
    if (vx < 0) return 7;
    if (vx > 0) return 6;
    if (vy > 0) return 3;
    if (vy < 0) return 0;
    return current;
  }
  // Adding 180 moves the range of atan2 to 0 to 360. For (0, 1) the angle is 90 + 180 = 270, and
  // (270 - 45) / 90 is 2 in integer division, which gives direction 3.
  const int a = static_cast<int>(std::atan2(vy, vx) * 180.0 / M_PI + 180.0);
  const int q = (a - 45) / 90;
  if (q <= 0) return 0;
  if (q == 1) return 6;
  if (q == 2) return 3;
  return 7;
}

namespace {
// A player's screen: the game resolution centred on its image.
bool OverlapsPlayerScreen(const TEntity& player, int x, int y, int w, int h, float margin) {
  const int gw = WorldGameWidth(), gh = WorldGameHeight();
  // For a player at X 1000 with a 64 pixel wide frame and a game width of 800, left is 1000 + 32 -
  // 400 = 632. A margin of 50 moves it to 582 and widens the screen to 900, so the margin counts
  // on both sides.
  const int left = static_cast<int>(player.X + player.FrameWidth() / 2 - gw / 2);
  const int top = static_cast<int>(player.Y + player.FrameHeight() / 2 - gh / 2);
  const int m = static_cast<int>(margin);
  return RectsOverlap(x, y, w, h, left - m, top - m, gw + 2 * m, gh + 2 * m) != 0;
}

std::vector<EntityRef> LivePlayers() {
  return WorldHost().Players();
}

// The entity's rectangle for screen tests: its image frame, else its
// collision box.
void ScreenRect(const TEntity& e, int& x, int& y, int& w, int& h) {
  if (e.Image) {
    x = static_cast<int>(e.X);
    y = static_cast<int>(e.Y);
    w = e.FrameWidth();
    h = e.FrameHeight();
  } else {
    x = static_cast<int>(e.X + e.CollisionBoxX);
    y = static_cast<int>(e.Y + e.CollisionBoxY);
    w = e.CollisionBoxWidth;
    h = e.CollisionBoxHeight;
  }
}
}  // namespace

int TEntity::RectOnPlayerScreen(float x, float y, float w, float h) {
  for (const EntityRef& p : LivePlayers()) {
    if (p && OverlapsPlayerScreen(*p, static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                                  static_cast<int>(h), 0))
      return 1;
  }
  return 0;
}

int TEntity::OnPlayerScreen(const EntityRef& player, float margin) {
  int x, y, w, h;
  ScreenRect(*this, x, y, w, h);
  // A given player limits the test to that one screen. With null, one overlapping screen among the
  // host's players is enough.
  if (player) return OverlapsPlayerScreen(*player, x, y, w, h, margin) ? 1 : 0;
  for (const EntityRef& p : LivePlayers()) {
    if (p && OverlapsPlayerScreen(*p, x, y, w, h, margin)) return 1;
  }
  return 0;
}

// Tests against this machine's camera, unlike OnPlayerScreen, which works from the positions of
// the players. A positive margin also accepts entities that lie just outside the view.
int TEntity::OnScreen(float margin) {
  int x, y, w, h;
  ScreenRect(*this, x, y, w, h);
  const int m = static_cast<int>(margin);
  return RectsOverlap(x, y, w, h, static_cast<int>(WorldCameraX()) - m, static_cast<int>(WorldCameraY()) - m,
                      WorldScreenWidth() + 2 * m, WorldScreenHeight() + 2 * m);
}

EntityRef TEntity::EntityByName(std::string_view name) {
  return EntityList.Find([&](const TEntity& e) { return EqualsNoCase(e.Name, name); });
}

EntityRef TEntity::EntityByUID(int id) {
  return EntityList.Find([&](const TEntity& e) { return e.UniqueID == id; });
}

int TEntity::PlayAnimation(const AnimationRef& animation, int important) {
  if (!animation) return 0;
  // An important animation holds its place until it has finished, and this refuses even another
  // important one. The result is 0 in every case, so a caller cannot tell from it whether the
  // animation was taken.
  if (AnimationImportant == 1 && (!Animation || !Animation->Finished)) return 0;
  // The same name is left running, which lets callers ask for an animation on every tick without
  // throwing it back to its first frame. RestartAnimation is the way to replay it.
  if (Animation && Animation->Name == animation->Name) return 0;
  // The entity plays its own clone, so advancing it does not disturb other users of the animation
  // passed in. Frame is set at once because a Render may come before the next Update.
  Animation = animation->Clone();
  AnimationImportant = important;
  Animation->Restart();
  Frame = Animation->StartFrame;
  return 0;
}

int TEntity::StopAnimation() {
  // An unfinished important animation cannot be stopped, matching the refusal in PlayAnimation.
  // Frame is not touched, so the last picture stays.
  if (AnimationImportant == 1 && Animation && !Animation->Finished) return 0;
  Animation.reset();
  return 0;
}

int TEntity::RestartAnimation() {
  if (Animation && (AnimationImportant != 1 || Animation->Finished)) Animation->Restart();
  return 0;
}

namespace {
// Sets the entity's scale, rotation, alpha and colour for one drawing and
// puts the neutral values back afterwards.
class TDrawTransform {
 public:
  TDrawTransform(TGraphics& g, const TEntity& e) : _g(g) {
    g.SetScale(e.ScaleX, e.ScaleY);
    g.SetRotation(e.Angle);
    ::SetAlpha(e.Alpha);  // through the global alpha of fades
    g.SetColor(e.Red, e.Green, e.Blue);
  }
  ~TDrawTransform() {
    _g.SetScale(1, 1);
    _g.SetRotation(0);
    ::SetAlpha(1);
    _g.SetColor(255, 255, 255);
  }

 private:
  TGraphics& _g;
};
}  // namespace

int TEntity::Render() {
  auto g = CurrentGraphics();
  if (!Image || !g) return 0;
  // Has to be a named local: its destructor restores the neutral state at the end of the function,
  // after the image is drawn. Blending is not part of it, so the mode is set back by hand below.
  TDrawTransform transform(*g, *this);
  ::SetBlend(BlendMode);
  if (WorldIsEditor()) {
    // The editor centres the image on the collision box size instead of putting its corner at X,
    // Y. With a box 32 wide and a frame 64 wide the image starts at X + 16 - 32, that is X - 16.
    DrawImage(Image.get(), X + CollisionBoxWidth / 2 - FrameWidth() / 2, Y + CollisionBoxHeight / 2 - FrameHeight() / 2,
              Frame);
  } else {
    DrawImage(Image.get(), X, Y, Frame);
  }
  ::SetBlend(3);
  return 0;
}

int TEntity::RenderNormalMap() {
  auto g = CurrentGraphics();
  if (!NormalImage || !g) return 0;
  TDrawTransform transform(*g, *this);
  // Uses the same Frame and transform as the colour image, so the two have to agree in frame
  // layout.
  DrawImage(NormalImage.get(), X, Y, Frame);
  return 0;
}

int TEntity::DrawEventLines() {
  auto g = CurrentGraphics();
  if (!g || Event.empty()) return 0;
  g->SetColor(0, 255, 0);
  ::SetAlpha(1);
  g->SetLineWidth(3);
  const float cx = X + FrameWidth() / 2, cy = Y + FrameHeight() / 2;
  // An event is tied to its targets by name alone, ignoring case, so every listed entity bearing
  // that name gets a line, running from frame centre to frame centre.
  EntityList.ForEach([&](const EntityRef& other) {
    if (!EqualsNoCase(other->Name, Event)) return;
    g->DrawLine(cx, cy, other->X + other->FrameWidth() / 2, other->Y + other->FrameHeight() / 2);
  });
  g->SetLineWidth(1);
  return 0;
}

int TEntity::Update() {
  if (Enabled == 0) return 0;
  // Hold on to ourselves: a hook below may dispose this entity.
  auto self = weak_from_this().lock();
  // Paths are advanced on the server only, and before the movement below, which therefore sees any
  // target set during this tick.
  if (WorldIsServer() && DoNotUpdatePaths == 0) UpdatePath();

  if (IsMoving == 1) {
    // Within two steps of the target the entity goes straight there, so it cannot overshoot and
    // swing back and forth. At speed 3 and distance 6 it takes one more step, and from the
    // remaining 3 it moves onto the target.
    if (DistanceBetweenPoints(X, Y, MoveTargetX, MoveTargetY) >= MoveSpeed * 2.0f) {
      float vx, vy;
      VectorToPoint(X, Y, MoveTargetX, MoveTargetY, vx, vy);
      MoveToWithCollision(X + vx * MoveSpeed, Y + vy * MoveSpeed);
      // A tick that takes a step ends here, so the animation, flash and weapon handling below runs
      // only on ticks without one. IsMoving stays 1 even if the step was blocked, and the next
      // tick tries again.
      return 0;
    }
    // Cleared whether or not the last move succeeds: a blocked target ends the walk instead of
    // being retried.
    IsMoving = 0;
    MoveToWithCollision(MoveTargetX, MoveTargetY);
  }

  if (Animation) {
    Animation->Update();
    if (Image) Image->_useAnimationList = 0;
    // A running animation overwrites Frame here, so a frame set by hand lasts only while Animation
    // is null.
    Frame = Animation->Frame;
  }

  const int now = MilliSecs();
  // Compares elapsed time with the duration. When the window is over the flag is forced to 0, so a
  // flash cannot stay lit if it ends in its bright half.
  if (now - _objectiveFlashDurationTimer < _objectiveFlashDuration) {
    if (now - _objectiveFlashTimer > OBJECTIVE_FLASH_INTERVAL) {
      _objectiveFlash = _objectiveFlash ? 0 : 1;
      _objectiveFlashTimer = now;
    }
  } else {
    _objectiveFlash = 0;
  }

  if (_aoeWeaponLastFrame) {
    // Counting from 0, the reference survives two of these ticks and is dropped on the third, when
    // the counter reaches 3. The counter returns to 0 for the next weapon.
    if (++_aoeWeaponLastFrameCounter > 2) {
      _aoeWeaponLastFrameCounter = 0;
      _aoeWeaponLastFrame.reset();
    }
  }
  return 0;
}

// Restarts the whole window, so a repeated call extends a flash already running. The toggle timer
// is left alone and the blinking keeps its rhythm.
int TEntity::FlashObjective(int ms) {
  _objectiveFlashDurationTimer = MilliSecs();
  _objectiveFlashDuration = ms;
  return 0;
}

// Slides along obstacles: the full move is tried first, then x alone, then y alone. From (10, 10)
// towards (13, 14) with a wall on the right, the tries are (13, 14), (13, 10) and (10, 14), and
// the last one succeeds. A result of 1 therefore does not mean that the target was reached.
int TEntity::MoveToWithCollision(float x, float y) {
  if (CanMoveTo(x, y)) {
    X = x;
    Y = y;
    return 1;
  }
  if (CanMoveTo(x, Y)) {
    X = x;
    return 1;
  }
  if (CanMoveTo(X, y)) {
    Y = y;
    return 1;
  }
  return 0;
}

// Compares the two collision boxes only; neither the layers nor the Collision settings of the
// entities are considered.
int TEntity::CollidesWith(const TEntity& other) {
  return RectsOverlap(static_cast<int>(X + CollisionBoxX), static_cast<int>(Y + CollisionBoxY), CollisionBoxWidth,
                      CollisionBoxHeight, static_cast<int>(other.X + other.CollisionBoxX),
                      static_cast<int>(other.Y + other.CollisionBoxY), other.CollisionBoxWidth,
                      other.CollisionBoxHeight);
}

int TEntity::CanMoveTo(float x, float y) {
  // With Collision 0 the entity moves without a query, so MoveToWithCollision always accepts the
  // full move for it.
  if (Collision == 0) return 1;
  return RectCollide(x + CollisionBoxX, y + CollisionBoxY, CollisionBoxWidth, CollisionBoxHeight) ? 0 : 1;
}

// Only stores the order, which Update carries out at speed units per tick. A second call replaces
// the target of a walk in progress.
int TEntity::MoveTo(float x, float y, float speed) {
  IsMoving = 1;
  MoveTargetX = x;
  MoveTargetY = y;
  MoveSpeed = speed;
  return 0;
}

int TEntity::Dispose() {
  // Keeps the object alive through the function. The lists may hold the last references, and
  // without this one the writes after Remove could reach a destroyed object.
  EntityRef self = std::static_pointer_cast<TEntity>(weak_from_this().lock());
  for (TEntityList* list : AllLists) list->Remove(this);
  InProjectileTargetList = 0;
  Disposed = 1;
  return 0;
}

float TEntity::DepthKey() const {
  // The key is the vertical middle of the collision box plus the entity's bias. With Y 100, box Y
  // 40 and height 24 it is 152; an image bias of 50 then adds 50 - 40 = 10, giving 162. An image
  // bias at or above the box's top edge adds nothing.
  float depth = Y + (CollisionBoxY + CollisionBoxHeight / 2) + DepthBias;
  if (Image) depth += static_cast<float>(std::max(Image->DepthBias - CollisionBoxY, 0));
  return depth;
}

// Gives 1 only when a sorts strictly after b. Equal keys give 0 in both directions, and so does
// the smaller key, so the result is not a three-way comparison.
int TEntity::DepthSortCompare(const TEntity& a, const TEntity& b) { return a.DepthKey() > b.DepthKey() ? 1 : 0; }

int TEntity::GenerateDynamicID() {
  // The counter is shared by all entities and moves on with each call, so calling this again gives
  // the entity a new id and EntityByUID no longer finds it under the old one.
  UniqueID = NextDynamicID++;
  return 0;
}

AudioChannelRef TEntity::PlaySound(const SoundRef& sound, float nearDistance, float farDistance) {
  // The result is null on a server, without a sound, or when no channel was obtained, so callers
  // have to test it before use.
  if (WorldIsServer()) return nullptr;
  const float volume = WorkOutSoundVolume(nearDistance, farDistance);
  if (!sound) return nullptr;
  // The global qualifier is needed because the member of the same name hides the platform
  // function. The volume is applied to the channel, not to the shared sound.
  AudioChannelRef channel = ::PlaySound(sound);
  if (channel) channel->SetVolume(volume);
  return channel;
}

float TEntity::WorkOutSoundVolume(float nearDistance, float farDistance) {
  const float cx = X + BoundingBoxWidth / 2, cy = Y + BoundingBoxHeight / 2;
  const float vx = WorldRenderX() + WorldScreenWidth() / 2, vy = WorldRenderY() + WorldScreenHeight() / 2;
  const float d = DistanceBetweenPoints(cx, cy, vx, vy);
  float volume;
  if (d < nearDistance) {
    volume = 1.0f;
  } else if (farDistance <= nearDistance) {
    // No fall-off range: beyond the near distance there is nothing to hear.
    volume = 0.0f;
  } else {
    // Falls in a straight line between the two distances: with near 200 and far 1000, a distance
    // of 600 gives 1 - 400 / 800 = 0.5, which is then multiplied by the effects volume.
    volume = std::clamp(1.0f - (d - nearDistance) / (farDistance - nearDistance), 0.0f, 1.0f);
  }
  const float sfx = WorldSFXVolume();
  const float result = volume * sfx;
  // An undefined distance or setting passes through the clamp unchanged, so it is turned into
  // silence here.
  return std::isfinite(result) ? result : 0.0f;
}

float TEntity::DistanceBetweenEntities(const TEntity& a, const TEntity& b) {
  // Each entity chooses its own centre, so one with an image can be measured against one that has
  // only a collision box.
  auto centre = [](const TEntity& e, float& x, float& y) {
    if (e.Image) {
      x = e.X + e.FrameWidth() / 2;
      y = e.Y + e.FrameHeight() / 2;
    } else {
      x = e.X + e.CollisionBoxX + e.CollisionBoxWidth / 2;
      y = e.Y + e.CollisionBoxY + e.CollisionBoxHeight / 2;
    }
  };
  float ax, ay, bx, by;
  centre(a, ax, ay);
  centre(b, bx, by);
  return DistanceBetweenPoints(ax, ay, bx, by);
}

void TEntity::ApplyExplosionDamage(const TEntity& source, float damage, float radius, const ObjectRef& weapon) {
  if (damage == 0) return;
  TWorldHost& host = WorldHost();
  const bool friendlyFire = WorldFriendlyFire();
  EntityRef ownerAvatar;
  const bool hasOwner = weapon && host.WeaponOwner(weapon, ownerAvatar);
  const float sx = source.X + source.BoundingBoxX + source.BoundingBoxWidth / 2;
  const float sy = source.Y + source.BoundingBoxY + source.BoundingBoxHeight / 2;
  const float reach = radius * 2.0f;
  std::vector<EntityRef> killed;
  ProjectileTargetList.ForEach([&](const EntityRef& s) {
    // Without friendly fire a known owner's blast spares the other players but still hurts the
    // owner. If the weapon has no owner, players are hit like any other target.
    if (!friendlyFire && hasOwner && host.IsPlayer(*s) && s != ownerAvatar) return;
    const float tx = s->X + s->BoundingBoxX + s->BoundingBoxWidth / 2;
    const float ty = s->Y + s->BoundingBoxY + s->BoundingBoxHeight / 2;
    const float d = DistanceBetweenPoints(sx, sy, tx, ty);
    // Written as a negated comparison so that an undefined distance is rejected as well.
    if (!(d <= reach) || s->Enabled == 0 || s->Visible == 0) return;
    // Damage falls off linearly, starting 16 units in. With radius 100 the reach is 200: at
    // distance 0 the target takes 92 percent, at 84 half, and from 184 on nothing, though it is
    // still notified up to 200. A radius of 0 divides to infinity, which the clamp turns into no
    // damage.
    const float f = std::clamp((d + 16.0f) / reach, 0.0f, 1.0f);
    const float amount = damage * (1.0f - f);
    s->HitByExplosionDamage(amount, source.Angle, weapon);
    const std::optional<float> health = host.ZombieHealth(*s);
    if (health && *health - amount <= 0) killed.push_back(s);
  });
  // The host is told once, after the loop, so its reaction to the deaths does not run in the
  // middle of the walk over the target list. Targets for which the host reports no zombie health
  // never get into this list.
  if (!killed.empty()) host.OnZombieExploded(weapon, killed);
}
