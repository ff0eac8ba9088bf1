#include "RobotModel.h"

#include "KelvaraSim.h"

#include <array>
#include <cmath>
#include <numbers>

void RotY(double angle, const double in[9], double out[9]) {
  const double c = std::cos(angle), s = std::sin(angle);
  for (int row = 0; row < 3; ++row) {
    const double* a = in + 3 * row;
    out[3 * row + 0] = a[0] * c - a[2] * s;
    out[3 * row + 1] = a[1];
    out[3 * row + 2] = a[0] * s + a[2] * c;
  }
}

void RotZ(double angle, const double in[9], double out[9]) {
  const double c = std::cos(angle), s = std::sin(angle);
  for (int row = 0; row < 3; ++row) {
    const double* a = in + 3 * row;
    out[3 * row + 0] = a[0] * c + a[1] * s;
    out[3 * row + 1] = -a[0] * s + a[1] * c;
    out[3 * row + 2] = a[2];
  }
}

namespace {

constexpr double kPi = std::numbers::pi;

// Chain of links 0..5: which local axis each construction angle turns about. The construction
// angles give the bodies' turns; where they stand follows the robot description's chain.
enum class Axis { Y, Z };
constexpr Axis kChainAxis[6] = {Axis::Z, Axis::Y, Axis::Y, Axis::Z, Axis::Y, Axis::Z};

// Hinge axes in the world while the arm stands in its construction pose.
constexpr double kHingeAxis[8][3] = {
    {0, 0, 1}, {0, 1, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0},
};

constexpr double kConstructionAngle[6] = {0, kPi / 2, kPi / 2, 0, 0, kPi / 2};
// The sign of each hinge's reading in its link's chain angle: how the
// engine's joints turn the links (RobotModelTest holds it against them).
constexpr double kHingeToChain[6] = {-1, -1, -1, 1, -1, 1};

void StoreRotation(const double R[9], dMatrix3 dst) {
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) dst[4 * row + col] = R[3 * row + col];
    dst[4 * row + 3] = 0;
  }
}

// The body rotations by the construction chain, and the centres and hinge anchors (m, in the arm
// base's frame) where the robot description's chain puts them at the same angles.
void CalcLinkPose(SimObject link[8], double cx[8], double cy[8], double cz[8],
                  double ax[8], double ay[8], double az[8]) {
  double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int k = 0; k < 6; ++k) {
    double turned[9];
    if (kChainAxis[k] == Axis::Z)
      RotZ(link[k].theta, R, turned);
    else
      RotY(link[k].theta, R, turned);
    for (int n = 0; n < 9; ++n) R[n] = turned[n];
    StoreRotation(R, link[k].R);
  }
  StoreRotation(R, link[6].R);
  StoreRotation(R, link[7].R);

  // The arm angles of the construction angles; both arms are built alike from their bases.
  double q[6];
  for (int k = 0; k < 6; ++k) q[k] = JointSign[k] * (link[k].theta - kConstructionAngle[k]) / kHingeToChain[k];
  cv::Matx44d poses[kArmFrames];
  ArmLinkPoses(true, q, poses);
  double base[3];
  ArmEngineBase(true, base);
  for (int k = 0; k < 8; ++k) {
    const ArmBody& body = kArmBody[k];
    const cv::Matx44d& T = poses[body.frame];
    double centre[3], anchor[3];
    for (int row = 0; row < 3; ++row) {
      double c = T(row, 3), a = T(row, 3);
      for (int col = 0; col < 3; ++col) {
        c += T(row, col) * (body.from[col] + body.to[col]) / 2;
        a += T(row, col) * body.anchor[col];
      }
      centre[row] = c / 1000 - base[row];
      anchor[row] = a / 1000 - base[row];
    }
    cx[k] = centre[0];
    cy[k] = centre[1];
    cz[k] = centre[2];
    ax[k] = anchor[0];
    ay[k] = anchor[1];
    az[k] = anchor[2];
  }
}

// A body pinned to the static world where it stands.
dJointID PinToWorld(dBodyID body) {
  dJointID joint = dJointCreateFixed(CKelvaraSim::m_World, nullptr);
  dJointAttach(joint, body, nullptr);
  dJointSetFixed(joint);
  return joint;
}

