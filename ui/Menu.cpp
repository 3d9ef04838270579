/*
 * Runs the menus: it switches between screens with a fade, stacks dialogs over them, moves one
 * keyboard focus and an animated cursor, and filters input for the elements. UpdateActive advances
 * the transition clocks and reads input, RenderActive draws from the progress it left, and both do
 * so inside the virtual game resolution. A screen passes its fade to its elements, which turn it
 * into a sliding rectangle and an alpha. Screens, dialogs, focus and cursor are static state
 * shared by all menus. Focus changes and dialog closes are reported as menu events.
 */
#include "ui/Menu.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/Console.h"
#include "core/Engine.h"
#include "core/GameINIFile.h"
#include "core/GraphicsSetup.h"
#include "core/Input.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "ui/MenuDraw.h"
#include "ui/MenuEvents.h"

RF_REGISTER(TMenuElement) {
  t.Field("CanFocus", &TMenuElement::CanFocus);
  t.Field("UseFade", &TMenuElement::UseFade);
  t.Field("X", &TMenuElement::X);
  t.Field("Y", &TMenuElement::Y);
  t.Field("Width", &TMenuElement::Width);
  t.Field("Height", &TMenuElement::Height);
  t.Field("MetaData", &TMenuElement::MetaData);
  t.Field("Alpha", &TMenuElement::Alpha);
}

RF_REGISTER(TMenuScreen) {}

// ---------------------------------------------------------------- settings and drawing

namespace {

// Null until the engine exists; the size functions below then fall back to GraphicsConfig. Nothing
// is cached, so a changed setting counts from the next call.
const TGameINIFile* Settings() { return GameEngine ? &GameEngine->Config() : nullptr; }

TMenuSoundSink& SoundSink() {
  static TMenuSoundSink sink;
  return sink;
}

}  // namespace

int MenuGameWidth() { return Settings() ? Settings()->Graphics_GameWidth : GraphicsConfig().GameWidth; }
int MenuGameHeight() { return Settings() ? Settings()->Graphics_GameHeight : GraphicsConfig().GameHeight; }
int MenuWindowWidth() { return Settings() ? Settings()->Graphics_Width : GraphicsConfig().Width; }
int MenuWindowHeight() { return Settings() ? Settings()->Graphics_Height : GraphicsConfig().Height; }

// A scope guard: the constructor switches to the game's virtual size and the destructor goes back
// to the window size. Early returns, such as the one in RenderActive, therefore restore the
// resolution too.
TMenuResolution::TMenuResolution() { EmulateResolution(MenuGameWidth(), MenuGameHeight(), 0); }
TMenuResolution::~TMenuResolution() { EmulateResolution(MenuWindowWidth(), MenuWindowHeight(), 0); }

TMenuMedia& MenuMedia() {
  static TMenuMedia media;
  return media;
}

TBitmapFont* MenuFont() { return MenuMedia().MenuFont.get(); }

void SetMenuSoundSink(TMenuSoundSink sink) { SoundSink() = std::move(sink); }

// The sink is told of the sound in addition to playback, not instead of it. An empty sink has to
// be tested first, because calling an empty std::function throws.
void PlayMenuSound(const SoundRef& sound) {
  if (SoundSink()) SoundSink()(sound);
  PlaySound(sound);
}

// Like the drawing helpers below, this does nothing without current graphics.
void MenuSetColor(int r, int g, int b) {
  if (auto gr = CurrentGraphics()) gr->SetColor(r, g, b);
}

void MenuGetColor(int& r, int& g, int& b) {
  // White is the answer when there are no graphics, so the caller never reads unset values.
  r = g = b = 255;
  if (auto gr = CurrentGraphics()) gr->GetColor(r, g, b);
}

void MenuDrawRect(float x, float y, float w, float h) {
  if (auto gr = CurrentGraphics()) gr->DrawRect(x, y, w, h);
}

void MenuSetScale(float x, float y) {
  if (auto gr = CurrentGraphics()) gr->SetScale(x, y);
}

// Fractions are cut towards zero, so a clip at 10.7 with width 20.9 starts at 10 and is 20 wide.
void MenuClip(float x, float y, float w, float h) { SetViewport(int(x), int(y), int(w), int(h)); }

void MenuResetClip() { SetViewport(0, 0, GraphicsWidth(), GraphicsHeight()); }

