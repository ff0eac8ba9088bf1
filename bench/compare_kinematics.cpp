// The arm kinematics against KDL on the same chain: ForwardKinematics against
// ChainFkSolverPos_recursive, and the closed-form goal conversion against the
// iterative ChainIkSolverPos_NR_JL on the same reachable goals.
#include "ArmChain.h"
#include "ForwardKinematics.h"
#include "InverseKinematics.h"
#include "MatrixHelpers.h"
#include "compare_common.h"

#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainiksolverpos_nr_jl.hpp>
#include <kdl/chainiksolvervel_pinv.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

const double kPi = std::acos(-1.0);

// Joint limits of the left arm (the planner's), degrees, and the home
// configuration the left arm's paths start from.
constexpr double kLimitMin[6] = {-50, -86, -60, -180, -120, -180};
constexpr double kLimitMax[6] = {20, 80, 250, 180, 0, 180};
constexpr double kHome[6] = {0, -85, 245, 0, -5.9, -89};

// Each link of the chain (ArmChain.h) is Rx(alpha)·Tx(a)·Rz(theta)·Tz(d). The
// joint's offset goes into the fixed part before its turn (a KDL segment takes
// its tip frame as seen at joint position 0, so an offset inside the joint
// would cancel out). The fixed part before a joint's turn joins the previous
// segment's tip, the part after it this one's: one segment per joint.
KDL::Chain MakeChain() {
  KDL::Frame before[6], after[6];
  KDL::Joint joints[6];
  for (int i = 0; i < 6; ++i) {
    const ChainLink& l = kArmChain[i];
    if (l.roll) {
      before[i] = KDL::Frame(KDL::Rotation::RotX(l.alpha));
      joints[i] = KDL::Joint(KDL::Joint::RotX, l.sign);
      after[i] = KDL::Frame(KDL::Vector(l.a, 0, 0)) * KDL::Frame(KDL::Rotation::RotZ(l.theta)) *
                 KDL::Frame(KDL::Vector(0, 0, l.d));
    } else {
      before[i] = KDL::Frame(KDL::Rotation::RotX(l.alpha), KDL::Vector(l.a, 0, 0)) *
                  KDL::Frame(KDL::Rotation::RotZ(l.theta));
      joints[i] = KDL::Joint(KDL::Joint::RotZ, l.sign);
      after[i] = KDL::Frame(KDL::Vector(0, 0, l.d));
    }
  }
  KDL::Chain chain;
  if (!KDL::Equal(before[0], KDL::Frame::Identity(), 1e-12))
    chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::None), before[0]));
  for (int i = 0; i < 6; ++i)
    chain.addSegment(KDL::Segment(joints[i], i < 5 ? after[i] * before[i + 1] : after[i]));
  return chain;
}

KDL::JntArray ToJnt(const float q[6]) {
  KDL::JntArray j(6);
  for (int i = 0; i < 6; ++i) j(i) = q[i];
  return j;
}

// Hand point within 1e-3 mm (ours is stored in single precision) and the
// rotation rebuilt from our roll, pitch, yaw within 1e-5.
bool SamePose(const float pose[6], const KDL::Frame& f) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(pose[i] - f.p(i)) > 1e-3 * std::max(1.0, std::abs(f.p(i)) / 100)) return false;
  cv::Matx33d ours;
  RollPitchYawToMatrix(pose[3], pose[4], pose[5], ours);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (std::abs(ours(r, c) - f.M(r, c)) > 1e-5) return false;
  return true;
}

// One wrap by a full turn into the limits, as the planner treats a goal.
bool WrapIntoLimits(double q[6]) {
  for (int i = 0; i < 6; ++i) {
    const double lo = kLimitMin[i] * kPi / 180, hi = kLimitMax[i] * kPi / 180;
    if (q[i] < lo) q[i] += 2 * kPi;
    if (q[i] > hi) q[i] -= 2 * kPi;
    if (q[i] < lo || q[i] > hi) return false;
  }
  return true;
}

struct Goal {
  float robotFrame[6];  // mm and degrees, as the Move passes it
  KDL::Frame pose;      // the hand pose the conversion reaches, arm base frame
};

}  // namespace

