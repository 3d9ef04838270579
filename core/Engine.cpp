/*
 * Drives the game process from start to exit: Run calls Initialize, enters MainLoop only if that
 * succeeded, and finishes with Cleanup either way. A loop pass serves the network, updates the
 * world and draws a frame when their separate deadlines have passed, then collects window events
 * and input for a later update. The settings in _configFile steer the setup and the timing and are
 * written back at the end, while the active _state receives the update, render and cycle calls.
 * Stop requests from signals, the window or the content service meet in one flag that MainLoop
 * tests between passes; _close ends the loop from inside a pass. Script flags, the tutorial queue
 * and the texts kept ready for a crash are looked after here too.
 */
#include "core/Engine.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "core/AppArgs.h"
#include "core/Console.h"
#include "core/Crash.h"
#include "core/Log.h"
#include "core/Pak.h"
#include "core/GraphicsSetup.h"
#include "core/Shader.h"
#include "core/Image.h"
#include "core/Input.h"
#include "core/Sound.h"
#include "core/BitmapFont.h"
#include "core/Localization.h"
#include "core/Services.h"
#include "core/Startup.h"
#include "core/Timing.h"
#include "core/Tutorial.h"
#include "script/VirtualMachine.h"
#include "platform/Clock.h"
#include "platform/Path.h"
#include "platform/Stream.h"
#include "platform/System.h"
#include "platform/Text.h"

// Both are filled by the update check in Initialize and keep 0 and an empty text when the check is
// switched off or gets an empty answer.
int32_t LatestVersion = 0;
std::string LatestVersionLocation;

// The registered name and the member pointer are independent: renaming a member in C++ leaves the
// old name registered until its string is changed as well.
RF_REGISTER(TGameEngine) {
  t.Field("_stopRenderOverlay", &TGameEngine::_stopRenderOverlay);
  t.Field("_configFile", &TGameEngine::_configFile);
  t.Field("_close", &TGameEngine::_close);
  t.Field("_nextUpdateTime", &TGameEngine::_nextUpdateTime);
  t.Field("_nextRenderTime", &TGameEngine::_nextRenderTime);
  t.Field("_fpsTicks", &TGameEngine::_fpsTicks);
  t.Field("_fpsTimer", &TGameEngine::_fpsTimer);
  t.Field("_fps", &TGameEngine::_fps);
  t.Field("_upsTicks", &TGameEngine::_upsTicks);
  t.Field("_upsTimer", &TGameEngine::_upsTimer);
  t.Field("_ups", &TGameEngine::_ups);
  t.Field("_frameTime", &TGameEngine::_frameTime);
  t.Field("_frameTimeMin", &TGameEngine::_frameTimeMin);
  t.Field("_frameTimeMax", &TGameEngine::_frameTimeMax);
  t.Field("_frameTimer", &TGameEngine::_frameTimer);
  t.Field("_renderTime", &TGameEngine::_renderTime);
  t.Field("_renderTimeMin", &TGameEngine::_renderTimeMin);
  t.Field("_renderTimeMax", &TGameEngine::_renderTimeMax);
  t.Field("_updateTime", &TGameEngine::_updateTime);
  t.Field("_updateTimeMin", &TGameEngine::_updateTimeMin);
  t.Field("_updateTimeMax", &TGameEngine::_updateTimeMax);
  t.Field("_networkTime", &TGameEngine::_networkTime);
  t.Field("_frameTimeAverage", &TGameEngine::_frameTimeAverage);
  t.Field("_renderTimeAverage", &TGameEngine::_renderTimeAverage);
  t.Field("_updateTimeAverage", &TGameEngine::_updateTimeAverage);
  t.Field("_state", &TGameEngine::_state);
  t.Field("_inputDisabled", &TGameEngine::_inputDisabled);
  t.Field("_deltaCurrent", &TGameEngine::_deltaCurrent);
  t.Field("_deltaElapsed", &TGameEngine::_deltaElapsed);
  t.Field("_deltaOld", &TGameEngine::_deltaOld);
  t.Field("Delta", &TGameEngine::Delta);
  t.Field("GameProfileID", &TGameEngine::GameProfileID);
  t.Field("RenderNormals", &TGameEngine::RenderNormals);
  t.Field("OriginalFriendlyFire", &TGameEngine::OriginalFriendlyFire);
  t.Field("_pathTime", &TGameEngine::_pathTime);
  t.Field("_movie", &TGameEngine::_movie);
  t.Field("_showingTutorial", &TGameEngine::_showingTutorial);
  t.Field("_tutorialAlpha", &TGameEngine::_tutorialAlpha);
  t.Field("_tutorialTimer", &TGameEngine::_tutorialTimer);
  t.Field("_configURL", &TGameEngine::_configURL);
  t.Method("GetFlag", &TGameEngine::GetFlag);
  t.Method("SetFlag", &TGameEngine::SetFlag);
  t.Method("FlagExists", &TGameEngine::FlagExists);
  t.Method("UploadCrashes", &TGameEngine::UploadCrashes);
  t.Method("Run", &TGameEngine::Run);
  t.Method("MainLoop", &TGameEngine::MainLoop);
  t.Method("UpdateMovie", &TGameEngine::UpdateMovie);
  t.Method("UpdateWorld", &TGameEngine::UpdateWorld);
  t.Method("ProcessEvent", &TGameEngine::ProcessEvent);
  t.Method("RenderWorldOuter", &TGameEngine::RenderWorldOuter);
  t.Method("RenderWorld", &TGameEngine::RenderWorld);
  t.Method("UpdateTutorial", &TGameEngine::UpdateTutorial);
  t.Method("RenderTutorial", &TGameEngine::RenderTutorial);
  t.Method("IsTutorialActive", &TGameEngine::IsTutorialActive);
  t.Method("CancelTutorial", &TGameEngine::CancelTutorial);
  t.Method("CancelAllTutorials", &TGameEngine::CancelAllTutorials);
  t.Method("Cleanup", &TGameEngine::Cleanup);
  t.Method("SaveKeys", &TGameEngine::SaveKeys);
  t.Method("LoadKeys", &TGameEngine::LoadKeys);
  t.Method("ResetDelta", &TGameEngine::ResetDelta);
  t.Method("SetupGraphics", &TGameEngine::SetupGraphics);
  t.Method("GetProfileDir", &TGameEngine::GetProfileDir);
  t.Method("SaveConfig", &TGameEngine::SaveConfig);
  t.Method("Initialize", &TGameEngine::Initialize);
}

