// Drawing through OpenGL into a real 800 x 600 window (Xvfb and Mesa in the
// test run), checked by reading the frame back.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>

#include "platform/GLShader.h"
#include "platform/Graphics.h"

namespace {

struct TRgb {
  int r, g, b;
};

// Lets the failure message in ExpectAt print colours as numbers.
std::ostream& operator<<(std::ostream& os, const TRgb& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Opens a new 800 x 600 window for each test and maps a 320 x 240 virtual resolution onto it, so
// one logical unit is 2.5 window pixels. Draw calls take logical units, while At and ExpectAt take
// window pixels; most expected positions below are logical values times 2.5. Without a display the
// skip in SetUp keeps the test body from running with a null g.
class GLDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    TWindowSettings ws;
    ws.Title = "Rotfall graphics test";
    ws.Width = 800;
    ws.Height = 600;
    ws.SwapInterval = 0;
    std::string error;
    g = CreateGLGraphics(ws, error);
    if (!g) GTEST_SKIP() << "no display: " << error;
    g->SetVirtualResolution(320, 240);
  }

  // Colour of one window pixel of the frame drawn so far.
  TRgb At(int x, int y) {
    // ReadPixel returns alpha, red, green and blue from the top byte down, so 0xFF0A141E unpacks
    // to (10, 20, 30). Alpha is dropped here.
    uint32_t c = g->GrabPixmap(x, y, 1, 1)->ReadPixel(0, 0);
    return {int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)};
  }

  // The tolerance applies to each channel separately and absorbs rounding in the blending; tests
  // with several rounding steps or gradients pass a wider one.
  void ExpectAt(int x, int y, TRgb want, int tolerance = 2) {
    TRgb got = At(x, y);
    EXPECT_TRUE(std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
                std::abs(got.b - want.b) <= tolerance)
        << "pixel (" << x << ", " << y << ") is " << got << ", wanted " << want;
  }

  // Cls fills the current viewport, not necessarily the whole window, and changes the clear colour
  // for later calls too.
  void Background(int r, int gr, int b) {
    g->SetClsColor(r, gr, b);
    g->Cls();
  }

  GraphicsRef g;
};

}  // namespace

TEST_F(GLDrawing, VirtualResolutionMapsOntoTheWindow) {
  EXPECT_EQ(g->Width(), 800);
  EXPECT_EQ(g->Height(), 600);
  Background(10, 20, 30);
  g->SetBlend(SOLIDBLEND);
  g->SetColor(255, 0, 0);
  g->DrawRect(10, 10, 20, 20);  // window pixels 25..75
  g->SetColor(0, 0, 255);
  // Logical 300..320 by 220..240 becomes 750..800 by 550..600, so pixel 799, 599 is the last one
  // inside and 749, 549 the first one diagonally outside.
  g->DrawRect(300, 220, 20, 20);  // bottom-right corner of the window
  ExpectAt(26, 26, {255, 0, 0});
  ExpectAt(73, 73, {255, 0, 0});
  ExpectAt(23, 50, {10, 20, 30});
  ExpectAt(77, 50, {10, 20, 30});
  ExpectAt(799, 599, {0, 0, 255});
  ExpectAt(749, 549, {10, 20, 30});
  // Window pixels again.
  g->SetVirtualResolution(0, 0);
  // With 0, 0 as virtual resolution one unit is one pixel, so this rectangle covers 400..401 in x
  // and leaves 403 alone.
  g->SetColor(0, 255, 0);
  g->DrawRect(400, 300, 2, 2);
  ExpectAt(401, 301, {0, 255, 0});
  ExpectAt(403, 301, {10, 20, 30});
}