int MenuDrawText(std::string_view text, float x, float y) { return DrawText(text, x, y, MenuFont(), 1); }
int MenuTextWidth(std::string_view text) { return TextWidth(text, MenuFont(), 1); }
int MenuTextHeight(std::string_view text) { return TextHeight(text, MenuFont(), 1); }

// Shortens raw text from the end until its escaped form plus "..." fits the room. Cutting is done
// on the unescaped copy and the escape is redone each round, so an escape sequence is never split.
std::string MenuFitText(std::string_view text, float room) {
  std::string shown = EscapeBBCode(text);
  std::string cut(text);
  while (!cut.empty() && float(MenuTextWidth(shown)) > room) {
    // One whole character off the end, never half of a UTF-8 sequence.
    while (cut.size() > 1 && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) cut.pop_back();
    cut.pop_back();
    shown = EscapeBBCode(cut) + "...";
  }
  // When not even one character fits with the dots, the result is empty rather than a lone "...".
  return cut.empty() && !text.empty() ? "" : shown;
}


// ---------------------------------------------------------------- input

namespace {

// Sliding counts as out as well, so menus take no input until the console is fully closed.
bool ConsoleOut() { return TConsole::_slideState != TConsole::CLOSED; }

// The fallback key of a menu action; 0 for none.
int FallbackKey(std::string_view action, bool text) {
  std::string a = ToLower(action);
  if (a == "up") return 38;
  if (a == "down") return 40;
  if (a == "left") return 37;
  if (a == "right") return 39;
  // While text is being typed, "fire" has no fallback, so key 32 can go into the text without also
  // pressing the element.
  if (a == "fire" && !text) return 32;
  return 0;
}

bool PointerOver(const TMenuElement& e) {
  const float x = float(MouseX()), y = float(MouseY());
  // The right and bottom edges are outside: an element at X 10 with Width 20 takes 10 up to but
  // not including 30. Two elements that touch therefore never both claim the pointer.
  return x >= e.X && x < e.X + e.Width && y >= e.Y && y < e.Y + e.Height;
}

// A mouse button bound to the action was clicked (as the last poll found).
bool MouseHit(std::string_view action) {
  bool hit = false;
  for (int code = 1; code <= 6; ++code)
    if (KeyIsMouseButton(code) && EqualsNoCase(KeyBinding(code), action) && KeyHit(code)) hit = true;
  return hit;
}

// A click belongs to the element under the pointer: it counts for the
// focused element only over it (anywhere while a dialog is up).
bool PointerOnFocused() {
  if (TMenuScreen::ActiveDialog) return true;
  MenuElementRef focused = TMenuScreen::FocusedElement;
  return focused && PointerOver(*focused);
}

}  // namespace

// Sources are tried in order: bound keys, then a bound mouse button, then the fixed fallback key.
// Mouse buttons are kept out of the first step because a click must also pass PointerOnFocused.
int GUIBindedKeyHit(std::string_view action) {
  if (ConsoleOut()) return 0;
  const bool text = TMenuScreen::TextFocused() != 0;
  if (int hit = BindedKeyHitExceptMouse(action, !text)) return hit;
  if (MouseHit(action) && PointerOnFocused()) return 1;
  int key = FallbackKey(action, text);
  return key != 0 ? KeyHit(key) : 0;
}

int GUIBindedClickHit(std::string_view action) {
  if (ConsoleOut()) return 0;
  return MouseHit(action) && PointerOnFocused() ? 1 : 0;
}

// Unlike the hit test, this does not ask where the pointer is, so a bound button that is held
// counts anywhere. The fallback key is read only when the binding gives 0.
float GUIBindedKeyDown(std::string_view action) {
  if (ConsoleOut()) return 0;
  const bool text = TMenuScreen::TextFocused() != 0;
  if (float down = text ? BindedKeyDownExceptText(action) : BindedKeyDown(action); down != 0) return down;
  int key = FallbackKey(action, text);
  return key != 0 ? float(KeyDown(key)) : 0;
}

// ---------------------------------------------------------------- elements

int TMenuElement::RenderInternal(float fade) {
  float x, y, w, h;
  CalculateDeltaRect(fade, x, y, w, h);
  // With UseFade 1 the element stays in its place and only its alpha changes; otherwise it slides
  // in along the computed rectangle.
  if (UseFade == 1) x = X, y = Y, w = Width, h = Height;
  // Even a fully shown element with Alpha 1 is drawn at 0.85. The alpha is set before Render, so
  // an override that changes it must work from this value.
  SetAlpha(Alpha * fade * 0.85f);
  return Render(fade, x, y, w, h);
}

