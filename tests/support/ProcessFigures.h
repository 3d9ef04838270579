#pragma once
// What a test reads of a running program from /proc, and how it reports a figure.
#include <sys/types.h>

#include <cstdint>
#include <string>

// Resident memory of a process in KiB (VmRSS), -1 when unknown.
int64_t ResidentKiB(pid_t pid);
// Processor time so far, in ms, of a process or (with tid) of one of its threads; -1 when unknown.
int64_t CpuMs(pid_t pid, pid_t tid = 0);
// Prints "FIGURE name value" and records it as the test's property.
void Figure(const std::string& name, int64_t value);
