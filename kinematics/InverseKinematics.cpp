#include "InverseKinematics.h"

#include "ForwardKinematics.h"
#include "MatrixHelpers.h"
#include "NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Sines and cosines of the wrist-centre and shoulder steps are used at single precision.
double SinF(double a) { return static_cast<float>(std::sin(a)); }
double CosF(double a) { return static_cast<float>(std::cos(a)); }

bool GoalToJoints(const ArmBasePoint& base, bool rightArm, int elbow, float q[6], float goal[6],
                  GoalConversionClamps* clamps) {
  const double pi = std::acos(-1.0);
  goal[0] = static_cast<float>(goal[0] - base.x);
  goal[1] = static_cast<float>(goal[1] - base.y);
  goal[2] = static_cast<float>(goal[2] - base.z);
  for (int i = 3; i < 6; ++i) goal[i] = static_cast<float>(goal[i] * pi / 180.0);

  if (!InverseKinematics(rightArm, goal, elbow, q, clamps)) return false;

  // Wrist fold: turning the forearm roll by pi and mirroring the bend keeps the hand point and
  // the approach direction, and brings the bend into the wrist's working range.
  const double foldLimit = -2.0 * pi / 3.0;
  if (q[4] > 0 || q[4] < foldLimit) {
    q[3] = static_cast<float>(q[3] + pi);
    q[4] = -q[4];
    if (q[4] > 0 || q[4] < foldLimit) return false;
  }
  if (clamps != nullptr) {
    clamps->wristBendRad = q[4];
    clamps->wristClamped = q[4] > kWristBendMostRad || q[4] < kWristBendLeastRad;
  }
  if (q[4] > kWristBendMostRad) q[4] = static_cast<float>(kWristBendMostRad);
  if (q[4] < kWristBendLeastRad) q[4] = static_cast<float>(kWristBendLeastRad);
  return true;
}

}  // namespace

bool InverseKinematics(bool rightArm, const float goal[6], int elbow, float q[6], GoalConversionClamps* clamps) {
  const double pi = std::acos(-1.0);
  const double x = goal[0], y = goal[1], z = goal[2];
  const double pitch = goal[4], yaw = goal[5];

  // Wrist centre: 110 mm back along the hand's approach direction.
  const double cosYaw = CosF(yaw), sinYaw = SinF(yaw);
  const double cosPitch = CosF(pitch), sinPitch = SinF(pitch);
  const double wx = x - 110.0 * cosYaw * cosPitch;
  const double wy = y - 110.0 * sinYaw * cosPitch;
  const double wz = z + 110.0 * sinPitch;

  // Joint 1: the shoulder, 100 mm off the vertical axis, must see the wrist centre in its plane.
  const double r = std::sqrt(wx * wx + wy * wy);
  double k = kShoulderOffsetMm / r;
  if (clamps != nullptr) {
    clamps->wristCentreAxisMm = r;
    clamps->shoulderClamped = k > 0.99;
  }
  if (k > 0.99) k = 0.99;
  if (k < -0.99) k = -0.99;
  const double phi = std::acos(k);
  q[0] = static_cast<float>(rightArm ? -phi - std::atan2(wx, wy) : phi - std::atan2(wx, wy));

  // Wrist centre seen from the shoulder.
  const double a = wx + 100.0 * SinF(q[0]);
  const double b = wy - 100.0 * CosF(q[0]);
  const double h2 = a * a + b * b;
  const double s = std::sqrt(h2 + wz * wz);
  if (clamps != nullptr) clamps->shoulderToWristMm = s;
  const double elevation = std::atan(wz / std::sqrt(h2));

  // Joints 2 and 3 from the triangle upper arm (400) / forearm (326) / shoulder-to-wrist (s).
  const double s2 = s * s;
  const double qq = s2 + 160000.0 - 106276.0;
  const double rr = std::sqrt(640000.0 * s2 - qq * qq);
  const double beta = std::atan2(rr, qq);
  if (!rightArm)
    q[1] = static_cast<float>(elbow == 1 ? elevation - beta : elevation + beta);
  else
    q[1] = static_cast<float>(elbow == 1 ? pi - (elevation - beta) : pi - (elevation + beta));

  const double ss = s2 - 160000.0 - 106276.0;
  const double uu = std::sqrt(68016640000.0 - ss * ss);
  const bool bentDown = (rightArm && elbow == 0) || (!rightArm && elbow == 1);
  q[2] = static_cast<float>(bentDown ? std::atan2(ss, -uu) : std::atan2(ss, uu));

  // Joints 4–6: the wrist rotation left to do after the first three links.
  cv::Matx33d l1, l2, l3;
  LinkRotation(0.0, static_cast<double>(q[0]), l1);
  LinkRotation(pi * -0.5, -static_cast<double>(q[1]), l2);
  LinkRotation(0.0, pi * 0.5 - static_cast<double>(q[2]), l3);
  const cv::Matx33d r03 = ChainProduct(l1, l2, l3);
  cv::Matx33d rg;
  RollPitchYawToMatrix(goal[3], goal[4], goal[5], rg);
  // The general LU inverse, not the transpose: its rounding is part of the result.
  const cv::Matx33d w = MatMul(r03.inv(cv::DECOMP_LU), rg);

  q[3] = static_cast<float>(std::atan2(w(2, 0), w(1, 0)));
  q[4] = static_cast<float>(std::atan2(w(1, 0) / CosF(q[3]), w(0, 0)));
  q[5] = static_cast<float>(std::atan2(w(0, 2), -w(0, 1)));

  for (int i = 0; i < 6; ++i)
    if (!std::isfinite(q[i])) return false;
  return true;
}

