/*
 * Checks that the null graphics driver accepts drawing work without reaching OpenGL, and that
 * platform images cut frames, build collision masks and refuse bad input without a window.
 * Wrappers bearing the GL functions' own names raise a shared counter and then forward to the real
 * library through dlsym. The main null-driver test reads the counter before and after a full round
 * of drawing calls and expects no change, while the last test draws through the GL driver and
 * expects a rise. The counter is shared by the whole program, so tests compare differences and not
 * absolute values.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <atomic>

#include "platform/Graphics.h"

// Counts the GL entry points every drawing path goes through. These
// definitions take the place of the GL library's for the whole test program
// and pass each call on, so the window tests draw as usual.
namespace {
std::atomic<int> GLCalls{0};
// RTLD_NEXT searches the libraries loaded after the one holding this code, so it finds the GL
// library's function and not the wrapper of the same name, which would otherwise call itself
// without end. F must match the real signature, since the cast checks nothing.
template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" {
// C linkage keeps the name unmangled, which lets this definition stand in for the library's
// symbol. The static local looks the target up once, on the first call.
void glClear(GLbitfield mask) {
  ++GLCalls;
  static auto next = Next<void (*)(GLbitfield)>("glClear");
  next(mask);
}
void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  ++GLCalls;
  static auto next = Next<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  next(mode, first, count);
}
void glGenTextures(GLsizei n, GLuint* names) {
  ++GLCalls;
  static auto next = Next<void (*)(GLsizei, GLuint*)>("glGenTextures");
  next(n, names);
}
void glTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format,
                  GLenum type, const void* pixels) {
  ++GLCalls;
  static auto next =
      Next<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>("glTexImage2D");
  next(target, level, internal, w, h, border, format, type, pixels);
}
void glReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* pixels) {
  ++GLCalls;
  static auto next = Next<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>("glReadPixels");
  next(x, y, w, h, format, type, pixels);
}
void glBlendFunc(GLenum src, GLenum dst) {
  ++GLCalls;
  static auto next = Next<void (*)(GLenum, GLenum)>("glBlendFunc");
  next(src, dst);
}
void glScissor(GLint x, GLint y, GLsizei w, GLsizei h) {
  ++GLCalls;
  static auto next = Next<void (*)(GLint, GLint, GLsizei, GLsizei)>("glScissor");
  next(x, y, w, h);
}
void glEnable(GLenum cap) {
  ++GLCalls;
  static auto next = Next<void (*)(GLenum)>("glEnable");
  next(cap);
}
void glDisable(GLenum cap) {
  ++GLCalls;
  static auto next = Next<void (*)(GLenum)>("glDisable");
  next(cap);
}
void glOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
  ++GLCalls;
  static auto next = Next<void (*)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)>("glOrtho");
  next(l, r, b, t, n, f);
}
}

namespace {

// A 64 x 32 sheet of 16 x 16 frames; frame i has i + 1 solid pixels in its top row.
PixmapRef Sheet() {
  auto p = TPixmap::Create(64, 32);
  // Column is i % 4 and row is i / 4: frame 5 starts at x = 16, y = 16 and gets k = 0 to 5, six
  // solid pixels. The distinct counts let a test tell from a mask alone which frame was cut.
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k <= i; ++k) p->WritePixel((i % 4) * 16 + k, (i / 4) * 16, 0xFF102030);
  return p;
}

}  // namespace

TEST(NullDriver, ImagesKeepSizesAndMasksWithoutAnyGLCall) {
  // Other tests in the same run may have drawn already, so a baseline is taken instead of assuming
  // zero.
  int before = GLCalls;
  auto g = CreateNullGraphics();
  EXPECT_EQ(g->Driver().ToString(), "Null");
  EXPECT_EQ(g->Window(), nullptr);
  // A count of -1 takes as many frames as fit, here eight. The solid colour 0x102030 is not the
  // default mask colour, black, so masking leaves those pixels solid.
  auto img = TPlatformImage::FromAnimPixmap(*Sheet(), 16, 16, 0, -1, MASKEDIMAGE);
  ASSERT_TRUE(img);
  ASSERT_EQ(img->FrameCount(), 8);
  EXPECT_EQ(img->Width(), 16);
  EXPECT_EQ(img->Height(), 16);
  for (int i = 0; i < 8; ++i) {
    const TCollisionMask& m = img->Mask(i);
    EXPECT_EQ(m.Width(), 16);
    EXPECT_EQ(m.CountSolid(), i + 1) << "frame " << i;
    TImageFrame* f = img->Frame(i, g->Driver());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Width, 16);
    // The cast proves which driver's frame class came back. Its u1 is expected to equal the width
    // in pixels, 16, and not 1.
    auto* nf = dynamic_cast<TNullImageFrame*>(f);
    ASSERT_TRUE(nf);
    EXPECT_EQ(nf->u1, 16.0f);
    EXPECT_EQ(nf->name, 0);
  }
  // Every drawing call is accepted and does nothing.
  g->SetVirtualResolution(320, 240);
  g->SetBlend(ALPHABLEND);
  g->SetBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
  g->SetViewport(10, 10, 100, 100);
  g->SetClsColor(1, 2, 3);
  g->Cls();
  g->SetRotation(30);
  g->DrawRect(1, 2, 3, 4);
  g->DrawOval(0, 0, 50, 20);
  g->DrawLine(0, 0, 10, 10);
  g->Plot(3, 3);
  for (int i = 0; i < 8; ++i) g->DrawImage(*img, float(i), 0, i);
  g->TileImage(*img, 0, 0, 1);
  g->Flip(1);
  // The grab keeps the requested size although there is no screen to read. Unequal sides would
  // reveal a swap.
  auto grab = g->GrabPixmap(5, 5, 33, 17);
  ASSERT_TRUE(grab);
  EXPECT_EQ(grab->Width(), 33);
  EXPECT_EQ(grab->Height(), 17);
  // Read last, so that image creation, frames, drawing and the grab all fall inside the counted
  // span.
  EXPECT_EQ(GLCalls.load(), before);
}

TEST(NullDriver, ReportsFixedSettingsAndNoModes) {
  // Each value differs from the fixed one expected below, so the checks cannot pass by echoing the
  // request.
  TGraphicsSettings asked{1920, 1080, 32, 144, 7};
  std::string error;
  auto g = CreateGraphics(TDriverKind::Null, asked, "server", error);
  ASSERT_TRUE(g);
  const auto& s = g->GetSettings();
  EXPECT_EQ(s.Width, 640);
  EXPECT_EQ(s.Height, 480);
  EXPECT_EQ(s.Depth, 0);
  EXPECT_EQ(s.Hertz, 60);
  EXPECT_EQ(s.Flags, 0);
  EXPECT_TRUE(g->Driver().GraphicsModes().empty());
  EXPECT_EQ(NullDrawDriver(), NullDrawDriver());
  // Contexts are numbered; frames remember the context they were made under.
  auto frame = TNullImageFrame::CreateFromPixmap(TPixmap(2, 3), 0);
  // The frame is made after g and no other context is created in between, so both carry the
  // current number.
  EXPECT_EQ(frame->seq, GraphicsSeq());
  EXPECT_EQ(g->Seq(), GraphicsSeq());
}

TEST(NullDriver, CurrentGraphicsCanBeSetAndCleared) {
  auto g = CreateNullGraphics();
  SetGraphics(g);
  EXPECT_EQ(CurrentGraphics(), g);
  // Clearing also keeps this test from leaving a current context behind for later ones.
  SetGraphics(nullptr);
  EXPECT_EQ(CurrentGraphics(), nullptr);
}

TEST(PlatformImage, CuttingFramesTakesWholeFramesOnly) {
  auto sheet = TPixmap::Create(50, 20);
  // 16 x 16 frames with a 1-pixel gap: three columns fit (16+1+16+1+16 = 50), one row.
  auto img = TPlatformImage::FromAnimPixmap(*sheet, 16, 16, 0, -1, 0, 0, 1, 1);
  ASSERT_TRUE(img);
  // Three columns with a gap after each would need 51 pixels and give two frames, so a count of 3
  // shows that no trailing gap is required.
  EXPECT_EQ(img->FrameCount(), 3);
  // Asking for more frames than the sheet holds is refused, not read past the end.
  EXPECT_FALSE(TPlatformImage::FromAnimPixmap(*sheet, 16, 16, 2, 2, 0));
  // The call above asks for frames 2 and 3, while 50 / 16 gives columns 0 to 2. A zero width must
  // be refused because it cannot divide the sheet.
  EXPECT_FALSE(TPlatformImage::FromAnimPixmap(*sheet, 0, 16, 0, -1, 0));
  // Sizes from a description file that would overflow.
  EXPECT_FALSE(TPlatformImage::FromAnimPixmap(*sheet, 2147483647, 16, 0, -1, 0, 0, 2147483647, 0));
  // Start plus count is 4294967294, which wraps to -2 in 32 bits and would slip under a plain
  // upper limit.
  EXPECT_FALSE(TPlatformImage::FromAnimPixmap(*sheet, 16, 16, 2147483647, 2147483647, 0));
  EXPECT_FALSE(TPlatformImage::FromAnimPixmap(*sheet, 16, 16, 1, 2147483647, 0));
  EXPECT_FALSE(TPlatformImage::FromAnimPixmap(*sheet, 16, -16, 0, -1, 0));
  // A cell larger than the sheet is no error when the count is -1: the image exists with no
  // frames, Frame gives null and Mask gives an empty mask.
  auto none = TPlatformImage::FromAnimPixmap(*sheet, 64, 64, 0, -1, 0);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->FrameCount(), 0);
  EXPECT_EQ(none->Frame(0, *NullDrawDriver()), nullptr);
  EXPECT_EQ(none->Mask(0).Width(), 0);
}

TEST(PlatformImage, MaskedImagesLoseTheMaskColourAndUnlockRebuildsTheMask) {
  auto p = TPixmap::Create(4, 1);
  p->ClearPixels(0xFFFF00FF);
  p->WritePixel(1, 0, 0xFF00FF00);
  auto masked = TPlatformImage::FromPixmap(*p, MASKEDIMAGE, 0xFF00FF);
  auto plain = TPlatformImage::FromPixmap(*p, 0, 0xFF00FF);
  EXPECT_EQ(masked->Mask(0).CountSolid(), 1);
  EXPECT_EQ(plain->Mask(0).CountSolid(), 4);
  EXPECT_EQ(p->ReadPixel(0, 0), 0xFFFF00FFu) << "the source pixmap is not touched";
  // Masking had cleared pixel 3. Opaque black makes it solid again, but the mask is recomputed in
  // Unlock, so the count is 1 before it and 2 after.
  masked->Lock(0)->WritePixel(3, 0, 0xFF000000);
  EXPECT_EQ(masked->Mask(0).CountSolid(), 1) << "mask kept until unlocked";
  masked->Unlock(0);
  EXPECT_EQ(masked->Mask(0).CountSolid(), 2);
}

TEST(PlatformImage, FlagsMinusOneTakeTheAutomaticFlags) {
  EXPECT_EQ(AutoImageFlags(), MASKEDIMAGE | FILTEREDIMAGE);
  SetAutoImageFlags(MASKEDIMAGE);
  TPixmap p(2, 1);
  p.WritePixel(1, 0, 0xFFFFFFFF);  // pixel 0 is black: the default mask colour
  auto img = TPlatformImage::FromPixmap(p, -1);
  // The automatic flags are program-wide and must be put back for other tests. The image keeps the
  // flags it was created with.
  SetAutoImageFlags(MASKEDIMAGE | FILTEREDIMAGE);
  EXPECT_EQ(img->Flags(), MASKEDIMAGE);
  EXPECT_EQ(img->Mask(0).CountSolid(), 1);
}

TEST(PlatformImage, CollisionOfTwoImagesUsesHandles) {
  auto p = TPixmap::Create(8, 8);
  p->ClearPixels(0xFFFFFFFF);
  auto a = TPlatformImage::FromPixmap(*p, 0);
  auto b = TPlatformImage::FromPixmap(*p, 0);
  // At (7, 7) the two 8 x 8 squares share one corner pixel; at x = 8 they touch without
  // overlapping.
  EXPECT_TRUE(ImagesCollide(*a, 0, 0, 0, *b, 7, 7, 0));
  EXPECT_FALSE(ImagesCollide(*a, 0, 0, 0, *b, 8, 0, 0));
  b->MidHandle();  // b now reaches 4 pixels left of its position
  // At 11, b covers x = 7 to 14 and meets a's last column; at 12 it starts at 8.
  EXPECT_TRUE(ImagesCollide(*a, 0, 0, 0, *b, 11, 0, 0));
  EXPECT_FALSE(ImagesCollide(*a, 0, 0, 0, *b, 12, 0, 0));
  EXPECT_FALSE(ImagesCollide(*a, 0, 0, 1, *b, 0, 0, 0)) << "no such frame";
}

TEST(PlatformImage, LoadRefusesBadPng) {
  std::string error;
  const uint8_t junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_FALSE(TPlatformImage::Load(junk, 0, 0, error));
  EXPECT_FALSE(error.empty());
}

// The counter above must see the OpenGL driver's calls, or the test of the
// null driver proves nothing.
TEST(NullDriver, CallCounterSeesTheGLDriver) {
  TWindowSettings ws;
  ws.Width = 64;
  ws.Height = 64;
  ws.SwapInterval = 0;
  std::string error;
  auto g = CreateGLGraphics(ws, error);
  if (!g) GTEST_SKIP() << "no display: " << error;
  // Taken after the context exists, so that calls made during setup do not help to reach the
  // minimum.
  int before = GLCalls;
  g->Cls();
  g->DrawRect(0, 0, 10, 10);
  auto img = TPlatformImage::FromPixmap(TPixmap(4, 4), 0);
  g->DrawImage(*img, 0, 0);
  // Flush comes before the counter is read, so drawing held back until then counts as well.
  g->Flush();
  EXPECT_GE(GLCalls.load() - before, 4);
}
