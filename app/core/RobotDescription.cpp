#include "RobotDescription.h"

#include "ArmChain.h"
#include "ArmCollisionModel.h"
#include "CoordinateTransform.h"
#include "ForwardKinematics.h"
#include "KelvaraSim.h"
#include "NumberText.h"
#include "RobotModel.h"
#include "Servo.h"
#include "SingleConfRRT.h"
#include "TextFile.h"

#include <ode/ode.h>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

using Vec = cv::Vec3d;
using Mat = cv::Matx33d;

constexpr double kPi = std::numbers::pi;
constexpr double kMetresPerMm = 0.001;

Vec Column(const Mat& R, int c) { return Vec(R(0, c), R(1, c), R(2, c)); }
Vec Turned(const Mat& R, const Vec& v) { return Vec((R * cv::Matx31d(v[0], v[1], v[2])).val); }
Mat RotationOf(const cv::Matx44d& T) { return T.get_minor<3, 3>(0, 0); }
Vec TranslationOf(const cv::Matx44d& T) { return Vec(T(0, 3), T(1, 3), T(2, 3)); }
Vec ToVec(const double v[3]) { return Vec(v[0], v[1], v[2]); }
Mat RowMajor(const double m[9]) { return Mat(m); }

// Roll, pitch, yaw of R = Rz(yaw)·Ry(pitch)·Rx(roll), the angles URDF's rpy take; with the x axis
// straight up or down only roll + yaw or roll - yaw counts, and roll is 0.
Vec RollPitchYaw(const Mat& R) {
  const double c = std::hypot(R(0, 0), R(1, 0));
  const double pitch = std::atan2(-R(2, 0), c);
  if (c < 1e-12) return Vec(0, pitch, std::atan2(-R(0, 1), R(1, 1)));
  return Vec(std::atan2(R(2, 1), R(2, 2)), pitch, std::atan2(R(1, 0), R(0, 0)));
}

// A turn that takes the z axis onto the unit vector u (a cylinder's axis).
Mat ZOnto(const Vec& u) {
  const Vec z(0, 0, 1);
  const Vec n = z.cross(u);
  const double s = cv::norm(n), c = z.dot(u);
  if (s < 1e-12) return c > 0 ? Mat::eye() : Mat(1, 0, 0, 0, -1, 0, 0, 0, -1);
  const Vec k = n / s;
  const Mat K(0, -k[2], k[1], k[2], 0, -k[0], -k[1], k[0], 0);
  return Mat::eye() + s * K + (1 - c) * K * K;
}

// Numbers with 12 significant digits; what the turns by quarter turns leave over (1e-16 and less)
// shows as 0.
std::string Num(double v) {
  if (std::fabs(v) < 1e-12) v = 0;
  return FormatNumber(v, 12);
}
std::string Triple(const Vec& v) { return Num(v[0]) + " " + Num(v[1]) + " " + Num(v[2]); }
std::string Origin(const Vec& xyz, const Mat& R) {
  return "<origin xyz=\"" + Triple(xyz) + "\" rpy=\"" + Triple(RollPitchYaw(R)) + "\"/>";
}

// A shape in a link's frame: its centre and turn (a cylinder along its z).
struct Shape {
  enum Kind { Box, Cylinder, Sphere } kind;
  Vec size;  // box sides; cylinder radius, length; sphere radius
  Vec centre;
  Mat R;
};

std::string Geometry(const Shape& s) {
  switch (s.kind) {
    case Shape::Box:
      return "<box size=\"" + Triple(s.size) + "\"/>";
    case Shape::Cylinder:
      return "<cylinder radius=\"" + Num(s.size[0]) + "\" length=\"" + Num(s.size[1]) + "\"/>";
    default:
      return "<sphere radius=\"" + Num(s.size[0]) + "\"/>";
  }
}

// URDF has no capsule: a cylinder with a sphere at either end.
void AddCapsule(std::vector<Shape>& shapes, double radius, double length, const Vec& centre, const Mat& R) {
  const Vec half = Column(R, 2) * (length / 2);
  shapes.push_back({Shape::Cylinder, Vec(radius, length, 0), centre, R});
  shapes.push_back({Shape::Sphere, Vec(radius, 0, 0), centre + half, R});
  shapes.push_back({Shape::Sphere, Vec(radius, 0, 0), centre - half, R});
}