bool LeftGoalToJoints(float q[6], float goal[6], GoalConversionClamps* clamps) {
  return GoalToJoints(kLeftArmBase, false, 1, q, goal, clamps);
}

bool RightGoalToJoints(float q[6], float goal[6], GoalConversionClamps* clamps) {
  return GoalToJoints(kRightArmBase, true, 0, q, goal, clamps);
}

namespace {

constexpr double kWristBackMm = 110.0;

// From the shoulder to a wrist centre (mm, the arm's base frame) once joint 1 has turned the
// shoulder, 100 mm off its axis, to see it.
double ShoulderToWrist(const double w[3]) {
  return std::sqrt(std::max(0.0, w[0] * w[0] + w[1] * w[1] - kShoulderOffsetMm * kShoulderOffsetMm) + w[2] * w[2]);
}

// How far a shoulder-to-wrist distance lies outside the arm's triangle.
double TriangleShortfall(double s) {
  return std::max({0.0, s - (kUpperArmMm + kForearmMm), (kUpperArmMm - kForearmMm) - s});
}

}  // namespace

std::string GoalValuesProblem(const double goal[6]) {
  static const char* const kNames[6] = {"x", "y", "z", "roll", "pitch", "yaw"};
  for (int k = 0; k < 6; ++k) {
    if (!std::isfinite(goal[k])) return std::string(kNames[k]) + " is not a finite number";
    if (std::fabs(goal[k]) > kMostGoalValue)
      return std::string(kNames[k]) + " " + FormatNumber(goal[k]) + " is outside " + FormatNumber(-kMostGoalValue) +
             ".." + FormatNumber(kMostGoalValue) + (k < 3 ? " mm" : " degrees");
  }
  return "";
}

double ReachShortfallMm(bool leftArm, const double position[3], const double* approach) {
  const ArmBasePoint& base = leftArm ? kLeftArmBase : kRightArmBase;
  const double g[3] = {position[0] - base.x, position[1] - base.y, position[2] - base.z};
  if (approach != nullptr) {
    const double w[3] = {g[0] - kWristBackMm * approach[0], g[1] - kWristBackMm * approach[1],
                         g[2] - kWristBackMm * approach[2]};
    return TriangleShortfall(ShoulderToWrist(w));
  }
  // Any orientation: the wrist centre anywhere on the sphere of 110 mm about the hand point. The
  // shoulder-to-wrist distance grows with the wrist's distance from the base point, so the sphere's
  // nearest and farthest points bound it.
  const double d = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
  const double nearest[3] = {0, 0, std::max(0.0, d - kWristBackMm)}, farthest[3] = {0, 0, d + kWristBackMm};
  const double sNear = std::max(0.0, nearest[2] * nearest[2] - kShoulderOffsetMm * kShoulderOffsetMm);
  const double sFar = std::max(0.0, farthest[2] * farthest[2] - kShoulderOffsetMm * kShoulderOffsetMm);
  const double lo = std::sqrt(sNear), hi = std::sqrt(sFar);
  if (lo > kUpperArmMm + kForearmMm) return lo - (kUpperArmMm + kForearmMm);
  if (hi < kUpperArmMm - kForearmMm) return (kUpperArmMm - kForearmMm) - hi;
  return 0.0;
}

