#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

// The search of the safe motions, for one arm (6 joints) or both at once (12): a bidirectional
// RRT (RRT-Connect) from the start to a set of goal configurations. The start grows one tree;
// the goals are the roots of the other, so it grows from all of them, and the first connection
// decides which goal the path ends at. Deterministic for a seed.
template <std::size_t N>
struct PathSearch {
  using Vector = std::array<double, N>;
  using Path = std::vector<Vector>;

  // Whether a configuration, and the straight segment between two, is clear.
  std::function<bool(const Vector&)> valid;
  std::function<bool(const Vector&, const Vector&)> edgeClear;
  Vector least{}, most{};  // where samples are drawn
  std::uint32_t seed = 0;
  std::size_t maxSamples = 20000;
  // Called every kSamplesPerPoll samples; false interrupts the search.
  std::function<bool()> poll;

  // The longest joint-space step of one extension (rad): a fifth of the left arm's joint-space
  // diagonal for one arm, as is usual for RRT-Connect, and as much per arm for two.
  static constexpr double kStepLength = 2.0 * (N == 6 ? 1.0 : 1.4142135623730951);
  static constexpr std::size_t kSamplesPerPoll = 16;

  enum class Outcome { kFound, kNoPath, kInterrupted };
  struct Result {
    Outcome outcome = Outcome::kNoPath;
    Path path;          // start first, the goal reached last
    std::size_t goal = 0;  // which of the goals
    std::size_t samples = 0;
  };

  static double Distance(const Vector& a, const Vector& b) {
    double sum = 0.0;
    for (std::size_t j = 0; j < N; ++j) sum += (a[j] - b[j]) * (a[j] - b[j]);
    return std::sqrt(sum);
  }

  // The start and every goal must be valid already. Direct segments to the goals are tried first,
  // in their order.
  Result Run(const Vector& start, const std::vector<Vector>& goals) {
    Result result;
    for (std::size_t g = 0; g < goals.size(); ++g) {
      if (edgeClear(start, goals[g])) {
        result.outcome = Outcome::kFound;
        result.path = {start, goals[g]};
        result.goal = g;
        return result;
      }
    }
    std::vector<Node> trees[2];
    trees[0].push_back({start, -1, 0});
    for (std::size_t g = 0; g < goals.size(); ++g) trees[1].push_back({goals[g], -1, g});
    std::mt19937_64 engine(seed);
    const auto unit = [&engine] { return static_cast<double>(engine() >> 11) * 0x1.0p-53; };
    int grow = 0;  // the tree that samples; the other connects to it
    for (std::size_t n = 1; n <= maxSamples; ++n) {
      result.samples = n;
      if (n % kSamplesPerPoll == 0 && poll && !poll()) {
        result.outcome = Outcome::kInterrupted;
        return result;
      }
      Vector sample;
      for (std::size_t j = 0; j < N; ++j) sample[j] = least[j] + unit() * (most[j] - least[j]);
      bool reached = false;
      const int added = Extend(trees[grow], sample, reached);
      if (added >= 0) {
        std::vector<Node>& other = trees[1 - grow];
        if (Connect(other, trees[grow][added].q)) {
          const int meetGrow = added, meetOther = static_cast<int>(other.size() - 1);
          const std::vector<Node>& fromStart = grow == 0 ? trees[grow] : other;
          const std::vector<Node>& fromGoal = grow == 0 ? other : trees[grow];
          const int a = grow == 0 ? meetGrow : meetOther, b = grow == 0 ? meetOther : meetGrow;
          for (int i = a; i >= 0; i = fromStart[i].parent) result.path.push_back(fromStart[i].q);
          std::reverse(result.path.begin(), result.path.end());
          // The meeting configuration, which both trees hold, once.
          for (int i = fromGoal[b].parent; i >= 0; i = fromGoal[i].parent) result.path.push_back(fromGoal[i].q);
          result.goal = fromGoal[b].root;
          result.outcome = Outcome::kFound;
          return result;
        }
      }
      grow = 1 - grow;
    }
    return result;
  }

 private:
  struct Node {
    Vector q;
    int parent;        // -1 for a root
    std::size_t root;  // the goal tree's: which goal it grew from
  };

  // Grows `tree` from its node nearest `target` by at most one step; the new node's index, or
  // -1 when the step is blocked. `reached` tells whether it got to the target itself.
  int Extend(std::vector<Node>& tree, const Vector& target, bool& reached) {
    std::size_t nearest = 0;
    double best = HUGE_VAL;
    for (std::size_t i = 0; i < tree.size(); ++i) {
      const double d = Distance(tree[i].q, target);
      if (d < best) {
        best = d;
        nearest = i;
      }
    }
    Vector q = target;
    reached = best <= kStepLength;
    if (!reached) {
      const double f = kStepLength / best;
      for (std::size_t j = 0; j < N; ++j) q[j] = tree[nearest].q[j] + (target[j] - tree[nearest].q[j]) * f;
    }
    if (!valid(q) || !edgeClear(tree[nearest].q, q)) return -1;
    tree.push_back({q, static_cast<int>(nearest), tree[nearest].root});
    return static_cast<int>(tree.size() - 1);
  }

  // Extends `tree` towards `target` until it gets there (true) or is blocked.
  bool Connect(std::vector<Node>& tree, const Vector& target) {
    for (;;) {
      bool reached = false;
      if (Extend(tree, target, reached) < 0) return false;
      if (reached) return true;
    }
  }
};
