// A user's scene in the world (boxes over its points) and the contact monitor.
#include "Contacts.h"
#include "ObstacleReach.h"
#include "KelvaraSim.h"
#include "ObstacleFile.h"
#include "Scene.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

struct Points {
  std::vector<double> x, y, z;
  void Add(double a, double b, double c) {
    x.push_back(a);
    y.push_back(b);
    z.push_back(c);
  }
};

std::vector<SceneBox> Boxes(const Points& p, std::size_t* leftOut = nullptr) {
  std::size_t out = 0;
  auto boxes = SceneBoxesFromPoints(p.x.data(), p.y.data(), p.z.data(), p.x.size(), out);
  if (leftOut != nullptr) *leftOut = out;
  return boxes;
}

// Every point lies in a box, and every box lies within the planner's reach of the points: each
// sample of a lattice over the box (its corners and faces included) is within
// kObstaclePointReachMm of a point. On a grid, the boxes hold `volumeCells` cells.
void ExpectSoundCover(const Points& p, const std::vector<SceneBox>& boxes, double volumeCells = 0) {
  double volume = 0;
  for (std::size_t b = 0; b < boxes.size(); ++b) {
    SCOPED_TRACE(b);
    double lo[3], side[3];
    int n[3];
    for (int a = 0; a < 3; ++a) {
      side[a] = 1000 * boxes[b].sides[a];
      lo[a] = 1000 * boxes[b].centre[a] - side[a] / 2;
      n[a] = static_cast<int>(std::ceil(side[a] / 1.25));
    }
    volume += side[0] * side[1] * side[2];
    for (int i = 0; i <= n[0]; ++i)
      for (int j = 0; j <= n[1]; ++j)
        for (int k = 0; k <= n[2]; ++k) {
          const double q[3] = {lo[0] + side[0] * i / n[0], lo[1] + side[1] * j / n[1], lo[2] + side[2] * k / n[2]};
          double nearest = HUGE_VAL;
          for (std::size_t m = 0; m < p.x.size(); ++m)
            nearest = std::min(nearest, std::hypot(q[0] - p.x[m], q[1] - p.y[m], q[2] - p.z[m]));
          ASSERT_LE(nearest, kObstaclePointReachMm) << q[0] << " " << q[1] << " " << q[2];
        }
  }
  for (std::size_t i = 0; i < p.x.size(); ++i) {
    const double q[3] = {p.x[i], p.y[i], p.z[i]};
    bool inside = false;
    for (const SceneBox& box : boxes) {
      bool in = true;
      for (int a = 0; a < 3; ++a) in = in && std::fabs(q[a] / 1000 - box.centre[a]) <= box.sides[a] / 2 + 1e-12;
      inside = inside || in;
    }
    EXPECT_TRUE(inside) << "point " << i;
  }
  if (volumeCells > 0) {
    EXPECT_NEAR(volume / std::pow(kSceneCellMm, 3), volumeCells, volumeCells * 1e-3);
  }
}

TEST(SceneBoxes, WithinThePlannersReachOfThePointsAndMergedOnTheirGrid) {
  struct Case {
    const char* name;
    Points points;
    std::size_t boxes;   // 0: not counted
    double volumeCells;  // 0: not measured
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, std::size_t boxes, double cells, auto fill) {
    Case c{name, {}, boxes, cells};
    fill(c.points);
    cases.push_back(c);
  };
  add("one point", 1, 1, [](Points& p) { p.Add(100, 200, 300); });
  add("a row along x", 1, 10, [](Points& p) { for (int i = 0; i < 10; ++i) p.Add(5 * i, 0, 0); });
  add("a solid block", 1, 64, [](Points& p) {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) p.Add(5 * i, 5 * j, 5 * k);
  });
  add("an L in a plane", 2, 19, [](Points& p) {
    for (int i = 0; i < 10; ++i) p.Add(5 * i, 0, 0);
    for (int j = 1; j < 10; ++j) p.Add(0, 5 * j, 0);
  });
  add("a square frame", 4, 36, [](Points& p) {
    for (int i = 0; i < 10; ++i)
      for (int j = 0; j < 10; ++j)
        if (i == 0 || j == 0 || i == 9 || j == 9) p.Add(5 * i, 5 * j, 0);
  });
  add("two planes 20 mm apart", 2, 200, [](Points& p) {
    for (int i = 0; i < 10; ++i)
      for (int j = 0; j < 10; ++j) {
        p.Add(5 * i, 5 * j, 0);
        p.Add(5 * i, 5 * j, 20);
      }
  });
  // Cells the points fill stay whole cells; the plane's rim, which they do not reach, does not.
  add("a plane sampled every 2 mm", 0, 0, [](Points& p) {
    for (int i = 0; i < 25; ++i)
      for (int j = 0; j < 25; ++j) p.Add(2 * i, 2 * j, 0);
  });
  // A point 2.49 mm off the first point's grid: a cell of that grid would reach 8.7 mm beyond it.
  add("a point off the first point's grid", 2, 2, [](Points& p) {
    p.Add(0, 0, 0);
    p.Add(22.51, 2.49, -7.51);
  });
  add("a random cloud", 500, 0, [](Points& p) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-60, 60);
    for (int i = 0; i < 500; ++i) p.Add(u(rng), u(rng), u(rng));
  });
  add("a tilted plane", 0, 0, [](Points& p) {
    for (int i = 0; i < 20; ++i)
      for (int j = 0; j < 20; ++j) p.Add(5 * i, 5 * j, 0.3 * 5 * i);
  });

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto boxes = Boxes(c.points);
    if (c.boxes != 0) {
      EXPECT_EQ(boxes.size(), c.boxes);
    }
    ExpectSoundCover(c.points, boxes, c.volumeCells);
  }
  // A lone point is a cell centred on it.
  const auto one = Boxes(cases[0].points);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_NEAR(one[0].centre[1], 0.2, 1e-12);
  EXPECT_NEAR(one[0].sides[2], kSceneCellMm / 1000, 1e-12);
  // The dense plane is mostly whole cells: far fewer boxes than points.
  EXPECT_LT(Boxes(cases[6].points).size(), cases[6].points.x.size() / 4);
}

