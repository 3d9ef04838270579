// The soda and food panels of the vending machines.
#include <algorithm>
#include <cmath>

#include "game/VendingMachine.h"
#include "core/BitmapFont.h"
#include "core/GraphicsSetup.h"
#include "net/NetHost.h"
#include "platform/Graphics.h"
#include "game/GameState.h"
#include "game/HUD.h"
#include "world/EffectsHost.h"

RF_REGISTER(TSodaVendingMachineUI) {
  t.Field("_lastUpState", &TSodaVendingMachineUI::_lastUpState);
  t.Field("_lastDownState", &TSodaVendingMachineUI::_lastDownState);
  t.Field("_cursorPressed", &TSodaVendingMachineUI::_cursorPressed);
  t.Field("VendingMachine", &TSodaVendingMachineUI::VendingMachine);
}

RF_REGISTER(TFoodVendingMachineUI) {
  t.Field("_cursorX", &TFoodVendingMachineUI::_cursorX);
  t.Field("_cursorY", &TFoodVendingMachineUI::_cursorY);
  t.Field("_lastUpState", &TFoodVendingMachineUI::_lastUpState);
  t.Field("_lastDownState", &TFoodVendingMachineUI::_lastDownState);
  t.Field("_lastLeftState", &TFoodVendingMachineUI::_lastLeftState);
  t.Field("_lastRightState", &TFoodVendingMachineUI::_lastRightState);
  t.Field("_cursorPressed", &TFoodVendingMachineUI::_cursorPressed);
  t.Field("VendingMachine", &TFoodVendingMachineUI::VendingMachine);
  t.Field("_vendingItem", &TFoodVendingMachineUI::_vendingItem);
  t.Field("_vendingItemDelta", &TFoodVendingMachineUI::_vendingItemDelta);
  t.Field("_vendingItemX", &TFoodVendingMachineUI::_vendingItemX);
  t.Field("_vendingItemY", &TFoodVendingMachineUI::_vendingItemY);
  t.Field("_vendingItemYAcc", &TFoodVendingMachineUI::_vendingItemYAcc);
  t.Field("_vendingItemScale", &TFoodVendingMachineUI::_vendingItemScale);
  t.Field("_vendingItemPlayedHit", &TFoodVendingMachineUI::_vendingItemPlayedHit);
}