TEST_F(GLDrawing, BlendModes) {
  // Each result is over a background of 100, 100, 100 with colour 200, 50, 0. Alpha at 0.5 gives
  // 200 * 0.5 + 100 * 0.5 = 150 in red; light keeps the whole background, 200 * 0.5 + 100 = 200;
  // shade gives 100 * 200 / 255 = 78. Mask either writes the full colour or nothing, depending on
  // alpha.
  struct Case {
    const char* name;
    int mode;
    float alpha;
    TRgb want;
  } cases[] = {
      {"solid ignores alpha", SOLIDBLEND, 0.5f, {200, 50, 0}},
      {"alpha mixes", ALPHABLEND, 0.5f, {150, 75, 50}},
      {"light adds", LIGHTBLEND, 0.5f, {200, 125, 100}},
      {"shade multiplies", SHADEBLEND, 1.0f, {78, 20, 0}},
      {"mask draws at half alpha", MASKBLEND, 0.5f, {200, 50, 0}},
      {"mask drops below half alpha", MASKBLEND, 0.4f, {100, 100, 100}},
  };
  for (auto& c : cases) {
    g->SetBlend(SOLIDBLEND);
    Background(100, 100, 100);
    g->SetBlend(c.mode);
    g->SetAlpha(c.alpha);
    g->SetColor(200, 50, 0);
    g->DrawRect(0, 0, 100, 100);
    SCOPED_TRACE(c.name);
    ExpectAt(100, 100, c.want);
  }
}

TEST_F(GLDrawing, RawBlendFactorsAndBackToAModeSetBefore) {
  Background(100, 100, 100);
  g->SetBlend(ALPHABLEND);
  // Destination times source colour plus destination times (1 - source alpha).
  g->SetBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
  g->SetAlpha(0.5f);
  g->SetColor(255, 128, 0);
  g->DrawRect(0, 0, 50, 50);
  // Red is 100 * 255/255 + 100 * 0.5 = 150, green 100 * 128/255 + 50 = 100, blue 0 + 50 = 50.
  ExpectAt(60, 60, {150, 100, 50}, 3);
  // The same mode as before the raw factors must still take effect.
  g->SetBlend(ALPHABLEND);
  // SetBlend must not skip its work because the mode equals the last one it was given:
  // SetBlendFunc has changed the factors since. This rectangle covers window x 250..375, clear of
  // the first, so ordinary mixing gives 255 * 0.5 + 100 * 0.5 = 178 in red.
  g->DrawRect(100, 0, 50, 50);
  ExpectAt(300, 60, {178, 114, 50}, 3);
}

TEST_F(GLDrawing, ImagesWithScaleRotationHandleAndColour) {
  // 2 x 2: red, green / blue, white.
  TPixmap p(2, 2);
  p.WritePixel(0, 0, 0xFFFF0000);
  p.WritePixel(1, 0, 0xFF00FF00);
  p.WritePixel(0, 1, 0xFF0000FF);
  p.WritePixel(1, 1, 0xFFFFFFFF);
  auto img = TPlatformImage::FromPixmap(p, 0);
  Background(0, 0, 0);
  g->SetBlend(ALPHABLEND);
  g->SetScale(10, 10);  // each source pixel 10 logical, 25 window pixels
  // Position 20, 20 is window pixel 50, 50, so the image's columns and rows split at 75 and end at
  // 100; pixel 105 is background.
  g->DrawImage(*img, 20, 20);
  ExpectAt(60, 60, {255, 0, 0});
  ExpectAt(85, 60, {0, 255, 0});
  ExpectAt(60, 85, {0, 0, 255});
  ExpectAt(85, 85, {255, 255, 255});
  ExpectAt(105, 60, {0, 0, 0});

  // Mid handle and a quarter turn: red lands top-right of the centre.
  Background(0, 0, 0);
  img->MidHandle();
  g->SetRotation(90);
  // The handle now sits on the drawing position, window pixel 400, 300, and the four samples lie
  // 10 pixels off it in each quadrant. Red moving from top-left to top-right shows that positive
  // angles turn clockwise on the screen.
  g->DrawImage(*img, 160, 120);
  ExpectAt(410, 290, {255, 0, 0});   // right of and above the centre
  ExpectAt(390, 290, {0, 0, 255});   // left, above
  ExpectAt(410, 310, {0, 255, 0});   // right, below
  ExpectAt(390, 310, {255, 255, 255});

  // The drawing colour tints, the origin moves everything.
  Background(0, 0, 0);
  g->SetRotation(0);
  g->SetScale(1, 1);
  g->SetOrigin(100, 0);
  g->SetColor(255, 0, 0);
  // The handle scales with the rectangle: logical (90, -10) to (130, 30).
  g->DrawImageRect(*img, 10, 10, 40, 40);
  // The two source pixels stretch to 40 units, so the handle of 1 becomes 20 and the left edge is
  // 100 + 10 - 20 = 90. In window pixels the image spans x 225..325 and y -25..75, with the
  // colours meeting at 275 and 25.
  ExpectAt(250, 12, {255, 0, 0});  // red stays red
  ExpectAt(300, 50, {255, 0, 0});  // white tinted red
  ExpectAt(250, 50, {0, 0, 0});    // blue tinted red is black
  ExpectAt(300, 12, {0, 0, 0});    // so is green
  ExpectAt(200, 12, {0, 0, 0});
}

