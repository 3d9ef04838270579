// The two clocks and the wall-clock texts.
//
// MilliSecs is the game clock: whole milliseconds from process start on a
// monotonic clock; every schedule and time stamp of the game is based on it.
// HPMillisecs measures durations: floating-point milliseconds since its first
// call. Both read a replaceable clock source, so tests install a TFakeClock
// and move time by hand:
//
//   TFakeClock clock(1000);   // MilliSecs() == 1000 from now on
//   clock.Advance(16.5);      // HPMillisecs() grows by 16.5
//
// One thread only, like the rest of the program.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// Where the clocks read time from.
class IClockSource {
 public:
  virtual ~IClockSource() = default;
  // Milliseconds since the source's own origin; never goes backwards.
  virtual double NowMillis() = 0;
  // Waits ms milliseconds (a fake source only moves its time on).
  virtual void Sleep(double ms) = 0;
};

// Game clock in whole milliseconds since process start (or the fake clock's
// time). The millisecond count is taken as a signed 32-bit timer value and
// mapped by MapTimerValue, so the value stays non-negative; it starts again
// near 0 only after 2^31 ms (24.8 days) of this process's own run time.
int MilliSecs();

// Milliseconds since the first call under the current clock source.
double HPMillisecs();

// Processor time the calling thread has used, in ms. Unlike the clocks
// above it does not grow while the thread waits or while other programs
// have the processor, and no fake clock moves it.
double ThreadCpuMillisecs();

// The game clock's mapping of a signed 32-bit timer value t: t when t >= 0,
// else 2147483647 - |t| (so -2147483648 gives -1).
int MapTimerValue(int32_t t);

// Waits ms milliseconds; nothing for ms <= 0. Under a fake clock it advances
// the fake time instead of sleeping.
void Delay(int ms);

// Installs a clock source; null restores the system's monotonic clock. The
// high-resolution clock starts again from 0 at its next call. Returns the
// source that was installed before (null for the system clock). The caller
// keeps ownership and must keep the source alive while it is installed.
IClockSource* SetClockSource(IClockSource* source);

// A hand-driven clock for tests; installs itself for its lifetime and puts
// the previous source (and the high-resolution clock's origin) back after.
class TFakeClock final : public IClockSource {
 public:
  explicit TFakeClock(double startMillis = 0.0);
  ~TFakeClock() override;
  TFakeClock(const TFakeClock&) = delete;
  TFakeClock& operator=(const TFakeClock&) = delete;

  double NowMillis() override { return _now; }
  void Sleep(double ms) override { Advance(ms); }
  void Advance(double ms) { if (ms > 0) _now += ms; }
  void Set(double ms) { _now = ms; }

 private:
  double _now;
  IClockSource* _previous;
  bool _previousHasOrigin;
  double _previousOrigin;
};

// Local date as "DD Mon YYYY" (English month abbreviations, day with two
// digits) and local time as "HH:MM:SS"; used in log and crash file names.
std::string CurrentDate();
std::string CurrentTime();
// The same texts for a given broken-down time.
std::string FormatDate(const std::tm& tm);
std::string FormatTime(const std::tm& tm);
