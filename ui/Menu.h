// The menu framework: screens of widgets, one active at a time, with
// cross-fades, fly-ins, a gliding arrow cursor, focus movement by the bound
// actions and modal dialogs over the active screen.
//
// A screen builds all its elements in its constructor (each widget's static
// Create appends it to the screen's Elements) and is then activated:
//
//   auto screen = std::make_shared<TMyScreen>();   // Create(..., screen.get())
//   screen->Activate(0);                           // cross-fades from the old one
//
// The state that shows menus calls TMenuScreen::UpdateActive once per update
// tick and TMenuScreen::RenderActive once per frame; the engine's event pump
// (ProcessMenuEvents, ui/MenuEvents.h) hands each queued event to
// TMenuScreen::ProcessActiveEvent, and screens compare EventSource() with
// their own element references. Everything works in the virtual screen of
// "Graphics:Game_Width" x "Graphics:Game_Height". The framework's state is
// static; TMenuScreen::Reset puts it back for tests. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/BitmapFont.h"
#include "core/Image.h"
#include "core/Sound.h"
#include "platform/Object.h"

class TMenuScreen;
class TMenuElement;
using MenuScreenRef = std::shared_ptr<TMenuScreen>;
using MenuElementRef = std::shared_ptr<TMenuElement>;

// Base of every widget and dialog. Coordinates are virtual pixels.
class TMenuElement : public TObject {
  RF_CLASS(TMenuElement, TObject)
 public:
  int32_t CanFocus = 1;  // takes part in focus traversal
  int32_t UseFade = 0;   // 1: drawn in place, only fading (no fly-in)
  float X = 0, Y = 0, Width = 0, Height = 0;
  ObjectRef MetaData;                // free slot for the owning screen
  float Alpha = 1.0f;                // multiplied with the transition fade
  TMenuScreen* Parent = nullptr;     // the screen whose Elements hold it (it clears this when it goes)

  // Fly-in rectangle, alpha Alpha x fade x 0.85, then Render.
  virtual int RenderInternal(float fade);
  // Draws at the given rectangle. Base: a white filled rectangle.
  virtual int Render(float fade, float x, float y, float w, float h);
  // Fly-in rectangle (whatever UseFade says), then Update.
  virtual int UpdateInternal(float fade);
  virtual int Update(float fade, float x, float y, float w, float h) { return 0; }
  // Leaves the parent's Elements and clears Parent.
  virtual int Dispose();
  // Arrow keys given to the focused element: 1 when it used the key.
  virtual int CursorLeft() { return 0; }
  virtual int CursorRight() { return 0; }
  virtual int CursorUp() { return 0; }
  virtual int CursorDown() { return 0; }
  virtual int ProcessEvent() { return 0; }
  // 1 while the element takes typed text (the keys that type are then text,
  // not actions).
  virtual int TakesText() const { return 0; }
  // Aims the cursor at the element (3 pixels left of it, centred).
  virtual int Focus();
  // Where the element is drawn at a fade of 0..1: flown in from the nearest edge.
  virtual int CalculateDeltaRect(float fade, float& x, float& y, float& w, float& h);

  // The element is TMenuScreen::FocusedElement.
  bool Focused() const;
  // Focused and the fade has reached 1.
  bool Ready(float fade) const { return Focused() && fade >= 1.0f; }
  // Appends to the screen's Elements and sets Parent (null: free-standing).
  void Attach(TMenuScreen* screen);
};

class TMenuScreen : public TObject {
  RF_CLASS(TMenuScreen, TObject)
 public:
  static constexpr int TRANSITION_INTERVAL = 700;         // ms
  static constexpr int DIALOG_TRANSITION_INTERVAL = 400;  // ms

  std::vector<MenuElementRef> Elements;  // creation, drawing, update and focus order

  ~TMenuScreen() override;

  // The screen's event handler; the base does nothing.
  virtual int ProcessEvent() { return 0; }
  // Makes this the active screen (instant 1: no fade-out of the old one, the
  // transition clock not restarted) and focuses its first focusable element.
  virtual int Activate(int instant);
  // Called when the screen starts fading out.
  virtual int Deactivate() { return 0; }
  virtual int Render(float fade);
  virtual int Update(float fade);