TEST_F(GLDrawing, MaskedImagesAndFiltering) {
  TPixmap p(2, 1);
  p.WritePixel(0, 0, 0xFFFF00FF);
  p.WritePixel(1, 0, 0xFFFFFFFF);
  // The mask colour is matched without alpha: pixel 0xFFFF00FF counts as 0xFF00FF and becomes
  // transparent, which MASKBLEND then drops. The plain image holds the same pixels and shows that
  // the blend mode alone removes nothing.
  auto masked = TPlatformImage::FromPixmap(p, MASKEDIMAGE, 0xFF00FF);
  auto plain = TPlatformImage::FromPixmap(p, 0);
  Background(0, 0, 64);
  g->SetBlend(MASKBLEND);
  g->DrawImageRect(*masked, 0, 0, 80, 40);
  g->DrawImageRect(*plain, 0, 40, 80, 40);
  ExpectAt(50, 50, {0, 0, 64});       // magenta gone
  ExpectAt(150, 50, {255, 255, 255});
  ExpectAt(50, 150, {255, 0, 255});   // kept where not masked

  // Black | white stretched wide: hard edge without filtering, a ramp with it.
  TPixmap bw(2, 1);
  bw.WritePixel(0, 0, 0xFF000000);
  bw.WritePixel(1, 0, 0xFFFFFFFF);
  auto sharp = TPlatformImage::FromPixmap(bw, 0);
  auto smooth = TPlatformImage::FromPixmap(bw, FILTEREDIMAGE);
  g->SetBlend(SOLIDBLEND);
  g->DrawImageRect(*sharp, 0, 100, 320, 20);
  g->DrawImageRect(*smooth, 0, 140, 320, 20);
  ExpectAt(390, 270, {0, 0, 0});
  ExpectAt(410, 270, {255, 255, 255});
  // Stretched over 800 pixels, the two texel centres lie at x 200 and 600. The ramp runs between
  // them, so 400 is about half grey and 300 about a quarter; the ranges leave room for differences
  // in filtering precision.
  TRgb mid = At(400, 370);
  EXPECT_GT(mid.r, 100);
  EXPECT_LT(mid.r, 155);
  TRgb quarter = At(300, 370);
  EXPECT_GT(quarter.r, 10);
  EXPECT_LT(quarter.r, mid.r);
}

TEST_F(GLDrawing, ViewportClipsDrawingAndCls) {
  Background(0, 0, 0);
  // The viewport covers x 100..300 and y 50..150. It clips but does not move the coordinates: the
  // red rectangle still starts at the window's corner, so what shows of it is x 100..250 and y
  // 50..100.
  g->SetViewport(100, 50, 200, 100);  // window pixels
  Background(0, 128, 0);
  g->SetColor(255, 0, 0);
  g->SetBlend(SOLIDBLEND);
  g->DrawRect(0, 0, 100, 40);  // up to window (250, 100)
  ExpectAt(99, 60, {0, 0, 0});
  ExpectAt(101, 51, {255, 0, 0});
  ExpectAt(260, 60, {0, 128, 0});
  ExpectAt(260, 149, {0, 128, 0});
  ExpectAt(260, 151, {0, 0, 0});
  int x, y, w, h;
  g->GetViewport(x, y, w, h);
  EXPECT_EQ(w, 200);
}

