#include "Servo.h"

#include "KelvaraSim.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDeadBand = kPi / 180;  // 1 degree either side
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

}  // namespace

double WrapAngle(double a) {
  if (std::fabs(a) > kFoldByTurnsLimit) a = std::fmod(a, kTwoPi);
  while (a > kPi) a -= kTwoPi;
  while (a < -kPi) a += kTwoPi;
  return a;
}

void CKelvaraSim::ServoJoints() {
  // The set of targets judged in this call: read before the targets.
  const std::uint32_t targetSeq = m_TargetSeq.load(std::memory_order_acquire);
  const bool wasReady = m_Ready;
  const bool manual = m_Manual;
  const double step = m_StepSize;
  bool initReached = true;
  bool targetReached = true;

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
      vL = BangBang(targetErrL, kTargetSpeed, step);
      vR = BangBang(targetErrR, kTargetSpeed, step);
      m_JointVelL[i] = vL;
      m_JointVelR[i] = vR;
      if (vL != 0 || vR != 0) targetReached = false;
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
