/*
 * Checks the path from window events to game actions: events change the state of key codes,
 * PollInput samples hits, and bindings turn codes into named actions. Most tests feed hand-made
 * events straight into InputEvent, a table of small scripts covers the binding rules, and the last
 * fixture sends real SDL events through a hidden window. Other tests cover key names, typed text,
 * saved bindings, the log and the key names shown in font markup. Input state is global, so the
 * fixtures reset it around each test. Reading a hit also arms the code for the next poll, so the
 * order of reads and polls is part of what is tested.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/BitmapFont.h"
#include "core/GameINIFile.h"
#include "core/Input.h"
#include "core/Log.h"
#include "platform/Clock.h"
#include "platform/TempDir.h"
#include "platform/Window.h"

namespace {

// ---------------------------------------------------------------- events

constexpr int JOY = 7;  // instance id of the test joystick

// The key is an SDL scancode here, whereas KeyDown and BindKey take the program's own codes:
// SDL_SCANCODE_A arrives as 65.
TWindowEvent KeyEvent(bool down, int scancode, bool repeat = false) {
  TWindowEvent e;
  e.Kind = down ? TWindowEventKind::KeyDown : TWindowEventKind::KeyUp;
  e.Key = scancode;
  e.Repeat = repeat ? 1 : 0;
  return e;
}
// The button is SDL's number: 1 left, 2 middle, 3 right.
TWindowEvent MouseEvent(bool down, int button) {
  TWindowEvent e;
  e.Kind = down ? TWindowEventKind::MouseDown : TWindowEventKind::MouseUp;
  e.Button = button;
  return e;
}
TWindowEvent JoyEvent(TWindowEventKind kind, int joystick = JOY) {
  TWindowEvent e;
  e.Kind = kind;
  e.Joystick = joystick;
  return e;
}
// Scales -1..1 to SDL's integer range, so 0.8 becomes 26214 and reads back as about 0.80001. A
// stick is judged by both axes together: x 0.6 with y 0.3 has length 0.67 and reads nothing, while
// y 0.5 makes it 0.78 and x then reads 0.6.
TWindowEvent AxisEvent(int axis, float value, int joystick = JOY) {
  TWindowEvent e = JoyEvent(TWindowEventKind::JoyAxis, joystick);
  e.Axis = axis;
  e.Value = static_cast<int>(std::lround(value * 32767));
  return e;
}
// Buttons count from 0 in events and from 1 in key names: button 0 is JoyButton1, code 246, and
// button 19 is JoyButton20, code 265.
TWindowEvent ButtonEvent(bool down, int button, int joystick = JOY) {
  TWindowEvent e = JoyEvent(down ? TWindowEventKind::JoyButtonDown : TWindowEventKind::JoyButtonUp, joystick);
  e.Button = button;
  return e;
}
// Takes the whole hat position as SDL_HAT_ bits, so each event replaces the last one, and a
// diagonal is a single value.
TWindowEvent HatEvent(int bits) {
  TWindowEvent e = JoyEvent(TWindowEventKind::JoyHat);
  e.Value = bits;
  return e;
}
TWindowEvent TextEvent(const std::string& utf8) {
  TWindowEvent e;
  e.Kind = TWindowEventKind::TextInput;
  e.Text = utf8;
  return e;
}
TWindowEvent Simple(TWindowEventKind kind) {
  TWindowEvent e;
  e.Kind = kind;
  return e;
}

// Resets on both sides because bindings, held keys and the disabled state outlive a test; one case
// below ends with input still switched off. The clock is a member, so it exists before the first
// reset and until after the last.
class InputTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetInput(); }
  void TearDown() override { ResetInput(); }
  // A failed ASSERT returns from this helper alone; the test goes on and its later checks fail as
  // well.
  void Bind(const char* key, const char* action) { ASSERT_EQ(BindKey(KeyFromIdent(key), action), 1) << key; }
  // Has to run before anything else asks for the count: a count of 0 would stand for five seconds,
  // and the joystick would read nothing meanwhile.
  void AttachJoystick() {
    InputEvent(JoyEvent(TWindowEventKind::JoyAdded));
    ASSERT_EQ(JoyCount(), 1);
  }
  // Time moves only through Advance, so the 500 ms and five-second limits are tested without
  // waiting.
  TFakeClock clock{50000};
};

// ---------------------------------------------------------------- binding cases

enum class Op { Event, Poll, Down, Hit, KeyDownIs, Press, Release, SimHit, Disable, Enable };

// One step of a script. An operation reads just the members it needs, and the rest keep their
// defaults. The expected value is a float because a stick reports its deflection; hits and codes
// are cast back to int.
struct TStep {
  Op op;
  TWindowEvent event{};
  const char* action = "";
  float expected = 0;
  int code = 0;
};

TStep E(TWindowEvent e) { return {Op::Event, std::move(e)}; }
TStep Poll() { return {Op::Poll}; }
TStep Down(const char* action, float expected) { return {Op::Down, {}, action, expected}; }
TStep Hit(const char* action, int expected) { return {Op::Hit, {}, action, static_cast<float>(expected)}; }
// Asks for a key code directly, past the bindings, so a case can tell the state of the key from
// that of the action.
TStep CodeDown(int code, int expected) { return {Op::KeyDownIs, {}, "", static_cast<float>(expected), code}; }
TStep Press(const char* action) { return {Op::Press, {}, action}; }
TStep Release(const char* action) { return {Op::Release, {}, action}; }
TStep SimHit(const char* action) { return {Op::SimHit, {}, action}; }
TStep Disable() { return {Op::Disable}; }
TStep Enable() { return {Op::Enable}; }

struct TBindingCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> bindings;  // key name, action
  // Attaches the test joystick before the first step; without it joystick codes read nothing.
  bool joystick;
  // Steps share one running state, so a step may depend on any before it.
  std::vector<TStep> steps;
};

// The pattern behind the hit cases: every code starts armed, a poll samples armed codes, and
// reading a hit arms the code again. In the first case the opening poll spends the initial arming,
// Hit gives 0 but arms, the next poll finds the press, and both reads before the following poll
// give 1. A simulated hit on an unarmed code waits: the read that gives 0 arms it and the poll
// after that reports it. Held state needs no poll; Down sees an event at once.
const TBindingCase BINDING_CASES[] = {
    {"HitIsArmedThenPolled",
     {{"Space", "fire"}},
     false,
     {Poll(), E(KeyEvent(true, SDL_SCANCODE_SPACE)), Hit("fire", 0), Poll(), Hit("fire", 1), Hit("FIRE", 1),
      Poll(), Hit("fire", 0), E(KeyEvent(false, SDL_SCANCODE_SPACE)), Poll(), Hit("fire", 0)}},
    {"QuickTapBetweenPollsStillHits",
     {{"Space", "fire"}},
     false,
     // The tap reads held until a poll after that read, so a click shorter than a frame still fires.
     {Poll(), Hit("fire", 0), E(KeyEvent(true, SDL_SCANCODE_SPACE)), E(KeyEvent(false, SDL_SCANCODE_SPACE)),
      Down("fire", 1), Poll(), Hit("fire", 1), Down("fire", 0)}},
    {"AutoRepeatIsNoNewHit",
     {{"Return", "say"}},
     false,
     {Poll(), Hit("say", 0), E(KeyEvent(true, SDL_SCANCODE_RETURN)), Poll(), Hit("say", 1), Poll(),
      E(KeyEvent(true, SDL_SCANCODE_RETURN, true)), Hit("say", 0), Poll(), Hit("say", 0), Down("say", 1)}},
    {"DownWhileHeld",
     {{"A", "left"}, {"Left", "left"}},
     false,
     {Down("left", 0), E(KeyEvent(true, SDL_SCANCODE_A)), Down("left", 1), Down("LEFT", 1),
      E(KeyEvent(true, SDL_SCANCODE_LEFT)), E(KeyEvent(false, SDL_SCANCODE_A)), Down("left", 1),
      E(KeyEvent(false, SDL_SCANCODE_LEFT)), Down("left", 0), Down("right", 0)}},
    {"MouseButtonsAreKeys",
     {{"MouseLeft", "fire"}, {"MouseRight", "altfire"}, {"MouseMiddle", "interact"}},
     false,
     {E(MouseEvent(true, 1)), Down("fire", 1), Down("altfire", 0), E(MouseEvent(true, 3)), Down("altfire", 1),
      E(MouseEvent(true, 2)), Down("interact", 1), E(MouseEvent(false, 1)), Down("fire", 0), CodeDown(2, 1),
      Poll(), Hit("interact", 1)}},
    {"FireOnMouseOrJoystickButton",
     {{"MouseLeft", "fire"}, {"JoyButton1", "fire"}},
     true,
     {E(MouseEvent(true, 1)), Down("fire", 1), E(MouseEvent(false, 1)), Down("fire", 0), E(ButtonEvent(true, 0)),
      Down("fire", 1), CodeDown(246, 1), E(ButtonEvent(false, 0)), Down("fire", 0)}},
    {"PadUpWhileTheStickRests",
     {{"-JoyY", "up"}, {"-JoyDPadY", "up"}},
     true,
     {Down("up", 0), E(HatEvent(SDL_HAT_UP)), Down("up", 1), E(HatEvent(SDL_HAT_RIGHTUP)), Down("up", 0),
      E(HatEvent(SDL_HAT_CENTERED)), E(AxisEvent(1, -1)), Down("up", 1)}},
    {"StickGivesItsDeflection",
     {{"JoyX", "right"}, {"-JoyX", "left"}},
     true,
     {E(AxisEvent(0, 0.8f)), Down("right", 0.8f), Down("left", 0), CodeDown(230, 0), E(AxisEvent(0, 1)),
      CodeDown(230, 1), E(AxisEvent(0, -0.9f)), Down("left", 0.9f), Down("right", 0)}},
    {"SmallDeflectionReadsNothing",
     {{"JoyX", "right"}},
     true,
     {E(AxisEvent(0, 0.6f)), E(AxisEvent(1, 0.3f)), Down("right", 0), E(AxisEvent(1, 0.5f)), Down("right", 0.6f)}},
    {"RightStickTriggersAndPad",
     {{"JoyR", "aimright"}, {"-JoyU", "aimup"}, {"JoyZ", "trigger"}, {"-JoyZ", "othertrigger"},
      {"JoyDPadX", "padright"}, {"-JoyDPadX", "padleft"}, {"JoyDPadY", "paddown"}, {"JoyV", "never"}},
     true,
     {E(AxisEvent(3, 0.75f)), E(AxisEvent(4, -0.75f)), Down("aimright", 0.75f), Down("aimup", 0.75f),
      E(AxisEvent(2, 0.69f)), Down("trigger", 0), E(AxisEvent(2, 0.71f)), Down("trigger", 0.71f),
      E(AxisEvent(2, -0.8f)), Down("othertrigger", 0.8f), E(AxisEvent(5, 1)), Down("never", 0),
      E(HatEvent(SDL_HAT_RIGHT)), Down("padright", 1), E(HatEvent(SDL_HAT_LEFT)), Down("padleft", 1),
      Down("padright", 0), E(HatEvent(SDL_HAT_DOWN)), Down("paddown", 1)}},
    {"KeyboardIsAskedBeforeTheJoystick",
     {{"D", "right"}, {"JoyX", "right"}},
     true,
     {E(AxisEvent(0, 0.8f)), Down("right", 0.8f), E(KeyEvent(true, SDL_SCANCODE_D)), Down("right", 1)}},
    {"JoystickButtonTwentyHits",
     {{"JoyButton20", "voteyes"}},
     true,
     {Poll(), Hit("voteyes", 0), E(ButtonEvent(true, 19)), Poll(), Hit("voteyes", 1), Poll(), Hit("voteyes", 0),
      E(ButtonEvent(false, 19)), Poll(), Hit("voteyes", 0), E(ButtonEvent(true, 19)), Poll(), Hit("voteyes", 1)}},
    {"StickPushHitsOnceReleaseNever",
     {{"JoyY", "down"}},
     true,
     {Poll(), Hit("down", 0), E(AxisEvent(1, 0.9f)), Poll(), Hit("down", 1), Poll(), Hit("down", 0),
      E(AxisEvent(1, 0)), Poll(), Hit("down", 0), Poll(), Hit("down", 0)}},
    {"SimulatedPressHoldsUntilReleased",
     {{"Space", "fire"}},
     false,
     {Press("fire"), Down("fire", 1), CodeDown(32, 1), Release("fire"), Down("fire", 0), Press("nothing"),
      Down("nothing", 0)}},
    {"SimulatedInputWorksWhileInputIsOff",
     {{"MouseLeft", "fire"}, {"Space", "jump"}},
     false,
     {E(KeyEvent(true, SDL_SCANCODE_SPACE)), Disable(), Down("jump", 0), CodeDown(32, 0), Press("fire"),
      Down("fire", 1), Poll(), Hit("jump", 0), Enable(), Down("jump", 1), Release("fire"), Down("fire", 0)}},
    {"DisabledInputHidesTheJoystick",
     {{"JoyButton1", "fire"}},
     true,
     {E(ButtonEvent(true, 0)), Down("fire", 1), Disable(), Down("fire", 0), CodeDown(246, 0), Enable(),
      CodeDown(246, 1)}},
    {"SimulatedHitIsReportedOnce",
     {{"E", "interact"}},
     false,
     {Poll(), Hit("interact", 0), SimHit("interact"), Poll(), Hit("interact", 1), Hit("interact", 1), Poll(),
      Hit("interact", 0), Poll(), Hit("interact", 0)}},
    {"SimulatedHitWaitsUntilArmed",
     {{"E", "interact"}},
     false,
     {Poll(), SimHit("interact"), Poll(), Hit("interact", 0), Poll(), Hit("interact", 1), Poll(),
      Hit("interact", 0)}},
    {"SimulatedHitWhileInputIsOff",
     {{"E", "interact"}},
     false,
     {Disable(), Poll(), Hit("interact", 0), SimHit("interact"), Poll(), Hit("interact", 1), Poll(),
      Hit("interact", 0)}},
    {"EmptyActionMatchesNothing",
     {{"Space", "fire"}},
     false,
     {E(KeyEvent(true, SDL_SCANCODE_B)), Poll(), Down("", 0), Hit("", 0), Poll(), Hit("", 0)}},
    {"LosingTheFocusReleasesEverything",
     {{"W", "up"}, {"JoyButton2", "fire"}},
     true,
     {E(KeyEvent(true, SDL_SCANCODE_W)), E(ButtonEvent(true, 1)), Down("up", 1), Down("fire", 1),
      E(Simple(TWindowEventKind::FocusLost)), Down("up", 0), Down("fire", 0)}},
    {"OnlyTheFirstJoystickCounts",
     {{"JoyButton1", "fire"}},
     true,
     {E(JoyEvent(TWindowEventKind::JoyAdded, 9)), E(ButtonEvent(true, 0, 9)), Down("fire", 0),
      E(ButtonEvent(true, 0)), Down("fire", 1), E(JoyEvent(TWindowEventKind::JoyRemoved)), Down("fire", 1),
      E(ButtonEvent(false, 0, 9)), Down("fire", 0)}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TBindingCase; failures then print the case's name and not its raw bytes.
void PrintTo(const TBindingCase& c, std::ostream* os) { *os << c.name; }

class BindingTest : public InputTest, public ::testing::WithParamInterface<TBindingCase> {};

// Bindings come first, then the joystick, then the steps, so a script starts with everything in
// place but no poll done yet.
TEST_P(BindingTest, FollowsItsSteps) {
  for (auto& [key, action] : GetParam().bindings) Bind(key, action);
  if (GetParam().joystick) AttachJoystick();
  int index = 0;
  for (const TStep& step : GetParam().steps) {
    // Adds the step's zero-based position to any failure inside this pass of the loop, since all
    // steps fail on the same few source lines.
    SCOPED_TRACE("step " + std::to_string(index++));
    switch (step.op) {
      case Op::Event: InputEvent(step.event); break;
      case Op::Poll: PollInput(); break;
      // The tolerance covers the rounding of a deflection to an integer and back.
      case Op::Down: EXPECT_NEAR(BindedKeyDown(step.action), step.expected, 1e-3) << step.action; break;
      // This read also arms the codes of the action, so a step expecting 0 is not a mere check:
      // removing it can change what later steps see.
      case Op::Hit: EXPECT_EQ(BindedKeyHit(step.action), static_cast<int>(step.expected)) << step.action; break;
      case Op::KeyDownIs: EXPECT_EQ(KeyDown(step.code), static_cast<int>(step.expected)) << step.code; break;
      case Op::Press: PressKey(step.action); break;
      case Op::Release: ReleaseKey(step.action); break;
      case Op::SimHit: HitKey(step.action); break;
      // Hides real input but does not forget it: Space held throughout reads 1 again after Enable.
      // Simulated presses and hits keep working meanwhile.
      case Op::Disable: SetAllInputDisabled(true); break;
      case Op::Enable: SetAllInputDisabled(false); break;
    }
  }
}

// The case names become test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, BindingTest, ::testing::ValuesIn(BINDING_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- codes

TEST_F(InputTest, KeyHitAndGetKeyState) {
  // Spends the arming that every code starts with, so from here on a code has to be asked for
  // before a poll samples it.
  PollInput();
  EXPECT_EQ(KeyHit(65), 0);
  InputEvent(KeyEvent(true, SDL_SCANCODE_A));
  // Held state is visible before any poll, unlike the hit two lines below.
  EXPECT_EQ(GetKeyState(65), 1.0f);
  PollInput();
  EXPECT_EQ(KeyHit(65), 1);
  // The simulated hit is kept, not lost, while 66 is unarmed. The KeyHit that returns 0 arms it,
  // and the next poll delivers it once.
  HitKeyCode(66);
  PollInput();  // nothing has armed 66 since the first poll
  EXPECT_EQ(KeyHit(66), 0);
  PollInput();
  EXPECT_EQ(KeyHit(66), 1);
  PollInput();
  EXPECT_EQ(KeyHit(66), 0);
  PressKeyCode(300);  // outside the table: nothing
  EXPECT_EQ(KeyDown(300), 0);
  // Codes outside the table read as 0 on either side; 299 is the last one inside.
  EXPECT_EQ(KeyHit(-1), 0);
  EXPECT_EQ(GetKeyState(299), 0.0f);
}

// A click shorter than a frame: pressed and released between two polls, it
// reads held for the pass after it (every read of that pass agrees), and
// no longer once a poll followed a read; unread, it fades after 500 ms.
TEST_F(InputTest, AClickBetweenTwoPollsReadsHeldOnce) {
  // Code 1 is the left mouse button.
  ASSERT_EQ(BindKey(1, "fire"), 1);
  PollInput();
  InputEvent(MouseEvent(true, 1));
  InputEvent(MouseEvent(false, 1));
  PollInput();
  PollInput();  // passes without an update read nothing
  EXPECT_EQ(BindedKeyDown("fire"), 1.0f);
  EXPECT_EQ(KeyDown(1), 1);
  EXPECT_EQ(GetKeyState(1), 1.0f);
  // The first poll after a read ends the click; the two polls before it did not, because nothing
  // had read it yet.
  PollInput();
  EXPECT_EQ(BindedKeyDown("fire"), 0.0f);

  // Held across a read and released after it: an ordinary release.
  InputEvent(MouseEvent(true, 1));
  // The press is read while still down, so the later release has nothing to carry over and takes
  // effect at the next poll.
  PollInput();
  EXPECT_EQ(BindedKeyDown("fire"), 1.0f);
  InputEvent(MouseEvent(false, 1));
  PollInput();
  EXPECT_EQ(BindedKeyDown("fire"), 0.0f);

  // Nobody read it: gone after 500 ms, so it does not surface later.
  InputEvent(MouseEvent(true, 1));
  InputEvent(MouseEvent(false, 1));
  PollInput();
  // One millisecond past the limit, with no read since the click.
  clock.Advance(501);
  PollInput();
  EXPECT_EQ(BindedKeyDown("fire"), 0.0f);

  // Lost focus and flushed keys drop it too.
  InputEvent(MouseEvent(true, 1));
  InputEvent(MouseEvent(false, 1));
  // Drops the click at once; the clock has not moved, so the time limit plays no part.
  FlushKeys();
  PollInput();
  EXPECT_EQ(BindedKeyDown("fire"), 0.0f);
}

TEST_F(InputTest, FirstPollSamplesEveryCode) {
  // Every code starts armed, so the first poll samples presses made before it.
  InputEvent(KeyEvent(true, SDL_SCANCODE_Q));
  PollInput();
  EXPECT_EQ(KeyHit(81), 1);
  // The read above armed the code again and the key is still down, yet there is no second hit
  // without a new press.
  PollInput();
  EXPECT_EQ(KeyHit(81), 0);
}

TEST_F(InputTest, JoystickIsRecountedEveryFiveSeconds) {
  ASSERT_EQ(BindKey(KeyFromIdent("JoyButton3"), "fire"), 1);
  // Takes the first count, at 50000 ms, and so fixes the answer at 0 until 55000.
  EXPECT_EQ(JoyCount(), 0);
  InputEvent(JoyEvent(TWindowEventKind::JoyAdded));
  InputEvent(ButtonEvent(true, 2));
  EXPECT_EQ(BindedKeyDown("fire"), 0.0f);  // not counted yet
  // One millisecond short of the interval.
  clock.Advance(4999);
  EXPECT_EQ(JoyCount(), 0);
  EXPECT_EQ(BindedKeyDown("fire"), 0.0f);
  clock.Advance(1);
  EXPECT_EQ(JoyCount(), 1);
  // No new button event was sent: the press was recorded while the joystick was not yet counted.
  EXPECT_EQ(BindedKeyDown("fire"), 1.0f);
  InputEvent(JoyEvent(TWindowEventKind::JoyRemoved));
  EXPECT_EQ(JoyCount(), 1);                // still counted...
  EXPECT_EQ(BindedKeyDown("fire"), 0.0f);  // ...but nothing reads from it
  clock.Advance(5000);
  EXPECT_EQ(JoyCount(), 0);
}

// A push of the stick is one hit, however far it then goes: pushed on from
// a slight diagonal to full right it is still the same press.
TEST_F(InputTest, JoyKeyHitRegistersEachPushOnce) {
  AttachJoystick();
  // Traces pushes to the right. 0.9 hits once and going on to 1.0 adds nothing; after the return
  // to 0, 0.8 hits again. 0.6 is too small and -0.9 points the other way. x 0.55 with y 0.5 has
  // length 0.74 and hits, and moving on to 0.95 is still that push until the stick returns to 0.
  struct {
    float x, y;
    int hit;
  } steps[] = {{0.9f, 0, 1},     {0.9f, 0, 0},  {1.0f, 0, 0},  {0.0f, 0, 0},   {0.8f, 0, 1},
               {0.6f, 0, 0},     {-0.9f, 0, 0}, {-0.9f, 0, 0}, {0.55f, 0.5f, 1}, {0.95f, 0, 0},
               {0.0f, 0, 0},     {0.55f, 0.5f, 1}};
  int index = 0;
  for (auto& s : steps) {
    SCOPED_TRACE(index++);
    InputEvent(AxisEvent(0, s.x));
    InputEvent(AxisEvent(1, s.y));
    // No PollInput runs in this loop: JoyKeyHit compares with its own earlier state, and is asked
    // only after both axes are set.
    EXPECT_EQ(JoyKeyHit(230), s.hit);
  }
  // 229 and 278 lie just outside the joystick codes, which run from 230, JoyX, to 277,
  // JoyButton32.
  EXPECT_EQ(JoyKeyState(229), 0.0f);
  EXPECT_EQ(JoyKeyState(278), 0.0f);
}

TEST_F(InputTest, FlushKeysDropsEverythingPending) {
  // Counts the calls made to the system poll.
  int polls = 0;
  SetInputSystemPoll([&] { ++polls; });
  ASSERT_EQ(BindKey(32, "fire"), 1);
  PollInput();
  // Arms the code, so the zero hits at the end come from the flush and not from a code that was
  // never sampled.
  EXPECT_EQ(KeyHit(32), 0);
  InputEvent(KeyEvent(true, SDL_SCANCODE_SPACE));
  InputEvent(TextEvent("ab"));
  // Adds a simulated hold and a simulated hit to the real press and the typed text, so that the
  // flush has something of each kind to drop.
  PressKey("fire");
  HitKey("fire");
  FlushKeys();
  // One call in all, although both PollInput and FlushKeys have run by now.
  EXPECT_EQ(polls, 1);
  EXPECT_EQ(GetChar(), 0);
  EXPECT_EQ(BindedKeyDown("fire"), 0.0f);
  // A poll after the flush would bring out any hit still pending. The real key was never released,
  // and it still reads nothing.
  PollInput();
  EXPECT_EQ(BindedKeyHit("fire"), 0);
  EXPECT_EQ(KeyHit(32), 0);
}

// ---------------------------------------------------------------- text

TEST_F(InputTest, TypedCharactersQueueInOrder) {
  InputEvent(TextEvent("h\xC3\xA9"));              // "hé"
  InputEvent(KeyEvent(true, SDL_SCANCODE_BACKSPACE));
  // A repeat queues another character, whereas it makes no new hit for a binding.
  InputEvent(KeyEvent(true, SDL_SCANCODE_BACKSPACE, true));  // held: repeats
  // Three bytes but one character, so a single question mark is queued.
  InputEvent(TextEvent("\xE2\x82\xAC"));           // the euro sign has no 8-bit code
  InputEvent(KeyEvent(true, SDL_SCANCODE_RETURN));
  InputEvent(KeyEvent(true, SDL_SCANCODE_KP_ENTER));
  InputEvent(KeyEvent(true, SDL_SCANCODE_LSHIFT));  // types nothing
  std::vector<int> got;
  // GetChar returns 0 once the queue is empty, which ends the loop.
  for (int c; (c = GetChar()) != 0;) got.push_back(c);
  EXPECT_EQ(got, (std::vector<int>{'h', 0xE9, 8, 8, '?', 13, 13}));
}

TEST_F(InputTest, UnreadCharactersAreCapped) {
  // Goes 50 past the limit; the surplus is dropped. All characters are alike, so this does not
  // show which ones are kept.
  for (int i = 0; i < CHAR_QUEUE_SIZE + 50; ++i) InputEvent(TextEvent("x"));
  int n = 0;
  while (GetChar()) ++n;
  EXPECT_EQ(n, CHAR_QUEUE_SIZE);
}

TEST_F(InputTest, WheelSums) {
  TWindowEvent e = Simple(TWindowEventKind::MouseWheel);
  e.Y = 2;
  InputEvent(e);
  e.Y = -3;
  InputEvent(e);
  // Both movements add up, 2 - 3 = -1, as nothing read the wheel in between.
  EXPECT_EQ(MouseZ(), -1);
}

// ---------------------------------------------------------------- names

TEST(KeyNames, RoundTripAndNamedRows) {
  for (int code = 0; code < KEY_NAME_COUNT; ++code) {
    std::string name = IdentFromKey(code);
    ASSERT_FALSE(name.empty()) << code;
    EXPECT_EQ(KeyFromIdent(name), code) << name;
  }
  // Unnamed codes below the joystick range carry their own number, as unknown229 does. Behind the
  // joystick range the number lags by 8: 278 is unknown270 and 300 is unknown292.
  struct {
    int code;
    const char* name;
  } rows[] = {{0, "None"},        {1, "MouseLeft"},    {3, "MouseMiddle"}, {4, "unknown4"},
              {13, "Return"},     {32, "Space"},       {46, "Delete"},     {48, "0"},
              {57, "9"},          {65, "A"},           {90, "Z"},          {96, "Num0"},
              {108, "unknown108"}, {111, "NumDivide"}, {123, "F12"},       {165, "RAlt"},
              {192, "Tilde"},     {220, "unknown220"}, {226, "Backslash"}, {229, "unknown229"},
              {230, "JoyX"},      {233, "-JoyY"},      {239, "-JoyV"},     {245, "-JoyDPadY"},
              {246, "JoyButton1"}, {265, "JoyButton20"}, {277, "JoyButton32"}, {278, "unknown270"},
              {300, "unknown292"}};
  for (auto& r : rows) EXPECT_EQ(IdentFromKey(r.code), r.name) << r.code;
  EXPECT_EQ(KeyFromIdent("space"), 32);
  EXPECT_EQ(KeyFromIdent("JOYBUTTON20"), 265);
  // Unknown and empty names give 0, which is also the code of "None", so the result alone does not
  // tell them apart.
  EXPECT_EQ(KeyFromIdent("NoSuchKey"), 0);
  EXPECT_EQ(KeyFromIdent(""), 0);
  EXPECT_EQ(IdentFromKey(301), "");
  EXPECT_EQ(IdentFromKey(-1), "");
}

TEST(KeyNames, ScancodesAndMouseButtonsMapOntoNamedKeys) {
  // Some keys share a code: both Enter keys are Return and both backslash keys are Backslash, so
  // one binding serves the pair. Scancodes out of range, negative ones included, map to code 0.
  struct {
    int scancode;
    const char* name;
  } rows[] = {{SDL_SCANCODE_A, "A"},          {SDL_SCANCODE_Z, "Z"},
              {SDL_SCANCODE_0, "0"},          {SDL_SCANCODE_1, "1"},
              {SDL_SCANCODE_RETURN, "Return"}, {SDL_SCANCODE_ESCAPE, "Escape"},
              {SDL_SCANCODE_BACKSPACE, "Backspace"}, {SDL_SCANCODE_TAB, "Tab"},
              {SDL_SCANCODE_SPACE, "Space"},  {SDL_SCANCODE_MINUS, "Minus"},
              {SDL_SCANCODE_EQUALS, "Equals"}, {SDL_SCANCODE_LEFTBRACKET, "OpenBracket"},
              {SDL_SCANCODE_RIGHTBRACKET, "CloseBracket"}, {SDL_SCANCODE_BACKSLASH, "Backslash"},
              {SDL_SCANCODE_NONUSBACKSLASH, "Backslash"}, {SDL_SCANCODE_SEMICOLON, "Semicolon"},
              {SDL_SCANCODE_APOSTROPHE, "Quotes"}, {SDL_SCANCODE_GRAVE, "Tilde"},
              {SDL_SCANCODE_COMMA, "Comma"},  {SDL_SCANCODE_PERIOD, "Period"},
              {SDL_SCANCODE_SLASH, "Slash"},  {SDL_SCANCODE_F1, "F1"},
              {SDL_SCANCODE_F12, "F12"},      {SDL_SCANCODE_PRINTSCREEN, "Screen"},
              {SDL_SCANCODE_INSERT, "Insert"}, {SDL_SCANCODE_HOME, "Home"},
              {SDL_SCANCODE_PAGEUP, "PageUp"}, {SDL_SCANCODE_DELETE, "Delete"},
              {SDL_SCANCODE_END, "End"},      {SDL_SCANCODE_PAGEDOWN, "PageDown"},
              {SDL_SCANCODE_RIGHT, "Right"},  {SDL_SCANCODE_LEFT, "Left"},
              {SDL_SCANCODE_DOWN, "Down"},    {SDL_SCANCODE_UP, "Up"},
              {SDL_SCANCODE_KP_DIVIDE, "NumDivide"}, {SDL_SCANCODE_KP_MULTIPLY, "NumMultiply"},
              {SDL_SCANCODE_KP_MINUS, "NumSubtract"}, {SDL_SCANCODE_KP_PLUS, "NumAdd"},
              {SDL_SCANCODE_KP_ENTER, "Return"}, {SDL_SCANCODE_KP_1, "Num1"},
              {SDL_SCANCODE_KP_9, "Num9"},    {SDL_SCANCODE_KP_0, "Num0"},
              {SDL_SCANCODE_KP_PERIOD, "NumDecimal"}, {SDL_SCANCODE_SELECT, "Select"},
              {SDL_SCANCODE_EXECUTE, "Execute"}, {SDL_SCANCODE_CLEAR, "Clear"},
              {SDL_SCANCODE_LCTRL, "LControl"}, {SDL_SCANCODE_LSHIFT, "LShift"},
              {SDL_SCANCODE_LALT, "LAlt"},    {SDL_SCANCODE_LGUI, "LSys"},
              {SDL_SCANCODE_RCTRL, "RControl"}, {SDL_SCANCODE_RSHIFT, "RShift"},
              {SDL_SCANCODE_RALT, "RAlt"},    {SDL_SCANCODE_RGUI, "RSys"},
              {SDL_SCANCODE_UNKNOWN, "None"}, {SDL_NUM_SCANCODES, "None"},
              {-5, "None"}};
  for (auto& r : rows) EXPECT_EQ(IdentFromKey(KeyCodeFromScancode(r.scancode)), r.name) << r.scancode;
  // SDL numbers the middle button 2 and the right one 3; the key codes have them the other way
  // round.
  EXPECT_EQ(IdentFromKey(KeyCodeFromMouseButton(SDL_BUTTON_LEFT)), "MouseLeft");
  EXPECT_EQ(IdentFromKey(KeyCodeFromMouseButton(SDL_BUTTON_RIGHT)), "MouseRight");
  EXPECT_EQ(IdentFromKey(KeyCodeFromMouseButton(SDL_BUTTON_MIDDLE)), "MouseMiddle");
  EXPECT_EQ(KeyCodeFromMouseButton(9), 0);
  // Every mapped key is a keyboard or mouse code.
  for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) EXPECT_LT(KeyCodeFromScancode(sc), JOY_KEY_FIRST) << sc;
}

// ---------------------------------------------------------------- bindings

TEST_F(InputTest, BindingTableEdges) {
  EXPECT_EQ(BindKey(65, "fire"), 1);
  EXPECT_EQ(BindKey(66, "Fire"), 1);
  // Two codes carry the action, compared without case, and the lower one is returned.
  EXPECT_EQ(KeyFromAction("FIRE"), 65);
  EXPECT_EQ(KeyFromAction(""), 0);
  EXPECT_EQ(KeyFromAction("nothing"), 0);
  // Replaces "fire" on 65, so the search for it now finds 66.
  EXPECT_EQ(BindKey(65, "jump"), 1);  // one action per code
  EXPECT_EQ(KeyFromAction("fire"), 66);
  EXPECT_EQ(KeyBinding(65), "jump");
  // The name table has one more row than the binding table.
  EXPECT_EQ(BindKey(KeyFromIdent("unknown292"), "x"), 0);
  EXPECT_EQ(BindKey(-1, "x"), 0);
  EXPECT_EQ(UnBindKey(300), 0);
  // A code outside the table reads as unbound.
  EXPECT_EQ(KeyBinding(300), "");
  // The last code that can be bound.
  EXPECT_EQ(BindKey(299, "x"), 1);
  EXPECT_EQ(UnBindKey(65), 1);
  EXPECT_EQ(KeyBinding(65), "");
  EXPECT_EQ(UnBindAll(), 1);
  EXPECT_EQ(KeyFromAction("fire"), 0);
  EXPECT_EQ(KeyFromAction("x"), 0);
}

TEST_F(InputTest, SavedBindingsRoundTrip) {
  Bind("MouseLeft", "fire");
  Bind("JoyButton1", "fire");
  Bind("W", "up");
  Bind("-JoyY", "up");
  Bind("Tilde", "openconsole");
  // The action contains the separator itself; the entry is split at its first bar, so the rest
  // survives.
  Bind("F5", "console say a|b");
  Bind("unknown229", "odd");
  std::vector<std::string> saved = SaveKeyBindings();
  // Entries come out in order of key code, not of binding: Tilde is 192, unknown229 is 229, -JoyY
  // is 233 and JoyButton1 is 246.
  EXPECT_EQ(saved, (std::vector<std::string>{"MouseLeft|fire", "W|up", "F5|console say a|b", "Tilde|openconsole",
                                             "unknown229|odd", "-JoyY|up", "JoyButton1|fire"}));
  // The console script binds its defaults first; the saved keys replace them.
  ResetInput();
  Bind("Space", "fire");
  Bind("Up", "up");
  Bind("Escape", "escape");
  // Space and Up lose their actions because the saved list names those actions with other keys.
  // Escape stays, since no entry mentions its action. Both saved keys of "fire" survive: the
  // second entry does not remove the first.
  LoadKeyBindings(saved);
  EXPECT_EQ(SaveKeyBindings(), (std::vector<std::string>{"MouseLeft|fire", "Escape|escape", "W|up",
                                                          "F5|console say a|b", "Tilde|openconsole",
                                                          "unknown229|odd", "-JoyY|up", "JoyButton1|fire"}));
}

// The fonts name the key of an action; the lower code wins.
TEST_F(InputTest, TextMarkupNamesBoundKeys) {
  Bind("Space", "Fire");
  Bind("MouseLeft", "fire");
  Bind("E", "interact");
  Bind("JoyButton32", "voteno");
  // Action names come out in lower case, in order of key code, and the joystick binding is not
  // offered. With two keys for "fire", the markup takes the first.
  EXPECT_EQ(KeyMarkupBindings(), (std::vector<std::pair<std::string, std::string>>{
                                     {"fire", "MouseLeft"}, {"fire", "Space"}, {"interact", "E"}}));
  SetKeyBindingSource(&KeyMarkupBindings);  // as start-up left it, whatever ran before
  TBitmapFont font;
  // Both the colon and the equals form are replaced; an action without a key leaves its markup as
  // written.
  EXPECT_EQ(font.FilterText("[key:fire] to shoot, [key=interact] to use, [key:jump]"),
            "MouseLeft to shoot, E to use, [key:jump]");
}

// Through the settings file's repeated "Keys:Key" entries and back.
TEST_F(InputTest, BindingsSurviveTheSettingsFile) {
  Bind("MouseLeft", "fire");
  Bind("JoyButton1", "fire");
  Bind("Tilde", "openconsole");
  Bind("F1", "console bind F2 voteyes");
  TGameINIFile saved;
  saved.Keys_Key = SaveKeyBindings();
  std::string text = saved.SaveText();
  // Each list entry gets its own line, in the order of the list. Spaces inside the action are
  // kept.
  EXPECT_NE(text.find("key=MouseLeft|fire\r\nkey=F1|console bind F2 voteyes\r\n"), std::string::npos) << text;
  // Plays a fresh start: a default is bound first, and the loaded list then has to displace it.
  ResetInput();
  Bind("Space", "fire");
  TGameINIFile loaded;
  loaded.ParseText(text);
  LoadKeyBindings(loaded.Keys_Key);
  EXPECT_EQ(SaveKeyBindings(), saved.Keys_Key);
}

TEST_F(InputTest, DamagedSavedEntriesChangeNothing) {
  Bind("Space", "fire");
  Bind("E", "interact");
  // In turn: an unknown key, no separator, an empty key, an empty action, an empty entry and a
  // number beyond the last name, unknown292. The first and third name actions that are bound, and
  // those keep their keys: an entry is checked before anything is unbound.
  LoadKeyBindings({"Bogus|fire", "noseparator", "|interact", "E|", "", "unknown300|fire"});
  EXPECT_EQ(SaveKeyBindings(), (std::vector<std::string>{"Space|fire", "E|interact"}));
  // A known name binds even when its action was unbound before.
  LoadKeyBindings({"q|newaction"});
  // 81 is Q; the name was given in lower case.
  EXPECT_EQ(KeyFromAction("newaction"), 81);
}

// Has its own setup because it needs the temporary folder as its base. Input is reset before the
// log opens and after it closes, so the log holds nothing from the resets.
class BindingLog : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ResetInput();
    InitializeLog("input.Log");
  }
  void TearDown() override {
    DeinitializeLog();
    ResetInput();
    TempDirTest::TearDown();
  }
};

TEST_F(BindingLog, ChangesAreLogged) {
  BindKey(65, "fire");
  UnBindKey(65);
  UnBindAll();
  // The last entry also logs an unbinding of code 0: everything was just unbound, so looking up
  // the old key of "fire" gives 0.
  LoadKeyBindings({"Bogus|x", "Space", "Space|fire"});
  std::string text = Get("input.Log");
  // Searched as one block, so the order of the lines counts and nothing may stand between them.
  // The leading line end makes the block begin at the start of a line.
  EXPECT_NE(text.find("\r\nBound keycode 65 to \"fire\".\r\n"
                      "Unbound keycode 65.\r\n"
                      "Unbound all keys.\r\n"
                      "[WARNING]Ignored key binding \"Bogus|x\": unknown key name.\r\n"
                      "[WARNING]Ignored key binding \"Space\": not of the form key|action.\r\n"
                      "Unbound keycode 0.\r\n"
                      "Bound keycode 32 to \"fire\".\r\n"),
            std::string::npos)
      << text;
}

// ---------------------------------------------------------------- real SDL events

// A hidden window under the test display (Xvfb when there is none); events
// are pushed into SDL's queue and read back through the window.
class RealEvents : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    TWindowSettings settings;
    settings.Hidden = true;
    settings.Width = 64;
    settings.Height = 64;
    std::string error;
    window = TWindow::Open(settings, error);
    // Skipping here leaves out the test body, but TearDown still runs, then with an empty window
    // pointer.
    if (!window) GTEST_SKIP() << "no display: " << error;
    // Drains the events caused by opening the window and spends the initial arming of the codes.
    Pump();
  }
  void TearDown() override {
    window.reset();
    InputTest::TearDown();
  }
  // What the engine does on each pass of its loop.
  void Pump() {
    std::vector<TWindowEvent> events;
    // Events go in before the poll, so a press is sampled in the same pass that delivers it.
    window->PollEvents(events);
    for (const auto& e : events) InputEvent(e);
    PollInput();
  }
  void PushKey(bool down, SDL_Scancode sc) {
    // Zeroed, so members not set below, such as the repeat count, read as 0.
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    // SDL returns 1 when the event was queued and 0 when a filter dropped it, so anything but 1
    // means that the window would not see it.
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
  void PushMouse(bool down, int button) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = static_cast<Uint8>(button);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
  std::unique_ptr<TWindow> window;
};

TEST_F(RealEvents, KeysAndMouseButtons) {
  Bind("A", "left");
  Bind("MouseRight", "altfire");
  Bind("Return", "say");
  // Arms Return for the coming Pump; without this read the hit below would be missed.
  EXPECT_EQ(BindedKeyHit("say"), 0);
  PushKey(true, SDL_SCANCODE_A);
  PushMouse(true, SDL_BUTTON_RIGHT);
  PushKey(true, SDL_SCANCODE_RETURN);
  PushKey(false, SDL_SCANCODE_RETURN);
  Pump();
  EXPECT_EQ(BindedKeyDown("left"), 1.0f);
  EXPECT_EQ(BindedKeyDown("altfire"), 1.0f);
  EXPECT_EQ(BindedKeyDown("say"), 1.0f);  // pressed and released between two polls: held once
  EXPECT_EQ(BindedKeyHit("say"), 1);
  EXPECT_EQ(GetChar(), 13);
  PushKey(false, SDL_SCANCODE_A);
  PushMouse(false, SDL_BUTTON_RIGHT);
  // The reads above have used up the short press of Return, so this poll ends it.
  Pump();
  EXPECT_EQ(BindedKeyDown("say"), 0.0f);
  EXPECT_EQ(BindedKeyDown("left"), 0.0f);
  EXPECT_EQ(BindedKeyDown("altfire"), 0.0f);
  EXPECT_EQ(BindedKeyHit("say"), 0);
}

TEST_F(RealEvents, VirtualJoystick) {
  if (!SDL_WasInit(SDL_INIT_JOYSTICK)) GTEST_SKIP() << "no joystick support";
  // The hidden window never has the focus; SDL drops joystick events then.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // Six axes, 32 buttons and one hat, enough for the highest joystick names.
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 32, 1);
  ASSERT_GE(index, 0) << SDL_GetError();
  // The instance id stays with the device, while the index is a position in SDL's list and may
  // change.
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
  Pump();  // the window opens the new device
  // An earlier count of 0 could still stand; passing the interval forces a new one.
  clock.Advance(JOY_RECOUNT_INTERVAL);
  // Finds opened joysticks only, so this also shows that the window has opened the device.
  SDL_Joystick* joy = SDL_JoystickFromInstanceID(id);
  ASSERT_TRUE(joy);
  EXPECT_EQ(JoyCount(), 1);
  Bind("JoyX", "right");
  Bind("JoyButton20", "voteyes");
  Bind("-JoyDPadY", "up");
  // Arms the button, as the Pump in SetUp has spent the initial arming.
  EXPECT_EQ(BindedKeyHit("voteyes"), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualAxis(joy, 0, 30000), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualButton(joy, 19, 1), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualHat(joy, 0, SDL_HAT_UP), 0);
  // The values set above reach the program as events only when SDL updates its joysticks during
  // this call.
  Pump();
  // 30000 of 32767 is about 0.916, large enough to count as a deflection.
  EXPECT_NEAR(BindedKeyDown("right"), 30000 / 32767.0, 1e-4);
  EXPECT_EQ(BindedKeyDown("up"), 1.0f);
  EXPECT_EQ(BindedKeyHit("voteyes"), 1);
  ASSERT_EQ(SDL_JoystickSetVirtualAxis(joy, 0, 0), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualButton(joy, 19, 0), 0);
  Pump();
  EXPECT_EQ(BindedKeyDown("right"), 0.0f);
  EXPECT_EQ(BindedKeyHit("voteyes"), 0);
  // The hat is still held up here, so the action has to end through the removal and not through a
  // release.
  SDL_JoystickDetachVirtual(index);
  Pump();
  EXPECT_EQ(BindedKeyDown("up"), 0.0f);
  // Hints belong to the whole process and would otherwise carry over into later tests.
  SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
}

}  // namespace
