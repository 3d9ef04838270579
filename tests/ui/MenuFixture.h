// Fixtures of the menu and widget-toolkit tests: the staged base archive
// mounted as "pak::", a 640 x 480 client (a drawing driver that records, or a
// real hidden window under Xvfb), a fake game clock, and input fed as the
// engine feeds it: window events into the input layer, one poll per tick.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "core/GraphicsSetup.h"
#include "core/Image.h"
#include "core/Input.h"
#include "core/MediaFixtures.h"
#include "core/Pak.h"
#include "core/Services.h"
#include "core/Sound.h"
#include "core/SoundTestHost.h"
#include "platform/Clock.h"
#include "platform/TempDir.h"
#include "ui/GUI.h"
#include "ui/Menu.h"
#include "ui/MenuEvents.h"

namespace menu_fixtures {

inline const std::string ARCHIVE = std::string(ROTFALL_BINARY_DIR) + "/game/data/game.dat";

inline TWindowEvent KeyEvent(bool down, int scancode) {
  TWindowEvent e;
  e.Kind = down ? TWindowEventKind::KeyDown : TWindowEventKind::KeyUp;
  e.Key = scancode;
  return e;
}

// A screen that records the fades it was drawn and updated with, and the
// menu events it received.
class TProbeScreen : public TMenuScreen {
 public:
  std::vector<float> Rendered, Updated;
  struct TSeen {
    int ID;
    ObjectRef Source;
  };
  std::vector<TSeen> Events;
  int Deactivated = 0;
  int Render(float fade) override {
    Rendered.push_back(fade);
    return TMenuScreen::Render(fade);
  }
  int Update(float fade) override {
    Updated.push_back(fade);
    return TMenuScreen::Update(fade);
  }
  int ProcessEvent() override {
    Events.push_back({EventID(), EventSource()});
    return 0;
  }
  int Deactivate() override {
    ++Deactivated;
    return 0;
  }
  // Events of an id from a source.
  int Count(int id, const ObjectRef& source = nullptr) const {
    int n = 0;
    for (auto& e : Events) n += e.ID == id && (!source || e.Source == source);
    return n;
  }
};

}  // namespace menu_fixtures

class MenuTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ResetServices();
    ResetGraphicsState();
    GraphicsConfig() = TGraphicsConfig{};
    GraphicsConfig().Width = 640;
    GraphicsConfig().Height = 480;
    GraphicsConfig().Hidden = true;
    GraphicsConfig().Title = "Rotfall menu test";
    ClearImageCaches();
    MarkupImageCache().clear();
    RegisterPakScheme();
    DisposeAllPakFiles();
    ASSERT_TRUE(LoadPakFile(menu_fixtures::ARCHIVE)) << "no base archive at " << menu_fixtures::ARCHIVE;
    ResetInput();
    TMenuScreen::Reset();
    TGUIManager::Reset();
    // Sounds load as silent objects (no audio device), so that the test hears which one played.
    soundHost.serverSetting = true;
    SetSoundHost(&soundHost);
    SetMenuSoundSink([this](const SoundRef& s) { sounds.push_back(SoundName(s)); });
    clock = std::make_unique<TFakeClock>(10000);
    if (UseWindow()) {
      SetGraphics(nullptr);
      ASSERT_EQ(CreateGLGraphics(), 1);
      graphics = CurrentGraphics();
      if (!graphics || !graphics->Window()) GTEST_SKIP() << "no display";
    } else {
      driver = std::make_shared<TRecordingDriver>();
      graphics = std::make_shared<TGraphics>(driver, nullptr, TGraphicsSettings{640, 480, 0, 60, 0});
      SetGraphics(graphics);
    }
    SetBlend(ALPHABLEND);
    TMenuScreen::LoadMedia();
    ASSERT_TRUE(MenuFont()) << "the menu font is not in the archive";
  }
  void TearDown() override {
    TMenuScreen::Reset();
    TGUIManager::Reset();
    SetMenuSoundSink(nullptr);
    ResetSoundHost();
    ResetSound();
    ResetInput();
    clock.reset();
    graphics.reset();
    SetGraphics(nullptr);
    DisposeAllPakFiles();
    ClearImageCaches();
    ResetGraphicsState();
    GraphicsConfig() = TGraphicsConfig{};
    ResetServices();
    TempDirTest::TearDown();
  }
  virtual bool UseWindow() const { return false; }

  static std::string SoundName(const SoundRef& s) {
    if (!s) return "(none)";
    std::string url = s->URL;
    size_t slash = url.find_last_of('\\');
    return url.substr(slash == std::string::npos ? 0 : slash + 1);
  }
  // What the engine does around a tick: the input poll, the menus' update, the event pump.
  void Tick(int n = 1, int ms = 16) {
    for (int i = 0; i < n; ++i) {
      PollInput();
      TMenuScreen::UpdateActive();
      ProcessMenuEvents();
      clock->Advance(ms);
    }
  }
  // Ticks until the game clock has moved on by ms (ticks of 16 ms, the last one shorter).
  void Wait(int ms) {
    while (ms > 0) {
      int step = std::min(ms, 16);
      Tick(1, step);
      ms -= step;
    }
  }
  static void Feed(const TWindowEvent& e) { InputEvent(e); }
  static void Press(int scancode) {
    Feed(menu_fixtures::KeyEvent(true, scancode));
    Feed(menu_fixtures::KeyEvent(false, scancode));
  }
  static void Hold(int scancode, bool down) { Feed(menu_fixtures::KeyEvent(down, scancode)); }
  static void Type(const std::string& text) {
    TWindowEvent e;
    e.Kind = TWindowEventKind::TextInput;
    e.Text = text;
    Feed(e);
  }
  // A key press delivered to the menus: pressed, then one tick to sample it.
  void Key(int scancode) {
    Press(scancode);
    Tick();
  }
  // The focusable elements of the screen in their order ("down" walks them).
  static std::vector<MenuElementRef> FocusOrder(const TMenuScreen& s) {
    std::vector<MenuElementRef> order;
    for (const MenuElementRef& e : s.Elements)
      if (e->CanFocus == 1) order.push_back(e);
    return order;
  }
  // Walks the focus down to the element, presses it and lets the screen answer.
  void Press(const MenuElementRef& e) {
    for (int i = 0; i < 30 && TMenuScreen::FocusedElement != e; ++i) Key(SDL_SCANCODE_DOWN);
    ASSERT_EQ(TMenuScreen::FocusedElement, e);
    Key(SDL_SCANCODE_SPACE);
    Wait(400);
  }
  // Activates a screen and lets its fade-in finish; a few ticks more let
  // the ready elements arm the keys they ask for.
  void Show(const std::shared_ptr<TMenuScreen>& screen) {
    screen->Activate(0);
    Wait(TMenuScreen::TRANSITION_INTERVAL + 48);
  }
  int CountSound(const std::string& name) const {
    return int(std::count(sounds.begin(), sounds.end(), name));
  }

  std::unique_ptr<TFakeClock> clock;
  std::shared_ptr<TRecordingDriver> driver;
  GraphicsRef graphics;
  std::vector<std::string> sounds;
  TFakeSoundHost soundHost;
};
