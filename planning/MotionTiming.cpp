#include "MotionTiming.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// Tries per corner at smaller blends before the trajectory stops at that node.
constexpr int kBlendTries = 6;
// The share of each segment beside a corner whose blend is not clear that is slowed for it.
constexpr double kCornerStretch = 0.25;
// Shortest duration a segment that moves is given, s.
constexpr double kShortestSegment = 1e-6;

template <std::size_t N>
double Distance(const std::array<double, N>& a, const std::array<double, N>& b) {
  double sum = 0.0;
  for (std::size_t j = 0; j < N; ++j) sum += (a[j] - b[j]) * (a[j] - b[j]);
  return std::sqrt(sum);
}

template <std::size_t N>
std::array<double, N> Lerp(const std::array<double, N>& a, const std::array<double, N>& b, double f) {
  std::array<double, N> q;
  for (std::size_t j = 0; j < N; ++j) q[j] = a[j] + (b[j] - a[j]) * f;
  return q;
}

class Unit {
 public:
  explicit Unit(std::uint32_t seed) : m_engine(seed) {}
  double operator()() { return static_cast<double>(m_engine() >> 11) * 0x1.0p-53; }

 private:
  std::mt19937_64 m_engine;
};

// Drops every node that an edge from an earlier node can skip, farthest first.
template <std::size_t N>
std::vector<std::array<double, N>> DropNodes(const std::vector<std::array<double, N>>& path,
                                             const PathEdgeTest<N>& clear) {
  std::vector<std::array<double, N>> out;
  std::size_t i = 0;
  out.push_back(path[0]);
  while (i + 1 < path.size()) {
    std::size_t next = i + 1;
    for (std::size_t j = path.size() - 1; j > i + 1; --j) {
      if (clear(path[i], path[j])) {
        next = j;
        break;
      }
    }
    out.push_back(path[next]);
    i = next;
  }
  return out;
}

// The point at arc length s along the path, with the segment it lies on.
template <std::size_t N>
std::array<double, N> PointAt(const std::vector<std::array<double, N>>& path, const std::vector<double>& at, double s,
                              std::size_t& segment) {
  segment = static_cast<std::size_t>(std::upper_bound(at.begin(), at.end(), s) - at.begin());
  segment = std::clamp<std::size_t>(segment, 1, path.size() - 1) - 1;
  const double length = at[segment + 1] - at[segment];
  return length > 0 ? Lerp(path[segment], path[segment + 1], (s - at[segment]) / length) : path[segment];
}

// A segment's duration when its farthest-turning joint runs at the speed limit.
template <std::size_t N>
double FullSpeedDuration(const std::array<double, N>& a, const std::array<double, N>& b, const TimingLimits& limits) {
  double longest = 0.0;
  for (std::size_t j = 0; j < N; ++j) longest = std::max(longest, std::fabs(b[j] - a[j]));
  return longest / limits.velocity;
}

}  // namespace

EdgeTest MotionEdgeTest(const MotionRequest& request) {
  return [request](const JointVector& a, const JointVector& b) { return MotionEdgeClear(request, a, b); };
}

template <std::size_t N>
std::vector<std::array<double, N>> ShortenPath(const std::vector<std::array<double, N>>& input,
                                               const PathEdgeTest<N>& clear, std::uint32_t seed,
                                               std::size_t patience, std::size_t maxAttempts) {
  using Vector = std::array<double, N>;
  if (input.size() < 3) return input;
  std::vector<Vector> path = DropNodes(input, clear);
  Unit unit(seed);
  std::size_t failures = 0;
  for (std::size_t attempt = 0; attempt < maxAttempts && failures < patience && path.size() >= 3; ++attempt) {
    std::vector<double> at(path.size(), 0.0);
    for (std::size_t i = 1; i < path.size(); ++i) at[i] = at[i - 1] + Distance(path[i - 1], path[i]);
    double s1 = unit() * at.back(), s2 = unit() * at.back();
    if (s1 > s2) std::swap(s1, s2);
    std::size_t seg1 = 0, seg2 = 0;
    const Vector a = PointAt(path, at, s1, seg1), b = PointAt(path, at, s2, seg2);
    // A shortcut within one segment gains nothing; one that is not shorter neither.
    if (seg1 == seg2 || Distance(a, b) >= s2 - s1 - 1e-9 || !clear(a, b)) {
      ++failures;
      continue;
    }
    failures = 0;
    std::vector<Vector> next(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(seg1) + 1);
    if (Distance(next.back(), a) > 1e-12) next.push_back(a);
    if (Distance(b, path[seg2 + 1]) > 1e-12) next.push_back(b);
    next.insert(next.end(), path.begin() + static_cast<std::ptrdiff_t>(seg2) + 1, path.end());
    path = std::move(next);
  }
  return DropNodes(path, clear);
}

