#include "PassCheck.h"

#include "ArmCollisionModel.h"
#include "ArmValidity.h"
#include "RobotShapes.h"
#include "RobotValidity.h"
#include "NumberText.h"
#include "Servo.h"
#include "SingleConfRRT.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Samples of a motion looked at to name its first offending one.
constexpr std::size_t kMaxLooks = 1000;

// One arm as the checker follows it: its collision model, set to the
// configuration last looked at, and a box around that configuration's four
// cylinders.
struct ArmProbe {
  CArmCollisionModel model;
  bool leftArm = true;
  double boxMin[3] = {}, boxMax[3] = {};

  void Set(const double q[6]) {
    model.SetJointAngles(q);
    for (int i = 0; i < 3; ++i) {
      boxMin[i] = HUGE_VAL;
      boxMax[i] = -HUGE_VAL;
    }
    for (int k = 0; k < 4; ++k) {
      const CArmCollisionModel::CylinderGeometry cyl = model.CylinderAt(k, leftArm);
      // A millimetre more than the radius: far beyond any rounding of the model's own test.
      const double reach = cyl.radius + 1.0;
      for (int i = 0; i < 3; ++i) {
        const double end = cyl.start[i] + cyl.unit[i] * cyl.length;
        boxMin[i] = std::min(boxMin[i], std::min(cyl.start[i], end) - reach);
        boxMax[i] = std::max(boxMax[i], std::max(cyl.start[i], end) + reach);
      }
    }
  }

  // The first point of the set inside the arm, with the segment that holds it.
  bool FirstHit(const CObstaclePoints& points, PassCheckFinding& finding) {
    ValidityProblem problem;
    if (!FirstObstaclePoint(model, leftArm, points, 0.0, problem)) return false;
    finding.kind = PassCheckKind::kObstacle;
    finding.arm = leftArm ? PassCheckArm::kLeft : PassCheckArm::kRight;
    finding.pointIndex = problem.pointIndex;
    finding.segment = problem.segment;
    std::copy(problem.point, problem.point + 3, finding.point);
    return true;
  }
};

// Distance between the two arms' boxes: no capsule of one is nearer the other.
double BoxGap(const ArmProbe& a, const ArmProbe& b) {
  double sum = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double gap = std::max({0.0, a.boxMin[i] - b.boxMax[i], b.boxMin[i] - a.boxMax[i]});
    sum += gap * gap;
  }
  return std::sqrt(sum);
}

class CPassChecker {
 public:
  CPassChecker(const PassCheckOptions& options,
               const std::function<void(const PassCheckFinding&)>& onFinding)
      : m_options(options), m_onFinding(onFinding) {
    m_around.obstacles = options.obstacles;
    m_around.armClearanceMm = options.clearanceMm;
    if (options.shapes == ArmShapes::kRobot) {
      m_around.shapes = ArmShapes::kRobot;
      m_around.obstacleClearanceMm = options.clearanceMm;
      BodyMarginsForJointBand(kServoDeadBand, m_around.bodyMarginMm);
      m_around.jointBandRad = kServoDeadBand;
    }
    m_right.leftArm = false;
    const double zero[6] = {};
    m_left.Set(zero);
    m_right.Set(zero);
  }

  void Line(std::size_t number, const float* values, int given) {
    double q[12];
    for (int j = 0; j < 12; ++j) q[j] = values[j];
    if (given < 12) {
      PassCheckFinding f = At(number, PassCheckKind::kMalformed);
      f.value = given + 1;
      Report(f);
    }
    CheckLimits(number, q);
    if (m_around.shapes == ArmShapes::kRobot) {
      if (number > 1) CheckRobotMotion(number, q);
      CheckRobotWaypoint(number, q);
    } else {
      if (number > 1) CheckMotion(number, q);
      CheckWaypoint(number, q);
    }
    std::copy(q, q + 12, m_previous);
  }

  void Report(const PassCheckFinding& finding) {
    ++m_problems;
    m_onFinding(finding);
  }

  std::size_t Problems() const { return m_problems; }

 private:
  static PassCheckFinding At(std::size_t line, PassCheckKind kind) {
    PassCheckFinding f;
    f.line = line;
    f.kind = kind;
    return f;
  }

