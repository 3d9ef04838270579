// A script in the running client: the engine with its window (Xvfb and Mesa
// in the test run), its audio through OpenAL Soft's wave writer, the staged
// archive and the game state on the shipped hub. The engine's own ticks run
// the script, which moves an entity, pans and shakes the camera, plays a
// sound, draws a picture in the frame and waits for a bound key that comes
// in through the window's event queue.
#include <SDL2/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "MatchFixture.h"
#include "core/GraphicsSetup.h"
#include "core/Input.h"
#include "core/Shader.h"
#include "core/Sound.h"
#include "core/SoundTestHost.h"
#include "platform/Audio.h"
#include "platform/Graphics.h"
#include "script/Compiler.h"
#include "script/Natives.h"
#include "script/VirtualMachine.h"
#include "support/audio_fixtures.h"

using namespace match_fixture;

namespace {

const char* const kScript = R"(
var crate;
var startX;
var picture;
var channel;
var pressed = 0;

function Start() {
  crate = GetEntityByName("scripted");
  startX = GetEntityX(crate);
  MoveEntityTo(crate, startX + 40, GetEntityY(crate), 4);
  PositionCamera(0, 0);
  MoveCameraToEntity(crate, 8);
  ShakeCamera(6, 2000);
  channel = PlaySound(LoadSound("pak::Bin\\Audio\\SFX\\HUD\\score_increase.wav", 0));
  picture = LoadImage("pak::Bin\\Graphics\\HUD\\lock.png");
  while (!KeyDown("scripttest")) Sleep(10);
  pressed = 1;
}

function Draw() {
  DrawImage(picture, 40, 40, 0);
}
)";

// The game state, drawing the script's picture in its top layer (when asked)
// and reading the frame back.
class TScriptedGameState : public TGameState {
 public:
  int RenderOnTop() override {
    TGameState::RenderOnTop();
    if (draw && thread) thread->Invoke("Draw", 0);
    if (GraphicsRef g = CurrentGraphics()) shown = g->GrabPixmap(0, 0, g->Width(), g->Height());
    return 0;
  }
  TScriptThreadPtr thread;
  bool draw = false;
  PixmapRef shown;
};

class ScriptClient : public MatchTest {
 protected:
  void SetUp() override {
    fixtures::ProcessWaveOutput();
    StartEngine(false);
    TVirtualMachine::ClearFunctions();
    RegisterNatives();  // as the program's start-up does
    SetGraphics(nullptr);
    TGameINIFile& cfg = engine->Config();
    cfg.Graphics_Width = 960;
    cfg.Graphics_Height = 720;
    cfg.Graphics_Depth = 0;
    ASSERT_EQ(engine->SetupGraphics(), 1);
    GraphicsRef g = CurrentGraphics();
    if (!g || !g->Window()) GTEST_SKIP() << "no display";
    ASSERT_EQ(SetAudioDriver("FMOD"), 1);
    SetSoundHost(&sound);
  }
  void TearDown() override {
    ResetSound();
    SetAudioDriver("Null");
    ResetSoundHost();
    TVirtualMachine::Processes().clear();
    TVirtualMachine::ClearFunctions();
    ResetInput();
    MatchTest::TearDown();
    ReleaseEngineRenderTargets();
    ClearShaderCache(1);
    SetGraphics(nullptr);
    ResetGraphicsState();
  }
  void Tick() {
    clock.Advance(20);
    engine->PollWindow();
    engine->UpdateWorld();
    engine->RenderWorldOuter();
  }
  TFakeSoundHost sound;
};

TEST_F(ScriptClient, AScriptDrivesTheWorldCameraSoundPictureAndKeys) {
  auto state = std::make_shared<TScriptedGameState>();
  state->Activate();
  state->LoadMap(HUB);
  GameStateHost().SetFirstStateArrived();
  auto crate = NewObject<TEntity>();
  crate->Name = "scripted";
  crate->X = 200;
  crate->Y = 150;
  BindKey(KeyFromIdent("F"), "scripttest");

  std::string dir = (std::filesystem::temp_directory_path() / "rf_script_client.XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string location = dir + "/client.mc";
  std::ofstream(location) << kScript;
  auto script = TCompiler::Compile(location);
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(script) << TCompiler::GetError();
  auto process = TVirtualMachine::CreateProcess(script);
  auto thread = process->CreateThread();
  state->thread = thread;
  ASSERT_EQ(thread->Invoke("Start", 1), 1);

  for (int i = 0; i < 30; ++i) Tick();
  EXPECT_EQ(thread->GetVariableInteger("pressed"), 0) << "the key is not down yet";
  EXPECT_GT(crate->X, 200.0f) << "the entity moves";
  EXPECT_NEAR(crate->X, 240.0f, 0.01f) << "and arrives";
  EXPECT_GT(GetCameraX(), 0.0f) << "the camera pans towards the entity";
  EXPECT_TRUE(Camera().Shaking);
  ASSERT_TRUE(thread->GetVariableObject("channel")) << "the sound plays on a channel";
  ASSERT_TRUE(thread->GetVariableObject("picture"));

  // The picture, drawn by the script in the frame.
  const PixmapRef without = state->shown;
  state->draw = true;
  Tick();
  const PixmapRef with = state->shown;
  ASSERT_TRUE(without && with);
  int changed = 0;
  for (int y = 0; y < with->Height(); y += 3)
    for (int x = 0; x < with->Width(); x += 3) changed += (with->ReadPixel(x, y) & 0xFFFFFF) != (without->ReadPixel(x, y) & 0xFFFFFF);
  EXPECT_GT(changed, 0) << "the picture shows";

  // The bound key, pressed as the window reports it.
  SDL_Event down{};
  down.type = SDL_KEYDOWN;
  down.key.keysym.scancode = SDL_SCANCODE_F;
  down.key.keysym.sym = SDLK_f;
  down.key.windowID = SDL_GetWindowID(CurrentGraphics()->Window()->Handle());
  ASSERT_EQ(SDL_PushEvent(&down), 1);
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_EQ(thread->GetVariableInteger("pressed"), 1) << "the script read the key";
  EXPECT_TRUE(thread->LastError().empty()) << thread->LastError();

  // The sound reached the output.
  ResetSound();
  ASSERT_EQ(SetAudioDriver("Null"), 1);
  const fixtures::TCapture capture = fixtures::ReadCapture(fixtures::ProcessWaveOutput());
  EXPECT_GT(fixtures::Rms(capture), 100.0);
}

}  // namespace
