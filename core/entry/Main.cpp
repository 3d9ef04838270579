/*
 * Prints one line, "Rotfall", to standard output and reports success.
 */
#include <cstdio>

int main(int argc, char** argv) {
  std::printf("Rotfall\n");
  return 0;
}
