// Small shared helpers: geometry and numbers, text handling, and the value
// classes TPoint, TBox and TRunningAverage.
//
// Angles are in degrees; screen and world coordinates grow downwards in y.
// Texts are 8-bit: one byte per character, taken as unsigned where a
// character becomes a number.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/Object.h"

class TPoint : public TObject {
  RF_CLASS(TPoint, TObject)
 public:
  TPoint() = default;
  TPoint(float x, float y, float z = 0.0f) : X(x), Y(y), Z(z) {}
  float X = 0.0f;
  float Y = 0.0f;
  float Z = 0.0f;
};

class TBox : public TObject {
  RF_CLASS(TBox, TObject)
 public:
  TBox() = default;
  TBox(float x, float y, float width, float height) : X(x), Y(y), Width(width), Height(height) {}
  float X = 0.0f;
  float Y = 0.0f;
  float Width = 0.0f;
  float Height = 0.0f;
};

// Moving average over the last RUNNING_AVERAGE_SIZE samples; the engine
// keeps its frame, update and render times in these.
class TRunningAverage : public TObject {
  RF_CLASS(TRunningAverage, TObject)
 public:
  static constexpr int RUNNING_AVERAGE_SIZE = 100;
  void Add(float value);
  // Mean of the samples held (at most the last 100); 0 with none.
  float GetAverage() const;
  // Forgets every sample; old values are overwritten from the start.
  void Clear();

  std::array<float, RUNNING_AVERAGE_SIZE> _values{};
  float _counter = 0.0f;  // samples added, the write position
  float _total = 0.0f;    // samples added
};

// ---- Geometry and numbers ----

// Euclidean distance; 9999999.0 when that is not a finite number.
float DistanceBetweenPoints(float x1, float y1, float x2, float y2);
// Compass angle from point 1 to point 2: 0 up (-y), 90 right, 180 down,
// 270 left; 0 to below 360.
float AngleBetweenPoints(float x1, float y1, float x2, float y2);
// Unit vector from point 1 to point 2; (0, 0) for equal points.
void VectorToPoint(float x1, float y1, float x2, float y2, float& x, float& y);
float Interpolate(float a, float b, float t);
// Angle (degrees, -180 to 180) between a and b at t, the shorter way round.
float InterpolateAngle(float a, float b, float t);
// 1 when the rectangles overlap; touching edges do not.
int RectsOverlap(int x1, int y1, int w1, int h1, int x2, int y2, int w2, int h2);
// 1 when the segment enters the rectangle through an edge (left, right, top,
// bottom in that order, crossing within the edge inclusive).
int RectLineIntersect(float x1, float y1, float x2, float y2, float rx, float ry, float rw, float rh);
// The same, also giving the crossing point of the first edge hit (ix, iy
// untouched when there is none).
int RectLineIntersectWithPoint(float x1, float y1, float x2, float y2, float rx, float ry, float rw, float rh,
                               float& ix, float& iy);
// Point of the quadratic Bezier curve at t.
void Curve3(float x0, float y0, float x1, float y1, float x2, float y2, float t, float& x, float& y);
// Point of the cubic Bezier curve at t.
void Curve4(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, float t, float& x,
            float& y);
