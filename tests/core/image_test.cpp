// Images, descriptions and animations on the null driver (the server's
// drawing), with a driver that records what is drawn.
#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "platform/Clock.h"
#include "core/Pak.h"
#include "platform/Window.h"

namespace {

// A sheet whose every pixel tells its frame: frame index in red (per
// 16 x 16 cell), and a transparent pixel at each cell's corner.
PixmapRef Sheet(int w, int h, int cell = 16) {
  // Makes the red byte rows times columns plus column: on a 64 x 32 sheet with 16-pixel cells,
  // pixel (20, 17) lies in row 1, column 1 and gives 1 * 4 + 1 = 5. The index has one byte, so a
  // sheet needs at most 256 cells for its frames to stay distinct.
  int columns = w / cell;
  return MediaTest::Picture(w, h, [=](int x, int y) -> uint32_t {
    if (x % cell == 0 && y % cell == 0) return 0;
    return 0xFF000000u | uint32_t((y / cell) * columns + x / cell) << 16 | 0x80;
  });
}

class ImageTest : public MediaTest {};

}  // namespace

TEST_F(ImageTest, ServerSheetGivesFramesWithMasksAndNoDevice) {
  // The null driver replaces the recording one, as on a server: the picture is still decoded and
  // its masks built, but no texture is made.
  SetGraphics(CreateNullGraphics());
  PutPNG("gfx/sheet.png", *Sheet(64, 32));
  ImageRef img = LoadAnimImage("pak::gfx\\sheet.png", 16, 16, 0, 0, -1);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->FrameCount, 8);
  EXPECT_EQ(ImageWidth(img.get()), 16);
  EXPECT_EQ(ImageHeight(img.get()), 16);
  EXPECT_EQ(img->FullWidth, 64);
  EXPECT_EQ(img->FullHeight, 32);
  ASSERT_EQ(img->_image->FrameCount(), 8);
  for (int f = 0; f < 8; ++f) {
    const TCollisionMask& m = img->_image->Mask(f);
    EXPECT_EQ(m.Width(), 16);
    EXPECT_FALSE(m.Solid(0, 0)) << "frame " << f;
    EXPECT_TRUE(m.Solid(1, 0));
    // 16 x 16 is 256 pixels, less the one transparent corner.
    EXPECT_EQ(m.CountSolid(), 255);
    // Frames run left to right, then top to bottom.
    EXPECT_EQ(img->_image->Lock(f)->ReadPixel(5, 5) >> 16 & 255, uint32_t(f));
    // Device frames of the null driver carry sizes only.
    auto* frame = dynamic_cast<TNullImageFrame*>(img->_image->Frame(f, CurrentGraphics()->Driver()));
    // Frames of another driver would give null from the cast, so this also proves which driver
    // made them.
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->name, 0);
    DrawImage(img.get(), 10, 10, f);
  }
  EXPECT_EQ(GLContextSeq(), 0) << "no GL context was made";
}

TEST_F(ImageTest, FrameCutting) {
  // A column takes the frame width plus its gap, and only whole columns count: 100 / 18 gives 5
  // and 34 / 18 gives 1. A frame larger than the picture leaves none, yet the image itself still
  // loads.
  struct Case {
    int w, h, fw, fh, hs, vs, frames, fullW;
  } cases[] = {
      {64, 32, 0, 0, 0, 0, 1, 64},     // frame size 0: the whole picture
      {100, 16, 16, 16, 2, 0, 5, 100},  // 100 div 18 columns, leftovers ignored
      {34, 16, 16, 16, 2, 0, 1, 34},    // the last column needs its gap too
      {64, 32, 16, 16, 0, 0, 8, 64},
      {10, 10, 16, 16, 0, 0, 0, 10},    // frame bigger than the picture
  };
  for (const Case& c : cases) {
    // Each case writes a different picture under the same name, so without this a cached picture
    // from an earlier case could be used.
    ClearImageCaches();
    PutPNG("p.png", *Sheet(c.w, c.h));
    ImageRef img = LoadAnimImage("pak::p.png", c.fw, c.fh, c.hs, c.vs, -1);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->FrameCount, c.frames) << c.w << "x" << c.h << " frame " << c.fw << " gap " << c.hs;
    EXPECT_EQ(img->FullWidth, c.fullW);
    if (c.fw == 0) {
      EXPECT_EQ(img->Width, c.w);
    }
    // The number of frames is one past the last valid index.
    DrawImage(img.get(), 0, 0, c.frames);  // out of range: nothing
  }
}

