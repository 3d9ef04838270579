/*
 * Turns window events into key state and tells the game which keys are held or hit, by code or by
 * bound action. InputEvent records device changes in one shared state, and scripts add simulated
 * input to it through PressKeyCode, HitKeyCode and their action versions. Held keys are read
 * directly, but KeyHit and the action queries get hits by way of PollInput: a query arms a code,
 * the next poll moves its pending hit into a flag, and queries read that flag until an armed poll
 * replaces it. Without a poll between queries no new hit shows. A code has at most one action,
 * while an action may have several codes.
 */
#include "core/Input.h"

#include <SDL_scancode.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <unordered_set>

#include "core/BitmapFont.h"
#include "core/Log.h"
#include "platform/Clock.h"
#include "platform/Stream.h"
#include "platform/Text.h"


namespace {

// ---------------------------------------------------------------- key names

std::array<std::string, KEY_NAME_COUNT> BuildKeyNames() {
  // Each entry first gets a placeholder, so codes without a name below still have a text to save
  // and load. From 278 on the number is eight less than the code: 278 gives "unknown270".
  std::array<std::string, KEY_NAME_COUNT> names;
  for (int code = 0; code < KEY_NAME_COUNT; ++code)
    names[code] = "unknown" + std::to_string(code < 278 ? code : code - 8);
  auto set = [&](int code, const char* name) { names[code] = name; };
  set(0, "None");
  set(1, "MouseLeft");
  set(2, "MouseRight");
  set(3, "MouseMiddle");
  set(8, "Backspace");
  set(9, "Tab");
  set(12, "Clear");
  set(13, "Return");
  set(27, "Escape");
  const char* const block32[] = {"Space", "PageUp", "PageDown", "End",    "Home",    "Left",   "Up",
                                 "Right", "Down",   "Select",   "Print",  "Execute", "Screen", "Insert",
                                 "Delete"};
  // Consecutive codes from 32 (Space) to 46 (Delete), so the order of the list is the mapping; an
  // entry inserted in the middle would rename all after it.
  for (int i = 0; i < 15; ++i) set(32 + i, block32[i]);
  for (int i = 0; i <= 9; ++i) names[48 + i] = std::to_string(i);
  for (int i = 0; i < 26; ++i) names[65 + i] = std::string(1, static_cast<char>('A' + i));
  set(91, "LSys");
  set(92, "RSys");
  for (int i = 0; i <= 9; ++i) names[96 + i] = "Num" + std::to_string(i);
  set(106, "NumMultiply");
  set(107, "NumAdd");
  set(109, "NumSubtract");
  set(110, "NumDecimal");
  set(111, "NumDivide");
  for (int i = 0; i < 12; ++i) names[112 + i] = "F" + std::to_string(i + 1);
  const char* const mods[] = {"LShift", "RShift", "LControl", "RControl", "LAlt", "RAlt"};
  for (int i = 0; i < 6; ++i) set(160 + i, mods[i]);
  const char* const punct[] = {"Semicolon", "Equals", "Comma", "Minus", "Period", "Slash", "Tilde"};
  // Covers 186 (Semicolon) to 192 (Tilde), the same codes BuildScancodeTable gives to those keys.
  for (int i = 0; i < 7; ++i) set(186 + i, punct[i]);
  set(219, "OpenBracket");
  set(221, "CloseBracket");
  set(222, "Quotes");
  set(226, "Backslash");
  const char* const joy[] = {"JoyX",  "-JoyX", "JoyY",     "-JoyY",     "JoyR",     "-JoyR",
                             "JoyU",  "-JoyU", "JoyV",     "-JoyV",     "JoyZ",     "-JoyZ",
                             "JoyDPadX", "-JoyDPadX", "JoyDPadY", "-JoyDPadY"};
  // The order must match the cases of JoyKeyState, where each positive direction is followed by
  // its negative one.
  for (int i = 0; i < 16; ++i) set(JOY_KEY_FIRST + i, joy[i]);
  for (int i = 0; i < JOY_BUTTON_COUNT; ++i) names[JOY_BUTTON_FIRST + i] = "JoyButton" + std::to_string(i + 1);
  return names;
}

// ---------------------------------------------------------------- scancodes

// SDL scancodes (USB usage numbers) onto the Windows virtual-key numbering
// the key-name table is written in.
std::array<uint8_t, SDL_NUM_SCANCODES> BuildScancodeTable() {
  // Scancodes not listed stay 0, which Press and Release ignore, so unmapped keys do nothing.
  std::array<uint8_t, SDL_NUM_SCANCODES> t{};
  for (int i = 0; i < 26; ++i) t[SDL_SCANCODE_A + i] = static_cast<uint8_t>(65 + i);
  // SDL puts the digit 0 after 9, while the key codes start at 48 with 0; hence the loop for 1 to
  // 9 and the separate line for 0. The keypad digits below need the same split.
  for (int i = 0; i < 9; ++i) t[SDL_SCANCODE_1 + i] = static_cast<uint8_t>(49 + i);
  t[SDL_SCANCODE_0] = 48;
  t[SDL_SCANCODE_RETURN] = 13;
  t[SDL_SCANCODE_ESCAPE] = 27;
  t[SDL_SCANCODE_BACKSPACE] = 8;
  t[SDL_SCANCODE_TAB] = 9;
  t[SDL_SCANCODE_SPACE] = 32;
  t[SDL_SCANCODE_MINUS] = 189;
  t[SDL_SCANCODE_EQUALS] = 187;
  t[SDL_SCANCODE_LEFTBRACKET] = 219;
  t[SDL_SCANCODE_RIGHTBRACKET] = 221;
  // Both backslash keys (the US one above Return, the ISO one beside the
  // left Shift) are the named "Backslash".
  t[SDL_SCANCODE_BACKSLASH] = 226;
  t[SDL_SCANCODE_NONUSBACKSLASH] = 226;
  // Code 220 gets no name of its own in BuildKeyNames, so it is shown and saved as "unknown220".
  t[SDL_SCANCODE_NONUSHASH] = 220;
  t[SDL_SCANCODE_SEMICOLON] = 186;
  t[SDL_SCANCODE_APOSTROPHE] = 222;
  t[SDL_SCANCODE_GRAVE] = 192;
  t[SDL_SCANCODE_COMMA] = 188;
  t[SDL_SCANCODE_PERIOD] = 190;
  t[SDL_SCANCODE_SLASH] = 191;
  t[SDL_SCANCODE_CAPSLOCK] = 20;
  for (int i = 0; i < 12; ++i) t[SDL_SCANCODE_F1 + i] = static_cast<uint8_t>(112 + i);
  for (int i = 0; i < 12; ++i) t[SDL_SCANCODE_F13 + i] = static_cast<uint8_t>(124 + i);
  t[SDL_SCANCODE_PRINTSCREEN] = 44;
  t[SDL_SCANCODE_SCROLLLOCK] = 145;
  t[SDL_SCANCODE_PAUSE] = 19;
  t[SDL_SCANCODE_INSERT] = 45;
  t[SDL_SCANCODE_HOME] = 36;
  t[SDL_SCANCODE_PAGEUP] = 33;
  t[SDL_SCANCODE_DELETE] = 46;
  t[SDL_SCANCODE_END] = 35;
  t[SDL_SCANCODE_PAGEDOWN] = 34;
  t[SDL_SCANCODE_RIGHT] = 39;
  t[SDL_SCANCODE_LEFT] = 37;
  t[SDL_SCANCODE_DOWN] = 40;
  t[SDL_SCANCODE_UP] = 38;
  t[SDL_SCANCODE_NUMLOCKCLEAR] = 144;
  t[SDL_SCANCODE_KP_DIVIDE] = 111;
  t[SDL_SCANCODE_KP_MULTIPLY] = 106;
  t[SDL_SCANCODE_KP_MINUS] = 109;
  t[SDL_SCANCODE_KP_PLUS] = 107;
  // Shares code 13 with Return, so a binding cannot tell the two apart, and releasing either one
  // clears the held state of both.
  t[SDL_SCANCODE_KP_ENTER] = 13;
  for (int i = 0; i < 9; ++i) t[SDL_SCANCODE_KP_1 + i] = static_cast<uint8_t>(97 + i);
  t[SDL_SCANCODE_KP_0] = 96;
  t[SDL_SCANCODE_KP_PERIOD] = 110;
  t[SDL_SCANCODE_KP_COMMA] = 108;
  t[SDL_SCANCODE_APPLICATION] = 93;
  t[SDL_SCANCODE_MENU] = 93;
  t[SDL_SCANCODE_EXECUTE] = 43;
  t[SDL_SCANCODE_HELP] = 47;
  t[SDL_SCANCODE_SELECT] = 41;
  t[SDL_SCANCODE_CLEAR] = 12;
  t[SDL_SCANCODE_KP_CLEAR] = 12;
  t[SDL_SCANCODE_MUTE] = 173;
  t[SDL_SCANCODE_VOLUMEDOWN] = 174;
  t[SDL_SCANCODE_VOLUMEUP] = 175;
  t[SDL_SCANCODE_AUDIONEXT] = 176;
  t[SDL_SCANCODE_AUDIOPREV] = 177;
  t[SDL_SCANCODE_AUDIOSTOP] = 178;
  t[SDL_SCANCODE_AUDIOPLAY] = 179;
  t[SDL_SCANCODE_LSHIFT] = 160;
  t[SDL_SCANCODE_RSHIFT] = 161;
  t[SDL_SCANCODE_LCTRL] = 162;
  t[SDL_SCANCODE_RCTRL] = 163;
  t[SDL_SCANCODE_LALT] = 164;
  t[SDL_SCANCODE_RALT] = 165;
  t[SDL_SCANCODE_LGUI] = 91;
  t[SDL_SCANCODE_RGUI] = 92;
  return t;
}

// ---------------------------------------------------------------- state

constexpr int DEVICE_KEYS = JOY_KEY_FIRST;  // keyboard and mouse codes
constexpr int JOY_AXES = 6;                 // X, Y, Z, R, U, V

// The last known state of one joystick. A default-constructed value is the neutral position, which
// JoyAdded and ReleaseAll rely on; the hat must start at -1 because 0 means up.
struct TJoystick {
  std::array<float, JOY_AXES> axes{};
  float hat = -1;  // fraction of a turn clockwise from up; -1 centred
  std::array<bool, JOY_BUTTON_COUNT> buttons{};
};

// All input state of the process. The arrays with KEY_CODE_COUNT entries cover every bindable
// code; those with DEVICE_KEYS entries cover only keyboard and mouse, so a joystick code must not
// index them.
struct TInputState {
  // Bindings and the script's simulated input.
  std::array<std::string, KEY_CODE_COUNT> binding;
  // Non-zero while a script holds the code. It is tested before the devices and still counts when
  // input is disabled.
  std::array<float, KEY_CODE_COUNT> simHeld{};
  // A script's hit waiting for a poll. It is a flag, so several hits before that poll count as
  // one.
  std::array<uint8_t, KEY_CODE_COUNT> simHit{};
  // Set by a query and cleared by PollInput once it has refreshed the delivered flag. An unarmed
  // code keeps both its pending hit and its old delivered flag.
  std::array<uint8_t, KEY_CODE_COUNT> simHitRequested{};
  std::array<uint8_t, KEY_CODE_COUNT> simHitDelivered{};
  std::array<uint8_t, KEY_CODE_COUNT> realHitRequested{};
  std::array<uint8_t, KEY_CODE_COUNT> realHitCached{};
  // The value JoyKeyHit last accepted for a code, used to tell a new push from one that goes on.
  std::array<float, KEY_CODE_COUNT> lastJoyValue{};
  // Silences the devices for the queries, not the simulated input; events are still recorded
  // meanwhile.
  bool disabled = false;

