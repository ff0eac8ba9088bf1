#include "SingleConfRRT.h"

#include "ConsoleOutput.h"
#include "Random.h"

#include <emmintrin.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <ctime>

namespace {

// Room for the largest tree a search can grow: the root and one node per call.
constexpr std::size_t kMaxTreeNodes = CSingleConfRRT::kGiveUpCalls + 1;

// Plan's two lines of joint k, as printf's "StartJoin[%d] = %lf\n" and
// "Goal Join[%d] = %lf\n" write them, in one console write. to_chars writes a
// finite angle digit for digit as printf does, but without printf's slow path
// for registered format hooks, which libquadmath (loaded with OpenCV's LAPACK)
// installs for the whole process. Through that path Plan's dozen lines were
// about a tenth of the work of a plan of a few dozen nodes.
void PrintJointLines(int k, double start, double goal) {
  char line[768];  // room for two lines of any finite angles
  char* const end = line + sizeof line - 1;
  char* out = line;
  const auto text = [&](const char* s) {
    while (*s != '\0') *out++ = *s++;
  };
  const auto angle = [&](double value) { out = std::to_chars(out, end, value, std::chars_format::fixed, 6).ptr; };
  text("StartJoin[");
  *out++ = static_cast<char>('0' + k);
  text("] = ");
  angle(start);
  text("\nGoal Join[");
  *out++ = static_cast<char>('0' + k);
  text("] = ");
  angle(goal);
  text("\n");
  *out = '\0';
  ConsoleWrite(line);
}

}  // namespace

CSingleConfRRT::CSingleConfRRT() {
  const std::time_t now = std::time(nullptr);
  InitRandom(static_cast<std::uint32_t>(static_cast<std::uint64_t>(now)));
}

bool CSingleConfRRT::Plan(double start[6], double goal[6], double goal_bias) {
  m_interrupted = false;
  if (m_scene == nullptr) BuildObstacles();
  m_goal_bias = goal_bias;
  m_n_result.clear();
  for (int k = 0; k < 6; ++k) {
    m_theta_min[k] = kThetaMin[k];
    m_theta_max[k] = kThetaMax[k];
  }
  m_left_arm = 1;
  for (int k = 0; k < 6; ++k) {
    if (!WrapIntoLimits(goal[k], k)) return false;
    if (!WrapIntoLimits(start[k], k)) return false;
    if (!ConsoleQuiet()) PrintJointLines(k, start[k], goal[k]);
  }
  SetStartGoal(start, goal);
  return Search();
}

bool CSingleConfRRT::WrapIntoLimits(double& angle, int joint) const {
  return WrapIntoLimits(angle, m_theta_min[joint], m_theta_max[joint]);
}

// One wrap by a full turn towards the limits; a value on a limit is in range.
bool CSingleConfRRT::WrapIntoLimits(double& angle, double min, double max) {
  if (angle < min) angle += kWrap;
  if (angle > max) angle -= kWrap;
  if (std::isnan(angle)) return false;
  return !(angle < min) && !(angle > max);
}

bool CSingleConfRRT::SetStartGoal(const double start[6], const double goal[6]) {
  m_reached = false;
  m_tree.clear();
  for (std::vector<double>& column : m_scan) column.clear();
  m_tree.reserve(kMaxTreeNodes);
  for (std::vector<double>& column : m_scan) column.reserve(kMaxTreeNodes);
  m_start.m_parent = 0;
  m_start.m_depth = 0;
  for (int j = 0; j < 6; ++j) {
    m_start.pos.m_theta[j] = start[j];
    m_goal.pos.m_theta[j] = goal[j];
  }
  AddNode(m_start);
  return true;
}

bool CSingleConfRRT::Search() {
  m_n_result.clear();
  m_interrupted = false;
  m_samples = 0;
  int calls = 0;
  while (!m_reached) {
    Extend();
    if (m_interrupted) return false;
    ++calls;
    if (calls >= kGiveUpCalls) {
      ConsolePrintf("SingleConfノードオーバー\n");
      for (int k = 0; k < 6; ++k) ConsolePrintf("[%d] = %d\n", k, m_collision.m_hitCount[k]);
      ConsolePrintf("ノード数:%d\n", static_cast<int>(m_tree.size()));
      return false;
    }
    if (calls % kProgressEvery == 0) ConsolePrintf("num_of_node = %d\n", calls);
  }
  ExtractPath();
  return true;
}