// A body's mass and its inertia about its centre, in the link's frame.
struct Inertial {
  double mass = 0;
  Vec centre;
  Mat inertia;
};

// The engine's mass of a body turned by R (body frame into the link's) with its centre there.
Inertial FromEngine(const dMass& m, const Vec& centre, const Mat& R) {
  const Mat body(m.I[0], m.I[1], m.I[2], m.I[4], m.I[5], m.I[6], m.I[8], m.I[9], m.I[10]);
  return {m.mass, centre, R * body * R.t()};
}

struct Link {
  std::string name;
  std::vector<Shape> shapes;        // the engine's bodies: what is seen and what collides
  std::vector<Shape> plannerShapes;  // the planner's cylinders: what collides for the planner
  std::vector<int> plannerSegments;
  const char* material = "white";
  bool massive = false;
  Inertial inertial;
};

struct Joint {
  std::string name, type, parent, child;
  Vec xyz;
  Mat R = Mat::eye();
  Vec axis;
  double lower = 0, upper = 0;
  const char* note = nullptr;  // a comment before the joint
};

class UrdfText {
 public:
  void Add(const std::string& line, int depth = 1) { m_text += std::string(2 * depth, ' ') + line + "\n"; }
  void AddLink(const Link& link);
  void AddJoint(const Joint& joint);
  std::string& Text() { return m_text; }

 private:
  std::string m_text;
};

void UrdfText::AddLink(const Link& link) {
  if (link.shapes.empty() && link.plannerShapes.empty() && !link.massive) {
    Add("<link name=\"" + link.name + "\"/>");
    return;
  }
  Add("<link name=\"" + link.name + "\">");
  if (link.massive) {
    const Inertial& in = link.inertial;
    const Mat& I = in.inertia;
    Add("<inertial>", 2);
    Add(Origin(in.centre, Mat::eye()), 3);
    Add("<mass value=\"" + Num(in.mass) + "\"/>", 3);
    Add("<inertia ixx=\"" + Num(I(0, 0)) + "\" ixy=\"" + Num(I(0, 1)) + "\" ixz=\"" + Num(I(0, 2)) +
            "\" iyy=\"" + Num(I(1, 1)) + "\" iyz=\"" + Num(I(1, 2)) + "\" izz=\"" + Num(I(2, 2)) + "\"/>",
        3);
    Add("</inertial>", 2);
  }
  for (const Shape& s : link.shapes) {
    Add("<visual>", 2);
    Add(Origin(s.centre, s.R), 3);
    Add("<geometry>" + Geometry(s) + "</geometry>", 3);
    Add("<material name=\"" + std::string(link.material) + "\"/>", 3);
    Add("</visual>", 2);
  }
  for (const Shape& s : link.shapes) {
    Add("<collision name=\"engine\">", 2);
    Add(Origin(s.centre, s.R), 3);
    Add("<geometry>" + Geometry(s) + "</geometry>", 3);
    Add("</collision>", 2);
  }
  for (std::size_t i = 0; i < link.plannerShapes.size(); ++i) {
    const Shape& s = link.plannerShapes[i];
    Add("<collision name=\"planner_segment_" + std::to_string(link.plannerSegments[i]) + "\">", 2);
    Add(Origin(s.centre, s.R), 3);
    Add("<geometry>" + Geometry(s) + "</geometry>", 3);
    Add("</collision>", 2);
  }
  Add("</link>");
}

void UrdfText::AddJoint(const Joint& j) {
  if (j.note != nullptr) Add(std::string("<!-- ") + j.note + " -->");
  Add("<joint name=\"" + j.name + "\" type=\"" + j.type + "\">");
  Add("<parent link=\"" + j.parent + "\"/>", 2);
  Add("<child link=\"" + j.child + "\"/>", 2);
  Add(Origin(j.xyz, j.R), 2);
  if (j.type == "revolute") {
    Add("<axis xyz=\"" + Triple(j.axis) + "\"/>", 2);
    Add("<limit lower=\"" + Num(j.lower) + "\" upper=\"" + Num(j.upper) + "\" effort=\"" + Num(kServoMaxForce) +
            "\" velocity=\"" + Num(kServoInitSpeed) + "\"/>",
        2);
  }
  Add("</joint>");
}

// A link that is only a frame.
Link Frame(const std::string& name) {
  Link link;
  link.name = name;
  return link;
}

