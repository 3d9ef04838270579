// The fixed-rate loop, states and game flags, driven pass by pass under a
// hand-moved clock.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/Crash.h"
#include "core/Engine.h"
#include "core/Input.h"
#include "core/Services.h"
#include "platform/Clock.h"
#include "platform/Graphics.h"
#include "platform/Path.h"
#include "platform/Stream.h"

#include <unistd.h>
#include <csignal>
#include <functional>

namespace {

// Recording services and a counting state let the tests watch one engine's loop from outside: how
// often it ticks, draws, cycles and leaves a state, and what it hands to the network, the console
// and the crash handler. A test sets a due time or a setting, runs a pass with PassAt and compares
// the counters and the engine's own fields. Hooks on the state act in the middle of a pass, for
// instance to switch states or close the engine. Engine, services, graphics, key bindings, crash
// saves and the terminate request are global, so leftovers would reach the next test.
struct TCountingState : TState {
  int updates = 0, renders = 0, cycles = 0, deactivations = 0;
  // Called after the counter has gone up, so a hook can tell the first tick by updates == 1.
  std::function<void()> onUpdate;
  int Update() override {
    ++updates;
    if (onUpdate) onUpdate();
    return 0;
  }
  std::function<void()> onRender;
  int Render() override {
    ++renders;
    if (onRender) onRender();
    return 0;
  }
  int Cycle() override { ++cycles; return 0; }
  int Deactivate() override { ++deactivations; return TState::Deactivate(); }
};

// Services holds this same object, so a test can set server halfway through and the engine acts in
// the new role from its next call on.
struct TRecordingNetwork : TNetworkService {
  int server = 0;
  std::vector<std::pair<std::string, std::string>> broadcasts;
  int IsServer() override { return server; }
  void BroadcastFlag(const std::string& name, const std::string& value) override { broadcasts.emplace_back(name, value); }
};

struct TRecordingContent : TContentService {
  int consoleRenders = 0, consoleUpdates = 0, profileCrashSaves = 0;
  void RenderConsole() override { ++consoleRenders; }
  void UpdateConsole() override { ++consoleUpdates; }
  void PrepareProfileCrashSave() override { ++profileCrashSaves; }
};

class EngineLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGraphics(nullptr);
    ResetServices();
    network = std::make_shared<TRecordingNetwork>();
    content = std::make_shared<TRecordingContent>();
    Services().Network = network;
    Services().Content = content;
    engine = std::make_shared<TGameEngine>();  // due times start at the clock's 1000
    // Activate takes no engine argument and reaches the engine through this global, so it has to
    // be set before the state is activated.
    GameEngine = engine;
    state = std::make_shared<TCountingState>();
    state->Activate();
    AppTerminate();  // no stale request from another test
  }
  void TearDown() override {
    SetGraphics(nullptr);
    GameEngine = nullptr;
    ResetServices();
  }
  // Runs one pass with the clock at ms (the pass itself sleeps 1 ms).
  void PassAt(int ms) {
    clock.Set(ms);
    engine->MainLoopPass();
  }

  // Declared first, so it is in place before SetUp makes the engine and is destroyed after the
  // engine and the state.
  TFakeClock clock{1000};
  std::shared_ptr<TRecordingNetwork> network;
  std::shared_ptr<TRecordingContent> content;
  GameEngineRef engine;
  std::shared_ptr<TCountingState> state;
};