TEST_F(GLDrawing, OvalsLinesPolygonsAndGradients) {
  Background(0, 0, 0);
  g->SetBlend(SOLIDBLEND);
  g->SetColor(255, 255, 0);
  g->DrawOval(100, 100, 40, 20);  // centre (120, 110)
  ExpectAt(300, 275, {255, 255, 0});
  // The box starts at window pixel 250, 250, so this point is inside the bounding box but outside
  // the curve; a plain rectangle would fail here.
  ExpectAt(255, 255, {0, 0, 0});  // the box's corner lies outside the ellipse
  g->SetColor(0, 255, 255);
  g->SetVirtualResolution(0, 0);
  g->DrawLine(10, 500, 200, 500);
  ExpectAt(100, 500, {0, 255, 255});
  ExpectAt(100, 502, {0, 0, 0});
  // The slanted side runs along x + y = 1100. Point 610, 410 sums to 1020 and is inside; 690, 490
  // sums to 1180 and is outside, though within the bounding box.
  const float tri[] = {600, 400, 700, 400, 600, 500};
  g->DrawPoly(tri);
  ExpectAt(610, 410, {0, 255, 255});
  ExpectAt(690, 490, {0, 0, 0});
  // The first two colours belong to the top corners and the last two to the bottom ones. Samples
  // near an edge already hold a percent or two of the other colour, hence the tolerance of 6.
  g->DrawRectColors(0, 0, 100, 100, 0xFFFF0000, 0xFFFF0000, 0xFF0000FF, 0xFF0000FF);
  ExpectAt(50, 1, {255, 0, 0}, 6);
  ExpectAt(50, 98, {0, 0, 255}, 6);
}

TEST_F(GLDrawing, PixmapsDrawUnscaledAtTheOrigin) {
  TPixmap p(4, 4);
  p.ClearPixels(0xFF123456);
  Background(0, 0, 0);
  g->SetBlend(SOLIDBLEND);
  // Scale and rotation are set to show that DrawPixmap ignores them, while the origin and virtual
  // resolution still count. With the scale alone applied, the pixmap would reach window x 100 and
  // cover the sample at 62.
  g->SetScale(5, 5);
  g->SetRotation(45);
  g->SetOrigin(10, 0);
  g->DrawPixmap(p, 10, 10);  // logical (20, 10) to (24, 14): window 50..60, 25..35
  ExpectAt(55, 30, {0x12, 0x34, 0x56});
  ExpectAt(62, 30, {0, 0, 0});
  ExpectAt(55, 37, {0, 0, 0});
}

TEST_F(GLDrawing, GrabOverTheEdgeIsTransparentOutside) {
  Background(50, 60, 70);
  // Only the first 10 columns and rows of the grab lie inside the window. The result keeps the
  // requested size; pixels outside it are 0 including alpha, and those inside come back opaque,
  // with 50, 60, 70 as 0x32, 0x3C, 0x46.
  auto p = g->GrabPixmap(790, 590, 20, 20);
  ASSERT_EQ(p->Width(), 20);
  EXPECT_EQ(p->ReadPixel(5, 5), 0xFF323C46u);
  EXPECT_EQ(p->ReadPixel(15, 5), 0u);
  EXPECT_EQ(p->ReadPixel(5, 15), 0u);
}

TEST_F(GLDrawing, TilingCoversTheViewport) {
  TPixmap p(2, 2);
  p.ClearPixels(0xFF00FF00);
  p.WritePixel(0, 0, 0xFFFF0000);
  auto img = TPlatformImage::FromPixmap(p, 0);
  Background(0, 0, 0);
  g->SetVirtualResolution(0, 0);
  g->SetBlend(SOLIDBLEND);
  // The position only sets the phase of the pattern, and tiles extend both ways from it. Red falls
  // on odd coordinates, so 0, 0 shows the green last pixel of a tile that starts at -1, -1, and
  // 799, 599 is red again.
  g->TileImage(*img, 1, 1);
  ExpectAt(1, 1, {255, 0, 0});
  ExpectAt(0, 0, {0, 255, 0});
  ExpectAt(799, 599, {255, 0, 0});
  ExpectAt(798, 598, {0, 255, 0});
}

TEST_F(GLDrawing, HardwareStringsAndExtensions) {
  TWindow* w = g->Window();
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->GLVendor().empty());
  EXPECT_FALSE(w->GLRenderer().empty());
  std::string version = w->GLVersion();
  ASSERT_FALSE(version.empty());
  EXPECT_GE(version[0], '2');
  EXPECT_TRUE(w->HasExtension("GL_ARB_texture_rectangle"));
  // HasExtension must compare whole names. A substring search in the extension list would answer
  // true both here and for the empty name below.
  EXPECT_FALSE(w->HasExtension("GL_ARB_texture"));  // a prefix of real names
  EXPECT_FALSE(w->HasExtension(""));
  EXPECT_GE(w->GLInteger(GL_MAX_TEXTURE_SIZE), 1024);
  EXPECT_EQ(g->Driver().ToString(), "OpenGL");
}

