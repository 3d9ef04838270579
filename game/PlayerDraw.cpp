// How a player looks on a client: head and legs animations, the spawn
// effect, shadow, muzzle flash, worn items, grenade preview, flashlight and
// the name bubble with the icons of what the player carries.
#include <algorithm>
#include <cmath>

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
#include "world/MapFunctions.h"

// ---- animations ----

namespace {

// Plays a fresh copy on one body part unless an important one is still
// running or the same animation already plays.
int PlayPart(AnimationRef& current, int32_t& important, int32_t& frame, const AnimationRef& animation, int lock,
             float speedModifier) {
  if (current && important && !current->Finished) return 0;
  if (!animation) {
    current = nullptr;
    important = 0;
    return 0;
  }
  if (current && current->Name == animation->Name) return 0;
  AnimationRef copy = animation->Clone();
  if (speedModifier > 0 && speedModifier != 1.0f)
    copy->FrameDelay = static_cast<int>(float(copy->FrameDelay) / speedModifier);
  copy->Restart();
  current = copy;
  important = lock ? 1 : 0;
  frame = copy->StartFrame;
  return 1;
}

int StopPart(AnimationRef& current, int32_t& important) {
  if (current && important && !current->Finished) return 0;
  current = nullptr;
  important = 0;
  return 0;
}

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

int TPlayer::PlayLegsAnimation(const AnimationRef& animation, int important) {
  return PlayPart(_legsAnimation, _legsAnimationImportant, _legsFrame, animation, important, RankSpeedModifier());
}

int TPlayer::StopHeadAnimation() { return StopPart(_headAnimation, _headAnimationImportant); }
int TPlayer::StopLegsAnimation() { return StopPart(_legsAnimation, _legsAnimationImportant); }
int TPlayer::RestartHeadAnimation() { return RestartPart(_headAnimation, _headAnimationImportant, _headFrame); }
int TPlayer::RestartLegsAnimation() { return RestartPart(_legsAnimation, _legsAnimationImportant, _legsFrame); }

// ---- drawing ----

namespace {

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

int SpawnEndFrame() {
  const AnimationRef& begin = PlayerMedia().SpawnBegin;
  return begin ? begin->EndFrame : -1;
}

}  // namespace

bool TPlayer::IsSpawning() const { return _spawnFrame < SpawnEndFrame(); }

void TPlayer::DrawWornItems(int facing) {
  const std::shared_ptr<TProfile> profile = OwnerProfile();
  const int index = std::max(_clientID, 0) % BODY_SET_COUNT;
  for (int slot = 0; slot < TProfile::LOADOUT_SLOTS; ++slot) {
    EquippedItemRef equipped =
        profile && size_t(slot) < profile->Items.size() ? profile->Items[size_t(slot)] : nullptr;
    ItemRef item = equipped ? ObjectCast<TItem>(equipped->Item) : nullptr;
    int r = 255, g = 255, b = 255;
    if (item) {
      equipped->GetTintForIndex(index, r, g, b);
    } else {
      item = TItem::GetDefaultItem(slot, index);
      if (item) item->GetTintForIndex(index, r, g, b);
    }
    if (item && item->Settings_Render_Overlay == 1) item->DrawPlayerOverlay(X, Y, facing, r, g, b);
  }
}

int TPlayer::Render() {
  GraphicsRef g = CurrentGraphics();
  if (!g) return 0;
  TNeutralDraw neutral(*g);
  const TPlayerMedia& m = PlayerMedia();
  const bool spawning = IsSpawning();
  const int facing = std::clamp(_direction, 0, 7);
  if (spawning && m.SpawnBottom) DrawImage(m.SpawnBottom.get(), _spawnX, _spawnY, _spawnFrame);
  if (!spawning || _spawnFrame >= 4) {
    float sx = X, sy = Y, scale = 1.0f;
    if (_jumping == 1) {
      // The shadow waits at the landing spot and grows as the jump goes on.
      sx = _jumpEndX;
      sy = _jumpEndY;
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
    _grenadeWeaponPlaceable = DrawPreview(grenade, X, Y, facing, angle, LayerIndex, _clientID);
    neutral.Reset();
  } else {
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
  DrawImage(light.get(), X + CollisionBoxX + CollisionBoxWidth / 2.0f, Y + CollisionBoxY + CollisionBoxHeight / 2.0f);
  return 0;
}

std::string TPlayer::BubbleText(int now) const {
  if (_typingMessage) return " ... Typing ... ";
  if (_readingMessageBox) return " ... Reading ... ";
  if (_reloadingState) return " ... Reloading ... ";
  const std::string name = EscapeBBCode(OwnerName());
  if (!_lastMessageText.empty() && now - _lastMessageTimer < MESSAGE_SHOW_DURATION) {
    const std::string text = EscapeBBCode(_lastMessageText);
    if (_lastMessageAction == 1) return "[o][c=255,255,255]* " + name + " " + text + " *[/c][/o]";
    return "[o][c=255,255,255]" + name + "[/c][/o] : " + text;
  }
  return "[o][c=255,255,255]" + name + "[/c][/o]";
}

int TPlayer::RenderHUD() {
  GraphicsRef g = CurrentGraphics();
  if (!g) return 0;
  TBitmapFont* font = GameEngine && GameEngine->_hudFont ? GameEngine->_hudFont.get() : nullptr;
  if (!font) return 0;
  TNeutralDraw neutral(*g);
  const TPlayerMedia& m = PlayerMedia();
  const int now = MilliSecs();
  std::string text = BubbleText(now);
  if (IsLocalPlayer())
    if (TGameState* game = CurrentGameState(); game && !game->_interactableText.empty()) text = game->_interactableText;
  text = WordWrap(text, 200, font);
  const int tw = TextWidth(text, font, 1), th = TextHeight(text, font, 1);

  const float gw = float(std::max(1, GraphicsConfig().GameWidth)), gh = float(std::max(1, GraphicsConfig().GameHeight));
  const float fx = float(GraphicsWidth()) / gw, fy = float(GraphicsHeight()) / gh;
  const float camX = GetCameraRenderX(), camY = GetCameraRenderY();
  const float headW = _headImage ? float(_headImage->Width) : 0.0f;
  const float cx = (X + headW / 2 - camX) * fx;
  float cy = (Y - camY) * fy;

  std::vector<std::pair<ImageRef, int>> icons = CarriedIcons(*this);
  if (auto buff = ObjectCast<TBuff>(_buff))
    if (ImageRef strip = BuffIconStrip()) icons.emplace_back(strip, buff->ItemFrame);
  if (!icons.empty()) cy -= float(th + 4) + (_buff ? 5.0f : 0.0f);
  else cy += float(17 - th);

  const float left = cx - tw / 2.0f, top = cy - th / 2.0f;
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
  const float scale = ((now / 300) % 2 == 1) ? 1.0f - 0.25f * p : 0.75f + 0.25f * p;
  float x = X - camX + headW / 2 - w / 2.0f;
  const float y = Y - camY + 20 - h / 2.0f;
  g->SetScale(scale, scale);
  for (const auto& [image, frame] : icons) {
    if (!image) continue;
    DrawImage(image.get(), x + image->Width * (1 - scale) / 2, y + 3 + (h - image->Height * scale) / 2, frame);
    x += image->Width;
  }
  return 0;
}