// The next due time is now + interval - lateness while the lateness is at most one interval;
// beyond that the lateness is dropped. At 60 ups, 5 ms late gives 16 - 5 = 11 ms to the next tick
// and 16 ms late gives 0, but 17 ms late gives the full 16 again.
TEST_F(EngineLoopTest, TickDueTimeCarriesLatenessUpToOneInterval) {
  struct Case { int ups; int late; int nextAfter; };
  // 60 ups: 16 ms interval (integer division); 30 ups: 33 ms; 0 ups is
  // clamped to 1 (1000 ms) instead of dividing by zero.
  const Case cases[] = {
      {60, 1, 15}, {60, 5, 11}, {60, 16, 0}, {60, 17, 16}, {60, 40, 16},
      {30, 10, 23}, {30, 34, 33}, {0, 999, 1}, {-5, 1001, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ups " << c.ups << " late " << c.late);
    engine->Config().System_UPS = c.ups;
    engine->_nextUpdateTime = 5000;
    int before = state->updates;
    PassAt(5000 + c.late);
    EXPECT_EQ(state->updates, before + 1);
    EXPECT_EQ(engine->_nextUpdateTime, 5000 + c.late + c.nextAfter);
  }
}

TEST_F(EngineLoopTest, TickRunsOnlyWhenTheClockIsStrictlyPastItsTimeAndOncePerPass) {
  engine->_nextUpdateTime = 2000;
  PassAt(2000);
  EXPECT_EQ(state->updates, 0);
  // Far behind: one tick, no catching up in a burst.
  PassAt(2500);
  EXPECT_EQ(state->updates, 1);
  // The tick at 2500 was 500 ms late, so its lateness was dropped and the next is due at 2500 + 16
  // = 2516. These passes run from 2501 to 2510 and must not tick; the one at 2517 is the first
  // past the due time.
  for (int i = 0; i < 10; ++i) engine->MainLoopPass();  // 1 ms apart
  EXPECT_EQ(state->updates, 1);
  EXPECT_EQ(state->cycles, 12);  // Cycle runs every pass
  PassAt(2517);
  EXPECT_EQ(state->updates, 2);
}

// Delta is worked out before the new gap joins the average. Had the 17 ms gap counted at once, the
// result would be (16.67 + 17) / 2 / 16.67 = 1.01, outside the tolerance.
TEST_F(EngineLoopTest, DeltaStartsAtOneFromTheSeedSample) {
  engine->ResetDelta();
  engine->_frameTimer = float(HPMillisecs());
  PassAt(1017);
  EXPECT_NEAR(engine->Delta, 1.0, 1e-6);
}

TEST_F(EngineLoopTest, LongGapsStayOutOfTheAverage) {
  struct Case { double gap; bool averaged; };
  // 60 ups: gaps of three nominal ticks (50 ms) or more are left out.
  const Case cases[] = {{16.0, true}, {33.0, true}, {49.0, true}, {50.0, false}, {60.0, false}, {400.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "gap " << c.gap);
    engine->ResetDelta();
    engine->_nextUpdateTime = MilliSecs();
    engine->_frameTimer = float(HPMillisecs());
    clock.Advance(c.gap);
    engine->MainLoopPass();  // measures the gap
    clock.Advance(100);
    // The 100 ms gap of this pass does not show in Delta, which still rests on the seed and the
    // gap before it: for 33 ms, (16.67 + 33) / 2 / 16.67 = 1.49. A gap left out leaves the seed
    // alone, hence exactly 1.
    engine->MainLoopPass();  // Delta from the average so far
    double nominal = 1000.0 / 60;
    double expected = c.averaged ? (nominal + c.gap) / 2 / nominal : 1.0;
    EXPECT_NEAR(engine->Delta, expected, 1e-4);
  }
}

TEST_F(EngineLoopTest, DeltaIsCappedAtMaxDelta) {
  // The seed sample has to go, or it would be averaged with the 200 ms.
  engine->_frameTimeAverage->Clear();
  engine->_frameTimeAverage->Add(200.0f);  // 12 nominal ticks
  PassAt(1100);
  EXPECT_FLOAT_EQ(engine->Delta, TGameEngine::MAX_DELTA);
}

// The tick switches the state before the render step of the same pass is reached, so neither the
// old state nor the new one, which has not had an update yet, is drawn in that pass.
TEST_F(EngineLoopTest, TheFirstRenderAfterAStateChangeIsSkipped) {
  auto next = std::make_shared<TCountingState>();
  state->onUpdate = [&] {
    if (state->updates == 1) next->Activate();
  };
  engine->_nextUpdateTime = 1000;
  engine->_nextRenderTime = 1000;
  PassAt(1010);
  EXPECT_EQ(engine->_state, next);
  EXPECT_EQ(state->renders + next->renders, 0);
  EXPECT_EQ(engine->_nextRenderTime, 1000);  // a skipped render keeps its due time
  engine->MainLoopPass();                    // 1 ms later
  EXPECT_EQ(next->renders, 1);
  // Drawn at 1011 against a due time of 1000: 11 ms late, so the next is due at 1016. The lateness
  // rule is the same as for ticks.
  EXPECT_EQ(engine->_nextRenderTime, 1011 + 16 - 11);
  EXPECT_EQ(state->deactivations, 1);
}

// Uses ms of the thread's processor time.
void Spin(double ms) {
  // Burns processor time in a busy loop, because a sleep would not add to what the pass times
  // measure. The hand-moved clock plays no part here.
  const double until = ThreadCpuMillisecs() + ms;
  while (ThreadCpuMillisecs() < until) {
  }
}

// Each case runs one pass with both tick and render due. A pass that calls ResetDelta or changes
// the state is not counted at all, while slow drawing leaves the pass counted but not slow and
// shows in LongestDrawing instead.
TEST_F(EngineLoopTest, PassTimesCountProcessorTimeFromTheFirstMapLeavingOutLoadingAndDrawing) {
  auto other = std::make_shared<TCountingState>();
  struct Case {
    const char* what;
    bool mapLoaded;
    std::function<void()> tick, draw;
    int64_t passes, slow;
  };
  const double slow = TPassTimes::SLOW_MS + 20;
  const Case cases[] = {
      {"a slow pass before any map", false, [&] { Spin(slow); }, nullptr, 0, 0},
      {"a slow pass of play", true, [&] { Spin(slow); }, nullptr, 1, 1},
      {"a quick pass of play", true, nullptr, nullptr, 1, 0},
      {"the pass that loads a map", false, [&] { engine->ResetDelta(); Spin(slow); }, nullptr, 0, 0},
      {"a pass that loads the next map", true, [&] { engine->ResetDelta(); Spin(slow); }, nullptr, 0, 0},
      {"a pass that changes the state", true, [&] { other->Activate(); Spin(slow); }, nullptr, 0, 0},
      {"slow drawing", true, nullptr, [&] { Spin(slow); }, 1, 0},
  };
  int ms = 2000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case that changes the state leaves the other one active. Activating between passes does
    // not cost the following pass its render, as the slow drawing case relies on.
    state->Activate();
    state->onUpdate = c.tick;
    state->onRender = c.draw;
    engine->_passTimes = TPassTimes{};
    engine->_passTimes.Counting = c.mapLoaded;
    // Due 10 ms before the pass, so that both steps run in it; ms then moves on by 100 to keep the
    // clock going forward.
    engine->_nextUpdateTime = engine->_nextRenderTime = ms - 10;
    PassAt(ms);
    ms += 100;
    EXPECT_EQ(engine->_passTimes.Passes, c.passes);
    EXPECT_EQ(engine->_passTimes.Slow, c.slow);
    if (c.draw) {
      EXPECT_GE(engine->_passTimes.LongestDrawing, slow);
    }
    if (c.slow) {
      EXPECT_GE(engine->_passTimes.Longest, slow);
    } else {
      EXPECT_LT(engine->_passTimes.Longest, TPassTimes::SLOW_MS);
    }
  }
  // The first map's load starts the count: the pass after it counts.
  state->Activate();
  // Counting starts out off here, and it is ResetDelta inside the tick that turns it on. That pass
  // itself stays out, so two passes give a count of 1.
  state->onUpdate = [&] { engine->ResetDelta(); };
  engine->_passTimes = TPassTimes{};
  engine->_nextUpdateTime = ms - 10;
  PassAt(ms);
  state->onUpdate = nullptr;
  engine->_nextUpdateTime = ms;
  PassAt(ms + 100);
  EXPECT_EQ(engine->_passTimes.Passes, 1);
}

