#include "MatrixHelpers.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTolerance = 0.05;

// Whether the first candidate's rotation lies within the tolerance of M, decided without its
// sines and cosines: those of atan2(y, x) are x and y over their hypotenuse, which agree with the
// library's values to about 1e-15. Outside a 1e-9 band round the tolerance that settles the
// answer the rebuilt matrix would give; inside the band, and for degenerate or non-finite
// elements, returns 0 and the caller rebuilds. 1 fits, -1 does not.
template <typename T, int m, int n>
int FirstCandidateFits(double m00, double m10, double m20, double m21, double m22, double c,
                       const cv::Matx<T, m, n>& M) {
  const double rollNorm = std::sqrt(m21 * m21 + m22 * m22);
  const double pitchNorm = std::sqrt(m20 * m20 + c * c);
  const double tiny = 1e-100;
  if (!(c > tiny && rollNorm > tiny && std::isfinite(pitchNorm) && std::isfinite(rollNorm)))
    return 0;
  const double cy = m00 / c, sy = m10 / c;
  const double cp = c / pitchNorm, sp = -m20 / pitchNorm;
  const double cr = m22 / rollNorm, sr = m21 / rollNorm;
  const double r[3][3] = {{cy * cp, cy * sp * sr - sy * cr, cy * sp * cr + sy * sr},
                          {sy * cp, sy * sp * sr + cy * cr, sy * sp * cr - cy * sr},
                          {-sp, cp * sr, cp * cr}};
  double worst = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) worst = std::max(worst, std::fabs(static_cast<double>(M(i, j)) - r[i][j]));
  const double band = 1e-9;
  if (worst <= kTolerance - band) return 1;
  if (worst > kTolerance + band) return -1;
  return 0;
}

}  // namespace

template <typename T, int m, int n>
void MatrixToRollPitchYaw(const cv::Matx<T, m, n>& M, double& roll, double& pitch, double& yaw) {
  static_assert(m >= 3 && n >= 3, "needs a 3x3 block");
  const double pi = std::acos(-1.0);
  const double m00 = M(0, 0), m01 = M(0, 1), m02 = M(0, 2);
  const double m10 = M(1, 0);
  const double m20 = M(2, 0), m21 = M(2, 1), m22 = M(2, 2);
  const double c = std::sqrt(m00 * m00 + m10 * m10);

  // Candidates in order; the outputs hold each one before it is tried, so the fourth stays
  // when none rebuilds M. Computed one at a time: the first almost always passes.
  cv::Matx33d rebuilt;
  for (int candidate = 0; candidate < 4; ++candidate) {
    switch (candidate) {
      case 0:
        yaw = std::atan2(m10, m00);
        pitch = std::atan2(-m20, c);
        roll = std::atan2(m21, m22);
        break;
      case 1:
        yaw = std::atan2(-m10, -m00);
        pitch = std::atan2(m20, -c);
        roll = std::atan2(-m21, -m22);
        break;
      case 2:
        yaw = -std::atan2(m01, m02);
        pitch = pi / 2;
        roll = 0.0;
        break;
      default:
        yaw = -std::atan2(m01, -m02);
        pitch = -pi / 2;
        roll = 0.0;
        break;
    }
    if (candidate == 0) {
      const int decided = FirstCandidateFits(m00, m10, m20, m21, m22, c, M);
      if (decided > 0) return;
      if (decided < 0) continue;
    }
    RollPitchYawToMatrix(roll, pitch, yaw, rebuilt);
    if (MatricesNear(M, rebuilt, kTolerance)) return;
  }
}

template void MatrixToRollPitchYaw(const cv::Matx<double, 3, 3>&, double&, double&, double&);
template void MatrixToRollPitchYaw(const cv::Matx<double, 4, 4>&, double&, double&, double&);
template void MatrixToRollPitchYaw(const cv::Matx<float, 3, 3>&, double&, double&, double&);
template void MatrixToRollPitchYaw(const cv::Matx<float, 4, 4>&, double&, double&, double&);