void CSingleConfRRT::Extend() {
  if (m_tree.empty()) return;  // no root to grow from before SetStartGoal
  for (int attempt = 0; attempt < kAttemptsPerExtend; ++attempt) {
    if (m_poll && ++m_samples % kPollEvery == 0 && !m_poll()) {
      m_interrupted = true;
      return;
    }
    CJointPos sample;
    const double r = NextRandomUnit();
    if (r > 1.0 - m_goal_bias) {
      sample = m_goal.pos;
    } else {
      for (int j = 0; j < 6; ++j)
        sample.m_theta[j] = m_theta_min[j] + NextRandomUnit() * (m_theta_max[j] - m_theta_min[j]);
    }
    const unsigned n = Nearest(sample);
    CRRTNode node;
    node.pos = Steer(m_tree[n].pos, sample);
    node.m_parent = static_cast<std::int32_t>(n);
    node.m_depth = m_tree[n].m_depth + 1;
    if (!IsCollisionFree(node)) continue;
    if (Distance(node.pos, m_goal.pos) < kGoalTolerance) m_reached = true;
    AddNode(node);
    return;
  }
}

void CSingleConfRRT::AddNode(const CRRTNode& node) {
  SyncScanColumns();
  m_tree.push_back(node);
  for (int j = 0; j < 6; ++j) m_scan[j].push_back(node.pos.m_theta[j]);
}

// Rebuilds the columns if m_tree was changed behind AddNode's back.
void CSingleConfRRT::SyncScanColumns() {
  if (m_scan[0].size() == m_tree.size()) return;
  for (int j = 0; j < 6; ++j) {
    m_scan[j].clear();
    for (const CRRTNode& node : m_tree) m_scan[j].push_back(node.pos.m_theta[j]);
  }
}

// The same choice as comparing Distance values with a strict <, ties keeping
// the lowest index. Squared sums are compared first; since two different sums
// can round to the same square root, a smaller sum only wins when its square
// root is smaller too.
unsigned CSingleConfRRT::Nearest(const CJointPos& sample) {
  SyncScanColumns();
  const std::size_t count = m_tree.size();
  if (count == 0) return 0;
  const double* c0 = m_scan[0].data();
  const double* c1 = m_scan[1].data();
  const double* c2 = m_scan[2].data();
  const double* c3 = m_scan[3].data();
  const double* c4 = m_scan[4].data();
  const double* c5 = m_scan[5].data();
  const __m128d s0 = _mm_set1_pd(sample.m_theta[0]);
  const __m128d s1 = _mm_set1_pd(sample.m_theta[1]);
  const __m128d s2 = _mm_set1_pd(sample.m_theta[2]);
  const __m128d s3 = _mm_set1_pd(sample.m_theta[3]);
  const __m128d s4 = _mm_set1_pd(sample.m_theta[4]);
  const __m128d s5 = _mm_set1_pd(sample.m_theta[5]);

  constexpr std::size_t kBlock = 256;
  double squared[kBlock];
  unsigned best = 0;
  double bestSquared = 0.0;
  double bestDistance = 0.0;
  for (std::size_t begin = 0; begin < count; begin += kBlock) {
    const std::size_t length = std::min(kBlock, count - begin);
    // Summed in joint order, exactly as Distance sums; two nodes per step,
    // each lane an ordinary double operation. A sum that is not a number never
    // wins and is kept out of the block's minimum.
    __m128d lowest = _mm_set1_pd(HUGE_VAL);
    std::size_t k = 0;
    for (; k + 2 <= length; k += 2) {
      const std::size_t i = begin + k;
      __m128d d = _mm_sub_pd(_mm_loadu_pd(c0 + i), s0);
      __m128d sum = _mm_mul_pd(d, d);
      d = _mm_sub_pd(_mm_loadu_pd(c1 + i), s1);
      sum = _mm_add_pd(sum, _mm_mul_pd(d, d));
      d = _mm_sub_pd(_mm_loadu_pd(c2 + i), s2);
      sum = _mm_add_pd(sum, _mm_mul_pd(d, d));
      d = _mm_sub_pd(_mm_loadu_pd(c3 + i), s3);
      sum = _mm_add_pd(sum, _mm_mul_pd(d, d));
      d = _mm_sub_pd(_mm_loadu_pd(c4 + i), s4);
      sum = _mm_add_pd(sum, _mm_mul_pd(d, d));
      d = _mm_sub_pd(_mm_loadu_pd(c5 + i), s5);
      sum = _mm_add_pd(sum, _mm_mul_pd(d, d));
      _mm_storeu_pd(squared + k, sum);
      lowest = _mm_min_pd(sum, lowest);
    }
    double lanes[2];
    _mm_storeu_pd(lanes, lowest);
    double blockLowest = std::min(lanes[0], lanes[1]);
    for (; k < length; ++k) {
      const std::size_t i = begin + k;
      double d = c0[i] - sample.m_theta[0];
      double sum = d * d;
      d = c1[i] - sample.m_theta[1];
      sum += d * d;
      d = c2[i] - sample.m_theta[2];
      sum += d * d;
      d = c3[i] - sample.m_theta[3];
      sum += d * d;
      d = c4[i] - sample.m_theta[4];
      sum += d * d;
      d = c5[i] - sample.m_theta[5];
      sum += d * d;
      squared[k] = sum;
      if (sum < blockLowest) blockLowest = sum;
    }
    k = 0;
    if (begin == 0) {
      bestSquared = squared[0];
      bestDistance = std::sqrt(bestSquared);
      k = 1;
    } else if (!(blockLowest < bestSquared)) {
      continue;  // nothing in this block can be nearer
    }
    for (; k < length; ++k) {
      if (squared[k] < bestSquared) {
        const double distance = std::sqrt(squared[k]);
        if (distance < bestDistance) {
          best = static_cast<unsigned>(begin + k);
          bestSquared = squared[k];
          bestDistance = distance;
        }
      }
    }
  }
  return best;
}

