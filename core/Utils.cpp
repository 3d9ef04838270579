/*
 * Collects small helpers for geometry, number packing, angles and text, and registers three value
 * types by field and method name. The geometry functions mostly widen float coordinates to double
 * for the arithmetic and narrow the result at the end. Several build on each other: the curves on
 * Interpolate, the segment distances on DistanceToLineSegment, and the crossing test on
 * Orientation. Apart from TRunningAverage and the static point behind IntersectPoint, the
 * functions keep no state of their own between calls.
 */
#include "core/Utils.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include "platform/Text.h"

// The quoted name is given apart from the member pointer, so renaming the C++ member leaves the
// registered name as it was.
RF_REGISTER(TPoint) {
  t.Field("X", &TPoint::X);
  t.Field("Y", &TPoint::Y);
  t.Field("Z", &TPoint::Z);
}

RF_REGISTER(TBox) {
  t.Field("X", &TBox::X);
  t.Field("Y", &TBox::Y);
  t.Field("Width", &TBox::Width);
  t.Field("Height", &TBox::Height);
}

RF_REGISTER(TRunningAverage) {
  t.Field("_values", &TRunningAverage::_values);
  t.Field("_counter", &TRunningAverage::_counter);
  t.Field("_total", &TRunningAverage::_total);
  t.Method("Add", &TRunningAverage::Add);
  t.Method("Clear", &TRunningAverage::Clear);
}

// ---------------------------------------------------------------- running average

void TRunningAverage::Add(float value) {
  // _counter is the next write position in a ring: once the buffer is full, each new sample
  // replaces the oldest. The remainder of a negative number is negative in C++, hence the clamp to
  // 0.
  int index = static_cast<int>(_counter) % RUNNING_AVERAGE_SIZE;
  if (index < 0) index = 0;
  _values[static_cast<size_t>(index)] = value;
  // The write position wraps, so a float counter never reaches the point
  // where adding 1 no longer changes it (2^24 samples, days of a server's
  // update ticks).
  _counter = static_cast<float>((index + 1) % RUNNING_AVERAGE_SIZE);
  // Once this passes the buffer size its exact value no longer matters, because GetAverage takes
  // the smaller of the two.
  _total += 1.0f;
}

float TRunningAverage::GetAverage() const {
  // Writing starts at slot 0, so before the ring is full the valid samples are exactly the first
  // _total slots. Afterwards all slots count, and their order does not affect a mean.
  int count = static_cast<int>(std::min<float>(RUNNING_AVERAGE_SIZE, _total));
  if (count <= 0) return 0.0f;
  double sum = 0.0;
  for (int i = 0; i < count; ++i) sum += _values[static_cast<size_t>(i)];
  return static_cast<float>(sum / count);
}

// The old samples stay in _values, but with _total at 0 GetAverage reads a slot only after Add has
// filled it again.
void TRunningAverage::Clear() {
  _counter = 0.0f;
  _total = 0.0f;
}

// ---------------------------------------------------------------- geometry

static constexpr double RAD_TO_DEG = 180.0 / std::numbers::pi;
static constexpr double DEG_TO_RAD = std::numbers::pi / 180.0;

float DistanceBetweenPoints(float x1, float y1, float x2, float y2) {
  double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
  double d = std::sqrt(dx * dx + dy * dy);
  // NaN or infinite coordinates end up here and compare as very far away. Finite floats cannot
  // overflow, since their squares fit easily in a double.
  if (!std::isfinite(d)) return 9999999.0f;
  return static_cast<float>(d);
}

float AngleBetweenPoints(float x1, float y1, float x2, float y2) {
  double a = std::atan2(static_cast<double>(y2) - y1, static_cast<double>(x2) - x1) * RAD_TO_DEG;
  // Adding 450 turns the angle by 90 degrees and keeps it positive before the remainder. From (0,
  // 0), a target at (1, 0) gives 90 and one at (0, -1) gives 0; equal points give 90.
  float r = static_cast<float>(std::fmod(a + 450.0, 360.0));
  // A double just under 360 can round up to 360 as a float; this keeps the result below 360.
  return r >= 360.0f ? 0.0f : r;
}

