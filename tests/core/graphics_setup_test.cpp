// The drawing helpers in virtual pixels, the hardware report and graphics
// start-up on a server, over a driver that records what reaches it.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include "MediaFixtures.h"
#include "platform/Window.h"

namespace {

class GraphicsSetupTest : public MediaTest {
 protected:
  // An 800 x 600 window showing 320 x 240 virtual pixels gives a scale of 2.5 on both axes. The
  // last argument 0 makes the emulation lasting, unlike the 1 used further down.
  void Emulate320() {
    WindowWidth = 800, WindowHeight = 600;
    EmulateResolution(320, 240, 0);
  }
};

}  // namespace

TEST_F(GraphicsSetupTest, VirtualResolutionConversions) {
  EXPECT_EQ(GraphicsWidth(), 800) << "no emulation: the window";
  EXPECT_EQ(WindowToVirtualX(400), 400);
  Emulate320();
  EXPECT_EQ(GraphicsWidth(), 320);
  EXPECT_EQ(GraphicsHeight(), 240);
  EXPECT_EQ(WindowToVirtualX(400), 160);
  EXPECT_EQ(WindowToVirtualY(300), 120);
  // 799 / 2.5 is 319.6, cut to 319, so the last window column still falls inside the virtual
  // width.
  EXPECT_EQ(WindowToVirtualX(799), 319);
  driver->Calls.clear();
  SetViewport(10, 10, 100, 50);
  // The driver gets window pixels: 10, 10, 100 and 50 times 2.5. GetViewport below still answers
  // in virtual pixels.
  EXPECT_EQ(driver->Calls.back(), "viewport 25 25 250 125");
  int x, y, w, h;
  GetViewport(x, y, w, h);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 50);
  // A temporary emulation changes the projection only.
  EmulateResolution(640, 480, 1);
  EXPECT_EQ(GraphicsWidth(), 320);
  EXPECT_FLOAT_EQ(graphics->VirtualWidth(), 640);
  EXPECT_EQ(AutoImageFlags(), MASKEDIMAGE);
  auto p = GrabPixmap(0, 0, 32, 24);
  ASSERT_TRUE(p);
  // The pixmap has the size asked for, although the window has more pixels than the virtual
  // screen.
  EXPECT_EQ(p->Width(), 32);
  EXPECT_EQ(p->Height(), 24);
}

TEST_F(GraphicsSetupTest, OriginFollowsTheCamera) {
  SetOrigin(5, 5);
  SetCameraOrigin(100, 0);
  float x, y;
  GetOrigin(x, y);
  EXPECT_FLOAT_EQ(x, 5);
  EXPECT_FLOAT_EQ(y, 5);
  // The device works with the sum of relative origin and camera, 5 + 100 = 105, while GetOrigin
  // reports the relative part alone.
  graphics->GetOrigin(x, y);
  EXPECT_FLOAT_EQ(x, 105);
  EXPECT_FLOAT_EQ(y, 5);
  // This getter has a side effect: it drops the relative origin, so the device goes from 105 back
  // to the camera's 100.
  GetCameraOrigin(x, y);
  EXPECT_FLOAT_EQ(x, 100);
  graphics->GetOrigin(x, y);
  EXPECT_FLOAT_EQ(x, 100) << "the relative origin is reset";
}

