// Bindings of the robot description: the URDF document, the arms' link poses, the arms' bodies
// and the fixed parts as the safe motions test them, and the planner's cylinders of an arm.
#include "ModuleSupport.h"

#include "ArmChain.h"
#include "ArmCollisionModel.h"
#include "RobotDescription.h"
#include "RobotGeometry.h"
#include "RobotShapes.h"

namespace {

// One segment number, two end points of three coordinates and a radius: 1 + 3 + 3 + 1. Must agree
// with the rows written in CollisionCylinders and with CYLINDER_COLUMNS.
constexpr py::ssize_t kCylinderColumns = 8;
// Two end points and a radius, 3 + 3 + 1, in the order of CAPSULE_COLUMNS.
constexpr py::ssize_t kCapsuleColumns = 7;

// Without a parameter file the built-in positions are used. Otherwise the file is read with the
// GIL released, and the reason for a failure is kept in why until an exception can be raised.
std::string Urdf(const py::object& param) {
  if (param.is_none()) return RobotUrdf(BuiltInPositions());
  const std::string path = PathText(param);
  RobotParamPositions positions;
  std::string why;
  RobotParamRead read;
  {
    py::gil_scoped_release release;
    read = ReadRobotParamPositions(path, positions, why);
  }
  if (read == RobotParamRead::kCannotOpen) CannotOpen(path, why);
  if (read == RobotParamRead::kNotFinite) throw py::value_error(why);
  return RobotUrdf(positions);
}

// Gives one 4 x 4 matrix per frame and configuration, shape (n, frames, 4, 4). A single
// configuration loses the leading axis at the end.
py::array_t<double> LinkPoses(const std::string& arm, const Array& q) {
  const bool left = ParseArmName(arm);
  bool single = false;
  const py::ssize_t n = Rows(q, 6, "q", single);
  CheckValues(q.data(), n * 6, "q", false);
  py::array_t<double> out({n, static_cast<py::ssize_t>(kArmFrames), py::ssize_t{4}, py::ssize_t{4}});
  // Both pointers are fetched while the GIL is held; the loop then works on plain memory and
  // touches no Python object.
  const double* in = q.data();
  double* o = out.mutable_data();
  {
    py::gil_scoped_release release;
    for (py::ssize_t r = 0; r < n; ++r) {
      cv::Matx44d poses[kArmFrames];
      ArmLinkPoses(left, in + r * 6, poses);
      // Matx stores its 16 values row by row, as the numpy array does, so they are copied in one
      // go. Frame 2 of the first configuration starts at element 32.
      for (int k = 0; k < kArmFrames; ++k) std::copy(poses[k].val, poses[k].val + 16, o + (r * kArmFrames + k) * 16);
    }
  }
  if (single) out = out.reshape({static_cast<py::ssize_t>(kArmFrames), py::ssize_t{4}, py::ssize_t{4}});
  return out;
}

// Works like LinkPoses, with one capsule row per body in place of a matrix.
py::array_t<double> BodyCapsules(const std::string& arm, const Array& q) {
  const bool left = ParseArmName(arm);
  bool single = false;
  const py::ssize_t n = Rows(q, 6, "q", single);
  CheckValues(q.data(), n * 6, "q", false);
  py::array_t<double> out({n, static_cast<py::ssize_t>(kArmBodies), kCapsuleColumns});
  const double* in = q.data();
  double* o = out.mutable_data();
  {
    py::gil_scoped_release release;
    for (py::ssize_t r = 0; r < n; ++r) {
      Capsule bodies[kArmBodies];
      ArmBodyCapsules(left, in + r * 6, bodies);
      for (int k = 0; k < kArmBodies; ++k) {
        // Rows are packed by configuration, then by body: body 2 of the first configuration starts
        // at element 14.
        double* row = o + (r * kArmBodies + k) * kCapsuleColumns;
        for (int i = 0; i < 3; ++i) {
          row[i] = bodies[k].a[i];
          row[3 + i] = bodies[k].b[i];
        }
        row[6] = bodies[k].radius;
      }
    }
  }
  // The reshape keeps the element count, which holds because a single configuration means n is 1.
  if (single) out = out.reshape({static_cast<py::ssize_t>(kArmBodies), kCapsuleColumns});
  return out;
}

// Copies the three values, so the array does not depend on the lifetime of the vector passed in.
py::array_t<double> Vec3Array(const cv::Vec3d& p) {
  py::array_t<double> out(3);
  std::copy(p.val, p.val + 3, out.mutable_data());
  return out;
}

// Describes each fixed part as a dict whose keys depend on its kind: corners for a box, centre and
// radius for a sphere, end points and radius for a capsule.
py::list RobotParts() {
  py::list parts;
  for (const FixedPart& part : RobotFixedParts()) {
    py::dict d;
    d["name"] = part.name;
    switch (part.kind) {
      case FixedPart::Kind::kBox:
        d["kind"] = "box";
        d["lo"] = Vec3Array(part.lo);
        d["hi"] = Vec3Array(part.hi);
        break;
      case FixedPart::Kind::kSphere:
        d["kind"] = "sphere";
        // A sphere is kept in the capsule member; its centre is end a, and b is not reported.
        d["centre"] = Vec3Array(part.capsule.a);
        d["radius"] = part.capsule.radius;
        break;
      case FixedPart::Kind::kCapsule:
        d["kind"] = "capsule";
        d["a"] = Vec3Array(part.capsule.a);
        d["b"] = Vec3Array(part.capsule.b);
        d["radius"] = part.capsule.radius;
        break;
    }
    parts.append(std::move(d));
  }
  return parts;
}

// Reports the planner's four cylinders of the arm for each configuration, with end points worked
// out from start, direction and length.
py::array_t<double> CollisionCylinders(const std::string& arm, const Array& q) {
  const bool left = ParseArmName(arm);
  bool single = false;
  const py::ssize_t n = Rows(q, 6, "q", single);
  CheckValues(q.data(), n * 6, "q", false);
  py::array_t<double> out({n, py::ssize_t{4}, kCylinderColumns});
  const double* in = q.data();
  double* o = out.mutable_data();
  {
    py::gil_scoped_release release;
    CArmCollisionModel model;
    for (py::ssize_t r = 0; r < n; ++r) {
      // Has to come before CylinderAt: the one model is reused for all rows, and its cylinders
      // follow the angles set last.
      model.SetJointAngles(in + r * 6);
      for (int k = 0; k < 4; ++k) {
        const CArmCollisionModel::CylinderGeometry g = model.CylinderAt(k, left);
        double* row = o + (r * 4 + k) * kCylinderColumns;
        // The segment number is stored as a double, because a numpy array has one element type.
        row[0] = g.segment;
        for (int i = 0; i < 3; ++i) {
          row[1 + i] = g.start[i];
          // The far end lies length along the unit vector: start z 100, unit z 1 and length 250
          // give 350.
          row[4 + i] = g.start[i] + g.unit[i] * g.length;
        }
        row[7] = g.radius;
      }
    }
  }
  if (single) out = out.reshape({py::ssize_t{4}, kCylinderColumns});
  return out;
}

}  // namespace

