// How a player looks on a client: head and legs animations, the spawn
// effect, shadow, muzzle flash, worn items, grenade preview, flashlight and
// the name bubble with the icons of what the player carries.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "game/Buff.h"
#include "game/Item.h"
#include "game/Player.h"
#include "game/Projectile.h"
#include "core/BitmapFont.h"
#include "core/Engine.h"
#include "core/GraphicsSetup.h"
#include "net/NetHost.h"
#include "net/NetworkClient.h"
#include "net/Profile.h"
#include "platform/Clock.h"
#include "platform/Graphics.h"
#include "game/GameState.h"
#include "world/Camera.h"
#include "world/EntityList.h"
#include "world/MapFunctions.h"

// ---- animations ----

namespace {

// Plays a fresh copy on one body part unless an important one is still
// running or the same animation already plays.
int PlayPart(AnimationRef& current, int32_t& important, int32_t& frame, const AnimationRef& animation, int lock,
             float speedModifier) {
  // The lock holds even against a null animation, so nothing can cut an important one short. Once
  // it has Finished it blocks no longer, though its flag stays set.
  if (current && important && !current->Finished) return 0;
  if (!animation) {
    // The frame number is left alone here, so the body part keeps drawing the frame it last
    // showed.
    current = nullptr;
    important = 0;
    return 0;
  }
  // Names are compared because current is a clone and never the same object as the shared
  // animation. A finished animation of the same name is not started again either; that takes
  // RestartPart.
  if (current && current->Name == animation->Name) return 0;
  // The delay and the running position change per player, so they must not be written to the
  // animation passed in, which others may share.
  AnimationRef copy = animation->Clone();
  // A factor of 1.25 turns a delay of 100 into 80. The test for a positive factor also keeps the
  // division away from zero.
  if (speedModifier > 0 && speedModifier != 1.0f)
    copy->FrameDelay = static_cast<int>(float(copy->FrameDelay) / speedModifier);
  copy->Restart();
  current = copy;
  important = lock ? 1 : 0;
  // The frame is set at once, so a draw before the next update does not show a frame of the
  // previous animation.
  frame = copy->StartFrame;
  return 1;
}

// Obeys the same lock as PlayPart: an important animation still running survives the call. The
// result is 0 either way, so callers cannot tell whether it stopped.
int StopPart(AnimationRef& current, int32_t& important) {
  if (current && important && !current->Finished) return 0;
  current = nullptr;
  important = 0;
  return 0;
}

// Rewinds an ordinary animation at any moment but an important one only after it has finished. The
// frame is copied back because drawing reads that number, not the animation.
int RestartPart(const AnimationRef& current, int32_t important, int32_t& frame) {
  if (!current) return 0;
  if (!important || current->Finished) {
    current->Restart();
    frame = current->Frame;
  }
  return 0;
}

}  // namespace

int TPlayer::PlayHeadAnimation(const AnimationRef& animation, int important) {
  return PlayPart(_headAnimation, _headAnimationImportant, _headFrame, animation, important, 1.0f);
}

// The rank's speed factor goes into the clone's delay when the animation starts, so a later change
// of rank shows only when another animation is played.
int TPlayer::PlayLegsAnimation(const AnimationRef& animation, int important) {
  return PlayPart(_legsAnimation, _legsAnimationImportant, _legsFrame, animation, important, RankSpeedModifier());
}

int TPlayer::StopHeadAnimation() { return StopPart(_headAnimation, _headAnimationImportant); }
int TPlayer::StopLegsAnimation() { return StopPart(_legsAnimation, _legsAnimationImportant); }
int TPlayer::RestartHeadAnimation() { return RestartPart(_headAnimation, _headAnimationImportant, _headFrame); }
int TPlayer::RestartLegsAnimation() { return RestartPart(_legsAnimation, _legsAnimationImportant, _legsFrame); }

// ---- drawing ----

