// Runs the rfmap tool as a real process and collects what it prints.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"

const std::string RFMAP = std::string(ROTFALL_BINARY_DIR) + "/bin/rfmap";

struct TRun {
  int code = -1;
  std::string output;
};

// rfmap with args; waits up to a minute.
inline TRun RunRfmap(const std::vector<std::string>& args) {
  std::vector<std::string> argv{RFMAP};
  argv.insert(argv.end(), args.begin(), args.end());
  auto p = TProcess::Create(argv);
  TRun run;
  if (!p) return run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((p->Status() || p->IOAvailable()) && std::chrono::steady_clock::now() < deadline) {
    if (p->IOAvailable())
      run.output += p->ReadLine() + "\n";
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  run.code = p->ExitCode();
  return run;
}
