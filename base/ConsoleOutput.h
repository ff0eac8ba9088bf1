#pragma once

// Every console line of the program (the planner's lines, the movers' traces,
// the start notice, the viewer's fallback) goes through here: to stdout,
// exactly as printf prints it, unless the console is quiet. The panel and
// kelvara-cli leave it on; the Python module keeps it quiet unless asked.
void ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text already formatted, as ConsolePrintf("%s", text) prints it, without
// printf's work.
void ConsoleWrite(const char* text);
void SetConsoleQuiet(bool quiet);
bool ConsoleQuiet();