  void CheckLimits(std::size_t number, const double q[12]) {
    for (int j = 0; j < 6; ++j) {
      const double degrees = q[j] * 180.0 / m_pi;
      double wrapped = degrees;
      if (CSingleConfRRT::WrapIntoLimits(wrapped, CSingleConfRRT::kThetaMin[j],
                                         CSingleConfRRT::kThetaMax[j]))
        continue;
      PassCheckFinding f = At(number, PassCheckKind::kJointLimit);
      f.arm = PassCheckArm::kLeft;
      f.joint = j + 1;
      f.angleDeg = degrees;
      f.minDeg = CSingleConfRRT::kThetaMin[j];
      f.maxDeg = CSingleConfRRT::kThetaMax[j];
      Report(f);
    }
  }

  // The models follow the motion from m_previous (which they hold on entry)
  // to q; each of the three tests stops at its first offending sample.
  void CheckMotion(std::size_t number, const double q[12]) {
    double delta[12];
    double duration = 0.0;  // the longest joint's turn, radians: it sets the motion's time
    bool moves[2] = {false, false};
    for (int j = 0; j < 12; ++j) {
      // The servo's error is wrapped, so each joint takes the shorter way.
      delta[j] = -WrapAngle(m_previous[j] - WrapAngle(q[j]));
      duration = std::max(duration, std::fabs(delta[j]));
      if (delta[j] != 0.0) moves[j / 6] = true;
    }
    if (duration == 0.0) return;
    CheckHalfTurns(number, delta);
    // The sound check says, for each arm against the obstacles and for the arms against each
    // other, whether anything can go wrong anywhere on the way; only what it cannot clear is
    // sampled to find the first offending moment.
    const ArmsMotion motion = ArmsMotion::CommonRate(m_previous, delta);
    ValidityProblem problems[3];
    bool clear[3] = {false, false, false};
    for (int part = 0; part < 3 && m_options.sound; ++part) {
      ArmsMotion m = motion;
      m.obstacles[0] = part == 0;
      m.obstacles[1] = part == 1;
      m.arms = part == 2;
      clear[part] = (part < 2 && !moves[part]) || ArmsMotionClear(m, m_around, &problems[part]);
    }
    if (clear[0] && clear[1] && clear[2]) return;
    // Too fine (or not a number) would mean endless sampling: held at the finest allowed.
    const double resolutionDeg = m_options.resolutionDeg >= kPassCheckMinResolutionDeg
                                     ? m_options.resolutionDeg
                                     : kPassCheckMinResolutionDeg;
    const double resolution = resolutionDeg * m_pi / 180.0;
    const std::size_t samples = static_cast<std::size_t>(std::ceil(duration / resolution));
    // Up to the earliest moment the sound check could not clear, nothing offends: the samples
    // start there and take at most kMaxLooks looks; what they leave is reported at the moment the
    // sound check found it.
    std::size_t first = 1, end = samples;
    if (m_options.sound) {
      double from = 1.0;
      for (int part = 0; part < 3; ++part)
        if (!clear[part]) from = std::min(from, problems[part].clearTo);
      first = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(from * static_cast<double>(samples))));
      end = std::min(samples, first + kMaxLooks);
    }
    bool leftDone = clear[0], rightDone = clear[1], armsDone = clear[2];
    bool found[3] = {false, false, false};
    double angles[12];
    for (std::size_t k = first; k < end; ++k) {
      const double t = duration * static_cast<double>(k) / static_cast<double>(samples);
      for (int j = 0; j < 12; ++j)
        angles[j] = m_previous[j] + std::copysign(std::min(t, std::fabs(delta[j])), delta[j]);
      if (moves[0]) m_left.Set(angles);
      if (moves[1]) m_right.Set(angles + 6);
      const double along = static_cast<double>(k) / static_cast<double>(samples);
      // An arm that stands still stays where it was at the last waypoint: one look is enough.
      if (!leftDone) leftDone = (found[0] = ObstacleHit(m_left, number, number - 1, along)) || !moves[0];
      if (!rightDone) rightDone = (found[1] = ObstacleHit(m_right, number, number - 1, along)) || !moves[1];
      if (!armsDone) armsDone = found[2] = ArmsClose(number, number - 1, along);
      if (leftDone && rightDone && armsDone) break;
    }
    // What falls between the samples, at the moment the sound check found it. A motion that
    // starts at an offending waypoint is that waypoint's finding; one that cannot be proved clear
    // from its very start is a finding of its own.
    for (int part = 0; part < 3 && m_options.sound; ++part) {
      if (clear[part] || found[part]) continue;
      if (!(problems[part].along > 0.0) && problems[part].kind != ValidityProblem::Kind::kUnproved) continue;
      ReportBetweenSamples(number, motion, part, problems[part]);
    }
  }

  // The servo's motion into line N with the robot's shapes: the sound check of each arm (against
  // the obstacles and the robot's fixed parts) and of the arms, each finding where it is first
  // found.
  void CheckRobotMotion(std::size_t number, const double q[12]) {
    double delta[12];
    bool moves[2] = {false, false};
    bool any = false;
    for (int j = 0; j < 12; ++j) {
      delta[j] = -WrapAngle(m_previous[j] - WrapAngle(q[j]));
      if (delta[j] != 0.0) moves[j / 6] = any = true;
    }
    if (!any) return;
    CheckHalfTurns(number, delta);
    const ArmsMotion motion = ArmsMotion::CommonRate(m_previous, delta);
    for (int part = 0; part < 3; ++part) {
      if (part < 2 && !moves[part]) continue;
      ArmsMotion m = motion;
      m.obstacles[0] = m.body[0] = part == 0;
      m.obstacles[1] = m.body[1] = part == 1;
      m.arms = part == 2;
      ValidityProblem problem;
      if (ArmsMotionClear(m, m_around, &problem)) continue;
      // A motion that starts at an offending waypoint is that waypoint's finding.
      if (!(problem.along > 0.0) && problem.kind != ValidityProblem::Kind::kUnproved) continue;
      double angles[12];
      motion.At(problem.along, angles);
      ReportRobot(number, number - 1, problem.along, part, problem, angles);
    }
  }

  void CheckRobotWaypoint(std::size_t number, const double q[12]) {
    ValidityProblem problem;
    if (!ArmConfigurationValid(true, q, nullptr, m_around, &problem)) ReportRobot(number, 0, 1.0, 0, problem, q);
    if (!ArmConfigurationValid(false, q + 6, nullptr, m_around, &problem)) ReportRobot(number, 0, 1.0, 1, problem, q);
    if (!RobotArmsValid(q, q + 6, m_around, &problem)) ReportRobot(number, 0, 1.0, 2, problem, q);
  }

  // A finding of the robot's shapes in the arms' configuration `angles`; `part` 0 and 1 are the
  // left and the right arm, 2 the arms together.
  void ReportRobot(std::size_t number, std::size_t fromLine, double along, int part, const ValidityProblem& p,
                   const double angles[12]) {
    PassCheckFinding f = At(number, PassCheckKind::kObstacle);
    f.fromLine = fromLine;
    f.along = along;
    f.arm = part == 1 ? PassCheckArm::kRight : PassCheckArm::kLeft;
    f.body = p.body;
    f.distanceMm = p.gapMm;
    f.needMm = p.needMm;
    switch (p.kind) {
      case ValidityProblem::Kind::kArms:
        f.kind = PassCheckKind::kArmsClose;
        f.otherBody = p.otherBody;
        break;
      case ValidityProblem::Kind::kBody:
        f.kind = PassCheckKind::kBody;
        f.part = p.part;
        break;
      case ValidityProblem::Kind::kObstacle:
        std::copy(p.point, p.point + 3, f.point);
        f.pointIndex = p.pointIndex;
        break;
      default: {
        // Not proved clear: of a part or the other arm's body the check closed in on, or of the
        // obstacles, where the arm's body nearest any point is named with that point.
        f.unproved = true;
        if (p.part >= 0) {
          f.kind = PassCheckKind::kBody;
          f.part = p.part;
          break;
        }
        if (part == 2) {
          f.kind = PassCheckKind::kArmsClose;
          f.otherBody = p.otherBody;
          break;
        }
        const CObstaclePoints& points = ObstaclePointsOf(m_around);
        Capsule bodies[kArmBodies];
        ArmBodyCapsules(part == 0, angles + 6 * part, bodies);
        double best = HUGE_VAL;
        for (std::size_t i = 0; i < points.Size(); ++i) {
          const double pt[3] = {points.m_x[i], points.m_y[i], points.m_z[i]};
          for (int k = kFirstMovingBody; k < kArmBodies; ++k) {
            const double d = CapsulePointGap(bodies[k], pt);
            if (!(d < best)) continue;
            best = d;
            std::copy(pt, pt + 3, f.point);
            f.pointIndex = i;
            f.body = k;
          }
        }
        f.distanceMm = best;
        if (f.body < 0) f.body = kFirstMovingBody;
      }
    }
    Report(f);
  }

  // From anywhere in the servo's band around line N-1's angles the shorter way must be the same.
  void CheckHalfTurns(std::size_t number, const double delta[12]) {
    for (int j = 0; j < 12; ++j) {
      if (!(std::fabs(delta[j]) > m_pi - kServoDeadBand)) continue;
      PassCheckFinding f = At(number, PassCheckKind::kHalfTurn);
      f.arm = j < 6 ? PassCheckArm::kLeft : PassCheckArm::kRight;
      f.joint = j % 6 + 1;
      f.angleDeg = delta[j] * 180.0 / m_pi;
      f.fromLine = number - 1;
      Report(f);
    }
  }

  void ReportBetweenSamples(std::size_t number, const ArmsMotion& motion, int part, const ValidityProblem& p) {
    double angles[12];
    motion.At(p.along, angles);
    m_left.Set(angles);
    m_right.Set(angles + 6);
    // The arms' part that cannot be proved (they slide along each other just beyond the
    // clearance) is the arms coming that close, not an obstacle of either arm.
    if (p.kind == ValidityProblem::Kind::kArms || part == 2) {
      PassCheckFinding f = At(number, PassCheckKind::kArmsClose);
      f.distanceMm = ArmsCapsuleGap(m_left.model, m_right.model);
      f.fromLine = number - 1;
      f.along = p.along;
      Report(f);
      return;
    }
    PassCheckFinding f = At(number, PassCheckKind::kObstacle);
    f.arm = part == 0 ? PassCheckArm::kLeft : PassCheckArm::kRight;
    if (p.kind == ValidityProblem::Kind::kObstacle) {
      std::copy(p.point, p.point + 3, f.point);
      f.pointIndex = p.pointIndex;
      f.segment = p.segment;
    } else {
      NearestPoint(part == 0 ? m_left : m_right, f);
      f.unproved = true;
    }
    f.fromLine = number - 1;
    f.along = p.along;
    Report(f);
  }

  // The point of the set nearest the arm (the first of equals in the set's order), for a motion
  // that cannot be proved clear of it.
  void NearestPoint(const ArmProbe& arm, PassCheckFinding& f) {
    const CObstaclePoints& points = m_options.obstacles != nullptr ? *m_options.obstacles : BuiltInObstaclePoints();
    double best = HUGE_VAL;
    for (std::size_t i = 0; i < points.Size(); ++i) {
      const double p[3] = {points.m_x[i], points.m_y[i], points.m_z[i]};
      for (int k = 0; k < 4; ++k) {
        const double d = CylinderPointDistance(arm.model.CylinderAt(k, arm.leftArm), p);
        if (d < best) {
          best = d;
          std::copy(p, p + 3, f.point);
          f.pointIndex = i;
          f.segment = arm.model.CylinderAt(k, arm.leftArm).segment;
        }
      }
    }
  }

  void CheckWaypoint(std::size_t number, const double q[12]) {
    m_left.Set(q);
    m_right.Set(q + 6);
    ObstacleHit(m_left, number, 0, 1.0);
    ObstacleHit(m_right, number, 0, 1.0);
    ArmsClose(number, 0, 1.0);
  }

  bool ObstacleHit(ArmProbe& arm, std::size_t number, std::size_t fromLine, double along) {
    PassCheckFinding f = At(number, PassCheckKind::kObstacle);
    if (!arm.FirstHit(m_options.obstacles != nullptr ? *m_options.obstacles : BuiltInObstaclePoints(), f)) return false;
    f.fromLine = fromLine;
    f.along = along;
    Report(f);
    return true;
  }

  bool ArmsClose(std::size_t number, std::size_t fromLine, double along) {
    // The boxes hold the capsules with room to spare: the capsules are at least as far apart as
    // boxes that do not touch, and boxes that far apart need no closer look.
    const double boxGap = BoxGap(m_left, m_right);
    if (boxGap > 0.0 && boxGap >= m_options.clearanceMm) return false;
    const double gap = ArmsCapsuleGap(m_left.model, m_right.model);
    if (!(gap < m_options.clearanceMm)) return false;
    PassCheckFinding f = At(number, PassCheckKind::kArmsClose);
    f.distanceMm = gap;
    f.fromLine = fromLine;
    f.along = along;
    Report(f);
    return true;
  }

  const PassCheckOptions& m_options;
  ArmSurroundings m_around;
  const std::function<void(const PassCheckFinding&)>& m_onFinding;
  const double m_pi = std::acos(-1.0);
  ArmProbe m_left, m_right;
  double m_previous[12] = {};
  std::size_t m_problems = 0;
};