// The part's body, and a static geom where it stands for the contact monitor: in no space and
// on no body, so the world's steps are what they are without it.
void MakeHeadPart(SimObject& part, const HeadPart& shape) {
  part.body = dBodyCreate(CKelvaraSim::m_World);
  dMass mass;
  if (shape.box) {
    part.lx = shape.lx / 1000;
    part.ly = shape.ly / 1000;
    part.lz = shape.lz / 1000;
    dMassSetBoxTotal(&mass, kHeadPartMass, part.lx, part.ly, part.lz);
    part.geom = dCreateBox(nullptr, part.lx, part.ly, part.lz);
  } else {
    part.r = shape.r / 1000;
    dMassSetSphereTotal(&mass, kHeadPartMass, part.r);
    part.geom = dCreateSphere(nullptr, part.r);
  }
  dBodySetMass(part.body, &mass);
  dBodySetPosition(part.body, shape.x / 1000, shape.y / 1000, shape.z / 1000);
  dGeomSetPosition(part.geom, shape.x / 1000, shape.y / 1000, shape.z / 1000);
}

void MakeLink(SimObject& link, int k, const double base[3], double cx, double cy, double cz) {
  const LinkShape& shape = ArmLinkShape(k);
  link.body = dBodyCreate(CKelvaraSim::m_World);
  dMass mass;
  // The mass lies along body x while the capsule geometry lies along body z:
  // that is how the arm's dynamics were tuned.
  dMassSetCapsuleTotal(&mass, shape.mass, 1, shape.radius, shape.length);
  dBodySetMass(link.body, &mass);
  link.geom = dCreateCapsule(CKelvaraSim::m_Space, shape.radius, shape.length);
  dGeomSetBody(link.geom, link.body);
  dBodySetLinearVel(link.body, 0, 0, 0);
  dBodySetAngularVel(link.body, 0, 0, 0);
  dBodySetRotation(link.body, link.R);
  dBodySetPosition(link.body, base[0] + cx, base[1] + cy, base[2] + cz);
}

}  // namespace

void CKelvaraSim::CalcLinkPoseL(double cx[8], double cy[8], double cz[8],
                                double ax[8], double ay[8], double az[8]) {
  CalcLinkPose(m_LinkL, cx, cy, cz, ax, ay, az);
}

void CKelvaraSim::CalcLinkPoseR(double cx[8], double cy[8], double cz[8],
                                double ax[8], double ay[8], double az[8]) {
  CalcLinkPose(m_LinkR, cx, cy, cz, ax, ay, az);
}

void CKelvaraSim::MakeRobot() {
  for (int k = 0; k < 4; ++k) MakeHeadPart(m_Head[k], kHeadPart[k]);
  for (SimObject& part : m_Head) part.joint = PinToWorld(part.body);

  m_Torso.body = dBodyCreate(m_World);
  dMass torsoMass;
  dMassSetBoxTotal(&torsoMass, m_Torso.m, m_Torso.r, m_Torso.r, m_Torso.l);
  dBodySetMass(m_Torso.body, &torsoMass);
  m_Torso.geom = dCreateBox(m_Space, m_Torso.r, 2 * m_Torso.r, m_Torso.l);
  dGeomSetBody(m_Torso.geom, m_Torso.body);
  dBodySetLinearVel(m_Torso.body, 0, 0, 0);
  dBodySetAngularVel(m_Torso.body, 0, 0, 0);
  dBodySetPosition(m_Torso.body, 0, 0, m_Torso.l / 2);

  for (int k = 0; k < 6; ++k) {
    m_LinkL[k].theta = kConstructionAngle[k];
    m_LinkR[k].theta = kConstructionAngle[k];
  }
  double cxL[8], cyL[8], czL[8], axL[8], ayL[8], azL[8];
  double cxR[8], cyR[8], czR[8], axR[8], ayR[8], azR[8];
  CalcLinkPoseL(cxL, cyL, czL, axL, ayL, azL);
  CalcLinkPoseR(cxR, cyR, czR, axR, ayR, azR);

  double baseL[3], baseR[3];
  ArmEngineBase(true, baseL);
  ArmEngineBase(false, baseR);
  for (int k = 0; k < kArmJoints; ++k) {
    MakeLink(m_LinkL[k], k, baseL, cxL[k], cyL[k], czL[k]);
    MakeLink(m_LinkR[k], k, baseR, cxR[k], cyR[k], czR[k]);
  }

  m_TorsoJoint = dJointCreateFixed(m_World, nullptr);
  for (int j = 0; j < kArmJoints; ++j) {
    m_JointL[j] = dJointCreateHinge(m_World, nullptr);
    m_JointR[j] = dJointCreateHinge(m_World, nullptr);
  }

  dJointAttach(m_TorsoJoint, m_Torso.body, nullptr);
  dJointSetFixed(m_TorsoJoint);

  // Hinge j joins link j-1 to link j; the torso carries joint 0 and both
  // fingers hang from the wrist link 5.
  auto attach = [](dJointID joints[8], SimObject links[8]) {
    for (int j = 0; j < kArmJoints; ++j) {
      dBodyID first = j == 0 ? m_Torso.body : j == 7 ? links[5].body : links[j - 1].body;
      dJointAttach(joints[j], first, links[j].body);
      dJointSetHingeParam(joints[j], dParamLoStop, -kPi);
      dJointSetHingeParam(joints[j], dParamHiStop, kPi);
    }
  };
  attach(m_JointL, m_LinkL);
  attach(m_JointR, m_LinkR);

  for (int j = 0; j < kArmJoints; ++j)
    dJointSetHingeAnchor(m_JointL[j], baseL[0] + axL[j], baseL[1] + ayL[j], baseL[2] + azL[j]);
  for (int j = 0; j < kArmJoints; ++j)
    dJointSetHingeAnchor(m_JointR[j], baseR[0] + axR[j], baseR[1] + ayR[j], baseR[2] + azR[j]);

  // Set while every body stands in its construction pose, so that pose reads 0.
  for (int j = 0; j < kArmJoints; ++j)
    dJointSetHingeAxis(m_JointL[j], kHingeAxis[j][0], kHingeAxis[j][1], kHingeAxis[j][2]);
  for (int j = 0; j < kArmJoints; ++j)
    dJointSetHingeAxis(m_JointR[j], kHingeAxis[j][0], kHingeAxis[j][1], kHingeAxis[j][2]);
}