bool CheckedGoalToJoints(bool leftArm, const float goal[6], float q[6], GoalCheck& check) {
  float converted[6];
  for (int i = 0; i < 6; ++i) converted[i] = goal[i];
  GoalConversionClamps clamps;
  check = GoalCheck();
  if (!(leftArm ? LeftGoalToJoints(q, converted, &clamps) : RightGoalToJoints(q, converted, &clamps))) {
    // The usual reason: the wrist centre beyond the arm's triangle.
    const double shortfall = TriangleShortfall(clamps.shoulderToWristMm);
    if (shortfall > 0.0) {
      const CClassicNumberScope classic;
      char text[200];
      std::snprintf(text, sizeof text, "the goal lies %.1f mm outside the arm's reach (%s the shoulder)", shortfall,
                    clamps.shoulderToWristMm > kUpperArmMm ? "too far from" : "too near");
      check.missMm = shortfall;
      check.why = text;
    }
    return false;
  }
  float hand[6];
  HandPoseInRobotFrame(leftArm, q, hand);
  double sum = 0.0;
  for (int i = 0; i < 3; ++i) sum += (static_cast<double>(hand[i]) - goal[i]) * (static_cast<double>(hand[i]) - goal[i]);
  check.missMm = std::sqrt(sum);
  if (!check.Misses()) return true;
  const double degrees = 180.0 / std::acos(-1.0);
  const CClassicNumberScope classic;  // the C locale's numbers, whatever a caller set
  char text[256];
  if (clamps.shoulderClamped && clamps.wristCentreAxisMm < kShoulderOffsetMm)
    std::snprintf(text, sizeof text, "the goal lies %.1f mm outside the arm's reach (too near joint 1's axis)",
                  kShoulderOffsetMm - clamps.wristCentreAxisMm);
  else if (clamps.shoulderClamped)
    std::snprintf(text, sizeof text,
                  "the goal lies at the edge of the arm's reach (%.1f mm from joint 1's axis), where the inverse "
                  "kinematics clamps the shoulder angle",
                  clamps.wristCentreAxisMm);
  else if (clamps.wristClamped)
    std::snprintf(text, sizeof text,
                  "the wrist would have to bend %.1f\u00b0, outside its range %.1f..%.1f\u00b0, where the inverse "
                  "kinematics clamps it",
                  clamps.wristBendRad * degrees, kWristBendLeastRad * degrees, kWristBendMostRad * degrees);
  else
    std::snprintf(text, sizeof text, "the inverse kinematics' answer does not reach it");
  check.why = text;
  return true;
}

std::string IkBranchText(int branch) {
  return "shoulder " + std::to_string((branch >> 2) & 1) + ", elbow " + std::to_string((branch >> 1) & 1) +
         ", wrist " + std::to_string(branch & 1);
}

cv::Matx33d HandRotation(double roll, double pitch, double yaw) {
  cv::Matx33d r;
  RollPitchYawToMatrix(roll, pitch, yaw, r);
  return r;
}

cv::Matx33d IkGoalRotation(double roll, double pitch, double yaw) {
  return HandRotation(roll - std::acos(-1.0), pitch, yaw);
}

namespace {

cv::Vec3d Column(const cv::Matx44d& m, int c) { return {m(0, c), m(1, c), m(2, c)}; }

// The rotation that takes `from` to `to`, as a turn vector (axis times angle, rad): the angle from
// both its sine and cosine, so that a half turn is pi, never 0.
cv::Vec3d TurnBetween(const cv::Matx33d& to, const cv::Matx33d& from) {
  const cv::Matx33d e = to * from.t();
  const cv::Vec3d v = 0.5 * cv::Vec3d(e(2, 1) - e(1, 2), e(0, 2) - e(2, 0), e(1, 0) - e(0, 1));
  const double sine = cv::norm(v), cosine = 0.5 * (e(0, 0) + e(1, 1) + e(2, 2) - 1.0);
  const double angle = std::atan2(sine, cosine);
  if (sine > 1e-9) return v * (angle / sine);
  if (cosine > 0) return v;
  // A half turn: the axis from the largest diagonal element of (e + I) / 2.
  int k = 0;
  for (int i = 1; i < 3; ++i)
    if (e(i, i) > e(k, k)) k = i;
  cv::Vec3d axis;
  axis[k] = std::sqrt(std::max(0.0, 0.5 * (e(k, k) + 1.0)));
  for (int i = 0; i < 3; ++i)
    if (i != k) axis[i] = 0.5 * (e(i, k) + e(k, i)) / (2.0 * axis[k]);
  return axis * (angle / cv::norm(axis));
}

cv::Matx33d RotationOf(const cv::Matx44d& m) {
  return {m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), m(2, 0), m(2, 1), m(2, 2)};
}

