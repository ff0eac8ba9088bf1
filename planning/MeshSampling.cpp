#include "MeshSampling.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace {

ScenePoint Sub(const ScenePoint& p, const ScenePoint& q) { return {p[0] - q[0], p[1] - q[1], p[2] - q[2]}; }
double Dot(const ScenePoint& p, const ScenePoint& q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; }
double Norm(const ScenePoint& p) { return std::sqrt(Dot(p, p)); }

// Divisions of a length into pieces of at most `step`: a length of whole steps (within
// rounding) is not given an extra piece.
double Pieces(double length, double step) { return std::max(1.0, std::ceil(length / step - 1e-9)); }

const ScenePoint& Corner(const SceneTriangle& t, int k) { return k == 0 ? t.a : k == 1 ? t.b : t.c; }

// The corner opposite the longest side when the angle there is right (within rounding), else -1.
int RightCorner(const SceneTriangle& t) {
  int corner = 0;
  double longest = -1.0;
  for (int k = 0; k < 3; ++k) {
    const ScenePoint side = Sub(Corner(t, (k + 1) % 3), Corner(t, (k + 2) % 3));
    if (Dot(side, side) > longest) {
      longest = Dot(side, side);
      corner = k;
    }
  }
  const ScenePoint u = Sub(Corner(t, (corner + 1) % 3), Corner(t, corner));
  const ScenePoint v = Sub(Corner(t, (corner + 2) % 3), Corner(t, corner));
  const double nu = Norm(u), nv = Norm(v);
  if (nu == 0.0 || nv == 0.0 || std::fabs(Dot(u, v)) > 1e-6 * nu * nv) return -1;
  return corner;
}

// The farthest any point of the triangle lies from its nearest corner: the circumradius of an
// acute or right triangle; of an obtuse one, where a shorter side's perpendicular bisector
// meets the longest side.
double CoverRadius(const SceneTriangle& t) {
  double side[3];  // side[k] opposite corner k
  for (int k = 0; k < 3; ++k) side[k] = Norm(Sub(Corner(t, (k + 1) % 3), Corner(t, (k + 2) % 3)));
  int big = 0;
  for (int k = 1; k < 3; ++k)
    if (side[k] > side[big]) big = k;
  const double c = side[big], a = side[(big + 1) % 3], b = side[(big + 2) % 3];
  if (c == 0.0) return 0.0;
  if (a == 0.0 || b == 0.0) return c / 2;
  if (c * c >= a * a + b * b) {
    // The corners at the ends of c: A (opposite a) and B (opposite b).
    const double cosA = (b * b + c * c - a * a) / (2 * b * c);
    const double cosB = (a * a + c * c - b * b) / (2 * a * c);
    return std::max(cosA > 0 ? b / (2 * cosA) : c / 2, cosB > 0 ? a / (2 * cosB) : c / 2);
  }
  const ScenePoint u = Sub(t.b, t.a), v = Sub(t.c, t.a);
  const ScenePoint cross = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  return a * b * c / (2 * Norm(cross));
}

struct Rectangle {
  ScenePoint corner, u, v;
  double nu, nv;
};

struct Divided {
  const SceneTriangle* t;
  double n;  // 0: one point
};

using EdgeKey = std::pair<ScenePoint, ScenePoint>;

EdgeKey KeyOf(const ScenePoint& p, const ScenePoint& q) { return p < q ? EdgeKey(p, q) : EdgeKey(q, p); }

}  // namespace

bool SampleTriangles(const std::vector<SceneTriangle>& triangles, double spacing, std::size_t maxPoints,
                     std::vector<ScenePoint>& samples) {
  const double reach = spacing / std::sqrt(2.0);
  // Right triangles by their longest side, to find the other half of each rectangle.
  std::vector<int> right(triangles.size());
  std::map<EdgeKey, std::vector<std::size_t>> byDiagonal;
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    right[i] = RightCorner(triangles[i]);
    if (right[i] < 0) continue;
    const SceneTriangle& t = triangles[i];
    byDiagonal[KeyOf(Corner(t, (right[i] + 1) % 3), Corner(t, (right[i] + 2) % 3))].push_back(i);
  }
  std::vector<bool> paired(triangles.size(), false);
  std::vector<Rectangle> rectangles;
  std::vector<Divided> divided;
  double count = 0.0;
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    if (paired[i]) continue;
    const SceneTriangle& t = triangles[i];
    if (right[i] >= 0) {
      const ScenePoint& corner = Corner(t, right[i]);
      const ScenePoint& b = Corner(t, (right[i] + 1) % 3);
      const ScenePoint& c = Corner(t, (right[i] + 2) % 3);
      const ScenePoint u = Sub(b, corner), v = Sub(c, corner);
      const ScenePoint opposite = {b[0] + v[0], b[1] + v[1], b[2] + v[2]};
      const double tolerance = 1e-6 * (Norm(u) + Norm(v));
      for (std::size_t j : byDiagonal[KeyOf(b, c)]) {
        if (j == i || paired[j]) continue;
        if (Norm(Sub(Corner(triangles[j], right[j]), opposite)) > tolerance) continue;
        paired[i] = paired[j] = true;
        const Rectangle r{corner, u, v, Pieces(Norm(u), spacing), Pieces(Norm(v), spacing)};
        count += (r.nu + 1) * (r.nv + 1);
        rectangles.push_back(r);
        break;
      }
      if (paired[i]) continue;
    }
    const double radius = CoverRadius(t);
    const double n = radius == 0.0 ? 0.0 : Pieces(radius, reach);
    count += (n + 1) * (n + 2) / 2;
    divided.push_back({&t, n});
  }
  if (!(count <= static_cast<double>(maxPoints))) return false;

  std::vector<ScenePoint> found;
  found.reserve(static_cast<std::size_t>(count));
  // +0.0 for -0.0, so that one point is one value.
  const auto add = [&found](double x, double y, double z) { found.push_back({x + 0.0, y + 0.0, z + 0.0}); };
  for (const Rectangle& r : rectangles) {
    const int nu = static_cast<int>(r.nu), nv = static_cast<int>(r.nv);
    // Multiplied before divided: a grid point of whole spacings comes out exact.
    for (int i = 0; i <= nu; ++i)
      for (int j = 0; j <= nv; ++j)
        add(r.corner[0] + r.u[0] * i / r.nu + r.v[0] * j / r.nv, r.corner[1] + r.u[1] * i / r.nu + r.v[1] * j / r.nv,
            r.corner[2] + r.u[2] * i / r.nu + r.v[2] * j / r.nv);
  }
  for (const Divided& d : divided) {
    const SceneTriangle& t = *d.t;
    if (d.n == 0.0) {
      add(t.a[0], t.a[1], t.a[2]);
      continue;
    }
    const int n = static_cast<int>(d.n);
    for (int i = 0; i <= n; ++i) {
      for (int j = 0; i + j <= n; ++j) {
        const double w = n - i - j;
        add((t.a[0] * w + t.b[0] * i + t.c[0] * j) / d.n, (t.a[1] * w + t.b[1] * i + t.c[1] * j) / d.n,
            (t.a[2] * w + t.b[2] * i + t.c[2] * j) / d.n);
      }
    }
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  samples.insert(samples.end(), found.begin(), found.end());
  return true;
}