template std::vector<std::array<double, 6>> ShortenPath<6>(const std::vector<std::array<double, 6>>&,
                                                          const PathEdgeTest<6>&, std::uint32_t, std::size_t,
                                                          std::size_t);
template std::vector<std::array<double, 12>> ShortenPath<12>(const std::vector<std::array<double, 12>>&,
                                                            const PathEdgeTest<12>&, std::uint32_t, std::size_t,
                                                            std::size_t);

template <std::size_t N>
CTimedPath<N>::CTimedPath(const Path& nodes, const TimingLimits& limits)
    : m_nodes(nodes), m_limits(limits) {
  const std::size_t segments = nodes.size() > 0 ? nodes.size() - 1 : 0;
  m_segment.assign(segments, 0.0);
  for (std::size_t i = 0; i < segments; ++i) m_segment[i] = FullSpeedDuration(nodes[i], nodes[i + 1], limits);
  Solve();
}

// Segment speeds from their durations, blend durations from the speed changes, then longer
// segments wherever two blends would overlap, until none do.
template <std::size_t N>
void CTimedPath<N>::Solve() {
  const std::size_t n = m_nodes.size();
  if (n == 0) return;
  const std::size_t segments = n - 1;
  m_velocity.assign(segments, Vector{});
  m_blend.assign(n, 0.0);
  for (int round = 0; round < 100000; ++round) {
    for (std::size_t i = 0; i < segments; ++i)
      for (std::size_t j = 0; j < N; ++j) {
        const double d = m_nodes[i + 1][j] - m_nodes[i][j];
        m_velocity[i][j] = m_segment[i] > 0 ? d / m_segment[i] : 0.0;
      }
    for (std::size_t k = 0; k < n; ++k) {
      double change = 0.0;
      for (std::size_t j = 0; j < N; ++j) {
        const double before = k > 0 ? m_velocity[k - 1][j] : 0.0;
        const double after = k < segments ? m_velocity[k][j] : 0.0;
        change = std::max(change, std::fabs(after - before));
      }
      m_blend[k] = change / m_limits.acceleration;
    }
    bool overlap = false;
    for (std::size_t i = 0; i < segments; ++i) {
      const double needed = 0.5 * (m_blend[i] + m_blend[i + 1]);
      if (m_segment[i] >= needed * (1.0 - 1e-12)) continue;
      overlap = true;
      double longest = 0.0;
      for (std::size_t j = 0; j < N; ++j) longest = std::max(longest, std::fabs(m_nodes[i + 1][j] - m_nodes[i][j]));
      // A segment that stands (a stop) takes exactly its blends' halves; one that moves is
      // slowed a little, which lowers the speed changes on both its ends.
      m_segment[i] = longest == 0.0 ? needed : std::max(m_segment[i] * 1.02, kShortestSegment);
    }
    if (!overlap) break;
  }
  m_nodeTime.assign(n, 0.0);
  m_nodeTime[0] = 0.5 * m_blend[0];
  for (std::size_t k = 1; k < n; ++k) m_nodeTime[k] = m_nodeTime[k - 1] + m_segment[k - 1];
  m_duration = m_nodeTime[n - 1] + 0.5 * m_blend[n - 1];
}

