#include "Cli.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Subcommand {
  const char* name;
  int (*run)(int, char**);
  const char* usage;
  const char* details = nullptr;  // more lines for SUBCOMMAND --help
};

const Subcommand kSubcommands[] = {
    {"fk", CliFk, "fk ARM Q1 Q2 Q3 Q4 Q5 Q6"},
    {"ik", CliIk, "ik ARM X Y Z [ROLL PITCH YAW]"},
    {"collide", CliCollide, "collide ARM Q1 Q2 Q3 Q4 Q5 Q6 X Y Z"},
    {"random", CliRandom, "random SEED [COUNT] [--unit]"},
    {"plan", CliPlan, "plan [--seed SEED] [--obstacles FILE] [--pass-out FILE [--right A1 ... A6]] X Y Z",
     "The left Move's planning request for the hand goal X Y Z (integer mm, robot frame).\n"
     "  --seed SEED       reseed the planner's random source\n"
     "  --obstacles FILE  plan around FILE's points instead of the built-in set: one point per\n"
     "                    line, X Y Z in mm (robot frame), separated by blanks, tabs or one\n"
     "                    comma; '#' starts a comment. A colliding configuration's hit may be\n"
     "                    counted against another cylinder than with the built-in order.\n"
     "  --pass-out FILE   save the path as a pass file for run --pass and the panel: the start\n"
     "                    configuration, then the path; radians; written whole or not at all\n"
     "  --right A1 ... A6 the right arm's angles in that file (radians; default its Start target)\n"
     "Exit 0 planned, 1 no solution or the pass file cannot be written, 2 no path, 64 usage\n"
     "or a bad obstacle file."},
    {"run", CliRun,
     "run [--gui] [--manual] [--step S] [--seed SEED] [--slow] "
     "[--left X Y Z | --right X Y Z | --pass FILE ...]"},
};

void PrintUsage(FILE* to) {
  std::fprintf(to, "usage: kelvara-cli SUBCOMMAND [ARGS]\n");
  for (const Subcommand& s : kSubcommands) std::fprintf(to, "  kelvara-cli %s\n", s.usage);
  std::fprintf(to, "ARM is left or right; kelvara-cli SUBCOMMAND --help for one subcommand\n");
}

}  // namespace

const char* UsageOf(const char* subcommand) {
  for (const Subcommand& s : kSubcommands)
    if (std::strcmp(s.name, subcommand) == 0) return s.usage;
  return "SUBCOMMAND [ARGS]";
}

int UsageError(const char* subcommand, const std::string& message) {
  std::fprintf(stderr, "kelvara-cli: %s (usage: kelvara-cli %s)\n", message.c_str(),
               UsageOf(subcommand));
  return kExitUsage;
}

bool WantsHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("usage: kelvara-cli %s\n", UsageOf(argv[0]));
      for (const Subcommand& s : kSubcommands)
        if (std::strcmp(s.name, argv[0]) == 0 && s.details != nullptr) std::printf("%s\n", s.details);
      return true;
    }
  }
  return false;
}

bool ParseDouble(const char* text, double& out) {
  if (text == nullptr || *text == '\0') return false;
  // strtod rather than from_chars: it takes the leading '+' users type.
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text || *end != '\0') return false;
  if (std::isspace(static_cast<unsigned char>(*text))) return false;
  out = v;
  return true;
}

bool ParseU32(const char* text, std::uint32_t& out) {
  if (text == nullptr || *text == '\0') return false;
  const char* end = text + std::strlen(text);
  auto [p, ec] = std::from_chars(text, end, out, 10);
  return ec == std::errc() && p == end;
}

bool ParseInt(const char* text, int& out) {
  if (text == nullptr || *text == '\0') return false;
  // from_chars takes a '-' but no '+'; a '+' before a '-' stays and fails.
  const char* begin = (text[0] == '+' && text[1] != '-') ? text + 1 : text;
  const char* end = text + std::strlen(text);
  auto [p, ec] = std::from_chars(begin, end, out, 10);
  return ec == std::errc() && p == end && begin != end;
}

bool ParseArm(const char* text, bool& left) {
  if (std::strcmp(text, "left") == 0) {
    left = true;
    return true;
  }
  if (std::strcmp(text, "right") == 0) {
    left = false;
    return true;
  }
  return false;
}

int CliMain(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    PrintUsage(stdout);
    return 0;
  }
  for (const Subcommand& s : kSubcommands) {
    if (std::strcmp(s.name, argv[1]) == 0) {
      if (WantsHelp(argc - 1, argv + 1)) return 0;
      return s.run(argc - 1, argv + 1);
    }
  }
  std::fprintf(stderr, "kelvara-cli: unknown subcommand '%s'\n", argv[1]);
  PrintUsage(stderr);
  return kExitUsage;
}
