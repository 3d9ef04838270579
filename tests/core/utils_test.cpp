/*
 * Pins the exact results of the geometry, number, text and averaging helpers, mostly through
 * tables of inputs and expected values. Many rows fix edge behaviour that callers may rely on:
 * touching rectangles, equal points, infinite input, negative angles, empty text. Some helpers
 * return results through reference parameters, and IntersectPoint hands out one shared point that
 * later calls reuse. The last test reaches classes by name through the type registry instead of
 * calling them directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Utils.h"

using namespace std::string_literals;

TEST(Geometry, AngleBetweenPointsIsACompassBearing) {
  struct Case { float x2, y2, angle; };
  // Y grows downwards, so a target at y = -10 lies straight up and has bearing 0; angles then grow
  // clockwise.
  const Case cases[] = {{0, -10, 0}, {10, 0, 90}, {0, 10, 180}, {-10, 0, 270}, {10, -10, 45}, {-10, -10, 315}};
  for (const auto& c : cases) EXPECT_NEAR(AngleBetweenPoints(0, 0, c.x2, c.y2), c.angle, 1e-4) << c.x2 << "," << c.y2;
  // Just left of straight up stays below 360.
  float almostUp = AngleBetweenPoints(0, 0, -1e-7f, -1);
  EXPECT_GE(almostUp, 0.0f);
  // The true angle is about 0.000006 degrees below zero. Adding 360 in float rounds to exactly
  // 360, because floats just below 360 are about 0.00003 apart, so the wrap needs its own guard.
  EXPECT_LT(almostUp, 360.0f);
}

TEST(Geometry, DistanceGuardsNonFiniteResults) {
  EXPECT_FLOAT_EQ(DistanceBetweenPoints(0, 0, 3, 4), 5.0f);
  // An infinite or NaN distance is replaced by a large finite number, so callers can go on
  // comparing distances.
  EXPECT_FLOAT_EQ(DistanceBetweenPoints(std::numeric_limits<float>::infinity(), 0, 0, 0), 9999999.0f);
  EXPECT_FLOAT_EQ(DistanceBetweenPoints(std::nanf(""), 0, 0, 0), 9999999.0f);
}

TEST(Geometry, VectorToPointGivesUnitVectorAndZeroForEqualPoints) {
  float x = -1, y = -1;
  VectorToPoint(1, 1, 4, 5, x, y);
  EXPECT_FLOAT_EQ(x, 0.6f);
  EXPECT_FLOAT_EQ(y, 0.8f);
  // Equal points have no direction. The outputs still hold 0.6 and 0.8 from the call before, so
  // this also shows that zeros are really written.
  VectorToPoint(7, 7, 7, 7, x, y);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
}

TEST(Geometry, InterpolateAngleTakesTheShorterWay) {
  // A plain average of 350 and 10 would be 180, the opposite direction; the short way passes
  // through 0.
  EXPECT_NEAR(InterpolateAngle(350, 10, 0.5f), 0.0f, 1e-4);
  EXPECT_NEAR(InterpolateAngle(0, 90, 0.5f), 45.0f, 1e-4);
  EXPECT_NEAR(InterpolateAngle(170, -170, 0.5f), 180.0f, 1e-3);  // atan2's range: +180 or -180
  EXPECT_FLOAT_EQ(Interpolate(10, 20, 0.25f), 12.5f);
}

TEST(Geometry, RectsOverlapExcludesTouchingEdges) {
  struct Case { int x1, y1, w1, h1, x2, y2, w2, h2, expected; };
  const Case cases[] = {
      {0, 0, 10, 10, 10, 0, 10, 10, 0},  // touching on the right
      {0, 0, 10, 10, 0, 10, 10, 10, 0},  // touching below
      {0, 0, 10, 10, 9, 9, 10, 10, 1},
      {0, 0, 10, 10, 2, 2, 2, 2, 1},     // contained
      {0, 0, 10, 10, -20, 0, 10, 10, 0},
      {2147483600, 0, 100, 10, 2147483640, 0, 5, 5, 1},  // no wrap near the int limit
  };
  for (const auto& c : cases)
    EXPECT_EQ(RectsOverlap(c.x1, c.y1, c.w1, c.h1, c.x2, c.y2, c.w2, c.h2), c.expected) << c.x2 << "," << c.y2;
}

TEST(Geometry, RectLineIntersectReportsTheFirstEdgeCrossed) {
  struct Case { float x1, y1, x2, y2; int hit; float ix, iy; };
  // Rectangle (0, 0) to (10, 10).
  const Case cases[] = {
      {-5, 5, 5, 5, 1, 0, 5},      // left edge
      {15, 5, 5, 5, 1, 10, 5},     // right edge
      {5, -5, 5, 5, 1, 5, 0},      // top edge
      {5, 15, 5, 5, 1, 5, 10},     // bottom edge
      {-5, -5, 5, 5, 1, 0, 0},     // through the corner, inclusive
      {-5, 20, 5, 20, 0, 0, 0},    // passes below
      {2, 2, 8, 8, 0, 0, 0},       // wholly inside: never enters through an edge
      {-10, 0, 0, -10, 0, 0, 0},   // crosses both edge lines outside the edges
  };
  for (const auto& c : cases) {
    // The point is compared only after a hit; the zeros in the rows that miss are fillers.
    float ix = -99, iy = -99;
    EXPECT_EQ(RectLineIntersectWithPoint(c.x1, c.y1, c.x2, c.y2, 0, 0, 10, 10, ix, iy), c.hit) << c.x1 << "," << c.y1;
    EXPECT_EQ(RectLineIntersect(c.x1, c.y1, c.x2, c.y2, 0, 0, 10, 10), c.hit);
    if (c.hit) {
      EXPECT_FLOAT_EQ(ix, c.ix);
      EXPECT_FLOAT_EQ(iy, c.iy);
    }
  }
}

TEST(Geometry, BezierCurves) {
  float x, y;
  // At t = 0.5 the weights are 1/4, 1/2, 1/4, so y = 2 / 2 = 1.
  Curve3(0, 0, 1, 2, 2, 0, 0.5f, x, y);
  EXPECT_FLOAT_EQ(x, 1.0f);
  EXPECT_FLOAT_EQ(y, 1.0f);
  // The weights at 0.5 are 1/8, 3/8, 3/8, 1/8: x = 3/8 + 1/8 and y = 3/8 + 3/8. At t = 1 the curve
  // ends on its last control point.
  Curve4(0, 0, 0, 1, 1, 1, 1, 0, 0.5f, x, y);
  EXPECT_FLOAT_EQ(x, 0.5f);
  EXPECT_FLOAT_EQ(y, 0.75f);
  Curve4(0, 0, 0, 1, 1, 1, 1, 0, 1.0f, x, y);
  EXPECT_FLOAT_EQ(x, 1.0f);
  EXPECT_FLOAT_EQ(y, 0.0f);
}

TEST(Geometry, SegmentsAndLines) {
  EXPECT_FLOAT_EQ(DistanceToLineSegment(5, 5, 0, 0, 10, 0), 5.0f);
  EXPECT_FLOAT_EQ(DistanceToLineSegment(13, 4, 0, 0, 10, 0), 5.0f);  // beyond the end
  EXPECT_FLOAT_EQ(DistanceToLineSegment(3, 4, 0, 0, 0, 0), 5.0f);    // a point segment
  // Despite its name this returns a distance, measured to the segment's end: (-3, 4) is 5 from (0,
  // 0). NormalDistance drops a perpendicular onto the endless line and gives 4 for the same input.
  EXPECT_FLOAT_EQ(NearestPointInLine(-3, 4, 0, 0, 10, 0), 5.0f);
  EXPECT_FLOAT_EQ(NormalDistance(-3, 4, 0, 0, 10, 0), 4.0f);         // infinite line
  EXPECT_EQ(Orientation(0, 0, 10, 0, 5, 5), 1);
  EXPECT_EQ(Orientation(0, 0, 10, 0, 5, -5), -1);
  // A point in line with the segment gives 0 even when it lies beyond the end.
  EXPECT_EQ(Orientation(0, 0, 10, 0, 20, 0), 0);
  EXPECT_EQ(Intersect(0, 0, 10, 10, 0, 10, 10, 0), 1);
  EXPECT_EQ(Intersect(0, 0, 10, 0, 0, 1, 10, 1), 0);
  // The reference points to one shared object, so copy the coordinates before calling again if
  // they must last.
  TPoint& p = IntersectPoint(0, 0, 10, 10, 0, 10, 10, 0);
  EXPECT_FLOAT_EQ(p.X, 5.0f);
  EXPECT_FLOAT_EQ(p.Y, 5.0f);
  TPoint& same = IntersectPoint(0, 0, 10, 0, 0, 1, 10, 1);  // parallel: the shared point is left as it was
  EXPECT_EQ(&same, &p);
  EXPECT_FLOAT_EQ(same.X, 5.0f);
  EXPECT_FLOAT_EQ(TwoLineDistance(0, 0, 10, 10, 0, 10, 10, 0), 0.0f);
  EXPECT_FLOAT_EQ(TwoLineDistance(0, 0, 10, 0, 0, 1, 10, 1), 1.0f);  // parallel
  // The endless lines would cross at (4, 0), but the first segment stops at x = 1, which leaves a
  // gap of 3.
  EXPECT_FLOAT_EQ(TwoLineDistance(0, 0, 1, 0, 4, -2, 4, 2), 3.0f);
}

TEST(Numbers, StdDivFollowsThePingEstimateFormula) {
  // The running sum loses its fraction at each step: 4 + 4.9 becomes 8, then 8 + 5 is 13. The
  // result is about -0.199, so callers must expect values below zero.
  const float values[] = {4.0f, 4.9f, 5.0f};  // sums truncate: 4, 8, 13
  double root = std::sqrt(13.0);
  EXPECT_NEAR(StdDiv(values), (root - root / 3) / 3 - 1, 1e-6);
  EXPECT_EQ(StdDiv({}), 0.0f);
}

TEST(Numbers, RoundGoesToTheNearestStepHalvesAwayFromZero) {
  struct Case { double value, step, expected; };
  // The value is divided by the step, rounded and multiplied back: 7.5 / 5 = 1.5 goes to 2 and
  // gives 10. A step of 0 returns the value unchanged instead of dividing by it.
  const Case cases[] = {{2.5, 1, 3}, {-2.5, 1, -3}, {2.4, 1, 2}, {7, 5, 5}, {7.5, 5, 10}, {0, 5, 0}, {1.25, 0.5, 1.5}, {3.3, 0, 3.3}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(Round(c.value, c.step), c.expected) << c.value << " by " << c.step;
}

TEST(Numbers, PowFindsTheSmallestPowerAndRefusesBasesThatNeverGrow) {
  EXPECT_EQ(Pow(100, 2), 128.0f);
  EXPECT_EQ(Pow(128, 2), 128.0f);
  EXPECT_EQ(Pow(1, 2), 1.0f);
  EXPECT_EQ(Pow(0.5f, 2), 1.0f);
  // The second argument is the base, not an exponent: 1, 3, 9, 27 is the first power to reach 10.
  // Counting starts at 1, so smaller values also give 1.
  EXPECT_EQ(Pow(10, 3), 27.0f);
  EXPECT_THROW(Pow(5, 1), std::invalid_argument);
  EXPECT_THROW(Pow(5, 0.5f), std::invalid_argument);
}

TEST(Numbers, ContainRectangleClipsOrEmpties) {
  // All four values are changed in place. The rectangle spans x 5 to 15 and y -5 to 5, and the
  // part inside the bounds is 5 wide and 5 high.
  float x = 5, y = -5, w = 10, h = 10;
  ContainRectangle(x, y, w, h, 0, 0, 10, 10);
  EXPECT_EQ(std::vector<float>({x, y, w, h}), std::vector<float>({5, 0, 5, 5}));
  x = 20, y = 0, w = 5, h = 5;
  ContainRectangle(x, y, w, h, 0, 0, 10, 10);
  // With no overlap only the size is checked; the position is not part of the promise.
  EXPECT_EQ(w, 0.0f);
  EXPECT_EQ(h, 0.0f);
}

TEST(Numbers, HalfFloatPackingRoundsToNearest) {
  struct Case { float value; int bits; };
  const Case cases[] = {
      {0.0f, 0x0000}, {-0.0f, 0x8000}, {1.0f, 0x3C00}, {-2.0f, 0xC000}, {0.5f, 0x3800},
      {65504.0f, 0x7BFF},                         // largest half
      {65519.0f, 0x7BFF}, {65520.0f, 0x7C00},     // the rounding boundary to infinity
      {1e6f, 0x7C00}, {-1e6f, 0xFC00},
      {std::numeric_limits<float>::infinity(), 0x7C00},
      {std::ldexp(1.0f, -14), 0x0400},            // smallest normal
      {std::ldexp(1.0f, -24), 0x0001},            // smallest subnormal
      {std::ldexp(1.0f, -25), 0x0000},            // tie goes to even
      {std::ldexp(3.0f, -26), 0x0001},
      {1.0f / 3.0f, 0x3555},
      {1.0f + std::ldexp(1.0f, -11), 0x3C00},     // tie below: even
      {1.0f + std::ldexp(3.0f, -11), 0x3C02},     // tie above: even
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PackFloat16(c.value), c.bits) << c.value;
    // A float can hold each half exactly, so unpacking and packing again must return the same
    // bits. The mask drops the sign, which leaves out both infinities.
    if ((c.bits & 0x7FFF) != 0x7C00) {
      EXPECT_EQ(PackFloat16(UnpackFloat16(c.bits)), c.bits);
    }
  }
  // Only being NaN is required, not a certain bit pattern.
  EXPECT_TRUE(std::isnan(UnpackFloat16(PackFloat16(std::nanf("")))));
  EXPECT_EQ(UnpackFloat16(0x7C00), std::numeric_limits<float>::infinity());
  EXPECT_EQ(UnpackFloat16(0x0001), std::ldexp(1.0f, -24));
  EXPECT_EQ(PackFloat32(1.0f), 0x3F800000);
  EXPECT_EQ(UnpackFloat32(PackFloat32(-3.25f)), -3.25f);
}

TEST(Numbers, WrapAngle) {
  struct Case { float in, out; };
  // Both 0 and 360 are valid results: 720 gives 360, but -360 gives 0. For -725, adding 360 three
  // times gives 355. At 1e20 subtracting 360 does not change a float, so a loop of plain
  // subtractions would never end.
  const Case cases[] = {{370, 10}, {720, 360}, {360, 360}, {0, 0}, {-10, 350}, {-360, 0}, {-725, 355}, {1e20f, std::fmod(1e20f, 360.0f)}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(WrapAngle(c.in), c.out) << c.in;
  EXPECT_EQ(WrapAngle(std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
}

TEST(Numbers, BitsAndArrays) {
  int v = 0b0001;
  // The second argument is a mask, not a bit number, and bits already set stay set.
  SetBit(v, 0b0110);
  EXPECT_EQ(v, 0b0111);
  EXPECT_EQ(GetBit(v, 0b0110), 1);
  EXPECT_EQ(GetBit(v, 0b1100), 0);  // every bit of the mask must be set
  const int values[] = {3, 5, 8};
  EXPECT_EQ(InArrayInt(values, 5), 1);
  EXPECT_EQ(InArrayInt(values, 4), 0);
}

TEST(Numbers, IndexOfCountsOnlyNonNullEntries) {
  auto a = std::make_shared<TPoint>(), b = std::make_shared<TPoint>(), c = std::make_shared<TPoint>();
  std::vector<std::shared_ptr<TPoint>> list = {nullptr, a, nullptr, b};
  // Nulls are skipped in the count, so b, stored at subscript 3, has index 1. The result must not
  // be used as a subscript into a list that may hold nulls.
  EXPECT_EQ(ListIndexOf(list, a), 0);
  EXPECT_EQ(ListIndexOf(list, b), 1);
  EXPECT_EQ(ListIndexOf(list, c), -1);
  EXPECT_EQ(ListIndexOf(list, std::shared_ptr<TPoint>()), -1);
  TPoint* raw[] = {a.get(), nullptr, c.get()};
  EXPECT_EQ(ArrayIndexOf(raw, c.get()), 1);
}

TEST(Texts, SplitString) {
  struct Case { std::string text, separator; int dropEmpty; std::vector<std::string> pieces; };
  // Pieces are trimmed before the test for emptiness, so the blank between two commas counts as
  // empty. With dropEmpty off, inner empty pieces stay, but nothing is added after a trailing
  // separator: "," gives one empty piece, not two.
  const Case cases[] = {
      {" a, ,b ,", ",", 1, {"a", "b"}},
      {" a, ,b ,", ",", 0, {"a", "", "b"}},
      {"a||b", "|", 1, {"a", "b"}},
      {"a||b", "|", 0, {"a", "", "b"}},
      {"a, b", ", ", 1, {"a, b"}},        // a longer separator never matches
      {"", ",", 0, {}},
      {",", ",", 0, {""}},
      {"key = value ", "=", 1, {"key", "value"}},
      {"\tx\r\n", ",", 1, {"x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitString(c.text, c.separator, c.dropEmpty), c.pieces) << "[" << c.text << "]";
}

TEST(Texts, StringToHashCodeWrapsAt32BitsOverUnsignedBytes) {
  EXPECT_EQ(StringToHashCode(""), 0);
  EXPECT_EQ(StringToHashCode("a"), 97);
  // Each step multiplies by 31 and adds the next byte: 97 * 31 + 98 = 3105. Longer texts wrap and
  // may come out negative.
  EXPECT_EQ(StringToHashCode("ab"), 3105);
  EXPECT_EQ(StringToHashCode("hello world"), 1794106052);
  EXPECT_EQ(StringToHashCode("Player.Login"), -1184207332);
  EXPECT_EQ(StringToHashCode("\xff"), 255);
}

TEST(Texts, FormatNumberAndBytes) {
  struct NumberCase { int value; const char* text; };
  // The smallest int has no positive counterpart, so the sign cannot be handled by simply negating
  // the value.
  const NumberCase numbers[] = {{-123, "-123"}, {1000, "1,000"}, {1234567, "1,234,567"}, {0, "0"}, {999, "999"},
                                {-1000, "-1,000"}, {-2147483647 - 1, "-2,147,483,648"}};
  for (const auto& c : numbers) EXPECT_EQ(FormatNumber(c.value), c.text);
  struct BytesCase { int value; const char* text; };
  // The unit moves up only above 1024, so exactly 1024 stays in bytes while 1025 becomes 1.0KB.
  // Negative values are never scaled here: -5 stays in bytes.
  const BytesCase bytes[] = {{1536, "1.5KB"}, {0, "0.0B"}, {512, "512.0B"}, {1024, "1024.0B"}, {1025, "1.0KB"},
                             {1024 * 1024, "1024.0KB"}, {3 * 1024 * 1024, "3.0MB"}, {1572864 + 104858, "1.6MB"},
                             {2147483647, "2.0GB"}, {-5, "-5.0B"}};
  for (const auto& c : bytes) EXPECT_EQ(FormatBytes(c.value), c.text) << c.value;
}

TEST(Texts, FloatToStringCutsWithoutRounding) {
  struct Case { float value; int decimals; const char* text; };
  // The point stays even with no decimals, a negative count acts as 0, and 20 yields only eight
  // digits. For 1e10 the cut applies before the exponent, which is kept.
  const Case cases[] = {{2.5f, 2, "2.50"}, {3.14159f, 0, "3."}, {2.99f, 1, "2.9"}, {-1.5f, 3, "-1.500"},
                        {1.0f, 20, "1.00000000"}, {1e10f, 2, "1.00e+10"}, {1.0f, -1, "1."}};
  for (const auto& c : cases) EXPECT_EQ(FloatToString(c.value, c.decimals), c.text) << c.value;
}

TEST(Texts, StrippingAndBanks) {
  EXPECT_EQ(StripSpecialChars("a-b_c:9 [x]\xe9"), "ab_c9x");
  EXPECT_EQ(StripSpecialCharsExtended("Game:Port = 1"), "Game:Port1");
  EXPECT_EQ(StripBBCode("[c=255,0,0]red[/c] and [b]bold"), "red and bold");
  // An unclosed bracket swallows the rest of the text, while a stray closing one is kept.
  EXPECT_EQ(StripBBCode("open [never closed"), "open ");
  EXPECT_EQ(StripBBCode("a]b"), "a]b");
  // The s suffix keeps the length, so the text runs past its zero byte; a plain literal would end
  // there.
  std::string text = "A\xff\0z"s;
  std::vector<uint8_t> bank = StringToBank(text);
  EXPECT_EQ(bank, (std::vector<uint8_t>{'A', 0xFF, 0, 'z'}));
  EXPECT_EQ(BankToString(bank), text);
}

TEST(RunningAverage, KeepsTheLast100Samples) {
  TRunningAverage average;
  EXPECT_EQ(average.GetAverage(), 0.0f);
  for (int i = 1; i <= 150; ++i) average.Add(static_cast<float>(i));
  // The first 50 samples have been overwritten, leaving (51 + 150) / 2.
  EXPECT_FLOAT_EQ(average.GetAverage(), 100.5f);  // 51..150
  average.Clear();
  average.Add(2);
  average.Add(4);
  // After Clear the divisor is the number of samples added, 2, not the full 100.
  EXPECT_FLOAT_EQ(average.GetAverage(), 3.0f);
}

// After 2^24 samples a float counter no longer moves by 1; the write position
// must keep cycling all the same.
TEST(RunningAverage, KeepsCyclingAfterMillionsOfSamples) {
  TRunningAverage average;
  for (int i = 0; i < 100; ++i) average.Add(1.0f);
  // Set directly, as adding 2^24 samples would be slow. If the write position stuck, 99 old ones
  // would remain and the average would be about 1.04 instead of 5.
  average._counter = 16777216.0f;
  average._total = 16777216.0f;
  for (int i = 0; i < 100; ++i) average.Add(5.0f);
  EXPECT_FLOAT_EQ(average.GetAverage(), 5.0f);
}

TEST(UtilityClasses, AreRegisteredWithTheirFields) {
  struct Case { const char* cls; std::vector<std::string> fields; };
  const Case cases[] = {{"TPoint", {"X", "Y", "Z"}},
                        {"TBox", {"X", "Y", "Width", "Height"}},
                        {"TRunningAverage", {"_values", "_counter", "_total"}}};
  for (const auto& c : cases) {
    const TTypeId* type = TTypeId::ForName(c.cls);
    ASSERT_TRUE(type) << c.cls;
    std::vector<std::string> names;
    // The order of the fields is compared too, so reordering a registration fails this test.
    for (const TField* f : type->Fields()) names.push_back(f->Name());
    EXPECT_EQ(names, c.fields);
  }
  // Class and field names are looked up without regard to case, and SetText turns the text into
  // the field's float.
  ObjectRef box = TTypeId::ForName("tbox")->Create();
  box->GetType().FindField("width")->SetText(*box, "12.5");
  EXPECT_EQ(std::static_pointer_cast<TBox>(box)->Width, 12.5f);
  auto average = std::make_shared<TRunningAverage>();
  // Arguments travel as an array of TValue; the integer 7 must be converted to the float that Add
  // takes.
  TValue seven[] = {int64_t{7}};
  average->GetType().FindMethod("Add")->Invoke(*average, seven);
  EXPECT_FLOAT_EQ(average->GetAverage(), 7.0f);
}