template <std::size_t N>
void CTimedPath<N>::Sample(double t, double q[N], double qd[N]) const {
  const std::size_t n = m_nodes.size();
  if (n == 0) return;
  t = std::clamp(t, 0.0, m_duration);
  // The last node whose straight segment line the time has reached.
  std::size_t k = static_cast<std::size_t>(std::upper_bound(m_nodeTime.begin(), m_nodeTime.end(), t) - m_nodeTime.begin());
  k = k == 0 ? 0 : k - 1;
  // Within the blend about node k + 1 (which starts before that node's time)?
  if (k + 1 < n && t >= m_nodeTime[k + 1] - 0.5 * m_blend[k + 1]) ++k;
  const double begin = m_nodeTime[k] - 0.5 * m_blend[k];
  const bool inBlend = m_blend[k] > 0 && t < m_nodeTime[k] + 0.5 * m_blend[k];
  for (std::size_t j = 0; j < N; ++j) {
    const double before = k > 0 ? m_velocity[k - 1][j] : 0.0;
    const double after = k + 1 < n ? m_velocity[k][j] : 0.0;
    if (inBlend) {
      const double a = (after - before) / m_blend[k];
      const double u = t - begin;
      q[j] = m_nodes[k][j] + before * (t - m_nodeTime[k]) + 0.5 * a * u * u;
      if (qd != nullptr) qd[j] = before + a * u;
    } else {
      q[j] = m_nodes[k][j] + after * (t - m_nodeTime[k]);
      if (qd != nullptr) qd[j] = after;
    }
  }
  if (t >= m_duration) {
    for (std::size_t j = 0; j < N; ++j) {
      q[j] = m_nodes[n - 1][j];
      if (qd != nullptr) qd[j] = 0.0;
    }
  }
}

template <std::size_t N>
std::vector<double> CTimedPath<N>::NodeTimes() const {
  std::vector<double> times = m_nodeTime;
  if (!times.empty()) {
    times.front() = 0.0;
    times.back() = m_duration;
  }
  return times;
}

template <std::size_t N>
void CTimedPath<N>::BlendWindow(std::size_t k, double& begin, double& end) const {
  begin = m_nodeTime[k] - 0.5 * m_blend[k];
  end = m_nodeTime[k] + 0.5 * m_blend[k];
}

template <std::size_t N>
ArmsMotion CTimedPath<N>::BlendMotion(std::size_t k, bool leftArm, const double* other) const {
  ArmsMotion m;
  double begin = 0, end = 0;
  BlendWindow(k, begin, end);
  if constexpr (N == 12) {
    // Both arms move: each against the scene, the body and the other.
    for (std::size_t j = 0; j < N; ++j) {
      const double before = k > 0 ? m_velocity[k - 1][j] : 0.0;
      const double after = k + 1 < m_nodes.size() ? m_velocity[k][j] : 0.0;
      m.rate[j] = std::max(std::fabs(before), std::fabs(after)) * (end - begin);
      m.delta[j] = m.rate[j];
    }
    const CTimedPath* self = this;
    m.curve = [self, begin, end](double u, double q[12]) { self->Sample(begin + u * (end - begin), q); };
    return m;
  } else {
    const int own = leftArm ? 0 : 6, theirs = leftArm ? 6 : 0;
    for (int j = 0; j < 6; ++j) {
      const double before = k > 0 ? m_velocity[k - 1][j] : 0.0;
      const double after = k + 1 < m_nodes.size() ? m_velocity[k][j] : 0.0;
      // Speed per unit of the blend's own time (0..1): the larger of the two segments' speeds.
      m.rate[own + j] = std::max(std::fabs(before), std::fabs(after)) * (end - begin);
      m.delta[own + j] = m.rate[own + j];
      m.from[theirs + j] = other != nullptr ? other[j] : 0.0;
    }
    m.obstacles[leftArm ? 0 : 1] = true;
    m.obstacles[leftArm ? 1 : 0] = false;
    m.arms = other != nullptr;
    const CTimedPath* self = this;
    const double held[6] = {m.from[theirs], m.from[theirs + 1], m.from[theirs + 2],
                            m.from[theirs + 3], m.from[theirs + 4], m.from[theirs + 5]};
    m.curve = [self, begin, end, own, theirs, held](double u, double q[12]) {
      self->Sample(begin + u * (end - begin), q + own);
      for (int j = 0; j < 6; ++j) q[theirs + j] = held[j];
    };
    return m;
  }
}

template <std::size_t N>
void CTimedPath<N>::SlowAround(std::size_t k, double factor) {
  if (k > 0) m_segment[k - 1] *= factor;
  if (k < m_segment.size()) m_segment[k] *= factor;
  Solve();
}

