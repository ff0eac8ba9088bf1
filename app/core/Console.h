#pragma once

// Console lines are UTF-8 and stdout is line-buffered, so that lines printed
// by several threads never interleave mid-line.
void SetUpConsole();
