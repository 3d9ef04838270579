#include "platform/Clock.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <thread>

namespace {

class TSystemClock final : public IClockSource {
 public:
  double NowMillis() override {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - _start).count();
  }
  // Whole milliseconds since the start in integers: the script machine asks
  // the time every thousand steps.
  int64_t WholeMillis() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - _start).count();
  }
  void Sleep(double ms) override { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms)); }

 private:
  std::chrono::steady_clock::time_point _start = std::chrono::steady_clock::now();
};

struct ClockState {
  TSystemClock system;
  IClockSource* source = nullptr;  // null: the system clock
  bool hasOrigin = false;
  double origin = 0.0;  // high-resolution clock reading at its first call

  IClockSource& Current() { return source ? *source : static_cast<IClockSource&>(system); }
};

// Built on first use, so the process-start origin is taken before main runs
// when a static initialiser asks the time, and otherwise at the first call.
ClockState& State() {
  static ClockState state;
  return state;
}

// Taken during static initialisation so that "process start" does not move to
// the first clock call.
[[maybe_unused]] const bool g_clockStarted = (State(), true);

}  // namespace

int MapTimerValue(int32_t t) {
  if (t >= 0) return t;
  return static_cast<int>(2147483647ll - (-static_cast<int64_t>(t)));
}

int MilliSecs() {
  ClockState& s = State();
  if (!s.source) {
    const int64_t whole = s.system.WholeMillis();
    return MapTimerValue(static_cast<int32_t>(static_cast<uint32_t>(whole < 0 ? 0 : whole)));
  }
  double ms = std::floor(s.source->NowMillis());
  if (!(ms >= 0)) ms = 0;  // a source before its origin, or NaN
  // The low 32 bits of the count are the timer value; fmod keeps that exact
  // for counts past 2^63 too.
  double low = std::fmod(ms, 4294967296.0);
  uint32_t timer = static_cast<uint32_t>(low);
  return MapTimerValue(static_cast<int32_t>(timer));
}

double HPMillisecs() {
  ClockState& s = State();
  double now = s.Current().NowMillis();
  if (!s.hasOrigin) {
    s.hasOrigin = true;
    s.origin = now;
  }
  return now - s.origin;
}

double ThreadCpuMillisecs() {
  timespec t{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0.0;
  return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

void Delay(int ms) {
  if (ms > 0) State().Current().Sleep(ms);
}

IClockSource* SetClockSource(IClockSource* source) {
  ClockState& s = State();
  IClockSource* previous = s.source;
  s.source = source;
  s.hasOrigin = false;
  s.origin = 0.0;
  return previous;
}

TFakeClock::TFakeClock(double startMillis) : _now(startMillis) {
  _previousHasOrigin = State().hasOrigin;
  _previousOrigin = State().origin;
  _previous = SetClockSource(this);
}

TFakeClock::~TFakeClock() {
  SetClockSource(_previous);
  State().hasOrigin = _previousHasOrigin;
  State().origin = _previousOrigin;
}

static const char* const MONTH_NAMES[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string FormatDate(const std::tm& tm) {
  int month = tm.tm_mon < 0 || tm.tm_mon > 11 ? 0 : tm.tm_mon;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d %s %04d", tm.tm_mday, MONTH_NAMES[month], tm.tm_year + 1900);
  return buffer;
}

std::string FormatTime(const std::tm& tm) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buffer;
}

static std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm;
}

std::string CurrentDate() { return FormatDate(LocalNow()); }
std::string CurrentTime() { return FormatTime(LocalNow()); }