// Spread figure of the ping estimate: with s the sum accumulated as an
// integer (truncated after each addition) and n the count,
// (sqrt(s) - sqrt(s) / n) / n - 1. Not the textbook deviation. 0 for no values.
float StdDiv(std::span<const float> values);
// Nearest multiple of step, halves away from zero; value itself for step 0.
double Round(double value, double step);
// Distance from the point to the segment (to the nearer end outside it).
float DistanceToLineSegment(float px, float py, float x1, float y1, float x2, float y2);
// Sign (-1, 0, 1) of the cross product of (p2 - p1) and (p3 - p1).
int Orientation(float x1, float y1, float x2, float y2, float x3, float y3);
// 1 when segment p1-p2 crosses segment p3-p4 (the four orientations differ
// pairwise).
int Intersect(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4);
// Intersection of the lines through p1-p2 and p3-p4, written into one shared
// result point that is returned; left unchanged for parallel lines.
TPoint& IntersectPoint(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4);
// Distance from the point to the infinite line through p1 and p2 (to p1 when
// they coincide).
float NormalDistance(float px, float py, float x1, float y1, float x2, float y2);
// Distance from the point to the nearest point of segment p1-p2.
float NearestPointInLine(float px, float py, float x1, float y1, float x2, float y2);
// Closest distance between segments p1-p2 and p3-p4 (0 when they cross).
float TwoLineDistance(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4);
// Smallest power b^k (k >= 0) that is at least a. Throws
// std::invalid_argument when no power can reach a (b <= 1 and a > 1).
float Pow(float a, float b);
// Clips the rectangle to the bounds when they overlap, else gives it zero
// width and height.
void ContainRectangle(float& x, float& y, float& w, float& h, float bx, float by, float bw, float bh);
// IEEE 754 half precision: nearest value, overflow to infinity, zeros,
// infinities and NaN kept.
int PackFloat16(float value);
float UnpackFloat16(int bits);
// The float's raw 32 bits and back.
int PackFloat32(float value);
float UnpackFloat32(int bits);
// Into 0 to 360 (360 itself stays 360); infinities and NaN come back unchanged.
float WrapAngle(float x);
void SetBit(int& variable, int mask);
// 1 when every bit of mask is set in value.
int GetBit(int value, int mask);
int InArrayInt(std::span<const int> values, int value);

namespace detail {
template <class P>
const void* RawPointer(const P& p) {
  if constexpr (std::is_pointer_v<P>) return p;
  else return p.get();
}
}  // namespace detail

// Position of the object (by identity) counting only the non-null entries of
// the list; -1 when absent. Works on any range of shared or raw pointers.
template <class Range, class P>
int ListIndexOf(const Range& list, const P& object) {
  const void* wanted = detail::RawPointer(object);
  if (!wanted) return -1;
  int index = 0;
  for (const auto& entry : list) {
    const void* raw = detail::RawPointer(entry);
    if (!raw) continue;
    if (raw == wanted) return index;
    ++index;
  }
  return -1;
}
template <class Range, class P>
int ArrayIndexOf(const Range& array, const P& object) {
  return ListIndexOf(array, object);
}

// ---- Texts ----

// Splits at each occurrence of a one-character separator (a longer or empty
// separator never matches); pieces are trimmed of codes below 33. With
// dropEmpty non-zero empty pieces are left out. The text after the last
// separator is a piece only when it is not empty once trimmed. The fourth
// parameter has no effect.
std::vector<std::string> SplitString(std::string_view text, std::string_view separator, int dropEmpty = 1,
                                     int unused = 0);
// h = h * 31 + byte, wrapping at 32 bits; the master-server protocol's ids.
int StringToHashCode(std::string_view text);
// Digits grouped in threes with "," (1234567 -> "1,234,567").
std::string FormatNumber(int value);
// Byte count with one decimal and "GB", "MB", "KB" or "B" (1536 -> "1.5KB",
// 1024 -> "1024.0B").
std::string FormatBytes(int bytes);
// The float's 9-digit text cut (not rounded) to decimals digits after the
// point; with 0 the point stays at the end. An exponent is kept.
std::string FloatToString(float value, int decimals);
// Keeps 0-9, a-z, A-Z and "_"; the extended form also keeps ":".
std::string StripSpecialChars(std::string_view text);
std::string StripSpecialCharsExtended(std::string_view text);
// Removes every "[" ... "]" span; an unclosed "[" removes the rest.
std::string StripBBCode(std::string_view text);
// One byte per character and back.
std::vector<uint8_t> StringToBank(std::string_view text);
std::string BankToString(std::span<const uint8_t> bank);
