#include "RobotShapes.h"

#include "SegmentDistance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

double Norm(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

const std::vector<FixedPart>& RobotFixedParts() {
  static const std::vector<FixedPart> parts = [] {
    std::vector<FixedPart> p;
    FixedPart torso{};
    torso.kind = FixedPart::Kind::kBox;
    torso.lo = cv::Vec3d(-kTorsoDepthMm / 2, -kTorsoDepthMm, 0);
    torso.hi = cv::Vec3d(kTorsoDepthMm / 2, kTorsoDepthMm, kTorsoHeightMm);
    torso.column = -1;
    torso.name = "the torso";
    p.push_back(torso);
    for (int h = 0; h < 4; ++h) {
      const HeadPart& head = kHeadPart[h];
      FixedPart part{};
      part.column = -1;
      part.name = kHeadPartName[h];
      const cv::Vec3d centre(head.x, head.y, head.z);
      if (head.box) {
        part.kind = FixedPart::Kind::kBox;
        part.lo = centre - cv::Vec3d(head.lx, head.ly, head.lz) / 2;
        part.hi = centre + cv::Vec3d(head.lx, head.ly, head.lz) / 2;
      } else {
        part.kind = FixedPart::Kind::kSphere;
        part.capsule = {centre, centre, head.r};
      }
      p.push_back(part);
    }
    for (int arm = 0; arm < 2; ++arm) {
      const double zero[6] = {};
      Capsule bodies[kArmBodies];
      ArmBodyCapsules(arm == 0, zero, bodies);
      FixedPart column{};
      column.kind = FixedPart::Kind::kCapsule;
      column.capsule = bodies[0];
      column.column = arm;
      column.name = arm == 0 ? "the left shoulder column" : "the right shoulder column";
      p.push_back(column);
    }
    return p;
  }();
  return parts;
}

bool BodyMeetsPart(bool leftArm, int body, const FixedPart& part) {
  if (body < kFirstMovingBody) return false;
  return part.column != (leftArm ? 0 : 1);
}

double SegmentBoxDistance(const cv::Vec3d& a, const cv::Vec3d& b, const cv::Vec3d& lo, const cv::Vec3d& hi) {
  // The squared distance from a + t (b - a) to the box is a sum over the axes of a quadratic in t
  // outside the box's slab and 0 inside it: piecewise quadratic between the (at most six) values
  // of t where the point crosses a slab's face. Each piece's least value is found exactly.
  const cv::Vec3d d = b - a;
  double cuts[8];
  int n = 0;
  cuts[n++] = 0.0;
  cuts[n++] = 1.0;
  for (int i = 0; i < 3; ++i) {
    if (d[i] == 0.0) continue;
    for (double face : {lo[i], hi[i]}) {
      const double t = (face - a[i]) / d[i];
      if (t > 0.0 && t < 1.0) cuts[n++] = t;
    }
  }
  for (int i = 1; i < n; ++i)  // a handful of values: insertion sort
    for (int k = i; k > 0 && cuts[k] < cuts[k - 1]; --k) std::swap(cuts[k], cuts[k - 1]);
  const auto squared = [&](double t) {
    double s = 0.0;
    for (int i = 0; i < 3; ++i) {
      const double p = a[i] + t * d[i];
      const double out = p < lo[i] ? lo[i] - p : (p > hi[i] ? p - hi[i] : 0.0);
      s += out * out;
    }
    return s;
  };
  double best = std::min(squared(0.0), squared(1.0));
  for (int k = 0; k + 1 < n; ++k) {
    const double t0 = cuts[k], t1 = cuts[k + 1];
    if (!(t1 > t0)) continue;
    // Within the piece each axis is either inside its slab or beyond one face throughout.
    const double mid = 0.5 * (t0 + t1);
    double qa = 0.0, qb = 0.0;  // s(t) = qa t^2 + qb t + const
    for (int i = 0; i < 3; ++i) {
      const double p = a[i] + mid * d[i];
      const double face = p < lo[i] ? lo[i] : (p > hi[i] ? hi[i] : NAN);
      if (std::isnan(face)) continue;
      qa += d[i] * d[i];
      qb += 2.0 * d[i] * (a[i] - face);
    }
    if (qa > 0.0) best = std::min(best, squared(std::clamp(-qb / (2.0 * qa), t0, t1)));
    best = std::min(best, squared(mid));
  }
  return std::sqrt(best);
}

double CapsuleGap(const Capsule& a, const Capsule& b) {
  return SegmentDistance(a.a.val, a.b.val, b.a.val, b.b.val) - a.radius - b.radius;
}

double CapsulePointGap(const Capsule& capsule, const double p[3]) {
  return SegmentDistance(capsule.a.val, capsule.b.val, p, p) - capsule.radius;
}

double CapsulePartGap(const Capsule& capsule, const FixedPart& part) {
  if (part.kind == FixedPart::Kind::kBox) return SegmentBoxDistance(capsule.a, capsule.b, part.lo, part.hi) - capsule.radius;
  return CapsuleGap(capsule, part.capsule);
}

double BodySweepRadius(int joint, int body) {
  static const std::array<std::array<double, kArmBodies>, 6> radius = [] {
    std::array<std::array<double, kArmBodies>, 6> r{};
    ChainJointFrame joints[6];
    cv::Matx44d hand;
    ArmChainJoints(joints, hand);
    // The part of v across joint j's axis (x of a roll's frame, z of a bend's), in that frame.
    const auto across = [](int j, const double v[3]) {
      return kArmChain[j].roll ? std::hypot(v[1], v[2]) : std::hypot(v[0], v[1]);
    };
    for (int k = 0; k < kArmBodies; ++k) {
      const ArmBody& b = kArmBody[k];
      const double reach = std::max(Norm(b.from), Norm(b.to)) + b.radius;
      // Joint j turns frames j+1 on about an axis through frame j+1's origin. A body in that frame
      // is as far from the axis as its farthest end across it. Beyond it, from a point of the axis
      // to frame f's origin the chain adds joint origins j+2..f whatever the angles; the first of
      // them may itself lie on the axis (a roll's next joint along the forearm or the hand).
      for (int j = 0; j < 6; ++j) {
        if (b.frame < j + 1) continue;
        if (b.frame == j + 1) {
          r[j][k] = std::max(across(j, b.from), across(j, b.to)) + b.radius;
          continue;
        }
        double along = 0.0;
        for (int i = j + 1; i < b.frame; ++i) {
          const double t[3] = {joints[i].origin(0, 3), joints[i].origin(1, 3), joints[i].origin(2, 3)};
          if (i == j + 1 && across(j, t) < 1e-9) continue;  // the next joint stands on the axis
          along += Norm(t);
        }
        r[j][k] = along + reach;
      }
    }
    return r;
  }();
  if (body < kFirstMovingBody) return 0.0;
  return radius[joint][body];
}