void VectorToPoint(float x1, float y1, float x2, float y2, float& x, float& y) {
  double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
  double length = std::sqrt(dx * dx + dy * dy);
  if (length == 0.0 || !std::isfinite(length)) {
    // No direction between equal points; callers multiply by a speed.
    x = 0.0f;
    y = 0.0f;
    return;
  }
  // (0, 0) to (3, 4) gives (0.6, 0.8). The inputs are copies, so x and y may be the same variables
  // the caller passed as coordinates.
  x = static_cast<float>(dx / length);
  y = static_cast<float>(dy / length);
}

// t is not clamped: from 10 to 20, 0.25 gives 12.5 and 1.5 gives 25.
float Interpolate(float a, float b, float t) { return a + t * (b - a); }

// Blends the two directions as unit vectors, which takes the short way round: halfway between 350
// and 10 is about 0, not 180. The result lies in -180 to 180, so 350 at t = 0 comes back as about
// -10. The turn is not even in t: a quarter of the way from 0 to 90 gives about 18.4, not 22.5.
float InterpolateAngle(float a, float b, float t) {
  double ax = std::cos(a * DEG_TO_RAD), ay = std::sin(a * DEG_TO_RAD);
  double bx = std::cos(b * DEG_TO_RAD), by = std::sin(b * DEG_TO_RAD);
  double x = ax + t * (bx - ax), y = ay + t * (by - ay);
  return static_cast<float>(std::atan2(y, x) * RAD_TO_DEG);
}

int RectsOverlap(int x1, int y1, int w1, int h1, int x2, int y2, int w2, int h2) {
  // Sums in 64 bits: rectangles near the int limits must not wrap.
  int64_t ax = x1, ay = y1, bx = x2, by = y2;
  // Edges that merely touch do not overlap: with x1 = 0, w1 = 10 and x2 = 10 the test 10 > 10
  // fails.
  return ax < bx + w2 && ax + w1 > bx && ay < by + h2 && ay + h1 > by ? 1 : 0;
}

// Finds where the segment enters the rectangle, so each side is tried only if the start lies
// beyond it and the end reaches it. A segment that starts inside gives 0. On 0 the outputs ix and
// iy are left untouched. Example: (0, 5) to (20, 5) against a 10 x 10 rectangle at (10, 0) enters
// through the left side at (10, 5).
int RectLineIntersectWithPoint(float x1, float y1, float x2, float y2, float rx, float ry, float rw, float rh,
                               float& ix, float& iy) {
  // The divisors cannot be zero where these are called: the side test before each call already
  // requires the two ends to differ on that axis.
  auto crossY = [&](float x) { return y1 + (x - x1) * (y2 - y1) / (x2 - x1); };
  auto crossX = [&](float y) { return x1 + (y - y1) * (x2 - x1) / (y2 - y1); };
  float right = rx + rw, bottom = ry + rh;
  if (x1 < rx && rx <= x2) {
    float y = crossY(rx);
    if (y >= ry && y <= bottom) return ix = rx, iy = y, 1;
  }
  if (x1 > right && right >= x2) {
    float y = crossY(right);
    if (y >= ry && y <= bottom) return ix = right, iy = y, 1;
  }
  if (y1 < ry && ry <= y2) {
    float x = crossX(ry);
    if (x >= rx && x <= right) return ix = x, iy = ry, 1;
  }
  if (y1 > bottom && bottom >= y2) {
    float x = crossX(bottom);
    if (x >= rx && x <= right) return ix = x, iy = bottom, 1;
  }
  return 0;
}

int RectLineIntersect(float x1, float y1, float x2, float y2, float rx, float ry, float rw, float rh) {
  // Left unset on purpose: they are written on a hit and dropped either way.
  float ix, iy;
  return RectLineIntersectWithPoint(x1, y1, x2, y2, rx, ry, rw, rh, ix, iy);
}