// Degrees to seven digits, about what a single-precision angle holds; to nine where seven
// would round a value just outside the limits onto them.
std::string ShownAngle(double degrees, double min, double max) {
  const std::string text = FormatNumber(degrees, 7);
  double shown = ParseDoubleC(text.c_str(), nullptr);
  if (CSingleConfRRT::WrapIntoLimits(shown, min, max)) return FormatNumber(degrees, 9);
  return text;
}

}  // namespace

PassCheckSummary CheckPassStream(std::FILE* file, const PassCheckOptions& options,
                                 const std::function<void(const PassCheckFinding&)>& onFinding,
                                 std::size_t maxLines) {
  CPassChecker checker(options, onFinding);
  const std::size_t pieces =
      ForEachPassLine(file, maxLines, [&](std::size_t number, const char*, const float* values,
                                          int given) { checker.Line(number, values, given); });
  PassCheckSummary summary;
  summary.lines = std::min(pieces, maxLines);
  if (pieces > maxLines) {
    PassCheckFinding f;
    f.line = pieces;
    f.kind = PassCheckKind::kTooManyLines;
    checker.Report(f);
  }
  summary.problems = checker.Problems();
  return summary;
}

bool CheckPassFile(const std::string& path, const PassCheckOptions& options,
                   const std::function<void(const PassCheckFinding&)>& onFinding,
                   PassCheckSummary& summary, std::string* why) {
  std::FILE* file = OpenRegularFile(path, "r", why);
  if (file == nullptr) return false;
  summary = CheckPassStream(file, options, onFinding);
  std::fclose(file);
  return true;
}

