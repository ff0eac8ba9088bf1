// How far the engine's link capsules and the planner's arm cylinders differ,
// over random configurations of both arms: the figures the README gives.
#include "ArmCollisionModel.h"
#include "KelvaraSim.h"
#include "RobotModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>

namespace {

using Vec = std::array<double, 3>;

double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec Add(const Vec& a, const Vec& b, double s = 1) { return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]}; }

// Two unit vectors across the unit axis u.
void Across(const Vec& u, Vec& e1, Vec& e2) {
  const Vec h = std::fabs(u[0]) > 0.9 ? Vec{0, 1, 0} : Vec{1, 0, 0};
  e1 = Add(h, u, -Dot(h, u));
  const double n = std::sqrt(Dot(e1, e1));
  for (double& c : e1) c /= n;
  e2 = {u[1] * e1[2] - u[2] * e1[1], u[2] * e1[0] - u[0] * e1[2], u[0] * e1[1] - u[1] * e1[0]};
}

// mm from p to the solid cylinder (0 inside).
double ToCylinder(const Vec& p, const CArmCollisionModel::CylinderGeometry& c) {
  const Vec d = Add(p, {c.start[0], c.start[1], c.start[2]}, -1), u = {c.unit[0], c.unit[1], c.unit[2]};
  const double t = Dot(d, u);
  const Vec off = Add(d, u, -t);
  const double radial = std::max(0.0, std::sqrt(Dot(off, off)) - c.radius);
  const double along = t < 0 ? -t : std::max(0.0, t - c.length);
  return std::hypot(radial, along);
}

struct Capsule {
  Vec a, b;  // axis ends, mm
  double radius;
};

// mm from p to the solid capsule (0 inside).
double ToCapsule(const Vec& p, const Capsule& c) {
  const Vec ab = Add(c.b, c.a, -1), ap = Add(p, c.a, -1);
  const double t = std::clamp(Dot(ap, ab) / Dot(ab, ab), 0.0, 1.0);
  const Vec off = Add(ap, ab, -t);
  return std::max(0.0, std::sqrt(Dot(off, off)) - c.radius);
}

constexpr int kAlong = 12, kAround = 16;

// Points on the surface of a capsule: its side and its two caps.
template <typename F>
void CapsuleSurface(const Capsule& c, F visit) {
  Vec u = Add(c.b, c.a, -1);
  const double length = std::sqrt(Dot(u, u));
  for (double& x : u) x /= length;
  Vec e1, e2;
  Across(u, e1, e2);
  for (int i = 0; i <= kAlong; ++i)
    for (int k = 0; k < kAround; ++k) {
      const double phi = 2 * std::numbers::pi * k / kAround, tilt = std::numbers::pi / 2 * i / kAlong;
      const Vec ring = Add(Add({0, 0, 0}, e1, std::cos(phi)), e2, std::sin(phi));
      visit(Add(Add(c.a, u, length * i / kAlong), ring, c.radius));
      visit(Add(Add(c.a, u, -c.radius * std::sin(tilt)), ring, c.radius * std::cos(tilt)));
      visit(Add(Add(c.b, u, c.radius * std::sin(tilt)), ring, c.radius * std::cos(tilt)));
    }
}

// Points on the surface of a planner's cylinder: its side and its two ends.
template <typename F>
void CylinderSurface(const CArmCollisionModel::CylinderGeometry& c, F visit) {
  const Vec u = {c.unit[0], c.unit[1], c.unit[2]}, s = {c.start[0], c.start[1], c.start[2]};
  Vec e1, e2;
  Across(u, e1, e2);
  for (int i = 0; i <= kAlong; ++i)
    for (int k = 0; k < kAround; ++k) {
      const double phi = 2 * std::numbers::pi * k / kAround;
      const Vec ring = Add(Add({0, 0, 0}, e1, std::cos(phi)), e2, std::sin(phi));
      visit(Add(Add(s, u, c.length * i / kAlong), ring, c.radius));
      visit(Add(s, ring, c.radius * i / kAlong));
      visit(Add(Add(s, u, c.length), ring, c.radius * i / kAlong));
    }
}

TEST(ModelDifference, EngineCapsulesAgainstPlannerCylinders) {
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> turn(-std::numbers::pi, std::numbers::pi);
  double outside[kArmJoints] = {};  // per engine link, mm beyond every cylinder
  double beyond = 0;                // mm of a cylinder's surface from every capsule
  for (int n = 0; n < 300; ++n) {
    double q[6], hinge[6];
    for (int j = 0; j < 6; ++j) {
      q[j] = turn(rng);
      hinge[j] = JointSign[j] * q[j];  // the servo's arm convention
    }
    for (bool left : {true, false}) {
      double centre[8][3], rotation[8][9];
      ArmLinkPosesAt(left, hinge, centre, rotation);
      Capsule capsules[kArmJoints];
      for (int k = 0; k < kArmJoints; ++k) {
        const double half = ArmLinkShape(k).length / 2;
        for (int a = 0; a < 3; ++a) {
          capsules[k].a[a] = 1000 * (centre[k][a] - half * rotation[k][3 * a + 2]);
          capsules[k].b[a] = 1000 * (centre[k][a] + half * rotation[k][3 * a + 2]);
        }
        capsules[k].radius = 1000 * ArmLinkShape(k).radius;
      }
      CArmCollisionModel model;
      model.SetJointAngles(q);
      CArmCollisionModel::CylinderGeometry cylinders[4];
      for (int c = 0; c < 4; ++c) cylinders[c] = model.CylinderAt(c, left);
      for (int k = 1; k < kArmJoints; ++k)
        CapsuleSurface(capsules[k], [&](const Vec& p) {
          double d = HUGE_VAL;
          for (const auto& c : cylinders) d = std::min(d, ToCylinder(p, c));
          outside[k] = std::max(outside[k], d);
        });
      for (const auto& c : cylinders)
        CylinderSurface(c, [&](const Vec& p) {
          double d = HUGE_VAL;
          for (const Capsule& cap : capsules) d = std::min(d, ToCapsule(p, cap));
          beyond = std::max(beyond, d);
        });
    }
  }
  std::printf("engine links outside the planner's cylinders, mm:");
  for (int k = 1; k < kArmJoints; ++k) std::printf(" %.1f", outside[k]);
  std::printf("\ncylinders beyond the engine's capsules: %.1f mm\n", beyond);

  // Link 2, the upper arm, is not in the planner's model at all; links 3 to 6
  // reach out of the cylinders at the elbow and between the cylinders; the
  // fingers stay inside the hand's.
  const double low[kArmJoints] = {0, 430, 55, 52, 52, 22, 27, 27};
  const double high[kArmJoints] = {0, 490, 68, 64, 64, 28, 34, 34};
  for (int k = 1; k < kArmJoints; ++k) {
    EXPECT_GE(outside[k], low[k]) << "engine link index " << k;
    EXPECT_LE(outside[k], high[k]) << "engine link index " << k;
  }
  EXPECT_GT(beyond, 115);
  EXPECT_LT(beyond, 140);
}

}  // namespace