  // The devices, as the window events left them.
  std::array<uint8_t, DEVICE_KEYS> down{};
  std::array<int, DEVICE_KEYS> presses{};  // since the last sample
  // A press released before any read saw it held still reads held until a
  // poll after such a read, or TAP_KEEP ms after its release: a click
  // shorter than a frame is not lost.
  std::array<uint8_t, DEVICE_KEYS> heldSeen{};
  std::array<uint8_t, DEVICE_KEYS> tap{};
  // Means something only while the tap flag is set, so Reset has no need to clear it.
  std::array<int, DEVICE_KEYS> tapTime{};
  std::deque<int> chars;
  int mouseZ = 0;
  std::vector<int> joysticks;  // instance ids in the order they came
  std::map<int, TJoystick> joyState;

  // The count JoyCount last took, which can lag behind the joysticks list.
  int joyCount = 0;
  bool joyCounted = false;
  int joyCountTime = 0;

  // Called at the end of FlushKeys. Reset leaves it in place; ResetInput drops it.
  std::function<void()> systemPoll;

  // Value-initialised arrays are all 0, but the request flags must start at 1 so that the first
  // poll delivers hits nobody has asked for yet.
  TInputState() { Reset(); }
  void Reset() {
    for (auto& b : binding) b.clear();
    simHeld.fill(0);
    simHit.fill(0);
    simHitRequested.fill(1);
    simHitDelivered.fill(0);
    realHitRequested.fill(1);
    realHitCached.fill(0);
    lastJoyValue.fill(0);
    disabled = false;
    down.fill(0);
    presses.fill(0);
    heldSeen.fill(0);
    tap.fill(0);
    chars.clear();
    mouseZ = 0;
    joysticks.clear();
    joyState.clear();
    joyCount = 0;
    joyCounted = false;
    joyCountTime = 0;
  }
};

// Built on the first call, so the state is ready even for code that runs during static
// initialisation.
TInputState& S() {
  static TInputState state;
  return state;
}

// Guards the functions that take a code from outside. Bound indexes the table unchecked and is
// called only from loops over valid codes.
bool InTable(int code) { return code >= 0 && code < KEY_CODE_COUNT; }

// An action matches a binding without regard to case; empty never matches.
bool Bound(int code, std::string_view action) {
  const std::string& b = S().binding[code];
  return !b.empty() && !action.empty() && EqualsNoCase(b, action);
}

constexpr int TAP_KEEP = 500;

// Code 0 stands for no key, and codes from JOY_KEY_FIRST on live in joyState. Clearing heldSeen
// lets Release find out whether this press was ever read as held.
void Press(int code) {
  if (code <= 0 || code >= DEVICE_KEYS) return;
  S().down[code] = 1;
  S().heldSeen[code] = 0;
  ++S().presses[code];
}

void Release(int code) {
  if (code <= 0 || code >= DEVICE_KEYS) return;
  TInputState& s = S();
  // Example: pressed at 1000 ms, released at 1010 ms and not read in between, the key becomes a
  // tap dated 1010. It reads as held until a poll that follows a read, or the first poll after
  // 1510.
  if (s.down[code] && !s.heldSeen[code]) {
    s.tap[code] = 1;
    s.tapTime[code] = MilliSecs();
  }
  s.down[code] = 0;
}

// A keyboard or mouse code is held (or was tapped since the last read).
bool DeviceHeld(int code) {
  TInputState& s = S();
  if (!s.down[code] && !s.tap[code]) return false;
  // Reading changes state: it allows the next PollInput to end a tap. The tap is not ended here,
  // so that other readers before that poll see it too.
  s.heldSeen[code] = 1;
  return true;
}

// Keeps only 1 to 255, so 0 from ControlChar is dropped and GetChar can use 0 for "empty". When
// the queue is full the new character is lost, not the oldest.
void QueueChar(int c) {
  if (c <= 0 || c > 255) return;
  if (S().chars.size() >= CHAR_QUEUE_SIZE) return;  // nobody is reading
  S().chars.push_back(c);
}

// Characters a text field sees for keys that type no text.
int ControlChar(int code) {
  switch (code) {
    case 8: case 9: case 13: case 27: return code;
    default: return 0;
  }
}

// The bits are up 1, right 2, down 4 and left 8. Eighths are exact in a float, which is why
// JoyKeyState may compare the result with ==.
float HatFraction(int bits) {
  switch (bits & 15) {
    case 1: return 0.0f;     // up
    case 3: return 0.125f;   // up right
    case 2: return 0.25f;    // right
    case 6: return 0.375f;   // down right
    case 4: return 0.5f;     // down
    case 12: return 0.625f;  // down left
    case 8: return 0.75f;    // left
    case 9: return 0.875f;   // up left
    default: return -1.0f;   // centred (or an impossible mix)
  }
}

// Used when the window loses focus, since the release events may then go elsewhere. No tap is made
// of the dropped keys, and presses already counted can still be delivered as hits.
void ReleaseAll() {
  S().down.fill(0);
  S().tap.fill(0);
  for (auto& [id, joy] : S().joyState) joy = TJoystick{};
}

// Joystick codes are read from the joystick that has been connected longest; when it is removed
// the next one takes over. The pointer is into joyState and ends with that entry.
const TJoystick* FirstJoystick() {
  if (S().joysticks.empty()) return nullptr;
  auto it = S().joyState.find(S().joysticks.front());
  return it == S().joyState.end() ? nullptr : &it->second;
}


}  // namespace