// Registers the functions together with name tuples that label the axes of their arrays; a change
// of layout has to be made in both places.
void BindRobot(py::module_& m) {
  m.def("urdf", &Urdf, py::arg("param") = py::none());
  m.def("link_poses", &LinkPoses, py::arg("arm"), py::arg("q"));
  m.def("collision_cylinders", &CollisionCylinders, py::arg("arm"), py::arg("q"));
  m.def("body_capsules", &BodyCapsules, py::arg("arm"), py::arg("q"));
  m.def("robot_parts", &RobotParts);
  // Labels the frame axis of link_poses, so the order must match the poses from ArmLinkPoses.
  m.attr("LINK_NAMES") = py::make_tuple("arm_base", "link1", "link2", "link3", "link4", "link5", "link6", "hand");
  m.attr("CYLINDER_COLUMNS") = py::make_tuple("segment", "x0", "y0", "z0", "x1", "y1", "z1", "radius");
  // Labels the body axis of body_capsules, in the order in which ArmBodyCapsules fills its array.
  m.attr("BODY_NAMES") = py::make_tuple("link1", "link2", "link3", "link4", "link5", "link6", "finger1", "finger2");
  m.attr("CAPSULE_COLUMNS") = py::make_tuple("ax", "ay", "az", "bx", "by", "bz", "radius");
}
