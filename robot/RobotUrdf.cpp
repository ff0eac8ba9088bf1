#include "RobotUrdf.h"

#include "NumberText.h"

#include <ode/ode.h>

#include <cmath>
#include <vector>

namespace {

using Vec = cv::Vec3d;
using Mat = cv::Matx33d;

constexpr double kMetresPerMm = 0.001;

Mat RotationOf(const cv::Matx44d& T) { return T.get_minor<3, 3>(0, 0); }
Vec TranslationOf(const cv::Matx44d& T) { return Vec(T(0, 3), T(1, 3), T(2, 3)); }
Vec Metres(const double mm[3]) { return Vec(mm[0], mm[1], mm[2]) * kMetresPerMm; }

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

// A body's mass and its inertia about its centre, in the link's frame.
struct Inertial {
  double mass = 0;
  Vec centre;
  Mat inertia;
};

Inertial FromMass(const dMass& m, const Vec& centre) {
  return {m.mass, centre, Mat(m.I[0], m.I[1], m.I[2], m.I[4], m.I[5], m.I[6], m.I[8], m.I[9], m.I[10])};
}

struct Link {
  std::string name;
  std::vector<Shape> shapes;  // what is seen and what collides
  const char* material = "white";
  bool massive = false;
  Inertial inertial;
};

// An arm body on the link whose frame its segment is given in, less `offset` (mm; where the
// link's frame stands in the body's chain frame): URDF has no capsule, so a cylinder with a sphere
// at either end; its mass spread as the engine spreads it, along `massAxis`.
Link ArmBodyLink(const std::string& name, const ArmBody& body, const Vec& offset, const Vec& massAxis) {
  const Vec from = (Vec(body.from[0], body.from[1], body.from[2]) - offset) * kMetresPerMm;
  const Vec to = (Vec(body.to[0], body.to[1], body.to[2]) - offset) * kMetresPerMm;
  const double length = cv::norm(to - from), radius = body.radius * kMetresPerMm;
  const Vec centre = (from + to) * 0.5;
  const Mat R = ZOnto((to - from) / length);
  Link link;
  link.name = name;
  link.shapes.push_back({Shape::Cylinder, Vec(radius, length, 0), centre, R});
  link.shapes.push_back({Shape::Sphere, Vec(radius, 0, 0), to, R});
  link.shapes.push_back({Shape::Sphere, Vec(radius, 0, 0), from, R});
  // The capsule's inertia about its mass axis and across it: the same about every axis across.
  dMass mass;
  dMassSetCapsuleTotal(&mass, body.mass, 1, radius, length);
  const Mat along = massAxis * massAxis.t();
  link.massive = true;
  link.inertial = {mass.mass, centre, mass.I[0] * along + mass.I[5] * (Mat::eye() - along)};
  return link;
}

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
  explicit UrdfText(const UrdfTerms& terms) : m_terms(terms) {}
  void Add(const std::string& line, int depth = 1) { m_text += std::string(2 * depth, ' ') + line + "\n"; }
  void AddLink(const Link& link);
  void AddJoint(const Joint& joint);
  std::string& Text() { return m_text; }

 private:
  const UrdfTerms& m_terms;
  std::string m_text;
};

