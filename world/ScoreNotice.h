// The floating numbers that reward or punish the players.
//
// Gameplay calls CreateScoreNotice when a zombie is hurt or killed in some
// way, a player or survivor is hurt, a coin is picked up or something is
// bought. The notice pops out of the spot in a random direction, slows
// down, then either fades where it is or flies to the top centre of the
// view where the score is shown; when it is done it credits its value as
// experience to the game state and, when asked, settles the local
// profile's coins (through EffectsHost, world/EffectsHost.h):
//
//   CreateScoreNotice(0, int(damage), x, y, layer, weapon, "", 1, 0);   // a damage number
//   CreateScoreNotice(local, coinValue, x, y, layer, nullptr, "", 0, 1);  // a coin
//
// Each machine makes its own notices; they are never stored or replicated.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "world/Entity.h"

class TScoreNotice : public TEntity {
  RF_CLASS(TScoreNotice, TEntity)
 public:
  static constexpr int STATE_RISING = 0;
  static constexpr int STATE_GOING_TO_SCORE = 1;
  static constexpr float FADE_OUT_INC = 0.04f;  // alpha lost per tick while fading

  TScoreNotice();

  int32_t _state = STATE_RISING;
  float _xVelocity = 0;  // subtracted from X per update tick
  float _yVelocity = 0;
  float _velocityFalloff = 0.8f;  // Rnd(0.7, 0.9) at construction
  float _goingToScoreVelocity = 12.0f;  // pixels per tick to the score, and the arrival distance
  int32_t _score = 1000;
  ObjectRef _weapon;    // kept for the caller; not used here
  std::string _prefix;  // a caller's tag such as "hp"; not drawn
  int32_t _fadeout = 0;  // 1: fade out in place instead of flying to the score
  int32_t _coin = 0;     // 1: gold, and no experience
  int32_t _removeCoins = 0;  // 1: settle the value against the local profile's coins

  int Update() override;
  // The digits of |score|, centred on X: red when negative, gold for a coin.
  int Render() override;
  // Settles at once a notice still on its way (the map is going, or the
  // game ends): what it carries is the player's whether it arrived or not.
  void SettleNow();

 private:
  // Experience to the game state (not for a coin), coins to the profile; once.
  void Settle();
  bool _settled = false;
};

// Makes a notice of score (at least 1 in size, sign kept) at (x, y); unless
// it fades, plays the score increase or decrease sound. Returns 0.
int CreateScoreNotice(int removeCoins, int score, int x, int y, int layer, const ObjectRef& weapon,
                      std::string_view prefix, int fadeOut, int coin);
// Forgets the two score sounds loaded on first use (tests).
void ResetScoreNoticeSounds();
