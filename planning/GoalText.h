#pragma once

// A goal edit's text as integer millimetres, read the way the C library's
// atoi reads: leading blanks skipped, an optional sign, then digits up to the
// first other character; 0 when there are none ("12.7" gives 12, "abc" 0).
// Values beyond the int range saturate at INT_MIN / INT_MAX. A null text
// reads as 0. Whether an empty text is an error is the caller's decision.
int GoalTextToInt(const char* text);
