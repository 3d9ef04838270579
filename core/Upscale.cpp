/*
 * Writes a 2 x 2 block of output for each source pixel, choosing its four corners from the pixel
 * and its neighbours. One template, Scale, serves all three public functions; the variant is a
 * compile-time argument that picks the threshold and the luminance rules. For each pixel the
 * equality rules run first, and the luminance rules then touch a corner only while it still has
 * the centre colour. The far-pixel and colour-class slots carry values from one pixel to the next,
 * so the scan order is part of the result.
 */
#include "core/Upscale.h"

#include <cstdlib>

namespace {

enum class TVariant { EX, HQ, SQ };

// The word as it lies in memory (bytes r, g, b, a), read little-endian.
inline uint32_t Word(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Inverse of Word: both go byte by byte, so the layout in memory does not depend on the machine's
// byte order.
inline void Store(uint8_t* p, uint32_t w) {
  p[0] = uint8_t(w);
  p[1] = uint8_t(w >> 8);
  p[2] = uint8_t(w >> 16);
  p[3] = uint8_t(w >> 24);
}

// Plain average with integer division, 0 to 255: a pixel with one channel at 255 and two at 0
// gives 85.
inline int Luminance(uint32_t w) { return (int((w >> 16) & 255) + int((w >> 8) & 255) + int(w & 255)) / 3; }

template <TVariant V>
PixmapRef Scale(const TPixmap& source) {
  const int width = source.Width(), height = source.Height();
  auto result = TPixmap::Create(width * 2, height * 2);
  constexpr int threshold = V == TVariant::SQ ? 70 : 40;

  auto at = [&](int x, int y) { return Word(source.PixelPtr(x, y)); };
  auto near = [](uint32_t a, uint32_t b) { return std::abs(Luminance(a) - Luminance(b)) < threshold; };
  auto far = [](uint32_t a, uint32_t b) { return std::abs(Luminance(a) - Luminance(b)) >= threshold; };
  // Grey (20) is within one of grey alone, because the hue classes end at 12.
  auto within1 = [](int a, int b) { return std::abs(a - b) <= 1; };

  // Far pixels outside the picture compare as what their slot last held.
  uint32_t slotLL = 0, slotRR = 0, slotUU = 0, slotDD = 0;
  int kU = 0, kR = 0, kL = 0, kD = 0;

  // Swapping the two loops would change which value a slot holds at the picture's edge, and with
  // it the output there.
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) {
      const uint32_t P = at(x, y);
      // A border pixel keeps all four neighbours equal to P, so the L != R test below fails and
      // its block is a plain copy. A picture under 3 pixels wide or high has no inner pixel and is
      // simply doubled.
      const bool inner = x > 0 && x < width - 1 && y > 0 && y < height - 1;
      uint32_t U = P, D = P, L = P, R = P;
      if (inner) {
        U = at(x, y - 1);
        D = at(x, y + 1);
        L = at(x - 1, y);
        R = at(x + 1, y);
      }
      uint32_t TL = P, TR = P, BL = P, BR = P;

      if constexpr (V == TVariant::SQ) {
        // Border pixels pass through here too, with P standing in for each neighbour, so they also
        // update the slots.
        auto classify = [](uint32_t w, int& slot) {
          if (int k = UpscaleColorClass(w)) slot = k;
        };
        classify(U, kU);
        classify(R, kR);
        classify(L, kL);
        classify(D, kD);
      }

      // Far pixels are read only when their comparison is reached.
      auto LL = [&] { return x > 1 ? (slotLL = at(x - 2, y)) : slotLL; };
      // Reading also writes the slot, so calling this earlier or more often would alter later
      // results. With width 5, x = 2 reads column 4, while x = 3 gets what the slot last held.
      auto RR = [&] { return x < width - 2 ? (slotRR = at(x + 2, y)) : slotRR; };
      auto UU = [&] { return y > 1 ? (slotUU = at(x, y - 2)) : slotUU; };
      auto DD = [&] { return y < height - 2 ? (slotDD = at(x, y + 2)) : slotDD; };

      // Two pairs can match at once, such as U == L and R == D; the order of the branches decides
      // which one wins.
      if (L != R && U != D) {
        // Core rule: only the first matching pair sets its corner; a 2:1
        // line through it may set one more.
        if (U == L) {
          // Example of the extension: if LL, L lie in this row and U with its right neighbour in
          // the row above, all one colour, the step is shallow and TR is filled too.
          TL = U;
          if (LL() == L && at(x + 1, y - 1) == U) TR = U;
          else if (at(x - 1, y + 1) == L && UU() == U) BL = L;
        } else if (U == R) {
          TR = R;
          if (RR() == R && at(x - 1, y - 1) == U) TL = R;
          else if (at(x + 1, y + 1) == R && UU() == U) BR = R;
        } else if (L == D) {
          BL = L;
          if (LL() == L && at(x + 1, y + 1) == D) BR = L;
          else if (at(x - 1, y - 1) == L && DD() == D) TL = L;
        } else if (R == D) {
          BR = D;
          if (RR() == R && at(x - 1, y + 1) == D) BL = D;
          else if (at(x + 1, y - 1) == R && DD() == D) TR = R;
        }

        // The luminance rules; L != R means the pixel is inner, so the
        // diagonals lie inside the picture.
        if constexpr (V != TVariant::SQ) {
          constexpr bool diagonal = V == TVariant::HQ;
          // Example at threshold 40: U at 100, L at 120 and P at 200 differ by 20 and 100, so U
          // and L are near, P is far, and TL takes L.
          if (TL == P && U != L && U != R && R != D && near(U, L) && far(P, U) &&
              (!diagonal || at(x - 1, y - 1) != P))
            TL = L;
          if (TR == P && U != R && U != L && R != D && near(U, R) && far(P, R) &&
              (!diagonal || at(x + 1, y - 1) != P))
            TR = U;
          if (BL == P && L != D && L != U && R != D && near(D, L) && far(P, L) &&
              (!diagonal || at(x - 1, y + 1) != P))
            BL = D;
          if (BR == P && R != D && R != U && L != D && near(R, D) && far(P, D) &&
              (!diagonal || at(x + 1, y + 1) != P))
            BR = R;
        } else {
          // A class of 0 means none was seen yet, so the rule waits for a real one; the slot may
          // still date from an earlier pixel.
          if (TL == P && U != L && U != R && R != D && near(U, L) && (far(P, U) || far(P, L)) && kL != 0 &&
              within1(kU, kL) && at(x - 1, y - 1) != P)
            TL = L;
          if (TR == P && U != R && U != L && R != D && near(U, R) && far(P, R) && kR != 0 && within1(kU, kR) &&
              at(x + 1, y - 1) != P)
            TR = U;
          // The bottom corners only where the top ones did not take the
          // neighbours' colours.
          if (TL != L && TR != U) {
            // Corners set by the core rule count in the test above: after U == L, TL already
            // equals L and both bottom rules are skipped.
            if (BL == P && L != D && L != U && R != D && near(D, L) && (far(P, L) || far(P, D)) && kD != 0 &&
                within1(kL, kD) && at(x - 1, y + 1) != P)
              BL = D;
            if (BR == P && R != D && R != U && L != D && near(R, D) && (far(P, D) || far(P, R)) && kD != 0 &&
                within1(kR, kD) && at(x + 1, y + 1) != P)
              BR = R;
          }
        }
      }

      Store(result->PixelPtr(2 * x, 2 * y), TL);
      Store(result->PixelPtr(2 * x + 1, 2 * y), TR);
      Store(result->PixelPtr(2 * x, 2 * y + 1), BL);
      Store(result->PixelPtr(2 * x + 1, 2 * y + 1), BR);
    }
  }
  return result;
}

}  // namespace