TEST_F(GLDrawing, EventsArriveMapped) {
  TWindow* w = g->Window();
  // Opening the window can queue events of its own. They are taken out first, because the checks
  // below go by exact count and index.
  std::vector<TWindowEvent> drain;
  w->PollEvents(drain);

  // SDL_PushEvent copies the event, so one variable serves for all of them. It is cleared between
  // uses because SDL_Event is a union, and bytes left from one kind would show up as fields of the
  // next.
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = SDL_SCANCODE_W;
  e.key.repeat = 1;
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_TEXTINPUT;
  std::strcpy(e.text.text, "\xc3\xa9");
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = 400;
  e.motion.y = 300;
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = -2;
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_JOYHATMOTION;
  e.jhat.which = 3;
  e.jhat.hat = 0;
  e.jhat.value = SDL_HAT_UP | SDL_HAT_LEFT;
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_RIGHT;
  e.button.x = 12;
  e.button.y = 34;
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_JOYAXISMOTION;
  e.jaxis.which = 3;
  e.jaxis.axis = 1;
  e.jaxis.value = -32768;
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_JOYBUTTONUP;
  e.jbutton.which = 3;
  e.jbutton.button = 7;
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);

  std::vector<TWindowEvent> events;
  w->PollEvents(events);
  // ASSERT instead of EXPECT, since the lines below index up to 8 and would read past the end of a
  // shorter vector.
  ASSERT_EQ(events.size(), 9u);
  EXPECT_EQ(events[0].Kind, TWindowEventKind::KeyDown);
  EXPECT_EQ(events[0].Key, SDL_SCANCODE_W);
  EXPECT_EQ(events[0].Repeat, 1);
  EXPECT_EQ(events[1].Kind, TWindowEventKind::TextInput);
  EXPECT_EQ(events[1].Text, "\xc3\xa9");
  EXPECT_EQ(events[2].Kind, TWindowEventKind::MouseMove);
  EXPECT_EQ(events[2].X, 400);
  EXPECT_EQ(events[2].Y, 300);
  EXPECT_EQ(events[3].Kind, TWindowEventKind::MouseWheel);
  EXPECT_EQ(events[3].Y, -2);
  EXPECT_EQ(events[4].Kind, TWindowEventKind::JoyHat);
  EXPECT_EQ(events[4].Joystick, 3);
  EXPECT_EQ(events[4].Value, SDL_HAT_UP | SDL_HAT_LEFT);
  EXPECT_EQ(events[5].Kind, TWindowEventKind::MouseDown);
  EXPECT_EQ(events[5].Button, SDL_BUTTON_RIGHT);
  // The button press at 12, 34 came after the motion to 400, 300, so the window must take its
  // mouse position from button events as well.
  EXPECT_EQ(w->MouseX(), 12);  // the last position seen
  EXPECT_EQ(w->MouseY(), 34);
  EXPECT_EQ(events[6].Kind, TWindowEventKind::JoyAxis);
  EXPECT_EQ(events[6].Axis, 1);
  EXPECT_EQ(events[6].Value, -32768);
  EXPECT_EQ(events[7].Kind, TWindowEventKind::JoyButtonUp);
  EXPECT_EQ(events[7].Button, 7);
  EXPECT_EQ(events[8].Kind, TWindowEventKind::Close);
}

TEST_F(GLDrawing, ImagesOutliveTheirContext) {
  TPixmap p(1, 1);
  p.WritePixel(0, 0, 0xFF00FF00);
  auto img = TPlatformImage::FromPixmap(p, 0);
  g->DrawImage(*img, 0, 0);
  g->Flush();
  // Graphics reopened (the options screen does this): the old textures are
  // gone with the old context and the image makes new ones.
  g.reset();
  TWindowSettings ws;
  ws.Width = 800;
  ws.Height = 600;
  ws.SwapInterval = 0;
  std::string error;
  // The right side runs before g is assigned, so without the reset above the first window would
  // still be open and this call would fail, as OnlyOneWindowAtATime shows.
  g = CreateGLGraphics(ws, error);
  ASSERT_TRUE(g) << error;
  Background(0, 0, 0);
  g->SetScale(10, 10);
  g->DrawImage(*img, 0, 0);
  ExpectAt(5, 5, {0, 255, 0});
}