TEST_F(ImageTest, CachingSharesPicturesNotImages) {
  PutPNG("s.png", *Sheet(64, 32));
  ImageRef a = LoadAnimImage("pak::s.png", 16, 16, 0, 0, -1);
  ImageRef b = LoadAnimImage("pak::s.png", 16, 16, 0, 0, -1);
  ImageRef c = LoadAnimImage("pak::s.png", 32, 16, 0, 0, -1);
  ImageRef d = LoadAnimImage("pak::s.png", 16, 16, 0, 0, 3);
  ASSERT_TRUE(a && b && c && d);
  // Each load gives its own image object, so animation or other state set on one does not show on
  // the other; the decoded picture and its device frames are shared.
  EXPECT_NE(a, b);
  EXPECT_EQ(a->_sourceImage, b->_sourceImage);
  EXPECT_EQ(a->_image, b->_image);
  EXPECT_NE(a->_sourceImage, c->_sourceImage) << "another frame size loads the picture again";
  EXPECT_NE(a->_sourceImage, d->_sourceImage) << "other flags load the picture again";
  // The cache key is made of address, frame width and height, both gaps and the flags, so a change
  // in any of them makes a new entry.
  EXPECT_EQ(DriverImageCache().count("pak::s.png_16_16_0_0_-1"), 1u);
  EXPECT_EQ(c->FrameCount, 4);
}

TEST_F(ImageTest, MissingOrBrokenPicturesAreLoggedAndNull) {
  // Starts with a real PNG signature and then breaks off, so it gets past a look at the first
  // bytes and has to fail in decoding.
  Put("bad.png", "\x89PNG\r\n\x1a\nnot really");
  EXPECT_FALSE(LoadImage("pak::missing.png", -1));
  EXPECT_TRUE(Logged("Failed to load image \"pak::missing.png\"", 1));
  EXPECT_FALSE(LoadImage("pak::bad.png", -1));
  EXPECT_TRUE(Logged("Failed to load image \"pak::bad.png\"", 1));
  // Drawing a picture that failed to load must do nothing, so callers can pass the null on.
  DrawImage(nullptr, 0, 0, 0);
  DrawBorderImage(nullptr, 0, 0, 10, 10);
}