Joint Fixed(const std::string& name, const std::string& parent, const std::string& child, const Vec& xyz,
            const Mat& R = Mat::eye()) {
  Joint j;
  j.name = name;
  j.type = "fixed";
  j.parent = parent;
  j.child = child;
  j.xyz = xyz;
  j.R = R;
  return j;
}

Vec Metres(const double mm[3]) { return ToVec(mm) * kMetresPerMm; }

// The engine's bodies of one arm on the chain's links. The engine builds its arm from anchors of
// its own, so each body is moved by what its joint is away from the chain's: the engine's point
// that lands on chain joint k (1..6) is, with every hinge at 0, the point of the column's axis at
// the shoulder's height (joint 1, which the chain has at the shoulder's height), the shoulder
// (joint 2), the elbow (joints 3 and 4: the forearm's roll turns about the forearm's axis from the
// elbow) and the wrist (joints 5 and 6). The planner's cylinders are moved the same way by its
// elbow and wrist.
struct EngineOnChain {
  ArmConstruction arm = ArmConstructionPose();
  Vec lands[7];  // by chain joint, arm base frame, m

  EngineOnChain() {
    const Vec column = Column(RowMajor(arm.R[0]), 2);
    const Vec foot = ToVec(arm.anchor[0]);
    lands[1] = foot + column * column.dot(ToVec(arm.anchor[1]) - foot);
    lands[2] = ToVec(arm.anchor[1]);
    lands[3] = lands[4] = ToVec(arm.anchor[2]);
    lands[5] = lands[6] = ToVec(arm.anchor[4]);
  }
};

// The chain link each planner cylinder (test order: segments 5, 4, 3, 2) turns with.
constexpr int kCylinderLink[4] = {6, 5, 4, 3};

