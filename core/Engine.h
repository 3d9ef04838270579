// The engine object: start-up order, the fixed-rate main loop and shutdown.
//
// The start-up program creates the single TGameEngine as GameEngine and runs
// it; every subsystem reaches it through that reference for the life of the
// process (null in editor and developer modes).
//
//   GameEngine = std::make_shared<TGameEngine>();
//   GameEngine->Run();   // Initialize, MainLoop when that succeeded, Cleanup
//
// The loop runs at most one update tick per pass, every 1000 / "System:Ups"
// ms of the game clock (integer division); a tick that comes late pays the
// lateness back on the next due time unless it is later than a whole
// interval, then the lateness is forgotten. Delta, the time scale of a tick,
// is the average high-resolution time between ticks over the nominal tick
// length, capped at MAX_DELTA. A client renders every 1000 / "System:Fps"
// ms, skipping the first chance after a tick changed the state. Each pass
// sleeps 1 ms. Services of later subsystems are reached through
// core/Services.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/BitmapFont.h"
#include "core/GameINIFile.h"
#include "core/Movie.h"
#include "core/State.h"
#include "core/Utils.h"
#include "platform/Object.h"
#include "platform/Window.h"

class TTutorial;
class TSettingsSoundHost;

// The main thread's processor time per pass of the loop, drawing aside:
// what the game does with its content (scripts, the map, loading) each
// pass. A busy machine lengthens a pass on the wall clock but not this,
// and drawing is left out because software drawing is the machine's cost.
// Passes count from the first map load on; a pass that loaded a map or
// changed the state shows a loading screen and stays out.
struct TPassTimes {
  static constexpr double SLOW_MS = 100.0;
  int64_t Passes = 0;
  int64_t Slow = 0;           // passes of SLOW_MS or more
  double Longest = 0;         // ms
  double LongestDrawing = 0;  // ms of one frame's drawing
  bool Counting = false;      // a map has loaded
  bool Loading = false;       // the current pass loaded a map or changed the state
  // Takes the pass that ends; true when it counted and took SLOW_MS or more.
  bool Add(double ms, double drawingMs);
  std::string Summary() const;
};

class TGameEngine : public TObject {
  RF_CLASS(TGameEngine, TObject)
 public:
  static constexpr float MAX_DELTA = 8.0f;
  static constexpr float TUTORIAL_ALPHA_INC = 0.05f;

  TGameEngine();
  ~TGameEngine() override;

  // Initialize, then MainLoop when it returned 1, then always Cleanup.
  virtual int Run();
  // The start-up order; 1 on success, 0 when the run should not go on.
  // Fatal problems end the program through a level-0 log entry.
  virtual int Initialize();
  // Passes until the application is asked to end (window close, SIGTERM,
  // SIGINT) or _close is set. Returns 0.
  virtual int MainLoop();
  // One pass of the loop; 0 when _close ended it, else 1.
  int MainLoopPass();
  // One update tick.
  virtual int UpdateWorld();
  virtual int ProcessEvent();
  // Takes the window's events; its close button requests the end.
  void PollWindow();
  // One frame (client).
  virtual int RenderWorldOuter();
  virtual int RenderWorld(int normals);
  virtual int UpdateMovie() { return 0; }
  // Shutdown; safe to run again (the exit hook does).
  virtual int Cleanup();
  // Forgets the measured tick times and seeds one nominal tick, so Delta
  // starts near 1.0 again (after start-up and each map load). The pass
  // counts as loading in the pass times.
  virtual int ResetDelta();

  // Game flags, names compared without regard to case.
  virtual std::string GetFlag(std::string_view name);
  // Sets or creates the flag; a server sends a changed value to every client.
  virtual int SetFlag(std::string_view name, std::string_view value);
  virtual int FlagExists(std::string_view name);
  void ClearFlags();

  // Tutorial overlay: one box on screen at a time, fading in to 0.8 and out
  // by TUTORIAL_ALPHA_INC per tick; the others wait first in, first out.
  // Shows the tutorial now, or queues it (once) while another is shown.
  virtual int ShowTutorial(const std::shared_ptr<TTutorial>& tutorial);
  // A client tick: every tutorial's script, then the fade and the queue.
  virtual int UpdateTutorial();
  virtual int RenderTutorial();
  virtual int IsTutorialActive();
  // The window row just below the box on screen (window pixels); 0 with none.
  int TutorialBoxBottom();
  // The shown box goes at once (no fade) and the queue empties.
  virtual int CancelTutorial();
  virtual int CancelAllTutorials();

  // Game-data loading: every definition, the profile and the avatar's
  // media (a server from Initialize; a client from its loading screen).
  virtual int DoLoading();
  virtual int FinishLoading();
  // Shows text on an active loading screen (advance 1 counts a step), then
  // runs one tick and one frame so the window stays alive; nothing without
  // a loading screen.
  virtual int UpdateLoadingScreen(const std::string& text, int advance);
  // Hands the engine to the account id after a log-in; 0 (and a log line)
  // when the master server gave no record for it.
  virtual int SetProfileID(int id);
  // "Game:ProfileFile" with "%PROFILE_DIR_PATH%" standing for dir + "\".
  std::string ProfileFile(const std::string& dir) const;