namespace {

// Puts the shared drawing state back to neutral on entry and on every way out, early returns
// included. It keeps a reference, so the graphics object must outlive it; callers declare their
// GraphicsRef first for that reason.
class TNeutralDraw {
 public:
  explicit TNeutralDraw(TGraphics& g) : _g(g) { Reset(); }
  ~TNeutralDraw() { Reset(); }
  void Reset() {
    ::SetBlend(3);
    _g.SetColor(255, 255, 255);
    ::SetAlpha(1);
    _g.SetRotation(0);
    _g.SetScale(1, 1);
  }

 private:
  TGraphics& _g;
};

// Without the animation the result is -1, which a spawn frame of 0 already exceeds, so the player
// counts as spawned and is drawn normally.
int SpawnEndFrame() {
  const AnimationRef& begin = PlayerMedia().SpawnBegin;
  return begin ? begin->EndFrame : -1;
}

}  // namespace

bool TPlayer::IsSpawning() const { return _spawnFrame < SpawnEndFrame(); }

void TPlayer::DrawWornItems(int facing) {
  const std::shared_ptr<TProfile> profile = OwnerProfile();
  // Client 6 gets body set 2. A negative id is raised to 0 first, since the remainder of a
  // negative number would be negative.
  const int index = std::max(_clientID, 0) % BODY_SET_COUNT;
  for (int slot = 0; slot < TProfile::LOADOUT_SLOTS; ++slot) {
    EquippedItemRef equipped =
        profile && size_t(slot) < profile->Items.size() ? profile->Items[size_t(slot)] : nullptr;
    // An equipped object that is not a TItem gives null here and falls through to the slot's
    // default, just like an empty slot.
    ItemRef item = equipped ? ObjectCast<TItem>(equipped->Item) : nullptr;
    int r = 255, g = 255, b = 255;
    if (item) {
      // An equipped item takes its tint from the equipped entry, while a default one takes it from
      // the item itself. Both are asked with the same body set index.
      equipped->GetTintForIndex(index, r, g, b);
    } else {
      item = TItem::GetDefaultItem(slot, index);
      if (item) item->GetTintForIndex(index, r, g, b);
    }
    if (item && item->Settings_Render_Overlay == 1) item->DrawPlayerOverlay(X, Y, facing, r, g, b);
  }
}