// Quadratic Bezier by repeated interpolation; the middle point pulls the curve without lying on
// it. (0, 0), (10, 10), (20, 0) at t = 0.5 gives (5, 5) and (15, 5), then (10, 5).
void Curve3(float x0, float y0, float x1, float y1, float x2, float y2, float t, float& x, float& y) {
  float ax = Interpolate(x0, x1, t), ay = Interpolate(y0, y1, t);
  float bx = Interpolate(x1, x2, t), by = Interpolate(y1, y2, t);
  x = Interpolate(ax, bx, t);
  y = Interpolate(ay, by, t);
}

// Cubic form: blends two quadratic curves that share the two middle control points.
void Curve4(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, float t, float& x,
            float& y) {
  float ax, ay, bx, by;
  Curve3(x0, y0, x1, y1, x2, y2, t, ax, ay);
  Curve3(x1, y1, x2, y2, x3, y3, t, bx, by);
  x = Interpolate(ax, bx, t);
  y = Interpolate(ay, by, t);
}

float StdDiv(std::span<const float> values) {
  if (values.empty()) return 0.0f;
  double s = 0.0;
  for (float v : values) s = std::trunc(s + v);
  double n = static_cast<double>(values.size());
  double root = std::sqrt(s);
  return static_cast<float>((root - root / n) / n - 1.0);
}

double Round(double value, double step) {
  if (step == 0.0) return value;
  double q = value / step;
  double sign = q > 0 ? 1.0 : (q < 0 ? -1.0 : 0.0);
  // Adding half a step towards the value's own sign before cutting rounds halves away from zero:
  // with step 5, 7.5 gives 10, -7.5 gives -10 and 7 gives 5.
  return step * std::trunc(q + 0.5 * sign);
}

float DistanceToLineSegment(float px, float py, float x1, float y1, float x2, float y2) {
  double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
  double length2 = dx * dx + dy * dy;
  // t is the foot of the perpendicular as a fraction of the segment; clamping it moves a foot
  // beyond the segment to the nearer end. For (0, 0) to (10, 0), the point (13, 4) has t = 1.3,
  // clamped to 1, and distance 5. A segment of no length uses its first point.
  double t = length2 == 0.0 ? 0.0 : ((px - x1) * dx + (py - y1) * dy) / length2;
  t = std::clamp(t, 0.0, 1.0);
  double cx = x1 + t * dx - px, cy = y1 + t * dy - py;
  return static_cast<float>(std::sqrt(cx * cx + cy * cy));
}

// Tells on which side of the line from point 1 to point 2 the third point lies: (0, 0), (1, 0),
// (0, 1) gives 1, and 0 means all three are in line.
int Orientation(float x1, float y1, float x2, float y2, float x3, float y3) {
  double cross = (static_cast<double>(x2) - x1) * (static_cast<double>(y3) - y1) -
                 (static_cast<double>(y2) - y1) * (static_cast<double>(x3) - x1);
  return cross > 0 ? 1 : (cross < 0 ? -1 : 0);
}

// The segments cross when each one's ends fall on different sides of the other. An end lying on
// the other segment gives 0 against 1 or -1 and so counts as crossing, while four points on one
// line give 0.
int Intersect(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) {
  int o1 = Orientation(x1, y1, x2, y2, x3, y3);
  int o2 = Orientation(x1, y1, x2, y2, x4, y4);
  int o3 = Orientation(x3, y3, x4, y4, x1, y1);
  int o4 = Orientation(x3, y3, x4, y4, x2, y2);
  return o1 != o2 && o3 != o4 ? 1 : 0;
}

TPoint& IntersectPoint(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) {
  // One object shared by all calls: the reference is valid until the next call overwrites it, so
  // copy the point to keep it.
  static TPoint result;
  double d = (static_cast<double>(x1) - x2) * (static_cast<double>(y3) - y4) -
             (static_cast<double>(y1) - y2) * (static_cast<double>(x3) - x4);
  if (d == 0.0) return result;
  double a = static_cast<double>(x1) * y2 - static_cast<double>(y1) * x2;
  double b = static_cast<double>(x3) * y4 - static_cast<double>(y3) * x4;
  // Both pairs are treated as endless lines, so the point may lie outside the segments. (0,
  // 0)-(10, 10) with (0, 10)-(10, 0) has d = -200, a = 0, b = -100 and gives (5, 5).
  result.X = static_cast<float>((a * (x3 - x4) - (x1 - x2) * b) / d);
  result.Y = static_cast<float>((a * (y3 - y4) - (y1 - y2) * b) / d);
  return result;
}

