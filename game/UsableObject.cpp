/*
 * Lets players use objects in the world for a price from a common score. On the server the update
 * looks for a player who may use the object, takes the price, and sends an event naming that
 * player's client. The event comes back through the receive handler, which finds the player again
 * and calls the overridable use method. Payment comes before the event, so a list of paid client
 * ids links the two steps and prevents a second charge. Machines that are not the server put up
 * the prompt, the score notice and the sound.
 */
#include "game/UsableObject.h"

#include <algorithm>
#include <cmath>

#include "game/Player.h"
#include "core/Log.h"
#include "net/NetHost.h"
#include "net/NetworkClient.h"
#include "net/Profile.h"
#include "net/ClientEvents.h"
#include "net/WorldSnapshot.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "game/GameState.h"
#include "game/HUD.h"
#include "world/MapRecord.h"
#include "world/ScoreNotice.h"
#include "world/WorldHost.h"

RF_REGISTER(TInteractiveEntitySnapshot) {
  // A flag and a player id have no meaningful values in between, so both opt out of interpolation;
  // the elapsed time below carries no such mark.
  t.Field("Interactable", &TInteractiveEntitySnapshot::Interactable).Meta("DoNotInterpolate", "1").Meta("Bits", "1");
  t.Field("_interactingPlayerID", &TInteractiveEntitySnapshot::_interactingPlayerID)
      .Meta("DoNotInterpolate", "1")
      .Meta("Bits", "6");
  t.Field("_elapsedInteractTime", &TInteractiveEntitySnapshot::_elapsedInteractTime);
}

// The registered strings are separate from the C++ identifiers, so renaming a member does not
// rename its entry here.
RF_REGISTER(TInteractiveEntity) {
  t.Field("EditorEnabled", &TInteractiveEntity::EditorEnabled);
  t.Field("EditorName", &TInteractiveEntity::EditorName);
  t.Field("InteractDescription", &TInteractiveEntity::InteractDescription)
      .Meta("name", "Interact+Description")
      .Meta("mode", "string");
  t.Field("InteractPrice", &TInteractiveEntity::InteractPrice).Meta("name", "Interact+Price").Meta("mode", "int");
  t.Field("InteractDelay", &TInteractiveEntity::InteractDelay).Meta("name", "Interact+Delay+(ms)").Meta("mode", "int");
  t.Field("InteractRadius", &TInteractiveEntity::InteractRadius).Meta("name", "Interact+Radius").Meta("mode", "int");
  t.Field("InteractSound", &TInteractiveEntity::InteractSound);
  t.Field("InteractAppendPrice", &TInteractiveEntity::InteractAppendPrice);
  t.Field("InteractModifier", &TInteractiveEntity::InteractModifier)
      .Meta("name", "Interact+Modifier")
      .Meta("mode", "string");
  t.Field("InteractInterval", &TInteractiveEntity::InteractInterval)
      .Meta("name", "Interact+Interval")
      .Meta("mode", "int");
  t.Field("IntervalPrefix", &TInteractiveEntity::IntervalPrefix);
  t.Field("InteractUnableText", &TInteractiveEntity::InteractUnableText);
  t.Field("InteractInputRequired", &TInteractiveEntity::InteractInputRequired);
  t.Field("Interactable", &TInteractiveEntity::Interactable);
  t.Field("FireInteractions", &TInteractiveEntity::FireInteractions);
  t.Field("_interactingPlayer", &TInteractiveEntity::_interactingPlayer);
  t.Field("_interactingPlayerID", &TInteractiveEntity::_interactingPlayerID);
  t.Field("_elapsedInteractTime", &TInteractiveEntity::_elapsedInteractTime);
  t.Field("_interactingPlayerTimer", &TInteractiveEntity::_interactingPlayerTimer);
  t.Field("_interactDelayTimer", &TInteractiveEntity::_interactDelayTimer);
  t.Field("_playSounds", &TInteractiveEntity::_playSounds);
  t.Method("InvokeInteract", &TInteractiveEntity::InvokeInteract);
  t.Method("Interact", &TInteractiveEntity::Interact);
  t.Method("CanInteract", &TInteractiveEntity::CanInteract);
}