TEST_F(ImageTest, DescriptionWithSubImagesAnimationsAndLayers) {
  PutPNG("gfx/a.png", *Sheet(64, 16));  // 4 frames
  PutPNG("gfx/b.png", *Sheet(32, 32));  // 4 frames
  Put("gfx/z.ini",
      "; a zombie\r\n"
      "[Image]\r\nFrameWidth = 16\r\nFrameHeight=16\r\nDepthBias=3\r\n"
      "[SubImages]\r\nSubImage=pak::gfx\\a.png\r\nSubImage=pak::gfx\\b.png\r\n"
      "[MultiLayerFrames]\r\nFrame=-1,7\r\nFrame=4,2\r\nFrame=-4,2\r\nFrame=9,1\r\nFrame=1\r\n"
      "[Animations]\r\n"
      "Animation=walk, 0, 3, 100, 1\r\n"
      "Animation=late, 20, 21, 100, 1\r\n"     // start past the frames: dropped
      "Animation=short, 1, , 100, 1\r\n"       // four pieces: dropped
      "Animation=run, 4, 99, 50, 1\r\n"        // end clamped to the last frame
      "Animation=idle, 4, 5, 50, 2\r\n");      // same start as run: the later drives frame 4
  // The file is called z.ini; the address finds it whatever the case, and the image keeps the
  // address as it was given.
  ImageRef img = LoadImage("pak::gfx\\Z.INI", 12345);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->URL, "pak::gfx\\Z.INI");
  EXPECT_EQ(img->FrameCount, 8);
  EXPECT_EQ(img->DepthBias, 3);
  ASSERT_EQ(img->_subImages.size(), 2u);
  // Sub-images are laid end to end: frames 0 to 3 come from the first sheet and 4 to 7 from the
  // second. The offset is what is taken off to get the frame within its own sheet, so 5 - 4 = 1.
  EXPECT_EQ(img->_subImagesByFrame[5], img->_subImages[1]);
  EXPECT_EQ(img->_subImagesFrameOffset[5], 4);
  // Five lines less the two dropped ones.
  ASSERT_EQ(img->_animationList.size(), 3u);
  // Names are found without regard to case, and the end 99 became 7, the last of eight frames.
  EXPECT_EQ(img->FindAnimation("RUN")->EndFrame, 7);
  EXPECT_EQ(img->_animationFrames[4], img->FindAnimation("idle"));
  EXPECT_EQ(img->_animationFrames[0], img->FindAnimation("walk"));
  // A layer offset is stored at offset + 4, so -1 lands at 3. Offsets 4 and -4 would land at 8 and
  // 0, and both of those still hold -1, so these lines were turned down.
  EXPECT_EQ(img->_multiLayerFrameList[3], 7);
  EXPECT_EQ(img->_multiLayerFrameList[8], -1);
  EXPECT_EQ(img->_multiLayerFrameList[0], -1);
  EXPECT_EQ(img->UseMultiLayer, 1);
  EXPECT_TRUE(Logged(" - Image has multilayer frame (offset:-1 frame:7)", 3));

  // Frame 5 is frame 1 of the second sheet.
  TPlatformImage* p;
  int f;
  // Fills in the platform image and the frame within it, the pair a draw needs.
  ASSERT_TRUE(img->ResolveFrame(5, p, f));
  EXPECT_EQ(p, img->_subImages[1]->_image.get());
  EXPECT_EQ(f, 1);
  // A frame where an animation starts draws the animation's frame.
  img->FindAnimation("walk")->Frame = 2;
  ASSERT_TRUE(img->ResolveFrame(0, p, f));
  EXPECT_EQ(p, img->_subImages[0]->_image.get());
  EXPECT_EQ(f, 2);
  // With the animation list switched off, frame 0 is plain frame 0 again, whatever "walk" shows.
  img->_useAnimationList = 0;
  ASSERT_TRUE(img->ResolveFrame(0, p, f));
  EXPECT_EQ(f, 0);

  // A second load has its own animations over the same pictures.
  ImageRef again = LoadINIImage("pak::gfx\\Z.INI");
  // Sharing animations would make two users of one description step each other's frames. Only the
  // pictures are worth sharing.
  EXPECT_NE(again->FindAnimation("walk"), img->FindAnimation("walk"));
  EXPECT_EQ(again->_subImages[0]->_image, img->_subImages[0]->_image);
  EXPECT_EQ(ImageConfigCache().count("pak::gfx\\Z.INI"), 1u);

  // The full load: no animations, its own cache key.
  ImageRef full = TImage::LoadFromINI("pak::gfx\\Z.INI", 1);
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->_animationList.empty());
  EXPECT_EQ(ImageConfigCache().count("pak::gfx\\Z.INI_full"), 1u);
}