namespace {

struct TSodaMedia {
  bool Loaded = false;
  ImageRef Background, Pressed, OffPip, Cursor;
  SoundRef Success, Error, Vend;
};
struct TFoodMedia {
  bool Loaded = false;
  ImageRef Background, Foreground, Items, Cursor, Highlight;
  FontRef Font;
  SoundRef Success, Error, Vend, Fall, Hit;
};

TSodaMedia& Soda() {
  static TSodaMedia m;
  // Loaded is set before the loads, so a picture that fails to load is not tried again on each
  // frame.
  if (!m.Loaded) {
    m.Loaded = true;
    const std::string g = "pak::Bin\\Graphics\\HUD\\UI\\SodaVendingMachine\\";
    const std::string a = "pak::Bin\\Audio\\SFX\\HUD\\UI\\SodaVendingMachine\\";
    m.Background = LoadImage(g + "background.png", -1);
    m.Pressed = LoadAnimImage(g + "pressed_buttons.png", 121, 50, 1, 0, -1);
    m.OffPip = LoadImage(g + "off_pip.png", -1);
    m.Cursor = LoadImage(g + "cursor.png", -1);
    if (!NetIsServer()) {
      m.Success = LoadSound(a + "success.wav", 0);
      m.Error = LoadSound(a + "error.wav", 0);
      m.Vend = LoadSound(a + "vend.wav", 0);
    }
  }
  return m;
}

TFoodMedia& Food() {
  static TFoodMedia m;
  if (!m.Loaded) {
    m.Loaded = true;
    const std::string g = "pak::Bin\\Graphics\\HUD\\UI\\FoodVendingMachine\\";
    const std::string a = "pak::Bin\\Audio\\SFX\\HUD\\UI\\FoodVendingMachine\\";
    m.Background = LoadImage(g + "background.png", -1);
    m.Foreground = LoadImage(g + "foreground.png", -1);
    m.Items = LoadAnimImage(g + "items.png", 30, 30, 1, 0, -1);
    // With the handle in the middle, a snack is placed by its centre and grows around it when
    // scaled; the draw adds 15, half the 30-pixel frame, for that reason.
    if (m.Items) MidHandleImage(m.Items.get());
    m.Cursor = LoadAnimImage(g + "cursor.png", 35, 99, 1, 0, -1);
    if (m.Cursor) SetImageHandle(m.Cursor.get(), 0, 13);
    m.Highlight = LoadImage(g + "highlight_buttons.png", -1);
    m.Font = LoadFont("pak::bin\\fonts\\HUD\\UI\\vendingmachine.ini");
    if (!NetIsServer()) {
      m.Success = LoadSound(a + "success.wav", 0);
      m.Error = LoadSound(a + "error.wav", 0);
      m.Vend = LoadSound(a + "vend.wav", 0);
      m.Fall = LoadSound(a + "fall.wav", 0);
      m.Hit = LoadSound(a + "hit.wav", 0);
    }
  }
  return m;
}

bool Affordable(int price) {
  // A local forecast for sounds and colours: the server tests the score again in TakePrice, and it
  // can still refuse. Without a match nothing is affordable.
  TGameState* game = CurrentGameState();
  return game && HasEnoughScore(*game, price);
}

// One axis of a panel's cursor towards its target.
void Approach(float& position, float target, float speed) {
  // -1 marks a cursor that has not been placed, which jumps to its target instead of sliding in
  // from the edge. Otherwise it moves by speed * PanelDelta(), 3 pixels for a delta of 1.
  if (position == -1) {
    position = target;
    return;
  }
  if (position > target) position -= speed * PanelDelta();
  if (position < target) position += speed * PanelDelta();
}

TGraphics* G() { return CurrentGraphics().get(); }

void Scale(float x, float y) {
  if (auto* g = G()) g->SetScale(x, y);
}
void Colour(int r, int g, int b) {
  if (auto* gr = G()) gr->SetColor(r, g, b);
}

// Pixel positions in the 320-wide design. Drawing multiplies x by s and leaves y as it is. Each
// pip lies 42 below its button's top: 10 and 52, 66 and 108.
constexpr std::array<int, 4> SODA_BUTTON_Y = {10, 66, 122, 178};
constexpr std::array<int, 4> SODA_PIP_Y = {52, 108, 164, 220};
// The buttons of the 320-pixel design (the pressed-button frames are 121 x 50).
constexpr int SODA_BUTTON_X = 162, SODA_BUTTON_W = 121, SODA_BUTTON_H = 50;
constexpr std::array<int, 3> FOOD_ROW_Y = {9, 72, 138};

}  // namespace

void SodaAnswerSound(int sold) {
  TSodaMedia& m = Soda();
  // Soda plays its vend sound later, when the key is released and the panel closes; food plays it
  // with the answer, as the snack begins to drop.
  if (sold) PlayPanelSound(m.Success, "success");
  else PlayPanelSound(m.Error, "error");
}

void FoodAnswerSound(int sold) {
  TFoodMedia& m = Food();
  if (sold) PlayPanelSound(m.Vend, "vend");
  else PlayPanelSound(m.Error, "error");
}

void ResetVendingPanels() {
  TSodaVendingMachineUI::SelectedIndex() = 0;
  TSodaVendingMachineUI::CursorY() = -1;
  TFoodVendingMachineUI::SelectedKey() = 0;
  TFoodVendingMachineUI::SelectedItem() = -1;
  TFoodVendingMachineUI::Code().clear();
}

// ---- soda ----

int& TSodaVendingMachineUI::SelectedIndex() {
  static int index = 0;
  return index;
}

float& TSodaVendingMachineUI::CursorY() {
  static float y = -1;
  return y;
}

TSodaVendingMachineUI::TSodaVendingMachineUI() { Soda(); }

