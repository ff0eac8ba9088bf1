#include "RobotDescription.h"

#include "CoordinateTransform.h"
#include "KelvaraSim.h"
#include "RobotModel.h"
#include "Servo.h"
#include "SingleConfRRT.h"
#include "TextFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

cv::Vec3d Column(const double rowMajor[9], int c) {
  return cv::Vec3d(rowMajor[c], rowMajor[3 + c], rowMajor[6 + c]);
}

}  // namespace

RobotParamRead ReadRobotParamPositions(const std::string& path, RobotParamPositions& positions, std::string& why,
                                       std::size_t* cameraLines) {
  std::FILE* file = OpenRegularFile(path, "r", &why);
  if (file == nullptr) return RobotParamRead::kCannotOpen;
  // The first value that is not a finite number; a later line may set the key again, but a file
  // that says "inf" anywhere is not one to describe the robot by.
  struct Read {
    const char* key = nullptr;
    std::size_t line = 0;
    bool number = true;
    bool partly = false;  // a number with more after it
    std::size_t camera[3] = {};
  } read;
  const CCoordinateTransform transform(
      file,
      [](void* context, const char* key, double value, std::size_t line, bool whole) {
        auto& r = *static_cast<Read*>(context);
        if (std::strncmp(key, "CAMERA_", 7) == 0 && key[7] >= 'X' && key[7] <= 'Z') r.camera[key[7] - 'X'] = line;
        if (r.key != nullptr || (whole && std::isfinite(value))) return;
        r = {key, line, whole || !std::isnan(value), !whole && !std::isnan(value), {r.camera[0], r.camera[1], r.camera[2]}};
      },
      &read);
  if (cameraLines != nullptr) std::copy(read.camera, read.camera + 3, cameraLines);
  if (read.key != nullptr) {
    why = path + ":" + std::to_string(read.line) + ": " + read.key +
          (read.partly ? " is not a number (more follows it; the file's numbers take a decimal point)"
           : read.number ? " is not a finite number"
                         : " is not a number");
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

UrdfTerms ProgramUrdfTerms() {
  UrdfTerms terms;
  // Every hinge stops at -pi and pi. The left arm's planner limits are its <limit> where they are
  // narrower; joint 3's run past 180 degrees (the planner takes -180..-110 as 180..250), which one
  // interval of hinge angles cannot say.
  for (int b = 0; b < 6; ++b) {
    terms.left.lower[b] = terms.right.lower[b] = -kPi;
    terms.left.upper[b] = terms.right.upper[b] = kPi;
    const double planMin = CSingleConfRRT::kThetaMin[b] * kPi / 180;
    const double planMax = CSingleConfRRT::kThetaMax[b] * kPi / 180;
    if (planMin > -kPi && planMax < kPi) {
      terms.left.lower[b] = planMin;
      terms.left.upper[b] = planMax;
      terms.left.note[b] = "the planner's limits of the left arm; the hinge itself stops at -pi and pi";
    }
  }
  terms.effort = kServoMaxForce;
  terms.velocity = kServoInitSpeed;
  // The engine's bodies with every hinge at 0 stand on the chain's frames at every joint 0: their
  // turns there, taken into their chain frames, give the axes of their masses (body x) and of the
  // fingers' hinges (turning a finger by minus its hinge angle, the arm angle its hinge angle
  // times its sign).
  const ArmConstruction engine = ArmConstructionPose();
  const double zero[6] = {};
  cv::Matx44d poses[kArmFrames];
  ArmLinkPoses(true, zero, poses);
  for (int b = 0; b < kArmBodies; ++b) {
    const cv::Matx33d chain = poses[kArmBody[b].frame].get_minor<3, 3>(0, 0);
    terms.massAxis[b] = chain.t() * Column(engine.R[b], 0);
  }
  for (int f = 0; f < 2; ++f) {
    const int b = 6 + f;
    const cv::Matx33d chain = poses[kArmBody[b].frame].get_minor<3, 3>(0, 0);
    const cv::Vec3d hinge(engine.axis[b][0], engine.axis[b][1], engine.axis[b][2]);
    terms.fingerAxis[f] = chain.t() * hinge * -JointSign[b];
  }
  return terms;
}

std::string RobotUrdf(const RobotParamPositions& positions) {
  return RobotUrdfDocument(positions, ProgramUrdfTerms());
}