void AddArm(UrdfText& urdf, bool left, const double basePosition[3]) {
  const std::string arm = left ? "left_" : "right_";
  ChainJointFrame chain[6];
  cv::Matx44d hand;
  ArmChainJoints(chain, hand);
  const double zero[6] = {};
  cv::Matx44d poses[kArmFrames];
  ArmLinkPoses(left, zero, poses);
  Mat atZero[7];  // chain link k's turn in the arm base's frame with every joint at 0
  for (int k = 0; k <= 6; ++k) atZero[k] = RotationOf(poses[k]);

  const EngineOnChain engine;
  auto onLink = [&](int k, const Vec& enginePoint) { return Turned(atZero[k].t(), enginePoint - engine.lands[k]); };

  // The planner's cylinders with every joint at 0 (robot frame, mm). Their elbow is the start of
  // segment 2's cylinder, their wrist the start of segment 4's.
  CArmCollisionModel planner;
  planner.SetJointAngles(zero);
  CArmCollisionModel::CylinderGeometry cylinders[4];
  for (int c = 0; c < 4; ++c) cylinders[c] = planner.CylinderAt(c, left);
  const Vec plannerLands[7] = {{}, {}, {}, ToVec(cylinders[3].start), ToVec(cylinders[3].start),
                               ToVec(cylinders[1].start), ToVec(cylinders[1].start)};

  const Link base = Frame(arm + "arm_base");
  urdf.AddLink(base);
  urdf.AddJoint(Fixed(arm + "arm_base_joint", "torso", base.name, Metres(basePosition)));

  for (int k = 1; k <= 6; ++k) {
    const int b = k - 1;  // the engine's body
    Link link;
    link.name = arm + "link" + std::to_string(k);
    const LinkShape& shape = ArmLinkShape(b);
    const Mat R = atZero[k].t() * RowMajor(engine.arm.R[b]);
    const Vec centre = onLink(k, ToVec(engine.arm.centre[b]));
    AddCapsule(link.shapes, shape.radius, shape.length, centre, R);
    dMass mass;
    dMassSetCapsuleTotal(&mass, shape.mass, 1, shape.radius, shape.length);
    link.massive = true;
    link.inertial = FromEngine(mass, centre, R);
    for (int c = 0; c < 4; ++c) {
      if (kCylinderLink[c] != k) continue;
      const CArmCollisionModel::CylinderGeometry& g = cylinders[c];
      const Vec u = Turned(atZero[k].t(), ToVec(g.unit));
      const Vec start = Turned(atZero[k].t(), ToVec(g.start) - plannerLands[k]) * kMetresPerMm;
      link.plannerShapes.push_back({Shape::Cylinder, Vec(g.radius, g.length, 0) * kMetresPerMm,
                                    start + u * (g.length * kMetresPerMm / 2), ZOnto(u)});
      link.plannerSegments.push_back(g.segment);
    }
    urdf.AddLink(link);

    Joint j;
    j.name = arm + "joint" + std::to_string(k);
    j.type = "revolute";
    j.parent = k == 1 ? base.name : arm + "link" + std::to_string(k - 1);
    j.child = link.name;
    j.xyz = TranslationOf(chain[b].origin) * kMetresPerMm;
    j.R = RotationOf(chain[b].origin);
    j.axis = chain[b].axis;
    j.lower = -kPi;
    j.upper = kPi;
    const double planMin = CSingleConfRRT::kThetaMin[b] * kPi / 180;
    const double planMax = CSingleConfRRT::kThetaMax[b] * kPi / 180;
    // Joint 3's planner limits run past 180 degrees: the planner takes -180..-110 as 180..250,
    // which one interval of hinge angles cannot say.
    if (left && planMin > -kPi && planMax < kPi) {
      j.lower = planMin;
      j.upper = planMax;
      j.note = "the planner's limits of the left arm; the hinge itself stops at -pi and pi";
    }
    urdf.AddJoint(j);
  }

  const Link handFrame = Frame(arm + "hand");
  urdf.AddLink(handFrame);
  urdf.AddJoint(Fixed(arm + "hand_joint", arm + "link6", handFrame.name, TranslationOf(hand) * kMetresPerMm,
                      RotationOf(hand)));

  // The fingers hang from the hand at the engine's hinges, in the hand link's axes; the engine
  // turns a hinge's second body by minus its hinge angle, and the arm angle is the hinge angle
  // times its sign.
  for (int f = 0; f < 2; ++f) {
    const int b = 6 + f;
    const LinkShape& shape = ArmLinkShape(b);
    const Vec hinge = onLink(6, ToVec(engine.arm.anchor[b]));
    Link finger;
    finger.name = arm + "finger" + std::to_string(f + 1);
    const Mat R = atZero[6].t() * RowMajor(engine.arm.R[b]);
    const Vec centre = onLink(6, ToVec(engine.arm.centre[b])) - hinge;
    AddCapsule(finger.shapes, shape.radius, shape.length, centre, R);
    dMass mass;
    dMassSetCapsuleTotal(&mass, shape.mass, 1, shape.radius, shape.length);
    finger.massive = true;
    finger.inertial = FromEngine(mass, centre, R);
    urdf.AddLink(finger);
    Joint j = Fixed(finger.name + "_joint", arm + "link6", finger.name, hinge);
    j.type = "revolute";
    j.axis = Turned(atZero[6].t(), ToVec(engine.arm.axis[b])) * -JointSign[b];
    j.lower = -kPi;
    j.upper = kPi;
    urdf.AddJoint(j);
  }
}

Link HeadPartLink(const std::string& name, const HeadPart& part, const char* material) {
  Link link;
  link.name = name;
  link.material = material;
  dMass mass;
  if (part.box) {
    const Vec sides = Vec(part.lx, part.ly, part.lz) * kMetresPerMm;
    link.shapes.push_back({Shape::Box, sides, Vec(), Mat::eye()});
    dMassSetBoxTotal(&mass, kHeadPartMass, sides[0], sides[1], sides[2]);
  } else {
    link.shapes.push_back({Shape::Sphere, Vec(part.r * kMetresPerMm, 0, 0), Vec(), Mat::eye()});
    dMassSetSphereTotal(&mass, kHeadPartMass, part.r * kMetresPerMm);
  }
  link.massive = true;
  link.inertial = FromEngine(mass, Vec(), Mat::eye());
  return link;
}

}  // namespace