int TSodaVendingMachineUI::InternalUpdate() {
  int& selected = SelectedIndex();
  const int up = PanelKeyDown("up"), down = PanelKeyDown("down");
  // Comparing with the last update's state moves one step per press, however long the key is held.
  // Up from 0 wraps to 3, and down from 3 to 0.
  if (up && !_lastUpState && --selected < 0) selected = 3;
  if (down && !_lastDownState && ++selected > 3) selected = 0;
  selected = std::clamp(selected, 0, 3);
  Approach(CursorY(), float(selected * 57 + 32), CURSOR_MOVE_SPEED);

  const int interact = PanelKeyDown("interact");
  if (interact) {
    // One request per press, and none while the last one is unanswered.
    if (!_cursorPressed && !_awaiting && !_sold) {
      if (!Affordable(SodaVendItems[size_t(selected)].Price)) {
        PlayPanelSound(Soda().Error, "error");
      } else if (VendingMachine) {
        // Set before the request goes out, so that an answer handled inside the call is not
        // overwritten.
        _awaiting = 1;
        VendingMachine->InvokeVendItem(selected);
      }
    }
    _cursorPressed = 1;
  } else {
    _cursorPressed = 0;
    // The sale closes the panel only on an update with the key up, which is the next one when it
    // was released before the answer came.
    if (_sold) {
      _sold = 0;
      PlayPanelSound(Soda().Vend, "vend");
      Close();
    }
  }
  if (PanelKeyDown("escape")) Close();
  _lastUpState = up;
  _lastDownState = down;
  return 0;
}

void TSodaVendingMachineUI::Answer(int, int sold) {
  _awaiting = 0;
  SodaAnswerSound(sold);
  if (sold) _sold = 1;
}

int TSodaVendingMachineUI::InternalDraw() {
  TSodaMedia& m = Soda();
  const float s = float(HUDGameWidth()) / 320.0f;
  Scale(1, 1);
  SetAlpha(Alpha);
  Colour(255, 255, 255);
  if (m.Background) DrawImageRect(m.Background.get(), X, Y, Width, Height);
  // The controls below sit at fixed places of the full panel and do not follow X, Y and Width, so
  // they wait until it is open.
  if (State != STATE_OPENED) return 0;
  const int selected = SelectedIndex();
  // Puts the cursor at the right edge with 4 design pixels hanging over it: at width 640, s is 2
  // and a 50-pixel image starts at 640 - 46 * 2 = 548.
  float x = float(HUDGameWidth()) - float(ImageWidth(m.Cursor.get()) - 4) * s, y = CursorY();
  if (_cursorPressed) {
    x -= 4;
    y -= 4;
    Scale(s, 1);
    if (m.Pressed) DrawImage(m.Pressed.get(), 162 * s, float(SODA_BUTTON_Y[size_t(selected)]), selected);
  }
  Scale(s, 1);
  if (m.Cursor) DrawImage(m.Cursor.get(), x, y);
  for (size_t i = 0; i < SodaVendItems.size(); ++i)
    if (!Affordable(SodaVendItems[i].Price) && m.OffPip) DrawImage(m.OffPip.get(), 155 * s, float(SODA_PIP_Y[i]));
  Scale(1, 1);
  // Each button's price in its lower right corner: the player sees what a
  // can costs before pressing for it.
  if (FontRef console = EffectsConsoleFont()) {
    Colour(255, 255, 255);
    for (size_t i = 0; i < SodaVendItems.size(); ++i) {
      const std::string price = "$" + std::to_string(SodaVendItems[i].Price);
      // The price ends 6 pixels inside the right edge and 5 above the bottom: (162 + 121 - 6) * 2
      // = 554 at a width of 640, and 10 + 50 - 5 = 55 for the first button. Its size is measured
      // without the [o] tags.
      const float right = (SODA_BUTTON_X + SODA_BUTTON_W - 6) * s;
      const float bottom = float(SODA_BUTTON_Y[i] + SODA_BUTTON_H - 5);
      DrawText("[o]" + price + "[/o]", right - float(console->TextWidth(price, 1)),
               bottom - float(console->TextHeight(price, 1)), console.get(), 1);
    }
  }
  return 0;
}

// ---- food ----

const std::array<TFoodVendingMachineUI::TKey, 10> TFoodVendingMachineUI::Keys = {{
    {"A", 236, 141, 14, 15},
    {"B", 250, 141, 14, 15},
    {"C", 264, 141, 15, 15},
    {"1", 236, 155, 14, 15},
    {"2", 250, 155, 14, 15},
    {"3", 264, 155, 15, 15},
    {"4", 236, 169, 14, 15},
    {"5", 250, 169, 14, 15},
    {"<", 264, 169, 15, 15},
    {">", 236, 183, 43, 15},
}};