TEST_F(GLDrawing, OnlyOneWindowAtATime) {
  std::string error;
  // The fixture's g holds the first window open during this call. The second one must return null
  // and fill in error.
  EXPECT_FALSE(CreateGLGraphics(TWindowSettings{}, error));
  EXPECT_FALSE(error.empty());
}

// --- shaders and render targets ---------------------------------------------

namespace {

// Applies the fixed-function matrices and hands on texture coordinate and colour, so geometry
// drawn with a program lands where it would without one.
const char* PassVertex = R"(#version 120
void main() {
  gl_Position = ftransform();
  gl_TexCoord[0] = gl_MultiTexCoord0;
  gl_FrontColor = gl_Color;
}
)";

// sampler2DRect takes coordinates in texels, not 0..1, and needs the extension line in GLSL 1.20.
// The drawing colour is not read, and alpha is always 1.
const char* InvertFragment = R"(#version 120
#extension GL_ARB_texture_rectangle : enable
uniform sampler2DRect p_rendertexture;
void main() {
  vec4 c = texture2DRect(p_rendertexture, gl_TexCoord[0].xy);
  gl_FragColor = vec4(1.0 - c.rgb, 1.0);
}
)";

}  // namespace

TEST_F(GLDrawing, InvertShaderThroughARenderTarget) {
  std::string error;
  // The target has the window's size, so the virtual resolution maps onto it in the same way and
  // the same pixel positions can be checked in both.
  auto target = TRenderTarget::Create(g->Width(), g->Height(), error);
  ASSERT_TRUE(target) << error;
  auto program = TShaderProgram::Build(PassVertex, InvertFragment, error);
  ASSERT_TRUE(program) << error;

  // The scene goes into the target.
  target->Bind(*g);
  g->SetBlend(SOLIDBLEND);
  Background(255, 255, 255);
  g->SetColor(255, 0, 0);
  g->DrawRect(0, 0, 160, 120);  // top-left quarter red
  g->SetColor(0, 100, 200);
  g->DrawRect(160, 120, 160, 120);  // bottom-right quarter
  // While the target is bound, GrabPixmap reads from it, not from the window.
  ExpectAt(10, 10, {255, 0, 0});  // reading the target itself
  TRenderTarget::Unbind(*g);

  // The window gets the target's picture through the inverting program.
  Background(0, 0, 0);
  program->Material = std::make_shared<TShaderMaterial>("invert");
  // The material ties the uniform's name to a texture and a texture unit, here 0. It is filled
  // before Activate, which puts its values into the program.
  program->Material->SetTexture("p_rendertexture", *target, 0);
  program->Activate(*g);
  g->SetColor(255, 255, 255);
  target->Draw(*g, 0, 0, 320, 240);
  TShaderProgram::Deactivate(*g);

  // The corners are coloured differently so that a flipped picture is noticed: upside down, this
  // pixel would come from the white bottom-left quarter and invert to black. Blue-green 0, 100,
  // 200 inverts to 255, 155, 55.
  ExpectAt(100, 100, {0, 255, 255});    // red inverted, and upright
  ExpectAt(700, 500, {255, 155, 55});   // the bottom-right quarter
  ExpectAt(700, 100, {0, 0, 0});        // white inverted
  ExpectAt(100, 500, {0, 0, 0});

  // Without the program the target's texture draws as it is.
  g->SetColor(255, 255, 255);
  // Fixed-function drawing multiplies the texture by the drawing colour, so white is needed to get
  // the target's picture unchanged.
  target->Draw(*g, 0, 0, 320, 240);
  ExpectAt(100, 100, {255, 0, 0});
  ExpectAt(700, 500, {0, 100, 200});
}