int TMenuElement::Render(float fade, float x, float y, float w, float h) {
  MenuSetColor(255, 255, 255);
  MenuDrawRect(x, y, w, h);
  return 0;
}

int TMenuElement::UpdateInternal(float fade) {
  float x, y, w, h;
  CalculateDeltaRect(fade, x, y, w, h);
  return Update(fade, x, y, w, h);
}

int TMenuElement::Dispose() {
  if (Parent) {
    auto& list = Parent->Elements;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const MenuElementRef& e) { return e.get() == this; }),
               list.end());
  }
  Parent = nullptr;
  return 0;
}

int TMenuElement::Focus() {
  // The target is 3 units left of the element at half its height. An override that does not call
  // this leaves the cursor where it was.
  TMenuScreen::MoveCursorTo(X - 3, Y + Height / 2);
  return 0;
}

// Slides the element in from the nearest screen edge: fade 0 is one full screen away, fade 1 is
// its own place. On a 640 by 480 screen, X 40, Y 200, Width 100, Height 20 has its centre at 90,
// 210. The left edge is 90 away and the top 210 * 4/3 = 280, so it starts at X -600, and at fade
// 0.5 it stands at -280.
int TMenuElement::CalculateDeltaRect(float fade, float& x, float& y, float& w, float& h) {
  float cx = X + Width / 2, cy = Y + Height / 2;
  int gw = GraphicsWidth(), gh = GraphicsHeight();
  float aspect = gh != 0 ? float(gw) / float(gh) : 1.0f;
  float dx = std::fabs(cx), dy = std::fabs(cy);
  if (cx > float(gw / 2)) dx = float(gw) - std::fabs(cx);
  if (cy > float(gh / 2)) dy = float(gh) - std::fabs(cy);
  // Vertical distance is scaled by the aspect ratio, so that the two distances compare as shares
  // of the screen's width and height. Ties go to the horizontal slide.
  dy *= aspect;
  float sx, sy;
  if (std::fabs(dx) <= std::fabs(dy)) {
    sx = cx <= float(gw / 2) ? X - float(gw) : X + float(gw);
    sy = Y;
  } else {
    sx = X;
    sy = cy <= float(gh / 2) ? Y - float(gh) : Y + float(gh);
  }
  x = sx + fade * (X - sx);
  y = sy + fade * (Y - sy);
  w = Width;
  h = Height;
  return 0;
}

bool TMenuElement::Focused() const { return TMenuScreen::FocusedElement.get() == this; }

// Needs an element already owned by a shared_ptr, because shared_from_this fails otherwise; it
// cannot be called from a constructor. The order of Attach calls is the order of drawing, updating
// and focus.
void TMenuElement::Attach(TMenuScreen* screen) {
  Parent = screen;
  if (screen) screen->Elements.push_back(std::static_pointer_cast<TMenuElement>(shared_from_this()));
}

// ---------------------------------------------------------------- screens

TMenuScreen::~TMenuScreen() {
  // Elements held elsewhere must not point at a screen that is gone.
  for (auto& e : Elements)
    if (e && e->Parent == this) e->Parent = nullptr;
}

int TMenuScreen::Activate(int instant) {
  // Must be saved before DeactivateActive clears CursorVisible; RenderActive uses it to choose
  // between a steady cursor and one that fades in.
  CursorWasVisible = CursorVisible;
  DeactivateActive(instant);
  ActiveScreen = std::static_pointer_cast<TMenuScreen>(shared_from_this());
  CursorVisible = 0;
  // The loop runs over a copy because FocusElement calls the element and posts an event, and
  // either may change Elements.
  for (const MenuElementRef& e : std::vector<MenuElementRef>(Elements)) {
    if (e->CanFocus != 1) continue;
    FocusElement(e);
    CursorVisible = 1;
    break;
  }
  // Keeps the key press that opened this screen from also acting on it.
  FlushKeys();
  return 0;
}

int TMenuScreen::Render(float fade) {
  // The copy keeps the elements alive and the loop valid if one of them adds or removes elements
  // while drawing.
  for (const MenuElementRef& e : std::vector<MenuElementRef>(Elements)) e->RenderInternal(fade);
  return 0;
}