namespace {

// Folds A to Z only, so other bytes pass through unchanged and the result does not depend on the
// locale. Flag keys and the "-map" argument are compared in this form.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Lowest and highest of the current second; 0 means "none yet".
void TrackExtremes(float value, float& min, float& max) {
  // From 0 and 0, the values 5, 3, 8 give min 3 and max 8: the first value sets both.
  if (value < min || min == 0) min = value;
  if (value > max || max == 0) max = value;
}

// Deletes an update leftover, retrying for up to 2000 ms while something
// still holds it.
void DeleteLeftover(const std::string& name) {
  // A name that is not there ends the loop before its first turn, so the usual start loses no
  // time. The retries run without a pause, and a file that outlasts them is only logged.
  int deadline = MilliSecs() + 2000;
  while (FileType(name) == 1 && MilliSecs() < deadline) DeleteFile(name);
  if (FileType(name) == 1) Log("Failed to delete file: " + name, 1);
}

// This is the type the language lets a signal handler write; volatile makes the loop read it
// afresh each time.
volatile std::sig_atomic_t terminateRequested = 0;

// Only sets the flag, because logging or allocating is not allowed inside a signal handler. The
// real shutdown happens later in the main loop's thread.
extern "C" void OnTerminateSignal(int) { terminateRequested = 1; }

}  // namespace

TGameEngine::TGameEngine()
    : _configFile(std::make_shared<TGameINIFile>()),
      _frameTimeAverage(std::make_shared<TRunningAverage>()),
      _renderTimeAverage(std::make_shared<TRunningAverage>()),
      _updateTimeAverage(std::make_shared<TRunningAverage>()),
      _movie(std::make_shared<TMovie>()) {
  // The loop compares with ">", so the first update and the first frame fall due as soon as the
  // millisecond clock moves past this value.
  _nextUpdateTime = MilliSecs();
  _nextRenderTime = MilliSecs();
}

// The sound functions must not read the settings of a gone engine.
TGameEngine::~TGameEngine() {
  // Resets only when this engine's host is still the installed one, so a host set later by someone
  // else stays. The body runs before the members are destroyed, so _soundHost still exists during
  // the comparison.
  if (_soundHost && &SoundHost() == _soundHost.get()) ResetSoundHost();
}

// Callers divide by this value and the next one, so a setting of 0 or less is raised to 1, which
// means one tick every 1000 ms.
int TGameEngine::UpdatesPerSecond() const { return std::max(1, int(_configFile->System_UPS)); }
int TGameEngine::FramesPerSecond() const { return std::max(1, int(_configFile->System_FPS)); }

int TGameEngine::Run() {
  if (Initialize()) MainLoop();
  Cleanup();
  return 0;
}