int& TFoodVendingMachineUI::SelectedKey() {
  static int key = 0;
  return key;
}
int& TFoodVendingMachineUI::SelectedItem() {
  // -1 means that the code names no snack; PressKey keeps this in step with Code.
  static int item = -1;
  return item;
}
std::string& TFoodVendingMachineUI::Code() {
  static std::string code;
  return code;
}
// Snack 7 stands in column 2 of row 1: x = 2 * 33 + 32 = 98, y = 72.
int TFoodVendingMachineUI::ItemX(int i) { return (i % 5) * 33 + 32; }
int TFoodVendingMachineUI::ItemY(int i) { return FOOD_ROW_Y[size_t(std::clamp(i / 5, 0, 2))]; }

TFoodVendingMachineUI::TFoodVendingMachineUI() { Food(); }

void TFoodVendingMachineUI::PressKey(int key) {
  TFoodMedia& m = Food();
  std::string& code = Code();
  int& item = SelectedItem();
  const std::string label = Keys[size_t(std::clamp(key, 0, 9))].Label;
  if (label == "<") {
    if (!code.empty()) {
      code.pop_back();
      PlayPanelSound(m.Success, "success");
    } else {
      PlayPanelSound(m.Error, "error");
    }
  } else if (label == ">") {
    if (_awaiting) return;  // the last request is still unanswered
    if (item >= 0 && Affordable(FoodVendItems[size_t(item)].Price) && VendingMachine) {
      // The snack drops when the server has sold it (Answer).
      _awaiting = 1;
      VendingMachine->InvokeVendItem(item);
    } else {
      PlayPanelSound(m.Error, "error");
    }
  } else {
    // A third character starts a new code: A1 followed by B gives B.
    if (code.size() >= 2) code.clear();
    code += label;
    PlayPanelSound(m.Success, "success");
  }
  // Worked out afresh after each handled key, so an edited code does not keep its old item. B3
  // gives 1 * 5 + 2 = 7; 3B, or a single character, gives -1.
  item = -1;
  if (code.size() == 2 && code[0] >= 'A' && code[0] <= 'C' && code[1] >= '1' && code[1] <= '5')
    item = (code[0] - 'A') * 5 + (code[1] - '1');
}

void TFoodVendingMachineUI::Answer(int index, int sold) {
  _awaiting = 0;
  // On a refusal, an index outside the table or a panel already closing, only the sound is played.
  if (!sold || index < 0 || index >= int(FoodVendItems.size()) || State == STATE_CLOSING || State == STATE_CLOSED) {
    FoodAnswerSound(sold);
    return;
  }
  // Starts the drop at the grid place of the index the server answered, since the player may have
  // typed another code while waiting.
  _vendingItem = 1;
  _vendingItemIndex = index;
  _vendingItemDelta = 0;
  _vendingItemX = float(ItemX(index));
  _vendingItemY = float(ItemY(index));
  _vendingItemYAcc = 0;
  _vendingItemScale = 1;
  _vendingItemPlayedHit = 0;
  FoodAnswerSound(1);
}

int TFoodVendingMachineUI::InternalUpdate() {
  TFoodMedia& m = Food();
  const TKey& k = Keys[size_t(std::clamp(SelectedKey(), 0, 9))];
  // Aims at the middle of the key: for the key labelled 1 at 236 + 14 / 2 = 243 and 155 + 15 / 2 =
  // 162.
  float tx = float(k.X + k.W / 2), ty = float(k.Y + k.H / 2);
  if (_vendingItem) {
    tx = _vendingItemX + 30 / 2;
    ty = 211;
  }
  Approach(_cursorX, tx, CURSOR_MOVE_SPEED);
  Approach(_cursorY, ty, CURSOR_MOVE_SPEED);

  // The drop takes over the panel: keys, escape included, are not read until it ends and closes
  // the panel.
  if (_vendingItem) {
    _cursorPressed = 0;
    // The snack first swells in place: at a delta of 1 it takes about 50 updates to reach 0.5, by
    // which time its scale is near 1.075.
    if (_vendingItemDelta < 0.5f) {
      _vendingItemScale += 0.0015f;
      _vendingItemY += 0.01f;
    } else {
      // The speed is 0 only on the first falling step, so the sound plays once.
      if (_vendingItemYAcc == 0) PlayPanelSound(m.Fall, "fall");
      _vendingItemYAcc = std::min(_vendingItemYAcc + 0.035f, 5.5f);
      _vendingItemY += _vendingItemYAcc;
      if (_vendingItemY > 300) {
        // Sold already: the drop only shows it.
        _vendingItem = 0;
        Close();
      }
      if (_vendingItemY > 200 && !_vendingItemPlayedHit) {
        PlayPanelSound(m.Hit, "hit");
        _vendingItemPlayedHit = 1;
      }
    }
    _vendingItemDelta += VENDING_ITEM_DELTA_INC * PanelDelta();
    return 0;
  }

  const int up = PanelKeyDown("up"), down = PanelKeyDown("down");
  const int left = PanelKeyDown("left"), right = PanelKeyDown("right");
  int& key = SelectedKey();
  // Keys 0 to 8 form three columns and key 9 is the wide > below them. Up from 9 goes to 7, the
  // middle of the row above; the top row stays.
  if (up && !_lastUpState) {
    if (key == 9) key = 7;
    else if (key >= 3) key -= 3;
  }
  // Steps past the end are cut by the clamp: down from 8 gives 11, then 9. Left and right run
  // through the rows, so right from C (index 2) reaches the key labelled 1 (index 3).
  if (down && !_lastDownState) key += 3;
  if (left && !_lastLeftState) key -= 1;
  if (right && !_lastRightState) key += 1;
  key = std::clamp(key, 0, 9);

  const int interact = PanelKeyDown("interact");
  if (interact && !_cursorPressed) PressKey(key);
  _cursorPressed = interact;
  if (PanelKeyDown("escape")) Close();
  _lastUpState = up;
  _lastDownState = down;
  _lastLeftState = left;
  _lastRightState = right;
  return 0;
}

