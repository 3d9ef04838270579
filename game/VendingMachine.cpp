/*
 * Sells soda health and food buffs for the common score, with every sale settled on the server. A
 * use opens a panel on the buying client only; the panel calls InvokeVendItem, whose event reaches
 * RecieveWorldEvent and, on the server, VendItem. That method checks the index, then the buyer,
 * then takes the price, and only then hands over the goods, so a refusal at any step costs
 * nothing. FinishVend answers sold and refused requests alike, and HandleVendEvent passes the
 * answer to the panel of the client it names.
 */
#include "game/VendingMachine.h"

#include <algorithm>
#include <cmath>

#include "game/Buff.h"
#include "game/MapObjectRules.h"
#include "game/Player.h"
#include "core/Log.h"
#include "net/ClientEvents.h"
#include "net/NetHost.h"
#include "net/NetworkClient.h"
#include "net/WorldSnapshot.h"
#include "game/GameState.h"
#include "game/HUD.h"
#include "world/Camera.h"
#include "world/WorldHost.h"

RF_REGISTER(TSodaVendingMachineSnapshot) {}
RF_REGISTER(TFoodVendingMachineSnapshot) {}

RF_REGISTER(TSodaVendingMachine) {
  t.Field("_activeUI", &TSodaVendingMachine::_activeUI);
  t.Method("InvokeVendItem", &TSodaVendingMachine::InvokeVendItem);
}

RF_REGISTER(TFoodVendingMachine) {
  t.Field("_activeUI", &TFoodVendingMachine::_activeUI);
  t.Method("InvokeVendItem", &TFoodVendingMachine::InvokeVendItem);
}

// The index is the button on the panel, 0 to 3 from the top, and is what the vend event carries.
// Each row costs 25 points per unit of health, as 625 / 25 and 2500 / 100 show.
const std::array<TSodaVendItem, 4> SodaVendItems = {{{625, 25}, {1250, 50}, {1875, 75}, {2500, 100}}};

// A row's position is its identity: the panel turns a code into (letter - 'A') * 5 + digit - 1, so
// B3 is row 1 * 5 + 2 = 7, and the same index picks the grid place and the picture. Rows must
// therefore stay in code order, five to a letter.
const std::array<TFoodVendItem, 15> FoodVendItems = {{
    {"A1", "Regen Health", 5000, 60, "TRegenHealthBuff", 0},
    {"A2", "Regen Health", 1750, 15, "TRegenHealthBuff", 0},
    {"A3", "Explode Ammo", 5000, 30, "TExplodeAmmoBuff", 0},
    {"A4", "Fire Ammo", 5000, 30, "TFireAmmoBuff", 0},
    {"A5", "Freeze Ammo", 5000, 30, "TFreezeAmmoBuff", 0},
    {"B1", "Half Damage", 2000, 15, "TReduceDamageBuff", 0.5f},
    {"B2", "Unlimited Ammo", 5000, 15, "TUnlimitedAmmoBuff", 0},
    {"B3", "Double Max Health", 2000, 15, "TIncreaseMaxHealthBuff", 2.0f},
    {"B4", "Double Max Health", 3750, 30, "TIncreaseMaxHealthBuff", 2.0f},
    {"B5", "Double Strength", 1250, 30, "TIncreaseStrengthBuff", 2.0f},
    {"C1", "Full Health Regen", 2500, 5, "TFullRegenBuff", 0},
    {"C2", "Half Damage", 3750, 30, "TReduceDamageBuff", 0.5f},
    {"C3", "Double Speed", 1250, 15, "TIncreaseSpeedBuff", 2.0f},
    {"C4", "Double Speed", 2000, 30, "TIncreaseSpeedBuff", 2.0f},
    {"C5", "Infinite Health", 10000, 30, "TInfiniteHealthBuff", 0},
}};

// Builds the buff by its registered name, so a class name that is not registered gives null just
// as a bad index does. VendItem calls this before taking the price, and null ends the sale there.
BuffRef MakeFoodBuff(int index) {
  if (index < 0 || index >= int(FoodVendItems.size())) return nullptr;
  const TFoodVendItem& row = FoodVendItems[size_t(index)];
  const TTypeId* type = TTypeId::ForName(row.Buff);
  BuffRef buff = type ? ObjectCast<TBuff>(type->Create()) : nullptr;
  if (!buff) return nullptr;
  // Create returns the general type, so the four classes whose Modifier is set here are tried in
  // turn. Where no cast succeeds, the row's modifier goes unused.
  if (auto* b = dynamic_cast<TReduceDamageBuff*>(buff.get())) b->Modifier = row.Modifier;
  if (auto* b = dynamic_cast<TIncreaseMaxHealthBuff*>(buff.get())) b->Modifier = row.Modifier;
  if (auto* b = dynamic_cast<TIncreaseStrengthBuff*>(buff.get())) b->Modifier = row.Modifier;
  if (auto* b = dynamic_cast<TIncreaseSpeedBuff*>(buff.get())) b->Modifier = row.Modifier;
  buff->Duration = row.Seconds * 1000;
  buff->ItemFrame = index;
  return buff;
}