// The order carries dependencies: the settings come first because the log, master server,
// graphics, audio and language steps read them, and the graphics context precedes the pictures and
// fonts. Returns 0 when graphics or language fail and 1 otherwise; trouble with the settings file,
// master server, NAT check, update check or audio leaves the start running.
int TGameEngine::Initialize() {
  TGameINIFile& cfg = *_configFile;
  std::string dir = GetProfileDir();
  try {
    _configURL = cfg.LoadFromProfile(dir);
  } catch (const TStreamReadException& e) {
    // An unreadable settings file (a folder, no permission) is reported, not a crash.
    Log(std::string("Unable to load configuration file, exception occured!\n\n") + e.what(), 0);
  }
  OriginalFriendlyFire = cfg.Game_FriendlyFire;
  // A server has no window: its messages go to its output, never to a box
  // that waits for a click (a hosted server's host shows its own message).
  if (cfg.Game_IsServer == 1) SetHeadless(true);

  std::string profileFile = ProfileFile(dir);
  // Both tests are needed: the supplied profile is copied only when the player has none, so an
  // existing profile is never overwritten.
  if (FileType("cfg\\main.rfp") == 1 && FileType(profileFile) == 0) CopyFile("cfg\\main.rfp", profileFile);

  if (cfg.Log_Enabled == 1) {
    // A fresh installation has no "logs" yet; without it nothing would be logged.
    if (FileType("logs") == 0) CreateDir("logs", true);
    InitializeLog(LogFileName());
  }
  SetAppTitle(cfg.Game_Name);
  if (PreviousRunCrashed != 0) Log("The last run did not end normally: its lock file \"cfg\\crash.dat\" was left.", 2);

  TEngineServices& services = Services();
  // A server without one runs as a local game (its joins say so).
  if (!services.Master->Connect(cfg.Master_Hostname, cfg.Master_Port))
    Log(cfg.Game_IsServer == 1 ? "Unable to create connection to master server: this server runs as a local game only."
                               : "Unable to create connection to master server.",
        cfg.Game_IsServer == 1 ? 2 : 0);
  try {
    services.Master->DetermineNATType(cfg.STUN_Hostname, cfg.STUN_Port);
  } catch (const std::exception& e) {
    Log(std::string("Unable to check NAT type, exception occured!\n\n") + e.what(), 0);
  }
  services.Master->RegisterClient();
  UploadCrashes();

  DeleteLeftover("updater");
  DeleteLeftover("updater.pak");

  try {
    if (cfg.Game_AutoUpdate == 1) {
      std::string answer = services.Master->GetUpdateInfo();
      if (!answer.empty()) {
        // An answer of "105,somewhere" sets LatestVersion to 105 and the location to "somewhere";
        // "105" alone leaves the location as it was.
        std::vector<std::string> parts = SplitString(answer, ",", 1);
        if (parts.size() >= 1) LatestVersion = int32_t(TextToInt(parts[0]));
        if (parts.size() >= 2) LatestVersionLocation = parts[1];
      }
    }
  } catch (...) {
    // The update check never stops a start.
  }

  if (!SetupGraphics()) return 0;

  // The two menu pictures stay loaded for the life of the process.
  _titlePicture = LoadImage("incbin::IncBin\\Menu\\title.png", -1);
  _splatPicture = LoadAnimImage("incbin::IncBin\\Menu\\splat.png", 16, 16, 1, 1, -1);

  bool server = cfg.Game_IsServer == 1;
  // SetSoundHost receives a plain pointer while _soundHost keeps ownership, which is why the
  // destructor has to withdraw it. It is installed before CreateAudio, so the settings are
  // reachable once a driver opens.
  _soundHost = std::make_unique<TSettingsSoundHost>(cfg);
  SetSoundHost(_soundHost.get());
  if (!server && cfg.Audio_Enabled == 1 && !CreateAudio(cfg.Audio_Driver))
    Log("Unable to initialize audio driver. Audio driver is not supported on this computer.", 0);

  // Has to precede the fonts below, whose "pak::" paths lead into the mounted paks.
  MountGamePaks();

  if (!TLocalization::Load(cfg.Game_Language)) return 0;
  if (!server) {
    if (GraphicsRef graphics = CurrentGraphics()) {
      graphics->SetMaskColor(255, 0, 255);
      graphics->SetBlend(ALPHABLEND);
      if (graphics->Window()) graphics->Window()->ShowCursor(false);
    }
  }
  services.Content->InitializeConsole();
  // Runs after InitializeConsole so that the saved bindings are laid over the keys from the
  // console script, not the other way round.
  LoadKeys();
  _defaultFont = LoadFont("pak::bin\\fonts\\general.ini");
  _hudFont = LoadFont("pak::bin\\fonts\\hud.ini");

  std::string autoMap;
  const std::vector<std::string>& args = AppArgs();
  // Starts at 1 to pass over the program name and stops one short of the end, so a "-map" without
  // a value is ignored. If it is given twice, the later one wins.
  for (size_t i = 1; i + 1 < args.size(); ++i)
    if (Lower(args[i]) == "-map") autoMap = args[i + 1];

  StateRef state;
  // The map from the command line goes to the client state only; a server does not look at it.
  if (server) {
    DoLoading();
    state = services.States->CreateServerState();
  } else {
    services.States->LoadMenuMedia();
    state = services.States->CreateClientState(autoMap);
  }

  // Seeds the average with one nominal tick, so the first Delta comes out as 1: at 50 updates a
  // second the average is 20 ms and 20 / 20 = 1. Without a seed the first update would work from
  // an empty average.
  _frameTimeAverage->Add(float(1000.0 / UpdatesPerSecond()));
  if (state) state->Activate();
  return 1;
}

// Creates the folder and its "cfg" subfolder when they are absent. A failure is only logged and
// the path is returned all the same, so callers must not take the result as proof that the folder
// exists.
std::string TGameEngine::GetProfileDir() {
  std::string dir = AppDataFolder() + "\\Rotfall";
  if (FileType(dir) == 0) {
    CreateDir(dir, true);
    if (FileType(dir) == 0) Log("Failed to create new profile directory: " + dir, 0);
  }
  if (FileType(dir + "\\cfg") == 0) {
    CreateDir(dir + "\\cfg", true);
    if (FileType(dir + "\\cfg") == 0) Log("Failed to create new profile config directory: " + dir, 0);
  }
  return dir;
}

// Passes on the result of the write. After a failed write the earlier crash text stays registered,
// and a server never registers one.
int TGameEngine::SaveConfig() {
  const int saved = _configFile->SaveConfig(_configURL);
  // What a crash would write must never be older than what is on disk.
  if (saved && _configFile->Game_IsServer != 1) SetCrashSave(CRASH_SAVE_SETTINGS, ResolvePath(_configURL), _configFile->SaveText());
  return saved;
}

