// The engine's arms against the chain. Both arms are driven, in simulated time, to a table of
// configurations; there, at rest, the hand body's point 110 mm past the wrist hinge along the
// hand's axis (where the hand body ends) is compared with the chain's hand point of the joint
// readings, and the hand body's turn with the chain's hand frame.
#include "ArmChain.h"
#include "KelvaraSim.h"
#include "StartValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr double kDeg = std::numbers::pi / 180;

struct Figures {
  std::vector<double> hand, wrist, turn;  // mm, mm, rad
};

cv::Matx33d BodyTurn(dBodyID body) {
  const dReal* R = dBodyGetRotation(body);
  return cv::Matx33d(R[0], R[1], R[2], R[4], R[5], R[6], R[8], R[9], R[10]);
}

cv::Matx33d TurnOf(const cv::Matx44d& T) { return T.get_minor<3, 3>(0, 0); }
cv::Vec3d PointOf(const cv::Matx44d& T) { return cv::Vec3d(T(0, 3), T(1, 3), T(2, 3)); }

double Angle(const cv::Matx33d& R) {
  return std::acos(std::clamp((cv::trace(R) - 1) / 2, -1.0, 1.0));
}

// The hand body's turn relative to the chain's hand frame, with every joint at 0.
cv::Matx33d HandBodyInHandFrame(bool left) {
  const double zero[6] = {};
  cv::Matx44d poses[kArmFrames];
  ArmLinkPoses(left, zero, poses);
  dBodyID hand = left ? CKelvaraSim::m_LinkL[5].body : CKelvaraSim::m_LinkR[5].body;
  return TurnOf(poses[7]).t() * BodyTurn(hand);
}

void Measure(bool left, const cv::Matx33d& handBody, Figures& figures) {
  double q[6];
  for (int j = 0; j < 6; ++j) q[j] = left ? CKelvaraSim::m_JointAngleL[j] : CKelvaraSim::m_JointAngleR[j];
  cv::Matx44d poses[kArmFrames];
  ArmLinkPoses(left, q, poses);

  dJointID wristHinge = left ? CKelvaraSim::m_JointL[4] : CKelvaraSim::m_JointR[4];
  dBodyID hand = left ? CKelvaraSim::m_LinkL[5].body : CKelvaraSim::m_LinkR[5].body;
  dVector3 anchor;
  dJointGetHingeAnchor(wristHinge, anchor);
  const cv::Matx33d R = BodyTurn(hand);
  const cv::Vec3d wrist = cv::Vec3d(anchor[0], anchor[1], anchor[2]) * 1000.0;
  const cv::Vec3d along(R(0, 2), R(1, 2), R(2, 2));
  const cv::Vec3d handPoint = wrist + along * kArmChain[5].a;

  figures.hand.push_back(cv::norm(handPoint - PointOf(poses[7])));
  figures.wrist.push_back(cv::norm(wrist - PointOf(poses[5])));
  figures.turn.push_back(Angle((TurnOf(poses[7]) * handBody).t() * R));
}

void Print(const char* arm, const Figures& f) {
  auto mean = [](const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return s / v.size();
  };
  auto max = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
  auto min = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  std::printf("engine vs chain, %s arm, %zu configurations: hand point %.1f..%.1f mm (mean %.1f), "
              "wrist %.1f..%.1f mm (mean %.1f), hand turn at most %.2g rad\n",
              arm, f.hand.size(), min(f.hand), max(f.hand), mean(f.hand), min(f.wrist), max(f.wrist),
              mean(f.wrist), max(f.turn));
}

TEST(EngineAgainstChain, HandBodyAndHandPointOverATableOfConfigurations) {
  CKelvaraSim sim;
  CKelvaraSim::m_Obstacles.clear();
  CKelvaraSim::m_StepSize = 0.01;
  CKelvaraSim::m_Manual = false;
  CKelvaraSim::m_Stop = false;

  // Every joint at 0, Start's initial posture and its targets, then random configurations within
  // the hinges' stops (both arms at once, each its own).
  std::vector<std::array<double, 12>> table(3);
  WriteStartAngles();
  for (int j = 0; j < 6; ++j) {
    table[1][j] = JointSign[j] * CKelvaraSim::m_InitAngleL[j];
    table[1][6 + j] = JointSign[j] * CKelvaraSim::m_InitAngleR[j];
    table[2][j] = CKelvaraSim::m_TargetAngleL[j];
    table[2][6 + j] = CKelvaraSim::m_TargetAngleR[j];
  }
  std::mt19937 random(21);
  std::uniform_real_distribution<double> angle(-170 * kDeg, 170 * kDeg);
  for (int n = 0; n < 40; ++n) {
    std::array<double, 12> q;
    for (double& v : q) v = angle(random);
    table.push_back(q);
  }

  Figures left, right;
  cv::Matx33d handBodyL, handBodyR;
  for (std::size_t n = 0; n < table.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "configuration " << n);
    for (int j = 0; j < 8; ++j) {
      // Hinge convention for the initial posture; the servo drives there at full speed.
      const double qL = j < 6 ? table[n][j] : 0, qR = j < 6 ? table[n][6 + j] : 0;
      CKelvaraSim::m_InitAngleL[j] = JointSign[j] * std::remainder(qL, 2 * std::numbers::pi);
      CKelvaraSim::m_InitAngleR[j] = JointSign[j] * std::remainder(qR, 2 * std::numbers::pi);
    }
    CKelvaraSim::BeginRun();
    if (n == 0) {
      handBodyL = HandBodyInHandFrame(true);
      handBodyR = HandBodyInHandFrame(false);
    }
    for (int step = 0; step < 2000 && !CKelvaraSim::m_Ready; ++step) CKelvaraSim::StepHeadless();
    ASSERT_TRUE(CKelvaraSim::m_Ready);
    // At rest: a second after the arms arrive, the motors have stopped them.
    for (int step = 0; step < 100; ++step) CKelvaraSim::StepHeadless();
    Measure(true, handBodyL, left);
    Measure(false, handBodyR, right);
    CKelvaraSim::TearDownRun();
  }
  Print("left", left);
  Print("right", right);

  // The engine's bodies stand on the chain: at rest the hand body's point is the chain's hand point
  // and the hand body keeps its turn relative to the hand frame, up to the give of the engine's
  // joints (about 0.1 mm and 0.3 mrad).
  for (const Figures* f : {&left, &right}) {
    EXPECT_LT(*std::max_element(f->turn.begin(), f->turn.end()), 1e-3);
    EXPECT_LT(*std::max_element(f->hand.begin(), f->hand.end()), 0.5);
  }
}

}  // namespace