int TMenuScreen::Update(float fade) {
  for (const MenuElementRef& e : std::vector<MenuElementRef>(Elements)) e->UpdateInternal(fade);
  return 0;
}

int TMenuScreen::DeactivateActive(int instant) {
  // An instant switch keeps no new outgoing screen and leaves TransitionStart alone, so the next
  // update measures progress from the older start.
  if (instant == 0) {
    PreviousScreen = ActiveScreen;
    if (PreviousScreen) PreviousScreen->Deactivate();
    TransitionStart = MilliSecs();
  }
  ActiveScreen = nullptr;
  Transition = 0;
  CursorVisible = 0;
  return 0;
}

int TMenuScreen::RenderActive() {
  TMenuResolution resolution;
  MenuScreenRef active = ActiveScreen;
  // The two screens share one progress value: the old one fades out in the first half, the new one
  // fades in during the second. At 0.25 the previous screen is drawn with fade 0.5, at 0.75 the
  // active one is.
  if (active && Transition > 0.5f) {
    active->Render((Transition - 0.5f) * 2);
    // A screen that activated another while drawing ends this frame.
    if (ActiveScreen != active) return 0;
  }
  if (MenuScreenRef previous = PreviousScreen; previous && Transition <= 0.5f) previous->Render(1 - Transition * 2);
  if (MenuElementRef dialog = ActiveDialog; dialog && DialogTransition > 0.5f)
    dialog->Render((DialogTransition - 0.5f) * 2, 0, 0, 0, 0);
  if (MenuElementRef dialog = PreviousDialog; dialog && DialogTransition <= 0.5f)
    dialog->Render(1 - DialogTransition * 2, 0, 0, 0, 0);

  float alpha;
  // A dialog keeps the cursor solid. Otherwise it stays solid between two screens that both show
  // it, fades in when only the new one does, and fades out when the new one has nothing to focus.
  if (ActiveDialog) alpha = 1.0f;
  else if (CursorVisible == 1) alpha = CursorWasVisible == 1 ? 1.0f : Transition;
  else alpha = 1 - Transition;
  SetAlpha(alpha);
  DrawImage(MenuMedia().Cursor.get(), CursorX + CursorBobOffset, CursorY, 0);
  SetAlpha(1.0f);
  return 0;
}