// Prepares the texts while the program is healthy, so that at a crash they only have to be written
// out. MainLoopPass repeats this at intervals to keep them recent.
int TGameEngine::PrepareCrashSaves() {
  // A server writes no one's settings or profile at a crash: a hosted one
  // shares the player's folder.
  if (_configFile->Game_IsServer == 1) return 0;
  // Brings the live bindings into Keys_Key first, because both the emptiness test and SaveText
  // below read the settings object.
  SaveKeys();
  // As SaveConfig: nothing is written without key bindings.
  const std::string path = _configURL.empty() ? std::string() : ResolvePath(_configURL);
  // Clears an earlier text instead of leaving it, otherwise a crash could still write the outdated
  // settings.
  if (_configFile->Keys_Key.empty() || path.empty()) ClearCrashSave(CRASH_SAVE_SETTINGS);
  else SetCrashSave(CRASH_SAVE_SETTINGS, path, _configFile->SaveText());
  Services().Content->PrepareProfileCrashSave();
  return 0;
}

// Returns 0 only when no context opens or the capability check fails. Trouble with the render
// targets is not fatal: the catch turns targets and shaders off, and RenderWorldOuter then takes
// its plain path.
int TGameEngine::SetupGraphics() {
  TGameINIFile& cfg = *_configFile;
  // The null driver on a server, the game window on a client (640 x 480
  // windowed tried once more when the settings' mode fails).
  ReadGraphicsConfig(cfg);
  GraphicsConfig().Title = AppTitle();
  int opened = CreateGLGraphics();
  // Comes before the result is tested, so the graphics configuration goes back into the settings
  // after a failed attempt too.
  WriteGraphicsConfig(cfg);
  if (!opened) {
    Log("Unable to create graphics context. Neither primary or secondary graphics drivers are supported on this "
        "computer.",
        0);
    return 0;
  }
  // Hardware report, the OpenGL 2.1 check and whether frame buffer objects
  // (found anywhere in the extension list) and shaders can be used.
  if (!CheckGraphicsCapabilities()) return 0;
  // Fresh render targets of the window's size; without them the frame draws
  // straight to the back buffer with neither targets nor shaders.
  try {
    GraphicsRef graphics = CurrentGraphics();
    if (cfg.Game_IsServer != 1 && THardwareInfo::RenderTargetsEnabled == 1 && graphics && graphics->Window()) {
      // On a repeated call, the old targets, the shader list and the shader cache are dropped
      // before new targets are made for the current window size.
      ReleaseEngineRenderTargets();
      ClearShaderEntityList();
      ClearShaderCache(0);
      CreateEngineRenderTargets(graphics->Width(), graphics->Height());
    }
  } catch (...) {
    THardwareInfo::RenderTargetsEnabled = 0;
    THardwareInfo::ShadersEnabled = 0;
  }
  if (cfg.Graphics_Aspect == "16:9") cfg.Graphics_GameWidth = 422;
  else if (cfg.Graphics_Aspect == "16:10") cfg.Graphics_GameWidth = 448;
  else cfg.Graphics_GameWidth = 320;
  return 1;
}

// The leading "::" selects the free function of the same name; without it the lookup would stop at
// this member, which takes no arguments. The lambda is how that function sends a text through the
// master server.
int TGameEngine::UploadCrashes() {
  ::UploadCrashes([](const std::string& text) { return Services().Master->UploadCrash(text); });
  return 0;
}

// Copies the bindings into the settings object only. They reach the disk with the next SaveConfig,
// which is why Cleanup calls this first.
int TGameEngine::SaveKeys() {
  _configFile->Keys_Key = SaveKeyBindings();
  return 0;
}

int TGameEngine::LoadKeys() {
  // Damaged entries are skipped: the console script's keys stay.
  LoadKeyBindings(_configFile->Keys_Key);
  return 0;
}

// Returns true only for a counted pass of SLOW_MS or more. The Loading mark is used up by one call
// even while Counting is off, so it excludes a single pass. Drawing time has its own maximum and
// never makes a pass slow.
bool TPassTimes::Add(double ms, double drawingMs) {
  const bool skip = Loading || !Counting;
  Loading = false;
  if (skip) return false;
  ++Passes;
  Longest = std::max(Longest, ms);
  LongestDrawing = std::max(LongestDrawing, drawingMs);
  if (ms < SLOW_MS) return false;
  ++Slow;
  return true;
}

std::string TPassTimes::Summary() const {
  char text[256];
  // The casts give "%lld" exactly the type it expects, whatever integer type the counters have.
  // snprintf cuts the text at the buffer's end instead of writing past it.
  std::snprintf(text, sizeof text,
                "Passes since the first map: %lld, the longest %.1f ms of processor time, %lld of %.0f ms or more "
                "(drawing aside; the longest drawing %.1f ms).",
                static_cast<long long>(Passes), Longest, static_cast<long long>(Slow), SLOW_MS, LongestDrawing);
  return text;
}

int TGameEngine::MainLoop() {
  Log("Beginning main loop.", 3);
  _skipRender = 0;
  while (!AppTerminate()) {
    if (!MainLoopPass()) break;
  }
  // Counting is switched on by ResetDelta, so a run that never got that far logs no summary.
  if (_passTimes.Counting) Log(_passTimes.Summary(), 3);
  if (_close != 1) Log("Main loop exited successfully.", 3);
  return 0;
}