TEST_F(GraphicsSetupTest, AlphaAndBlend) {
  SetGlobalAlpha(0.5f);
  SetAlpha(0.8f);
  // The device gets the product 0.8 * 0.5, while GetAlpha keeps the value that was set. Changing
  // the global alpha applies at once to the current one.
  EXPECT_FLOAT_EQ(graphics->GetAlpha(), 0.4f);
  EXPECT_FLOAT_EQ(GetAlpha(), 0.8f);
  SetGlobalAlpha(1);
  EXPECT_FLOAT_EQ(graphics->GetAlpha(), 0.8f);

  GraphicsDriverName = "opengl";
  SetBlend(ALPHABLEND);
  driver->Calls.clear();
  SetBlend(99);
  EXPECT_EQ(CustomBlendActive, 1);
  // Mode 99 sets the blend function directly on the driver, behind the back of the normal modes.
  // ALPHABLEND was already the mode before it, yet it has to be sent again or the special function
  // would stay in force.
  SetBlend(ALPHABLEND);
  EXPECT_EQ(CustomBlendActive, 0);
  ASSERT_EQ(driver->Calls.size(), 2u);
  EXPECT_EQ(driver->Calls[0], "func " + std::to_string(GL_DST_COLOR) + " " + std::to_string(GL_ONE_MINUS_SRC_ALPHA));
  EXPECT_EQ(driver->Calls[1], "blend 3") << "the mode is set again after 99";
}

TEST_F(GraphicsSetupTest, Colours) {
  // Parts are clamped before packing as ARGB: 300 becomes 255, -5 becomes 0 and alpha 2.0 becomes
  // 255.
  int c = CombineColor(300, -5, 128, 2.0f);
  EXPECT_EQ(uint32_t(c), 0xFFFF0080u);
  int r, g, b, a;
  SplitColor(c, r, g, b, a);
  EXPECT_EQ(a, 255);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 128);
  // 0.5 * 255 is 127.5, cut to 127, which is 0x7F.
  EXPECT_EQ(uint32_t(CombineColor(1, 2, 3, 0.5f)), 0x7F010203u);
  EXPECT_EQ(uint32_t(SwapRBColor(int(0x80102030u))), 0x80302010u);
}

TEST_F(GraphicsSetupTest, OutlinesAndOvals) {
  EXPECT_EQ(HollowOvalSegments(4, 4), 12);
  // The counts fit half the width plus half the height, at least 12 and rounded down to a multiple
  // of four: 15 + 10 = 25 gives 24, and 31 x 0 gives 15 and so 12.
  EXPECT_EQ(HollowOvalSegments(30, 20), 24);
  EXPECT_EQ(HollowOvalSegments(31, 0), 12);
  DrawHollowOval(0, 0, 4, 4);
  EXPECT_EQ(driver->Lines.size(), 12u);
  graphics->SetVirtualResolution(800, 600);
  DrawHollowRect(10, 20, 30, 40);  // four 1-pixel rectangles (quads, not recorded as frames)
}

TEST_F(GraphicsSetupTest, HardwareReport) {
  // The version text starts with a blank, which parsing must skip. An extension counts only when a
  // blank follows it, so the last name here is missing from the report.
  THardwareInfo::Parse("Vendor X", "Renderer Y", " 2.1 Mesa 23.2.1",
                       "GL_EXT_framebuffer_object GL_ARB_shader_objects GL_ARB_vertex_shader "
                       "GL_ARB_fragment_shader GL_ARB_vertex_program GL_ARB_fragment_program "
                       "GL_ARB_shading_language_100 GL_EXT_texture_filter_anisotropic last_without_blank");
  EXPECT_EQ(THardwareInfo::VersionMajor, 2);
  EXPECT_EQ(THardwareInfo::VersionMinor, 1);
  EXPECT_FLOAT_EQ(THardwareInfo::Version, 2.1f);
  // These fields hold the position at which the name was found, with -1 for absent, so 0 means
  // found and must not be read as "no".
  EXPECT_EQ(THardwareInfo::HasFramebufferObject, 0) << "found at position 0";
  EXPECT_GT(THardwareInfo::HasAnisotropicFilter, 0);
  EXPECT_EQ(THardwareInfo::HasTextureCompression, -1);
  EXPECT_TRUE(THardwareInfo::CanUseShaders());
  THardwareInfo::DisplayInfo();
  EXPECT_EQ(log[0].first, "Hardware Information:");
  EXPECT_EQ(log[2].first, "Vendor:         Vendor X");
  EXPECT_EQ(log[4].first, "OpenGL-Version:  2.1 Mesa 23.2.1");
  EXPECT_EQ(log[10].first, "OpenGL Extensions:");
  EXPECT_EQ(log[11].first, "GL_EXT_framebuffer_object");
  EXPECT_EQ(log.back().first, "GL_EXT_texture_filter_anisotropic");
  // A name found at the very start counts as there.
  ASSERT_EQ(CheckGraphicsCapabilities(), 1);
  EXPECT_EQ(THardwareInfo::RenderTargetsEnabled, 1);
  EXPECT_EQ(THardwareInfo::ShadersEnabled, 1);

  THardwareInfo::Parse("", "", "1.4", "GL_ARB_shader_objects GL_ARB_vertex_shader ");
  EXPECT_EQ(THardwareInfo::HasShaderObjects, 0) << "no fragment shaders";
}