template <std::size_t N>
void CTimedPath<N>::SplitAround(std::size_t k, double fraction) {
  const Vector before = Lerp(m_nodes[k], m_nodes[k - 1], fraction);
  const Vector after = Lerp(m_nodes[k], m_nodes[k + 1], fraction);
  m_nodes.insert(m_nodes.begin() + static_cast<std::ptrdiff_t>(k) + 1, after);
  m_nodes.insert(m_nodes.begin() + static_cast<std::ptrdiff_t>(k), before);
  m_segment.insert(m_segment.begin() + static_cast<std::ptrdiff_t>(k), 0.0);
  m_segment.insert(m_segment.begin() + static_cast<std::ptrdiff_t>(k), 0.0);
  // Node k is now k + 1; the four segments from node k - 1 to node k + 3 at full speed.
  for (std::size_t i = k - 1; i <= k + 2; ++i) m_segment[i] = FullSpeedDuration(m_nodes[i], m_nodes[i + 1], m_limits);
  Solve();
}

template <std::size_t N>
void CTimedPath<N>::StopAt(std::size_t k) {
  // A second node at the same place: the trajectory comes to rest on the straight segment,
  // then leaves along the next one. The segments beside it go back to full speed: the stop
  // ends what slowing them was for.
  m_nodes.insert(m_nodes.begin() + static_cast<std::ptrdiff_t>(k), m_nodes[k]);
  m_segment.insert(m_segment.begin() + static_cast<std::ptrdiff_t>(k), 0.0);
  for (std::size_t i : {k - 1, k + 1}) m_segment[i] = FullSpeedDuration(m_nodes[i], m_nodes[i + 1], m_limits);
  Solve();
}

template class CTimedPath<6>;
template class CTimedPath<12>;

template <std::size_t N>
CTimedPath<N> TimePath(const std::vector<std::array<double, N>>& path, const TimingLimits& limits,
                       const std::function<bool(const CTimedPath<N>& timed, std::size_t k)>& blendClear) {
  CTimedPath<N> timed(path, limits);
  // Slowing the segments beside a corner changes the speeds at the corners next to it too:
  // every corner is looked at again until a whole pass changes nothing. Each corner is slowed
  // at most kBlendTries times (and only while that ends sooner than a stop), then stopped at,
  // so the passes end.
  // A corner stopped at (tries beyond kBlendTries) has no blend off the straight segments.
  constexpr int kStopped = kBlendTries + 1;
  std::vector<int> tries(timed.Nodes().size(), 0);
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t k = 1; k + 1 < timed.Nodes().size(); ++k) {
      if (tries[k] == kStopped) continue;
      double begin = 0, end = 0;
      timed.BlendWindow(k, begin, end);
      if (end <= begin || blendClear(timed, k)) continue;
      changed = true;
      // Either the corner's blend is made smaller (the stretches near it slowed), or the trajectory
      // stops at it, whichever ends sooner: slowing a long stretch can cost far more than a stop.
      CTimedPath<N> stopped = timed;
      stopped.StopAt(k);
      if (tries[k] < kBlendTries) {
        CTimedPath<N> slowed = timed;
        if (tries[k] == 0) {
          // First the stretches near the corner get segments of their own: only they slow down.
          slowed.SplitAround(k, kCornerStretch);
          slowed.SlowAround(k + 1, 2.0);
        } else {
          slowed.SlowAround(k, 2.0);
        }
        if (slowed.Duration() < stopped.Duration()) {
          timed = std::move(slowed);
          if (tries[k] == 0) {
            tries[k] = 1;
            tries.insert(tries.begin() + static_cast<std::ptrdiff_t>(k) + 1, kStopped);
            tries.insert(tries.begin() + static_cast<std::ptrdiff_t>(k), kStopped);
            ++k;  // the corner, now at k + 1; the next pass looks at it again
          } else {
            ++tries[k];
          }
          continue;
        }
      }
      timed = std::move(stopped);
      tries[k] = kStopped;
      tries.insert(tries.begin() + static_cast<std::ptrdiff_t>(k), kStopped);
      ++k;  // the node's copy: the trajectory stands there, on the straight segments
    }
  }
  return timed;
}
template CTimedPath<6> TimePath<6>(const std::vector<std::array<double, 6>>&, const TimingLimits&,
                                   const std::function<bool(const CTimedPath<6>&, std::size_t)>&);
