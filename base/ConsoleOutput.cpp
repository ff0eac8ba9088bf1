#include "ConsoleOutput.h"

#include "NumberText.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<bool> g_quiet{false};
}  // namespace

void ConsolePrintf(const char* format, ...) {
  if (g_quiet.load(std::memory_order_relaxed)) return;
  // The lines' numbers are the C locale's whatever locale a caller set.
  const CClassicNumberScope classic;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

void ConsoleWrite(const char* text) {
  if (g_quiet.load(std::memory_order_relaxed)) return;
  std::fputs(text, stdout);
}

void SetConsoleQuiet(bool quiet) { g_quiet = quiet; }

bool ConsoleQuiet() { return g_quiet; }