// Returns 0 only when _close is 1, and 1 otherwise. Updates and frames have separate deadlines, so
// a pass may do both, one or neither, while the network, the state's Cycle and the sockets are
// served regardless.
int TGameEngine::MainLoopPass() {
  TEngineServices& services = Services();
  const double cpuStart = ThreadCpuMillisecs();
  double drawing = 0;
  // A destructor does the measuring so that both return paths are covered. It holds references
  // because drawing is assigned later in the pass; a copy would still be 0.
  struct TEndOfPass {
    TGameEngine& engine;
    const double& start;
    const double& drawing;
    ~TEndOfPass() {
      // Processor time of this thread, not elapsed time, so sleeping in Delay does not count. A
      // pass that used 48 ms, 30 of them for drawing, is recorded as 18 ms.
      const double ms = ThreadCpuMillisecs() - start - drawing;
      // A note, not a warning: a slow processor makes these too.
      if (engine._passTimes.Add(ms, drawing))
        Log("A pass of the main loop took " + std::to_string(int(ms)) + " ms of processor time (drawing aside).", 3);
    }
  } endOfPass{*this, cpuStart, drawing};

  BeginTiming("");
  services.Master->Poll();
  services.Network->Update();
  _networkTime = FinishTiming();

  if (MilliSecs() > _nextUpdateTime) {
    int ups = UpdatesPerSecond();
    int interval = 1000 / ups;
    // Lateness of up to one interval is taken off the next wait to keep the average rate. At 60
    // updates a second the interval is 16: a deadline of 1000 reached at 1005 gives 1005 + 16 - 5
    // = 1016. Reached at 1030, the 30 ms exceed the interval, count as 0 and give 1046, so missed
    // ticks are dropped and not caught up in a burst.
    int late = MilliSecs() - _nextUpdateTime;
    if (late > interval) late = 0;
    _nextUpdateTime = MilliSecs() + interval - late;

    _deltaCurrent = MilliSecs();
    _deltaElapsed = _deltaCurrent - _deltaOld;
    // The averaged gap between updates relative to the nominal tick: at 50 updates a second an
    // average of 40 ms gives 40 / 20 = 2, so movement scaled by Delta keeps its speed. The current
    // gap joins the average only after this update. The cap below limits how far one update can
    // move things.
    Delta = float(_frameTimeAverage->GetAverage() / (1000.0 / ups));
    _deltaOld = _deltaCurrent;
    _pathTime = 0;
    if (Delta > MAX_DELTA) Delta = MAX_DELTA;

    StateRef previous = _state;
    BeginTiming("");
    UpdateWorld();
    _updateTime = FinishTiming();
    _updateTimeAverage->Add(_updateTime);
    TrackExtremes(_updateTime, _updateTimeMin, _updateTimeMax);

    // Gaps of three nominal ticks or more (loading, a stalled window) would
    // make everything jump afterwards; they stay out of the average.
    _frameTime = float(HPMillisecs() - _frameTimer);
    // At 60 updates a second this is 1000 / (60 / 3) = 50 ms: a gap of 49 ms is averaged, one of
    // 50 is not. The extremes below record both.
    if (_frameTime < 1000.0 / (ups / 3.0)) _frameTimeAverage->Add(_frameTime);
    _frameTimer = float(HPMillisecs());
    TrackExtremes(_frameTime, _frameTimeMin, _frameTimeMax);

    if (_state != previous) {
      // The first frame that falls due after a change of state is dropped, and the Loading mark
      // keeps this pass, which carried the loading, out of the pass statistics.
      _skipRender = 1;
      _passTimes.Loading = true;
    }
  }

  if (!services.Network->IsServer() && MilliSecs() > _nextRenderTime) {
    // A dropped frame leaves _nextRenderTime where it was, so drawing is due again on the very
    // next pass.
    if (!_skipRender) {
      float interval = float(1000 / FramesPerSecond());
      float late = float(MilliSecs() - _nextRenderTime);
      // Same rule as for updates: lateness of up to one interval shortens the next wait, and more
      // than that is forgotten.
      if (!(late <= interval)) late = 0;
      _nextRenderTime = int32_t(float(MilliSecs()) + interval - late);
      BeginTiming("");
      const double drawingStart = ThreadCpuMillisecs();
      RenderWorldOuter();
      drawing = ThreadCpuMillisecs() - drawingStart;
      _renderTime = FinishTiming();
      _renderTimeAverage->Add(_renderTime);
      TrackExtremes(_renderTime, _renderTimeMin, _renderTimeMax);
    }
    _skipRender = 0;
  }

  if (_state) _state->Cycle();
  services.Network->UpdateSockets();

  if (MilliSecs() >= _crashSaveTimer && !services.Network->IsServer()) {
    _crashSaveTimer = MilliSecs() + CRASH_SAVE_INTERVAL;
    PrepareCrashSaves();
  }

  if (_close == 1) {
    Log("Main loop terminated by user.", 3);
    return 0;
  }

  // Comes before PollInput, so the events of this pass have already been handed to InputEvent when
  // the input is polled.
  PollWindow();
  if (services.Content->PollSystem()) RequestAppTerminate();
  PollInput();
  // Gives the processor away for a moment; without it the loop would spin at full load between
  // deadlines.
  Delay(1);
  return 1;
}