// ---- players, clients and the match ----

std::vector<EntityRef> UsablePlayers() {
  // One local vector supplies both iterators. Calling LivePlayers() twice could pair the begin of
  // one vector with the end of another.
  const std::vector<PlayerRef> live = LivePlayers();
  return std::vector<EntityRef>(live.begin(), live.end());
}

// Gives -1 for an entity that is not a network entity. Callers treat a negative id as "no client",
// so test for that before using the id as a match.
int PlayerClientID(const TEntity& player) {
  auto* n = dynamic_cast<const TNetworkEntity*>(&player);
  return n ? n->_clientID : -1;
}

bool PlacingGrenade(const TEntity& player) {
  const auto* p = dynamic_cast<const TPlayer*>(&player);
  return p && p->_placingGrenade != 0;
}

bool PlayerInteractDown(const TEntity& player) {
  const auto* p = dynamic_cast<const TPlayer*>(&player);
  return p && p->_interactDown != 0;
}

// Looks in the client list first, then at the local profile, and falls back to neutral statistics.
// PriceFor and HasRequiredModifier dereference the result without a test, so this must not start
// returning null.
RankStatisticRef PlayerRankStats(const TEntity& player) {
  const int id = PlayerClientID(player);
  std::shared_ptr<TProfile> profile;
  for (const TNetPeer& peer : NetClients()) {
    if (peer.ID != id) continue;
    if (auto client = std::dynamic_pointer_cast<TNetworkClient>(peer.Client))
      profile = std::dynamic_pointer_cast<TProfile>(client->_profile);
    break;
  }
  // The test for a non-negative id keeps an entity without a client from matching a local client
  // id that is itself negative.
  if (!profile && id >= 0 && id == NetLocalClientID()) profile = LocalProfile();
  if (profile) {
    if (RankStatisticRef stats = profile->GetRankStats()) return stats;
  }
  return TRankStatistic::Neutral();
}

EntityRef PlayerOfClient(int clientID) {
  if (clientID < 0) return nullptr;
  for (const TNetPeer& peer : NetClients())
    if (peer.ID == clientID) {
      // A listed client whose avatar is missing or disposed ends this loop but not the search; the
      // scan of living players below still gets a try.
      if (peer.Player && !peer.Player->Disposed) return peer.Player;
      break;
    }
  // Avatars know their own client even where the client list lags behind.
  for (const EntityRef& p : UsablePlayers())
    if (p && !p->Disposed && PlayerClientID(*p) == clientID) return p;
  return nullptr;
}

// Without a game state the score reads as 0, so a priced object counts as too expensive while a
// free one still passes.
int CommonScore() {
  TGameState* state = CurrentGameState();
  return state ? state->_score : 0;
}

void SetInteractableText(const std::string& text) {
  if (TGameState* state = CurrentGameState()) state->_interactableText = text;
}

bool IsClass(const TObject& object, std::string_view className) {
  const TTypeId* type = TTypeId::ForName(className);
  return type && object.IsA(*type);
}

// Centre of the drawn frame, used to place the score notice. Range checks use the centre of the
// collision box instead, and the two can differ.
float CentreX(const TEntity& e) { return e.X + static_cast<float>(e.FrameWidth()) / 2.0f; }
float CentreY(const TEntity& e) { return e.Y + static_cast<float>(e.FrameHeight()) / 2.0f; }

// ---- TInteractiveEntity ----

TInteractiveEntity::TInteractiveEntity() { _interactDelayTimer = MilliSecs(); }

int TInteractiveEntity::PriceFor(const TEntity& player) const {
  if (InteractPrice == 0) return 0;
  const float modifier = PlayerRankStats(player)->PriceModifier;
  // Fractions round up: a price of 250 with a modifier of 0.75 gives 187.5 and costs 188.
  return static_cast<int>(std::ceil(static_cast<float>(InteractPrice) * modifier));
}

