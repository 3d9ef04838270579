/*
 * Runs a coin from its spawn through hopping, chasing a player and pick-up to fading out. The
 * server picks the player to chase and adds the score, while clients animate the hop, fly their
 * own copy and request the pick-up when it arrives. That request is a world event, which the
 * server checks against the chosen player's position before Pickup runs. _chasePlayer links the
 * two sides, and _pickedUp keeps a coin from counting twice. The spawning functions at the end
 * break an amount into coins and create them on the clients.
 */
#include "game/Coin.h"

#include "net/ClientEvents.h"

#include <algorithm>
#include <cmath>

#include "game/Player.h"
#include "core/Engine.h"
#include "core/GraphicsSetup.h"
#include "net/NetworkClient.h"
#include "net/Network.h"
#include "net/WorldSnapshot.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "game/GameState.h"
#include "game/HUD.h"
#include "ui/MenuDraw.h"
#include "world/EffectsHost.h"
#include "world/ScoreNotice.h"

RF_REGISTER(TCoin) {
  t.Field("_useCollision", &TCoin::_useCollision);
  t.Field("Value", &TCoin::Value);
  t.Field("Height", &TCoin::Height);
  t.Field("BounceDirection", &TCoin::BounceDirection);
  t.Field("Bouncing", &TCoin::Bouncing);
  t.Field("BounceCount", &TCoin::BounceCount);
  t.Field("FadeOutTimer", &TCoin::FadeOutTimer);
  t.Field("FadingOut", &TCoin::FadingOut);
  t.Field("_fadeOutRandom", &TCoin::_fadeOutRandom);
  t.Field("previousX", &TCoin::previousX);
  t.Field("previousY", &TCoin::previousY);
  t.Field("_chasePlayer", &TCoin::_chasePlayer);
  t.Field("BounceAcceleration", &TCoin::BounceAcceleration);
  t.Field("BounceAccelerationStart", &TCoin::BounceAccelerationStart);
  t.Field("MaxHeight", &TCoin::MaxHeight);
  t.Field("_maxFactor", &TCoin::_maxFactor);
  t.Field("_pickedUp", &TCoin::_pickedUp);
}

// A client id must not be blended between two snapshots: halfway from 2 to 4 would name player 3.
RF_REGISTER(TCoinSnapshot) { t.Field("_chasePlayer", &TCoinSnapshot::_chasePlayer).Meta("DoNotInterpolate", "1"); }

namespace {

ImageRef g_coinImage;
SoundRef g_bounceSound;
bool g_loaded = false;

bool IsServer() { return GameEngine && GameEngine->Config().Game_IsServer == 1; }

void LoadCoinMedia() {
  if (g_loaded) return;
  // Set before loading, so a missing image or sound is not tried again for every coin.
  g_loaded = true;
  g_coinImage = LoadImage("pak::Bin\\Graphics\\Objects\\Pickups\\Coin.ini", -1);
  // With the handle in the middle, X and Y mean the coin's centre, which the distance checks in
  // Update rely on.
  if (g_coinImage) SetImageHandle(g_coinImage.get(), g_coinImage->Width / 2.0f, g_coinImage->Height / 2.0f);
  g_bounceSound = LoadSound("pak::Bin\\Audio\\SFX\\Objects\\Pickups\\coin_bounce.wav");
}

}  // namespace

// FadeOutTimer first holds the time of creation. The random part shortens the wait, so coins
// scattered together start fading between 8.5 and 10 seconds later rather than all at once.
TCoin::TCoin() {
  EditorEnabled = 1;
  EditorName = "Coin";
  FadeOutTimer = MilliSecs();
  _fadeOutRandom = Rand(0, 1500);
  LoadCoinMedia();
  Image = g_coinImage;
}

// Values other than 50, 20 and 10 leave the current animation alone.
void TCoin::UpdateAnimation() {
  if (!Image) return;
  const char* name = Value == 50 ? "gold" : Value == 20 ? "silver" : Value == 10 ? "bronze" : nullptr;
  if (!name) return;
  if (AnimationRef a = Image->FindAnimation(name)) PlayAnimation(a, 0);
}

// Uses shared_from_this, so the coin must already be owned by a shared pointer; it cannot be
// called from the constructor.
void TCoin::InvokePickup() {
  auto e = TWorldEvent::Create(WORLD_EVENT_ID_PICKUP, std::static_pointer_cast<TNetworkEntity>(shared_from_this()));
  if (e) e->ProcessAndSend();
}

