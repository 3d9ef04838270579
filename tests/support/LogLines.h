// The lines of every log file an installation wrote, for tests that run the
// real program and read what it logged.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fixtures {

// Lines of the files in folder (without line ends); none when it is missing.
inline std::vector<std::string> LogLinesIn(const std::string& folder) {
  std::vector<std::string> lines;
  if (!std::filesystem::is_directory(folder)) return lines;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }
  return lines;
}

}  // namespace fixtures