// An FPS of 0 is taken as 1, a 1000 ms interval: drawn 5 ms late at 3005, the next render is due
// at 4000.
TEST_F(EngineLoopTest, RenderIntervalClampsFpsAndServersNeverRender) {
  engine->Config().System_FPS = 0;
  engine->_nextRenderTime = 3000;
  PassAt(3005);
  EXPECT_EQ(state->renders, 1);
  EXPECT_EQ(engine->_nextRenderTime, 3005 + 1000 - 5);

  network->server = 1;
  // A client would draw at 5000, being past the due time of 4000, so the unchanged count comes
  // from the server role. Ticks go on meanwhile.
  for (int ms = 5000; ms < 5200; ms += 20) PassAt(ms);
  EXPECT_EQ(state->renders, 1);
  EXPECT_GT(state->updates, 5);
}

// RenderWorldOuter moves the state's mark into _stopRenderOverlay and clears it on the state. The
// next frame therefore finds no mark and draws the console again without anyone resetting it.
TEST_F(EngineLoopTest, OverlayMarkLastsOneFrame) {
  state->DontRenderOverlays = 1;
  engine->RenderWorldOuter();
  EXPECT_EQ(engine->_stopRenderOverlay, 1);
  EXPECT_EQ(state->DontRenderOverlays, 0);
  EXPECT_EQ(content->consoleRenders, 0);
  engine->RenderWorldOuter();
  EXPECT_EQ(engine->_stopRenderOverlay, 0);
  EXPECT_EQ(content->consoleRenders, 1);
}