int TMenuScreen::UpdateActive() {
  TMenuResolution resolution;
  ++UpdateCount;
  int now = MilliSecs();
  // While a dialog is open or closing, only dialogs are updated and the screen's Transition stands
  // still.
  if (!ActiveDialog && !PreviousDialog) {
    MenuScreenRef active = ActiveScreen, previous = PreviousScreen;
    // A click focuses the element under the pointer, which then takes it.
    if (active && Transition >= 1 && !ConsoleOut() && MouseHit("fire"))
      for (const MenuElementRef& e : std::vector<MenuElementRef>(active->Elements))
        if (e && e->CanFocus == 1 && PointerOver(*e)) {
          FocusElement(e);
          break;
        }
    if (active && Transition > 0.5f) active->Update((Transition - 0.5f) * 2);
    if (previous && Transition <= 0.5f) previous->Update(1 - Transition * 2);
    // Progress is recomputed after the updates, so this tick's updates used the value that the
    // last frame was drawn with.
    Transition = std::min(1.0f, float(now - TransitionStart) / float(TRANSITION_INTERVAL));
    if (PreviousScreen && now - TransitionStart > TRANSITION_INTERVAL) PreviousScreen = nullptr;
  } else {
    MenuElementRef active = ActiveDialog, previous = PreviousDialog;
    if (active && DialogTransition > 0.5f) active->Update((DialogTransition - 0.5f) * 2, 0, 0, 0, 0);
    if (previous && DialogTransition <= 0.5f) previous->Update(1 - DialogTransition * 2, 0, 0, 0, 0);
    DialogTransition = std::min(1.0f, float(now - DialogTransitionStart) / float(DIALOG_TRANSITION_INTERVAL));
    // The closed event waits for the whole interval, although the dialog stops being drawn halfway
    // through it. PreviousDialog is cleared only after the event is posted.
    if (PreviousDialog && now - DialogTransitionStart > DIALOG_TRANSITION_INTERVAL) {
      EmitMenuEvent(EVENT_MENUDIALOGCLOSED, PreviousDialog);
      PreviousDialog = nullptr;
    }
    // While the last dialog closes, the cursor is sent back to the focused element on every tick.
    if (!ActiveDialog && PreviousDialog && FocusedElement) FocusedElement->Focus();
  }

  if (CursorMoving == 1) {
    float d = DistanceBetweenPoints(CursorX, CursorY, CursorTargetX, CursorTargetY);
    // Far moves are faster and the last stretch has a constant rate: with CursorSpeed 2, a
    // distance of 90 gives 6, and 30 or less gives 2.
    float speed = std::max(CursorSpeed, CursorSpeed * d / 30.0f);
    if (d > 1) {
      float vx, vy;
      VectorToPoint(CursorX, CursorY, CursorTargetX, CursorTargetY, vx, vy);
      CursorX += vx * speed;
      CursorY += vy * speed;
    } else {
      CursorX = CursorTargetX;
      CursorY = CursorTargetY;
      CursorMoving = 0;
    }
  } else {
    // At rest the cursor swings sideways. Each stroke starts at 1 per tick and loses 0.045 a tick
    // until it falls below 0.1, about 20 ticks and 11 to 12 units, then the direction flips. The
    // offset is added only when drawing, so CursorX stays exact.
    CursorBobOffset += CursorBobForward == 0 ? -CursorBobSpeed : CursorBobSpeed;
    CursorBobSpeed -= 0.045f;
    if (!(CursorBobSpeed >= 0.1f)) {
      CursorBobSpeed = 1.0f;
      CursorBobForward = CursorBobForward == 0 ? 1 : 0;
    }
  }

  if (!ActiveDialog) {
    if (CursorEnabled == 1) {
      if (GUIBindedKeyHit("up")) FocusPreviousItem(1);
      if (GUIBindedKeyHit("down")) FocusNextItem(1);
    }
    if (MenuElementRef focused = FocusedElement; focused && Transition >= 1) {
      // The focused element is asked first, for example to change a value; only an answer of 0
      // moves the focus. Passing 0 for byKey keeps StepFocus from asking the element again through
      // CursorUp or CursorDown.
      if (GUIBindedKeyHit("left") && focused->CursorLeft() == 0) FocusPreviousItem(0);
      if (GUIBindedKeyHit("right") && focused->CursorRight() == 0) FocusNextItem(0);
    }
  }
  return 0;
}

int TMenuScreen::TextFocused() {
  // An open dialog decides alone; the element focused behind it does not count.
  if (MenuElementRef dialog = ActiveDialog) return dialog->TakesText();
  MenuElementRef focused = FocusedElement;
  return focused && focused->TakesText() ? 1 : 0;
}

int TMenuScreen::ProcessActiveEvent() {
  // Each reference is held while its handler runs, so a handler may replace the screen or dialog
  // it belongs to. The later ones are read only at their turn and see such a change.
  if (MenuScreenRef s = PreviousScreen) s->ProcessEvent();
  if (MenuScreenRef s = ActiveScreen) s->ProcessEvent();
  if (MenuElementRef d = PreviousDialog) d->ProcessEvent();
  if (MenuElementRef d = ActiveDialog) d->ProcessEvent();
  return 0;
}

int TMenuScreen::MoveCursorTo(float x, float y) {
  // Within one unit the cursor is placed at once, and a move still under way is ended.
  if (DistanceBetweenPoints(CursorX, CursorY, x, y) > 1) {
    CursorTargetX = x;
    CursorTargetY = y;
    CursorMoving = 1;
  } else {
    CursorX = x;
    CursorY = y;
    CursorMoving = 0;
  }
  return 0;
}

int TMenuScreen::EnableCursor() {
  CursorEnabled = 1;
  return 0;
}

int TMenuScreen::DisableCursor() {
  CursorEnabled = 0;
  return 0;
}