float NormalDistance(float px, float py, float x1, float y1, float x2, float y2) {
  double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
  double length = std::sqrt(dx * dx + dy * dy);
  if (length == 0.0) return DistanceBetweenPoints(px, py, x1, y1);
  // Measures to the endless line, unlike DistanceToLineSegment: (13, 4) against (0, 0)-(10, 0) is
  // 4 here and 5 there.
  return static_cast<float>(std::fabs(dx * (y1 - py) - (x1 - px) * dy) / length);
}

// Returns the distance to the segment, not a point.
float NearestPointInLine(float px, float py, float x1, float y1, float x2, float y2) {
  return DistanceToLineSegment(px, py, x1, y1, x2, y2);
}

float TwoLineDistance(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) {
  double ux = static_cast<double>(x2) - x1, uy = static_cast<double>(y2) - y1;
  double vx = static_cast<double>(x4) - x3, vy = static_cast<double>(y4) - y3;
  double det = ux * vy - uy * vx;
  if (std::fabs(det) >= 0.0001) {
    double wx = static_cast<double>(x3) - x1, wy = static_cast<double>(y3) - y1;
    // s and t are the positions of the crossing along the first and second segment; both within 0
    // to 1 means the segments themselves meet.
    double s = (wx * vy - wy * vx) / det;
    double t = (wx * uy - wy * ux) / det;
    if (s >= 0 && s <= 1 && t >= 0 && t <= 1) return 0.0f;
  }
  // Segments that do not cross are closest at an end of one of them, so four end-to-segment
  // distances are enough. Nearly parallel pairs, with a tiny det, come here as well.
  return std::min({DistanceToLineSegment(x1, y1, x3, y3, x4, y4), DistanceToLineSegment(x2, y2, x3, y3, x4, y4),
                   DistanceToLineSegment(x3, y3, x1, y1, x2, y2), DistanceToLineSegment(x4, y4, x1, y1, x2, y2)});
}

// Finds the smallest whole power of b, starting from 1, that is not below a: Pow(100, 2) is 128.
// When a is 1 or less the answer is 1 whatever b is, because that check comes before the one on b.
float Pow(float a, float b) {
  float power = 1.0f;
  if (!(power < a)) return power;
  // A base of 1 or less never grows, so the search would not end.
  if (!(b > 1.0f)) throw std::invalid_argument("Pow: no power of " + FloatToText(b) + " reaches " + FloatToText(a));
  while (power < a) power *= b;
  return power;
}

void ContainRectangle(float& x, float& y, float& w, float& h, float bx, float by, float bw, float bh) {
  if (!RectsOverlap(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h),
                    static_cast<int>(bx), static_cast<int>(by), static_cast<int>(bw), static_cast<int>(bh))) {
    // Without overlap only the size is cleared; x and y keep their values.
    w = 0.0f;
    h = 0.0f;
    return;
  }
  // All four edges are worked out before x and y change, since x + w needs the old x. (5, 5, 20,
  // 20) clipped to (0, 0, 15, 15) becomes (5, 5, 10, 10).
  float left = std::max(x, bx), top = std::max(y, by);
  float right = std::min(x + w, bx + bw), bottom = std::min(y + h, by + bh);
  x = left;
  y = top;
  w = right - left;
  h = bottom - top;
}

