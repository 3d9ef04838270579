/*
 * Keeps one arrival record per player name and works out from it when that player's spawn slot
 * opened.
 */
#include "net/SpawnSlot.h"

#include <unordered_map>

namespace {

struct TArrival {
  int32_t joined = 0;
  bool joinedLate = false;  // the join came after the map's start
  bool hadAvatar = false;
};

std::unordered_map<std::string, TArrival>& Arrivals() {
  static auto* arrivals = new std::unordered_map<std::string, TArrival>();  // outlives the exit hooks
  return *arrivals;
}

}  // namespace

void NoteJoin(const std::string& name, int32_t time) {
  // Creates the record if needed but keeps hadAvatar, so leaving and rejoining does not open a new
  // slot.
  TArrival& a = Arrivals()[name];
  a.joined = time;
  a.joinedLate = true;
}

void NoteAvatar(const std::string& name) { Arrivals()[name].hadAvatar = true; }

int32_t SpawnSlotOpened(const std::string& name, int32_t mapStart) {
  auto it = Arrivals().find(name);
  if (it == Arrivals().end() || !it->second.joinedLate || it->second.hadAvatar) return mapStart;
  // With mapStart 2000, a join at 5000 gives 5000 and one at 1500 gives 2000.
  return it->second.joined - mapStart > 0 ? it->second.joined : mapStart;
}

void ForgetSpawnSlots() { Arrivals().clear(); }