namespace {

// Moves the focus one focusable element along the active screen's list
// (forward or backward), wrapping around.
int StepFocus(int byKey, bool forward) {
  MenuScreenRef screen = TMenuScreen::ActiveScreen;
  if (!screen || TMenuScreen::Transition < 1 || screen->Elements.empty()) return 0;
  // Played before the element is asked, so the click is heard even when the element keeps the key
  // for itself.
  if (TMenuScreen::CursorVisible == 1) PlayMenuSound(MenuMedia().ClickSound);
  MenuElementRef focused = TMenuScreen::FocusedElement;
  // An answer of 1 from CursorDown or CursorUp means the element used the key itself, and the
  // focus stays.
  if (byKey == 1 && focused && (forward ? focused->CursorDown() : focused->CursorUp()) == 1) return 0;
  std::vector<MenuElementRef> list = screen->Elements;
  // Reversing the copy lets the same forward search serve both directions.
  if (!forward) std::reverse(list.begin(), list.end());
  auto at = std::find(list.begin(), list.end(), focused);
  if (at != list.end()) {
    for (auto it = at + 1; it != list.end(); ++it)
      if ((*it)->CanFocus != 0) return TMenuScreen::FocusElement(*it);
  }
  // Reached at the end of the list, or when the focus is not on this screen. With A, B and C where
  // B cannot take focus, stepping forward from C comes round to A. If the only candidate is
  // already focused, FocusElement returns without effect.
  for (const MenuElementRef& e : list)
    if (e->CanFocus != 0) return TMenuScreen::FocusElement(e);
  return 0;
}

}  // namespace

int TMenuScreen::FocusNextItem(int byKey) { return StepFocus(byKey, true); }
int TMenuScreen::FocusPreviousItem(int byKey) { return StepFocus(byKey, false); }

int TMenuScreen::FocusElement(const MenuElementRef& element) {
  if (!element || element == FocusedElement) return 0;
  bool hadFocus = FocusedElement != nullptr;
  // Focus and tick are set before Focus() and the event, so that code run by either already sees
  // the new state.
  FocusedElement = element;
  FocusTick = UpdateCount;
  element->Focus();
  EmitMenuEvent(EVENT_MENUFOCUS, element);
  // The first focus puts the cursor straight on its target, instead of letting it travel from a
  // place that no element had given it. The test must follow Focus(), which sets that target.
  if (!hadFocus && CursorMoving == 1) {
    CursorX = CursorTargetX;
    CursorY = CursorTargetY;
    CursorMoving = 0;
  }
  FlushKeys();
  return 0;
}

int TMenuScreen::ShowDialog(const MenuElementRef& dialog) {
  int now = MilliSecs();
  bool hadDialog = ActiveDialog != nullptr;
  // A dialog still shrinking keeps its place, so that its closed event is
  // still posted; only an active dialog is pushed out.
  if (hadDialog) PreviousDialog = ActiveDialog;
  ActiveDialog = dialog;
  DialogTransition = 0;
  // With no dialog to shrink first, the start is set back by half the interval, so the new one
  // begins to grow at once. Otherwise the old dialog uses the first half.
  DialogTransitionStart = hadDialog ? now : now - DIALOG_TRANSITION_INTERVAL / 2;
  PlayMenuSound(MenuMedia().PopupSound);
  FlushKeys();
  return 0;
}

int TMenuScreen::CloseDialog() {
  // A second close in the same tick would drop the closing dialog, and its
  // closed event with it.
  if (!ActiveDialog) return 0;
  int now = MilliSecs();
  PreviousDialog = ActiveDialog;
  ActiveDialog = nullptr;
  DialogTransitionStart = now;
  PlayMenuSound(MenuMedia().ClosePopupSound);
  if (MenuElementRef focused = FocusedElement) focused->Focus();
  // A screen change interrupted by the dialog restarts its clock here; otherwise the time spent in
  // the dialog would count and the change would jump to its end.
  if (PreviousScreen && ActiveScreen) TransitionStart = now;
  FlushKeys();
  return 0;
}

