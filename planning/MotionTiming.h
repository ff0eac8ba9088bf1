#pragma once

#include "ArmValidity.h"
#include "MotionPlanner.h"

#include <cstdint>
#include <functional>
#include <vector>

// From a planned path to a motion the servo can follow: the path shortened while every new
// edge is proved clear, then timed within per-joint velocity and acceleration limits without
// stopping at its nodes, corners rounded by parabolic blends that are themselves proved clear.

// Whether the straight joint-space segment between two configurations is clear.
template <std::size_t N>
using PathEdgeTest = std::function<bool(const std::array<double, N>& a, const std::array<double, N>& b)>;
using EdgeTest = PathEdgeTest<6>;

// The edge test of one arm's motions in a request's surroundings: quick exact looks along the
// segment, then the sound motion check.
EdgeTest MotionEdgeTest(const MotionRequest& request);

// Shortens the path (start first, goal last, both kept exactly): nodes are dropped where the
// edge that skips them is clear, and random shortcuts between points on the path replace the
// stretch between them where their edge is clear and shorter; it stops after `patience`
// shortcut attempts in a row have found nothing (or `maxAttempts` in all). Deterministic for
// a seed.
template <std::size_t N>
std::vector<std::array<double, N>> ShortenPath(const std::vector<std::array<double, N>>& path,
                                               const PathEdgeTest<N>& clear, std::uint32_t seed,
                                               std::size_t patience = 80, std::size_t maxAttempts = 600);
inline JointPath ShortenJointPath(const JointPath& path, const EdgeTest& clear, std::uint32_t seed,
                                  std::size_t patience = 80, std::size_t maxAttempts = 600) {
  return ShortenPath<6>(path, clear, seed, patience, maxAttempts);
}

struct TimingLimits {
  double velocity = 0.4;      // rad/s per joint: the speed the servo holds targets at
  double acceleration = 1.0;  // rad/s^2 per joint: the servo's speed within 0.4 s
};

// A path timed by linear segments with parabolic blends: every joint moves along each segment
// at a constant speed and changes speed only in the blend about a node, at no more than the
// acceleration limit; all joints share the blend times, so between blends the trajectory is the
// straight segment of the path. It starts at rest at the first node and ends at rest exactly at
// the last; inside a blend it cuts the corner at the node. N joints: one arm's 6, or both arms'
// 12 (the left arm's first).
template <std::size_t N>
class CTimedPath {
 public:
  using Vector = std::array<double, N>;
  using Path = std::vector<Vector>;
  CTimedPath() = default;
  CTimedPath(const Path& nodes, const TimingLimits& limits);

  double Duration() const { return m_duration; }
  // When the trajectory passes each node: 0 at the first, the duration at the last, the middle
  // of the corner's blend in between.
  std::vector<double> NodeTimes() const;
  const Path& Nodes() const { return m_nodes; }
  // Angles (rad) and speeds (rad/s) at time t (clamped into [0, duration]).
  void Sample(double t, double q[N], double qd[N] = nullptr) const;
  // Blend k (one per node): its window [begin, end] in time; empty at a node passed straight.
  void BlendWindow(std::size_t k, double& begin, double& end) const;
  // The corner blend about node k as a motion for the sound check: of one arm (6 joints), the
  // other arm held at `other`, or of both arms (12 joints; leftArm and other are not used).
  ArmsMotion BlendMotion(std::size_t k, bool leftArm = true, const double* other = nullptr) const;
  // Slows the segments next to node k by `factor` (a smaller corner cut); a stop at node k.
  void SlowAround(std::size_t k, double factor);
  void StopAt(std::size_t k);
  // Splits the segments next to node k at `fraction` of their length from it (two more nodes,
  // on the straight segments), so that slowing at the corner slows only the stretch near it.
  void SplitAround(std::size_t k, double fraction);

 private:
  void Solve();

  Path m_nodes;
  TimingLimits m_limits;
  std::vector<double> m_segment;   // each segment's duration
  std::vector<Vector> m_velocity;  // each segment's joint speeds
  std::vector<double> m_blend;     // each node's blend duration
  std::vector<double> m_nodeTime;  // when the straight segments pass each node
  double m_duration = 0.0;
};
using CTimedJointPath = CTimedPath<6>;
using CTimedDualPath = CTimedPath<12>;

// The trajectory every `step` seconds from its start: angles and speeds; the last sample at
// the end or the first step past it, which holds the end.
struct TrajectorySamples {
  double step = 0.01;
  JointPath q, qd;
};
TrajectorySamples SampleTimedPath(const CTimedJointPath& timed, double step);
// The same samples one at a time, as they are made: visit(t, angles, speeds) for each, t the
// sample's time (s); stops early when visit returns false.
void ForEachTrajectorySample(const CTimedJointPath& timed, double step,
                             const std::function<bool(double t, const double angles[6], const double speeds[6])>& visit);
// The same for a path of N joints: angles[N], speeds[N].
template <std::size_t N>
void ForEachPathSample(const CTimedPath<N>& timed, double step,
                       const std::function<bool(double t, const double* angles, const double* speeds)>& visit);
// How many samples SampleTimedPath makes of `duration` seconds every `step` seconds (a double:
// the count may be beyond any memory).
double TrajectorySampleCount(double duration, double step);
// The most samples of a motion that an output holds (a trajectory CSV, a sampled array): ten
// million, about 1.6 GB of CSV; more is refused rather than written.
inline constexpr double kMostTrajectorySamples = 1e7;

// Times the path and proves every corner blend clear: a blend that is not clear is cut smaller
// (the segments beside it slowed), and after some tries the trajectory stops at that node.
// `blendClear` tests one blend's motion (BlendMotion of the trajectory as it stands).
template <std::size_t N>
CTimedPath<N> TimePath(const std::vector<std::array<double, N>>& path, const TimingLimits& limits,
                       const std::function<bool(const CTimedPath<N>& timed, std::size_t k)>& blendClear);
// One arm's path, the other arm held at `other`.
CTimedJointPath TimeJointPath(const JointPath& path, const TimingLimits& limits,
                              const std::function<bool(const ArmsMotion&)>& blendClear, bool leftArm,
                              const double* other);

// The duration of driving the same path with a stop at every node: each segment from rest to
// rest with the same limits (the slowest joint's trapezoidal profile).
double StopAtNodesDuration(const JointPath& path, const TimingLimits& limits);
// The least time in which any motion takes the joints from a to b at rest to rest within the
// limits: the slowest joint's trapezoidal profile (each joint the way it is given).
template <std::size_t N>
double LeastDuration(const std::array<double, N>& a, const std::array<double, N>& b, const TimingLimits& limits);

// The whole pipeline: plan, shorten, time.
struct TimedMotion {
  MotionResult plan;        // the planner's path and, on failure, why
  JointPath shortened;      // the shortened path
  CTimedJointPath trajectory;
};
TimedMotion PlanTimedMotion(const MotionRequest& request, double x, double y, double z, const TimingLimits& limits);
