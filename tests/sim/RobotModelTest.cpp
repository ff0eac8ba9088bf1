#include "KelvaraSim.h"
#include "RobotModel.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

struct LinkPose {
  double centre[3];
  double R[9];
  double anchor[3];
  double axis[3];
};

constexpr double kI[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr double kR1[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
constexpr double kR2[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
constexpr double kR5[9] = {0, 1, 0, 1, 0, 0, 0, 0, -1};

// Construction poses of the left arm in the world: on the chain with every joint at 0 (shoulder
// 100 mm beside the column's axis at 1.187 m, upper arm 400 mm forward, forearm 326 mm down with
// its roll joint 175 mm below the elbow, hand 110 mm down with its roll joint 40 mm below the
// wrist, the fingers from the hand point). The right arm is the same shifted by 0.1482 in -y.
const LinkPose kLeftPose[8] = {
    {{0.1028, 0.0741, 0.987}, {}, {0.1028, 0.0741, 0.787}, {0, 0, 1}},
    {{0.3028, 0.1741, 1.187}, {}, {0.1028, 0.1741, 1.187}, {0, 1, 0}},
    {{0.5028, 0.1741, 1.0995}, {}, {0.5028, 0.1741, 1.187}, {0, 1, 0}},
    {{0.5028, 0.1741, 0.9365}, {}, {0.5028, 0.1741, 1.012}, {0, 0, 1}},
    {{0.5028, 0.1741, 0.841}, {}, {0.5028, 0.1741, 0.861}, {0, 1, 0}},
    {{0.5028, 0.1741, 0.786}, {}, {0.5028, 0.1741, 0.821}, {0, 0, 1}},
    {{0.5128, 0.1841, 0.711}, {}, {0.5028, 0.1841, 0.751}, {0, 1, 0}},
    {{0.4828, 0.1741, 0.711}, {}, {0.4928, 0.1741, 0.751}, {0, 1, 0}},
};
const double* const kLeftRotation[8] = {kI, kR1, kR2, kR2, kR2, kR5, kR5, kR5};

constexpr double kTol = 1e-9;

void ExpectArm(const SimObject links[8], dJointID const joints[8], double dy, const char* arm) {
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(testing::Message() << arm << " link " << k);
    const LinkPose& want = kLeftPose[k];
    const dReal* p = dBodyGetPosition(links[k].body);
    EXPECT_NEAR(p[0], want.centre[0], kTol);
    EXPECT_NEAR(p[1], want.centre[1] + dy, kTol);
    EXPECT_NEAR(p[2], want.centre[2], kTol);
    const dReal* R = dBodyGetRotation(links[k].body);
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col)
        EXPECT_NEAR(R[4 * row + col], kLeftRotation[k][3 * row + col], kTol) << row << "," << col;

    dVector3 anchor, axis;
    dJointGetHingeAnchor(joints[k], anchor);
    dJointGetHingeAxis(joints[k], axis);
    EXPECT_NEAR(anchor[0], want.anchor[0], kTol);
    EXPECT_NEAR(anchor[1], want.anchor[1] + dy, kTol);
    EXPECT_NEAR(anchor[2], want.anchor[2], kTol);
    for (int n = 0; n < 3; ++n) EXPECT_NEAR(axis[n], want.axis[n], kTol);
    EXPECT_EQ(dJointGetHingeAngle(joints[k]), 0.0);

    // The capsule's mass lies along body x (the engine's direction 1).
    dMass got, expected;
    dBodyGetMass(links[k].body, &got);
    dMassSetCapsuleTotal(&expected, ArmLinkShape(k).mass, 1, ArmLinkShape(k).radius,
                         ArmLinkShape(k).length);
    EXPECT_DOUBLE_EQ(got.mass, ArmLinkShape(k).mass);
    for (int n = 0; n < 12; ++n) EXPECT_DOUBLE_EQ(got.I[n], expected.I[n]) << n;
    // The geometry lies along body z.
    EXPECT_EQ(dGeomGetClass(links[k].geom), dCapsuleClass);
    dReal radius, length;
    dGeomCapsuleGetParams(links[k].geom, &radius, &length);
    EXPECT_EQ(radius, ArmLinkShape(k).radius);
    EXPECT_EQ(length, ArmLinkShape(k).length);
  }
  // Hinges chain torso - links; both fingers hang from the wrist.
  EXPECT_EQ(dJointGetBody(joints[0], 0), CKelvaraSim::m_Torso.body);
  for (int j = 1; j <= 6; ++j) EXPECT_EQ(dJointGetBody(joints[j], 0), links[j - 1].body) << j;
  EXPECT_EQ(dJointGetBody(joints[7], 0), links[5].body);
  for (int j = 0; j < 8; ++j) {
    EXPECT_EQ(dJointGetBody(joints[j], 1), links[j].body) << j;
    EXPECT_EQ(dJointGetHingeParam(joints[j], dParamLoStop), -std::numbers::pi) << j;
    EXPECT_EQ(dJointGetHingeParam(joints[j], dParamHiStop), std::numbers::pi) << j;
  }
}

TEST(RobotModel, ConstructionPosesOfBothArmsAndZeroHingeAngles) {
  CKelvaraSim sim;
  CKelvaraSim::BeginRun();
  ExpectArm(CKelvaraSim::m_LinkL, CKelvaraSim::m_JointL, 0, "left");
  ExpectArm(CKelvaraSim::m_LinkR, CKelvaraSim::m_JointR, -0.1482, "right");

  // Torso and head, fixed to the world with the identity rotation.
  const dReal* torso = dBodyGetPosition(CKelvaraSim::m_Torso.body);
  EXPECT_DOUBLE_EQ(torso[2], 0.36);
  dVector3 sides;
  dGeomBoxGetLengths(CKelvaraSim::m_Torso.geom, sides);
  EXPECT_DOUBLE_EQ(sides[0], 0.45);
  EXPECT_DOUBLE_EQ(sides[1], 0.9);
  EXPECT_DOUBLE_EQ(sides[2], 0.72);
  dMass torsoMass;
  dBodyGetMass(CKelvaraSim::m_Torso.body, &torsoMass);
  EXPECT_DOUBLE_EQ(torsoMass.mass, 60);
  const double headAt[4][3] = {{0.1, 0, 1.5}, {0.1, 0, 1.39}, {0.16, 0.07, 1.5}, {0.16, -0.07, 1.5}};
  for (int h = 0; h < 4; ++h) {
    const dReal* p = dBodyGetPosition(CKelvaraSim::m_Head[h].body);
    for (int n = 0; n < 3; ++n) EXPECT_DOUBLE_EQ(p[n], headAt[h][n]) << h;
    // The monitor's geom of the part stands there alone: no body, no space, so the steps never see it.
    const dGeomID geom = CKelvaraSim::m_Head[h].geom;
    ASSERT_NE(geom, nullptr);
    EXPECT_EQ(dGeomGetBody(geom), nullptr);
    EXPECT_EQ(dGeomGetSpace(geom), nullptr);
    const dReal* g = dGeomGetPosition(geom);
    for (int n = 0; n < 3; ++n) EXPECT_DOUBLE_EQ(g[n], headAt[h][n]) << h;
  }

  // The arm-convention readings of that pose are 0 too.
  CKelvaraSim::ServoJoints();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(CKelvaraSim::m_JointAngleL[i], 0.0) << i;
    EXPECT_EQ(CKelvaraSim::m_JointAngleR[i], 0.0) << i;
  }
  CKelvaraSim::TearDownRun();
}