TEST_F(GraphicsSetupTest, ServerStartUp) {
  GraphicsConfig().IsServer = 1;
  GraphicsConfig().Width = 1920;
  ASSERT_EQ(CreateGLGraphics(), 1);
  auto g = CurrentGraphics();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Driver().ToString(), "Null");
  // On a server the configured width of 1920 is ignored and the null driver starts at 640 x 480.
  EXPECT_EQ(g->GetSettings().Width, 640);
  EXPECT_EQ(g->GetSettings().Height, 480);
  EXPECT_EQ(g->GrabPixmap(3, 4, 20, 10)->Width(), 20);
  ASSERT_EQ(CheckGraphicsCapabilities(), 1);
  // The reported 9.9 is above the 2.1 the check asks for, so a server passes it while shaders and
  // render targets stay off.
  EXPECT_FLOAT_EQ(THardwareInfo::Version, 9.9f);
  EXPECT_EQ(THardwareInfo::ShadersEnabled, 0);
  EXPECT_EQ(THardwareInfo::RenderTargetsEnabled, 0);
  EXPECT_FALSE(TShader::LoadShader("pak::x.glsl", nullptr));
  EXPECT_EQ(GLContextSeq(), 0);
}

TEST_F(GraphicsSetupTest, OldOpenGLIsRefusedUnlessIgnored) {
  // The check itself, on the values a 1.4 driver reports.
  GraphicsConfig().IsServer = 0;
  SetGraphics(nullptr);  // GetInfo has no window to ask: the parsed values stay
  THardwareInfo::Parse("", "", "1.4.0", "");
  ASSERT_EQ(CheckGraphicsCapabilities(), 0);
  EXPECT_TRUE(Logged("Your graphics card does not support opengl version 2.1, unable to initialize graphics context.", 0));
  // Ignoring the check lets start-up go on but does not switch the absent features on.
  GraphicsConfig().IgnoreCheck = 1;
  ASSERT_EQ(CheckGraphicsCapabilities(), 1);
  EXPECT_EQ(THardwareInfo::RenderTargetsEnabled, 0);
  EXPECT_EQ(THardwareInfo::ShadersEnabled, 0);
  EXPECT_TRUE(Logged("Your graphics card does not support frame buffer objects (FBO's)!", 1));
  EXPECT_TRUE(Logged("Your graphics card does not support shader language 1.00! ", 1));
}

// The value rises from 0 to 1 over 5000 and falls back over the next 5000: 2500 / 5000 = 0.5, and
// 5500 is 500 past the peak, so 1 - 0.1 = 0.9.
TEST(ShaderClockTest, TimeBounce) {
  struct Case {
    int clock;
    float value;
  } cases[] = {{0, 0}, {2500, 0.5f}, {4999, 0.9998f}, {5000, 1.0f}, {5500, 0.9f}, {9999, 0.0002f}, {10000, 0}};
  for (const Case& c : cases) EXPECT_NEAR(TimeBounce(c.clock), c.value, 1e-4) << c.clock;
}