// Draws from back to front: lower spawn effect, shadow, legs, muzzle flash, head, worn items,
// upper spawn effect. Changing the order changes what covers what; the flash, for one, must lie
// over the legs but under the head.
int TPlayer::Render() {
  GraphicsRef g = CurrentGraphics();
  if (!g) return 0;
  TNeutralDraw neutral(*g);
  const TPlayerMedia& m = PlayerMedia();
  const bool spawning = IsSpawning();
  // The direction indexes tables of eight entries, so a value out of range is clamped before any
  // lookup.
  const int facing = std::clamp(_direction, 0, 7);
  if (spawning && m.SpawnBottom) DrawImage(m.SpawnBottom.get(), _spawnX, _spawnY, _spawnFrame);
  // While the effect runs, the body stays hidden for spawn frames 0 to 3 and appears from frame 4.
  if (!spawning || _spawnFrame >= 4) {
    float sx = X, sy = Y, scale = 1.0f;
    if (_jumping == 1) {
      // The shadow waits at the landing spot and grows as the jump goes on.
      sx = _jumpEndX;
      sy = _jumpEndY;
      // At a _jumpDelta of 0.5 the scale is 0.3 + 0.5 * 0.7 = 0.65, which makes the oval below 10
      // by 7 pixels instead of 16 by 11.
      scale = JUMP_SHADOW_SCALE + _jumpDelta * (1.0f - JUMP_SHADOW_SCALE);
    }
    const int w = static_cast<int>(16 * scale), h = static_cast<int>(11 * scale);
    g->SetColor(0, 0, 0);
    ::SetAlpha(0.2f);
    g->DrawOval(sx + 31 - float(w / 2), sy + 53 - float(h / 2), float(w), float(h));
    neutral.Reset();
    if (_legsImage) DrawImage(_legsImage.get(), X, Y, _legsFrame);
    const int now = MilliSecs();
    if (_muzzleFlashTimer > now && _activeWeapon && _activeWeapon->Muzzle_Flash_Image) {
      const float left = float(_muzzleFlashTimer - now);
      // The timer holds the end time, so the flash grows as it runs out: with 25 of 100 ms left it
      // is at 0.75 of its size. A duration of 0 gives full size instead of a division by zero.
      const float f = _muzzleFlashDuration > 0 ? 1.0f - left / float(_muzzleFlashDuration) : 1.0f;
      g->SetRotation(float(DirectionAngles[facing]) - 180.0f);
      g->SetScale(f * _muzzleFlashScale, f * _muzzleFlashScale);
      DrawImage(_activeWeapon->Muzzle_Flash_Image.get(), X + _activeWeapon->Settings_Muzzle_Offset_X[facing],
                Y + _activeWeapon->Settings_Muzzle_Offset_Y[facing]);
      neutral.Reset();
    }
    if (_headImage) DrawImage(_headImage.get(), X, Y, _headFrame);
    DrawWornItems(facing);
    neutral.Reset();
  }
  if (spawning && m.SpawnTop) DrawImage(m.SpawnTop.get(), _spawnX, _spawnY, _spawnFrame);
  const WeaponRef& grenade = _weaponSlots[WEAPON_SLOT_COUNT - 1];
  if (grenade && _placingGrenade == 1 && _activeWeaponSlot == WEAPON_SLOT_COUNT - 1) {
    const float angle = float(DirectionAngles[facing]) + 180.0f;
    // This draw call also updates game state: the preview's result is stored as the placeable flag
    // for the current position and facing.
    _grenadeWeaponPlaceable = DrawPreview(grenade, X, Y, facing, angle, LayerIndex, _clientID);
    neutral.Reset();
  } else {
    // Switching to another slot or losing the grenade cancels the placing mode, at the next drawn
    // frame.
    _placingGrenade = 0;
  }
  if (GameEngine && GameEngine->Config().Game_DrawDebug == 1) {
    g->SetColor(255, 0, 0);
    ::SetAlpha(0.5f);
    DrawHollowRect(static_cast<int>(X + FrameWidth() / 2 - 160), static_cast<int>(Y + FrameHeight() / 2 - 120), 320,
                   240);
  }
  return 0;
}

int TPlayer::RenderLighting() {
  GraphicsRef g = CurrentGraphics();
  const ImageRef& light = PlayerMedia().Flashlight;
  if (!g || !light) return 0;
  TNeutralDraw neutral(*g);
  ::SetBlend(4);
  g->SetRotation(float(DirectionAngles[std::clamp(_direction, 0, 7)]));
  // The light is placed at the middle of the collision box, not of the image, and turns with the
  // facing.
  DrawImage(light.get(), X + CollisionBoxX + CollisionBoxWidth / 2.0f, Y + CollisionBoxY + CollisionBoxHeight / 2.0f);
  return 0;
}

// The first match wins: typing, reading, reloading, a recent chat line, then the plain name.
std::string TPlayer::BubbleText(int now) const {
  if (_typingMessage) return " ... Typing ... ";
  if (_readingMessageBox) return " ... Reading ... ";
  if (_reloadingState) return " ... Reloading ... ";
  // The result is parsed as markup, so brackets in an account name must be escaped to print as
  // text.
  const std::string name = EscapeBBCode(OwnerName());
  if (!_lastMessageText.empty() && now - _lastMessageTimer < MESSAGE_SHOW_DURATION) {
    // The chat escaped what the player typed and coloured the names in it:
    // escaping again would print that colour markup as text.
    const std::string& text = _lastMessageText;
    if (_lastMessageAction == 1) return "[o][c=255,255,255]* " + name + " " + text + " *[/c][/o]";
    return "[o][c=255,255,255]" + name + "[/c][/o] : " + text;
  }
  return "[o][c=255,255,255]" + name + "[/c][/o]";
}