bool CheckPassFile(const std::string& path, const PassCheckOptions& options,
                   std::vector<PassCheckFinding>& findings, PassCheckSummary& summary,
                   std::string* why) {
  return CheckPassFile(
      path, options, [&](const PassCheckFinding& f) { findings.push_back(f); }, summary, why);
}

std::string FormatPassCheckFinding(const PassCheckFinding& f) {
  const CClassicNumberScope classic;  // the C locale's numbers, whatever a caller set
  char where[96];
  if (f.fromLine == 0) {
    std::snprintf(where, sizeof where, "at the waypoint");
  } else {
    // A whole percent; never 0 or 100, which would name the waypoints themselves.
    const long percent = std::clamp(std::lround(f.along * 100.0), 1L, 99L);
    std::snprintf(where, sizeof where, "on the way from line %zu, %ld%% along", f.fromLine,
                  percent);
  }
  char text[320];
  if (f.body >= 0 || f.kind == PassCheckKind::kBody) {  // the robot's shapes
    const bool left = f.arm != PassCheckArm::kRight;
    const std::string body = ArmBodyName(f.kind == PassCheckKind::kArmsClose || left, f.body);
    std::string target;
    if (f.kind == PassCheckKind::kBody) {
      target = RobotFixedParts()[f.part].name;
    } else if (f.kind == PassCheckKind::kArmsClose) {
      target = ArmBodyName(false, f.otherBody);
    } else {
      char point[96];
      std::snprintf(point, sizeof point, "obstacle point %.9g %.9g %.9g", f.point[0], f.point[1], f.point[2]);
      target = point;
    }
    if (f.unproved) {
      std::snprintf(text, sizeof text, "line %zu: %s cannot be proved clear of %s (%s, %s mm away) %s", f.line,
                    body.c_str(), target.c_str(), f.kind == PassCheckKind::kObstacle ? "the nearest" : "there",
                    FormatFixed(std::max(0.0, f.distanceMm), 3).c_str(), where);
      return text;
    }
    // Tenths, or as many more digits as show the gap below what is needed.
    int digits = 1;
    while (digits < 6 && !(FormatFixed(std::fabs(f.distanceMm), digits) != FormatFixed(f.needMm, digits) ||
                           f.distanceMm < 0))
      ++digits;
    const std::string gap = FormatFixed(std::fabs(f.distanceMm), digits), need = FormatFixed(f.needMm, digits);
    if (f.distanceMm < 0)
      std::snprintf(text, sizeof text, "line %zu: %s overlaps %s by %s mm, with %s mm needed %s", f.line, body.c_str(),
                    target.c_str(), gap.c_str(), need.c_str(), where);
    else
      std::snprintf(text, sizeof text, "line %zu: %s is %s mm from %s, closer than the %s mm needed %s", f.line,
                    body.c_str(), gap.c_str(), target.c_str(), need.c_str(), where);
    return text;
  }
  if (f.kind == PassCheckKind::kArmsClose && f.unproved) {
    std::snprintf(text, sizeof text, "line %zu: the arms cannot be proved clear of each other %s", f.line, where);
    return text;
  }
  switch (f.kind) {
    case PassCheckKind::kMalformed:
      std::snprintf(text, sizeof text,
                    "line %zu: malformed from value %d, the previous line's values kept from there",
                    f.line, f.value);
      break;
    case PassCheckKind::kJointLimit:
      std::snprintf(text, sizeof text,
                    "line %zu: left joint %d at %s\u00b0 is outside the planner's limits %g..%g",
                    f.line, f.joint, ShownAngle(f.angleDeg, f.minDeg, f.maxDeg).c_str(), f.minDeg,
                    f.maxDeg);
      break;
    case PassCheckKind::kObstacle:
      std::snprintf(text, sizeof text,
                    f.unproved ? "line %zu: %s arm cannot be proved clear of obstacle point %.9g %.9g %.9g "
                                 "(nearest segment %d) %s"
                               : "line %zu: %s arm hits obstacle point %.9g %.9g %.9g with segment %d %s",
                    f.line, f.arm == PassCheckArm::kRight ? "right" : "left", f.point[0], f.point[1],
                    f.point[2], f.segment, where);
      break;
    case PassCheckKind::kArmsClose: {
      // Rounded up to a tenth, so that "within C mm" stays true; overlapping arms are within 0.
      const double shown = std::max(0.0, std::ceil(f.distanceMm * 10.0) / 10.0);
      std::snprintf(text, sizeof text, "line %zu: the arms come within %.9g mm of each other %s",
                    f.line, shown, where);
      break;
    }
    case PassCheckKind::kTooManyLines:
      std::snprintf(text, sizeof text,
                    "line %zu: the file goes on past %zu lines, so the playback refuses all of it",
                    f.line, f.line - 1);
      break;
    case PassCheckKind::kHalfTurn:
      std::snprintf(text, sizeof text,
                    "line %zu: %s joint %d turns %.7g\u00b0 from line %zu, within the servo's %g\u00b0 band of a "
                    "half turn: it may go either way round",
                    f.line, f.arm == PassCheckArm::kRight ? "right" : "left", f.joint, f.angleDeg, f.fromLine,
                    kServoDeadBand * 180.0 / 3.141592653589793);
      break;
    case PassCheckKind::kBody: break;  // the robot's shapes, above
  }
  return text;
}

std::string FormatPassCheckSummary(const PassCheckSummary& summary) {
  return "checked " + std::to_string(summary.lines) + " lines: " +
         std::to_string(summary.problems) + " problems";
}
