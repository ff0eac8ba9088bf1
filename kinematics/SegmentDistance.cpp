#include "SegmentDistance.h"

#include <algorithm>
#include <cmath>

namespace {

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Below this share of a·e the determinant is rounding noise: the segments are taken as parallel.
constexpr double kParallel = 1e-12;

}  // namespace

// The closest points are p0 + s·(p1 - p0) and q0 + t·(q1 - q0), s and t in [0, 1]. The unclamped
// optimum is clamped to the square; when t leaves [0, 1] it is fixed at the nearer end and s
// re-solved for it, which is where the constrained minimum then lies. Parallel segments have a
// whole line of optima: starting from s = 0 picks one of them.
double SegmentDistance(const double p0[3], const double p1[3], const double q0[3],
                       const double q1[3]) {
  const double d1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
  const double d2[3] = {q1[0] - q0[0], q1[1] - q0[1], q1[2] - q0[2]};
  const double r[3] = {p0[0] - q0[0], p0[1] - q0[1], p0[2] - q0[2]};
  const double a = Dot(d1, d1);
  const double e = Dot(d2, d2);
  const double f = Dot(d2, r);
  double s = 0.0, t = 0.0;
  if (a == 0.0 && e == 0.0) {
    // two points
  } else if (a == 0.0) {
    t = Clamp01(f / e);
  } else {
    const double c = Dot(d1, r);
    if (e == 0.0) {
      s = Clamp01(-c / a);
    } else {
      const double b = Dot(d1, d2);
      const double denom = a * e - b * b;
      s = denom > kParallel * a * e ? Clamp01((b * f - c * e) / denom) : 0.0;
      t = (b * s + f) / e;
      if (t < 0.0) {
        t = 0.0;
        s = Clamp01(-c / a);
      } else if (t > 1.0) {
        t = 1.0;
        s = Clamp01((b - c) / a);
      }
    }
  }
  double gap[3];
  for (int i = 0; i < 3; ++i) gap[i] = (p0[i] + s * d1[i]) - (q0[i] + t * d2[i]);
  return std::sqrt(Dot(gap, gap));
}