// A blank requirement admits everybody. Otherwise one of the player's modifiers must match it
// regardless of case; spaces are trimmed from the requirement but not from the player's entries.
bool TInteractiveEntity::HasRequiredModifier(const TEntity& player) const {
  const std::string wanted = Trim(InteractModifier);
  if (wanted.empty()) return true;
  const RankStatisticRef stats = PlayerRankStats(player);
  return std::any_of(stats->ExtraModifiers.begin(), stats->ExtraModifiers.end(),
                     [&](const std::string& m) { return EqualsNoCase(m, wanted); });
}

// Distance between the centres of the two collision boxes, not their edges. Boxes of equal size
// and offset at X 100 and 140 on the same Y are 40 apart, and callers accept a distance equal to
// InteractRadius.
float TInteractiveEntity::CollisionDistance(const TEntity& player) const {
  const float ax = X + CollisionBoxX + CollisionBoxWidth / 2.0f, ay = Y + CollisionBoxY + CollisionBoxHeight / 2.0f;
  const float bx = player.X + player.CollisionBoxX + player.CollisionBoxWidth / 2.0f;
  const float by = player.Y + player.CollisionBoxY + player.CollisionBoxHeight / 2.0f;
  return std::hypot(ax - bx, ay - by);
}

// Checks without changing anything; the price is taken separately by PayForUse. The null test must
// stay first because the later tests dereference the player.
bool TInteractiveEntity::UsableBy(const EntityRef& p) {
  if (!p || p->Disposed) return false;
  if (Interactable != 1 || FireInteractions != 1 || PlacingGrenade(*p)) return false;
  if (CollisionDistance(*p) > static_cast<float>(InteractRadius) || !HasRequiredModifier(*p)) return false;
  // Both limits are inclusive: a score of 500 pays a price of 500, and a use is allowed once
  // exactly InteractDelay milliseconds have passed.
  if (CommonScore() < PriceFor(*p) || MilliSecs() - _interactDelayTimer < InteractDelay) return false;
  return CanInteract(p) != 0;
}

bool TInteractiveEntity::PayForUse(const EntityRef& player) {
  if (!player) return false;
  const int price = PriceFor(*player);
  if (price > 0) {
    TGameState* game = CurrentGameState();
    if (!game || game->_score < price) return false;
    AddScore(*game, -price);
  }
  // The entry is made for free uses too, so Interact finds a settled use whatever the price. A
  // client may appear more than once, one entry per use.
  _paidUses.push_back(PlayerClientID(*player));
  return true;
}

int TInteractiveEntity::InvokeInteract(const EntityRef& player) {
  if (!player) return 0;
  // Payment has to succeed before the event exists, otherwise a use could go out that the score
  // cannot cover.
  if (NetIsServer() && !PayForUse(player)) return 0;
  auto self = std::static_pointer_cast<TNetworkEntity>(shared_from_this());
  auto event = TWorldEvent::Create(WORLD_EVENT_ID_INTERACT, self);
  const int id = PlayerClientID(*player);
  // A negative id does not fit in the single byte of the event, so a reserved value stands for it.
  // The receiver turns the byte back into a player through PlayerOfClient.
  event->Stream->WriteByte(id < 0 ? NO_CLIENT_BYTE : id);
  event->ProcessAndSend();
  return 1;
}

int TInteractiveEntity::Interact(const EntityRef& player) {
  if (!player) return 0;
  const int price = PriceFor(*player);
  const int id = PlayerClientID(*player);
  if (NetIsServer()) {
    auto paid = std::find(_paidUses.begin(), _paidUses.end(), id);
    // Removes a single entry, leaving any other paid use by the same client open. A use that
    // arrives here without an entry is charged now.
    if (paid != _paidUses.end()) _paidUses.erase(paid);
    else if (TGameState* game = CurrentGameState()) AddScore(*game, -price);
    _interactDelayTimer = MilliSecs();
    Log("Player " + std::to_string(id) + " interacted with object " + std::to_string(UniqueID) + " at cost of " +
            std::to_string(price),
        3);
    return 1;
  }
  if (price != 0) {
    const int local = (id >= 0 && id == NetLocalClientID()) ? 1 : 0;
    CreateScoreNotice(local, -price, static_cast<int>(CentreX(*this)), static_cast<int>(CentreY(*this)), LayerIndex + 1,
                      nullptr, "", 0, 0);
  }
  // Restarted here as well as on the server, because UpdatePrompt holds the text back until this
  // timer has run for InteractDelay.
  _interactDelayTimer = MilliSecs();
  if (InteractSound && _playSounds == 1) PlaySound(InteractSound, 128, 400);
  return 1;
}