// Converts to the 16-bit half format, rounding to nearest with ties to even: 1.0 becomes 0x3C00.
int PackFloat16(float value) {
  uint32_t f = std::bit_cast<uint32_t>(value);
  uint32_t sign = (f >> 16) & 0x8000u;
  int exponent = static_cast<int>((f >> 23) & 0xFFu);
  uint32_t mantissa = f & 0x7FFFFFu;
  // The 0x200 bit keeps a NaN a NaN even if its remaining mantissa bits are shifted out; without
  // it the result could read as infinity.
  if (exponent == 0xFF) return static_cast<int>(sign | 0x7C00u | (mantissa ? 0x200u | (mantissa >> 13) : 0u));
  int e = exponent - 127 + 15;
  if (e >= 0x1F) return static_cast<int>(sign | 0x7C00u);
  if (e <= 0) {
    // Subnormal half (or zero): the full 24-bit significand shifted into place.
    if (e < -10) return static_cast<int>(sign);
    // Exponents below -10 have already returned a signed zero, so shift is between 14 and 24 and
    // the masks below stay within 32 bits.
    uint32_t significand = mantissa | 0x800000u;
    int shift = 14 - e;
    uint32_t half = significand >> shift;
    uint32_t rest = significand & ((1u << shift) - 1u), middle = 1u << (shift - 1);
    if (rest > middle || (rest == middle && (half & 1u))) ++half;
    return static_cast<int>(sign | half);
  }
  uint32_t half = (static_cast<uint32_t>(e) << 10) | (mantissa >> 13);
  // These are the 13 bits being dropped, and 0x1000 is exactly half. 65520 gives 0x7BFF with such
  // a tie; being odd it rounds up to 0x7C00, infinity.
  uint32_t rest = mantissa & 0x1FFFu;
  // Rounding may carry into the exponent, up to infinity: that is the right result.
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
  return static_cast<int>(sign | half);
}

// Bits above the low 16 are ignored, so a sign-extended value unpacks the same.
float UnpackFloat16(int bits) {
  uint32_t h = static_cast<uint32_t>(bits) & 0xFFFFu;
  uint32_t sign = (h & 0x8000u) << 16;
  uint32_t exponent = (h >> 10) & 0x1Fu;
  uint32_t mantissa = h & 0x3FFu;
  if (exponent == 0x1F) return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
  if (exponent == 0) {
    // No implicit leading 1 here: the value is the mantissa times 2^-24. Zero takes this path too
    // and keeps its sign.
    float magnitude = std::ldexp(static_cast<float>(mantissa), -24);
    return sign ? -magnitude : magnitude;
  }
  // 112 is the difference of the two exponent biases, 127 - 15: 0x3C00 has exponent 15, which
  // becomes 127, giving 1.0.
  return std::bit_cast<float>(sign | ((exponent + 112u) << 23) | (mantissa << 13));
}

// Copies the bit pattern and does not convert the number: 1.0 becomes 0x3F800000.
int PackFloat32(float value) { return std::bit_cast<int>(value); }
float UnpackFloat32(int bits) { return std::bit_cast<float>(bits); }

// Brings an angle into 0 to 360, both ends possible: 370 gives 10, -90 gives 270, 720 gives 360
// and -360 gives 0. NaN and infinity pass through unchanged.
float WrapAngle(float x) {
  if (!std::isfinite(x)) return x;
  if (x > 360.0f) {
    x = std::fmod(x, 360.0f);
    if (x == 0.0f) x = 360.0f;  // whole turns stop at 360, as repeated subtraction does
  } else if (x < 0.0f) {
    x = std::fmod(x, 360.0f);
    if (x < 0.0f) x += 360.0f;
    x += 0.0f;  // -0 becomes 0
  }
  return x;
}

void SetBit(int& variable, int mask) { variable |= mask; }
// With several bits in the mask all must be set: value 5 gives 1 for mask 4 and 0 for mask 6.
int GetBit(int value, int mask) { return (value & mask) == mask ? 1 : 0; }

int InArrayInt(std::span<const int> values, int value) {
  return std::find(values.begin(), values.end(), value) != values.end() ? 1 : 0;
}

// ---------------------------------------------------------------- texts

