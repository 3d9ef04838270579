/*
 * Moves a floating number, credits its value and draws it. CreateScoreNotice fills in a new notice
 * and may play a sound; Update then lets it drift until it has almost stopped, and fades it out or
 * flies it to the score. Both endings call Settle before Dispose, and SettleNow can do the
 * crediting earlier. The private _settled flag is what keeps the value from counting twice.
 */
#include "world/ScoreNotice.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/BitmapFont.h"
#include "core/Engine.h"
#include "core/GraphicsSetup.h"
#include "core/Sound.h"
#include "core/Utils.h"
#include "platform/Random.h"
#include "world/EffectDraw.h"
#include "world/EffectsHost.h"
#include "world/WorldHost.h"

RF_REGISTER(TScoreNotice) {
  t.Field("_state", &TScoreNotice::_state);
  t.Field("_xVelocity", &TScoreNotice::_xVelocity);
  t.Field("_yVelocity", &TScoreNotice::_yVelocity);
  t.Field("_velocityFalloff", &TScoreNotice::_velocityFalloff);
  t.Field("_goingToScoreVelocity", &TScoreNotice::_goingToScoreVelocity);
  t.Field("_score", &TScoreNotice::_score);
  t.Field("_weapon", &TScoreNotice::_weapon);
  t.Field("_prefix", &TScoreNotice::_prefix);
  t.Field("_fadeout", &TScoreNotice::_fadeout);
  t.Field("_coin", &TScoreNotice::_coin);
  t.Field("_removeCoins", &TScoreNotice::_removeCoins);
}

namespace {
struct TScoreSounds {
  SoundRef increase, decrease;
  bool triedIncrease = false, triedDecrease = false;  // a missing file is reported once
};
TScoreSounds& Sounds() {
  static TScoreSounds sounds;
  return sounds;
}
SoundRef ScoreSound(bool increase) {
  TScoreSounds& s = Sounds();
  bool& tried = increase ? s.triedIncrease : s.triedDecrease;
  SoundRef& sound = increase ? s.increase : s.decrease;
  if (!tried) {
    sound = LoadSound(increase ? "pak::Bin\\Audio\\SFX\\HUD\\score_increase.wav"
                               : "pak::Bin\\Audio\\SFX\\HUD\\score_decrease.wav");
    tried = true;
  }
  return sound;
}
}  // namespace

void ResetScoreNoticeSounds() { Sounds() = TScoreSounds{}; }

// The falloff sets how far the notice drifts from its starting speed of 3: at 0.7 about 10 pixels
// over 16 ticks, at 0.9 about 30 pixels over 55.
TScoreNotice::TScoreNotice() { _velocityFalloff = static_cast<float>(Rnd(0.7, 0.9)); }

void TScoreNotice::Settle() {
  if (_settled) return;
  // Marked before the host is called, so a second call made meanwhile returns at once.
  _settled = true;
  TEffectsHost& host = EffectsHost();
  if (_coin != 1) host.AddXP(_score);
  // A positive value (a coin) makes coins available, a negative one (a price) takes them.
  if (_removeCoins == 1) host.SpendCoins(-_score);
}

void TScoreNotice::SettleNow() {
  if (!Disposed) Settle();
}

int TScoreNotice::Update() {
  // Holds a reference until the method returns, since Dispose may release the last other one.
  // lock() gives null where shared_from_this would throw.
  auto self = weak_from_this().lock();
  if (_state == STATE_RISING) {
    X -= _xVelocity;
    Y -= _yVelocity;
    _xVelocity *= _velocityFalloff;
    _yVelocity *= _velocityFalloff;
    if (std::fabs(_xVelocity) < 0.01f && std::fabs(_yVelocity) < 0.01f) _state = STATE_GOING_TO_SCORE;
  } else if (_fadeout == 1) {
    Alpha -= FADE_OUT_INC;
    // Starting from an alpha of 1 this takes about 25 ticks. Written as a negated test, it also
    // ends a notice whose alpha is NaN.
    if (!(Alpha > 0)) {
      // Settled like a notice that flew to the score.
      Settle();
      Dispose();
      return 0;
    }
  } else {
    const float tx = WorldCameraX() + WorldScreenWidth() / 2, ty = WorldCameraY() + 5.0f;
    float vx, vy;
    VectorToPoint(X, Y, tx, ty, vx, vy);
    // Closer than one step counts as arrived: at speed 12, a notice 10 pixels away would otherwise
    // fly past the point and back.
    if (DistanceBetweenPoints(X, Y, tx, ty) < _goingToScoreVelocity) {
      Settle();
      Dispose();
      return 0;
    }
    X += vx * _goingToScoreVelocity;
    Y += vy * _goingToScoreVelocity;
  }
  return TEntity::Update();
}

int TScoreNotice::Render() {
  auto g = CurrentGraphics();
  if (!g) return 0;
  TEffectDraw draw(*g, *this);
  ::SetBlend(BlendMode);
  if (_score < 0) g->SetColor(255, 0, 0);
  if (_coin == 1) g->SetColor(255, 225, 53);
  // Widened first, because the absolute value of INT_MIN doesn't fit an int.
  const std::string text = std::to_string(std::llabs(static_cast<long long>(_score)));
  TBitmapFont* hud = GameEngine ? GameEngine->_hudFont.get() : nullptr;
  TBitmapFont* measure = GameEngine ? GameEngine->_defaultFont.get() : nullptr;
  const int w = TextWidth(text, measure, 0);
  DrawText(text, X - w / 2, Y, hud, 0);
  ::SetBlend(ALPHABLEND);
  return 0;
}

int CreateScoreNotice(int removeCoins, int score, int x, int y, int layer, const ObjectRef& weapon,
                      std::string_view prefix, int fadeOut, int coin) {
  const float a = static_cast<float>(Rand(0, 360)) * static_cast<float>(M_PI / 180.0);
  // At least 1 in size, sign kept; INT_MIN is kept off so the value can be negated.
  if (score < 0) {
    score = score == INT_MIN ? -INT_MAX : std::min(score, -1);
  } else {
    score = std::max(score, 1);
  }
  auto notice = NewObject<TScoreNotice>();
  notice->X = static_cast<float>(x);
  notice->Y = static_cast<float>(y);
  notice->LayerIndex = layer;
  // Sine and cosine give each notice the same total speed of 3. Update subtracts it: at 90 degrees
  // _xVelocity is -3 and the notice moves right.
  notice->_xVelocity = -std::sin(a) * 3.0f;
  notice->_yVelocity = std::cos(a) * 3.0f;
  notice->_score = score;
  notice->_weapon = weapon;
  notice->_prefix = std::string(prefix);
  notice->_fadeout = fadeOut;
  notice->_coin = coin;
  notice->_removeCoins = removeCoins;
  if (fadeOut != 1 && !WorldIsServer()) PlaySound(ScoreSound(score >= 0));
  return 0;
}