// A client asks to use the object with its own avatar only; the server
// checks the use as if it had started it itself and takes the price at once.
RF_CLIENT_EVENTS(TInteractiveEntity) {
  r.Allow(TInteractiveEntity::WORLD_EVENT_ID_INTERACT, [](TInteractiveEntity& o, TWorldEvent& e, int sender) {
    // The id in the event must be the sender's own. PayForUse comes last in the chain below since
    // it changes the score, and a failed check before it stops the chain.
    if (EventArguments(e)->ReadByte() != sender) return false;
    EntityRef p = ClientAvatar(sender);
    return p && o.UsableBy(p) && o.PayForUse(p);
  });
}

int TInteractiveEntity::RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) {
  if (event && event->ID == WORLD_EVENT_ID_INTERACT && event->Stream) {
    // Reading starts from the beginning wherever the stream position was left.
    event->Stream->Seek(0);
    if (event->Stream->Size() >= 1) {
      // An id nobody has, or a client without a living player, uses nothing.
      if (EntityRef player = PlayerOfClient(event->Stream->ReadByte())) {
        const int id = PlayerClientID(*player);
        // The count before Interact is compared with the count after it. If one entry was there
        // and an override returns without calling the base method, the count stays 1, so the entry
        // is removed and the price returned. An override that accepts a use must therefore reach
        // the base method.
        const auto paid = std::count(_paidUses.begin(), _paidUses.end(), id);
        Interact(player);
        // A subclass that refused the use after all gives the price back.
        if (NetIsServer() && paid > 0 && std::count(_paidUses.begin(), _paidUses.end(), id) == paid) {
          _paidUses.erase(std::find(_paidUses.begin(), _paidUses.end(), id));
          if (TGameState* game = CurrentGameState()) AddScore(*game, PriceFor(*player));
        }
      }
    }
  }
  return TNetworkEntity::RecieveWorldEvent(event);
}

// Works in two phases. With nobody holding the object it looks for a user, who either triggers it
// at once or starts a timed hold; with a holder it cancels, continues or completes that hold.
void TInteractiveEntity::UpdateServerUse() {
  const int now = MilliSecs();
  const auto ready = [&](const EntityRef& p) {
    return Interactable == 1 && FireInteractions == 1 && !PlacingGrenade(*p);
  };
  // The player reference and the id describe one holder, so if either is missing both are reset.
  if (_interactingPlayerID < 0 || !_interactingPlayer) {
    _interactingPlayer = nullptr;
    _interactingPlayerID = -1;
    for (const EntityRef& p : UsablePlayers()) {
      if (!p || p->Disposed) continue;
      if (CollisionDistance(*p) > static_cast<float>(InteractRadius)) continue;
      if (InteractInputRequired != 0 && !PlayerInteractDown(*p)) continue;
      if (!ready(p) || !HasRequiredModifier(*p)) continue;
      // The score is tested when a hold starts but no points are reserved. InvokeInteract pays at
      // the end and does nothing if the common score has dropped below the price by then.
      if (CommonScore() < PriceFor(*p) || now - _interactDelayTimer < InteractDelay) continue;
      if (!CanInteract(p)) continue;
      if (InteractInterval == 0) {
        InvokeInteract(p);
      } else {
        _interactingPlayer = p;
        _interactingPlayerTimer = now;
        _interactingPlayerID = PlayerClientID(*p);
      }
    }
    return;
  }
  const EntityRef p = _interactingPlayer;
  // Disposal is tested before the player's position or key is read. Letting go of the key or
  // leaving the radius throws the progress away, and the next hold starts from zero.
  if (p->Disposed || CollisionDistance(*p) > static_cast<float>(InteractRadius) || !PlayerInteractDown(*p) ||
      !ready(p) || !CanInteract(p)) {
    _interactingPlayer = nullptr;
    _interactingPlayerID = -1;
    _elapsedInteractTime = 0;
    return;
  }
  _elapsedInteractTime = now - _interactingPlayerTimer;
  // The comparison is strict: with an interval of 2000 the hold completes on the first update that
  // measures 2001 or more. The holder is then cleared whether or not the use went through.
  if (_elapsedInteractTime > InteractInterval) {
    InvokeInteract(p);
    _interactingPlayer = nullptr;
    _interactingPlayerID = -1;
    _elapsedInteractTime = 0;
  }
}

