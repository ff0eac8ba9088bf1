/*
 * Checks an arm planner's tree search over six joint angles, from single steps up to complete
 * plans, by reading the planner's members and its captured console output. Prepare puts a planner
 * into the state that the step tests need, so that Steer, Nearest, Extend and Search can be called
 * without Plan, while other tests hand a whole request to Plan or PlanLeftMove. The random
 * generator is shared by all planners, so a test that depends on its draws seeds it first and
 * reuses the seed to replay them. FindPointInside supplies an obstacle point that makes a chosen
 * posture collide.
 */
#include "SingleConfRRT.h"

#include "ArmCollisionModel.h"
#include "LeftMovePlan.h"
#include "Random.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

// Joint limits in degrees, joint 1 first. Prepare copies them into the planner and the tests draw
// their own samples between them; both uses need the same numbers, because the node that Extend
// adds is compared exactly with one recomputed here.
constexpr double kMin[6] = {-50, -86, -60, -180, -120, -180};
constexpr double kMax[6] = {20, 80, 250, 180, 0, 180};

// The parameter is a reference to exactly six doubles, so a list with more angles does not
// compile; a shorter list would be filled up with zeros.
CJointPos Pos(const double (&theta)[6]) {
  CJointPos p;
  for (int j = 0; j < 6; ++j) p.m_theta[j] = theta[j];
  return p;
}

CJointPos Home() { return Pos(kLeftMoveStart); }

// The state Plan leaves before its search: limits, left arm, root and goal.
void Prepare(CSingleConfRRT& planner, const CJointPos& start, const CJointPos& goal, double bias) {
  for (int j = 0; j < 6; ++j) {
    planner.m_theta_min[j] = kMin[j];
    planner.m_theta_max[j] = kMax[j];
  }
  planner.m_left_arm = 1;
  planner.m_goal_bias = bias;
  // Plants the start as the tree's root at index 0, so a prepared planner has one node before the
  // first Extend.
  planner.SetStartGoal(start.m_theta, goal.m_theta);
}

// Exact equality on purpose: the compared positions are copies or come from the same arithmetic on
// the same inputs, so no rounding difference is allowed for.
void ExpectSamePos(const CJointPos& a, const CJointPos& b) {
  for (int j = 0; j < 6; ++j) EXPECT_EQ(a.m_theta[j], b.m_theta[j]) << "joint " << j + 1;
}

// How many words one call consumed from the generator seeded with seed.
int WordsConsumedSince(std::uint32_t seed) {
  // Takes the word that follows the measured call, then replays the seed and counts the words
  // before that value turns up. The call must therefore start right after InitRandom(seed), with
  // no other draw before this one. The result is -1 if the value is not among the first 10000
  // words.
  const std::uint32_t next = NextRandom32();
  InitRandom(seed);
  for (int n = 0; n < 10000; ++n)
    if (NextRandom32() == next) return n;
  return -1;
}