namespace {

// A player's name bubble where it would be drawn, before any lift.
struct TNameTag {
  std::string text;
  // cx stays at the player's middle even when left and top are pushed into the view, so the arrow
  // can still aim at the avatar.
  float cx = 0, left = 0, top = 0;
  int tw = 0, th = 0;
  std::vector<std::pair<ImageRef, int>> icons;
};

TBitmapFont* NameTagFont() { return GameEngine && GameEngine->_hudFont ? GameEngine->_hudFont.get() : nullptr; }

}  // namespace

void KeepTagInView(float& left, float& top, int tw, int th) {
  // The frame reaches 4 pixels around the text; one more keeps it off the edge.
  constexpr float MARGIN = 5;
  const float right = float(GraphicsWidth()) - MARGIN - float(tw);
  const float bottom = float(GraphicsHeight()) - MARGIN - float(th);
  // The lower bound is applied last, so a box wider than the view keeps its left edge visible. In
  // a view 800 wide, a box of 100 at 750 moves to 695.
  left = std::max(MARGIN, std::min(left, right));
  top = std::max(MARGIN, std::min(top, bottom));
}

namespace {

// Both the layout pass and RenderHUD measure through this function, so the lift is worked out for
// the same box that is later drawn.
TNameTag NameTagOf(const TPlayer& p, TBitmapFont& font, int now) {
  TNameTag tag;
  tag.text = p.BubbleText(now);
  if (p.IsLocalPlayer())
    if (TGameState* game = CurrentGameState(); game && !game->_interactableText.empty()) tag.text = game->_interactableText;
  tag.text = WordWrap(tag.text, 200, &font);
  tag.tw = TextWidth(tag.text, &font, 1);
  tag.th = TextHeight(tag.text, &font, 1);
  // These factors turn game pixels into drawing pixels: a game width of 640 on a view of 1280
  // gives 2. The floor of 1 avoids dividing by zero.
  const float gw = float(std::max(1, GraphicsConfig().GameWidth)), gh = float(std::max(1, GraphicsConfig().GameHeight));
  const float fx = float(GraphicsWidth()) / gw, fy = float(GraphicsHeight()) / gh;
  const float headW = p._headImage ? float(p._headImage->Width) : 0.0f;
  tag.cx = (p.X + headW / 2 - GetCameraRenderX()) * fx;
  float cy = (p.Y - GetCameraRenderY()) * fy;
  tag.icons = CarriedIcons(p);
  if (auto buff = ObjectCast<TBuff>(p._buff))
    if (ImageRef strip = BuffIconStrip()) tag.icons.emplace_back(strip, buff->ItemFrame);
  // Icons need room under the bubble: a text 12 high moves up by 16, or 21 with a buff. Without
  // icons it moves down by 5.
  if (!tag.icons.empty()) cy -= float(tag.th + 4) + (p._buff ? 5.0f : 0.0f);
  else cy += float(17 - tag.th);
  tag.left = tag.cx - tag.tw / 2.0f;
  tag.top = cy - tag.th / 2.0f;
  KeepTagInView(tag.left, tag.top, tag.tw, tag.th);
  return tag;
}

}  // namespace

