// Bindings of the robot description: the URDF document, the arms' link poses and the planner's
// cylinders of an arm.
#include "ModuleSupport.h"

#include "ArmChain.h"
#include "ArmCollisionModel.h"
#include "RobotDescription.h"

namespace {

constexpr py::ssize_t kCylinderColumns = 8;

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

py::array_t<double> LinkPoses(const std::string& arm, const Array& q) {
  const bool left = ParseArmName(arm);
  bool single = false;
  const py::ssize_t n = Rows(q, 6, "q", single);
  CheckValues(q.data(), n * 6, "q", false);
  py::array_t<double> out({n, static_cast<py::ssize_t>(kArmFrames), py::ssize_t{4}, py::ssize_t{4}});
  const double* in = q.data();
  double* o = out.mutable_data();
  {
    py::gil_scoped_release release;
    for (py::ssize_t r = 0; r < n; ++r) {
      cv::Matx44d poses[kArmFrames];
      ArmLinkPoses(left, in + r * 6, poses);
      for (int k = 0; k < kArmFrames; ++k) std::copy(poses[k].val, poses[k].val + 16, o + (r * kArmFrames + k) * 16);
    }
  }
  if (single) out = out.reshape({static_cast<py::ssize_t>(kArmFrames), py::ssize_t{4}, py::ssize_t{4}});
  return out;
}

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
      model.SetJointAngles(in + r * 6);
      for (int k = 0; k < 4; ++k) {
        const CArmCollisionModel::CylinderGeometry g = model.CylinderAt(k, left);
        double* row = o + (r * 4 + k) * kCylinderColumns;
        row[0] = g.segment;
        for (int i = 0; i < 3; ++i) {
          row[1 + i] = g.start[i];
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

void BindRobot(py::module_& m) {
  m.def("urdf", &Urdf, py::arg("param") = py::none());
  m.def("link_poses", &LinkPoses, py::arg("arm"), py::arg("q"));
  m.def("collision_cylinders", &CollisionCylinders, py::arg("arm"), py::arg("q"));
  m.attr("LINK_NAMES") = py::make_tuple("arm_base", "link1", "link2", "link3", "link4", "link5", "link6", "hand");
  m.attr("CYLINDER_COLUMNS") = py::make_tuple("segment", "x0", "y0", "z0", "x1", "y1", "z1", "radius");
}