TEST_F(ImageTest, BrokenDescriptionsGiveNullOrBlank) {
  Put("nourl.ini", "[Image]\r\nFrameWidth=8\r\nFrameHeight=4\r\n");
  Put("badurl.ini", "[Image]\r\nURL=pak::none.png\r\n");
  // Names itself both as picture and as sub-image; loading has to end with null instead of going
  // round for ever.
  Put("self.ini", "[Image]\r\nURL=pak::self.ini\r\n[SubImages]\r\nSubImage=pak::self.ini\r\n");
  static const char garbage[] = "\0\1\2[[[==\xff\n=x\n[Image\nURL";
  // The text has a zero byte in it, so the length is given explicitly; the minus one leaves out
  // the closing zero.
  Put("garbage.ini", std::string(garbage, sizeof garbage - 1));
  EXPECT_FALSE(LoadINIImage("pak::missing.ini"));
  EXPECT_TRUE(LoggedContaining("Failed to load image description \"pak::missing.ini\"", 1));
  // A failed load leaves no cache entry, so a later load can try again.
  EXPECT_EQ(ImageConfigCache().count("pak::missing.ini"), 0u);
  EXPECT_FALSE(LoadINIImage("pak::badurl.ini"));
  EXPECT_FALSE(LoadINIImage("pak::self.ini"));
  // Without an address the description gives a blank frame of the stated size, which can be drawn.
  ImageRef blank = LoadINIImage("pak::nourl.ini");
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->FrameCount, 1);
  EXPECT_EQ(blank->URL, "pak::nourl.ini");
  DrawImage(blank.get(), 0, 0, 0);
  // Either null or a one-frame image will do; the point is that parsing survives such text.
  if (ImageRef g = LoadINIImage("pak::garbage.ini")) {
    EXPECT_EQ(g->FrameCount, 1);  // never a crash
  }
}

TEST_F(ImageTest, DescriptionsThatAskTooMuch) {
  // Two descriptions naming each other.
  Put("a.ini", "[SubImages]\r\nSubImage=pak::b.ini\r\n");
  Put("b.ini", "[Image]\r\nFrameWidth=4\r\nFrameHeight=4\r\n[SubImages]\r\nSubImage=pak::a.ini\r\n");
  // The result is left open on purpose of the check below: what counts is that the loop ends and
  // is logged.
  LoadINIImage("pak::a.ini");
  EXPECT_TRUE(LoggedContaining("descriptions nested too deeply", 1));
  // A blank frame larger than any picture may be.
  Put("huge.ini", "[Image]\r\nFrameWidth=16384\r\nFrameHeight=16384\r\n");
  // 16384 x 16384 is about 268 million pixels, or 1 GB at four bytes each, so the size must be
  // refused before memory is asked for.
  EXPECT_FALSE(LoadINIImage("pak::huge.ini"));
  EXPECT_TRUE(LoggedContaining("Failed to load image description \"pak::huge.ini\"", 1));
  // One-pixel frames of a large picture.
  PutPNG("big.png", *Picture(300, 300, [](int, int) { return 0xFF808080u; }));
  ImageRef many = LoadAnimImage("pak::big.png", 1, 1, 0, 0, -1);
  ASSERT_TRUE(many);
  // One-pixel frames would make 300 * 300 = 90000 of them. The image is returned with no frames
  // rather than as null.
  EXPECT_EQ(many->FrameCount, 0);
  EXPECT_TRUE(Logged("Too many frames in image \"pak::big.png\"", 1));
}

TEST_F(ImageTest, OutlineImage) {
  PutPNG("o.png", *Sheet(16, 16));
  ImageRef img = LoadImage("pak::o.png", -1);
  graphics->SetVirtualResolution(800, 600);
  DrawOutlineImage(img.get(), 50, 60);
  // 5 * 8 = 40 draws, each one pixel away from the given position, which is what the loop checks.
  ASSERT_EQ(driver->Draws.size(), 40u) << "five passes of the eight neighbours";
  for (auto& d : driver->Draws) {
    EXPECT_LE(std::abs(d.X - 50), 1);
    EXPECT_LE(std::abs(d.Y - 60), 1);
    EXPECT_FALSE(d.X == 50 && d.Y == 60) << "the image itself is not drawn";
  }
}