TEST_F(GLDrawing, MaterialParametersByName) {
  std::string error;
  auto program = TShaderProgram::Build(PassVertex, R"(#version 120
uniform float p_time;
uniform vec2 p_position;
uniform vec3 p_tint;
uniform float p_unused_in_output;
void main() { gl_FragColor = vec4(p_tint.r * p_time, p_position.x, p_position.y + p_tint.b * 0.0, 1.0); }
)",
                                       error);
  ASSERT_TRUE(program) << error;
  EXPECT_GE(program->Uniform("p_time"), 0);
  // A uniform that is declared but never used gets no location when the program is linked, so it
  // looks the same as a name that does not exist.
  EXPECT_EQ(program->Uniform("p_unused_in_output"), -1);
  EXPECT_EQ(program->Uniform("p_missing"), -1);
  auto material = std::make_shared<TShaderMaterial>("params");
  material->SetFloat("p_time", 0.5f);
  material->SetVec2("p_position", 0.25f, 1.0f);
  material->SetVec3("p_tint", 1.0f, 0.0f, 0.0f);
  material->SetFloat("p_missing", 3.0f);  // no such uniform: ignored
  program->Material = material;
  Background(0, 0, 0);
  g->SetBlend(SOLIDBLEND);
  // The shader computes its output from the material alone: 1.0 * 0.5 gives 128, 0.25 gives 64 and
  // 1.0 gives 255. The drawing colour plays no part until Deactivate.
  program->Activate(*g);
  g->DrawRect(0, 0, 100, 100);
  TShaderProgram::Deactivate(*g);
  ExpectAt(50, 50, {128, 64, 255}, 2);
  // After Deactivate drawing is fixed-function again.
  g->SetColor(10, 20, 30);
  g->DrawRect(0, 0, 100, 100);
  ExpectAt(50, 50, {10, 20, 30});
}

TEST_F(GLDrawing, ShaderErrorsComeBackAsText) {
  std::string error;
  EXPECT_FALSE(TShaderProgram::Build(PassVertex, "#version 120\nvoid main() { gl_FragColor = nonsense; }\n", error));
  // The text must name the failing stage and carry the compiler's own message, which quotes the
  // unknown identifier. It is cleared between builds so that old text cannot satisfy the next
  // check.
  EXPECT_NE(error.find("fragment"), std::string::npos) << error;
  EXPECT_NE(error.find("nonsense"), std::string::npos) << error;
  error.clear();
  EXPECT_FALSE(TShaderProgram::Build("#version 120\nvoid main() { gl_Position = ; }\n", InvertFragment, error));
  EXPECT_NE(error.find("vertex"), std::string::npos) << error;
  error.clear();
  // Compiles, but there is no main in either stage to link.
  EXPECT_FALSE(TShaderProgram::Build("#version 120\nvoid helper() {}\n", "#version 120\nvoid other() {}\n", error));
  EXPECT_NE(error.find("link"), std::string::npos) << error;
}

// A plain TEST without the fixture, so no window and no GL context exist. Both factories must
// return null with a text instead of going on to use OpenGL.
TEST(GLWithoutContext, ShadersAndTargetsRefuseCleanly) {
  std::string error;
  EXPECT_FALSE(TShaderProgram::Build(PassVertex, InvertFragment, error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(TRenderTarget::Create(800, 600, error));
  EXPECT_FALSE(error.empty());
}

TEST_F(GLDrawing, FramesOfOneSheetDrawTheirOwnPixelsOnly) {
  // Five 3 x 3 frames of solid colours side by side; filtered and stretched,
  // an edge of one frame must not pick up its neighbour in the texture.
  const uint32_t colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF};
  TPixmap sheet(15, 3);
  for (int f = 0; f < 5; ++f)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) sheet.WritePixel(f * 3 + x, y, colours[f]);
  // Runs without filtering, with linear filtering and with mipmaps added. Count -1 takes as many
  // frames as the sheet holds, 15 / 3 = 5.
  for (int flags : {0, FILTEREDIMAGE, FILTEREDIMAGE | MIPMAPPEDIMAGE}) {
    auto img = TPlatformImage::FromAnimPixmap(sheet, 3, 3, 0, -1, flags);
    ASSERT_EQ(img->FrameCount(), 5);
    Background(0, 0, 0);
    g->SetBlend(SOLIDBLEND);
    for (int f = 0; f < 5; ++f) g->DrawImageRect(*img, float(f * 60), 0, 48, 48, f);
    for (int f = 0; f < 5; ++f) {
      SCOPED_TRACE("flags " + std::to_string(flags) + ", frame " + std::to_string(f));
      TRgb want{int(colours[f] >> 16 & 255), int(colours[f] >> 8 & 255), int(colours[f] & 255)};
      int x0 = f * 150;
      // A frame is 48 * 2.5 = 120 pixels wide, so x0 and x0 + 119 are its outermost columns. With
      // 3 texels over 120 pixels, the outermost sample lies 1/80 texel from the edge; unclamped
      // linear filtering would mix in nearly half of the neighbouring frame there.
      ExpectAt(x0 + 60, 60, want);
      ExpectAt(x0, 0, want);
      ExpectAt(x0 + 119, 119, want);
      ExpectAt(x0 + 119, 0, want);
    }
  }
}