void UrdfText::AddLink(const Link& link) {
  if (link.shapes.empty() && !link.massive) {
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
    Add("<collision>", 2);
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
    Add("<limit lower=\"" + Num(j.lower) + "\" upper=\"" + Num(j.upper) + "\" effort=\"" + Num(m_terms.effort) +
            "\" velocity=\"" + Num(m_terms.velocity) + "\"/>",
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

// One arm: its base point, links 1..6 on the chain's joints, the hand frame and the fingers at their
// hinges. Link k's frame is chain frame k, so each body's segment stands in it as the description
// gives it.
static_assert(
    [] {
      for (int b = 0; b < 6; ++b)
        if (kArmBody[b].frame != b + 1) return false;
      return true;
    }(),
    "the body that joint k turns rides on chain frame k");

void AddArm(UrdfText& urdf, bool left, const double basePosition[3], const UrdfTerms& terms) {
  const std::string arm = left ? "left_" : "right_";
  const UrdfArmJoints& limits = left ? terms.left : terms.right;
  ChainJointFrame chain[6];
  cv::Matx44d hand;
  ArmChainJoints(chain, hand);

  const Link base = Frame(arm + "arm_base");
  urdf.AddLink(base);
  urdf.AddJoint(Fixed(arm + "arm_base_joint", "torso", base.name, Metres(basePosition)));

  for (int k = 1; k <= 6; ++k) {
    const int b = k - 1;  // the body that joint k turns, on chain frame k
    urdf.AddLink(ArmBodyLink(arm + "link" + std::to_string(k), kArmBody[b], Vec(), terms.massAxis[b]));
    Joint j;
    j.name = arm + "joint" + std::to_string(k);
    j.type = "revolute";
    j.parent = k == 1 ? base.name : arm + "link" + std::to_string(k - 1);
    j.child = arm + "link" + std::to_string(k);
    j.xyz = TranslationOf(chain[b].origin) * kMetresPerMm;
    j.R = RotationOf(chain[b].origin);
    j.axis = chain[b].axis;
    j.lower = limits.lower[b];
    j.upper = limits.upper[b];
    j.note = limits.note[b];
    urdf.AddJoint(j);
  }

  const Link handFrame = Frame(arm + "hand");
  urdf.AddLink(handFrame);
  urdf.AddJoint(Fixed(arm + "hand_joint", arm + "link6", handFrame.name, TranslationOf(hand) * kMetresPerMm,
                      RotationOf(hand)));

  // The fingers hang from link 6 at their hinges, in its axes.
  for (int f = 0; f < 2; ++f) {
    const int b = 6 + f;
    const ArmBody& body = kArmBody[b];
    const Vec hinge(body.anchor[0], body.anchor[1], body.anchor[2]);
    const std::string name = arm + "finger" + std::to_string(f + 1);
    urdf.AddLink(ArmBodyLink(name, body, hinge, terms.massAxis[b]));
    Joint j = Fixed(name + "_joint", arm + "link" + std::to_string(body.frame), name, hinge * kMetresPerMm);
    j.type = "revolute";
    j.axis = terms.fingerAxis[f];
    j.lower = -CV_PI;
    j.upper = CV_PI;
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
  link.inertial = FromMass(mass, Vec());
  return link;
}

}  // namespace

RobotParamPositions BuiltInPositions() {
  return {{kHeadPart[0].x, kHeadPart[0].y, kHeadPart[0].z},
          {kHeadPart[1].x, kHeadPart[1].y, kHeadPart[1].z},
          {kLeftArmBase.x, kLeftArmBase.y, kLeftArmBase.z},
          {kRightArmBase.x, kRightArmBase.y, kRightArmBase.z}};
}

std::string RobotUrdfDocument(const RobotParamPositions& positions, const UrdfTerms& terms) {
  UrdfText urdf(terms);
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
  const double height = kTorsoHeightMm * kMetresPerMm, depth = kTorsoDepthMm * kMetresPerMm;
  const Vec torsoCentre(0, 0, height / 2);
  torso.shapes.push_back({Shape::Box, Vec(depth, 2 * depth, height), torsoCentre, Mat::eye()});
  dMass torsoMass;
  dMassSetBoxTotal(&torsoMass, kTorsoMass, depth, depth, height);
  torso.massive = true;
  torso.inertial = FromMass(torsoMass, torsoCentre);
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

  AddArm(urdf, true, positions.leftArm, terms);
  AddArm(urdf, false, positions.rightArm, terms);
  urdf.Add("</robot>", 0);
  return std::move(urdf.Text());
}
