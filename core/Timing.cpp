/*
 * Keeps a stack of timing scopes and a list of named counters, both process-wide. Each
 * FinishTiming closes the latest BeginTiming, so the calls must pair up, on early returns too.
 * Counters are found by a linear, case-blind search.
 */
#include "core/Timing.h"

#include <cstdio>

#include "platform/Text.h"

RF_REGISTER(TTrackMem) {
  t.Field("Count", &TTrackMem::Count);
  t.Field("Name", &TTrackMem::Name);
}

namespace {
struct TimingScope {
  double start;  // HPMillisecs(); a double keeps sub-ms resolution after hours of run time
  std::string name;
};

std::vector<TimingScope>& Scopes() {
  static std::vector<TimingScope> scopes;
  return scopes;
}

void WriteLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // Flushed per line so that output already written survives a crash.
  std::fflush(stdout);
}
}  // namespace

void BeginTiming(std::string_view name) { Scopes().push_back({HPMillisecs(), std::string(name)}); }

float FinishTiming() {
  auto& scopes = Scopes();
  if (scopes.empty()) return 0.0f;
  TimingScope scope = std::move(scopes.back());
  scopes.pop_back();
  // Measured before printing, so a scope excludes its own output; enclosing scopes include it.
  float elapsed = static_cast<float>(HPMillisecs() - scope.start);
  if (!scope.name.empty() && elapsed > 0) WriteLine(scope.name + ": " + FloatToText(elapsed) + "ms");
  return elapsed;
}

int TimingDepth() { return static_cast<int>(Scopes().size()); }

void ResetTiming() { Scopes().clear(); }

std::vector<std::shared_ptr<TTrackMem>>& TTrackMem::List() {
  static std::vector<std::shared_ptr<TTrackMem>> list;
  return list;
}

void TTrackMem::Reset() { List().clear(); }

static TTrackMem* FindTrackMem(std::string_view name) {
  for (auto& entry : TTrackMem::List())
    if (EqualsNoCase(entry->Name, name)) return entry.get();
  return nullptr;
}

void TrackNew(std::string_view name) {
  if (TTrackMem* entry = FindTrackMem(name)) {
    ++entry->Count;
    return;
  }
  auto entry = std::make_shared<TTrackMem>();
  entry->Name = std::string(name);
  entry->Count = 1;
  TTrackMem::List().push_back(std::move(entry));
}

void TrackDelete(std::string_view name) {
  // The entry stays at zero, and the count goes negative when deletes outnumber news.
  if (TTrackMem* entry = FindTrackMem(name)) --entry->Count;
}

void TrackMemList() {
  for (auto& entry : TTrackMem::List()) WriteLine(entry->Name + " - " + std::to_string(entry->Count));
}
