#include "Servo.h"

#include "KelvaraSim.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDeadBand = kServoDeadBand;
constexpr double kInitSpeed = kServoInitSpeed;  // rad/s, towards the initial posture
constexpr double kTargetSpeed = 0.4;     // rad/s, towards the targets
constexpr double kMaxForce = kServoMaxForce;
// Beyond this the turn-by-turn fold would take too long or never end
// (a - 2*pi == a for huge a); below it the fold takes at most ~160 turns.
constexpr double kFoldByTurnsLimit = 1000;

// Bang-bang law: full speed against the error outside the band, else rest.
// A step long enough for the full speed to carry a joint over the whole band
// would make it oscillate around its goal for ever: then the speed is cut to
// the one that lands on the goal within the step.
double BangBang(double error, double speed, double step) {
  if (error > kDeadBand || error < -kDeadBand) {
    const bool overshoots = std::isfinite(step) && speed * step > 2 * kDeadBand;
    const double v = overshoots ? std::min(speed, std::fabs(error) / step) : speed;
    return error > 0 ? -v : v;
  }
  return 0;
}

// A followed arm: each step, the trajectory's speed plus a correction that takes back half of
// the position error within the next step, no faster than the motors turn a joint anywhere.
struct Follower {
  const FollowedTrajectory* trajectory = nullptr;
  double angle[6] = {}, speed[6] = {};
  bool ended = false;

  // The start time is read after the trajectory it belongs to (published after it).
  void Load(const std::atomic<const FollowedTrajectory*>& slot, const Shared<double>& start) {
    trajectory = slot.load(std::memory_order_acquire);
    if (trajectory == nullptr) return;
    const double t = CKelvaraSim::m_SimTime - start;
    trajectory->At(t, angle, speed);
    ended = t >= trajectory->Duration();
  }

  // The hinge velocity for joint i at hinge angle h; `arrived` is cleared while it is off.
  double Velocity(int i, double h, double step, bool& arrived) const {
    const double s = JointSign[i];
    const double error = WrapAngle(s * angle[i] - h);
    if (!ended || std::fabs(error) > kFollowArrival) arrived = false;
    const double gain = std::isfinite(step) && step > 0 ? 0.5 / step : 0.0;
    const double most = std::min(kServoInitSpeed, trajectory->speedLimit);
    return std::clamp(s * speed[i] + gain * error, -most, most);
  }
};

}  // namespace

void FollowedTrajectory::At(double t, double angles[6], double speeds[6]) const {
  if (sample) sample(std::max(t, 0.0), angles, speeds);
}

double FollowedTrajectory::LongestServoInterval() const {
  return acceleration > 0 ? std::sqrt(0.25 * kFollowArrival / acceleration) : HUGE_VAL;
}

int CKelvaraSim::FollowSubSteps(double step) {
  if (!m_Ready || m_Manual || !StepIsUsable(step)) return 1;
  double longest = HUGE_VAL;
  for (const std::atomic<const FollowedTrajectory*>* slot : {&m_FollowL, &m_FollowR})
    if (const FollowedTrajectory* t = slot->load(std::memory_order_acquire))
      longest = std::min(longest, t->LongestServoInterval());
  if (!(step > longest)) return 1;
  // A bound on the work of one step: parts of a microsecond at the very least.
  return static_cast<int>(std::min(std::ceil(step / std::max(longest, kShortestStep)), 1e6));
}

double WrapAngle(double a) {
  if (std::fabs(a) > kFoldByTurnsLimit) a = std::fmod(a, kTwoPi);
  while (a > kPi) a -= kTwoPi;
  while (a < -kPi) a += kTwoPi;
  return a;
}

void CKelvaraSim::ServoJoints() { ServoJoints(m_StepSize); }

void CKelvaraSim::ServoJoints(double interval) {
  // The set of targets judged in this call: read before the targets.
  const std::uint32_t targetSeq = m_TargetSeq.load(std::memory_order_acquire);
  const bool wasReady = m_Ready;
  const bool manual = m_Manual;
  const double step = interval;
  bool initReached = true;
  bool targetReached = true;
  // Trajectories are followed in automatic mode only.
  Follower followL, followR;
  if (wasReady && !manual) {
    followL.Load(m_FollowL, m_FollowStartL);
    followR.Load(m_FollowR, m_FollowStartR);
  }

  for (int i = 0; i < kArmJoints; ++i) {
    const double s = JointSign[i];

    const double hL = dJointGetHingeAngle(m_JointL[i]);
    m_JointAngleL[i] = s * hL;
    const double initErrL = WrapAngle(hL - WrapAngle(m_InitAngleL[i]));
    const double targetErrL = WrapAngle(hL - s * WrapAngle(m_TargetAngleL[i]));

    const double hR = dJointGetHingeAngle(m_JointR[i]);
    m_JointAngleR[i] = s * hR;
    const double initErrR = WrapAngle(hR - WrapAngle(m_InitAngleR[i]));
    const double targetErrR = WrapAngle(hR - s * WrapAngle(m_TargetAngleR[i]));

    double vL, vR;
    if (!wasReady) {
      vL = BangBang(initErrL, kInitSpeed, step);
      vR = BangBang(initErrR, kInitSpeed, step);
      m_JointVelL[i] = vL;
      m_JointVelR[i] = vR;
      if (vL != 0 || vR != 0) initReached = false;
    } else if (!manual) {
      if (followL.trajectory != nullptr && i < 6) {
        vL = followL.Velocity(i, hL, step, targetReached);
        m_TargetAngleL[i] = followL.angle[i];
      } else {
        vL = BangBang(targetErrL, kTargetSpeed, step);
        if (vL != 0) targetReached = false;
      }
      if (followR.trajectory != nullptr && i < 6) {
        vR = followR.Velocity(i, hR, step, targetReached);
        m_TargetAngleR[i] = followR.angle[i];
      } else {
        vR = BangBang(targetErrR, kTargetSpeed, step);
        if (vR != 0) targetReached = false;
      }
      m_JointVelL[i] = vL;
      m_JointVelR[i] = vR;
    } else {  // the jog buttons' velocities, as they stand
      vL = m_JointVelL[i];
      vR = m_JointVelR[i];
    }

    dJointSetHingeParam(m_JointL[i], dParamVel, vL);
    dJointSetHingeParam(m_JointL[i], dParamFMax, kMaxForce);
    dJointSetHingeParam(m_JointR[i], dParamVel, vR);
    dJointSetHingeParam(m_JointR[i], dParamFMax, kMaxForce);
  }

  if (initReached) {
    if (!wasReady) MakeObstacles();
    m_Ready = true;
  }
  if (targetReached && m_Ready) {
    // The call that completes the initial posture drove no joint to the
    // targets: it reports arrival, but at no set of targets a mover waits for.
    if (wasReady) m_ReachedSeq = targetSeq;
    m_Reached = true;
  }
}
