// Keyboard, mouse and joystick input, and the bindings of named actions.
//
// Game code never asks for a key but for an action ("fire", "up", ...):
// one table maps each key code to the action bound to it. Key codes 0 to 229
// are the keyboard and mouse codes (Windows virtual-key numbering: 1 left,
// 2 right, 3 middle mouse button, 65 "A", 37 the left arrow, ...); 230 to
// 277 are the first joystick's axes, directional pad and 32 buttons, so a
// joystick binds like a key. The engine feeds every window event to
// InputEvent and calls PollInput once per pass of its main loop:
//
//   BindKey(KeyFromIdent("Space"), "fire");
//   for (auto& e : events) InputEvent(e);   // after TWindow::PollEvents
//   PollInput();
//   if (BindedKeyHit("fire")) ...           // hit seen by the poll before
//   float right = BindedKeyDown("right");   // 0..1 (a stick gives its deflection)
//
// Hits follow a request protocol: a hit query arms the code, the next poll
// samples it and later queries report that sample, so that every query in
// one tick sees the same hit and the first query after a quiet spell only
// arms. A press released before any read saw it held (a click shorter than
// a frame) reads held until the poll after a read, or for 500 ms when
// nothing reads it. Scripts press, release and hit actions artificially; those simulated
// inputs work even while all physical input is switched off.
//
// Typed text for the console, chat and text fields is a queue of 8-bit
// character codes read with GetChar; Backspace (8), Tab (9), Return (13) and
// Escape (27) are queued as characters too. Main thread only.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Window.h"

constexpr int KEY_CODE_COUNT = 300;        // codes in the binding table: 0..299
constexpr int KEY_NAME_COUNT = 301;        // names in the key-name table: 0..300
constexpr int JOY_KEY_FIRST = 230;         // "JoyX"; codes from here read the joystick
constexpr int JOY_BUTTON_FIRST = 246;      // "JoyButton1"
constexpr int JOY_BUTTON_COUNT = 32;
constexpr int JOY_KEY_LAST = 277;          // "JoyButton32"; 278..299 read 0
constexpr int JOY_RECOUNT_INTERVAL = 5000; // ms between readings of the joystick count
constexpr int CHAR_QUEUE_SIZE = 256;       // typed characters kept until read

// ---- Key names ----

// The key-name table, index = key code.
const std::array<std::string, KEY_NAME_COUNT>& KeyNames();
// The name of a code; "" outside 0..300.
std::string IdentFromKey(int code);
// Lowest code whose name equals name without regard to case; 0 ("None")
// when there is none.
int KeyFromIdent(std::string_view name);

// ---- Device side ----

// Our key code for an SDL scancode or SDL mouse button; 0 when it has none.
int KeyCodeFromScancode(int scancode);
int KeyCodeFromMouseButton(int button);
// Takes one window event into the device state: keys and mouse buttons held
// and their presses since the last poll, typed characters, the mouse wheel,
// attached joysticks and the first joystick's axes, hat and buttons. Losing
// the focus releases everything held.
void InputEvent(const TWindowEvent& event);
// The next typed character (1..255) or 0 when none is queued.
int GetChar();
// Wheel steps summed since start (positive away from the user).
int MouseZ();
// Joysticks attached, as last counted; the count is read again at most every
// JOY_RECOUNT_INTERVAL ms of the game clock.
int JoyCount();

// ---- Bindings ----

// Binds code (0..299) to action, replacing what it had. 1, or 0 for a code
// outside the table (nothing changes).
int BindKey(int code, std::string_view action);
// Empties the binding of code. 1, or 0 for a code outside the table.
int UnBindKey(int code);
int UnBindAll();
// The action bound to code; "" when none or outside the table.
std::string KeyBinding(int code);
// Lowest code bound to action (without regard to case); 0 when none or
// when action is empty.
int KeyFromAction(std::string_view action);

// The state of an action: the first of its codes, lowest first, that is
// held (simulated value, then 1.0 for a key, the joystick value for a
// joystick code); 0.0 when none.
float BindedKeyDown(std::string_view action);
// 1 when one of the action's codes was hit (as found by the last poll).
int BindedKeyHit(std::string_view action);
// The same, leaving out the keys that type text (KeyTypesText): while a text
// field has the keyboard, "W" is a letter even when it is bound to "up".
float BindedKeyDownExceptText(std::string_view action);
int BindedKeyHitExceptText(std::string_view action);
// The same for the action's keys, joystick and simulated hits only: a real
// click of a mouse button bound to it is left out (and still sampled), for
// a menu that gives a click to the element under the pointer.
int BindedKeyHitExceptMouse(std::string_view action, bool textKeys);
// 1 for the mouse button codes (1, 2, 3, 5, 6).
int KeyIsMouseButton(int code);
// 1 for the codes of keys that type a character: the space bar, digits,
// letters, the number pad's digits and signs, and the punctuation keys.
int KeyTypesText(int code);

// ---- Codes ----

// Simulated value when held, else 0 while input is off, else the joystick
// value (codes 230 and above) or 1.0 / 0.0 for a key.
float GetKeyState(int code);
// 1 while the code is held; a joystick code counts only at full deflection.
int KeyDown(int code);
// Arms the code's hits; 1 when the last poll found a simulated or (input on)
// a device hit for it.
int KeyHit(int code);
// The first joystick's value for a joystick code (axes 0..1 beyond their
// thresholds, pad and buttons 0 or 1); 0 without a joystick or for other codes.
float JoyKeyState(int code);
// 1 when the joystick value changed by 0.35 or more since the last call for
// the code and is now non-zero (a press; a release reports nothing).
int JoyKeyHit(int code);

// ---- Simulated input (scripts) ----

// For the lowest code bound to action: hold, release or hit it. Nothing
// when no code carries the action.
void PressKey(std::string_view action);
void ReleaseKey(std::string_view action);
void HitKey(std::string_view action);
void PressKeyCode(int code);
void ReleaseKeyCode(int code);
void HitKeyCode(int code);

// While disabled every physical key, button and joystick reads released and
// unhit; only simulated input works.
void SetAllInputDisabled(bool disabled);
bool AllInputDisabled();

// ---- Per pass ----

// Delivers requested simulated hits and samples requested device hits; once
// per main-loop pass, after the window events.
void PollInput();
// Drops pending presses, held keys and typed characters, ends every
// simulated hold and hit, then polls the system's events again through the
// content service (the game pumps its window and feeds InputEvent).
void FlushKeys();

// ---- Text markup ----

// For the fonts' "[key:action]" references: each bound code of 0..254 in
// code order as (action in lower case, key name). Installed as the fonts'
// key-binding source at start-up.
std::vector<std::pair<std::string, std::string>> KeyMarkupBindings();

// ---- Settings ----

// One "name|action" entry per bound code, in code order, for the repeated
// "Keys:Key" settings key.
std::vector<std::string> SaveKeyBindings();
// Reads "name|action" entries (split at the first "|"). The first entry of
// an action replaces the keys the action had; further entries for the same
// action add keys. Entries with an unknown key name or an empty part are
// skipped and logged.
void LoadKeyBindings(const std::vector<std::string>& entries);

// Everything back to start-up: no bindings, nothing held, all hits
// requested, input enabled (tests and the engine's start).
void ResetInput();