  // The user's profile folder (created with its "cfg"), without a trailing "\".
  virtual std::string GetProfileDir();
  // Writes the settings file when the record holds key bindings.
  virtual int SaveConfig();
  // A client's settings with its key bindings, and (through the content
  // service) its profile, serialised now for the crash handler to write
  // should the process crash (core/Crash.h SetCrashSave). The main loop
  // calls it every CRASH_SAVE_INTERVAL ms. Returns 0.
  int PrepareCrashSaves();
  static constexpr int CRASH_SAVE_INTERVAL = 3000;
  virtual int SetupGraphics();
  virtual int UploadCrashes();
  virtual int SaveKeys();
  virtual int LoadKeys();

  TGameINIFile& Config() { return *_configFile; }
  // "System:Ups" and "System:Fps", at least 1 (they divide 1000).
  int UpdatesPerSecond() const;
  int FramesPerSecond() const;
  // Milliseconds between ticks: 1000 / ups, integer division.
  int UpdateInterval() const { return 1000 / UpdatesPerSecond(); }

  int32_t _stopRenderOverlay = 0;
  std::shared_ptr<TGameINIFile> _configFile;
  std::unique_ptr<TSettingsSoundHost> _soundHost;  // installed by Initialize, over _configFile
  FontRef _defaultFont, _hudFont;
  ImageRef _titlePicture, _splatPicture;  // embedded, preloaded at start
  int32_t GameProfileID = 0;
  int32_t _close = 0;
  int32_t _nextUpdateTime = 0;
  int32_t _nextRenderTime = 0;
  int32_t _fpsTicks = 0, _fpsTimer = 0, _fps = 0;
  int32_t _upsTicks = 0, _upsTimer = 0, _ups = 0;
  float _frameTime = 0, _frameTimeMin = 0, _frameTimeMax = 0;
  float _frameTimer = 0;
  float _renderTime = 0, _renderTimeMin = 0, _renderTimeMax = 0;
  float _updateTime = 0, _updateTimeMin = 0, _updateTimeMax = 0;
  float _networkTime = 0;
  std::shared_ptr<TRunningAverage> _frameTimeAverage, _renderTimeAverage, _updateTimeAverage;
  StateRef _state;
  int32_t _inputDisabled = 0;
  int32_t _deltaCurrent = 0;
  int32_t _deltaElapsed = 0;
  int32_t _deltaOld = 0;
  float Delta = 0;
  // In the order they were made; looked up through _flagIndex by folded
  // name, since a server can send thousands.
  std::vector<GameFlagRef> Flags;
  std::unordered_map<std::string, GameFlagRef> _flagIndex;
  // Most flags a run holds: a new one past it is refused.
  static constexpr size_t MAX_FLAGS = 4096;
  int32_t RenderNormals = 0;
  int32_t OriginalFriendlyFire = 0;
  float _pathTime = 0;
  std::shared_ptr<TMovie> _movie;  // made with the engine, never played
  int32_t _showingTutorial = 0;
  float _tutorialAlpha = 1.0f;
  int32_t _tutorialTimer = 0;
  std::shared_ptr<TTutorial> _tutorialShown;
  std::vector<std::shared_ptr<TTutorial>> _tutorialStack;
  std::string _configURL = "cfg\\auto.ini";
  // Window events of this pass, handed on at the next tick.
  std::vector<TWindowEvent> PendingEvents;
  // The loop's "skip the next render" mark, set when a tick changed the state.
  int32_t _skipRender = 0;
  int32_t _crashSaveTimer = 0;  // MilliSecs() when PrepareCrashSaves is next due
  // Logged when the loop ends; a slow pass is logged as it happens.
  TPassTimes _passTimes;
};
using GameEngineRef = std::shared_ptr<TGameEngine>;

// The single engine; null until the game branch of start-up creates it.
extern GameEngineRef GameEngine;

// Newest version from the update check (0 when none) and its download location.
extern int32_t LatestVersion;
extern std::string LatestVersionLocation;
// Loading progress: counted steps of DoLoading, and 1 once loading ended.
extern int32_t LoadingStep;
extern int32_t LoadingStepCount;
extern int32_t LoadingFinished;

// Exit hook: GameEngine's Cleanup when there is an engine, then the
// editor's clean-up. Returns 0.
int DisposeGameEngine();

// The platform's request to end the application: SIGTERM, SIGINT or the
// window's close button. Reading consumes it.
int AppTerminate();
void RequestAppTerminate();
// Makes SIGTERM and SIGINT request the end instead of killing the process.
void InstallTerminateSignals();
