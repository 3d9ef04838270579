#include "platform/Memory.h"

#include <malloc.h>

namespace {
bool suspended = false;
// glibc's default trim threshold (128 KiB).
constexpr int DEFAULT_TRIM_THRESHOLD = 128 * 1024;
}  // namespace

int64_t MemoryAllocated() {
  struct mallinfo2 info = mallinfo2();
  return int64_t(info.uordblks) + int64_t(info.hblkhd);
}

void MemoryCollect() { malloc_trim(0); }

void MemorySuspend() {
  // A threshold nothing reaches: freed pages stay with the program.
  mallopt(M_TRIM_THRESHOLD, 0x7FFFFFFF);
  suspended = true;
}

void MemoryResume() {
  mallopt(M_TRIM_THRESHOLD, DEFAULT_TRIM_THRESHOLD);
  suspended = false;
}

bool MemorySuspended() { return suspended; }
