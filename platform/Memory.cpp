#include "platform/Memory.h"

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define ROTFALL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROTFALL_ASAN 1
#endif
#endif
#ifdef ROTFALL_ASAN
#include <cstddef>
// Exported by the sanitizer runtime (GCC ships no header for it here).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {
bool suspended = false;
// glibc's default trim threshold (128 KiB).
constexpr int DEFAULT_TRIM_THRESHOLD = 128 * 1024;
}  // namespace

int64_t MemoryAllocated() {
#ifdef ROTFALL_ASAN
  // The sanitizer's allocator replaces the C heap, whose counters then read 0.
  return int64_t(__sanitizer_get_current_allocated_bytes());
#endif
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
