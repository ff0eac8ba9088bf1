#pragma once

// Two ways the tests run kelvara-cli: in this process (CliMain, with stdout
// and stderr captured) and as the program itself (its exit status as a
// shell sees it).

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct CliResult {
  int status = -1;
  std::string out, err;
};

#ifdef KELVARA_CLI_IN_PROCESS
#include "Cli.h"

// CliMain with `args` after the program name.
inline CliResult RunCli(std::vector<std::string> args) {
  args.insert(args.begin(), "kelvara-cli");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  CliResult r;
  r.status = CliMain(static_cast<int>(args.size()), argv.data());
  std::fflush(stdout);
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  return r;
}
#endif

// The program `program` with `args` (shell words), in `dir` when one is given;
// `redirect` is appended to the command (" >/dev/full", say).
inline CliResult RunProgram(const std::string& program, const std::string& args, const std::string& dir = "",
                            const std::string& redirect = "") {
  // CTest runs tests in parallel: one error file per process.
  const std::string errFile = testing::TempDir() + "kelvara_cli_err_" + std::to_string(getpid()) + ".txt";
  const std::string command = (dir.empty() ? "" : "cd '" + dir + "' && ") + program + " " + args + " 2>'" +
                              errFile + "'" + redirect;
  CliResult r;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errFile);
  std::stringstream text;
  text << err.rdbuf();
  r.err = text.str();
  std::remove(errFile.c_str());
  return r;
}
