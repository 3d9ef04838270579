/*
 * Records, saves, loads and plays movies under a clock the tests set by hand, so each frame index
 * comes up at a known millisecond. One fixture grabs from a fake screen holding a picture chosen
 * by the test; the other repeats the round trip through a real OpenGL window. The usual path is
 * Record, then a clock step and an Update per frame, Save, Load into a second movie, Play, and the
 * same clock steps again. Hand-built archives supply damaged and incomplete input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/Encoding.h"
#include "core/Movie.h"
#include "core/Pak.h"
#include "platform/Clock.h"
#include "platform/TempDir.h"
#include "support/audio_fixtures.h"

namespace {

// A screen that shows whatever picture the test puts up and remembers what
// is drawn on it.
class TScreenDriver : public TNullDrawDriver {
 public:
  // Must be set before anything grabs, since GrabPixmap reads through it unchecked. Tests swap in
  // a new picture rather than paint over the old one, so references kept to earlier screens stay
  // as they were.
  PixmapRef screen;
  struct Drawn {
    std::array<float, 8> xy;
    TRGBA colour;
  };
  std::vector<Drawn> drawn;

  PixmapRef GrabPixmap(int x, int y, int w, int h) override { return screen->Window(x, y, w, h); }
  // The four corners arrive as eight floats behind a bare pointer, so they are copied. The other
  // arguments are dropped: a test can check where a frame went and in which colour, not which part
  // of it was used.
  void DrawFrame(TImageFrame&, const float* xy, float, float, float, float, TRGBA c) override {
    Drawn d;
    std::copy(xy, xy + 8, d.xy.begin());
    d.colour = c;
    drawn.push_back(d);
  }
};

constexpr int W = 64, H = 48;

// Opaque pictures, as grabbed screens are. Frame k: a sprite walking over a
// shaded floor; special frames put in pixels a delta cannot carry.
PixmapRef FramePicture(int k) {
  auto p = TPixmap::Create(W, H);
  // No channel spills into its neighbour: red reaches 63 * 3 = 189 and green 47 * 5 = 235.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) p->WritePixel(x, y, 0xFF000000u | uint32_t(x * 3) << 16 | uint32_t(y * 5) << 8 | 60u);
  // The sprite moves 3 pixels per frame and wraps at the right edge: for k = 20 it starts at
  // column 60, so its last four columns land on 0 to 3.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) p->WritePixel((k * 3 + x) % W, 10 + y, 0xFFE0E020u);
  if (k == 9) p->WritePixel(5, 5, 0xFF010101u);  // the delta's unchanged mark
  if (k == 12) {                                  // a burst of noise
    uint32_t s = 4;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // Unsigned overflow wraps, and the fixed seed gives the same noise on each call. The shift
        // below binds tighter than the or, so the top 24 bits become the colour under full alpha.
        s = s * 1664525u + 1013904223u;
        p->WritePixel(x, y, 0xFF000000u | s >> 8);
      }
  }
  return p;
}

class MovieTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    driver = std::make_shared<TScreenDriver>();
    driver->screen = TPixmap::Create(W, H);
    graphics = std::make_shared<TGraphics>(driver, nullptr, TGraphicsSettings{W, H, 0, 60, 0});
    SetGraphics(graphics);
  }
  void TearDown() override {
    SetGraphics(nullptr);
    TempDirTest::TearDown();
  }

  // Entry names of a movie file on disk, lower case.
  std::vector<std::string> Entries(const std::string& file) {
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    TPakFile pak;
    EXPECT_EQ(pak.Load(file), 1);
    std::vector<std::string> names;
    for (auto& n : pak.ObjectEnumerator()) names.push_back(TPakFile::FixURL(n));
    pak.Dispose();
    return names;
  }

  // Writes a movie archive by hand: entry name -> content.
  void WriteArchive(const std::string& file, const std::map<std::string, std::vector<uint8_t>>& entries) {
    // A failed ASSERT in here leaves only this helper; the calling test goes on. Names and bytes
    // are taken as given, which lets a case leave out the header or store a broken frame.
    TPakFile pak;
    pak.Compressed = 1;
    for (auto& [name, bytes] : entries) pak.AddFile(name, std::make_shared<TBank>(bytes));
    ASSERT_EQ(pak.Save(file), 1);
    pak.Dispose();
  }

  static std::vector<uint8_t> Png(const TPixmap& p) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_EQ(SavePNG(p, out, error), 1) << error;
    return out;
  }

  std::shared_ptr<TScreenDriver> driver;
  GraphicsRef graphics;
};

// Milliseconds after the start at which frame index k is due.
int DueAt(int k) { return int(std::ceil(k * double(TMovie::FRAME_INTERVAL))); }

// The index is the elapsed time divided by the interval, rounded down: 83 ms gives 1.99, so 1, and
// 84 ms gives 2. Starting at 5000 catches a movie that counts from zero instead of from Record.
TEST_F(MovieTest, FrameIndexFollowsTheClock) {
  EXPECT_FLOAT_EQ(TMovie::FRAME_INTERVAL, 41.6666679f);
  TFakeClock clock(5000);
  TMovie movie;
  movie.Record();
  const std::pair<int, int> times[] = {{0, 0}, {41, 0}, {42, 1}, {83, 1}, {84, 2}, {999, 23}, {1000, 24}, {2000, 48}};
  for (auto [ms, index] : times) {
    clock.Set(5000 + ms);
    movie.Update();
    EXPECT_EQ(movie.CurrentFrameIndex(), index) << ms << " ms";
  }
  // One grab per index change.
  EXPECT_EQ(movie.GrabbedFrames().size(), 6u);
}

TEST_F(MovieTest, FramesPerSecondCountsIndexChanges) {
  TFakeClock clock(1000);
  TMovie movie;
  movie.Record();
  // One pass per millisecond, so no index is missed, and up to 1001 ms after the start, so a full
  // second is over when the rate is read.
  for (int t = 1000; t <= 2001; ++t) {
    clock.Set(t);
    movie.Update();
  }
  // Index 0 at the start, then 1 to 24 within the second.
  EXPECT_EQ(movie.Fps(), 25);
}

TEST_F(MovieTest, RecordedMovieReadsBackFrameIdentical) {
  TFakeClock clock(10000);
  TMovie recorder;
  recorder.Record();
  // The frame up at each index; frames 6 and 7 repeat frame 5 and the
  // recorder misses indices 15 and 16 (a slow pass).
  std::map<int, PixmapRef> shown;
  const int lastIndex = 24;
  for (int k = 0; k <= lastIndex; ++k) {
    if (k == 15 || k == 16) continue;
    driver->screen = FramePicture(k == 6 || k == 7 ? 5 : k);
    shown[k] = driver->screen;
    // DueAt rounds up, so the clock does not stop just short of a frame. The float interval lies
    // slightly above 125 / 3, so index 3 is due at 126 ms, not 125, and index 24 at 1001.
    clock.Set(10000 + DueAt(k));
    recorder.Update();
    ASSERT_EQ(recorder.CurrentFrameIndex(), k);
  }
  // Repeats are grabbed like other frames: 25 indices less the two missed make 23. They are left
  // out on saving, as the entry checks below show.
  ASSERT_EQ(recorder.GrabbedFrames().size(), shown.size());
  ASSERT_EQ(recorder.Save("movie.pak"), 1) << recorder.LastError();
  EXPECT_TRUE(recorder.GrabbedFrames().empty());

  auto names = Entries("movie.pak");
  auto has = [&](const std::string& n) { return std::count(names.begin(), names.end(), n) == 1; };
  EXPECT_TRUE(has("header.dat"));
  EXPECT_TRUE(has("frames\\0.png"));
  EXPECT_TRUE(has("frames\\9.png")) << "a frame the delta cannot carry is stored as a picture";
  for (int k : {6, 7, 15, 16}) EXPECT_FALSE(has("frames\\" + std::to_string(k) + ".png") ||
                                            has("frames\\" + std::to_string(k) + ".delta")) << k;
  EXPECT_GT(std::count_if(names.begin(), names.end(), [](auto& n) { return n.ends_with(".delta"); }), 0);

  TMovie player;
  ASSERT_EQ(player.Load("movie.pak"), 1) << player.LastError();
  EXPECT_EQ(player.MaxFrames(), lastIndex);
  clock.Set(50000);
  player.Play();
  EXPECT_EQ(player.CurrentFramePixmap(), nullptr);
  PixmapRef expected;
  for (int k = 0; k <= lastIndex; ++k) {
    // At the gaps 15 and 16 this stays on the picture of 14, while 6 and 7 hold that of 5. The
    // player has to bridge both kinds of hole by keeping the picture it has.
    if (shown.count(k)) expected = shown[k];
    clock.Set(50000 + DueAt(k));
    player.Update();
    ASSERT_TRUE(player.CurrentFramePixmap()) << k;
    EXPECT_EQ(PixmapsEqual(*player.CurrentFramePixmap(), *expected), 1) << "frame " << k;
    EXPECT_TRUE(player.CurrentFrame());
    EXPECT_EQ(player.Playing(), 1);
  }
  // A late pass that jumps over several indices still builds the picture.
  TMovie late;
  ASSERT_EQ(late.Load("movie.pak"), 1);
  clock.Set(90000);
  late.Play();
  // Goes from no picture straight to index 11. A delta holds changes against an earlier picture,
  // so looking up only the newest entry would not be enough to rebuild a frame stored that way.
  clock.Set(90000 + DueAt(11));
  late.Update();
  ASSERT_TRUE(late.CurrentFramePixmap());
  EXPECT_EQ(PixmapsEqual(*late.CurrentFramePixmap(), *shown[11]), 1);

  // MaxFrames is the last index, not a count: 24 still plays, and index 25, due at 1042 ms, ends
  // playback. The last picture stays readable afterwards.
  clock.Set(50000 + DueAt(lastIndex + 1));
  player.Update();
  EXPECT_EQ(player.Playing(), 0) << "stops past the last frame";
  EXPECT_EQ(PixmapsEqual(*player.CurrentFramePixmap(), *shown[lastIndex]), 1);
}

TEST_F(MovieTest, RenderStretchesTheFrameOverTheScreen) {
  TFakeClock clock(0);
  WriteArchive("m.pak", {{"header.dat", IntToBank(3)}, {"frames\\0.png", Png(*FramePicture(0))}});
  TMovie movie;
  ASSERT_EQ(movie.Load("m.pak"), 1);
  movie.Render();
  EXPECT_TRUE(driver->drawn.empty()) << "nothing drawn before playing";
  movie.Play();
  movie.Update();
  graphics->SetVirtualResolution(320, 240);
  // Drawing state that would tint, fade, enlarge or turn the frame if Render used it. The expected
  // result is an upright rectangle in full white at alpha 255.
  graphics->SetColor(10, 20, 30);
  graphics->SetAlpha(0.25f);
  graphics->SetScale(3, 3);
  graphics->SetRotation(45);
  movie.Render();
  ASSERT_EQ(driver->drawn.size(), 1u);
  const auto& d = driver->drawn[0];
  // Clockwise from the top left in virtual units: the 64 x 48 picture is stretched five times to
  // 320 x 240.
  const std::array<float, 8> corners = {0, 0, 320, 0, 320, 240, 0, 240};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(d.xy[i], corners[i], 1e-3) << i;
  EXPECT_EQ(d.colour.r, 255);
  EXPECT_EQ(d.colour.g, 255);
  EXPECT_EQ(d.colour.b, 255);
  EXPECT_EQ(d.colour.a, 255);
  movie.Stop();
  movie.Render();
  EXPECT_EQ(driver->drawn.size(), 1u);
}

// Frame 1 of each archive is damaged; frame 2 is a good delta against frame 0.
TEST_F(MovieTest, DamagedFramesAreRejectedAndPlaybackGoesOn) {
  auto f0 = FramePicture(0), f2 = FramePicture(2);
  // Made against frame 0, not frame 1, so frame 2 comes out right only if the rejected frame 1 has
  // left picture 0 untouched.
  const std::vector<uint8_t> good = CalculatePixmapDelta(*f0, *f2)->Data();
  auto truncated = std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2);
  auto flipped = good;
  // The damage begins behind the four-byte size field, so the size still reads correctly and the
  // fault has to be found in the data after it.
  for (size_t i = 5; i < flipped.size(); i += 3) flipped[i] ^= 0xA5;
  TPixmap small(8, 8);
  auto otherSize = CalculatePixmapDelta(small, *FramePicture(1)->Window(0, 0, 8, 8))->Data();
  auto pngBytes = Png(*FramePicture(1));
  // The closing IEND chunk of a PNG takes 12 bytes, so cutting 20 also reaches into the chunk
  // before it.
  auto brokenPng = std::vector<uint8_t>(pngBytes.begin(), pngBytes.end() - 20);

  const struct {
    const char* what;
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"truncated delta", "frames\\1.delta", truncated},
      {"corrupt delta", "frames\\1.delta", flipped},
      {"delta of another size", "frames\\1.delta", otherSize},
      {"empty delta", "frames\\1.delta", {}},
      {"a size field and nothing else", "frames\\1.delta", {0x00, 0x24, 0, 0}},
      {"truncated picture", "frames\\1.png", brokenPng},
      {"not a picture", "frames\\1.png", {'P', 'N', 'G'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteArchive("bad.pak", {{"header.dat", IntToBank(2)},
                             {"frames\\0.png", Png(*f0)},
                             {c.name, c.bytes},
                             {"frames\\2.delta", good}});
    TFakeClock clock(0);
    TMovie movie;
    ASSERT_EQ(movie.Load("bad.pak"), 1) << movie.LastError();
    movie.Play();
    movie.Update();
    ASSERT_TRUE(movie.CurrentFramePixmap());
    // Loaded directly to get at the result. The Update at 84 ms then moves from index 0 to 2,
    // passing the damaged frame on its way.
    EXPECT_EQ(movie.LoadFrame(1), 0);
    EXPECT_FALSE(movie.LastError().empty());
    EXPECT_EQ(PixmapsEqual(*movie.CurrentFramePixmap(), *f0), 1) << "a rejected frame leaves the picture alone";
    clock.Set(DueAt(2));
    movie.Update();
    EXPECT_EQ(PixmapsEqual(*movie.CurrentFramePixmap(), *f2), 1);
  }
}

TEST_F(MovieTest, DamagedFirstPictureShowsNothingAndDeltasWait) {
  auto f0 = FramePicture(0);
  WriteArchive("bad.pak", {{"header.dat", IntToBank(1)},
                           {"frames\\0.png", {1, 2, 3}},
                           {"frames\\1.delta", CalculatePixmapDelta(*f0, *FramePicture(1))->Data()}});
  TFakeClock clock(0);
  TMovie movie;
  ASSERT_EQ(movie.Load("bad.pak"), 1);
  movie.Play();
  // Runs one index past the last, so the end of playback is covered too. The delta at index 1 is
  // well formed but has no picture to build on, so it must not produce one.
  for (int k = 0; k <= 2; ++k) {
    clock.Set(DueAt(k));
    movie.Update();
    EXPECT_EQ(movie.CurrentFramePixmap(), nullptr);
    EXPECT_EQ(movie.CurrentFrame(), nullptr);
  }
  movie.Render();
  EXPECT_TRUE(driver->drawn.empty());
}

TEST_F(MovieTest, ArchivesThatCannotBeLoadedKeepTheMovieLoaded) {
  WriteArchive("good.pak", {{"header.dat", IntToBank(7)}, {"frames\\0.png", Png(*FramePicture(0))}});
  WriteArchive("headless.pak", {{"frames\\0.png", Png(*FramePicture(0))}});
  WriteArchive("shortheader.pak", {{"header.dat", {7, 0}}});
  std::string whole = Get("good.pak");
  Put("cut.pak", whole.substr(0, whole.size() - 30));
  Put("notapak.pak", "hello");

  TMovie movie;
  ASSERT_EQ(movie.Load("good.pak"), 1);
  // The failures run one after another on the same movie, so a load that replaced the archive or
  // the frame count before finding the fault would show at once.
  for (const char* file : {"missing.pak", "headless.pak", "shortheader.pak", "cut.pak", "notapak.pak"}) {
    EXPECT_EQ(movie.Load(file), 0) << file;
    EXPECT_FALSE(movie.LastError().empty()) << file;
    EXPECT_EQ(movie.MaxFrames(), 7) << file;
    EXPECT_EQ(movie.Archive().ContainsFile("frames\\0.png"), 1) << file;
  }
  // Movie archives stay out of the "pak::" lookups.
  for (const auto& pak : PakFileList()) EXPECT_NE(pak.get(), &movie.Archive());
}

TEST_F(MovieTest, Soundtrack) {
  auto ogg = fixtures::MakeOgg(fixtures::Sine(440, 22050, 0.2, 1), 1, 22050);
  WriteArchive("sound.pak", {{"header.dat", IntToBank(0)}, {"audio.ogg", ogg}});
  WriteArchive("badsound.pak", {{"header.dat", IntToBank(0)}, {"audio.ogg", {'O', 'g', 'g', 'S', 0, 0}}});
  WriteArchive("silent.pak", {{"header.dat", IntToBank(0)}});

  TMovie movie;
  ASSERT_EQ(movie.Load("sound.pak"), 1);
  ASSERT_TRUE(movie.Soundtrack());
  movie.Play();
  auto first = movie.SoundChannel();
  ASSERT_TRUE(first);
  movie.Stop();
  movie.Play();
  EXPECT_TRUE(movie.SoundChannel());

  // Unlike a bad header, a bad soundtrack leaves Load at 1 and is reported through LastError
  // alone. The sound of the movie loaded before must be gone as well.
  EXPECT_EQ(movie.Load("badsound.pak"), 1) << "the pictures still play";
  EXPECT_FALSE(movie.Soundtrack());
  EXPECT_NE(movie.LastError().find("Soundtrack"), std::string::npos);
  EXPECT_EQ(movie.Load("silent.pak"), 1);
  EXPECT_FALSE(movie.Soundtrack());
  movie.Play();
}

TEST_F(MovieTest, FailedSaveKeepsTheFramesForAnotherTry) {
  TFakeClock clock(0);
  TMovie movie;
  movie.Record();
  for (int k = 0; k < 4; ++k) {
    driver->screen = FramePicture(k);
    clock.Set(DueAt(k));
    movie.Update();
  }
  // A plain file in the place of the folder makes the path impossible to create, whatever rights
  // the test runs with.
  Put("blocked", "a file where a folder is needed");
  EXPECT_EQ(movie.Save("blocked/movie.pak"), 0);
  EXPECT_FALSE(movie.LastError().empty());
  // Nothing is recorded in between, so this succeeds only if the failed call kept the four frames.
  ASSERT_EQ(movie.Save("movie.pak"), 1) << movie.LastError();

  TMovie player;
  ASSERT_EQ(player.Load("movie.pak"), 1);
  EXPECT_EQ(player.MaxFrames(), 3);
  clock.Set(20000);
  player.Play();
  clock.Set(20000 + DueAt(3));
  player.Update();
  ASSERT_TRUE(player.CurrentFramePixmap());
  EXPECT_EQ(PixmapsEqual(*player.CurrentFramePixmap(), *FramePicture(3)), 1);
}

// A second recording in the same movie must not play frames of the first
// through its own gaps.
TEST_F(MovieTest, NewRecordingDropsEarlierFrames) {
  TFakeClock clock(0);
  TMovie movie;
  movie.Record();
  for (int k = 0; k < 6; ++k) {
    driver->screen = FramePicture(k);
    clock.Set(DueAt(k));
    movie.Update();
  }
  ASSERT_EQ(movie.Save("first.pak"), 1);

  clock.Set(100000);
  movie.Record();
  driver->screen = FramePicture(20);
  movie.Update();
  clock.Set(100000 + DueAt(4));  // indices 1 to 3 are never grabbed
  movie.Update();
  ASSERT_EQ(movie.Save("second.pak"), 1);

  auto names = Entries("second.pak");
  std::sort(names.begin(), names.end());
  // Indices 0 and 4 show the same picture, so 4 is dropped as a repeat and one frame remains.
  // Frames 1 to 3 of the first recording would turn up here if Record had kept them.
  EXPECT_EQ(names, (std::vector<std::string>{"frames\\0.png", "header.dat"}));
}

}  // namespace

namespace {

// The same round trip through the OpenGL driver: what is drawn on the
// screen is what the movie shows.
class MovieGLTest : public TempDirTest {
 protected:
  // When no window can be opened the test is skipped, but TearDown still runs, with g empty. The
  // swap interval of 0 keeps the test from waiting for the display's refresh.
  void SetUp() override {
    TempDirTest::SetUp();
    TWindowSettings ws;
    ws.Title = "Rotfall movie test";
    ws.Width = 160;
    ws.Height = 120;
    ws.SwapInterval = 0;
    ws.Hidden = true;
    std::string error;
    g = CreateGLGraphics(ws, error);
    if (!g) GTEST_SKIP() << "no display: " << error;
    SetGraphics(g);
  }
  void TearDown() override {
    SetGraphics(nullptr);
    g.reset();
    TempDirTest::TearDown();
  }
  // Blend mode, alpha and colours are set afresh because they persist between frames. The square,
  // its blue and the line change with k, so the 12 screens differ; blue ends at 11 * 20 = 220,
  // within a byte.
  void DrawScene(int k) {
    g->SetBlend(SOLIDBLEND);
    g->SetClsColor(20, 30, 40);
    g->Cls();
    g->SetAlpha(1);
    g->SetColor(200, 100, k * 20);
    g->DrawRect(float(k * 8), 20, 24, 24);
    g->SetColor(255, 255, 255);
    g->DrawLine(0, float(k), 159, float(119 - k));
    g->Flush();
  }
  GraphicsRef g;
};

TEST_F(MovieGLTest, DrawnScreensPlayBackIdentical) {
  TFakeClock clock(0);
  TMovie movie;
  movie.Record();
  for (int k = 0; k < 12; ++k) {
    DrawScene(k);
    clock.Set(DueAt(k));
    movie.Update();
  }
  std::vector<PixmapRef> grabbed;
  // Copied before Save, which empties the list of grabbed frames.
  for (const auto& f : movie.GrabbedFrames()) grabbed.push_back(f->Pixmap->Copy());
  ASSERT_EQ(grabbed.size(), 12u);
  ASSERT_EQ(grabbed[0]->Width(), 160);
  // The bytes 14, 1E and 28 are 20, 30 and 40. In scene 3 the square starts at column 24 and the
  // line leaves column 0 near row 3, so this pixel is bare background.
  EXPECT_EQ(grabbed[3]->ReadPixel(0, 100), 0xFF141E28u) << "the clear colour, opaque";
  ASSERT_EQ(movie.Save("gl.pak"), 1) << movie.LastError();

  TPakFile pak;
  ASSERT_EQ(pak.Load("gl.pak"), 1);
  int deltas = 0;
  for (auto& n : pak.ObjectEnumerator()) deltas += n.ends_with(".delta");
  pak.Dispose();
  // With no deltas in the file, the comparison below would test stored pictures only.
  EXPECT_GT(deltas, 0);

  TMovie player;
  ASSERT_EQ(player.Load("gl.pak"), 1);
  clock.Set(10000);
  player.Play();
  for (int k = 0; k < 12; ++k) {
    clock.Set(10000 + DueAt(k));
    player.Update();
    ASSERT_TRUE(player.CurrentFramePixmap());
    EXPECT_EQ(PixmapsEqual(*player.CurrentFramePixmap(), *grabbed[k]), 1) << "frame " << k;
  }
  // Drawn back over the whole screen at its own size, the last frame
  // reproduces the screen it was grabbed from.
  g->SetClsColor(0, 0, 0);
  // The window was last drawn with scene 11. Without this clear the comparison could pass even if
  // Render drew nothing.
  g->Cls();
  player.Render();
  g->Flush();
  auto screen = g->GrabPixmap(0, 0, 160, 120);
  int differing = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x)
      differing += (screen->ReadPixel(x, y) & 0xFFFFFF) != (grabbed[11]->ReadPixel(x, y) & 0xFFFFFF);
  // Colour alone is compared, since the masks drop alpha, and not one pixel may differ.
  EXPECT_EQ(differing, 0);
}

}  // namespace