// ---------------------------------------------------------------- key names

const std::array<std::string, KEY_NAME_COUNT>& KeyNames() {
  static const std::array<std::string, KEY_NAME_COUNT> names = BuildKeyNames();
  return names;
}

std::string IdentFromKey(int code) {
  if (code < 0 || code >= KEY_NAME_COUNT) return "";
  return KeyNames()[code];
}

// Gives the lowest code with that name. The result 0 means either "None" or an unknown name; a
// caller that cares must compare names, as LoadKeyBindings does.
int KeyFromIdent(std::string_view name) {
  const auto& names = KeyNames();
  for (int code = 0; code < KEY_NAME_COUNT; ++code)
    if (EqualsNoCase(names[code], name)) return code;
  return 0;
}

// ---------------------------------------------------------------- devices

int KeyCodeFromScancode(int scancode) {
  static const std::array<uint8_t, SDL_NUM_SCANCODES> table = BuildScancodeTable();
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return 0;
  return table[scancode];
}

// SDL counts middle as 2 and right as 3, while the key codes have them the other way round. Code 4
// is left out, so the extra buttons are 5 and 6, as KeyIsMouseButton expects.
int KeyCodeFromMouseButton(int button) {
  switch (button) {
    case 1: return 1;  // left
    case 3: return 2;  // right
    case 2: return 3;  // middle
    case 4: return 5;  // first extra button
    case 5: return 6;  // second extra button
    default: return 0;
  }
}