CJointPos CSingleConfRRT::Steer(const CJointPos& base_pos, const CJointPos& sample) {
  double dtheta[6];
  double sum = 0.0;
  for (int j = 0; j < 6; ++j) {
    dtheta[j] = sample.m_theta[j] - base_pos.m_theta[j];
    sum += dtheta[j] * dtheta[j];
  }
  const double dist = std::sqrt(sum);
  CJointPos result = base_pos;
  // A sample on the node itself gives no direction: no step. This happens when
  // the start equals the goal and the goal is sampled; the unmoved node then
  // lies on the goal and reaches it.
  if (dist != 0.0) {
    for (int j = 0; j < 6; ++j) result.m_theta[j] = base_pos.m_theta[j] + dtheta[j] * kStepLength / dist;
  }
  // Reported only: nodes may lie outside the limits and still join the tree.
  for (int i = 0; i < 6; ++i) {
    if (result.m_theta[i] < m_theta_min[i]) {
      ConsolePrintf("dtheta[%d]:%lf\n", i, dtheta[i]);
      ConsolePrintf("dist:%lf\n", dist);
      ConsolePrintf("base_pos.m_theta[i]:%lf\n", base_pos.m_theta[i]);
    }
    if (result.m_theta[i] > m_theta_max[i]) ConsolePrintf("dtheta[%d]:%lf\n", i, dtheta[i]);
  }
  return result;
}

double CSingleConfRRT::Distance(const CJointPos& a, const CJointPos& b) {
  double sum = 0.0;
  for (int j = 0; j < 6; ++j) {
    const double d = a.m_theta[j] - b.m_theta[j];
    sum += d * d;
  }
  return std::sqrt(sum);
}

void CSingleConfRRT::ExtractPath() {
  m_n_result.clear();
  if (m_tree.empty()) return;
  std::size_t a = m_tree.size() - 1;
  while (a != 0) {
    m_n_result.push_back(m_tree[a]);
    const std::int32_t parent = m_tree[a].m_parent;
    // Parents always precede their children; anything else would loop.
    if (parent < 0 || static_cast<std::size_t>(parent) >= a) break;
    a = static_cast<std::size_t>(parent);
  }
}

bool CSingleConfRRT::IsCollisionFree(const CRRTNode& node) {
  const double pi = std::acos(-1.0);
  double q[6];
  for (int j = 0; j < 6; ++j) q[j] = node.pos.m_theta[j] * pi / 180.0;
  m_collision.SetJointAngles(q);
  const CObstaclePoints& points = m_scene != nullptr ? *m_scene : m_obstacles;
  return !points.Collides(m_collision, m_left_arm != 0);
}

void CSingleConfRRT::BuildObstacles() { AppendBuiltInObstacles(m_obstacles); }
