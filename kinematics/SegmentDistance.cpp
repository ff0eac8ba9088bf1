#include "SegmentDistance.h"

#include <algorithm>
#include <cmath>

namespace {

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Squared distance from x to the segment from `start` along d (d·d = lengthSq), exactly: the
// projection clamped to the segment.
double PointToSegmentSq(const double x[3], const double start[3], const double d[3],
                        double lengthSq) {
  const double v[3] = {x[0] - start[0], x[1] - start[1], x[2] - start[2]};
  if (lengthSq == 0.0) return Dot(v, v);
  const double u = std::clamp(Dot(v, d) / lengthSq, 0.0, 1.0);
  const double w[3] = {v[0] - u * d[0], v[1] - u * d[1], v[2] - u * d[2]};
  return Dot(w, w);
}

}  // namespace

// The squared distance between p0 + s·d1 and q0 + t·d2 is a convex function of (s, t) on the unit
// square. Its minimum lies either on the square's border, where s or t is 0 or 1 and the distance
// is an end point's distance to the other segment, or inside at the one stationary point, which
// exists where the segments are not parallel. Every candidate is the distance of two actual
// points, so rounding in a nearly parallel solve can cost accuracy but never undercut the truth.
double SegmentDistance(const double p0[3], const double p1[3], const double q0[3],
                       const double q1[3]) {
  const double d1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
  const double d2[3] = {q1[0] - q0[0], q1[1] - q0[1], q1[2] - q0[2]};
  const double a = Dot(d1, d1);
  const double e = Dot(d2, d2);
  double best = std::min({PointToSegmentSq(p0, q0, d2, e), PointToSegmentSq(p1, q0, d2, e),
                          PointToSegmentSq(q0, p0, d1, a), PointToSegmentSq(q1, p0, d1, a)});
  const double b = Dot(d1, d2);
  const double denom = a * e - b * b;
  if (denom > 0.0) {
    const double r[3] = {p0[0] - q0[0], p0[1] - q0[1], p0[2] - q0[2]};
    const double c = Dot(d1, r);
    const double f = Dot(d2, r);
    const double s = (b * f - c * e) / denom;
    const double t = (a * f - b * c) / denom;
    if (s > 0.0 && s < 1.0 && t > 0.0 && t < 1.0) {
      const double gap[3] = {r[0] + s * d1[0] - t * d2[0], r[1] + s * d1[1] - t * d2[1],
                             r[2] + s * d1[2] - t * d2[2]};
      best = std::min(best, Dot(gap, gap));
    }
  }
  return std::sqrt(best);
}