template CTimedPath<12> TimePath<12>(const std::vector<std::array<double, 12>>&, const TimingLimits&,
                                     const std::function<bool(const CTimedPath<12>&, std::size_t)>&);

CTimedJointPath TimeJointPath(const JointPath& path, const TimingLimits& limits,
                              const std::function<bool(const ArmsMotion&)>& blendClear, bool leftArm,
                              const double* other) {
  return TimePath<6>(path, limits, [&](const CTimedJointPath& timed, std::size_t k) {
    return blendClear(timed.BlendMotion(k, leftArm, other));
  });
}

double TrajectorySampleCount(double duration, double step) { return std::ceil(duration / step - 1e-9) + 1; }

template <std::size_t N>
void ForEachPathSample(const CTimedPath<N>& timed, double step,
                       const std::function<bool(double t, const double* angles, const double* speeds)>& visit) {
  const double samples = TrajectorySampleCount(timed.Duration(), step);
  for (double i = 0; i < samples; ++i) {
    double q[N], qd[N];
    timed.Sample(std::min(i * step, timed.Duration()), q, qd);
    if (!visit(i * step, q, qd)) return;
  }
}
template void ForEachPathSample<6>(const CTimedPath<6>&, double,
                                  const std::function<bool(double, const double*, const double*)>&);
template void ForEachPathSample<12>(const CTimedPath<12>&, double,
                                   const std::function<bool(double, const double*, const double*)>&);

void ForEachTrajectorySample(const CTimedJointPath& timed, double step,
                             const std::function<bool(double t, const double angles[6], const double speeds[6])>& visit) {
  ForEachPathSample<6>(timed, step, visit);
}

TrajectorySamples SampleTimedPath(const CTimedJointPath& timed, double step) {
  TrajectorySamples out;
  out.step = step;
  const auto samples = static_cast<std::size_t>(TrajectorySampleCount(timed.Duration(), step));
  out.q.reserve(samples);
  out.qd.reserve(samples);
  ForEachTrajectorySample(timed, step, [&](double, const double q[6], const double qd[6]) {
    out.q.push_back({q[0], q[1], q[2], q[3], q[4], q[5]});
    out.qd.push_back({qd[0], qd[1], qd[2], qd[3], qd[4], qd[5]});
    return true;
  });
  return out;
}

template <std::size_t N>
double LeastDuration(const std::array<double, N>& a, const std::array<double, N>& b, const TimingLimits& limits) {
  double d = 0.0;
  for (std::size_t j = 0; j < N; ++j) d = std::max(d, std::fabs(b[j] - a[j]));
  const double v = limits.velocity, acc = limits.acceleration;
  return d >= v * v / acc ? d / v + v / acc : 2.0 * std::sqrt(d / acc);
}
template double LeastDuration<6>(const std::array<double, 6>&, const std::array<double, 6>&, const TimingLimits&);
template double LeastDuration<12>(const std::array<double, 12>&, const std::array<double, 12>&, const TimingLimits&);

double StopAtNodesDuration(const JointPath& path, const TimingLimits& limits) {
  double total = 0.0;
  for (std::size_t i = 1; i < path.size(); ++i) {
    double d = 0.0;
    for (int j = 0; j < 6; ++j) d = std::max(d, std::fabs(path[i][j] - path[i - 1][j]));
    const double v = limits.velocity, a = limits.acceleration;
    total += d >= v * v / a ? d / v + v / a : 2.0 * std::sqrt(d / a);
  }
  return total;
}

TimedMotion PlanTimedMotion(const MotionRequest& request, double x, double y, double z, const TimingLimits& limits) {
  TimedMotion m;
  m.plan = PlanMotionTo(request, x, y, z);
  if (!m.plan.Planned()) return m;
  // Shortcuts and blends are proved as the planner's own edges were: with its margin.
  MotionRequest proved = request;
  proved.around = m.plan.proved;
  m.shortened = ShortenJointPath(m.plan.path, MotionEdgeTest(proved), request.seed);
  m.trajectory = TimeJointPath(
      m.shortened, limits, [&proved](const ArmsMotion& blend) { return ArmsMotionClear(blend, proved.around); },
      request.leftArm, request.other);
  return m;
}
