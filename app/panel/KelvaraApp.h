#pragma once

#include <string>

// The application object: runs the panel modally and ends the process after it.
class CKelvaraApp {
public:
  CKelvaraApp(int& argc, char** argv, std::string commandLine);
  // Runs the panel; returns the process's exit code.
  int InitInstance();

private:
  int& m_argc;
  char** m_argv;
  std::string m_commandLine;  // built by the entry point, not interpreted
};