int TFoodVendingMachineUI::InternalDraw() {
  TFoodMedia& m = Food();
  const float s = float(HUDGameWidth()) / 320.0f;
  const bool open = State == STATE_OPENED;
  Scale(1, 1);
  SetAlpha(Alpha);
  Colour(255, 255, 255);
  if (m.Background) DrawImageRect(m.Background.get(), X, Y, Width, Height);
  // Drawn between background and foreground, so that the foreground covers a falling snack where
  // it is opaque.
  if (open && m.Items) {
    for (int i = 0; i < int(FoodVendItems.size()); ++i)
      DrawImage(m.Items.get(), (float(ItemX(i)) + 15) * s, float(ItemY(i)) + 15, i);
    if (_vendingItem) {
      Scale(_vendingItemScale, _vendingItemScale);
      DrawImage(m.Items.get(), (_vendingItemX + 15) * s, _vendingItemY + 15, _vendingItemIndex);
      Scale(1, 1);
    }
  }
  if (m.Foreground) DrawImageRect(m.Foreground.get(), X, Y, Width, Height);
  if (!open) return 0;

  float lift = 0;
  const TKey& k = Keys[size_t(std::clamp(SelectedKey(), 0, 9))];
  if (_cursorPressed) {
    Scale(s, 1);
    // The highlight picture covers just the keypad, so the source offset is counted from key A:
    // the key labelled 5 takes it from 250 - 236 = 14, 169 - 141 = 28.
    if (m.Highlight)
      DrawImagePart(m.Highlight.get(), float(k.X) * s, float(k.Y), float(k.X - Keys[0].X), float(k.Y - Keys[0].Y),
                    float(k.W), float(k.H));
    Scale(1, 1);
    lift = -2;
  }

  FontRef console = EffectsConsoleFont();
  const int item = SelectedItem();
  const float dx = 227 * s;
  if (item >= 0) {
    const TFoodVendItem& row = FoodVendItems[size_t(item)];
    Colour(79, 217, 38);
    DrawText(WordWrap(row.Name, 60, console.get()), dx, 19, console.get(), 1);
    DrawText(std::to_string(row.Seconds) + " secs", dx, 65, console.get(), 1);
    if (Affordable(row.Price)) Colour(79, 217, 38);
    else Colour(217, 79, 38);
    DrawText("$" + std::to_string(row.Price), dx, 79, console.get(), 1);
  } else if (Code().size() == 2) {
    // Two characters that name no snack; a shorter code shows nothing.
    Colour(79, 217, 38);
    DrawText("Invalid Item", dx, 19, console.get(), 1);
  }
  Colour(255, 255, 255);
  const int local = NetLocalClientID();
  // Keeps the frame within 0 to 3 for a negative id too: -1 gives (-1 + 4) % 4 = 3, and 6 gives 2.
  if (m.Cursor) DrawImage(m.Cursor.get(), _cursorX * s, _cursorY + lift, ((local % 4) + 4) % 4);
  if (m.Font) DrawText(Code(), 238 * s, 113, m.Font.get(), 0);
  return 0;
}