int TMenuScreen::LoadMedia() {
  if (MediaLoaded) return 0;
  // Set before loading, so an image or sound that fails to load is not tried again until Reset.
  MediaLoaded = 1;
  TMenuMedia& m = MenuMedia();
  auto framed = [](const char* location, int w, int h) { return LoadAnimImage(location, w, h, 1, 1, -1); };
  m.Cursor = LoadImage("pak::Bin\\graphics\\menus\\main\\cursor.png", -1);
  // The handle is at the right edge, 2 above the middle: a 32 by 20 image gets 32, 8. The picture
  // therefore lies to the left of the cursor position, pointing at the element.
  if (m.Cursor) SetImageHandle(m.Cursor.get(), float(m.Cursor->Width), float(m.Cursor->Height / 2 - 2));
  m.MenuFont = LoadFont("pak::Bin\\Fonts\\HUD\\menu.ini");
  m.Button = framed("pak::Bin\\graphics\\menus\\main\\button.png", 2, 2);
  m.ButtonActive = framed("pak::Bin\\graphics\\menus\\main\\button_active.png", 2, 2);
  m.ButtonPress = framed("pak::Bin\\graphics\\menus\\main\\button_press.png", 2, 2);
  m.BoxActive = framed("pak::Bin\\graphics\\menus\\main\\box_active.png", 8, 8);
  m.BoxInactive = framed("pak::Bin\\graphics\\menus\\main\\box_inactive.png", 8, 8);
  m.InputInactive = framed("pak::Bin\\graphics\\menus\\main\\input_inactive.png", 2, 2);
  m.InputActive = framed("pak::Bin\\graphics\\menus\\main\\input_active.png", 2, 2);
  m.Slider = framed("pak::Bin\\graphics\\menus\\main\\slider.png", 2, 2);
  m.ProgressBorder = framed("pak::Bin\\graphics\\menus\\main\\progress_border.png", 2, 2);
  m.ComboBox = framed("pak::Bin\\graphics\\menus\\main\\combo_box.png", 13, 12);
  m.RadioButton = framed("pak::Bin\\graphics\\menus\\main\\radio_button.png", 12, 12);
  m.TickBox = framed("pak::Bin\\graphics\\menus\\main\\tickbox.png", 20, 20);
  m.PlusButton = framed("pak::Bin\\graphics\\menus\\main\\plus_button.png", 11, 11);
  m.Arrows = framed("pak::Bin\\graphics\\menus\\main\\arrows.png", 12, 13);
  m.BackSound = LoadSound("pak::Bin\\Audio\\SFX\\Menus\\Main\\back.wav", 0);
  m.SelectSound = LoadSound("pak::Bin\\Audio\\SFX\\Menus\\Main\\select.wav", 0);
  m.ClickSound = LoadSound("pak::Bin\\Audio\\SFX\\Menus\\Main\\click.wav", 0);
  m.PopupSound = LoadSound("pak::Bin\\Audio\\SFX\\Menus\\Main\\popup.wav", 0);
  m.ClosePopupSound = LoadSound("pak::Bin\\Audio\\SFX\\Menus\\Main\\close_popup.wav", 0);
  m.CharSound = LoadSound("pak::Bin\\Audio\\SFX\\Menus\\Main\\char.wav", 0);
  m.PaintSound = LoadSound("pak::Bin\\Audio\\SFX\\Menus\\Main\\paint.wav", 0);
  return 0;
}

void TMenuScreen::Reset() {
  ActiveScreen = PreviousScreen = nullptr;
  ActiveDialog = PreviousDialog = FocusedElement = nullptr;
  TransitionStart = DialogTransitionStart = 0;
  Transition = DialogTransition = 0;
  CursorX = CursorY = CursorTargetX = CursorTargetY = 0;
  CursorMoving = 0;
  CursorSpeed = 2.0f;
  CursorBobOffset = 0;
  CursorBobSpeed = 1.0f;
  CursorBobForward = 0;
  CursorEnabled = 1;
  CursorVisible = CursorWasVisible = 0;
  MediaLoaded = 0;
  UpdateCount = 0;
  // With UpdateCount at 0, -2 is neither the current tick nor the one before it, so no element
  // looks freshly focused.
  FocusTick = -2;
  // Drops the references to fonts, images and sounds; with MediaLoaded at 0, the next LoadMedia
  // fetches them again. The sound sink is kept.
  MenuMedia() = TMenuMedia{};
  ResetMenuEvents();
}

int ActivateMenuScreen(std::string_view className) {
  const TTypeId* type = TTypeId::ForName(className);
  // The type is checked before Create, so a name that belongs to some other class never constructs
  // an object.
  ObjectRef made = type && type->IsType(TMenuScreen::StaticType()) ? type->Create() : nullptr;
  auto screen = std::dynamic_pointer_cast<TMenuScreen>(made);
  if (!screen) {
    static std::set<std::string> told;
    // insert reports whether the name is new, so each unknown screen is logged once however often
    // it is asked for. The current screen stays active in that case.
    if (told.insert(std::string(className)).second) Log(std::string(className) + " is not part of this build.", 2);
    return 0;
  }
  screen->Activate(0);
  return 1;
}