// Scripts run before the state's own update, and the client parts follow it. A server whose game
// is not running stops after refreshing its server info, so neither scripts nor the state advance.
int TGameEngine::UpdateWorld() {
  TEngineServices& services = Services();
  bool server = services.Network->IsServer() != 0;
  bool gameState = _state && services.States->IsGameState(*_state);
  if (server && gameState) services.States->UpdateServerInfo(*_state);
  if (server && !services.Network->GameRunning()) return 0;
  if (gameState) TVirtualMachine::Execute(10);
  if (!server && _configFile->Console_Enabled != 0) services.Content->UpdateConsole();
  if (_state) _state->Update();
  if (!server) {
    services.Content->UpdateClient();
    UpdateBGM();
    UpdateTutorial();
  }

  if (MilliSecs() >= _upsTimer) {
    _upsTimer = MilliSecs() + 1000;
    _ups = _upsTicks;
    _upsTicks = 0;
    // Zero means "none yet" to TrackExtremes. MainLoopPass records this update's times after the
    // call returns, so the new second starts with them.
    _updateTimeMin = _updateTimeMax = _frameTimeMin = _frameTimeMax = 0;
  } else {
    _upsTicks += 1;
  }
  services.States->ProcessEvents();
  // Events pile up over the passes between two updates and are dropped only after the states have
  // seen them. Clearing them in PollWindow would lose input whenever a pass has no update.
  PendingEvents.clear();
  return 0;
}

// Appends the window's new events to PendingEvents and feeds them to the input. A close event only
// raises the stop request, which MainLoop notices before its next pass. Without a window, as on a
// server, nothing happens.
void TGameEngine::PollWindow() {
  GraphicsRef graphics = CurrentGraphics();
  TWindow* window = graphics ? graphics->Window() : nullptr;
  if (!window) return;
  // Marks where the new events begin: with 3 already waiting and 2 added, only indexes 3 and 4 go
  // to InputEvent, so no event is entered twice.
  size_t first = PendingEvents.size();
  window->PollEvents(PendingEvents);
  for (size_t i = first; i < PendingEvents.size(); ++i) {
    if (PendingEvents[i].Kind == TWindowEventKind::Close) RequestAppTerminate();
    InputEvent(PendingEvents[i]);
  }
}

int TGameEngine::ProcessEvent() {
  Services().States->ProcessEvents();
  return 0;
}

// With targets on, the world goes into targets[0] and its normals into targets[2], and
// PostProcessFrame then runs the shader passes. Otherwise the world is drawn straight to the back
// buffer. The HUD, the overlays and the console come after the shaders and are therefore not
// altered by them.
int TGameEngine::RenderWorldOuter() {
  TGameINIFile& cfg = *_configFile;
  GraphicsRef graphics = CurrentGraphics();
  // Shaders may be switched off in the settings while running.
  THardwareInfo::ShadersEnabled = THardwareInfo::CanUseShaders() ? cfg.Graphics_Shaders : 0;
  auto& targets = EngineRenderTargets();
  // All three targets must exist; if one is missing the frame falls back to the plain path as a
  // whole.
  bool targetsOn = THardwareInfo::RenderTargetsEnabled == 1 && THardwareInfo::ShadersEnabled == 1 && graphics &&
                   targets[0] && targets[1] && targets[2];
  // Called around both world passes and again after the shaders, so the next step starts from the
  // game's own size whatever the previous one left set.
  auto virtualResolution = [&] {
    if (graphics) graphics->SetVirtualResolution(float(cfg.Graphics_GameWidth), float(cfg.Graphics_GameHeight));
  };
  if (graphics) {
    graphics->SetBlend(SOLIDBLEND);
    graphics->SetClsColor(255, 255, 255);
    graphics->Cls();
    graphics->SetBlend(ALPHABLEND);
  }
  TConsole::BeginFrameTiming("Render World Buffer");
  if (targetsOn) targets[0]->Bind(*graphics);
  virtualResolution();
  RenderWorld(0);
  virtualResolution();
  TConsole::FinishFrameTiming();
  if (targetsOn) {
    TConsole::BeginFrameTiming("Render Normal Buffer");
    targets[2]->Bind(*graphics);
    virtualResolution();
    RenderWorld(1);
    virtualResolution();
    TConsole::FinishFrameTiming();
    if (cfg.Graphics_Smooth == 1) {
      auto& list = ShaderEntityList();
      bool smoothing = false;
      // Looks for an existing smoothing pass first; without this search another one would be added
      // every frame. Empty entries are passed over.
      for (const PostProcessEntityRef& entry : list) smoothing = smoothing || (entry && entry->IsSmoothingPass());
      if (!smoothing) AddSmoothingPass();
    }
    TConsole::BeginFrameTiming("Render Shaders");
    // The passes cover the projection the world was drawn in; a menu's
    // emulated resolution (GraphicsWidth) may differ from it.
    PostProcessFrame(*graphics, ShaderEntityPasses(), graphics->VirtualWidth(), graphics->VirtualHeight(),
                     RenderNormals);
    TConsole::FinishFrameTiming();
    graphics->SetBlend(ALPHABLEND);
    virtualResolution();
  }
  TConsole::BeginFrameTiming("Render HUD");
  if (_state) {
    _state->RenderHUD();
    RenderTutorial();
  }
  // The camera's flash and fade cover the world and the HUD, not the state's top layer.
  if (_stopRenderOverlay == 0) Services().Content->RenderCameraOverlays();
  if (_state) _state->RenderOnTop();
  TConsole::FinishFrameTiming();
  if (_stopRenderOverlay == 0 && (_configFile->Console_Enabled != 0 || _configFile->Game_IsServer == 1))
    Services().Content->RenderConsole();
  UpdateMovie();
  if (graphics) {
    // Polled on both sides of Flip, which may wait for the screen when VSync is on, so events from
    // before and during the wait are picked up promptly.
    PollWindow();
    graphics->Flip(cfg.Graphics_VSync);
    PollWindow();
    // How long a start takes until the player sees something.
    static bool firstFrame = true;
    if (firstFrame) {
      firstFrame = false;
      Log("First frame shown " + std::to_string(MilliSecs()) + " ms after the start.", 3);
    }
  }

  if (MilliSecs() >= _fpsTimer) {
    _fpsTimer = MilliSecs() + 1000;
    _fps = _fpsTicks;
    _fpsTicks = 0;
    _renderTimeMin = _renderTimeMax = 0;
  } else {
    _fpsTicks += 1;
  }
  return 0;
}

