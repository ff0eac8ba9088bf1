#include "Servo.h"

#include "KelvaraSim.h"

#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDeadBand = kPi / 180;  // 1 degree either side
constexpr double kInitSpeed = 3.0;       // rad/s, towards the initial posture
constexpr double kTargetSpeed = 0.4;     // rad/s, towards the targets
constexpr double kMaxForce = 5000;
// Beyond this the turn-by-turn fold would take too long or never end
// (a - 2*pi == a for huge a); below it the fold takes at most ~160 turns.
constexpr double kFoldByTurnsLimit = 1000;

// Bang-bang law: full speed against the error outside the band, else rest.
double BangBang(double error, double speed) {
  if (error > kDeadBand) return -speed;
  if (error < -kDeadBand) return speed;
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
  const bool wasReady = m_Ready;
  const bool manual = m_Manual;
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
      vL = BangBang(initErrL, kInitSpeed);
      vR = BangBang(initErrR, kInitSpeed);
      m_JointVelL[i] = vL;
      m_JointVelR[i] = vR;
      if (vL != 0 || vR != 0) initReached = false;
    } else if (!manual) {
      vL = BangBang(targetErrL, kTargetSpeed);
      vR = BangBang(targetErrR, kTargetSpeed);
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
  if (targetReached && m_Ready) m_Reached = true;
}