TEST_F(ImageTest, FrameByPosition) {
  PutPNG("s.png", *Sheet(100, 40));
  ImageRef img = LoadAnimImage("pak::s.png", 16, 16, 2, 2, -1);
  // 100 / 18 gives 5 columns and 40 / 18 gives 2 rows, with the gaps of 2 counted in.
  ASSERT_EQ(img->FrameCount, 10);  // 5 x 2
  EXPECT_EQ(img->GetFrameByPosition(0, 0), 0);
  EXPECT_EQ(img->GetFrameByPosition(17, 0), -1);  // in the gap
  // 18 is the first pixel of the second column and of the second row, so the frame is 1 * 5 + 1 =
  // 6.
  EXPECT_EQ(img->GetFrameByPosition(18, 18), 6);
  // Five columns end at x = 90 and two rows at y = 36, so this point is in the leftover strip.
  EXPECT_EQ(img->GetFrameByPosition(99, 39), -1);
}

TEST_F(ImageTest, NineSliceBox) {
  PutPNG("box.png", *Sheet(24, 24, 8));
  ImageRef img = LoadAnimImage("pak::box.png", 8, 8, 0, 0, -1);
  ASSERT_EQ(img->FrameCount, 9);
  graphics->SetVirtualResolution(800, 600);
  DrawBorderImage(img.get(), 10, 20, 50, 30);
  ASSERT_EQ(driver->Draws.size(), 9u);
  // The corners keep their 8 x 8 size and the rest stretches: the middle is 50 - 16 = 34 wide and
  // 30 - 16 = 14 high. The right column starts at 10 + 50 - 8 = 52, the bottom row at 20 + 30 - 8
  // = 42.
  struct Box {
    float x, y, w, h;
  } want[] = {{10, 20, 8, 8},  {18, 20, 34, 8},  {52, 20, 8, 8},  {10, 28, 8, 14}, {18, 28, 34, 14},
              {52, 28, 8, 14}, {10, 42, 8, 8},  {18, 42, 34, 8},  {52, 42, 8, 8}};
  for (int i = 0; i < 9; ++i) {
    const auto& d = driver->Draws[size_t(i)];
    EXPECT_EQ(d.Frame, img->_image->Frame(i, *driver)) << "part " << i;
    EXPECT_FLOAT_EQ(d.X, want[i].x) << "part " << i;
    EXPECT_FLOAT_EQ(d.Y, want[i].y) << "part " << i;
    EXPECT_FLOAT_EQ(d.W, want[i].w) << "part " << i;
    EXPECT_FLOAT_EQ(d.H, want[i].h) << "part " << i;
  }
}

TEST_F(ImageTest, TileCoversTheViewport) {
  PutPNG("t.png", *Sheet(16, 16));
  ImageRef img = LoadImage("pak::t.png", -1);
  graphics->SetVirtualResolution(800, 600);
  SetViewport(0, 0, 64, 32);
  img->Tile(5, 3, 0);
  // Starts inside out, so the first copy sets all four edges of the covered area.
  float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
  for (auto& d : driver->Draws) {
    minX = std::min(minX, d.X), minY = std::min(minY, d.Y);
    maxX = std::max(maxX, d.X + d.W), maxY = std::max(maxY, d.Y + d.H);
    // Every copy sits on the grid through (5, 3).
    EXPECT_EQ(int(d.X - 5) % 16, 0);
    // The remainder is 0 for any multiple of 16, negative ones included, so copies left of or
    // above the start pass too.
    EXPECT_EQ(int(d.Y - 3) % 16, 0);
  }
  // The copies must begin at or before the viewport's corner, so with a start at (5, 3) one row
  // and one column have to lie partly outside.
  EXPECT_LE(minX, 0);
  EXPECT_LE(minY, 0);
  EXPECT_GE(maxX, 64);
  EXPECT_GE(maxY, 32);
}