// Several clients can ask for the same coin, so the flag lets only the first call through. The
// server adds the score, while a client tells its game state and shows the notice, marked as local
// when its own player was the one chased.
void TCoin::Pickup() {
  if (_pickedUp) return;
  _pickedUp = 1;
  TGameState* game = CurrentGameState();
  if (IsServer()) {
    _broadcastDispose = 0;
    if (game) AddScore(*game, Value);
  } else {
    if (game) game->OnPlayerPickupCoin(TNetworkClient::FindByID(_chasePlayer), Value);
    const bool local = TNetwork::LocalClient && TNetwork::LocalClient->_id == _chasePlayer;
    CreateScoreNotice(local ? 1 : 0, Value, int(X), int(Y), LayerIndex + 1, nullptr, "", 0, 1);
  }
  Dispose();
}

// Every client flies a coin to the player the server chose for it and asks
// for its pick-up there; the first request to arrive collects it, whoever
// sent it. So the check is the chosen player's reach, not the sender's: the
// reach allows for the coin's flight and the snapshot delay, not for a coin
// across the map or one no player has come near.
RF_CLIENT_EVENTS(TCoin) {
  r.Allow(TCoin::WORLD_EVENT_ID_PICKUP, [](TCoin& coin, TWorldEvent&, int) {
    constexpr float PICKUP_REACH = 96.0f;
    EntityRef avatar = ClientAvatar(coin._chasePlayer);
    // A missing avatar, as when no player has been chosen, refuses the request. The reach is twice
    // the range at which a chase starts.
    return coin._pickedUp == 0 && avatar && WithinReach(*avatar, coin, PICKUP_REACH);
  });
}

int TCoin::RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) {
  if (event && event->ID == WORLD_EVENT_ID_PICKUP) Pickup();
  return 0;
}

int TCoin::Save(TStream& s) {
  s.WriteByte(Bouncing);
  s.WriteByte(Value);
  s.WriteByte(int(Height));
  s.WriteFloat(BounceAcceleration);
  s.WriteFloat(BounceAccelerationStart);
  s.WriteByte(int(MaxHeight));
  s.WriteInt(int(X));
  s.WriteInt(int(Y));
  s.WriteByte(LayerIndex);
  return 0;
}

int TCoin::Load(TStream& s) {
  Bouncing = s.ReadByte();
  Value = s.ReadByte();
  Height = float(s.ReadByte());
  BounceAcceleration = s.ReadFloat();
  BounceAccelerationStart = s.ReadFloat();
  MaxHeight = float(s.ReadByte());
  X = float(s.ReadInt());
  Y = float(s.ReadInt());
  LayerIndex = s.ReadByte();
  // Has to follow the reading of Value, which selects the animation.
  UpdateAnimation();
  return 0;
}

int TCoin::Update() {
  const int now = MilliSecs();
  if (FadingOut) {
    // While fading, the timer holds the start of the fade: 500 ms in, alpha is 0.75, and the coin
    // is disposed once it drops below 0.
    Alpha = 1.0f - float(now - FadeOutTimer) / FADE_OUT_DURATION;
    if (Alpha < 0) {
      _broadcastDispose = 0;
      Dispose();
      return 0;
    }
  } else if (now - FadeOutTimer > FADE_OUT_DELAY - _fadeOutRandom) {
    FadeOutTimer = now;
    FadingOut = 1;
  }
  const float D = EffectsDelta();
  const bool server = IsServer();
  // Only clients simulate the hop. BounceAcceleration acts as a speed that changes steadily: it
  // slows the rise until the coin turns, then builds up from 0 in the fall.
  if (!server && Bouncing) {
    if (BounceDirection == 1) {
      BounceAcceleration -= BOUNCE_ACCELERATION_INC * D;
      Height += BounceAcceleration * D;
      if (BounceAcceleration < BOUNCE_ACCELERATION_MIN) {
        BounceDirection = 0;
        BounceAcceleration = 0;
      }
    } else {
      BounceAcceleration += BOUNCE_ACCELERATION_INC * D;
      Height -= BounceAcceleration * D;
      if (Height <= 0) {
        Height = 0;
        BounceDirection = 1;
        ++BounceCount;
        // The count is raised first, so it is at least 1 here. A start of 2 gives rebounds of 2, 1
        // and 0.67; the fourth, 0.5, is under the end limit, so the coin comes to rest without a
        // sound.
        BounceAcceleration = BounceAccelerationStart / BounceCount;
        if (BounceAcceleration >= BOUNCE_ACCELERATION_SOUND_MIN) PlaySound(g_bounceSound, 128, 400);
        if (BounceAcceleration < BOUNCE_ACCELERATION_END_MIN) Bouncing = 0;
      }
    }
  }
  for (const PlayerRef& p : LivePlayers()) {
    if (!p || p->Disposed) continue;
    const int id = p->_clientID;
    // The server considers any player while the coin is free, and afterwards only the chosen one;
    // clients follow only the chosen one. The first player in the list within range wins, not the
    // nearest.
    if (server ? !(_chasePlayer == -1 || _chasePlayer == id) : _chasePlayer != id) continue;
    const float px = float(int(p->X + p->BoundingBoxX + p->BoundingBoxWidth / 2.0f));
    const float py = float(int(p->Y + p->BoundingBoxY + p->BoundingBoxHeight / 2.0f));
    const float cx = float(int(X)), cy = float(int(Y));
    const float d = std::hypot(px - cx, py - cy);
    // Range matters only for the first choice. Once chosen, a player is followed however far away
    // they run.
    if (d >= CHASE_RANGE_MAX && _chasePlayer == -1) continue;
    _chasePlayer = id;
    const float vx = d > 0 ? (px - cx) / d : 0, vy = d > 0 ? (py - cy) / d : 0;
    // Pull is 1 within 16 pixels, 0.5 at 32 and 0 at 48; past 48 it is at least 0.7 so the coin
    // can catch up. _maxFactor keeps the strongest pull so far, so a coin never loses speed during
    // a chase.
    float f = 1.0f - std::clamp((d - CHASE_RANGE_MIN) / 32.0f, 0.0f, 1.0f);
    if (d > CHASE_RANGE_MAX) f = std::max(f, 0.7f);
    _maxFactor = std::max(_maxFactor, f);
    X += _maxFactor * vx * CHASE_SPEED * D;
    Y += _maxFactor * vy * CHASE_SPEED * D;
    Height = std::min(MaxHeight, Height + _maxFactor * HEIGHT_SPEED);
    // The server never takes this path; its copy goes through Pickup once a request is accepted.
    // The event must be raised before the local copy is disposed.
    if (!server && d < PICKUP_RANGE) {
      PlayHUDSound(HUDMedia().ScoreIncrease);
      InvokePickup();
      Dispose();
      return 0;
    }
    break;
  }
  return TNetworkEntity::Update();
}