int main() {
  const KDL::Chain chain = MakeChain();
  KDL::ChainFkSolverPos_recursive fk(chain);

  // Same chain: KDL's hand pose equals ours on named and random postures.
  std::mt19937 rng(7);
  std::vector<std::array<float, 6>> postures = {
      {0, 0, 0, 0, 0, 0},
      {0, static_cast<float>(kPi / 2), 0, 0, 0, 0},
      {0, 0, static_cast<float>(kPi / 2), 0, 0, 0},
      {static_cast<float>(kPi), 0, 0, 0, 0, 0},
  };
  for (int n = 0; n < 252; ++n) {
    std::array<float, 6> q;
    for (int i = 0; i < 6; ++i) {
      std::uniform_real_distribution<double> u(kLimitMin[i], kLimitMax[i]);
      q[i] = static_cast<float>(u(rng) * kPi / 180);
    }
    postures.push_back(q);
  }
  std::vector<KDL::JntArray> jnt;
  int mismatches = 0;
  for (const auto& q : postures) {
    float pose[6];
    ForwardKinematics(q.data(), pose);
    jnt.push_back(ToJnt(q.data()));
    KDL::Frame f;
    fk.JntToCart(jnt.back(), f);
    if (!SamePose(pose, f)) {
      if (mismatches++ < 3)
        std::printf("kinematics: posture %g %g %g %g %g %g: ours %g %g %g %g %g %g, KDL %g %g %g\n", q[0], q[1],
                    q[2], q[3], q[4], q[5], pose[0], pose[1], pose[2], pose[3], pose[4], pose[5], f.p(0), f.p(1),
                    f.p(2));
    }
  }
  std::printf("kinematics: KDL chain of %u segments, %u joints; hand pose equal to ours on %zu of %zu postures\n",
              chain.getNrOfSegments(), chain.getNrOfJoints(), postures.size() - mismatches, postures.size());
  if (mismatches != 0) {
    std::printf("kinematics: the KDL chain does not match ForwardKinematics\n");
    return 1;
  }

  // Forward kinematics, the same output on both sides: hand point and roll,
  // pitch, yaw (KDL's RPY is the same Rz·Ry·Rx).
  constexpr int kFkRounds = 300;
  std::vector<double> oursFk, kdlFk, kdlFkFrameOnly;
  const double n = static_cast<double>(postures.size());
  for (int round = 0; round < kFkRounds; ++round) {
    double t0 = compare::ThreadSeconds();
    for (const auto& q : postures) {
      float pose[6];
      ForwardKinematics(q.data(), pose);
      compare::Keep(pose);
    }
    double t1 = compare::ThreadSeconds();
    oursFk.push_back((t1 - t0) * 1e9 / n);

    t0 = compare::ThreadSeconds();
    for (const KDL::JntArray& q : jnt) {
      KDL::Frame f;
      fk.JntToCart(q, f);
      double roll, pitch, yaw;
      f.M.GetRPY(roll, pitch, yaw);
      compare::Keep(f);
      compare::Keep(roll);
      compare::Keep(pitch);
      compare::Keep(yaw);
    }
    t1 = compare::ThreadSeconds();
    kdlFk.push_back((t1 - t0) * 1e9 / n);

    t0 = compare::ThreadSeconds();
    for (const KDL::JntArray& q : jnt) {
      KDL::Frame f;
      fk.JntToCart(q, f);
      compare::Keep(f);
    }
    t1 = compare::ThreadSeconds();
    kdlFkFrameOnly.push_back((t1 - t0) * 1e9 / n);
  }

  // Goals: a grid of hand points (robot frame, roll, pitch, yaw 0) whose
  // conversion succeeds and lies within the joint limits after one wrap, as
  // a planned Move needs. KDL is asked for the very pose the conversion
  // reaches (the wrist fold turns the hand about its own axis), from the home
  // configuration, within the same limits.
  std::vector<Goal> goals;
  for (int x = 300; x <= 700; x += 50)
    for (int y = -100; y <= 350; y += 50)
      for (int z = 750; z <= 1200; z += 50) {
        Goal g{{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 0, 0, 0}, {}};
        float goal[6], q[6];
        std::copy(g.robotFrame, g.robotFrame + 6, goal);
        if (!LeftGoalToJoints(q, goal)) continue;
        double wrapped[6];
        for (int i = 0; i < 6; ++i) wrapped[i] = q[i];
        if (!WrapIntoLimits(wrapped)) continue;
        fk.JntToCart(ToJnt(q), g.pose);
        goals.push_back(g);
      }

  KDL::JntArray qMin(6), qMax(6), home(6);
  for (int i = 0; i < 6; ++i) {
    qMin(i) = kLimitMin[i] * kPi / 180;
    qMax(i) = kLimitMax[i] * kPi / 180;
    home(i) = kHome[i] * kPi / 180;
  }
  KDL::ChainIkSolverVel_pinv ikVel(chain);
  KDL::ChainIkSolverPos_NR_JL ik(chain, qMin, qMax, fk, ikVel);

  // Success: KDL converges, and the answer's pose is the goal's.
  int kdlSolved = 0, oursSolved = 0;
  for (const Goal& g : goals) {
    KDL::JntArray out(6);
    if (ik.CartToJnt(home, g.pose, out) >= 0) {
      KDL::Frame f;
      fk.JntToCart(out, f);
      if (KDL::Equal(f, g.pose, 1e-4)) ++kdlSolved;
    }
    float goal[6], q[6];
    std::copy(g.robotFrame, g.robotFrame + 6, goal);
    if (LeftGoalToJoints(q, goal)) {
      KDL::Frame f;
      fk.JntToCart(ToJnt(q), f);
      if (KDL::Equal(f, g.pose, 1e-4)) ++oursSolved;
    }
  }

  constexpr int kIkRounds = 10;
  std::vector<double> oursIk, kdlIk;
  const double goalCount = static_cast<double>(goals.size());
  for (int round = 0; round < kIkRounds; ++round) {
    double t0 = compare::ThreadSeconds();
    for (int repeat = 0; repeat < 20; ++repeat) {
      for (const Goal& g : goals) {
        float goal[6], q[6];
        std::copy(g.robotFrame, g.robotFrame + 6, goal);
        compare::Keep(LeftGoalToJoints(q, goal));
        compare::Keep(q);
      }
    }
    double t1 = compare::ThreadSeconds();
    oursIk.push_back((t1 - t0) * 1e9 / (20 * goalCount));

    t0 = compare::ThreadSeconds();
    for (const Goal& g : goals) {
      KDL::JntArray out(6);
      compare::Keep(ik.CartToJnt(home, g.pose, out));
      compare::Keep(out(0));
    }
    t1 = compare::ThreadSeconds();
    kdlIk.push_back((t1 - t0) * 1e9 / goalCount);
  }

  const double fkOurs = compare::Median(oursFk), fkKdl = compare::Median(kdlFk);
  const double ikOurs = compare::Median(oursIk), ikKdl = compare::Median(kdlIk);
  std::printf("kinematics: forward kinematics, %zu postures x %d rounds, median ns per call\n",
              postures.size(), kFkRounds);
  std::printf("kinematics:   ForwardKinematics (point + roll, pitch, yaw)       %.1f ns\n", fkOurs);
  std::printf("kinematics:   KDL ChainFkSolverPos_recursive + GetRPY            %.1f ns\n", fkKdl);
  std::printf("kinematics:   KDL ChainFkSolverPos_recursive (frame only)        %.1f ns\n",
              compare::Median(kdlFkFrameOnly));
  std::printf("kinematics: goal conversion, %zu reachable goals x %d rounds, median ns per call\n",
              goals.size(), kIkRounds);
  std::printf("kinematics:   LeftGoalToJoints      %.1f ns, solved %d of %zu (%.1f%%)\n", ikOurs, oursSolved,
              goals.size(), 100.0 * oursSolved / goalCount);
  std::printf("kinematics:   KDL NR_JL from home   %.1f ns, solved %d of %zu (%.1f%%)\n", ikKdl, kdlSolved,
              goals.size(), 100.0 * kdlSolved / goalCount);
  compare::PrintRow("fk_vs_kdl", fkOurs, fkKdl, "ns/call", compare::Met(fkOurs / fkKdl <= 0.2),
                    "<=0.2 (5x KDL's speed)");
  compare::PrintRow("ik_vs_kdl", ikOurs, ikKdl, "ns/call", compare::Met(ikOurs < 1000.0),
                    "goal conversion under 1000 ns");
  std::printf("kinematics: success rate, goal conversion %.1f%%, KDL %.1f%%\n", 100.0 * oursSolved / goalCount,
              100.0 * kdlSolved / goalCount);
  return 0;
}