// The plain linear scan over the tree with Distance: the choice Nearest must make.
unsigned PlainNearest(const CSingleConfRRT& planner, const CJointPos& sample) {
  // Needs at least one node. The scan starts from the root and replaces it only by a strictly
  // smaller distance, so of equally near nodes the lowest index wins.
  unsigned best = 0;
  double bestDistance = CSingleConfRRT::Distance(planner.m_tree[0].pos, sample);
  for (unsigned i = 1; i < planner.m_tree.size(); ++i) {
    const double d = CSingleConfRRT::Distance(planner.m_tree[i].pos, sample);
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

// A robot-frame point inside the left arm in configuration c (degrees).
bool FindPointInside(const CJointPos& c, double p[3]) {
  const double pi = std::acos(-1.0);
  double q[6];
  // The planner's positions are in degrees, the collision model takes radians.
  for (int j = 0; j < 6; ++j) q[j] = c.m_theta[j] * pi / 180.0;
  CArmCollisionModel model;
  model.SetJointAngles(q);
  // Tries a 20 mm grid and takes the first point that collides, so the same posture gives the same
  // point in each run. A body that slips between the grid points is not found; p is then left
  // unset, which is why callers assert the result before using it.
  for (double x = -600; x <= 1200; x += 20)
    for (double y = -600; y <= 1200; y += 20)
      for (double z = 0; z <= 2000; z += 20) {
        const double t[3] = {x, y, z};
        if (model.PointCollides(t, true)) {
          p[0] = x;
          p[1] = y;
          p[2] = z;
          return true;
        }
      }
  return false;
}

TEST(PlannerObstacles, BuiltInSetInOrderAndAppendedAgainByASecondPlan) {
  CSingleConfRRT planner;
  planner.BuildObstacles();
  ASSERT_EQ(planner.m_obstacle_x.size(), 88U);
  ASSERT_EQ(planner.m_obstacle_y.size(), 88U);
  ASSERT_EQ(planner.m_obstacle_z.size(), 88U);
  // The expected order is 18 points along y from -450 to 400, then 20 pairs at y = 75 and -75,
  // then 15 pairs at growing distance from y = 0: 18 + 40 + 30 = 88. The last group's first pair
  // is the same point twice, 0 and -0 comparing equal, so duplicates belong to the set.
  std::vector<std::vector<double>> expected;
  for (int y = -450; y < 450; y += 50) expected.push_back({320, double(y), 720});
  for (int i = 0; i < 20; ++i) {
    expected.push_back({100, 75, 730.0 + 20 * i});
    expected.push_back({100, -75, 730.0 + 20 * i});
  }
  for (int i = 0; i < 15; ++i) {
    expected.push_back({90, 20.0 * i, 1200});
    expected.push_back({90, -20.0 * i, 1200});
  }
  ASSERT_EQ(expected.size(), 88U);
  for (std::size_t i = 0; i < 88; ++i) {
    EXPECT_EQ(planner.m_obstacle_x[i], expected[i][0]) << "point " << i;
    EXPECT_EQ(planner.m_obstacle_y[i], expected[i][1]) << "point " << i;
    EXPECT_EQ(planner.m_obstacle_z[i], expected[i][2]) << "point " << i;
  }

  // Plans that stop at the joint limits still build the set first.
  CSingleConfRRT twice;
  // The arrays are set up anew in each round because Plan writes wrapped angles back into them.
  // Joint 1's goal of -60 is below its limit of -50, so both calls fail before a search, yet the
  // planner holds 88 points after the first and 176 after the second.
  for (int round = 1; round <= 2; ++round) {
    double start[6] = {0, -85, 245, 0, -5.9, -89};
    double goal[6] = {-60, 0, 0, 0, -10, 0};
    EXPECT_FALSE(twice.Plan(start, goal, 0.6));
    EXPECT_EQ(twice.m_obstacle_x.size(), 88U * round);
  }
  for (std::size_t i = 0; i < 88; ++i) {
    EXPECT_EQ(twice.m_obstacle_x[88 + i], expected[i][0]);
    EXPECT_EQ(twice.m_obstacle_y[88 + i], expected[i][1]);
    EXPECT_EQ(twice.m_obstacle_z[88 + i], expected[i][2]);
  }
}

TEST(PlannerCollision, EmptyPointSetIsFreeAndTheFirstHitStopsTheScan) {
  CSingleConfRRT planner;
  planner.m_left_arm = 1;
  CRRTNode node;
  node.pos = Home();
  EXPECT_TRUE(planner.IsCollisionFree(node));

  double p[3];
  ASSERT_TRUE(FindPointInside(node.pos, p));
  // Three copies of one point inside the arm would give three hits if the scan went on after the
  // first; a sum of 1 over the counters proves that it stops.
  for (int copy = 0; copy < 3; ++copy) {
    planner.m_obstacle_x.push_back(p[0]);
    planner.m_obstacle_y.push_back(p[1]);
    planner.m_obstacle_z.push_back(p[2]);
  }
  EXPECT_FALSE(planner.IsCollisionFree(node));
  int hits = 0;
  for (int k = 0; k < 6; ++k) hits += planner.m_collision.m_hitCount[k];
  EXPECT_EQ(hits, 1);
}

// One joint's goal or start value and what Plan makes of it. A later joint
// (joint 6 goal 1000) is out of range, so that no search runs.
struct WrapCase {
  // Shown in the trace of a failing case.
  const char* name;
  bool onStart;
  int joint;        // zero-based
  double value;
  bool accepted;
  double wrapped;   // the value left in the caller's array
};

// An angle below its minimum gets 360 added, and one above its maximum then gets 360 taken off,
// once each and in that order. Joint 3 at -70 goes to 290, exceeds 250 and returns to -70, which
// is refused. Joint 3 at 300 becomes -60, exactly the minimum, and is accepted because the limits
// themselves are allowed.
TEST(PlannerLimits, SingleWrapAndStrictTests) {
  const WrapCase cases[] = {
      {"joint 1 goal -60 stays below -50", false, 0, -60, false, -60},
      {"joint 3 goal 300 becomes -60, on the limit", false, 2, 300, true, -60},
      {"joint 3 goal 250 on the upper limit", false, 2, 250, true, 250},
      {"joint 2 goal 81 turns into -279", false, 1, 81, false, -279},
      {"joint 4 goal 190 becomes -170", false, 3, 190, true, -170},
      {"joint 4 goal -190 becomes 170", false, 3, -190, true, 170},
      {"joint 5 goal 0 on the upper limit", false, 4, 0, true, 0},
      {"joint 1 start 25 turns into -335", true, 0, 25, false, -335},
      {"joint 3 start -70 wraps to 290 and back", true, 2, -70, false, -70},
      {"not a number", false, 1, std::numeric_limits<double>::quiet_NaN(), false, 0},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.name);
    CSingleConfRRT planner;
    double start[6] = {0, -85, 245, 0, -5.9, -89};
    // Joint 6's 1000 becomes 640 after its single wrap, still above 180, so Plan fails even in the
    // accepted cases and the test costs no search.
    double goal[6] = {0, -80, 200, 0, -10, 1000};
    (c.onStart ? start : goal)[c.joint] = c.value;
    testing::internal::CaptureStdout();
    const bool planned = planner.Plan(start, goal, 0.6);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(planned);
    // The refusal comes before the root is planted, so the tree has no node at all.
    EXPECT_TRUE(planner.m_tree.empty());
    EXPECT_TRUE(planner.m_n_result.empty());

    char line[80];
    // Read after Plan, since the wrapped value is written into the caller's array.
    const double shown = c.onStart ? start[c.joint] : goal[c.joint];
    std::snprintf(line, sizeof line, "%s[%d] = %f\n", c.onStart ? "StartJoin" : "Goal Join", c.joint,
                  c.wrapped);
    if (c.accepted) {
      EXPECT_EQ(shown, c.wrapped);
      EXPECT_THAT(out, HasSubstr(line));
      // Joints 1 to 5 printed, joint 6 refused.
      EXPECT_THAT(out, HasSubstr("Goal Join[4] = "));
      // Index 5 is joint 6: its lines would be printed only after both its angles had passed.
      EXPECT_THAT(out, ::testing::Not(HasSubstr("[5]")));
    } else {
      // A NaN is unequal even to itself, so the value left in the array cannot be compared; that
      // Plan refuses it is still checked above.
      if (!std::isnan(c.value)) {
        EXPECT_EQ(shown, c.wrapped);
      }
      char nothing[16];
      std::snprintf(nothing, sizeof nothing, "[%d]", c.joint);
      // For a refused joint neither the start nor the goal line appears, because a joint's two
      // lines are printed after its tests.
      EXPECT_THAT(out, ::testing::Not(HasSubstr(nothing)));
    }
  }
}

// A step is 10 degrees long whatever the distance to the sample. From 0 towards a goal at 4, joint
// 1 lands on 10, which is 6 from the goal and within the 10 degree tolerance, so the search ends
// after one node.
TEST(PlannerSearch, StartFourDegreesFromGoalOvershootsIntoTheTolerance) {
  CSingleConfRRT planner;
  InitRandom(5);
  double start[6] = {0, -85, 245, 0, -5.9, -89};
  double goal[6] = {4, -85, 245, 0, -5.9, -89};
  testing::internal::CaptureStdout();
  const bool planned = planner.Plan(start, goal, 1.0);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(planned);
  EXPECT_THAT(out, HasSubstr("StartJoin[0] = 0.000000\nGoal Join[0] = 4.000000\n"));
  // The tree holds the root and the new node, the path only the new node: the start is left out of
  // the result.
  ASSERT_EQ(planner.m_tree.size(), 2U);
  ASSERT_EQ(planner.m_n_result.size(), 1U);
  const CRRTNode& node = planner.m_n_result[0];
  EXPECT_EQ(node.pos.m_theta[0], 10.0);  // 6 degrees beyond the goal
  for (int j = 1; j < 6; ++j) EXPECT_EQ(node.pos.m_theta[j], start[j]);
  EXPECT_EQ(node.m_parent, 0);
  EXPECT_EQ(node.m_depth, 1);
}

// With the start on the goal a sampled goal gives no direction; the node stays
// on the goal and reaches it.
TEST(PlannerSearch, StartOnTheGoalReachesItWithoutAStep) {
  CSingleConfRRT planner;
  InitRandom(5);
  double start[6] = {0, -85, 245, 0, -5.9, -89};
  double goal[6] = {0, -85, 245, 0, -5.9, -89};
  testing::internal::CaptureStdout();
  const bool planned = planner.Plan(start, goal, 1.0);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(planned);
  ASSERT_EQ(planner.m_n_result.size(), 1U);
  ExpectSamePos(planner.m_n_result[0].pos, Home());
  // The node is added as a child of the root although it stands on the same spot, so the path has
  // one entry instead of being empty.
  EXPECT_EQ(planner.m_n_result[0].m_depth, 1);
}

// Builds the branch root, a, b by hand. Parents are indices into the tree, so the nodes must be
// added in this order: a becomes index 1, the parent that b names.
TEST(PlannerSearch, PathRunsFromTheGoalEndBackToTheNodeNextToTheRoot) {
  CSingleConfRRT planner;
  Prepare(planner, Home(), Pos({20, -85, 245, 0, -5.9, -89}), 0.6);
  CRRTNode a;
  a.pos = Pos({10, -85, 245, 0, -5.9, -89});
  a.m_parent = 0;
  a.m_depth = 1;
  CRRTNode b;
  b.pos = Pos({20, -85, 245, 0, -5.9, -89});
  b.m_parent = 1;
  b.m_depth = 2;
  planner.AddNode(a);
  planner.AddNode(b);
  // With the goal marked as reached, Search grows nothing more and only follows the parent links
  // back from the last node, b.
  planner.m_reached = true;
  ASSERT_TRUE(planner.Search());
  ASSERT_EQ(planner.m_n_result.size(), 2U);
  ExpectSamePos(planner.m_n_result[0].pos, b.pos);
  ExpectSamePos(planner.m_n_result[1].pos, a.pos);
  EXPECT_EQ(planner.m_n_result[0].m_parent, 1);
  EXPECT_EQ(planner.m_n_result[1].m_parent, 0);
}

// A full request around the obstacles: the path is the raw branch of the tree.
TEST(PlannerSearch, PathIsABranchOfTenDegreeSteps) {
  CSingleConfRRT planner;
  InitRandom(3);
  testing::internal::CaptureStdout();
  const LeftMovePlanResult result = PlanLeftMove(planner, 550, 250, 820);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(result, LeftMovePlanResult::kPlanned);
  const std::vector<CRRTNode>& path = planner.m_n_result;
  ASSERT_FALSE(path.empty());
  // A tree this large shows that the obstacles forced a real search, and it gives the comparison
  // of Nearest below enough nodes to choose from.
  EXPECT_GT(planner.m_tree.size(), 200U);
  // Depth counts the steps from the root, and the root is not in the path, so the goal end's depth
  // equals the path's length.
  EXPECT_EQ(static_cast<std::size_t>(path[0].m_depth), path.size());
  // Reached means strictly nearer than 10 degrees, not on the goal; the goal itself is not
  // appended.
  EXPECT_LT(CSingleConfRRT::Distance(path[0].pos, planner.m_goal.pos), 10.0);
  for (std::size_t i = 0; i < path.size(); ++i) {
    const CRRTNode& parent = planner.m_tree[path[i].m_parent];
    // The path is not smoothed or shortened, so each entry lies one full step from its parent in
    // the tree. The small tolerance covers the rounding in scaling the direction to length 10.
    EXPECT_NEAR(CSingleConfRRT::Distance(path[i].pos, parent.pos), 10.0, 1e-9);
    if (i + 1 < path.size()) ExpectSamePos(parent.pos, path[i + 1].pos);
  }
  EXPECT_EQ(path.back().m_parent, 0);

  // Nearest over this tree chooses what the plain scan with Distance chooses.
  InitRandom(99);
  for (int s = 0; s < 2000; ++s) {
    CJointPos sample;
    for (int j = 0; j < 6; ++j) sample.m_theta[j] = kMin[j] + NextRandomUnit() * (kMax[j] - kMin[j]);
    ASSERT_EQ(planner.Nearest(sample), PlainNearest(planner, sample)) << "sample " << s;
  }
  // Sampling the nodes' own positions puts the nearest distance at zero, where nodes on the same
  // spot would tie.
  for (const CRRTNode& node : planner.m_tree)
    ASSERT_EQ(planner.Nearest(node.pos), PlainNearest(planner, node.pos));
}

// The root is placed far from the sample, so the choice is between a at index 1 and b at index 2,
// both 3 degrees away on opposite sides.
TEST(PlannerNearest, TiesKeepTheLowestIndex) {
  CSingleConfRRT planner;
  Prepare(planner, Pos({-40, 50, 0, 90, -60, 90}), Home(), 0.6);
  CRRTNode a;
  a.pos = Pos({3, 0, 0, 0, 0, 0});
  CRRTNode b;
  b.pos = Pos({-3, 0, 0, 0, 0, 0});
  // Grown behind AddNode's back: Nearest still sees every node.
  planner.m_tree.push_back(a);
  planner.m_tree.push_back(b);
  EXPECT_EQ(planner.Nearest(Pos({0, 0, 0, 0, 0, 0})), 1U);

  // Two different squared sums whose square roots are the same double: still a tie.
  CSingleConfRRT close;
  Prepare(close, Pos({-40, 50, 0, 90, -60, 90}), Home(), 0.6);
  // The largest double below 10, which is 2^-49 less than 10.
  const double belowTen = std::nextafter(10.0, 0.0);
  CRRTNode exact;
  exact.pos = Pos({10, 0, 0, 0, 0, 0});
  CRRTNode rounded;
  rounded.pos = Pos({belowTen, std::ldexp(1.0, -23), 0, 0, 0, 0});
  close.AddNode(exact);
  close.AddNode(rounded);
  const CJointPos origin = Pos({0, 0, 0, 0, 0, 0});
  const double s1 = 10.0 * 10.0;
  // The square of belowTen rounds to 100 - 2^-45, and adding 2^-46 gives 100 - 2^-46, one unit in
  // the last place below 100. Its square root differs from 10 by less than half a unit and rounds
  // to exactly 10. A Nearest that compared squared sums alone would pick index 2 here, where
  // Distance sees a tie and index 1 must win.
  const double s2 = belowTen * belowTen + std::ldexp(1.0, -46);
  ASSERT_LT(s2, s1);
  ASSERT_EQ(CSingleConfRRT::Distance(rounded.pos, origin), CSingleConfRRT::Distance(exact.pos, origin));
  EXPECT_EQ(close.Nearest(origin), 1U);
}

TEST(PlannerSteer, ExactTenDegreeStepAndLimitReport) {
  CSingleConfRRT planner;
  Prepare(planner, Home(), Home(), 0.6);

  // The sample is 5 degrees away (3 and 4 on two joints), so the direction is doubled to make the
  // step 10: 6 and 8.
  const CJointPos near = planner.Steer(Pos({0, 0, 0, 0, -60, 0}), Pos({0, 3, 0, 4, -60, 0}));
  ExpectSamePos(near, Pos({0, 6, 0, 8, -60, 0}));  // beyond the sample, 10 degrees long

  testing::internal::CaptureStdout();
  // Joint 1 steps from -45 to -55, below its limit of -50. Such a step prints three lines, while
  // one above the upper limit, joint 5 going from -5 to 5, prints only the first kind.
  const CJointPos low = planner.Steer(Pos({-45, 0, 0, 0, -60, 0}), Pos({-100, 0, 0, 0, -60, 0}));
  const CJointPos high = planner.Steer(Pos({0, 0, 0, 0, -5, 0}), Pos({0, 0, 0, 0, 10, 0}));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(low.m_theta[0], -55.0);  // reported, not clamped
  EXPECT_EQ(high.m_theta[4], 5.0);
  // The printed dtheta is the sample minus the base, not the new angle: 10 - (-5) = 15 for joint
  // 5. For joint 1 both happen to be -55.
  EXPECT_EQ(out,
            "dtheta[0]:-55.000000\n"
            "dist:55.000000\n"
            "base_pos.m_theta[i]:-45.000000\n"
            "dtheta[4]:15.000000\n");
}

// The goal is sampled when the first draw is greater than 1 - bias. On equality, and with bias 0
// where the threshold is 1, a random sample is taken instead.
TEST(PlannerExtend, GoalBiasTestIsStrictAndDrawsComeInJointOrder) {
  // A goal bias whose 1 - bias is exactly the first drawn number: a random sample.
  std::uint32_t seed = 1;
  double bias = 0.0;
  // Subtracting twice from 1 can lose low bits of r, so seeds are tried until one gives back r
  // exactly; without that the equality case would not be tested.
  for (;; ++seed) {
    InitRandom(seed);
    const double r = NextRandomUnit();
    bias = 1.0 - r;
    if (1.0 - bias == r) break;
  }
  struct Case {
    double bias;
    bool goalSampled;
  };
  const Case cases[] = {{bias, false}, {0.0, false}, {1.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bias);
    CSingleConfRRT planner;
    Prepare(planner, Home(), Pos({10, -60, 200, 30, -30, 0}), c.bias);
    InitRandom(seed);
    testing::internal::CaptureStdout();
    planner.Extend();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(planner.m_tree.size(), 2U);  // no obstacle points: the first attempt succeeds
    // One word decides between goal and random sample, and a random sample takes six more, one for
    // each joint. This check must come straight after Extend, before anything else draws.
    EXPECT_EQ(WordsConsumedSince(seed), c.goalSampled ? 1 : 7);

    // Replays the draws: the first is the bias decision and is thrown away, the next six fill the
    // joints from 1 to 6. A planner that drew the joints in another order would give another node.
    InitRandom(seed);
    NextRandomUnit();
    CJointPos sample = planner.m_goal.pos;
    if (!c.goalSampled)
      for (int j = 0; j < 6; ++j) sample.m_theta[j] = kMin[j] + NextRandomUnit() * (kMax[j] - kMin[j]);
    testing::internal::CaptureStdout();
    // The root is the only node, so it is the nearest one to any sample and the step starts from
    // Home.
    const CJointPos expected = planner.Steer(Home(), sample);
    testing::internal::GetCapturedStdout();
    ExpectSamePos(planner.m_tree[1].pos, expected);
  }
}

// Every candidate collides: the tree never grows, each Extend makes 20
// attempts, and the search gives up at its 8002nd call.
TEST(PlannerSearch, GivesUpWhenEveryAttemptCollides) {
  // Only joint 3 differs, 245 against 100, so a step towards the goal ends at 235 there. With goal
  // bias 1.0 the attempts repeat that same candidate, and one point inside it blocks them.
  const CJointPos goal = Pos({0, -85, 100, 0, -5.9, -89});
  const CJointPos candidate = Pos({0, -85, 235, 0, -5.9, -89});  // one step from the start
  double p[3];
  ASSERT_TRUE(FindPointInside(candidate, p));

  {
    CSingleConfRRT planner;
    Prepare(planner, Home(), goal, 1.0);
    planner.m_obstacle_x = {p[0]};
    planner.m_obstacle_y = {p[1]};
    planner.m_obstacle_z = {p[2]};
    InitRandom(8);
    planner.Extend();
    EXPECT_EQ(planner.m_tree.size(), 1U);
    // With the goal as sample an attempt draws one word, so 20 words mean 20 attempts.
    EXPECT_EQ(WordsConsumedSince(8), 20);
  }

  CSingleConfRRT planner;
  // Plan appends its built-in set behind this point. The point is thus tested first and ends the
  // scan, so an attempt adds exactly one hit and the hits can be used to count attempts.
  planner.m_obstacle_x = {p[0]};
  planner.m_obstacle_y = {p[1]};
  planner.m_obstacle_z = {p[2]};
  InitRandom(8);
  double start[6] = {0, -85, 245, 0, -5.9, -89};
  double target[6] = {0, -85, 100, 0, -5.9, -89};
  testing::internal::CaptureStdout();
  const bool planned = planner.Plan(start, target, 1.0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(planned);
  EXPECT_TRUE(planner.m_n_result.empty());
  EXPECT_EQ(planner.m_tree.size(), 1U);

  std::string expected;
  char line[64];
  for (int k = 0; k < 6; ++k) {
    std::snprintf(line, sizeof line, "StartJoin[%d] = %lf\nGoal Join[%d] = %lf\n", k, start[k], k, target[k]);
    expected += line;
  }
  // The printed number counts calls of Extend, not nodes: it climbs to 8000 while the tree keeps
  // its single root.
  for (int calls = 200; calls <= 8000; calls += 200) {
    std::snprintf(line, sizeof line, "num_of_node = %d\n", calls);
    expected += line;
  }
  expected += "SingleConfノードオーバー\n";
  for (int k = 0; k < 6; ++k) {
    std::snprintf(line, sizeof line, "[%d] = %d\n", k, planner.m_collision.m_hitCount[k]);
    expected += line;
  }
  expected += "ノード数:1\n";
  EXPECT_EQ(out, expected);
  int hits = 0;
  for (int k = 0; k < 6; ++k) hits += planner.m_collision.m_hitCount[k];
  // 8002 calls with 20 attempts each make 160040 hits.
  EXPECT_EQ(hits, 8002 * 20);
  EXPECT_EQ(planner.m_collision.m_hitCount[0], 0);
  EXPECT_EQ(planner.m_collision.m_hitCount[1], 0);
}

// The poll is asked every 256 samples. While it answers true the search is the one without it,
// console lines and path alike; its first false stops the search before the next sample, and
// the plan is then interrupted, not without a path, with no more console lines.
TEST(PlannerSearch, APollStopsTheSearchAndOtherwiseChangesNothing) {
  int calls = 0;
  const auto yes = [&calls] {
    ++calls;
    return true;
  };
  struct Outcome {
    LeftMovePlanResult result;
    std::string out;
    std::vector<std::array<double, 6>> path;
  };
  // Seeds the generator the same way for each run, so that two outcomes can differ only through
  // the poll. The path is copied out because the planner ends with the call.
  const auto planLeftMove = [](std::function<bool()> poll) {
    CSingleConfRRT planner;
    InitRandom(3);
    testing::internal::CaptureStdout();
    Outcome o;
    o.result = PlanLeftMove(planner, 550, 250, 820, nullptr, std::move(poll));
    o.out = testing::internal::GetCapturedStdout();
    o.path = LeftMovePath(planner);
    return o;
  };
  // An empty function means that there is no poll.
  const Outcome plain = planLeftMove({});
  const Outcome polled = planLeftMove(yes);
  EXPECT_EQ(plain.result, LeftMovePlanResult::kPlanned);
  EXPECT_EQ(polled.result, LeftMovePlanResult::kPlanned);
  EXPECT_EQ(polled.out, plain.out);
  EXPECT_EQ(polled.path, plain.path);
  EXPECT_GT(calls, 0);
  const Outcome stopped = planLeftMove([] { return false; });
  EXPECT_EQ(stopped.result, LeftMovePlanResult::kInterrupted);
  EXPECT_TRUE(stopped.path.empty());

  // A search in which every attempt collides: 8002 calls of 20 samples each, then it gives up.
  const CJointPos candidate = Pos({0, -85, 235, 0, -5.9, -89});  // one step from the start
  double p[3];
  ASSERT_TRUE(FindPointInside(candidate, p));
  // Repeats the blocked search with a chosen poll and returns whether it was interrupted. Plan
  // returns false both when it gives up and when it is stopped, so only m_interrupted tells the
  // two apart.
  const auto giveUp = [&](std::function<bool()> poll, int& hits, std::string& out) {
    CSingleConfRRT planner;
    planner.m_obstacle_x = {p[0]};
    planner.m_obstacle_y = {p[1]};
    planner.m_obstacle_z = {p[2]};
    planner.m_poll = std::move(poll);
    InitRandom(8);
    double start[6] = {0, -85, 245, 0, -5.9, -89};
    double target[6] = {0, -85, 100, 0, -5.9, -89};
    testing::internal::CaptureStdout();
    const bool planned = planner.Plan(start, target, 1.0);
    out = testing::internal::GetCapturedStdout();
    hits = 0;
    for (int k = 0; k < 6; ++k) hits += planner.m_collision.m_hitCount[k];
    EXPECT_FALSE(planned);
    return planner.m_interrupted;
  };
  int hits = 0;
  std::string gaveUp, out;
  EXPECT_FALSE(giveUp({}, hits, gaveUp));
  calls = 0;
  EXPECT_FALSE(giveUp(yes, hits, out));
  EXPECT_EQ(out, gaveUp);
  // 160040 samples with a poll at every 256th give 625 polls; the remaining 40 samples do not
  // reach another one.
  EXPECT_EQ(calls, 8002 * 20 / CSingleConfRRT::kPollEvery);
  for (const int answersTrue : {0, 3}) {
    calls = 0;
    // Answers true answersTrue times and then false, so the stop comes at poll number answersTrue
    // + 1.
    EXPECT_TRUE(giveUp([&] { return calls++ < answersTrue; }, hits, out));
    EXPECT_EQ(calls, answersTrue + 1);
    // Only the samples before the stop were drawn and tested, each a hit.
    EXPECT_EQ(hits, (answersTrue + 1) * CSingleConfRRT::kPollEvery - 1);
    EXPECT_EQ(out, gaveUp.substr(0, out.size()));
    // 1023 samples are about 51 calls of Extend, well before the first progress line at 200.
    EXPECT_EQ(out.find("num_of_node"), std::string::npos);
  }
}

}  // namespace