std::vector<std::string> SplitString(std::string_view text, std::string_view separator, int dropEmpty, int) {
  std::vector<std::string> pieces;
  size_t start = 0;
  // A separator that is not exactly one character never splits; the whole trimmed text is then the
  // single piece.
  if (separator.size() == 1) {
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != separator[0]) continue;
      std::string_view piece = TrimView(text.substr(start, i - start));
      if (!dropEmpty || !piece.empty()) pieces.emplace_back(piece);
      start = i + 1;
    }
  }
  // The last piece is left out when empty whatever dropEmpty says: "a,,b," split at commas with
  // dropEmpty 0 gives "a", "", "b". Empty text gives no pieces.
  std::string_view rest = TrimView(text.substr(start));
  if (!rest.empty()) pieces.emplace_back(rest);
  return pieces;
}

// Unsigned arithmetic makes the overflow wrap in a defined way, and the unsigned char cast gives
// bytes above 127 the same value on each platform. "ab" is 97 * 31 + 98 = 3105.
int StringToHashCode(std::string_view text) {
  uint32_t h = 0;
  for (char c : text) h = h * 31u + static_cast<unsigned char>(c);
  return static_cast<int>(h);
}

std::string FormatNumber(int value) {
  // Widened first because the lowest int has no positive counterpart in 32 bits.
  int64_t v = value;
  bool negative = v < 0;
  std::string digits = std::to_string(negative ? -v : v);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: 1234567 gets one
    // before the 2 and one before the 5.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

std::string FormatBytes(int bytes) {
  double n = bytes, v = n;
  const char* unit = "B";
  // A unit is used only above one whole of it: 1024 prints as 1024.0B and 1536 as 1.5KB. Negative
  // counts stay in bytes.
  if (n / (1024.0 * 1024.0 * 1024.0) > 1) v = n / (1024.0 * 1024.0 * 1024.0), unit = "GB";
  else if (n / (1024.0 * 1024.0) > 1) v = n / (1024.0 * 1024.0), unit = "MB";
  else if (n / 1024.0 > 1) v = n / 1024.0, unit = "KB";
  // Rounded to tenths in whole numbers, so 1.5 never prints as 1.4 through
  // binary fractions.
  int64_t tenths = std::llround(v * 10.0);
  int64_t whole = (tenths < 0 ? -tenths : tenths);
  return (tenths < 0 ? "-" : "") + std::to_string(whole / 10) + "." + std::to_string(whole % 10) + unit;
}

std::string FloatToString(float value, int decimals) {
  std::string text = FloatToText(value);
  // The exponent is set aside so that the cut cannot remove it: a text of 1.234e+10 with one
  // decimal becomes 1.2e+10.
  size_t exponent = text.find_first_of("eE");
  std::string tail = exponent == std::string::npos ? "" : text.substr(exponent);
  std::string mantissa = text.substr(0, exponent);
  size_t point = mantissa.find('.');
  if (point == std::string::npos) return text;
  size_t keep = static_cast<size_t>(std::max(decimals, 0));
  // Extra digits are cut, not rounded, and short fractions are not padded.
  if (mantissa.size() - point - 1 > keep) mantissa.resize(point + 1 + keep);
  return mantissa + tail;
}

// Fixed ASCII ranges keep this independent of the locale; bytes of multi-byte UTF-8 characters do
// not pass.
static bool IsWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

std::string StripSpecialChars(std::string_view text) {
  std::string out;
  for (char c : text)
    if (IsWordChar(c)) out += c;
  return out;
}

std::string StripSpecialCharsExtended(std::string_view text) {
  std::string out;
  for (char c : text)
    if (IsWordChar(c) || c == ':') out += c;
  return out;
}

// Drops each stretch from '[' to the next ']' without checking the tag. An unclosed '[' drops the
// rest, so "a[b]c[d" gives "ac", while a lone ']' stays.
std::string StripBBCode(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find('[', i);
    if (open == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    size_t close = text.find(']', open + 1);
    if (close == std::string_view::npos) break;
    i = close + 1;
  }
  return out;
}

// Byte for byte, with no terminator added; zero bytes survive the way there and back through
// BankToString.
std::vector<uint8_t> StringToBank(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::string BankToString(std::span<const uint8_t> bank) { return std::string(bank.begin(), bank.end()); }