void InputEvent(const TWindowEvent& e) {
  TInputState& s = S();
  switch (e.Kind) {
    case TWindowEventKind::KeyDown: {
      int code = KeyCodeFromScancode(e.Key);
      // Auto-repeat is not a new press, or a held key would hit again and again. The control
      // character is still queued for repeats, so holding Backspace goes on deleting in a text
      // field.
      if (!e.Repeat) Press(code);
      QueueChar(ControlChar(code));
      break;
    }
    case TWindowEventKind::KeyUp:
      Release(KeyCodeFromScancode(e.Key));
      break;
    case TWindowEventKind::TextInput:
      // The cast matters where char is signed: a Latin-1 letter such as 0xE4 would become negative
      // and QueueChar would drop it.
      for (char c : Utf8ToLatin1(e.Text)) QueueChar(static_cast<unsigned char>(c));
      break;
    case TWindowEventKind::MouseDown:
      Press(KeyCodeFromMouseButton(e.Button));
      break;
    case TWindowEventKind::MouseUp:
      Release(KeyCodeFromMouseButton(e.Button));
      break;
    case TWindowEventKind::MouseWheel:
      s.mouseZ += e.Y;
      break;
    case TWindowEventKind::FocusLost:
      ReleaseAll();
      break;
    case TWindowEventKind::JoyAdded:
      // A joystick announced twice keeps its place in the order and its present state.
      if (std::find(s.joysticks.begin(), s.joysticks.end(), e.Joystick) == s.joysticks.end()) {
        s.joysticks.push_back(e.Joystick);
        s.joyState[e.Joystick] = TJoystick{};
      }
      break;
    case TWindowEventKind::JoyRemoved:
      s.joysticks.erase(std::remove(s.joysticks.begin(), s.joysticks.end(), e.Joystick), s.joysticks.end());
      s.joyState.erase(e.Joystick);
      break;
    case TWindowEventKind::JoyAxis: {
      auto it = s.joyState.find(e.Joystick);
      // Events for an unknown joystick or an axis outside the array are dropped.
      if (it == s.joyState.end() || e.Axis < 0 || e.Axis >= JOY_AXES) break;
      // The range is uneven: -32768 / 32767 lies just below -1, so the clamp is needed.
      it->second.axes[e.Axis] = std::clamp(static_cast<float>(e.Value) / 32767.0f, -1.0f, 1.0f);
      break;
    }
    case TWindowEventKind::JoyButtonDown:
    case TWindowEventKind::JoyButtonUp: {
      auto it = s.joyState.find(e.Joystick);
      if (it == s.joyState.end() || e.Button < 0 || e.Button >= JOY_BUTTON_COUNT) break;
      it->second.buttons[e.Button] = e.Kind == TWindowEventKind::JoyButtonDown;
      break;
    }
    case TWindowEventKind::JoyHat: {
      auto it = s.joyState.find(e.Joystick);
      // Only events with Axis 0 set the hat; others would overwrite the single stored direction.
      if (it == s.joyState.end() || e.Axis != 0) break;
      it->second.hat = HatFraction(e.Value);
      break;
    }
    default:
      break;
  }
}

