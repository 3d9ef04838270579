// Profiling scopes and allocation counters.
//
// BeginTiming/FinishTiming time nested scopes on the high-resolution clock;
// the main loop times its network, update and render phases with unnamed
// scopes, and a named scope prints its duration to the standard output.
// TrackNew/TrackDelete count live objects by name for leak hunting.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/Object.h"

// Opens a scope: remembers HPMillisecs() and the name.
void BeginTiming(std::string_view name);
// Closes the innermost scope and returns its milliseconds; a named scope
// with time above 0 also prints name + ": " + milliseconds + "ms". Without
// an open scope it returns 0.
float FinishTiming();
// Number of open scopes.
int TimingDepth();
// Drops every open scope (between tests).
void ResetTiming();

// One allocation counter.
class TTrackMem : public TObject {
  RF_CLASS(TTrackMem, TObject)
 public:
  int Count = 0;
  std::string Name;

  // Every counter, in order of first use.
  static std::vector<std::shared_ptr<TTrackMem>>& List();
  // Drops every counter (between tests).
  static void Reset();
};

// Adds 1 to the counter named name (without regard to case), creating it.
void TrackNew(std::string_view name);
// Subtracts 1 from the counter named name; nothing when there is none.
void TrackDelete(std::string_view name);
// Prints one line per counter: Name + " - " + Count.
void TrackMemList();