TEST(SceneBoxes, TheExampleSceneIsFewBoxes) {
  std::string error;
  CObstaclePoints loaded;
  ASSERT_TRUE(LoadObstacleFile(KELVARA_SCENE_FILE, loaded, error)) << error;
  std::size_t out = 0;
  const auto boxes = SceneBoxesFromPoints(loaded.m_x.data(), loaded.m_y.data(), loaded.m_z.data(), loaded.Size(), out);
  // The table, its three boxes' tops and sides: few boxes for a cheap step.
  EXPECT_EQ(boxes.size(), 25u);
  double volume = 0;
  for (const SceneBox& b : boxes) volume += b.sides[0] * b.sides[1] * b.sides[2];
  EXPECT_NEAR(volume / std::pow(kSceneCellMm / 1000, 3), static_cast<double>(loaded.Size()), 0.01 * loaded.Size());
}

TEST(SceneBoxes, NoPointsAndPointsOutOfReach) {
  EXPECT_TRUE(Boxes(Points{}).empty());
  Points p;
  p.Add(2e7, 0, 0);
  p.Add(0, 0, -1e300);
  p.Add(1, 2, 3);
  p.Add(0, 9e6, 0);
  std::size_t leftOut = 0;
  const auto boxes = Boxes(p, &leftOut);
  EXPECT_EQ(leftOut, 2u);
  ASSERT_EQ(boxes.size(), 2u);
  // The first point kept sets the grid: its cell is centred on it.
  const SceneBox& near = boxes[0].centre[1] < 1 ? boxes[0] : boxes[1];
  EXPECT_NEAR(near.centre[0], 0.001, 1e-12);
  EXPECT_NEAR(near.centre[1], 0.002, 1e-12);
  EXPECT_NEAR(near.centre[2], 0.003, 1e-12);
}

// The shoulder columns overlap each other by construction, so they are the one
// pair of the two arms left out; a link that swings into the other arm's
// shoulder column touches it as on the robot, and counts.
TEST(Contacts, ShoulderColumnsCountAgainstTheOtherArmsMovingLinks) {
  EXPECT_FALSE(CountsBetweenArms(0, 0));
  for (int k = 1; k < kArmJoints; ++k) {
    EXPECT_TRUE(CountsBetweenArms(0, k)) << k;
    EXPECT_TRUE(CountsBetweenArms(k, 0)) << k;
  }
}