int GetChar() {
  if (S().chars.empty()) return 0;
  int c = S().chars.front();
  S().chars.pop_front();
  return c;
}

// A running total of wheel steps that neither reading nor FlushKeys resets; a caller finds the
// movement by comparing with its previous value.
int MouseZ() { return S().mouseZ; }

int JoyCount() {
  TInputState& s = S();
  int now = MilliSecs();
  // Recounts at most once per interval, or at once if the clock has gone backwards. JoyKeyState
  // tests this count, so a first joystick plugged in stays silent until the next recount.
  if (!s.joyCounted || now - s.joyCountTime >= JOY_RECOUNT_INTERVAL || now < s.joyCountTime) {
    s.joyCount = static_cast<int>(s.joysticks.size());
    s.joyCounted = true;
    s.joyCountTime = now;
  }
  return s.joyCount;
}

// ---------------------------------------------------------------- bindings

int BindKey(int code, std::string_view action) {
  if (!InTable(code)) return 0;
  // Replaces any action the code had, but leaves other codes bound to the same action alone.
  S().binding[code] = std::string(action);
  Log("Bound keycode " + std::to_string(code) + " to \"" + std::string(action) + "\".", 3);
  return 1;
}

int UnBindKey(int code) {
  if (!InTable(code)) return 0;
  S().binding[code].clear();
  Log("Unbound keycode " + std::to_string(code) + ".", 3);
  return 1;
}