// Draws one pass of the state: its normal map when normals is non-zero, its ordinary picture
// otherwise. The blend, alpha, transform and origin are reset first, so leftovers from earlier
// drawing do not carry over.
int TGameEngine::RenderWorld(int normals) {
  if (Services().Network->IsServer()) return 0;
  if (GraphicsRef graphics = CurrentGraphics()) {
    // A white canvas, or the flat normal for the normal-map pass.
    int shade = normals ? 128 : 255;
    graphics->SetClsColor(shade, shade, shade);
    graphics->SetColor(shade, shade, shade);
    graphics->SetBlend(ALPHABLEND);
    graphics->SetAlpha(1.0f);
    graphics->SetTransform(0, 1, 1);
    graphics->SetOrigin(0, 0);
    graphics->Cls();
    // Reaches 10 units past each edge: for a width of 320 it runs from -10 to 330.
    graphics->DrawRect(-10, -10, graphics->VirtualWidth() + 20, graphics->VirtualHeight() + 20);
    graphics->SetColor(255, 255, 255);
  }
  if (_state) {
    if (normals) _state->RenderNormalMap();
    else _state->Render();
    // The overlay mark lives for exactly one frame.
    _stopRenderOverlay = _state->DontRenderOverlays;
    _state->DontRenderOverlays = 0;
  }
  return 0;
}

// The state is deactivated while the network is still open, the bindings are copied before the
// settings are written, and the log closes last so that the earlier steps can still report.
// DisposeGameEngine may call this again after Run; the test of _state then skips the deactivation,
// while the other steps repeat.
int TGameEngine::Cleanup() {
  TEngineServices& services = Services();
  Log("Cleaning up game engine.", 3);
  services.Master->UploadStats();
  if (_state) {
    // The extra reference keeps the state alive until Deactivate has returned, even if _state is
    // changed meanwhile.
    StateRef state = _state;
    state->Deactivate();
    _state = nullptr;
  }
  services.Master->UnregisterServer();
  services.Network->Close();
  SaveKeys();
  services.Content->AutoSaveProfile();
  SaveConfig();
  DeinitializeLog();
  return 0;
}

// Makes a fresh start after loading: the average holds one nominal tick again, so Delta returns to
// 1. Setting Loading together with Counting leaves the current pass out of the statistics that
// begin here.
int TGameEngine::ResetDelta() {
  _passTimes.Counting = _passTimes.Loading = true;
  _frameTimeAverage->Clear();
  _frameTimeAverage->Add(float(1000.0 / UpdatesPerSecond()));
  return 0;
}

