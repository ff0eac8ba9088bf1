#pragma once

#include <algorithm>
#include <cmath>
#include <utility>

// Narrows [from, to], a stretch of the axis start + t·unit (one coordinate), to where that
// coordinate lies within [lo, hi]; false when nothing is left. An axis (nearly) across the
// coordinate leaves the stretch whole when its start lies within.
inline bool AxisStretch(double start, double unit, double lo, double hi, double& from, double& to) {
  if (std::fabs(unit) < 1e-9) return start >= lo && start <= hi;
  double a = (lo - start) / unit, b = (hi - start) / unit;
  if (a > b) std::swap(a, b);
  from = std::max(from, a);
  to = std::min(to, b);
  return from <= to;
}