int UnBindAll() {
  for (auto& b : S().binding) b.clear();
  Log("Unbound all keys.", 3);
  return 1;
}

std::string KeyBinding(int code) { return InTable(code) ? S().binding[code] : std::string(); }

// Gives the lowest code bound to the action, or 0 for none. Code 0 can itself be bound, so 0 alone
// does not prove that the action is unbound.
int KeyFromAction(std::string_view action) {
  for (int code = 0; code < KEY_CODE_COUNT; ++code)
    if (Bound(code, action)) return code;
  return 0;
}

namespace {

// The lowest bound code that is held decides the strength: 1 for keys, the deflection for sticks.
// With textKeys off, codes that type text are skipped entirely, simulated input included.
float BindedDown(std::string_view action, bool textKeys) {
  TInputState& s = S();
  for (int code = 0; code < KEY_CODE_COUNT; ++code) {
    if (!Bound(code, action) || (!textKeys && KeyTypesText(code))) continue;
    if (s.simHeld[code] != 0) return s.simHeld[code];
    if (s.disabled) continue;
    if (code >= JOY_KEY_FIRST) {
      float v = JoyKeyState(code);
      if (v != 0) return v;
    } else if (DeviceHeld(code)) {
      return 1.0f;
    }
  }
  return 0.0f;
}

// Reading does not use up a hit: all queries before the next poll see it. Example: a press during
// pass 1 is cached by poll 2, queries in pass 2 return 1 and arm the code again, and poll 3 finds
// no new press and clears it.
int BindedHit(std::string_view action, bool textKeys, bool mouse = true) {
  TInputState& s = S();
  int hit = 0;
  for (int code = 0; code < KEY_CODE_COUNT; ++code) {
    if (!Bound(code, action) || (!textKeys && KeyTypesText(code))) continue;
    // Armed whether or not a hit is pending, so that a script's hit made
    // after this query still reaches the next one.
    s.simHitRequested[code] = 1;
    if (s.simHitDelivered[code]) hit = 1;
    if (!s.disabled) {
      s.realHitRequested[code] = 1;
      // The mouse filter concerns only the device's hit; a script's hit on a mouse code has
      // already counted above.
      if (s.realHitCached[code] && (mouse || !KeyIsMouseButton(code))) hit = 1;
    }
    if (hit) return 1;
  }
  return 0;
}

}  // namespace

float BindedKeyDown(std::string_view action) { return BindedDown(action, true); }
int BindedKeyHit(std::string_view action) { return BindedHit(action, true); }
float BindedKeyDownExceptText(std::string_view action) { return BindedDown(action, false); }
int BindedKeyHitExceptText(std::string_view action) { return BindedHit(action, false); }
int BindedKeyHitExceptMouse(std::string_view action, bool textKeys) { return BindedHit(action, textKeys, false); }

int KeyIsMouseButton(int code) { return code == 1 || code == 2 || code == 3 || code == 5 || code == 6 ? 1 : 0; }

// Separates keys a text field would take as input from those that can still act while one has the
// focus. Backspace, Tab, Return and Escape are not text here, though ControlChar queues them.
int KeyTypesText(int code) {
  return code == 32 || (code >= 48 && code <= 57) || (code >= 65 && code <= 90) || (code >= 96 && code <= 111) ||
                 (code >= 186 && code <= 192) || (code >= 219 && code <= 222) || code == 226
             ? 1
             : 0;
}

// ---------------------------------------------------------------- codes

float GetKeyState(int code) {
  TInputState& s = S();
  if (!InTable(code)) return 0.0f;
  // Simulated input comes first, so that scripts can still drive keys while the devices are
  // disabled.
  if (s.simHeld[code] != 0) return s.simHeld[code];
  if (s.disabled) return 0.0f;
  if (code >= JOY_KEY_FIRST) return JoyKeyState(code);
  return DeviceHeld(code) ? 1.0f : 0.0f;
}

int KeyDown(int code) {
  TInputState& s = S();
  if (!InTable(code)) return 0;
  if (s.simHeld[code] != 0) return 1;
  if (s.disabled) return 0;
  if (code >= JOY_KEY_FIRST) return static_cast<int>(JoyKeyState(code));
  return DeviceHeld(code) ? 1 : 0;
}

int KeyHit(int code) {
  TInputState& s = S();
  if (!InTable(code)) return 0;
  // Both sides are armed before anything returns, so the next poll refreshes them even when this
  // call ends early or input is disabled.
  s.simHitRequested[code] = 1;
  s.realHitRequested[code] = 1;
  if (s.simHitDelivered[code]) return 1;
  return !s.disabled && s.realHitCached[code] ? 1 : 0;
}