// The first match wins, so the order of the tests matters. Grey compares c1 with the other two but
// not those with each other: (100, 80, 120) is still 20. (200, 100, 100) falls through to 1, and
// (100, 130, 115) fits nothing and gives 0.
int UpscaleColorClass(uint32_t word) {
  const int c1 = int((word >> 16) & 255), c2 = int((word >> 8) & 255), c3 = int(word & 255);
  constexpr int t = 21;
  if (std::abs(c1 - c2) <= t && std::abs(c1 - c3) <= t) return 20;
  if (c1 > c2 + t && c1 >= c3 + t && c3 >= c2 + t) return 12;
  if (std::abs(c1 - c3) <= t && c1 >= c2 + t) return 11;
  if (c3 > c2 + t && c3 >= c1 + t && c1 >= c2 + t) return 10;
  if (c3 > c1 + t && c3 > c2 + t && std::abs(c1 - c2) < t) return 9;
  if (c3 > c1 + t && c3 >= c2 + t && c2 >= c1 + t) return 8;
  if (std::abs(c2 - c3) <= t && c3 >= c1 + t) return 7;
  if (c2 > c1 + t && c2 >= c3 + t && c3 >= c1 + t) return 6;
  if (c2 > c1 + t && c2 > c3 + t && std::abs(c1 - c3) < t) return 5;
  if (c2 > c3 + t && c2 >= c1 + t && c1 >= c3 + t) return 4;
  if (std::abs(c1 - c2) <= t && c1 >= c3 + t) return 3;
  if (c1 > c3 + t && c1 >= c2 + t && c2 >= c3 + t) return 2;
  if (c1 > c2 + t && c1 > c3 + t && std::abs(c2 - c3) < t) return 1;
  return 0;
}

PixmapRef ScaleEX(const TPixmap& source) { return Scale<TVariant::EX>(source); }
PixmapRef ScaleEX_HQ(const TPixmap& source) { return Scale<TVariant::HQ>(source); }
PixmapRef ScaleEX_SQ(const TPixmap& source) { return Scale<TVariant::SQ>(source); }