// Later assignments replace earlier ones, so the order sets the priority: placing a grenade, then
// rank, a use in progress, the unable text, a short score and last the plain description. A
// description of "Open" at 750 points reads "Open For 750 points?" when the price is appended.
std::string TInteractiveEntity::PromptFor(const EntityRef& player) {
  if (!player) return {};
  const int price = PriceFor(*player);
  std::string text = InteractDescription;
  if (price != 0 && InteractAppendPrice == 1) text += " For " + std::to_string(price) + " points?";
  if (CommonScore() < price) text = "I need " + std::to_string(price) + " points to use this!";
  if (!InteractUnableText.empty() && !CanInteract(player)) text = InteractUnableText;
  // A use that takes a hold of the key says so, with the player's own key.
  else if (InteractInterval > 0 && CommonScore() >= price && CanInteract(player) && !text.empty())
    text += " - Hold [key:interact]";
  // The countdown shows started seconds. With an interval of 3000, an elapsed time of 500 gives
  // 2500 / 1000 + 1 = 3, and 2500 gives 1.
  if (_interactingPlayerID >= 0) {
    if (_interactingPlayerID == PlayerClientID(*player))
      text = IntervalPrefix + " " + std::to_string((InteractInterval - _elapsedInteractTime) / 1000 + 1) + " ...";
    else
      text = "Another player is using this!";
  }
  if (PlacingGrenade(*player)) text.clear();
  else if (!HasRequiredModifier(*player)) text = "I need to be a higher rank to use this!";
  return text;
}

// Leaves the common text untouched when the local player is out of range, so this object does not
// wipe a prompt set by another one.
void TInteractiveEntity::UpdatePrompt() {
  if (Interactable != 1) return;
  const EntityRef local = WorldLocalAvatar();
  if (!local || local->Disposed) return;
  if (CollisionDistance(*local) > static_cast<float>(InteractRadius)) return;
  const std::string text = PromptFor(local);
  if (MilliSecs() - _interactDelayTimer >= InteractDelay) SetInteractableText(text);
}

// The base update runs in both cases and supplies the return value.
int TInteractiveEntity::Update() {
  if (NetIsServer()) UpdateServerUse();
  else UpdatePrompt();
  return TNetworkEntity::Update();
}

int TInteractiveEntity::Render() { return TNetworkEntity::Render(); }

// The values are written without names, so their order is the format. Load must read the same
// fields in the same order, ahead of the base class data; a field added to one needs adding to the
// other.
int TInteractiveEntity::Save(TStream& stream) {
  WriteMapText(stream, InteractDescription);
  stream.WriteInt(InteractPrice);
  stream.WriteInt(InteractRadius);
  stream.WriteInt(InteractDelay);
  stream.WriteInt(InteractInterval);
  WriteMapText(stream, InteractModifier);
  return TNetworkEntity::Save(stream);
}

int TInteractiveEntity::Load(TStream& stream) {
  InteractDescription = ReadMapText(stream);
  InteractPrice = stream.ReadInt();
  InteractRadius = stream.ReadInt();
  InteractDelay = stream.ReadInt();
  InteractInterval = stream.ReadInt();
  InteractModifier = ReadMapText(stream);
  return TNetworkEntity::Load(stream);
}