// The link poses computed from the hinge readings are where the engine's
// joints hold the links, for both arms in a posture away from every
// construction angle.
TEST(RobotModel, LinkPosesAtTheReadingsAreTheEngines) {
  CKelvaraSim sim;
  LoadStartValues();
  CKelvaraSim::m_Obstacles.clear();
  CKelvaraSim::m_Manual = false;
  CKelvaraSim::BeginRun();
  const double targetL[6] = {0.3, -0.8, 1.9, 0.7, -0.9, 1.1};
  const double targetR[6] = {-2.8, -1.9, -0.3, -0.5, -0.6, 0.4};
  for (int n = 0; n < 2000 && !CKelvaraSim::m_Ready; ++n) CKelvaraSim::StepHeadless();
  ASSERT_TRUE(CKelvaraSim::m_Ready);
  for (int i = 0; i < 6; ++i) {
    CKelvaraSim::m_TargetAngleL[i] = targetL[i];
    CKelvaraSim::m_TargetAngleR[i] = targetR[i];
  }
  for (int n = 0; n < 3000; ++n) CKelvaraSim::StepHeadless();
  for (bool left : {true, false}) {
    const SimObject* links = left ? CKelvaraSim::m_LinkL : CKelvaraSim::m_LinkR;
    const dJointID* joints = left ? CKelvaraSim::m_JointL : CKelvaraSim::m_JointR;
    double hinge[6], centre[8][3], rotation[8][9];
    for (int j = 0; j < 6; ++j) hinge[j] = dJointGetHingeAngle(joints[j]);
    ArmLinkPosesAt(left, hinge, centre, rotation);
    // The fingers stand within the servo's band of closed.
    for (int k = 0; k < 8; ++k) {
      SCOPED_TRACE(testing::Message() << (left ? "left" : "right") << " link " << k);
      const double tol = k < 6 ? 1e-6 : 1e-3;
      const dReal* p = dBodyGetPosition(links[k].body);
      const dReal* R = dBodyGetRotation(links[k].body);
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(p[a], centre[k][a], tol);
      for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) EXPECT_NEAR(R[4 * row + col], rotation[k][3 * row + col], tol);
    }
  }
  CKelvaraSim::TearDownRun();
  CKelvaraSim::m_Ready = false;
  CKelvaraSim::m_Manual = true;
}

}  // namespace