// A run whose scene is one box around the whole robot: from the step that
// completes the initial posture on, every link that counts touches it in
// every step, and nothing is counted before.
TEST(Contacts, OnePerStepForEachTouchingPairWhileTheRunIsReady) {
  CKelvaraSim sim;
  LoadStartValues();
  CKelvaraSim::m_Obstacles.clear();
  CKelvaraSim::m_Scene = {SceneBox{{0.3, 0, 1.0}, {3, 3, 3}}};
  CKelvaraSim::m_Manual = false;
  CKelvaraSim::BeginRun();
  int steps = 0;
  while (!CKelvaraSim::m_Ready && steps < 2000) {
    const ContactReport r = CurrentContacts();
    ASSERT_EQ(r.robotScene + r.armArm, 0u) << steps;
    ASSERT_FALSE(r.any);
    CKelvaraSim::StepHeadless();
    ++steps;
  }
  ASSERT_TRUE(CKelvaraSim::m_Ready);
  int counted = 0;
  for (int k = 0; k < kArmJoints; ++k) counted += CountsWithObstacles(k) ? 2 : 0;
  EXPECT_EQ(counted, 14);  // links 2..6 and both fingers of each arm
  const double readyTime = CKelvaraSim::m_SimTime;
  for (int n = 0; n < 10; ++n) CKelvaraSim::StepHeadless();
  ContactReport r = CurrentContacts();
  EXPECT_EQ(r.robotScene, 11u * counted);
  EXPECT_EQ(r.armArm, 0u);
  ASSERT_TRUE(r.any);
  EXPECT_EQ(r.firstTime, readyTime);
  EXPECT_EQ(FirstContactText(r), "left link 2 with the scene");
  CKelvaraSim::TearDownRun();

  // A new run counts from nothing; without the scene nothing touches.
  CKelvaraSim::m_Scene.clear();
  CKelvaraSim::BeginRun();
  r = CurrentContacts();
  EXPECT_EQ(r.robotScene, 0u);
  EXPECT_FALSE(r.any);
  for (int n = 0; n < 300; ++n) CKelvaraSim::StepHeadless();
  ASSERT_TRUE(CKelvaraSim::m_Ready);
  r = CurrentContacts();
  // (The left hand meanwhile passes its own shoulder column: AtRestTheRobotTouchesNothingOfItself.)
  EXPECT_EQ(r.robotScene, 0u);
  CKelvaraSim::TearDownRun();
  CKelvaraSim::m_Ready = false;
  CKelvaraSim::m_Manual = true;
}

// The monitor holds the built-in cubes as their union in a few boxes: a
// point lies in a cube exactly when it lies in one of those boxes.
TEST(Contacts, TheMonitorsBoxesAreTheCubesUnion) {
  CKelvaraSim sim;
  LoadStartValues();
  LoadObstacleCloud();
  CKelvaraSim::m_Manual = false;
  CKelvaraSim::BeginRun();
  for (int n = 0; n < 2000 && !CKelvaraSim::m_Ready; ++n) CKelvaraSim::StepHeadless();
  ASSERT_TRUE(CKelvaraSim::m_Ready);
  EXPECT_EQ(CKelvaraSim::m_ObstacleGeoms.size(), 4u);  // two chest columns, the neck bar, the row
  auto inBox = [](const double p[3], const double* centre, const double* sides) {
    for (int a = 0; a < 3; ++a)
      if (std::fabs(p[a] - centre[a]) > sides[a] / 2) return false;
    return true;
  };
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> x(0.05, 0.35), y(-0.5, 0.45), z(0.67, 1.25);
  int inside = 0;
  for (int n = 0; n < 100000; ++n) {
    const double p[3] = {x(rng), y(rng), z(rng)};
    bool inCube = false, inGeom = false;
    for (const SimObject& c : CKelvaraSim::m_Obstacles) {
      const double centre[3] = {c.x, c.y, c.z}, sides[3] = {c.lx, c.ly, c.lz};
      inCube = inCube || inBox(p, centre, sides);
    }
    for (dGeomID g : CKelvaraSim::m_ObstacleGeoms) {
      dVector3 sides;
      dGeomBoxGetLengths(g, sides);
      inGeom = inGeom || inBox(p, dGeomGetPosition(g), sides);
    }
    ASSERT_EQ(inCube, inGeom) << p[0] << " " << p[1] << " " << p[2];
    inside += inCube;
  }
  EXPECT_GT(inside, 1000);
  CKelvaraSim::TearDownRun();
  CKelvaraSim::m_Obstacles.clear();
  CKelvaraSim::m_Ready = false;
  CKelvaraSim::m_Manual = true;
}

// The names the monitor gives the robot's own parts.
TEST(Contacts, BodyNames) {
  const std::pair<int, const char*> names[] = {
      {kObstacleBody, "the scene"},          {kTorsoBody, "the torso"},
      {kHeadBody, "the head's camera"},      {kHeadBody - 1, "the head's tilt shaft"},
      {kHeadBody - 2, "the head's left lens"}, {kHeadBody - 3, "the head's right lens"},
      {0, "left link 1"},                    {6, "left finger 1"},
      {13, "right link 6"},                  {15, "right finger 2"},
  };
  for (const auto& [body, name] : names) EXPECT_EQ(ContactBodyName(body), name) << body;
  ContactReport r;
  r.firstBodies[0] = 3;
  r.firstBodies[1] = 0;
  EXPECT_EQ(FirstContactText(r), "left link 4 with left link 1");
  // Link 1 never moves and stands in the torso.
  EXPECT_FALSE(CountsWithTorsoAndHead(0));
  EXPECT_TRUE(CountsWithTorsoAndHead(1));
}