// Newton steps on the hand pose with the chain's exact Jacobian: each joint turns the hand
// about its axis. True when the hand ends within the tolerances.
bool RefineToPose(bool leftArm, double q[6], const cv::Vec3d& position, const cv::Matx33d& rotation) {
  ChainJointFrame joints[6];
  cv::Matx44d handOffset;
  ArmChainJoints(joints, handOffset);
  for (int iteration = 0; iteration < 8; ++iteration) {
    cv::Matx44d poses[kArmFrames];
    ArmLinkPoses(leftArm, q, poses);
    const cv::Vec3d hand = Column(poses[7], 3);
    const cv::Vec3d dp = position - hand;
    const cv::Vec3d dr = TurnBetween(rotation, RotationOf(poses[7]));
    if (cv::norm(dp) < 1e-7 && cv::norm(dr) < 1e-10) break;
    cv::Matx66d jacobian;
    for (int k = 0; k < 6; ++k) {
      const cv::Vec3d axis = RotationOf(poses[k + 1]) * joints[k].axis;
      const cv::Vec3d linear = axis.cross(hand - Column(poses[k + 1], 3));
      for (int r = 0; r < 3; ++r) {
        jacobian(r, k) = linear[r];
        jacobian(r + 3, k) = axis[r];
      }
    }
    const cv::Vec6d error(dp[0], dp[1], dp[2], dr[0], dr[1], dr[2]);
    cv::Vec6d step;
    if (!cv::solve(jacobian, error, step, cv::DECOMP_SVD)) return false;
    for (int k = 0; k < 6; ++k) q[k] += step[k];
  }
  cv::Matx44d poses[kArmFrames];
  ArmLinkPoses(leftArm, q, poses);
  for (int k = 0; k < 6; ++k)
    if (!std::isfinite(q[k])) return false;
  return cv::norm(position - Column(poses[7], 3)) <= 1e-4 &&
         cv::norm(TurnBetween(rotation, RotationOf(poses[7]))) <= 1e-6;
}

}  // namespace

int HandPoseSolutions(bool leftArm, const double position[3], const cv::Matx33d& rotation,
                      IkSolution out[kIkBranches]) {
  const double pi = std::acos(-1.0);
  const ArmBasePoint& base = leftArm ? kLeftArmBase : kRightArmBase;
  double roll = 0, pitch = 0, yaw = 0;
  MatrixToRollPitchYaw(rotation, roll, pitch, yaw);
  const float goal[6] = {static_cast<float>(position[0] - base.x), static_cast<float>(position[1] - base.y),
                         static_cast<float>(position[2] - base.z), static_cast<float>(roll),
                         static_cast<float>(pitch), static_cast<float>(yaw)};
  const cv::Vec3d target(position[0], position[1], position[2]);
  int count = 0;
  for (int branch = 0; branch < kIkBranches; ++branch) {
    const bool shoulder = (branch & 4) != 0, elbow = (branch & 2) != 0, wrist = (branch & 1) != 0;
    float qf[6];
    if (!InverseKinematics(shoulder, goal, elbow ? 1 : 0, qf)) continue;
    double q[6];
    for (int k = 0; k < 6; ++k) q[k] = qf[k];
    if (wrist) {
      q[3] += pi;
      q[4] = -q[4];
      q[5] += pi;
    }
    if (!RefineToPose(leftArm, q, target, rotation)) continue;
    for (int k = 0; k < 6; ++k) q[k] = std::remainder(q[k], 2 * pi);
    bool seen = false;
    for (int i = 0; i < count && !seen; ++i) {
      double d = 0;
      for (int k = 0; k < 6; ++k) d = std::max(d, std::fabs(std::remainder(out[i].q[k] - q[k], 2 * pi)));
      seen = d < 1e-6;
    }
    if (seen) continue;
    for (int k = 0; k < 6; ++k) out[count].q[k] = q[k];
    out[count].branch = branch;
    ++count;
  }
  return count;
}
