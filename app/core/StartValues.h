#pragma once

#include "StartTargets.h"

// Writes what every Start gives both arms (entries 0..5): the initial posture
// (hinge convention) and the first targets (arm convention), in radians.
void WriteStartAngles();