namespace {

// A run without obstacles from Start's values that has reached its initial posture.
class ReadyRun {
public:
  ReadyRun() {
    LoadStartValues();
    CKelvaraSim::m_Obstacles.clear();
    CKelvaraSim::m_Scene.clear();
    CKelvaraSim::m_Manual = false;
    CKelvaraSim::BeginRun();
    for (int n = 0; n < 2000 && !CKelvaraSim::m_Ready; ++n) CKelvaraSim::StepHeadless();
  }
  ~ReadyRun() {
    CKelvaraSim::TearDownRun();
    CKelvaraSim::m_Ready = false;
    CKelvaraSim::m_Manual = true;
  }
  ReadyRun(const ReadyRun&) = delete;
  ReadyRun& operator=(const ReadyRun&) = delete;
  // Steps until every joint of both arms is within 1 degree of its target, at most `steps`.
  static bool StepToTargets(int steps);

private:
  CKelvaraSim m_sim;
};

bool ReadyRun::StepToTargets(int steps) {
  auto near = [](double reading, double target) {
    return std::fabs(std::remainder(reading - target, 2 * std::numbers::pi)) < kDeg;
  };
  for (int n = 0; n < steps; ++n) {
    CKelvaraSim::StepHeadless();
    bool there = true;
    for (int j = 0; j < 6; ++j)
      there = there && near(CKelvaraSim::m_JointAngleL[j], CKelvaraSim::m_TargetAngleL[j]) &&
              near(CKelvaraSim::m_JointAngleR[j], CKelvaraSim::m_TargetAngleR[j]);
    if (there) return true;
  }
  return false;
}

}  // namespace

// The robot does not touch itself in its initial posture, on the way to Start's targets or
// holding them.
TEST(Contacts, FromStartTheRobotTouchesNothingOfItself) {
  ReadyRun run;
  ASSERT_TRUE(CKelvaraSim::m_Ready);
  EXPECT_EQ(CurrentContacts().armArm, 0u);
  ASSERT_TRUE(ReadyRun::StepToTargets(3000));
  for (int n = 0; n < 100; ++n) CKelvaraSim::StepHeadless();
  const ContactReport r = CurrentContacts();
  EXPECT_EQ(r.robotScene, 0u);
  EXPECT_EQ(r.armArm, 0u);
  EXPECT_FALSE(r.any) << FirstContactText(r) << " at " << r.firstTime;
}

// An arm driven from Start's targets into the robot's own body, and held there: the forearm
// folded down into the torso, the upper arm raised through the head's left lens. Each touching
// pair is an arm-arm contact in every step, and the first is named by its part (the arm's links
// in order, each against the torso, then the head's parts); a hand folded back onto its own
// shoulder column counts nothing.
TEST(Contacts, AnArmInTheTorsoOrTheHeadCountsAsArmArm) {
  struct Case {
    bool left;
    double targets[6];  // degrees, arm convention
    const char* first;
  };
  const Case cases[] = {
      {true, {0, -60, 20, 0, 0, 0}, "left link 3 with the torso"},
      {false, {180, -120, 160, 0, 0, 0}, "right link 3 with the torso"},
      {true, {-90, 90, 90, 0, 0, 0}, "left link 2 with the head's left lens"},
      {true, {0, 40, -75, 0, -5, -90}, nullptr},
  };
  constexpr int kSteps = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    ReadyRun run;
    ASSERT_TRUE(CKelvaraSim::m_Ready);
    ASSERT_TRUE(ReadyRun::StepToTargets(3000));
    Shared<double>* targets = c.left ? CKelvaraSim::m_TargetAngleL : CKelvaraSim::m_TargetAngleR;
    for (int j = 0; j < 6; ++j) targets[j] = c.targets[j] * kDeg;
    ASSERT_TRUE(ReadyRun::StepToTargets(3000));
    CKelvaraSim::ResetContacts();
    for (int n = 0; n < kSteps; ++n) CKelvaraSim::StepHeadless();
    const ContactReport r = CurrentContacts();
    EXPECT_EQ(r.robotScene, 0u);
    if (c.first == nullptr) {
      EXPECT_EQ(r.armArm, 0u);
      continue;
    }
    EXPECT_GT(r.armArm, 0u);
    EXPECT_EQ(r.armArm % kSteps, 0u);
    ASSERT_TRUE(r.any);
    EXPECT_EQ(FirstContactText(r), c.first);
  }
}

}  // namespace