float JoyKeyState(int code) {
  if (code < JOY_KEY_FIRST || code > JOY_KEY_LAST) return 0.0f;
  if (JoyCount() == 0) return 0.0f;
  // The cached count may still include a joystick that has just been removed, so the null test
  // below is needed.
  const TJoystick* joy = FirstJoystick();
  if (!joy) return 0.0f;
  float x = joy->axes[0], y = joy->axes[1], z = joy->axes[2], r = joy->axes[3], u = joy->axes[4];
  // The dead zone is measured on the whole stick, then each axis needs more than 0.5 of its own.
  // Example: x 0.6 with y 0 is inside the zone and gives 0; x 0.6 with y 0.5 has a length of 0.78,
  // so x gives 0.6 and y gives 0.
  float left = std::sqrt(x * x + y * y), right = std::sqrt(r * r + u * u);
  auto positive = [](float deflection, float v) { return deflection > 0.7f && v > 0.5f ? v : 0.0f; };
  auto negative = [](float deflection, float v) { return deflection > 0.7f && v < -0.5f ? -v : 0.0f; };
  switch (code) {
    case 230: return positive(left, x);
    case 231: return negative(left, x);
    case 232: return positive(left, y);
    case 233: return negative(left, y);
    case 234: return positive(right, r);
    case 235: return negative(right, r);
    case 236: return positive(right, u);
    case 237: return negative(right, u);
    case 238: case 239: return 0.0f;
    // This axis has no partner, so its own value is tested against 0.7.
    case 240: return z > 0.7f ? z : 0.0f;
    case 241: return z < -0.7f ? -z : 0.0f;
    case 242: return joy->hat == 0.25f ? 1.0f : 0.0f;
    case 243: return joy->hat == 0.75f ? 1.0f : 0.0f;
    case 244: return joy->hat == 0.5f ? 1.0f : 0.0f;
    case 245: return joy->hat == 0.0f ? 1.0f : 0.0f;
    default: return joy->buttons[code - JOY_BUTTON_FIRST] ? 1.0f : 0.0f;
  }
}

int JoyKeyHit(int code) {
  if (!InTable(code)) return 0;
  float v = JoyKeyState(code);
  float& last = S().lastJoyValue[code];
  // One push is one hit: a stick pushed on from a slight to a full
  // deflection is the same press (a choice box would skip an entry).
  const bool wasPressed = last != 0;
  // Small changes are ignored unless they cross between pressed and released. Example: 0 to 0.6 is
  // a hit; 0.8 is ignored and last stays 0.6; 1.0 is stored but gives no hit; back at 0 the next
  // push counts again.
  if (std::fabs(v - last) < 0.35f && (v != 0) == wasPressed) return 0;
  last = v;
  return v != 0 && !wasPressed ? 1 : 0;
}

// ---------------------------------------------------------------- simulated

void PressKeyCode(int code) {
  // Makes the code held only; a script that also wants a hit must call HitKeyCode.
  if (InTable(code) && S().simHeld[code] == 0) S().simHeld[code] = 1;
}
void ReleaseKeyCode(int code) {
  if (InTable(code)) S().simHeld[code] = 0;
}
void HitKeyCode(int code) {
  if (InTable(code)) S().simHit[code] = 1;
}

namespace {
// Scripts name actions; only a bound action has a code to act on.
template <class F>
void ForAction(std::string_view action, F f) {
  // Acts on the lowest bound code only, which is enough for a query that scans all codes of the
  // action. If the action is rebound between PressKey and ReleaseKey, the old code stays held.
  for (int code = 0; code < KEY_CODE_COUNT; ++code)
    if (Bound(code, action)) return f(code);
}
}  // namespace

void PressKey(std::string_view action) { ForAction(action, PressKeyCode); }
void ReleaseKey(std::string_view action) { ForAction(action, ReleaseKeyCode); }
void HitKey(std::string_view action) { ForAction(action, HitKeyCode); }

void SetAllInputDisabled(bool disabled) { S().disabled = disabled; }
bool AllInputDisabled() { return S().disabled; }

// ---------------------------------------------------------------- per pass