TEST_F(ImageTest, DrawPartClipsToTheWindow) {
  PutPNG("p.png", *Sheet(32, 32));
  ImageRef img = LoadImage("pak::p.png", -1);
  WindowWidth = 800, WindowHeight = 600;
  EmulateResolution(320, 240, 0);
  SetViewport(0, 0, 320, 240);
  // Clears the viewport calls made while setting up, so the first one recorded belongs to
  // DrawPart.
  driver->Calls.clear();
  img->DrawPart(100, 50, 8, 4, 10, 20, 0);
  ASSERT_EQ(driver->Draws.size(), 1u);
  // The whole image is moved back by the part's offset, 100 - 8 = 92 and 50 - 4 = 46, so that the
  // wanted part lies under the clip.
  EXPECT_FLOAT_EQ(driver->Draws[0].X, 92);
  EXPECT_FLOAT_EQ(driver->Draws[0].Y, 46);
  ASSERT_GE(driver->Calls.size(), 2u);
  // The clip is the part's place and size in window pixels: 100, 50, 10 and 20 times 2.5.
  // Afterwards the old viewport must come back, or later drawing would stay clipped.
  EXPECT_EQ(driver->Calls[0], "viewport 250 125 25 50");
  EXPECT_EQ(driver->Calls.back(), "viewport 0 0 800 600");
}

// ---- Animation frame selection ----

namespace {

struct AnimCase {
  const char* what;
  int start, end, mode;
  std::vector<int> frames;  // Frame after Restart, then after each due step
  int finishedAtEnd;
};

}  // namespace

TEST(AnimationTest, FrameSelectionByMode) {
  // The modes combine as bits: 1 loops, 2 runs once, 4 goes back and forth and 8 runs from the
  // end. So 6 is once there and back, ending on the start frame, and 10 is once in reverse.
  const AnimCase cases[] = {
      {"loop", 2, 4, 1, {2, 3, 4, 2, 3, 4, 2}, 0},
      {"once", 2, 4, 2, {2, 3, 4, 4, 4, 4, 4}, 1},
      {"ping-pong", 2, 4, 4, {2, 3, 4, 3, 2, 3, 4}, 0},
      {"ping-pong once", 2, 4, 6, {2, 3, 4, 3, 2, 2, 2}, 1},
      {"loop reversed", 2, 4, 9, {4, 3, 2, 4, 3, 2, 4}, 0},
      {"once reversed", 2, 4, 10, {4, 3, 2, 2, 2, 2, 2}, 1},
      {"no mode", 2, 4, 0, {2, 2, 2, 2, 2, 2, 2}, 0},
      {"one frame loop", 3, 3, 1, {3, 3, 3, 3, 3, 3, 3}, 0},
  };
  for (const AnimCase& c : cases) {
    // A new clock for each case, so every animation starts at 1000.
    TFakeClock clock(1000);
    AnimationRef a = TAnimation::Create(c.what, c.start, c.end, 100, c.mode);
    std::vector<int> got{a->Frame};
    for (size_t i = 1; i < c.frames.size(); ++i) {
      clock.Advance(100);
      // The next step is timed from the moment of the update, not from the old limit: the first
      // comes at 1101, so at 1201 the second is still not due, while 1202 is past it.
      EXPECT_EQ(a->Update(), 0) << c.what << ": not due until strictly past the timer";
      clock.Advance(1);
      // A due update answers 1 even when the frame stays, as with no mode or after a single run
      // has ended.
      EXPECT_EQ(a->Update(), 1) << c.what;
      got.push_back(a->Frame);
    }
    EXPECT_EQ(got, c.frames) << c.what;
    EXPECT_EQ(a->Finished, c.finishedAtEnd) << c.what;
  }
}

TEST(AnimationTest, CloneAndRestart) {
  TFakeClock clock(500);
  AnimationRef a = TAnimation::Create("walk", 0, 3, 10, 4);
  clock.Advance(11);
  a->Update();
  clock.Advance(11);
  a->Update();
  // Taken after two steps, so the clone must copy the running state, frame 2 and its timer, not
  // only the settings.
  AnimationRef b = a->Clone();
  EXPECT_NE(a, b);
  EXPECT_EQ(b->Name, "walk");
  EXPECT_EQ(b->Frame, a->Frame);
  EXPECT_EQ(b->_timer, a->_timer);
  a->Restart();
  EXPECT_EQ(a->Frame, 0);
  // Restarting also sets the timer anew from the present time, so the first frame is shown for its
  // full 10 milliseconds.
  EXPECT_EQ(a->_timer, MilliSecs() + 10);
  EXPECT_EQ(b->Frame, 2) << "a clone animates on its own";
}