const LinkShape& ArmLinkShape(int k) {
  static const std::array<LinkShape, 8> shapes = [] {
    std::array<LinkShape, 8> s{};
    for (int b = 0; b < 8; ++b) {
      const ArmBody& body = kArmBody[b];
      const double d[3] = {body.to[0] - body.from[0], body.to[1] - body.from[1], body.to[2] - body.from[2]};
      s[b] = {body.radius / 1000, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / 1000, body.mass};
    }
    return s;
  }();
  return shapes[k];
}

void ArmEngineBase(bool leftArm, double base[3]) {
  const double zero[6] = {};
  cv::Matx44d poses[kArmFrames];
  ArmLinkPoses(leftArm, zero, poses);
  const ArmBody& column = kArmBody[0];
  const cv::Matx44d& T = poses[column.frame];
  for (int row = 0; row < 3; ++row)
    base[row] = (T(row, 0) * column.anchor[0] + T(row, 1) * column.anchor[1] + T(row, 2) * column.anchor[2] +
                 T(row, 3)) / 1000;
}

ArmConstruction ArmConstructionPose() {
  SimObject links[8];
  for (int k = 0; k < 6; ++k) links[k].theta = kConstructionAngle[k];
  double cx[8], cy[8], cz[8], ax[8], ay[8], az[8];
  CalcLinkPose(links, cx, cy, cz, ax, ay, az);
  ArmConstruction arm{};
  for (int k = 0; k < 8; ++k) {
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) arm.R[k][3 * row + col] = links[k].R[4 * row + col];
    const double centre[3] = {cx[k], cy[k], cz[k]}, anchor[3] = {ax[k], ay[k], az[k]};
    for (int n = 0; n < 3; ++n) {
      arm.centre[k][n] = centre[n];
      arm.anchor[k][n] = anchor[n];
      arm.axis[k][n] = kHingeAxis[k][n];
    }
  }
  return arm;
}

void ArmLinkPosesAt(bool leftArm, const double hinge[6], double centre[8][3], double rotation[8][9]) {
  SimObject links[8];
  for (int k = 0; k < 6; ++k) links[k].theta = kConstructionAngle[k] + kHingeToChain[k] * hinge[k];
  double cx[8], cy[8], cz[8], ax[8], ay[8], az[8];
  CalcLinkPose(links, cx, cy, cz, ax, ay, az);
  double base[3];
  ArmEngineBase(leftArm, base);
  for (int k = 0; k < 8; ++k) {
    centre[k][0] = base[0] + cx[k];
    centre[k][1] = base[1] + cy[k];
    centre[k][2] = base[2] + cz[k];
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) rotation[k][3 * row + col] = links[k].R[4 * row + col];
  }
}