namespace {

// The flag of folded name key, rebuilding the index when the list was
// changed behind it.
GameFlagRef FindFlag(std::vector<GameFlagRef>& flags, std::unordered_map<std::string, GameFlagRef>& index,
                     const std::string& key) {
  // A differing count is the only sign that triggers a rebuild, so code that edits Flags directly
  // without changing its size must not rely on it. When two names fold to the same key, emplace
  // keeps the earlier flag.
  if (index.size() != flags.size()) {
    index.clear();
    for (const GameFlagRef& flag : flags) index.emplace(Lower(flag->Name), flag);
  }
  auto it = index.find(key);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace

// An unknown flag and a flag set to an empty text both give ""; FlagExists tells them apart.
std::string TGameEngine::GetFlag(std::string_view name) {
  GameFlagRef flag = FindFlag(Flags, _flagIndex, Lower(name));
  return flag ? flag->Value : "";
}

int TGameEngine::FlagExists(std::string_view name) { return FindFlag(Flags, _flagIndex, Lower(name)) ? 1 : 0; }

// Both must be emptied together: a list refilled to its old size would otherwise still be answered
// from the old index.
void TGameEngine::ClearFlags() {
  Flags.clear();
  _flagIndex.clear();
}

// Names match without regard to case, and an existing flag keeps the spelling it was created with.
// MAX_FLAGS limits new flags only, so existing ones can still change when the list is full.
int TGameEngine::SetFlag(std::string_view name, std::string_view value) {
  const std::string key = Lower(name);
  std::string old;
  if (GameFlagRef flag = FindFlag(Flags, _flagIndex, key)) {
    old = flag->Value;
    flag->Value = std::string(value);
  } else if (Flags.size() >= MAX_FLAGS) {
    Log("Too many flags: \"" + std::string(name) + "\" was not set.", 2);
    return 0;
  } else {
    auto made = std::make_shared<TGameFlag>();
    made->Name = std::string(name);
    made->Value = std::string(value);
    Flags.push_back(made);
    _flagIndex.emplace(key, made);
  }
  // Only a server broadcasts, and only a real change, so setting the same value repeatedly causes
  // no traffic. A new flag set to "" counts as unchanged, because old is empty too.
  if (old != value && Services().Network->IsServer()) {
    Services().Network->BroadcastFlag(std::string(name), std::string(value));
    Log("Syncing flag \"" + std::string(name) + "\" To \"" + std::string(value) + "\".", 3);
  }
  return 0;
}

// While one tutorial is up, another waits in _tutorialStack, at most once. UpdateTutorial takes
// from the front, so they appear in the order they were asked for.
int TGameEngine::ShowTutorial(const std::shared_ptr<TTutorial>& tutorial) {
  if (!tutorial) return 0;
  if (_tutorialShown) {
    if (std::find(_tutorialStack.begin(), _tutorialStack.end(), tutorial) == _tutorialStack.end())
      _tutorialStack.push_back(tutorial);
    return 0;
  }
  _showingTutorial = 1;
  _tutorialShown = tutorial;
  _tutorialTimer = MilliSecs();
  if (SoundRef sound = TutorialSound()) PlaySound(sound);
  return 0;
}

// _showingTutorial at 1 fades the box in up to 0.8; at 0 it fades out. Only when the alpha reaches
// 0 is the tutorial let go and the next one shown, so two never overlap.
int TGameEngine::UpdateTutorial() {
  // A copy: a script may make or drop tutorials while it runs.
  const std::vector<TutorialRef> tutorials = TutorialList();
  for (const TutorialRef& t : tutorials) t->Update();
  if (_tutorialShown) _tutorialShown->GetStatsFromScript();
  if (_showingTutorial == 1) {
    _tutorialAlpha = std::min(0.8f, _tutorialAlpha + TUTORIAL_ALPHA_INC);
    // The interval counts from ShowTutorial and therefore includes the fade-in but not the
    // fade-out.
    if (_tutorialShown && MilliSecs() - _tutorialTimer > _tutorialShown->Interval) _showingTutorial = 0;
  } else {
    _tutorialAlpha = std::max(0.0f, _tutorialAlpha - TUTORIAL_ALPHA_INC);
    if (_tutorialAlpha <= 0) {
      _showingTutorial = 0;
      // Must be empty before ShowTutorial(next), which would otherwise put the tutorial back into
      // the queue.
      _tutorialShown = nullptr;
      if (!_tutorialStack.empty()) {
        TutorialRef next = _tutorialStack.front();
        _tutorialStack.erase(_tutorialStack.begin());
        ShowTutorial(next);
      }
    }
  }
  return 0;
}

int TGameEngine::RenderTutorial() {
  if (_tutorialShown && _tutorialAlpha > 0) _tutorialShown->Render(_tutorialAlpha);
  return 0;
}

int TGameEngine::IsTutorialActive() { return _tutorialShown ? 1 : 0; }

// Lower edge of the visible box, for example 20 + 60 = 80, or 0 when no box is drawn or there is
// no graphics context.
int TGameEngine::TutorialBoxBottom() {
  GraphicsRef g = CurrentGraphics();
  if (!_tutorialShown || _tutorialAlpha <= 0 || !g) return 0;
  const TTutorial::TBox box = _tutorialShown->Box(g->Width());
  return box.Y + box.Height;
}

// Removes the box at once, without a fade, and drops the waiting ones as well. The alpha is not
// reset here; UpdateTutorial lowers it step by step while nothing is shown.
int TGameEngine::CancelTutorial() {
  _showingTutorial = 0;
  _tutorialShown = nullptr;
  _tutorialStack.clear();
  return 0;
}

int TGameEngine::CancelAllTutorials() {
  CancelTutorial();
  _tutorialStack.clear();
  return 0;
}

// Works without an engine too: the editor is cleaned up in either case.
int DisposeGameEngine() {
  if (GameEngine) GameEngine->Cleanup();
  Services().Tools->CleanupEditor();
  return 0;
}

// Reading the request uses it up: the call after a 1 returns 0 until a new request comes. A second
// caller besides MainLoop could therefore swallow the stop.
int AppTerminate() {
  if (!terminateRequested) return 0;
  terminateRequested = 0;
  return 1;
}

// Uses the same flag as the signal handler, so closing the window and a signal leave through the
// same path, with Cleanup at its end.
void RequestAppTerminate() { terminateRequested = 1; }

// Replaces the default action of SIGTERM and SIGINT, which would end the process at once without
// saving settings or closing the network.
void InstallTerminateSignals() {
  // The braces zero the structure, so no flags are set; in particular, without SA_RESTART a
  // blocking system call may return early when a signal arrives.
  struct sigaction sa {};
  sa.sa_handler = OnTerminateSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}