// UpdateWorld is called directly, so no due time matters. The first server call still updates the
// state, which makes 2; with GameRunning at 0 the state is not updated either.
TEST_F(EngineLoopTest, ServerTickSkipsTheConsoleAndIdlesUntilTheGameRuns) {
  struct TWaitingNetwork : TRecordingNetwork {
    int GameRunning() override { return 0; }
  };
  engine->UpdateWorld();
  EXPECT_EQ(content->consoleUpdates, 1);
  network->server = 1;
  engine->UpdateWorld();
  EXPECT_EQ(content->consoleUpdates, 1);
  EXPECT_EQ(state->updates, 2);
  auto waiting = std::make_shared<TWaitingNetwork>();
  waiting->server = 1;
  Services().Network = waiting;
  engine->UpdateWorld();
  EXPECT_EQ(state->updates, 2);
}

// A request made before the loop starts ends it without a single pass. The close flag set during a
// tick lets that pass finish, so Cycle still runs once.
TEST_F(EngineLoopTest, LoopEndsOnTerminateRequestOrCloseFlag) {
  RequestAppTerminate();
  EXPECT_EQ(engine->MainLoop(), 0);
  EXPECT_EQ(state->cycles, 0);
  EXPECT_EQ(AppTerminate(), 0);  // consumed

  state->onUpdate = [&] { engine->_close = 1; };
  // Far in the past, so the first pass ticks and the hook can set the flag; otherwise the loop
  // would go on until a tick came due.
  engine->_nextUpdateTime = 0;
  EXPECT_EQ(engine->MainLoop(), 0);
  EXPECT_EQ(state->updates, 1);
  EXPECT_EQ(state->cycles, 1);
}

// Activating the state that is already active also runs its Deactivate, so Deactivate must cope
// with a state that is about to go on. The tutorial mark is dropped with the change.
TEST_F(EngineLoopTest, ActivateDeactivatesThePreviousStateEvenItself) {
  auto other = std::make_shared<TCountingState>();
  engine->_showingTutorial = 1;
  other->Activate();
  EXPECT_EQ(engine->_state, other);
  EXPECT_EQ(state->deactivations, 1);
  EXPECT_EQ(engine->_showingTutorial, 0);
  other->Activate();
  EXPECT_EQ(other->deactivations, 1);
  EXPECT_EQ(engine->_state, other);
}

// The list keeps the spelling a flag was first set with, while a broadcast carries the spelling of
// the call that changed it: "Door_A" is held but "door_a" is sent.
TEST_F(EngineLoopTest, FlagsMatchWithoutCaseAndServersSendChanges) {
  EXPECT_EQ(engine->GetFlag("door"), "");
  EXPECT_EQ(engine->FlagExists("door"), 0);
  engine->SetFlag("Door_A", "open");
  engine->SetFlag("DOOR_a", "closed");
  ASSERT_EQ(engine->Flags.size(), 1u);
  EXPECT_EQ(engine->Flags[0]->Name, "Door_A");
  EXPECT_EQ(engine->GetFlag("door_a"), "closed");
  EXPECT_EQ(engine->FlagExists("dOoR_A"), 1);
  EXPECT_TRUE(network->broadcasts.empty());  // a client sends nothing

  network->server = 1;
  engine->SetFlag("door_a", "closed");  // unchanged: nothing to send
  engine->SetFlag("door_a", "open");
  engine->SetFlag("lights", "");        // new but empty: equal to the old ""
  ASSERT_EQ(network->broadcasts.size(), 1u);
  EXPECT_EQ(network->broadcasts[0], std::make_pair(std::string("door_a"), std::string("open")));
}

// A server's map can send flags by the thousand: past the cap a new one is
// refused, the ones held still change, and a new map starts with none.
TEST_F(EngineLoopTest, FlagsAreCappedAndClearedWithTheMap) {
  for (size_t i = 0; i < TGameEngine::MAX_FLAGS; ++i) engine->SetFlag("f" + std::to_string(i), "1");
  engine->SetFlag("one_more", "1");
  EXPECT_EQ(engine->FlagExists("ONE_MORE"), 0);
  EXPECT_EQ(engine->Flags.size(), TGameEngine::MAX_FLAGS);
  engine->SetFlag("F17", "2");
  EXPECT_EQ(engine->GetFlag("f17"), "2");
  engine->ClearFlags();
  EXPECT_EQ(engine->FlagExists("f17"), 0);
  // The name refused at the cap is accepted now, since clearing made room.
  engine->SetFlag("one_more", "1");
  EXPECT_EQ(engine->GetFlag("one_more"), "1");
  // The list emptied by hand: the look-up follows it.
  engine->Flags.clear();
  EXPECT_EQ(engine->FlagExists("one_more"), 0);
  engine->SetFlag("door", "open");
  EXPECT_EQ(engine->GetFlag("DOOR"), "open");
}

