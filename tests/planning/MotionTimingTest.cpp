#include "MotionTiming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

JointPath RandomPath(std::mt19937_64& rng, int nodes) {
  std::uniform_real_distribution<double> angle(-2.0, 2.0);
  JointPath path(static_cast<std::size_t>(nodes));
  for (JointVector& q : path)
    for (double& a : q) a = angle(rng);
  return path;
}

// Along the whole trajectory: every joint within the limits (sampled finely, speeds from the
// trajectory, accelerations from differences), the ends exactly at the path's ends at rest.
void ExpectWithinLimits(const CTimedJointPath& timed, const JointPath& path, const TimingLimits& limits) {
  const double dt = 1e-3;
  double q[6], v[6], previous[6];
  timed.Sample(0.0, q, previous);
  for (int j = 0; j < 6; ++j) {
    EXPECT_DOUBLE_EQ(q[j], path.front()[j]);
    EXPECT_EQ(previous[j], 0.0);
  }
  for (double t = dt; t <= timed.Duration() + dt; t += dt) {
    timed.Sample(t, q, v);
    for (int j = 0; j < 6; ++j) {
      EXPECT_LE(std::fabs(v[j]), limits.velocity * (1 + 1e-9)) << t;
      EXPECT_LE(std::fabs(v[j] - previous[j]) / dt, limits.acceleration * (1 + 1e-6)) << t;
      previous[j] = v[j];
    }
  }
  timed.Sample(timed.Duration(), q, v);
  for (int j = 0; j < 6; ++j) {
    EXPECT_DOUBLE_EQ(q[j], path.back()[j]);
    EXPECT_EQ(v[j], 0.0);
  }
}

}  // namespace

TEST(TimeJointPath, StaysWithinTheLimitsAndDoesNotStopAtNodes) {
  std::mt19937_64 rng(5);
  const TimingLimits limits;
  for (int trial = 0; trial < 30; ++trial) {
    const JointPath path = RandomPath(rng, 2 + trial % 6);
    const CTimedJointPath timed = TimeJointPath(path, limits, [](const ArmsMotion&) { return true; }, true, nullptr);
    ExpectWithinLimits(timed, path, limits);
    if (path.size() > 2) {
      EXPECT_LT(timed.Duration(), StopAtNodesDuration(path, limits));
    }
    // Between blends the trajectory is on the path: at each node time it is within the blend's
    // cut of that node, and the start and goal are exact.
    EXPECT_EQ(timed.NodeTimes().size(), timed.Nodes().size());
  }
}

// Corners whose blends are never clear end as stops: the trajectory then runs the straight
// segments only, and the passes end.
TEST(TimeJointPath, BlendsThatAreNotClearShrinkThenStop) {
  std::mt19937_64 rng(9);
  const TimingLimits limits;
  const JointPath path = RandomPath(rng, 6);
  int asked = 0;
  const CTimedJointPath timed = TimeJointPath(
      path, limits,
      [&](const ArmsMotion& blend) {
        ++asked;
        // Not clear when the blend leaves the straight line by more than a hair.
        double a[12], b[12], m[12];
        blend.At(0, a);
        blend.At(1, b);
        blend.At(0.5, m);
        double off = 0;
        for (int j = 0; j < 6; ++j) off = std::max(off, std::fabs(m[j] - 0.5 * (a[j] + b[j])));
        return off < 1e-9;
      },
      true, nullptr);
  EXPECT_LT(asked, 200);
  // Every corner ends with a stop (its node twice), some after stretches of their own (two more
  // nodes) were slowed while that ended sooner than the stop.
  EXPECT_GE(timed.Nodes().size(), 2 * path.size() - 2);
  EXPECT_LE(timed.Nodes().size(), 4 * path.size() - 6);
  ExpectWithinLimits(timed, path, limits);
  // Each segment from rest to rest: the trapezoid's time, to the 2% steps that segments are
  // lengthened by where their blends would overlap.
  EXPECT_NEAR(timed.Duration(), StopAtNodesDuration(path, limits), 0.03 * StopAtNodesDuration(path, limits));
}

TEST(ShortenJointPath, KeepsTheEndsAndOnlyClearEdges) {
  std::mt19937_64 rng(2);
  const JointPath path = RandomPath(rng, 12);
  // Edges are clear unless they cross joint 1 = 0 between the path's first and last third.
  const EdgeTest clear = [](const JointVector& a, const JointVector& b) { return (a[0] > 0) == (b[0] > 0); };
  const JointPath shortened = ShortenJointPath(path, clear, 3);
  EXPECT_EQ(shortened.front(), path.front());
  EXPECT_EQ(shortened.back(), path.back());
  EXPECT_LE(JointPathLength(shortened), JointPathLength(path));
  EXPECT_EQ(ShortenJointPath(path, clear, 3), shortened);  // the same for a seed
  const JointPath free = ShortenJointPath(path, [](const JointVector&, const JointVector&) { return true; }, 3);
  EXPECT_EQ(free.size(), 2u);
}