namespace {

constexpr const char* SODA_IMAGE = "pak::Bin\\Graphics\\Objects\\Vending Machines\\Soda\\machine.ini";
constexpr const char* FOOD_IMAGE = "pak::Bin\\Graphics\\Objects\\Vending Machines\\Food\\machine.ini";
constexpr const char* SODA_SOUND = "pak::Bin\\Audio\\SFX\\Objects\\Vending Machines\\Soda\\buy.wav";
constexpr const char* FOOD_SOUND = "pak::Bin\\Audio\\SFX\\Objects\\Vending Machines\\Food\\buy.wav";

// A buyer stays within this many use radii of the machine while its panel is
// open (its input is ignored, but it can still be pushed).
constexpr float VEND_REACH = 3.0f;
// The buyer's sight line ends this short of the machine's box.
constexpr float SIGHT_INSET = 2.0f;

// The machine's common setup.
void SetUpMachine(TInteractiveEntity& m, const char* image, const char* sound, const char* name,
                  const char* description) {
  m.EditorEnabled = 1;
  m.EditorName = name;
  m.Image = ObjectImage(image);
  m.InteractSound = ObjectSound(sound);
  m.CollisionBoxX = 0;
  m.CollisionBoxY = 0;
  m.CollisionBoxWidth = m.FrameWidth();
  m.CollisionBoxHeight = m.FrameHeight();
  m.IsSolid = 1;
  m.Collision = 0;
  m.InteractDescription = description;
  m.InteractPrice = 0;
  m.InteractDelay = 1000;
  // With this radius Buyer serves a sale up to 3 * 45 = 135 pixels between the box centres.
  m.InteractRadius = 45;
  m.InteractAppendPrice = 0;
}

bool IsLocal(const EntityRef& player) {
  // A missing player yields -1, and the id >= 0 test keeps that from matching a local id that is
  // negative too.
  const int id = player ? PlayerClientID(*player) : -1;
  return !NetIsServer() && id >= 0 && id == NetLocalClientID();
}

// Opens a panel over the machine's place on the screen.
void OpenOver(TInGameUI& panel, const TEntity& machine) {
  panel.Open(machine.X - GetCameraX(), machine.Y - GetCameraY(), float(machine.FrameWidth()),
             float(machine.FrameHeight()), machine.Image);
}

void RaiseVend(TNetworkEntity& machine, int id, int index) {
  const int local = NetLocalClientID();
  auto event = TWorldEvent::Create(id, std::static_pointer_cast<TNetworkEntity>(machine.shared_from_this()));
  // ReadVend reads these bytes in the same order. An index above 255 goes out as 255, which is
  // past the end of both tables and is refused.
  event->Stream->WriteByte(std::clamp(index, 0, 255));
  event->Stream->WriteByte(local < 0 ? TNetworkEntity::NO_CLIENT_BYTE : local);
  event->ProcessAndSend();
}

void RaiseAnswer(TNetworkEntity& machine, int id, int index, int clientID, int sold) {
  auto event = TWorldEvent::Create(id, std::static_pointer_cast<TNetworkEntity>(machine.shared_from_this()));
  event->Stream->WriteByte(std::clamp(index, 0, 255));
  event->Stream->WriteByte(std::clamp(clientID, 0, 255));
  event->Stream->WriteByte(sold ? 1 : 0);
  event->ProcessAndSend();
}

// The buyer's avatar, when the request may be served at all.
std::shared_ptr<TPlayer> Buyer(const TInteractiveEntity& machine, TNetworkClient* client) {
  if (!client) return nullptr;
  auto player = std::dynamic_pointer_cast<TPlayer>(client->_player);
  if (!player || player->Disposed || player->_dead) return nullptr;
  if (machine.CollisionDistance(*player) > VEND_REACH * float(machine.InteractRadius)) return nullptr;
  // Within reach is not enough: a wall between them (the machine on its
  // other side) stops the sale as it stops the buyer. The line runs from the
  // buyer's centre to the nearest edge of the machine's box, so what stands
  // under the machine does not count.
  const float px = player->X + player->CollisionBoxX + player->CollisionBoxWidth / 2.0f;
  const float py = player->Y + player->CollisionBoxY + player->CollisionBoxHeight / 2.0f;
  const float left = machine.X + machine.CollisionBoxX, top = machine.Y + machine.CollisionBoxY;
  const float right = left + float(machine.CollisionBoxWidth), bottom = top + float(machine.CollisionBoxHeight);
  // Clamping the buyer's centre to the box gives the nearest point of the box, or the centre
  // itself when it lies inside.
  float ex = std::clamp(px, left, right), ey = std::clamp(py, top, bottom);
  // Pulls the end point back towards the buyer by SIGHT_INSET. With the buyer at x 80 and the edge
  // at 100, the gap is 20 and the end moves by -20 * 2 / 20 to 98. At a gap of 2 or less nothing
  // moves, which also keeps a gap of 0 out of the division.
  if (const float gap = std::hypot(px - ex, py - ey); gap > SIGHT_INSET) {
    ex += (px - ex) * SIGHT_INSET / gap;
    ey += (py - ey) * SIGHT_INSET / gap;
  }
  if (!player->InLineOfSight(px, py, ex, ey, {0}, 0)) return nullptr;
  return player;
}

// Server: the price is checked and taken here, once per request.
bool TakePrice(int price) {
  // Without a running match there is no score to charge, so the sale is refused. The price comes
  // off at once, so a second request is tested against what the first left.
  TGameState* game = CurrentGameState();
  if (!game || !HasEnoughScore(*game, price)) return false;
  AddScore(*game, -price);
  return true;
}

// Reads (index, client id) of a vend request or (index, client id, sold) of an answer.
bool ReadVend(const std::shared_ptr<TWorldEvent>& event, int& index, int& client, int* sold) {
  if (!event || !event->Stream) return false;
  event->Stream->Seek(0);
  // A non-null sold asks for the three-byte answer form; a shorter stream is rejected before
  // anything is read.
  if (event->Stream->Size() < (sold ? 3 : 2)) return false;
  index = event->Stream->ReadByte();
  client = event->Stream->ReadByte();
  if (sold) *sold = event->Stream->ReadByte();
  return true;
}

// A client may ask to vend for itself only: the buyer byte becomes the sender.
bool AcceptVendRequest(TWorldEvent& e, int sender) {
  if (!TNetworkClient::FindByID(sender)) return false;
  auto s = EventArguments(e);
  // ReadVend tolerates extra bytes, so the exact length is tested here.
  if (s->Size() != 2) return false;
  TBank arguments(e.Bank->Data());
  arguments.Buf()[1] = static_cast<uint8_t>(sender);
  ReplaceArguments(e, arguments);
  return true;
}


// Server: logs the outcome and answers the request, sold or refused.
template <class Machine>
int FinishVend(Machine& machine, const char* what, int index, TNetworkClient* client, int sold) {
  // Both VendItem methods end here even when refusing, because the panel sends no new request
  // until an answer clears its _awaiting. A null client is answered under NO_CLIENT_BYTE.
  const int id = client ? client->_id : TNetworkEntity::NO_CLIENT_BYTE;
  Log("Player " + std::to_string(id) + (sold ? " bought " : " was refused ") + what + " " + std::to_string(index) +
          " from object " + std::to_string(machine.UniqueID) + ".",
      3);
  RaiseAnswer(machine, Machine::WORLD_EVENT_ID_VEND_ANSWER, index, id, sold);
  return sold;
}

// A request is served on the server; an answer goes to the local buyer's panel,
// or, with the panel closed meanwhile (damage, escape), to its sound alone.
template <class Machine>
void HandleVendEvent(Machine& machine, const std::shared_ptr<TWorldEvent>& event, void (*answerSound)(int)) {
  int index = 0, client = 0, sold = 0;
  if (event && event->ID == Machine::WORLD_EVENT_ID_VEND && ReadVend(event, index, client, nullptr)) {
    if (NetIsServer()) machine.VendItem(index, TNetworkClient::FindByID(client).get());
  } else if (event && event->ID == Machine::WORLD_EVENT_ID_VEND_ANSWER && !ServerIgnores(*event) &&
             ReadVend(event, index, client, &sold)) {
    if (!NetIsServer() && client == NetLocalClientID()) {
      if (machine._activeUI) machine._activeUI->Answer(index, sold);
      else answerSound(sold);
    }
  }
}

}  // namespace