  // ---- Static operations ----
  // Once per frame: screens, dialogs, cursor.
  static int RenderActive();
  // Once per tick: transitions, screen or dialog updates, cursor, focus keys.
  static int UpdateActive();
  // For the current queued event: previous screen, active screen, previous
  // dialog, active dialog, each when present.
  static int ProcessActiveEvent();
  static int MoveCursorTo(float x, float y);
  static int EnableCursor();
  static int DisableCursor();
  // byKey 1 for "down"/"up" (the focused element may use the key itself).
  static int FocusNextItem(int byKey);
  static int FocusPreviousItem(int byKey);
  static int FocusElement(const MenuElementRef& element);
  static int ShowDialog(const MenuElementRef& dialog);
  static int CloseDialog();
  // Loads the shared media once; later calls do nothing.
  static int LoadMedia();
  static int DeactivateActive(int instant);
  // 1 while the keyboard belongs to a text field: the active dialog's, or
  // the focused element's when no dialog shows.
  static int TextFocused();
  // Everything back to the start, media included (tests).
  static void Reset();

  // ---- Static state ----
  static inline MenuScreenRef ActiveScreen, PreviousScreen;
  static inline MenuElementRef ActiveDialog, PreviousDialog;
  static inline MenuElementRef FocusedElement;  // not cleared when screens change
  static inline int32_t TransitionStart = 0;
  static inline float Transition = 0;
  static inline int32_t DialogTransitionStart = 0;
  static inline float DialogTransition = 0;
  static inline float CursorX = 0, CursorY = 0;
  static inline float CursorTargetX = 0, CursorTargetY = 0;
  static inline int32_t CursorMoving = 0;
  static inline float CursorSpeed = 2.0f;  // pixels per tick
  static inline float CursorBobOffset = 0;
  static inline float CursorBobSpeed = 1.0f;
  static inline int32_t CursorBobForward = 0;
  static inline int32_t CursorEnabled = 1;
  static inline int32_t CursorVisible = 0;
  static inline int32_t CursorWasVisible = 0;
  static inline int32_t MediaLoaded = 0;
  static inline int32_t UpdateCount = 0;  // UpdateActive calls so far
  static inline int32_t FocusTick = -2;   // UpdateCount at the last focus change
};

// The shared menu media (null where a file is missing).
struct TMenuMedia {
  ImageRef Cursor;
  FontRef MenuFont;
  ImageRef Button, ButtonActive, ButtonPress;
  ImageRef BoxActive, BoxInactive;
  ImageRef InputInactive, InputActive;
  ImageRef Slider, ProgressBorder, ComboBox, RadioButton, TickBox, PlusButton, Arrows;
  SoundRef BackSound, SelectSound, ClickSound, PopupSound, ClosePopupSound, CharSound, PaintSound;
};
TMenuMedia& MenuMedia();
// The menu font (all menu text).
TBitmapFont* MenuFont();

// Menu sounds go through here, so that tests can hear them.
using TMenuSoundSink = std::function<void(const SoundRef& sound)>;
void SetMenuSoundSink(TMenuSoundSink sink);
void PlayMenuSound(const SoundRef& sound);

// The virtual menu screen ("Graphics:Game_Width" x "Graphics:Game_Height")
// and the window resolution ("Graphics:Width" x "Graphics:Height"), from the
// engine's settings, or the graphics configuration without an engine.
int MenuGameWidth();
int MenuGameHeight();
int MenuWindowWidth();
int MenuWindowHeight();
// Switches to the virtual menu screen for its lifetime and back to the
// window resolution after.
struct TMenuResolution {
  TMenuResolution();
  ~TMenuResolution();
  TMenuResolution(const TMenuResolution&) = delete;
  TMenuResolution& operator=(const TMenuResolution&) = delete;
};

// BindedKeyHit / BindedKeyDown of the action, falling back for "up", "down",
// "left", "right" and "fire" (any case) to the arrow keys and the space bar.
// While a text field has the keyboard (TextFocused) the keys that type text
// count for nothing here; while the console is out every key is the console's.
int GUIBindedKeyHit(std::string_view action);
float GUIBindedKeyDown(std::string_view action);
// The hit of GUIBindedKeyHit was a mouse button's click over the focused
// element (not a key): the element may act on the point clicked.
int GUIBindedClickHit(std::string_view action);

// Makes a menu screen by class name and activates it; 0 (logged once per
// name) when that screen is not in the build.
int ActivateMenuScreen(std::string_view className);
