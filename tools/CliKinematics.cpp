#include "Cli.h"

#include <cstdio>

// Placeholder until this subcommand lands.
int CliFk(int, char** argv) {
  std::fprintf(stderr, "kelvara-cli: %s is not available yet\n", argv[0]);
  return 70;
}
int CliIk(int, char** argv) {
  std::fprintf(stderr, "kelvara-cli: %s is not available yet\n", argv[0]);
  return 70;
}
int CliCollide(int, char** argv) {
  std::fprintf(stderr, "kelvara-cli: %s is not available yet\n", argv[0]);
  return 70;
}