RF_CLIENT_EVENTS(TSodaVendingMachine) {
  r.Allow(TSodaVendingMachine::WORLD_EVENT_ID_VEND,
          [](TSodaVendingMachine&, TWorldEvent& e, int sender) { return AcceptVendRequest(e, sender); });
}
RF_CLIENT_EVENTS(TFoodVendingMachine) {
  r.Allow(TFoodVendingMachine::WORLD_EVENT_ID_VEND,
          [](TFoodVendingMachine&, TWorldEvent& e, int sender) { return AcceptVendRequest(e, sender); });
}

// ---- soda ----

TSodaVendingMachine::TSodaVendingMachine() {
  SetUpMachine(*this, SODA_IMAGE, SODA_SOUND, "Soda Vending Machine", "Buy Soda Can?");
  InteractUnableText = "My health is full!";
}

int TSodaVendingMachine::CanInteract(const EntityRef& player) {
  auto p = std::dynamic_pointer_cast<TPlayer>(player);
  return p && p->_health < p->_maxHealth ? 1 : 0;
}

int TSodaVendingMachine::Interact(const EntityRef& player) {
  // Every machine runs this, but the panel is made only where the user is the local player. The
  // base call still runs everywhere for the use itself, with a price of 0.
  if (IsLocal(player)) {
    _activeUI = NewObject<TSodaVendingMachineUI>();
    _activeUI->VendingMachine = std::static_pointer_cast<TSodaVendingMachine>(shared_from_this());
    OpenOver(*_activeUI, *this);
  }
  return TInteractiveEntity::Interact(player);
}

