// The state of a script's `sync` variables, as the game-mode and map-script
// hosts save it into the game-state block and read it back on clients.
//
// Record: int32 count of sync variables, int32 hash of the script's sync
// variables (names in order), then per variable one type byte and its value:
// 0 float as a 32-bit float, 1 int as a 32-bit int, 7 text as a length byte
// and at most 255 characters, 6 object and 11 null with nothing more (an
// object arrives as its type only; the receiver keeps its previous object).
// Other types are written as null. Integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "script/VirtualMachine.h"

// Hash of the sync variables' names (without regard to case) in symbol order.
int32_t SyncScriptHash(const TCompiledScript& script);

// Appends the record for the thread's process to out.
void WriteSyncState(TScriptThread& thread, std::vector<uint8_t>& out);

// Reads a record into the thread's process. Returns the bytes it took, or 0
// when the record is cut short, belongs to another script (count or hash)
// or holds a type it cannot carry; then no variable is changed.
size_t ReadSyncState(TScriptThread& thread, std::span<const uint8_t> in);
