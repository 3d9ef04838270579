// Prints the machine fingerprint, so a test can compare two runs.
#include <cstdio>

#include "net/Fingerprint.h"

int main() {
  std::printf("%s\n", GetHardwareFingerprint().c_str());
  return 0;
}