RobotParamRead ReadRobotParamPositions(const std::string& path, RobotParamPositions& positions, std::string& why) {
  std::FILE* file = OpenRegularFile(path, "r", &why);
  if (file == nullptr) return RobotParamRead::kCannotOpen;
  // The first value that is not finite; a later line may set the key again, but a file that
  // says "inf" anywhere is not one to describe the robot by.
  struct NotFinite {
    const char* key = nullptr;
    std::size_t line = 0;
  } notFinite;
  const CCoordinateTransform transform(
      file,
      [](void* context, const char* key, double value, std::size_t line) {
        auto& first = *static_cast<NotFinite*>(context);
        if (first.key == nullptr && !std::isfinite(value)) first = {key, line};
      },
      &notFinite);
  if (notFinite.key != nullptr) {
    why = path + ":" + std::to_string(notFinite.line) + ": " + notFinite.key + " is not a finite number";
    return RobotParamRead::kNotFinite;
  }
  for (int i = 0; i < 3; ++i) {
    positions.camera[i] = transform.m_CameraPos[i];
    positions.tiltShaft[i] = transform.m_TiltShaftPos[i];
    positions.leftArm[i] = transform.m_LeftArmPos[i];
    positions.rightArm[i] = transform.m_RightArmPos[i];
  }
  return RobotParamRead::kRead;
}

RobotParamPositions BuiltInPositions() {
  return {{kHeadPart[0].x, kHeadPart[0].y, kHeadPart[0].z},
          {kHeadPart[1].x, kHeadPart[1].y, kHeadPart[1].z},
          {kLeftArmBase.x, kLeftArmBase.y, kLeftArmBase.z},
          {kRightArmBase.x, kRightArmBase.y, kRightArmBase.z}};
}

std::string RobotUrdf(const RobotParamPositions& positions) {
  UrdfText urdf;
  urdf.Add("<?xml version=\"1.0\"?>", 0);
  urdf.Add("<!-- Kelvara's dual-arm robot, from RobotParam.txt's positions: metres, radians, kilograms.", 0);
  urdf.Add("     base_link is the robot frame (x forward, y to the robot's left, z up, on the floor).", 0);
  urdf.Add("     The arms' joints take the angles of kelvara-cli fk, pass files and records; left_hand and", 0);
  urdf.Add("     right_hand are the hand points and orientations that the arm information boxes show. -->", 0);
  urdf.Add("<robot name=\"kelvara\">", 0);
  urdf.Add("<material name=\"white\"><color rgba=\"1 1 1 1\"/></material>");
  urdf.Add("<material name=\"blue\"><color rgba=\"0 0 1 1\"/></material>");

  urdf.AddLink(Frame("base_link"));
  Link torso;
  torso.name = "torso";
  const Vec torsoCentre(0, 0, kTorsoHeight / 2);
  torso.shapes.push_back({Shape::Box, Vec(kTorsoDepth, 2 * kTorsoDepth, kTorsoHeight), torsoCentre, Mat::eye()});
  dMass torsoMass;
  dMassSetBoxTotal(&torsoMass, kTorsoMass, kTorsoDepth, kTorsoDepth, kTorsoHeight);
  torso.massive = true;
  torso.inertial = FromEngine(torsoMass, torsoCentre, Mat::eye());
  urdf.AddLink(torso);
  urdf.AddJoint(Fixed("torso_joint", "base_link", "torso", Vec()));

  // The head stands still: the tilt is a fixed joint.
  const Vec shaft = Metres(positions.tiltShaft), camera = Metres(positions.camera);
  urdf.AddLink(HeadPartLink("tilt_shaft", kHeadPart[1], "white"));
  urdf.AddJoint(Fixed("tilt_shaft_joint", "torso", "tilt_shaft", shaft));
  urdf.AddLink(HeadPartLink("camera", kHeadPart[0], "blue"));
  urdf.AddJoint(Fixed("head_tilt_joint", "tilt_shaft", "camera", camera - shaft));
  for (int lens = 0; lens < 2; ++lens) {
    const HeadPart& part = kHeadPart[2 + lens];
    const std::string name = lens == 0 ? "camera_lens_left" : "camera_lens_right";
    urdf.AddLink(HeadPartLink(name, part, "white"));
    const Vec offset =
        Vec(part.x - kHeadPart[0].x, part.y - kHeadPart[0].y, part.z - kHeadPart[0].z) * kMetresPerMm;
    urdf.AddJoint(Fixed(name + "_joint", "camera", name, offset));
  }
  // The optical frame as image tools take it: z along the view, x to the image's right, y down.
  urdf.AddLink(Frame("camera_optical_frame"));
  urdf.AddJoint(Fixed("camera_optical_joint", "camera", "camera_optical_frame", Vec(),
                      Mat(0, 0, 1, -1, 0, 0, 0, -1, 0)));

  AddArm(urdf, true, positions.leftArm);
  AddArm(urdf, false, positions.rightArm);
  urdf.Add("</robot>", 0);
  return std::move(urdf.Text());
}
