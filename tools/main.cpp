/*
 * Sets up the console before CliMain, whose result becomes the exit status.
 */
#include "Cli.h"
#include "Console.h"

int main(int argc, char** argv) {
  SetUpConsole();
  return CliMain(argc, argv);
}
