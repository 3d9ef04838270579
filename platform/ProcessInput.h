// Running a program with a text on its standard input (the master server's
// mail sender). Started from an argument vector, never through a shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Starts argv[0] (searched on PATH when it has no "/"), writes input to its
// standard input, closes it and waits for the program to end, at most
// timeoutMs (then it is killed). Its output goes nowhere. Returns its exit
// status, 128 plus the signal that ended it, or -1 when it could not start.
int RunProgramWithInput(const std::vector<std::string>& argv, std::string_view input, int timeoutMs = 30000);