void LayOutNameTags() {
  TBitmapFont* font = NameTagFont();
  std::unordered_set<const TEntity*> drawn;
  for (const EntityRef& e : RenderEntityList.Items())
    if (e && !e->Disposed) drawn.insert(e.get());
  const TPlayerMedia& m = PlayerMedia();
  const float arrowH = m.BubbleArrow ? float(m.BubbleArrow->Height) : 0.0f;
  struct TArea {
    float x0, y0, x1, y1;
  };
  std::vector<TArea> placed;
  const int now = MilliSecs();
  for (const PlayerRef& p : PlayerList()) {
    if (!p) continue;
    // Cleared before the skip below, so a player who is not drawn keeps no lift from an earlier
    // frame.
    p->_tagLift = 0;
    if (!font || p->Disposed || !drawn.count(p.get())) continue;
    const TNameTag tag = NameTagOf(*p, *font, now);
    // The frame 4 pixels around the text and the arrow under it, with a pixel between bubbles.
    TArea a{tag.left - 5, tag.top - 5, tag.left + tag.tw + 5, std::max(tag.top + tag.th + 5, tag.top + tag.th + 6 + arrowH)};
    // Each pass clears one bubble for good, since the area only moves up. One pass per placed
    // bubble is therefore enough, and the guard bounds the loop.
    for (size_t guard = 0; guard <= placed.size(); ++guard) {
      const TArea* hit = nullptr;
      for (const TArea& q : placed)
        if (a.x0 < q.x1 && q.x0 < a.x1 && a.y0 < q.y1 && q.y0 < a.y1) hit = &q;
      if (!hit) break;
      // An area from 100 to 140 that hits one starting at 110 rises by 30 to 70..110. Touching
      // edges do not count as overlap, so that bubble is not hit again.
      const float up = a.y1 - hit->y0;
      a.y0 -= up, a.y1 -= up;
      p->_tagLift += up;
    }
    // Stored after lifting, so later players are tested against the final place.
    placed.push_back(a);
  }
}

int TPlayer::RenderHUD() {
  GraphicsRef g = CurrentGraphics();
  if (!g) return 0;
  TBitmapFont* font = NameTagFont();
  if (!font) return 0;
  TNeutralDraw neutral(*g);
  const TPlayerMedia& m = PlayerMedia();
  const int now = MilliSecs();
  const TNameTag tag = NameTagOf(*this, *font, now);
  const std::string& text = tag.text;
  const int tw = tag.tw, th = tag.th;
  float left = tag.left, top = tag.top - _tagLift;
  // A lift out of the top of the view goes no further than its edge.
  KeepTagInView(left, top, tag.tw, tag.th);
  // Near the edge of the view the box moves but the player does not; the clamp keeps the arrow
  // attached to the box.
  const float cx = std::clamp(tag.cx, left, left + float(tag.tw));
  const float camX = GetCameraRenderX(), camY = GetCameraRenderY();
  const float headW = _headImage ? float(_headImage->Width) : 0.0f;
  const std::vector<std::pair<ImageRef, int>>& icons = tag.icons;

  if (m.BubbleBorders)
    DrawBorderImage(m.BubbleBorders.get(), static_cast<int>(left - 4), static_cast<int>(top - 4), tw + 8, th + 8);
  if (m.BubbleArrow) DrawImage(m.BubbleArrow.get(), cx - m.BubbleArrow->Width / 2.0f, top + th + 6);
  g->SetColor(128, 128, 128);
  DrawText(text, left, top, font, 1);
  neutral.Reset();

  if (icons.empty()) return 0;
  int w = 0, h = 0;
  for (const auto& [image, frame] : icons)
    if (image) {
      w += image->Width;
      h = std::max(h, image->Height);
    }
  const int period = now % 300;
  const float p = float(period) / 300.0f;
  // The icons pulse over 600 ms, growing from 0.75 to 1 and then shrinking back. At 450 ms the
  // second half is halfway through, so the scale is 0.875.
  const float scale = ((now / 300) % 2 == 1) ? 1.0f - 0.25f * p : 0.75f + 0.25f * p;
  float x = X - camX + headW / 2 - w / 2.0f;
  const float y = Y - camY + 20 - h / 2.0f;
  g->SetScale(scale, scale);
  for (const auto& [image, frame] : icons) {
    if (!image) continue;
    // The offset centres the shrunken icon in its own place: 20 pixels wide at 0.75 leaves 2.5 on
    // each side.
    DrawImage(image.get(), x + image->Width * (1 - scale) / 2, y + 3 + (h - image->Height * scale) / 2, frame);
    // Advances by the unscaled width, matching the sum above, so the row stays still while the
    // icons pulse.
    x += image->Width;
  }
  return 0;
}
