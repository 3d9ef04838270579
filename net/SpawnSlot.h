// The server's record behind the map's spawn time slot: who joined the map
// in progress, when, and who had an avatar since the map started. Players
// are known by name, so one who leaves and comes back is the same player.
//
//   NoteJoin("Hale", MilliSecs());      // admitted by the handshake
//   SpawnSlotOpened("Hale", mapStart);  // the join, later than the map's start
//   NoteAvatar("Hale");                 // from now on the map's start again
//   ForgetSpawnSlots();                 // a map starts
#pragma once

#include <cstdint>
#include <string>

void NoteJoin(const std::string& name, int32_t time);
void NoteAvatar(const std::string& name);
// When the slot opened for that player: the join for one who joined after
// the map started and had no avatar on it yet, otherwise mapStart.
int32_t SpawnSlotOpened(const std::string& name, int32_t mapStart);
void ForgetSpawnSlots();