// The second Cleanup finds no state, so Deactivate is not run again, but it still saves.
TEST_F(EngineLoopTest, CleanupRunsTwiceAndSavesOnlyWithKeyBindings) {
  // An array rather than a pointer to a literal, because mkdtemp writes the chosen name over the
  // X's.
  char dir[] = "/tmp/rfengine.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/Rotfall.ini";
  engine->_configURL = path;

  engine->Cleanup();
  EXPECT_EQ(engine->_state, nullptr);
  EXPECT_EQ(state->deactivations, 1);
  EXPECT_EQ(FileType(path), 0);  // no bindings: the file is left alone

  engine->Config().Keys_Key = {"W|up", "no bar here", "MouseLeft|fire"};
  engine->LoadKeys();
  // With the list empty, the saved lines can come only from the bindings LoadKeys made. The entry
  // without a bar made none and is therefore missing from the file.
  engine->Config().Keys_Key.clear();
  engine->Cleanup();
  EXPECT_EQ(state->deactivations, 1);
  ASSERT_EQ(FileType(path), 1);
  std::string text = LoadText(path);
  EXPECT_NE(text.find("W|up"), std::string::npos);
  EXPECT_NE(text.find("MouseLeft|fire"), std::string::npos);
  EXPECT_EQ(text.find("no bar here"), std::string::npos);
  DeleteFile(path);
  rmdir(dir);
  UnBindAll();
}

// Every few seconds a client's loop hands its settings, with the key
// bindings as they are now, and its profile to the crash handler; without
// bindings no settings (as SaveConfig writes none); a server hands over
// nothing.
TEST_F(EngineLoopTest, AClientsLoopHandsItsSettingsAndProfileToTheCrashHandler) {
  // The folder need not exist: the crash handler is handed the path and the bytes, and the test
  // reads them back without a file being written.
  const std::string path = "/tmp/rf-no-such-folder/Rotfall.ini";
  engine->_configURL = path;
  ClearCrashSave(CRASH_SAVE_SETTINGS);
  BindKey(KeyFromIdent("W"), "up");
  PassAt(1000);
  EXPECT_EQ(CrashSavePath(CRASH_SAVE_SETTINGS), path);
  EXPECT_NE(CrashSaveBytes(CRASH_SAVE_SETTINGS).find("W|up"), std::string::npos) << CrashSaveBytes(CRASH_SAVE_SETTINGS);
  EXPECT_EQ(content->profileCrashSaves, 1);
  PassAt(1000 + TGameEngine::CRASH_SAVE_INTERVAL - 10);
  EXPECT_EQ(content->profileCrashSaves, 1) << "not due yet";
  // Bound between two hand-overs, so finding it in the bytes shows that the text is made anew each
  // time.
  BindKey(KeyFromIdent("S"), "down");
  PassAt(1000 + TGameEngine::CRASH_SAVE_INTERVAL + 10);
  EXPECT_EQ(content->profileCrashSaves, 2);
  EXPECT_NE(CrashSaveBytes(CRASH_SAVE_SETTINGS).find("S|down"), std::string::npos);

  UnBindAll();
  // Without bindings the settings handed over earlier are withdrawn, not kept. The profile is
  // still handed over, which brings its count to 3.
  PassAt(1000 + 3 * TGameEngine::CRASH_SAVE_INTERVAL);
  EXPECT_EQ(CrashSavePath(CRASH_SAVE_SETTINGS), "") << "no bindings: nothing to write";

  // Bound again so that the empty path below is due to the server role and not to missing
  // bindings.
  BindKey(KeyFromIdent("W"), "up");
  network->server = 1;
  engine->Config().Game_IsServer = 1;
  PassAt(1000 + 5 * TGameEngine::CRASH_SAVE_INTERVAL);
  EXPECT_EQ(CrashSavePath(CRASH_SAVE_SETTINGS), "");
  EXPECT_EQ(content->profileCrashSaves, 3);
  UnBindAll();
  ClearCrashSave(CRASH_SAVE_SETTINGS);
}

}  // namespace

namespace {

TEST(TerminateSignalTest, SigtermAndSigintRequestTheEnd) {
  InstallTerminateSignals();
  AppTerminate();
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    // In the calling thread raise returns after the handler has run, so the request can be read at
    // once without waiting.
    std::raise(sig);
    EXPECT_EQ(AppTerminate(), 1);
    EXPECT_EQ(AppTerminate(), 0);  // reading consumes it
  }
  // Back to the default actions, so that an interrupt ends the test program again instead of just
  // setting the request.
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
}

}  // namespace
