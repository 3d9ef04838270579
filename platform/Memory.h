// The memory manager's figures and controls, as the console shows them.
//
// The game has no garbage collector; its "managed memory" is the C heap.
// MemoryAllocated reports the bytes the allocator has handed out, Collect
// gives freed heap pages back to the system, and Suspend/Resume stop and
// restart that automatic give-back (the allocator keeps freed pages while
// suspended). The figures are informational.
#pragma once

#include <cstdint>

// Bytes in use by the program's heap allocations.
int64_t MemoryAllocated();
// Returns free heap memory to the system.
void MemoryCollect();
// Stops and restarts the automatic return of freed memory.
void MemorySuspend();
void MemoryResume();
bool MemorySuspended();
