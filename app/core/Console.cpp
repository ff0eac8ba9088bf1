/*
 * Sets the character locale and stdout's buffering; must run before stdout is used.
 */
#include "Console.h"

#include <clocale>
#include <cstdio>

void SetUpConsole() {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  std::setvbuf(stdout, nullptr, _IOLBF, 1 << 16);
}