TEST(GLHiddenWindow, DrawsAndReadsBack) {
  TWindowSettings ws;
  ws.Width = 320;
  ws.Height = 200;
  ws.Hidden = true;
  ws.SwapInterval = 0;
  // The byte 0xE9 alone is not valid UTF-8, which SDL expects for titles; opening the window has
  // to cope with it.
  ws.Title = "Caf\xe9";  // 8-bit title
  std::string error;
  auto g = CreateGLGraphics(ws, error);
  if (!g) GTEST_SKIP() << "no display: " << error;
  g->SetClsColor(1, 2, 3);
  g->Cls();
  g->SetColor(250, 100, 50);
  // No virtual resolution is set here, so coordinates are window pixels and 105, 105 is the middle
  // of the rectangle.
  g->DrawRect(100, 100, 10, 10);
  EXPECT_EQ(g->GrabPixmap(105, 105, 1, 1)->ReadPixel(0, 0), 0xFFFA6432u);
  EXPECT_EQ(g->GrabPixmap(0, 0, 1, 1)->ReadPixel(0, 0), 0xFF010203u);
  g->Window()->SetTitle("Rotfall \xa9");
  g->Window()->ShowCursor(false);
  g->Window()->ShowCursor(true);
  // These last calls have no expectations; the test passes as long as they return, with either
  // argument to Flip.
  g->Flip(1);
  g->Flip(-1);
}

TEST_F(GLDrawing, TwoRenderTargetsOnTwoUnits) {
  std::string error;
  auto world = TRenderTarget::Create(800, 600, error);
  auto normals = TRenderTarget::Create(800, 600, error);
  ASSERT_TRUE(world && normals) << error;
  g->SetBlend(SOLIDBLEND);
  world->Bind(*g);
  Background(200, 0, 0);
  // Binding the second target directly switches away from the first, with no Unbind between; what
  // was drawn into world stays there.
  normals->Bind(*g);
  Background(0, 0, 100);
  g->SetColor(0, 50, 0);
  g->DrawRect(0, 0, 160, 240);  // left half of the normal target green
  TRenderTarget::Unbind(*g);

  auto program = TShaderProgram::Build(PassVertex, R"(#version 120
#extension GL_ARB_texture_rectangle : enable
uniform sampler2DRect p_rendertexture;
uniform sampler2DRect p_normaltexture;
void main() {
  vec2 at = gl_TexCoord[0].xy;
  gl_FragColor = vec4(texture2DRect(p_rendertexture, at).rgb + texture2DRect(p_normaltexture, at).rgb, 1.0);
}
)",
                                       error);
  ASSERT_TRUE(program) << error;
  program->Material = std::make_shared<TShaderMaterial>();
  program->Material->SetTexture("p_rendertexture", *world, 0);
  // Each texture needs its own unit. If both used 0, the two samplers would read the same picture.
  program->Material->SetTexture("p_normaltexture", *normals, 1);
  Background(0, 0, 0);
  g->SetColor(255, 255, 255);
  program->Activate(*g);
  // Only world is drawn, and its texture coordinates serve for both samplers because the targets
  // have the same size. The left half sums to 200, 0, 0 plus 0, 50, 0, the right half to 200, 0, 0
  // plus 0, 0, 100.
  world->Draw(*g, 0, 0, 320, 240);
  TShaderProgram::Deactivate(*g);
  ExpectAt(200, 300, {200, 50, 0});
  ExpectAt(600, 300, {200, 0, 100});
}
