#pragma once

#include "KelvaraSim.h"

#include <chrono>
#include <functional>
#include <numbers>

inline constexpr double kDeg = std::numbers::pi / 180;

// The initial posture and the targets that Start writes, and its obstacle cloud.
void LoadStartValues();
void LoadObstacleCloud();

// Polls cond every millisecond for up to `limit` of wall time.
bool WaitFor(const std::function<bool()>& cond,
             std::chrono::milliseconds limit = std::chrono::seconds(60));