void PollInput() {
  TInputState& s = S();
  const int now = MilliSecs();
  // Taps end here rather than on reading, so a whole pass sees the same state. The last test ends
  // a tap whose time lies ahead because the clock went backwards.
  for (int code = 0; code < DEVICE_KEYS; ++code)
    if (s.tap[code] && (s.heldSeen[code] || now - s.tapTime[code] > TAP_KEEP || now < s.tapTime[code])) s.tap[code] = 0;
  for (int code = 0; code < KEY_CODE_COUNT; ++code) {
    if (s.simHitRequested[code]) {
      // Copies 0 as well as 1, which is how a delivered hit ends at the next armed poll.
      s.simHitDelivered[code] = s.simHit[code];
      s.simHitRequested[code] = 0;
      s.simHit[code] = 0;
    }
    if (s.realHitRequested[code]) {
      if (code >= JOY_KEY_FIRST) {
        // JoyKeyHit updates lastJoyValue, so a call from elsewhere between polls can use up the
        // push before it is cached here.
        s.realHitCached[code] = static_cast<uint8_t>(JoyKeyHit(code));
      } else {
        // Any number of presses since the last armed poll becomes a single hit.
        s.realHitCached[code] = s.presses[code] != 0;
        s.presses[code] = 0;
      }
      s.realHitRequested[code] = 0;
    }
  }
}

void FlushKeys() {
  TInputState& s = S();
  s.down.fill(0);
  s.presses.fill(0);
  s.tap.fill(0);
  s.chars.clear();
  s.simHeld.fill(0);
  s.simHit.fill(0);
  // Runs after the clearing, so whatever input the callback brings in is kept and not wiped.
  if (s.systemPoll) s.systemPoll();
}

void SetInputSystemPoll(std::function<void()> poll) { S().systemPoll = std::move(poll); }

// ---------------------------------------------------------------- markup

std::vector<std::pair<std::string, std::string>> KeyMarkupBindings() {
  // Pairs of lower-case action and key name in code order; an action bound to several keys appears
  // once for each.
  std::vector<std::pair<std::string, std::string>> out;
  for (int code = 0; code < 255; ++code)
    if (!S().binding[code].empty()) out.emplace_back(ToLower(S().binding[code]), IdentFromKey(code));
  return out;
}

// The initialiser registers the source during static initialisation, without any call from the
// game; the variable exists only to run it.
[[maybe_unused]] static const bool KeyMarkupInstalled = [] {
  SetKeyBindingSource(&KeyMarkupBindings);
  return true;
}();

// ---------------------------------------------------------------- settings

std::vector<std::string> SaveKeyBindings() {
  std::vector<std::string> entries;
  // Example: code 32 bound to "jump" is written as "Space|jump". Unbound codes are left out.
  for (int code = 0; code < KEY_CODE_COUNT; ++code)
    if (!S().binding[code].empty()) entries.push_back(IdentFromKey(code) + "|" + S().binding[code]);
  return entries;
}

void LoadKeyBindings(const std::vector<std::string>& entries) {
  // Makes the first entry of an action clear its old keys and later entries add to it:
  // "Space|jump" then "Up|jump" leaves jump on both. Actions that do not occur in the list keep
  // their keys.
  std::unordered_set<std::string> replaced;  // actions (lower case) already cleared by this load
  for (const std::string& entry : entries) {
    // Splits at the first bar, so an action may itself contain one.
    size_t bar = entry.find('|');
    std::string name = bar == std::string::npos ? std::string() : entry.substr(0, bar);
    // Blanks around the action are no part of it (older saves ended console actions with one).
    std::string action = bar == std::string::npos ? std::string() : Trim(entry.substr(bar + 1));
    if (name.empty() || action.empty()) {
      Log("Ignored key binding \"" + entry + "\": not of the form key|action.", 2);
      continue;
    }
    // A damaged file (binary bytes) must not take the keys of the console script away.
    if (std::any_of(action.begin(), action.end(), [](char c) { return c < 32 || c > 126; })) {
      Log("Ignored key binding of \"" + name + "\": the action is not text.", 2);
      continue;
    }
    int code = KeyFromIdent(name);
    // An unknown name comes back as code 0, whose name "None" differs from it and gives it away; a
    // real "None" passes.
    if (!EqualsNoCase(IdentFromKey(code), name) || !InTable(code)) {
      Log("Ignored key binding \"" + entry + "\": unknown key name.", 2);
      continue;
    }
    if (replaced.insert(ToLower(action)).second) {
      // The saved keys of an action take the place of the ones it had.
      int old = KeyFromAction(action);
      // Done once even for 0, because code 0 may hold the action; the loop then clears the rest
      // and takes 0 as its end.
      UnBindKey(old);
      while ((old = KeyFromAction(action)) != 0) UnBindKey(old);
    }
    BindKey(code, action);
  }
}

void ResetInput() {
  S().Reset();
  // Reset keeps the callback, so it is dropped separately here; after this FlushKeys only clears
  // state.
  S().systemPoll = nullptr;
}
