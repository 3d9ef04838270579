/*
 * Reads memory and processor time from Linux's /proc text files, and reports figures on stdout and
 * in the gtest result.
 */
#include "support/ProcessFigures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

int64_t ResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  return -1;
}

int64_t CpuMs(pid_t pid, pid_t tid) {
  std::ifstream in("/proc/" + std::to_string(pid) + (tid ? "/task/" + std::to_string(tid) : std::string()) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  // The name before it may itself hold spaces or parentheses, so fields are counted from the last
  // one.
  size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(all.substr(close + 2));
  std::string f;
  long long utime = 0, stime = 0;
  // The remaining text starts at field 3; 14 and 15 are user and system clock ticks.
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stoll(f);
    if (i == 15) stime = std::stoll(f);
  }
  // At 100 ticks a second, 30 + 20 ticks give 500 ms.
  return (utime + stime) * 1000 / sysconf(_SC_CLK_TCK);
}

void Figure(const std::string& name, int64_t value) {
  std::printf("FIGURE %s %lld\n", name.c_str(), static_cast<long long>(value));
  std::fflush(stdout);
  ::testing::Test::RecordProperty(name, static_cast<int>(value));
}