int TSodaVendingMachine::InvokeVendItem(int index) {
  RaiseVend(*this, WORLD_EVENT_ID_VEND, index);
  return 1;
}

int TSodaVendingMachine::VendItem(int index, TNetworkClient* client) {
  if (!NetIsServer()) return 0;
  int sold = 0;
  // The index comes from the network, so it is tested before it reaches the table. TakePrice
  // deducts points and may run only after Buyer has accepted. Index 2 from an accepted buyer takes
  // 1875 points and gives 75 health.
  if (index >= 0 && index < int(SodaVendItems.size()))
    if (auto player = Buyer(*this, client); player && TakePrice(SodaVendItems[size_t(index)].Price)) {
      player->InvokeGiveHealth(float(SodaVendItems[size_t(index)].Health));
      sold = 1;
    }
  return FinishVend(*this, "soda", index, client, sold);
}

int TSodaVendingMachine::RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) {
  HandleVendEvent(*this, event, SodaAnswerSound);
  return TInteractiveEntity::RecieveWorldEvent(event);
}

int TSodaVendingMachine::Load(TStream& stream) {
  const int result = TInteractiveEntity::Load(stream);
  // The base record carries a price, so it is overwritten after reading; the value is still read
  // to keep the stream in step.
  InteractPrice = 0;
  return result;
}

// ---- food ----

TFoodVendingMachine::TFoodVendingMachine() {
  SetUpMachine(*this, FOOD_IMAGE, FOOD_SOUND, "Food Vending Machine", "Buy Didu.Vo Snack?");
}

int TFoodVendingMachine::Interact(const EntityRef& player) {
  if (IsLocal(player)) {
    _activeUI = NewObject<TFoodVendingMachineUI>();
    _activeUI->VendingMachine = std::static_pointer_cast<TFoodVendingMachine>(shared_from_this());
    OpenOver(*_activeUI, *this);
  }
  return TInteractiveEntity::Interact(player);
}

int TFoodVendingMachine::InvokeVendItem(int index) {
  RaiseVend(*this, WORLD_EVENT_ID_VEND, index);
  return 1;
}

int TFoodVendingMachine::VendItem(int index, TNetworkClient* client) {
  if (!NetIsServer()) return 0;
  int sold = 0;
  // A null buff covers both a bad index and an unregistered buff class, so the table lookup below
  // is within range and no points are taken for a buff that cannot be made.
  if (BuffRef buff = MakeFoodBuff(index))
    if (auto player = Buyer(*this, client); player && TakePrice(FoodVendItems[size_t(index)].Price)) {
      player->InvokeGiveBuff(buff);
      sold = 1;
    }
  return FinishVend(*this, "snack", index, client, sold);
}

int TFoodVendingMachine::RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) {
  HandleVendEvent(*this, event, FoodAnswerSound);
  return TInteractiveEntity::RecieveWorldEvent(event);
}

int TFoodVendingMachine::Load(TStream& stream) {
  const int result = TInteractiveEntity::Load(stream);
  InteractPrice = 0;
  return result;
}
