// The vending machines: usable map objects that sell health (soda) and timed
// buffs (food) for the players' common score, through full-screen panels on
// the buyer's own client (TInGameUI).
//
// Using a machine costs nothing; it opens the panel. The panel asks for an
// item with the machine's vend event (10: index, buyer's client id), which a
// client may raise for itself only. The server alone decides: it checks the
// index, the buyer's avatar and reach and the score, gives the goods, takes
// the price once, and answers every request with event 11 (index, client
// id, 1 sold / 0 refused); the buyer's panel plays its success only on a 1.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "game/InGameUI.h"
#include "game/UsableObject.h"

class TNetworkClient;
class TBuff;

struct TSodaVendItem {
  int Price, Health;
};
struct TFoodVendItem {
  const char* Code;
  const char* Name;
  int Price, Seconds;
  const char* Buff;  // registered buff class
  float Modifier;    // 0: the buff has none
};
extern const std::array<TSodaVendItem, 4> SodaVendItems;
extern const std::array<TFoodVendItem, 15> FoodVendItems;
// A new buff of the food table's row (null for an index outside it).
std::shared_ptr<TBuff> MakeFoodBuff(int index);

class TSodaVendingMachineSnapshot : public TInteractiveEntitySnapshot {
  RF_CLASS(TSodaVendingMachineSnapshot, TInteractiveEntitySnapshot)
};
class TFoodVendingMachineSnapshot : public TInteractiveEntitySnapshot {
  RF_CLASS(TFoodVendingMachineSnapshot, TInteractiveEntitySnapshot)
};

class TSodaVendingMachineUI;
class TFoodVendingMachineUI;

class TSodaVendingMachine : public TInteractiveEntity {
  RF_CLASS(TSodaVendingMachine, TInteractiveEntity)
 public:
  static constexpr int WORLD_EVENT_ID_VEND = 10;
  static constexpr int WORLD_EVENT_ID_VEND_ANSWER = 11;

  TSodaVendingMachine();
  std::shared_ptr<TSodaVendingMachineUI> _activeUI;

  int CanInteract(const EntityRef& player) override;
  int Interact(const EntityRef& player) override;
  // Client: asks the server for the item (the panel calls it).
  virtual int InvokeVendItem(int index);
  // Server: sells the item to the client's player when the score allows.
  virtual int VendItem(int index, TNetworkClient* client);
  int RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) override;
  int Load(TStream& stream) override;
};

class TFoodVendingMachine : public TInteractiveEntity {
  RF_CLASS(TFoodVendingMachine, TInteractiveEntity)
 public:
  static constexpr int WORLD_EVENT_ID_VEND = 10;
  static constexpr int WORLD_EVENT_ID_VEND_ANSWER = 11;

  TFoodVendingMachine();
  std::shared_ptr<TFoodVendingMachineUI> _activeUI;

  int Interact(const EntityRef& player) override;
  virtual int InvokeVendItem(int index);
  virtual int VendItem(int index, TNetworkClient* client);
  int RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) override;
  int Load(TStream& stream) override;
};

// The soda panel: four buttons chosen with "up"/"down", bought with "interact".
class TSodaVendingMachineUI : public TInGameUI {
  RF_CLASS(TSodaVendingMachineUI, TInGameUI)
 public:
  static constexpr float CURSOR_MOVE_SPEED = 3.0f;
  TSodaVendingMachineUI();
  int32_t _lastUpState = 0, _lastDownState = 0, _cursorPressed = 0;
  int32_t _awaiting = 0;  // a request went out and has no answer yet
  int32_t _sold = 0;      // the server sold it: close when the key is up
  std::shared_ptr<TSodaVendingMachine> VendingMachine;

  int InternalUpdate() override;
  int InternalDraw() override;
  // The server's answer to this client's request.
  void Answer(int index, int sold);

  // Shared by every soda panel and kept between openings.
  static int& SelectedIndex();
  static float& CursorY();
};

// The food panel: a keypad code (row letter, column digit) and ">" to buy.
class TFoodVendingMachineUI : public TInGameUI {
  RF_CLASS(TFoodVendingMachineUI, TInGameUI)
 public:
  static constexpr float CURSOR_MOVE_SPEED = 3.0f;
  static constexpr float VENDING_ITEM_DELTA_INC = 0.01f;
  TFoodVendingMachineUI();
  float _cursorX = -1, _cursorY = -1;
  int32_t _lastUpState = 0, _lastDownState = 0, _lastLeftState = 0, _lastRightState = 0;
  int32_t _cursorPressed = 0;
  std::shared_ptr<TFoodVendingMachine> VendingMachine;
  int32_t _vendingItem = 0;
  float _vendingItemDelta = 0, _vendingItemX = 0, _vendingItemY = 0, _vendingItemYAcc = 0, _vendingItemScale = 1;
  int32_t _vendingItemPlayedHit = 0;
  int32_t _vendingItemIndex = 0;  // the snack the server sold
  int32_t _awaiting = 0;

  int InternalUpdate() override;
  int InternalDraw() override;
  void Answer(int index, int sold);
  // Presses one key of the keypad (what "interact" on the selected key does).
  void PressKey(int key);

  struct TKey {
    const char* Label;
    int X, Y, W, H;
  };
  static const std::array<TKey, 10> Keys;
  static int& SelectedKey();
  static int& SelectedItem();
  static std::string& Code();
  // The grid position of snack i.
  static int ItemX(int i);
  static int ItemY(int i);
};

// The success or error sound of a panel's answer.
void SodaAnswerSound(int sold);
void FoodAnswerSound(int sold);
// Forgets the panels' shared selections (tests).
void ResetVendingPanels();