// ---- Image fields of INI records ----

namespace {

// A small record with image members, to show that the INI reader turns an address into a loaded
// image by itself.
class TLookRecord : public TINIFile {
  RF_CLASS(TLookRecord, TINIFile)
 public:
  std::shared_ptr<TImage> Icon;
  std::shared_ptr<TImage> Body;
};

}  // namespace

RF_REGISTER(TLookRecord) {
  // The name joins section and key, so this member is filled from "Icon" under [Look].
  t.Field("Icon", &TLookRecord::Icon).Meta("name", "Look:Icon");
  t.Field("Body", &TLookRecord::Body).Meta("name", "Look:Body");
}

TEST_F(ImageTest, ImageFieldsOfRecordsLoadPicturesAndDescriptions) {
  PutPNG("gfx/icon.png", *Sheet(64, 32));
  Put("gfx/body.ini", "[Image]\r\nURL=pak::gfx\\icon.png\r\nFrameWidth=16\r\nFrameHeight=16\r\n");
  TLookRecord look;
  look.ParseText("[Look]\r\nIcon=pak::gfx\\icon.png\r\nBody=pak::gfx\\body.ini\r\n");
  ASSERT_TRUE(look.Icon);
  EXPECT_EQ(look.Icon->FrameCount, 1);
  EXPECT_EQ(look.Icon->Width, 64);
  ASSERT_TRUE(look.Body);
  // The plain picture is one frame of 64 x 32, while the description cuts the same picture into 4
  // x 2 frames.
  EXPECT_EQ(look.Body->FrameCount, 8);
}

// ---- Content inside a real archive ----

TEST_F(ImageTest, DescriptionsPicturesAndCaptionsFromAnArchive) {
  RegisterPakScheme();
  SetPakDeveloperMode(0);
  auto bank = [](const std::string& s) { return std::make_shared<TBank>(s.data(), s.size()); };
  auto png = [](const TPixmap& p) {
    std::vector<uint8_t> bytes;
    std::string error;
    SavePNG(p, bytes, error);
    return std::make_shared<TBank>(std::move(bytes));
  };
  // None of these files is put into the folder itself, so what loads below can only come from the
  // archive.
  PakRef pak = CreatePakFile();
  pak->AddFile("Bin/Gfx/Sheet.png", png(*Sheet(64, 32)));
  pak->AddFile("Bin/Gfx/Hero.ini", bank("[Image]\r\nURL=pak::Bin\\Gfx\\Sheet.png\r\nFrameWidth=16\r\nFrameHeight=16\r\n"
                                        "[Animations]\r\nAnimation=walk,0,7,100,1\r\n"));
  pak->AddFile("Bin/Config/Localization/English/English.ini", bank("[tag:hello]\r\nHello"));
  pak->Compressed = 1;
  std::filesystem::create_directories(root + "/data");
  ASSERT_EQ(pak->Save("data/game.dat"), 1);
  // Lets go of the archive in memory, so the next line works from the one saved to disk.
  pak->Dispose();
  PakRef mounted = LoadPakFile("data/game.dat");
  ASSERT_EQ(mounted->FileCount(), 3);

  // The entry was added with slashes and other capitals, so lookup has to ignore both differences.
  // The description then reaches its sheet through a second address in the same archive.
  ImageRef hero = LoadImage("pak::bin\\gfx\\HERO.INI", -1);
  ASSERT_TRUE(hero);
  EXPECT_EQ(hero->FrameCount, 8);
  EXPECT_TRUE(hero->FindAnimation("walk"));
  EXPECT_EQ(TLocalization::Load("English"), 1);
  EXPECT_EQ(TLocalization::GetText("hello"), "Hello");
}