int TCoin::Render() {
  const int now = MilliSecs();
  // Flips every 10 ms during the fade: 500 ms in, 1500 / 10 is even and the coin is drawn; at 505
  // ms, 149 is odd and it is skipped.
  if (FadingOut && ((FadeOutTimer - now + 2000) / 10) % 2 != 0) return 0;
  auto g = CurrentGraphics();
  if (!g || !Image) return 0;
  g->SetScale(ScaleX, ScaleY);
  g->SetRotation(Angle);
  // The shadow is the same image in black on the ground, while the coin itself is drawn Height
  // pixels above it.
  if (Height > 0) {
    g->SetColor(0, 0, 0);
    SetAlpha(Alpha * 0.5f);
    DrawImage(Image.get(), X, Y, Frame);
  }
  g->SetColor(Red, Green, Blue);
  SetAlpha(Alpha);
  DrawImage(Image.get(), X, Y - Height, Frame);
  g->SetScale(1, 1);
  g->SetRotation(0);
  SetAlpha(1);
  g->SetColor(255, 255, 255);
  return 0;
}

void SpawnCoin(float x, float y, float width, float height, int layer, int value, float startHeight) {
  auto coin = NewObject<TCoin>();
  const float r = float(Rnd(-5, 5));
  coin->X = x + Rand(0, int(width));
  coin->Y = y + height + r;
  // A startHeight of -1 asks for a random drop height. MaxHeight, a third of the drop or box
  // height, limits how high the coin floats during a chase.
  if (startHeight != -1) {
    coin->Height = startHeight;
    coin->MaxHeight = startHeight / 3;
  } else {
    coin->Height = float(Rand(0, int(height - r)));
    coin->MaxHeight = height / 3;
  }
  coin->LayerIndex = layer;
  coin->Bouncing = 1;
  coin->BounceAcceleration = 0;
  coin->BounceAccelerationStart = TCoin::BOUNCE_ACCELERATION_START + float(Rnd(0, TCoin::BOUNCE_ACCELERATION_START_RND));
  coin->UpdateAnimation();
  coin->Value = value;
  // Comes last, after the coin's position, bounce and value have been set.
  coin->CreateOnClients(-1);
}

void CreateCoinSplash(float x, float y, float width, float height, int layer, int amount, float startHeight, int) {
  // Drops the remainder below 10, so 185 becomes 180: three coins of 50, one of 20 and one of 10.
  // Amounts under 10 make no coin.
  int v = int(amount / 10.0) * 10;
  while (v >= 50) {
    SpawnCoin(x, y, width, height, layer, 50, startHeight);
    v -= 50;
  }
  while (v >= 20) {
    SpawnCoin(x, y, width, height, layer, 20, startHeight);
    v -= 20;
  }
  while (v >= 10) {
    SpawnCoin(x, y, width, height, layer, 10, startHeight);
    v -= 10;
  }
}
